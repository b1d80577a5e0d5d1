// The memetic mode's hooks: which member is built or improved, and with
// which generator.
#include "search/memetic.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "align/alignment.h"
#include "base/error.h"
#include "base/owner.h"
#include "search/core_start.h"
#include "search/greedy_start.h"
#include "search/local_search.h"
#include "search/search_settings.h"
#include "search/worker_pool.h"

memetic *memetic_create(const graph *source, const graph *target, const carrier *c,
                        const search_settings *o, const tv_seeding *s) {
    if (!o->local_search && o->init != TARVO_INIT_GREEDY) return nullptr;
    tv_owned<memetic, memetic_delete> m(
        tv_allocating("local search space", [] { return new memetic(); }));
    m->graphs = move_graphs_create(source, target);
    if (o->local_search)
        m->search = local_search_create(m->graphs, c, o->local_search_moves, o->thread_count);
    if (o->init == TARVO_INIT_GREEDY)
        m->greedy = greedy_start_create(m->graphs, c, o->thread_count);
    m->seeded = s && s->seeded;
    m->size = o->population_size;
    size_t streams = (size_t)(m->size > 0 ? m->size : 1);
    tv_allocating("local search space", [&] { m->streams.resize(streams); });
    return m.release();
}

void memetic_delete(memetic *m) {
    if (!m) return;
    local_search_delete(m->search);
    greedy_start_delete(m->greedy);
    move_graphs_delete(m->graphs);
    delete m;
}

void memetic_plan_core(memetic *m, int thread_count, double seconds, work_meter *meter) {
    if (!m || !m->greedy) return;
    m->core_threads = thread_count > 0 ? thread_count : 1;
    m->core_seconds = seconds;
    m->core_meter = meter;
}

// The core start, when planned and some member is to be built.
static void memetic_find_core(memetic *m, int from_files) {
    if (m->core_threads <= 0 || from_files >= m->size) return;
    tv_owned<worker_pool, worker_pool_delete> pool(worker_pool_create(m->core_threads));
    m->core = core_start_find(m->graphs, pool.get(), m->core_threads, m->core_seconds,
                              m->core_meter);
}

// The core's pairs are in their member now: the map is given back.
void memetic_end_start(memetic *m) {
    m->started = 1;
    std::vector<int>().swap(m->core);
}

// The hooks draw 64 bits at a time, so they draw from a keyed stream: r
// itself when it is one (seeded mode), else one in *storage seeded by two
// draws of r. Returns the stream.
static tv_rng *keyed_stream_of(tv_rng *r, tv_rng *storage) {
    if (r->kind == TV_RNG_XOSHIRO) return r;
    tv_rng_seed_from_draws(storage, r);
    return storage;
}

// Called before the first ranking: members below from_files were read from
// alignment files and are improved but not rebuilt; the core start runs
// when due. When the run is unseeded, member i's stream is seeded now by
// two draws of `unseeded` (the main thread's generator), in index order,
// so that the hooks draw the same at any thread count. O(N) besides the
// core start.
static void memetic_begin(memetic *m, int from_files, tv_rng *unseeded) {
    m->greedy_from = from_files;
    m->started = 0;
    memetic_find_core(m, from_files);
    if (m->seeded) return;
    for (int i = 0; i < m->size; i++) tv_rng_seed_from_draws(&m->streams[i], unseeded);
}

// The fitness of a map (n_H entries) as worker t's move state counts it.
// O(n_H + m_G + m_H).
static double map_fitness(local_search *ls, int t, int *map) {
    move_state *s = ls->states[t].get();
    move_state_load(s, ls->c, map);
    move_delta none = {0, 0, 0.0};
    return move_state_score(s, &none);
}

// Improves a member read from an alignment file or built from a shared
// core, but keeps the map as it was when the chain ends below it: the
// first chains run hot, and on sparse networks they can melt a good
// alignment (a map that conserves a shared core, say) into one of half its
// score, which the search never finds again. O(n_H) space and two counts
// beside the chain.
static void improve_keeping(local_search *ls, alignment *a, int t, tv_rng *r, work_slot *slot) {
    int *map = a->map->values;
    std::vector<int> read = tv_allocating("local search space", [&] {
        return std::vector<int>(map, map + a->map->degree);
    });
    double before = map_fitness(ls, t, read.data());
    local_search_improve(ls, t, a, r, slot);
    if (map_fitness(ls, t, map) < before) std::copy(read.begin(), read.end(), map);
    a->evaluated = 0;
}

// Initial member `index`, about to be scored by worker t: built by the
// constructive start when due, then improved. The local search reports its
// moves to `slot` (may be null) and ends early on a stop.
static void memetic_initial_member(memetic *m, alignment *a, int64_t index, int t,
                                   work_slot *slot) {
    if (m->started || index < 0 || index >= m->size) return;
    tv_rng *r = &m->streams[index];
    // With node scores every second member is built from the networks alone:
    // a start led by similarities that disagree with the networks can trap
    // the whole population far from the alignments the edges favour, and
    // selection keeps whichever kind scores better.
    bool read = index < m->greedy_from;
    bool from_core = index == m->greedy_from && !m->core.empty();
    if (m->greedy && !read)
        greedy_start_build(m->greedy, t, a, r, index % 2 == 0, from_core ? &m->core : nullptr);
    if (!m->search) return;
    if (read || from_core) improve_keeping(m->search, a, t, r, slot);
    else local_search_improve(m->search, t, a, r, slot);
}

// An offspring just made by worker t: improved, drawing from r, the
// offspring's keyed stream, or, when r is an additive generator (unseeded),
// from a keyed stream seeded by two draws of r; moves reported as above.
static void memetic_offspring(memetic *m, alignment *a, int t, tv_rng *r, work_slot *slot) {
    if (!m->search) return;
    tv_rng storage;
    local_search_improve(m->search, t, a, keyed_stream_of(r, &storage), slot);
}

// Units of work one member counts for in the workers' reports: the moves
// of a local search, or 1 without one (m null included).
static int64_t memetic_member_units(const memetic *m) {
    return m && m->search && m->search->moves > 0 ? m->search->moves : 1;
}

void memetic_pace(memetic *m, double seconds, double last) {
    if (!m || !m->search || !(last > 0.0) || !(seconds > 0.0)) return;
    local_search *ls = m->search;
    int64_t least = local_search_default_moves(ls->graphs);
    double wanted = (double)ls->moves * std::min(2.0, seconds / last);
    ls->moves = wanted > (double)least ? (int64_t)wanted : least;
}

void memetic_set_chain_seconds(memetic *m, double seconds) {
    if (m && m->search) m->search->chain_seconds = seconds;
}

void memetic_set_progress(memetic *m, double from, double to) {
    if (m && m->search) {
        m->search->progress = from;
        m->search->progress_end = to < from ? from : to;
    }
}

// The step's functions: those above on the memetic record in the context.
static void step_initial(void *m, alignment *a, int64_t index, int t, work_slot *slot) {
    memetic_initial_member((memetic *)m, a, index, t, slot);
}

static void step_offspring(void *m, alignment *a, int t, tv_rng *r, work_slot *slot) {
    memetic_offspring((memetic *)m, a, t, r, slot);
}

static int64_t step_units(const void *m) { return memetic_member_units((const memetic *)m); }

static void step_begin(void *m, int from_files, tv_rng *unseeded) {
    memetic_begin((memetic *)m, from_files, unseeded);
}

member_step memetic_step(memetic *m) {
    return member_step{m, step_initial, step_offspring, step_units, step_begin, m->streams.data()};
}
