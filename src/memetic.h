// The memetic mode's hooks into the genetic search: a constructive start
// for initial members and a local search for initial members and
// offspring, each run in the worker that handles the member.
#ifndef TARVO_MEMETIC_H
#define TARVO_MEMETIC_H

#include <cstdint>

#include "options.h"

struct alignment;
struct carrier;
struct graph;
struct local_search;
struct greedy_start;

struct move_graphs;

struct memetic {
    move_graphs *graphs;    // both networks as simple graphs, for the two below
    local_search *search;   // null without --local-search
    greedy_start *greedy;   // null without --init greedy
    int greedy_from;        // initial members from this index on are built greedily
    int started;            // set once the initial population is ranked
};

// The hooks the options ask for; null when they ask for none (the genetic
// search then runs exactly as without this mode).
memetic *memetic_create(const graph *source, const graph *target, const carrier *c,
                        const tarvo_options *o);
void memetic_delete(memetic *m);

// Progress of the run, 0 .. 1, for the local search's temperature; set by
// the main thread between the parallel phases.
void memetic_set_progress(memetic *m, double progress);

// Initial member `index`, about to be scored by worker t: built by the
// constructive start when due, then improved.
void memetic_initial_member(memetic *m, alignment *a, int64_t index, int t);
// Offspring `index` of generation g, just made by worker t: improved.
void memetic_offspring(memetic *m, alignment *a, int generation, int64_t index, int t);

#endif
