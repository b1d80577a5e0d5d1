// Simulated annealing on one map. A move picks a source vertex u and a
// target vertex y, mostly a neighbour of the image of one of u's
// neighbours (where a conserved pair can appear), sometimes any target
// vertex; u then trades images with the source vertex at y, or moves to y
// when y is no image. A move that does not lower the score is taken; one
// that lowers it by d is taken with probability exp(-d / T).
#include "search/local_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "score/carrier.h"
#include "align/alignment.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/stop.h"

// Share of moves whose target is drawn among all target vertices.
static const double UNIFORM_SHARE = 0.1;
// Share of moves, with a sparse similarity file, whose target is drawn among
// the listed partners of the source vertex: the neighbourhood of the
// conserved structure seldom holds them.
static const double PARTNER_SHARE = 0.1;
// Temperatures at the start and at the end of a run, in units of the score
// that one more conserved pair brings: at the start a move that loses one
// conserved pair is taken with probability 1/e, at the end almost never.
static const double START_TEMPERATURE = 1.0;
static const double END_TEMPERATURE = 0.02;
// Moves per source vertex and per source pair and generation by default,
// and per target vertex that is no image: a source much smaller than its
// target must search the free target vertices too, and a chain too short to
// reach them leaves every offspring near its parents' images.
static const int64_t MOVES_PER_ELEMENT = 10;
static const int64_t MOVES_PER_FREE_TARGET = 100;

int64_t local_search_default_moves(const move_graphs *g) {
    int64_t n = (int64_t)g->source_count + g->source_pairs;
    int64_t free_targets = (int64_t)g->target_count - g->source_count;
    int64_t moves = MOVES_PER_ELEMENT * n + MOVES_PER_FREE_TARGET * free_targets;
    return moves > 0 ? moves : 1;
}

// The listed targets of every source vertex with a value above 0, from the
// sparse store, in rows by source vertex. O(n_G + buckets) time, 4 bytes
// per pair.
static void partners_build(local_search *ls) {
    const similarity *s = ls->c->sparse_similarity;
    int rows = s->row_count;
    tv_allocating("local search space", [&] {
        ls->partner_starts.resize((size_t)rows + 1);
        ls->partners.resize((size_t)s->pair_count + 1);
    });
    int n = 0;
    for (int i = 0; i < rows; i++) {
        ls->partner_starts[i] = n;
        for (int b = s->row_starts[i]; b < s->row_starts[i + 1]; b++) {
            const similarity_bucket *e = similarity_bucket_at(s, (unsigned)b);
            for (int k = 0; k < SIMILARITY_BUCKET; k++)
                if (e->target[k] >= 0 && e->value[k] > 0.0f) ls->partners[n++] = e->target[k];
        }
    }
    ls->partner_starts[rows] = n;
    ls->partners.resize((size_t)n);
}

local_search *local_search_create(const move_graphs *g, const carrier *c, int64_t moves,
                                  int thread_count) {
    tv_owned<local_search, local_search_delete> owned(
        tv_allocating("local search space", [] { return new local_search(); }));
    local_search *ls = owned.get();
    ls->graphs = g;
    ls->c = c;
    ls->moves = moves > 0 ? moves : local_search_default_moves(ls->graphs);
    tv_allocating("local search space",
                  [&] { ls->states.reserve((size_t)(thread_count > 0 ? thread_count : 1)); });
    ls->thread_count = thread_count;
    ls->start_temperature = START_TEMPERATURE;
    ls->end_temperature = END_TEMPERATURE;
    ls->chain_seconds = 0.0;
    ls->follow_unit = 0;
    for (int t = 0; t < thread_count; t++) ls->states.emplace_back(move_state_malloc(ls->graphs));
    if (c->sparse_similarity && c->use_node_score && c->alpha < 1.0f) partners_build(ls);
    return owned.release();
}

void local_search_delete(local_search *ls) { delete ls; }

// Score gained by one more conserved pair in the present state, or, when
// the edge measure has no weight, by one aligned pair of mean similarity.
static double score_unit(const move_state *s) {
    move_delta none = {0, 0, 0.0}, one = {1, 0, 0.0};
    double unit = move_state_score(s, &one) - move_state_score(s, &none);
    if (unit > 0.0) return unit;
    int n_g = s->g->source_count;
    double mean = n_g > 0 ? s->node_sum / n_g : 0.0;
    return (mean > 0.0 ? mean : 1.0) / (n_g > 0 ? n_g : 1);
}

// The temperature of an improvement at the given share of the run: falls
// exponentially from the start to the end temperature, the same for every
// member of a generation. The whole population anneals together; elitism
// keeps the best members found on the way.
static double temperature(const local_search *ls, const move_state *s, double progress) {
    double p = progress < 0.0 ? 0.0 : progress > 1.0 ? 1.0 : progress;
    double start = ls->start_temperature, end = ls->end_temperature;
    return score_unit(s) * start * std::pow(end / start, p);
}

// A random entry of row x of the adjacency rows, or -1 for an empty row.
static int random_neighbor(const int *starts, const int *neighbors, int x, tv_rng *r) {
    int degree = starts[x + 1] - starts[x];
    if (degree == 0) return -1;
    return neighbors[starts[x] + (int)tv_rng_below(r, (uint32_t)degree)];
}

// The target vertex proposed for source vertex u: with listed partners, at
// times one of them; else mostly near the images of u's neighbours,
// sometimes any.
static int propose_target(const local_search *ls, const move_state *s, int u, tv_rng *r) {
    const move_graphs *g = s->g;
    if (!ls->partner_starts.empty() && tv_rng_unit(r) < PARTNER_SHARE) {
        int first = ls->partner_starts[u], count = ls->partner_starts[u + 1] - first;
        if (count > 0) return ls->partners[first + (int)tv_rng_below(r, (uint32_t)count)];
    }
    if (tv_rng_unit(r) >= UNIFORM_SHARE) {
        int w = random_neighbor(g->source_starts, g->source_neighbors, u, r);
        if (w >= 0) {
            int y = random_neighbor(g->target_starts, g->target_neighbors, s->map[w], r);
            if (y >= 0) return y;
        }
    }
    return (int)tv_rng_below(r, (uint32_t)g->target_count);
}

// Moves between two looks at the stop flag and two reports to the slot:
// rare enough to cost nothing in the loop, frequent enough that even the
// slowest moves (hubs of very large networks) reach the next look within
// a fraction of a second.
static const int64_t MOVES_PER_CHECK = 4096;

// The moves of a chain on a clock budget, after k of `moves` took
// `elapsed` of `budget` seconds: those that the rate so far fits into the
// budget, at least k + 1 and never more than planned.
static int64_t moves_in_budget(int64_t k, int64_t moves, double elapsed, double budget) {
    if (!(elapsed > 0.0) || k <= 0) return moves;
    double fit = (double)k * budget / elapsed;
    if (fit >= (double)moves) return moves;
    return fit > (double)(k + 1) ? (int64_t)fit : k + 1;
}

void local_search_improve(local_search *ls, int t, alignment *a, tv_rng *r, work_slot *slot) {
    move_state *s = ls->states[t].get();
    move_state_load(s, ls->c, a->map->values);
    a->evaluated = 0;
    int n_g = s->g->source_count;
    if (n_g == 0 || s->g->target_count < 2) return;
    // The temperature falls geometrically over the chain, from that of the
    // share of the run done at its start to that of the share done at its
    // end, so that consecutive generations make one continuous schedule.
    double T = temperature(ls, s, ls->progress);
    double T_end = temperature(ls, s, ls->progress_end);
    int64_t moves = ls->moves;
    double cooling = T > 0.0 && T_end > 0.0 && T_end < T
                         ? std::pow(T_end / T, 1.0 / (double)moves) : 1.0;
    move_delta none = {0, 0, 0.0};
    double current = move_state_score(s, &none);
    int64_t reported = work_slot_units(slot);
    double began = ls->chain_seconds > 0.0 ? monotonic_seconds() : 0.0;
    for (int64_t k = 0; k < moves;) {
        int64_t block_end = moves - k > MOVES_PER_CHECK ? k + MOVES_PER_CHECK : moves;
        for (; k < block_end; k++, T *= cooling) {
            int i = (int)tv_rng_below(r, (uint32_t)n_g);
            int j = s->inverse[propose_target(ls, s, i, r)];
            if (j == i) continue;
            move_delta d = move_state_delta(s, i, j);
            double change = move_state_score(s, &d) - current;
            if (change < 0.0 && !(T > 0.0 && tv_rng_unit(r) < std::exp(change / T))) continue;
            move_state_apply(s, i, j, &d);
            current = move_state_score(s, &none);
        }
        work_slot_report(slot, reported + k);
        // A stop leaves the map as far as it has come: a valid alignment.
        if (search_stop_due()) return;
        if (ls->chain_seconds > 0.0 && k < moves) {
            int64_t kept = moves_in_budget(k, moves, monotonic_seconds() - began,
                                           ls->chain_seconds);
            if (kept < moves && cooling < 1.0) cooling = std::pow(T_end / T, 1.0 / (double)(kept - k));
            moves = kept;
        }
        if (ls->follow_unit && k < moves && cooling < 1.0) {
            double end = std::max(ls->progress, ls->progress_end);
            T = temperature(ls, s, ls->progress + (end - ls->progress) * (double)k / (double)moves);
            T_end = temperature(ls, s, end);
            cooling = std::pow(T_end / T, 1.0 / (double)(moves - k));
        }
    }
}

// The probe's steps: from PROBE_HOTTEST units down by PROBE_FACTOR per step,
// PROBE_STEPS steps at most (down to below 10^-3 units).
static const double PROBE_HOTTEST = 1000.0;
static const double PROBE_FACTOR = 0.85;
static const int PROBE_STEPS = 90;

// Moves per probe step: enough for the chain to settle at each temperature
// on small networks, bounded so that the whole probe stays short on large
// ones.
static int64_t probe_moves(const move_graphs *g) {
    int64_t n = (int64_t)g->source_count + g->source_pairs;
    return n < 20000 ? 20000 : n > 200000 ? 200000 : n;
}

// Runs `moves` moves at temperature `units` (in units of one conserved
// pair) on s, whose score is *current; returns the share of the worsening
// moves proposed that were taken, -1 when none was proposed.
static double probe_step(const local_search *ls, move_state *s, double units, int64_t moves,
                         double *current, tv_rng *r) {
    move_delta none = {0, 0, 0.0};
    int n_g = s->g->source_count;
    int64_t worse = 0, taken = 0;
    double T = units * score_unit(s);
    for (int64_t k = 0; k < moves; k++) {
        int i = (int)tv_rng_below(r, (uint32_t)n_g);
        int j = s->inverse[propose_target(ls, s, i, r)];
        if (j == i) continue;
        move_delta d = move_state_delta(s, i, j);
        double change = move_state_score(s, &d) - *current;
        if (change < 0.0) {
            worse++;
            if (!(tv_rng_unit(r) < std::exp(change / T))) continue;
            taken++;
        }
        move_state_apply(s, i, j, &d);
        *current = move_state_score(s, &none);
    }
    return worse > 0 ? (double)taken / (double)worse : -1.0;
}

temperature_range local_search_measure_temperatures(local_search *ls, int t, const int *map,
                                                    tv_rng *r, double start_share,
                                                    double end_share) {
    temperature_range out = {START_TEMPERATURE, END_TEMPERATURE};
    move_state *s = ls->states[t].get();
    std::vector<int> probe_map(map, map + ls->graphs->target_count);
    move_state_load(s, ls->c, probe_map.data());
    if (s->g->source_count == 0 || s->g->target_count < 2) return out;
    move_delta none = {0, 0, 0.0};
    double current = move_state_score(s, &none), units = PROBE_HOTTEST;
    int64_t moves = probe_moves(s->g);
    int found_start = 0, measured = 0;
    for (int step = 0; step < PROBE_STEPS; step++, units *= PROBE_FACTOR) {
        // A stop ends the probe with what it has measured; the chain that
        // follows stops at its first check.
        if (search_stop_due()) break;
        double share = probe_step(ls, s, units, moves, &current, r);
        if (share < 0.0) continue;   // no worsening move: nothing to learn here
        measured = 1;
        if (!found_start && share <= start_share) {
            out.start = units;
            found_start = 1;
        }
        out.end = units;
        if (found_start && share <= end_share) break;
    }
    if (!measured) return temperature_range{START_TEMPERATURE, END_TEMPERATURE};
    if (!found_start) out.start = out.end;
    return out;
}
