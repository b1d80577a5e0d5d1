// Alignments between two networks: the record, alignment files, the
// composite graph of an alignment, its scores and the conserved subgraph.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "carrier.h"
#include "graph.h"
#include "permutation.h"
#include "tarvo.h"
#include "utils.h"

// A name in an alignment file holds at most this many characters.
#define ALN_NAME_MAX 1007

/* ---- Alignment record -------------------------------------------------- */

alignment *alignment_calloc(graph *source, graph *target) {
    if (source->vertex_count > target->vertex_count) {
        printf("alignment_malloc: Size of domain is larger than size of range\n");
        return nullptr;
    }
    alignment *a = (alignment *)malloc(sizeof(alignment));
    if (!a) {
        tv_error("Error allocating alignment. Not enough memory?");
        tv_quit(1);
    }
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
    return a;
}

// Releases the map and the record; the networks are only borrowed.
void alignment_delete(alignment *a) {
    if (!a) return;
    permutation_delete(a->map);
    free(a);
}

void alignment_randomize(alignment *a) {
    permutation_randomize(a->map);
}

/* ---- Alignment files --------------------------------------------------- */

// Writes one "source target" line per source vertex. O(n_G).
static void aln_write_pairs(const alignment *a, FILE *out) {
    vertex **source = a->domain->vertices_by_number;
    vertex **target = a->range->vertices_by_number;
    const int *map = a->map->values;
    for (int i = 0; i < a->domain->vertex_count; i++)
        fprintf(out, "%s %s\n", source[i]->name, target[map[i]]->name);
}

void alignment_write(const alignment *a, const char *path) {
    if (!path) {
        aln_write_pairs(a, stdout);
        return;
    }
    FILE *f = fopen(path, "w");
    if (!f) {
        printf("alignment_write: Couldn't open file: %s\n", path);
        tv_quit(1);
    }
    aln_write_pairs(a, f);
    tv_close_output(f, path);
}

void alignment_print(const alignment *a) {
    aln_write_pairs(a, stdout);
}

// Writes both networks ("dom_"/"ran_" prefixed, type "i") and the aligned
// pairs (type "a") as one SIF file. O(m_G + m_H + n_G).
void alignment_graph_write(const alignment *a, const char *path) {
    FILE *f = fopen(path, "w");
    if (!f) {
        printf("alignment_graph_write: Couldn't open file: %s\n", path);
        tv_quit(1);
    }
    const graph *g = a->domain;
    const graph *h = a->range;
    for (int k = 0; k < g->edge_count; k++)
        fprintf(f, "dom_%s i dom_%s\n", g->vertices_by_number[g->edges[k]->u]->name,
                g->vertices_by_number[g->edges[k]->v]->name);
    for (int k = 0; k < h->edge_count; k++)
        fprintf(f, "ran_%s i ran_%s\n", h->vertices_by_number[h->edges[k]->u]->name,
                h->vertices_by_number[h->edges[k]->v]->name);
    for (int i = 0; i < g->vertex_count; i++)
        fprintf(f, "dom_%s a ran_%s\n", g->vertices_by_number[i]->name,
                h->vertices_by_number[a->map->values[i]]->name);
    tv_close_output(f, path);
}

// Reads the next whitespace-separated token into buf (ALN_NAME_MAX + 1
// bytes). Returns 1 for a token, 0 at the end of the input before any
// token, -1 for a token longer than ALN_NAME_MAX characters (buf then holds
// its first ALN_NAME_MAX characters). Never splits a token. O(token length).
static int aln_read_token(FILE *f, char *buf) {
    int ch;
    do ch = getc(f);
    while (ch != EOF && isspace(ch));
    if (ch == EOF) return 0;
    int len = 0;
    while (ch != EOF && !isspace(ch)) {
        if (len == ALN_NAME_MAX) {
            buf[len] = '\0';
            return -1;
        }
        buf[len++] = (char)ch;
        ch = getc(f);
    }
    buf[len] = '\0';
    return 1;
}

// Closes the alignment file, frees the marker array and ends the process
// after a refusal has been reported.
[[noreturn]] static void aln_read_abort(FILE *f, int *used) {
    fclose(f);
    free(used);
    tv_quit(1);
}

// Reads one token of the alignment file; refuses the file when the input
// ends first or the token is too long.
static void aln_read_name(FILE *f, int *used, const char *path, char *buf) {
    int status = aln_read_token(f, buf);
    if (status == 0) {
        tv_error("File format error in alignment file: %s", path);
        aln_read_abort(f, used);
    }
    if (status < 0) {
        tv_error("Name longer than 1007 characters in alignment file %s: %s...", path, buf);
        aln_read_abort(f, used);
    }
}

// Reads n_G pairs into the map (entries must be -1 beforehand) and marks
// the used target vertices in `used`. Refuses unknown names and a source or
// target vertex named twice. O(n_G log(n_G + n_H)) lookups.
static void aln_read_pairs(alignment *a, FILE *f, int *used, const char *path) {
    char source_name[ALN_NAME_MAX + 1];
    char target_name[ALN_NAME_MAX + 1];
    int *map = a->map->values;
    for (int i = 0; i < a->domain->vertex_count; i++) {
        aln_read_name(f, used, path, source_name);
        aln_read_name(f, used, path, target_name);
        int s = graph_find_vertex_number(a->domain, source_name);
        int t = graph_find_vertex_number(a->range, target_name);
        if (s < 0) {
            tv_error("Unknown source vertex in alignment file %s: %s", path, source_name);
            aln_read_abort(f, used);
        }
        if (t < 0) {
            tv_error("Unknown target vertex in alignment file %s: %s", path, target_name);
            aln_read_abort(f, used);
        }
        if (map[s] != -1) {
            tv_error("Source vertex aligned twice in alignment file %s: %s", path, source_name);
            aln_read_abort(f, used);
        }
        if (used[t]) {
            tv_error("Target vertex aligned twice in alignment file %s: %s", path, target_name);
            aln_read_abort(f, used);
        }
        map[s] = t;
        used[t] = 1;
    }
}

// Fills map entries n_G .. n_H-1 with the unmarked target vertices in random
// order. `used` (n_H entries, 1 = image of a source vertex) is overwritten
// with the unmapped vertices in ascending order. O(n_H), draws n_H - n_G - 1
// random numbers when n_H - n_G >= 2, none otherwise.
static void aln_fill_tail(alignment *a, int *used) {
    int n_g = a->domain->vertex_count;
    int n_h = a->range->vertex_count;
    int free_count = 0;
    for (int x = 0; x < n_h; x++)
        if (!used[x]) used[free_count++] = x;
    permutation *order = permutation_calloc(n_h - n_g);
    knuth_shuffle(order);
    for (int i = 0; i < n_h - n_g; i++) a->map->values[n_g + i] = used[order->values[i]];
    permutation_delete(order);
}

int alignment_read(alignment *a, const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) {
        tv_error("Couldn't open alignment file: %s", path);
        tv_quit(1);
    }
    int n_h = a->range->vertex_count;
    for (int x = 0; x < n_h; x++) a->map->values[x] = -1;
    int *used = (int *)calloc(n_h > 0 ? (size_t)n_h : 1, sizeof(int));
    if (!used) {
        fclose(f);
        tv_error("Error allocating vertex map. Not enough memory?");
        tv_quit(1);
    }
    aln_read_pairs(a, f, used, path);
    fclose(f);
    aln_fill_tail(a, used);
    free(used);
    printf("Alignment %s read.\n", path);
    return 0;
}

/* ---- Composite graph and scoring --------------------------------------- */

// One scratch array of `count` ints (at least one, so that an empty network
// still gets a valid pointer). `what` names the array in the failure message.
static int *aln_space_array(size_t count, const char *what) {
    int *array = (int *)malloc((count > 0 ? count : 1) * sizeof(int));
    if (!array) {
        tv_error("Error allocating composite graph %s. Not enough memory?", what);
        tv_quit(1);
    }
    return array;
}

// Space: four arrays of m_G + m_H ints, one of n_H + 1 and three of n_H.
compute_aux_space *compute_aux_space_malloc(const graph *source, const graph *target) {
    compute_aux_space *space = new (std::nothrow) compute_aux_space();
    if (!space) {
        tv_error("Error allocating composite graph space. Not enough memory?");
        tv_quit(1);
    }
    size_t m = (size_t)source->edge_count + (size_t)target->edge_count;
    size_t n = (size_t)target->vertex_count;
    space->weights = aln_space_array(m, "weights");
    space->row_starts = aln_space_array(n + 1, "row starts");
    space->neighbors = aln_space_array(m, "neighbors");
    space->low_ends = aln_space_array(m, "low ends");
    space->high_ends = aln_space_array(m, "high ends");
    space->row_lengths = aln_space_array(n, "row lengths");
    space->last_kept = aln_space_array(n, "merge markers");
    space->multiplicities = aln_space_array(n, "multiplicities");
    return space;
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
// Linear in n_G + n_H + m_G + m_H; allocates nothing.
void alignment_composite_graph(const alignment *a, compute_aux_space *space) {
    int n = a->range->vertex_count;
    int m = a->domain->edge_count + a->range->edge_count;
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

// Mean similarity of the aligned pairs; 0 for a source network without
// vertices. O(n_G).
float alignment_nodescore_compute(const alignment *a, const carrier *c) {
    int n_g = a->domain->vertex_count;
    int n_h = a->range->vertex_count;
    if (n_g <= 0) return 0.0f;
    const int *map = a->map->values;
    float sum = 0.0f;
    for (int i = 0; i < n_g; i++) sum += c->node_similarity[i * n_h + map[i]];
    return sum / (float)n_g;
}

// conserved / denominator, or 0 when the denominator is not positive (no
// source edge, no induced edge, empty union), so that no score is NaN.
static float aln_ratio(int conserved, int denominator) {
    if (denominator <= 0) return 0.0f;
    return (float)conserved / (float)denominator;
}

// Evaluates the alignment: counts, edge score, node score, fitness. Linear
// in n_G + n_H + m_G + m_H; allocates nothing.
void alignment_compute(alignment *a, const carrier *c, compute_aux_space *space) {
    int conserved = 0, union_count = 0;
    alignment_composite_graph(a, space);
    alignment_edges_preserved(a, space, &conserved, &union_count);
    a->conserved_edges = conserved;
    a->union_edges = union_count;
    a->induced_edges = union_count + conserved - a->domain->edge_count;
    if (c->edge_measure == 0)
        a->edge_score = aln_ratio(conserved, a->domain->edge_count);
    else if (c->edge_measure == 1)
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
    return (float)equal / (float)n_g;
}

// +1 when rhs scores higher, -1 when lower, 0 when equal or either is NaN.
int alignment_compare(const alignment *lhs, const alignment *rhs, const carrier *c) {
    (void)c;
    float d = rhs->score - lhs->score;
    if (d > 0) return 1;
    if (d < 0) return -1;
    return 0;
}

/* ---- Conserved subgraph ------------------------------------------------ */

// Writes one "src=tgt i src=tgt" line per conserved entry of the built
// composite graph, rows ascending. O(n_H + entries).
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
            fprintf(f, "%s=%s i ", source[inv->values[x]]->name, target[x]->name);
            fprintf(f, "%s=%s\n", source[inv->values[y]]->name, target[y]->name);
        }
    }
}

void alignment_common_subgraph_write(const alignment *a, const char *path,
                                     compute_aux_space *space) {
    alignment_composite_graph(a, space);
    FILE *f = fopen(path, "w");
    if (!f) {
        printf("alignment_graph_write: Couldn't open file: %s\n", path);
        tv_quit(1);
    }
    permutation *inv = permutation_calloc(a->map->degree);
    inverse(inv, a->map);
    aln_write_conserved(a, space, inv, f);
    tv_close_output(f, path);
    permutation_delete(inv);
}
