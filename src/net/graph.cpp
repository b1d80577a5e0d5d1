// The network model: vertex, edge and graph records, their sort orders
// (vertices by name, edges by endpoints), the merge of repeated edges and
// the lookups by name and by endpoints.
#include "net/graph.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/owner.h"

const char *const VERTEX_SET_MESSAGE =
    "Error allocating vertex set by name/number. Not enough memory?";
const char *const EDGE_SET_MESSAGE = "Error allocating edge set. Not enough memory?";

/* ---- Records ----------------------------------------------------------- */

graph *graph_malloc(void) {
    graph *g = tv_allocating("graph", [] { return new graph(); });
    g->vertices_by_name = nullptr;
    g->vertices_by_number = nullptr;
    g->vertex_count = 0;
    g->edges = nullptr;
    g->edge_count = 0;
    g->edge_block = nullptr;
    g->vertex_arena = nullptr;
    return g;
}

// The record and its name copy in one block, the name right after the
// record: one allocation for the vertex, released by one free.
vertex *vertex_malloc(const char *name, int number) {
    size_t size = strlen(name) + 1;
    vertex *v = (vertex *)malloc(sizeof *v + size);
    if (!v) tv_fatal("Error allocating vertex. Not enough memory?");
    v->name = (char *)(v + 1);
    memcpy(v->name, name, size);
    v->number = number;
    return v;
}

// The first vertex block holds this many bytes; each later one twice as
// many as the one before, so a network of n vertices needs O(log n) blocks.
static const size_t VERTEX_ARENA_FIRST = (size_t)1 << 16;

// Bytes of a record with a name of the given length, rounded up so that
// the next record is aligned.
static size_t vertex_arena_bytes(size_t length) {
    size_t size = sizeof(vertex) + length + 1;
    return (size + alignof(vertex) - 1) / alignof(vertex) * alignof(vertex);
}

// A block of size bytes, to be put in front of the chain older. Blocks are
// mapped from the system, not taken from the allocator's heap: there a
// block would sit above the arrays that grow by doubling while a network
// is read (the edge records, the vertex arrays) and make each later growth
// move them, which left the heap 8 MB larger after loading two 10^6-edge
// SIF networks. O(1) besides the kernel's mapping.
static vertex_arena_block *vertex_arena_block_malloc(size_t size, vertex_arena_block *older) {
    static_assert(sizeof(vertex_arena_block) % alignof(vertex) == 0, "records stay aligned");
    if (size > SIZE_MAX - sizeof(vertex_arena_block))
        tv_fatal("Error allocating vertex. Not enough memory?");
    void *m = mmap(nullptr, sizeof(vertex_arena_block) + size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) tv_fatal("Error allocating vertex. Not enough memory?");
    vertex_arena_block *b = (vertex_arena_block *)m;
    b->older = older;
    b->size = size;
    b->used = 0;
    return b;
}

static void vertex_arena_delete(vertex_arena_block *b) {
    while (b) {
        vertex_arena_block *older = b->older;
        munmap(b, sizeof *b + b->size);
        b = older;
    }
}

// Record v and a copy of name[0, length) at the end of block b.
static vertex *vertex_arena_put(vertex_arena_block *b, const char *name, size_t length,
                                int number) {
    vertex *v = (vertex *)((char *)(b + 1) + b->used);
    b->used += vertex_arena_bytes(length);
    v->name = (char *)(v + 1);
    memcpy(v->name, name, length);
    v->name[length] = '\0';
    v->number = number;
    return v;
}

vertex *graph_vertex_new(graph *g, const char *name, size_t length, int number) {
    if (length > SIZE_MAX / 4) tv_fatal("Error allocating vertex. Not enough memory?");
    size_t need = vertex_arena_bytes(length);
    vertex_arena_block *b = g->vertex_arena;
    if (!b || b->size - b->used < need) {
        size_t size = b ? 2 * b->size : VERTEX_ARENA_FIRST;
        g->vertex_arena = b = vertex_arena_block_malloc(size < need ? need : size, b);
    }
    return vertex_arena_put(b, name, length, number);
}

void graph_vertex_arena_pack(graph *g) {
    vertex_arena_block *chain = g->vertex_arena;
    if (!chain || !chain->older) return;
    size_t total = 0;
    for (const vertex_arena_block *b = chain; b; b = b->older) total += b->used;
    vertex_arena_block *packed = vertex_arena_block_malloc(total, nullptr);
    int n = g->vertex_count;
    for (int i = 0; i < n; i++) {
        const vertex *old = g->vertices_by_number[i];
        g->vertices_by_number[i] = vertex_arena_put(packed, old->name, strlen(old->name), i);
    }
    for (int i = 0; i < n; i++)
        g->vertices_by_name[i] = g->vertices_by_number[g->vertices_by_name[i]->number];
    g->vertex_arena = packed;
    vertex_arena_delete(chain);
}

edge *edge_malloc(int u, int v) {
    edge *e = (edge *)malloc(sizeof *e);
    if (!e) tv_fatal("Error allocating edge. Not enough memory?");
    e->u = u;
    e->v = v;
    return e;
}

// Resizes a pointer array to n slots. Zero slots free the array and leave a
// null pointer (realloc may answer a zero size with no block at all).
// Returns false when the resize failed; the old block is then untouched.
// New slots are not set.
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
    if (n < 0) tv_fatal("%s", VERTEX_SET_MESSAGE);
    g->vertices_by_name = nullptr;
    g->vertices_by_number = nullptr;
    if (!resize_slots(&g->vertices_by_name, n) || !resize_slots(&g->vertices_by_number, n))
        tv_fatal("%s", VERTEX_SET_MESSAGE);
    g->vertex_count = n;
    return g->vertices_by_number;
}

edge **graph_edge_malloc(graph *g, int n) {
    if (n < 0) tv_fatal("%s", EDGE_SET_MESSAGE);
    g->edges = nullptr;
    if (!resize_slots(&g->edges, n)) tv_fatal("%s", EDGE_SET_MESSAGE);
    g->edge_count = n;
    return g->edges;
}

void graph_vertex_realloc(graph *g, int n) {
    if (n < 0) tv_fatal("%s", VERTEX_SET_MESSAGE);
    if (!resize_slots(&g->vertices_by_name, n) || !resize_slots(&g->vertices_by_number, n))
        tv_fatal("%s", VERTEX_SET_MESSAGE);
    g->vertex_count = n;
}

edge **graph_edge_realloc(graph *g, int n) {
    if (n < 0) tv_fatal("%s", EDGE_SET_MESSAGE);
    if (!resize_slots(&g->edges, n)) tv_fatal("%s", EDGE_SET_MESSAGE);
    g->edge_count = n;
    return g->edges;
}

void graph_edge_block(graph *g, int n) {
    g->edges = nullptr;
    g->edge_block = nullptr;
    g->edge_count = 0;
    graph_edge_block_resize(g, n);
}

void graph_edge_block_resize(graph *g, int n) {
    if (n < 0) tv_fatal("%s", EDGE_SET_MESSAGE);
    int filled = g->edge_count < n ? g->edge_count : n;
    if (n == 0) {
        free(g->edge_block);
        g->edge_block = nullptr;
    } else {
        edge *grown = (edge *)realloc(g->edge_block, (size_t)n * sizeof(edge));
        if (!grown) tv_fatal("%s", EDGE_SET_MESSAGE);
        g->edge_block = grown;
    }
    if (!resize_slots(&g->edges, n)) tv_fatal("%s", EDGE_SET_MESSAGE);
    for (int i = 0; i < filled; i++) g->edges[i] = &g->edge_block[i];
    g->edge_count = filled;
}

void vertex_delete(vertex *v) { free(v); }

void edge_delete(edge *e) { free(e); }

// Arrays may be null (a network without vertices or edges).
void graph_delete(graph *g) {
    if (!g) return;
    if (g->vertices_by_name && !g->vertex_arena)
        for (int i = 0; i < g->vertex_count; i++) vertex_delete(g->vertices_by_name[i]);
    vertex_arena_delete(g->vertex_arena);
    free(g->vertices_by_name);
    free(g->vertices_by_number);
    if (g->edges && !g->edge_block)
        for (int i = 0; i < g->edge_count; i++) edge_delete(g->edges[i]);
    free(g->edges);
    free(g->edge_block);
    delete g;
}

graph *graph_create(int vertex_count, const char *const *names, int edge_count,
                    const int *endpoints) {
    if (vertex_count < 0 || edge_count < 0)
        tv_fatal("Network with a negative count: %d vertices, %d edges", vertex_count, edge_count);
    tv_owned<graph, graph_delete> owned(graph_malloc());
    graph *g = owned.get();
    // The counts follow the records made, so that a failure releases them.
    graph_vertex_malloc(g, vertex_count);
    g->vertex_count = 0;
    for (int i = 0; i < vertex_count; i++) {
        if (!names[i]) tv_fatal("Vertex %d has no name", i);
        g->vertices_by_name[i] = g->vertices_by_number[i] =
            graph_vertex_new(g, names[i], strlen(names[i]), i);
        g->vertex_count = i + 1;
    }
    graph_edge_block(g, edge_count);
    for (int k = 0; k < edge_count; k++) {
        int u = endpoints[2 * k], v = endpoints[2 * k + 1];
        if (u < 0 || u >= vertex_count || v < 0 || v >= vertex_count)
            tv_fatal("Edge %d names no vertex of the %d: (%d, %d)", k, vertex_count, u, v);
        graph_edge_block_add(g, u, v);
    }
    graph_vertex_arena_pack(g);
    graph_merge_edges(g);
    graph_sort_vertices(g);
    for (int i = 1; i < vertex_count; i++)
        if (strcmp(g->vertices_by_name[i - 1]->name, g->vertices_by_name[i]->name) == 0)
            tv_fatal("Vertex name given twice: %s", g->vertices_by_name[i]->name);
    return owned.release();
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
    if (!scratch) tv_fatal("%s", message);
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
// big-endian number: comparing prefixes orders the names by their first
// eight bytes taken as unsigned, without following the pointers.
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
    if (!items) tv_fatal("%s", VERTEX_SET_MESSAGE);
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
    if (!counts) tv_fatal("%s", EDGE_SET_MESSAGE);
    return counts;
}

// Adds a key to the count table of every pass. O(passes).
static inline void radix_count(const radix_plan *p, int *counts, uint64_t key) {
    for (int q = 0; q < p->passes; q++)
        counts[q * p->size + ((key >> (p->low + q * p->width)) & p->mask)]++;
}

// The sort key of an item: an edge with its key, or a bare key.
static inline uint64_t item_key(const edge_key &k) { return k.key; }
static inline uint64_t item_key(uint64_t k) { return k; }

// One stable counting pass of the digit at shift: src to dst by the digit,
// with the digit's counts given. O(m + count table).
template <typename T>
static void radix_pass(const T *src, T *dst, int m, int shift, uint64_t mask, int *count) {
    int total = 0;
    for (uint64_t d = 0; d <= mask; d++) {
        int c = count[d];
        count[d] = total;
        total += c;
    }
    for (int i = 0; i < m; i++) dst[count[(item_key(src[i]) >> shift) & mask]++] = src[i];
}

// Stable LSD radix sort of keys[0, m) (m >= 1) by the plan, with the counts
// of radix_count, using scratch[0, m); returns the array that holds the
// result. A digit shared by all keys costs no pass. O(m) per pass.
template <typename T>
static T *radix_sort(const radix_plan *p, T *keys, T *scratch, int m, int *counts) {
    T *src = keys, *dst = scratch;
    for (int q = 0; q < p->passes; q++) {
        int *count = counts + q * p->size;
        int shift = p->low + q * p->width;
        if (count[(item_key(src[0]) >> shift) & p->mask] == m) continue;
        radix_pass(src, dst, m, shift, p->mask, count);
        T *t = src;
        src = dst;
        dst = t;
    }
    return src;
}

// Scratch for 2m keys.
static edge_key *edge_keys_malloc(int m) {
    edge_key *keys = (edge_key *)malloc(2 * (size_t)m * sizeof *keys);
    if (!keys) tv_fatal("%s", EDGE_SET_MESSAGE);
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
static int edges_comparison_merge(edge **edges, int m, bool single) {
    stable_sort<edge *, pair_before>(edges, m, EDGE_SET_MESSAGE);
    int kept = 0;
    for (int i = 0; i < m; i++) {
        if (kept > 0 && same_pair(edges[kept - 1], edges[i])) {
            if (single) edge_delete(edges[i]);
        }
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
static int edges_radix_merge(edge **edges, int m, const edge_survey &survey, bool single) {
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
            if (single) edge_delete(sorted[i].e);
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

// Copies the kept edge records of the block, in the order of the edge
// array, into a block of their own and points the array at it: the edges
// in order lie in order in memory (the rows and every later reader of the
// edges walk them in sequence), and the records merged away go. O(m), the
// two blocks held together for the copy.
static void edge_block_in_order(graph *g) {
    int m = g->edge_count;
    if (!g->edge_block || m == 0) return;
    edge *block = (edge *)malloc((size_t)m * sizeof(edge));
    if (!block) tv_fatal("%s", EDGE_SET_MESSAGE);
    for (int i = 0; i < m; i++) block[i] = *g->edges[i];
    for (int i = 0; i < m; i++) g->edges[i] = &block[i];
    free(g->edge_block);
    g->edge_block = block;
}

/* ---- The merge of a block of edges, by their keys alone --------------- */

// The pair keys of edges_radix_merge without the edges: a record of the
// block is its two endpoints, all that the key holds, so the block is
// written anew from the sorted keys. Bits from 1 up: the first end's and
// the second end's distances below max; bit 0: the edge is turned.
struct pair_code {
    int max, bits;
    bool high_first;
};

// The key of the edge (u, v). O(1), no branch on the orientation.
static inline uint64_t pair_key(const pair_code &c, int u, int v) {
    int high = u > v ? u : v, low = u > v ? v : u;
    int a = c.high_first ? high : low, b = c.high_first ? low : high;
    return ((uint64_t)(c.max - a) << c.bits | (uint64_t)(c.max - b)) << 1 | (uint64_t)(a != u);
}

// The edge (u, v) of a pair key, as the edge had it. O(1).
static inline void pair_ends(const pair_code &c, uint64_t key, int *u, int *v) {
    const uint64_t half = ((uint64_t)1 << c.bits) - 1;
    int a = c.max - (int)((key >> 1 >> c.bits) & half), b = c.max - (int)((key >> 1) & half);
    bool turned = (key & 1) != 0;
    *u = turned ? b : a;
    *v = turned ? a : b;
}

// An edge key: max - u above bit 32, max - v below it, so that ascending
// keys are descending (u, v). O(1).
static inline uint64_t edge_code(const pair_code &c, int u, int v) {
    return (uint64_t)(c.max - u) << 32 | (uint64_t)(c.max - v);
}

static inline int edge_code_u(const pair_code &c, uint64_t key) { return c.max - (int)(key >> 32); }
static inline int edge_code_v(const pair_code &c, uint64_t key) {
    return c.max - (int)(key & 0xffffffffu);
}

// Drops the repeats from the keys sorted by pair, keeping the first key of
// each pair, and turns the keys kept into edge keys, keys[0, kept), still
// in pair order; counts the pairs in the rows and, with u_counts, the
// digits of max - u for u_plan. Returns the keys kept. O(m).
static int pair_keys_unique(const pair_code &c, uint64_t *keys, int m, graph_rows *rows,
                            const radix_plan *u_plan, int *u_counts) {
    int kept = 0;
    uint64_t last = 0;
    for (int i = 0; i < m; i++) {
        uint64_t key = keys[i];
        if (i > 0 && (key >> 1) == (last >> 1)) continue;
        last = key;
        int u, v;
        pair_ends(c, key, &u, &v);
        keys[kept] = edge_code(c, u, v);
        if (u_counts) radix_count(u_plan, u_counts, keys[kept]);
        kept++;
        graph_rows_count(rows, u < v ? u : v, u < v ? v : u);
    }
    return kept;
}

// Fills the counted rows from the kept edge keys in pair order, the last
// first: ascending pairs by either end first, so the rows come out
// ascending. O(kept).
static void pair_keys_fill_rows(const pair_code &c, const uint64_t *keys, int kept, graph_rows *rows,
                                int n) {
    std::vector<int> above = graph_rows_place(rows, n);
    for (int i = kept - 1; i >= 0; i--) {
        int u = edge_code_u(c, keys[i]), v = edge_code_v(c, keys[i]);
        graph_rows_put(rows, above.data(), u < v ? u : v, u < v ? v : u);
    }
}

// Writes the block anew from the kept edge keys in their order, into the
// first kept records' room of the key buffer (a record takes a key's 8
// bytes, so the keys at the front are overwritten only once read), which
// is then shrunk to the block and handed to the network: no further
// allocation, and the memory already touched is used again. O(kept).
static void edge_block_from_keys(graph *g, const pair_code &c, tv_block<uint64_t> *buffer,
                                 const uint64_t *keys, int kept) {
    static_assert(sizeof(edge) == sizeof(uint64_t), "an edge record takes a key's room");
    if (!resize_slots(&g->edges, kept)) tv_fatal("%s", EDGE_SET_MESSAGE);
    edge *records = (edge *)buffer->get();
    for (int i = 0; i < kept; i++) {
        uint64_t key = keys[i];
        records[i].u = edge_code_u(c, key);
        records[i].v = edge_code_v(c, key);
    }
    // shrinking keeps the block where it is, or moves it whole; the old
    // block goes only now: released before the sort, repeated loads
    // measured several times the page faults and ran slower
    edge *block = (edge *)realloc(buffer->get(), (size_t)kept * sizeof(edge));
    if (block) buffer->release();
    else block = (edge *)buffer->release();
    for (int i = 0; i < kept; i++) g->edges[i] = &block[i];
    free(g->edge_block);
    g->edge_block = block;
    g->edge_count = kept;
}

// The radix merge of a block of edges with endpoints 0 .. max, max below the
// vertex count: the edges' keys alone are sorted (8 bytes each), the
// repeats dropped while the rows are
// counted, the rows filled from the keys in pair order, and the block
// written anew in descending (u, v) order, the order and the orientations
// of edges_radix_merge, in the key buffer. Returns the edges kept. O(m)
// per digit; 16 bytes per edge for the keys, of which the block keeps 8,
// and the rows.
static int edge_block_radix_merge(graph *g, const edge_survey &survey) {
    int m = g->edge_count, n = g->vertex_count;
    pair_code c = {survey.max, bit_width(survey.max), survey.descending >= survey.ascending};
    bool all_normal = (c.high_first ? survey.ascending : survey.descending) == 0;
    radix_plan plan = radix_plan_make(1, 2 * c.bits);
    tv_block<uint64_t> owned_keys((uint64_t *)malloc(2 * (size_t)m * sizeof(uint64_t)));
    if (!owned_keys) tv_fatal("%s", EDGE_SET_MESSAGE);
    uint64_t *keys = owned_keys.get();
    tv_block<int> counts(radix_counts(&plan));
    for (int i = 0; i < m; i++) {
        keys[i] = pair_key(c, g->edges[i]->u, g->edges[i]->v);
        radix_count(&plan, counts.get(), keys[i]);
    }
    uint64_t *sorted = radix_sort(&plan, keys, keys + m, m, counts.get());
    counts.reset();
    uint64_t *scratch = sorted == keys ? keys + m : keys;
    // edges of both orientations: in pair order a stable sort by max - u
    // alone puts them in (u, v) order (see edges_radix_merge)
    radix_plan u_plan = radix_plan_make(32, c.bits);
    tv_block<int> u_counts(all_normal ? nullptr : radix_counts(&u_plan));
    int kept = 0;
    tv_allocating("edge set", [&] {
        graph_rows_begin(&g->rows, n);
        kept = pair_keys_unique(c, sorted, m, &g->rows, &u_plan, u_counts.get());
        pair_keys_fill_rows(c, sorted, kept, &g->rows, n);
        graph_rows_end(&g->rows, n);
    });
    if (!all_normal) sorted = radix_sort(&u_plan, sorted, scratch, kept, u_counts.get());
    edge_block_from_keys(g, c, &owned_keys, sorted, kept);
    return kept;
}

// Radix merge for non-negative endpoints and arrays long enough to gain
// from it, the comparison merge otherwise; the array is trimmed to the
// edges kept.
int graph_merge_edges(graph *g) {
    int m = g->edge_count;
    edge_survey survey = {-1, 0, 0};
    if (m >= RADIX_MIN_EDGES) survey = edges_survey(g->edges, m);
    if (g->edge_block && survey.max >= 0 && survey.max < g->vertex_count)
        return m - edge_block_radix_merge(g, survey);
    // edges of a block stay in it; others are released one by one
    bool single = !g->edge_block;
    int kept = survey.max >= 0 ? edges_radix_merge(g->edges, m, survey, single)
                               : edges_comparison_merge(g->edges, m, single);
    if (!resize_slots(&g->edges, kept)) tv_fatal("%s", EDGE_SET_MESSAGE);
    g->edge_count = kept;
    edge_block_in_order(g);
    graph_rows_build(&g->rows, g->vertex_count, g->edges, kept, true);
    return m - kept;
}

// The rows are part of the network's one form, built with its edges; the
// const is cast away only to build them late for a network built record by
// record, which its maker still holds alone.
const graph_rows *graph_rows_of(const graph *g) {
    if (!g->rows.built) {
        graph *own = const_cast<graph *>(g);
        int n = own->vertex_count;
        if (!graph_rows_build(&own->rows, n, own->edges, own->edge_count, false))
            tv_fatal("Network with an edge whose endpoint is no vertex of its %d", n);
    }
    return &g->rows;
}

/* ---- Lookups and comparisons ------------------------------------------- */

// Binary search of the sorted vertices_by_name: O(log n) comparisons with
// the name as given; allocates nothing.
int graph_find_vertex_number(const graph *g, const char *name) {
    int lo = 0, hi = g->vertex_count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = strcmp(g->vertices_by_name[mid]->name, name);
        if (c > 0) lo = mid + 1;
        else if (c < 0) hi = mid - 1;
        else return g->vertices_by_name[mid]->number;
    }
    return -1;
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
