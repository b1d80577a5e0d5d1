// The memetic mode's hooks: which member is built or improved, and with
// which generator.
#include "memetic.h"

#include <cstdlib>

#include "graph.h"
#include "greedy_start.h"
#include "local_search.h"
#include "rng.h"
#include "tarvo.h"

memetic *memetic_create(const graph *source, const graph *target, const carrier *c,
                        const tarvo_options *o) {
    if (!o->local_search && o->init == TARVO_INIT_RANDOM) return nullptr;
    memetic *m = (memetic *)calloc(1, sizeof(memetic));
    if (!m) {
        tv_error("Error allocating local search space. Not enough memory?");
        tv_quit(1);
    }
    m->graphs = move_graphs_create(source, target);
    if (o->local_search)
        m->search = local_search_create(m->graphs, c, o->local_search_moves, o->thread_count);
    if (o->init == TARVO_INIT_GREEDY) m->greedy = greedy_start_create(m->graphs, c, o->thread_count);
    return m;
}

void memetic_delete(memetic *m) {
    if (!m) return;
    local_search_delete(m->search);
    greedy_start_delete(m->greedy);
    move_graphs_delete(m->graphs);
    free(m);
}

void memetic_set_progress(memetic *m, double progress) {
    if (m && m->search) m->search->progress = progress;
}

// The generator for member `index` of generation g (0: the initial
// population). Seeded from the process-wide rand() for now; a run seed
// would key it by (seed, g, index) here.
static void member_rng(tv_rng *r, int generation, int64_t index) {
    (void)generation;
    (void)index;
    tv_rng_seed(r, (uint64_t)(uint32_t)rand() << 32 | (uint32_t)rand());
}

void memetic_initial_member(memetic *m, alignment *a, int64_t index, int t) {
    if (m->started) return;
    tv_rng r;
    member_rng(&r, 0, index);
    if (m->greedy && index >= m->greedy_from) greedy_start_build(m->greedy, t, a, &r);
    if (m->search) local_search_improve(m->search, t, a, &r);
}

void memetic_offspring(memetic *m, alignment *a, int generation, int64_t index, int t) {
    if (!m->search) return;
    tv_rng r;
    member_rng(&r, generation, index);
    local_search_improve(m->search, t, a, &r);
}
