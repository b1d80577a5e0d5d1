// Pair tables: views of a network's rows for the evaluation.
#include "score/pair_table.h"

#include "base/error.h"
#include "base/owner.h"
#include "net/graph.h"

// The view of the network's rows, each row ending at its split (the pairs
// of which x is the higher end) or with `both` at the next row's start.
// O(1) once the network's rows are built.
static pair_table *pair_table_view(const graph *g, bool both) {
    const graph_rows *rows = graph_rows_of(g);
    pair_table *t = tv_allocating("pair table", [] { return new pair_table(); });
    t->vertex_count = g->vertex_count;
    t->pair_count = rows->pair_count;
    t->row_starts = rows->starts.data();
    t->row_ends = both ? rows->starts.data() + 1 : rows->splits.data();
    t->row_splits = rows->splits.data();
    t->neighbors = rows->neighbors.data();
    // null for a network without loops, so that the evaluation skips them
    t->loop_count = rows->pair_count - rows->starts[g->vertex_count] / 2;
    t->loops = t->loop_count > 0 ? rows->loops.data() : nullptr;
    return t;
}

pair_table *pair_table_create(const graph *g) { return pair_table_view(g, false); }

pair_table *pair_table_create_symmetric(const graph *g) { return pair_table_view(g, true); }

void pair_table_delete(pair_table *t) { delete t; }
