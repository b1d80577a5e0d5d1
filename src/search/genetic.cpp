// The genetic search: the population, its parallel evaluation and ranking,
// and the generation step with roulette selection and elitism.
#include "search/genetic.h"

#include <libgen.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "align/alignment.h"
#include "align/alignment_file.h"
#include "base/error.h"
#include "base/line_source.h"
#include "base/memory_room.h"
#include "base/report.h"
#include "base/stop.h"
#include "base/whitespace.h"
#include "net/graph.h"
#include "perm/crossover.h"
#include "score/carrier.h"
#include "score/evaluation.h"
#include "search/memetic.h"
#include "search/options.h"
#include "search/work_meter.h"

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

// Allocates the record, 2N - E members with identity maps and T crossover
// and scoring spaces. Cost: O((2N - E) * n_H + T * (n_H + m_G + m_H)) time
// and space.
population *population_malloc(int size, int elite_count, graph *source, graph *target,
                              int thread_count) {
    int64_t slots = population_slot_count(size, elite_count);
    population_check_size(slots, thread_count, source, target);
    population *p = (population *)calloc(1, sizeof(population));
    if (!p) {
        tv_fatal("%s", population_memory_message);
    }
    // Set first, so that a failure on the way releases what was made.
    tv_unwind release([&] { population_delete(p); });
    p->size = size;
    p->elite_count = elite_count;
    p->offspring_count = size - elite_count;
    p->thread_count = thread_count;
    p->hooks = nullptr;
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
    return p;
}

// Releases every member, every worker space, the arrays and the record.
// Cost: O(2N - E + T) releases.
void population_delete(population *p) {
    if (!p) return;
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
    free(p);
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
    population *p = population_malloc(size, elite_count, source, target, thread_count);
    tv_unwind release([&] { population_delete(p); });
    p->meter = meter;
    tv_rng storage;
    // After a stop the members left have their identity maps, unscored.
    for (int i = 0; i < size && !run_stop_requested(); i++)
        member_randomize(p->members[i], s, i, &storage);
    population_sort_initial(p, c, s);
    return p;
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

static FILE *population_list_open(const char *list_path) {
    FILE *list = fopen(list_path, "r");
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
    char *copy = strdup(list_path);
    if (!copy) {
        tv_fatal("Error allocating population file name. Not enough memory?");
    }
    tv_unwind release([&] { free(copy); });
    const char *directory = dirname(copy);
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
    free(copy);
    copy = nullptr;
    return i;
}

// Builds the initial population from the alignment files named in the list
// file, one per line (of any length); members without a line get random
// maps. Cost: the reads of the named files plus one ranking.
population *population_read(const carrier *c, int size, int elite_count, graph *source,
                            graph *target, const char *list_path, int thread_count,
                            tv_seeding *s, work_meter *meter) {
    FILE *list = population_list_open(list_path);
    tv_unwind close_list([&] {
        if (list) fclose(list);
    });
    population *p = population_malloc(size, elite_count, source, target, thread_count);
    tv_unwind release([&] { population_delete(p); });
    p->meter = meter;
    population_read_list(p, list, list_path, s, nullptr);
    population_sort_initial(p, c, s);
    fclose(list);
    list = nullptr;
    return p;
}

// The memetic mode's initial population: members from the list file or at
// random, each stream kept for the hooks, which build (--init greedy) and
// improve every member in the worker that scores it during the first
// ranking. Cost: that of population_read or population_random plus the
// hooks' work.
population *population_memetic(const carrier *c, const tarvo_options *o, tv_seeding *s,
                               graph *source, graph *target, memetic *m, work_meter *meter) {
    const char *list_path = o->initial_population_file;
    FILE *list = list_path ? population_list_open(list_path) : nullptr;
    tv_unwind close_list([&] {
        if (list) fclose(list);
    });
    population *p = population_malloc(o->population_size, o->elite_count, source, target,
                                      o->thread_count);
    tv_unwind release([&] { population_delete(p); });
    p->meter = meter;
    tv_rng *streams = memetic_member_streams(m);
    int from_files = 0;
    if (list) from_files = population_read_list(p, list, list_path, s, streams);
    else
        for (int i = 0; i < p->size && !run_stop_requested(); i++)
            member_randomize(p->members[i], s, i, &streams[i]);
    memetic_begin(m, from_files, &s->main);
    p->hooks = m;
    population_sort_initial(p, c, s);
    memetic_end_start(m);
    if (list) fclose(list);
    list = nullptr;
    return p;
}

/* ---- Parallel phases --------------------------------------------------- */

// The first failure of a phase's workers, kept for the thread that joins
// them, and the number of workers still running, which the thread that
// waits for them watches.
struct phase_failure {
    std::mutex lock;
    std::exception_ptr first;
    int running = 0;
    std::condition_variable ended;
};

// What one thread of a phase runs: the worker on its task, with a failure
// caught and kept rather than let out of the thread.
struct worker_start {
    void *(*worker)(void *);
    void *task;
    phase_failure *failure;
};

static void *worker_run(void *arg) {
    worker_start *w = (worker_start *)arg;
    std::exception_ptr failed;
    try {
        w->worker(w->task);
    } catch (...) {
        failed = std::current_exception();
    }
    std::lock_guard<std::mutex> hold(w->failure->lock);
    if (failed && !w->failure->first) w->failure->first = failed;
    w->failure->running--;
    w->failure->ended.notify_all();
    return nullptr;
}

// Seconds between two ticks of a meter while the workers run.
static const double TICK_SECONDS = 0.1;

// Waits until no worker of the phase runs, calling the meter's tick every
// TICK_SECONDS meanwhile (outside the lock).
static void workers_watch(phase_failure *state, const work_meter *meter) {
    std::unique_lock<std::mutex> hold(state->lock);
    auto pause = std::chrono::duration<double>(TICK_SECONDS);
    while (!state->ended.wait_for(hold, pause, [&] { return state->running == 0; })) {
        hold.unlock();
        meter->tick(meter->context);
        hold.lock();
    }
}

// Runs worker(tasks + t * task_size) on T threads and joins them in order;
// with a meter that ticks, its tick runs on this thread while they work.
// When a thread cannot be started, the ones already running are joined
// before that failure is thrown, so no worker outlives it; the first
// failure of a worker is thrown again here once all have been joined.
static void run_workers(void *(*worker)(void *), char *tasks, size_t task_size,
                        pthread_t *threads, int thread_count, const work_meter *meter) {
    phase_failure failure;
    failure.running = thread_count;
    std::vector<worker_start> starts((size_t)thread_count);
    for (int t = 0; t < thread_count; t++) {
        starts[(size_t)t] = worker_start{worker, tasks + (size_t)t * task_size, &failure};
        if (pthread_create(&threads[t], nullptr, worker_run, &starts[(size_t)t]) != 0) {
            for (int k = 0; k < t; k++) pthread_join(threads[k], nullptr);
            tv_fatal("Error creating thread %d. Too many threads?", t);
        }
    }
    if (meter && meter->tick) workers_watch(&failure, meter);
    for (int t = 0; t < thread_count; t++) pthread_join(threads[t], nullptr);
    if (failure.first) std::rethrow_exception(failure.first);
}

// The T task records of a phase and their thread handles in one block.
static void *phase_block_malloc(size_t task_size, int thread_count, pthread_t **threads) {
    size_t per = task_size + sizeof(pthread_t);
    if ((size_t)thread_count > SIZE_MAX / per) {
        tv_fatal("Allocation error.");
    }
    char *block = (char *)malloc(per * (size_t)thread_count);
    if (!block) {
        tv_fatal("Allocation error.");
    }
    *threads = (pthread_t *)(block + task_size * (size_t)thread_count);
    return block;
}

/* ---- Ranking ------------------------------------------------------------ */

static void member_swap(alignment **members, int i, int j) {
    alignment *x = members[i];
    members[i] = members[j];
    members[j] = x;
}

struct compute_task {
    population *p;
    const carrier *c;
    int t;
    std::atomic<int64_t> *next;  // shared by the phase's workers
};

// Member i, not yet evaluated, made by the hooks when there are any and
// scored by worker t, which reports it to its slot of the meter.
static void member_evaluate(population *p, const carrier *c, int64_t i, int t) {
    alignment *a = p->members[i];
    work_slot *slot = work_meter_slot(p->meter, t);
    int64_t before = work_slot_units(slot);
    if (p->hooks) memetic_initial_member(p->hooks, a, i, t, slot);
    alignment_compute(a, c, p->compute_spaces[t]);
    work_slot_finished(slot, before, p->meter ? p->meter->per_member : 1, a);
}

// Worker t takes the members below N one at a time from the phase's shared
// counter and scores those not yet evaluated. Handing members out as the
// workers come free keeps them all busy to the end of the phase, whatever
// an evaluation costs on each processor; a score depends on the member
// alone, so who computes it changes nothing. A stop ends the handing out
// (the member in hand is finished: scored as far as it was improved).
// Cost: one alignment_compute per such member.
void *slice_alignment_compute(void *task) {
    compute_task *k = (compute_task *)task;
    population *p = k->p;
    for (int64_t i; !run_stop_requested() &&
                    (i = k->next->fetch_add(1, std::memory_order_relaxed)) < p->size;)
        if (!p->members[i]->evaluated) member_evaluate(p, k->c, i, k->t);
    return nullptr;
}

// Whether a phase runs on worker threads: at T >= 2, and at T = 1 when a
// meter ticks, so that its tick runs on the calling thread meanwhile (the
// one worker does what the calling thread would do, in the same order).
static bool phase_threaded(const population *p) {
    return p->thread_count > 1 || (p->meter && p->meter->tick);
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
    int T = p->thread_count, pending = 0;
    for (int i = 0; i < p->size; i++) pending += !p->members[i]->evaluated;
    if (pending == 0) return p->size;
    work_meter_begin(p->meter, WORK_INITIAL, pending, memetic_member_units(p->hooks));
    std::atomic<int64_t> next(0);
    if (!phase_threaded(p)) {
        compute_task only{p, c, 0, &next};
        slice_alignment_compute(&only);
    } else {
        pthread_t *threads;
        compute_task *tasks =
            (compute_task *)phase_block_malloc(sizeof(compute_task), T, &threads);
        for (int t = 0; t < T; t++) tasks[t] = compute_task{p, c, t, &next};
        tv_unwind release([&] { free(tasks); });
        run_workers(slice_alignment_compute, (char *)tasks, sizeof(compute_task), threads, T,
                    p->meter);
        free(tasks);
        tasks = nullptr;
    }
    work_meter_end(p->meter);
    return run_stop_requested() ? population_keep_scored(p, c) : p->size;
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
    if (p->hooks) memetic_offspring(p->hooks, child, t, r, slot);
    alignment_compute(child, c, p->compute_spaces[t]);
    work_slot_finished(slot, before, p->meter ? p->meter->per_member : 1, child);
}

struct tensor_task {
    population *p;
    const carrier *c;
    const roulette_wheel *wheel;
    int t;
    int generation;
    const tv_seeding *s;
    tv_rng *unseeded;            // the generator of an unseeded run at T = 1; null at T >= 2
    std::atomic<int64_t> *next;  // shared by the phase's workers
};

// The seed of worker t's own generator when the run is unseeded:
// (generation + the run's seed) XOR t in 32-bit arithmetic.
static unsigned worker_seed(const tensor_task *k) {
    uint32_t base = (uint32_t)k->s->seed;
    return (unsigned)(((uint32_t)k->generation + base) ^ (uint32_t)k->t);
}

// Worker t takes the offspring below O one at a time from the phase's
// shared counter, as in the evaluation phase: crossovers and scores differ
// in cost, and a fixed share per worker would leave the others waiting for
// the slowest. Unseeded, it draws from the task's generator (T = 1), or
// from one of its own, seeded with worker_seed when it starts. A stop ends
// the handing out. Cost: 310 draws for that seeding; per offspring
// O(log N) per draw, one crossover and one evaluation.
void *slice_alignment_tensor(void *task) {
    tensor_task *k = (tensor_task *)task;
    population *p = k->p;
    tv_rng own;
    tv_rng *unseeded = k->unseeded ? k->unseeded : &own;
    if (!k->unseeded && !k->s->seeded) tv_rng_additive_seed(&own, worker_seed(k));
    for (int64_t i; !run_stop_requested() &&
                    (i = k->next->fetch_add(1, std::memory_order_relaxed)) < p->offspring_count;)
        offspring_make(p, k->c, k->wheel, i, k->t, k->s, k->generation, unseeded);
    return nullptr;
}

// The offspring of a generation; at one thread in the order of the
// offspring, with the main thread's generator when unseeded. Returns false
// when a stop has been asked for, so that some may be missing.
static bool population_offspring(population *p, const carrier *c, const roulette_wheel *w,
                                 int generation, tv_seeding *s) {
    int T = p->thread_count;
    work_meter_begin(p->meter, WORK_GENERATION, p->offspring_count,
                     memetic_member_units(p->hooks));
    std::atomic<int64_t> next(0);
    if (!phase_threaded(p) || T == 1) {
        tensor_task only{p, c, w, 0, generation, s, &s->main, &next};
        if (!phase_threaded(p)) slice_alignment_tensor(&only);
        else {
            pthread_t thread;
            run_workers(slice_alignment_tensor, (char *)&only, sizeof only, &thread, 1, p->meter);
        }
    } else {
        pthread_t *threads;
        tensor_task *tasks = (tensor_task *)phase_block_malloc(sizeof(tensor_task), T, &threads);
        for (int t = 0; t < T; t++)
            tasks[t] = tensor_task{p, c, w, t, generation, s, nullptr, &next};
        tv_unwind release([&] { free(tasks); });
        run_workers(slice_alignment_tensor, (char *)tasks, sizeof(tensor_task), threads, T,
                    p->meter);
        free(tasks);
        tasks = nullptr;
    }
    work_meter_end(p->meter);
    // The flag is only ever set: clear now, no worker saw it set.
    return !run_stop_requested();
}

// Keeps the E best, puts the offspring at E..N-1 and the discarded members
// in the spare slots; pointers only. O(O) time, O(O) temporary space.
static void population_elitism(population *p) {
    size_t O = (size_t)p->offspring_count;
    if (O == 0) return;
    alignment **saved = (alignment **)malloc(O * sizeof(alignment *));
    if (!saved) {
        tv_fatal("Error allocating offspring list. Not enough memory?");
    }
    alignment **spare = p->members + p->size;
    alignment **rest = p->members + p->elite_count;
    memcpy(saved, spare, O * sizeof(alignment *));
    memcpy(spare, rest, O * sizeof(alignment *));
    memcpy(rest, saved, O * sizeof(alignment *));
    free(saved);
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
        tv_unwind release([&] { roulette_wheel_release(&wheel); });
        bool made = population_offspring(p, c, &wheel, generation, s);
        roulette_wheel_release(&wheel);
        if (!made) return false;
    }
    population_elitism(p);
    tv_rng storage;
    population_sort(p, c,
                    tv_seeding_stream(s, &storage, (uint64_t)generation, TV_STREAM_RANKING,
                                      &s->main));
    return true;
}
