// The conserved subgraph of an alignment: the edges of its composite graph
// that both networks hold, as a SIF file with "source=target" nodes.
#include "score/conserved_subgraph.h"

#include <cstdio>

#include "align/alignment.h"
#include "base/error.h"
#include "base/output_file.h"
#include "base/owner.h"
#include "net/graph.h"
#include "net/sif_write.h"
#include "perm/permutation.h"
#include "score/evaluation.h"

// Writes one "src=tgt i src=tgt" line per conserved entry of the built
// composite graph, rows ascending (tab-separated when a name holds
// whitespace). O(n_H + entries).
static void aln_write_conserved(const alignment *a, const compute_aux_space *space,
                                const permutation *inv, FILE *f) {
    vertex **source = a->domain->vertices_by_number;
    vertex **target = a->range->vertices_by_number;
    const int *mult = space->multiplicities;
    for (int x = 0; x < a->range->vertex_count; x++) {
        if (mult[x] <= 1) continue;
        int end = space->row_starts[x] + space->row_lengths[x];
        for (int p = space->row_starts[x]; p < end; p++) {
            int y = space->neighbors[p];
            if (mult[y] <= 1 || space->weights[p] <= 1) continue;
            sif_write_line(f, {{source[inv->values[x]]->name, "=", target[x]->name}}, "i",
                           {{source[inv->values[y]]->name, "=", target[y]->name}});
        }
    }
}

void alignment_common_subgraph_write(const alignment *a, const char *path,
                                     compute_aux_space *space) {
    alignment_composite_graph(a, space);
    tv_owned<permutation, permutation_delete> inv(permutation_calloc(a->map->degree));
    output_file *o = output_file_open(path, 0);
    if (!o) tv_fatal_stdout("alignment_graph_write: Couldn't open file: %s", path);
    inverse(inv.get(), a->map);
    aln_write_conserved(a, space, inv.get(), o->stream);
    output_file_close(o);
}
