// Scoring: alignment_compute for each measure against the composite-graph
// count (alignment_composite_graph + alignment_edges_preserved) on the same
// random alignments, and the composite graph alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "align/alignment.h"
#include "base/rng.h"
#include "bench_support.h"
#include "score/carrier.h"
#include "score/evaluation.h"

// Random alignments evaluated in turn, so that no single map stays in the
// caches or trains the branch predictor.
enum { POOL = 32 };

// The position is the measure number handed to carrier_create and bm_compute, so the order must
// follow that numbering; S3 is 2, for instance.
static const char *const MEASURES[3] = {"EC", "ICS", "S3"};

// One pair's shared inputs: every benchmark on the pair works on the same pool and writes into the
// same space, so they have to run one after another.
struct scoring_fixture {
    const bench_pair *pair;
    carrier *carriers[3];
    alignment *pool[POOL];
    compute_aux_space *space;
};

// Builds (once per pair) the three configurations, the random alignments
// and one scoring space. Returns null and reports the missing input file.
static scoring_fixture *fixture_get(const char *label, benchmark::State &state) {
    // Static storage starts zeroed, so a null pair marks a fixture that is not built yet.
    static scoring_fixture fixtures[2];
    // Only the first letter counts: "a" takes slot 0 and any other label slot 1.
    scoring_fixture *f = &fixtures[label[0] == 'a' ? 0 : 1];
    if (f->pair) return f;
    std::string missing;
    const bench_pair *pair = bench_pair_get(label, &missing);
    if (!pair) {
        state.SkipWithError(("missing input " + missing + ": run bench/make_inputs.py").c_str());
        return nullptr;
    }
    for (int m = 0; m < 3; m++)
        f->carriers[m] = carrier_create(pair->source, pair->target, m, 1.0f, nullptr);
    tv_rng r;
    // The fixed seed gives the same alignments on every run, which keeps timings comparable
    // between runs.
    tv_rng_additive_seed(&r, 12345);
    for (alignment *&a : f->pool) {
        a = alignment_calloc(pair->source, pair->target);
        alignment_randomize(a, &r);
    }
    f->space = compute_aux_space_malloc(pair->source, pair->target);
    // Set last, after everything else is in place; when the input is missing it stays null, so
    // each later benchmark on the pair looks again and reports the error itself.
    f->pair = pair;
    return f;
}

// True when alignment_compute's three counts equal the composite graph's on
// every alignment of the pool.
static bool counts_agree(scoring_fixture *f, const carrier *c) {
    for (alignment *a : f->pool) {
        int conserved = 0, union_count = 0;
        alignment_composite_graph(a, f->space);
        alignment_edges_preserved(a, f->space, &conserved, &union_count);
        // The union holds the source edges plus the induced ones, with the conserved counted once,
        // so induced = union + conserved - source. With 10 source edges, 6 conserved and a union
        // of 12, induced is 12 + 6 - 10 = 8.
        int induced = union_count + conserved - a->domain->edge_count;
        alignment_compute(a, c, f->space);
        if (a->conserved_edges != conserved || a->union_edges != union_count ||
            a->induced_edges != induced)
            return false;
    }
    return true;
}

static void bm_compute(benchmark::State &state, const char *label, int measure) {
    scoring_fixture *f = fixture_get(label, state);
    if (!f) return;
    const carrier *c = f->carriers[measure];
    // Runs before the timed loop, so the check adds nothing to the measured time.
    if (!counts_agree(f, c)) {
        state.SkipWithError("alignment_compute disagrees with the composite graph");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        alignment *a = f->pool[i];
        // The same alignment comes round every 32 iterations and has been scored before, so its
        // evaluated mark is cleared ahead of each timed call.
        a->evaluated = 0;
        alignment_compute(a, c, f->space);
        benchmark::DoNotOptimize(a->score);
        i = (i + 1) % POOL;
    }
    state.SetItemsProcessed(state.iterations());
}

static void bm_composite_count(benchmark::State &state, const char *label) {
    scoring_fixture *f = fixture_get(label, state);
    if (!f) return;
    int i = 0;
    for (auto _ : state) {
        int conserved = 0, union_count = 0;
        alignment_composite_graph(f->pool[i], f->space);
        alignment_edges_preserved(f->pool[i], f->space, &conserved, &union_count);
        // Both counts are otherwise unused here; this keeps the compiler from dropping the work
        // behind them.
        benchmark::DoNotOptimize(conserved);
        benchmark::DoNotOptimize(union_count);
        i = (i + 1) % POOL;
    }
    state.SetItemsProcessed(state.iterations());
}

static void bm_composite_graph(benchmark::State &state, const char *label) {
    scoring_fixture *f = fixture_get(label, state);
    if (!f) return;
    int i = 0;
    for (auto _ : state) {
        alignment_composite_graph(f->pool[i], f->space);
        // The result lies in the space rather than in a returned value, so all memory is declared
        // read to keep the writes.
        benchmark::ClobberMemory();
        i = (i + 1) % POOL;
    }
    state.SetItemsProcessed(state.iterations());
}

void register_scoring_benchmarks(void) {
    static const char *const labels[2] = {"a", "b"};
    for (const char *label : labels) {
        std::string pair = std::string("/") + label;
        // Here m picks both the measure and its name, giving names such as compute/a/EC.
        for (int m = 0; m < 3; m++)
            bench_register("compute" + pair + "/" + MEASURES[m], bm_compute, label, m)
                ->Unit(benchmark::kMicrosecond);
        bench_register("composite_count" + pair, bm_composite_count, label)
            ->Unit(benchmark::kMicrosecond);
        bench_register("composite_graph" + pair, bm_composite_graph, label)
            ->Unit(benchmark::kMicrosecond);
    }
}
