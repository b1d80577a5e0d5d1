// Evaluation of an alignment: the composite graph of both networks under
// its map, the conserved, induced and union counts (counted from the pair
// tables without building that graph), the edge and node scores, the
// fitness and the order of two alignments.
#include "score/evaluation.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "align/alignment.h"
#include "base/error.h"
#include "base/owner.h"
#include "net/graph.h"
#include "perm/permutation.h"
#include "score/carrier.h"
#include "score/measure.h"
#include "score/pair_table.h"

// Resizes one scratch array to `count` ints (at least one, so that an empty
// network still gets a valid pointer); the old block is released. `what`
// names the array in the failure message.
static void aln_space_array(int **array, size_t count, const char *what) {
    free(*array);
    *array = (int *)malloc((count > 0 ? count : 1) * sizeof(int));
    if (!*array) {
        tv_fatal("Error allocating composite graph %s. Not enough memory?", what);
    }
}

// Space: two arrays of n_H ints; the composite-graph arrays come with the
// first build.
compute_aux_space *compute_aux_space_malloc(const graph * /*source*/, const graph *target) {
    tv_owned<compute_aux_space, compute_aux_space_delete> space(
        tv_allocating("composite graph space", [] { return new compute_aux_space(); }));
    size_t n = (size_t)target->vertex_count;
    space->stamps = (int *)calloc(n > 0 ? n : 1, sizeof(int));
    space->row_marks = (int *)calloc(n > 0 ? n : 1, sizeof(int));
    if (!space->stamps || !space->row_marks) {
        tv_fatal("Error allocating image marks. Not enough memory?");
    }
    space->stamp = 0;
    return space.release();
}

// The composite-graph arrays for m combined edges and n target vertices:
// four arrays of m ints, one of n + 1 and three of n. Kept from an earlier
// build when large enough. A failure leaves the space releasable, its
// sizes at 0 so that the next build makes the arrays again.
static void aln_space_reserve(compute_aux_space *space, size_t m, size_t n) {
    if (space->composite_edges >= m && space->composite_vertices >= n && space->weights) return;
    space->composite_edges = 0;
    space->composite_vertices = 0;
    aln_space_array(&space->weights, m, "weights");
    aln_space_array(&space->row_starts, n + 1, "row starts");
    aln_space_array(&space->neighbors, m, "neighbors");
    aln_space_array(&space->low_ends, m, "low ends");
    aln_space_array(&space->high_ends, m, "high ends");
    aln_space_array(&space->row_lengths, n, "row lengths");
    aln_space_array(&space->last_kept, n, "merge markers");
    aln_space_array(&space->multiplicities, n, "multiplicities");
    space->composite_edges = m;
    space->composite_vertices = n;
}

void compute_aux_space_delete(compute_aux_space *space) {
    if (!space) return;
    free(space->weights);
    free(space->row_starts);
    free(space->neighbors);
    free(space->low_ends);
    free(space->high_ends);
    free(space->row_lengths);
    free(space->last_kept);
    free(space->multiplicities);
    free(space->stamps);
    free(space->row_marks);
    delete space;
}

// Fills the combined edge list (target edges, then the images of the source
// edges, each as low/high endpoint with weight 1) and the multiplicities.
// O(n_G + n_H + m).
static void aln_combined_list(const alignment *a, compute_aux_space *space) {
    const graph *g = a->domain;
    const graph *h = a->range;
    const int *map = a->map->values;
    int *low = space->low_ends, *high = space->high_ends, *weights = space->weights;
    int *mult = space->multiplicities;
    for (int x = 0; x < h->vertex_count; x++) mult[x] = 1;
    for (int k = 0; k < h->edge_count; k++) {
        int u = h->edges[k]->u, v = h->edges[k]->v;
        low[k] = u < v ? u : v;
        high[k] = u < v ? v : u;
        weights[k] = 1;
    }
    for (int i = 0; i < g->vertex_count; i++) mult[map[i]]++;
    int m_h = h->edge_count;
    for (int k = 0; k < g->edge_count; k++) {
        int x = map[g->edges[k]->u], y = map[g->edges[k]->v];
        low[m_h + k] = x < y ? x : y;
        high[m_h + k] = x < y ? y : x;
        weights[m_h + k] = 1;
    }
}

// Stable counting sort of the combined list into rows keyed by the higher
// endpoint: neighbors holds the lower endpoints, row by row. O(n_H + m).
static void aln_sort_rows(int n, int m, compute_aux_space *space) {
    int *starts = space->row_starts, *lengths = space->row_lengths;
    const int *low = space->low_ends, *high = space->high_ends;
    int *neighbors = space->neighbors;
    starts[0] = 0;
    for (int x = 0; x < n; x++) lengths[x] = 0;
    for (int p = 0; p < m; p++) lengths[high[p]]++;
    for (int x = 0; x < n; x++) starts[x + 1] = starts[x] + lengths[x];
    for (int x = 0; x < n; x++) lengths[x] = 0;
    for (int p = 0; p < m; p++) {
        int r = high[p];
        neighbors[starts[r] + lengths[r]] = low[p];
        lengths[r]++;
    }
}

// Merges repeated pairs within each row in place, adding their weights;
// last_kept is filled once and recognises a repeat by pointing into the
// current row. O(n_H + m).
static void aln_merge_rows(int n, compute_aux_space *space) {
    int *starts = space->row_starts, *lengths = space->row_lengths;
    int *neighbors = space->neighbors, *weights = space->weights;
    int *last_kept = space->last_kept;
    for (int x = 0; x < n; x++) last_kept[x] = -1;
    int c = 0;
    for (int x = 0; x < n; x++) {
        int row_begin = c;
        int first = starts[x];
        int end = first + lengths[x];
        for (int p = first; p < end; p++) {
            int y = neighbors[p];
            if (last_kept[y] >= row_begin) {
                weights[last_kept[y]] += weights[p];
                lengths[x]--;
            } else {
                weights[c] = weights[p];
                neighbors[c] = y;
                last_kept[y] = c;
                c++;
            }
        }
        starts[x] = row_begin;
    }
    starts[n] = c;
}

// Builds the composite graph of the alignment into the space: one entry per
// distinct target-vertex pair of the combined edge list, with its count.
// Linear in n_G + n_H + m_G + m_H; allocates only on the space's first
// build (or one for larger networks).
void alignment_composite_graph(const alignment *a, compute_aux_space *space) {
    int n = a->range->vertex_count;
    int m = a->domain->edge_count + a->range->edge_count;
    aln_space_reserve(space, (size_t)m, (size_t)n);
    aln_combined_list(a, space);
    aln_sort_rows(n, m, space);
    aln_merge_rows(n, space);
}

// Counts, on a built composite graph, the entries between two images of
// source vertices (union) and those of them with weight above 1
// (conserved). O(n_H + entries).
void alignment_edges_preserved(const alignment *a, const compute_aux_space *space,
                               int *conserved, int *union_count) {
    const int *starts = space->row_starts, *lengths = space->row_lengths;
    const int *neighbors = space->neighbors, *weights = space->weights;
    const int *mult = space->multiplicities;
    int kept = 0, joined = 0;
    for (int x = 0; x < a->range->vertex_count; x++) {
        if (mult[x] <= 1) continue;
        int end = starts[x] + lengths[x];
        for (int p = starts[x]; p < end; p++) {
            if (mult[neighbors[p]] <= 1 || weights[p] <= 0) continue;
            joined++;
            if (weights[p] > 1) kept++;
        }
    }
    *conserved = kept;
    *union_count = joined;
}

// Pairs ahead of the one being read whose similarity is fetched early, so
// that the cache misses of a sparse store overlap.
enum { NODESCORE_AHEAD = 32 };

// Mean similarity of the aligned pairs; 0 for a source network without
// vertices. O(n_G).
float alignment_nodescore_compute(const alignment *a, const carrier *c) {
    int n_g = a->domain->vertex_count;
    if (n_g <= 0) return 0.0f;
    const int *map = a->map->values;
    float sum = 0.0f;
    for (int i = 0; i < n_g; i++) {
        if (i + NODESCORE_AHEAD < n_g)
            carrier_similarity_prefetch(c, i + NODESCORE_AHEAD, map[i + NODESCORE_AHEAD]);
        sum += carrier_similarity(c, i, map[i]);
    }
    // Similarities near the top of the float range can overflow the sum
    // although their mean fits: the score would be infinite, or NaN once
    // weighted by 0. Such sums are taken again in double precision.
    if (std::isinf(sum)) {
        double wide = 0.0;
        for (int i = 0; i < n_g; i++) wide += carrier_similarity(c, i, map[i]);
        return (float)(wide / n_g);
    }
    return sum / (float)n_g;
}

// conserved / denominator, or 0 when the denominator is not positive (no
// source edge, no induced edge, empty union), so that no score is NaN.
static float aln_ratio(int conserved, int denominator) {
    if (denominator <= 0) return 0.0f;
    return (float)conserved / (float)denominator;
}

// Base mark of a new evaluation; space->stamp is the highest mark in use.
// The images are marked base + preimage, above every mark left by earlier
// evaluations, so for every vertex that is no image stamps[x] - base lies
// outside 0 .. n_G - 1, and no row mark of an earlier evaluation equals a
// mark of this one. Both mark arrays are cleared only when the counter would
// overflow. A space serves networks no larger than those it was made for.
// O(1); O(n_H) once in about INT_MAX / (n_G + 1) evaluations.
static int aln_next_stamp(compute_aux_space *space, int n_g, int n_h) {
    if (space->stamp < 0 || space->stamp > INT_MAX - n_g - 1) {
        memset(space->stamps, 0, (size_t)n_h * sizeof(int));
        memset(space->row_marks, 0, (size_t)n_h * sizeof(int));
        space->stamp = 0;
    }
    int base = space->stamp + 1;
    space->stamp = base + n_g;
    return base;
}

// What one evaluation reads: both pair tables, the map and its marks.
struct aln_scan {
    const pair_table *source;  // each pair once, in the row of its higher end
    const pair_table *target;  // symmetric
    const int *map;
    const int *stamps;
    int base;
    unsigned image_count;  // n_G
    int *marks;            // marks[y]: mark of the image whose target row last held y
};

// Walks the target row of the image x of source vertex u, giving every
// neighbour of x the mark of x, then returns how many pairs of source row u
// have an image whose other end carries the mark of x, that is how many map
// onto target pairs (loops apart: aln_count_loops). Marks of
// other rows and earlier evaluations differ, so no mark is ever cleared,
// and the test needs no branch (about half of the lookups succeed in a
// good alignment). O(target row + source row).
static int aln_walk_row(const aln_scan *scan, int x, int u) {
    const pair_table *s = scan->source, *t = scan->target;
    const int *target_neighbors = t->neighbors;
    const int *source_neighbors = s->neighbors, *map = scan->map;
    int *marks = scan->marks;
    // A local, since a store to marks could otherwise change it for the
    // compiler.
    const int mark = scan->base + u;
    // the target table is symmetric: its rows end where the next begins
    const int end = t->row_starts[x + 1];
    for (int p = t->row_starts[x]; p < end; p++) marks[target_neighbors[p]] = mark;
    int hits = 0;
    const int last = s->row_ends[u];
    for (int q = s->row_starts[u]; q < last; q++) hits += marks[map[source_neighbors[q]]] == mark;
    return hits;
}

// Target pairs with an end at the vertex z that is no image, each counted
// in one row only: those whose other end is an image, and those between two
// such vertices whose other end is not above z. O(row of z).
static int aln_pairs_off_images(const aln_scan *scan, int z) {
    const pair_table *t = scan->target;
    const int *neighbors = t->neighbors, *stamps = scan->stamps;
    const int base = scan->base;
    const unsigned image_count = scan->image_count;
    const int split = t->row_splits[z], end = t->row_starts[z + 1];
    int count = split - t->row_starts[z];
    for (int p = split; p < end; p++) count += (unsigned)(stamps[neighbors[p]] - base) < image_count;
    return count;
}

// The loops' part of the counts, which stand in no row: the source loops
// whose image has a loop (conserved), and the target loops at vertices that
// are no image. O(n_G), only when the target has loops (LEDA files may).
static void aln_count_loops(const pair_table *s, const pair_table *t, const int *map, int n_g,
                            int *hits, int *off_images) {
    if (!t->loops) return;
    int at_images = 0, conserved = 0;
    for (int i = 0; i < n_g; i++) {
        int x = map[i];
        at_images += t->loops[x];
        if (s->loops) conserved += s->loops[i] & t->loops[x];
    }
    *hits += conserved;
    *off_images += t->loop_count - at_images;
}

// The conserved and union counts of the composite graph, without building
// it. Both networks are simple and the map is injective, so a pair Q
// between two images has at most one preimage P, and Q is conserved
// exactly when it is a target pair with a preimage. Union: every source
// pair, plus the target pairs between images without a preimage. The
// target pairs between images are all pairs less those at a vertex that is
// no image, so only the rows of those vertices look up which of their
// neighbours are images. The target rows are walked in vertex order for
// locality. O(n_H + source pairs + target entries); allocates nothing.
static void aln_count_pairs(const alignment *a, const carrier *c, compute_aux_space *space,
                            int *conserved, int *union_count) {
    int n_g = a->domain->vertex_count, n_h = a->range->vertex_count;
    const int *map = a->map->values;
    int base = aln_next_stamp(space, n_g, n_h);
    for (int i = 0; i < n_g; i++) space->stamps[map[i]] = base + i;
    aln_scan scan = {c->source_pairs, c->target_pairs, map, space->stamps,
                     base,            (unsigned)n_g,   space->row_marks};
    int off_images = 0, hits = 0;
    for (int x = 0; x < n_h; x++) {
        unsigned u = (unsigned)(space->stamps[x] - base);
        if (u < (unsigned)n_g) hits += aln_walk_row(&scan, x, (int)u);
        else off_images += aln_pairs_off_images(&scan, x);
    }
    aln_count_loops(c->source_pairs, c->target_pairs, map, n_g, &hits, &off_images);
    int between = c->target_pairs->pair_count - off_images;
    *union_count = c->source_pairs->pair_count + between - hits;
    *conserved = hits;
}

// Evaluates the alignment: counts (from the carrier's pair tables, equal to
// those of the composite graph), edge score, node score, fitness. Cost that
// of aln_count_pairs plus O(n_G) for the node score; allocates nothing.
void alignment_compute(alignment *a, const carrier *c, compute_aux_space *space) {
    int conserved = 0, union_count = 0;
    aln_count_pairs(a, c, space, &conserved, &union_count);
    a->conserved_edges = conserved;
    a->union_edges = union_count;
    a->induced_edges = union_count + conserved - a->domain->edge_count;
    if (c->edge_measure == MEASURE_EC)
        a->edge_score = aln_ratio(conserved, a->domain->edge_count);
    else if (c->edge_measure == MEASURE_ICS)
        a->edge_score = aln_ratio(conserved, a->induced_edges);
    else
        a->edge_score = aln_ratio(conserved, union_count);
    if (!c->use_node_score) {
        a->score = a->edge_score;
        a->node_score = 0.0f;
    } else {
        a->node_score = alignment_nodescore_compute(a, c);
        a->score = (a->edge_score * c->alpha) + ((1.0f - c->alpha) * a->node_score);
    }
    a->evaluated = 1;
}

int alignment_similar_pairs(const alignment *a, const carrier *c) {
    const int *map = a->map->values;
    int similar = 0;
    for (int i = 0; i < a->domain->vertex_count; i++) similar += carrier_similarity(c, i, map[i]) > 0.0f;
    return similar;
}

// Fraction of source vertices whose name equals that of their image. O(n_G)
// string comparisons.
float alignment_node_correctness(const alignment *a) {
    int n_g = a->domain->vertex_count;
    int equal = 0;
    for (int i = 0; i < n_g; i++) {
        const char *s = a->domain->vertices_by_number[i]->name;
        const char *t = a->range->vertices_by_number[a->map->values[i]]->name;
        if (strcmp(s, t) == 0) equal++;
    }
    return n_g > 0 ? (float)equal / (float)n_g : 0.0f;   // 0, not 0/0, for an empty source
}

// A ratio over no edges at all (a network without edges) is 0, as the
// scores of the search are, and never 0/0 (nan).
void alignment_measures(const alignment *a, float *ec, float *ics, float *s3) {
    int conserved = a->conserved_edges;
    *ec = aln_ratio(conserved, a->domain->edge_count);
    *ics = aln_ratio(conserved, a->induced_edges);
    *s3 = aln_ratio(conserved, a->union_edges);
}

// +1 when rhs scores higher, -1 when lower, 0 when equal or either is NaN.
int alignment_compare(const alignment *lhs, const alignment *rhs, const carrier *c) {
    (void)c;
    float d = rhs->score - lhs->score;
    if (d > 0) return 1;
    if (d < 0) return -1;
    return 0;
}
