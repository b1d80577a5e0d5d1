// The sparse similarity store: scored pairs in one bucketed hash table per
// source vertex, repeats merged to their larger value.
#include "score/similarity.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "base/owner.h"

[[noreturn]] static void similarity_memory_exhausted(void) {
    tv_fatal("Error allocating similarity pairs. Not enough memory?");
}

static void *similarity_alloc(size_t count, size_t size) {
    void *p = malloc((count > 0 ? count : 1) * size);
    if (!p) similarity_memory_exhausted();
    return p;
}

// Buckets of a row given `pairs` pairs: none for none, else enough for a
// load of at most one half.
static int64_t row_buckets(int64_t pairs) {
    return (pairs + SIMILARITY_BUCKET / 2 - 1) / (SIMILARITY_BUCKET / 2);
}

// Sizes the rows by the pairs given for each (counts[i] for row i):
// row_starts and bucket_count. O(rows).
static void similarity_size_rows(similarity *s, const int *counts) {
    int *starts = s->row_starts;
    int64_t total = 0;
    starts[0] = 0;
    for (int i = 0; i < s->row_count; i++) {
        total += row_buckets(counts[i]);
        if (total > INT_MAX / SIMILARITY_BUCKET) similarity_memory_exhausted();
        starts[i + 1] = (int)total;
    }
    s->bucket_count = (int)total;
}

// Puts one pair into its row, or raises the value of the pair already
// there. Expected O(1).
static void similarity_insert(similarity *s, const similarity_pair *p) {
    unsigned first = (unsigned)s->row_starts[p->source];
    unsigned count = (unsigned)s->row_starts[p->source + 1] - first;
    for (unsigned b = similarity_home(p->target, count);; b = b + 1 == count ? 0 : b + 1) {
        similarity_bucket *e = similarity_bucket_at(s, first + b);
        for (int k = 0; k < SIMILARITY_BUCKET; k++) {
            if (e->target[k] == p->target) {
                e->value[k] = std::max(e->value[k], p->value);
            } else if (e->target[k] < 0) {
                e->target[k] = p->target;
                e->value[k] = p->value;
                s->pair_count++;
            } else {
                continue;
            }
            s->largest = std::max(s->largest, p->value);
            return;
        }
    }
}

// Full blocks are aligned to, and asked to be backed by, pages of 2 MiB:
// the lookups of one evaluation land all over the store, and with small
// pages nearly each would also miss the address translation cache.
static const size_t HUGE_PAGE = (size_t)2 << 20;
static_assert(((size_t)1 << SIMILARITY_BLOCK_SHIFT) * sizeof(similarity_bucket) == HUGE_PAGE,
              "a full block is one large page");

// Allocates block k, every slot empty. O(size of the block).
static void similarity_block_create(similarity *s, int k) {
    size_t first = (size_t)k << SIMILARITY_BLOCK_SHIFT;
    size_t buckets = std::min((size_t)1 << SIMILARITY_BLOCK_SHIFT, (size_t)s->bucket_count - first);
    size_t bytes = buckets * sizeof(similarity_bucket);
    size_t align = bytes == HUGE_PAGE ? HUGE_PAGE : alignof(similarity_bucket);
    void *block = nullptr;
    if (posix_memalign(&block, align, bytes) != 0) similarity_memory_exhausted();
#ifdef MADV_HUGEPAGE
    // A hint only: without such pages the store works the same, slower.
    if (align == HUGE_PAGE) madvise(block, bytes, MADV_HUGEPAGE);
#endif
    similarity_bucket *b = (similarity_bucket *)block;
    for (size_t n = 0; n < buckets; n++)
        for (int slot = 0; slot < SIMILARITY_BUCKET; slot++) {
            b[n].target[slot] = -1;
            b[n].value[slot] = 0.0f;
        }
    s->blocks[k] = b;
}

// Orders the pairs by falling source vertex, in place (a cycle-leader
// distribution, so no second array of pairs): the pairs of row 0 end up
// last. counts[i] is the number of pairs of row i, which add up to the
// pairs' number. O(rows + pairs) time, 16 bytes per row in one block.
static void sort_by_falling_source(similarity_pair *pairs, const int *counts, int rows) {
    std::vector<size_t> positions = tv_allocating(
        "similarity pairs", [rows] { return std::vector<size_t>(2 * (size_t)rows); });
    size_t *next = positions.data(), *end = next + rows;
    size_t position = 0;
    for (int i = rows - 1; i >= 0; i--) {
        next[i] = position;
        position += (size_t)counts[i];
        end[i] = position;
    }
    for (int i = rows - 1; i >= 0; i--)
        while (next[i] < end[i]) {
            similarity_pair held = pairs[next[i]];
            // Puts the held pair in place and takes up the one it displaces,
            // until one of row i comes up for the position left open.
            while (held.source != i) std::swap(held, pairs[next[held.source]++]);
            pairs[next[i]++] = held;
        }
}

// The pairs of a row are given back in steps of at least this many bytes.
static const size_t RELEASE_STEP = (size_t)1 << 20;

similarity *similarity_create_owned(int rows, int columns, similarity_pair *pairs,
                                    size_t count) {
    // The array is ours from here: a failure releases it with the part made.
    tv_block<similarity_pair> owned(pairs);
    if (count > (size_t)INT_MAX) similarity_memory_exhausted();
    tv_owned<similarity, similarity_delete> s(
        tv_allocating("similarity pairs", [] { return new similarity(); }));
    s->row_count = rows;
    s->column_count = columns;
    s->row_starts = (int *)similarity_alloc((size_t)rows + 1, sizeof(int));
    std::vector<int> counts =
        tv_allocating("similarity pairs", [rows] { return std::vector<int>((size_t)rows); });
    for (size_t k = 0; k < count; k++) counts[pairs[k].source]++;
    similarity_size_rows(s.get(), counts.data());
    int block_count =
        (int)(((size_t)s->bucket_count + SIMILARITY_BLOCK_MASK) >> SIMILARITY_BLOCK_SHIFT);
    s->blocks = (similarity_bucket **)similarity_alloc((size_t)block_count,
                                                       sizeof(similarity_bucket *));
    // Blocks not made yet are null, so that a failure releases those made.
    for (int k = 0; k < block_count; k++) s->blocks[k] = nullptr;
    s->block_count = block_count;
    sort_by_falling_source(pairs, counts.data(), rows);
    // Row by row from 0, whose pairs lie at the end: the blocks are made as
    // the rows reach them, and the pairs behind the rest are given back, so
    // that the pairs and the store are never both held in full.
    int made = 0;
    size_t held = count;
    for (int i = 0; i < rows; i++) {
        if (counts[i] == 0) continue;
        int last_block = (s->row_starts[i + 1] - 1) >> SIMILARITY_BLOCK_SHIFT;
        while (made <= last_block) similarity_block_create(s.get(), made++);
        for (int k = 0; k < counts[i]; k++) similarity_insert(s.get(), &pairs[--count]);
        if ((held - count) * sizeof(similarity_pair) >= RELEASE_STEP && count > 0) {
            // Shrinking in place; should the allocator move the block, the
            // pairs still to come move with it.
            void *kept = realloc(pairs, count * sizeof(similarity_pair));
            if (kept) {
                (void)owned.release();
                owned.reset((similarity_pair *)kept);
                pairs = owned.get();
                held = count;
            }
        }
    }
    return s.release();
}

// Releases a store made in full or in part (blocks not made are null).
void similarity_delete(similarity *s) {
    if (!s) return;
    free(s->row_starts);
    for (int k = 0; k < s->block_count; k++) free(s->blocks[k]);
    free(s->blocks);
    delete s;
}

void similarity_scale_to_largest(similarity *s) {
    if (!(s->largest > 0.0f)) return;
    for (int b = 0; b < s->bucket_count; b++) {
        similarity_bucket *e = similarity_bucket_at(s, (unsigned)b);
        for (int k = 0; k < SIMILARITY_BUCKET; k++)
            if (e->target[k] >= 0) e->value[k] /= s->largest;
    }
    s->largest = 1.0f;
}

// The largest value of row i, 0 for a row without pairs. O(buckets of the
// row).
static float similarity_row_largest(const similarity *s, int i) {
    float largest = 0.0f;
    for (int b = s->row_starts[i]; b < s->row_starts[i + 1]; b++) {
        const similarity_bucket *e = similarity_bucket_at(s, (unsigned)b);
        for (int k = 0; k < SIMILARITY_BUCKET; k++)
            if (e->target[k] >= 0) largest = std::max(largest, e->value[k]);
    }
    return largest;
}

void similarity_scale_by_source(similarity *s) {
    float largest = 0.0f;
    for (int i = 0; i < s->row_count; i++) {
        float row = similarity_row_largest(s, i);
        if (!(row > 0.0f)) continue;
        for (int b = s->row_starts[i]; b < s->row_starts[i + 1]; b++) {
            similarity_bucket *e = similarity_bucket_at(s, (unsigned)b);
            for (int k = 0; k < SIMILARITY_BUCKET; k++)
                if (e->target[k] >= 0) e->value[k] /= row;
        }
        largest = 1.0f;
    }
    s->largest = largest;
}

int similarity_rows_with_pairs(const similarity *s) {
    int rows = 0;
    for (int i = 0; i < s->row_count; i++) rows += similarity_row_largest(s, i) > 0.0f;
    return rows;
}
