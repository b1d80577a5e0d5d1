// The measures of a map of source vertices to target vertices that may
// leave source vertices unmapped: what `tarvo score` reports for any
// two-column alignment, and what the summary of `tarvo align` reports for
// its best alignment. Counted afresh from the two networks, apart from the
// incremental and pair-table counts of the search, so that each checks
// the other.
#ifndef TARVO_SCORE_MAP_SCORE_H
#define TARVO_SCORE_MAP_SCORE_H

struct carrier;
struct graph;

// The counts of a map. A source edge is conserved when both its ends are
// mapped and their images are joined in the target; the induced edges are
// the target edges between two images.
struct map_counts {
    int mapped;            // source vertices with an image
    int source_vertices;   // n_G
    int source_edges;      // m_G: every source edge, mapped or not
    int conserved;
    int induced;
    int lccs_vertices;     // the largest connected component of the conserved
    int lccs_edges;        // subgraph (see score/lccs.h)
};

// Counts the map image[0 .. n_G-1] (target vertex numbers, -1 for an
// unmapped source vertex; injective), looking the source edges up in the
// target's rows. O(m_G log(max degree) + m_H + n_G + n_H), O(n_H + m_G)
// memory.
map_counts map_counts_compute(const graph *source, const graph *target, const int *image);

// The three measures as the statistics show them, in single precision:
// EC = conserved / m_G, ICS = conserved / induced, S3 = conserved /
// (m_G + induced - conserved). A source vertex left unmapped loses its
// edges. NaN when the denominator is 0. O(1).
float map_ec(const map_counts &c);
float map_ics(const map_counts &c);
float map_s3(const map_counts &c);

// Mean similarity (carrier_similarity) of the mapped pairs, summed in
// single precision in the order of the source vertices, as the search's
// node score is; NaN when no vertex is mapped. O(n_G).
float map_node_score(const carrier *c, const graph *source, const int *image);

// Fraction of the true pairs (truth[i] >= 0: the partner of source vertex
// i) that the map holds; NaN when the truth has no pair. O(n_G).
float map_node_correctness(const graph *source, const int *image, const int *truth);

// The truth of networks that share vertex names: truth[i] is the target
// vertex named as source vertex i, or -1. Returns the number of shared
// names. O(n_G log n_H).
int map_truth_by_name(const graph *source, const graph *target, int *truth);

#endif
