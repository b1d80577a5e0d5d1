// The genetic search: the population, its parallel evaluation and ranking,
// and the generation step with roulette selection and elitism.
#include "search/genetic.h"

#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "align/alignment.h"
#include "align/alignment_file.h"
#include "base/error.h"
#include "base/line_source.h"
#include "base/memory_room.h"
#include "base/owner.h"
#include "base/report.h"
#include "base/stop.h"
#include "base/whitespace.h"
#include "net/graph.h"
#include "perm/crossover.h"
#include "score/carrier.h"
#include "score/evaluation.h"
#include "search/member_step.h"
#include "search/search_settings.h"
#include "search/work_meter.h"
#include "search/worker_pool.h"

static const char *const population_memory_message =
    "Error allocating alignment population. Not enough memory?";

/* ---- Population -------------------------------------------------------- */

// Number of member slots, 2N - E, in 64 bits (never overflows for int N, E).
static int64_t population_slot_count(int size, int elite_count) {
    return 2 * (int64_t)size - (int64_t)elite_count;
}

// a * b + c, saturating at UINT64_MAX.
static uint64_t saturating_mul_add(uint64_t a, uint64_t b, uint64_t c) {
    if (b != 0 && a > UINT64_MAX / b) return UINT64_MAX;
    uint64_t p = a * b;
    return p > UINT64_MAX - c ? UINT64_MAX : p + c;
}

// Says on one line that a run will take most of the memory it may use, so
// that a user sees it before the machine slows down.
static void population_memory_warning(uint64_t need, const memory_room &room) {
    char need_text[32], room_text[32];
    memory_size_text(need, need_text, sizeof need_text);
    memory_size_text(room.bytes, room_text, sizeof room_text);
    tv_error("Warning: the population and its workers need at least %s, more than half of "
             "the %s this run may use (%s)", need_text, room_text, room.bound);
}

// Refuses, before anything is allocated, a population whose members and
// worker spaces cannot fit in the memory this process may really use (the
// smallest of available memory, its address-space limit and its cgroup's
// limit) or in size_t, so that a huge population size or thread count ends
// with a message instead of the allocator's failure or a long swap storm;
// warns when it needs more than half of that. The estimate is a lower
// bound of what is needed. Cost: a few reads of small /proc files.
static void population_check_size(int64_t slots, int thread_count, const graph *source,
                                  const graph *target) {
    if (slots <= 0 || thread_count <= 0 || (uint64_t)slots > SIZE_MAX / sizeof(alignment *)) {
        tv_fatal("%s", population_memory_message);
    }
    uint64_t n = (uint64_t)target->vertex_count;
    uint64_t m = (uint64_t)source->edge_count + (uint64_t)target->edge_count;
    uint64_t member = sizeof(alignment *) + sizeof(alignment) + sizeof(permutation) +
                      n * sizeof(int);
    uint64_t worker = 2 * sizeof(void *) + sizeof(tensor_aux_space) +
                      2 * sizeof(permutation) + sizeof(cycle_representation) +
                      sizeof(compute_aux_space) + 2 * n * sizeof(int);
    // the composite graph of the conserved subgraph, built once in worker 0's space
    uint64_t composite = (4 * m + 4 * n + 1) * sizeof(int);
    uint64_t total = saturating_mul_add((uint64_t)slots, member, composite);
    total = saturating_mul_add((uint64_t)thread_count, worker, total);
    memory_room room = memory_room_now();
    if (total == UINT64_MAX || total > room.bytes) {
        tv_fatal("%s", population_memory_message);
    }
    if (room.bytes != UINT64_MAX && total > room.bytes / 2) population_memory_warning(total, room);
}

// Allocates the record, 2N - E members with identity maps, T crossover
// and scoring spaces and the pool of T workers (started by the first
// parallel phase). Cost: O((2N - E) * n_H + T * (n_H + m_G + m_H)) time
// and space.
population *population_malloc(int size, int elite_count, graph *source, graph *target,
                              int thread_count) {
    int64_t slots = population_slot_count(size, elite_count);
    population_check_size(slots, thread_count, source, target);
    // Made empty, so that a failure on the way releases what was made.
    population_owned p(tv_allocating("alignment population", [] { return new population(); }));
    p->size = size;
    p->elite_count = elite_count;
    p->offspring_count = size - elite_count;
    p->thread_count = thread_count;
    p->members = (alignment **)calloc((size_t)slots, sizeof(alignment *));
    p->tensor_spaces = (tensor_aux_space **)calloc((size_t)thread_count, sizeof(tensor_aux_space *));
    p->compute_spaces =
        (compute_aux_space **)calloc((size_t)thread_count, sizeof(compute_aux_space *));
    if (!p->members || !p->tensor_spaces || !p->compute_spaces) {
        tv_fatal("%s", population_memory_message);
    }
    for (int64_t i = 0; i < slots; i++) {
        p->members[i] = alignment_calloc(source, target);
        // Only a source larger than the target gives no alignment; that
        // has been reported already and leaves nothing to search.
        if (!p->members[i]) throw tv_failure("", TV_STDOUT, 1);
    }
    int degree = p->members[0]->map->degree;
    for (int t = 0; t < thread_count; t++) p->tensor_spaces[t] = tensor_aux_space_malloc(degree);
    for (int t = 0; t < thread_count; t++)
        p->compute_spaces[t] = compute_aux_space_malloc(source, target);
    p->pool = worker_pool_create(thread_count);
    return p.release();
}

// Ends the workers, then releases every member, every worker space, the
// arrays and the record. Cost: O(2N - E + T) releases and joins.
void population_delete(population *p) {
    if (!p) return;
    worker_pool_delete(p->pool);
    int64_t slots = population_slot_count(p->size, p->elite_count);
    for (int64_t i = 0; p->members && i < slots; i++)
        if (p->members[i]) alignment_delete(p->members[i]);
    for (int t = 0; p->tensor_spaces && t < p->thread_count; t++)
        if (p->tensor_spaces[t]) tensor_aux_space_delete(p->tensor_spaces[t]);
    for (int t = 0; p->compute_spaces && t < p->thread_count; t++)
        if (p->compute_spaces[t]) compute_aux_space_delete(p->compute_spaces[t]);
    free(p->members);
    free(p->tensor_spaces);
    free(p->compute_spaces);
    delete p;
}

// Member i's map is shuffled with the draws of its stream (0, i), which is
// set up in *storage and left there for the member's later draws; when
// unseeded, with the main thread's generator, in index order.
static void member_randomize(alignment *a, tv_seeding *s, int i, tv_rng *storage) {
    alignment_randomize(a, tv_seeding_stream(s, storage, 0, (uint64_t)i, &s->main));
}

// Ranks the initial population with the pivots of stream (0, ranking), or
// of the main thread's generator when unseeded.
static void population_sort_initial(population *p, const carrier *c, tv_seeding *s) {
    tv_rng storage;
    population_sort(p, c, tv_seeding_stream(s, &storage, 0, TV_STREAM_RANKING, &s->main));
}

// A population whose N members have random maps, evaluated and ranked.
population *population_random(const carrier *c, int size, int elite_count, graph *source,
                              graph *target, int thread_count, tv_seeding *s, work_meter *meter) {
    population_owned p(population_malloc(size, elite_count, source, target, thread_count));
    p->meter = meter;
    tv_rng storage;
    // After a stop the members left have their identity maps, unscored.
    for (int i = 0; i < size && !search_stop_due(); i++)
        member_randomize(p->members[i], s, i, &storage);
    population_sort_initial(p.get(), c, s);
    return p.release();
}

// Loads member i from its line of the list: the name is taken relative to
// the list file's directory; the unmapped target vertices are placed with
// the draws of the member's stream (0, i), set up in *storage (unseeded:
// the main thread's generator). A path the system could not open (PATH_MAX
// bytes or more) is refused with the list's line number.
static void population_read_member(alignment *a, const char *directory, char *line,
                                   long line_number, const char *list_path,
                                   tv_seeding *s, int i, tv_rng *storage) {
    char path[PATH_MAX];
    const char *name = trimwhitespace(line);
    int n = snprintf(path, sizeof path, "%s/%s", directory, name);
    if (n < 0 || (size_t)n >= sizeof path) {
        tv_fatal("Alignment file name too long in population file (line = %ld): %s", line_number,
                 list_path);
    }
    alignment_read(a, path, tv_seeding_stream(s, storage, 0, (uint64_t)i, &s->main));
}

static tv_input population_list_open(const char *list_path) {
    tv_input list(fopen(list_path, "r"));
    if (!list) {
        tv_fatal("Error reading population file: %s", list_path);
    }
    tv_report(TV_REPORT_MESSAGE, "Reading alignments from: %s", list_path);
    return list;
}

// Loads members 0, 1, ... from the alignment files named in the open list,
// one per line (of any length); the members without a line get random
// maps. Member i's stream is left in streams[i] (streams null: not kept).
// Returns the number of members read from files. Cost: the reads of the
// named files.
static int population_read_list(population *p, FILE *list, const char *list_path,
                                tv_seeding *s, tv_rng *streams) {
    tv_block<char> copy(strdup(list_path));
    if (!copy) {
        tv_fatal("Error allocating population file name. Not enough memory?");
    }
    const char *directory = dirname(copy.get());
    line_source lines;
    line_source_begin(&lines, list, nullptr, nullptr);
    // A read error (a directory given as the list, say) is not the end of
    // the list: it is refused rather than filled in at random. So is a NUL
    // byte, which would cut the name short and name another file.
    line_source_refusal(&lines, "Error reading population file: ", list_path);
    tv_rng storage;
    int i = 0;
    for (; i < p->size; i++) {
        char *line;
        line_kind kind = line_source_next(&lines, &line);
        if (kind == LINE_END) {
            for (int k = i; k < p->size; k++)
                member_randomize(p->members[k], s, k, streams ? &streams[k] : &storage);
            break;
        }
        population_read_member(p->members[i], directory, line, i + 1, list_path, s, i,
                               streams ? &streams[i] : &storage);
    }
    line_source_close(&lines, true);
    return i;
}

// Builds the initial population from the alignment files named in the list
// file, one per line (of any length); members without a line get random
// maps. Cost: the reads of the named files plus one ranking.
population *population_read(const carrier *c, int size, int elite_count, graph *source,
                            graph *target, const char *list_path, int thread_count,
                            tv_seeding *s, work_meter *meter) {
    tv_input list = population_list_open(list_path);
    population_owned p(population_malloc(size, elite_count, source, target, thread_count));
    p->meter = meter;
    population_read_list(p.get(), list.get(), list_path, s, nullptr);
    population_sort_initial(p.get(), c, s);
    return p.release();
}

// The memetic mode's initial population: members from the list file or at
// random, each stream kept in the step's storage, then the step's begin;
// the step builds (--init greedy) and improves every member in the worker
// that scores it during the first ranking. Cost: that of population_read
// or population_random plus the step's work.
population *population_memetic(const carrier *c, const search_settings *o, tv_seeding *s,
                               graph *source, graph *target, const member_step *step,
                               work_meter *meter) {
    const char *list_path = o->initial_population_file;
    tv_input list = list_path ? population_list_open(list_path) : nullptr;
    population_owned p(population_malloc(o->population_size, o->elite_count, source, target,
                                          o->thread_count));
    p->meter = meter;
    tv_rng *streams = step->streams;
    int from_files = 0;
    if (list) from_files = population_read_list(p.get(), list.get(), list_path, s, streams);
    else
        for (int i = 0; i < p->size && !search_stop_due(); i++)
            member_randomize(p->members[i], s, i, &streams[i]);
    step->begin(step->context, from_files, &s->main);
    p->step = step;
    population_sort_initial(p.get(), c, s);
    return p.release();
}

/* ---- Ranking ------------------------------------------------------------ */

static void member_swap(alignment **members, int i, int j) {
    alignment *x = members[i];
    members[i] = members[j];
    members[j] = x;
}

// What the evaluation phase hands its workers.
struct compute_phase {
    population *p;
    const carrier *c;
};

// Member i, not yet evaluated, made by the step when there is one and
// scored by worker t, which reports it to its slot of the meter.
static void member_evaluate(population *p, const carrier *c, int64_t i, int t) {
    alignment *a = p->members[i];
    work_slot *slot = work_meter_slot(p->meter, t);
    int64_t before = work_slot_units(slot);
    if (p->step) p->step->initial(p->step->context, a, i, t, slot);
    alignment_compute(a, c, p->compute_spaces[t]);
    work_slot_finished(slot, before, p->meter ? p->meter->per_member : 1, a);
}

// Member i of the evaluation phase on worker t: scored unless it is
// evaluated already. The members are handed out one at a time as the
// workers come free (worker_pool_for), which keeps them all busy to the end
// of the phase, whatever an evaluation costs on each processor; a score
// depends on the member alone, so who computes it changes nothing. A stop
// ends the handing out (the member in hand is finished: scored as far as
// it was improved). Cost: one alignment_compute.
static void slice_alignment_compute(void *context, int64_t i, int t) {
    compute_phase *k = (compute_phase *)context;
    if (!k->p->members[i]->evaluated) member_evaluate(k->p, k->c, i, t);
}

// What the calling thread does while a phase runs: the meter's tick, when
// it has one; at one thread the one worker then runs on a thread of the
// pool (it does what the calling thread would do, in the same order).
static worker_watch phase_watch(const population *p) {
    if (p->meter && p->meter->tick) return worker_watch{p->meter->tick, p->meter->context};
    return worker_watch{nullptr, nullptr};
}

// After a stop during the first ranking: the scored members are moved to
// the front, in their order, and counted; when none is, member 0 is scored
// (as it stands) so that there is a best member. Returns the number of
// scored members. O(N).
static int population_keep_scored(population *p, const carrier *c) {
    int scored = 0;
    for (int i = 0; i < p->size; i++)
        if (p->members[i]->evaluated) member_swap(p->members, scored++, i);
    if (scored == 0) {
        alignment_compute(p->members[0], c, p->compute_spaces[0]);
        scored = 1;
    }
    p->unranked = p->size - scored;
    return scored;
}

// Scores the unevaluated members below N; no threads are started when
// every member already has its score, as after a generation step. Returns
// the number of members to rank: N, or after a stop those scored.
static int population_evaluate(population *p, const carrier *c) {
    int pending = 0;
    for (int i = 0; i < p->size; i++) pending += !p->members[i]->evaluated;
    if (pending == 0) return p->size;
    work_meter_begin(p->meter, WORK_INITIAL, pending, member_step_units(p->step));
    compute_phase phase{p, c};
    worker_pool_for(p->pool, p->size, slice_alignment_compute, &phase, phase_watch(p));
    work_meter_end(p->meter);
    return search_stop_due() ? population_keep_scored(p, c) : p->size;
}

// Scores the unevaluated members (on T threads) and sorts members 0..N-1
// best first, drawing the pivots from r. Cost: the evaluations plus
// expected O(N log N) comparisons.
void population_sort(population *p, const carrier *c, tv_rng *r) {
    int ranked = population_evaluate(p, c);
    sub_quick_locally_insertion(p->members, c, 0, ranked, r);
}

void quick_locally_insertion(alignment **members, const carrier *c, int n, tv_rng *r) {
    sub_quick_locally_insertion(members, c, 0, n, r);
}

// The work a ranking gives the randomized quicksort, in members scanned by
// its partitions, and the depth of its recursion: far more than it needs on
// scores that are mostly distinct (about 1.4 n log2 n, recursing about
// 2 log2 n deep) and than any range of up to about 1,400 members can take.
// Equal scores defeat it: a partition whose pivot has the best or the
// worst score of its range sets only the pivot apart, so a range of few
// distinct scores costs O(n^2) and recurses O(n) deep. Past either bound the
// rest is merge sorted; a correct order of the members either way.
static const int64_t SORT_WORK_BASE = (int64_t)1 << 20;
static const int64_t SORT_WORK_PER_LEVEL = 3;
static const int SORT_DEPTH_LIMIT = 4096;

struct sort_budget {
    int64_t work;
    int depth;
};

static float sort_key(const alignment *a) {
    return std::isnan(a->score) ? -INFINITY : a->score;   // a strict weak order
}

// Best first, equal scores in their present order. O(n log n).
static void merge_sort_range(alignment **members, int lo, int hi) {
    std::stable_sort(members + lo, members + hi, [](const alignment *a, const alignment *b) {
        return sort_key(a) > sort_key(b);
    });
}

// Sorts members[lo..hi-1] best first: randomized quicksort for 11 or more
// members (recursion on the left part, loop on the right), insertion for
// 3 to 10, one comparison for 2; merge sort for what is left when the
// budget is spent. O(n log n) comparisons.
static void sort_range(alignment **members, const carrier *c, int lo, int hi, tv_rng *r,
                       sort_budget *b) {
    for (;;) {
        int n = hi - lo;
        if (n <= 1) return;
        if (n == 2) {
            if (alignment_compare(members[hi - 1], members[lo], c) <= 0)
                member_swap(members, lo, hi - 1);
            return;
        }
        if (n <= 10) {
            insertion_sort(members, c, lo, hi);
            return;
        }
        if (b->work < n || b->depth <= 0) {
            merge_sort_range(members, lo, hi);
            return;
        }
        b->work -= n;
        member_swap(members, lo, lo + tv_rand(r) % n);
        int q = partition(members, c, lo, hi);
        b->depth--;
        sort_range(members, c, lo, q, r, b);
        b->depth++;
        lo = q + 1;
    }
}

void sub_quick_locally_insertion(alignment **members, const carrier *c, int lo, int hi,
                                 tv_rng *r) {
    int64_t n = hi > lo ? hi - lo : 0, levels = 1;
    while (((int64_t)1 << levels) < n) levels++;
    sort_budget b = {SORT_WORK_BASE + SORT_WORK_PER_LEVEL * n * levels, SORT_DEPTH_LIMIT};
    sort_range(members, c, lo, hi, r, &b);
}

// Partitions members[lo..hi-1] around the pivot at lo: better members to
// its left, worse to its right; returns its final position. O(n).
int partition(alignment **members, const carrier *c, int lo, int hi) {
    alignment *pivot = members[lo];
    int i = lo + 1;
    int j = hi - 1;
    for (;;) {
        while (j > lo && alignment_compare(pivot, members[j], c) <= 0) j--;
        if (j == lo) return lo;
        while (i < hi && alignment_compare(members[i], pivot, c) <= 0) i++;
        if (i == hi) {
            member_swap(members, lo, hi - 1);
            return hi - 1;
        }
        if (i >= j) {
            member_swap(members, lo, j);
            return j;
        }
        member_swap(members, i, j);
    }
}

// Insertion sort of members[lo..hi-1] best first; a member moves in front
// of every earlier member with an equal score. O(n^2) comparisons.
void insertion_sort(alignment **members, const carrier *c, int lo, int hi) {
    for (int i = lo + 1; i < hi; i++)
        for (int j = i; j > lo && alignment_compare(members[j], members[j - 1], c) <= 0; j--)
            member_swap(members, j, j - 1);
}

/* ---- Generation step --------------------------------------------------- */

// Redraws of the second parent before it is drawn from the wheel without
// the first. A wheel on which one member's share rounds to the whole
// would otherwise never yield another one.
static const int REDRAW_LIMIT = 100;

// Draws two parents, the second redrawn until it differs from the first;
// after REDRAW_LIMIT equal draws it is drawn from the others alone, which
// is the distribution the redraws converge to. A single member is its own
// second parent (its child is a copy of it). Draws from r. Expected
// O(log n) per draw.
static void parents_draw(const roulette_wheel *w, int *a, int *b, tv_rng *r) {
    *a = roulette_wheel_draw(w, r);
    if (w->n == 1) {
        *b = *a;
        return;
    }
    for (int tries = 0; tries < REDRAW_LIMIT; tries++) {
        *b = roulette_wheel_draw(w, r);
        if (*b != *a) return;
    }
    *b = roulette_wheel_draw_without(w, *a, tv_rand(r));
}

// Makes offspring i of the generation into the spare slot N + i with worker
// t's spaces and scores it at once, while its map is still in this
// processor's cache (the score depends on the map alone, so it is the one
// the ranking would give; the ranking then finds the offspring evaluated).
// Every draw comes from the offspring's own stream (generation, i), the
// memetic mode's local search included, so which worker makes it changes
// nothing in seeded mode; when unseeded, from `unseeded`, the generator of
// the thread that makes it.
static void offspring_make(population *p, const carrier *c, const roulette_wheel *w, int64_t i,
                           int t, const tv_seeding *s, int generation, tv_rng *unseeded) {
    tv_rng storage;
    tv_rng *r = tv_seeding_stream(s, &storage, (uint64_t)generation, (uint64_t)i, unseeded);
    work_slot *slot = work_meter_slot(p->meter, t);
    int64_t before = work_slot_units(slot);
    int a, b;
    parents_draw(w, &a, &b, r);
    alignment *child = p->members[p->size + i];
    alignment_tensor(child, p->members[a], p->members[b], p->tensor_spaces[t], r);
    if (p->step) p->step->offspring(p->step->context, child, t, r, slot);
    alignment_compute(child, c, p->compute_spaces[t]);
    work_slot_finished(slot, before, p->meter ? p->meter->per_member : 1, child);
}

// The generator of an offspring worker of an unseeded run at T >= 2,
// seeded when the worker takes its first offspring of the generation; the
// padding keeps two workers' generators off each other's cache lines.
struct worker_generator {
    tv_rng rng;
    int ready;
    char padding[64];
};

// What the offspring phase hands its workers. `generators`: the
// generator of each worker when the run is unseeded (at T = 1 the main
// thread's); null when it is seeded.
struct tensor_phase {
    population *p;
    const carrier *c;
    const roulette_wheel *wheel;
    int generation;
    const tv_seeding *s;
    tv_rng *main;                   // unseeded at T = 1: the main thread's generator
    worker_generator *generators;   // unseeded at T >= 2: one per worker
};

// The seed of worker t's own generator when the run is unseeded:
// (generation + the run's seed) XOR t in 32-bit arithmetic.
static unsigned worker_seed(const tensor_phase *k, int t) {
    uint32_t base = (uint32_t)k->s->seed;
    return (unsigned)(((uint32_t)k->generation + base) ^ (uint32_t)t);
}

// The generator that worker t draws from when the run is unseeded: the
// main thread's at T = 1, else its own, seeded with worker_seed at its
// first offspring (310 draws). Null when the run is seeded.
static tv_rng *worker_unseeded(tensor_phase *k, int t) {
    if (k->main) return k->main;
    if (!k->generators) return nullptr;
    worker_generator *g = &k->generators[t];
    if (!g->ready) tv_rng_additive_seed(&g->rng, worker_seed(k, t));
    g->ready = 1;
    return &g->rng;
}

// Offspring i of the phase on worker t. The workers take the offspring one
// at a time as they come free (worker_pool_for), as in the evaluation
// phase: crossovers and scores differ in cost, and a fixed share per
// worker would leave the others waiting for the slowest. Cost: O(log N)
// per draw, one crossover and one evaluation.
static void slice_alignment_tensor(void *context, int64_t i, int t) {
    tensor_phase *k = (tensor_phase *)context;
    offspring_make(k->p, k->c, k->wheel, i, t, k->s, k->generation, worker_unseeded(k, t));
}

// The workers' generators of an unseeded generation at T >= 2, none ready.
static worker_generator *worker_generators_malloc(int thread_count) {
    worker_generator *g = (worker_generator *)calloc((size_t)thread_count, sizeof *g);
    if (!g) {
        tv_fatal("Allocation error.");
    }
    return g;
}

// The offspring of a generation; at one thread in the order of the
// offspring, with the main thread's generator when unseeded. Returns false
// when a stop has been asked for, so that some may be missing.
static bool population_offspring(population *p, const carrier *c, const roulette_wheel *w,
                                 int generation, tv_seeding *s) {
    int T = p->thread_count;
    work_meter_begin(p->meter, WORK_GENERATION, p->offspring_count,
                     member_step_units(p->step));
    bool own = !s->seeded && T > 1;
    tv_block<worker_generator> generators(own ? worker_generators_malloc(T) : nullptr);
    tensor_phase phase{p, c, w, generation, s, !s->seeded && T == 1 ? &s->main : nullptr,
                       generators.get()};
    worker_pool_for(p->pool, p->offspring_count, slice_alignment_tensor, &phase, phase_watch(p));
    work_meter_end(p->meter);
    // The flag is only ever set: clear now, no worker saw it set.
    return !search_stop_due();
}

// Keeps the E best, puts the offspring at E..N-1 and the discarded members
// in the spare slots: the O members after the elite trade places with the
// O offspring, in order. Pointers only; O(O) time.
static void population_elitism(population *p) {
    alignment **rest = p->members + p->elite_count;
    std::swap_ranges(rest, rest + p->offspring_count, p->members + p->size);
}

// One generation: offspring by roulette and crossover, each scored by the
// worker that made it, elitism, ranking. Cost: O(N) for the wheel, O(log N)
// per draw, O crossovers of O(n_H), the evaluation of the O offspring and
// the sort; O(T + N) temporary space.
bool population_step_roulette(population *p, const carrier *c, int generation,
                              tv_seeding *s) {
    float sum = 0.0f;
    for (int k = 0; k < p->size; k++) sum += p->members[k]->score;
    if (p->offspring_count > 0) {
        roulette_wheel wheel;
        roulette_wheel_build(&wheel, p->members, p->size, sum);
        if (!population_offspring(p, c, &wheel, generation, s)) return false;
    }
    population_elitism(p);
    tv_rng storage;
    population_sort(p, c,
                    tv_seeding_stream(s, &storage, (uint64_t)generation, TV_STREAM_RANKING,
                                      &s->main));
    return true;
}

// a scored in the spare slot beyond the members, or null without one.
static alignment *score_in_spare(population *p, const carrier *c, const alignment *a) {
    if (p->offspring_count <= 0 || p->size <= 0 || p->unranked > 0) return nullptr;
    alignment *spare = p->members[p->size];
    std::copy(a->map->values, a->map->values + a->map->degree, spare->map->values);
    spare->evaluated = 0;
    alignment_compute(spare, c, p->compute_spaces[0]);
    return spare;
}

double population_score_beside(population *p, const carrier *c, const alignment *a) {
    alignment *spare = score_in_spare(p, c, a);
    return spare ? spare->score : -1.0;
}

bool population_offer(population *p, const carrier *c, const alignment *a, tv_rng *r) {
    alignment *spare = score_in_spare(p, c, a);
    if (!spare || !(spare->score > p->members[p->size - 1]->score)) return false;
    member_swap(p->members, p->size - 1, p->size);
    sub_quick_locally_insertion(p->members, c, 0, p->size, r);
    return true;
}

void population_aside(population *p, void (*body)(void *context, int64_t i, int t),
                      void *context) {
    worker_pool_for(p->pool, 1, body, context, phase_watch(p));
}
