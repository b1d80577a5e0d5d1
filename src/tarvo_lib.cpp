// The library's entry points: one search on two networks in memory, handing
// back the best alignment; the figures of any map; the network accessors.
#include "tarvo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "align/alignment.h"
#include "align/pair_file.h"
#include "base/clock.h"
#include "base/cpu_count.h"
#include "base/error.h"
#include "base/owner.h"
#include "base/report.h"
#include "base/rng.h"
#include "base/stop.h"
#include "net/graph.h"
#include "perm/permutation.h"
#include "run/search_settings_fill.h"
#include "score/carrier.h"
#include "score/evaluation.h"
#include "score/map_score.h"
#include "score/measure.h"
#include "score/similarity_scale.h"
#include "search/genetic.h"
#include "search/genetic_search.h"
#include "run/options.h"

static_assert(TARVO_ALIGN_SIMILARITY_SCALE == TARVO_SIMILARITY_SCALE_SOURCE,
              "the public scale numbers are those of score/similarity_scale.h");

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

// The run options of a search with these settings and no files. O(1).
static tarvo_options search_options(const tarvo_settings *s) {
    tarvo_options o;
    o.edge_measure = s->edge_measure;
    o.alpha = s->alpha;
    o.node_file = s->node_file;
    o.similarity_file = s->similarity_file;
    o.similarity_column = s->similarity_column;
    o.similarity_scale = s->similarity_scale;
    o.population_size = s->population_size;
    o.elite_count = s->elite_count;
    o.generations = s->generations;
    o.thread_count = s->thread_count;
    o.initial_population_file = s->initial_population_file;
    o.local_search = s->local_search;
    o.local_search_moves = s->local_search_moves;
    o.init = s->init;
    o.time_limit = s->time_limit;
    o.seed_given = s->seed_given;
    o.seed = s->seed;
    o.skip_header = s->skip_header;
    return o;
}

// Hands the state of the search after `done` generations to the progress
// handler. O(1).
static void progress_after(const genetic_search *gs, int generations, double start) {
    const alignment *best = gs->p->members[0];
    float ec, ics, s3;
    alignment_measures(best, &ec, &ics, &s3);
    tv_progress p = {gs->done, generations, best->score, s3, monotonic_seconds() - start};
    tv_report_progress(&p);
}

tarvo_result *tarvo_align(graph *source, graph *target, const tarvo_settings *s) {
    tarvo_options options = search_options(s);
    const tarvo_options *o = &options;
    check_search_options(o);
    double start = monotonic_seconds();
    tv_seeding seeding;
    tv_seeding_start(&seeding, o->seed_given, o->seed);
    search_settings settings = search_settings_fill(o);
    tv_owned<genetic_search, genetic_search_delete> search(
        genetic_search_create(source, target, &settings, &seeding));
    genetic_search *gs = search.get();
    genetic_search_start(gs);
    bool complete = !run_stop_requested();
    if (complete) progress_after(gs, o->generations, start);
    while (complete && gs->done < o->generations && !run_stop_requested()) {
        if (!genetic_search_step(gs)) break;
        progress_after(gs, o->generations, start);
        if (o->time_limit > 0 && monotonic_seconds() - start >= o->time_limit) break;
    }
    genetic_search_end(gs);
    // Made empty, so that a failure on the way releases what was made.
    tv_owned<tarvo_result, tarvo_result_delete> r((tarvo_result *)calloc(1, sizeof(tarvo_result)));
    if (!r) tv_fatal("Error allocating search result. Not enough memory?");
    r->best = alignment_copy(gs->p->members[0]);
    r->mapping = r->best->map->values;
    r->score = r->best->score;
    alignment_measures(r->best, &r->ec, &r->ics, &r->s3);
    r->node_correctness = alignment_node_correctness(r->best);
    r->generations = gs->done;
    r->stopped = run_stop_requested() != 0;
    return r.release();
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

int tarvo_align_population(int threads) {
    const int smallest = 16;
    return threads > smallest / 2 ? 2 * threads : smallest;
}

tarvo_settings tarvo_align_settings(int threads, int generations) {
    tarvo_settings s;
    s.local_search = 1;
    s.init = TARVO_INIT_GREEDY;
    s.edge_measure = MEASURE_S3;
    s.thread_count = threads > 0 ? threads : usable_cpu_count();
    s.generations = generations >= 0 ? generations : TARVO_ALIGN_OPEN_GENERATIONS;
    if (generations < 0) s.time_limit = TARVO_ALIGN_SECONDS;
    s.population_size = tarvo_align_population(s.thread_count);
    s.elite_count = tarvo_elite_count(s.population_size, 0.5f);
    return s;
}

/* ---- Networks ---------------------------------------------------------- */

int tarvo_vertex_count(const graph *g) { return g->vertex_count; }

int tarvo_edge_count(const graph *g) { return g->edge_count; }

const char *tarvo_vertex_name(const graph *g, int i) { return g->vertices_by_number[i]->name; }

void tarvo_edge_ends(const graph *g, int k, int *u, int *v) {
    *u = g->edges[k]->u;
    *v = g->edges[k]->v;
}

/* ---- Scoring ----------------------------------------------------------- */

// Fails unless image maps every source vertex to -1 or a target vertex, no
// target vertex twice. O(n_G + n_H).
static void check_map(const graph *source, const graph *target, const int *image) {
    std::vector<char> taken((size_t)target->vertex_count + 1, 0);
    for (int i = 0; i < source->vertex_count; i++) {
        int x = image[i];
        if (x == -1) continue;
        if (x < 0 || x >= target->vertex_count)
            tv_fatal("Source vertex %s is mapped to no target vertex: %d",
                     source->vertices_by_number[i]->name, x);
        if (taken[(size_t)x])
            tv_fatal("Target vertex aligned twice: %s", target->vertices_by_number[x]->name);
        taken[(size_t)x] = 1;
    }
}

tarvo_figures tarvo_score(const graph *source, const graph *target, const int *image,
                          const int *truth, const char *similarity_file, int similarity_column) {
    check_map(source, target, image);
    if (truth) check_map(source, target, truth);
    int n = source->vertex_count;
    std::vector<int> by_name;
    int pairs = 0;
    if (truth) {
        for (int i = 0; i < n; i++) pairs += truth[i] >= 0;
    } else {
        by_name.resize((size_t)(n > 0 ? n : 1));
        pairs = map_truth_by_name(source, target, by_name.data());
        truth = by_name.data();
    }
    float node_score = NAN;
    if (similarity_file) {
        tv_owned<carrier, carrier_delete> c(
            carrier_create(source, target, MEASURE_S3, 1.0f, nullptr));
        carrier_read_similarity(c.get(), source, target, similarity_file, similarity_column, 0);
        node_score = map_node_score(c.get(), source, image);
    }
    map_counts c = map_counts_compute(source, target, image);
    tarvo_figures f;
    f.mapped = c.mapped;
    f.source_vertices = c.source_vertices;
    f.source_edges = c.source_edges;
    f.conserved_edges = c.conserved;
    f.induced_edges = c.induced;
    f.ec = map_ec(c);
    f.ics = map_ics(c);
    f.s3 = map_s3(c);
    f.lccs_vertices = c.lccs_vertices;
    f.lccs_edges = c.lccs_edges;
    f.node_score = node_score;
    f.node_correctness = pairs > 0 ? map_node_correctness(source, image, truth) : NAN;
    return f;
}

int tarvo_read_pairs(const char *path, const char *kind, const graph *source,
                     const graph *target, int *image) {
    return pair_file_read(path, kind, source, target, PAIR_HEADER_AUTO, image);
}
