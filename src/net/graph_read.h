// Loading a network file.
#ifndef TARVO_NET_GRAPH_READ_H
#define TARVO_NET_GRAPH_READ_H

struct graph;

// Loads a network file; the reader is chosen by the end of the path:
// ".gw" LEDA, ".sif" SIF, anything else an edge list. Prints the summary
// line, and a line telling how many repeated edges were merged if any.
graph *graph_read(const char *path);

#endif
