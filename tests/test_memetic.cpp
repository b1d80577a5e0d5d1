// The memetic mode's parts on the example pair (a 1,000-vertex network and a
// noisy copy of it that shares its vertex names): the greedy start builds
// distinct permutations near the true alignment, the local search raises the
// score of a random map and leaves a permutation, and the program in this
// mode recovers the true alignment, also of a small piece of a network
// into the whole network and of a network without hubs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <set>
#include <utility>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "score/carrier.h"
#include "net/graph.h"
#include "net/graph_read.h"
#include "align/alignment.h"
#include "score/evaluation.h"
#include "search/genetic.h"
#include "search/genetic_search.h"
#include "search/greedy_start.h"
#include "search/local_search.h"
#include "search/memetic.h"
#include "search/side_chain.h"
#include "run/options.h"
#include "run/search_settings_fill.h"
#include "score/move_score.h"
#include "score/similarity.h"
#include "base/rng.h"
#include "base/stop.h"
#include "test_support.h"

namespace {

struct Pair {
    graph *source, *target;
    carrier *c;
    move_graphs *moves;
    Pair() {
        const std::string examples = TARVO_EXAMPLES;
        source = graph_read((examples + "/network1.gw").c_str());
        target = graph_read((examples + "/network2.gw").c_str());
        c = carrier_create(source, target, 2, 1.0f, nullptr);
        moves = move_graphs_create(source, target);
    }
    ~Pair() {
        move_graphs_delete(moves);
        carrier_delete(c);
        graph_delete(source);
        graph_delete(target);
    }
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
};

bool is_permutation(const alignment *a) {
    std::vector<int> seen(a->map->degree, 0);
    for (int k = 0; k < a->map->degree; k++) {
        int v = a->map->values[k];
        if (v < 0 || v >= a->map->degree || seen[v]++) return false;
    }
    return true;
}

struct AlignmentDeleter {
    void operator()(alignment *a) const { alignment_delete(a); }
};
using Alignment = std::unique_ptr<alignment, AlignmentDeleter>;

// Scores a with a fresh evaluation.
float evaluate(const Pair &p, alignment *a) {
    compute_aux_space *space = compute_aux_space_malloc(p.source, p.target);
    alignment_compute(a, p.c, space);
    compute_aux_space_delete(space);
    return a->score;
}

}  // namespace

// Members built from different streams are permutations and all differ;
// the same stream builds the same member again. A build may start from a
// wrong seed, but the best of a few recovers most of the truth of a copy
// with 10 % extra edges (a random map: node correctness 0.001).
TEST(GreedyStart, BuildsDistinctPermutationsNearTheTruth) {
    Pair p;
    greedy_start *gs = greedy_start_create(p.moves, p.c, 1);
    int n_h = p.target->vertex_count;
    std::vector<std::vector<int>> maps;
    float best_correctness = 0.0f, best_score = 0.0f;
    tv_rng r;
    for (int k = 0; k < 8; k++) {
        Alignment a(alignment_calloc(p.source, p.target));
        tv_rng_stream(&r, 1, 0, (uint64_t)k);
        greedy_start_build(gs, 0, a.get(), &r);
        EXPECT_EQ(a->evaluated, 0);
        ASSERT_TRUE(is_permutation(a.get()));
        std::vector<int> map(a->map->values, a->map->values + n_h);
        for (const std::vector<int> &other : maps) EXPECT_NE(map, other) << k;
        maps.push_back(map);
        best_score = std::max(best_score, evaluate(p, a.get()));
        best_correctness = std::max(best_correctness, alignment_node_correctness(a.get()));
    }
    EXPECT_GT(best_correctness, 0.7f);
    EXPECT_GT(best_score, 0.7f);
    Alignment again(alignment_calloc(p.source, p.target));
    tv_rng_stream(&r, 1, 0, 3);
    greedy_start_build(gs, 0, again.get(), &r);
    EXPECT_EQ(std::vector<int>(again->map->values, again->map->values + n_h), maps[3]);
    greedy_start_delete(gs);
}

// A ring of n vertices with a chord at every fifth, named v0, v1, ...
graph *chorded_ring(int n) {
    std::vector<std::string> names((size_t)n);
    std::vector<const char *> pointers((size_t)n);
    for (int i = 0; i < n; i++) {
        names[(size_t)i] = "v" + std::to_string(i);
        pointers[(size_t)i] = names[(size_t)i].c_str();
    }
    std::vector<int> ends;
    for (int i = 0; i < n; i++) ends.insert(ends.end(), {i, (i + 1) % n});
    for (int i = 0; i < n; i += 5) ends.insert(ends.end(), {i, (i * 7 + 3) % n});
    return graph_create(n, pointers.data(), (int)ends.size() / 2, ends.data());
}

// A stop due while a member is built (here a deadline long past) ends the
// build within a few thousand placements: the vertices not placed yet go
// to free targets, so the member is still a permutation, but not the one
// the whole build makes.
TEST(GreedyStart, ADueStopEndsTheBuildWithAValidMap) {
    graph *g = chorded_ring(10000), *h = chorded_ring(10400);
    carrier *c = carrier_create(g, h, 2, 1.0f, nullptr);
    move_graphs *moves = move_graphs_create(g, h);
    greedy_start *gs = greedy_start_create(moves, c, 1);
    tv_rng r;
    Alignment whole(alignment_calloc(g, h)), stopped(alignment_calloc(g, h));
    tv_rng_stream(&r, 1, 0, 0);
    greedy_start_build(gs, 0, whole.get(), &r);
    stop_deadline_set(1e-6);
    EXPECT_TRUE(search_stop_due());
    tv_rng_stream(&r, 1, 0, 0);
    greedy_start_build(gs, 0, stopped.get(), &r);
    stop_deadline_set(0);
    EXPECT_FALSE(search_stop_due());
    ASSERT_TRUE(is_permutation(whole.get()));
    ASSERT_TRUE(is_permutation(stopped.get()));
    EXPECT_NE(std::vector<int>(whole->map->values, whole->map->values + 10400),
              std::vector<int>(stopped->map->values, stopped->map->values + 10400));
    greedy_start_delete(gs);
    move_graphs_delete(moves);
    carrier_delete(c);
    graph_delete(g);
    graph_delete(h);
}

// A network grown by preferential attachment (each new vertex joined to
// `links` earlier ones drawn by degree), so that it has hubs; named v0, v1, ...
graph *hub_network(int n, int links, unsigned seed) {
    std::mt19937 draw(seed);
    std::vector<int> ends, pool;
    for (int v = 1; v < n; v++) {
        std::set<int> chosen;
        for (int k = 0; k < links && (int)chosen.size() < v; k++) {
            int w = pool.empty() || draw() % 4 == 0 ? (int)(draw() % (unsigned)v)
                                                   : pool[draw() % pool.size()];
            if (!chosen.insert(w).second) k--;
        }
        for (int w : chosen) ends.insert(ends.end(), {v, w});
        for (int w : chosen) pool.insert(pool.end(), {v, w});
    }
    std::vector<std::string> names((size_t)n);
    std::vector<const char *> pointers((size_t)n);
    for (int i = 0; i < n; i++) {
        names[(size_t)i] = "v" + std::to_string(i);
        pointers[(size_t)i] = names[(size_t)i].c_str();
    }
    return graph_create(n, pointers.data(), (int)ends.size() / 2, ends.data());
}

// The count of a placement's candidates may search the rows of hubs for
// the candidates of shorter rows instead of walking them, and leave the
// rest once a candidate is adjacent to more images than the rows left
// could give any other. Against counts made here from the rows, on
// random sets of images (hubs among them) and random used targets: the
// candidates adjacent to the most images are all there with their full
// counts, no count is too high, no candidate is used; walking alone
// gives every candidate with its full count; and the search does leave
// candidates out.
TEST(GreedyStart, SearchingHubRowsKeepsTheCandidatesOfMostPairs) {
    graph *g = hub_network(3000, 4, 7);
    carrier *c = carrier_create(g, g, 2, 1.0f, nullptr);
    move_graphs *moves = move_graphs_create(g, g);
    greedy_start *gs = greedy_start_create(moves, c, 1);
    std::mt19937 draw(11);
    const int n = moves->target_count;
    int shortened = 0;
    for (int trial = 0; trial < 300; trial++) {
        std::set<int> picked;
        int k = 2 + (int)(draw() % 12);
        while ((int)picked.size() < k)  // half of them among the 100 first, the hubs
            picked.insert((int)(draw() % (draw() % 2 ? 100u : (unsigned)n)));
        std::vector<int> images(picked.begin(), picked.end()), used;
        for (int y = 0; y < n; y++)
            if (picked.count(y) || draw() % 5 == 0) used.push_back(y);
        std::set<int> taken(used.begin(), used.end());
        std::vector<int> truth((size_t)n, 0);
        for (int x : images)
            for (int q = moves->target_starts[x]; q < moves->target_starts[x + 1]; q++)
                if (!taken.count(moves->target_neighbors[q])) truth[(size_t)moves->target_neighbors[q]]++;
        int most = *std::max_element(truth.begin(), truth.end());
        for (int least : {0, 1 << 30}) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " search from " + std::to_string(least));
            gs->search_least = least;
            std::vector<std::pair<int, int>> got = greedy_start_tally(gs, 0, images, used);
            std::map<int, int> counted;
            for (const std::pair<int, int> &e : got) {
                ASSERT_TRUE(counted.emplace(e.first, e.second).second) << "met twice: " << e.first;
                ASSERT_FALSE(taken.count(e.first)) << e.first;
                ASSERT_GE(e.second, 1) << e.first;
                ASSERT_LE(e.second, truth[(size_t)e.first]) << e.first;
            }
            for (int y = 0; y < n; y++) {
                bool must = least > 0 ? truth[(size_t)y] > 0 : truth[(size_t)y] == most && most > 0;
                if (!must) continue;
                ASSERT_TRUE(counted.count(y)) << y;
                EXPECT_EQ(counted[y], truth[(size_t)y]) << y;
            }
            if (least == 0)
                shortened += (int)got.size() <
                             (int)std::count_if(truth.begin(), truth.end(), [](int t) { return t > 0; });
        }
    }
    EXPECT_GT(shortened, 30);
    greedy_start_delete(gs);
    move_graphs_delete(moves);
    carrier_delete(c);
    graph_delete(g);
}

// Whole builds on a network with hubs aligned to itself, walking every
// row and searching the long ones: both give permutations, the same stream
// the same map, and maps as good (the best of 16 members conserves as
// many of the pairs either way, give or take the jitter's other draws;
// members are bimodal, most end near 0.28 from a wrong seed).
TEST(GreedyStart, BuildsThatSearchHubRowsAreAsGood) {
    graph *g = hub_network(3000, 4, 7);
    carrier *c = carrier_create(g, g, 2, 1.0f, nullptr);
    move_graphs *moves = move_graphs_create(g, g);
    greedy_start *gs = greedy_start_create(moves, c, 1);
    move_state *state = move_state_malloc(moves);
    float best[2] = {0.0f, 0.0f};
    for (int searching = 0; searching < 2; searching++) {
        gs->search_least = searching ? 0 : INT64_MAX;
        for (int k = 0; k < 16; k++) {
            Alignment a(alignment_calloc(g, g)), again(alignment_calloc(g, g));
            tv_rng r;
            tv_rng_stream(&r, 3, 0, (uint64_t)k);
            greedy_start_build(gs, 0, a.get(), &r);
            tv_rng_stream(&r, 3, 0, (uint64_t)k);
            greedy_start_build(gs, 0, again.get(), &r);
            ASSERT_TRUE(is_permutation(a.get()));
            EXPECT_EQ(std::vector<int>(a->map->values, a->map->values + 3000),
                      std::vector<int>(again->map->values, again->map->values + 3000));
            move_state_load(state, c, a->map->values);
            best[searching] = std::max(best[searching],
                                       (float)state->conserved / (float)moves->source_pairs);
        }
    }
    EXPECT_GT(best[0], 0.6f);
    EXPECT_GT(best[1], best[0] - 0.05f) << "walking " << best[0] << ", searching " << best[1];
    move_state_delete(state);
    greedy_start_delete(gs);
    move_graphs_delete(moves);
    carrier_delete(c);
    graph_delete(g);
}

// From a random map (S3 near 0) the search climbs far, leaves a
// permutation and marks the alignment for scoring.
TEST(LocalSearch, RaisesTheScoreOfARandomMap) {
    Pair p;
    local_search *ls = local_search_create(p.moves, p.c, 2000000, 1);
    Alignment a(alignment_calloc(p.source, p.target));
    tv_rng r;
    tv_rng_stream(&r, 2, 0, 0);
    alignment_randomize(a.get(), &r);
    float before = evaluate(p, a.get());
    EXPECT_LT(before, 0.05f);
    local_search_improve(ls, 0, a.get(), &r);
    EXPECT_EQ(a->evaluated, 0);
    ASSERT_TRUE(is_permutation(a.get()));
    EXPECT_GT(evaluate(p, a.get()), 0.5f);
    local_search_delete(ls);
}

// Without --seed each initial member's greedy start and local search draw
// from a stream of its own, seeded from the main generator in index order:
// the same clock value gives the same ranked initial population at any
// thread count, another value another one.
TEST(MemeticStart, UnseededInitialMembersDependOnTheClockValueAloneNotOnThreads) {
    Pair p;
    auto start = [&](unsigned clock, int threads) {
        tarvo_options o;
        o.population_size = 6;
        o.elite_count = 3;
        o.generations = 0;
        o.local_search = 1;
        o.local_search_moves = 2000;
        o.init = TARVO_INIT_GREEDY;
        o.thread_count = threads;
        tv_seeding s = unseeded(clock);
        search_settings settings = search_settings_fill(&o);
        genetic_search *gs = genetic_search_create(p.source, p.target, &settings, &s);
        genetic_search_start(gs);
        std::vector<std::vector<int>> maps;
        for (int i = 0; i < o.population_size; i++) {
            const permutation *m = gs->p->members[i]->map;
            maps.emplace_back(m->values, m->values + m->degree);
        }
        genetic_search_delete(gs);
        return maps;
    };
    const auto reference = start(77, 1);
    EXPECT_EQ(start(77, 3), reference);
    EXPECT_NE(start(78, 1), reference);
}

// A generation of chains of 10^8 moves (tens of seconds) asked to stop by a
// real SIGTERM: the step gives the generation up within a few seconds and
// leaves the population as it was, member by member. In a child process,
// which installs the program's signal handlers.
TEST(MemeticStep, StopGivesTheGenerationUpAndLeavesThePopulationAsItWas) {
    Pair p;
    auto child = [&]() {
        alarm(60);
        tarvo_options o;
        o.population_size = 4;
        o.elite_count = 1;
        o.generations = 10;
        o.local_search = 1;
        o.local_search_moves = 1000;
        o.thread_count = 2;
        tv_seeding s;
        tv_seeding_start(&s, 1, 17);
        search_settings settings = search_settings_fill(&o);
        genetic_search *gs = genetic_search_create(p.source, p.target, &settings, &s);
        genetic_search_start(gs);
        std::vector<alignment *> members(gs->p->members, gs->p->members + o.population_size);
        std::vector<std::vector<int>> maps;
        std::vector<float> scores;
        for (alignment *a : members) {
            maps.emplace_back(a->map->values, a->map->values + a->map->degree);
            scores.push_back(a->score);
        }
        gs->m->search->moves = 100000000;
        stop_install();
        stop_defer();
        std::thread signaller([] {
            usleep(300000);
            kill(getpid(), SIGTERM);
        });
        double began = monotonic_seconds();
        bool done = genetic_search_step(gs);
        double took = monotonic_seconds() - began;
        signaller.join();
        if (done || gs->done != 0 || took > 5.0) exit(2);
        for (int i = 0; i < o.population_size; i++) {
            alignment *a = gs->p->members[i];
            if (a != members[(size_t)i] || a->score != scores[(size_t)i] || !a->evaluated) exit(3);
            if (std::vector<int>(a->map->values, a->map->values + a->map->degree) != maps[(size_t)i]) exit(4);
        }
        exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A chain that cools over its moves (share of the run 0 to 1) ends colder,
// so higher, than one held at the start temperature (share 0 to 0), from
// the same random map and the same draws.
TEST(LocalSearch, ChainCoolsFromItsStartToItsEndTemperature) {
    Pair p;
    local_search *ls = local_search_create(p.moves, p.c, 1000000, 1);
    float scores[2];
    for (int cooled = 0; cooled < 2; cooled++) {
        Alignment a(alignment_calloc(p.source, p.target));
        tv_rng r;
        tv_rng_stream(&r, 4, 0, 0);
        alignment_randomize(a.get(), &r);
        ls->progress = 0.0;
        ls->progress_end = cooled ? 1.0 : 0.0;
        local_search_improve(ls, 0, a.get(), &r);
        scores[cooled] = evaluate(p, a.get());
    }
    EXPECT_GT(scores[1], scores[0] + 0.1f) << scores[0] << " " << scores[1];
    local_search_delete(ls);
}

// A chain on a clock budget: planned far too long to ever end (10^12
// moves), it is cut to what fits the budget, still cools over the moves
// it keeps (the map climbs far from a random one's score) and leaves a
// permutation.
TEST(LocalSearch, AChainOnAClockBudgetIsCutToFitIt) {
    Pair p;
    const int64_t planned = 1000000000000LL;
    local_search *ls = local_search_create(p.moves, p.c, planned, 1);
    ls->chain_seconds = 0.5;
    ls->progress = 0.0;
    ls->progress_end = 1.0;
    Alignment a(alignment_calloc(p.source, p.target));
    tv_rng r;
    tv_rng_stream(&r, 6, 0, 0);
    alignment_randomize(a.get(), &r);
    float before = evaluate(p, a.get());
    work_slot slot;
    slot.units = 0;
    slot.best = 0;
    local_search_improve(ls, 0, a.get(), &r, &slot);
    int64_t done = work_slot_units(&slot);
    EXPECT_GT(done, 0);
    EXPECT_LT(done, planned);
    ASSERT_TRUE(is_permutation(a.get()));
    EXPECT_GT(evaluate(p, a.get()), before + 0.2f);
    local_search_delete(ls);
}

// The probe's temperatures bracket the freezing of the example pair: a chain
// held at the measured start stays near a random map's score, one held at
// the measured end climbs far from it; the map handed in is left as it was, and a
// colder start share gives a colder start.
TEST(LocalSearch, MeasuredTemperaturesBracketTheFreezingOfThePair) {
    Pair p;
    tv_rng r;
    tv_rng_stream(&r, 5, 0, 0);
    std::vector<int> map(p.target->vertex_count);
    for (size_t k = 0; k < map.size(); k++) map[k] = (int)k;
    for (size_t k = map.size() - 1; k > 0; k--) std::swap(map[k], map[tv_rng_below(&r, (uint32_t)k + 1)]);
    const std::vector<int> before = map;
    local_search *ls = local_search_create(p.moves, p.c, 1000000, 1);
    temperature_range hot = local_search_measure_temperatures(ls, 0, map.data(), &r, 0.9, 0.02);
    temperature_range cool = local_search_measure_temperatures(ls, 0, map.data(), &r, 0.5, 0.02);
    EXPECT_EQ(map, before);
    ASSERT_GT(hot.end, 0.0);
    EXPECT_GT(hot.start, 4.0 * hot.end) << hot.start << " " << hot.end;
    EXPECT_LT(cool.start, hot.start);
    float held[2];
    for (int k = 0; k < 2; k++) {
        Alignment b(alignment_calloc(p.source, p.target));
        std::copy(before.begin(), before.end(), b->map->values);
        ls->start_temperature = ls->end_temperature = k == 0 ? hot.start : hot.end;
        ls->progress = ls->progress_end = 0.0;
        local_search_improve(ls, 0, b.get(), &r);
        held[k] = evaluate(p, b.get());
    }
    EXPECT_LT(held[0], 0.1f) << held[0];
    EXPECT_GT(held[1], held[0] + 0.15f) << held[0] << " " << held[1];
    local_search_delete(ls);
}

// The single-chain yardstick as it is run: on the example pair it measures
// its temperatures (the start hotter than the end), reports them on its one
// result line and climbs far from a random map's score (about 0.01) in
// eight seconds, even in a sanitizer build on a loaded machine, where the
// probe, which counts in the budget, can take three of them (in three
// seconds one such run ended at the random map's score); a schedule given
// by half is refused with status 1. Skipped where the benchmarks were not
// built.
TEST(AnnealingYardstick, MeasuresItsScheduleAndRefusesAHalfOne) {
    const std::string tool = std::string(TARVO_BUILD_DIR) + "/bench/tarvo_anneal";
    if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "tarvo_anneal not built";
    const std::string examples = TARVO_EXAMPLES;
    RunResult r = run_program(tool, {"--seed", "3", examples + "/network1.gw",
                                     examples + "/network2.gw", "8"}, "", 0, 120);
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    std::regex line("S3 ([0-9.]+) EC [0-9.]+ ICS [0-9.]+ node_correctness [0-9.]+ moves [0-9]+ "
                    "seconds [0-9.]+ start ([0-9.e+-]+) end ([0-9.e+-]+)\n$");
    ASSERT_TRUE(std::regex_search(r.out, m, line)) << r.out;
    EXPECT_GT(std::stod(m[1]), 0.1);
    EXPECT_GT(std::stod(m[2]), 4.0 * std::stod(m[3]));
    RunResult half = run_program(tool, {"--start", "2", examples + "/network1.gw",
                                        examples + "/network2.gw", "1"}, "", 0, 60);
    EXPECT_EQ(half.status, 1);
    EXPECT_NE(half.err.find("--start and --end go together"), std::string::npos) << half.err;
}

// Networks without edges: nothing to measure, the fixed defaults stand.
TEST(LocalSearch, MeasuredTemperaturesOfEdgelessNetworksAreTheDefaults) {
    TempDir dir;
    write_file(dir.path + "/g.gw", "LEDA.GRAPH\nstring\nshort\n-2\n3\n|{a}|\n|{b}|\n|{c}|\n0\n");
    graph *g = graph_read((dir.path + "/g.gw").c_str());
    carrier *c = carrier_create(g, g, 2, 1.0f, nullptr);
    move_graphs *mg = move_graphs_create(g, g);
    local_search *ls = local_search_create(mg, c, 100, 1);
    int map[3] = {2, 0, 1};
    tv_rng r;
    tv_rng_stream(&r, 6, 0, 0);
    temperature_range t = local_search_measure_temperatures(ls, 0, map, &r, 0.9, 0.02);
    EXPECT_EQ(t.start, ls->start_temperature);
    EXPECT_EQ(t.end, ls->end_temperature);
    local_search_delete(ls);
    move_graphs_delete(mg);
    carrier_delete(c);
    graph_delete(g);
}

// Networks without edges, where only the node scores guide the search: a
// source of 40 vertices, each listing its partner (similarity 1) and a decoy
// (0.5) among 1,500 target vertices. From a random map, 100 cold moves per
// source vertex find nearly every partner when a share of the moves goes to
// the listed targets; a proposal drawn among all target vertices would
// meet the partner of a vertex in about one chain in fifteen.
TEST(LocalSearch, MovesReachTheListedPartnersOfASparseSimilarity) {
    const int n_g = 40, n_h = 1500;
    std::vector<std::string> names_g, names_h;
    for (int i = 0; i < n_g; i++) names_g.push_back("s" + std::to_string(i));
    for (int j = 0; j < n_h; j++) names_h.push_back("t" + std::to_string(j));
    std::vector<const char *> pg, ph;
    for (const std::string &n : names_g) pg.push_back(n.c_str());
    for (const std::string &n : names_h) ph.push_back(n.c_str());
    graph *g = graph_create(n_g, pg.data(), 0, nullptr);
    graph *h = graph_create(n_h, ph.data(), 0, nullptr);
    carrier *c = carrier_create(g, h, MEASURE_S3, 0.5f, nullptr);
    std::mt19937 rng(12);
    std::vector<int> partner;
    std::vector<similarity_pair> pairs;
    for (int i = 0; i < n_g; i++) {
        partner.push_back((int)(rng() % n_h));
        pairs.push_back({i, partner.back(), 1.0f});
        pairs.push_back({i, (int)(rng() % n_h), 0.5f});
    }
    c->sparse_similarity = similarity_of(n_g, n_h, pairs);
    c->use_node_score = 1;
    move_graphs *mg = move_graphs_create(g, h);
    local_search *ls = local_search_create(mg, c, 100 * n_g, 1);
    ls->progress = ls->progress_end = 1.0;   // the cold end of a run
    alignment *a = alignment_calloc(g, h);
    tv_rng r;
    tv_rng_stream(&r, 9, 0, 0);
    alignment_randomize(a, &r);
    local_search_improve(ls, 0, a, &r);
    int found = 0;
    for (int i = 0; i < n_g; i++) found += a->map->values[i] == partner[(size_t)i];
    EXPECT_GE(found, 36);
    EXPECT_TRUE(is_permutation(a));
    alignment_delete(a);
    local_search_delete(ls);
    move_graphs_delete(mg);
    carrier_delete(c);
    graph_delete(g);
    graph_delete(h);
}

// Writes the first `count` vertices that a breadth-first walk from vertex
// `from` meets, with the edges among them, as a LEDA file: a piece of g
// whose vertices keep their names, so that its true alignment into g is
// known and conserves every edge.
static void write_piece(const graph *g, int from, int count, const std::string &path) {
    std::vector<std::vector<int>> rows((size_t)g->vertex_count);
    for (int k = 0; k < g->edge_count; k++) {
        rows[(size_t)g->edges[k]->u].push_back(g->edges[k]->v);
        rows[(size_t)g->edges[k]->v].push_back(g->edges[k]->u);
    }
    std::vector<int> number((size_t)g->vertex_count, -1), order;
    std::queue<int> next;
    next.push(from);
    number[(size_t)from] = 0;
    order.push_back(from);
    while (!next.empty() && (int)order.size() < count) {
        int x = next.front();
        next.pop();
        for (int y : rows[(size_t)x])
            if (number[(size_t)y] < 0 && (int)order.size() < count) {
                number[(size_t)y] = (int)order.size();
                order.push_back(y);
                next.push(y);
            }
    }
    std::string text = "LEDA.GRAPH\nstring\nshort\n-2\n" + std::to_string(order.size()) + "\n";
    for (int x : order) text += std::string("|{") + g->vertices_by_number[x]->name + "}|\n";
    std::string edges;
    int kept = 0;
    for (int k = 0; k < g->edge_count; k++) {
        int a = number[(size_t)g->edges[k]->u], b = number[(size_t)g->edges[k]->v];
        if (a < 0 || b < 0) continue;
        edges += std::to_string(a + 1) + " " + std::to_string(b + 1) + " 0 |{}|\n";
        kept++;
    }
    write_file(path, text + std::to_string(kept) + "\n" + edges);
}

// A source ten times smaller than its target, a connected piece of it: the
// default settings find an alignment that conserves every edge of the
// piece and induces no other (S3 1), which needs the local search to reach
// the many target vertices that are no image.
TEST(MemeticRun, AlignsAPieceIntoTheWholeNetwork) {
    const std::string examples = TARVO_EXAMPLES;
    TempDir dir;
    graph *whole = graph_read((examples + "/network1.gw").c_str());
    write_piece(whole, 7, 100, dir.file("piece.gw"));
    graph_delete(whole);
    RunResult r = run_tarvo({"-G", dir.file("piece.gw"), "-H", examples + "/network1.gw", "-o",
                             "piece", "-m", "S3", "-p", "16", "-n", "20", "-t", "2",
                             "--local-search", "--seed", "1"},
                            dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    std::string stats = read_file(dir.file("piece_final_stats.txt"));
    ASSERT_TRUE(std::regex_search(stats, m, std::regex("S3_score ([0-9.]+)\n")));
    EXPECT_GT(std::stod(m[1]), 0.99);
}

// Writes an Erdos-Renyi network of n vertices and m edges as
// DIR/er_G.gw and a copy with m / 10 more edges as DIR/er_H.gw, each with
// its own vertex order, names shared: degrees carry almost no hint of the
// true alignment.
static void write_random_pair(const TempDir &dir, int n, int m) {
    std::mt19937 draw(5);
    std::set<std::pair<int, int>> edges;
    auto grow = [&](size_t count) {
        while (edges.size() < count) {
            int a = (int)(draw() % (unsigned)n), b = (int)(draw() % (unsigned)n);
            if (a != b) edges.insert({std::min(a, b), std::max(a, b)});
        }
    };
    auto write = [&](const std::string &name) {
        std::vector<int> order((size_t)n), number((size_t)n);
        for (int v = 0; v < n; v++) order[(size_t)v] = v;
        for (int k = n - 1; k > 0; k--) std::swap(order[(size_t)k], order[draw() % (unsigned)(k + 1)]);
        std::string text = "LEDA.GRAPH\nstring\nshort\n-2\n" + std::to_string(n) + "\n";
        for (int k = 0; k < n; k++) {
            number[(size_t)order[(size_t)k]] = k + 1;
            text += "|{v" + std::to_string(order[(size_t)k]) + "}|\n";
        }
        text += std::to_string(edges.size()) + "\n";
        for (const auto &e : edges)
            text += std::to_string(number[(size_t)e.first]) + " " +
                    std::to_string(number[(size_t)e.second]) + " 0 |{}|\n";
        write_file(dir.file(name), text);
    };
    grow((size_t)m);
    write("er_G.gw");
    grow((size_t)m + (size_t)m / 10);
    write("er_H.gw");
}

// A network without hubs (Erdos-Renyi, mean degree 8) and a copy with 10 %
// more edges: the constructive start must tell vertices apart by their
// neighbourhoods, and the run recovers the true alignment.
TEST(MemeticRun, RecoversTheTruthOfANetworkWithoutHubs) {
    TempDir dir;
    write_random_pair(dir, 1000, 4000);
    RunResult r = run_tarvo({"-G", dir.file("er_G.gw"), "-H", dir.file("er_H.gw"), "-o", "er", "-m",
                             "S3", "-p", "16", "-n", "20", "-t", "2", "--local-search", "--seed",
                             "1"},
                            dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    std::string stats = read_file(dir.file("er_final_stats.txt"));
    ASSERT_TRUE(std::regex_search(stats, m, std::regex("node_correctness ([0-9.]+)\n")));
    EXPECT_GT(std::stod(m[1]), 0.95);
}

// The quick start of the memetic mode: the example pair's true alignment
// is recovered (nearly every source edge conserved, node correctness near
// 1). Maps of one score differ in where they put interchangeable vertices
// (leaves of one hub, say): runs that end at the same S3 (0.9425 here,
// the truth's 0.9451) have shown node correctness from 0.897 to 0.910.
TEST(MemeticRun, RecoversTheTrueAlignmentOfTheExamplePair) {
    const std::string examples = TARVO_EXAMPLES;
    TempDir dir;
    RunResult r = run_tarvo({"-G", examples + "/network1.gw", "-H", examples + "/network2.gw",
                             "-o", "ex", "-m", "S3", "-p", "16", "-n", "20", "-t", "2",
                             "--local-search", "--seed", "1"},
                            dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    std::string stats = read_file(dir.file("ex_final_stats.txt"));
    ASSERT_TRUE(std::regex_search(stats, m, std::regex("EC_score ([0-9.]+)\n")));
    EXPECT_GT(std::stod(m[1]), 0.99);
    ASSERT_TRUE(std::regex_search(stats, m, std::regex("node_correctness ([0-9.]+)\n")));
    EXPECT_GT(std::stod(m[1]), 0.88);
}

// The true map of the pair that write_random_pair wrote (vertex names
// shared) as an alignment of g into h, the target vertices that are no
// image behind the images.
static alignment *true_alignment(graph *g, graph *h) {
    alignment *a = alignment_calloc(g, h);
    std::vector<char> used((size_t)h->vertex_count, 0);
    for (int u = 0; u < g->vertex_count; u++) {
        int y = graph_find_vertex_number(h, g->vertices_by_number[u]->name);
        a->map->values[u] = y;
        used[(size_t)y] = 1;
    }
    int k = g->vertex_count;
    for (int y = 0; y < h->vertex_count; y++)
        if (!used[(size_t)y]) a->map->values[k++] = y;
    return a;
}

// On a sparse network without hubs (mean degree 6) the first, hottest
// chain melts the true alignment into a map of lower score. A member read
// from a file keeps the map it was read with in that case; a member that
// is not read is built anew and improved as before (here: the same fault
// shows, which is what makes the fixture a test of the read member's rule).
TEST(MemeticStart, AReadMemberIsNotLeftBelowItsOwnScore) {
    TempDir dir;
    write_random_pair(dir, 1000, 3000);
    graph *g = graph_read(dir.file("er_G.gw").c_str());
    graph *h = graph_read(dir.file("er_H.gw").c_str());
    carrier *c = carrier_create(g, h, 2, 1.0f, nullptr);
    compute_aux_space *space = compute_aux_space_malloc(g, h);
    auto score = [&](alignment *a) {
        alignment_compute(a, c, space);
        return a->score;
    };
    tarvo_options o;
    o.population_size = 2;
    o.local_search = 1;
    o.init = TARVO_INIT_RANDOM;
    o.thread_count = 1;
    tv_seeding s = unseeded(3);
    search_settings settings = search_settings_fill(&o);
    memetic *m = memetic_create(g, h, c, &settings, &s);
    ASSERT_NE(m, nullptr);
    memetic_set_progress(m, 0.0, 0.0);
    member_step step = memetic_step(m);
    step.begin(step.context, 1, &s.main);
    Alignment read(true_alignment(g, h)), rebuilt(true_alignment(g, h));
    float truth = score(read.get());
    EXPECT_GT(truth, 0.9f);
    std::vector<int> before(read->map->values, read->map->values + read->map->degree);
    // Member 1 is not read: the chain from the true map is kept as it ends.
    step.initial(step.context, rebuilt.get(), 1, 0, nullptr);
    EXPECT_LT(score(rebuilt.get()), truth);
    // Member 0 is read: the chain ends lower, so the read map stays.
    step.initial(step.context, read.get(), 0, 0, nullptr);
    EXPECT_EQ(read->evaluated, 0);
    EXPECT_GE(score(read.get()), truth);
    EXPECT_EQ(std::vector<int>(read->map->values, read->map->values + read->map->degree), before);
    memetic_delete(m);
    compute_aux_space_delete(space);
    carrier_delete(c);
    graph_delete(g);
    graph_delete(h);
}

// Writes DIR/core_G.gw and DIR/core_H.gw: a random core of 2,000 vertices
// and 6,000 edges (names c...) shared by both, each grown on by a periphery
// of its own (1,000 vertices g... in the source, 2,000 h... in the target), each
// new vertex linked to one to three earlier vertices drawn at random; and
// DIR/core.aln, the core's map onto itself and the source's periphery onto
// the first half of the target's.
static void write_core_pair(const TempDir &dir) {
    std::mt19937 draw(7);
    std::set<std::pair<int, int>> core;
    while (core.size() < 6000) {
        int a = (int)(draw() % 2000u), b = (int)(draw() % 2000u);
        if (a != b) core.insert({std::min(a, b), std::max(a, b)});
    }
    auto write = [&](const std::string &file, char side, int extra) {
        std::set<std::pair<int, int>> edges = core;
        for (int v = 2000; v < 2000 + extra; v++)
            for (int k = 1 + (int)(draw() % 3u); k > 0; k--) edges.insert({(int)(draw() % (unsigned)v), v});
        std::string text = "LEDA.GRAPH\nstring\nshort\n-2\n" + std::to_string(2000 + extra) + "\n";
        for (int v = 0; v < 2000 + extra; v++)
            text += std::string("|{") + (v < 2000 ? 'c' : side) + std::to_string(v) + "}|\n";
        text += std::to_string(edges.size()) + "\n";
        for (const auto &e : edges)
            text += std::to_string(e.first + 1) + " " + std::to_string(e.second + 1) + " 0 |{}|\n";
        write_file(dir.file(file), text);
    };
    write("core_G.gw", 'g', 1000);
    write("core_H.gw", 'h', 2000);
    std::string lines;
    for (int v = 0; v < 2000; v++) lines += "c" + std::to_string(v) + " c" + std::to_string(v) + "\n";
    for (int v = 2000; v < 3000; v++) lines += "g" + std::to_string(v) + " h" + std::to_string(v) + "\n";
    write_file(dir.file("core.aln"), lines);
}

// The program as a user runs it: the core's map of a pair grown around a
// shared core without hubs, given with -i to the memetic mode for its
// initial population alone (-n 0), whose hot chains melt that map into
// one of lower score (0.49 against 0.60). The final alignment scores at
// least what the classic command line scores the given file at (-n 0 -p 1).
TEST(MemeticRun, KeepsTheScoreOfAnAlignmentGivenWithI) {
    TempDir dir;
    write_core_pair(dir);
    write_file(dir.file("list.txt"), "core.aln\n");
    auto final_s3 = [&](std::vector<std::string> args) {
        std::string prefix = args[1];
        args.insert(args.begin(), {"-G", dir.file("core_G.gw"), "-H", dir.file("core_H.gw"), "-m",
                                   "S3", "-i", dir.file("list.txt")});
        RunResult r = run_tarvo(args, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        std::smatch found;
        std::string stats = read_file(dir.file(prefix + "_final_stats.txt"));
        EXPECT_TRUE(std::regex_search(stats, found, std::regex("S3_score ([0-9.]+)\n")));
        return found.size() > 1 ? std::stod(found[1]) : -1.0;
    };
    double given = final_s3({"-o", "given", "-p", "1", "-n", "0"});
    ASSERT_GT(given, 0.4);
    double run = final_s3({"-o", "run", "-p", "4", "-n", "0", "-t", "2", "--local-search",
                           "--seed", "1"});
    EXPECT_GE(run, given) << "the given file scores " << given;
}

namespace {

// A one-thread memetic search of four members kept near random maps (ten
// moves a chain), under a clock of `seconds` (none when <= 0), started.
genetic_search *near_random_search(const Pair &p, int threads, double seconds) {
    tarvo_options o;
    o.population_size = 4;
    o.elite_count = 1;
    o.generations = 1000;
    o.local_search = 1;
    o.local_search_moves = 10;
    o.thread_count = threads;
    o.time_limit = seconds;
    tv_seeding s;
    tv_seeding_start(&s, 1, 5);
    search_settings settings = search_settings_fill(&o);
    genetic_search *gs = genetic_search_create(p.source, p.target, &settings, &s);
    genetic_search_start(gs);
    return gs;
}

}  // namespace

// A map offered to the population takes the worst member's place when it
// scores above it (the population is ranked again, the best first), and is
// refused when it does not.
TEST(Population, AnOfferedMapReplacesTheWorstMemberOnlyWhenItScoresAbove) {
    Pair p;
    tv_seeding s;
    tv_seeding_start(&s, 1, 8);
    population *pop = population_random(p.c, 4, 1, p.source, p.target, 1, &s);
    Alignment better(alignment_calloc(p.source, p.target));
    tv_rng r;
    tv_rng_stream(&r, 9, 0, 0);
    alignment_randomize(better.get(), &r);
    local_search *ls = local_search_create(p.moves, p.c, 200000, 1);
    local_search_improve(ls, 0, better.get(), &r);
    local_search_delete(ls);
    float improved = evaluate(p, better.get());
    float worst = pop->members[3]->score, best = pop->members[0]->score;
    ASSERT_GT(improved, best);

    Alignment same_as_worst(alignment_calloc(p.source, p.target));
    std::copy(pop->members[3]->map->values, pop->members[3]->map->values + pop->members[3]->map->degree,
              same_as_worst->map->values);
    EXPECT_FALSE(population_offer(pop, p.c, same_as_worst.get(), &r));
    EXPECT_EQ(pop->members[0]->score, best);

    EXPECT_TRUE(population_offer(pop, p.c, better.get(), &r));
    EXPECT_EQ(pop->members[0]->score, improved);
    EXPECT_TRUE(std::equal(better->map->values, better->map->values + better->map->degree,
                           pop->members[0]->map->values));
    for (int i = 1; i < 4; i++) {
        EXPECT_GE(pop->members[i - 1]->score, pop->members[i]->score);
        EXPECT_GT(pop->members[i]->score, worst - 1e-6f) << "the worst member was not the one dropped";
    }
    population_delete(pop);
}

// Only a timed run at one thread gets the side chain; its last turn (no
// time for another generation) cools it and hands its map over, which
// lifts a population of near-random maps.
TEST(SideChain, OnlyATimedOneThreadRunHasOneAndItsLastTurnHandsItsMapOver) {
    Pair p;
    genetic_search *untimed = near_random_search(p, 1, 0.0);
    EXPECT_EQ(untimed->chain, nullptr);
    genetic_search_delete(untimed);
    genetic_search *two = near_random_search(p, 2, 30.0);
    EXPECT_EQ(two->chain, nullptr);
    genetic_search_delete(two);

    genetic_search *gs = near_random_search(p, 1, 30.0);
    ASSERT_NE(gs->chain, nullptr);
    float before = gs->p->members[0]->score;
    EXPECT_FALSE(side_chain_done(gs->chain));
    side_chain_turn(gs->chain, gs->p, gs->c, &gs->seeding, 1.2, 2.0);
    EXPECT_TRUE(side_chain_done(gs->chain));
    // The turn lasts 1.2 s of wall time, so a sanitizer build makes far
    // fewer moves in it: the climb from a near-random map is what is checked.
    EXPECT_GT(gs->p->members[0]->score, before + 0.1f) << before;
    EXPECT_TRUE(is_permutation(gs->p->members[0]));
    genetic_search_delete(gs);

    // Generations that end before the chain's last turn (a stop between
    // two of them) end with its map handed over all the same.
    genetic_search *stopped = near_random_search(p, 1, 30.0);
    ASSERT_NE(stopped->chain, nullptr);
    side_chain_turn(stopped->chain, stopped->p, stopped->c, &stopped->seeding, 0.1, 29.0);
    EXPECT_FALSE(side_chain_done(stopped->chain));
    genetic_search_end(stopped);
    EXPECT_TRUE(side_chain_done(stopped->chain));
    genetic_search_delete(stopped);
}

// Lifts the population's best member far above a near-random map by a
// long local search. Returns its score.
static float climb_best(const Pair &p, genetic_search *gs) {
    local_search *ls = local_search_create(p.moves, p.c, 1000000, 1);
    tv_rng r;
    tv_rng_stream(&r, 9, 0, 0);
    local_search_improve(ls, 0, gs->p->members[0], &r);
    local_search_delete(ls);
    float best = evaluate(p, gs->p->members[0]);
    EXPECT_GT(best, gs->p->members[1]->score);
    return best;
}

// The trial ends at three tenths of the clock after the start and is
// judged against the population's best at a tenth (100-s clock: a turn
// ending below 90 s left notes it; one starting at 70.01 s left is the
// trial's last, with room for more generations). A chain whose map leads
// that early best keeps nine tenths of the rest, even when the population
// has climbed past it since, and hands its map over at its last turn; one
// below it hands its map over at once, leaving the population the clock.
TEST(SideChain, TheTrialIsJudgedAgainstThePopulationsEarlyBest) {
    struct verdict_case {
        bool climbed_early;   // the population's best climbed before the
        bool climbed_late;    // early best is noted, or only after it
        double share;         // the chain's share after; 0: done
    } cases[] = {
        {false, false, 0.9},
        {false, true, 0.9},
        {true, false, 0.0},
    };
    Pair p;
    for (const verdict_case &v : cases) {
        SCOPED_TRACE(v.share);
        genetic_search *gs = near_random_search(p, 1, 100.0);
        ASSERT_NE(gs->chain, nullptr);
        float best = -1.0f;
        if (v.climbed_early) best = climb_best(p, gs);
        side_chain_turn(gs->chain, gs->p, gs->c, &gs->seeding, 0.02, 89.01);
        EXPECT_FALSE(side_chain_done(gs->chain));
        EXPECT_DOUBLE_EQ(side_chain_share(gs->chain), 0.5);
        if (v.climbed_late) best = climb_best(p, gs);
        side_chain_turn(gs->chain, gs->p, gs->c, &gs->seeding, 0.02, 70.01);
        EXPECT_DOUBLE_EQ(side_chain_share(gs->chain), v.share);
        if (v.share == 0.0) {
            EXPECT_TRUE(side_chain_done(gs->chain));
            EXPECT_EQ(gs->p->members[0]->score, best);
        } else {
            float before = gs->p->members[0]->score;
            side_chain_turn(gs->chain, gs->p, gs->c, &gs->seeding, 0.1, 1.0);
            EXPECT_TRUE(side_chain_done(gs->chain));
            if (best < 0.0f) {
                EXPECT_GT(gs->p->members[0]->score, before) << "the won chain's map";
            }
            EXPECT_TRUE(is_permutation(gs->p->members[0]));
        }
        genetic_search_delete(gs);
    }
}

// A real SIGTERM during a long turn of the side chain ends the turn within
// a moment and hands the map over as far as it has come. In a child
// process, which installs the program's signal handlers.
TEST(SideChain, AStopEndsATurnAtOnceAndHandsTheMapOver) {
    Pair p;
    auto child = [&]() {
        alarm(60);
        genetic_search *gs = near_random_search(p, 1, 600.0);
        if (!gs->chain) exit(2);
        stop_install();
        stop_defer();
        std::thread signaller([] {
            usleep(800000);
            kill(getpid(), SIGTERM);
        });
        double began = monotonic_seconds();
        side_chain_turn(gs->chain, gs->p, gs->c, &gs->seeding, 100.0, 500.0);   // a 100-s turn
        double took = monotonic_seconds() - began;
        signaller.join();
        if (took > 5.0) exit(3);
        if (!side_chain_done(gs->chain)) exit(4);
        exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}
