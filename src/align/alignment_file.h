// Alignment files, and the SIF file of both networks with an alignment.
#ifndef TARVO_ALIGN_ALIGNMENT_FILE_H
#define TARVO_ALIGN_ALIGNMENT_FILE_H

#include "base/rng.h"

struct alignment;

// Writes the alignment file (to standard output for a null path).
void alignment_write(const alignment *a, const char *path);
// Reads the map from an alignment file; the unmapped target vertices are
// placed in random order, drawn from r.
int alignment_read(alignment *a, const char *path, tv_rng *r);
void alignment_print(const alignment *a);
void alignment_graph_write(const alignment *a, const char *path);

#endif
