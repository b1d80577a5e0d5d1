// The memetic mode: a constructive start for initial members and a local
// search for initial members and offspring, each run in the worker that
// handles the member and drawing from the member's own generator. The
// genetic search calls them through the member_step that memetic_step
// makes (search/member_step.h), never through this header.
#ifndef TARVO_MEMETIC_H
#define TARVO_MEMETIC_H

#include <cstdint>
#include <vector>

#include "base/rng.h"
#include "search/member_step.h"

struct alignment;
struct carrier;
struct search_settings;
struct graph;
struct local_search;
struct greedy_start;
struct move_graphs;
struct work_slot;
struct work_meter;

struct memetic {
    move_graphs *graphs;    // both networks as simple graphs, for the two below
    local_search *search;   // null without --local-search
    greedy_start *greedy;   // null when members start at random
    int seeded;             // the run draws from keyed streams (--seed)
    int size;               // N
    std::vector<tv_rng> streams;   // N: the initial members' keyed streams, continued by the hooks
    int greedy_from;        // initial members from this index on are built greedily
    std::vector<int> core;  // n_G: a partial map found by the core start, or empty;
                            // member greedy_from is built from it; emptied once the
                            // initial members are done
    int core_threads;       // > 0: the core start is due (memetic_plan_core), on these
    double core_seconds;    // workers, for at most these seconds (<= 0: no bound),
    work_meter *core_meter; // reporting here (may be null)
    int started;            // set once the initial population is ranked
};

// The hooks the options ask for; null when they ask for none (the genetic
// search then runs exactly as without this mode). O(T (n_H + m_G) + N)
// space, O((m_G + m_H) log(m_G + m_H)) time.
memetic *memetic_create(const graph *source, const graph *target, const carrier *c,
                        const search_settings *o, const tv_seeding *s);
void memetic_delete(memetic *m);

// The share of the run done, 0 .. 1, when the next generation starts and
// when it is expected to end: each local search of the generation cools
// from the temperature of the one to that of the other. Set by the main
// thread before each generation (never while workers run). Does nothing
// for m null.
void memetic_set_progress(memetic *m, double from, double to);

// Under a time limit, with the default moves: lengthens the chains of the
// coming generations so that a generation takes about `seconds`, given
// that the latest took `last` seconds; never below the default length,
// at most twice the latest length per call. Does nothing for m null or
// without a local search.
void memetic_pace(memetic *m, double seconds, double last);

// Each chain's share of the clock from now on, in seconds (<= 0: none):
// a chain that would take longer is shortened to fit. Set by the main
// thread between phases. Does nothing for m null or without a local
// search.
void memetic_set_chain_seconds(memetic *m, double seconds);

// With a greedy start: once the initial population is read, and unless
// every member comes from a file, a large part both networks share is
// looked for (search/core_start.h) on thread_count workers, for at most
// `seconds` (<= 0: no bound), so that the first member built is built
// from it; the workers report to `meter` (may be null). Does nothing for
// m null or without a greedy start.
void memetic_plan_core(memetic *m, int thread_count, double seconds, work_meter *meter);

// Called after the first ranking: the initial members are done.
void memetic_end_start(memetic *m);

// The step through which the population builds and improves members on
// m, which must outlive it.
member_step memetic_step(memetic *m);

#endif
