// The readers of SIF files and plain edge lists, which name the vertices
// of every edge.
#ifndef TARVO_NET_NAMED_READ_H
#define TARVO_NET_NAMED_READ_H

#include <cstdio>

struct graph;

// Each fills an empty network from the open file and returns the number of
// repeated edges merged. The path serves for messages only. With
// skip_header the first line that is neither blank nor a comment is a
// header and skipped; with csv (an edge list named .csv) a line holding a
// comma is split at its commas.
int graph_sif_read(graph *g, FILE *f, const char *path, bool skip_header = false);
int graph_edge_list_read(graph *g, FILE *f, const char *path, bool csv = false,
                         bool skip_header = false);

#endif
