// The readers of SIF files and plain edge lists, which name the vertices
// of every edge.
#ifndef TARVO_NET_NAMED_READ_H
#define TARVO_NET_NAMED_READ_H

#include <cstdio>

struct graph;

// Each fills an empty network from the open file and returns the number of
// repeated edges merged. The path serves for messages only.
int graph_sif_read(graph *g, FILE *f, const char *path);
int graph_edge_list_read(graph *g, FILE *f, const char *path);

#endif
