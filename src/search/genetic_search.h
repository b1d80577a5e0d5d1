// One genetic search on two loaded networks, taken a generation at a time:
// its scoring configuration, its ranked population and the generations it
// has done. The run driver and the library's tarvo_align both drive it.
#ifndef TARVO_SEARCH_GENETIC_SEARCH_H
#define TARVO_SEARCH_GENETIC_SEARCH_H

#include "base/rng.h"
#include "search/member_step.h"
#include "search/search_settings.h"

struct carrier;
struct graph;
struct memetic;
struct population;
struct side_chain;
struct work_meter;

struct genetic_search {
    graph *source;                  // borrowed
    graph *target;                  // borrowed
    search_settings settings;       // its file names borrowed; read for the whole search
    tv_seeding seeding;             // where every draw comes from
    carrier *c;                     // owned
    population *p;                  // owned; null until the search starts
    int done;                       // generations done
    memetic *m;                     // owned; null without the memetic options
    member_step step;               // the population's step on m, when m is not null
    double start;                   // monotonic seconds when the run began
    double last_step;               // seconds the latest generation's population step took
    side_chain *chain;              // owned; null unless a fresh timed memetic run at one thread
    double last_turn;               // seconds the chain's latest turn took
    work_meter *meter;              // borrowed; null: no one watches the workers
};

// Checks that the source has no more vertices than the target (else fails
// with the message of the program) and builds the scoring
// configuration of the options (reading the node comparison file of -d or
// the sparse similarity file of --similarity).
// Cost: that of carrier_create. The networks and the files named in the
// settings must outlive the search. With --local-search or --init greedy it
// also prepares the memetic mode and its member step (search/memetic.h). `start` is the time of creation;
// a caller that began the run earlier sets it back.
genetic_search *genetic_search_create(graph *source, graph *target, const search_settings *o,
                                      const tv_seeding *s);

// The ranked initial population: read from the alignment files of
// initial_population_file, or random, then built and improved by the
// memetic step when there is one. Cost: N maps and one ranking, plus the
// step's work. The population reports to gs->meter when that is set. A
// stop on the way leaves a population with `unranked` members (see
// population). A timed memetic run at one thread that has at least half
// its clock left then also gets its side chain (search/side_chain.h).
void genetic_search_start(genetic_search *gs);

// Goes on from a population made elsewhere (a checkpoint's) after `done`
// generations: the search takes it over, with its member step and meter.
void genetic_search_resume(genetic_search *gs, population *p, int done);

// One generation (population_step_roulette), the next after those done;
// the local search first learns how far the run has come; then the side
// chain's turn, when there is one. Returns false when a stop gave the
// generation up: the population and the count of generations done are
// those of before (genetic_search_end then hands the side chain's map
// over).
bool genetic_search_step(genetic_search *gs);

// Once the generations have ended, for whatever reason, before the best
// member is read: a side chain that has not handed its map over yet (a
// stop came between two generations) hands it over now. O(n_H + m_G +
// m_H) then, else nothing.
void genetic_search_end(genetic_search *gs);

// Releases the configuration and the population; the networks stay.
void genetic_search_delete(genetic_search *gs);

#endif
