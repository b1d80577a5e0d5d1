// The sparse similarity store: scored pairs in one bucketed hash table per
// source vertex, repeats merged to their larger value.
#include "similarity.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "tarvo.h"

[[noreturn]] static void similarity_memory_exhausted(void) {
    tv_error("Error allocating similarity pairs. Not enough memory?");
    tv_quit(1);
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

// Sizes the rows by the pairs given for each: row_starts and bucket_count.
// O(rows + count).
static void similarity_size_rows(similarity *s, const similarity_pair *pairs, size_t count) {
    int rows = s->row_count;
    int *starts = s->row_starts;
    for (int i = 0; i <= rows; i++) starts[i] = 0;
    for (size_t k = 0; k < count; k++) starts[pairs[k].source + 1]++;
    int64_t total = 0;
    for (int i = 0; i < rows; i++) {
        total += row_buckets(starts[i + 1]);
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
        similarity_entry *e = s->slots + (size_t)(first + b) * SIMILARITY_BUCKET;
        for (int k = 0; k < SIMILARITY_BUCKET; k++) {
            if (e[k].target == p->target) {
                e[k].value = std::max(e[k].value, p->value);
            } else if (e[k].target < 0) {
                e[k] = similarity_entry{p->target, p->value};
                s->pair_count++;
            } else {
                continue;
            }
            s->largest = std::max(s->largest, p->value);
            return;
        }
    }
}

// The slots of every bucket, empty, in one block aligned to a cache line.
static similarity_entry *similarity_slots_create(int bucket_count) {
    size_t slots = (size_t)bucket_count * SIMILARITY_BUCKET;
    void *block = nullptr;
    if (posix_memalign(&block, 64, slots * sizeof(similarity_entry)) != 0)
        similarity_memory_exhausted();
    similarity_entry *e = (similarity_entry *)block;
    for (size_t k = 0; k < slots; k++) e[k] = similarity_entry{-1, 0.0f};
    return e;
}

similarity *similarity_create(int rows, int columns, const similarity_pair *pairs, size_t count) {
    if (count > (size_t)INT_MAX) similarity_memory_exhausted();
    similarity *s = (similarity *)similarity_alloc(1, sizeof(similarity));
    s->row_count = rows;
    s->column_count = columns;
    s->pair_count = 0;
    s->largest = 0.0f;
    s->row_starts = (int *)similarity_alloc((size_t)rows + 1, sizeof(int));
    similarity_size_rows(s, pairs, count);
    s->slots = s->bucket_count > 0 ? similarity_slots_create(s->bucket_count) : nullptr;
    for (size_t k = 0; k < count; k++) similarity_insert(s, &pairs[k]);
    return s;
}

void similarity_delete(similarity *s) {
    if (!s) return;
    free(s->row_starts);
    free(s->slots);
    free(s);
}

void similarity_scale_to_largest(similarity *s) {
    if (!(s->largest > 0.0f)) return;
    size_t slots = (size_t)s->bucket_count * SIMILARITY_BUCKET;
    for (size_t k = 0; k < slots; k++)
        if (s->slots[k].target >= 0) s->slots[k].value /= s->largest;
    s->largest = 1.0f;
}
