// The scoring configuration: how alignments are scored.
#ifndef TARVO_CARRIER_H
#define TARVO_CARRIER_H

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
};

// Similarity of source vertex i and target vertex j; 0 without a node
// comparison file. Every reader of similarities goes through it. O(1).
inline float carrier_similarity(const carrier *c, int i, int j) {
    if (!c->node_similarity) return 0.0f;
    return c->node_similarity[(long long)i * c->target_count + j];
}

carrier *carrier_create(const graph *source, const graph *target, int edge_measure,
                        float alpha, const char *node_file);
void carrier_delete(carrier *c);

#endif
