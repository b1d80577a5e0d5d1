// Seed-and-extend construction of a map. The value of placing source vertex
// u at target vertex y is the number of u's placed neighbours whose images
// are adjacent to y, plus the similarity of the pair (weighted as the score
// weighs it), less a small penalty for unlike degree ranks that only breaks
// ties, less a penalty for unlike neighbourhoods (the degree ranks of the
// best-connected neighbours) that also only breaks ties, plus a smaller
// random jitter that makes every member different. The neighbourhood
// counts where degrees alone say little, as in networks without hubs.
#include "search/greedy_start.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "score/carrier.h"
#include "align/alignment.h"
#include "base/error.h"
#include "base/owner.h"
#include "base/stop.h"

// Targets looked at for a seed: drawn in proportion to their degree, so
// that hubs are seeded on hubs.
static const int SEED_SAMPLES = 64;
static const double JITTER = 1e-3;
// First seeds tried, placements of the extension that judges each, and the
// reach (in the degree order of the targets) of a seed's partner.
static const int SEED_TRIALS = 12;
static const int TRIAL_PLACEMENTS = 100;
// Neighbours in a vertex's signature, and the weight of the signatures'
// difference (0 .. 1) in the value of a pair when degrees tell little.
static const int SIGNATURE_SIZE = 8;
static const double SIGNATURE_WEIGHT = 0.4;
static const double SIGNATURE_JITTER = 0.02;
// Degrees tell little when both networks' degrees spread no more than
// this many times their mean (variance / mean: about 1 for networks
// without hubs, whose degrees are near Poisson; 5 to 25 for the
// heavy-tailed networks of interactions).
static const double HUBLESS_DISPERSION = 2.0;
static const int DEGREE_REACH = 8;
// While the tallies of all targets fit in the cache of one processor
// (this many bytes), walking rows costs little and the build walks them
// all (see tally_images); with more targets every walked entry reaches
// memory, and the build searches where that pays.
static const size_t TALLY_CACHE = 1 << 20;

// The tally of a target vertex that is an image.
static const int USED = -1;

// For every degree d from 0 to the largest plus 1, the number of vertices
// of larger degree. O(n + largest degree).
static std::vector<int> degrees_above(const int *starts, int n) {
    int most = 0;
    for (int v = 0; v < n; v++) most = std::max(most, starts[v + 1] - starts[v]);
    std::vector<int> above((size_t)most + 2, 0);
    for (int v = 0; v < n; v++) above[(size_t)(starts[v + 1] - starts[v])]++;
    // above[d] holds the count of degree d; turn it into the count above d
    int larger = 0;
    for (int d = most + 1; d >= 0; d--) {
        int here = above[(size_t)d];
        above[(size_t)d] = larger;
        larger += here;
    }
    return above;
}

// The signature of every vertex of one network: the degree ranks (the
// number of vertices of larger degree) of its SIGNATURE_SIZE
// best-connected neighbours in ascending order, n where it has fewer.
// O(m log SIGNATURE_SIZE).
static std::vector<int> signatures(const int *starts, const int *neighbors, int n,
                                   const int *above) {
    std::vector<int> sig((size_t)n * SIGNATURE_SIZE);
    int top[SIGNATURE_SIZE];
    for (int v = 0; v < n; v++) {
        int kept = 0;
        for (int p = starts[v]; p < starts[v + 1]; p++) {
            int w = neighbors[p];
            int q = above[starts[w + 1] - starts[w]];
            if (kept < SIGNATURE_SIZE) {
                top[kept++] = q;
                std::push_heap(top, top + kept);
            } else if (q < top[0]) {
                std::pop_heap(top, top + kept);
                top[kept - 1] = q;
                std::push_heap(top, top + kept);
            }
        }
        std::sort_heap(top, top + kept);
        int *row = sig.data() + (size_t)v * SIGNATURE_SIZE;
        for (int k = 0; k < SIGNATURE_SIZE; k++) row[k] = k < kept ? top[k] : n;
    }
    return sig;
}

// Variance over mean of the degrees of the rows; 0 without edges. O(n).
static double degree_dispersion(const int *starts, int n) {
    if (n == 0) return 0.0;
    double sum = 0.0, squares = 0.0;
    for (int v = 0; v < n; v++) {
        double d = starts[v + 1] - starts[v];
        sum += d;
        squares += d * d;
    }
    double mean = sum / n;
    return mean > 0.0 ? (squares / n - mean * mean) / mean : 0.0;
}

// One worker's scratch, sized for the networks of g.
static greedy_space greedy_space_make(const move_graphs *g) {
    size_t n_g = (size_t)g->source_count, n_h = (size_t)g->target_count;
    size_t row = (size_t)g->source_max_degree + 1;
    greedy_space s;
    s.placed_count.resize(n_g);
    s.bucket_next.resize(n_g);
    s.bucket_prev.resize(n_g);
    s.bucket_head.resize(row);
    s.tally.resize(n_h);
    s.candidates.resize(n_h);
    s.images.resize(row);
    return s;
}

// The record without its scratch: the similarity's worth, the targets by
// degree, the degree ranks and, for networks without hubs, the signatures.
// O(n log n + m).
static void greedy_start_fill(greedy_start *gs, const move_graphs *g, const carrier *c) {
    gs->graphs = g;
    gs->c = c;
    if (c->use_node_score) {
        // One conserved pair is worth alpha / (source pairs) of the score, a
        // pair of similarity 1 (1 - alpha) / n_G.
        double pairs = g->source_pairs > 0 ? g->source_pairs : 1;
        double n_g = g->source_count > 0 ? g->source_count : 1;
        gs->similarity_weight = c->alpha > 0.0f ? (1.0 - c->alpha) / c->alpha * pairs / n_g : 1e6;
    }
    int n_h = g->target_count;
    gs->targets_by_degree.resize((size_t)n_h);
    for (int y = 0; y < n_h; y++) gs->targets_by_degree[(size_t)y] = y;
    const int *starts = g->target_starts;
    std::stable_sort(gs->targets_by_degree.begin(), gs->targets_by_degree.end(),
                     [starts](int a, int b) {
                         return starts[a + 1] - starts[a] > starts[b + 1] - starts[b];
                     });
    gs->source_above = degrees_above(g->source_starts, g->source_count);
    gs->target_above = degrees_above(g->target_starts, g->target_count);
    // In heavy-tailed networks the degree ranks place the hubs, and the
    // neighbourhoods of a source drawn from a larger target differ too much
    // from their partners' to help; without hubs they tell vertices apart.
    if (degree_dispersion(g->source_starts, g->source_count) < HUBLESS_DISPERSION &&
        degree_dispersion(g->target_starts, g->target_count) < HUBLESS_DISPERSION) {
        gs->signature_weight = SIGNATURE_WEIGHT;
        gs->source_signature = signatures(g->source_starts, g->source_neighbors,
                                          g->source_count, gs->source_above.data());
        gs->target_signature = signatures(g->target_starts, g->target_neighbors,
                                          g->target_count, gs->target_above.data());
    }
}

greedy_start *greedy_start_create(const move_graphs *g, const carrier *c, int thread_count) {
    return tv_allocating("greedy start space", [&] {
        std::unique_ptr<greedy_start> gs(new greedy_start);
        greedy_start_fill(gs.get(), g, c);
        bool cached = (size_t)g->target_count * sizeof(int) <= TALLY_CACHE;
        gs->search_least = cached ? INT64_MAX : 0;
        for (int t = 0; t < std::max(1, thread_count); t++)
            gs->spaces.push_back(greedy_space_make(g));
        return gs.release();
    });
}

void greedy_start_delete(greedy_start *gs) { delete gs; }

/* ---- Unplaced source vertices in lists by their placed neighbours -------- */

struct build {
    greedy_start *gs;
    greedy_space *s;
    const move_graphs *g;
    tv_rng *r;
    int *image;          // the map: image of each source vertex, -1 while unplaced
    int top;             // no list above this one holds a vertex
    double similarity_weight;   // that of gs, or 0 for a build from the networks alone
    int64_t searches;    // rows searched for candidates so far (see search_rows)
    int64_t searched;    // candidates searched for
};

static void bucket_unlink(build *b, int u) {
    greedy_space *s = b->s;
    int prev = s->bucket_prev[u], next = s->bucket_next[u];
    if (prev >= 0) s->bucket_next[prev] = next;
    else s->bucket_head[s->placed_count[u]] = next;
    if (next >= 0) s->bucket_prev[next] = prev;
}

static void bucket_link(build *b, int u) {
    greedy_space *s = b->s;
    int k = s->placed_count[u];
    s->bucket_prev[u] = -1;
    s->bucket_next[u] = s->bucket_head[k];
    if (s->bucket_head[k] >= 0) s->bucket_prev[s->bucket_head[k]] = u;
    s->bucket_head[k] = u;
    if (k > b->top) b->top = k;
}

// The unplaced vertex with the most placed neighbours (at least one), or -1.
static int bucket_pop(build *b) {
    greedy_space *s = b->s;
    while (b->top > 0 && s->bucket_head[b->top] < 0) b->top--;
    if (b->top == 0) return -1;
    int u = s->bucket_head[b->top];
    bucket_unlink(b, u);
    return u;
}

/* ---- Choices ------------------------------------------------------------- */

// The vertex owning row entry p of the rows with the given starts. O(log n).
static int row_owner(const int *starts, int n, int p) {
    return (int)(std::upper_bound(starts, starts + n + 1, p) - starts) - 1;
}

// An unplaced source vertex for a new seed, drawn in proportion to degree
// (uniformly without pairs); any unplaced one when the draws keep missing.
static int seed_source(build *b) {
    const move_graphs *g = b->g;
    int entries = g->source_starts[g->source_count];
    for (int tries = 0; entries > 0 && tries < 32; tries++) {
        int u = row_owner(g->source_starts, g->source_count,
                          (int)tv_rng_below(b->r, (uint32_t)entries));
        if (b->image[u] < 0) return u;
    }
    int start = (int)tv_rng_below(b->r, (uint32_t)g->source_count);
    for (int k = 0; k < g->source_count; k++) {
        int u = (start + k) % g->source_count;
        if (b->image[u] < 0) return u;
    }
    return -1;
}

// The ranks of the target vertices (by descending degree) where the partner
// of source vertex u is looked for: from u's own rank among the source
// vertices to that rank scaled up by n_H / n_G. A source network drawn from
// a larger one keeps its hubs more often than the rest, so its hubs are
// the target's hubs, though of larger degree; ranks compare them where
// degrees would not. [*low, *high).
static void rank_window(const build *b, int u, int64_t *low, int64_t *high) {
    const move_graphs *g = b->g;
    int du = g->source_starts[u + 1] - g->source_starts[u];
    int64_t first = b->gs->source_above[du];
    int64_t end = du > 0 ? b->gs->source_above[du - 1] : g->source_count;
    *low = first;
    *high = std::max(first + 1, end * g->target_count / std::max(1, g->source_count));
}

// How unlike the signatures of source vertex u and target vertex y are,
// 0 .. 1: for each entry, how far the target rank lies outside the window
// of ranks that the source rank allows (see rank_window: from the same
// rank to that rank scaled up by n_H / n_G), as a share of n_H, averaged.
// O(SIGNATURE_SIZE).
static double signature_gap(const build *b, int u, int y) {
    const greedy_start *gs = b->gs;
    const int *a = gs->source_signature.data() + (size_t)u * SIGNATURE_SIZE;
    const int *c = gs->target_signature.data() + (size_t)y * SIGNATURE_SIZE;
    int64_t n_g = std::max(1, b->g->source_count), n_h = b->g->target_count;
    int64_t sum = 0;
    for (int k = 0; k < SIGNATURE_SIZE; k++) {
        int64_t low = a[k], high = a[k] * n_h / n_g;
        sum += c[k] < low ? low - c[k] : c[k] > high ? c[k] - high : 0;
    }
    return (double)sum / ((double)SIGNATURE_SIZE * (double)std::max<int64_t>(1, n_h));
}

static double pair_value(const build *b, int u, int y, int tally) {
    const move_graphs *g = b->g;
    int64_t low, high;
    rank_window(b, u, &low, &high);
    int dy = g->target_starts[y + 1] - g->target_starts[y];
    int64_t first = b->gs->target_above[dy];
    int64_t end = dy > 0 ? b->gs->target_above[dy - 1] : g->target_count;
    double gap = (double)std::max<int64_t>(0, std::max(first - high, low - end));
    double value = tally - 0.5 * gap / (gap + (double)high + 1.0) + JITTER * tv_rng_unit(b->r);
    // Where signatures count, the jitter is as large as a fiftieth of their
    // weight, so that members still differ where signatures nearly agree.
    if (b->gs->signature_weight > 0.0)
        value -= b->gs->signature_weight * (signature_gap(b, u, y) -
                                            SIGNATURE_JITTER * tv_rng_unit(b->r));
    if (b->similarity_weight > 0.0)
        value += b->similarity_weight * carrier_similarity(b->gs->c, u, y);
    return value;
}

// A free target vertex drawn uniformly; found by a scan from a random
// place when a few draws meet only images.
static int free_target(build *b) {
    int n_h = b->g->target_count;
    for (int tries = 0; tries < 16; tries++) {
        int y = (int)tv_rng_below(b->r, (uint32_t)n_h);
        if (b->s->tally[(size_t)y] != USED) return y;
    }
    int start = (int)tv_rng_below(b->r, (uint32_t)n_h);
    for (int k = 0; k < n_h; k++) {
        int y = (start + k) % n_h;
        if (b->s->tally[(size_t)y] != USED) return y;
    }
    return -1;
}

// The free target most similar to u, or -1 when no free target has a
// similarity above 0. O(n_H) with the dense matrix, O(scored targets of u)
// with sparse rows.
static int similar_target(const build *b, int u) {
    const carrier *c = b->gs->c;
    int best = -1;
    float best_value = 0.0f;
    if (c->node_similarity) {
        const float *row = c->node_similarity + (int64_t)u * c->target_count;
        for (int y = 0; y < c->target_count; y++)
            if (row[y] > best_value && b->s->tally[(size_t)y] != USED) {
                best = y;
                best_value = row[y];
            }
    } else if (c->sparse_similarity) {
        const similarity *sim = c->sparse_similarity;
        for (int k = sim->row_starts[u]; k < sim->row_starts[u + 1]; k++) {
            const similarity_bucket *e = similarity_bucket_at(sim, (unsigned)k);
            for (int slot = 0; slot < SIMILARITY_BUCKET; slot++) {
                int y = e->target[slot];
                if (y >= 0 && e->value[slot] > best_value && b->s->tally[(size_t)y] != USED) {
                    best = y;
                    best_value = e->value[slot];
                }
            }
        }
    }
    return best;
}

// A free target for a seed: the best of a few drawn in proportion to their
// degree and a few drawn uniformly, and with node scores the free target
// most similar to u.
static int seed_target(build *b, int u) {
    const move_graphs *g = b->g;
    int entries = g->target_starts[g->target_count];
    int best = b->similarity_weight > 0.0 ? similar_target(b, u) : -1;
    double best_value = best >= 0 ? pair_value(b, u, best, 0) : 0.0;
    for (int k = 0; k < SEED_SAMPLES; k++) {
        int y = -1;
        if (entries > 0 && k % 2 == 0) {
            y = row_owner(g->target_starts, g->target_count,
                          (int)tv_rng_below(b->r, (uint32_t)entries));
            if (b->s->tally[(size_t)y] == USED) continue;
        } else {
            y = free_target(b);
        }
        double value = pair_value(b, u, y, 0);
        if (best < 0 || value > best_value) {
            best = y;
            best_value = value;
        }
    }
    return best;
}

// A tally at or above this marks a candidate whose count is complete (see
// tally_images); as unsigned, the mark of an image is above it too.
static const int COMPLETE = 1 << 30;

static int row_length(const move_graphs *g, int x) {
    return g->target_starts[x + 1] - g->target_starts[x];
}

// Adds one to the tally of every free neighbour of target vertex x whose
// count is not complete; those met for the first time join the candidates
// (*count of them so far). O(deg_H(x)).
static void tally_row(build *b, int x, int *count) {
    const move_graphs *g = b->g;
    int *tally = b->s->tally.data(), *candidates = b->s->candidates.data();
    for (int q = g->target_starts[x]; q < g->target_starts[x + 1]; q++) {
        int y = g->target_neighbors[q];
        int t = tally[y];
        if ((unsigned)t >= (unsigned)COMPLETE) continue;
        if (t == 0) candidates[(*count)++] = y;
        tally[y] = t + 1;
    }
}

// Adds the free neighbours of x not met before to the candidates, with
// tally 1. O(deg_H(x)).
static void meet_row(build *b, int x, int *count) {
    const move_graphs *g = b->g;
    int *tally = b->s->tally.data(), *candidates = b->s->candidates.data();
    for (int q = g->target_starts[x]; q < g->target_starts[x + 1]; q++) {
        int y = g->target_neighbors[q];
        if (tally[y] != 0) continue;
        candidates[(*count)++] = y;
        tally[y] = 1;
    }
}

// Adds to the tally of candidates from .. count-1 one for each of the rows
// of images[r .. k-1] that holds it, and marks their counts complete;
// *best is the largest count so far, and a candidate is left as soon as
// the rows not searched yet could no longer raise it to *best (it cannot
// be chosen then, and its count stays short). O(candidates (k - r)
// log(row length)) at most; the searched rows are few and stay in the
// cache.
static void search_rows(build *b, const int *images, int r, int k, int from, int count,
                        int *best) {
    b->searched += count - from;
    const move_graphs *g = b->g;
    int *tally = b->s->tally.data();
    const int *candidates = b->s->candidates.data();
    for (int i = from; i < count; i++) {
        int y = candidates[i], t = tally[y];
        int h = r;
        for (; h < k && t + (k - h) >= *best; h++) {
            const int *row = g->target_neighbors + g->target_starts[images[h]];
            t += std::binary_search(row, row + row_length(g, images[h]), y);
        }
        tally[y] = t | COMPLETE;
        *best = std::max(*best, t);
        b->searches += h - r;
    }
}

// What searching a row for one candidate costs, in walked row entries (a
// walked entry reaches a random place of the tallies; a search stays in
// one cached row).
static const int SEARCH_COST = 2;
// The searches per candidate assumed before the build has searched: most
// candidates are left after a miss or two once a good one is found, but
// where the build has gone wrong no candidate is good and each is
// searched in all rows, which the build's own count then shows.
static const int SEARCHES_AT_FIRST = 2;
static const int SEARCHES_PRIOR_WEIGHT = 64;

// Whether meeting the next row (`next` entries) and searching the `later`
// rows for what it brings costs less than walking all `rest` entries of
// the rows left, the next one among them; the searches per candidate are
// taken as the build has found them so far.
static bool searching_pays(const build *b, int64_t next, int64_t later, int64_t rest) {
    double per_candidate = (double)(b->searches + SEARCHES_AT_FIRST * SEARCHES_PRIOR_WEIGHT) /
                           (double)(b->searched + SEARCHES_PRIOR_WEIGHT);
    double searches = std::min((double)later, per_candidate);
    return (double)next * (1.0 + searches * SEARCH_COST) < (double)rest;
}

// Tallies the candidates next to the k images (distinct target vertices):
// the free neighbours of the images, each with the number of images it is
// adjacent to, and returns their count. Where the rows differ much in
// length (and `may_search`), the shortest rows are walked first and the
// longer ones searched for the candidates met (whose counts are then
// complete): after r rows, a candidate not met is adjacent to at most
// k - r images, and once a met one is adjacent to more, none unmet can
// match it (the value of a pair falls short of the next tally, similarity
// apart: see pair_value), so the rest is left. Otherwise, or once
// searching stops paying, the rows left are walked. *long_rows tells
// whether the rows were long enough for searching. O(walked entries +
// searches), at most about the sum of the rows' lengths.
static int tally_images(build *b, int *images, int k, bool may_search, bool *long_rows) {
    const move_graphs *g = b->g;
    int64_t rest = 0, shortest = k > 0 ? row_length(g, images[0]) : 0;
    for (int i = 0; i < k; i++) {
        rest += row_length(g, images[i]);
        shortest = std::min<int64_t>(shortest, row_length(g, images[i]));
    }
    int count = 0;
    *long_rows = may_search && rest >= b->gs->search_least;
    if (!*long_rows || !searching_pays(b, shortest, k - 1, rest)) {
        for (int i = 0; i < k; i++) tally_row(b, images[i], &count);
        return count;
    }
    std::sort(images, images + k, [g](int a, int c) {
        int da = row_length(g, a), dc = row_length(g, c);
        return da != dc ? da < dc : a < c;
    });
    int best = 0;
    for (int r = 0; r < k; r++) {
        int from = count;
        meet_row(b, images[r], &count);
        rest -= row_length(g, images[r]);
        search_rows(b, images, r + 1, k, from, count, &best);
        if (best > k - r - 1) break;
        if (r + 1 < k && !searching_pays(b, row_length(g, images[r + 1]), k - r - 2, rest)) {
            for (int i = r + 1; i < k; i++) tally_row(b, images[i], &count);
            break;
        }
    }
    return count;
}

// Tallies the candidates of u: those next to the images of u's placed
// neighbours (tally_images). Searched only without node scores, which
// can outweigh a tally.
static int tally_candidates(build *b, int u, bool *long_rows) {
    const move_graphs *g = b->g;
    int *images = b->s->images.data();
    int k = 0;
    for (int p = g->source_starts[u]; p < g->source_starts[u + 1]; p++) {
        int x = b->image[g->source_neighbors[p]];
        if (x >= 0) images[k++] = x;
    }
    return tally_images(b, images, k, b->similarity_weight == 0.0, long_rows);
}

std::vector<std::pair<int, int>> greedy_start_tally(greedy_start *gs, int t,
                                                    std::vector<int> images,
                                                    const std::vector<int> &used) {
    greedy_space *s = &gs->spaces[(size_t)t];
    build b = {gs, s, gs->graphs, nullptr, nullptr, 0, 0.0, 0, 0};
    for (int y : used) s->tally[(size_t)y] = USED;
    bool long_rows = false;
    int count = tally_images(&b, images.data(), (int)images.size(), true, &long_rows);
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < count; i++) {
        int y = s->candidates[(size_t)i];
        out.emplace_back(y, s->tally[(size_t)y] & (COMPLETE - 1));
        s->tally[(size_t)y] = 0;
    }
    for (int y : used) s->tally[(size_t)y] = 0;
    return out;
}

// The free target with the best value for u among the free neighbours of
// the images of u's placed neighbours; -1 when there are none. The
// candidates are weighed in the order met and their tallies cleared; after
// long rows (see tally_images) only those of the largest tally, since no
// other can win (pair_value), which spares a look at the row of each.
// O(that of tally_candidates + the candidates).
static int extend_target(build *b, int u, int *conserved) {
    bool long_rows = false;
    int count = tally_candidates(b, u, &long_rows);
    int *tally = b->s->tally.data();
    const int *candidates = b->s->candidates.data();
    int most = 0;
    if (long_rows)
        for (int i = 0; i < count; i++) most = std::max(most, tally[candidates[i]] & (COMPLETE - 1));
    int best = -1;
    double best_value = 0.0;
    *conserved = 0;
    for (int i = 0; i < count; i++) {
        int y = candidates[i], t = tally[y] & (COMPLETE - 1);
        if (t < most) {
            tally[y] = 0;
            continue;
        }
        double value = pair_value(b, u, y, t);
        if (best < 0 || value > best_value) {
            best = y;
            best_value = value;
            *conserved = t;
        }
        tally[y] = 0;
    }
    return best;
}

// Puts u at y and raises the placed count of u's unplaced neighbours.
static void place(build *b, int u, int y) {
    greedy_space *s = b->s;
    const move_graphs *g = b->g;
    b->image[u] = y;
    s->tally[y] = USED;
    for (int p = g->source_starts[u]; p < g->source_starts[u + 1]; p++) {
        int w = g->source_neighbors[p];
        if (b->image[w] >= 0) continue;
        if (s->placed_count[w] > 0) bucket_unlink(b, w);
        s->placed_count[w]++;
        bucket_link(b, w);
    }
}

// Clears the placements: no source vertex placed, no target used, every
// tally 0. O(n_G + n_H).
static void build_reset(build *b) {
    greedy_space *s = b->s;
    std::fill(s->tally.begin(), s->tally.end(), 0);
    std::fill(b->image, b->image + b->g->source_count, -1);
    std::fill(s->placed_count.begin(), s->placed_count.end(), 0);
    std::fill(s->bucket_head.begin(), s->bucket_head.end(), -1);
    b->top = 0;
}

// A free target whose degree rank is near that of u: a random one in u's
// rank window (widened a little), or one of the drawn seed candidates.
static int near_target(build *b, int u) {
    const int *order = b->gs->targets_by_degree.data();
    int n_h = b->g->target_count;
    if (tv_rng_below(b->r, 2) == 0) return seed_target(b, u);
    int64_t low, high;
    rank_window(b, u, &low, &high);
    low = std::max<int64_t>(0, low - DEGREE_REACH);
    high = std::min<int64_t>(n_h, high + DEGREE_REACH);
    int at = (int)(low + tv_rng_below(b->r, (uint32_t)(high - low)));
    return b->s->tally[(size_t)order[at]] == USED ? seed_target(b, u) : order[at];
}

// Places up to `steps` vertices next to placed ones (no new seeds) and
// returns how many it placed; adds the pairs they conserved with placed
// neighbours to *conserved and the pairs to placed neighbours to *tested.
static int build_extend(build *b, int steps, int64_t *conserved, int64_t *tested) {
    int k = 0;
    for (; k < steps; k++) {
        int u = bucket_pop(b);
        if (u < 0) break;
        *tested += b->s->placed_count[u];
        int gained = 0;
        int y = extend_target(b, u, &gained);
        if (y < 0) y = seed_target(b, u);
        *conserved += gained;
        place(b, u, y);
    }
    return k;
}

// Tries a few seed pairs, each with a short extension, and leaves the
// placements cleared and in *u, *y the pair whose extension conserved the
// largest share of the pairs it met.
static void first_seed(build *b, int *u, int *y) {
    double best = -1.0;
    for (int trial = 0; trial < SEED_TRIALS; trial++) {
        build_reset(b);
        int su = seed_source(b), sy = near_target(b, su);
        place(b, su, sy);
        int64_t conserved = 0, tested = 0;
        build_extend(b, TRIAL_PLACEMENTS, &conserved, &tested);
        double share = tested > 0 ? (double)conserved / (double)tested : 0.0;
        if (share > best) {
            best = share;
            *u = su;
            *y = sy;
        }
    }
    build_reset(b);
}

// Puts the source vertices not placed yet on the free targets, in order:
// what a stop leaves is a valid map, as far as the build had come.
// O(n_G + n_H).
static void place_rest(build *b) {
    int x = 0;
    for (int u = 0; u < b->g->source_count; u++) {
        if (b->image[u] >= 0) continue;
        while (b->s->tally[x] == USED) x++;
        b->image[u] = x;
        b->s->tally[x] = USED;
    }
}

// Placements between two looks at the stop flag.
static const int PLACEMENTS_PER_CHECK = 4096;

// Places the source vertices left, next to placed ones while there are
// any, else from a new seed; `placed` are placed already.
static void build_rest(build *b, int placed) {
    int64_t conserved = 0, tested = 0;
    for (; placed < b->g->source_count; placed++) {
        if (placed % PLACEMENTS_PER_CHECK == 0 && search_stop_due()) {
            place_rest(b);
            break;
        }
        if (build_extend(b, 1, &conserved, &tested) > 0) continue;
        int u = seed_source(b);
        place(b, u, seed_target(b, u));
    }
}

// Places the pairs of `partial` (-1: unplaced); returns how many.
static int place_partial(build *b, const std::vector<int> &partial) {
    build_reset(b);
    int placed = 0;
    for (int u = 0; u < b->g->source_count; u++)
        if (partial[(size_t)u] >= 0) {
            // an earlier pair may have put u in the lists of the unplaced
            if (b->s->placed_count[(size_t)u] > 0) bucket_unlink(b, u);
            place(b, u, partial[(size_t)u]);
            placed++;
        }
    return placed;
}

void greedy_start_build(greedy_start *gs, int t, alignment *a, tv_rng *r, bool similarity,
                        const std::vector<int> *partial) {
    const move_graphs *g = gs->graphs;
    greedy_space *s = &gs->spaces[(size_t)t];
    int n_g = g->source_count, n_h = g->target_count;
    int *map = a->map->values;
    a->evaluated = 0;
    if (n_g == 0) return;
    build b = {gs, s, g, r, map, 0, similarity ? gs->similarity_weight : 0.0, 0, 0};
    int placed = 0;
    if (partial && !partial->empty()) placed = place_partial(&b, *partial);
    if (placed == 0) {
        int u = -1, y = -1;
        first_seed(&b, &u, &y);
        place(&b, u, y);
        placed = 1;
    }
    build_rest(&b, placed);
    int k = n_g;
    for (int x = 0; x < n_h; x++)
        if (s->tally[x] != USED) map[k++] = x;
}
