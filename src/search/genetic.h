// The genetic search: population, ranking and generation step.
#ifndef TARVO_GENETIC_H
#define TARVO_GENETIC_H

#include "align/alignment.h"
#include "base/rng.h"

struct carrier;
struct compute_aux_space;
struct graph;
struct memetic;
struct tarvo_options;
struct tensor_aux_space;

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
    memetic *hooks;                        // borrowed; null: the plain genetic search
};

population *population_malloc(int size, int elite_count, graph *source, graph *target,
                              int thread_count);
void population_delete(population *p);
// The functions that draw take where they draw from: a `tv_seeding` (the
// run's streams, see rng.h; nullptr: the process-wide rand()) or a
// `tv_rng *` (nullptr: rand()).
// Initial member i draws from the stream (0, i), the initial ranking from
// (0, TV_STREAM_RANKING).
population *population_random(const carrier *c, int size, int elite_count, graph *source,
                              graph *target, int thread_count, const tv_seeding *s);
population *population_read(const carrier *c, int size, int elite_count, graph *source,
                            graph *target, const char *list_path, int thread_count,
                            const tv_seeding *s);
// The memetic mode's initial population (the list file of the options, or
// random maps), with m as the population's hooks: m builds and improves
// every member in the worker that scores it during the first ranking.
population *population_memetic(const carrier *c, const tarvo_options *o,
                               const tv_seeding *s, graph *source, graph *target, memetic *m);
// The sort's pivots are drawn from r.
void population_sort(population *p, const carrier *c, tv_rng *r);
void *slice_alignment_compute(void *task);
void quick_locally_insertion(alignment **members, const carrier *c, int n, tv_rng *r);
void sub_quick_locally_insertion(alignment **members, const carrier *c, int lo, int hi,
                                 tv_rng *r);
int partition(alignment **members, const carrier *c, int lo, int hi);
void insertion_sort(alignment **members, const carrier *c, int lo, int hi);

int roulette(alignment **members, int n, float sum, tv_rng *r);
// Offspring i draws its parents and its crossover from the stream
// (generation, i), the ranking from (generation, TV_STREAM_RANKING).
void population_step_roulette(population *p, const carrier *c, int generation,
                              const tv_seeding *s);
void *slice_alignment_tensor(void *task);

#endif
