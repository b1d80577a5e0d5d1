// The side chain of a one-thread timed run: one annealing chain cut into
// turns between the generations.
#include "search/side_chain.h"

#include <algorithm>

#include "align/alignment.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/owner.h"
#include "base/stop.h"
#include "search/genetic.h"
#include "search/local_search.h"

// The chain's share of the clock after the start. Measured at one thread
// in 60 s (docs/quality-classes.md): on clustered networks the population
// reaches in a quarter of the clock what it reaches in all of it, far
// above one chain, and on networks without hubs and those drawn from a
// larger target a chain of half the clock reaches what one of the whole
// clock does. A source ten times smaller than its target needs half the
// clock for the population: with three quarters for the chain it lost
// its best alignments, and a share of 0.85 lost clustered pairs too.
static const double SHARE = 0.5;

// The chain cools until this share of its budget is spent, so that the
// population's last generations go on with its map among the members.
static const double COOLED_BEFORE_END = 0.95;

// The shares of worsening moves taken at the measured start and end
// temperatures: most at the start, almost none at the end (those of the
// single-chain yardstick, bench/anneal.cpp).
static const double START_SHARE = 0.6;
static const double END_SHARE = 0.001;

// Planned moves of a turn: far more than any turn makes, since each turn is
// cut to its seconds while it runs (local_search_improve).
static const int64_t TURN_MOVES = (int64_t)1 << 40;

// The stream index of the chain's draws; no member, offspring or ranking
// has it.
static const uint64_t STREAM_SIDE_CHAIN = UINT64_MAX - 1;

struct side_chain {
    tv_owned<local_search, local_search_delete> search;   // its own record and worker state
    tv_owned<alignment, alignment_delete> current;        // the chain's map
    tv_rng stream;
    double budget;    // seconds it may take in all
    double used;      // seconds taken so far
    int measured;     // temperatures measured
    int handed;       // map handed to the population
};

double side_chain_share(void) { return SHARE; }

side_chain *side_chain_create(const move_graphs *g, const carrier *c, graph *source,
                              graph *target, tv_seeding *s, double seconds) {
    tv_owned<side_chain, side_chain_delete> chain(
        tv_allocating("local search space", [] { return new side_chain(); }));
    chain->search.reset(local_search_create(g, c, TURN_MOVES, 1));
    chain->current.reset(alignment_calloc(source, target));
    if (s->seeded) tv_rng_stream(&chain->stream, s->seed, 0, STREAM_SIDE_CHAIN);
    else tv_rng_seed_from_draws(&chain->stream, &s->main);
    alignment_randomize(chain->current.get(), &chain->stream);
    chain->budget = seconds * COOLED_BEFORE_END;
    chain->handed = !(chain->budget > 0.0);
    return chain.release();
}

void side_chain_delete(side_chain *chain) { delete chain; }

bool side_chain_done(const side_chain *chain) { return !chain || chain->handed; }

// What one turn does on the pool's worker.
struct turn_work {
    side_chain *chain;
    double seconds;
    double progress_end;
};

// The turn itself: the temperatures measured on the first, then the
// chain's moves for its seconds, cooling from where the last turn ended
// to progress_end. Uses the chain's own worker state whatever worker runs
// it.
static void turn_body(void *context, int64_t, int) {
    turn_work *w = (turn_work *)context;
    side_chain *chain = w->chain;
    local_search *ls = chain->search.get();
    if (!chain->measured) {
        temperature_range range = local_search_measure_temperatures(
            ls, 0, chain->current->map->values, &chain->stream, START_SHARE, END_SHARE);
        ls->start_temperature = range.start;
        ls->end_temperature = range.end;
        chain->measured = 1;
    }
    ls->progress = std::min(chain->used / chain->budget, 1.0);
    ls->progress_end = std::max(ls->progress, w->progress_end);
    ls->chain_seconds = w->seconds;
    local_search_improve(ls, 0, chain->current.get(), &chain->stream);
}

void side_chain_hand_over(side_chain *chain, population *p, const carrier *c, tv_seeding *s) {
    if (side_chain_done(chain)) return;
    chain->handed = 1;
    tv_rng storage;
    population_offer(p, c, chain->current.get(),
                     tv_seeding_stream(s, &storage, 0, STREAM_SIDE_CHAIN, &s->main));
}

void side_chain_turn(side_chain *chain, population *p, const carrier *c, tv_seeding *s,
                     double generation_seconds, double seconds_left) {
    if (side_chain_done(chain)) return;
    double want = generation_seconds * SHARE / (1.0 - SHARE);
    double left = chain->budget - chain->used;
    // The last turn: the budget is spent by this one, or the clock has no
    // room for another generation and turn after it.
    bool last = want >= left || seconds_left - want < generation_seconds + want;
    double seconds = last ? std::max(0.0, std::min(left, seconds_left)) : want;
    turn_work w{chain, seconds, last ? 1.0 : (chain->used + seconds) / chain->budget};
    double began = monotonic_seconds();
    if (seconds > 0.0) population_aside(p, turn_body, &w);
    chain->used += monotonic_seconds() - began;
    if (last || search_stop_due()) side_chain_hand_over(chain, p, c, s);
}
