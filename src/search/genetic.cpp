// The genetic search: the population, its parallel evaluation and ranking,
// the generation step with roulette selection and elitism, and the run
// driver that ties loading, search and result files together.
#include "search/genetic.h"

#include <libgen.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/error.h"
#include "base/memory_room.h"
#include "base/output_file.h"
#include "base/stop.h"
#include "base/utils.h"
#include "run/progress.h"
#include "run/run_record.h"
#include "score/carrier.h"
#include "search/checkpoint.h"

char tv_finalstr[2048];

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
        tv_error("%s", population_memory_message);
        tv_quit(1);
    }
    uint64_t n = (uint64_t)target->vertex_count;
    uint64_t m = (uint64_t)source->edge_count + (uint64_t)target->edge_count;
    uint64_t member = sizeof(alignment *) + sizeof(alignment) + sizeof(permutation) +
                      n * sizeof(int);
    uint64_t worker = 2 * sizeof(void *) + sizeof(tensor_aux_space) +
                      2 * sizeof(permutation) + sizeof(cycle_representation) +
                      sizeof(compute_aux_space) + (4 * m + 7 * n + 1) * sizeof(int);
    uint64_t total = saturating_mul_add((uint64_t)slots, member, 0);
    total = saturating_mul_add((uint64_t)thread_count, worker, total);
    memory_room room = memory_room_now();
    if (total == UINT64_MAX || total > room.bytes) {
        tv_error("%s", population_memory_message);
        tv_quit(1);
    }
    if (room.bytes != UINT64_MAX && total > room.bytes / 2) population_memory_warning(total, room);
}

// Allocates the record, 2N - E members with identity maps and T crossover
// and scoring spaces. Cost: O((2N - E) * n_H + T * (n_H + m_G + m_H)) time
// and space.
population *population_malloc(int size, int elite_count, graph *source, graph *target,
                              int thread_count) {
    int64_t slots = population_slot_count(size, elite_count);
    population_check_size(slots, thread_count, source, target);
    population *p = (population *)malloc(sizeof(population));
    if (!p) {
        tv_error("%s", population_memory_message);
        tv_quit(1);
    }
    p->members = (alignment **)calloc((size_t)slots, sizeof(alignment *));
    p->tensor_spaces = (tensor_aux_space **)calloc((size_t)thread_count, sizeof(tensor_aux_space *));
    p->compute_spaces =
        (compute_aux_space **)calloc((size_t)thread_count, sizeof(compute_aux_space *));
    if (!p->members || !p->tensor_spaces || !p->compute_spaces) {
        tv_error("%s", population_memory_message);
        tv_quit(1);
    }
    for (int64_t i = 0; i < slots; i++) {
        p->members[i] = alignment_calloc(source, target);
        // Only a source larger than the target gives no alignment; that
        // has been reported already and leaves nothing to search.
        if (!p->members[i]) tv_quit(1);
    }
    int degree = p->members[0]->map->degree;
    for (int t = 0; t < thread_count; t++) p->tensor_spaces[t] = tensor_aux_space_malloc(degree);
    for (int t = 0; t < thread_count; t++)
        p->compute_spaces[t] = compute_aux_space_malloc(source, target);
    p->size = size;
    p->elite_count = elite_count;
    p->offspring_count = size - elite_count;
    p->thread_count = thread_count;
    return p;
}

// Releases every member, every worker space, the arrays and the record.
// Cost: O(2N - E + T) releases.
void population_delete(population *p) {
    if (!p) return;
    int64_t slots = population_slot_count(p->size, p->elite_count);
    for (int64_t i = 0; i < slots; i++)
        if (p->members[i]) alignment_delete(p->members[i]);
    for (int t = 0; t < p->thread_count; t++)
        if (p->tensor_spaces[t]) tensor_aux_space_delete(p->tensor_spaces[t]);
    for (int t = 0; t < p->thread_count; t++)
        if (p->compute_spaces[t]) compute_aux_space_delete(p->compute_spaces[t]);
    free(p->members);
    free(p->tensor_spaces);
    free(p->compute_spaces);
    free(p);
}

// Member i's map is shuffled with the draws of its stream (0, i): in index
// order from rand() when unseeded.
static void member_randomize(alignment *a, const tv_seeding *s, int i) {
    tv_rng storage;
    alignment_randomize(a, tv_seeding_stream(s, &storage, 0, (uint64_t)i));
}

// Ranks the initial population with the pivots of stream (0, ranking).
static void population_sort_initial(population *p, const carrier *c, const tv_seeding *s) {
    tv_rng storage;
    population_sort(p, c, tv_seeding_stream(s, &storage, 0, TV_STREAM_RANKING));
}

// A population whose N members have random maps, evaluated and ranked.
population *population_random(const carrier *c, int size, int elite_count, graph *source,
                              graph *target, int thread_count, const tv_seeding *s) {
    population *p = population_malloc(size, elite_count, source, target, thread_count);
    for (int i = 0; i < size; i++) member_randomize(p->members[i], s, i);
    population_sort_initial(p, c, s);
    return p;
}

// Loads member i from its line of the list: the name is taken relative to
// the list file's directory; the unmapped target vertices are placed with
// the draws of the member's stream (0, i). A path the system could not open
// (PATH_MAX bytes or more) is refused with the list's line number.
static void population_read_member(alignment *a, const char *directory, char *line,
                                   long line_number, const char *list_path,
                                   const tv_seeding *s, int i) {
    char path[PATH_MAX];
    const char *name = trimwhitespace(line);
    int n = snprintf(path, sizeof path, "%s/%s", directory, name);
    if (n < 0 || (size_t)n >= sizeof path) {
        tv_error("Alignment file name too long in population file (line = %ld): %s", line_number,
                 list_path);
        tv_quit(1);
    }
    tv_rng storage;
    alignment_read(a, path, tv_seeding_stream(s, &storage, 0, (uint64_t)i));
}

// Builds the initial population from the alignment files named in the list
// file, one per line (of any length); members without a line get random
// maps. Cost: the reads of the named files plus one ranking.
population *population_read(const carrier *c, int size, int elite_count, graph *source,
                            graph *target, const char *list_path, int thread_count,
                            const tv_seeding *s) {
    FILE *list = fopen(list_path, "r");
    if (!list) {
        tv_error("Error reading population file: %s", list_path);
        tv_quit(1);
    }
    printf("Reading alignments from: %s\n", list_path);
    population *p = population_malloc(size, elite_count, source, target, thread_count);
    char *copy = strdup(list_path);
    if (!copy) {
        tv_error("Error allocating population file name. Not enough memory?");
        tv_quit(1);
    }
    const char *directory = dirname(copy);
    line_source lines;
    line_source_begin(&lines, list, nullptr, nullptr);
    for (int i = 0; i < size; i++) {
        char *line;
        line_kind kind = line_source_next(&lines, &line);
        // A read error (a directory given as the list, say) is not the end
        // of the list: refuse it rather than fill in at random. A NUL byte
        // would cut the name short and name another file.
        if (ferror(list) || kind == LINE_NUL) {
            tv_error("Error reading population file: %s", list_path);
            tv_quit(1);
        }
        if (kind == LINE_END) {
            for (int k = i; k < size; k++) member_randomize(p->members[k], s, k);
            break;
        }
        population_read_member(p->members[i], directory, line, i + 1, list_path, s, i);
    }
    line_source_close(&lines, true);
    free(copy);
    population_sort_initial(p, c, s);
    fclose(list);
    return p;
}

/* ---- Parallel phases --------------------------------------------------- */

// Runs worker(tasks + t * task_size) on T threads and joins them in order.
// When a thread cannot be started, the ones already running are joined
// before the process ends, so no worker outlives the report.
static void run_workers(void *(*worker)(void *), char *tasks, size_t task_size,
                        pthread_t *threads, int thread_count) {
    for (int t = 0; t < thread_count; t++) {
        if (pthread_create(&threads[t], nullptr, worker, tasks + (size_t)t * task_size) != 0) {
            tv_error("Error creating thread %d. Too many threads?", t);
            for (int k = 0; k < t; k++) pthread_join(threads[k], nullptr);
            tv_quit(1);
        }
    }
    for (int t = 0; t < thread_count; t++) pthread_join(threads[t], nullptr);
}

// The T task records of a phase and their thread handles in one block.
static void *phase_block_malloc(size_t task_size, int thread_count, pthread_t **threads) {
    size_t per = task_size + sizeof(pthread_t);
    if ((size_t)thread_count > SIZE_MAX / per) {
        tv_error("Allocation error.");
        tv_quit(1);
    }
    char *block = (char *)malloc(per * (size_t)thread_count);
    if (!block) {
        tv_error("Allocation error.");
        tv_quit(1);
    }
    *threads = (pthread_t *)(block + task_size * (size_t)thread_count);
    return block;
}

/* ---- Ranking ------------------------------------------------------------ */

struct compute_task {
    population *p;
    const carrier *c;
    int t;
    std::atomic<int64_t> *next;  // shared by the phase's workers
};

// Worker t takes the members below N one at a time from the phase's shared
// counter and scores those not yet evaluated. Handing members out as the
// workers come free keeps them all busy to the end of the phase, whatever
// an evaluation costs on each processor; a score depends on the member
// alone, so who computes it changes nothing. Cost: one alignment_compute
// per such member.
void *slice_alignment_compute(void *task) {
    compute_task *k = (compute_task *)task;
    population *p = k->p;
    for (int64_t i; (i = k->next->fetch_add(1, std::memory_order_relaxed)) < p->size;) {
        alignment *a = p->members[i];
        if (!a->evaluated) alignment_compute(a, k->c, p->compute_spaces[k->t]);
    }
    return nullptr;
}

// Scores the unevaluated members below N; no threads are started when
// every member already has its score, as after a generation step.
static void population_evaluate(population *p, const carrier *c) {
    int T = p->thread_count, pending = 0;
    for (int i = 0; i < p->size; i++) pending += !p->members[i]->evaluated;
    if (pending == 0) return;
    if (T == 1) {
        for (int i = 0; i < p->size; i++)
            if (!p->members[i]->evaluated) alignment_compute(p->members[i], c, p->compute_spaces[0]);
        return;
    }
    pthread_t *threads;
    compute_task *tasks = (compute_task *)phase_block_malloc(sizeof(compute_task), T, &threads);
    std::atomic<int64_t> next(0);
    for (int t = 0; t < T; t++) tasks[t] = compute_task{p, c, t, &next};
    run_workers(slice_alignment_compute, (char *)tasks, sizeof(compute_task), threads, T);
    free(tasks);
}

// Scores the unevaluated members (on T threads) and sorts members 0..N-1
// best first, drawing the pivots from r. Cost: the evaluations plus
// expected O(N log N) comparisons.
void population_sort(population *p, const carrier *c, tv_rng *r) {
    population_evaluate(p, c);
    sub_quick_locally_insertion(p->members, c, 0, p->size, r);
}

static void member_swap(alignment **members, int i, int j) {
    alignment *x = members[i];
    members[i] = members[j];
    members[j] = x;
}

void quick_locally_insertion(alignment **members, const carrier *c, int n, tv_rng *r) {
    sub_quick_locally_insertion(members, c, 0, n, r);
}

// Sorts members[lo..hi-1] best first: randomized quicksort for 11 or more
// members (recursion on the left part, loop on the right), insertion for
// 3 to 10, one comparison for 2. Expected O(n log n) comparisons.
void sub_quick_locally_insertion(alignment **members, const carrier *c, int lo, int hi,
                                 tv_rng *r) {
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
        member_swap(members, lo, lo + tv_rand(r) % n);
        int q = partition(members, c, lo, hi);
        sub_quick_locally_insertion(members, c, lo, q, r);
        lo = q + 1;
    }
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

// The wheel of weights score + 1 over members[0..n-1] without `skip` (-1:
// none), in double precision, which no sum of float scores can overflow;
// r is the draw. A wheel whose total is still not a positive finite number
// (a score that is not a number) gives every member the same chance. O(n).
static int roulette_wide(alignment **members, int n, int skip, int r) {
    double total = 0.0;
    for (int k = 0; k < n; k++)
        if (k != skip) total += (double)members[k]->score + 1.0;
    int last = skip == n - 1 ? n - 2 : n - 1;
    if (!(total > 0.0 && total <= DBL_MAX)) {
        int k = r % (skip < 0 ? n : n - 1);
        return skip >= 0 && k >= skip ? k + 1 : k;
    }
    double x = (double)r / 2147483648.0 * total;
    double accumulated = 0.0;
    for (int k = 0; k < n; k++) {
        if (k == skip) continue;
        accumulated += (double)members[k]->score + 1.0;
        if (accumulated > x) return k;
    }
    return last;
}

// One roulette draw over members[0..n-1] with weights score + 1, in single
// precision; the fallback is the last member. When the scores are so large
// that their float sum overflows, the draw is made on the double-precision
// wheel instead, where the fallback alone would be left. O(n).
int roulette(alignment **members, int n, float sum, tv_rng *rng) {
    int r = tv_rand(rng);
    float total = sum + (float)n;
    if (!std::isfinite(total)) return roulette_wide(members, n, -1, r);
    float x = ((float)r * 0x1p-31f) * total;
    float accumulated = 0.0f;
    for (int k = 0; k < n; k++) {
        accumulated += members[k]->score + 1.0f;
        if (accumulated > x) return k;
    }
    return n - 1;
}

// Redraws of the second parent before it is drawn from the wheel without
// the first. A wheel on which one member's share rounds to the whole
// would otherwise never yield another one.
static const int REDRAW_LIMIT = 100;

// Draws two parents, the second redrawn until it differs from the first;
// after REDRAW_LIMIT equal draws it is drawn from the others alone, which
// is the distribution the redraws converge to. A single member is its own
// second parent (its child is a copy of it). Draws from r. Expected O(n)
// per draw.
static void parents_draw(alignment **members, int n, float sum, int *a, int *b, tv_rng *r) {
    *a = roulette(members, n, sum, r);
    if (n == 1) {
        *b = *a;
        return;
    }
    for (int tries = 0; tries < REDRAW_LIMIT; tries++) {
        *b = roulette(members, n, sum, r);
        if (*b != *a) return;
    }
    *b = roulette_wide(members, n, *a, tv_rand(r));
}

// Makes offspring i of the generation into the spare slot N + i with worker
// t's spaces and scores it at once, while its map is still in this
// processor's cache (the score depends on the map alone, so it is the one
// the ranking would give; the ranking then finds the offspring evaluated).
// Every draw comes from the offspring's own stream (generation, i), so
// which worker makes it changes nothing in seeded mode.
static void offspring_make(population *p, const carrier *c, float sum, int64_t i, int t,
                           const tv_seeding *s, int generation) {
    tv_rng storage;
    tv_rng *r = tv_seeding_stream(s, &storage, (uint64_t)generation, (uint64_t)i);
    int a, b;
    parents_draw(p->members, p->size, sum, &a, &b, r);
    alignment *child = p->members[p->size + i];
    alignment_tensor(child, p->members[a], p->members[b], p->tensor_spaces[t], r);
    alignment_compute(child, c, p->compute_spaces[t]);
}

struct tensor_task {
    population *p;
    const carrier *c;
    float sum;
    int t;
    int generation;
    const tv_seeding *s;
    std::atomic<int64_t> *next;  // shared by the phase's workers
};

// The seed with which worker t reseeds the process-wide generator when the
// run is unseeded: (generation + base) XOR t in 32-bit arithmetic, with the
// base the run's own seed (clock and process id), or the time in seconds
// without a seeding.
static unsigned worker_seed(const tensor_task *k) {
    uint32_t base = k->s ? (uint32_t)k->s->seed : (uint32_t)time(nullptr);
    return (unsigned)(((uint32_t)k->generation + base) ^ (uint32_t)k->t);
}

// Worker t (unseeded: after reseeding the shared generator) takes the
// offspring below O one at a time from the phase's shared counter, as in
// the evaluation phase: crossovers and scores differ in cost, and a fixed
// share per worker would leave the others waiting for the slowest. Cost:
// per offspring O(N) per draw, one crossover and one evaluation.
void *slice_alignment_tensor(void *task) {
    tensor_task *k = (tensor_task *)task;
    population *p = k->p;
    if (!k->s || !k->s->seeded) srand(worker_seed(k));
    for (int64_t i; (i = k->next->fetch_add(1, std::memory_order_relaxed)) < p->offspring_count;)
        offspring_make(p, k->c, k->sum, i, k->t, k->s, k->generation);
    return nullptr;
}

static void population_offspring(population *p, const carrier *c, float sum, int generation,
                                 const tv_seeding *s) {
    int T = p->thread_count;
    if (T == 1) {
        for (int i = 0; i < p->offspring_count; i++) offspring_make(p, c, sum, i, 0, s, generation);
        return;
    }
    pthread_t *threads;
    tensor_task *tasks = (tensor_task *)phase_block_malloc(sizeof(tensor_task), T, &threads);
    std::atomic<int64_t> next(0);
    for (int t = 0; t < T; t++) tasks[t] = tensor_task{p, c, sum, t, generation, s, &next};
    run_workers(slice_alignment_tensor, (char *)tasks, sizeof(tensor_task), threads, T);
    free(tasks);
}

// Keeps the E best, puts the offspring at E..N-1 and the discarded members
// in the spare slots; pointers only. O(O) time, O(O) temporary space.
static void population_elitism(population *p) {
    size_t O = (size_t)p->offspring_count;
    if (O == 0) return;
    alignment **saved = (alignment **)malloc(O * sizeof(alignment *));
    if (!saved) {
        tv_error("Error allocating offspring list. Not enough memory?");
        tv_quit(1);
    }
    alignment **spare = p->members + p->size;
    alignment **rest = p->members + p->elite_count;
    memcpy(saved, spare, O * sizeof(alignment *));
    memcpy(spare, rest, O * sizeof(alignment *));
    memcpy(rest, saved, O * sizeof(alignment *));
    free(saved);
}

// One generation: offspring by roulette and crossover, each scored by the
// worker that made it, elitism, ranking. Cost: O(O * N) for the draws, O
// crossovers of O(n_H), the evaluation of the O offspring and the sort;
// O(T + O) temporary space.
void population_step_roulette(population *p, const carrier *c, int generation,
                              const tv_seeding *s) {
    float sum = 0.0f;
    for (int k = 0; k < p->size; k++) sum += p->members[k]->score;
    population_offspring(p, c, sum, generation, s);
    population_elitism(p);
    tv_rng storage;
    population_sort(p, c, tv_seeding_stream(s, &storage, (uint64_t)generation, TV_STREAM_RANKING));
}

/* ---- Result files ------------------------------------------------------ */

static void stats_block_write(FILE *f, const char *label, const alignment *best, float ec,
                              float ics, float s3, float correctness) {
    fprintf(f,
            "generation %s\nscore %f\nnode_score %f\nEC_score %f\nICS_score %f\nS3_score %f\n"
            "node_correctness %f\n\n",
            label, best->score, best->node_score, ec, ics, s3, correctness);
}

// Writes the statistics block of the best member to standard output and
// to the file (truncated for generations 0 and -1, appended otherwise).
void population_save_best_stats(int generation, const population *p, const char *path) {
    const alignment *best = p->members[0];
    char label[16];
    if (generation == -1) snprintf(label, sizeof label, "final");
    else snprintf(label, sizeof label, "%d", generation);
    float conserved = (float)best->conserved_edges;
    float ec = conserved / (float)best->domain->edge_count;
    float ics = conserved / (float)best->induced_edges;
    float s3 = conserved / (float)best->union_edges;
    float correctness = alignment_node_correctness(best);
    stats_block_write(stdout, label, best, ec, ics, s3, correctness);
    output_file *o = output_file_open(path, generation != 0 && generation != -1);
    if (!o) {
        printf("population_save_best_stats: Couldn't open file: %s\n", path);
        tv_quit(1);
    }
    stats_block_write(o->stream, label, best, ec, ics, s3, correctness);
    output_file_close(o);
}

void population_save_best(const population *p, const char *path) {
    alignment_write(p->members[0], path);
}

// One line per member slot 0 .. N+O-1: address, slot and conserved count.
void population_print(const population *p) {
    int64_t slots = (int64_t)p->size + p->offspring_count;
    for (int64_t i = 0; i < slots; i++)
        printf("EC %p %d: %d\n", (void *)p->members[i], (int)i, p->members[i]->conserved_edges);
}

/* ---- Run driver -------------------------------------------------------- */

// Composes an output file name in the 256-byte buffer; a name that does not
// fit is refused rather than truncated into another file's name.
static void output_name(char *buffer, const char *format, const char *prefix, const char *label,
                        int size, int generations, int generation) {
    int n = label ? snprintf(buffer, 256, format, prefix, label, size, generations, generation)
                  : snprintf(buffer, 256, format, prefix);
    if (n < 0 || n >= 256) {
        tv_error("Output file name too long: %s", prefix);
        tv_quit(1);
    }
}

static void snapshot_write(const population *p, const char *prefix, const char *label,
                           int generations, int generation) {
    char name[256];
    output_name(name, "%s_%s_%d_%d_%d.txt", prefix, label, p->size, generations, generation);
    alignment_write(p->members[0], name);
    output_name(name, "%s_stats.txt", prefix, nullptr, 0, 0, 0);
    population_save_best_stats(generation, p, name);
}

// Writes the closing message to standard output as plain text and appends
// it to tv_finalstr.
static void final_message(const char *format, const char *name) {
    char message[1024];
    snprintf(message, sizeof message, format, name);
    fputs(message, stdout);
    size_t used = strlen(tv_finalstr);
    snprintf(tv_finalstr + used, sizeof tv_finalstr - used, "%s", message);
}

static void final_outputs(population *p, const char *prefix) {
    char name[256];
    tv_finalstr[0] = '\0';
    snprintf(tv_finalstr, sizeof tv_finalstr, "TARVO has finished running.\n");
    output_name(name, "%s_final_stats.txt", prefix, nullptr, 0, 0, 0);
    population_save_best_stats(-1, p, name);
    final_message("Final alignment statistics saved to %s\n", name);
    output_name(name, "%s_final_alignment.txt", prefix, nullptr, 0, 0, 0);
    alignment_write(p->members[0], name);
    final_message("Final alignment saved to %s\n", name);
    output_name(name, "%s_final_visualize.sif", prefix, nullptr, 0, 0, 0);
    alignment_common_subgraph_write(p->members[0], name, p->compute_spaces[0]);
    final_message("Common conserved subgraph saved to %s\n", name);
}

static const char *measure_label(int edge_measure) {
    if (edge_measure == 0) return "EC";
    if (edge_measure == 1) return "ICS";
    return "S3";
}

// Reports the best member's score and S3 after `generation` generations.
static void progress_report(progress *pr, int generation, const population *p) {
    const alignment *best = p->members[0];
    progress_update(pr, generation, best->score,
                    (float)best->conserved_edges / (float)best->union_edges);
}

// Seconds between two checkpoints when --checkpoint-every is left to the
// program: ten minutes, so that a run shorter than that writes none.
static const double CHECKPOINT_DEFAULT_SECONDS = 600.0;

// The checkpoints of a run: the file, the identity they carry (null when
// the run writes and reads none), the seconds between two (0: never), when
// the last one was written (at first: when the run started) and after
// which generation (-1: none yet).
struct run_checkpoints {
    char path[256];
    checkpoint_identity *identity;
    double period;
    double last;
    int written;
};

// Reads the inputs once more for their checksums when the run may write or
// read a checkpoint.
static void checkpoints_start(run_checkpoints *k, const tarvo_options *o, const tv_seeding *s,
                              double start) {
    output_name(k->path, "%s_checkpoint", o->output_prefix, nullptr, 0, 0, 0);
    k->period = o->checkpoint_every < 0 ? CHECKPOINT_DEFAULT_SECONDS : o->checkpoint_every;
    k->identity = k->period > 0 || o->resume_file ? checkpoint_identity_create(o, s) : nullptr;
    k->last = start;
    k->written = -1;
}

// Length of the statistics file now; -1 for a run without snapshots.
static int64_t stats_length(const tarvo_options *o) {
    if (o->output_frequency == 0) return -1;
    char name[256];
    output_name(name, "%s_stats.txt", o->output_prefix, nullptr, 0, 0, 0);
    struct stat st;
    return stat(name, &st) == 0 ? (int64_t)st.st_size : 0;
}

// After generation g: writes the checkpoint when its period has passed
// since the last one, or at once when the run stops before its last
// generation (time limit, signal), so that --resume can continue it; never
// twice for one generation. Cost: one checkpoint.
static void checkpoint_after(run_checkpoints *k, const population *p, const tarvo_options *o,
                             int g, bool stopping) {
    if (k->period <= 0 || g >= o->generations || k->written == g) return;
    if (!stopping && monotonic_seconds() - k->last < k->period) return;
    checkpoint_write(k->path, k->identity, p, g, stats_length(o));
    k->last = monotonic_seconds();
    k->written = g;
}

// A run that has done all its generations removes its checkpoint when it
// wrote one or was resumed (then the file is that of the run it continued):
// nothing is left to continue.
static void checkpoints_finish(run_checkpoints *k, const tarvo_options *o, bool finished) {
    struct stat st;
    // Only a file is removed: a device or pipe at the name was written in
    // place and stays.
    if (finished && (k->written >= 0 || o->resume_file) && lstat(k->path, &st) == 0 &&
        (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        unlink(k->path);
    checkpoint_identity_delete(k->identity);
}

// The population saved in the checkpoint of --resume, its generation in
// *done; the statistics file is cut back to its length at the checkpoint.
static population *population_resume(const tarvo_options *o, const run_checkpoints *k,
                                     graph *source, graph *target, int *done) {
    checkpoint_reader *r = checkpoint_open(o->resume_file, k->identity, o->generations);
    *done = r->generation;
    int64_t stats = r->stats_length;
    population *p = population_malloc(o->population_size, o->elite_count, source, target,
                                      o->thread_count);
    checkpoint_read_members(r, p);
    printf("Checkpoint %s read: generation %d of %d.\n", o->resume_file, *done, o->generations);
    if (o->output_frequency != 0) {
        char name[256];
        output_name(name, "%s_stats.txt", o->output_prefix, nullptr, 0, 0, 0);
        checkpoint_restore_stats(name, stats);
    }
    return p;
}

// The ranked population the generations start from, and the generations
// it has done (0 unless resumed).
static population *population_start(const tarvo_options *o, const carrier *c,
                                    const run_checkpoints *k, const tv_seeding *s,
                                    graph *source, graph *target, int *done) {
    *done = 0;
    if (o->resume_file) return population_resume(o, k, source, target, done);
    if (o->initial_population_file)
        return population_read(c, o->population_size, o->elite_count, source, target,
                               o->initial_population_file, o->thread_count, s);
    return population_random(c, o->population_size, o->elite_count, source, target,
                             o->thread_count, s);
}

// One complete search: load, configure, initial population (or the one of
// a checkpoint), generations with snapshots and checkpoints, final files,
// release. Holds the two networks, the configuration and the 2N - E
// members for the whole run. From the moment the population exists a stop
// signal ends the loop after the generation in progress; the checkpoint
// (when checkpoints are on) and the final files then hold the population
// and the best member so far, and the caller ends the process with 128 +
// the signal's number.
void run_search(const tarvo_options *o) {
    run_record *record = run_record_create(o);
    double start = monotonic_seconds();
    tv_seeding seeding;
    tv_seeding_start(&seeding, o->seed_given, o->seed);
    graph *source = graph_read(o->source_file);
    graph *target = graph_read(o->target_file);
    if (source->vertex_count > target->vertex_count) {
        tv_error("The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2");
        tv_quit(1);
    }
    carrier *c = carrier_create(source, target, o->edge_measure, o->alpha, o->node_file);
    run_checkpoints checkpoints;
    checkpoints_start(&checkpoints, o, &seeding, start);
    int done;
    population *p = population_start(o, c, &checkpoints, &seeding, source, target, &done);
    stop_defer();
    run_record_start(record, &seeding, done);
    progress *pr = progress_create(o->progress, o->generations, o->time_limit, start, done);
    progress_report(pr, done, p);
    const char *label = measure_label(c->edge_measure);
    int interval = 0;
    if (o->output_frequency != 0) {
        interval = o->generations / o->output_frequency;
        if (interval < 1) interval = 1;   // a frequency above n: every generation
        if (!o->resume_file) snapshot_write(p, o->output_prefix, label, o->generations, 0);
    }
    const char *end = "finished";
    for (int g = done + 1; g <= o->generations && !run_stop_requested(); g++) {
        population_step_roulette(p, c, g, &seeding);
        run_record_generations(record, done = g);
        if (o->output_frequency != 0 && g % interval == 0) {
            progress_clear(pr);
            snapshot_write(p, o->output_prefix, label, o->generations, g);
        }
        progress_report(pr, g, p);
        if (o->time_limit > 0 && monotonic_seconds() - start >= o->time_limit) {
            if (g < o->generations) end = "time limit";
            break;
        }
        checkpoint_after(&checkpoints, p, o, g, false);
    }
    // Stopped before the last generation (time limit or signal): the
    // checkpoint lets --resume go on from here.
    progress_clear(pr);
    checkpoint_after(&checkpoints, p, o, done, true);
    progress_finish(pr);
    final_outputs(p, o->output_prefix);
    checkpoints_finish(&checkpoints, o, done == o->generations);
    char stopped[64];
    if (int sig = stop_finish()) {
        snprintf(stopped, sizeof stopped, "signal %s", stop_signal_name(sig));
        end = stopped;
        tv_error("Run stopped by signal %s at generation %d.", stop_signal_name(sig), done);
    }
    run_record_finish(record, end);
    progress_delete(pr);
    run_record_delete(record);
    carrier_delete(c);
    graph_delete(source);
    graph_delete(target);
    population_delete(p);
}

void run_simulation(const char *source_file, const char *target_file,
                    const char *initial_population_file, const char *output_prefix,
                    int edge_measure, int population_size, int elite_count,
                    int generations, int output_frequency, float alpha,
                    const char *node_file, int thread_count) {
    tarvo_options o;
    o.source_file = source_file;
    o.target_file = target_file;
    o.initial_population_file = initial_population_file;
    o.output_prefix = output_prefix;
    o.edge_measure = edge_measure;
    o.population_size = population_size;
    o.elite_count = elite_count;
    o.generations = generations;
    o.output_frequency = output_frequency;
    o.alpha = alpha;
    o.node_file = node_file;
    o.thread_count = thread_count;
    o.elite_fraction = population_size > 0 ? (float)elite_count / (float)population_size : 0.0f;
    run_search(&o);
}
