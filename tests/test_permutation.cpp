// Tests of permutations, their canonical cycle form and the cycle crossover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "align/alignment.h"
#include "base/rng.h"
#include "perm/crossover.h"
#include "perm/permutation.h"
#include "test_support.h"

namespace {

using Values = std::vector<int>;

permutation *make_perm(const Values &v) {
    permutation *p = permutation_calloc((int)v.size());
    for (size_t i = 0; i < v.size(); i++) p->values[i] = v[i];
    return p;
}

cycle_representation *make_cycles(const Values &v) {
    cycle_representation *c = cycle_representation_calloc((int)v.size());
    for (size_t i = 0; i < v.size(); i++) c->values[i] = v[i];
    return c;
}

Values values_of(const permutation *p) { return Values(p->values, p->values + p->degree); }
Values values_of(const cycle_representation *c) {
    return Values(c->values, c->values + c->degree);
}

Values identity(int n) {
    Values v(n);
    for (int i = 0; i < n; i++) v[i] = i;
    return v;
}

Values random_values(int n, std::mt19937 &gen) {
    Values v = identity(n);
    std::shuffle(v.begin(), v.end(), gen);
    return v;
}

bool is_permutation_of_degree(const Values &v) {
    std::vector<char> seen(v.size(), 0);
    for (int x : v) {
        if (x < 0 || x >= (int)v.size() || seen[x]) return false;
        seen[x] = 1;
    }
    return true;
}

// Cycle statistics of the quotient q with q[a[i]] = b[i], computed here
// independently of the library.
struct CycleCount {
    int cycles;
    int even_cycles;
};

CycleCount quotient_cycles(const Values &a, const Values &b) {
    int n = (int)a.size();
    Values q(n);
    for (int i = 0; i < n; i++) q[a[i]] = b[i];
    std::vector<char> seen(n, 0);
    CycleCount cc{0, 0};
    for (int i = 0; i < n; i++) {
        if (seen[i]) continue;
        int len = 0;
        for (int x = i; !seen[x]; x = q[x]) {
            seen[x] = 1;
            len++;
        }
        cc.cycles++;
        if (len % 2 == 0) cc.even_cycles++;
    }
    return cc;
}

// Least number of exchanges of two positions that turns a into b.
int exchange_distance(const Values &a, const Values &b) {
    return (int)a.size() - quotient_cycles(a, b).cycles;
}

struct Captured {
    std::function<void()> fn;
};

std::string stdout_of(std::function<void()> fn) {
    Captured c{std::move(fn)};
    return capture_stdout([](void *arg) { static_cast<Captured *>(arg)->fn(); }, &c);
}

// Runs the crossover with the additive generator of a known seed, or with
// the stream when one is given; returns the child and the r that its one
// draw produced.
Values seeded_tensor(const Values &a, const Values &b, unsigned seed, int *r_out,
                     tv_rng *stream = nullptr) {
    tv_rng additive = additive_rng(seed);
    tv_rng *from = stream ? stream : &additive;
    tv_rng replay = *from;
    *r_out = tv_rand(&replay);
    permutation *p1 = make_perm(a), *p2 = make_perm(b);
    permutation *child = permutation_calloc((int)a.size());
    tensor_aux_space *space = tensor_aux_space_malloc((int)a.size());
    tensor(child, p1, p2, space, from);
    Values out = values_of(child);
    tensor_aux_space_delete(space);
    permutation_delete(child);
    permutation_delete(p2);
    permutation_delete(p1);
    return out;
}

/* ---- Records ----------------------------------------------------------- */

TEST(PermutationRecord, CreatedAsIdentityIncludingDegreeZero) {
    for (int n : {0, 1, 7}) {
        permutation *p = permutation_calloc(n);
        cycle_representation *c = cycle_representation_calloc(n);
        tensor_aux_space *s = tensor_aux_space_malloc(n);
        EXPECT_EQ(p->degree, n);
        EXPECT_EQ(values_of(p), identity(n));
        EXPECT_EQ(values_of(c), identity(n));
        EXPECT_EQ(values_of(s->quotient), identity(n));
        EXPECT_EQ(values_of(s->cycles), identity(n));
        EXPECT_EQ(values_of(s->half), identity(n));
        for (int i = 0; i < n; i++) EXPECT_EQ(evaluate(p, i), i);
        tensor_aux_space_delete(s);
        cycle_representation_delete(c);
        permutation_delete(p);
    }
}

TEST(PermutationRecord, NegativeDegreeIsAnAllocationFailure) {
    EXPECT_FAILURE(permutation_calloc(-1), "^Error allocating alignment\\. Not enough memory\\?\n$");
    EXPECT_FAILURE(cycle_representation_calloc(-3), "^Error allocating cycle data\\. Not enough memory\\?\n$");
    EXPECT_FAILURE(tensor_aux_space_malloc(-1), "^Error allocating alignment\\. Not enough memory\\?\n$");
}

/* ---- Cycle form -------------------------------------------------------- */

TEST(CycleDecomposition, KnownForms) {
    struct Case {
        Values p, form;
    } cases[] = {
        {{}, {}},
        {{0}, {0}},
        {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}},
        {{1, 2, 3, 4, 5, 0}, {0, 1, 2, 3, 4, 5}},
        {{2, 0, 1, 4, 3, 5}, {5, 3, 4, 0, 2, 1}},
        {{2, 5, 4, 7, 6, 3, 8, 1, 0}, {1, 5, 3, 7, 0, 2, 4, 6, 8}},
    };
    for (const Case &k : cases) {
        permutation *p = make_perm(k.p);
        cycle_representation *c = cycle_representation_calloc((int)k.p.size());
        EXPECT_EQ(cycle_decomposition(c, p), 0);
        EXPECT_EQ(values_of(c), k.form);
        cycle_representation_delete(c);
        permutation_delete(p);
    }
}

// On random permutations the form must be canonical: leaders strictly
// decreasing, each run the orbit of its leader, every element once.
TEST(CycleDecomposition, RandomPermutationsGiveCanonicalForm) {
    std::mt19937 gen(12345);
    for (int n : {2, 3, 10, 100, 2000}) {
        for (int round = 0; round < 20; round++) {
            Values v = random_values(n, gen);
            permutation *p = make_perm(v);
            cycle_representation *c = cycle_representation_calloc(n);
            cycle_decomposition(c, p);
            Values f = values_of(c);
            ASSERT_TRUE(is_permutation_of_degree(f));
            int prev_leader = n;
            for (int i = 0; i < n;) {
                int leader = f[i];
                ASSERT_LT(leader, prev_leader);
                int j = i + 1;
                while (j < n && f[j] > leader) {
                    ASSERT_EQ(f[j], v[f[j - 1]]);
                    j++;
                }
                ASSERT_EQ(v[f[j - 1]], leader);
                prev_leader = leader;
                i = j;
            }
            cycle_representation_delete(c);
            permutation_delete(p);
        }
    }
}

/* ---- Algebra ----------------------------------------------------------- */

TEST(PermutationAlgebra, Identities) {
    std::mt19937 gen(7);
    for (int n : {0, 1, 2, 9, 300}) {
        permutation *a = make_perm(random_values(n, gen));
        permutation *b = make_perm(random_values(n, gen));
        permutation *id = permutation_calloc(n);
        permutation *x = permutation_calloc(n), *y = permutation_calloc(n);

        EXPECT_EQ(product(x, a, id), 0);
        EXPECT_EQ(values_of(x), values_of(a));
        EXPECT_EQ(right_division(x, a, id), 0);
        EXPECT_EQ(values_of(x), values_of(a));
        EXPECT_EQ(right_division(x, a, a), 0);
        EXPECT_EQ(values_of(x), identity(n));
        EXPECT_EQ(inverse(x, a), 0);
        EXPECT_EQ(inverse(y, x), 0);
        EXPECT_EQ(values_of(y), values_of(a));
        EXPECT_EQ(product(y, a, x), 0);  // a after its inverse
        EXPECT_EQ(values_of(y), identity(n));

        // result of the division applied after b gives a back
        right_division(x, a, b);
        product(y, x, b);
        EXPECT_EQ(values_of(y), values_of(a));
        // product applies b first: y[i] = a[b[i]]
        product(y, a, b);
        for (int i = 0; i < n; i++) EXPECT_EQ(y->values[i], a->values[b->values[i]]);

        for (permutation *p : {a, b, id, x, y}) permutation_delete(p);
    }
}

TEST(PermutationAlgebra, DegreeMismatchPrintsOnceAndChangesNothing) {
    permutation *p3 = make_perm({2, 0, 1}), *q3 = make_perm({1, 2, 0});
    permutation *p4 = make_perm({3, 2, 1, 0});
    cycle_representation *c4 = make_cycles({3, 2, 1, 0});
    const Values p3v = values_of(p3), q3v = values_of(q3), p4v = values_of(p4);
    struct Case {
        const char *name;
        std::function<int()> call;
        int status;
    } cases[] = {
        {"inverse", [&] { return inverse(p4, p3); }, 1},
        {"product a/b", [&] { return product(p3, q3, p4); }, 1},
        {"product a/result", [&] { return product(p4, p3, q3); }, 1},
        {"right_division a/b", [&] { return right_division(p3, p4, q3); }, 1},
        {"right_division a/result", [&] { return right_division(p4, p3, q3); }, 1},
        {"cycle_decomposition", [&] { return cycle_decomposition(c4, p3); }, 1},
        {"half_cycle", [&] { return half_cycle(p3, c4, 5); }, 1},
        {"intersection_count", [&] { return intersection_count(p3, p4); }, -1},
    };
    for (const Case &k : cases) {
        int status = 0;
        std::string out = stdout_of([&] { status = k.call(); });
        EXPECT_EQ(out, "Mismatch in degree\n") << k.name;
        EXPECT_EQ(status, k.status) << k.name;
        EXPECT_EQ(values_of(p3), p3v) << k.name;
        EXPECT_EQ(values_of(q3), q3v) << k.name;
        EXPECT_EQ(values_of(p4), p4v) << k.name;
        EXPECT_EQ(values_of(c4), (Values{3, 2, 1, 0})) << k.name;
    }
    cycle_representation_delete(c4);
    for (permutation *p : {p3, q3, p4}) permutation_delete(p);
}

/* ---- Small utilities and printing -------------------------------------- */

TEST(PermutationUtilities, ModSwapIntersectionRandomRange) {
    struct {
        int a, b, r;
    } mods[] = {{7, 3, 1}, {-7, 3, 2}, {-7, -3, 2}, {7, -3, 1}, {-6, 3, 0}, {0, 5, 0}};
    for (auto &m : mods) EXPECT_EQ(mod(m.a, m.b), m.r) << m.a << " mod " << m.b;

    int x = 4, y = 9;
    swap(&x, &y);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, 4);

    permutation *a = make_perm({0, 2, 1, 3}), *b = make_perm({0, 1, 2, 3});
    EXPECT_EQ(intersection_count(a, b), 2);
    EXPECT_EQ(intersection_count(a, a), 4);
    permutation_delete(a);
    permutation_delete(b);

    tv_rng replay = additive_rng(99), r = additive_rng(99);
    int expected = tv_rand(&replay) % 13;
    EXPECT_EQ(random_range(13, &r), expected);
}

TEST(PermutationPrinting, ExactOutput) {
    struct Case {
        Values v;
        std::string perm_line, cycle_line;
    } cases[] = {
        {{}, "\n", "\n"},
        {{0}, "0 \n", "(0 )\n"},
        {{5, 3, 4, 0, 2, 1}, "5 3 4 0 2 1 \n", "(5 )(3 4 )(0 2 1 )\n"},
        {{0, 1, 2, 3}, "0 1 2 3 \n", "(0 1 2 3 )\n"},
    };
    for (const Case &k : cases) {
        permutation *p = make_perm(k.v);
        cycle_representation *c = make_cycles(k.v);
        EXPECT_EQ(stdout_of([&] { permutation_print(p); }), k.perm_line);
        EXPECT_EQ(stdout_of([&] { cycle_print(c); }), k.cycle_line);
        cycle_representation_delete(c);
        permutation_delete(p);
    }
}

/* ---- Shuffles ---------------------------------------------------------- */

// Both shuffles against a reference built from the recorded draws of their
// generator (the additive one, or a keyed stream), starting from a
// non-identity order; the next draw after the shuffle tells how many
// numbers it took.
static void expect_shuffle_replays(void (*shuffle)(permutation *, tv_rng *), int n,
                                   unsigned seed, bool stream) {
    tv_rng rng;
    if (stream) tv_rng_stream(&rng, seed, 4, 5);
    else tv_rng_additive_seed(&rng, seed);
    tv_rng replay = rng;
    Values start(n);
    for (int i = 0; i < n; i++) start[i] = n - 1 - i;
    Values draws(n + 1);
    for (int &d : draws) d = tv_rand(&replay);
    Values expected = start;
    int used = 0;
    for (int i = n - 1; i >= 1; i--) std::swap(expected[i], expected[draws[used++] % (i + 1)]);

    permutation *p = make_perm(start);
    shuffle(p, &rng);
    EXPECT_EQ(values_of(p), expected) << "n=" << n;
    EXPECT_EQ(tv_rand(&rng), draws[used]) << "n=" << n;
    EXPECT_EQ(used, n >= 2 ? n - 1 : 0);
    if (n == 2) {  // exchanged exactly when the draw is even
        EXPECT_EQ(values_of(p) != start, draws[0] % 2 == 0);
    }
    permutation_delete(p);
}

TEST(PermutationShuffle, MatchesRecordedDrawsAndDrawsNMinusOne) {
    void (*shuffles[])(permutation *, tv_rng *) = {permutation_randomize, knuth_shuffle};
    for (auto shuffle : shuffles)
        for (int n : {0, 1, 2, 3, 10, 57})
            for (unsigned seed : {1u, 2u, 3u, 77u})
                for (bool stream : {false, true}) expect_shuffle_replays(shuffle, n, seed, stream);
}

/* ---- Halving and crossover --------------------------------------------- */

TEST(Crossover, WorkedExample) {
    cycle_representation *form = make_cycles({1, 5, 3, 7, 0, 2, 4, 6, 8});
    permutation *h = permutation_calloc(9);
    EXPECT_EQ(half_cycle(h, form, 7), 0);
    EXPECT_EQ(values_of(h), (Values{2, 1, 4, 7, 0, 5, 6, 3, 8}));

    permutation *p1 = make_perm({3, 0, 7, 1, 8, 2, 4, 6, 5});
    permutation *p2 = make_perm({7, 2, 1, 5, 0, 4, 6, 8, 3});
    permutation *q = permutation_calloc(9), *child = permutation_calloc(9);
    right_division(q, p2, p1);
    EXPECT_EQ(values_of(q), (Values{2, 5, 4, 7, 6, 3, 8, 1, 0}));
    product(child, h, p1);
    EXPECT_EQ(values_of(child), (Values{7, 2, 3, 1, 8, 4, 0, 6, 5}));

    for (permutation *p : {h, p1, p2, q, child}) permutation_delete(p);
    cycle_representation_delete(form);
}

// tensor draws exactly one number from its generator (the additive one, or
// a keyed stream) and uses it as r of the halving.
TEST(Crossover, TensorDrawsOnceAndUsesItAsOffset) {
    const Values a = {3, 0, 7, 1, 8, 2, 4, 6, 5}, b = {7, 2, 1, 5, 0, 4, 6, 8, 3};
    for (unsigned seed : {5u, 6u, 1234u})
        for (bool use_stream : {false, true}) {
            tv_rng stream;
            if (use_stream) tv_rng_stream(&stream, seed, 1, 2);
            else tv_rng_additive_seed(&stream, seed);
            tv_rng replay = stream;
            int r = tv_rand(&replay);
            int second = tv_rand(&replay);

            cycle_representation *form = make_cycles({1, 5, 3, 7, 0, 2, 4, 6, 8});
            permutation *h = permutation_calloc(9), *p1 = make_perm(a), *expected = permutation_calloc(9);
            half_cycle(h, form, r);
            product(expected, h, p1);

            int drawn = 0;
            tv_rng *from = &stream;
            Values child = seeded_tensor(a, b, seed, &drawn, from);
            EXPECT_EQ(drawn, r);
            EXPECT_EQ(tv_rand(from), second);
            EXPECT_EQ(child, values_of(expected));
            for (permutation *p : {h, p1, expected}) permutation_delete(p);
            cycle_representation_delete(form);
        }
}

// v after `count` random exchanges of two positions, to derive parents that
// differ by only a few exchanges.
Values with_exchanges(Values v, int count, std::mt19937 &gen) {
    std::uniform_int_distribution<int> pos(0, (int)v.size() - 1);
    for (int i = 0; i < count; i++) std::swap(v[pos(gen)], v[pos(gen)]);
    return v;
}

TEST(Crossover, ChildLiesMidwayOnAShortestExchangeChain) {
    std::mt19937 gen(2024);
    int pairs = 0;
    for (int n : {1, 2, 3, 4, 5, 8, 13, 64, 500}) {
        for (int round = 0; round < 60; round++) {
            Values a = random_values(n, gen);
            Values b = round % 2 ? random_values(n, gen) : with_exchanges(a, 1 + round % 7, gen);
            int r = 0;
            Values child = seeded_tensor(a, b, (unsigned)(n * 1000 + round), &r);
            ASSERT_TRUE(is_permutation_of_degree(child));
            for (int i = 0; i < n; i++) {
                if (a[i] == b[i]) {
                    ASSERT_EQ(child[i], a[i]) << "n=" << n << " i=" << i;
                }
            }
            int d_ab = exchange_distance(a, b);
            int d_ac = exchange_distance(a, child);
            int d_cb = exchange_distance(child, b);
            ASSERT_EQ(d_ac + d_cb, d_ab) << "n=" << n << " r=" << r;
            ASSERT_EQ(d_cb - d_ac, quotient_cycles(a, b).even_cycles % 2) << "n=" << n;
            pairs++;
        }
    }
    EXPECT_EQ(pairs, 9 * 60);
}

TEST(Crossover, SmallQuotientStructures) {
    std::mt19937 gen(31);
    for (unsigned seed = 1; seed <= 12; seed++) {
        int r = 0;
        // degree 1 and identical parents: the child is the common parent
        EXPECT_EQ(seeded_tensor({0}, {0}, seed, &r), (Values{0}));
        Values a = random_values(10, gen);
        EXPECT_EQ(seeded_tensor(a, a, seed, &r), a);

        // one exchange apart: a copy of the first parent
        Values b = a;
        std::swap(b[2], b[7]);
        EXPECT_EQ(seeded_tensor(a, b, seed, &r), a);

        // two 2-cycles in the quotient: positions of the larger leader's
        // cycle keep a's values, the other's take b's
        Values p1 = {4, 1, 0, 3, 2, 5}, p2 = {0, 3, 4, 1, 2, 5};  // q = (0 4)(1 3)
        EXPECT_EQ(seeded_tensor(p1, p2, seed, &r), (Values{0, 1, 4, 3, 2, 5}));

        // one 3-cycle (0 1 2) in the quotient with p1 the identity: the
        // element at offset (r+1) mod 3 is fixed, the child is one exchange
        // from each parent
        Values id = identity(5), three = {1, 2, 0, 3, 4};
        Values child = seeded_tensor(id, three, seed, &r);
        int fixed = (r + 1) % 3;
        EXPECT_EQ(child[fixed], fixed) << "r=" << r;
        EXPECT_EQ(exchange_distance(id, child), 1);
        EXPECT_EQ(exchange_distance(child, three), 1);
        EXPECT_EQ(child[3], 3);
        EXPECT_EQ(child[4], 4);
    }
}

// Halving a form directly: parity alternates over even cycles only, and
// every r gives a cut of the right length at the right offset.
TEST(Crossover, HalvingCutLengthsAndOffsets) {
    // (7 8) (3 4 5) (0 1 2 6): the first even run gets the longer cut, the
    // second the shorter one, although an odd run stands between them.
    const Values form = {7, 8, 3, 4, 5, 0, 1, 2, 6};
    cycle_representation *c = make_cycles(form);
    permutation *h = permutation_calloc(9);
    for (int r = 0; r < 12; r++) {
        half_cycle(h, c, r);
        Values hv = values_of(h);
        ASSERT_TRUE(is_permutation_of_degree(hv));
        // (7 8), b = 1, K = 1: both fixed
        EXPECT_EQ(hv[7], 7);
        EXPECT_EQ(hv[8], 8);
        // (3 4 5), K = 1: e((o+1) mod 3) fixed, the other two swapped
        const int e3[] = {3, 4, 5};
        int o = r % 3, f = e3[(o + 1) % 3];
        EXPECT_EQ(hv[f], f) << "r=" << r;
        EXPECT_EQ(hv[e3[o]], e3[(o + 2) % 3]) << "r=" << r;
        EXPECT_EQ(hv[e3[(o + 2) % 3]], e3[o]) << "r=" << r;
        // (0 1 2 6), b = 0, K = 1: e((o+1) mod 4) fixed, a 3-cycle on the rest
        const int e4[] = {0, 1, 2, 6};
        o = r % 4;
        f = e4[(o + 1) % 4];
        EXPECT_EQ(hv[f], f) << "r=" << r;
        EXPECT_EQ(hv[e4[o]], e4[(o + 2) % 4]) << "r=" << r;
        EXPECT_EQ(hv[e4[(o + 2) % 4]], e4[(o + 3) % 4]) << "r=" << r;
        EXPECT_EQ(hv[e4[(o + 3) % 4]], e4[o]) << "r=" << r;
    }
    permutation_delete(h);
    cycle_representation_delete(c);
}

// The child of the four public steps (division, decomposition, halving
// with r, product), computed on records of its own.
Values four_step_child(const Values &a, const Values &b, int r) {
    const int n = (int)a.size();
    permutation *p1 = make_perm(a), *p2 = make_perm(b);
    permutation *q = permutation_calloc(n), *h = permutation_calloc(n);
    permutation *child = permutation_calloc(n);
    cycle_representation *c = cycle_representation_calloc(n);
    right_division(q, p2, p1);
    cycle_decomposition(c, q);
    half_cycle(h, c, r);
    product(child, h, p1);
    Values out = values_of(child);
    cycle_representation_delete(c);
    for (permutation *p : {p1, p2, q, h, child}) permutation_delete(p);
    return out;
}

// a with the values at a random share of its positions shuffled among
// those positions: the parents then agree on about 1 - share of them.
Values with_shuffled_share(Values v, double share, std::mt19937 &gen) {
    std::vector<int> pos = identity((int)v.size());
    std::shuffle(pos.begin(), pos.end(), gen);
    pos.resize((size_t)(share * (double)v.size()));
    Values vals;
    for (int i : pos) vals.push_back(v[i]);
    std::shuffle(vals.begin(), vals.end(), gen);
    for (size_t k = 0; k < pos.size(); k++) v[pos[k]] = vals[k];
    return v;
}

// The crossover must give exactly the child of the four steps for the r it
// draws, and draw once, on every kind of parent pair. One scratch space per
// degree serves all pairs, so state left by one crossover would show in the
// next; the child is also written over either parent.
TEST(Crossover, TensorEqualsTheFourStepsForTheSameDraw) {
    enum Kind { RANDOM, MOSTLY_AGREEING, IDENTICAL, ONE_EXCHANGE, KINDS };
    enum Target { SEPARATE, OVER_P1, OVER_P2, TARGETS };
    std::mt19937 gen(99);
    int checked = 0;
    for (int n : {0, 1, 2, 3, 4, 5, 8, 31, 63, 64, 65, 127, 128, 129, 500, 1000, 2000}) {
        tensor_aux_space *space = tensor_aux_space_malloc(n);
        for (int round = 0; round < 24; round++) {
            const int kind = round % KINDS, target = (round / KINDS) % TARGETS;
            const Values a = random_values(n, gen);
            Values b = a;
            if (kind == RANDOM) b = random_values(n, gen);
            if (kind == MOSTLY_AGREEING) b = with_shuffled_share(a, 0.05 + 0.1 * (round % 3), gen);
            if (kind == ONE_EXCHANGE && n >= 2) {
                int i = (int)(gen() % (unsigned)n), j = (i + 1 + (int)(gen() % (unsigned)(n - 1))) % n;
                std::swap(b[i], b[j]);
            }
            permutation *p1 = make_perm(a), *p2 = make_perm(b), *fresh = permutation_calloc(n);
            permutation *child = target == OVER_P1 ? p1 : target == OVER_P2 ? p2 : fresh;
            for (unsigned seed = 0; seed < 8; seed++) {
                tv_rng replay = additive_rng(seed * 7919u + (unsigned)round);
                tv_rng from = replay;
                const int r = tv_rand(&replay), next = tv_rand(&replay);
                std::copy(a.begin(), a.end(), p1->values);
                std::copy(b.begin(), b.end(), p2->values);
                tensor(child, p1, p2, space, &from);
                ASSERT_EQ(values_of(child), four_step_child(a, b, r))
                    << "n=" << n << " kind=" << kind << " target=" << target << " r=" << r;
                ASSERT_EQ(tv_rand(&from), next) << "n=" << n << " kind=" << kind;
                checked++;
            }
            for (permutation *p : {p1, p2, fresh}) permutation_delete(p);
        }
        tensor_aux_space_delete(space);
    }
    EXPECT_EQ(checked, 17 * 24 * 8);
}

// Operands of another degree than the scratch space: the messages of the
// division and of the product, one draw, and the child written only when
// the product's own operands agree (then from an identity quotient).
TEST(Crossover, TensorDegreeMismatch) {
    struct Case {
        int child, p1, p2;
        int messages;
        bool child_is_p1;
    } cases[] = {
        {4, 3, 3, 1, false},
        {3, 4, 3, 2, false},
        {3, 3, 4, 1, true},
        {4, 4, 4, 2, false},
    };
    tensor_aux_space *space = tensor_aux_space_malloc(3);
    for (const Case &k : cases) {
        permutation *child = make_perm(Values(k.child, 0));
        permutation *p1 = permutation_calloc(k.p1), *p2 = permutation_calloc(k.p2);
        for (int i = 0; i < k.p1; i++) p1->values[i] = k.p1 - 1 - i;
        tv_rng replay = additive_rng(3), from = replay;
        tv_rand(&replay);
        const int next = tv_rand(&replay);
        std::string out = stdout_of([&] { tensor(child, p1, p2, space, &from); });
        std::string expected;
        for (int m = 0; m < k.messages; m++) expected += "Mismatch in degree\n";
        EXPECT_EQ(out, expected) << k.child << k.p1 << k.p2;
        EXPECT_EQ(tv_rand(&from), next) << k.child << k.p1 << k.p2;
        EXPECT_EQ(values_of(child), k.child_is_p1 ? values_of(p1) : Values(k.child, 0))
            << k.child << k.p1 << k.p2;
        for (permutation *p : {child, p1, p2}) permutation_delete(p);
    }
    tensor_aux_space_delete(space);
}

TEST(Crossover, AlignmentTensorWorksOnMapsOnly) {
    const Values a = {3, 0, 7, 1, 8, 2, 4, 6, 5}, b = {7, 2, 1, 5, 0, 4, 6, 8, 3};
    int r = 0;
    Values expected = seeded_tensor(a, b, 42, &r);

    alignment p1{}, p2{}, child{};
    p1.map = make_perm(a);
    p2.map = make_perm(b);
    child.map = permutation_calloc(9);
    child.score = 0.5f;
    child.evaluated = 1;
    child.conserved_edges = 11;
    tensor_aux_space *space = tensor_aux_space_malloc(9);
    tv_rng from = additive_rng(42);
    alignment_tensor(&child, &p1, &p2, space, &from);
    EXPECT_EQ(values_of(child.map), expected);
    EXPECT_EQ(values_of(p1.map), a);
    EXPECT_EQ(values_of(p2.map), b);
    EXPECT_EQ(child.evaluated, 1);
    EXPECT_EQ(child.score, 0.5f);
    EXPECT_EQ(child.conserved_edges, 11);
    tensor_aux_space_delete(space);
    for (alignment *x : {&p1, &p2, &child}) permutation_delete(x->map);
}

}  // namespace
