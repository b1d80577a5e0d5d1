// Loading a network file.
#ifndef TARVO_NET_GRAPH_READ_H
#define TARVO_NET_GRAPH_READ_H

struct graph;

// Loads a network file; the reader is chosen by the end of the path, a
// final ".gz" left out: ".gw" LEDA, ".sif" SIF, anything else an edge list
// (".csv": lines holding a comma are split at commas). Gzip data is
// inflated whatever the name. Prints the summary line, a line telling how
// many repeated edges were merged if any, and a warning on standard error
// for a network without edges.
graph *graph_read(const char *path);

// The same; with skip_header, the first line of a SIF file or an edge list
// that is neither blank nor a comment is a header and skipped (LEDA files
// have a header of their own).
graph *graph_read_header(const char *path, int skip_header);

#endif
