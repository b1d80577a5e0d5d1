// The alignment record: every source vertex mapped to a distinct target
// vertex, with the counts and scores of the last evaluation.
#ifndef TARVO_ALIGN_ALIGNMENT_H
#define TARVO_ALIGN_ALIGNMENT_H

#include "base/rng.h"
#include "perm/permutation.h"

struct graph;
struct tensor_aux_space;

// Maps every source vertex i (< domain->vertex_count) to the target vertex
// map->values[i]; the map is a permutation of all target vertices.
struct alignment {
    graph *domain;          // borrowed
    graph *range;           // borrowed
    permutation *map;       // owned, degree = range->vertex_count
    int conserved_edges;
    int induced_edges;
    int union_edges;
    float score;
    float edge_score;
    float node_score;
    int evaluated;
};

alignment *alignment_calloc(graph *source, graph *target);
void alignment_delete(alignment *a);
// Shuffles the whole map, drawing from r.
void alignment_randomize(alignment *a, tv_rng *r);
// tensor() on the maps of three alignments; touches nothing else of them.
void alignment_tensor(alignment *child, const alignment *parent1,
                      const alignment *parent2, tensor_aux_space *space, tv_rng *r);

#endif
