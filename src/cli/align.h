// `tarvo align SOURCE TARGET [-o PREFIX] [options]`: the memetic search
// with the settings that suit a first run, and the files of the align file
// set (run/file_set.h).
#ifndef TARVO_CLI_ALIGN_H
#define TARVO_CLI_ALIGN_H

#include <string>

// argv[0] is "align". Returns the exit status, or ends the program.
int align_main(int argc, char **argv);

// The default output prefix of a run: "<source stem>_to_<target stem>",
// where a stem is the file name without folder and without ".gz", then
// one of .gw .sif .txt .tsv .csv .el .edges.
std::string align_default_prefix(const char *source, const char *target);

#endif
