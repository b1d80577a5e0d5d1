// Sparse similarity on pair c (20,000 x 20,000 vertices, 2,000,000 scored
// pairs): reading the file, and alignment_compute with node scores from the
// sparse store against alignment_compute without node scores, on random
// alignments (most aligned pairs not scored) and on alignments near the true
// one (most aligned pairs scored), and the node score alone. And reading
// the dense matrix of pair a.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "align/alignment.h"
#include "base/rng.h"
#include "bench_support.h"
#include "net/graph.h"
#include "score/carrier.h"
#include "score/evaluation.h"
#include "score/matrix_read.h"
#include "score/similarity.h"
#include "score/similarity_read.h"

enum { POOL = 32, S3 = 2 };

static const char *const SIMILARITY_FILE = "pair_c_similarity.txt";
static const char *const MATRIX_FILE = "pair_a_matrix.txt";

static size_t store_bytes(const similarity *s) {
    return ((size_t)s->row_count + 1) * sizeof(int) +
           (size_t)s->bucket_count * sizeof(similarity_bucket) +
           (size_t)s->block_count * sizeof(similarity_bucket *) + sizeof(similarity);
}

static const bench_pair *pair_or_skip(benchmark::State &state, std::string *path) {
    std::string missing;
    const bench_pair *pair = bench_pair_get("c", &missing);
    *path = bench_data_path(SIMILARITY_FILE);
    if (pair && !bench_file_exists(*path)) missing = *path;
    if (!pair || !missing.empty()) {
        state.SkipWithError(("missing input " + missing + ": run bench/make_inputs.py").c_str());
        return nullptr;
    }
    return pair;
}

// One similarity_read per iteration. Counters: the pairs kept and the
// bytes the store holds, in MB. (The peak while reading, the collected
// pairs included, is measured on the program: bench/report.py --memory.)
static void bm_similarity_read(benchmark::State &state) {
    std::string path;
    const bench_pair *pair = pair_or_skip(state, &path);
    if (!pair) return;
    double held = 0;
    int pairs = 0;
    for (auto _ : state) {
        bench_stdout_off();
        similarity *s = similarity_read(path.c_str(), pair->source, pair->target, 3);
        bench_stdout_on();
        held = (double)store_bytes(s) / 1e6;
        pairs = s->pair_count;
        similarity_delete(s);
    }
    state.counters["pairs"] = pairs;
    state.counters["held_MB"] = held;
}

// The pools of alignments and the configurations without and with node
// scores, built once.
struct node_fixture {
    const bench_pair *pair;
    carrier *plain;
    carrier *with_nodes;
    alignment *random_pool[POOL];
    alignment *near_pool[POOL];
    compute_aux_space *space;
};

// The true alignment (source vertex to the target vertex of the same name)
// with a share of the positions swapped at random (drawn from r).
static void near_true(alignment *a, double swapped, tv_rng *r) {
    int n_g = a->domain->vertex_count, n_h = a->range->vertex_count;
    int *map = a->map->values;
    char *used = (char *)calloc((size_t)n_h, 1);
    for (int i = 0; i < n_g; i++) {
        map[i] = graph_find_vertex_number(a->range, a->domain->vertices_by_number[i]->name);
        used[map[i]] = 1;
    }
    int next = n_g;
    for (int x = 0; x < n_h; x++)
        if (!used[x]) map[next++] = x;
    free(used);
    for (int k = 0; k < (int)(swapped * n_g); k++) {
        int i = tv_rand(r) % n_g, j = tv_rand(r) % n_h;
        int t = map[i];
        map[i] = map[j];
        map[j] = t;
    }
}

static node_fixture *node_fixture_get(benchmark::State &state) {
    static node_fixture f;
    if (f.pair) return &f;
    std::string path;
    const bench_pair *pair = pair_or_skip(state, &path);
    if (!pair) return nullptr;
    f.plain = carrier_create(pair->source, pair->target, S3, 1.0f, nullptr);
    f.with_nodes = carrier_create(pair->source, pair->target, S3, 0.5f, nullptr);
    bench_stdout_off();
    carrier_read_similarity(f.with_nodes, pair->source, pair->target, path.c_str(), 3, 1);
    bench_stdout_on();
    tv_rng r;
    tv_rng_additive_seed(&r, 4242);
    for (int k = 0; k < POOL; k++) {
        f.random_pool[k] = alignment_calloc(pair->source, pair->target);
        alignment_randomize(f.random_pool[k], &r);
        f.near_pool[k] = alignment_calloc(pair->source, pair->target);
        near_true(f.near_pool[k], 0.1, &r);
    }
    f.space = compute_aux_space_malloc(pair->source, pair->target);
    f.pair = pair;
    return &f;
}

// alignment_compute on the pool in turn, with or without node scores.
static void bm_compute_nodes(benchmark::State &state, bool near, bool nodes) {
    node_fixture *f = node_fixture_get(state);
    if (!f) return;
    alignment **pool = near ? f->near_pool : f->random_pool;
    const carrier *c = nodes ? f->with_nodes : f->plain;
    int i = 0;
    for (auto _ : state) {
        alignment *a = pool[i];
        a->evaluated = 0;
        alignment_compute(a, c, f->space);
        benchmark::DoNotOptimize(a->score);
        i = (i + 1) % POOL;
    }
    state.counters["node_score"] = pool[0]->node_score;
    state.SetItemsProcessed(state.iterations());
}

// alignment_nodescore_compute alone: the part the node scores add.
static void bm_nodescore(benchmark::State &state, bool near) {
    node_fixture *f = node_fixture_get(state);
    if (!f) return;
    alignment **pool = near ? f->near_pool : f->random_pool;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(alignment_nodescore_compute(pool[i], f->with_nodes));
        i = (i + 1) % POOL;
    }
    state.SetItemsProcessed(state.iterations());
}

// One matrix_read of pair a's dense node comparison matrix (1,000 x 1,050
// values, 8 MB of text) per iteration.
static void bm_matrix_read(benchmark::State &state) {
    std::string missing;
    const bench_pair *pair = bench_pair_get("a", &missing);
    std::string path = bench_data_path(MATRIX_FILE);
    if (pair && !bench_file_exists(path)) missing = path;
    if (!pair || !missing.empty()) {
        state.SkipWithError(("missing input " + missing + ": run bench/make_inputs.py").c_str());
        return;
    }
    int rows = pair->source->vertex_count, columns = pair->target->vertex_count;
    for (auto _ : state) {
        float *m = matrix_read(path.c_str(), rows, columns);
        benchmark::DoNotOptimize(m[0]);
        free(m);
    }
    state.SetItemsProcessed(state.iterations() * rows * columns);
}

void register_similarity_benchmarks(void) {
    bench_register("similarity_read/c", bm_similarity_read)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    bench_register("matrix_read/a", bm_matrix_read)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (bool near : {false, true}) {
        std::string tail = near ? "/near_true" : "/random";
        bench_register("compute_plain/c" + tail, bm_compute_nodes, near, false)
            ->Unit(benchmark::kMicrosecond);
        bench_register("compute_sparse_nodes/c" + tail, bm_compute_nodes, near, true)
            ->Unit(benchmark::kMicrosecond);
        bench_register("nodescore_sparse/c" + tail, bm_nodescore, near)
            ->Unit(benchmark::kMicrosecond);
    }
}
