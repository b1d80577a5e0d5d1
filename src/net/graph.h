// Networks, their readers, alignments between two networks, their files,
// their scoring and the conserved-subgraph output.
#ifndef TARVO_GRAPH_H
#define TARVO_GRAPH_H

#include <cstdio>

#include "perm/permutation.h"

struct carrier;
struct line_source;

/* ---- Networks ---------------------------------------------------------- */

struct vertex {
    char *name;   // owned copy
    int number;   // index in vertices_by_number; -1 for a lookup key
};

// Undirected edge between two vertex numbers.
struct edge {
    int u;
    int v;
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
};

graph *graph_malloc(void);
vertex *vertex_malloc(const char *name, int number);
edge *edge_malloc(int u, int v);
vertex **graph_vertex_malloc(graph *g, int n);
edge **graph_edge_malloc(graph *g, int n);
void graph_vertex_realloc(graph *g, int n);
edge **graph_edge_realloc(graph *g, int n);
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

// Puts the edges into descending (u, v) order and merges every pair given
// more than once, in the same or the other orientation, into its first
// occurrence in the present order; trims the edge array to the edges kept.
// Returns the number of edges merged away. Every reader ends with it, so a
// loaded network is a simple graph (loops allowed). O(m) time for
// non-negative endpoints (O(m log m) for short arrays and negative ones).
int graph_merge_edges(graph *g);

// Loads a network file; the reader is chosen by the end of the path:
// ".gw" LEDA, ".sif" SIF, anything else an edge list. Prints the summary
// line, and a line telling how many repeated edges were merged if any.
graph *graph_read(const char *path);
// The readers fill an empty network from the open file and return the
// number of repeated edges merged. The path serves for messages only.
int graph_leda_read(graph *g, FILE *f, const char *path);
void graph_read_vertices(graph *g, line_source *s, const char *path);
int graph_read_edges(graph *g, line_source *s, const char *path);
int graph_sif_read(graph *g, FILE *f, const char *path);
int graph_edge_list_read(graph *g, FILE *f, const char *path);

/* ---- Alignments -------------------------------------------------------- */

// Maps every source vertex i (< domain->vertex_count) to the target vertex
// map->values[i]; the map is a permutation of all target vertices.
struct alignment {
    graph *domain;          // borrowed
    graph *range;           // borrowed
    permutation *map;       // owned, degree = range->vertex_count
    int conserved_edges;
    int induced_edges;
    int union_edges;
    float score;
    float edge_score;
    float node_score;
    int evaluated;
};

alignment *alignment_calloc(graph *source, graph *target);
void alignment_delete(alignment *a);
// Shuffles the whole map, drawing from r (nullptr: rand()).
void alignment_randomize(alignment *a, tv_rng *r);
void alignment_write(const alignment *a, const char *path);
// Reads the map from an alignment file; the unmapped target vertices are
// placed in random order, drawn from r (nullptr: rand()).
int alignment_read(alignment *a, const char *path, tv_rng *r);
void alignment_print(const alignment *a);
void alignment_graph_write(const alignment *a, const char *path);

/* ---- Scoring ----------------------------------------------------------- */

// The vertex pairs (edges) of a network, loops included, in rows by
// vertex. Row x spans row_starts[x] .. row_starts[x + 1] - 1, neighbours
// ascending: first those <= x (up to row_splits[x] - 1), then those > x.
// pair_table_create puts each pair in the row of its higher endpoint only;
// the symmetric form puts it in the rows of both endpoints (a loop once).
// Built once per run from a loaded (simple) network and only read
// afterwards.
struct pair_table {
    int vertex_count;
    int pair_count;       // pairs of the network: its edge count
    int *row_starts;      // vertex_count + 1
    int *row_splits;      // vertex_count
    int *neighbors;       // row_starts[vertex_count] entries
};

pair_table *pair_table_create(const graph *g);
pair_table *pair_table_create_symmetric(const graph *g);
void pair_table_delete(pair_table *t);

// One worker's scratch arrays for the composite graph of an alignment, and
// the marks of the images of the source vertices used by the evaluation.
struct compute_aux_space {
    int *weights;          // m_G + m_H
    int *row_starts;       // n_H + 1
    int *neighbors;        // m_G + m_H
    int *low_ends;         // m_G + m_H
    int *high_ends;        // m_G + m_H
    int *row_lengths;      // n_H
    int *last_kept;        // n_H
    int *multiplicities;   // n_H
    int *stamps;           // n_H; base + i for x = map[i], base new per evaluation
    int stamp;             // highest mark in use
    int *row_marks;        // n_H; [y]: mark of the image whose target row last held y
};

compute_aux_space *compute_aux_space_malloc(const graph *source, const graph *target);
void compute_aux_space_delete(compute_aux_space *space);
void alignment_composite_graph(const alignment *a, compute_aux_space *space);
void alignment_edges_preserved(const alignment *a, const compute_aux_space *space,
                               int *conserved, int *union_count);
float alignment_nodescore_compute(const alignment *a, const carrier *c);
void alignment_compute(alignment *a, const carrier *c, compute_aux_space *space);
float alignment_node_correctness(const alignment *a);
int alignment_compare(const alignment *lhs, const alignment *rhs, const carrier *c);
void alignment_common_subgraph_write(const alignment *a, const char *path,
                                     compute_aux_space *space);

#endif
