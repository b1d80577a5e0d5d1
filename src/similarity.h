// Sparse node similarity: the scored pairs of a source and a target network,
// held in proportion to their number. Pairs that are not held have
// similarity 0.
#ifndef TARVO_SIMILARITY_H
#define TARVO_SIMILARITY_H

#include <cstddef>
#include <cstdint>

// One slot of a row: a scored target of the row's source vertex, or an
// empty slot (target -1, value 0).
struct similarity_entry {
    int target;
    float value;
};

// Slots per bucket: one cache line of 64 bytes.
enum { SIMILARITY_BUCKET = 8 };

// The scored pairs by source vertex. Row i is a small hash table of its
// scored targets: the buckets row_starts[i] .. row_starts[i + 1] - 1, each
// of SIMILARITY_BUCKET slots and aligned to a cache line. A target lives in
// its home bucket (similarity_home) or, when that was full, in the first
// bucket after it (wrapping round at the row's end) that had room; so a
// bucket with an empty slot ends every search. A row given d pairs has
// ceil(d / 4) buckets, filled to at most half; a row without any has none.
// Built once per run and only read afterwards, by all workers at once.
struct similarity {
    int row_count;               // n_G
    int column_count;            // n_H
    int pair_count;              // distinct scored pairs
    int bucket_count;            // row_starts[row_count]
    int *row_starts;             // row_count + 1, in buckets
    similarity_entry *slots;     // bucket_count * SIMILARITY_BUCKET; null without buckets
    float largest;               // the largest value; 0 without pairs
};

// One scored pair as a reader collects it.
struct similarity_pair {
    int source;
    int target;
    float value;
};

// Builds the store from count pairs in any order (0 <= source < rows,
// 0 <= target < columns, finite non-negative values); a pair given more
// than once keeps its larger value. The pairs are not changed. Rows are
// sized by the pairs given for them, repeats included. Cost: expected
// O(rows + count) time; 4 bytes per row and 16 per pair given, rounded up
// to a bucket (64 bytes) per row with pairs.
similarity *similarity_create(int rows, int columns, const similarity_pair *pairs, size_t count);
void similarity_delete(similarity *s);

// Divides every value by the largest, so that it becomes 1; with a largest
// value of 0 every value stays 0. O(slots).
void similarity_scale_to_largest(similarity *s);

// The home bucket of target j in a row of `count` buckets (count > 0): a
// multiplicative hash of j scaled to the row. O(1).
inline unsigned similarity_home(int j, unsigned count) {
    uint32_t h = (uint32_t)j * 2654435761u;
    return (unsigned)(((uint64_t)h * count) >> 32);
}

// The first slot of bucket b of the row whose buckets start at `first`.
inline const similarity_entry *similarity_bucket(const similarity *s, unsigned first,
                                                 unsigned b) {
    return s->slots + (size_t)(first + b) * SIMILARITY_BUCKET;
}

// Similarity of source vertex i and target vertex j, 0 for a pair that is
// not held. Expected O(1): the home bucket, one cache line; a further bucket
// only when the home bucket was full, which at a load of at most one half
// is rare.
inline float similarity_get(const similarity *s, int i, int j) {
    unsigned first = (unsigned)s->row_starts[i];
    unsigned count = (unsigned)s->row_starts[i + 1] - first;
    if (count == 0) return 0.0f;
    for (unsigned b = similarity_home(j, count);;) {
        const similarity_entry *e = similarity_bucket(s, first, b);
        float value = 0.0f;
        bool done = false;
        for (int k = 0; k < SIMILARITY_BUCKET; k++) {
            value = e[k].target == j ? e[k].value : value;
            done |= e[k].target == j || e[k].target < 0;
        }
        if (done) return value;
        if (++b == count) b = 0;
    }
}

// Asks the processor to fetch the home bucket of (i, j) into the cache, so
// that a similarity_get of the pair a little later does not wait for
// memory. A lookup ends at a branch that depends on the bucket's content:
// without the hint, each lookup that misses the cache waits for the one
// before it. O(1); changes nothing. Always inlined: the compiler takes a
// function that only prefetches for one without effect and drops calls to it.
__attribute__((always_inline)) inline void similarity_prefetch(const similarity *s, int i, int j) {
    unsigned first = (unsigned)s->row_starts[i];
    unsigned count = (unsigned)s->row_starts[i + 1] - first;
    if (count > 0) __builtin_prefetch(similarity_bucket(s, first, similarity_home(j, count)));
}

#endif
