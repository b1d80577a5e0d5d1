// `tarvo align SOURCE TARGET [-o PREFIX] [options]`: the memetic search
// with the settings that suit a first run, and the files of the align file
// set (run/file_set.h).
#ifndef TARVO_CLI_ALIGN_H
#define TARVO_CLI_ALIGN_H


// argv[0] is "align". Returns the exit status, or ends the program.
int align_main(int argc, char **argv);

#endif
