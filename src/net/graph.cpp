// Networks and alignments: the vertex, edge and graph records, their sort
// orders and lookups, the readers of LEDA, SIF and edge-list network files;
// the alignment record and alignment files, the composite graph of an
// alignment, its scores and the conserved subgraph.
#include "net/graph.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/error.h"
#include "base/output_file.h"
#include "base/utils.h"
#include "score/carrier.h"

static const char *const VERTEX_SET_MESSAGE =
    "Error allocating vertex set by name/number. Not enough memory?";
static const char *const EDGE_SET_MESSAGE = "Error allocating edge set. Not enough memory?";

[[noreturn]] static void fail(const char *message) {
    tv_error("%s", message);
    tv_quit(1);
}

[[noreturn]] static void fail_path(const char *format, const char *path) {
    tv_error(format, path);
    tv_quit(1);
}

/* ---- Records ----------------------------------------------------------- */

graph *graph_malloc(void) {
    graph *g = (graph *)malloc(sizeof *g);
    if (!g) fail("Error allocating graph. Not enough memory?");
    g->vertices_by_name = nullptr;
    g->vertices_by_number = nullptr;
    g->vertex_count = 0;
    g->edges = nullptr;
    g->edge_count = 0;
    return g;
}

vertex *vertex_malloc(const char *name, int number) {
    vertex *v = (vertex *)malloc(sizeof *v);
    if (!v) fail("Error allocating vertex. Not enough memory?");
    size_t size = strlen(name) + 1;
    v->name = (char *)malloc(size);
    if (!v->name) fail("Error allocating vertex name. Not enough memory?");
    memcpy(v->name, name, size);
    v->number = number;
    return v;
}

edge *edge_malloc(int u, int v) {
    edge *e = (edge *)malloc(sizeof *e);
    if (!e) fail("Error allocating edge. Not enough memory?");
    e->u = u;
    e->v = v;
    return e;
}

// Resizes a pointer array to n slots. Zero slots free the array and leave a
// null pointer (realloc may answer a zero size with no block at all).
// Returns false when the resize failed; the old block is then untouched.
template <typename T>
static bool resize_slots(T ***array, int n) {
    if (n == 0) {
        free(*array);
        *array = nullptr;
        return true;
    }
    T **grown = (T **)realloc(*array, (size_t)n * sizeof(T *));
    if (!grown) return false;
    *array = grown;
    return true;
}

// Both vertex arrays with n slots each; n = 0 gives null arrays.
vertex **graph_vertex_malloc(graph *g, int n) {
    if (n < 0) fail(VERTEX_SET_MESSAGE);
    g->vertices_by_name = nullptr;
    g->vertices_by_number = nullptr;
    if (!resize_slots(&g->vertices_by_name, n) || !resize_slots(&g->vertices_by_number, n))
        fail(VERTEX_SET_MESSAGE);
    g->vertex_count = n;
    return g->vertices_by_number;
}

edge **graph_edge_malloc(graph *g, int n) {
    if (n < 0) fail(EDGE_SET_MESSAGE);
    g->edges = nullptr;
    if (!resize_slots(&g->edges, n)) fail(EDGE_SET_MESSAGE);
    g->edge_count = n;
    return g->edges;
}

void graph_vertex_realloc(graph *g, int n) {
    if (n < 0) fail(VERTEX_SET_MESSAGE);
    if (!resize_slots(&g->vertices_by_name, n) || !resize_slots(&g->vertices_by_number, n))
        fail(VERTEX_SET_MESSAGE);
    g->vertex_count = n;
}

edge **graph_edge_realloc(graph *g, int n) {
    if (n < 0) fail(EDGE_SET_MESSAGE);
    if (!resize_slots(&g->edges, n)) fail(EDGE_SET_MESSAGE);
    g->edge_count = n;
    return g->edges;
}

void vertex_delete(vertex *v) {
    if (!v) return;
    free(v->name);
    free(v);
}

void edge_delete(edge *e) { free(e); }

// Arrays may be null (a network without vertices or edges).
void graph_delete(graph *g) {
    if (!g) return;
    if (g->vertices_by_name)
        for (int i = 0; i < g->vertex_count; i++) vertex_delete(g->vertices_by_name[i]);
    free(g->vertices_by_name);
    free(g->vertices_by_number);
    if (g->edges)
        for (int i = 0; i < g->edge_count; i++) edge_delete(g->edges[i]);
    free(g->edges);
    free(g);
}

/* ---- Sort orders ------------------------------------------------------- */

// Runs this short are put in order by insertion before merging.
static const int SORT_RUN = 32;

// Stable insertion sort of a[lo, hi): O(k^2) for k = hi - lo, no memory.
template <typename T, bool (*before)(const T &, const T &)>
static void insertion_sort(T *a, int lo, int hi) {
    for (int i = lo + 1; i < hi; i++) {
        T item = a[i];
        int j = i;
        while (j > lo && before(item, a[j - 1])) {
            a[j] = a[j - 1];
            j--;
        }
        a[j] = item;
    }
}

// Merges the ordered runs src[lo, mid) and src[mid, hi) into dst[lo, hi);
// on ties the left run goes first, which keeps the merge stable.
template <typename T, bool (*before)(const T &, const T &)>
static void merge_runs(T *dst, const T *src, int lo, int mid, int hi) {
    int i = lo, j = mid, k = lo;
    while (i < mid && j < hi) dst[k++] = before(src[j], src[i]) ? src[j++] : src[i++];
    while (i < mid) dst[k++] = src[i++];
    while (j < hi) dst[k++] = src[j++];
}

// Stable bottom-up merge sort of n items: O(n log n) time, one scratch
// array of n items (none for n <= SORT_RUN). A failed scratch allocation
// is reported with the sorted array's own allocation message.
template <typename T, bool (*before)(const T &, const T &)>
static void stable_sort(T *a, int n, const char *message) {
    if (n < 2) return;
    for (int lo = 0; lo < n; lo += SORT_RUN)
        insertion_sort<T, before>(a, lo, lo + SORT_RUN < n ? lo + SORT_RUN : n);
    if (n <= SORT_RUN) return;
    T *scratch = (T *)malloc((size_t)n * sizeof(T));
    if (!scratch) fail(message);
    T *src = a, *dst = scratch;
    for (long width = SORT_RUN; width < n; width *= 2) {
        for (long lo = 0; lo < n; lo += 2 * width) {
            long mid = lo + width < n ? lo + width : n;
            long hi = lo + 2 * width < n ? lo + 2 * width : n;
            merge_runs<T, before>(dst, src, (int)lo, (int)mid, (int)hi);
        }
        T *t = src;
        src = dst;
        dst = t;
    }
    if (src != a) memcpy(a, src, (size_t)n * sizeof(T));
    free(scratch);
}

// A vertex with the first eight bytes of its name, zero-padded, as a
// big-endian number: comparing prefixes compares the names' first bytes as
// strcmp does, without following the pointers.
struct vertex_item {
    uint64_t prefix;
    vertex *v;
};

static const int VERTEX_PREFIX = 8;

static uint64_t name_prefix(const char *name) {
    uint64_t prefix = 0;
    for (int i = 0; i < VERTEX_PREFIX && name[i]; i++)
        prefix |= (uint64_t)(unsigned char)name[i] << (8 * (VERTEX_PREFIX - 1 - i));
    return prefix;
}

// Descending strcmp order of the names. Equal prefixes with a NUL byte in
// them are equal names; otherwise the rest of the names decides.
static bool vertex_item_before(const vertex_item &a, const vertex_item &b) {
    if (a.prefix != b.prefix) return a.prefix > b.prefix;
    if ((a.prefix & 0xff) == 0) return false;
    return strcmp(a.v->name + VERTEX_PREFIX, b.v->name + VERTEX_PREFIX) > 0;
}

static bool edge_before(edge *const &a, edge *const &b) {
    return a->u > b->u || (a->u == b->u && a->v > b->v);
}

// Descending name order, equal names in their present order: O(n log n)
// comparisons, mostly of prefixes; 2n items of scratch.
void graph_sort_vertices(graph *g) {
    int n = g->vertex_count;
    if (n < 2) return;
    vertex_item *items = (vertex_item *)malloc((size_t)n * sizeof *items);
    if (!items) fail(VERTEX_SET_MESSAGE);
    for (int i = 0; i < n; i++) items[i] = vertex_item{name_prefix(g->vertices_by_name[i]->name),
                                                       g->vertices_by_name[i]};
    stable_sort<vertex_item, vertex_item_before>(items, n, VERTEX_SET_MESSAGE);
    for (int i = 0; i < n; i++) g->vertices_by_name[i] = items[i].v;
    free(items);
}

// An edge with its sort key: the endpoints' distances below the largest
// endpoint, u's above v's, so that ascending keys are descending pairs.
struct edge_key {
    uint64_t key;
    edge *e;
};

// Radix digits have at most this many bits: a count table of at most 8 KB
// per pass, and few enough places written at once for the caches to hold.
static const int RADIX_MAX_BITS = 11;
// Shorter edge arrays are sorted by merging.
static const int RADIX_MIN_EDGES = 256;

// What one look at every edge tells: the largest endpoint (-1 when an
// endpoint is negative), and how many edges have u < v and u > v. O(m).
struct edge_survey {
    int max;
    int ascending, descending;
};

static edge_survey edges_survey(edge *const *edges, int m) {
    edge_survey s = {0, 0, 0};
    for (int i = 0; i < m; i++) {
        int u = edges[i]->u, v = edges[i]->v;
        if (u < 0 || v < 0) {
            s.max = -1;
            return s;
        }
        if (u > s.max) s.max = u;
        if (v > s.max) s.max = v;
        s.ascending += u < v;
        s.descending += u > v;
    }
    return s;
}

// Number of bits needed for the values 0 ... max (at least 1).
static int bit_width(int max) {
    int bits = 1;
    while (bits < 31 && (max >> bits) != 0) bits++;
    return bits;
}

// The digits of a radix sort by the key bits [low, low + bits): as few
// passes as digits of at most RADIX_MAX_BITS bits allow, all of one width.
// Key bits above the sorted ones are zero; those below are never looked at.
struct radix_plan {
    int low;
    int passes;
    int width;
    size_t size;     // entries of one pass's count table
    uint64_t mask;   // of one digit
};

static radix_plan radix_plan_make(int low, int bits) {
    radix_plan p;
    p.low = low;
    p.passes = (bits + RADIX_MAX_BITS - 1) / RADIX_MAX_BITS;
    p.width = (bits + p.passes - 1) / p.passes;
    p.size = (size_t)1 << p.width;
    p.mask = p.size - 1;
    return p;
}

// Count tables of every pass, zeroed. A failure is reported as the edge
// set's allocation failure.
static int *radix_counts(const radix_plan *p) {
    int *counts = (int *)calloc((size_t)p->passes * p->size, sizeof *counts);
    if (!counts) fail(EDGE_SET_MESSAGE);
    return counts;
}

// Adds a key to the count table of every pass. O(passes).
static inline void radix_count(const radix_plan *p, int *counts, uint64_t key) {
    for (int q = 0; q < p->passes; q++)
        counts[q * p->size + ((key >> (p->low + q * p->width)) & p->mask)]++;
}

// One stable counting pass of the digit at shift: src to dst by the digit,
// with the digit's counts given. O(m + count table).
static void radix_pass(const edge_key *src, edge_key *dst, int m, int shift, uint64_t mask,
                       int *count) {
    int total = 0;
    for (uint64_t d = 0; d <= mask; d++) {
        int c = count[d];
        count[d] = total;
        total += c;
    }
    for (int i = 0; i < m; i++) dst[count[(src[i].key >> shift) & mask]++] = src[i];
}

// Stable LSD radix sort of keys[0, m) (m >= 1) by the plan, with the counts
// of radix_count, using scratch[0, m); returns the array that holds the
// result. A digit shared by all keys costs no pass. O(m) per pass.
static edge_key *radix_sort(const radix_plan *p, edge_key *keys, edge_key *scratch, int m,
                            int *counts) {
    edge_key *src = keys, *dst = scratch;
    for (int q = 0; q < p->passes; q++) {
        int *count = counts + q * p->size;
        int shift = p->low + q * p->width;
        if (count[(src[0].key >> shift) & p->mask] == m) continue;
        radix_pass(src, dst, m, shift, p->mask, count);
        edge_key *t = src;
        src = dst;
        dst = t;
    }
    return src;
}

// Scratch for 2m keys.
static edge_key *edge_keys_malloc(int m) {
    edge_key *keys = (edge_key *)malloc(2 * (size_t)m * sizeof *keys);
    if (!keys) fail(EDGE_SET_MESSAGE);
    return keys;
}

// Stable LSD radix sort of the edges into descending (u, v) order, for
// endpoints 0 ... max. O(m) per digit: four digits for networks of up to
// 2^22 vertices, at most six for any int endpoints; 2m keys and a count
// table per digit of scratch.
static void edges_radix_sort(edge **edges, int m, int max) {
    int bits = bit_width(max);
    radix_plan plan = radix_plan_make(0, 2 * bits);
    edge_key *keys = edge_keys_malloc(m);
    int *counts = radix_counts(&plan);
    for (int i = 0; i < m; i++) {
        uint64_t hi = (uint64_t)(max - edges[i]->u), lo = (uint64_t)(max - edges[i]->v);
        keys[i].key = hi << bits | lo;
        keys[i].e = edges[i];
        radix_count(&plan, counts, keys[i].key);
    }
    edge_key *sorted = radix_sort(&plan, keys, keys + m, m, counts);
    for (int i = 0; i < m; i++) edges[i] = sorted[i].e;
    free(counts);
    free(keys);
}

// Descending (u, v) order, equal pairs in their present order. O(m) by
// radix sort for non-negative endpoints; short arrays, and edges with a
// negative endpoint, by the O(m log m) merge sort.
void graph_sort_edges(graph *g) {
    int m = g->edge_count;
    int max = m >= RADIX_MIN_EDGES ? edges_survey(g->edges, m).max : -1;
    if (max >= 0) edges_radix_sort(g->edges, m, max);
    else stable_sort<edge *, edge_before>(g->edges, m, EDGE_SET_MESSAGE);
}

/* ---- Repeated edges ---------------------------------------------------- */

// Descending order of the pairs as (higher, lower) endpoint.
static bool pair_before(edge *const &a, edge *const &b) {
    int ah = a->u > a->v ? a->u : a->v, al = a->u > a->v ? a->v : a->u;
    int bh = b->u > b->v ? b->u : b->v, bl = b->u > b->v ? b->v : b->u;
    return ah > bh || (ah == bh && al > bl);
}

static bool same_pair(const edge *a, const edge *b) {
    return (a->u == b->u && a->v == b->v) || (a->u == b->v && a->v == b->u);
}

// The merge of edges_radix_merge by comparisons, for short arrays and
// endpoints of any sign: a stable sort by pair, the first edge of each pair
// kept, a stable sort into (u, v) order. O(m log m).
static int edges_comparison_merge(edge **edges, int m) {
    stable_sort<edge *, pair_before>(edges, m, EDGE_SET_MESSAGE);
    int kept = 0;
    for (int i = 0; i < m; i++) {
        if (kept > 0 && same_pair(edges[kept - 1], edges[i])) edge_delete(edges[i]);
        else edges[kept++] = edges[i];
    }
    stable_sort<edge *, edge_before>(edges, kept, EDGE_SET_MESSAGE);
    return kept;
}

// Sorts the edges (endpoints 0 ... max, in file order) and merges repeated
// pairs, in the same or the other orientation, into their first occurrence.
// Each pair is written in the orientation that more edges have ("normal":
// higher endpoint first when at least as many edges have u > v as u < v)
// and the keys are radix sorted by it, so the edges of a pair lie side by
// side in file order, and the first of them is kept. When every edge is
// normal (always in SIF and edge lists) that order is the (u, v) order.
// Otherwise a stable radix sort of the kept edges by u alone finishes it:
// among the edges of one u, the turned ones and the normal ones each come
// in descending v already, and all the v of one kind lie on one side of u,
// those of the other kind on the other side, in the order of the first
// sort's blocks. Key bit 0 marks a turned edge and is never sorted on.
// Returns the number of edges kept. O(m) per digit, the second sort having
// half the digits of the first; 2m keys of scratch.
static int edges_radix_merge(edge **edges, int m, const edge_survey &survey) {
    int max = survey.max, bits = bit_width(max);
    bool high_first = survey.descending >= survey.ascending;
    bool all_normal = (high_first ? survey.ascending : survey.descending) == 0;
    radix_plan plan = radix_plan_make(1, 2 * bits);
    edge_key *keys = edge_keys_malloc(m);
    int *counts = radix_counts(&plan);
    // Orientations are mixed at random in some files: no branch on them.
    for (int i = 0; i < m; i++) {
        int u = edges[i]->u, v = edges[i]->v;
        int high = u > v ? u : v, low = u > v ? v : u;
        int a = high_first ? high : low, b = high_first ? low : high;
        uint64_t key = ((uint64_t)(max - a) << bits | (uint64_t)(max - b)) << 1 | (uint64_t)(a != u);
        keys[i].key = key;
        keys[i].e = edges[i];
        radix_count(&plan, counts, key);
    }
    edge_key *sorted = radix_sort(&plan, keys, keys + m, m, counts);
    // the kept edges keyed by max - u alone, for the second sort
    edge_key *by_u = sorted == keys ? keys + m : keys;
    radix_plan u_plan = radix_plan_make(0, bits);
    int *u_counts = all_normal ? nullptr : radix_counts(&u_plan);
    const uint64_t low_half = ((uint64_t)1 << bits) - 1;
    int kept = 0;
    uint64_t last = 0;
    for (int i = 0; i < m; i++) {
        uint64_t key = sorted[i].key;
        if (i > 0 && (key >> 1) == (last >> 1)) {
            edge_delete(sorted[i].e);
            continue;
        }
        last = key;
        if (all_normal) {
            edges[kept++] = sorted[i].e;
            continue;
        }
        // max - u: the first end of the pair, the second for a turned edge
        int shift = bits & (int)((key & 1) - 1);
        uint64_t u_key = (key >> 1 >> shift) & low_half;
        by_u[kept++] = edge_key{u_key, sorted[i].e};
        radix_count(&u_plan, u_counts, u_key);
    }
    if (!all_normal && kept > 0) {
        // sorted is free now: scratch for the second sort
        edge_key *final_order = radix_sort(&u_plan, by_u, sorted, kept, u_counts);
        for (int i = 0; i < kept; i++) edges[i] = final_order[i].e;
    }
    free(u_counts);
    free(counts);
    free(keys);
    return kept;
}

// Radix merge for non-negative endpoints and arrays long enough to gain
// from it, the comparison merge otherwise; the array is trimmed to the
// edges kept.
int graph_merge_edges(graph *g) {
    int m = g->edge_count;
    edge_survey survey = {-1, 0, 0};
    if (m >= RADIX_MIN_EDGES) survey = edges_survey(g->edges, m);
    int kept = survey.max >= 0 ? edges_radix_merge(g->edges, m, survey)
                               : edges_comparison_merge(g->edges, m);
    if (!resize_slots(&g->edges, kept)) fail(EDGE_SET_MESSAGE);
    g->edge_count = kept;
    return m - kept;
}

/* ---- Lookups and comparisons ------------------------------------------- */

// Binary search of the sorted vertices_by_name: O(log n) comparisons.
int graph_find_vertex_number(const graph *g, const char *name) {
    vertex *key = vertex_malloc(name, -1);
    int lo = 0, hi = g->vertex_count - 1, found = -1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = strcmp(g->vertices_by_name[mid]->name, key->name);
        if (c > 0) lo = mid + 1;
        else if (c < 0) hi = mid - 1;
        else {
            found = g->vertices_by_name[mid]->number;
            break;
        }
    }
    vertex_delete(key);
    return found;
}

// Linear scan from index 0: O(n) comparisons; needs no order.
int graph_find_vertex_number_unsorted(const graph *g, const char *name) {
    for (int i = 0; i < g->vertex_count; i++)
        if (strcmp(g->vertices_by_name[i]->name, name) == 0) return g->vertices_by_name[i]->number;
    return -1;
}

const char *graph_find_vertex_name(const graph *g, int number) {
    return g->vertices_by_number[number]->name;
}

// Binary search of the sorted edges for (e->u, e->v) as stored: O(log m).
int graph_find_edge(const graph *g, const edge *e) {
    int lo = 0, hi = g->edge_count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        const edge *m = g->edges[mid];
        if (m->u > e->u || (m->u == e->u && m->v > e->v)) lo = mid + 1;
        else if (m->u < e->u || m->v < e->v) hi = mid - 1;
        else return mid;
    }
    return -1;
}

int graph_is_edge(const graph *g, int a, int b, edge *e) {
    e->u = a;
    e->v = b;
    if (graph_find_edge(g, e) >= 0) return 1;
    e->u = b;
    e->v = a;
    return graph_find_edge(g, e) >= 0 ? 1 : 0;
}

int edge_cmp(const edge *a, const edge *b) {
    if (a->u != b->u) return a->u > b->u ? 1 : -1;
    if (a->v != b->v) return a->v > b->v ? 1 : -1;
    return 0;
}

int vertex_cmp(const vertex *a, const vertex *b) { return strcmp(a->name, b->name); }

void edge_print(const edge *e) { printf("(%d, %d)\n", e->u, e->v); }

void graph_print_edges(const graph *g) {
    for (int i = 0; i < g->edge_count; i++) edge_print(g->edges[i]);
}

void vertex_print(const vertex *v) { printf("%s, %d\n", v->name, v->number); }

void graph_print_vertices(const graph *g) {
    for (int i = 0; i < g->vertex_count; i++) vertex_print(g->vertices_by_name[i]);
}

/* ---- Loading ----------------------------------------------------------- */

// True when s ends in suffix; a string shorter than the suffix never does.
static bool ends_with(const char *s, const char *suffix) {
    size_t n = strlen(s), k = strlen(suffix);
    return n >= k && memcmp(s + n - k, suffix, k) == 0;
}

graph *graph_read(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) fail_path("Couldn't open network file: %s", path);
    graph *g = graph_malloc();
    int merged;
    if (ends_with(path, ".gw")) merged = graph_leda_read(g, f, path);
    else if (ends_with(path, ".sif")) merged = graph_sif_read(g, f, path);
    else merged = graph_edge_list_read(g, f, path);
    fclose(f);
    printf("Graph %s read. %d vertices, %d edges.\n", path, g->vertex_count, g->edge_count);
    if (merged > 0) printf("Merged %d repeated edges in %s.\n", merged, path);
    return g;
}

/* ---- LEDA format ------------------------------------------------------- */

[[noreturn]] static void leda_refuse(const char *path) {
    fail_path("File format error in network file: %s", path);
}

// Reads a count as formatted input reads a decimal int, then skips all
// whitespace after it. Returns false when there is no number or it does not
// fit an int.
static bool leda_read_count(line_source *s, int *count) {
    if (!line_source_read_int(s, count)) return false;
    int c;
    do c = line_source_getc(s);
    while (c != EOF && isspace(c));
    if (c != EOF) line_source_unget(s);
    return true;
}

// The next line, whole. The end of the file before it is a format error,
// and so is a NUL byte in it, which would cut a name or an endpoint short
// without a trace. Amortised O(length of the line).
static void leda_line(line_source *s, const char *path, char **line) {
    line_kind kind = line_source_next(s, line);
    if (kind == LINE_END || kind == LINE_NUL) leda_refuse(path);
}

// The name of a vertex line: the text between "|{" and the next "}|",
// terminated in place. Null when the line holds no such delimiters, or the
// name is empty or holds a tab or a carriage return: no file the program
// writes could then tell where the name ends. O(length of the line).
static const char *leda_vertex_name(char *line) {
    char *open = strstr(line, "|{");
    if (!open) return nullptr;
    char *name = open + 2;
    char *close = strstr(name, "}|");
    if (!close || close == name) return nullptr;
    *close = '\0';
    return strpbrk(name, "\t\r") ? nullptr : name;
}

// Refuses a network in which two vertices have the same name: every file
// that names vertices (alignments, similarities, outputs) would mean either.
// The names are sorted: O(n) comparisons.
static void graph_check_names_unique(const graph *g, const char *path) {
    for (int i = 1; i < g->vertex_count; i++) {
        const char *name = g->vertices_by_name[i]->name;
        if (strcmp(g->vertices_by_name[i - 1]->name, name) != 0) continue;
        tv_error("Vertex name given twice in network file %s: %s", path, name);
        tv_quit(1);
    }
}

// Header, vertex count and vertex lines; then vertices_by_name is sorted
// and checked for repeated names. O(n log n) time beyond the reading.
void graph_read_vertices(graph *g, line_source *s, const char *path) {
    char *line;
    for (int i = 0; i < 4; i++) {
        line_kind kind = line_source_next(s, &line);
        if (kind == LINE_END) break;
        if (kind == LINE_NUL) leda_refuse(path);
    }
    int n;
    if (!leda_read_count(s, &n)) leda_refuse(path);
    graph_vertex_malloc(g, n);
    for (int i = 0; i < n; i++) {
        leda_line(s, path, &line);
        const char *name = leda_vertex_name(line);
        if (!name) leda_refuse(path);
        vertex *v = vertex_malloc(name, i);
        g->vertices_by_name[i] = v;
        g->vertices_by_number[i] = v;
    }
    graph_sort_vertices(g);
    graph_check_names_unique(g, path);
}

// The next blank-separated field of an edge line, read as a 1-based
// endpoint and converted to 0-based: -1 when there is no field left or it
// names no vertex of the n read. Reads as strtol reads the field cut out by
// strtok_r with the delimiter " ": blanks skipped, then other whitespace
// within the field, an optional sign, the digits up to the first other
// character. O(length of the field).
static int leda_endpoint(const char **cursor, int n) {
    const unsigned char *p = (const unsigned char *)*cursor;
    while (*p == ' ') p++;
    if (!*p) return -1;
    const unsigned char *field = p;
    while (*p && *p != ' ') p++;
    *cursor = (const char *)p;
    const unsigned char *c = field;
    while (c < p && isspace(*c)) c++;
    if (c < p && *c == '-') return -1;   // a negative number, 0 or no number
    if (c < p && *c == '+') c++;
    // digits beyond a value above n can't bring it back into range
    long long value = 0;
    for (; c < p && isdigit(*c) && value <= n; c++) value = value * 10 + (*c - '0');
    return value >= 1 && value <= n ? (int)(value - 1) : -1;
}

// Edge count and edge lines, kept as oriented in the file; then the edges
// are sorted and repeats merged. Returns the number merged. O(m) time
// beyond the reading itself.
int graph_read_edges(graph *g, line_source *s, const char *path) {
    int m;
    if (!leda_read_count(s, &m)) leda_refuse(path);
    graph_edge_malloc(g, m);
    for (int i = 0; i < m; i++) {
        char *line;
        leda_line(s, path, &line);
        const char *cursor = line;
        int a = leda_endpoint(&cursor, g->vertex_count);
        int b = a >= 0 ? leda_endpoint(&cursor, g->vertex_count) : -1;
        if (a < 0 || b < 0) leda_refuse(path);
        g->edges[i] = edge_malloc(a, b);
    }
    return graph_merge_edges(g);
}

int graph_leda_read(graph *g, FILE *f, const char *path) {
    line_source s;
    line_source_begin(&s, f, nullptr, nullptr);
    graph_read_vertices(g, &s, path);
    int merged = graph_read_edges(g, &s, path);
    line_source_close(&s, false);
    return merged;
}

/* ---- Named formats: SIF and edge lists --------------------------------- */

// Open-addressing hash index from names to vertex numbers, used while a
// named file is read: expected O(1) per lookup, kept at most half full.
// A slot holds the first bytes of its name, so that a lookup of a short
// name touches one slot and nothing else.
static const size_t NAME_KEY = 16;

struct name_slot {
    char key[NAME_KEY];   // the name's first bytes, zero-padded
    const char *name;     // the vertex's own name
    uint32_t hash;
    int number;           // -1: empty
};

struct name_index {
    name_slot *slots;
    size_t mask;      // slot count - 1 (a power of two)
    size_t used;
};

static uint64_t hash_mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

// Hash of a name of the given length, eight bytes at a time: O(length).
static uint32_t name_hash(const char *s, size_t length) {
    uint64_t h = (uint64_t)length * 0x9e3779b97f4a7c15ULL;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t w;
        memcpy(&w, s + i, 8);
        h = (h ^ hash_mix(w)) * 0x9e3779b97f4a7c15ULL;
    }
    uint64_t w = 0;
    memcpy(&w, s + i, length - i);
    return (uint32_t)hash_mix(h ^ w);
}

// The key of a name: its first NAME_KEY bytes, zero-padded. O(1).
static void name_key(char *key, const char *name, size_t length) {
    memset(key, 0, NAME_KEY);
    memcpy(key, name, length < NAME_KEY ? length : NAME_KEY);
}

static name_slot *name_slots_calloc(size_t count) {
    name_slot *slots = (name_slot *)malloc(count * sizeof *slots);
    if (!slots) fail(VERTEX_SET_MESSAGE);
    for (size_t i = 0; i < count; i++) slots[i].number = -1;
    return slots;
}

static void name_index_init(name_index *ix, size_t count) {
    ix->slots = name_slots_calloc(count);
    ix->mask = count - 1;
    ix->used = 0;
}

// First slot of the probe sequence of hash h that is empty or holds name
// (of the given length and key). Names can't hold NUL bytes, so equal keys
// of a name shorter than the key mean equal names.
static name_slot *name_index_probe(const name_index *ix, const char *name, size_t length,
                                   const char *key, uint32_t h) {
    for (size_t i = h & ix->mask;; i = (i + 1) & ix->mask) {
        name_slot *s = &ix->slots[i];
        if (s->number < 0) return s;
        if (s->hash == h && memcmp(s->key, key, NAME_KEY) == 0 &&
            (length < NAME_KEY || strcmp(s->name + NAME_KEY, name + NAME_KEY) == 0))
            return s;
    }
}

// Doubles the slot count and reinserts every entry: O(slots).
static void name_index_grow(name_index *ix) {
    if (ix->mask + 1 > SIZE_MAX / 2 / sizeof(name_slot)) fail(VERTEX_SET_MESSAGE);
    name_slot *old = ix->slots;
    size_t old_count = ix->mask + 1;
    ix->slots = name_slots_calloc(2 * old_count);
    ix->mask = 2 * old_count - 1;
    for (size_t i = 0; i < old_count; i++) {
        if (old[i].number < 0) continue;
        size_t j = old[i].hash & ix->mask;
        while (ix->slots[j].number >= 0) j = (j + 1) & ix->mask;
        ix->slots[j] = old[i];
    }
    free(old);
}

// A name of the file whose lookup is still to come. The reader looks names
// up a few behind the tokenising, so that the memory of their slots can be
// fetched ahead: lookups then overlap instead of waiting one by one.
struct pending_name {
    const char *text;   // in the line buffer
    size_t length;
    uint32_t hash;
    bool source;        // the vertex of the line that later names connect with
};

static const int LOOKAHEAD = 16;

#if defined(__GNUC__)
#define TV_PREFETCH(address) __builtin_prefetch(address)
#else
#define TV_PREFETCH(address) ((void)(address))
#endif

// Working state of a read of a named file: the network being filled, the
// slot counts of its arrays, the name index and the names in waiting, in
// reading order from pending[first].
struct named_reader {
    graph *g;
    int vertex_capacity;
    int edge_capacity;
    name_index index;
    pending_name pending[LOOKAHEAD];
    int first;
    int waiting;
    int source;         // number of the current line's source vertex
};

static const int NAMED_INITIAL_CAPACITY = 1024;

static void named_reader_begin(named_reader *r, graph *g) {
    r->g = g;
    graph_vertex_malloc(g, NAMED_INITIAL_CAPACITY);
    g->vertex_count = 0;
    graph_edge_malloc(g, NAMED_INITIAL_CAPACITY);
    g->edge_count = 0;
    r->vertex_capacity = NAMED_INITIAL_CAPACITY;
    r->edge_capacity = NAMED_INITIAL_CAPACITY;
    name_index_init(&r->index, 2 * NAMED_INITIAL_CAPACITY);
    r->first = 0;
    r->waiting = 0;
    r->source = -1;
}

// Doubles a capacity; one that can't double within an int is out of memory.
static int doubled(int capacity, const char *message) {
    if (capacity > INT_MAX / 2) fail(message);
    return 2 * capacity;
}

// The number of the vertex called name (of the given length and hash),
// made (numbered next) when it is new. Expected O(length of name); the
// arrays double when they are full.
static int named_reader_vertex(named_reader *r, const char *name, size_t length, uint32_t h) {
    graph *g = r->g;
    char key[NAME_KEY];
    name_key(key, name, length);
    name_slot *slot = name_index_probe(&r->index, name, length, key, h);
    if (slot->number >= 0) return slot->number;
    int n = g->vertex_count;
    vertex *v = vertex_malloc(name, n);
    if (n + 1 > r->vertex_capacity) {
        int capacity = doubled(r->vertex_capacity, VERTEX_SET_MESSAGE);
        graph_vertex_realloc(g, capacity);
        r->vertex_capacity = capacity;
    }
    g->vertex_count = n + 1;
    g->vertices_by_name[n] = v;
    g->vertices_by_number[n] = v;
    memcpy(slot->key, key, NAME_KEY);
    slot->name = v->name;
    slot->hash = h;
    slot->number = n;
    if (++r->index.used * 2 > r->index.mask + 1) name_index_grow(&r->index);
    return n;
}

// Adds the edge (min, max) between two different vertices; a self-loop adds
// nothing. Amortised O(1); the edge array doubles when it is full.
static void named_reader_connect(named_reader *r, int s, int t) {
    if (s == t) return;
    graph *g = r->g;
    int m = g->edge_count;
    if (m + 1 > r->edge_capacity) {
        int capacity = doubled(r->edge_capacity, EDGE_SET_MESSAGE);
        graph_edge_realloc(g, capacity);
        r->edge_capacity = capacity;
    }
    g->edges[m] = edge_malloc(s < t ? s : t, s < t ? t : s);
    g->edge_count = m + 1;
}

// Looks up the oldest name in waiting: a source becomes the current source
// vertex, any other name connects with it. Expected O(length of the name).
static void named_reader_settle_one(named_reader *r) {
    const pending_name *p = &r->pending[r->first];
    int number = named_reader_vertex(r, p->text, p->length, p->hash);
    if (p->source) r->source = number;
    else named_reader_connect(r, r->source, number);
    r->first = (r->first + 1) % LOOKAHEAD;
    r->waiting--;
}

// Looks up every name in waiting, in reading order: at most LOOKAHEAD.
static void named_reader_settle(named_reader *r) {
    while (r->waiting > 0) named_reader_settle_one(r);
}

// The hook of the line source: the names in waiting point into its buffer.
static void named_reader_settle_hook(void *owner) {
    named_reader_settle((named_reader *)owner);
}

// Puts a name in waiting and fetches its slot ahead; the oldest name is
// looked up first when LOOKAHEAD names are waiting. O(length of name).
static void named_reader_name(named_reader *r, const char *text, size_t length, bool source) {
    if (r->waiting == LOOKAHEAD) named_reader_settle_one(r);
    uint32_t h = name_hash(text, length);
    TV_PREFETCH(&r->index.slots[h & r->index.mask]);
    r->pending[(r->first + r->waiting) % LOOKAHEAD] = pending_name{text, length, h, source};
    r->waiting++;
}

// Ends a read: a read error is reported, the vertex arrays are trimmed to
// the count (zero slots leave null arrays), the edges sorted and repeats
// merged (which trims the edge array), and the names sorted. Returns the
// number of edges merged.
static int named_reader_finish(named_reader *r, bool failed, const char *path) {
    named_reader_settle(r);
    free(r->index.slots);
    r->index.slots = nullptr;
    if (failed) fail_path("Error reading network file: %s", path);
    graph *g = r->g;
    graph_vertex_realloc(g, g->vertex_count);
    int merged = graph_merge_edges(g);
    graph_sort_vertices(g);
    return merged;
}

// A refused line: the names read before it are settled first, so that
// everything before the line happens as in a read without lookahead.
[[noreturn]] static void named_reader_refuse(named_reader *r, const char *path) {
    named_reader_settle(r);
    fail_path("Error reading network file: %s", path);
}

// A token of a line: its text, cut off in place, and its length.
struct token {
    char *text;   // null: no token left
    size_t length;
};

// Next token at *cursor, separators skipped. O(bytes passed).
static token next_token(char **cursor, const bool *separator) {
    unsigned char *p = (unsigned char *)*cursor;
    while (*p && separator[*p]) p++;
    if (!*p) return token{nullptr, 0};
    char *start = (char *)p;
    while (*p && !separator[*p]) p++;
    token t = {start, (size_t)((char *)p - start)};
    if (*p) *p++ = '\0';
    *cursor = (char *)p;
    return t;
}

// True when a tab stands between the first and the last byte of the line
// that isn't whitespace: the line is then split at tabs alone, so that
// names may hold blanks. Tabs before or after the names alone (an indented
// line) don't count. O(length of the line).
static bool has_inner_tab(const char *line, const bool *space) {
    const char *tab = strchr(line, '\t');
    if (!tab) return false;
    const char *first = line;
    while (*first && space[(unsigned char)*first]) first++;
    const char *last = first + strlen(first);
    while (last > first && space[(unsigned char)last[-1]]) last--;
    return memchr(first, '\t', (size_t)(last - first)) != nullptr;
}

// The separators of SIF lines: blanks, tabs, carriage returns and line
// feeds; on a line with a tab between its names, tabs alone, the
// whitespace around a field being no part of its name.
struct sif_separators {
    bool blank[256];
    bool tab[256];
    const bool *space;
};

// Next name of a SIF line: a token, or on a tabbed line the next field
// that is not blank, without the whitespace around it, cut off in place.
// O(bytes passed).
static token sif_next_name(char **cursor, const sif_separators *sep, bool tabbed) {
    if (!tabbed) return next_token(cursor, sep->blank);
    for (;;) {
        token t = next_token(cursor, sep->tab);
        if (!t.text) return t;
        while (t.length > 0 && sep->space[(unsigned char)t.text[0]]) t.text++, t.length--;
        while (t.length > 0 && sep->space[(unsigned char)t.text[t.length - 1]]) t.length--;
        if (t.length == 0) continue;
        t.text[t.length] = '\0';
        return t;
    }
}

// One SIF line that is not blank: a comment, or a source, an interaction
// type and one or more targets. The line is cut into names in place.
static void sif_line(named_reader *r, char *line, const sif_separators *sep, const char *path) {
    bool tabbed = has_inner_tab(line, sep->space);
    char *cursor = line;
    token source = sif_next_name(&cursor, sep, tabbed);
    if (!source.text || source.text[0] == '#') return;
    token type = sif_next_name(&cursor, sep, tabbed);
    token target = type.text ? sif_next_name(&cursor, sep, tabbed) : type;
    if (!target.text) named_reader_refuse(r, path);
    named_reader_name(r, source.text, source.length, true);
    for (; target.text; target = sif_next_name(&cursor, sep, tabbed))
        named_reader_name(r, target.text, target.length, false);
}

// Reads lines until the first blank one or the end of the input.
// Expected O(bytes read) plus the final sorts.
int graph_sif_read(graph *g, FILE *f, const char *path) {
    named_reader r;
    named_reader_begin(&r, g);
    line_source s;
    line_source_begin(&s, f, named_reader_settle_hook, &r);
    sif_separators sep = {{}, {}, s.space};
    for (const char *c = " \r\t\n"; *c; c++) sep.blank[(unsigned char)*c] = true;
    sep.tab[(unsigned char)'\t'] = true;
    char *line;
    line_kind kind;
    while ((kind = line_source_next(&s, &line)) == LINE_TEXT) sif_line(&r, line, &sep, path);
    if (kind == LINE_NUL) named_reader_refuse(&r, path);
    named_reader_settle(&r);
    line_source_close(&s, kind == LINE_END);
    return named_reader_finish(&r, kind == LINE_END && ferror(f), path);
}

// One edge-list line that is not blank: a comment, or a source and a target
// name followed by anything, separated by whitespace.
static void edge_list_line(named_reader *r, char *line, const bool *space, const char *path) {
    char *cursor = line;
    token source = next_token(&cursor, space);
    if (!source.text || source.text[0] == '#') return;
    token target = next_token(&cursor, space);
    if (!target.text) named_reader_refuse(r, path);
    named_reader_name(r, source.text, source.length, true);
    named_reader_name(r, target.text, target.length, false);
}

// Reads whole lines of any length to the end of the input, skipping blank
// ones. Expected O(bytes read) plus the final sorts.
int graph_edge_list_read(graph *g, FILE *f, const char *path) {
    named_reader r;
    named_reader_begin(&r, g);
    line_source s;
    line_source_begin(&s, f, named_reader_settle_hook, &r);
    char *line;
    line_kind kind;
    while ((kind = line_source_next(&s, &line)) != LINE_END) {
        if (kind == LINE_NUL) named_reader_refuse(&r, path);
        if (kind == LINE_TEXT) edge_list_line(&r, line, s.space, path);
    }
    named_reader_settle(&r);
    line_source_close(&s, true);
    return named_reader_finish(&r, ferror(f) != 0, path);
}

/* ==== Alignments ======================================================== */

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

void alignment_randomize(alignment *a, tv_rng *r) {
    permutation_randomize(a->map, r);
}

/* ---- Alignment files --------------------------------------------------- */

// True when the name holds a whitespace byte: it can't be one field of a
// line split at whitespace. O(length).
static bool has_space(const char *name) {
    for (; *name; name++)
        if (isspace((unsigned char)*name)) return true;
    return false;
}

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
        printf("alignment_write: Couldn't open file: %s\n", path);
        tv_quit(1);
    }
    aln_write_pairs(a, o->stream);
    output_file_close(o);
}

void alignment_print(const alignment *a) {
    aln_write_pairs(a, stdout);
}

// A node of a SIF line: the concatenation of its pieces.
struct sif_node {
    const char *pieces[3];
};

static bool sif_node_has_space(const sif_node &n) {
    return has_space(n.pieces[0]) || has_space(n.pieces[1]) || has_space(n.pieces[2]);
}

// Writes "a type b" and a line end; the fields are separated by tabs when a
// name holds whitespace, so that a reader that splits a line with a tab at
// its tabs keeps every name whole, else by single blanks. O(length).
static void sif_write_line(FILE *f, const sif_node &a, const char *type, const sif_node &b) {
    char separator = sif_node_has_space(a) || sif_node_has_space(b) ? '\t' : ' ';
    for (const char *piece : a.pieces) fputs(piece, f);
    fputc(separator, f);
    fputs(type, f);
    fputc(separator, f);
    for (const char *piece : b.pieces) fputs(piece, f);
    fputc('\n', f);
}

// Writes both networks ("dom_"/"ran_" prefixed, type "i") and the aligned
// pairs (type "a") as one SIF file. O(m_G + m_H + n_G).
void alignment_graph_write(const alignment *a, const char *path) {
    output_file *o = output_file_open(path, 0);
    if (!o) {
        printf("alignment_graph_write: Couldn't open file: %s\n", path);
        tv_quit(1);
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
    char *pending;   // owned copy of a source name still without its target
    int *used;       // n_H entries, 1 = image of a source vertex
    int pairs;
};

// Releases everything and ends the process after a refusal has been
// reported.
[[noreturn]] static void aln_reader_abort(aln_reader *r) {
    line_source_close(&r->lines, true);
    fclose(r->f);
    free(r->pending);
    free(r->used);
    tv_quit(1);
}

// Aligns the two named vertices. Refuses unknown names and a source or
// target vertex named twice. O(log(n_G + n_H)) comparisons.
static void aln_reader_pair(aln_reader *r, const char *source_name, const char *target_name) {
    int *map = r->a->map->values;
    int s = graph_find_vertex_number(r->a->domain, source_name);
    int t = graph_find_vertex_number(r->a->range, target_name);
    const char *path = r->path;
    if (s < 0) {
        tv_error("Unknown source vertex in alignment file %s: %s", path, source_name);
        aln_reader_abort(r);
    }
    if (t < 0) {
        tv_error("Unknown target vertex in alignment file %s: %s", path, target_name);
        aln_reader_abort(r);
    }
    if (map[s] != -1) {
        tv_error("Source vertex aligned twice in alignment file %s: %s", path, source_name);
        aln_reader_abort(r);
    }
    if (r->used[t]) {
        tv_error("Target vertex aligned twice in alignment file %s: %s", path, target_name);
        aln_reader_abort(r);
    }
    map[s] = t;
    r->used[t] = 1;
    r->pairs++;
}

// Takes one field: the target of the pair left open, or the source of the
// next pair, whose target then follows on this line or a later one.
static void aln_reader_field(aln_reader *r, const char *field, char **cursor,
                             const bool *separator) {
    if (r->pending) {
        aln_reader_pair(r, r->pending, field);
        free(r->pending);
        r->pending = nullptr;
        return;
    }
    token target = next_token(cursor, separator);
    if (target.text) {
        aln_reader_pair(r, field, target.text);
        return;
    }
    r->pending = strdup(field);
    if (!r->pending) fail("Error allocating vertex name. Not enough memory?");
}

// Takes the fields of one line two at a time until n_G pairs are read. A
// line with a tab between its names is split at its tabs, the fields taken
// as they stand (empty ones skipped), any other line at whitespace.
// O(length of the line) plus the lookups.
static void aln_reader_line(aln_reader *r, char *line) {
    const bool *separator = has_inner_tab(line, r->lines.space) ? r->tab : r->lines.space;
    char *cursor = line;
    while (r->pairs < r->a->domain->vertex_count) {
        token field = next_token(&cursor, separator);
        if (!field.text) return;
        aln_reader_field(r, field.text, &cursor, separator);
    }
}

// Reads lines until n_G pairs are in the map (entries must be -1
// beforehand) and the used target vertices marked. A file that ends first,
// or a line with a NUL byte (which would cut a name short), is refused.
static void aln_read_pairs(aln_reader *r) {
    line_source_begin(&r->lines, r->f, nullptr, nullptr);
    r->lines.raw = true;
    char *line;
    while (r->pairs < r->a->domain->vertex_count) {
        line_kind kind = line_source_next(&r->lines, &line);
        if (kind == LINE_END || kind == LINE_NUL) {
            tv_error("File format error in alignment file: %s", r->path);
            aln_reader_abort(r);
        }
        aln_reader_line(r, line);
    }
    line_source_close(&r->lines, true);
}

// Fills map entries n_G .. n_H-1 with the unmarked target vertices in random
// order drawn from r. `used` (n_H entries, 1 = image of a source vertex) is
// overwritten with the unmapped vertices in ascending order. O(n_H), draws
// n_H - n_G - 1 random numbers when n_H - n_G >= 2, none otherwise.
static void aln_fill_tail(alignment *a, int *used, tv_rng *r) {
    int n_g = a->domain->vertex_count;
    int n_h = a->range->vertex_count;
    int free_count = 0;
    for (int x = 0; x < n_h; x++)
        if (!used[x]) used[free_count++] = x;
    permutation *order = permutation_calloc(n_h - n_g);
    knuth_shuffle(order, r);
    for (int i = 0; i < n_h - n_g; i++) a->map->values[n_g + i] = used[order->values[i]];
    permutation_delete(order);
}

int alignment_read(alignment *a, const char *path, tv_rng *r) {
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
    aln_reader reader = {a, f, path, {}, {}, nullptr, used, 0};
    reader.tab[(unsigned char)'\t'] = true;
    aln_read_pairs(&reader);
    fclose(f);
    aln_fill_tail(a, used, r);
    free(used);
    printf("Alignment %s read.\n", path);
    return 0;
}

/* ---- Pair tables ------------------------------------------------------- */

[[noreturn]] static void pair_table_fail(void) {
    tv_error("Error allocating pair table. Not enough memory?");
    tv_quit(1);
}

// One array of `count` ints for a pair table (at least one, so that an empty
// network still gets a valid pointer).
static int *pair_array(size_t count) {
    int *array = (int *)malloc((count > 0 ? count : 1) * sizeof(int));
    if (!array) pair_table_fail();
    return array;
}

// The row and neighbour of every entry: each edge in the row of its higher
// endpoint, and with `both` also in the row of its lower one (a loop once).
// Returns the entry count. O(m).
static int pair_entries(const graph *g, int both, int *rows, int *neighbors) {
    int count = 0;
    for (int k = 0; k < g->edge_count; k++) {
        int u = g->edges[k]->u, v = g->edges[k]->v;
        int low = u < v ? u : v, high = u < v ? v : u;
        rows[count] = high;
        neighbors[count++] = low;
        if (both && low != high) {
            rows[count] = low;
            neighbors[count++] = high;
        }
    }
    return count;
}

// Stable counting sort of the entries by `key` (values below n): writes the
// entry indices in key order to `order`. O(n + entries).
static void pair_counting_sort(const int *key, const int *select, int entries, int n,
                               int *cursor, int *order) {
    memset(cursor, 0, ((size_t)n + 1) * sizeof(int));
    for (int j = 0; j < entries; j++) cursor[key[select ? select[j] : j] + 1]++;
    for (int x = 0; x < n; x++) cursor[x + 1] += cursor[x];
    for (int j = 0; j < entries; j++) {
        int e = select ? select[j] : j;
        order[cursor[key[e]]++] = e;
    }
}

// Fills row_starts and neighbors (ascending within a row) by sorting the entries by neighbour, then stably by row. O(n + m)
// time; four temporary ints per entry and n + 1 more.
static void pair_table_sort(pair_table *t, const graph *g, int both) {
    int n = g->vertex_count;
    size_t most = (size_t)g->edge_count * (both ? 2 : 1);
    int *rows = pair_array(most), *lows = pair_array(most);
    int *by_low = pair_array(most), *by_row = pair_array(most);
    int *cursor = pair_array((size_t)n + 1);
    int entries = pair_entries(g, both, rows, lows);
    pair_counting_sort(lows, nullptr, entries, n, cursor, by_low);
    pair_counting_sort(rows, by_low, entries, n, cursor, by_row);
    memset(t->row_starts, 0, ((size_t)n + 1) * sizeof(int));
    for (int j = 0; j < entries; j++) t->row_starts[rows[j] + 1]++;
    for (int x = 0; x < n; x++) t->row_starts[x + 1] += t->row_starts[x];
    for (int j = 0; j < entries; j++) t->neighbors[j] = lows[by_row[j]];
    free(rows);
    free(lows);
    free(by_low);
    free(by_row);
    free(cursor);
}

// Sets row_splits, behind the neighbours of each row that are not above
// its vertex. O(n + entries).
static void pair_table_split(pair_table *t) {
    const int *starts = t->row_starts, *neighbors = t->neighbors;
    for (int x = 0; x < t->vertex_count; x++) {
        int p = starts[x];
        while (p < starts[x + 1] && neighbors[p] <= x) p++;
        t->row_splits[x] = p;
    }
}

// Builds the table with each pair in the row of its higher endpoint, and
// with `both` also in the row of its lower one. The network is simple, as
// every reader leaves it, so each edge is one pair. O(n + m) time; the
// table keeps 2n + 1 ints and one per entry.
static pair_table *pair_table_build(const graph *g, int both) {
    if (both && g->edge_count > INT_MAX / 2) pair_table_fail();
    pair_table *t = (pair_table *)malloc(sizeof(pair_table));
    if (!t) pair_table_fail();
    size_t most = (size_t)g->edge_count * (both ? 2 : 1);
    t->vertex_count = g->vertex_count;
    t->pair_count = g->edge_count;
    t->row_starts = pair_array((size_t)g->vertex_count + 1);
    t->row_splits = pair_array((size_t)g->vertex_count);
    t->neighbors = pair_array(most);
    pair_table_sort(t, g, both);
    pair_table_split(t);
    return t;
}

pair_table *pair_table_create(const graph *g) { return pair_table_build(g, 0); }

pair_table *pair_table_create_symmetric(const graph *g) { return pair_table_build(g, 1); }

void pair_table_delete(pair_table *t) {
    if (!t) return;
    free(t->row_starts);
    free(t->row_splits);
    free(t->neighbors);
    free(t);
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

// Space: four arrays of m_G + m_H ints, one of n_H + 1 and five of n_H.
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
    space->stamps = (int *)calloc(n > 0 ? n : 1, sizeof(int));
    space->row_marks = (int *)calloc(n > 0 ? n : 1, sizeof(int));
    if (!space->stamps || !space->row_marks) {
        tv_error("Error allocating image marks. Not enough memory?");
        tv_quit(1);
    }
    space->stamp = 0;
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
    if (n_g <= 0) return 0.0f;
    const int *map = a->map->values;
    float sum = 0.0f;
    for (int i = 0; i < n_g; i++) sum += carrier_similarity(c, i, map[i]);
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
// onto target pairs. Marks of other rows and earlier evaluations differ, so
// no mark is ever cleared, and the test needs no branch (about half of the
// lookups succeed in a good alignment). O(target row + source row).
static int aln_walk_row(const aln_scan *scan, int x, int u) {
    const int *target_neighbors = scan->target->neighbors;
    const pair_table *s = scan->source;
    const int *source_neighbors = s->neighbors, *map = scan->map;
    int *marks = scan->marks;
    // A local, since a store to marks could otherwise change it for the
    // compiler.
    const int mark = scan->base + u;
    const int end = scan->target->row_starts[x + 1];
    for (int p = scan->target->row_starts[x]; p < end; p++) marks[target_neighbors[p]] = mark;
    int hits = 0;
    const int last = s->row_starts[u + 1];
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
    output_file *o = output_file_open(path, 0);
    if (!o) {
        printf("alignment_graph_write: Couldn't open file: %s\n", path);
        tv_quit(1);
    }
    permutation *inv = permutation_calloc(a->map->degree);
    inverse(inv, a->map);
    aln_write_conserved(a, space, inv, o->stream);
    output_file_close(o);
    permutation_delete(inv);
}
