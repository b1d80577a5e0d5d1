// The local search of the memetic mode: simulated annealing on one
// alignment's map with exact incremental scores, moves proposed near the
// conserved structure, and a temperature that falls over the run.
#ifndef TARVO_LOCAL_SEARCH_H
#define TARVO_LOCAL_SEARCH_H

#include <cstdint>
#include <vector>

#include "base/owner.h"

#include "score/move_score.h"
#include "base/rng.h"
#include "search/work_meter.h"

struct alignment;
struct carrier;

// Shared by all workers, which change only their own state; `progress` is
// set by the main thread between the parallel phases.
struct local_search {
    const move_graphs *graphs; // borrowed
    const carrier *c;          // borrowed
    int64_t moves;             // moves tried per member and generation
    int thread_count;
    double progress;           // share of the run done when a call starts, 0 .. 1
    double progress_end;       // and when it ends: the chain cools between the two
    // A chain's share of the clock, in seconds; <= 0: none. A chain that
    // would take longer is shortened to fit it (see local_search_improve).
    double chain_seconds;
    // Start and end temperatures in units of the score of one conserved
    // pair: the fixed defaults unless the caller sets others (such as those
    // local_search_measure_temperatures returns).
    double start_temperature;
    double end_temperature;
    // 1: at every check (4,096 moves) the temperature is set again from the
    // schedule in the units of the map as it stands, as the score of one
    // conserved pair changes while the map orders (a chain of seconds);
    // 0: in the units of its start (the population's short chains).
    int follow_unit;
    std::vector<tv_owned<move_state, move_state_delete>> states;   // one per worker
    // With a sparse similarity file that weighs in the score: the listed
    // targets of source vertex u, partners[partner_starts[u] ..
    // partner_starts[u + 1] - 1]; both empty otherwise.
    std::vector<int> partner_starts;   // n_G + 1
    std::vector<int> partners;
};

// Moves per member and generation when none are given: a fixed number of
// tries per source vertex and source pair, so that one call costs about the
// same share of the work on networks of any size.
int64_t local_search_default_moves(const move_graphs *g);

// T worker states on the shared graphs; moves < 0 picks the default.
// O(T (n_H + m_G)).
local_search *local_search_create(const move_graphs *g, const carrier *c, int64_t moves,
                                  int thread_count);
void local_search_delete(local_search *ls);

// Anneals the map of a with worker t's state for ls->moves moves, the
// temperature falling from that of ls->progress to that of
// ls->progress_end, drawing only from r. Leaves the map changed and a->evaluated 0: the caller scores
// it with alignment_compute. Every few thousand moves it reports the moves
// done to `slot` (when not null, added to what the slot held at the call)
// and returns early when a stop has been asked for (search_stop_due),
// the map as far as it has come. With chain_seconds > 0, the moves left
// are cut, at those looks, to what the rate so far fits into that time,
// and the cooling is spread over the moves kept, so the chain still ends
// at the temperature of progress_end. O(n_H + m_G + m_H) to load, then
// O(degrees) per move.
void local_search_improve(local_search *ls, int t, alignment *a, tv_rng *r,
                          work_slot *slot = nullptr);

// Start and end temperatures measured from the changes of the moves
// themselves, in units of the score of one conserved pair: one quick chain
// from `map` (n_H entries) cools in steps, and at each step counts the
// share of worsening moves it takes. The start is the first step at which
// that share falls to `start_share`, the end the first at which it falls
// to `end_share`. Uses worker t's state on a copy of the map, which it
// drops: the state must be loaded again before any other use, as
// local_search_improve does. Draws from r only. A stop (search_stop_due)
// ends it after the current step, with what it has measured. O(n_H + m_G
// + m_H + steps x moves per step x degrees), about half a second of one
// thread on networks of up to 10^5 edges.
struct temperature_range {
    double start;
    double end;
};
temperature_range local_search_measure_temperatures(local_search *ls, int t, const int *map,
                                                    tv_rng *r, double start_share,
                                                    double end_share);

#endif
