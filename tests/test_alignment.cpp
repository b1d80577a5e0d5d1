// Alignments: the record, alignment files, the composite graph and its
// counts, the scores and the conserved-subgraph file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "align/alignment.h"
#include "align/alignment_file.h"
#include "net/graph.h"
#include "net/graph_read.h"
#include "perm/permutation.h"
#include "score/carrier.h"
#include "score/conserved_subgraph.h"
#include "score/evaluation.h"
#include "score/pair_table.h"
#include "test_support.h"

namespace {

using Edges = std::vector<std::pair<int, int>>;

// A network built directly from names (numbered in order) and edges, put
// into the form a reader leaves: names sorted, edges sorted and repeats
// merged.
struct Net {
    graph *g;
    Net(const std::vector<std::string> &names, const Edges &edges) {
        g = graph_malloc();
        if (!names.empty()) graph_vertex_malloc(g, (int)names.size());
        for (size_t i = 0; i < names.size(); i++)
            g->vertices_by_name[i] = g->vertices_by_number[i] =
                vertex_malloc(names[i].c_str(), (int)i);
        if (!edges.empty()) graph_edge_malloc(g, (int)edges.size());
        for (size_t k = 0; k < edges.size(); k++)
            g->edges[k] = edge_malloc(edges[k].first, edges[k].second);
        graph_sort_vertices(g);
        graph_merge_edges(g);
    }
    ~Net() { graph_delete(g); }
    Net(const Net &) = delete;
    Net &operator=(const Net &) = delete;
};

std::vector<std::string> numbered(const char *prefix, int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; i++) names.push_back(prefix + std::to_string(i));
    return names;
}

using AlignmentPtr = std::unique_ptr<alignment, void (*)(alignment *)>;
using SpacePtr = std::unique_ptr<compute_aux_space, void (*)(compute_aux_space *)>;

AlignmentPtr make_alignment(const Net &g, const Net &h) {
    return AlignmentPtr(alignment_calloc(g.g, h.g), alignment_delete);
}

SpacePtr make_space(const Net &g, const Net &h) {
    return SpacePtr(compute_aux_space_malloc(g.g, h.g), compute_aux_space_delete);
}

void set_map(alignment *a, const std::vector<int> &values) {
    ASSERT_EQ((int)values.size(), a->map->degree);
    std::copy(values.begin(), values.end(), a->map->values);
}

// A scoring configuration on the stack with the pair tables of the two
// networks, as carrier_create would build them; the similarity matrix, if
// any, stays the caller's.
struct Config {
    carrier c;
    Config(const Net &g, const Net &h, int measure, int use_node_score = 0, float alpha = 1.0f,
           float *similarity = nullptr)
        : c{measure, use_node_score, alpha, similarity, pair_table_create(g.g),
            pair_table_create_symmetric(h.g), h.g->vertex_count, nullptr} {}
    ~Config() {
        pair_table_delete(c.source_pairs);
        pair_table_delete(c.target_pairs);
    }
    Config(const Config &) = delete;
    Config &operator=(const Config &) = delete;
};

std::string regex_escape(const std::string &s) {
    std::string out;
    for (char ch : s) {
        if (std::string(".[]{}()*+?^$|\\").find(ch) != std::string::npos) out += '\\';
        out += ch;
    }
    return out;
}

struct WriteCall {
    const alignment *a;
    const char *path;
};

std::string stdout_of_write(const alignment *a, const char *path) {
    WriteCall call{a, path};
    return capture_stdout(
        [](void *p) {
            auto *c = static_cast<WriteCall *>(p);
            alignment_write(c->a, c->path);
        },
        &call);
}

struct ReadCall {
    alignment *a;
    const char *path;
    tv_rng *r;
};

// The standard output of alignment_read, which draws the tail's order from
// r (by default a generator of its own).
std::string stdout_of_read(alignment *a, const std::string &path, tv_rng *r = nullptr) {
    tv_rng own = additive_rng(1);
    ReadCall call{a, path.c_str(), r ? r : &own};
    return capture_stdout(
        [](void *p) {
            auto *c = static_cast<ReadCall *>(p);
            alignment_read(c->a, c->path, c->r);
        },
        &call);
}

// Regex for a path in some TempDir, ending in the name.
std::string in_any_dir(const std::string &name) { return "/[^\n]*/" + regex_escape(name); }

/* ---- Composite graph against a direct count ---------------------------- */

// Random edges over n vertices, loops and both orientations included, with
// deliberate repeats (same or reversed orientation).
Edges random_edges(std::mt19937 &rng, int n, int max_count) {
    Edges edges;
    if (n == 0) return edges;
    int count = (int)(rng() % (unsigned)(max_count + 1));
    for (int k = 0; k < count; k++) {
        if (!edges.empty() && rng() % 4 == 0) {
            auto e = edges[rng() % edges.size()];
            if (rng() % 2) std::swap(e.first, e.second);
            edges.push_back(e);
        } else {
            edges.push_back({(int)(rng() % (unsigned)n), (int)(rng() % (unsigned)n)});
        }
    }
    return edges;
}

struct Expected {
    // per row x: distinct neighbours y <= x with their weights, in order of
    // first occurrence in the combined edge list
    std::vector<std::vector<std::pair<int, int>>> rows;
    int distinct = 0, conserved = 0, union_count = 0;
    std::string subgraph;
};

Expected direct_count(const alignment *a) {
    const graph *g = a->domain, *h = a->range;
    const int *map = a->map->values;
    Expected ex;
    ex.rows.resize(h->vertex_count);
    std::vector<std::pair<int, int>> combined;
    for (int k = 0; k < h->edge_count; k++) combined.push_back({h->edges[k]->u, h->edges[k]->v});
    for (int k = 0; k < g->edge_count; k++)
        combined.push_back({map[g->edges[k]->u], map[g->edges[k]->v]});
    for (auto [p, q] : combined) {
        int y = std::min(p, q), x = std::max(p, q);
        auto &row = ex.rows[x];
        auto it = std::find_if(row.begin(), row.end(), [y](auto &e) { return e.first == y; });
        if (it == row.end()) row.push_back({y, 1});
        else it->second++;
    }
    std::vector<int> source_of(h->vertex_count, -1);
    for (int i = 0; i < g->vertex_count; i++) source_of[map[i]] = i;
    auto node = [&](int x) {
        return std::string(g->vertices_by_number[source_of[x]]->name) + "=" +
               h->vertices_by_number[x]->name;
    };
    for (int x = 0; x < h->vertex_count; x++) {
        for (auto [y, w] : ex.rows[x]) {
            ex.distinct++;
            if (source_of[x] < 0 || source_of[y] < 0) continue;
            ex.union_count++;
            if (w > 1) {
                ex.conserved++;
                ex.subgraph += node(x) + " i " + node(y) + "\n";
            }
        }
    }
    return ex;
}

void expect_rows(const compute_aux_space *s, const Expected &ex) {
    int n = (int)ex.rows.size();
    ASSERT_EQ(s->row_starts[0], 0);
    for (int x = 0; x < n; x++) {
        ASSERT_EQ(s->row_starts[x + 1], s->row_starts[x] + s->row_lengths[x]) << "row " << x;
        std::vector<std::pair<int, int>> row;
        for (int p = s->row_starts[x]; p < s->row_starts[x + 1]; p++)
            row.push_back({s->neighbors[p], s->weights[p]});
        EXPECT_EQ(row, ex.rows[x]) << "row " << x;
    }
    EXPECT_EQ(s->row_starts[n], ex.distinct);
}

// The pairs of a network keyed by (higher, lower) endpoint: the order of a
// pair table.
std::set<std::pair<int, int>> pairs_by_high(const graph *g) {
    std::set<std::pair<int, int>> pairs;
    for (int k = 0; k < g->edge_count; k++) {
        int u = g->edges[k]->u, v = g->edges[k]->v;
        pairs.insert({std::max(u, v), std::min(u, v)});
    }
    return pairs;
}

// A pair table against the pairs of the edge list: rows ascending, split
// after the neighbours below x, a loop marked instead of listed, one pair
// per edge.
void expect_table(const pair_table *t, const graph *g, bool symmetric) {
    int n = g->vertex_count;
    ASSERT_EQ(t->vertex_count, n);
    auto pairs = pairs_by_high(g);
    std::vector<std::vector<int>> rows(n);
    std::vector<int> loops(n, 0);
    for (auto [high, low] : pairs) {
        if (low == high) {
            loops[high] = 1;
            continue;
        }
        rows[high].push_back(low);
        if (symmetric) rows[low].push_back(high);
    }
    ASSERT_EQ(t->row_starts[0], 0);
    for (int x = 0; x < n; x++) {
        std::sort(rows[x].begin(), rows[x].end());
        std::vector<int> row(t->neighbors + t->row_starts[x], t->neighbors + t->row_ends[x]);
        EXPECT_EQ(row, rows[x]) << "row " << x;
        EXPECT_EQ(t->loops ? t->loops[x] : 0, loops[x]) << "row " << x;
        int below = (int)std::count_if(rows[x].begin(), rows[x].end(), [x](int y) { return y < x; });
        EXPECT_EQ(t->row_splits[x], t->row_starts[x] + below) << "row " << x;
    }
    EXPECT_EQ(t->pair_count, (int)pairs.size());
    EXPECT_EQ(t->pair_count, g->edge_count);
}

struct CarrierDeleter {
    void operator()(carrier *c) const { carrier_delete(c); }
};

// Counts of an evaluation set beside those of the composite graph built in
// the same space and those of a direct count.
void expect_counts_of_composite(const alignment *a, compute_aux_space *space) {
    int conserved = -1, union_count = -1;
    alignment_composite_graph(a, space);
    alignment_edges_preserved(a, space, &conserved, &union_count);
    EXPECT_EQ(a->conserved_edges, conserved);
    EXPECT_EQ(a->union_edges, union_count);
    EXPECT_EQ(a->induced_edges, union_count + conserved - a->domain->edge_count);
}

enum class Format { leda, sif, edge_list };

// A network file of the format that introduces the vertices <prefix>0 ..
// <prefix>(n-1) in that order and then lists the edges as they stand:
// repeats, both orientations and loops (which SIF and edge lists drop).
std::string network_file(Format format, int n, const Edges &edges, const std::string &prefix) {
    auto name = [&](int i) { return prefix + std::to_string(i); };
    std::string text;
    if (format == Format::leda) {
        text = "LEDA.GRAPH\nstring\nshort\n-2\n" + std::to_string(n) + "\n";
        for (int i = 0; i < n; i++) text += "|{" + name(i) + "}|\n";
        text += std::to_string(edges.size()) + "\n";
        for (auto [u, v] : edges) text += std::to_string(u + 1) + " " + std::to_string(v + 1) + " 0 |{}|\n";
        return text;
    }
    const char *type = format == Format::sif ? " pp " : " ";
    for (int i = 0; i < n; i++) text += name(i) + type + name(i) + "\n";
    for (auto [u, v] : edges) text += name(u) + type + name(v) + "\n";
    return text;
}

// The distinct pairs (lower, higher) that a file of the format holds.
std::set<std::pair<int, int>> distinct_pairs(Format format, const Edges &edges) {
    std::set<std::pair<int, int>> pairs;
    for (auto [u, v] : edges)
        if (u != v || format == Format::leda) pairs.insert({std::min(u, v), std::max(u, v)});
    return pairs;
}

struct LoadCall {
    std::string path;
    graph *g;
};

graph *load_quietly(const std::string &path) {
    LoadCall call{path, nullptr};
    capture_stdout([](void *p) {
        auto *c = static_cast<LoadCall *>(p);
        c->g = graph_read(c->path.c_str());
    }, &call);
    return call.g;
}

using GraphPtr = std::unique_ptr<graph, void (*)(graph *)>;

// Conserved and union counts straight from the distinct pairs of both
// files: a source pair is conserved when its image is a target pair; the
// union holds every source pair and every target pair between two images
// that no source pair maps onto.
struct DistinctCount {
    int conserved = 0, induced = 0, union_count = 0;
};

DistinctCount count_distinct(const std::set<std::pair<int, int>> &source,
                             const std::set<std::pair<int, int>> &target, const alignment *a) {
    const int *map = a->map->values;
    std::set<int> images(map, map + a->domain->vertex_count);
    DistinctCount d;
    for (auto [u, v] : source)
        d.conserved += target.count({std::min(map[u], map[v]), std::max(map[u], map[v])}) > 0;
    for (auto [x, y] : target) d.induced += images.count(x) && images.count(y);
    d.union_count = (int)source.size() + d.induced - d.conserved;
    return d;
}

// Networks read from files of every format, with repeats in both
// orientations and loops: the fast counts equal those of the composite
// graph and a direct count over the distinct pairs of the files, every
// ratio lies in [0, 1], and a network aligned to itself scores 1.
TEST(Evaluation, CountsEqualCompositeGraphAndDirectCountOnRandomNetworks) {
    std::mt19937 rng(20240611);
    TempDir dir;
    std::string path = dir.file("sub.sif");
    // One space for every network pair and map, sized for the largest, so
    // that marks left by earlier evaluations are there to mislead later ones.
    const int max_n = 40, max_m = 90;
    Edges many;
    for (int u = 0; (int)many.size() < max_m; u++)
        for (int v = u + 1; v < max_n && (int)many.size() < max_m; v++) many.push_back({u, v});
    Net sizing(numbered("b", max_n), many);
    auto space = make_space(sizing, sizing);
    const Format formats[] = {Format::leda, Format::sif, Format::edge_list};
    const char *const endings[] = {".gw", ".sif", ".txt"};
    for (int iter = 0; iter < 400; iter++) {
        // Small dense networks (many repeats) and larger sparse ones.
        bool dense = iter % 2 == 0;
        int n_h = (int)(rng() % (dense ? 9u : (unsigned)max_n + 1));
        int n_g = (int)(rng() % (unsigned)(n_h + 1));
        if (iter % 5 == 0) n_g = n_h;
        Format fg = formats[rng() % 3], fh = formats[rng() % 3];
        Edges source = random_edges(rng, n_g, dense ? 14 : max_m);
        Edges target = random_edges(rng, n_h, dense ? 14 : max_m);
        std::string gp = dir.file("g" + std::string(endings[(int)fg]));
        std::string hp = dir.file("h" + std::string(endings[(int)fh]));
        write_file(gp, network_file(fg, n_g, source, "s"));
        write_file(hp, network_file(fh, n_h, target, "t"));
        GraphPtr gg(load_quietly(gp), graph_delete), hh(load_quietly(hp), graph_delete);
        SCOPED_TRACE("iteration " + std::to_string(iter));
        auto s_pairs = distinct_pairs(fg, source), t_pairs = distinct_pairs(fh, target);
        ASSERT_EQ(gg->vertex_count, n_g);
        ASSERT_EQ(gg->edge_count, (int)s_pairs.size());
        ASSERT_EQ(hh->edge_count, (int)t_pairs.size());
        std::unique_ptr<carrier, CarrierDeleter> c(carrier_create(gg.get(), hh.get(), 2, 1.0f, nullptr));
        expect_table(c->source_pairs, gg.get(), false);
        expect_table(c->target_pairs, hh.get(), true);
        AlignmentPtr a(alignment_calloc(gg.get(), hh.get()), alignment_delete);
        for (int rep = 0; rep < 4; rep++) {
            std::shuffle(a->map->values, a->map->values + n_h, rng);
            alignment_compute(a.get(), c.get(), space.get());
            SCOPED_TRACE("map " + std::to_string(rep));
            DistinctCount d = count_distinct(s_pairs, t_pairs, a.get());
            EXPECT_EQ(a->conserved_edges, d.conserved);
            EXPECT_EQ(a->induced_edges, d.induced);
            EXPECT_EQ(a->union_edges, d.union_count);
            EXPECT_LE(a->conserved_edges, std::min(a->induced_edges, gg->edge_count));
            EXPECT_GE(a->union_edges, std::max(a->induced_edges, gg->edge_count));
            EXPECT_GE(a->score, 0.0f);
            EXPECT_LE(a->score, 1.0f);
            EXPECT_EQ(a->evaluated, 1);
            Expected ex = direct_count(a.get());
            EXPECT_EQ(ex.conserved, d.conserved);
            expect_counts_of_composite(a.get(), space.get());
            expect_rows(space.get(), ex);
            alignment_common_subgraph_write(a.get(), path.c_str(), space.get());
            EXPECT_EQ(read_file(path), ex.subgraph);
        }
        // The source network aligned to itself by the identity.
        GraphPtr copy(load_quietly(gp), graph_delete);
        std::unique_ptr<carrier, CarrierDeleter> self(carrier_create(gg.get(), copy.get(), 1, 1.0f, nullptr));
        AlignmentPtr id(alignment_calloc(gg.get(), copy.get()), alignment_delete);
        alignment_compute(id.get(), self.get(), space.get());
        EXPECT_EQ(id->conserved_edges, gg->edge_count);
        EXPECT_EQ(id->induced_edges, gg->edge_count);
        EXPECT_EQ(id->union_edges, gg->edge_count);
        EXPECT_EQ(id->score, gg->edge_count > 0 ? 1.0f : 0.0f);
    }
}

TEST(Evaluation, CountsStayExactAcrossTheWrapOfTheMarkCounter) {
    std::mt19937 rng(99);
    // Target vertex 4 has the one neighbour 0; repeats and loops elsewhere.
    Edges target = {{0, 4}, {1, 2}, {2, 1}, {3, 3}, {0, 0}, {2, 6},
                    {3, 7}, {6, 7}, {8, 9}, {9, 9}, {5, 9}, {7, 5}};
    Edges source = random_edges(rng, 6, 14);
    source.push_back({1, 0});
    Net g(numbered("s", 6), source), h(numbered("t", 10), target);
    std::unique_ptr<carrier, CarrierDeleter> c(carrier_create(g.g, h.g, 0, 1.0f, nullptr));
    auto a = make_alignment(g, h);
    auto space = make_space(g, h);
    // The first evaluation leaves its marks, the smallest ones, on the images
    // 0 .. 5 and on target vertex 4 (listed in the row of the image of
    // source vertex 1). The second starts at the wrap, gives the same marks
    // out again and has only 4 .. 9 as images: source pair {1, 0} lands on
    // {9, 4}, no target pair. Then two evaluations just below INT_MAX, and
    // a wrap again.
    for (int rep = 0; rep < 8; rep++) {
        if (rep == 1) space->stamp = INT_MAX - 3;
        if (rep == 2) space->stamp = INT_MAX - 14;
        if (rep == 0) set_map(a.get(), {1, 0, 2, 3, 5, 4, 6, 7, 8, 9});
        else if (rep == 1) set_map(a.get(), {4, 9, 5, 6, 7, 8, 0, 1, 2, 3});
        else std::shuffle(a->map->values, a->map->values + 10, rng);
        alignment_compute(a.get(), c.get(), space.get());
        SCOPED_TRACE("evaluation " + std::to_string(rep));
        Expected ex = direct_count(a.get());
        EXPECT_EQ(a->conserved_edges, ex.conserved);
        EXPECT_EQ(a->union_edges, ex.union_count);
        expect_counts_of_composite(a.get(), space.get());
    }
    EXPECT_LT(space->stamp, 100);  // the counter did wrap
}

/* ---- Scores ------------------------------------------------------------ */

TEST(Scoring, NetworkAlignedToItselfScoresOneUnderEveryMeasure) {
    // Both orientations and a loop, no repeated edge.
    Edges edges = {{0, 1}, {2, 1}, {3, 0}, {2, 2}, {4, 3}, {1, 4}};
    Net g(numbered("v", 5), edges), h(numbered("v", 5), edges);
    auto a = make_alignment(g, h);
    auto space = make_space(g, h);
    for (int measure : {0, 1, 2}) {
        Config c(g, h, measure);
        alignment_compute(a.get(), &c.c, space.get());
        EXPECT_EQ(a->conserved_edges, 6);
        EXPECT_EQ(a->induced_edges, 6);
        EXPECT_EQ(a->union_edges, 6);
        EXPECT_EQ(a->edge_score, 1.0f) << "measure " << measure;
        EXPECT_EQ(a->score, 1.0f);
        EXPECT_EQ(alignment_node_correctness(a.get()), 1.0f);
    }
}

struct MeasureCase {
    const char *what;
    int n_g;
    Edges source;
    int n_h;
    Edges target;
    int measure;
    int conserved, union_count, induced;
    float edge_score;
};

TEST(Scoring, EdgeMeasuresAndZeroDenominators) {
    Edges path = {{0, 1}, {1, 2}}, fork = {{0, 1}, {0, 2}};
    const MeasureCase cases[] = {
        {"EC", 3, path, 3, fork, 0, 1, 3, 2, 1.0f / 2.0f},
        {"ICS", 3, path, 3, fork, 1, 1, 3, 2, 1.0f / 2.0f},
        {"S3", 3, path, 3, fork, 2, 1, 3, 2, 1.0f / 3.0f},
        {"other measure is S3", 3, path, 3, fork, 7, 1, 3, 2, 1.0f / 3.0f},
        {"EC, no source edge", 2, {}, 2, {{0, 1}}, 0, 0, 1, 1, 0.0f},
        {"ICS, no induced edge", 2, {{0, 1}}, 3, {{1, 2}}, 1, 0, 1, 0, 0.0f},
        {"S3, empty union", 2, {}, 2, {}, 2, 0, 0, 0, 0.0f},
        // repeats are one edge: no pair conserves itself, no count exceeds
        // the distinct pairs
        {"repeated source edge, no target edge", 2, {{0, 1}, {1, 0}, {0, 1}}, 2, {}, 1, 0, 1, 0, 0.0f},
        {"repeated edges in both, ICS", 2, {{0, 1}, {1, 0}, {0, 1}}, 2, {{1, 0}, {1, 0}}, 1, 1, 1, 1, 1.0f},
        {"repeated loop, S3", 2, {{1, 1}, {1, 1}, {0, 1}}, 2, {{1, 1}}, 2, 1, 2, 1, 1.0f / 2.0f},
    };
    for (const MeasureCase &k : cases) {
        SCOPED_TRACE(k.what);
        Net g(numbered("s", k.n_g), k.source), h(numbered("t", k.n_h), k.target);
        auto a = make_alignment(g, h);
        auto space = make_space(g, h);
        Config c(g, h, k.measure);
        alignment_compute(a.get(), &c.c, space.get());
        EXPECT_EQ(a->conserved_edges, k.conserved);
        EXPECT_EQ(a->union_edges, k.union_count);
        EXPECT_EQ(a->induced_edges, k.induced);
        EXPECT_EQ(a->edge_score, k.edge_score);
        EXPECT_EQ(a->score, k.edge_score);
    }
}

TEST(Scoring, NodeScoreBlendsWithAlpha) {
    Net g(numbered("s", 2), {{0, 1}}), h(numbered("t", 3), {{0, 2}});
    auto a = make_alignment(g, h);
    auto space = make_space(g, h);
    set_map(a.get(), {2, 0, 1});  // source edge (0,1) lands on target edge (2,0)
    float sim[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    float node = (0.3f + 0.4f) / 2.0f;
    for (float alpha : {0.25f, 1.0f, 0.0f}) {
        Config c(g, h, 0, 1, alpha, sim);
        alignment_compute(a.get(), &c.c, space.get());
        EXPECT_EQ(a->edge_score, 1.0f);
        EXPECT_EQ(a->node_score, node);
        EXPECT_EQ(alignment_nodescore_compute(a.get(), &c.c), node);
        EXPECT_EQ(a->score, (1.0f * alpha) + ((1.0f - alpha) * node)) << "alpha " << alpha;
    }
    EXPECT_EQ(a->score, node);  // alpha 0: the node score alone

    Config off(g, h, 0, 0, 0.25f, sim);
    a->node_score = 123.0f;
    alignment_compute(a.get(), &off.c, space.get());
    EXPECT_EQ(a->node_score, 0.0f);
    EXPECT_EQ(a->score, a->edge_score);
}

TEST(Scoring, NodeScoreOfEmptySourceIsZero) {
    Net g({}, {}), h(numbered("t", 2), {});
    auto a = make_alignment(g, h);
    auto space = make_space(g, h);
    float sim[1] = {0.0f};
    Config c(g, h, 2, 1, 0.5f, sim);
    alignment_compute(a.get(), &c.c, space.get());
    EXPECT_EQ(a->node_score, 0.0f);
    EXPECT_EQ(a->score, 0.0f);
}

TEST(Scoring, NodeCorrectnessComparesNamesOfAlignedPairs) {
    Net g({"a", "b", "c"}, {}), h({"a", "x", "c", "b"}, {});
    auto a = make_alignment(g, h);
    EXPECT_EQ(alignment_node_correctness(a.get()), 2.0f / 3.0f);  // b is on x
    set_map(a.get(), {0, 3, 2, 1});
    EXPECT_EQ(alignment_node_correctness(a.get()), 1.0f);
}

TEST(Scoring, CompareRanksByScoreAndTreatsNaNAsEqual) {
    Net g(numbered("s", 1), {}), h(numbered("t", 1), {});
    auto lhs = make_alignment(g, h), rhs = make_alignment(g, h);
    const float nan = std::nanf("");
    const struct {
        float lhs, rhs;
        int expected;
    } cases[] = {{0.5f, 0.5f, 0}, {0.5f, 0.7f, 1}, {0.7f, 0.5f, -1},
                 {nan, 0.5f, 0},  {0.5f, nan, 0},  {nan, nan, 0}};
    Config c(g, h, 0);
    for (const auto &k : cases) {
        lhs->score = k.lhs;
        rhs->score = k.rhs;
        EXPECT_EQ(alignment_compare(lhs.get(), rhs.get(), &c.c), k.expected)
            << k.lhs << " vs " << k.rhs;
    }
}

// Evaluations use only the marks of a space; its composite-graph arrays
// come with the first build and grow when a later build needs more, so a
// space first built on a small pair still holds a larger pair's graph.
TEST(Evaluation, CompositeArraysComeWithTheFirstBuildAndGrow) {
    Net small_g(numbered("s", 3), {{0, 1}, {1, 2}}), small_h(numbered("t", 4), {{0, 1}, {2, 3}});
    Edges many;
    for (int u = 0; u < 30; u++)
        for (int v = u + 1; v < 30; v += 3) many.push_back({u, v});
    Net large_g(numbered("a", 30), many), large_h(numbered("b", 30), many);
    auto space = make_space(large_g, large_h);
    Config small_c(small_g, small_h, 0), large_c(large_g, large_h, 0);
    auto small_a = make_alignment(small_g, small_h), large_a = make_alignment(large_g, large_h);
    alignment_compute(large_a.get(), &large_c.c, space.get());
    EXPECT_EQ(space->weights, nullptr);
    EXPECT_EQ(space->neighbors, nullptr);
    EXPECT_EQ(large_a->conserved_edges, large_g.g->edge_count);
    alignment_compute(small_a.get(), &small_c.c, space.get());
    expect_counts_of_composite(small_a.get(), space.get());
    EXPECT_EQ(space->composite_edges, 4u);
    EXPECT_EQ(space->composite_vertices, 4u);
    alignment_compute(large_a.get(), &large_c.c, space.get());
    expect_counts_of_composite(large_a.get(), space.get());
    EXPECT_EQ(space->composite_edges, 2 * many.size());
    EXPECT_EQ(space->composite_vertices, 30u);
}

TEST(Scoring, SpaceForNetworksWithoutEdgesOrVertices) {
    Net g({}, {}), h({}, {});
    auto a = make_alignment(g, h);
    auto space = make_space(g, h);
    Config c(g, h, 0);
    alignment_compute(a.get(), &c.c, space.get());
    alignment_composite_graph(a.get(), space.get());
    EXPECT_EQ(space->row_starts[0], 0);
    EXPECT_EQ(c.c.source_pairs->pair_count, 0);
    EXPECT_EQ(c.c.target_pairs->row_starts[0], 0);
    EXPECT_EQ(a->conserved_edges, 0);
    EXPECT_EQ(a->union_edges, 0);
    EXPECT_EQ(a->score, 0.0f);
}

/* ---- Conserved subgraph ------------------------------------------------ */

TEST(Subgraph, ConservedLoopAndEdgeInRowOrder) {
    // Target edges sort to (1,1), (0,1): the loop comes first in row 1.
    Net g({"a", "b=1"}, {{1, 0}, {1, 1}}), h({"x", "y", "z"}, {{0, 1}, {1, 1}, {2, 0}});
    auto a = make_alignment(g, h);
    auto space = make_space(g, h);
    TempDir dir;
    std::string path = dir.file("sub.sif");
    alignment_common_subgraph_write(a.get(), path.c_str(), space.get());
    EXPECT_EQ(read_file(path), "b=1=y i b=1=y\nb=1=y i a=x\n");
}

// A line whose node names hold a blank separates its fields by tabs, so
// that a reader splitting such a line at its tabs keeps the names whole;
// other lines keep single blanks.
TEST(Subgraph, LinesWithBlanksInNamesAreTabSeparated) {
    Net g({"protein A", "b", "c"}, {{0, 1}, {1, 2}}), h({"x", "y z", "w"}, {{0, 1}, {1, 2}});
    auto a = make_alignment(g, h);
    set_map(a.get(), {2, 1, 0});   // both source edges land on target edges
    auto space = make_space(g, h);
    TempDir dir;
    std::string path = dir.file("sub.sif");
    alignment_common_subgraph_write(a.get(), path.c_str(), space.get());
    EXPECT_EQ(read_file(path), "b=y z\ti\tc=x\nprotein A=w\ti\tb=y z\n");
    alignment_graph_write(a.get(), path.c_str());
    EXPECT_EQ(read_file(path),
              "dom_b i dom_c\ndom_protein A\ti\tdom_b\n"
              "ran_y z\ti\tran_w\nran_x\ti\tran_y z\n"
              "dom_protein A\ta\tran_w\ndom_b\ta\tran_y z\ndom_c a ran_x\n");
}

TEST(Subgraph, NothingConservedGivesEmptyFile) {
    Net g(numbered("s", 2), {{0, 1}}), h(numbered("t", 3), {{1, 2}});
    auto a = make_alignment(g, h);
    auto space = make_space(g, h);
    TempDir dir;
    std::string path = dir.file("sub.sif");
    write_file(path, "old content\n");
    alignment_common_subgraph_write(a.get(), path.c_str(), space.get());
    EXPECT_TRUE(file_present(path));
    EXPECT_EQ(read_file(path), "");
}

/* ---- Record ------------------------------------------------------------ */

TEST(AlignmentRecord, FreshAlignmentIsIdentityAndUnevaluated) {
    Net g(numbered("s", 2), {}), h(numbered("t", 4), {});
    auto a = make_alignment(g, h);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->domain, g.g);
    EXPECT_EQ(a->range, h.g);
    ASSERT_EQ(a->map->degree, 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(a->map->values[i], i);
    EXPECT_EQ(a->score, -1.0f);
    EXPECT_EQ(a->evaluated, 0);
    EXPECT_EQ(a->conserved_edges, -1);
    EXPECT_EQ(a->induced_edges, -1);
}

TEST(AlignmentRecord, LargerSourceIsRefusedWithMessage) {
    Net g(numbered("s", 3), {}), h(numbered("t", 2), {});
    struct Call {
        graph *g, *h;
        alignment *result;
    } call{g.g, h.g, nullptr};
    std::string out = capture_stdout(
        [](void *p) {
            auto *c = static_cast<Call *>(p);
            c->result = alignment_calloc(c->g, c->h);
        },
        &call);
    EXPECT_EQ(out, "alignment_malloc: Size of domain is larger than size of range\n");
    EXPECT_EQ(call.result, nullptr);
}

TEST(AlignmentRecord, RandomizeKeepsAPermutation) {
    Net g(numbered("s", 4), {}), h(numbered("t", 9), {});
    auto a = make_alignment(g, h);
    tv_rng r = additive_rng(1);
    alignment_randomize(a.get(), &r);
    std::vector<int> values(a->map->values, a->map->values + 9);
    std::sort(values.begin(), values.end());
    for (int i = 0; i < 9; i++) EXPECT_EQ(values[i], i);
}

/* ---- Alignment files --------------------------------------------------- */

TEST(AlignmentFile, WriteThenReadRestoresEveryImage) {
    Net g(numbered("s", 5), {}), h(numbered("t", 9), {});
    auto a = make_alignment(g, h), b = make_alignment(g, h);
    set_map(a.get(), {3, 8, 0, 5, 1, 2, 4, 6, 7});
    TempDir dir;
    std::string path = dir.file("a.aln");
    alignment_write(a.get(), path.c_str());
    EXPECT_EQ(read_file(path), "s0 t3\ns1 t8\ns2 t0\ns3 t5\ns4 t1\n");
    EXPECT_EQ(stdout_of_read(b.get(), path), "Alignment " + path + " read.\n");
    for (int i = 0; i < 5; i++) EXPECT_EQ(b->map->values[i], a->map->values[i]);
    std::vector<int> tail(b->map->values + 5, b->map->values + 9);
    std::sort(tail.begin(), tail.end());
    EXPECT_EQ(tail, (std::vector<int>{2, 4, 6, 7}));
}

TEST(AlignmentFile, PairsMaySpanLinesComeInAnyOrderAndExtraPairsAreIgnored) {
    // The same name in both networks is looked up separately in each.
    Net g({"a", "b", "c"}, {}), h({"b", "a", "c", "z"}, {});
    auto a = make_alignment(g, h);
    TempDir dir;
    std::string path = dir.file("a.aln");
    write_file(path, "  c z a b\n\n b\n a   \n extra pair\n more");
    stdout_of_read(a.get(), path);
    EXPECT_EQ(a->map->values[0], 0);  // a -> b
    EXPECT_EQ(a->map->values[1], 1);  // b -> a
    EXPECT_EQ(a->map->values[2], 3);  // c -> z
    EXPECT_EQ(a->map->values[3], 2);  // the only unmapped target
}

TEST(AlignmentFile, ReadDrawsRandomNumbersOnlyForTheTail) {
    // The tail of k unmapped vertices is shuffled with k - 1 draws (none
    // for k <= 1); in particular n_G = n_H draws nothing.
    const struct {
        int n_g, n_h, draws;
    } cases[] = {{3, 3, 0}, {3, 4, 0}, {3, 5, 1}, {2, 6, 3}};
    TempDir dir;
    std::string path = dir.file("a.aln");
    write_file(path, "s0 t1\ns1 t0\ns2 t2\n");
    for (const auto &k : cases) {
        Net g(numbered("s", k.n_g), {}), h(numbered("t", k.n_h), {});
        auto a = make_alignment(g, h);
        tv_rng r = additive_rng(77);
        stdout_of_read(a.get(), path, &r);
        int after_read = tv_rand(&r);
        // The j-th unmapped target (ascending) goes where a shuffle of
        // degree k with the same seed puts j.
        tv_rng shuffle = additive_rng(77);
        permutation *order = permutation_calloc(k.n_h - k.n_g);
        knuth_shuffle(order, &shuffle);
        std::vector<int> unmapped;
        for (int x = k.n_g; x < k.n_h; x++) unmapped.push_back(x);  // the file uses t0 .. t(n_G-1)
        for (int i = 0; i < order->degree; i++)
            EXPECT_EQ(a->map->values[k.n_g + i], unmapped[order->values[i]]);
        permutation_delete(order);
        tv_rng replay = additive_rng(77);
        for (int d = 0; d < k.draws; d++) tv_rand(&replay);
        EXPECT_EQ(after_read, tv_rand(&replay)) << k.n_g << " into " << k.n_h;
    }
}

// A line that holds a tab is split at its tabs alone, its fields taken as
// they stand (empty ones skipped); other lines at whitespace; the fields of
// all lines form pairs two at a time.
TEST(AlignmentFile, LinesWithATabAreSplitAtTabs) {
    const std::string long_name(100000, 'n');
    Net g({"protein A", "b", "c", "d", " lead", "e", long_name}, {}),
        h({"x y", "w", "v", "u", "trail ", "t", long_name, "z"}, {});
    auto a = make_alignment(g, h);
    TempDir dir;
    std::string path = dir.file("a.aln");
    write_file(path, "protein A\tx y\r\n"        // blanks inside names, CRLF
                     "b\tw\tc\t\tv\n"            // two pairs, an empty field
                     "d\n\tu\n"                  // a pair across two lines
                     " lead\ttrail \n"           // blanks at the ends kept
                     "e t\n" + long_name + "\t" + long_name + "\n");
    stdout_of_read(a.get(), path);
    EXPECT_EQ(std::vector<int>(a->map->values, a->map->values + 7),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(a->map->values[7], 7);
}

// Every alignment the writer makes reads back into the same map, whatever
// the names hold: blanks (tab-separated lines), UTF-8, any length.
TEST(AlignmentFile, WrittenFileReadsBackWithNamesOfAnyKind) {
    const std::string long_name(5000, 'q');
    std::vector<std::string> names = {"plain", "protein A", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac", long_name,
                                      " lead", "trail ", "a\vb", "x=y"};
    std::vector<std::string> targets = names;
    targets.push_back("spare one");
    Net g(names, {}), h(targets, {});
    auto a = make_alignment(g, h), b = make_alignment(g, h);
    set_map(a.get(), {3, 8, 0, 5, 1, 7, 2, 4, 6});
    TempDir dir;
    std::string path = dir.file("a.aln");
    alignment_write(a.get(), path.c_str());
    std::string text = read_file(path);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "plain " + long_name + "\n");
    EXPECT_NE(text.find("\nprotein A\tspare one\n"), std::string::npos);
    stdout_of_read(b.get(), path);
    for (int i = 0; i < (int)names.size(); i++) EXPECT_EQ(b->map->values[i], a->map->values[i]) << i;
}

TEST(AlignmentFile, NullPathWritesToStdout) {
    Net g({"a", "b"}, {}), h({"x", "y", "z"}, {});
    auto a = make_alignment(g, h);
    set_map(a.get(), {2, 0, 1});
    EXPECT_EQ(stdout_of_write(a.get(), nullptr), "a z\nb x\n");
    EXPECT_EQ(capture_stdout([](void *p) { alignment_print(static_cast<alignment *>(p)); },
                             a.get()),
              "a z\nb x\n");
}

TEST(AlignmentFile, EmptySourceCreatesEmptyFile) {
    Net g({}, {}), h(numbered("t", 2), {});
    auto a = make_alignment(g, h);
    TempDir dir;
    std::string path = dir.file("a.aln");
    write_file(path, "old\n");
    alignment_write(a.get(), path.c_str());
    EXPECT_TRUE(file_present(path));
    EXPECT_EQ(read_file(path), "");
}

TEST(AlignmentFile, GraphWriteHoldsBothNetworksAndThePairs) {
    Net g({"a", "b"}, {{1, 0}}), h({"x", "y", "z"}, {{0, 2}, {1, 1}});
    auto a = make_alignment(g, h);
    set_map(a.get(), {2, 0, 1});
    TempDir dir;
    std::string path = dir.file("both.sif");
    alignment_graph_write(a.get(), path.c_str());
    EXPECT_EQ(read_file(path),
              "dom_b i dom_a\n"
              "ran_y i ran_y\nran_x i ran_z\n"
              "dom_a a ran_z\ndom_b a ran_x\n");
}

TEST(AlignmentFailure, MalformedAlignmentFilesAreRefused) {
    Net g({"a", "b", "c"}, {}), h({"x", "y", "z", "w"}, {});
    TempDir dir;
    std::string path = dir.file("bad.aln");
    std::string where = in_any_dir("bad.aln");
    const struct {
        const char *content;
        std::string message;
    } cases[] = {
        {"a x\nb y\nq z\n", "Unknown source vertex in alignment file " + where + ": q\n"},
        {"a x\nA y\nc z\n", "Unknown source vertex in alignment file " + where + ": A\n"},
        {"x x\nb y\nc z\n", "Unknown source vertex in alignment file " + where + ": x\n"},
        {"a x\nb q\nc z\n", "Unknown target vertex in alignment file " + where + ": q\n"},
        {"a x\nb a\nc z\n", "Unknown target vertex in alignment file " + where + ": a\n"},
        {"a x\na y\nc z\n", "Source vertex aligned twice in alignment file " + where + ": a\n"},
        {"a x\nb w\nc x\n", "Target vertex aligned twice in alignment file " + where + ": x\n"},
        // after the map is complete, a source vertex named again is refused
        {"a x\nb y\nc z\na w\n", "Source vertex aligned twice in alignment file " + where + ": a\n"},
        {"a x\nb y\nc z q q\nb y\n", "Source vertex aligned twice in alignment file " + where + ": b\n"},
        {"a x\nb y\n", "File format error in alignment file: " + where +
                           "\nline 2: the file ends after 2 pairs; it needs one for each of the 3 source vertices\n"},
        {"a x\nb y\nc", "File format error in alignment file: " + where +
                           "\nline 3: the file ends after 2 pairs; it needs one for each of the 3 source vertices\n"},
        {"", "File format error in alignment file: " + where +
                 "\nline 1: the file ends after 0 pairs; it needs one for each of the 3 source vertices\n"},

    };
    for (const auto &k : cases) {
        write_file(path, k.content);
        auto a = make_alignment(g, h);
        tv_rng r = additive_rng(1);
        EXPECT_FAILURE(alignment_read(a.get(), path.c_str(), &r), "^" + k.message + "$")
            << k.content;
    }
}

TEST(AlignmentFailure, MissingAlignmentFileIsReported) {
    Net g(numbered("s", 1), {}), h(numbered("t", 1), {});
    auto a = make_alignment(g, h);
    TempDir dir;
    std::string path = dir.file("missing.aln");
    tv_rng r = additive_rng(1);
    EXPECT_FAILURE(alignment_read(a.get(), path.c_str(), &r), "^Couldn't open alignment file: " + in_any_dir("missing.aln") + "\n$");
}

TEST(AlignmentFailure, WritersReportUnopenableFilesOnStdout) {
    Net g(numbered("s", 1), {{0, 0}}), h(numbered("t", 1), {{0, 0}});
    auto a = make_alignment(g, h);
    auto space = make_space(g, h);
    TempDir dir;
    std::string path = dir.file("no/such/dir/out");
    std::string where = in_any_dir("no/such/dir/out");
    EXPECT_STDOUT_FAILURE(alignment_write(a.get(), path.c_str()),
                          "^alignment_write: Couldn't open file: " + where + "\n$");
    EXPECT_STDOUT_FAILURE(alignment_graph_write(a.get(), path.c_str()),
                          "^alignment_graph_write: Couldn't open file: " + where + "\n$");
    EXPECT_STDOUT_FAILURE(alignment_common_subgraph_write(a.get(), path.c_str(), space.get()),
                          "^alignment_graph_write: Couldn't open file: " + where + "\n$");
}

TEST(AlignmentFailure, WriteErrorsAreReported) {
    if (!file_present("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Net g(numbered("s", 2), {{0, 1}}), h(numbered("t", 2), {{1, 0}});
    auto a = make_alignment(g, h);
    auto space = make_space(g, h);
    EXPECT_FAILURE(alignment_write(a.get(), "/dev/full"), "^Error writing file: /dev/full\n$");
    EXPECT_FAILURE(alignment_graph_write(a.get(), "/dev/full"), "^Error writing file: /dev/full\n$");
    EXPECT_FAILURE(alignment_common_subgraph_write(a.get(), "/dev/full", space.get()), "^Error writing file: /dev/full\n$");
}

}  // namespace
