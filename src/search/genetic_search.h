// One genetic search on two loaded networks, taken a generation at a time:
// its scoring configuration, its ranked population and the generations it
// has done. The run driver and the library's tarvo_align both drive it.
#ifndef TARVO_SEARCH_GENETIC_SEARCH_H
#define TARVO_SEARCH_GENETIC_SEARCH_H

#include "base/rng.h"

struct carrier;
struct graph;
struct memetic;
struct population;
struct tarvo_options;
struct work_meter;

struct genetic_search {
    graph *source;                  // borrowed
    graph *target;                  // borrowed
    const tarvo_options *options;   // borrowed; read for the whole search
    tv_seeding seeding;             // where every draw comes from
    carrier *c;                     // owned
    population *p;                  // owned; null until the search starts
    int done;                       // generations done
    memetic *m;                     // owned; null without the memetic options
    double start;                   // monotonic seconds when the run began
    double last_step;               // seconds the latest generation took
    work_meter *meter;              // borrowed; null: no one watches the workers
};

// Checks that the source has no more vertices than the target (else fails
// with the message of the program) and builds the scoring
// configuration of the options (reading the node comparison file of -d or
// the sparse similarity file of --similarity).
// Cost: that of carrier_create. The networks and the options must outlive
// the search. With --local-search or --init greedy it also prepares the
// memetic hooks (see search/memetic.h). `start` is the time of creation;
// a caller that began the run earlier sets it back.
genetic_search *genetic_search_create(graph *source, graph *target, const tarvo_options *o,
                                      const tv_seeding *s);

// The ranked initial population: read from the alignment files of
// o->initial_population_file, or random, then built and improved by the
// memetic hooks when there are any. Cost: N maps and one ranking, plus the
// hooks' work. The population reports to gs->meter when that is set. A
// stop on the way leaves a population with `unranked` members (see
// population).
void genetic_search_start(genetic_search *gs);

// One generation (population_step_roulette), the next after those done;
// the local search first learns how far the run has come. Returns false
// when a stop gave the generation up: the population and the count of
// generations done are those of before.
bool genetic_search_step(genetic_search *gs);

// Releases the configuration and the population; the networks stay.
void genetic_search_delete(genetic_search *gs);

#endif
