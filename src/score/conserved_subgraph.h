// The conserved subgraph of an alignment, as a SIF file.
#ifndef TARVO_SCORE_CONSERVED_SUBGRAPH_H
#define TARVO_SCORE_CONSERVED_SUBGRAPH_H

struct alignment;
struct compute_aux_space;

// Builds the composite graph of the alignment in space and writes its
// conserved edges to path, one "src=tgt i src=tgt" line each.
void alignment_common_subgraph_write(const alignment *a, const char *path,
                                     compute_aux_space *space);

#endif
