// Shared pieces of the benchmark program: where the inputs are, loading a
// network without its summary line, and the two network pairs.
#ifndef TARVO_BENCH_SUPPORT_H
#define TARVO_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "net/graph.h"

// Directory of the generated inputs (make_inputs.py).
void bench_set_data_dir(const std::string &dir);
std::string bench_data_path(const std::string &name);
bool bench_file_exists(const std::string &path);

// graph_read with standard output sent to /dev/null for the call, so that
// the loader's summary line does not mix with the benchmark report.
graph *bench_quiet_graph_read(const char *path);
// Standard output to /dev/null and back, around any other reader.
void bench_stdout_off(void);
void bench_stdout_on(void);

// The source and target networks of pair "a", "b" or "c", loaded once and kept
// for the whole program; null (and *missing set to the path) when an input
// file is absent.
struct bench_pair {
    graph *source;
    graph *target;
};
const bench_pair *bench_pair_get(const char *label, std::string *missing);
void bench_pairs_release(void);

// Adds the statistic "min" (the fastest repetition) to a benchmark, next to
// the mean, median and deviation: on a shared machine the fastest of several
// repetitions is the least disturbed one.
benchmark::internal::Benchmark *bench_with_min(benchmark::internal::Benchmark *b);

// Registers a benchmark under the name, with the statistic "min".
template <class... Args>
benchmark::internal::Benchmark *bench_register(const std::string &name, Args &&...args) {
    return bench_with_min(
        benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...));
}

// Registration of each group of benchmarks.
void register_scoring_benchmarks(void);
void register_crossover_benchmarks(void);
void register_generation_benchmarks(void);
void register_loading_benchmarks(void);
void register_similarity_benchmarks(void);

#endif
