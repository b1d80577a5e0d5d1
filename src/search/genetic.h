// The genetic search: population, ranking and generation step.
#ifndef TARVO_GENETIC_H
#define TARVO_GENETIC_H

#include "align/alignment.h"
#include "base/owner.h"
#include "base/rng.h"
#include "search/roulette.h"

struct carrier;
struct compute_aux_space;
struct graph;
struct member_step;
struct search_settings;
struct tensor_aux_space;
struct work_meter;
struct worker_pool;

// members[0 .. size-1]: the ranked population, best first after a ranking;
// members[size .. 2*size-elite_count-1]: spare alignments for offspring.
struct population {
    alignment **members;
    int size;
    int elite_count;
    int offspring_count;
    int thread_count;
    tensor_aux_space **tensor_spaces;      // one per worker
    compute_aux_space **compute_spaces;    // one per worker
    const member_step *step;               // borrowed; null: the plain genetic search
    work_meter *meter;                     // borrowed; null: no one watches the workers
    // Members that a stop during the first ranking left unscored: they lie
    // behind the `size - unranked` ranked ones, and such a population is
    // no state a run can go on from. 0 otherwise.
    int unranked;
    // The T workers of both parallel phases, owned: started by the first
    // phase that needs threads and kept until the population is deleted.
    worker_pool *pool;
};

population *population_malloc(int size, int elite_count, graph *source, graph *target,
                              int thread_count);
void population_delete(population *p);
// A population owned until it is handed on with release().
using population_owned = tv_owned<population, population_delete>;
// The functions that draw take where they draw from: the run's
// `tv_seeding` (see rng.h), whose main generator they draw from on the
// calling thread when the run is unseeded, or a `tv_rng *`.
// Seeded, initial member i draws from the stream (0, i), the initial
// ranking from (0, TV_STREAM_RANKING); unseeded, the members draw in index
// order, then the ranking, all from the main generator.
// `meter` (may be null) becomes the population's: its workers report to
// it, and its tick runs on the calling thread while they work.
// A stop asked for (search_stop_due) while the members are made or
// scored ends the first ranking early: the members scored so far (at
// least one) are ranked, the others counted in `unranked`.
population *population_random(const carrier *c, int size, int elite_count, graph *source,
                              graph *target, int thread_count, tv_seeding *s,
                              work_meter *meter = nullptr);
population *population_read(const carrier *c, int size, int elite_count, graph *source,
                            graph *target, const char *list_path, int thread_count,
                            tv_seeding *s, work_meter *meter = nullptr);
// The memetic mode's initial population (the list file of the settings,
// or random maps), with `step` as the population's member step: it builds
// and improves every member in the worker that scores it during the first
// ranking, and improves every offspring; it must outlive the population.
population *population_memetic(const carrier *c, const search_settings *o, tv_seeding *s,
                               graph *source, graph *target, const member_step *step,
                               work_meter *meter = nullptr);
// Scores the unevaluated members and sorts the population; the sort's
// pivots are drawn from r. After a stop only the scored members are
// sorted (see `unranked`).
void population_sort(population *p, const carrier *c, tv_rng *r);
void quick_locally_insertion(alignment **members, const carrier *c, int n, tv_rng *r);
// Sorts members[lo..hi-1] best first by randomized quicksort (pivots drawn
// from r) finished by insertion; when equal scores would make it take
// O(n^2) (a population of many equal scores), the ranges left once it has
// done a generous O(n log n) share of work are merge sorted. Ranges of up
// to about 1,400 members never reach that point.
// Members of equal score end in the order this sort leaves them (not their
// incoming order, which a stable sort would keep); that order decides the
// elite and the roulette wheel, so seeded runs depend on it.
void sub_quick_locally_insertion(alignment **members, const carrier *c, int lo, int hi,
                                 tv_rng *r);
int partition(alignment **members, const carrier *c, int lo, int hi);
void insertion_sort(alignment **members, const carrier *c, int lo, int hi);

// Seeded, offspring i draws its parents and its crossover from the stream
// (generation, i), the ranking from (generation, TV_STREAM_RANKING).
// Unseeded, the offspring draw in index order from the main generator at
// one thread; at T >= 2 worker t draws from a generator of its own, seeded
// with (generation + the run's seed) XOR t in 32-bit arithmetic, and the
// ranking draws from the main generator.
// Returns false, leaving members 0..N-1 as they were (the generation is
// given up), when a stop is asked for before its offspring are all made;
// the workers look at the stop flag before each offspring and every few
// thousand moves of a local search. True when the generation is done.
bool population_step_roulette(population *p, const carrier *c, int generation,
                              tv_seeding *s);

// A map made beside the population (n_H entries, a permutation): scored
// in a spare slot and, when it scores above the worst member, put in that
// member's place and the population ranked again (pivots drawn from r).
// Returns whether it was taken. Does nothing without a spare slot (no
// offspring). Cost: one alignment_compute and one ranking.
bool population_offer(population *p, const carrier *c, const alignment *a, tv_rng *r);

// The score of a map made beside the population (as above), scored in the
// same spare slot, the population unchanged; -1 without a spare slot or
// while members are unranked. Cost: one alignment_compute.
double population_score_beside(population *p, const carrier *c, const alignment *a);

// Runs body(context, 0, t) once on the population's worker pool, the
// calling thread ticking the population's meter meanwhile (so that a
// progress display stays live), as in the population's own phases.
void population_aside(population *p, void (*body)(void *context, int64_t i, int t),
                      void *context);

#endif
