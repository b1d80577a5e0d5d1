// Sparse node similarity: the scored pairs of a source and a target network,
// held in proportion to their number. Pairs that are not held have
// similarity 0.
#ifndef TARVO_SIMILARITY_H
#define TARVO_SIMILARITY_H

#include <cstddef>

// One scored target of a source vertex.
struct similarity_entry {
    int target;
    float value;
};

// The scored pairs by source vertex: row i spans entries row_starts[i] ..
// row_starts[i + 1] - 1, with strictly ascending targets. Built once per run
// and only read afterwards, by all workers at once.
struct similarity {
    int row_count;               // n_G
    int column_count;            // n_H
    int pair_count;              // distinct scored pairs
    int *row_starts;             // row_count + 1
    similarity_entry *entries;   // pair_count; null without pairs
    float largest;               // the largest value; 0 without pairs
};

// One scored pair as a reader collects it.
struct similarity_pair {
    int source;
    int target;
    float value;
};

// Builds the store from count pairs in any order (0 <= source < rows,
// 0 <= target < columns, finite non-negative values, count <= INT_MAX); a
// pair given more than once keeps its larger value. The pairs are not
// changed. Cost: O(rows + count) plus a sort of each row, O(count log
// count) at worst; 8 bytes per pair and 4 per row.
similarity *similarity_create(int rows, int columns, const similarity_pair *pairs, size_t count);
void similarity_delete(similarity *s);

// Divides every value by the largest, so that it becomes 1; with a largest
// value of 0 every value stays 0. O(pairs).
void similarity_scale_to_largest(similarity *s);

// Similarity of source vertex i and target vertex j, 0 for a pair that is
// not held. A branch-free binary search of row i: O(log d) for a row of d
// scored targets.
inline float similarity_get(const similarity *s, int i, int j) {
    int first = s->row_starts[i];
    int n = s->row_starts[i + 1] - first;
    if (n == 0) return 0.0f;
    const similarity_entry *e = s->entries + first;
    // e[0 .. n-1] holds the last entry whose target is <= j, if any
    while (n > 1) {
        int half = n / 2;
        e = e[half].target <= j ? e + half : e;
        n -= half;
    }
    return e->target == j ? e->value : 0.0f;
}

#endif
