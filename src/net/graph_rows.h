// The adjacency of a network in compressed rows: the form that the
// evaluation, the pair tables, the move scores and the constructive start
// read, built once per network.
#ifndef TARVO_NET_GRAPH_ROWS_H
#define TARVO_NET_GRAPH_ROWS_H

#include <vector>

struct edge;

// Row x holds the distinct neighbours of vertex x other than x itself,
// ascending: neighbors[starts[x] .. starts[x + 1] - 1], those below x
// first (up to splits[x] - 1), then those above it. Every pair stands in
// the rows of both its ends; a loop stands in no row and is marked in
// loops[x] instead. The neighbours below x are the pairs with x as their
// higher end, so the rows also list every pair once: those entries and the
// loops.
struct graph_rows {
    std::vector<int> starts;             // vertex count + 1
    std::vector<int> splits;             // vertex count
    std::vector<int> neighbors;          // twice the pairs without loops
    std::vector<unsigned char> loops;    // vertex count: 1 when x has a loop
    int pair_count = 0;                  // distinct pairs, loops included
    int max_degree = 0;                  // longest row
    bool built = false;
};

// Builds the rows of n vertices from the edge records (endpoints in 0 ..
// n - 1, either orientation, repeats allowed: they count once). Edges in
// descending (u, v) order with one orientation throughout, as every reader
// leaves them, fill the rows in order: O(n + m), n ints of scratch. Other
// edge orders are put in order by writing the rows out once more, O(n +
// m) with 8 bytes of scratch per edge.
// `merged`: the edges are distinct pairs in descending (u, v) order, as
// graph_merge_edges leaves them, so the rows need no check for order or
// repeats. Returns false, building nothing, when an endpoint is no vertex.
// Fails with the edge set's allocation message.
bool graph_rows_build(graph_rows *rows, int n, const edge *const *edges, int m, bool merged);

// Building the rows pair by pair, for a caller that holds distinct pairs
// already: graph_rows_begin, graph_rows_count for every pair (loops
// included), graph_rows_place, graph_rows_put for every pair, then
// graph_rows_end. Rows come out ascending when the pairs are put in
// ascending (higher, lower) or ascending (lower, higher) order: each vertex
// then meets its partners below it, and above it, in ascending order.
// Endpoints must be vertices 0 .. n - 1.

// Sizes the rows of n vertices to none. O(n).
void graph_rows_begin(graph_rows *rows, int n);

// Counts the pair (low, high), low <= high, in the rows of both ends, or
// marks the loop. O(1).
inline void graph_rows_count(graph_rows *rows, int low, int high) {
    if (low == high) {
        rows->loops[low] = 1;
        return;
    }
    rows->starts[low + 1]++;
    rows->starts[high + 1]++;
    rows->splits[high]++;
}

// Turns the counts into row starts and returns the cursors of the parts
// above each vertex; splits[x] becomes the cursor of the part below.
// Fails with the edge set's allocation message. O(n), n ints.
std::vector<int> graph_rows_place(graph_rows *rows, int n);

// Writes the pair (low, high), low <= high, at the cursors of both ends; a
// loop is left out. O(1).
inline void graph_rows_put(graph_rows *rows, int *above, int low, int high) {
    if (low == high) return;
    int *neighbors = rows->neighbors.data();
    neighbors[rows->splits[high]++] = low;
    neighbors[above[low]++] = high;
}

// The longest row and the pair count; marks the rows built. O(n).
void graph_rows_end(graph_rows *rows, int n);

// True when the vertices x and y are adjacent: y in the row of x, or for
// x == y the loop mark. O(log deg(x)).
inline bool graph_rows_adjacent(const graph_rows *rows, int x, int y) {
    if (x == y) return rows->loops[x] != 0;
    const int *row = rows->neighbors.data();
    int lo = rows->starts[x], hi = rows->starts[x + 1];
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (row[mid] < y) lo = mid + 1;
        else hi = mid;
    }
    return lo < rows->starts[x + 1] && row[lo] == y;
}

#endif
