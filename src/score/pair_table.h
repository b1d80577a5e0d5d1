// Pair tables: the edges of a network in rows by vertex, as the evaluation
// reads them; views of the network's own rows.
#ifndef TARVO_SCORE_PAIR_TABLE_H
#define TARVO_SCORE_PAIR_TABLE_H

struct graph;

// The vertex pairs (edges) of a network in rows by vertex, read from the
// network's rows (net/graph_rows.h), which it borrows: the network must
// outlive the table. Row x of the table is neighbors[row_starts[x] ..
// row_ends[x] - 1], ascending, those below x first (up to row_splits[x] -
// 1); a loop at x stands in no row and is marked in loops[x].
// pair_table_create has each pair in the row of its higher end only (the
// neighbours below x); the symmetric form in the rows of both ends.
struct pair_table {
    int vertex_count;
    int pair_count;                // pairs of the network, loops included
    int loop_count;                // loops among them
    const int *row_starts;         // vertex_count + 1
    const int *row_ends;           // vertex_count
    const int *row_splits;         // vertex_count
    const int *neighbors;
    const unsigned char *loops;    // vertex_count; null when the network has no loop
};

// O(1) for a loaded network (its rows are built with it).
pair_table *pair_table_create(const graph *g);
pair_table *pair_table_create_symmetric(const graph *g);
void pair_table_delete(pair_table *t);

#endif
