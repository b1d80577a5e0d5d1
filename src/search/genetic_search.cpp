// One genetic search, taken a generation at a time.
#include "search/genetic_search.h"

#include <algorithm>

#include "base/clock.h"
#include "base/error.h"
#include "base/owner.h"
#include "base/stop.h"
#include "net/graph.h"
#include "score/carrier.h"
#include "search/genetic.h"
#include "search/memetic.h"
#include "search/side_chain.h"

genetic_search *genetic_search_create(graph *source, graph *target, const search_settings *o,
                                      const tv_seeding *s) {
    if (source->vertex_count > target->vertex_count)
        tv_fatal("The number of nodes in Network 1 need to be less or equal to to the nodes in "
                 "Network 2");
    tv_owned<genetic_search, genetic_search_delete> gs(
        tv_allocating("search", [] { return new genetic_search(); }));
    gs->source = source;
    gs->target = target;
    gs->settings = *o;
    gs->seeding = *s;
    gs->c = carrier_create(source, target, o->edge_measure, o->alpha, o->node_file,
                           o->skip_header);
    if (o->similarity_file) {
        carrier_read_similarity(gs->c, source, target, o->similarity_file, o->similarity_column,
                                o->similarity_scale, o->skip_header);
        carrier_report_similarity(gs->c, source, o->similarity_file, o->similarity_scale);
    }
    gs->m = memetic_create(source, target, gs->c, o, &gs->seeding);
    if (gs->m) gs->step = memetic_step(gs->m);
    gs->start = monotonic_seconds();
    return gs.release();
}

// Generations a time limit is spread over in the memetic mode.
static const double GENERATIONS_PER_BUDGET = 150.0;

// Under a time limit with the default moves, the most of the limit that
// the start and any one generation may take: on networks so large that a
// chain of the default length takes minutes (10^6 vertices and more), the
// chains are shortened to fit, so that a run on a clock ends its start
// and goes through generations instead of spending the limit on the
// start. Smaller networks never reach these shares, so their chains keep
// the default length and the pacing below.
static const double START_SHARE_OF_LIMIT = 0.25;
// The most of a time limit the search for a shared core may take, before
// the start: on the networks it helps it takes seconds at eight threads.
static const double CORE_SHARE_OF_LIMIT = 0.2;
static const double GENERATION_SHARE_OF_LIMIT = 0.1;

// Each chain's part of `share` of the time limit, or of the time left when
// that is less, when `members` chains run on the search's threads, one
// round of `thread_count` after another; 0 (no bound) without a time limit
// or with moves given.
static double chain_seconds(const search_settings *o, double start, double share, int members) {
    if (!(o->time_limit > 0) || o->local_search_moves > 0) return 0.0;
    int threads = o->thread_count > 0 ? o->thread_count : 1;
    int rounds = members > threads ? (members + threads - 1) / threads : 1;
    double left = o->time_limit - (monotonic_seconds() - start);
    double seconds = std::min(o->time_limit * share, left) / rounds;
    return seconds > 0.001 ? seconds : 0.001;
}

// The side chain of a timed memetic run at one thread, given the time left
// after the start, when at least half the clock is left (on networks so
// large that the start takes more, the chain would not cool).
static void side_chain_start(genetic_search *gs) {
    const search_settings *o = &gs->settings;
    if (!gs->m->search || !(o->time_limit > 0) || o->thread_count != 1) return;
    if (gs->p->unranked > 0 || search_stop_due()) return;
    double left = o->time_limit - (monotonic_seconds() - gs->start);
    if (left < 0.5 * o->time_limit) return;
    gs->chain = side_chain_create(gs->m->graphs, gs->c, gs->source, gs->target, &gs->seeding,
                                  left);
}

void genetic_search_start(genetic_search *gs) {
    const search_settings *o = &gs->settings;
    gs->done = 0;
    if (gs->m) {
        memetic_plan_core(gs->m, o->thread_count,
                          o->time_limit > 0 ? CORE_SHARE_OF_LIMIT * o->time_limit : 0.0,
                          gs->meter);
        memetic_set_chain_seconds(gs->m, chain_seconds(o, gs->start, START_SHARE_OF_LIMIT,
                                                       o->population_size));
        gs->p = population_memetic(gs->c, o, &gs->seeding, gs->source, gs->target, &gs->step,
                                   gs->meter);
        memetic_end_start(gs->m);
        side_chain_start(gs);
    } else if (o->initial_population_file) {
        gs->p = population_read(gs->c, o->population_size, o->elite_count, gs->source, gs->target,
                                o->initial_population_file, o->thread_count, &gs->seeding,
                                gs->meter);
    } else {
        gs->p = population_random(gs->c, o->population_size, o->elite_count, gs->source,
                                  gs->target, o->thread_count, &gs->seeding, gs->meter);
    }
}

// Share of the run done, 0 .. 1, after `done` generations and `ahead`
// seconds from now: of its generations, or of its time limit when that is
// further along. The local search cools by it. Without a time limit it
// depends on the generations alone, so that a seeded run repeats exactly
// and a resumed one goes on as if never stopped.
static double run_share(const search_settings *o, double start, int done, double ahead) {
    double share = o->generations > 0 ? (double)done / o->generations : 1.0;
    if (o->time_limit > 0)
        share = std::max(share, (monotonic_seconds() - start + ahead) / o->time_limit);
    return std::min(share, 1.0);
}

void genetic_search_resume(genetic_search *gs, population *p, int done) {
    gs->p = p;
    gs->done = done;
    p->step = gs->m ? &gs->step : nullptr;
    p->meter = gs->meter;
}

bool genetic_search_step(genetic_search *gs) {
    const search_settings *o = &gs->settings;
    double began = monotonic_seconds();
    int g = gs->done + 1;
    // From the share done when generation g starts to the one expected when
    // it ends: by the clock, the time now plus that of the latest generation.
    memetic_set_progress(gs->m, run_share(o, gs->start, g - 1, 0.0),
                         run_share(o, gs->start, g, gs->last_step + gs->last_turn));
    memetic_set_chain_seconds(gs->m, chain_seconds(o, gs->start, GENERATION_SHARE_OF_LIMIT,
                                                   o->population_size - o->elite_count));
    if (!population_step_roulette(gs->p, gs->c, g, &gs->seeding)) return false;
    gs->done = g;
    double now = monotonic_seconds();
    gs->last_step = now - began;
    side_chain_turn(gs->chain, gs->p, gs->c, &gs->seeding, gs->last_step,
                    o->time_limit - (now - gs->start));
    // The population's share of the clock from now on.
    double share = 1.0 - side_chain_share(gs->chain);
    gs->last_turn = monotonic_seconds() - now;
    // A time limit spreads about GENERATIONS_PER_BUDGET generations over the
    // population's share of the run: with more, each generation's chains
    // are too short to leave their parents' basin before selection, and the
    // cooling is spent on crossovers of near copies. Without a time limit
    // the moves stay as given, so that a seeded run repeats.
    if (o->time_limit > 0 && o->local_search_moves <= 0)
        memetic_pace(gs->m, share * o->time_limit / GENERATIONS_PER_BUDGET, gs->last_step);
    return true;
}

void genetic_search_end(genetic_search *gs) {
    if (gs->p) side_chain_hand_over(gs->chain, gs->p, gs->c, &gs->seeding);
}

void genetic_search_delete(genetic_search *gs) {
    if (!gs) return;
    side_chain_delete(gs->chain);
    carrier_delete(gs->c);
    population_delete(gs->p);
    memetic_delete(gs->m);
    delete gs;
}
