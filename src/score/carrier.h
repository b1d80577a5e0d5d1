// The scoring configuration: how alignments are scored.
#ifndef TARVO_CARRIER_H
#define TARVO_CARRIER_H

#include "score/similarity.h"

struct graph;
struct pair_table;

// Read-only during a run and shared by all workers.
struct carrier {
    int edge_measure;        // MEASURE_EC, MEASURE_ICS or MEASURE_S3 (measure.h)
    int use_node_score;      // 1 when a node comparison file was given
    float alpha;             // weight of the edge score against the node score
    float *node_similarity;  // n_G x n_H, row = source vertex; owned, or null
    pair_table *source_pairs;  // distinct source pairs, by higher endpoint; owned
    pair_table *target_pairs;  // distinct target pairs, symmetric; owned
    int target_count;          // n_H: the row length of node_similarity
    similarity *sparse_similarity;   // the scored pairs of --similarity; owned, or null
};

// Similarity of source vertex i and target vertex j; 0 without a node
// comparison file. Every reader of similarities goes through it. O(1) for
// the dense matrix, O(log d) for a sparse row of d scored targets.
inline float carrier_similarity(const carrier *c, int i, int j) {
    if (c->node_similarity) return c->node_similarity[(long long)i * c->target_count + j];
    if (c->sparse_similarity) return similarity_get(c->sparse_similarity, i, j);
    return 0.0f;
}

// Fetches ahead what carrier_similarity(c, i, j) will read, for loops over
// many pairs: the sparse store's slot; the dense matrix needs no hint (its
// lookups do not wait for one another). O(1). Always inlined, as
// similarity_prefetch is.
__attribute__((always_inline)) inline void carrier_similarity_prefetch(const carrier *c, int i,
                                                                       int j) {
    if (!c->node_similarity && c->sparse_similarity)
        similarity_prefetch(c->sparse_similarity, i, j);
}

// skip_header: the first line of a name/name/value node comparison file is
// a header (a dense matrix has a header of its own).
carrier *carrier_create(const graph *source, const graph *target, int edge_measure,
                        float alpha, const char *node_file, int skip_header = 0);
void carrier_delete(carrier *c);
// Second step of building a configuration without a node comparison file:
// reads a sparse similarity file (similarity_read) into it, with the value
// in field `column`, scales the values by `scale` (a tarvo_similarity_scale,
// score/similarity_scale.h), and turns node scores on. skip_header: the
// file's first line that is neither blank nor a comment is a header.
void carrier_read_similarity(carrier *c, const graph *source, const graph *target,
                             const char *path, int column, int scale, int skip_header = 0);

// After carrier_read_similarity: reports on standard error the pairs used,
// the source vertices with a listed partner and the scale. O(1).
void carrier_report_similarity(const carrier *c, const graph *source, const char *path,
                               int scale);

#endif
