// Counts and measures of a map that may leave source vertices unmapped.
#include "score/map_score.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "base/error.h"
#include "net/graph.h"
#include "score/carrier.h"
#include "score/lccs.h"

// The target edges between two images. O(m_H).
static int induced_count(const graph *target, const std::vector<char> &is_image) {
    int induced = 0;
    for (int k = 0; k < target->edge_count; k++) {
        const edge *e = target->edges[k];
        induced += is_image[(size_t)e->u] && is_image[(size_t)e->v];
    }
    return induced;
}

// The images are all marked before the induced edges are counted, because that count needs both
// ends' marks. The vectors here may throw std::bad_alloc, which map_counts_compute turns into a
// fatal error.
static map_counts counts_of(const graph *source, const graph *target, const int *image) {
    map_counts c = {};
    c.source_vertices = source->vertex_count;
    c.source_edges = source->edge_count;
    std::vector<char> is_image((size_t)target->vertex_count, 0);
    for (int i = 0; i < source->vertex_count; i++)
        if (image[i] >= 0) {
            c.mapped++;
            // Two source vertices sharing an image would raise mapped twice but set one mark, so
            // the counts rely on an injective map.
            is_image[(size_t)image[i]] = 1;
        }
    c.induced = induced_count(target, is_image);
    // each source edge looked up in the target's rows
    const graph_rows *rows = graph_rows_of(target);
    std::vector<unsigned char> conserved((size_t)source->edge_count, 0);
    for (int k = 0; k < source->edge_count; k++) {
        int x = image[source->edges[k]->u], y = image[source->edges[k]->v];
        // An unmapped end must not reach the row lookup as an index. The edge keeps its flag of 0
        // and still counts in source_edges.
        if (x < 0 || y < 0) continue;
        conserved[(size_t)k] = graph_rows_adjacent(rows, x, y);
        c.conserved += conserved[(size_t)k];
    }
    lccs_size l = lccs_compute(source, conserved.data());
    c.lccs_vertices = l.vertices;
    c.lccs_edges = l.edges;
    return c;
}

map_counts map_counts_compute(const graph *source, const graph *target, const int *image) {
    try {
        return counts_of(source, target, image);
    } catch (const std::bad_alloc &) {
        tv_fatal("Error allocating map counts. Not enough memory?");
    }
}

static float ratio(int count, int denominator) {
    // NaN keeps a measure with nothing to divide by apart from a true score of 0.
    if (denominator <= 0) return NAN;
    return (float)count / (float)denominator;
}

float map_ec(const map_counts &c) { return ratio(c.conserved, c.source_edges); }
float map_ics(const map_counts &c) { return ratio(c.conserved, c.induced); }
float map_s3(const map_counts &c) {
    // Conserved edges are in both counts, so one copy is taken off: 10 source edges, 8 induced and
    // 6 conserved give 6 / 12 = 0.5.
    return ratio(c.conserved, c.source_edges + c.induced - c.conserved);
}

float map_node_score(const carrier *c, const graph *source, const int *image) {
    float sum = 0.0f;
    int mapped = 0;
    for (int i = 0; i < source->vertex_count; i++) {
        if (image[i] < 0) continue;
        sum += carrier_similarity(c, i, image[i]);
        mapped++;
    }
    // Dividing by the mapped pairs, not by n_G, keeps unmapped vertices from lowering the mean:
    // 0.5 and 0.25 with a third vertex unmapped give 0.375.
    return mapped ? sum / (float)mapped : NAN;
}

float map_node_correctness(const graph *source, const int *image, const int *truth) {
    int pairs = 0, held = 0;
    for (int i = 0; i < source->vertex_count; i++) {
        if (truth[i] < 0) continue;
        pairs++;
        // An unmapped vertex holds -1, which never equals a truth of 0 or more, so its pair counts
        // as missed.
        held += image[i] == truth[i];
    }
    return ratio(held, pairs);
}

// The caller provides truth with room for one int per source vertex.
int map_truth_by_name(const graph *source, const graph *target, int *truth) {
    int shared = 0;
    for (int i = 0; i < source->vertex_count; i++) {
        truth[i] = graph_find_vertex_number(target, source->vertices_by_number[i]->name);
        shared += truth[i] >= 0;
    }
    return shared;
}
