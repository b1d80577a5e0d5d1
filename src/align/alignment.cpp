// The alignment record: a map of every source vertex to a distinct target
// vertex, with the counts and scores of its last evaluation.
#include "align/alignment.h"

#include <cstdio>

#include "base/owner.h"
#include "base/report.h"
#include "net/graph.h"
#include "perm/crossover.h"
#include "perm/permutation.h"

alignment *alignment_calloc(graph *source, graph *target) {
    if (source->vertex_count > target->vertex_count) {
        tv_report(TV_REPORT_MESSAGE, "alignment_malloc: Size of domain is larger than size of range");
        return nullptr;
    }
    tv_owned<alignment, alignment_delete> a(
        tv_allocating("alignment", [] { return new alignment(); }));
    a->domain = source;
    a->range = target;
    a->map = permutation_calloc(target->vertex_count);
    a->conserved_edges = -1;
    a->induced_edges = -1;
    a->union_edges = 0;
    a->score = -1.0f;
    a->edge_score = 0.0f;
    a->node_score = 0.0f;
    a->evaluated = 0;
    return a.release();
}

// Releases the map and the record; the networks are only borrowed.
void alignment_delete(alignment *a) {
    if (!a) return;
    permutation_delete(a->map);
    delete a;
}

void alignment_randomize(alignment *a, tv_rng *r) {
    permutation_randomize(a->map, r);
}

void alignment_tensor(alignment *child, const alignment *parent1,
                      const alignment *parent2, tensor_aux_space *space, tv_rng *r) {
    tensor(child->map, parent1->map, parent2->map, space, r);
}
