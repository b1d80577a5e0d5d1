// The compressed rows of a network's edges.
#include "net/graph_rows.h"

#include <algorithm>
#include <climits>

#include "base/error.h"
#include "base/owner.h"
#include "net/edge.h"

void graph_rows_begin(graph_rows *r, int n) {
    r->starts.assign((size_t)n + 1, 0);
    r->splits.assign((size_t)n, 0);
    r->loops.assign((size_t)n, 0);
}

std::vector<int> graph_rows_place(graph_rows *r, int n) {
    for (int x = 0; x < n; x++) {
        if (r->starts[x + 1] > INT_MAX - r->starts[x])
            tv_fatal("Error allocating edge set. Not enough memory?");
        r->starts[x + 1] += r->starts[x];
    }
    std::vector<int> above((size_t)n);
    for (int x = 0; x < n; x++) {
        above[x] = r->starts[x] + r->splits[x];
        r->splits[x] = r->starts[x];
    }
    r->neighbors.resize((size_t)r->starts[n]);
    return above;
}

// Sizes the rows from the edges and places them. Returns true when the
// edges other than loops have one orientation. O(n + m).
static bool rows_count(graph_rows *r, int n, const edge *const *edges, int m, std::vector<int> *above) {
    int ascending = 0, descending = 0;
    graph_rows_begin(r, n);
    for (int k = 0; k < m; k++) {
        int u = edges[k]->u, v = edges[k]->v;
        ascending += u < v;
        descending += u > v;
        graph_rows_count(r, u < v ? u : v, u < v ? v : u);
    }
    *above = graph_rows_place(r, n);
    return ascending == 0 || descending == 0;
}

// Writes every pair into the rows of both ends, the edges taken from the
// last to the first: for edges in descending (u, v) order with one
// orientation, that gives ascending rows. O(m).
static void rows_fill(graph_rows *r, std::vector<int> *above, const edge *const *edges, int m) {
    for (int k = m - 1; k >= 0; k--) {
        int u = edges[k]->u, v = edges[k]->v;
        graph_rows_put(r, above->data(), u < v ? u : v, u < v ? v : u);
    }
}

// True when every row ascends, strictly with `strict` (no repeat to
// merge). O(entries).
static bool rows_ascending(const graph_rows *r, int n, bool strict) {
    const int *neighbors = r->neighbors.data();
    for (int x = 0; x < n; x++)
        for (int p = r->starts[x] + 1; p < r->starts[x + 1]; p++)
            if (neighbors[p - 1] > neighbors[p] || (strict && neighbors[p - 1] == neighbors[p]))
                return false;
    return true;
}

// Puts every row in ascending order by writing the rows out again, vertex
// by vertex: x is appended to the row of each of its neighbours, so each
// row receives its neighbours in ascending order. The rows are symmetric,
// so every row keeps its entries and its split. O(n + entries), as many
// ints of scratch as entries.
static void rows_transpose(graph_rows *r, int n) {
    std::vector<int> ordered(r->neighbors.size());
    std::vector<int> cursor(r->starts.begin(), r->starts.end() - 1);
    const int *neighbors = r->neighbors.data();
    for (int x = 0; x < n; x++)
        for (int p = r->starts[x]; p < r->starts[x + 1]; p++) ordered[cursor[neighbors[p]]++] = x;
    r->neighbors.swap(ordered);
}

// Drops the repeats of a pair from the ascending rows and closes the gaps
// they leave; finds the splits again. O(n + entries).
static void rows_merge_repeats(graph_rows *r, int n) {
    int *neighbors = r->neighbors.data();
    int kept = 0;
    for (int x = 0; x < n; x++) {
        int *begin = neighbors + r->starts[x], *end = neighbors + r->starts[x + 1];
        end = std::unique(begin, end);
        int below = (int)(std::lower_bound(begin, end, x) - begin);
        int length = (int)(end - begin);
        std::copy(begin, end, neighbors + kept);
        r->starts[x] = kept;
        r->splits[x] = kept + below;
        kept += length;
    }
    r->starts[n] = kept;
    r->neighbors.resize((size_t)kept);
    r->neighbors.shrink_to_fit();
}

void graph_rows_end(graph_rows *r, int n) {
    int most = 0, loops = 0;
    for (int x = 0; x < n; x++) {
        most = std::max(most, r->starts[x + 1] - r->starts[x]);
        loops += r->loops[x];
    }
    r->max_degree = most;
    r->pair_count = r->starts[n] / 2 + loops;
    r->built = true;
}

// True when every endpoint is a vertex number below n. O(m).
static bool edges_in_range(int n, const edge *const *edges, int m) {
    for (int k = 0; k < m; k++)
        if ((unsigned)edges[k]->u >= (unsigned)n || (unsigned)edges[k]->v >= (unsigned)n)
            return false;
    return true;
}

bool graph_rows_build(graph_rows *r, int n, const edge *const *edges, int m, bool merged) {
    if (!edges_in_range(n, edges, m)) return false;
    tv_allocating("edge set", [&] {
        std::vector<int> above;
        bool one_orientation = rows_count(r, n, edges, m, &above);
        rows_fill(r, &above, edges, m);
        if (merged) {
            // distinct pairs in descending (u, v) order: in order unless
            // both orientations occur
            if (!one_orientation) rows_transpose(r, n);
            return;
        }
        if (rows_ascending(r, n, true)) return;
        if (!rows_ascending(r, n, false)) rows_transpose(r, n);
        if (!rows_ascending(r, n, true)) rows_merge_repeats(r, n);
    });
    graph_rows_end(r, n);
    return true;
}
