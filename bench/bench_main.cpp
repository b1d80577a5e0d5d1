// The benchmark program: scoring, crossover, generation, loading and sparse
// similarity.
//   tarvo_bench [--data=DIR] [Google Benchmark flags]
// DIR (or the environment variable TARVO_BENCH_DATA) holds the inputs
// written by make_inputs.py; a benchmark whose input is missing is reported
// as an error and skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench_support.h"

// Takes --data=DIR out of the arguments (Google Benchmark refuses flags it
// does not know).
static void take_data_flag(int *argc, char **argv) {
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        if (strncmp(argv[i], "--data=", 7) == 0) bench_set_data_dir(argv[i] + 7);
        else argv[kept++] = argv[i];
    }
    *argc = kept;
}

int main(int argc, char **argv) {
    if (const char *dir = getenv("TARVO_BENCH_DATA")) bench_set_data_dir(dir);
    take_data_flag(&argc, argv);
    register_scoring_benchmarks();
    register_crossover_benchmarks();
    register_generation_benchmarks();
    register_loading_benchmarks();
    register_similarity_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench_pairs_release();
    return 0;
}
