// Networks and alignments: the vertex, edge and graph records, their sort
// orders and lookups, the readers of LEDA, SIF and edge-list network files;
// the alignment record and alignment files, the composite graph of an
// alignment, its scores and the conserved subgraph.
#include "graph.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "carrier.h"
#include "tarvo.h"
#include "utils.h"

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
template <typename T>
static void insertion_sort(T **a, int lo, int hi, bool (*before)(const T *, const T *)) {
    for (int i = lo + 1; i < hi; i++) {
        T *item = a[i];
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
template <typename T>
static void merge_runs(T **dst, T *const *src, int lo, int mid, int hi,
                       bool (*before)(const T *, const T *)) {
    int i = lo, j = mid, k = lo;
    while (i < mid && j < hi) dst[k++] = before(src[j], src[i]) ? src[j++] : src[i++];
    while (i < mid) dst[k++] = src[i++];
    while (j < hi) dst[k++] = src[j++];
}

// Stable bottom-up merge sort of n pointers: O(n log n) time, one scratch
// array of n pointers (none for n <= SORT_RUN). A failed scratch allocation
// is reported with the array's own allocation message.
template <typename T>
static void stable_sort(T **a, int n, bool (*before)(const T *, const T *),
                        const char *message) {
    if (n < 2) return;
    for (int lo = 0; lo < n; lo += SORT_RUN)
        insertion_sort(a, lo, lo + SORT_RUN < n ? lo + SORT_RUN : n, before);
    if (n <= SORT_RUN) return;
    T **scratch = (T **)malloc((size_t)n * sizeof(T *));
    if (!scratch) fail(message);
    T **src = a, **dst = scratch;
    for (long width = SORT_RUN; width < n; width *= 2) {
        for (long lo = 0; lo < n; lo += 2 * width) {
            long mid = lo + width < n ? lo + width : n;
            long hi = lo + 2 * width < n ? lo + 2 * width : n;
            merge_runs(dst, src, (int)lo, (int)mid, (int)hi, before);
        }
        T **t = src;
        src = dst;
        dst = t;
    }
    if (src != a) memcpy(a, src, (size_t)n * sizeof(T *));
    free(scratch);
}

static bool vertex_before(const vertex *a, const vertex *b) { return strcmp(a->name, b->name) > 0; }

static bool edge_before(const edge *a, const edge *b) {
    return a->u > b->u || (a->u == b->u && a->v > b->v);
}

// Descending name order, equal names in their present order: O(n log n).
void graph_sort_vertices(graph *g) {
    stable_sort(g->vertices_by_name, g->vertex_count, vertex_before, VERTEX_SET_MESSAGE);
}

// Descending (u, v) order, equal pairs in their present order: O(m log m).
void graph_sort_edges(graph *g) {
    stable_sort(g->edges, g->edge_count, edge_before, EDGE_SET_MESSAGE);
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
    if (ends_with(path, ".gw")) {
        graph_read_vertices(g, f, path);
        graph_read_edges(g, f, path);
    } else if (ends_with(path, ".sif")) {
        graph_sif_read(g, f, path);
    } else {
        graph_edge_list_read(g, f, path);
    }
    fclose(f);
    printf("Graph %s read. %d vertices, %d edges.\n", path, g->vertex_count, g->edge_count);
    return g;
}

/* ---- LEDA format ------------------------------------------------------- */

// LEDA lines are read in pieces of at most 1023 characters.
static const int LEDA_LINE = 1024;

// Reads a count as formatted input reads a decimal int (whitespace skipped,
// optional sign, digits), then skips all whitespace after it. Returns false
// when there is no number or it does not fit an int.
static bool leda_read_count(FILE *f, int *count) {
    int c;
    do c = getc(f);
    while (c != EOF && isspace(c));
    bool negative = c == '-';
    if (c == '+' || c == '-') c = getc(f);
    if (c == EOF || !isdigit(c)) return false;
    long long value = 0;
    for (; c != EOF && isdigit(c); c = getc(f))
        if (value <= (long long)INT_MAX + 1) value = value * 10 + (c - '0');
    while (c != EOF && isspace(c)) c = getc(f);
    if (c != EOF) ungetc(c, f);
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return false;
    *count = (int)value;
    return true;
}

// One LEDA line (or 1023-character piece of one); the end of the file before
// it is a format error.
static void leda_read_line(char *buf, FILE *f, const char *path) {
    if (!fgets(buf, LEDA_LINE, f)) fail_path("File format error in network file: %s", path);
}

// Header, vertex count and vertex lines; then vertices_by_name is sorted.
// O(n log n) time beyond the reading itself.
void graph_read_vertices(graph *g, FILE *f, const char *path) {
    char buf[LEDA_LINE];
    for (int i = 0; i < 4; i++)
        if (!fgets(buf, sizeof buf, f)) break;
    int n;
    if (!leda_read_count(f, &n)) fail_path("File format error in network file: %s", path);
    graph_vertex_malloc(g, n);
    for (int i = 0; i < n; i++) {
        leda_read_line(buf, f, path);
        char *rest;
        const char *name = strtok_r(buf, "|{}", &rest);
        // a line of delimiters alone (the last line, without a line end)
        // names nothing
        if (!name) fail_path("File format error in network file: %s", path);
        vertex *v = vertex_malloc(name, i);
        g->vertices_by_name[i] = v;
        g->vertices_by_number[i] = v;
    }
    graph_sort_vertices(g);
}

// The 1-based endpoint in a blank-separated field, converted to 0-based;
// -1 when it names no vertex of the n read.
static int leda_endpoint(const char *field, int n) {
    long value = strtol(field, nullptr, 10);
    return value >= 1 && value <= n ? (int)(value - 1) : -1;
}

// Edge count and edge lines, kept as oriented in the file; then the edges
// are sorted. O(m log m) time beyond the reading itself.
void graph_read_edges(graph *g, FILE *f, const char *path) {
    int m;
    if (!leda_read_count(f, &m)) fail_path("File format error in network file: %s", path);
    graph_edge_malloc(g, m);
    char buf[LEDA_LINE];
    for (int i = 0; i < m; i++) {
        leda_read_line(buf, f, path);
        char *rest;
        const char *first = strtok_r(buf, " ", &rest);
        const char *second = first ? strtok_r(nullptr, " ", &rest) : nullptr;
        int a = second ? leda_endpoint(first, g->vertex_count) : -1;
        int b = second ? leda_endpoint(second, g->vertex_count) : -1;
        if (a < 0 || b < 0) fail_path("File format error in network file: %s", path);
        g->edges[i] = edge_malloc(a, b);
    }
    graph_sort_edges(g);
}

/* ---- Named formats: SIF and edge lists --------------------------------- */

// Open-addressing hash index from names to vertex numbers, used while a
// named file is read: expected O(1) per lookup, kept at most half full.
struct name_slot {
    int number;       // -1: empty
    uint32_t hash;
};

struct name_index {
    name_slot *slots;
    size_t mask;      // slot count - 1 (a power of two)
    size_t used;
};

// FNV-1a over the bytes of the name.
static uint32_t name_hash(const char *s) {
    uint32_t h = 2166136261u;
    for (; *s; s++) h = (h ^ (unsigned char)*s) * 16777619u;
    return h;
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

// First slot of the probe sequence of hash h that is empty or holds the
// vertex called name.
static name_slot *name_index_probe(const name_index *ix, const graph *g, const char *name,
                                   uint32_t h) {
    for (size_t i = h & ix->mask;; i = (i + 1) & ix->mask) {
        name_slot *s = &ix->slots[i];
        if (s->number < 0) return s;
        if (s->hash == h && strcmp(g->vertices_by_number[s->number]->name, name) == 0) return s;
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

// Working state of a read of a named file: the network being filled, the
// slot counts of its arrays and the name index.
struct named_reader {
    graph *g;
    int vertex_capacity;
    int edge_capacity;
    name_index index;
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
}

// Doubles a capacity; one that can't double within an int is out of memory.
static int doubled(int capacity, const char *message) {
    if (capacity > INT_MAX / 2) fail(message);
    return 2 * capacity;
}

// The number of the vertex called name, made (numbered next) when it is new.
// Expected O(length of name); the arrays double when they are full.
static int named_reader_vertex(named_reader *r, const char *name) {
    graph *g = r->g;
    uint32_t h = name_hash(name);
    name_slot *slot = name_index_probe(&r->index, g, name, h);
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
    slot->number = n;
    slot->hash = h;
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

// Ends a read: a read error is reported, the arrays are trimmed to the
// counts (zero slots leave null arrays) and the network is sorted.
static void named_reader_finish(named_reader *r, FILE *f, const char *path) {
    free(r->index.slots);
    r->index.slots = nullptr;
    if (ferror(f)) fail_path("Error reading network file: %s", path);
    graph *g = r->g;
    graph_vertex_realloc(g, g->vertex_count);
    graph_edge_realloc(g, g->edge_count);
    graph_sort_vertices(g);
    graph_sort_edges(g);
}

static const char *const SIF_SEPARATORS = " \r\t\n";

// One SIF line that is not blank: a comment, or a source, an interaction
// type and one or more targets. The line is cut into tokens in place.
static void sif_line(named_reader *r, char *line, const char *path) {
    char *rest;
    const char *source = strtok_r(line, SIF_SEPARATORS, &rest);
    if (!source || source[0] == '#') return;
    const char *type = strtok_r(nullptr, SIF_SEPARATORS, &rest);
    const char *target = type ? strtok_r(nullptr, SIF_SEPARATORS, &rest) : nullptr;
    if (!target) fail_path("Error reading network file: %s", path);
    int s = named_reader_vertex(r, source);
    for (; target; target = strtok_r(nullptr, SIF_SEPARATORS, &rest))
        named_reader_connect(r, s, named_reader_vertex(r, target));
}

// Reads lines until the first blank one or the end of the input.
// Expected O(bytes read) plus the final sorts.
void graph_sif_read(graph *g, FILE *f, const char *path) {
    named_reader r;
    named_reader_begin(&r, g);
    char *line;
    while ((line = read_line(f)) != nullptr) {
        sif_line(&r, line, path);
        free(line);
    }
    named_reader_finish(&r, f, path);
}

// Next run of non-whitespace at *cursor, cut off in place; null when only
// whitespace is left.
static char *next_token(char **cursor) {
    char *p = *cursor;
    while (*p && isspace((unsigned char)*p)) p++;
    if (!*p) return nullptr;
    char *start = p;
    while (*p && !isspace((unsigned char)*p)) p++;
    if (*p) *p++ = '\0';
    *cursor = p;
    return start;
}

// One edge-list line that is not blank: a comment, or a source and a target
// name followed by anything.
static void edge_list_line(named_reader *r, char *line, const char *path) {
    char *cursor = line;
    const char *source = next_token(&cursor);
    if (!source || source[0] == '#') return;
    const char *target = next_token(&cursor);
    if (!target) fail_path("Error reading network file: %s", path);
    int s = named_reader_vertex(r, source);
    named_reader_connect(r, s, named_reader_vertex(r, target));
}

// Reads whole lines of any length to the end of the input, skipping blank
// ones. Expected O(bytes read) plus the final sorts.
void graph_edge_list_read(graph *g, FILE *f, const char *path) {
    named_reader r;
    named_reader_begin(&r, g);
    for (;;) {
        char *line = read_line(f);
        if (!line) {
            // null is a blank line unless the input has ended
            if (feof(f) || ferror(f)) break;
            continue;
        }
        edge_list_line(&r, line, path);
        free(line);
    }
    named_reader_finish(&r, f, path);
}

/* ==== Alignments ======================================================== */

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
