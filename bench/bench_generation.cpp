// Generation: one population_step_roulette on pair b with N = 200, elite
// fraction 0.5 (E = 100) and S3, at T = 1, 2, 4, 8 worker threads and at
// every hardware thread; the speed-up is the T = 1 time over the T time.
// And one generation of a million members on two rings of 50 and 60
// vertices with chords, whose scores take few distinct values (the roulette
// draws and the ranking of many equal scores dominate), at T = 4.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <thread>

#include "base/rng.h"
#include "bench_support.h"
#include "net/graph.h"
#include "score/carrier.h"
#include "search/genetic.h"

enum { POPULATION = 200, ELITE = 100, S3 = 2 };

// Each measured iteration is one generation of a population that was
// ranked once before the loop; the generations follow one another, as in
// a run. Wall-clock time, since the work is spread over threads.
static void bm_generation(benchmark::State &state, int threads) {
    std::string missing;
    const bench_pair *pair = bench_pair_get("b", &missing);
    if (!pair) {
        state.SkipWithError(("missing input " + missing + ": run bench/make_inputs.py").c_str());
        return;
    }
    carrier *c = carrier_create(pair->source, pair->target, S3, 1.0f, nullptr);
    tv_seeding seeding;
    tv_seeding_unseeded(&seeding, 777);
    population *p = population_random(c, POPULATION, ELITE, pair->source, pair->target, threads,
                                      &seeding);
    int generation = 1;
    for (auto _ : state) population_step_roulette(p, c, generation++, &seeding);
    state.counters["threads"] = threads;
    state.counters["best_score"] = p->members[0]->score;
    population_delete(p);
    carrier_delete(c);
}

// A ring of n vertices with `chords` chords, k to k * 7 + 3 (mod n).
static graph *ring_network(int n, int chords) {
    std::vector<std::string> names;
    std::vector<const char *> pointers;
    std::vector<int> ends;
    for (int i = 0; i < n; i++) names.push_back("v" + std::to_string(i));
    for (const std::string &name : names) pointers.push_back(name.c_str());
    for (int i = 0; i < n; i++) ends.insert(ends.end(), {i, (i + 1) % n});
    for (int k = 0; k < chords; k++) ends.insert(ends.end(), {k, (k * 7 + 3) % n});
    return graph_create(n, pointers.data(), (int)ends.size() / 2, ends.data());
}

static void bm_generation_large_population(benchmark::State &state) {
    const int size = 1000000, threads = 4;
    graph *source = ring_network(50, 30), *target = ring_network(60, 40);
    carrier *c = carrier_create(source, target, S3, 1.0f, nullptr);
    tv_seeding seeding;
    tv_seeding_unseeded(&seeding, 777);
    population *p = population_random(c, size, size / 2, source, target, threads, &seeding);
    int generation = 1;
    for (auto _ : state) population_step_roulette(p, c, generation++, &seeding);
    state.counters["best_score"] = p->members[0]->score;
    population_delete(p);
    carrier_delete(c);
    graph_delete(source);
    graph_delete(target);
}

void register_generation_benchmarks(void) {
    bench_register("generation/rings/N:1000000/T:4", bm_generation_large_population)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    int all = (int)std::thread::hardware_concurrency();
    int counts[5] = {1, 2, 4, 8, all};
    for (int k = 0; k < 5; k++) {
        int t = counts[k];
        if (t <= 0 || (k == 4 && (t == 1 || t == 2 || t == 4 || t == 8))) continue;
        std::string name = "generation/b/T:" + std::to_string(t);
        bench_register(name, bm_generation, t)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
    }
}
