tarvo checkpoint 1
option -p 3
option --seed 1
generation 4
stats 130
population 3 6
member 3f000000 3f000000 00000000 1