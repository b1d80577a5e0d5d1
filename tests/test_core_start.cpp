// The core start on a planted pair: a core without hubs (Erdos-Renyi, mean
// degree 6) grown on independently into two networks, the second larger,
// whose vertices are numbered in unrelated orders. Neither degrees nor
// names tell the core's pairs apart; the tree scores and the percolation
// find them, the greedy build keeps them, and a memetic run ends with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "align/alignment.h"
#include "base/rng.h"
#include "base/stop.h"
#include "net/graph.h"
#include "score/carrier.h"
#include "score/move_score.h"
#include "search/core_start.h"
#include "search/greedy_start.h"
#include "search/memetic.h"
#include "run/options.h"
#include "run/search_settings_fill.h"
#include "search/worker_pool.h"
#include "test_support.h"

namespace {

typedef std::set<std::pair<int, int>> edge_set;

// The planted pair's edges and names: source vertex i < core is core
// vertex i, named "c<i>"; the target's core vertex of core vertex i is
// named "k<mix[i]>", so that the two networks sort their core vertices
// (by name) in unrelated orders; peripheries "p<i>" and "q<i>".
struct Planted {
    int core, source_n, target_n;
    edge_set source_edges, target_edges;
    std::vector<std::string> source_names, target_names;
};

// Vertex `from` on gets 1-5 distinct earlier neighbours, four in five drawn
// by degree (as the ends of an edge), the rest uniformly.
void grow(std::mt19937 &draw, edge_set &edges, int from, int n) {
    std::vector<int> ends;
    for (const auto &e : edges) ends.insert(ends.end(), {e.first, e.second});
    for (int v = from; v < n; v++) {
        int links = 1 + (int)(draw() % 5);
        for (int k = 0; k < links; k++) {
            int w = draw() % 5 < 4 ? ends[draw() % ends.size()] : (int)(draw() % (unsigned)v);
            if (edges.insert({w, v}).second) ends.insert(ends.end(), {w, v});
        }
    }
}

Planted planted_pair(int core, int source_n, int target_n) {
    std::mt19937 draw(11);
    edge_set core_edges;
    while (core_edges.size() < (size_t)core * 3) {
        int a = (int)(draw() % (unsigned)core), b = (int)(draw() % (unsigned)core);
        if (a != b) core_edges.insert({std::min(a, b), std::max(a, b)});
    }
    Planted p{core, source_n, target_n, core_edges, core_edges, {}, {}};
    grow(draw, p.source_edges, core, source_n);
    grow(draw, p.target_edges, core, target_n);
    std::vector<int> mix((size_t)core);
    for (int i = 0; i < core; i++) mix[(size_t)i] = i;
    std::shuffle(mix.begin(), mix.end(), draw);
    for (int i = 0; i < source_n; i++)
        p.source_names.push_back((i < core ? "c" : "p") + std::to_string(i));
    for (int i = 0; i < target_n; i++)
        p.target_names.push_back(i < core ? "k" + std::to_string(mix[(size_t)i])
                                          : "q" + std::to_string(i));
    return p;
}

graph *make_graph(int n, const std::vector<std::string> &names, const edge_set &edges) {
    std::vector<const char *> pointers;
    for (const std::string &s : names) pointers.push_back(s.c_str());
    std::vector<int> ends;
    for (const auto &e : edges) ends.insert(ends.end(), {e.first, e.second});
    return graph_create(n, pointers.data(), (int)edges.size(), ends.data());
}

struct PlantedGraphs {
    Planted p;
    graph *source, *target;
    move_graphs *moves;
    std::map<std::string, std::string> truth;   // core names, source to target
    PlantedGraphs() : p(planted_pair(400, 600, 800)) {
        source = make_graph(p.source_n, p.source_names, p.source_edges);
        target = make_graph(p.target_n, p.target_names, p.target_edges);
        moves = move_graphs_create(source, target);
        for (int i = 0; i < p.core; i++) truth[p.source_names[(size_t)i]] = p.target_names[(size_t)i];
    }
    ~PlantedGraphs() {
        move_graphs_delete(moves);
        graph_delete(source);
        graph_delete(target);
    }
    // Core vertices that `image` (n_G entries, -1: unplaced) puts at their partner.
    int right(const int *image) const {
        int n = 0;
        for (int u = 0; u < source->vertex_count; u++) {
            auto it = truth.find(source->vertices_by_number[u]->name);
            if (it != truth.end() && image[u] >= 0 &&
                it->second == target->vertices_by_number[image[u]]->name)
                n++;
        }
        return n;
    }
    PlantedGraphs(const PlantedGraphs &) = delete;
    PlantedGraphs &operator=(const PlantedGraphs &) = delete;
};

std::vector<int> find_core(const PlantedGraphs &g, int threads, double seconds) {
    worker_pool *pool = worker_pool_create(threads);
    std::vector<int> core = core_start_find(g.moves, pool, threads, seconds);
    worker_pool_delete(pool);
    return core;
}

}  // namespace

// Nine tenths of the core come out right, few pairs outside it are placed,
// and the map is one-to-one; the same at any number of workers.
TEST(CoreStart, FindsAHublessCoreAtAnyThreadCount) {
    PlantedGraphs g;
    std::vector<int> one = find_core(g, 2, 0.0);
    ASSERT_EQ(one.size(), (size_t)g.source->vertex_count);
    EXPECT_GE(g.right(one.data()), 360);
    int placed = 0;
    std::vector<int> seen((size_t)g.target->vertex_count, 0);
    for (int y : one)
        if (y >= 0) {
            placed++;
            ASSERT_LT(y, g.target->vertex_count);
            EXPECT_EQ(seen[(size_t)y]++, 0);
        }
    EXPECT_LT(placed, 460);
    EXPECT_EQ(find_core(g, 3, 0.0), one);
}

// Nothing is returned when the time bound cannot hold the levels, or when
// a stop is due.
TEST(CoreStart, GivesNothingPastItsBoundOrOnAStop) {
    PlantedGraphs g;
    EXPECT_TRUE(find_core(g, 2, 1e-9).empty());
    stop_deadline_set(1e-6);
    EXPECT_TRUE(find_core(g, 2, 0.0).empty());
    stop_deadline_set(0);
}

// A build from the partial map keeps every pair of it (vertices of the
// partial map adjacent to each other are placed once, not again as the
// neighbours of placed ones) and completes it into a permutation.
TEST(CoreStart, TheGreedyBuildFromItKeepsItsPairs) {
    PlantedGraphs g;
    std::vector<int> core = find_core(g, 2, 0.0);
    ASSERT_FALSE(core.empty());
    carrier *c = carrier_create(g.source, g.target, 2, 1.0f, nullptr);
    greedy_start *gs = greedy_start_create(g.moves, c, 1);
    alignment *a = alignment_calloc(g.source, g.target);
    tv_rng r;
    tv_rng_stream(&r, 1, 0, 0);
    greedy_start_build(gs, 0, a, &r, true, &core);
    std::vector<int> seen((size_t)g.target->vertex_count, 0);
    for (int k = 0; k < a->map->degree; k++) {
        int y = a->map->values[k];
        ASSERT_TRUE(y >= 0 && y < g.target->vertex_count && seen[(size_t)y]++ == 0) << k;
    }
    for (int u = 0; u < g.source->vertex_count; u++) {
        if (core[(size_t)u] >= 0) {
            EXPECT_EQ(a->map->values[u], core[(size_t)u]) << u;
        }
    }
    alignment_delete(a);
    greedy_start_delete(gs);
    carrier_delete(c);
}

// The program on the planted pair's files: a short seeded memetic run maps
// nine tenths of the core right (without the core start the same run maps
// 2 of its 400 vertices right: its constructive starts follow degrees and
// neighbourhoods, which the peripheries have changed).
TEST(CoreStart, AMemeticRunEndsWithTheCore) {
    Planted p = planted_pair(400, 600, 800);
    TempDir dir;
    auto write = [&](const std::string &file, const std::vector<std::string> &names,
                     const edge_set &edges) {
        std::string text;
        for (const auto &e : edges) text += names[(size_t)e.first] + "\t" + names[(size_t)e.second] + "\n";
        write_file(dir.file(file), text);
    };
    write("g.txt", p.source_names, p.source_edges);
    write("h.txt", p.target_names, p.target_edges);
    RunResult r = run_tarvo({"-G", dir.file("g.txt"), "-H", dir.file("h.txt"), "-o", "run", "-m", "S3",
                             "-p", "16", "-n", "3", "-t", "2", "--local-search", "--seed", "1"},
                            dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(read_file(dir.file("run_final_alignment.txt")));
    std::string u, v;
    int right = 0;
    while (lines >> u >> v) {
        int i = u[0] == 'c' ? std::stoi(u.substr(1)) : -1;
        if (i >= 0 && v == p.target_names[(size_t)i]) right++;
    }
    EXPECT_GE(right, 360);
}

// The memetic mode runs the core start once the population is read, only
// when some member is left to build: a population read whole from files
// has no use for it.
TEST(CoreStart, RunsOnlyWhenAMemberIsBuilt) {
    PlantedGraphs g;
    carrier *c = carrier_create(g.source, g.target, 2, 1.0f, nullptr);
    tarvo_options o;
    o.population_size = 4;
    o.local_search = 1;
    o.init = TARVO_INIT_GREEDY;
    o.thread_count = 2;
    search_settings settings = search_settings_fill(&o);
    tv_seeding s = unseeded(3);
    for (int from_files : {4, 3}) {
        memetic *m = memetic_create(g.source, g.target, c, &settings, &s);
        ASSERT_NE(m, nullptr);
        memetic_plan_core(m, 2, 0.0, nullptr);
        member_step step = memetic_step(m);
        step.begin(step.context, from_files, &s.main);
        EXPECT_EQ(m->core.empty(), from_files == 4) << from_files;
        if (!m->core.empty()) {
            EXPECT_GE(g.right(m->core.data()), 360);
        }
        memetic_delete(m);
    }
    carrier_delete(c);
}
