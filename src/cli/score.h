// `tarvo score SOURCE TARGET ALIGNMENT [options]`: the measures of any
// two-column alignment of the two networks, whichever program made it.
#ifndef TARVO_CLI_SCORE_H
#define TARVO_CLI_SCORE_H

// argv[0] is "score". Returns the exit status, or ends the program.
int score_main(int argc, char **argv);

#endif
