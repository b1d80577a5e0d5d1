// tarvo_start: the constructive start of the memetic mode alone, timed
// member by member, as the yardstick of its speed and of the quality of
// the maps it builds before any local search.
//
//     tarvo_start [--seed N] [--members K] [--threads T] [--core] SOURCE TARGET
//
// Builds members 0 .. K-1 (default 16) as the memetic mode's start does,
// each from its own keyed stream (seed N, stream of the member's index),
// on T worker spaces at once (default 1), and prints one line per member:
// its index, the seconds of its build, S3, EC and node correctness (share
// of source vertices whose image has their name); then the best S3, the
// median seconds per member, the wall seconds of all builds and of the
// setup. With --core the core start runs first on T workers, as a memetic
// run without a time limit runs it: a line gives its seconds, the pairs it
// placed and how many of them pair like names, and member 0 is built from
// its pairs.
#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "align/alignment.h"
#include "base/error.h"
#include "base/owner.h"
#include "base/rng.h"
#include "net/graph.h"
#include "net/graph_read.h"
#include "score/carrier.h"
#include "score/measure.h"
#include "score/move_score.h"
#include "search/core_start.h"
#include "search/greedy_start.h"
#include "search/worker_pool.h"

namespace {

// The command line: the two networks, the members to build, the worker
// spaces that build them at once and the seed of their streams.
struct start_options {
    int members = 16;
    int threads = 1;
    uint64_t seed = 1;
    bool core = false;
    const char *networks[2] = {nullptr, nullptr};
};

[[noreturn]] void usage(const char *why) {
    fprintf(stderr, "%s\nusage: tarvo_start [--seed N] [--members K] [--threads T] [--core] SOURCE "
            "TARGET\n",
            why);
    exit(1);
}

long count_or_die(const char *text, const char *what, long least) {
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    if (!*text || *end || value < least || value > 1000000) usage(what);
    return value;
}

start_options parse(int argc, char **argv) {
    static const option longs[] = {{"seed", required_argument, nullptr, 's'},
                                   {"members", required_argument, nullptr, 'm'},
                                   {"threads", required_argument, nullptr, 't'},
                                   {"core", no_argument, nullptr, 'c'},
                                   {nullptr, 0, nullptr, 0}};
    start_options o;
    for (int k; (k = getopt_long(argc, argv, "", longs, nullptr)) != -1;) {
        if (k == 's') o.seed = (uint64_t)count_or_die(optarg, "--seed needs a number", 0);
        else if (k == 'm') o.members = (int)count_or_die(optarg, "--members needs a count", 1);
        else if (k == 't') o.threads = (int)count_or_die(optarg, "--threads needs a count", 1);
        else if (k == 'c') o.core = true;
        else usage("unknown option");
    }
    if (argc - optind != 2) usage("two arguments needed");
    o.networks[0] = argv[optind];
    o.networks[1] = argv[optind + 1];
    return o;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const char *name_of(const graph *g, int v) { return g->vertices_by_number[v]->name; }

struct member_figures {
    double seconds = 0.0, s3 = 0.0, ec = 0.0, correct = 0.0;
};

// Builds member i on worker space t and scores it with that worker's state.
member_figures build_one(greedy_start *gs, const carrier *c, move_state *s, graph *G, graph *H,
                         uint64_t seed, int i, int t, const std::vector<int> *core) {
    alignment *a = alignment_calloc(G, H);
    tv_rng r;
    tv_rng_stream(&r, seed, 0, (uint64_t)i);
    auto t0 = std::chrono::steady_clock::now();
    greedy_start_build(gs, t, a, &r, true, core);
    member_figures f;
    f.seconds = seconds_since(t0);
    move_state_load(s, c, a->map->values);
    double pairs = s->g->source_pairs, kept = s->conserved, induced = s->induced;
    f.s3 = kept / std::max(1.0, pairs + induced - kept);
    f.ec = kept / std::max(1.0, pairs);
    int right = 0;
    for (int u = 0; u < G->vertex_count; u++)
        right += strcmp(name_of(G, u), name_of(H, a->map->values[u])) == 0;
    f.correct = G->vertex_count ? (double)right / G->vertex_count : 0.0;
    alignment_delete(a);
    return f;
}

using graph_owner = tv_owned<graph, graph_delete>;
using carrier_owner = tv_owned<carrier, carrier_delete>;
using moves_owner = tv_owned<move_graphs, move_graphs_delete>;
using start_owner = tv_owned<greedy_start, greedy_start_delete>;
using state_owner = tv_owned<move_state, move_state_delete>;
using pool_owner = tv_owned<worker_pool, worker_pool_delete>;

// The core start on T workers, with its line of figures.
std::vector<int> find_core(const move_graphs *g, const graph *G, const graph *H, int threads) {
    pool_owner pool(worker_pool_create(threads));
    auto t0 = std::chrono::steady_clock::now();
    std::vector<int> core = core_start_find(g, pool.get(), threads, 0.0);
    double seconds = seconds_since(t0);
    int placed = 0, right = 0;
    for (size_t u = 0; u < core.size(); u++)
        if (core[u] >= 0) {
            placed++;
            right += strcmp(name_of(G, (int)u), name_of(H, core[u])) == 0;
        }
    printf("core start seconds %.3f placed %d alike names %d\n", seconds, placed, right);
    return core;
}

int run(int argc, char **argv) {
    start_options o = parse(argc, argv);
    auto t0 = std::chrono::steady_clock::now();
    graph_owner G(graph_read(o.networks[0])), H(graph_read(o.networks[1]));
    if (G->vertex_count > H->vertex_count) usage("the source has more vertices than the target");
    carrier_owner c(carrier_create(G.get(), H.get(), MEASURE_S3, 1.0f, nullptr));
    moves_owner g(move_graphs_create(G.get(), H.get()));
    start_owner gs(greedy_start_create(g.get(), c.get(), o.threads));
    std::vector<state_owner> states;
    for (int t = 0; t < o.threads; t++) states.emplace_back(move_state_malloc(g.get()));
    double setup = seconds_since(t0);
    std::vector<int> core;
    if (o.core) core = find_core(g.get(), G.get(), H.get(), o.threads);
    std::vector<member_figures> figures((size_t)o.members);
    auto t1 = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < o.threads; t++)
        workers.emplace_back([&, t] {
            for (int i = t; i < o.members; i += o.threads)
                figures[(size_t)i] = build_one(gs.get(), c.get(), states[(size_t)t].get(), G.get(),
                                               H.get(), o.seed, i, t, i == 0 ? &core : nullptr);
        });
    for (std::thread &w : workers) w.join();
    double wall = seconds_since(t1);
    std::vector<double> times;
    double best = 0.0;
    for (int i = 0; i < o.members; i++) {
        const member_figures &f = figures[(size_t)i];
        printf("member %d seconds %.3f S3 %.6f EC %.6f node_correctness %.6f\n", i, f.seconds, f.s3,
               f.ec, f.correct);
        times.push_back(f.seconds);
        best = std::max(best, f.s3);
    }
    std::sort(times.begin(), times.end());
    printf("best S3 %.6f median seconds %.3f wall %.2f setup %.2f\n", best,
           times[times.size() / 2], wall, setup);
    return 0;
}

}  // namespace

// A failure (an unreadable file, say) is shown and ends with its status.
int main(int argc, char **argv) {
    int status = 0;
    try {
        status = run(argc, argv);
    } catch (const tv_failure &f) {
        tv_failure_print(f);
        status = f.status();
    }
    return status;
}
