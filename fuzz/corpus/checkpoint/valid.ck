tarvo checkpoint 1
option -p 3
option --seed 1
generation 4
stats 130
population 3 6
member 3f000000 3f000000 00000000 1 2 3
0 1 2 3 4 5
member 3e800000 3e800000 00000000 1 3 4
5 4 3 2 1 0
member 00000000 00000000 00000000 0 1 3
1 0 2 3 5 4
