// Pair tables: the edges of a network in rows by vertex.
#ifndef TARVO_SCORE_PAIR_TABLE_H
#define TARVO_SCORE_PAIR_TABLE_H

struct graph;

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

#endif
