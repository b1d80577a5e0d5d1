// Writing SIF lines "a type b" whose nodes may be made of several pieces
// ("dom_" + name, "source=target").
#ifndef TARVO_NET_SIF_WRITE_H
#define TARVO_NET_SIF_WRITE_H

#include <cstdio>

// A node of a SIF line: the concatenation of its pieces.
struct sif_node {
    const char *pieces[3];
};

// Writes "a type b" and a line end; the fields are separated by tabs when a
// name holds whitespace, so that a reader that splits a line with a tab at
// its tabs keeps every name whole, else by single blanks. O(length).
void sif_write_line(FILE *f, const sif_node &a, const char *type, const sif_node &b);

#endif
