// Incremental scoring of moves: after long random sequences of exchanges
// and moves, taken or not, the kept counts and sums equal those of a fresh
// evaluation, under every measure, without node scores and with those of a
// dense matrix or of a sparse store under each scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "score/carrier.h"
#include "net/graph.h"
#include "align/alignment.h"
#include "score/evaluation.h"
#include "score/move_score.h"
#include "score/similarity.h"
#include "score/similarity_scale.h"
#include "test_support.h"

namespace {

using Edges = std::vector<std::pair<int, int>>;

// A network built directly from its vertex count and edges, sorted as a
// reader leaves it.
struct Net {
    graph *g;
    Net(int n, const Edges &edges, const char *prefix) {
        g = graph_malloc();
        if (n > 0) graph_vertex_malloc(g, n);
        for (int i = 0; i < n; i++)
            g->vertices_by_name[i] = g->vertices_by_number[i] =
                vertex_malloc((prefix + std::to_string(i)).c_str(), i);
        if (!edges.empty()) graph_edge_malloc(g, (int)edges.size());
        for (size_t k = 0; k < edges.size(); k++)
            g->edges[k] = edge_malloc(edges[k].first, edges[k].second);
        graph_sort_vertices(g);
        graph_sort_edges(g);
    }
    ~Net() { graph_delete(g); }
    Net(const Net &) = delete;
    Net &operator=(const Net &) = delete;
};

// count distinct pairs of n vertices, each listed once in a random
// orientation; about one in `loop_every` of them a loop (none for 0).
Edges simple_edges(std::mt19937 &rng, int n, int count, int loop_every) {
    std::set<std::pair<int, int>> seen;
    Edges edges;
    for (int tries = 0; n > 0 && (int)edges.size() < count && tries < 50 * count; tries++) {
        int u = (int)(rng() % (unsigned)n), v = (int)(rng() % (unsigned)n);
        if (loop_every > 0 && rng() % (unsigned)loop_every == 0) v = u;
        else if (u == v) continue;
        if (!seen.insert({std::min(u, v), std::max(u, v)}).second) continue;
        edges.push_back(rng() % 2 ? std::make_pair(u, v) : std::make_pair(v, u));
    }
    return edges;
}

// Target vertex 0 joined to every other one: a hub whose row is tested in
// the hash set rather than marked.
Edges with_hub(Edges edges, int n) {
    std::set<std::pair<int, int>> seen;
    for (auto e : edges) seen.insert({std::min(e.first, e.second), std::max(e.first, e.second)});
    for (int v = 1; v < n; v++)
        if (!seen.count({0, v})) edges.push_back({v, 0});
    return edges;
}

struct Case {
    const char *name;
    int n_g, n_h;
    int m_g, m_h;
    int loop_every;
    bool hub;
};

const Case kCases[] = {
    {"smaller source", 30, 45, 70, 110, 0, false},
    {"equal sizes", 35, 35, 90, 100, 0, false},
    {"loops in both", 25, 40, 60, 90, 6, false},
    {"target hub", 20, 50, 30, 60, 8, true},
    {"dense", 12, 14, 50, 70, 5, false},
    {"empty source", 10, 15, 0, 30, 0, false},
    {"empty target", 10, 15, 20, 0, 0, false},
    {"both empty", 6, 9, 0, 0, 0, false},
    {"one edge each", 5, 8, 1, 1, 0, false},
    {"one loop each", 4, 4, 1, 1, 1, false},
    {"single source vertex", 1, 6, 1, 8, 2, false},
    {"two vertices", 2, 2, 1, 1, 0, false},
};

struct CarrierDeleter {
    void operator()(carrier *c) const { carrier_delete(c); }
};

// Compares the kept state with a fresh evaluation of the same map.
void expect_fresh(const move_state *s, alignment *a, const carrier *c, compute_aux_space *space) {
    alignment_compute(a, c, space);
    ASSERT_EQ(s->conserved, a->conserved_edges);
    ASSERT_EQ(s->induced, a->induced_edges);
    int n_g = a->domain->vertex_count;
    double sum = 0.0;
    for (int i = 0; i < n_g; i++) sum += carrier_similarity(c, i, a->map->values[i]);
    ASSERT_NEAR(s->node_sum, c->use_node_score ? sum : 0.0, 1e-9);
    move_delta none = {0, 0, 0.0};
    ASSERT_NEAR(move_state_score(s, &none), a->score, 1e-5);
    for (int k = 0; k < a->map->degree; k++) ASSERT_EQ(s->inverse[a->map->values[k]], k);
}

// Where the node scores of a walk come from.
enum NodeScores { NO_NODE_SCORES, DENSE_MATRIX, SPARSE_NONE, SPARSE_MAX, SPARSE_SOURCE };
const char *const kNodeScoreLabels[] = {"", ", dense node scores", ", sparse, scale none",
                                        ", sparse, scale max", ", sparse, scale source"};

// A sparse store of about one pair in four, small values with a heavy tail
// (as a similarity search gives them, some rows without any), scaled.
similarity *random_sparse(std::mt19937 &rng, int n_g, int n_h, int scale) {
    std::vector<similarity_pair> pairs;
    for (int i = 0; i < n_g; i++)
        for (int j = 0; j < n_h; j++)
            if (rng() % 4 == 0 && i % 5 != 3)
                pairs.push_back({i, j, 0.001f * (float)std::pow(1.5, (double)(rng() % 12))});
    similarity *s = similarity_of(n_g, n_h, pairs);
    similarity_scale_apply(s, scale);
    return s;
}

// A random walk of moves on one map: every second one is taken, and each
// taken move must change the counts by exactly its announced delta.
void walk(const Case &cs, int measure, NodeScores node_scores, unsigned seed) {
    std::mt19937 rng(seed);
    Edges eg = simple_edges(rng, cs.n_g, cs.m_g, cs.loop_every);
    Edges eh = simple_edges(rng, cs.n_h, cs.m_h, cs.loop_every);
    if (cs.hub) eh = with_hub(eh, cs.n_h);
    Net g(cs.n_g, eg, "s"), h(cs.n_h, eh, "t");
    std::unique_ptr<carrier, CarrierDeleter> c(carrier_create(g.g, h.g, measure, 0.6f, nullptr));
    if (node_scores == DENSE_MATRIX) {
        c->use_node_score = 1;
        c->node_similarity = (float *)malloc(sizeof(float) * (size_t)(cs.n_g * cs.n_h + 1));
        for (int k = 0; k < cs.n_g * cs.n_h; k++)
            c->node_similarity[k] = (float)(rng() % 1000) / 999.0f;
    } else if (node_scores != NO_NODE_SCORES) {
        const int scales[] = {TARVO_SIMILARITY_SCALE_NONE, TARVO_SIMILARITY_SCALE_MAX,
                              TARVO_SIMILARITY_SCALE_SOURCE};
        c->use_node_score = 1;
        c->sparse_similarity = random_sparse(rng, cs.n_g, cs.n_h, scales[node_scores - SPARSE_NONE]);
    }
    move_graphs *mg = move_graphs_create(g.g, h.g);
    for (int a = 0; a < cs.n_h; a++)
        for (int b = 0; b < cs.n_h; b++) {
            if (a == b) continue;
            bool edge = std::any_of(eh.begin(), eh.end(), [&](std::pair<int, int> e) {
                return (e.first == a && e.second == b) || (e.first == b && e.second == a);
            });
            ASSERT_EQ(move_graphs_adjacent(mg, a, b), edge) << a << " " << b;
        }
    move_state *s = move_state_malloc(mg);
    alignment *al = alignment_calloc(g.g, h.g);
    compute_aux_space *space = compute_aux_space_malloc(g.g, h.g);
    std::shuffle(al->map->values, al->map->values + cs.n_h, rng);
    move_state_load(s, c.get(), al->map->values);
    expect_fresh(s, al, c.get(), space);
    for (int step = 0; step < 20000 && cs.n_h >= 2 && !testing::Test::HasFatalFailure(); step++) {
        int i = (int)(rng() % (unsigned)cs.n_g);
        int j = (int)(rng() % (unsigned)(cs.n_h - 1));
        if (j >= i) j++;
        int conserved = s->conserved, induced = s->induced;
        move_delta d = move_state_delta(s, i, j);
        ASSERT_EQ(s->conserved, conserved);
        if (rng() % 2) {
            move_state_apply(s, i, j, &d);
            ASSERT_EQ(s->conserved, conserved + d.conserved);
            ASSERT_EQ(s->induced, induced + d.induced);
        }
        if (step % 7 == 0) expect_fresh(s, al, c.get(), space);
    }
    expect_fresh(s, al, c.get(), space);
    compute_aux_space_delete(space);
    alignment_delete(al);
    move_state_delete(s);
    move_graphs_delete(mg);
}

TEST(MoveScore, KeptCountsEqualFreshEvaluationAfterLongRandomMoveSequences) {
    const char *measures[] = {"EC", "ICS", "S3"};
    unsigned seed = 1;
    for (const Case &cs : kCases)
        for (int measure = 0; measure < 3; measure++)
            for (int node_scores = NO_NODE_SCORES; node_scores <= SPARSE_SOURCE; node_scores++) {
                SCOPED_TRACE(std::string(cs.name) + ", " + measures[measure] +
                             kNodeScoreLabels[node_scores]);
                // the cases of the first two kinds keep their seeds of old
                walk(cs, measure, (NodeScores)node_scores,
                     node_scores <= DENSE_MATRIX ? seed++ : 1000 + seed * 3 + node_scores);
                if (HasFatalFailure()) return;
            }
}

// A pair listed twice is one edge and a loop is one edge of its vertex, in
// the adjacency rows as in the pair counts.
TEST(MoveScore, RepeatedPairsAreOneEdge) {
    Net g(3, {{0, 1}, {1, 0}, {0, 1}, {2, 2}, {2, 2}}, "s");
    Net h(4, {{0, 1}, {1, 0}, {3, 3}, {2, 1}}, "t");
    move_graphs *mg = move_graphs_create(g.g, h.g);
    EXPECT_EQ(mg->source_pairs, 2);
    EXPECT_EQ(mg->target_pairs, 3);
    EXPECT_EQ(std::vector<int>(mg->source_starts, mg->source_starts + 4), (std::vector<int>{0, 1, 2, 2}));
    EXPECT_EQ(std::vector<int>(mg->target_neighbors, mg->target_neighbors + 4),
              (std::vector<int>{1, 0, 2, 1}));
    EXPECT_EQ(mg->source_loops[2], 1);
    EXPECT_EQ(mg->target_loops[3], 1);
    EXPECT_TRUE(move_graphs_adjacent(mg, 1, 0));
    EXPECT_FALSE(move_graphs_adjacent(mg, 0, 2));
    move_graphs_delete(mg);
}

}  // namespace
