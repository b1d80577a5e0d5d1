// The edge record of the network model.
#ifndef TARVO_NET_EDGE_H
#define TARVO_NET_EDGE_H

// Undirected edge between two vertex numbers.
struct edge {
    int u;
    int v;
};

#endif
