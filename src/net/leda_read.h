// The reader of LEDA graph files.
#ifndef TARVO_NET_LEDA_READ_H
#define TARVO_NET_LEDA_READ_H

#include <cstdio>

struct graph;
struct line_source;

// Fills an empty network from the open file and returns the number of
// repeated edges merged. The path serves for messages only.
int graph_leda_read(graph *g, FILE *f, const char *path);
// The vertex part (header, count, vertex lines) and the edge part (count,
// edge lines) of a LEDA file.
void graph_read_vertices(graph *g, line_source *s, const char *path);
int graph_read_edges(graph *g, line_source *s, const char *path);

#endif
