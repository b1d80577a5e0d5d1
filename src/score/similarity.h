// Sparse node similarity: the scored pairs of a source and a target network,
// held in proportion to their number. Pairs that are not held have
// similarity 0.
#ifndef TARVO_SIMILARITY_H
#define TARVO_SIMILARITY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Slots per bucket: one cache line of 64 bytes.
enum { SIMILARITY_BUCKET = 8 };

// One bucket of a row: the targets of up to SIMILARITY_BUCKET scored pairs
// (-1 in an empty slot, whose value is 0) and their values, targets and
// values apart so that a lookup compares all the targets at once.
struct alignas(64) similarity_bucket {
    int target[SIMILARITY_BUCKET];
    float value[SIMILARITY_BUCKET];
};

// Buckets per block of the store: 2^15 buckets of 64 bytes, 2 MiB.
enum { SIMILARITY_BLOCK_SHIFT = 15 };
const unsigned SIMILARITY_BLOCK_MASK = (1u << SIMILARITY_BLOCK_SHIFT) - 1;

// The scored pairs by source vertex. Row i is a small hash table of its
// scored targets: the buckets row_starts[i] .. row_starts[i + 1] - 1, each
// one cache line. A target lives in its home bucket (similarity_home) or,
// when that was full, in the first bucket after it (wrapping round at the
// row's end) that had room; so a bucket with an empty slot ends every
// search. A row given d pairs has ceil(d / 4) buckets, filled to at most
// half; a row without any has none. The buckets are numbered through all
// rows and kept in blocks of 2^SIMILARITY_BLOCK_SHIFT (the last one
// shorter), so that the store can be built a block at a time. Built once
// per run and only read afterwards, by all workers at once.
struct similarity {
    int row_count;                 // n_G
    int column_count;              // n_H
    int pair_count;                // distinct scored pairs
    int bucket_count;              // row_starts[row_count]
    int *row_starts;               // row_count + 1, in buckets
    int block_count;
    similarity_bucket **blocks;    // block_count; block k holds buckets k << SHIFT ...
    float largest;                 // the largest value; 0 without pairs
};

// Bucket number b of the store. O(1): the block table is small and stays
// in the cache.
inline similarity_bucket *similarity_bucket_at(const similarity *s, unsigned b) {
    return s->blocks[b >> SIMILARITY_BLOCK_SHIFT] + (b & SIMILARITY_BLOCK_MASK);
}

// One scored pair as a reader collects it.
struct similarity_pair {
    int source;
    int target;
    float value;
};

// Builds the store from count pairs in any order (0 <= source < rows,
// 0 <= target < columns, finite non-negative values); a pair given more
// than once keeps its larger value. Rows are sized by the pairs given for
// them, repeats included. Takes the array over (a block of the standard
// allocator) and releases it, on a failure too: it is ordered by row in
// place and given back in steps while the rows are filled and the store's
// blocks allocated one after another, so the peak stays near the larger of
// the array and the store rather than their sum. Cost: expected O(rows + count) time; the
// store holds 4 bytes per row and 16 per pair given, rounded up to a bucket
// (64 bytes) per row with pairs.
similarity *similarity_create_owned(int rows, int columns, similarity_pair *pairs, size_t count);
void similarity_delete(similarity *s);

// Divides every value by the largest, so that it becomes 1; with a largest
// value of 0 every value stays 0. O(buckets).
void similarity_scale_to_largest(similarity *s);

// Divides every value by the largest of its row, so that the best scored
// target of each source vertex has 1; a row whose values are all 0 stays
// so. O(buckets).
void similarity_scale_by_source(similarity *s);

// Rows (source vertices) with at least one pair of a value above 0.
// O(buckets).
int similarity_rows_with_pairs(const similarity *s);

// The home bucket of target j in a row of `count` buckets (count > 0): a
// multiplicative hash of j scaled to the row. O(1).
inline unsigned similarity_home(int j, unsigned count) {
    uint32_t h = (uint32_t)j * 2654435761u;
    return (unsigned)(((uint64_t)h * count) >> 32);
}

// Bit k of *hit set when slot k of the bucket holds target j (in one slot
// at most), bit k of *empty when slot k is empty (target -1). O(1): a loop
// over the slots.
inline void similarity_bucket_masks_scalar(const similarity_bucket *e, int j, unsigned *hit,
                                           unsigned *empty) {
    unsigned h = 0, z = 0;
    for (int k = 0; k < SIMILARITY_BUCKET; k++) {
        h |= (unsigned)(e->target[k] == j) << k;
        z |= (unsigned)(e->target[k] < 0) << k;
    }
    *hit = h;
    *empty = z;
}

// The same masks by two vector compares where the processor has them
// (x86-64), the loop elsewhere. O(1).
inline void similarity_bucket_masks(const similarity_bucket *e, int j, unsigned *hit,
                                    unsigned *empty) {
#if defined(__SSE2__)
    static_assert(SIMILARITY_BUCKET == 8, "two vectors of four targets per bucket");
    __m128i low = _mm_load_si128((const __m128i *)e->target);
    __m128i high = _mm_load_si128((const __m128i *)(e->target + 4));
    __m128i wanted = _mm_set1_epi32(j);
    *hit = (unsigned)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(low, wanted))) |
           (unsigned)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(high, wanted))) << 4;
    *empty = (unsigned)_mm_movemask_ps(_mm_castsi128_ps(low)) |
             (unsigned)_mm_movemask_ps(_mm_castsi128_ps(high)) << 4;
#else
    similarity_bucket_masks_scalar(e, j, hit, empty);
#endif
}

// Similarity of source vertex i and target vertex j, 0 for a pair that is
// not held. Expected O(1): the home bucket, one cache line; a further bucket
// only when the home bucket was full, which at a load of at most one half
// is rare. No branch depends on where in its bucket the pair is, nor on
// whether it is held: in a search the aligned pairs are scored and unscored
// in no pattern a branch predictor could learn.
inline float similarity_get(const similarity *s, int i, int j) {
    unsigned first = (unsigned)s->row_starts[i];
    unsigned count = (unsigned)s->row_starts[i + 1] - first;
    if (count == 0) return 0.0f;
    for (unsigned b = similarity_home(j, count);;) {
        const similarity_bucket *e = similarity_bucket_at(s, first + b);
        unsigned hit = 0, empty = 0;
        similarity_bucket_masks(e, j, &hit, &empty);
        if (hit | empty) {
            // The pair's slot, or any slot when it is not held, whose value
            // is then masked to 0.
            uint32_t bits;
            memcpy(&bits, &e->value[__builtin_ctz(hit | 1u << (SIMILARITY_BUCKET - 1))],
                   sizeof bits);
            bits &= 0u - (uint32_t)(hit != 0);
            float value;
            memcpy(&value, &bits, sizeof value);
            return value;
        }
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
    if (count > 0) __builtin_prefetch(similarity_bucket_at(s, first + similarity_home(j, count)));
}

#endif
