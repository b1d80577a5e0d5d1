// Tree-matching scores and the percolation from the pairs they single out.
#include "search/core_start.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <queue>
#include <tuple>
#include <unordered_map>

#include "base/clock.h"
#include "base/memory_room.h"
#include "base/stop.h"
#include "score/move_score.h"
#include "search/work_meter.h"
#include "search/worker_pool.h"

// Beyond these the start is not tried: the scores take two floats a pair,
// and one level looks at (2 m_G)(2 m_H) row entries (the bound holds a
// level of a run without a time limit to some 20 s at one thread).
static const int64_t PAIRS_MAX = (int64_t)1 << 24;
static const double WORK_MAX = 1e9;
// Tree depths: percolations are tried from FIRST_TRIED on (shallower trees
// tell too little to seed from); deepening stops when the best
// percolation gains less than LEAST_GAIN over the depths before, or at
// LEVELS_MAX. Measured on a 2,000-vertex core without hubs in 3,000- and
// 4,000-vertex networks: at depth 4 no seed set percolated, from 5 on the
// right pairs spread over 90-96 % of the core.
static const int FIRST_TRIED = 3;
static const int LEVELS_MAX = 8;
static const double LEAST_GAIN = 0.01;
// Seed set sizes tried at each depth: the source vertices whose best
// target stands out most, this many of them. A percolation needs some
// tens of right seeds, and the share of right ones falls as the set grows.
static const int SEED_COUNTS[] = {25, 50, 100, 200, 400, 800};
// Row entries one worker scores a second, for the time bound of the first
// level (later levels take the time of the one before). On the fast side,
// so that a slower machine finds out after one level.
static const double ENTRIES_PER_SECOND = 5e7;
// Under a time bound the start is only begun when the bound holds this
// many levels at that rate: on the networks it helps, the percolation
// takes hold at depth 5 to 7, and levels that end before it are lost time.
static const int LEVELS_WANTED = 5;

namespace {

// One level's inputs and output: the scores of depth k-1 and those of
// depth k, n_G x n_H each, row u holding source vertex u's.
struct level_phase {
    const move_graphs *g;
    const float *last;
    float *next;
    work_meter *meter;                  // may be null
    std::vector<int64_t> rows_done;     // per worker, over all levels
    struct space {
        std::vector<uint64_t> row;        // one row's entries (entry_key)
        std::vector<uint64_t> entries;    // s x s: each row's s best, sorted
        std::vector<int> heads;           // s: each row's next entry; -1 once matched
        std::vector<char> column_used;    // the larger degree's columns taken
    };
    std::vector<space> spaces;   // one per worker
};

struct seed_pair {
    double margin;
    int u, v;
};

// A pair waiting in the percolation: its marks, then the smaller degree
// gap, then the smaller vertices first, so that the order is total.
typedef std::tuple<int, int, int, int> waiting;

}  // namespace

static int degree(const int *starts, int v) { return starts[v + 1] - starts[v]; }

// An entry of a row: its score's bits above (scores are >= 0, so the bits
// order as the floats do) and its column, inverted, below, so that a larger
// key is a larger score or, at equal scores, a smaller column.
static uint64_t entry_key(float w, int column) {
    uint32_t bits;
    std::memcpy(&bits, &w, sizeof bits);
    return (uint64_t)bits << 32 | (uint32_t)~(uint32_t)column;
}

static int entry_column(uint64_t key) { return (int)~(uint32_t)key; }

static float entry_score(uint64_t key) {
    uint32_t bits = (uint32_t)(key >> 32);
    float w;
    std::memcpy(&w, &bits, sizeof w);
    return w;
}

// The weight of a greedy one-to-one matching between the neighbours of
// source vertex u and those of target vertex v, each pair weighed by its
// score of the last depth: heaviest pairs first (ties: the lower column,
// then the lower row). The rows are the neighbours of the vertex of
// smaller degree s. Only each row's s best columns can be taken (when a
// row's turn comes at most s - 1 columns are gone), so each row keeps
// those alone, sorted; the matching then takes, s times, the heaviest head
// among the rows left, a row's head moving past columns taken.
// O(d_u d_v + s^2 log s).
static float tree_match(const level_phase *k, level_phase::space *sp, int u, int v) {
    const move_graphs *g = k->g;
    int n_h = g->target_count;
    const int *nu = g->source_neighbors + g->source_starts[u];
    const int *nv = g->target_neighbors + g->target_starts[v];
    int du = degree(g->source_starts, u), dv = degree(g->target_starts, v);
    bool rows_in_source = du <= dv;
    int s = rows_in_source ? du : dv, l = rows_in_source ? dv : du;
    if (s == 0) return 0.0f;
    std::greater<uint64_t> larger;
    sp->row.resize((size_t)l);
    sp->entries.resize((size_t)s * s);
    for (int i = 0; i < s; i++) {
        for (int j = 0; j < l; j++) {
            size_t at = rows_in_source ? (size_t)nu[i] * n_h + nv[j] : (size_t)nu[j] * n_h + nv[i];
            sp->row[(size_t)j] = entry_key(k->last[at], j);
        }
        if (l > s) std::nth_element(sp->row.begin(), sp->row.begin() + s, sp->row.end(), larger);
        std::sort(sp->row.begin(), sp->row.begin() + s, larger);
        std::copy(sp->row.begin(), sp->row.begin() + s, sp->entries.begin() + (size_t)i * s);
    }
    sp->heads.assign((size_t)s, 0);
    sp->column_used.assign((size_t)l, 0);
    float sum = 0.0f;
    for (int taken = 0; taken < s; taken++) {
        int best = -1;
        uint64_t best_key = 0;
        for (int i = 0; i < s; i++) {
            int &h = sp->heads[(size_t)i];
            if (h < 0) continue;
            const uint64_t *row = &sp->entries[(size_t)i * s];
            while (sp->column_used[(size_t)entry_column(row[h])]) h++;   // ends: at most s - 1 taken
            if (best < 0 || row[h] > best_key) {
                best = i;
                best_key = row[h];
            }
        }
        sp->column_used[(size_t)entry_column(best_key)] = 1;
        sp->heads[(size_t)best] = -1;
        sum += entry_score(best_key);
    }
    return sum;
}

// Row u of the next level, on worker t. O(sum over v of tree_match).
static void level_row(void *context, int64_t u, int t) {
    level_phase *k = (level_phase *)context;
    int n_h = k->g->target_count;
    float *out = k->next + (size_t)u * n_h;
    for (int v = 0; v < n_h; v++) out[v] = tree_match(k, &k->spaces[(size_t)t], (int)u, v);
    work_slot_report(work_meter_slot(k->meter, t), ++k->rows_done[(size_t)t]);
}

// Divides the scores by the largest, so that deeper levels stay in range.
// O(n_G n_H).
static void normalise(std::vector<float> &w) {
    float most = 0.0f;
    for (float x : w) most = std::max(most, x);
    if (most > 0.0f)
        for (float &x : w) x /= most;
}

// The source vertices whose best target stands out most: for each u the
// target v of the largest score relative to the mean scores of u's row and
// v's column (a hub pair scores high with anything), with its margin over
// the second best; the pairs by descending margin. O(n_G n_H + n_G log n_G).
static std::vector<seed_pair> standing_out(const move_graphs *g, const std::vector<float> &w) {
    int n_g = g->source_count, n_h = g->target_count;
    std::vector<double> row(n_g, 0.0), column(n_h, 0.0);
    for (int u = 0; u < n_g; u++)
        for (int v = 0; v < n_h; v++) {
            double x = w[(size_t)u * n_h + v];
            row[u] += x;
            column[v] += x;
        }
    for (double &c : column) c = c > 0.0 ? 1.0 / std::sqrt(c) : 0.0;
    std::vector<seed_pair> out;
    for (int u = 0; u < n_g; u++) {
        if (!(row[u] > 0.0)) continue;
        double scale = 1.0 / std::sqrt(row[u]), best = 0.0, second = 0.0;
        int at = -1;
        for (int v = 0; v < n_h; v++) {
            double y = w[(size_t)u * n_h + v] * scale * column[v];
            if (y > best) {
                second = best;
                best = y;
                at = v;
            } else if (y > second) {
                second = y;
            }
        }
        if (at >= 0) out.push_back({second > 0.0 ? best / second : HUGE_VAL, u, at});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const seed_pair &a, const seed_pair &b) { return a.margin > b.margin; });
    return out;
}

// The percolation from the first `count` seeds (a seed whose vertex is
// taken already is passed over): every matched pair (u, v) gives a mark
// to each pair of an unplaced neighbour of u and an unused neighbour of v,
// and the pair of most marks, at least two, is matched next. O(sum over
// matched pairs of d_u d_v log) time, a hash entry per marked pair.
static std::vector<int> percolate(const move_graphs *g, const std::vector<seed_pair> &seeds,
                                  size_t count) {
    int n_g = g->source_count, n_h = g->target_count;
    std::vector<int> image((size_t)n_g, -1);
    std::vector<char> used((size_t)n_h, 0);
    std::unordered_map<int64_t, int> marks;
    std::priority_queue<waiting> queue;
    auto spread = [&](int u, int v) {
        for (int p = g->source_starts[u]; p < g->source_starts[u + 1]; p++) {
            int x = g->source_neighbors[p];
            if (image[(size_t)x] >= 0) continue;
            for (int q = g->target_starts[v]; q < g->target_starts[v + 1]; q++) {
                int y = g->target_neighbors[q];
                if (used[(size_t)y]) continue;
                int c = ++marks[(int64_t)x * n_h + y];
                int gap = std::abs(degree(g->source_starts, x) - degree(g->target_starts, y));
                if (c >= 2) queue.emplace(c, -gap, -x, -y);
            }
        }
    };
    auto match = [&](int u, int v) {
        image[(size_t)u] = v;
        used[(size_t)v] = 1;
    };
    for (size_t i = 0; i < count && i < seeds.size(); i++)
        if (image[(size_t)seeds[i].u] < 0 && !used[(size_t)seeds[i].v]) match(seeds[i].u, seeds[i].v);
    for (int u = 0; u < n_g; u++)
        if (image[(size_t)u] >= 0) spread(u, image[(size_t)u]);
    while (!queue.empty()) {
        int c = std::get<0>(queue.top()), u = -std::get<2>(queue.top()), v = -std::get<3>(queue.top());
        queue.pop();
        if (image[(size_t)u] >= 0 || used[(size_t)v] || marks[(int64_t)u * n_h + v] != c) continue;
        match(u, v);
        spread(u, v);
    }
    return image;
}

// Source pairs whose two ends are placed at adjacent targets. O(m_G log).
static int64_t conserved_pairs(const move_graphs *g, const std::vector<int> &image) {
    int64_t n = 0;
    for (int u = 0; u < g->source_count; u++) {
        if (image[(size_t)u] < 0) continue;
        for (int p = g->source_starts[u]; p < g->source_starts[u + 1]; p++) {
            int x = g->source_neighbors[p];
            if (x > u && image[(size_t)x] >= 0 &&
                move_graphs_adjacent(g, image[(size_t)u], image[(size_t)x]))
                n++;
        }
    }
    return n;
}

// Whether the start is within its bounds on g's networks.
static bool within_bounds(const move_graphs *g) {
    int64_t pairs = (int64_t)g->source_count * g->target_count;
    double work = 4.0 * (double)g->source_pairs * (double)g->target_pairs;
    if (pairs == 0 || pairs > PAIRS_MAX || work > WORK_MAX) return false;
    memory_room room = memory_room_now();
    return (uint64_t)pairs * 2 * sizeof(float) <= room.bytes / 2;
}

// The seconds of one level at the a-priori rate, on `threads` workers.
static double level_estimate(const move_graphs *g, int threads) {
    return 4.0 * g->source_pairs * (double)g->target_pairs / (ENTRIES_PER_SECOND * threads);
}

// The levels and percolations of core_start_find, once its scores have
// their memory (`last` at depth 0: all ones).
static std::vector<int> deepen(level_phase &k, std::vector<float> &last, std::vector<float> &next,
                               worker_pool *pool, int threads, double seconds) {
    const move_graphs *g = k.g;
    double began = monotonic_seconds(), level_seconds = level_estimate(g, threads);
    worker_watch watch = {nullptr, nullptr};
    if (k.meter && k.meter->tick) watch = {k.meter->tick, k.meter->context};
    std::vector<int> best;
    int64_t best_conserved = 0;
    for (int level = 1; level <= LEVELS_MAX; level++) {
        double before = monotonic_seconds();
        if (seconds > 0 && before - began + level_seconds > seconds) break;
        k.last = last.data();
        k.next = next.data();
        worker_pool_for(pool, g->source_count, level_row, &k, watch);
        if (search_stop_due()) return {};
        normalise(next);
        std::swap(last, next);
        if (level >= FIRST_TRIED) {
            std::vector<seed_pair> seeds = standing_out(g, last);
            int64_t before_best = best_conserved;
            for (int count : SEED_COUNTS) {
                size_t taken = std::min((size_t)count, seeds.size());
                std::vector<int> image = percolate(g, seeds, taken);
                int64_t conserved = conserved_pairs(g, image);
                if (conserved > best_conserved) {
                    best_conserved = conserved;
                    best = std::move(image);
                }
                if (taken == seeds.size()) break;
            }
            if (level > FIRST_TRIED && best_conserved < before_best * (1.0 + LEAST_GAIN)) break;
        }
        level_seconds = monotonic_seconds() - before;
    }
    return best;
}

std::vector<int> core_start_find(const move_graphs *g, worker_pool *pool, int thread_count,
                                 double seconds, work_meter *meter) {
    int threads = std::max(thread_count, 1);
    if (!within_bounds(g)) return {};
    if (seconds > 0 && LEVELS_WANTED * level_estimate(g, threads) > seconds) return {};
    size_t pairs = (size_t)g->source_count * g->target_count;
    std::vector<float> last, next;
    level_phase k;
    try {
        last.assign(pairs, 1.0f);
        next.resize(pairs);
        k.spaces.resize((size_t)threads);
        k.rows_done.assign((size_t)threads, 0);
    } catch (const std::bad_alloc &) {
        return {};
    }
    k.g = g;
    k.meter = meter;
    // The start is a help, not a need: when memory runs short anywhere in
    // it (a worker's scratch, a percolation's marks), the run goes on
    // without it.
    work_meter_begin(meter, WORK_CORE, (int64_t)g->source_count * LEVELS_MAX, 1);
    std::vector<int> found;
    try {
        found = deepen(k, last, next, pool, threads, seconds);
    } catch (const std::bad_alloc &) {
        found.clear();
    }
    work_meter_end(meter);
    return found;
}
