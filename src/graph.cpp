// Networks and alignments: the vertex, edge and graph records, their sort
// orders and lookups, the readers of LEDA, SIF and edge-list network files;
// the alignment record and alignment files, the composite graph of an
// alignment, its scores and the conserved subgraph.
#include "graph.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "carrier.h"
#include "tarvo.h"
#include "output_file.h"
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

// The largest endpoint of the edges, or -1 when an endpoint is negative.
// O(m).
static int edges_max_endpoint(edge *const *edges, int m) {
    int max = 0;
    for (int i = 0; i < m; i++) {
        int u = edges[i]->u, v = edges[i]->v;
        if (u < 0 || v < 0) return -1;
        if (u > max) max = u;
        if (v > max) max = v;
    }
    return max;
}

// Number of bits needed for the values 0 ... max (at least 1).
static int bit_width(int max) {
    int bits = 1;
    while (bits < 31 && (max >> bits) != 0) bits++;
    return bits;
}

// One stable counting pass of the digit of `width` bits at shift: src to
// dst by the digit, with the digit's counts given. O(m + 2^width).
static void radix_pass(const edge_key *src, edge_key *dst, int m, int shift, int width,
                       int *count) {
    int total = 0;
    for (int d = 0; d < 1 << width; d++) {
        int c = count[d];
        count[d] = total;
        total += c;
    }
    uint64_t mask = ((uint64_t)1 << width) - 1;
    for (int i = 0; i < m; i++) dst[count[(src[i].key >> shift) & mask]++] = src[i];
}

// Stable LSD radix sort of the edges into descending (u, v) order, for
// endpoints 0 ... max. O(m) per digit: four digits for networks of up to
// 2^22 vertices, at most six for any int endpoints; 2m keys and a count
// table per digit of scratch.
static void edges_radix_sort(edge **edges, int m, int max) {
    int bits = bit_width(max);
    int passes = (2 * bits + RADIX_MAX_BITS - 1) / RADIX_MAX_BITS;
    int width = (2 * bits + passes - 1) / passes;
    size_t size = (size_t)1 << width;
    uint64_t mask = size - 1;
    edge_key *keys = (edge_key *)malloc(2 * (size_t)m * sizeof *keys);
    int *counts = (int *)calloc(passes * size, sizeof *counts);
    if (!keys || !counts) fail(EDGE_SET_MESSAGE);
    for (int i = 0; i < m; i++) {
        uint64_t hi = (uint64_t)(max - edges[i]->u), lo = (uint64_t)(max - edges[i]->v);
        keys[i].key = hi << bits | lo;
        keys[i].e = edges[i];
        for (int p = 0; p < passes; p++) counts[p * size + ((keys[i].key >> (p * width)) & mask)]++;
    }
    edge_key *src = keys, *dst = keys + m;
    for (int p = 0; p < passes; p++) {
        int *count = counts + p * size;
        // a digit shared by all keys leaves the order as it is
        if (count[(src[0].key >> (p * width)) & mask] == m) continue;
        radix_pass(src, dst, m, p * width, width, count);
        edge_key *t = src;
        src = dst;
        dst = t;
    }
    for (int i = 0; i < m; i++) edges[i] = src[i].e;
    free(counts);
    free(keys);
}

// Descending (u, v) order, equal pairs in their present order. O(m) by
// radix sort for non-negative endpoints; short arrays, and edges with a
// negative endpoint, by the O(m log m) merge sort.
void graph_sort_edges(graph *g) {
    int m = g->edge_count;
    int max = m >= RADIX_MIN_EDGES ? edges_max_endpoint(g->edges, m) : -1;
    if (max >= 0) edges_radix_sort(g->edges, m, max);
    else stable_sort<edge *, edge_before>(g->edges, m, EDGE_SET_MESSAGE);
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

// Reads a count as formatted input reads a decimal int, then skips all
// whitespace after it. Returns false when there is no number or it does not
// fit an int.
static bool leda_read_count(FILE *f, int *count) {
    if (!read_decimal_int(f, count)) return false;
    int c;
    do c = getc(f);
    while (c != EOF && isspace(c));
    if (c != EOF) ungetc(c, f);
    return true;
}

// One LEDA line (or 1023-character piece of one), read as fgets reads it.
// The end of the file before it is a format error, and so is a NUL byte in
// it, which would cut a name or an endpoint short without a trace.
// O(length of the piece).
static void leda_read_line(char *buf, FILE *f, const char *path) {
    int n = 0, c;
    bool nul = false;
    while (n < LEDA_LINE - 1 && (c = getc_unlocked(f)) != EOF) {
        nul |= c == '\0';
        buf[n++] = (char)c;
        if (c == '\n') break;
    }
    buf[n] = '\0';
    if (n == 0 || nul) fail_path("File format error in network file: %s", path);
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
// are sorted. O(m) time beyond the reading itself.
void graph_read_edges(graph *g, FILE *f, const char *path) {
    int m;
    if (!leda_read_count(f, &m)) fail_path("File format error in network file: %s", path);
    graph_edge_malloc(g, m);
    char buf[LEDA_LINE];
    for (int i = 0; i < m; i++) {
        leda_read_line(buf, f, path);
        const char *cursor = buf;
        int a = leda_endpoint(&cursor, g->vertex_count);
        int b = a >= 0 ? leda_endpoint(&cursor, g->vertex_count) : -1;
        if (a < 0 || b < 0) fail_path("File format error in network file: %s", path);
        g->edges[i] = edge_malloc(a, b);
    }
    graph_sort_edges(g);
}

/* ---- Block input for the named formats --------------------------------- */

// Reads a file in large blocks and hands out its lines in place, each with
// the content read_line gives it: any length, trailing whitespace cut off,
// leading whitespace kept, a line of whitespace alone blank; a line that
// holds a NUL byte is reported as such. One fread per block instead of a
// few calls and a malloc per line.
// Text handed out stays valid until the buffer is about to be overwritten;
// the owner's hook runs just before that.
struct line_source {
    FILE *f;
    char *data;              // capacity + 1 bytes: room for a terminator
    size_t capacity;
    size_t next;             // first byte not handed out yet
    size_t end;              // end of the bytes read
    bool drained;            // fread has met the end of the input or an error
    void (*before_overwrite)(void *owner);
    void *owner;
    bool space[256];         // isspace of every byte value
};

// LINE_NUL: a line that holds a NUL byte. Such a file is no text, and any
// reading of the line (up to the NUL, or joined with the next one) would
// make up names that the file doesn't hold.
enum line_kind { LINE_TEXT, LINE_BLANK, LINE_END, LINE_NUL };

static const size_t LINE_BLOCK = (size_t)1 << 17;

[[noreturn]] static void line_memory_exhausted(void) {
    fail("Error allocating line buffer. Not enough memory?");
}

// O(block size) memory; the whitespace table follows the current locale.
static void line_source_begin(line_source *s, FILE *f, void (*before_overwrite)(void *),
                              void *owner) {
    s->f = f;
    s->data = (char *)malloc(LINE_BLOCK + 1);
    if (!s->data) line_memory_exhausted();
    s->capacity = LINE_BLOCK;
    s->next = s->end = 0;
    s->drained = false;
    s->before_overwrite = before_overwrite;
    s->owner = owner;
    for (int c = 0; c < 256; c++) s->space[c] = isspace(c) != 0;
}

// Moves the unread bytes to the front and reads more behind them; a buffer
// full of one line doubles first. Amortised O(bytes read).
static void line_source_refill(line_source *s) {
    s->before_overwrite(s->owner);
    size_t kept = s->end - s->next;
    if (kept > 0 && s->next > 0) memmove(s->data, s->data + s->next, kept);
    s->next = 0;
    s->end = kept;
    if (kept == s->capacity) {
        if (s->capacity > (SIZE_MAX - 1) / 2) line_memory_exhausted();
        char *grown = (char *)realloc(s->data, 2 * s->capacity + 1);
        if (!grown) line_memory_exhausted();
        s->data = grown;
        s->capacity *= 2;
    }
    size_t want = s->capacity - kept;
    size_t got = fread(s->data + kept, 1, want, s->f);
    s->end = kept + got;
    if (got < want) s->drained = true;
}

// Index of the line feed that ends the line at next (refilling as needed),
// or end when the input ends first. Amortised O(length of the line).
static size_t line_source_line_end(line_source *s) {
    size_t scanned = 0;   // bytes after next known to hold no line feed
    for (;;) {
        const char *from = s->data + s->next + scanned;
        const char *lf = (const char *)memchr(from, '\n', s->end - s->next - scanned);
        if (lf) return (size_t)(lf - s->data);
        if (s->drained) return s->end;
        scanned = s->end - s->next;
        line_source_refill(s);
    }
}

// Cuts the trailing whitespace off line[0, length) and terminates it there.
// O(length of the cut).
static line_kind line_source_trim(const line_source *s, char *line, size_t length) {
    while (length > 0 && s->space[(unsigned char)line[length - 1]]) length--;
    line[length] = '\0';
    return length > 0 ? LINE_TEXT : LINE_BLANK;
}

// The next line, terminated in place. LINE_BLANK for a line of whitespace
// alone, LINE_NUL for one that holds a NUL byte, LINE_END at the end of the
// input. Amortised O(length of the line).
static line_kind line_source_next(line_source *s, char **line) {
    if (s->next == s->end && !s->drained) line_source_refill(s);
    if (s->next == s->end) return LINE_END;
    size_t stop = line_source_line_end(s);
    char *start = s->data + s->next;
    size_t length = stop - s->next;
    if (memchr(start, '\0', length)) return LINE_NUL;
    s->next = stop < s->end ? stop + 1 : stop;
    *line = start;
    return line_source_trim(s, start, length);
}

// Releases the buffers. Unless the input has ended, the stream is moved
// back over the bytes read ahead, so that it stands after the last line
// handed out, as a line-by-line read leaves it (a stream that can't seek
// stays where it is). O(1).
static void line_source_close(line_source *s, bool ended) {
    if (!ended && s->next < s->end) fseek(s->f, -(long)(s->end - s->next), SEEK_CUR);
    free(s->data);
    s->data = nullptr;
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

// Ends a read: a read error is reported, the arrays are trimmed to the
// counts (zero slots leave null arrays) and the network is sorted.
static void named_reader_finish(named_reader *r, bool failed, const char *path) {
    named_reader_settle(r);
    free(r->index.slots);
    r->index.slots = nullptr;
    if (failed) fail_path("Error reading network file: %s", path);
    graph *g = r->g;
    graph_vertex_realloc(g, g->vertex_count);
    graph_edge_realloc(g, g->edge_count);
    graph_sort_vertices(g);
    graph_sort_edges(g);
}

// A refused line: the names read before it are settled first, so that
// everything before the line happens as in a read without lookahead.
[[noreturn]] static void named_reader_refuse(named_reader *r, const char *path) {
    named_reader_settle(r);
    fail_path("Error reading network file: %s", path);
}

// A token of a line: its text, cut off in place, and its length.
struct token {
    const char *text;   // null: no token left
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

// One SIF line that is not blank: a comment, or a source, an interaction
// type and one or more targets, separated by blanks, tabs, carriage
// returns and line feeds. The line is cut into tokens in place.
static void sif_line(named_reader *r, char *line, const bool *separator, const char *path) {
    char *cursor = line;
    token source = next_token(&cursor, separator);
    if (!source.text || source.text[0] == '#') return;
    token type = next_token(&cursor, separator);
    token target = type.text ? next_token(&cursor, separator) : type;
    if (!target.text) named_reader_refuse(r, path);
    named_reader_name(r, source.text, source.length, true);
    for (; target.text; target = next_token(&cursor, separator))
        named_reader_name(r, target.text, target.length, false);
}

// Reads lines until the first blank one or the end of the input.
// Expected O(bytes read) plus the final sorts.
void graph_sif_read(graph *g, FILE *f, const char *path) {
    bool separator[256] = {};
    for (const char *c = " \r\t\n"; *c; c++) separator[(unsigned char)*c] = true;
    named_reader r;
    named_reader_begin(&r, g);
    line_source s;
    line_source_begin(&s, f, named_reader_settle_hook, &r);
    char *line;
    line_kind kind;
    while ((kind = line_source_next(&s, &line)) == LINE_TEXT) sif_line(&r, line, separator, path);
    if (kind == LINE_NUL) named_reader_refuse(&r, path);
    named_reader_settle(&r);
    line_source_close(&s, kind == LINE_END);
    named_reader_finish(&r, kind == LINE_END && ferror(f), path);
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
void graph_edge_list_read(graph *g, FILE *f, const char *path) {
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
    named_reader_finish(&r, ferror(f) != 0, path);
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

void alignment_randomize(alignment *a, tv_rng *r) {
    permutation_randomize(a->map, r);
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
        fprintf(f, "dom_%s i dom_%s\n", g->vertices_by_number[g->edges[k]->u]->name,
                g->vertices_by_number[g->edges[k]->v]->name);
    for (int k = 0; k < h->edge_count; k++)
        fprintf(f, "ran_%s i ran_%s\n", h->vertices_by_number[h->edges[k]->u]->name,
                h->vertices_by_number[h->edges[k]->v]->name);
    for (int i = 0; i < g->vertex_count; i++)
        fprintf(f, "dom_%s a ran_%s\n", g->vertices_by_number[i]->name,
                h->vertices_by_number[a->map->values[i]]->name);
    output_file_close(o);
}

// Reads the next whitespace-separated token into buf (ALN_NAME_MAX + 1
// bytes). Returns 1 for a token, 0 at the end of the input before any
// token, -1 for a token longer than ALN_NAME_MAX characters (buf then holds
// its first ALN_NAME_MAX characters), -2 for a token that holds a NUL byte.
// Never splits a token. O(token length).
static int aln_read_token(FILE *f, char *buf) {
    int ch;
    do ch = getc(f);
    while (ch != EOF && isspace(ch));
    if (ch == EOF) return 0;
    int len = 0;
    bool nul = false;
    while (ch != EOF && !isspace(ch)) {
        if (len == ALN_NAME_MAX) {
            buf[len] = '\0';
            return -1;
        }
        nul |= ch == '\0';
        buf[len++] = (char)ch;
        ch = getc(f);
    }
    buf[len] = '\0';
    return nul ? -2 : 1;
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
    // A NUL byte would cut the name short: it could name another vertex.
    if (status == 0 || status == -2) {
        tv_error("File format error in alignment file: %s", path);
        aln_read_abort(f, used);
    }
    if (status == -1) {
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
    aln_read_pairs(a, f, used, path);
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

// Fills row_starts and neighbors (repeats side by side, ascending within a
// row) by sorting the entries by neighbour, then stably by row. O(n + m)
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

// Merges the runs of equal neighbours of each sorted row into one entry with
// its count, compacting in place; sets row_splits and pair_count. O(n + m).
static void pair_table_merge(pair_table *t) {
    int *starts = t->row_starts, *neighbors = t->neighbors, *counts = t->counts;
    int c = 0;
    t->pair_count = 0;
    for (int x = 0; x < t->vertex_count; x++) {
        int first = starts[x], end = starts[x + 1];
        starts[x] = c;
        t->row_splits[x] = c;
        for (int p = first; p < end; p++) {
            if (c > starts[x] && neighbors[c - 1] == neighbors[p]) {
                counts[c - 1]++;
                continue;
            }
            neighbors[c] = neighbors[p];
            counts[c] = 1;
            c++;
            if (neighbors[p] <= x) t->row_splits[x] = c;
        }
        t->pair_count += t->row_splits[x] - starts[x];
    }
    starts[t->vertex_count] = c;
}

// Lists the pairs that occur at least twice, lower endpoint first. O(n +
// entries).
static void pair_table_list_repeated(pair_table *t) {
    t->repeated_count = 0;
    for (int x = 0; x < t->vertex_count; x++)
        for (int p = t->row_starts[x]; p < t->row_splits[x]; p++)
            t->repeated_count += t->counts[p] >= 2;
    t->repeated = pair_array(2 * (size_t)t->repeated_count);
    int r = 0;
    for (int x = 0; x < t->vertex_count; x++) {
        for (int p = t->row_starts[x]; p < t->row_splits[x]; p++) {
            if (t->counts[p] < 2) continue;
            t->repeated[r++] = t->neighbors[p];
            t->repeated[r++] = x;
        }
    }
}

// Gives back the unused tail of an array after merging; keeps the array as
// it is when the system cannot shrink it.
static int *pair_array_shrink(int *array, int count) {
    if (count <= 0) return array;
    int *smaller = (int *)realloc(array, (size_t)count * sizeof(int));
    return smaller ? smaller : array;
}

// Builds the table with each pair in the row of its higher endpoint, and
// with `both` also in the row of its lower one. O(n + m) time; the table
// keeps 2n + 1 ints, two per entry and two per repeated pair.
static pair_table *pair_table_build(const graph *g, int both) {
    if (both && g->edge_count > INT_MAX / 2) pair_table_fail();
    pair_table *t = (pair_table *)malloc(sizeof(pair_table));
    if (!t) pair_table_fail();
    size_t most = (size_t)g->edge_count * (both ? 2 : 1);
    t->vertex_count = g->vertex_count;
    t->row_starts = pair_array((size_t)g->vertex_count + 1);
    t->row_splits = pair_array((size_t)g->vertex_count);
    t->neighbors = pair_array(most);
    t->counts = pair_array(most);
    pair_table_sort(t, g, both);
    pair_table_merge(t);
    int entries = t->row_starts[t->vertex_count];
    if ((size_t)entries < most) {
        t->neighbors = pair_array_shrink(t->neighbors, entries);
        t->counts = pair_array_shrink(t->counts, entries);
    }
    pair_table_list_repeated(t);
    return t;
}

pair_table *pair_table_create(const graph *g) { return pair_table_build(g, 0); }

pair_table *pair_table_create_symmetric(const graph *g) { return pair_table_build(g, 1); }

void pair_table_delete(pair_table *t) {
    if (!t) return;
    free(t->row_starts);
    free(t->row_splits);
    free(t->neighbors);
    free(t->counts);
    free(t->repeated);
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

static inline bool aln_is_image(const aln_scan *scan, int x) {
    return (unsigned)(scan->stamps[x] - scan->base) < scan->image_count;
}

// Occurrences of the pair {x, y} in the table, found in row x (for a table
// by higher endpoint x must be the higher one). O(log of the row length).
static int pair_table_count(const pair_table *t, int x, int y) {
    int lo = t->row_starts[x], hi = t->row_starts[x + 1];
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (t->neighbors[mid] < y) lo = mid + 1;
        else hi = mid;
    }
    return lo < t->row_starts[x + 1] && t->neighbors[lo] == y ? t->counts[lo] : 0;
}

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

// Source pairs that occur at least twice and whose image is no target
// pair: conserved by their own repeats. O(such pairs x log of a target row;
// none in most networks).
static int aln_repeated_source_only(const aln_scan *scan) {
    const pair_table *s = scan->source;
    int count = 0;
    for (int r = 0; r < s->repeated_count; r++) {
        int x = scan->map[s->repeated[2 * r]], y = scan->map[s->repeated[2 * r + 1]];
        count += pair_table_count(scan->target, x, y) == 0;
    }
    return count;
}

// Target pairs that occur at least twice, join two images and are no image
// of a source pair: conserved by their own repeats. O(such pairs x log of a
// source row; none in most networks).
static int aln_repeated_target_only(const aln_scan *scan) {
    const pair_table *t = scan->target;
    int count = 0;
    for (int r = 0; r < t->repeated_count; r++) {
        int x = t->repeated[2 * r], y = t->repeated[2 * r + 1];
        if (!aln_is_image(scan, x) || !aln_is_image(scan, y)) continue;
        int i = scan->stamps[x] - scan->base, j = scan->stamps[y] - scan->base;
        count += (i > j ? pair_table_count(scan->source, i, j) : pair_table_count(scan->source, j, i)) == 0;
    }
    return count;
}

// The conserved and union counts of the composite graph, without building
// it. The map is injective, so a pair Q between two images has at most one
// preimage P, and its composite weight is t_Q + s_P (s_P = 0 without a
// preimage). Union: every distinct source pair, plus the target pairs
// between images without a preimage. Conserved: the source pairs whose
// image is a target pair, the source pairs that occur at least twice and
// whose image is not, and the target pairs between images that occur at
// least twice and have no preimage. The target pairs between images are
// all pairs less those at a vertex that is no image, so only the rows of
// those vertices look up which of their neighbours are images. The target
// rows are walked in vertex order for locality. O(n_H + distinct source
// pairs + target entries + repeated pairs x log of a row); allocates
// nothing.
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
    *conserved = hits + aln_repeated_source_only(&scan) + aln_repeated_target_only(&scan);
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
