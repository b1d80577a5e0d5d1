// Evaluation of an alignment: composite graph, counts, scores and order.
#ifndef TARVO_SCORE_EVALUATION_H
#define TARVO_SCORE_EVALUATION_H

#include <cstddef>

struct alignment;
struct carrier;
struct graph;

// One worker's scratch arrays for the composite graph of an alignment, and
// the marks of the images of the source vertices used by the evaluation.
// The evaluation counts from the pair tables and needs only the marks; the
// eight composite-graph arrays are made by the first build of a composite
// graph in the space (the conserved subgraph), so the workers that only
// evaluate never hold them.
struct compute_aux_space {
    int *weights;          // m_G + m_H
    int *row_starts;       // n_H + 1
    int *neighbors;        // m_G + m_H
    int *low_ends;         // m_G + m_H
    int *high_ends;        // m_G + m_H
    int *row_lengths;      // n_H
    int *last_kept;        // n_H
    int *multiplicities;   // n_H
    int *stamps;           // n_H; base + i for x = map[i], base new per evaluation
    int stamp;             // highest mark in use
    int *row_marks;        // n_H; [y]: mark of the image whose target row last held y
    size_t composite_edges;     // entries of the four m_G + m_H arrays; 0 before a build
    size_t composite_vertices;  // entries of the n_H arrays; 0 before a build
};

// A space for alignments of source into target: the two mark arrays of n_H
// ints each, zeroed. O(n_H).
compute_aux_space *compute_aux_space_malloc(const graph *source, const graph *target);
void compute_aux_space_delete(compute_aux_space *space);
// Builds the alignment's composite graph into the space, making (or
// growing) its arrays first when they are smaller than the alignment's
// networks need: 4 (m_G + m_H) + 4 n_H + 1 ints. O(n_G + n_H + m_G + m_H).
void alignment_composite_graph(const alignment *a, compute_aux_space *space);
void alignment_edges_preserved(const alignment *a, const compute_aux_space *space,
                               int *conserved, int *union_count);
float alignment_nodescore_compute(const alignment *a, const carrier *c);
void alignment_compute(alignment *a, const carrier *c, compute_aux_space *space);
// The share of source vertices aligned with a target vertex of the same
// name; 0 for a source without vertices. O(n_G) name comparisons.
float alignment_node_correctness(const alignment *a);
// Source vertices whose image has a similarity above 0 with them: the
// aligned pairs that a node comparison file scores. O(n_G) lookups.
int alignment_similar_pairs(const alignment *a, const carrier *c);
// The three measures of an evaluated alignment as the statistics show
// them: its conserved edges over the source edges (EC), over the induced
// edges (ICS) and over the union (S3), in single precision; a ratio over
// a count of 0 is 0. O(1).
void alignment_measures(const alignment *a, float *ec, float *ics, float *s3);
int alignment_compare(const alignment *lhs, const alignment *rhs, const carrier *c);

#endif
