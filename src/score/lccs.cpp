// The largest connected component of a map's conserved subgraph, by
// union-find over the source vertices joined by conserved edges.
#include "score/lccs.h"

#include <new>
#include <vector>

#include "base/error.h"
#include "net/graph.h"

namespace {

// Union-find over n vertices: parents, component sizes, and the edges
// counted into each root.
struct components {
    std::vector<int> parent, vertices, edges;
    explicit components(int n) : parent((size_t)n), vertices((size_t)n, 1), edges((size_t)n, 0) {
        for (int i = 0; i < n; i++) parent[(size_t)i] = i;
    }
    int root(int x) {
        while (parent[(size_t)x] != x) {
            parent[(size_t)x] = parent[(size_t)parent[(size_t)x]];
            x = parent[(size_t)x];
        }
        return x;
    }
    // Joins the components of u and v by one edge. Amortised near O(1).
    void join(int u, int v) {
        int a = root(u), b = root(v);
        if (a == b) {
            edges[(size_t)a]++;
            return;
        }
        if (vertices[(size_t)a] < vertices[(size_t)b]) std::swap(a, b);
        parent[(size_t)b] = a;
        vertices[(size_t)a] += vertices[(size_t)b];
        edges[(size_t)a] += edges[(size_t)b] + 1;
    }
};

}  // namespace

lccs_size lccs_compute(const graph *source, const unsigned char *conserved_edge) {
    lccs_size best = {0, 0};
    try {
        components c(source->vertex_count);
        for (int k = 0; k < source->edge_count; k++)
            if (conserved_edge[k]) c.join(source->edges[k]->u, source->edges[k]->v);
        for (int i = 0; i < source->vertex_count; i++) {
            if (c.parent[(size_t)i] != i || c.edges[(size_t)i] == 0) continue;
            int v = c.vertices[(size_t)i], e = c.edges[(size_t)i];
            if (v > best.vertices || (v == best.vertices && e > best.edges)) best = {v, e};
        }
    } catch (const std::bad_alloc &) {
        tv_fatal("Error allocating conserved components. Not enough memory?");
    }
    return best;
}
