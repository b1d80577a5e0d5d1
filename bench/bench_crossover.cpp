// Crossover: tensor against the four-step form (right_division,
// cycle_decomposition with its own visited map, half_cycle, product) on the
// same parents, for parents agreeing on 95%, 50% and 0% of the positions.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/rng.h"
#include "bench_support.h"
#include "perm/crossover.h"
#include "perm/permutation.h"

enum { PARENT_PAIRS = 4 };

static const int DEGREES[2] = {1000, 12000};
static const int AGREEMENTS[3] = {95, 50, 0};

struct crossover_fixture {
    int ready;
    permutation *first[PARENT_PAIRS];
    permutation *second[PARENT_PAIRS];
    permutation *child;
    tensor_aux_space *space;                        // for tensor
    tv_rng draws;                                   // the one draw of each crossover
    permutation *quotient, *half;                   // for the four-step form
    cycle_representation *cycles;
    double agreement;                               // measured share of equal positions
};

// The crossover as four public steps; cycle_decomposition allocates and
// frees its n-int visited map on every call. One draw from r, like tensor.
static void four_step(crossover_fixture *f, const permutation *p1, const permutation *p2,
                      tv_rng *r_from) {
    right_division(f->quotient, p2, p1);
    cycle_decomposition(f->cycles, f->quotient);
    int r = tv_rand(r_from);
    half_cycle(f->half, f->cycles, r);
    product(f->child, f->half, p1);
}

// p2 = p1 with the values at (100 - agree)% of the positions, chosen at
// random (drawn from r), shuffled among themselves. O(n).
static permutation *partner_make(const permutation *p1, int agree, tv_rng *r) {
    int n = p1->degree;
    permutation *p2 = permutation_calloc(n);
    memcpy(p2->values, p1->values, (size_t)n * sizeof(int));
    permutation *positions = permutation_calloc(n);
    permutation_randomize(positions, r);
    int k = (int)((long long)n * (100 - agree) / 100);
    permutation *moved = permutation_calloc(k);
    for (int j = 0; j < k; j++) moved->values[j] = p1->values[positions->values[j]];
    permutation_randomize(moved, r);
    for (int j = 0; j < k; j++) p2->values[positions->values[j]] = moved->values[j];
    permutation_delete(moved);
    permutation_delete(positions);
    return p2;
}

static void fixture_build(crossover_fixture *f, int n, int agree) {
    tv_rng_additive_seed(&f->draws, 4242u + (unsigned)n + (unsigned)agree);
    long long equal = 0;
    for (int k = 0; k < PARENT_PAIRS; k++) {
        f->first[k] = permutation_calloc(n);
        permutation_randomize(f->first[k], &f->draws);
        f->second[k] = partner_make(f->first[k], agree, &f->draws);
        equal += intersection_count(f->first[k], f->second[k]);
    }
    f->agreement = (double)equal / ((double)n * PARENT_PAIRS);
    f->child = permutation_calloc(n);
    f->space = tensor_aux_space_malloc(n);
    f->quotient = permutation_calloc(n);
    f->half = permutation_calloc(n);
    f->cycles = cycle_representation_calloc(n);
    f->ready = 1;
}

static crossover_fixture *fixture_get(int d, int a) {
    static crossover_fixture fixtures[2][3];
    crossover_fixture *f = &fixtures[d][a];
    if (!f->ready) fixture_build(f, DEGREES[d], AGREEMENTS[a]);
    return f;
}

// True when tensor and the four-step form make the same child from the
// same draw, for every parent pair and a few seeds.
static bool children_agree(crossover_fixture *f) {
    int n = f->child->degree;
    permutation *expected = permutation_calloc(n);
    bool same = true;
    for (int k = 0; k < PARENT_PAIRS && same; k++) {
        for (unsigned seed = 1; seed <= 3 && same; seed++) {
            tv_rng r;
            tv_rng_additive_seed(&r, seed);
            tv_rng same_draw = r;
            four_step(f, f->first[k], f->second[k], &r);
            memcpy(expected->values, f->child->values, (size_t)n * sizeof(int));
            tensor(f->child, f->first[k], f->second[k], f->space, &same_draw);
            same = memcmp(expected->values, f->child->values, (size_t)n * sizeof(int)) == 0;
        }
    }
    permutation_delete(expected);
    return same;
}

static void bm_tensor(benchmark::State &state, int d, int a) {
    crossover_fixture *f = fixture_get(d, a);
    if (!children_agree(f)) {
        state.SkipWithError("tensor differs from the four-step form");
        return;
    }
    int k = 0;
    for (auto _ : state) {
        tensor(f->child, f->first[k], f->second[k], f->space, &f->draws);
        benchmark::ClobberMemory();
        k = (k + 1) % PARENT_PAIRS;
    }
    state.counters["agreement"] = f->agreement;
    state.SetItemsProcessed(state.iterations());
}

static void bm_four_step(benchmark::State &state, int d, int a) {
    crossover_fixture *f = fixture_get(d, a);
    int k = 0;
    for (auto _ : state) {
        four_step(f, f->first[k], f->second[k], &f->draws);
        benchmark::ClobberMemory();
        k = (k + 1) % PARENT_PAIRS;
    }
    state.counters["agreement"] = f->agreement;
    state.SetItemsProcessed(state.iterations());
}

void register_crossover_benchmarks(void) {
    for (int d = 0; d < 2; d++) {
        for (int a = 0; a < 3; a++) {
            std::string suffix = "/" + std::to_string(DEGREES[d]) + "/" +
                                 std::to_string(AGREEMENTS[a]);
            bench_register("tensor" + suffix, bm_tensor, d, a)
                ->Unit(benchmark::kMicrosecond);
            bench_register("four_step" + suffix, bm_four_step, d, a)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}
