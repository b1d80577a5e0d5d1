// The result files of a run: the statistics block of the best member (on
// standard output and in the statistics file), the snapshots, and the final
// statistics, alignment and conserved subgraph.
#ifndef TARVO_RUN_RESULT_FILES_H
#define TARVO_RUN_RESULT_FILES_H

#include "run/final_set.h"

struct population;

// Writes the statistics block of the best member to standard output and
// to the file (truncated for generations 0 and -1, appended otherwise).
void population_save_best_stats(int generation, const population *p, const char *path);
void population_save_best(const population *p, const char *path);
void population_print(const population *p);

// Composes an output file name in the 256-byte buffer: format applied to
// the prefix, or with a label to (prefix, label, size, generations,
// generation). A name that does not fit ends the run with a message.
void output_name(char *buffer, const char *format, const char *prefix, const char *label,
                 int size, int generations, int generation);

// The snapshot after `generation`: the best member's alignment file
// "<prefix>_<label>_<N>_<generations>_<generation>.txt" and a statistics
// block appended to "<prefix>_stats.txt".
void snapshot_write(const population *p, const char *prefix, const char *label,
                    int generations, int generation);

// The final statistics, alignment and conserved subgraph of the best
// member, written as one final file set whose manifest `note` writes (the
// run record), then the "saved to" line of each on standard output. The
// statistics block goes to standard output before the files are written.
void final_outputs(population *p, const char *prefix, const final_set_note &note);

#endif
