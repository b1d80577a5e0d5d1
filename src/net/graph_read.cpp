// Loading a network file: the reader is chosen by the end of the path,
// a final ".gz" left out (gzip data is read as it is, whatever the name).
#include "net/graph_read.h"

#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "base/owner.h"
#include "base/path_test.h"
#include "base/report.h"
#include "net/graph.h"
#include "net/leda_read.h"
#include "net/named_read.h"

graph *graph_read_header(const char *path, int skip_header) {
    tv_input input(fopen(path, "r"));
    FILE *f = input.get();
    if (!f) tv_fatal("Couldn't open network file: %s", path);
    tv_owned<graph, graph_delete> owned(graph_malloc());
    graph *g = owned.get();
    int merged;
    if (format_name_ends(path, ".gw")) merged = graph_leda_read(g, f, path);
    else if (format_name_ends(path, ".sif")) merged = graph_sif_read(g, f, path, skip_header != 0);
    else
        merged = graph_edge_list_read(g, f, path, format_name_ends(path, ".csv"), skip_header != 0);
    input.reset();
    tv_report(TV_REPORT_MESSAGE, "Graph %s read. %d vertices, %d edges.", path, g->vertex_count,
              g->edge_count);
    if (merged > 0) tv_report(TV_REPORT_MESSAGE, "Merged %d repeated edges in %s.", merged, path);
    // Every edge score of a network without edges is 0 (a ratio of 0 to 0).
    if (g->edge_count == 0)
        tv_error("Warning: network %s has no edges; its edge scores are 0", path);
    return owned.release();
}

graph *graph_read(const char *path) { return graph_read_header(path, 0); }
