// Exact incremental scoring of exchanges and moves of images; see the
// header for the rules of loops and repeated pairs.
#include "score/move_score.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "score/carrier.h"
#include "net/graph.h"
#include "base/error.h"
#include "base/owner.h"

[[noreturn]] static void move_fail(void) {
    tv_fatal("Error allocating local search space. Not enough memory?");
}

static void *move_alloc(size_t count, size_t size) {
    void *p = calloc(count ? count : 1, size);
    if (!p) move_fail();
    return p;
}

// For every entry (u, w) of the symmetric rows the position of the entry
// (w, u). The rows are ascending, so the entries (u, w) with u below w come
// to row w in the order of its neighbours below w: one cursor per row.
// O(n + entries), n ints of scratch.
static std::vector<int> rows_twins(const graph_rows *rows, int n) {
    return tv_allocating("local search space", [rows, n] {
        std::vector<int> twins(rows->neighbors.size());
        std::vector<int> below(rows->starts.begin(), rows->starts.end() - 1);
        const int *neighbors = rows->neighbors.data();
        for (int u = 0; u < n; u++)
            for (int p = rows->splits[u]; p < rows->starts[u + 1]; p++) {
                int q = below[neighbors[p]]++;
                twins[p] = q;
                twins[q] = p;
            }
        return twins;
    });
}

move_graphs *move_graphs_create(const graph *source, const graph *target) {
    const graph_rows *s = graph_rows_of(source), *t = graph_rows_of(target);
    tv_owned<move_graphs, move_graphs_delete> g(
        tv_allocating("local search space", [] { return new move_graphs(); }));
    g->source_count = source->vertex_count;
    g->target_count = target->vertex_count;
    g->source_pairs = s->pair_count;
    g->target_pairs = t->pair_count;
    g->source_starts = s->starts.data();
    g->source_neighbors = s->neighbors.data();
    g->twins = rows_twins(s, source->vertex_count);
    g->source_twins = g->twins.data();
    g->source_max_degree = s->max_degree;
    g->source_loops = s->loops.data();
    g->target_starts = t->starts.data();
    g->target_neighbors = t->neighbors.data();
    g->target_loops = t->loops.data();
    return g.release();
}

void move_graphs_delete(move_graphs *g) { delete g; }

// True when the ascending array holds key: a binary search whose steps
// are conditional moves, not branches. O(log n).
static inline bool sorted_holds(const int *first, int n, int key) {
    if (n <= 0) return false;
    while (n > 1) {
        int half = n / 2;
        first = first[half] <= key ? first + half : first;
        n -= half;
    }
    return *first == key;
}

// True when b is in row a. O(log deg_H(a)).
static inline bool row_holds(const move_graphs *g, int a, int b) {
    int begin = g->target_starts[a];
    return sorted_holds(g->target_neighbors + begin, g->target_starts[a + 1] - begin, b);
}

bool move_graphs_adjacent(const move_graphs *g, int a, int b) {
    int da = g->target_starts[a + 1] - g->target_starts[a];
    int db = g->target_starts[b + 1] - g->target_starts[b];
    return da <= db ? row_holds(g, a, b) : row_holds(g, b, a);
}

/* ---- State ------------------------------------------------------------- */

// A target vertex whose row is at most this many times the source row
// under test (plus a few) has its neighbours marked, a walk through memory
// that stays in the cache; the row of a hub is searched instead, once for
// each source neighbour (a hub's row is met often, and stays cached).
static const int MARK_FACTOR = 3;
static const size_t CACHE_LINE = 64;
static const int MARK_EXTRA = 16;

move_state *move_state_malloc(const move_graphs *g) {
    // Every move writes the record's counts: each worker's record gets cache
    // lines of its own, so that no two workers ever write the same line
    // (sharing one made the local search a quarter slower at 8 threads).
    size_t size = (sizeof(move_state) + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE;
    tv_owned<move_state, move_state_delete> s((move_state *)aligned_alloc(CACHE_LINE, size));
    if (!s) move_fail();
    memset(s.get(), 0, size);
    s->g = g;
    s->inverse = (int *)move_alloc((size_t)g->target_count, sizeof(int));
    s->image_neighbors = (int *)move_alloc((size_t)g->target_count, sizeof(int));
    s->conserved_at = (int *)move_alloc((size_t)g->source_count, sizeof(int));
    s->kept = (uint64_t *)move_alloc((size_t)g->source_starts[g->source_count] / 64 + 1,
                                     sizeof(uint64_t));
    s->next = (unsigned char *)move_alloc(2 * (size_t)g->source_max_degree, 1);
    s->marks = (uint16_t *)move_alloc((size_t)g->target_count, sizeof(uint16_t));
    s->mark = 0;
    return s.release();
}

void move_state_delete(move_state *s) {
    if (!s) return;
    free(s->inverse);
    free(s->image_neighbors);
    free(s->conserved_at);
    free(s->kept);
    free(s->next);
    free(s->marks);
    free(s);
}

static bool kept_bit(const uint64_t *kept, int p) { return (kept[p >> 6] >> (p & 63)) & 1; }

static void kept_flip(uint64_t *kept, int p) { kept[p >> 6] ^= (uint64_t)1 << (p & 63); }

// Marks every neighbour of target vertex y with a new mark and returns it;
// the marks are cleared only when the 16-bit counter wraps, once in 65535
// calls. O(deg_H(y)).
static unsigned mark_row(move_state *s, int y) {
    if (++s->mark > 0xffff) {
        memset(s->marks, 0, (size_t)s->g->target_count * sizeof(uint16_t));
        s->mark = 1;
    }
    const move_graphs *g = s->g;
    for (int q = g->target_starts[y]; q < g->target_starts[y + 1]; q++)
        s->marks[g->target_neighbors[q]] = (uint16_t)s->mark;
    return s->mark;
}

// The states that the pairs of source vertex u would have with u at target
// vertex y, written to out (one per row entry); the entry of the neighbour
// `skip` keeps its state, and the state it has is left in *shared. Returns
// the number of the others that would be conserved. O(deg_G(u) +
// deg_H(y)) for a row small enough to mark, else O(deg_G(u)) hash tests.
static int conserved_if_at(move_state *s, int u, int y, int skip, unsigned char *out,
                           int *shared) {
    const move_graphs *g = s->g;
    const int begin = g->source_starts[u], end = g->source_starts[u + 1];
    const int *neighbors = g->source_neighbors, *map = s->map;
    int degree_y = g->target_starts[y + 1] - g->target_starts[y];
    int count = 0;
    if (degree_y <= MARK_FACTOR * (end - begin) + MARK_EXTRA) {
        const unsigned m = mark_row(s, y);
        for (int p = begin; p < end; p++) {
            unsigned char a = s->marks[map[neighbors[p]]] == m;
            out[p - begin] = a;
            count += a;
        }
    } else {
        for (int p = begin; p < end; p++) {
            unsigned char a = row_holds(g, y, map[neighbors[p]]);
            out[p - begin] = a;
            count += a;
        }
    }
    if (skip >= 0) {
        int k = (int)(std::lower_bound(neighbors + begin, neighbors + end, skip) - neighbors);
        if (k < end && neighbors[k] == skip) {
            count -= out[k - begin];
            out[k - begin] = kept_bit(s->kept, k);
            *shared = out[k - begin];
        }
    }
    return count;
}

void move_state_load(move_state *s, const carrier *c, int *map) {
    const move_graphs *g = s->g;
    int n_g = g->source_count, n_h = g->target_count;
    s->c = c;
    s->map = map;
    for (int k = 0; k < n_h; k++) s->inverse[map[k]] = k;
    memset(s->image_neighbors, 0, (size_t)n_h * sizeof(int));
    memset(s->kept, 0, ((size_t)g->source_starts[n_g] / 64 + 1) * sizeof(uint64_t));
    int conserved2 = 0, induced2 = 0, loops_conserved = 0, loops_induced = 0;
    double node_sum = 0.0;
    for (int i = 0; i < n_g; i++) {
        int x = map[i];
        for (int p = g->target_starts[x]; p < g->target_starts[x + 1]; p++)
            s->image_neighbors[g->target_neighbors[p]]++;
        loops_induced += g->target_loops[x];
        loops_conserved += g->source_loops[i] & g->target_loops[x];
        int unused = 0;
        s->conserved_at[i] = conserved_if_at(s, i, x, -1, s->next, &unused);
        for (int p = g->source_starts[i]; p < g->source_starts[i + 1]; p++)
            if (s->next[p - g->source_starts[i]]) kept_flip(s->kept, p);
        conserved2 += s->conserved_at[i];
        node_sum += carrier_similarity(c, i, x);
    }
    for (int i = 0; i < n_g; i++) induced2 += s->image_neighbors[map[i]];
    s->conserved = conserved2 / 2 + loops_conserved;
    s->induced = induced2 / 2 + loops_induced;
    s->node_sum = c->use_node_score ? node_sum : 0.0;
}

static int degree(const move_graphs *g, int u) {
    return g->source_starts[u + 1] - g->source_starts[u];
}

// Source vertex i trades images with source vertex j. Their own pair keeps
// its state, so it is left out of both sums.
static move_delta delta_exchange(move_state *s, int i, int j) {
    const move_graphs *g = s->g;
    int x = s->map[i], y = s->map[j];
    int shared = 0;
    int after = conserved_if_at(s, i, y, j, s->next, &shared) +
                conserved_if_at(s, j, x, i, s->next + degree(g, i), &shared);
    int before = s->conserved_at[i] + s->conserved_at[j] - 2 * shared;
    int loops = (g->source_loops[i] - g->source_loops[j]) * (g->target_loops[y] - g->target_loops[x]);
    move_delta d = {after - before + loops, 0, 0.0};
    if (s->c->use_node_score)
        d.node = (double)carrier_similarity(s->c, i, y) + carrier_similarity(s->c, j, x) -
                 carrier_similarity(s->c, i, x) - carrier_similarity(s->c, j, y);
    return d;
}

// Source vertex i leaves its image x for the target vertex y that is no
// image: x's pairs to images stop being induced, y's start (but the pair
// {x, y}, whose end x is no image any more).
static move_delta delta_move(move_state *s, int i, int y) {
    const move_graphs *g = s->g;
    int x = s->map[i];
    int shared = 0;
    int after = conserved_if_at(s, i, y, -1, s->next, &shared);
    int loops = g->source_loops[i] * (g->target_loops[y] - g->target_loops[x]);
    int between = s->image_neighbors[y] - move_graphs_adjacent(g, x, y);
    move_delta d = {after - s->conserved_at[i] + loops,
                    between + g->target_loops[y] - s->image_neighbors[x] - g->target_loops[x], 0.0};
    if (s->c->use_node_score)
        d.node = (double)carrier_similarity(s->c, i, y) - carrier_similarity(s->c, i, x);
    return d;
}

move_delta move_state_delta(move_state *s, int i, int j) {
    if (j < s->g->source_count) return delta_exchange(s, i, j);
    return delta_move(s, i, s->map[j]);
}

// Gives the pairs of source vertex u the states in next (one per row
// entry), at both ends of each pair, and moves the conserved counts of u
// and its neighbours with them. O(deg_G(u)).
static void settle_row(move_state *s, int u, const unsigned char *next) {
    const move_graphs *g = s->g;
    const int begin = g->source_starts[u], end = g->source_starts[u + 1];
    int change = 0;
    for (int p = begin; p < end; p++) {
        int d = (int)next[p - begin] - (int)kept_bit(s->kept, p);
        if (d == 0) continue;
        kept_flip(s->kept, p);
        kept_flip(s->kept, g->source_twins[p]);
        s->conserved_at[g->source_neighbors[p]] += d;
        change += d;
    }
    s->conserved_at[u] += change;
}

// Adds step to the image-neighbour count of every neighbour of x.
static void shift_image_neighbors(move_state *s, int x, int step) {
    const move_graphs *g = s->g;
    for (int p = g->target_starts[x]; p < g->target_starts[x + 1]; p++)
        s->image_neighbors[g->target_neighbors[p]] += step;
}

void move_state_apply(move_state *s, int i, int j, const move_delta *d) {
    int x = s->map[i], y = s->map[j];
    settle_row(s, i, s->next);
    if (j < s->g->source_count) {
        settle_row(s, j, s->next + degree(s->g, i));
    } else {
        shift_image_neighbors(s, x, -1);
        shift_image_neighbors(s, y, +1);
    }
    s->map[i] = y;
    s->map[j] = x;
    s->inverse[y] = i;
    s->inverse[x] = j;
    s->conserved += d->conserved;
    s->induced += d->induced;
    s->node_sum += d->node;
}

static double ratio(double a, double b) { return b > 0.0 ? a / b : 0.0; }

double move_state_score(const move_state *s, const move_delta *d) {
    double conserved = s->conserved + d->conserved;
    double induced = s->induced + d->induced;
    double pairs = s->g->source_pairs;
    double edge;
    if (s->c->edge_measure == 0) edge = ratio(conserved, pairs);
    else if (s->c->edge_measure == 1) edge = ratio(conserved, induced);
    else edge = ratio(conserved, pairs + induced - conserved);
    if (!s->c->use_node_score) return edge;
    double alpha = s->c->alpha;
    double n_g = s->g->source_count;
    return alpha * edge + (1.0 - alpha) * ratio(s->node_sum + d->node, n_g);
}
