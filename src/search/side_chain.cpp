// The side chain of a one-thread timed run: one annealing chain cut into
// turns between the generations.
#include "search/side_chain.h"

#include <algorithm>
#include <vector>

#include "align/alignment.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/owner.h"
#include "base/stop.h"
#include "search/genetic.h"
#include "search/local_search.h"

// The chain's share of the clock during its trial, which it cools over
// TRIAL_SHARE of the clock after the start. Measured at one thread in 60 s
// (docs/quality-classes.md): on clustered networks and on a source ten
// times smaller than its target the population's constructive starts
// reach by then far more than a short chain (on the latter the
// population's best alignments form at about a quarter of the clock; a
// trial of a fifth cut them off), and the population then has the rest
// of the clock; on sparse networks and those without hubs the short
// chain is ahead of the population.
static const double SHARE = 0.5;
static const double TRIAL_SHARE = 0.3;

// A chain that won its trial cools again over the rest of the clock,
// taking this share of it: there the population climbs far below one
// chain all the way, and the chain gains most from the time.
static const double WON_SHARE = 0.9;

// The trial is judged against the population's best at this share of the
// trial's part of the clock (a tenth of the clock). By then the
// population's constructive starts have given what they give: on the
// networks where the population wins (clustered ones, those with a strong
// start) they are ahead of the trial's map, on the others far behind it.
// A population that overtakes the chain later has, on those, mostly
// climbed faster rather than further: on sparse networks it ends far below
// the chain given the time.
static const double EARLY = 1.0 / 3.0;

// The second cooling starts this much of the schedule above the point at
// which the trial's map had made half its climb: hot enough to undo the
// trial's hasty choices, cold enough to keep most of its structure.
static const double REHEAT = 0.2;

// After its trial the chain cools until this share of the clock after the
// start has passed, so that the population's last generations go on with
// its map among the members.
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
    double window;     // seconds of the clock after the start
    double progress;   // share of its cooling done, 0 .. 1
    double early_best; // the population's best at EARLY of the trial; < 0 before
    std::vector<double> trial_progress;   // after each turn of the trial:
    std::vector<double> trial_score;      // its progress and its map's score
    int measured;      // temperatures measured
    int won;           // won its trial and cooling again
    int handed;        // map handed to the population
};

double side_chain_share(const side_chain *chain) {
    if (side_chain_done(chain)) return 0.0;
    return chain->won ? WON_SHARE : SHARE;
}

side_chain *side_chain_create(const move_graphs *g, const carrier *c, graph *source,
                              graph *target, tv_seeding *s, double seconds) {
    tv_owned<side_chain, side_chain_delete> chain(
        tv_allocating("local search space", [] { return new side_chain(); }));
    chain->search.reset(local_search_create(g, c, TURN_MOVES, 1));
    chain->search->follow_unit = 1;   // turns of seconds, in which the map orders
    chain->current.reset(alignment_calloc(source, target));
    if (s->seeded) tv_rng_stream(&chain->stream, s->seed, 0, STREAM_SIDE_CHAIN);
    else tv_rng_seed_from_draws(&chain->stream, &s->main);
    alignment_randomize(chain->current.get(), &chain->stream);
    chain->window = seconds;
    chain->early_best = -1.0;
    chain->handed = !(seconds > 0.0);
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
    ls->progress = chain->progress;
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

// Where the second cooling starts: a little above the temperature at
// which the trial's map had made half its climb, so that the map keeps
// its structure and the time goes where it forms.
static double restart_progress(const side_chain *chain) {
    const std::vector<double> &sc = chain->trial_score;
    if (sc.empty()) return 0.0;
    double half = sc.front() + 0.5 * (sc.back() - sc.front());
    size_t i = 0;
    while (i + 1 < sc.size() && sc[i] < half) i++;
    return std::max(0.0, chain->trial_progress[i] - REHEAT);
}

// The end of a cooling. At the trial's end the chain cools again, from a
// little above where its map formed, over the rest of the clock, taking
// most of it, when its map scores above the population's early best. Else,
// and after the second cooling, its map is handed over.
static void cooling_done(side_chain *chain, population *p, const carrier *c, tv_seeding *s,
                         bool room) {
    if (!chain->won && room && chain->trial_score.back() > chain->early_best) {
        chain->won = 1;
        chain->progress = restart_progress(chain);
        return;
    }
    side_chain_hand_over(chain, p, c, s);
}

void side_chain_turn(side_chain *chain, population *p, const carrier *c, tv_seeding *s,
                     double generation_seconds, double seconds_left) {
    if (side_chain_done(chain)) return;
    double share = side_chain_share(chain);
    double want = generation_seconds * share / (1.0 - share);
    // The chain's time to cool: its share of the clock left, short of the
    // part after its trial, or after it, the part kept for the generations.
    double keep = (chain->won ? 1.0 - COOLED_BEFORE_END : 1.0 - TRIAL_SHARE) * chain->window;
    double left = std::max(0.0, share * (seconds_left - keep));
    bool room = seconds_left - want >= generation_seconds + want;
    bool last = want >= left || !room;
    // A last turn takes at least its usual share, even when a long
    // generation has run past the trial's part of the clock.
    double seconds = last ? std::min(std::max(left, want), std::max(seconds_left, 0.0)) : want;
    // The cooling left is spread over the time left to cool.
    double end = last ? 1.0 : chain->progress + (1.0 - chain->progress) * seconds / left;
    turn_work w{chain, seconds, end};
    if (seconds > 0.0) population_aside(p, turn_body, &w);
    chain->progress = end;
    if (search_stop_due()) {
        side_chain_hand_over(chain, p, c, s);
        return;
    }
    if (!chain->won) {
        chain->trial_progress.push_back(end);
        chain->trial_score.push_back(population_score_beside(p, c, chain->current.get()));
        // Noted at the trial's last turn at the latest.
        double early_left = (1.0 - EARLY * TRIAL_SHARE) * chain->window;
        if (chain->early_best < 0.0 && (last || seconds_left - seconds <= early_left))
            chain->early_best = p->members[0]->score;
    }
    if (last) cooling_done(chain, p, c, s, room);
}
