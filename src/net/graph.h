// The network model: vertices with their names, undirected edges, and a
// network with its vertices sorted by name and by number and its edges
// sorted by endpoints; the lookups on those orders.
#ifndef TARVO_NET_GRAPH_H
#define TARVO_NET_GRAPH_H

#include <cstddef>

#include "net/edge.h"
#include "net/graph_rows.h"

struct vertex {
    char *name;   // copy held right after the record, in the same block
    int number;   // index in vertices_by_number; -1 for a lookup key
};

// One block of a network's vertex records and names; the bytes follow the
// header.
struct vertex_arena_block {
    vertex_arena_block *older;
    size_t size;   // bytes after the header
    size_t used;   // bytes taken
};

// A loaded network: vertices_by_name sorted in descending strcmp order,
// vertices_by_number[i]->number == i, edges sorted in descending (u, v)
// order. Both vertex arrays point to the same records, owned once.
struct graph {
    vertex **vertices_by_name;
    vertex **vertices_by_number;
    int vertex_count;
    edge **edges;
    int edge_count;
    // The edge records when the readers made them in one block
    // (graph_edge_block): edges[i] point into it and are never released one
    // by one. Null when every edge is its own allocation (edge_malloc).
    edge *edge_block;
    // The vertex records with their names when the readers made them in
    // the network's own blocks (graph_vertex_new): while a network is read,
    // a chain of blocks, each twice the size of the one before, the newest
    // first; once it is read, one block (graph_vertex_arena_pack). The
    // records are never released one by one. Null when every vertex is its
    // own allocation (vertex_malloc).
    vertex_arena_block *vertex_arena;
    // The adjacency in compressed rows, built from the edges by
    // graph_merge_edges (where every reader and graph_create end) or, for a
    // network built record by record, by the first graph_rows_of.
    graph_rows rows;
};

// The messages of a failed allocation of the vertex arrays and of the edge
// array, shared by the readers that grow them.
extern const char *const VERTEX_SET_MESSAGE;
extern const char *const EDGE_SET_MESSAGE;

// An empty network, made with new (it owns its rows) and released by
// graph_delete.
graph *graph_malloc(void);
// A vertex record and its name copy in one allocation of its own, released
// by vertex_delete (or graph_delete). For networks built by hand.
vertex *vertex_malloc(const char *name, int number);
// A vertex record and a copy of the name's first length bytes (a NUL
// added), made in the network's vertex blocks and released with the
// network: no allocation per vertex, a new block only when the newest is
// full. The network must hold no vertex made by vertex_malloc. Fails with
// "Error allocating vertex. Not enough memory?". Amortised O(length).
vertex *graph_vertex_new(graph *g, const char *name, size_t length, int number);
// Moves the vertex records made by graph_vertex_new into one block of the
// size they take, in number order, and points both vertex arrays at the
// moved records (vertices_by_number[i]->number must be i). Nothing changes
// when they fill one block already. O(n + bytes of the names); the old
// blocks and the new one are held together for the copy.
void graph_vertex_arena_pack(graph *g);
edge *edge_malloc(int u, int v);
vertex **graph_vertex_malloc(graph *g, int n);
edge **graph_edge_malloc(graph *g, int n);
void graph_vertex_realloc(graph *g, int n);
edge **graph_edge_realloc(graph *g, int n);
// The edge array of n slots and one block of n records for them, and
// edge_count = 0: two allocations for the whole edge set instead of one per
// edge. graph_edge_block_add fills the records in order. Nothing is touched
// until it is filled. Fails with EDGE_SET_MESSAGE. O(1).
void graph_edge_block(graph *g, int n);
// Resizes the array and the block of graph_edge_block to n records, before
// the edges are reordered: the edge_count slots filled point at their
// records again. O(edge_count).
void graph_edge_block_resize(graph *g, int n);
// Sets record edge_count of the block to (u, v), points the next slot at
// it and counts it. O(1).
static inline void graph_edge_block_add(graph *g, int u, int v) {
    edge *e = &g->edge_block[g->edge_count];
    e->u = u;
    e->v = v;
    g->edges[g->edge_count++] = e;
}
void vertex_delete(vertex *v);
void edge_delete(edge *e);
void graph_delete(graph *g);

void graph_sort_vertices(graph *g);
void graph_sort_edges(graph *g);
int graph_find_vertex_number(const graph *g, const char *name);
int graph_find_vertex_number_unsorted(const graph *g, const char *name);
const char *graph_find_vertex_name(const graph *g, int number);
int graph_find_edge(const graph *g, const edge *e);
int graph_is_edge(const graph *g, int a, int b, edge *e);
int edge_cmp(const edge *a, const edge *b);
int vertex_cmp(const vertex *a, const vertex *b);
void edge_print(const edge *e);
void graph_print_edges(const graph *g);
void vertex_print(const vertex *v);
void graph_print_vertices(const graph *g);

// A network made in memory: vertex i (0 .. vertex_count - 1) named names[i]
// (copied), edge k between the vertices endpoints[2k] and endpoints[2k + 1].
// Repeated edges are merged and the names sorted, as every reader leaves a
// network, so the result is what loading a file of the same vertices and
// edges gives. A negative count, a missing name, a name given twice or an
// endpoint that is no vertex fails with a message. O(n log n +
// m) time. The caller owns the result (graph_delete).
graph *graph_create(int vertex_count, const char *const *names, int edge_count,
                    const int *endpoints);

// Puts the edges into descending (u, v) order and merges every pair given
// more than once, in the same or the other orientation, into its first
// occurrence in the present order; trims the edge array to the edges kept.
// Returns the number of edges merged away. Every reader ends with it, so a
// loaded network is a simple graph (loops allowed). O(m) time for
// non-negative endpoints (O(m log m) for short arrays and negative ones).
int graph_merge_edges(graph *g);

// The rows of the network's edges (net/graph_rows.h). Those of a loaded
// network were built with its edges; a network built record by record
// gets them at the first call, which must come before the network is
// shared between threads (after that the edges must not change). O(1)
// once built; the first build as graph_rows_build.
const graph_rows *graph_rows_of(const graph *g);

#endif
