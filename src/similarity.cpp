// The sparse similarity store: scored pairs grouped by source vertex, each
// row sorted by target, repeats merged to their larger value.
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

// Distributes the pairs to their rows (a counting sort by source vertex):
// afterwards row i spans row_starts[i] .. row_starts[i + 1] - 1 of entries.
// O(rows + count).
static void similarity_distribute(similarity *s, const similarity_pair *pairs, size_t count) {
    int rows = s->row_count;
    int *starts = s->row_starts;
    for (int i = 0; i <= rows; i++) starts[i] = 0;
    for (size_t k = 0; k < count; k++) starts[pairs[k].source + 1]++;
    for (int i = 0; i < rows; i++) starts[i + 1] += starts[i];
    // starts[i] serves as the fill cursor of row i and ends at the start of
    // row i + 1; shifting by one row restores the starts.
    for (size_t k = 0; k < count; k++)
        s->entries[starts[pairs[k].source]++] = similarity_entry{pairs[k].target, pairs[k].value};
    for (int i = rows; i > 0; i--) starts[i] = starts[i - 1];
    starts[0] = 0;
}

// Sorts each row by target and merges repeated targets into one entry with
// the largest of their values, compacting the rows in place; sets
// pair_count and largest. O(count log count) at worst.
static void similarity_merge_rows(similarity *s) {
    similarity_entry *e = s->entries;
    int kept = 0;
    float largest = 0.0f;
    for (int i = 0; i < s->row_count; i++) {
        int first = s->row_starts[i], end = s->row_starts[i + 1];
        std::sort(e + first, e + end, [](const similarity_entry &a, const similarity_entry &b) {
            return a.target < b.target;
        });
        s->row_starts[i] = kept;
        for (int k = first; k < end; k++) {
            if (kept > s->row_starts[i] && e[kept - 1].target == e[k].target) {
                e[kept - 1].value = std::max(e[kept - 1].value, e[k].value);
            } else {
                e[kept++] = e[k];
            }
            largest = std::max(largest, e[k].value);
        }
    }
    s->row_starts[s->row_count] = kept;
    s->pair_count = kept;
    s->largest = largest;
}

similarity *similarity_create(int rows, int columns, const similarity_pair *pairs, size_t count) {
    if (count > (size_t)INT_MAX) similarity_memory_exhausted();
    similarity *s = (similarity *)similarity_alloc(1, sizeof(similarity));
    s->row_count = rows;
    s->column_count = columns;
    s->row_starts = (int *)similarity_alloc((size_t)rows + 1, sizeof(int));
    s->entries = count > 0 ? (similarity_entry *)similarity_alloc(count, sizeof(similarity_entry))
                           : nullptr;
    similarity_distribute(s, pairs, count);
    similarity_merge_rows(s);
    // Repeats merged: give back what they took (a shrink, which cannot fail
    // in a way that loses the block).
    if (s->entries && (size_t)s->pair_count < count) {
        void *shrunk = realloc(s->entries, (size_t)s->pair_count * sizeof(similarity_entry));
        if (shrunk) s->entries = (similarity_entry *)shrunk;
    }
    return s;
}

void similarity_delete(similarity *s) {
    if (!s) return;
    free(s->row_starts);
    free(s->entries);
    free(s);
}

void similarity_scale_to_largest(similarity *s) {
    if (!(s->largest > 0.0f)) return;
    for (int k = 0; k < s->pair_count; k++) s->entries[k].value /= s->largest;
    s->largest = 1.0f;
}
