// Unit tests of the population: ranking, roulette selection, the
// generation step with elitism, reading an initial population, and the
// statistics and member listings.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "align/alignment.h"
#include "base/rng.h"
#include "net/graph.h"
#include "net/graph_read.h"
#include "run/result_files.h"
#include "score/carrier.h"
#include "score/evaluation.h"
#include "search/genetic.h"
#include "test_support.h"

// Death tests fork (the default style): the paths of the temporary files
// made before the fork are the same in the child, and no worker thread is
// alive at that point.

namespace {

// Alignments that carry only a score, enough for the sort and the roulette.
struct ScoredSet {
    std::vector<alignment> records;
    std::vector<alignment *> members;
    explicit ScoredSet(const std::vector<float> &scores) : records(scores.size()) {
        for (size_t i = 0; i < scores.size(); i++) {
            records[i] = alignment{};
            records[i].score = scores[i];
            members.push_back(&records[i]);
        }
    }
};

bool sorted_best_first(const std::vector<alignment *> &m, int n) {
    for (int i = 1; i < n; i++)
        if (m[i - 1]->score < m[i]->score) return false;
    return true;
}

// The networks used by the population tests: a ring of 8 with two chords
// as source, a ring of 10 with four chords as target, names n0, n1, ...
std::string ring_edges(int n, const std::vector<std::pair<int, int>> &chords) {
    std::string s;
    for (int i = 0; i < n; i++) s += "n" + std::to_string(i) + " n" + std::to_string((i + 1) % n) + "\n";
    for (auto c : chords) s += "n" + std::to_string(c.first) + " n" + std::to_string(c.second) + "\n";
    return s;
}

struct Networks {
    TempDir dir;
    graph *source;
    graph *target;
    carrier *config;
    Networks() {
        write_file(dir.file("g.txt"), ring_edges(8, {{0, 4}, {2, 6}}));
        write_file(dir.file("h.txt"), ring_edges(10, {{0, 5}, {2, 7}, {1, 3}, {4, 8}}));
        source = graph_read(dir.file("g.txt").c_str());
        target = graph_read(dir.file("h.txt").c_str());
        config = carrier_create(source, target, 2, 1.0f, nullptr);
    }
    ~Networks() {
        carrier_delete(config);
        graph_delete(source);
        graph_delete(target);
    }
};

bool is_permutation_map(const alignment *a) {
    const int n = a->map->degree;
    std::vector<char> seen((size_t)n, 0);
    for (int i = 0; i < n; i++) {
        int x = a->map->values[i];
        if (x < 0 || x >= n || seen[(size_t)x]) return false;
        seen[(size_t)x] = 1;
    }
    return true;
}

std::vector<int> map_of(const alignment *a) {
    return std::vector<int>(a->map->values, a->map->values + a->map->degree);
}

int64_t slot_count(const population *p) { return 2 * (int64_t)p->size - p->elite_count; }

// Every ranked member is evaluated, with the score a fresh evaluation gives,
// and the ranking is best first.
void expect_ranked(population *p, const carrier *c) {
    alignment *probe = alignment_calloc(p->members[0]->domain, p->members[0]->range);
    for (int i = 0; i < p->size; i++) {
        alignment *a = p->members[i];
        ASSERT_EQ(a->evaluated, 1) << i;
        ASSERT_TRUE(is_permutation_map(a)) << i;
        memcpy(probe->map->values, a->map->values, sizeof(int) * a->map->degree);
        alignment_compute(probe, c, p->compute_spaces[0]);
        EXPECT_EQ(probe->score, a->score) << i;
        EXPECT_EQ(probe->conserved_edges, a->conserved_edges) << i;
        if (i > 0) {
            EXPECT_GE(p->members[i - 1]->score, a->score) << i;
        }
    }
    alignment_delete(probe);
}

}  // namespace

/* ---- Sort --------------------------------------------------------------- */

TEST(Sort, RandomScoresEndBestFirstForManySizes) {
    tv_rng r = additive_rng(7);
    for (int n : {0, 1, 2, 3, 5, 10, 11, 12, 17, 31, 64, 100, 1000}) {
        std::vector<float> scores;
        for (int i = 0; i < n; i++) scores.push_back((float)(tv_rand(&r) % 50) / 7.0f);
        ScoredSet s(scores);
        std::multiset<float> before(scores.begin(), scores.end());
        std::set<alignment *> pointers(s.members.begin(), s.members.end());
        quick_locally_insertion(s.members.data(), nullptr, n, &r);
        EXPECT_TRUE(sorted_best_first(s.members, n)) << "n = " << n;
        EXPECT_EQ(pointers, std::set<alignment *>(s.members.begin(), s.members.end()));
    }
}

// The ranking's quicksort as it runs without a budget, for comparison.
static void plain_quicksort(alignment **m, int lo, int hi, tv_rng *r) {
    for (;;) {
        int n = hi - lo;
        if (n <= 1) return;
        if (n == 2) {
            if (alignment_compare(m[hi - 1], m[lo], nullptr) <= 0) std::swap(m[lo], m[hi - 1]);
            return;
        }
        if (n <= 10) {
            insertion_sort(m, nullptr, lo, hi);
            return;
        }
        std::swap(m[lo], m[lo + tv_rand(r) % n]);
        int q = partition(m, nullptr, lo, hi);
        plain_quicksort(m, lo, q, r);
        lo = q + 1;
    }
}

// Few distinct scores over many members (a population of near copies):
// every partition sets little more than its pivot apart, so the quicksort
// alone would take O(n^2) comparisons and recurse O(n) deep. The ranking
// still ends best first, promptly, with every member. Ranges of a thousand
// members, ties or not, are ordered exactly as the quicksort alone orders
// them, drawing the same numbers.
TEST(Sort, ManyEqualScoresSortBestFirstAndSmallRangesAsTheQuicksortAlone) {
    tv_rng make = additive_rng(5);
    for (int distinct : {1, 2, 3}) {
        const int n = 300000;
        std::vector<float> scores;
        for (int i = 0; i < n; i++) scores.push_back((float)(tv_rand(&make) % distinct) / 4.0f);
        ScoredSet s(scores);
        std::multiset<alignment *> before(s.members.begin(), s.members.end());
        tv_rng r = additive_rng(8);
        quick_locally_insertion(s.members.data(), nullptr, n, &r);
        EXPECT_TRUE(sorted_best_first(s.members, n)) << distinct;
        EXPECT_EQ(std::multiset<alignment *>(s.members.begin(), s.members.end()), before);
    }
    for (int distinct : {2, 5, 1000}) {
        std::vector<float> scores;
        for (int i = 0; i < 1000; i++) scores.push_back((float)(tv_rand(&make) % distinct));
        ScoredSet a(scores), b(scores);
        std::vector<alignment *> expected = b.members;
        for (auto &p : expected) p = &a.records[(size_t)(p - &b.records[0])];
        tv_rng ra = additive_rng(9), rb = additive_rng(9);
        quick_locally_insertion(a.members.data(), nullptr, 1000, &ra);
        plain_quicksort(expected.data(), 0, 1000, &rb);
        EXPECT_EQ(a.members, expected) << distinct;
        EXPECT_EQ(tv_rand(&ra), tv_rand(&rb)) << distinct;
    }
}

TEST(Sort, SubrangeLeavesTheRestAlone) {
    ScoredSet s({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f});
    std::vector<alignment *> before = s.members;
    tv_rng r = additive_rng(1);
    sub_quick_locally_insertion(s.members.data(), nullptr, 1, 13, &r);
    EXPECT_EQ(s.members[0], before[0]);
    EXPECT_EQ(s.members[13], before[13]);
    for (int i = 1; i < 13; i++) EXPECT_EQ(s.members[i], before[13 - i]) << i;
}

TEST(Sort, TwoMembersAreExchangedUnlessTheFirstIsStrictlyBetter) {
    struct Case { float first, second; bool exchanged; };
    for (Case k : {Case{0.5f, 0.5f, true}, Case{0.2f, 0.7f, true}, Case{0.7f, 0.2f, false}}) {
        ScoredSet s({k.first, k.second});
        alignment *first = s.members[0];
        tv_rng r = additive_rng(1);
        quick_locally_insertion(s.members.data(), nullptr, 2, &r);
        EXPECT_EQ(s.members[0] != first, k.exchanged) << k.first << " " << k.second;
    }
}

TEST(Sort, EqualScoresInSmallRangesEndInReverseIncomingOrder) {
    tv_rng r = additive_rng(1);
    for (int n = 3; n <= 10; n++) {
        ScoredSet s(std::vector<float>(n, 0.25f));
        std::vector<alignment *> before = s.members;
        quick_locally_insertion(s.members.data(), nullptr, n, &r);
        for (int i = 0; i < n; i++) EXPECT_EQ(s.members[i], before[n - 1 - i]) << n << " " << i;
    }
    // Within each group of equal scores, too.
    ScoredSet s({1.0f, 0.5f, 1.0f, 0.5f, 0.0f});
    std::vector<alignment *> b = s.members;
    quick_locally_insertion(s.members.data(), nullptr, 5, &r);
    std::vector<alignment *> expected = {b[2], b[0], b[3], b[1], b[4]};
    EXPECT_EQ(s.members, expected);
}

TEST(Sort, OnlyRangesOfElevenOrMoreDraw) {
    // Eleven members: one partition draws once, its two sides are at most
    // ten and draw nothing. Ten or fewer: no draw at all.
    for (int n : {3, 10, 11}) {
        tv_rng replay = additive_rng(99);
        int first = tv_rand(&replay);
        int second = tv_rand(&replay);
        std::vector<float> scores;
        for (int i = 0; i < n; i++) scores.push_back((float)((i * 7) % n));
        ScoredSet s(scores);
        tv_rng r = additive_rng(99);
        quick_locally_insertion(s.members.data(), nullptr, n, &r);
        EXPECT_TRUE(sorted_best_first(s.members, n));
        EXPECT_EQ(tv_rand(&r), n >= 11 ? second : first) << "n = " << n;
    }
}

/* ---- Roulette ----------------------------------------------------------- */

// Replays the generator: for each draw, the member the arithmetic of the
// wheel names for that r must be the one roulette returns.
static void expect_roulette_choices(const std::vector<float> &scores, int (*expected)(int r)) {
    ScoredSet s(scores);
    int n = (int)scores.size();
    float sum = 0.0f;
    for (float x : scores) sum += x;
    tv_rng replay = additive_rng(12345);
    std::vector<int> draws;
    for (int i = 0; i < 2000; i++) draws.push_back(tv_rand(&replay));
    tv_rng from = additive_rng(12345);
    std::vector<int> hits(n, 0);
    for (int r : draws) {
        int k = roulette(s.members.data(), n, sum, &from);
        ASSERT_EQ(k, expected(r)) << "r = " << r;
        hits[k]++;
    }
    for (int k = 0; k < n; k++) EXPECT_GT(hits[k], 0) << k;
}

TEST(Roulette, AllScoresZeroChooseMemberKExactlyWhenXIsInKToKPlusOne) {
    expect_roulette_choices({0.0f, 0.0f, 0.0f, 0.0f}, [](int r) {
        double x = (double)r / 2147483648.0 * 4.0;   // exact: r * 2^-29 in float too
        return std::min(3, (int)std::floor(x));
    });
}

TEST(Roulette, ScoresHalfAndZeroChooseTheFirstWhenXBelowOneAndAHalf) {
    expect_roulette_choices({0.5f, 0.0f}, [](int r) {
        float x = ((float)r * 0x1p-31f) * 2.5f;
        return x < 1.5f ? 0 : 1;
    });
}

TEST(Roulette, ScoresWhoseSumOverflowsAreDrawnOnAWiderWheel) {
    // The float sum of the scores is infinite; every member must still be
    // drawn in proportion to its weight, not the last one every time.
    expect_roulette_choices({3e38f, 3e38f, 3e38f}, [](int r) {
        return std::min(2, (int)(3.0 * (double)r / 2147483648.0));
    });
}

// The wheel of prefix sums names, draw by draw, the member the linear scan
// names for the same random numbers: random scores (whose float running
// sums round at every step on a wheel of 300,000 members), many ties,
// weights of 0 (running sums that stay level), a member that holds nearly
// the whole wheel, sums that overflow a float, and scores that are not
// numbers (then the wheel scans too).
TEST(Roulette, WheelDrawsTheMemberTheLinearScanDraws) {
    tv_rng make = additive_rng(3);
    auto uniform = [&](int n) {
        std::vector<float> v;
        for (int i = 0; i < n; i++) v.push_back((float)tv_rand(&make) / 2147483648.0f);
        return v;
    };
    auto tied = [&](int n) {
        std::vector<float> v;
        for (int i = 0; i < n; i++) v.push_back((float)(tv_rand(&make) % 3) / 3.0f);
        std::sort(v.rbegin(), v.rend());
        return v;
    };
    struct Case {
        const char *what;
        std::vector<float> scores;
        int draws;
    };
    const Case cases[] = {
        {"one member", {0.3f}, 100},
        {"random scores", uniform(1000), 20000},
        {"random scores, rounding sums", uniform(300000), 1000},
        {"ranked ties", tied(5000), 20000},
        {"weights of 0", {1.0f, -1.0f, -1.0f, 0.5f, -1.0f, 0.0f, -1.0f}, 20000},
        {"one member holds the wheel", {1e30f, 0.0f, 0.5f, 0.0f}, 20000},
        {"sum overflows", {3e38f, 1e38f, 3e38f, 0.0f}, 20000},
        {"not a number", {0.5f, NAN, 0.2f, 0.1f}, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScoredSet s(c.scores);
        int n = (int)c.scores.size();
        float sum = 0.0f;
        for (float x : c.scores) sum += x;
        roulette_wheel w;
        roulette_wheel_build(&w, s.members.data(), n, sum);
        tv_rng linear = additive_rng(41), wheel = additive_rng(41);
        for (int i = 0; i < c.draws; i++) {
            int expected = roulette(s.members.data(), n, sum, &linear);
            ASSERT_EQ(roulette_wheel_draw(&w, &wheel), expected) << "draw " << i;
        }
    }
}

// A draw without one member: never that member, and the others in
// proportion to their weights, also when the one left out holds nearly the
// whole wheel (its weight must not be subtracted from a sum that has
// swallowed the others). Evenly spaced draws make the counts exact to a
// few.
TEST(Roulette, DrawWithoutOneMemberFollowsTheWeightsOfTheOthers) {
    struct Case {
        std::vector<float> scores;
        int skip;
    };
    const Case cases[] = {
        {{1e30f, 0.0f, 1.0f, 2.0f}, 0},  {{0.0f, 1.0f, 1e30f, 2.0f}, 2},
        {{0.0f, 1.0f, 2.0f, 1e30f}, 3},  {{2.0f, 0.0f, 1.0f, 0.5f}, 1},
        {{3e38f, 3e38f, 0.0f, 3e38f}, 0}, {{0.5f, 0.2f, 0.0f}, -1},
    };
    const int draws = 60000;
    for (const Case &c : cases) {
        ScoredSet s(c.scores);
        int n = (int)c.scores.size();
        float sum = 0.0f;
        for (float x : c.scores) sum += x;
        roulette_wheel w;
        roulette_wheel_build(&w, s.members.data(), n, sum);
        std::vector<int> hits((size_t)n, 0);
        for (int i = 0; i < draws; i++) {
            int r = (int)((2147483648.0 / draws) * i);
            int k = roulette_wheel_draw_without(&w, c.skip, r);
            ASSERT_TRUE(k >= 0 && k < n && k != c.skip) << k;
            hits[(size_t)k]++;
        }
        double total = 0.0;
        for (int k = 0; k < n; k++)
            if (k != c.skip) total += (double)c.scores[(size_t)k] + 1.0;
        for (int k = 0; k < n; k++) {
            if (k == c.skip) continue;
            double expected = draws * ((double)c.scores[(size_t)k] + 1.0) / total;
            EXPECT_NEAR(hits[(size_t)k], expected, 3.0) << "skip " << c.skip << " member " << k;
        }
    }
}

// A step on a population whose scores leave the float wheel no room for a
// second parent: one member's share rounds to the whole wheel, or the sum
// of the scores overflows. It must end (the alarm ends a hang) and leave a
// valid ranked population.
TEST(Step, DegenerateWheelsStillYieldTwoDistinctParents) {
    Networks net;
    const std::vector<std::vector<float>> wheels = {{1e30f, 0.0f, 0.0f, 0.0f},
                                                    {3e38f, 3e38f, 3e38f, 3e38f}};
    for (const auto &scores : wheels)
        for (int threads : {1, 2}) {
            auto step = [&]() {
                alarm(20);
                tv_seeding seeding = unseeded(11);
                population *p = population_random(net.config, 4, 1, net.source, net.target, threads, &seeding);
                for (int k = 0; k < 4; k++) p->members[k]->score = scores[(size_t)k];
                population_step_roulette(p, net.config, 1, &seeding);
                for (int k = 0; k < 4; k++)
                    if (!is_permutation_map(p->members[k]) || !p->members[k]->evaluated) exit(2);
                population_delete(p);
                exit(0);
            };
            EXPECT_EXIT(step(), ::testing::ExitedWithCode(0), "") << scores[0] << " " << threads;
        }
}

/* ---- Population and generation step ------------------------------------ */

TEST(Population, RandomPopulationIsEvaluatedAndRankedForAnyThreadCount) {
    Networks net;
    for (int threads : {1, 2, 3, 9}) {
        tv_seeding seeding = unseeded((unsigned)threads);
        population *p = population_random(net.config, 5, 2, net.source, net.target, threads, &seeding);
        EXPECT_EQ(p->size, 5);
        EXPECT_EQ(p->elite_count, 2);
        EXPECT_EQ(p->offspring_count, 3);
        EXPECT_EQ(p->thread_count, threads);
        expect_ranked(p, net.config);
        // The spare slots keep their identity maps and are not evaluated.
        for (int64_t i = p->size; i < slot_count(p); i++) {
            EXPECT_EQ(p->members[i]->evaluated, 0);
            for (int v = 0; v < p->members[i]->map->degree; v++) ASSERT_EQ(p->members[i]->map->values[v], v);
        }
        population_delete(p);
    }
}

TEST(Step, ElitismKeepsTheBestAndPutsOffspringInPlaceOfTheRest) {
    Networks net;
    for (int threads : {1, 3, 8}) {
        tv_seeding seeding = unseeded((unsigned)threads);
        population *p = population_random(net.config, 6, 2, net.source, net.target, threads, &seeding);
        std::vector<alignment *> elite(p->members, p->members + 2);
        std::vector<float> elite_scores = {elite[0]->score, elite[1]->score};
        std::vector<std::vector<int>> elite_maps = {map_of(elite[0]), map_of(elite[1])};
        std::set<alignment *> rest(p->members + 2, p->members + 6);
        std::set<alignment *> spare(p->members + 6, p->members + 10);
        float best = p->members[0]->score;
        population_step_roulette(p, net.config, 1, &seeding);
        std::set<alignment *> ranked(p->members, p->members + 6);
        std::set<alignment *> expected_ranked(spare);
        expected_ranked.insert(elite.begin(), elite.end());
        EXPECT_EQ(ranked, expected_ranked) << threads;
        EXPECT_EQ(std::set<alignment *>(p->members + 6, p->members + 10), rest) << threads;
        for (int e = 0; e < 2; e++) {
            EXPECT_EQ(elite[e]->score, elite_scores[e]);
            EXPECT_EQ(map_of(elite[e]), elite_maps[e]);
        }
        EXPECT_GE(p->members[0]->score, best);
        expect_ranked(p, net.config);
        population_delete(p);
    }
}

TEST(Step, EliteOfTheWholePopulationMakesNoOffspring) {
    Networks net;
    for (int threads : {1, 4}) {
        tv_seeding seeding = unseeded(5);
        population *p = population_random(net.config, 4, 4, net.source, net.target, threads, &seeding);
        ASSERT_EQ(slot_count(p), 4);
        // Equal scores may change places in the new ranking; the members
        // themselves and their maps stay.
        std::map<alignment *, std::vector<int>> before;
        for (int i = 0; i < 4; i++) before[p->members[i]] = map_of(p->members[i]);
        tv_rng replay = seeding.main;
        population_step_roulette(p, net.config, 3, &seeding);
        std::map<alignment *, std::vector<int>> after;
        for (int i = 0; i < 4; i++) after[p->members[i]] = map_of(p->members[i]);
        EXPECT_EQ(after, before);
        // Nothing is drawn from the main generator (four members sort by
        // insertion; workers draw from their own).
        EXPECT_EQ(tv_rand(&seeding.main), tv_rand(&replay)) << threads;
        population_delete(p);
    }
}

TEST(Step, SingleMemberWithOffspringBecomesACopyOfItself) {
    Networks net;
    for (int threads : {1, 2}) {
        tv_seeding seeding = unseeded(3);
        population *p = population_random(net.config, 1, 0, net.source, net.target, threads, &seeding);
        ASSERT_EQ(slot_count(p), 2);
        alignment *only = p->members[0];
        alignment *spare = p->members[1];
        std::vector<int> map = map_of(only);
        float score = only->score;
        for (int g = 1; g <= 3; g++) population_step_roulette(p, net.config, g, &seeding);
        EXPECT_EQ(map_of(p->members[0]), map);
        EXPECT_EQ(p->members[0]->score, score);
        EXPECT_EQ(p->members[0]->evaluated, 1);
        EXPECT_EQ(p->members[0], spare);   // three steps: swapped an odd number of times
        EXPECT_EQ(p->members[1], only);
        population_delete(p);
    }
}

// The offspring are scored by whichever worker made them; with 9 offspring
// a count of workers that does not divide them leaves some workers idle.
TEST(Step, ManyGenerationsKeepValidRankedMembersAndNeverLoseTheBest) {
    Networks net;
    for (int threads : {1, 3, 8}) {
        tv_seeding seeding = unseeded(30);
        population *p = population_random(net.config, 12, 3, net.source, net.target, threads, &seeding);
        float best = p->members[0]->score;
        for (int g = 1; g <= 30; g++) {
            population_step_roulette(p, net.config, g, &seeding);
            ASSERT_GE(p->members[0]->score, best) << g << " " << threads;
            best = p->members[0]->score;
            for (int64_t i = 0; i < slot_count(p); i++)
                ASSERT_TRUE(is_permutation_map(p->members[i])) << i << " " << threads;
        }
        expect_ranked(p, net.config);
        population_delete(p);
    }
}

// With a seeding every draw comes from the streams of (seed, generation,
// index): the ranked members after each generation are the same for every
// thread count, whatever the main generator holds meanwhile; another seed
// gives another run. Twelve members make the ranking draw pivots too.
TEST(Step, SeededGenerationsRepeatForAnyThreadCountAndDependOnTheSeed) {
    Networks net;
    auto history = [&](uint64_t seed, int threads) {
        tv_seeding s;
        tv_seeding_start(&s, 1, seed);
        tv_rng_additive_seed(&s.main, (unsigned)threads);
        population *p = population_random(net.config, 12, 3, net.source, net.target, threads, &s);
        std::vector<std::vector<int>> maps;
        for (int g = 0; g <= 20; g++) {
            if (g > 0) population_step_roulette(p, net.config, g, &s);
            for (int i = 0; i < p->size; i++) maps.push_back(map_of(p->members[i]));
            (void)tv_rand(&s.main);
        }
        population_delete(p);
        return maps;
    };
    const auto reference = history(42, 1);
    for (int threads : {3, 8}) EXPECT_EQ(history(42, threads), reference) << threads;
    EXPECT_NE(history(43, 1), reference);
}

// Unseeded at one thread, every draw comes from the main generator, seeded
// with the clock's value: the initial members are its shuffles in index
// order, and the same value repeats the whole run.
TEST(Step, UnseededRunsAtOneThreadDrawFromTheMainGeneratorAlone) {
    Networks net;
    auto history = [&](unsigned clock) {
        tv_seeding s = unseeded(clock);
        population *p = population_random(net.config, 12, 3, net.source, net.target, 1, &s);
        std::vector<std::vector<int>> maps;
        for (int g = 0; g <= 10; g++) {
            if (g > 0) population_step_roulette(p, net.config, g, &s);
            for (int i = 0; i < p->size; i++) maps.push_back(map_of(p->members[i]));
        }
        population_delete(p);
        return maps;
    };
    tv_seeding s = unseeded(2024);
    population *p = population_random(net.config, 12, 3, net.source, net.target, 1, &s);
    tv_rng replay = additive_rng(2024);
    std::multiset<std::vector<int>> shuffled, ranked;
    for (int i = 0; i < 12; i++) {
        alignment *a = alignment_calloc(net.source, net.target);
        alignment_randomize(a, &replay);
        shuffled.insert(map_of(a));
        alignment_delete(a);
        ranked.insert(map_of(p->members[i]));
    }
    EXPECT_EQ(ranked, shuffled);
    population_delete(p);
    const auto reference = history(2024);
    EXPECT_EQ(history(2024), reference);
    EXPECT_NE(history(2025), reference);
}

TEST(Population, HugeSizesAreRefusedWithoutCrashing) {
    Networks net;
    struct Case { int size, elite, threads; };
    for (Case k : {Case{2000000000, 1000000000, 1}, Case{2147483647, 0, 1}, Case{4, 2, 2000000000}}) {
        EXPECT_FAILURE(population_malloc(k.size, k.elite, net.source, net.target, k.threads), "^Error allocating alignment population\\. Not enough memory\\?\n$")
            << k.size << " " << k.threads;
    }
}

// Caps the address space just above what is mapped now, so that the next
// thread stack cannot be mapped.
static void cap_address_space(void) {
    FILE *f = fopen("/proc/self/status", "r");
    char line[256];
    long kb = 0;
    while (f && fgets(line, sizeof line, f))
        if (sscanf(line, "VmSize: %ld kB", &kb) == 1) break;
    if (f) fclose(f);
    struct rlimit rl = {(rlim_t)(kb + 1024) * 1024, (rlim_t)(kb + 1024) * 1024};
    setrlimit(RLIMIT_AS, &rl);
}

TEST(Population, ThreadCreationFailureIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves its own mappings";
#endif
    Networks net;
    // More workers than the few stacks the thread library keeps for reuse.
    population *p = population_malloc(3, 1, net.source, net.target, 64);
    tv_rng r = additive_rng(1);
    for (int i = 0; i < 3; i++) alignment_randomize(p->members[i], &r);
    EXPECT_EXIT((cap_address_space(),
                 end_as_program([&] { population_sort(p, net.config, &r); })),
                ::testing::ExitedWithCode(1), "^Error creating thread [0-9]+\\. Too many threads\\?\n$");
    population_delete(p);
}

/* ---- Reading an initial population -------------------------------------- */

namespace {

// An alignment file for the 8-vertex source: source i -> target (3i+1) % 10.
std::string seed_alignment() {
    std::string s;
    for (int i = 0; i < 8; i++) s += "n" + std::to_string(i) + " n" + std::to_string((3 * i + 1) % 10) + "\n";
    return s;
}

bool has_seed_map(const alignment *a) {
    for (int i = 0; i < 8; i++) {
        std::string want = "n" + std::to_string((3 * i + 1) % 10);
        if (want != graph_find_vertex_name(a->range, a->map->values[i])) return false;
    }
    return true;
}

int count_seeded(const population *p) {
    int n = 0;
    for (int i = 0; i < p->size; i++) n += has_seed_map(p->members[i]);
    return n;
}

struct ReadArgs {
    Networks *net;
    std::string list;
    int size;
    population *result;
};

void read_population(void *arg) {
    ReadArgs *r = (ReadArgs *)arg;
    tv_seeding seeding = unseeded(1);
    r->result = population_read(r->net->config, r->size, 0, r->net->source, r->net->target,
                                r->list.c_str(), 1, &seeding);
}

}  // namespace

TEST(PopulationRead, NamesAreTakenRelativeToTheListDirectory) {
    Networks net;
    mkdir(net.dir.file("lists").c_str(), 0755);
    write_file(net.dir.file("lists/a.txt"), seed_alignment());
    write_file(net.dir.file("lists/p.txt"), "  a.txt \t\n");
    ReadArgs r{&net, net.dir.file("lists/p.txt"), 1, nullptr};
    std::string out = capture_stdout(read_population, &r);
    EXPECT_EQ(out, "Reading alignments from: " + r.list + "\nAlignment " + net.dir.file("lists/a.txt") +
                       " read.\n");
    EXPECT_EQ(count_seeded(r.result), 1);
    expect_ranked(r.result, net.config);
    population_delete(r.result);

    // A list path without a slash names files in the current directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(net.dir.file("lists").c_str()), 0);
    ReadArgs local{&net, "p.txt", 1, nullptr};
    out = capture_stdout(read_population, &local);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(out, "Reading alignments from: p.txt\nAlignment ./a.txt read.\n");
    EXPECT_EQ(count_seeded(local.result), 1);
    population_delete(local.result);
}

TEST(PopulationRead, ShortListFillsAtRandomAndLongListIsCut) {
    Networks net;
    write_file(net.dir.file("a.txt"), seed_alignment());
    struct Case { std::string list; int size; int seeded; };
    for (Case k : {Case{"a.txt\n", 4, 1}, Case{"a.txt\na.txt\nmissing.txt\n", 2, 2}, Case{"", 3, 0}}) {
        write_file(net.dir.file("p.txt"), k.list);
        ReadArgs r{&net, net.dir.file("p.txt"), k.size, nullptr};
        capture_stdout(read_population, &r);
        ASSERT_NE(r.result, nullptr);
        EXPECT_GE(count_seeded(r.result), k.seeded) << k.list;
        expect_ranked(r.result, net.config);
        population_delete(r.result);
    }
}

// A list line of any length names one file: a name longer than the old
// 511-byte pieces is read whole.
TEST(PopulationRead, LongLinesNameOneFile) {
    Networks net;
    std::string name;
    for (int i = 0; i < 6; i++) {
        name += std::string(120, (char)('a' + i)) + "/";
        mkdir(net.dir.file(name).c_str(), 0755);
    }
    name += "a.txt";
    write_file(net.dir.file(name), seed_alignment());
    write_file(net.dir.file("p.txt"), name + "\n" + name + "\n");
    ReadArgs r{&net, net.dir.file("p.txt"), 2, nullptr};
    std::string out = capture_stdout(read_population, &r);
    std::string line = "Alignment " + net.dir.file(name) + " read.\n";
    EXPECT_EQ(out, "Reading alignments from: " + r.list + "\n" + line + line);
    EXPECT_EQ(count_seeded(r.result), 2);
    population_delete(r.result);
}

TEST(PopulationRead, RefusalsEndWithAMessageNamingTheList) {
    Networks net;
    // A name that, with the directory part, is too long for any path.
    std::string list = net.dir.file("p.txt");
    write_file(net.dir.file("a.txt"), seed_alignment());
    write_file(list, "a.txt\n" + std::string(5000, 'q') + "\n");
    tv_seeding seeding = unseeded(1);
    EXPECT_FAILURE(population_read(net.config, 2, 0, net.source, net.target, list.c_str(), 1, &seeding), "Alignment file name too long in population file \\(line = 2\\): " + list + "\n$");
    std::string missing = net.dir.file("none.txt");
    EXPECT_FAILURE(population_read(net.config, 2, 0, net.source, net.target, missing.c_str(), 1, &seeding), "^Error reading population file: " + missing + "\n$");
    // A directory opens but cannot be read: not an empty list.
    EXPECT_FAILURE(population_read(net.config, 2, 0, net.source, net.target, net.dir.path.c_str(), 1, &seeding),
                   "Error reading population file: " + net.dir.path + "\nline 1: read error: Is a directory\n$");
}

/* ---- Statistics and listings --------------------------------------------- */

namespace {

struct StatsArgs {
    const population *p;
    int generation;
    std::string path;
};

void save_stats(void *arg) {
    StatsArgs *s = (StatsArgs *)arg;
    population_save_best_stats(s->generation, s->p, s->path.c_str());
}

void print_population(void *arg) { population_print((const population *)arg); }

}  // namespace

TEST(Stats, BlockTextAndFileModes) {
    Networks net;
    population *p = population_malloc(2, 1, net.source, net.target, 1);
    alignment *best = p->members[0];   // identity map: every name matches
    best->conserved_edges = 3;
    best->induced_edges = 4;
    best->union_edges = 6;
    best->score = 0.5f;
    best->node_score = 0.25f;
    const std::string body =
        "score 0.500000\nnode_score 0.250000\nEC_score 0.300000\nICS_score 0.750000\n"
        "S3_score 0.500000\nnode_correctness 1.000000\n\n";
    std::string path = net.dir.file("s.txt");
    write_file(path, "old content\n");
    struct Case { int generation; std::string label; std::string file_after; };
    std::vector<Case> cases = {
        {0, "0", "generation 0\n" + body},
        {7, "7", "generation 0\n" + body + "generation 7\n" + body},
        {-1, "final", "generation final\n" + body},
        {2, "2", "generation final\n" + body + "generation 2\n" + body},
    };
    for (const Case &k : cases) {
        StatsArgs s{p, k.generation, path};
        EXPECT_EQ(capture_stdout(save_stats, &s), "generation " + k.label + "\n" + body);
        EXPECT_EQ(read_file(path), k.file_after) << k.generation;
    }
    population_delete(p);
}

TEST(Stats, UnopenableOrUnwritableFileEndsTheRun) {
    Networks net;
    population *p = population_malloc(1, 0, net.source, net.target, 1);
    alignment_compute(p->members[0], net.config, p->compute_spaces[0]);
    std::string bad = net.dir.file("no/dir/s.txt");
    std::string log = net.dir.file("out.txt");
    EXPECT_STDOUT_FAILURE(population_save_best_stats(0, p, bad.c_str()),
                          "^population_save_best_stats: Couldn't open file: " + bad + "\n$");
    // A program ending on it shows the failure on standard output, after the block.
    EXPECT_EXIT((freopen(log.c_str(), "w", stdout),
                 end_as_program([&] { population_save_best_stats(0, p, bad.c_str()); })),
                ::testing::ExitedWithCode(1), "");
    std::string out = read_file(log);
    EXPECT_EQ(out.substr(0, 13), "generation 0\n");
    EXPECT_NE(out.find("\n\npopulation_save_best_stats: Couldn't open file: " + bad + "\n"), std::string::npos);
    EXPECT_FAILURE(population_save_best_stats(-1, p, "/dev/full"), "Error writing file: /dev/full\n$");
    population_delete(p);
}

TEST(Print, OneLinePerRankedAndOffspringSlot) {
    Networks net;
    tv_seeding seeding = unseeded(1);
    population *p = population_random(net.config, 3, 1, net.source, net.target, 1, &seeding);
    std::string expected;
    for (int i = 0; i < 5; i++) {
        char line[128];
        snprintf(line, sizeof line, "EC %p %d: %d\n", (void *)p->members[i], i, p->members[i]->conserved_edges);
        expected += line;
    }
    EXPECT_EQ(capture_stdout(print_population, p), expected);
    EXPECT_EQ(expected.substr(0, 5), "EC 0x");
    population_delete(p);
}
