// The library's entry point: one search on two networks in memory, handing
// back the best alignment.
#include "base/clock.h"
#include "tarvo.h"

#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/rng.h"
#include "base/stop.h"
#include "perm/permutation.h"
#include "run/search_settings_fill.h"
#include "score/evaluation.h"
#include "score/measure.h"
#include "search/genetic.h"
#include "search/genetic_search.h"

// A copy of the alignment's map, counts and scores, on the same networks.
// O(n_H).
static alignment *alignment_copy(const alignment *a) {
    alignment *copy = alignment_calloc(a->domain, a->range);
    permutation *map = copy->map;
    memcpy(map->values, a->map->values, (size_t)map->degree * sizeof(int));
    *copy = *a;
    copy->map = map;
    return copy;
}

// The settings a search cannot run without, checked as the command line
// checks its options: a search of an empty population, or with more elite
// members than members, would read members that are not there.
static void check_search_options(const tarvo_options *o) {
    if (o->population_size <= 0)
        tv_fatal("Population size must be a positive integer: %d", o->population_size);
    if (o->elite_count < 0 || o->elite_count > o->population_size)
        tv_fatal("Elite count must be from 0 to the population size %d: %d", o->population_size,
                 o->elite_count);
    if (o->generations < 0)
        tv_fatal("Number of generations must be a nonnegative integer: %d", o->generations);
    if (o->thread_count <= 0)
        tv_fatal("Number of threads must be a positive integer: %d", o->thread_count);
    if (!measure_label(o->edge_measure)) tv_fatal("Unknown measure: %d", o->edge_measure);
    if (!(o->alpha >= 0.0f && o->alpha <= 1.0f))
        tv_fatal("Edge to node score weight alpha must be between 0 and 1: %g", (double)o->alpha);
}

tarvo_result *tarvo_align(graph *source, graph *target, const tarvo_options *o) {
    check_search_options(o);
    double start = monotonic_seconds();
    tv_seeding seeding;
    tv_seeding_start(&seeding, o->seed_given, o->seed);
    search_settings settings = search_settings_fill(o);
    genetic_search *gs = genetic_search_create(source, target, &settings, &seeding);
    tv_unwind release([&] { genetic_search_delete(gs); });
    genetic_search_start(gs);
    while (gs->done < o->generations && !run_stop_requested()) {
        if (!genetic_search_step(gs)) break;
        if (o->time_limit > 0 && monotonic_seconds() - start >= o->time_limit) break;
    }
    tarvo_result *r = (tarvo_result *)malloc(sizeof *r);
    if (!r) tv_fatal("Error allocating search result. Not enough memory?");
    tv_unwind release_result([&] { free(r); });
    r->best = alignment_copy(gs->p->members[0]);
    alignment_measures(r->best, &r->ec, &r->ics, &r->s3);
    r->node_correctness = alignment_node_correctness(r->best);
    r->generations = gs->done;
    genetic_search_delete(gs);
    gs = nullptr;
    return r;
}

void tarvo_result_delete(tarvo_result *r) {
    if (!r) return;
    alignment_delete(r->best);
    free(r);
}

// The population size times the elite fraction in single precision,
// truncated. Rounding to float can lift the product above the population
// size for sizes beyond 2^24 (and above INT_MAX near it, where the
// conversion would be undefined), so it is capped at the size. A fraction
// that is not positive, or NaN, keeps no member.
int tarvo_elite_count(int population_size, float fraction) {
    float product = (float)population_size * fraction;
    if (!(product > 0.0f)) return 0;
    if (product >= 2147483648.0f) return population_size;
    int elite = (int)product;
    return elite > population_size ? population_size : elite;
}
