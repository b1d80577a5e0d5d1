// Loading a network file: the reader is chosen by the end of the path.
#include "net/graph_read.h"

#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "net/graph.h"
#include "net/leda_read.h"
#include "net/named_read.h"

// True when s ends in suffix; a string shorter than the suffix never does.
static bool ends_with(const char *s, const char *suffix) {
    size_t n = strlen(s), k = strlen(suffix);
    return n >= k && memcmp(s + n - k, suffix, k) == 0;
}

graph *graph_read(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) tv_fatal("Couldn't open network file: %s", path);
    graph *g = nullptr;
    tv_unwind release([&] {
        graph_delete(g);
        if (f) fclose(f);
    });
    g = graph_malloc();
    int merged;
    if (ends_with(path, ".gw")) merged = graph_leda_read(g, f, path);
    else if (ends_with(path, ".sif")) merged = graph_sif_read(g, f, path);
    else merged = graph_edge_list_read(g, f, path);
    fclose(f);
    f = nullptr;
    printf("Graph %s read. %d vertices, %d edges.\n", path, g->vertex_count, g->edge_count);
    if (merged > 0) printf("Merged %d repeated edges in %s.\n", merged, path);
    return g;
}
