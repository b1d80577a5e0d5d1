// Alignment files: one "source target" line per source vertex (tab-
// separated when a name holds whitespace), written for snapshots and the
// final alignment and read for the initial population; and the SIF file
// of both networks with the aligned pairs.
#include "align/alignment_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "align/alignment.h"
#include "base/error.h"
#include "base/fields.h"
#include "base/line_source.h"
#include "base/output_file.h"
#include "base/owner.h"
#include "base/report.h"
#include "net/graph.h"
#include "net/sif_write.h"
#include "perm/permutation.h"

// Writes one line per source vertex: "source target", or "source<TAB>target"
// when a name holds whitespace, so that the reader splits the line at the
// tab and keeps both names whole. O(n_G) lines.
static void aln_write_pairs(const alignment *a, FILE *out) {
    vertex **source = a->domain->vertices_by_number;
    vertex **target = a->range->vertices_by_number;
    const int *map = a->map->values;
    for (int i = 0; i < a->domain->vertex_count; i++) {
        const char *s = source[i]->name, *t = target[map[i]]->name;
        fputs(s, out);
        fputc(has_space(s) || has_space(t) ? '\t' : ' ', out);
        fputs(t, out);
        fputc('\n', out);
    }
}

void alignment_write(const alignment *a, const char *path) {
    if (!path) {
        aln_write_pairs(a, stdout);
        return;
    }
    output_file *o = output_file_open(path, 0);
    if (!o) {
        tv_fatal_stdout("alignment_write: Couldn't open file: %s", path);
    }
    aln_write_pairs(a, o->stream);
    output_file_close(o);
}

void alignment_print(const alignment *a) {
    aln_write_pairs(a, stdout);
}


// Writes both networks ("dom_"/"ran_" prefixed, type "i") and the aligned
// pairs (type "a") as one SIF file. O(m_G + m_H + n_G).
void alignment_graph_write(const alignment *a, const char *path) {
    output_file *o = output_file_open(path, 0);
    if (!o) {
        tv_fatal_stdout("alignment_graph_write: Couldn't open file: %s", path);
    }
    FILE *f = o->stream;
    const graph *g = a->domain;
    const graph *h = a->range;
    for (int k = 0; k < g->edge_count; k++)
        sif_write_line(f, {{"dom_", g->vertices_by_number[g->edges[k]->u]->name, ""}}, "i",
                       {{"dom_", g->vertices_by_number[g->edges[k]->v]->name, ""}});
    for (int k = 0; k < h->edge_count; k++)
        sif_write_line(f, {{"ran_", h->vertices_by_number[h->edges[k]->u]->name, ""}}, "i",
                       {{"ran_", h->vertices_by_number[h->edges[k]->v]->name, ""}});
    for (int i = 0; i < g->vertex_count; i++)
        sif_write_line(f, {{"dom_", g->vertices_by_number[i]->name, ""}}, "a",
                       {{"ran_", h->vertices_by_number[a->map->values[i]]->name, ""}});
    output_file_close(o);
}

// Reading state of an alignment file: its lines, the source name of a pair
// whose target is on a later line, and the target vertices used so far.
struct aln_reader {
    alignment *a;
    FILE *f;
    const char *path;
    line_source lines;
    bool tab[256];   // separator table of a line that holds a tab
    std::string pending;     // a source name still without its target
    bool has_pending;
    std::vector<int> used;   // n_H entries, 1 = image of a source vertex
    int pairs;
};

// Aligns the two named vertices. Refuses unknown names and a source or
// target vertex named twice. Once every source vertex is aligned, a
// further pair is refused when it names a source vertex (a second time),
// and ignored otherwise. O(log(n_G + n_H)) comparisons.
static void aln_reader_pair(aln_reader *r, const char *source_name, const char *target_name) {
    int *map = r->a->map->values;
    int s = graph_find_vertex_number(r->a->domain, source_name);
    if (r->pairs == r->a->domain->vertex_count) {
        if (s >= 0)
            tv_fatal("Source vertex aligned twice in alignment file %s: %s", r->path, source_name);
        return;
    }
    int t = graph_find_vertex_number(r->a->range, target_name);
    const char *path = r->path;
    if (s < 0) {
        tv_fatal("Unknown source vertex in alignment file %s: %s", path, source_name);
    }
    if (t < 0) {
        tv_fatal("Unknown target vertex in alignment file %s: %s", path, target_name);
    }
    if (map[s] != -1) {
        tv_fatal("Source vertex aligned twice in alignment file %s: %s", path, source_name);
    }
    if (r->used[t]) {
        tv_fatal("Target vertex aligned twice in alignment file %s: %s", path, target_name);
    }
    map[s] = t;
    r->used[t] = 1;
    r->pairs++;
}

// Takes one field: the target of the pair left open, or the source of the
// next pair, whose target then follows on this line or a later one.
static void aln_reader_field(aln_reader *r, const char *field, char **cursor,
                             const bool *separator) {
    if (r->has_pending) {
        r->has_pending = false;
        aln_reader_pair(r, r->pending.c_str(), field);
        return;
    }
    line_token target = next_token(cursor, separator);
    if (target.text) {
        aln_reader_pair(r, field, target.text);
        return;
    }
    tv_allocating("vertex name", [&] { r->pending = field; });
    r->has_pending = true;
}

// Takes the fields of one line two at a time. A line with a tab between
// its names is split at its tabs, the fields taken as they stand (empty
// ones skipped), any other line at whitespace. O(length of the line) plus
// the lookups.
static void aln_reader_line(aln_reader *r, char *line) {
    const bool *separator = has_inner_tab(line, r->lines.space) ? r->tab : r->lines.space;
    char *cursor = line;
    for (;;) {
        line_token field = next_token(&cursor, separator);
        if (!field.text) return;
        aln_reader_field(r, field.text, &cursor, separator);
    }
}

// Reads every line, putting n_G pairs into the map (entries must be -1
// beforehand) and marking the used target vertices; the pairs after them
// may name no source vertex again. A file that ends first, or a line the
// source refuses (a NUL byte would cut a name short), fails with the line
// and the reason.
static void aln_read_pairs(aln_reader *r) {
    line_source_begin(&r->lines, r->f, nullptr, nullptr);
    r->lines.trim = LINE_TRIM_CR;
    line_source_refusal(&r->lines, "File format error in alignment file: ", r->path);
    char *line;
    while (line_source_next(&r->lines, &line) != LINE_END) aln_reader_line(r, line);
    int n_g = r->a->domain->vertex_count;
    if (r->pairs < n_g)
        line_source_refuse(&r->lines, "the file ends after %d pairs; it needs one for each of "
                                      "the %d source vertices", r->pairs, n_g);
    line_source_close(&r->lines, true);
}

// Fills map entries n_G .. n_H-1 with the unmarked target vertices in random
// order drawn from r. `used` (n_H entries, 1 = image of a source vertex) is
// overwritten with the unmapped vertices in ascending order. O(n_H), draws
// n_H - n_G - 1 random numbers when n_H - n_G >= 2, none otherwise.
static void aln_fill_tail(alignment *a, int *used, tv_rng *r) {
    int n_g = a->domain->vertex_count;
    int n_h = a->range->vertex_count;
    int unmapped_count = 0;
    for (int x = 0; x < n_h; x++)
        if (!used[x]) used[unmapped_count++] = x;
    permutation *order = permutation_calloc(n_h - n_g);
    knuth_shuffle(order, r);
    for (int i = 0; i < n_h - n_g; i++) a->map->values[n_g + i] = used[order->values[i]];
    permutation_delete(order);
}

int alignment_read(alignment *a, const char *path, tv_rng *r) {
    FILE *f = fopen(path, "r");
    if (!f) {
        tv_fatal("Couldn't open alignment file: %s", path);
    }
    tv_input input(f);
    aln_reader reader = {a, f, path, {}, {}, {}, false, {}, 0};
    int n_h = a->range->vertex_count;
    for (int x = 0; x < n_h; x++) a->map->values[x] = -1;
    tv_allocating("vertex map", [&] { reader.used.assign(n_h > 0 ? (size_t)n_h : 1, 0); });
    reader.tab[(unsigned char)'\t'] = true;
    aln_read_pairs(&reader);
    input.reset();
    aln_fill_tail(a, reader.used.data(), r);
    tv_report(TV_REPORT_MESSAGE, "Alignment %s read.", path);
    return 0;
}
