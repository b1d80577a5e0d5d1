// A run must never write over one of its own inputs: `-H x_stats.txt -o x
// -f 1` would otherwise replace the target network with statistics.
#ifndef TARVO_OUTPUT_CHECK_H
#define TARVO_OUTPUT_CHECK_H

#include "run/options.h"

// Refuses (message, status 1), before anything is read, a run whose output
// names include one of its input files (-G, -H, -i, -d, --similarity,
// --resume): an output name that is the same file (same device and inode),
// or a snapshot name at which the input lies; also an output that is one of
// the alignment files named in the population file of -i (the lines that
// the run reads). The checkpoint of the run may
// be the file of --resume, which the resumed run replaces with its own
// checkpoints. Cost: a few stat calls.
void output_check_inputs(const tarvo_options *o);

#endif
