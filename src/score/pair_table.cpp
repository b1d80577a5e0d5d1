// Pair tables: the edges of a network in rows by vertex, built once per
// run for the evaluation.
#include "score/pair_table.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "base/owner.h"
#include "net/graph.h"

[[noreturn]] static void pair_table_fail(void) {
    tv_fatal("Error allocating pair table. Not enough memory?");
}

// One array of `count` ints for a pair table (at least one, so that an empty
// network still gets a valid pointer).
static int *pair_array(size_t count) {
    int *array = (int *)malloc((count > 0 ? count : 1) * sizeof(int));
    if (!array) pair_table_fail();
    return array;
}

// The row and neighbour of every entry: each edge in the row of its higher
// endpoint, and with `both` also in the row of its lower one (a loop once).
// Returns the entry count. O(m).
static int pair_entries(const graph *g, int both, int *rows, int *neighbors) {
    int count = 0;
    for (int k = 0; k < g->edge_count; k++) {
        int u = g->edges[k]->u, v = g->edges[k]->v;
        int low = u < v ? u : v, high = u < v ? v : u;
        rows[count] = high;
        neighbors[count++] = low;
        if (both && low != high) {
            rows[count] = low;
            neighbors[count++] = high;
        }
    }
    return count;
}

// Stable counting sort of the entries by `key` (values below n): writes the
// entry indices in key order to `order`. O(n + entries).
static void pair_counting_sort(const int *key, const int *select, int entries, int n,
                               int *cursor, int *order) {
    memset(cursor, 0, ((size_t)n + 1) * sizeof(int));
    for (int j = 0; j < entries; j++) cursor[key[select ? select[j] : j] + 1]++;
    for (int x = 0; x < n; x++) cursor[x + 1] += cursor[x];
    for (int j = 0; j < entries; j++) {
        int e = select ? select[j] : j;
        order[cursor[key[e]]++] = e;
    }
}

// Fills row_starts and neighbors (ascending within a row) by sorting the entries by neighbour, then stably by row. O(n + m)
// time; four temporary ints per entry and n + 1 more.
static void pair_table_sort(pair_table *t, const graph *g, int both) {
    int n = g->vertex_count;
    size_t most = (size_t)g->edge_count * (both ? 2 : 1);
    std::vector<int> rows, lows, by_low, by_row, cursor;
    tv_allocating("pair table", [&] {
        for (std::vector<int> *v : {&rows, &lows, &by_low, &by_row}) v->resize(most > 0 ? most : 1);
        cursor.resize((size_t)n + 1);
    });
    int entries = pair_entries(g, both, rows.data(), lows.data());
    pair_counting_sort(lows.data(), nullptr, entries, n, cursor.data(), by_low.data());
    pair_counting_sort(rows.data(), by_low.data(), entries, n, cursor.data(), by_row.data());
    memset(t->row_starts, 0, ((size_t)n + 1) * sizeof(int));
    for (int j = 0; j < entries; j++) t->row_starts[rows[j] + 1]++;
    for (int x = 0; x < n; x++) t->row_starts[x + 1] += t->row_starts[x];
    for (int j = 0; j < entries; j++) t->neighbors[j] = lows[by_row[j]];
}

// Sets row_splits, behind the neighbours of each row that are not above
// its vertex. O(n + entries).
static void pair_table_split(pair_table *t) {
    const int *starts = t->row_starts, *neighbors = t->neighbors;
    for (int x = 0; x < t->vertex_count; x++) {
        int p = starts[x];
        while (p < starts[x + 1] && neighbors[p] <= x) p++;
        t->row_splits[x] = p;
    }
}

// Builds the table with each pair in the row of its higher endpoint, and
// with `both` also in the row of its lower one. The network is simple, as
// every reader leaves it, so each edge is one pair. O(n + m) time; the
// table keeps 2n + 1 ints and one per entry.
static pair_table *pair_table_build(const graph *g, int both) {
    if (both && g->edge_count > INT_MAX / 2) pair_table_fail();
    tv_owned<pair_table, pair_table_delete> t(
        tv_allocating("pair table", [] { return new pair_table(); }));
    size_t most = (size_t)g->edge_count * (both ? 2 : 1);
    t->vertex_count = g->vertex_count;
    t->pair_count = g->edge_count;
    t->row_starts = pair_array((size_t)g->vertex_count + 1);
    t->row_splits = pair_array((size_t)g->vertex_count);
    t->neighbors = pair_array(most);
    pair_table_sort(t.get(), g, both);
    pair_table_split(t.get());
    return t.release();
}

pair_table *pair_table_create(const graph *g) { return pair_table_build(g, 0); }

pair_table *pair_table_create_symmetric(const graph *g) { return pair_table_build(g, 1); }

void pair_table_delete(pair_table *t) {
    if (!t) return;
    free(t->row_starts);
    free(t->row_splits);
    free(t->neighbors);
    delete t;
}
