// The largest common connected subgraph of a map: the largest connected
// component of its conserved subgraph (the conserved edges and their ends).
#ifndef TARVO_SCORE_LCCS_H
#define TARVO_SCORE_LCCS_H

struct graph;

// The vertices and edges of that component: the one with the most
// vertices, of those the one with the most edges. 0 and 0 when no edge is
// conserved. conserved_edge(k) tells whether source edge k is conserved.
// O(n_G + m_G) time and O(n_G) memory (union-find by size with path
// halving).
struct lccs_size {
    int vertices;
    int edges;
};
lccs_size lccs_compute(const graph *source, const unsigned char *conserved_edge);

#endif
