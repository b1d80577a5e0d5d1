// The scoring configuration: the edge measure, the weight of the node
// score, the node similarities and the pair tables of both networks.
#include "score/carrier.h"

#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/owner.h"
#include "base/path_test.h"
#include "net/graph.h"
#include "score/matrix_read.h"
#include "score/pair_table.h"
#include "score/similarity_read.h"
#include "score/similarity_scale.h"


// Builds the scoring configuration with the pair tables of both networks;
// reads the node comparison file when one is named. Cost: O(n_G + n_H +
// m_G + m_H) for the tables, plus that of the matrix reader, O(n_G n_H).
carrier *carrier_create(const graph *source, const graph *target, int edge_measure,
                        float alpha, const char *node_file, int skip_header) {
    tv_owned<carrier, carrier_delete> c(
        tv_allocating("auxiliary space", [] { return new carrier(); }));
    c->edge_measure = edge_measure;
    c->alpha = alpha;
    c->use_node_score = node_file ? 1 : 0;
    c->target_count = target->vertex_count;
    c->source_pairs = pair_table_create(source);
    c->target_pairs = pair_table_create_symmetric(target);
    if (!node_file) return c.release();
    // The name/name/value reader serves names ending in ".csv" (before a
    // final ".gz").
    if (format_name_ends(node_file, ".csv"))
        c->node_similarity = matrix_read_csv(node_file, source, target, skip_header != 0);
    else
        c->node_similarity = matrix_read(node_file, source->vertex_count, target->vertex_count);
    return c.release();
}

void carrier_delete(carrier *c) {
    if (!c) return;
    free(c->node_similarity);
    similarity_delete(c->sparse_similarity);
    pair_table_delete(c->source_pairs);
    pair_table_delete(c->target_pairs);
    delete c;
}

void carrier_read_similarity(carrier *c, const graph *source, const graph *target,
                             const char *path, int column, int scale, int skip_header) {
    c->sparse_similarity = similarity_read(path, source, target, column, skip_header != 0);
    similarity_scale_apply(c->sparse_similarity, scale);
    c->use_node_score = 1;
}

void carrier_report_similarity(const carrier *c, const graph *source, const char *path,
                               int scale) {
    const char *label = similarity_scale_label(scale);
    tv_error("Similarity file %s: %d pairs used; %d of %d source vertices have a listed partner; "
             "scale %s.",
             path, c->sparse_similarity->pair_count,
             similarity_rows_with_pairs(c->sparse_similarity), source->vertex_count,
             label ? label : "none");
}
