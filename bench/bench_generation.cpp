// Generation: one population_step_roulette on pair b with N = 200, elite
// fraction 0.5 (E = 100) and S3, at T = 1, 2, 4, 8 worker threads and at
// every hardware thread; the speed-up is the T = 1 time over the T time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "base/rng.h"
#include "bench_support.h"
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

void register_generation_benchmarks(void) {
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
