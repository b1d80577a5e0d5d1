// Networks: records, sort orders, lookups and the three file readers.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/read_line.h"
#include "net/graph.h"
#include "net/graph_read.h"
#include "net/named_read.h"
#include "perm/permutation.h"
#include "test_support.h"

namespace {

using Edges = std::vector<std::pair<int, int>>;
using Names = std::vector<std::string>;

struct LoadCall {
    std::string path;
    graph *g;
    bool skip_header;
};

void load_call(void *arg) {
    LoadCall *c = static_cast<LoadCall *>(arg);
    c->g = c->skip_header ? graph_read_header(c->path.c_str(), 1) : graph_read(c->path.c_str());
}

// Loads a network with graph_read (graph_read_header with skip_header); its
// standard output goes to *out.
graph *load(const std::string &path, std::string *out = nullptr, bool skip_header = false) {
    LoadCall c{path, nullptr, skip_header};
    std::string s = capture_stdout(load_call, &c);
    if (out) *out = s;
    return c.g;
}

// The summary line of a load, and the line about merged repeats if any.
std::string summary(const std::string &path, int n, int m, int merged = 0) {
    std::string s = "Graph " + path + " read. " + std::to_string(n) + " vertices, " +
                    std::to_string(m) + " edges.\n";
    if (merged > 0) s += "Merged " + std::to_string(merged) + " repeated edges in " + path + ".\n";
    return s;
}

Names names_by_name(const graph *g) {
    Names r;
    for (int i = 0; i < g->vertex_count; i++) r.push_back(g->vertices_by_name[i]->name);
    return r;
}

Names names_by_number(const graph *g) {
    Names r;
    for (int i = 0; i < g->vertex_count; i++) {
        EXPECT_EQ(g->vertices_by_number[i]->number, i);
        r.push_back(g->vertices_by_number[i]->name);
    }
    return r;
}

Edges edges_of(const graph *g) {
    Edges r;
    for (int i = 0; i < g->edge_count; i++) r.push_back({g->edges[i]->u, g->edges[i]->v});
    return r;
}

const std::string LEDA_HEADER = "LEDA.GRAPH\nstring\nshort\n-2\n";

// Builds a network by hand from names and edges, as a reader leaves it
// before sorting.
graph *make_graph(const Names &names, const Edges &edges) {
    graph *g = graph_malloc();
    graph_vertex_malloc(g, (int)names.size());
    for (size_t i = 0; i < names.size(); i++) {
        vertex *v = vertex_malloc(names[i].c_str(), (int)i);
        g->vertices_by_name[i] = v;
        g->vertices_by_number[i] = v;
    }
    graph_edge_malloc(g, (int)edges.size());
    for (size_t i = 0; i < edges.size(); i++)
        g->edges[i] = edge_malloc(edges[i].first, edges[i].second);
    return g;
}

class GraphTest : public ::testing::Test {
protected:
    std::string put(const std::string &name, const std::string &content) {
        std::string path = dir.file(name);
        write_file(path, content);
        return path;
    }
    TempDir dir;
};

/* ---- LEDA -------------------------------------------------------------- */

TEST_F(GraphTest, LedaExampleNumbersOrdersSummaryAndPrints) {
    std::string path = put("net.gw", LEDA_HEADER + "3\n|{ant}|\n|{bee}|\n|{cat}|\n"
                                                    "2\n1 2 0 |{}|\n3 1 0 |{}|\n");
    std::string out;
    graph *g = load(path, &out);
    EXPECT_EQ(out, summary(path, 3, 2));
    EXPECT_EQ(names_by_number(g), (Names{"ant", "bee", "cat"}));
    EXPECT_EQ(names_by_name(g), (Names{"cat", "bee", "ant"}));
    EXPECT_EQ(edges_of(g), (Edges{{2, 0}, {0, 1}}));
    EXPECT_EQ(graph_find_vertex_number(g, "bee"), 1);
    EXPECT_STREQ(graph_find_vertex_name(g, 2), "cat");
    auto vertices = [](void *p) { graph_print_vertices(static_cast<graph *>(p)); };
    auto edges = [](void *p) { graph_print_edges(static_cast<graph *>(p)); };
    EXPECT_EQ(capture_stdout(vertices, g), "cat, 2\nbee, 1\nant, 0\n");
    EXPECT_EQ(capture_stdout(edges, g), "(2, 0)\n(0, 1)\n");
    graph_delete(g);
}

// Blank lines around counts; a name is the text between "|{" and the next
// "}|", whatever stands around them; orientation and self-loops kept,
// repeats merged into the first.
TEST_F(GraphTest, LedaFieldRules) {
    std::string path = put("net.gw", LEDA_HEADER +
                                         "\n\n4\n\n  |{x}|\n|{b c}|\nlead |{ y }| tail\n|{a|b{c}}|\n\n"
                                         "4\n2 1\n1  1 junk\n2 1\n1 1\n");
    std::string out;
    graph *g = load(path, &out);
    EXPECT_EQ(out, summary(path, 4, 2, 2));
    EXPECT_EQ(names_by_number(g), (Names{"x", "b c", " y ", "a|b{c}"}));
    EXPECT_EQ(names_by_name(g), (Names{"x", "b c", "a|b{c}", " y "}));
    EXPECT_EQ(edges_of(g), (Edges{{1, 0}, {0, 0}}));
    graph_delete(g);
}

// A repeated connection in the same or the other orientation, three copies,
// a repeated loop: one edge each, kept as first given.
TEST_F(GraphTest, LedaRepeatsMergeIntoTheFirstOccurrence) {
    std::string path = put("rep.gw", LEDA_HEADER + "4\n|{a}|\n|{b}|\n|{c}|\n|{d}|\n9\n"
                                                   "1 2\n3 1\n2 1\n1 3\n4 4\n3 1\n4 4\n2 4\n1 2\n");
    std::string out;
    graph *g = load(path, &out);
    EXPECT_EQ(out, summary(path, 4, 4, 5));
    EXPECT_EQ(edges_of(g), (Edges{{3, 3}, {2, 0}, {1, 3}, {0, 1}}));
    graph_delete(g);
}

TEST_F(GraphTest, LedaEmptyNetwork) {
    std::string path = put("empty.gw", LEDA_HEADER + "0\n0\n");
    std::string out;
    graph *g = load(path, &out);
    EXPECT_EQ(out, summary(path, 0, 0));
    EXPECT_EQ(g->vertex_count, 0);
    EXPECT_EQ(g->edge_count, 0);
    EXPECT_EQ(graph_find_vertex_number(g, "a"), -1);
    graph_delete(g);
}

// Header, vertex and edge lines of any length are read whole: just below
// and above the old 1023-byte pieces, and 100 KB.
TEST_F(GraphTest, LedaLongLinesAreReadWhole) {
    Names names;
    std::string vertices;
    for (size_t length : {1021, 1022, 1023, 1024, 2046, 100000}) {
        std::string name(length - 4, (char)('a' + names.size()));   // line: |{name}|
        names.push_back(name);
        vertices += "|{" + name + "}|\n";
    }
    std::string header = std::string(5000, 'h') + "\n" + std::string(1023, 'h') + "\nh\nh\n";
    std::string path = put("long.gw", header + "6\n" + vertices + "2\n1 2" + std::string(1030, ' ') +
                                          "0\n6 3 " + std::string(100000, 'x') + "\n");
    std::string out;
    graph *g = load(path, &out);
    EXPECT_EQ(out, summary(path, 6, 2));
    EXPECT_EQ(names_by_number(g), names);
    EXPECT_EQ(edges_of(g), (Edges{{5, 2}, {0, 1}}));
    graph_delete(g);
}

/* ---- SIF and edge lists ------------------------------------------------ */

TEST_F(GraphTest, SifExample) {
    std::string path = put("net.sif", "a pp b c\nc pp a\n# note\nd pp d\n");
    std::string out;
    graph *g = load(path, &out);
    EXPECT_EQ(out, summary(path, 4, 2, 1));
    EXPECT_EQ(names_by_number(g), (Names{"a", "b", "c", "d"}));
    EXPECT_EQ(names_by_name(g), (Names{"d", "c", "b", "a"}));
    EXPECT_EQ(edges_of(g), (Edges{{0, 2}, {0, 1}}));
    graph_delete(g);
}

// A line with a tab between its names is split at tabs alone: names may
// hold blanks; the whitespace around a field is no part of its name, empty
// fields give none. Other lines, indented ones too, are split at blanks.
TEST_F(GraphTest, SifLinesWithTabsAreSplitAtTabs) {
    std::string path = put("tabs.sif", "protein A\tpp\tprotein B\n"
                                       " protein B \t pp\t\tx y\t protein A\r\n"
                                       "  # note\tpp\tz\n"
                                       "a pp b\n"
                                       "\ta\tpp\tprotein A\n"
                                       "\t c pp a\n");   // indented: no tab between names
    std::string out;
    graph *g = load(path, &out);
    EXPECT_EQ(out, summary(path, 6, 5, 1));
    EXPECT_EQ(names_by_number(g), (Names{"protein A", "protein B", "x y", "a", "b", "c"}));
    EXPECT_EQ(edges_of(g), (Edges{{3, 5}, {3, 4}, {1, 2}, {0, 3}, {0, 1}}));
    graph_delete(g);
}

TEST_F(GraphTest, EdgeListExample) {
    std::string path = put("net.txt", "b a\nc a\n");
    std::string out;
    graph *g = load(path, &out);
    EXPECT_EQ(out, summary(path, 3, 2));
    EXPECT_EQ(names_by_number(g), (Names{"b", "a", "c"}));
    EXPECT_EQ(edges_of(g), (Edges{{1, 2}, {0, 1}}));
    graph_delete(g);
}

std::string with_line_ends(std::string text, const std::string &end) {
    std::string r;
    for (char c : text) r += c == '\n' ? end : std::string(1, c);
    return r;
}

// Comments (also indented), a "#" name later in the line, self-loops,
// case-sensitive names, a blank line ending the network; both line ends.
TEST_F(GraphTest, SifLineRules) {
    for (const char *end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CRLF" : "LF");
        std::string path = put("rules.sif", with_line_ends("  # a pp b\na  pp #b c\nx pp x\n"
                                                           "c pp a\nA pp a\n\nz pp y\n", end));
        graph *g = load(path);
        EXPECT_EQ(names_by_number(g), (Names{"a", "#b", "c", "x", "A"}));
        EXPECT_EQ(edges_of(g), (Edges{{0, 4}, {0, 2}, {0, 1}}));
        graph_delete(g);
    }
}

// Blank and whitespace-only lines skipped anywhere, comments, tokens beyond
// the second ignored, self-loops; both line ends.
TEST_F(GraphTest, EdgeListLineRules) {
    for (const char *end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CRLF" : "LF");
        std::string path = put("rules.txt", with_line_ends("# c d\n\n \t \n  #e f\na b c\n\n"
                                                           "x x\nb\ta\nA #a\n", end));
        graph *g = load(path);
        EXPECT_EQ(names_by_number(g), (Names{"a", "b", "x", "A", "#a"}));
        EXPECT_EQ(edges_of(g), (Edges{{3, 4}, {0, 1}}));
        graph_delete(g);
    }
}

// Names and lines longer than any read buffer stay whole.
TEST_F(GraphTest, EdgeListLongNamesAndLines) {
    std::string name(5000, 'q');
    std::string extra;
    while (extra.size() < 1500) extra += " r";
    std::string path = put("long.txt", name + " b\np q" + extra + "\n");
    graph *g = load(path);
    EXPECT_EQ(names_by_number(g), (Names{name, "b", "p", "q"}));
    EXPECT_EQ(edges_of(g), (Edges{{2, 3}, {0, 1}}));
    graph_delete(g);
}

// More names than the initial capacity: numbered in order, all found.
TEST_F(GraphTest, NamedFormatsGrowPastInitialCapacity) {
    for (int count : {1024, 1025, 5000}) {
        std::string sif = "hub pp", list;
        for (int i = 1; i < count; i++) {
            sif += " v" + std::to_string(i);
            list += "hub v" + std::to_string(i) + "\n";
        }
        for (const std::string &path : {put("grow.sif", sif + "\n"), put("grow.txt", list)}) {
            SCOPED_TRACE(path + " " + std::to_string(count));
            graph *g = load(path);
            ASSERT_EQ(g->vertex_count, count);
            ASSERT_EQ(g->edge_count, count - 1);
            EXPECT_EQ(graph_find_vertex_number(g, "hub"), 0);
            for (int i = 1; i < count; i++) {
                std::string v = "v" + std::to_string(i);
                ASSERT_EQ(graph_find_vertex_number(g, v.c_str()), i);
                ASSERT_EQ(g->edges[count - 1 - i]->v, i);
            }
            graph_delete(g);
        }
    }
}

// Every reader and graph_create keep the vertex records and names of a
// network in one block of their own, whatever the number of vertices and
// the length of the names (one longer than the first block of 64 KiB):
// each record and its name lie inside the block, every name as given.
TEST_F(GraphTest, VerticesAndNamesOfANetworkLieInOneBlock) {
    for (int count : {1, 3000, 40000}) {
        Names names;
        for (int i = 0; i < count; i++) names.push_back("v" + std::to_string(i));
        names[count / 2] = std::string(200000, 'x');
        std::string list, leda = LEDA_HEADER + std::to_string(count) + "\n";
        for (int i = 0; i < count; i++) {
            list += names[i] + " " + names[(i + 1) % count] + "\n";
            leda += "|{" + names[i] + "}|\n";
        }
        leda += "0\n";
        std::vector<const char *> pointers;
        for (const std::string &n : names) pointers.push_back(n.c_str());
        graph *loaded[] = {load(put("one.txt", list)), load(put("one.gw", leda)),
                           graph_create(count, pointers.data(), 0, nullptr)};
        for (graph *g : loaded) {
            SCOPED_TRACE(std::to_string(count) + " vertices");
            EXPECT_EQ(names_by_number(g), names);
            ASSERT_NE(g->vertex_arena, nullptr);
            EXPECT_EQ(g->vertex_arena->older, nullptr);
            const char *first = (const char *)(g->vertex_arena + 1);
            const char *last = first + g->vertex_arena->used;
            for (int i = 0; i < g->vertex_count; i++) {
                const vertex *v = g->vertices_by_name[i];
                ASSERT_TRUE((const char *)v >= first && v->name + strlen(v->name) < last) << i;
            }
            graph_delete(g);
        }
    }
}

// Files that yield no vertex or no edge load as empty sets.
TEST_F(GraphTest, NamedFormatsAcceptEmptySets) {
    struct Case {
        const char *name, *content;
        int vertices;
    } cases[] = {
        {"empty.txt", "", 0},           {"comments.txt", "# x y\n\n", 0},
        {"loops.txt", "x x\ny y\n", 2}, {"empty.sif", "", 0},
        {"blank.sif", "\na pp b\n", 0}, {"loops.sif", "# c\nx pp x\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = put(c.name, c.content), out;
        graph *g = load(path, &out);
        EXPECT_EQ(out, summary(path, c.vertices, 0));
        EXPECT_EQ(g->vertex_count, c.vertices);
        EXPECT_EQ(g->edges, nullptr);
        graph_delete(g);
    }
}

// The reader is chosen by the exact end of the path. The content reads
// differently (and validly) as LEDA, SIF and edge list.
TEST_F(GraphTest, ReaderChosenBySuffix) {
    std::string content = "x pp y\nx pp y\nx pp y\nx pp y\n1 |{z}| q\n0 pp w\n";
    struct Case {
        const char *name;
        int vertices, edges, merged;
    } cases[] = {
        {"net.gw", 1, 0, 0},     {".gw", 1, 0, 0},     {"net.sif.gw", 1, 0, 0},
        {"net.sif", 6, 3, 3},    {"net.gw.sif", 6, 3, 3}, {"net.GW", 5, 3, 3},
        {"net.gw.txt", 5, 3, 3}, {"net.SIF", 5, 3, 3}, {"gw", 5, 3, 3},
        {"if", 5, 3, 3},
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.name, content);
        std::string out;
        graph *g = load(c.name, &out);
        EXPECT_EQ(out, summary(c.name, c.vertices, c.edges, c.merged));
        graph_delete(g);
    }
    ASSERT_EQ(chdir(cwd), 0);
}

/* ---- Sorts and lookups ------------------------------------------------- */

TEST(GraphSort, ExamplesKeepEqualKeysInOrder) {
    graph *g = make_graph({"a", "B", "ab", "a"}, {{3, 1}, {0, 2}, {3, 4}, {0, 2}, {3, 1}});
    edge *first31 = g->edges[0], *second31 = g->edges[4];
    graph_sort_vertices(g);
    graph_sort_edges(g);
    EXPECT_EQ(names_by_name(g), (Names{"ab", "a", "a", "B"}));
    EXPECT_EQ(g->vertices_by_name[1]->number, 0);
    EXPECT_EQ(g->vertices_by_name[2]->number, 3);
    EXPECT_EQ(edges_of(g), (Edges{{3, 4}, {3, 1}, {3, 1}, {0, 2}, {0, 2}}));
    EXPECT_EQ(g->edges[1], first31);
    EXPECT_EQ(g->edges[2], second31);
    graph_delete(g);
}

// The sorts equal a reference stable sort on random keys with many repeats,
// at sizes around the internal run length and beyond.
TEST(GraphSort, MatchesReferenceStableSort) {
    std::mt19937 rng(12345);
    for (int n : {0, 1, 2, 31, 32, 33, 64, 65, 100, 1000, 4097}) {
        SCOPED_TRACE(n);
        Names names;
        Edges pairs;
        for (int i = 0; i < n; i++) {
            std::string s;
            for (int k = (int)(rng() % 4); k > 0; k--) s += "aAb"[rng() % 3];
            names.push_back(s);
            pairs.push_back({(int)(rng() % 6), (int)(rng() % 6)});
        }
        graph *g = make_graph(names, pairs);
        std::vector<vertex *> vs(g->vertices_by_name, g->vertices_by_name + n);
        std::vector<edge *> es(g->edges, g->edges + n);
        std::stable_sort(vs.begin(), vs.end(), [](const vertex *a, const vertex *b) {
            return strcmp(a->name, b->name) > 0;
        });
        std::stable_sort(es.begin(), es.end(), [](const edge *a, const edge *b) {
            return a->u > b->u || (a->u == b->u && a->v > b->v);
        });
        graph_sort_vertices(g);
        graph_sort_edges(g);
        EXPECT_TRUE(std::equal(vs.begin(), vs.end(), g->vertices_by_name));
        EXPECT_TRUE(std::equal(es.begin(), es.end(), g->edges));
        for (int i = 0; i < n; i++) EXPECT_EQ(g->vertices_by_number[i]->number, i);
        graph_delete(g);
    }
}

TEST(GraphLookup, VertexByName) {
    graph *empty = graph_malloc();
    EXPECT_EQ(graph_find_vertex_number(empty, "a"), -1);
    EXPECT_EQ(graph_find_vertex_number_unsorted(empty, "a"), -1);
    graph_delete(empty);

    Names names = {"m", "b", "zz", "a", "B", "z", "q"};
    graph *g = make_graph(names, {});
    EXPECT_EQ(graph_find_vertex_number_unsorted(g, "a"), 3);
    graph_sort_vertices(g);
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(graph_find_vertex_number(g, names[i].c_str()), (int)i);
        EXPECT_EQ(graph_find_vertex_number_unsorted(g, names[i].c_str()), (int)i);
    }
    for (const char *absent : {"", "A", "c", "zzz", "~"}) {
        EXPECT_EQ(graph_find_vertex_number(g, absent), -1) << absent;
        EXPECT_EQ(graph_find_vertex_number_unsorted(g, absent), -1) << absent;
    }
    EXPECT_LT(vertex_cmp(g->vertices_by_number[1], g->vertices_by_number[0]), 0);
    EXPECT_GT(vertex_cmp(g->vertices_by_number[0], g->vertices_by_number[4]), 0);
    EXPECT_EQ(vertex_cmp(g->vertices_by_number[3], g->vertices_by_number[3]), 0);
    graph_delete(g);
}

TEST(GraphLookup, EdgesAndOrientation) {
    graph *g = make_graph({"a", "b", "c", "d"}, {{2, 1}, {0, 3}, {3, 3}, {1, 0}, {2, 0}});
    graph_sort_edges(g);
    for (int i = 0; i < g->edge_count; i++) EXPECT_EQ(graph_find_edge(g, g->edges[i]), i);
    edge key = {1, 2};
    EXPECT_EQ(graph_find_edge(g, &key), -1);
    key = {3, 0};
    EXPECT_EQ(graph_find_edge(g, &key), -1);
    EXPECT_EQ(graph_is_edge(g, 1, 2, &key), 1);
    EXPECT_EQ(key.u, 2);
    EXPECT_EQ(key.v, 1);
    EXPECT_EQ(graph_is_edge(g, 2, 1, &key), 1);
    EXPECT_EQ(graph_is_edge(g, 3, 3, &key), 1);
    EXPECT_EQ(graph_is_edge(g, 3, 1, &key), 0);
    EXPECT_EQ(key.u, 1);
    EXPECT_EQ(key.v, 3);
    graph_delete(g);

    graph *empty = graph_malloc();
    EXPECT_EQ(graph_is_edge(empty, 0, 1, &key), 0);
    graph_delete(empty);
}

TEST(GraphLookup, EdgeCmp) {
    struct Case {
        edge a, b;
        int expected;
    } cases[] = {
        {{1, 5}, {2, 0}, -1}, {{2, 3}, {2, 1}, 1}, {{4, 4}, {4, 4}, 0},
        {{2, 0}, {1, 5}, 1},  {{2, 1}, {2, 3}, -1},
    };
    for (const Case &c : cases) EXPECT_EQ(edge_cmp(&c.a, &c.b), c.expected);
}

TEST(GraphRecords, GrowAndTrimArrays) {
    graph *g = graph_malloc();
    EXPECT_EQ(g->vertices_by_name, nullptr);
    EXPECT_EQ(g->edges, nullptr);
    graph_vertex_malloc(g, 2);
    g->vertices_by_name[0] = g->vertices_by_number[0] = vertex_malloc("a", 0);
    graph_vertex_realloc(g, 8);
    EXPECT_EQ(g->vertex_count, 8);
    EXPECT_STREQ(g->vertices_by_number[0]->name, "a");
    g->vertex_count = 1;
    graph_edge_malloc(g, 1);
    g->edges[0] = edge_malloc(0, 0);
    EXPECT_EQ(graph_edge_realloc(g, 4), g->edges);
    EXPECT_EQ(g->edge_count, 4);
    edge_delete(g->edges[0]);
    graph_edge_realloc(g, 0);
    EXPECT_EQ(g->edges, nullptr);
    EXPECT_EQ(g->edge_count, 0);
    graph_delete(g);
}

/* ---- Failures ---------------------------------------------------------- */

const char *const FORMAT = "File format error in network file: ";
const char *const READING = "Error reading network file: ";
const char *const VERTEX_SET = "Error allocating vertex set by name/number\\. Not enough memory\\?";
const char *const EDGE_SET = "Error allocating edge set\\. Not enough memory\\?";

TEST_F(GraphTest, RefusedFiles) {
    const std::string NAMELESS = "h\nh\nh\nh\n2\n" + std::string(1100, '|') + "\n0\n";
    struct Case {
        const char *name, *content;
        const char *message;   // followed by the path when it ends in ": "
    } cases[] = {
        {"short.gw", "h\nh\nh\n", FORMAT},
        {"nocount.gw", "h\nh\nh\nh\nx\n", FORMAT},
        {"nosign.gw", "h\nh\nh\nh\n-\n", FORMAT},
        {"overflow.gw", "h\nh\nh\nh\n4294967297\n|{a}|\n0\n", FORMAT},
        {"noedgecount.gw", "h\nh\nh\nh\n1\n|{a}|\n", FORMAT},
        {"fewvertices.gw", "h\nh\nh\nh\n5\n|{a}|\n|{b}|\n|{c}|\n|{d}|\n", FORMAT},
        {"blankvertex.gw", "h\nh\nh\nh\n3\n|{a}|\n\n|{b}|\n|{c}|\n0\n", FORMAT},
        {"fewedges.gw", "h\nh\nh\nh\n2\n|{a}|\n|{b}|\n2\n1 2\n", FORMAT},
        {"onefield.gw", "h\nh\nh\nh\n2\n|{a}|\n|{b}|\n1\n1\n", FORMAT},
        {"tabfields.gw", "h\nh\nh\nh\n2\n|{a}|\n|{b}|\n1\n1\t2\n", FORMAT},
        {"zero.gw", "h\nh\nh\nh\n2\n|{a}|\n|{b}|\n1\n0 2\n", FORMAT},
        {"beyond.gw", "h\nh\nh\nh\n2\n|{a}|\n|{b}|\n1\n1 3\n", FORMAT},
        {"negative.gw", "h\nh\nh\nh\n2\n|{a}|\n|{b}|\n1\n-1 2\n", FORMAT},
        {"text.gw", "h\nh\nh\nh\n2\n|{a}|\n|{b}|\n1\nx 2\n", FORMAT},
        // a 1023-character piece of delimiters alone names nothing
        {"nameless.gw", NAMELESS.c_str(), FORMAT},
        {"minusvertices.gw", "h\nh\nh\nh\n-1\n0\n", FORMAT},
        {"minusedges.gw", "h\nh\nh\nh\n0\n-3\n", FORMAT},
        // a vertex line must hold a name between "|{" and "}|", without a
        // tab or carriage return in it
        {"plain.gw", "h\nh\nh\nh\n2\n|{a}|\nplain\n0\n", FORMAT},
        {"nobar.gw", "h\nh\nh\nh\n2\n|{a}|\n{y}\n0\n", FORMAT},
        {"unclosed.gw", "h\nh\nh\nh\n2\n|{a}|\n|{y}\n0\n", FORMAT},
        {"reversed.gw", "h\nh\nh\nh\n2\n|{a}|\n}|y|{\n0\n", FORMAT},
        {"emptyname.gw", "h\nh\nh\nh\n2\n|{a}|\n|{}|\n0\n", FORMAT},
        {"tabname.gw", "h\nh\nh\nh\n2\n|{a}|\n|{b\tc}|\n0\n", FORMAT},
        {"crname.gw", "h\nh\nh\nh\n2\n|{a}|\n|{b\rc}|\n0\n", FORMAT},
        {"twice.gw", "h\nh\nh\nh\n4\n|{a b}|\n|{c}|\n|{d}|\n|{a b}|\n0\n",
         "^Vertex name given twice in network file .*/twice\\.gw: a b\n$"},
        {"one.sif", "a pp b\na\n", READING},
        {"two.sif", "a pp\n", READING},
        {"one.txt", "a b\na\n", READING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = put(c.name, c.content);
        std::string regex = c.message;
        if (regex.back() == ' ') regex += ".*/" + std::string(c.name);
        EXPECT_FAILURE(graph_read(path.c_str()), regex);
    }
}

TEST_F(GraphTest, HugeCountWithShortFileEndsWithMessage) {
    std::string path = put("huge.gw", LEDA_HEADER + "2000000000\n|{a}|\n");
    EXPECT_FAILURE(graph_read(path.c_str()), std::string("(") + FORMAT + ".*huge|" + VERTEX_SET + ")");
    path = put("hugeedges.gw", LEDA_HEADER + "1\n|{a}|\n2000000000\n1 1\n");
    EXPECT_FAILURE(graph_read(path.c_str()), std::string("(") + FORMAT + ".*hugeedges|" + EDGE_SET + ")");
}

TEST_F(GraphTest, UnopenableAndUnreadableFiles) {
    EXPECT_FAILURE(graph_read(dir.file("missing.gw").c_str()), "Couldn't open network file: .*/missing\\.gw");
    // a directory opens but fails at the first read
    for (const char *name : {"d.sif", "d.txt"}) {
        ASSERT_EQ(mkdir(dir.file(name).c_str(), 0700), 0);
        EXPECT_FAILURE(graph_read(dir.file(name).c_str()), std::string(READING) + ".*/" + name);
    }
}

std::string chop_tail(const std::string &s, size_t n) { return s.substr(0, s.size() - n); }

// Every refusal of a network file keeps its message line and adds the line
// of the file and the reason.
TEST_F(GraphTest, ReadErrorsNameTheLineAndTheReason) {
    const std::string H = "h\nh\nh\nh\n", AB = "2\n|{a}|\n|{b}|\n";
    struct Case {
        std::string name, content;
        const char *message;
        std::string reason;   // the second line
    } cases[] = {
        {"short.gw", "h\nh\nh\n", FORMAT, "line 3: the file ends before the vertex count"},
        {"nocount.gw", H + "x\n", FORMAT, "line 5: no vertex count"},
        {"nosign.gw", H + "-\n", FORMAT, "line 5: no vertex count"},
        {"overflow.gw", H + "4294967297\n|{a}|\n0\n", FORMAT, "line 5: vertex count 4294967297 is too large"},
        {"minusvertices.gw", H + "-1\n0\n", FORMAT, "line 5: vertex count -1 is negative"},
        {"minusedges.gw", H + "0\n-3\n", FORMAT, "line 6: edge count -3 is negative"},
        {"noedgecount.gw", H + "1\n|{a}|\n", FORMAT, "line 6: the file ends before the edge count"},
        {"fewvertices.gw", H + "5\n|{a}|\n|{b}|\n", FORMAT, "line 7: the file ends after 2 of 5 vertex lines"},
        {"plain.gw", H + "2\n|{a}|\nplain\n0\n", FORMAT, "line 7: a vertex line without |{name}|"},
        {"emptyname.gw", H + "2\n|{a}|\n|{}|\n0\n", FORMAT, "line 7: an empty vertex name"},
        {"tabname.gw", H + "2\n|{a}|\n|{b\tc}|\n0\n", FORMAT, "line 7: a vertex name holding a tab or a carriage return"},
        {"fewedges.gw", H + AB + "2\n1 2\n", FORMAT, "line 9: the file ends after 1 of 2 edge lines"},
        {"onefield.gw", H + AB + "1\n1\n", FORMAT, "line 9: an edge line needs two endpoints"},
        // endpoints are whole numbers: 1.9 and 1e999 are no vertex 1
        {"point.gw", H + AB + "1\n1.9 2\n", FORMAT, "line 9: endpoint \"1.9\" is not a whole number"},
        {"exponent.gw", H + AB + "1\n1 1e999\n", FORMAT, "line 9: endpoint \"1e999\" is not a whole number"},
        {"minus.gw", H + AB + "1\n-1 2\n", FORMAT, "line 9: endpoint \"-1\" is not a whole number"},
        {"tab.gw", H + AB + "1\n1\t2\n", FORMAT, "line 9: endpoint \"1\t2\" is not a whole number"},
        {"zero.gw", H + AB + "1\n0 2\n", FORMAT, "line 9: endpoint 0 is not a vertex number from 1 to 2"},
        {"beyond.gw", H + AB + "1\n1 3\n", FORMAT, "line 9: endpoint 3 is not a vertex number from 1 to 2"},
        {"graphml.gw", "<?xml version=\"1.0\"?>\n<graphml>\n", FORMAT, "line 1: this looks like GraphML: convert it to an edge list"},
        {"one.sif", "a pp b\na\n", READING, "line 2: 1 field; a SIF line holds a source, an interaction type and one or more targets"},
        {"two.sif", "a pp\n", READING, "line 1: 2 fields; a SIF line holds a source, an interaction type and one or more targets"},
        {"one.txt", "a b\na\n", READING, "line 2: one name; an edge needs two, a source and a target"},
        {"commas.txt", "a,b,0.5\nb,c,1\n", READING, "line 1: 3 fields separated by commas; use a .csv name"},
        {"commas.sif", "a,pp,b\n", READING, "line 1: 3 fields separated by commas; SIF fields are separated by tabs or blanks"},
        {"semicolons.csv", "a;b\n", READING, "line 1: 2 fields separated by semicolons; separate them by tabs, blanks or (in a .csv file) commas"},
        {"onefield.csv", "a,b\nc,\n", READING, "line 2: an empty name in field 2"},
        {"graphml.txt", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n",
         READING, "line 1: this looks like GraphML: convert it to an edge list"},
        {"gexf.sif", "<?xml version=\"1.0\"?>\n<gexf version=\"1.2\">\n", READING, "line 1: this looks like GEXF: convert it to an edge list"},
        {"gml.txt", "graph [\n  node [ id 0 ]\n]\n", READING, "line 1: this looks like GML: convert it to an edge list"},
        {"creator.txt", "Creator \"igraph\"\nVersion 1\ngraph\n[\n", READING, "line 1: this looks like GML: convert it to an edge list"},
        {"pajek.txt", "*Vertices 2\n1 \"a\"\n", READING, "line 1: this looks like a Pajek file: convert it to an edge list"},
        {"dot.txt", "graph G {\n a -- b;\n}\n", READING, "line 1: this looks like DOT (Graphviz): convert it to an edge list"},
        {"json.txt", "{\"nodes\": [], \"links\": []}\n", READING, "line 1: this looks like JSON: convert it to an edge list"},
        {"leda.txt", "LEDA.GRAPH\nstring\nshort\n-2\n0\n0\n", READING, "line 1: this looks like a LEDA graph: use a .gw name"},
        // a NUL byte is refused at once, on its line, in every format
        {"nul.txt", std::string("a b\nb c\nc\0d\n", 12), READING, "line 3: a NUL byte: this is no text file"},
        {"nul.sif", std::string("a pp b\n\0", 8), READING, "line 2: a NUL byte: this is no text file"},
        {"nul.gw", H + std::string("2\n|{a}|\n|{b\0}|\n0\n", 17), FORMAT, "line 7: a NUL byte: this is no text file"},
        {"nulcount.gw", H + std::string("2\0\n", 3), FORMAT, "line 5: a NUL byte: this is no text file"},
        // line numbers count lone carriage returns as line ends
        {"cr.txt", "a b\rb c\rc\r", READING, "line 3: one name; an edge needs two, a source and a target"},
        {"crcount.gw", "h\rh\rh\rh\r2\r|{a}|\r|{b}|\r1\r1 x\r", FORMAT, "line 9: endpoint \"x\" is not a whole number"},
        // damaged or other compressed data
        // the trailer (checksum and length) cut off: every line comes, then the end is missing
        {"cut.txt.gz", chop_tail(gzip_bytes("a b\nb c\nc d\n"), 8), READING, "line 4: gzip data: unexpected end of file"},
        {"bad.txt.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xff\xff\xff\xff", 14), READING,
         "line 1: gzip data: invalid block type"},
        {"glued.txt.gz", gzip_bytes("a b\n") + "a c\n", READING, "line 2: gzip data: bytes that are no gzip data after its end"},
        {"bzip.txt", "BZh91AY&SY", READING, "line 1: this is bzip2 data: decompress it first (gzip is read as it is)"},
        {"sheet.csv", std::string("PK\x03\x04\x14\x00", 6), READING, "line 1: this is a zip archive (a spreadsheet?): export it as text first"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = put(c.name, c.content);
        EXPECT_FAILURE(graph_read(path.c_str()),
                       std::string("^") + c.message + ".*/" + regex_quote(c.name) + "\n" + regex_quote(c.reason) + "\n$");
    }
}

// Network files as users have them: compressed, comma- or tab-separated,
// with a byte-order mark, with old Mac or DOS line ends; each reads as the
// plain file it stands for.
TEST_F(GraphTest, FilesAsUsersHaveThem) {
    const std::string leda = LEDA_HEADER + "3\n|{a}|\n|{b}|\n|{c}|\n2\n1 2\n2 3\n";
    struct Case {
        std::string name, content;
        Names names;   // by number
        Edges edges;   // sorted
    } cases[] = {
        {"plain.gw.gz", gzip_bytes(leda), {"a", "b", "c"}, {{1, 2}, {0, 1}}},
        {"plain.sif.gz", gzip_bytes("a pp b c\n"), {"a", "b", "c"}, {{0, 2}, {0, 1}}},
        {"plain.txt.gz", gzip_bytes("a b\nb c\n"), {"a", "b", "c"}, {{1, 2}, {0, 1}}},
        {"plain.csv.gz", gzip_bytes("a,b\nb,c\n"), {"a", "b", "c"}, {{1, 2}, {0, 1}}},
        // gzip data is inflated whatever the name; members may follow each other
        {"packed.txt", gzip_bytes("a b\n"), {"a", "b"}, {{0, 1}}},
        {"members.txt.gz", gzip_bytes("a b\nb") + gzip_bytes(" c\n"), {"a", "b", "c"}, {{1, 2}, {0, 1}}},
        {"empty.txt.gz", gzip_bytes(""), {}, {}},
        // a .gz name of a file that is not compressed is read as it is
        {"unpacked.txt.gz", "a b\n", {"a", "b"}, {{0, 1}}},
        // tab-separated names with blanks: a triangle, not a star
        {"tabs.txt", "protein A\tprotein B\nprotein B\tprotein C\nprotein C\tprotein A\n",
         {"protein A", "protein B", "protein C"}, {{1, 2}, {0, 2}, {0, 1}}},
        {"tabs.tsv", "a\t\tb \t x\n c \tb\n", {"a", "b", "c"}, {{1, 2}, {0, 1}}},
        {"spaces.txt", "a b extra\n  b   c\n", {"a", "b", "c"}, {{1, 2}, {0, 1}}},
        {"commas.csv", "a,b,0.5\n \"b\" , \"c,d\" ,1\nc,a\n# note, here\nx y\n",
         {"a", "b", "c,d", "c", "x", "y"}, {{4, 5}, {1, 2}, {0, 3}, {0, 1}}},
        {"quotes.csv", "\"say \"\"hi\"\"\",b\n", {"say \"hi\"", "b"}, {{0, 1}}},
        // a UTF-8 byte-order mark is no part of the first name
        {"bom.txt", "\xef\xbb\xbf" "a b\n", {"a", "b"}, {{0, 1}}},
        {"bom.sif", "\xef\xbb\xbf" "a pp b\n", {"a", "b"}, {{0, 1}}},
        {"bom.gw", "\xef\xbb\xbf" + leda, {"a", "b", "c"}, {{1, 2}, {0, 1}}},
        {"bom.txt.gz", gzip_bytes("\xef\xbb\xbf" "a b\n"), {"a", "b"}, {{0, 1}}},
        // a lone CR ends a line; CR LF and CR CR LF are one line end
        {"cr.txt", "a b\rb c\r", {"a", "b", "c"}, {{1, 2}, {0, 1}}},
        {"cr.sif", "a pp b\rb pp c\r\rc pp d\r", {"a", "b", "c"}, {{1, 2}, {0, 1}}},
        {"crcrlf.sif", "a pp b\r\r\nb pp c\r\n", {"a", "b", "c"}, {{1, 2}, {0, 1}}},
        {"cr.gw", "h\rh\rh\rh\r3\r|{a}|\r|{b}|\r|{c}|\r2\r1 2\r2 3\r", {"a", "b", "c"}, {{1, 2}, {0, 1}}},
        {"mixed.txt", "a b\r\nb c\rc d\n", {"a", "b", "c", "d"}, {{2, 3}, {1, 2}, {0, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = put(c.name, c.content);
        graph *g = load(path);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(names_by_number(g), c.names);
        EXPECT_EQ(edges_of(g), c.edges);
        graph_delete(g);
    }
}

// A compressed file of many read blocks, whose compressed bytes fill more
// than one read of their own, gives the network of the plain file, also
// when its name does not end in .gz.
TEST_F(GraphTest, LargeGzipFileReadsAsThePlainFile) {
    std::string text;
    std::mt19937 random(7);
    for (int i = 0; i < 150000; i++)
        text += "p" + std::to_string(random() % 40000) + (i % 3 ? " " : "\t") + "q" +
                std::to_string(random() % 40000) + (i % 5 ? "\n" : "\r\n");
    std::string packed = gzip_bytes(text);
    ASSERT_GT(packed.size(), (size_t)1 << 18);
    graph *plain = load(put("big.txt", text));
    for (const char *name : {"big.txt.gz", "big.edges"}) {
        SCOPED_TRACE(name);
        graph *g = load(put(name, packed));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(names_by_number(g), names_by_number(plain));
        EXPECT_EQ(edges_of(g), edges_of(plain));
        graph_delete(g);
    }
    graph_delete(plain);
}

// --header skips the first line that is neither blank nor a comment, in
// the named formats; LEDA files keep their own header.
TEST_F(GraphTest, HeaderLineIsSkippedOnRequest) {
    struct Case {
        std::string name, content;
        Names names;
    } cases[] = {
        {"h.txt", "source target\na b\n", {"a", "b"}},
        {"h.csv", "# made by hand\n\n\"protein1\",\"protein2\",\"score\"\na,b,0.5\n", {"a", "b"}},
        {"h.sif", "source interaction target\na pp b\n", {"a", "b"}},
        {"h.txt.gz", gzip_bytes("from\tto\na\tb\n"), {"a", "b"}},
        {"h.gw", LEDA_HEADER + "2\n|{a}|\n|{b}|\n1\n1 2\n", {"a", "b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        graph *g = load(put(c.name, c.content), nullptr, true);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(names_by_number(g), c.names);
        graph_delete(g);
    }
}

/* ---- Named formats read in blocks -------------------------------------- */

// What a named reader must make of a file, worked out from the lines that
// read_line gives, with the standard library: the names in numbering order
// and the sorted edges; refused when a line lacks its names.
struct NamedResult {
    Names by_number;
    Edges edges;
    bool refused = false;
};

// The names of a line: a line with a tab between its first and last
// non-blank bytes is split at tabs, each field without the whitespace
// around it, blank fields dropped; another SIF line at " \r\t\n"; another
// edge-list line at whitespace.
std::vector<std::string> split_tokens(const char *line, bool sif) {
    std::string text = line;
    size_t first = text.find_first_not_of(" \t\n\v\f\r");
    size_t last = text.find_last_not_of(" \t\n\v\f\r");
    bool tabbed = first != std::string::npos && text.find('\t', first) < last;
    std::vector<std::string> tokens;
    std::string current;
    auto keep = [&]() {
        if (tabbed) {
            size_t first = 0, last = current.size();
            while (first < last && isspace((unsigned char)current[first])) first++;
            while (last > first && isspace((unsigned char)current[last - 1])) last--;
            current = current.substr(first, last - first);
        }
        if (!current.empty()) tokens.push_back(current);
        current.clear();
    };
    for (const char *p = line;; p++) {
        bool end = *p == '\0';
        bool separator = !end && (tabbed ? *p == '\t'
                                  : sif  ? strchr(" \r\t\n", *p) != nullptr
                                         : isspace((unsigned char)*p) != 0);
        if (end || separator) {
            keep();
            if (end) return tokens;
        } else {
            current += *p;
        }
    }
}

NamedResult reference_read(const std::string &path, bool sif) {
    NamedResult r;
    std::map<std::string, int> numbers;
    auto number = [&](const std::string &name) {
        auto it = numbers.find(name);
        if (it != numbers.end()) return it->second;
        int n = (int)r.by_number.size();
        numbers[name] = n;
        r.by_number.push_back(name);
        return n;
    };
    FILE *f = fopen(path.c_str(), "r");
    if (!f) {
        ADD_FAILURE() << "can't open " << path;
        return r;
    }
    for (;;) {
        char *line = read_line(f);
        if (!line) {
            if (sif || feof(f) || ferror(f)) break;
            continue;
        }
        std::vector<std::string> tokens = split_tokens(line, sif);
        free(line);
        if (tokens.empty() || tokens[0][0] == '#') continue;
        size_t needed = sif ? 3 : 2;
        if (tokens.size() < needed) {
            r.refused = true;
            break;
        }
        int s = number(tokens[0]);
        for (size_t i = needed - 1; i < (sif ? tokens.size() : 2); i++) {
            int t = number(tokens[i]);
            if (s != t) r.edges.push_back({std::min(s, t), std::max(s, t)});
        }
    }
    fclose(f);
    // a connection given again is the same edge
    std::sort(r.edges.begin(), r.edges.end(), std::greater<std::pair<int, int>>());
    r.edges.erase(std::unique(r.edges.begin(), r.edges.end()), r.edges.end());
    return r;
}

// Where a generated file puts its lines across the powers of two from 4 KB
// to 512 KB, the likely places of block boundaries.
enum class Boundary { split_crlf, nul_line, giant_line };

// Random valid lines of a named format: repeated and case-variant names,
// names with high bytes, names longer than a read piece, whitespace other
// than blanks (part of SIF names), comments, blank lines in edge lists,
// both line ends, sometimes no final line end.
class NamedFileMaker {
public:
    NamedFileMaker(unsigned seed, bool sif) : rng(seed), sif(sif) {
        for (int i = 0; i < 300; i++) pool.push_back(make_name());
    }

    std::string file(Boundary boundary) {
        std::string text;
        for (size_t b = 4096; b <= 524288; b *= 2) {
            if (text.size() + 16 > b) continue;   // passed by a giant line
            for (std::string next = line(); text.size() + next.size() + 16 < b; next = line())
                text += next;
            at_boundary(&text, b, boundary);
        }
        for (int i = 0; i < 50; i++) text += line();
        if (pick(2) == 0) text.erase(text.size() - (text[text.size() - 2] == '\r' ? 2 : 1));
        return text;
    }

private:
    size_t pick(size_t n) { return rng() % n; }

    std::string make_name() {
        static const char *const chars[] = {"a", "b", "A", "#", "x", "\xc3\xa9", "7"};
        std::string name;
        for (size_t k = 1 + pick(6); k > 0; k--) name += chars[pick(7)];
        if (pick(40) == 0) name += std::string(1100 + pick(200), 'L');
        if (sif && pick(10) == 0) name.insert(pick(name.size() + 1), pick(2) ? "\v" : "\f");
        return name[0] == '#' ? "h" + name : name;
    }

    // Separators of a line; a SIF line that holds a tab has tabs alone
    // between its fields, with blanks around them (an edge-list line with
    // a tab is split at tabs too). A CR ends a line: it stands only in a
    // CR LF.
    std::string separator(bool tabbed = false) {
        static const char *const sif_separators[] = {" ", "  ", "   "};
        static const char *const tab_separators[] = {"\t", " \t", "\t  ", "\t\t"};
        static const char *const list_separators[] = {" ", "\t", "\v", " \f", "  "};
        if (tabbed) return tab_separators[pick(4)];
        return sif ? sif_separators[pick(3)] : list_separators[pick(5)];
    }

    // A name of the pool; on a tabbed line sometimes with blanks inside.
    std::string name(bool tabbed, size_t range) {
        std::string n = pool[pick(range)];
        if (tabbed && pick(4) == 0) n += " " + pool[pick(20)];
        return n;
    }

    std::string end() { return pick(3) == 0 ? "\r\n" : "\n"; }

    // Tokens of a line that holds its names (or, unless names are asked
    // for, a comment or blanks).
    std::string body(bool names = false) {
        size_t kind = names ? 2 : pick(40);
        bool tabbed = sif && pick(3) == 0;
        if (kind == 0) return "#" + pool[pick(pool.size())] + separator(tabbed) + "x";
        if (kind == 1 && !sif) return pick(2) ? "" : " \t\v\f";
        std::string text = pick(8) == 0 ? separator(tabbed) : "";
        text += name(tabbed, pool.size());
        if (sif) text += separator(tabbed) + "pp";
        size_t targets = sif ? 1 + pick(3) : 1 + pick(2);
        for (size_t i = 0; i < targets; i++)
            text += separator(tabbed) + name(tabbed, pick(3) ? pool.size() : 20);
        if (pick(6) == 0) text += pick(2) ? " " : "\t";
        return text;
    }

    std::string line() { return body() + end(); }

    void at_boundary(std::string *text, size_t b, Boundary boundary) {
        // a line that fills the text up to just before the boundary
        std::string head = sif ? "f pp " : "f ";
        size_t keep = boundary == Boundary::split_crlf ? 1 : 2;
        *text += head + std::string(b - keep - text->size() - head.size(), 'y');
        if (boundary == Boundary::split_crlf) *text += "\r\n";
        // a NUL byte right behind the boundary of the reader's 128 KB blocks
        else if (boundary == Boundary::nul_line)
            *text += "\n" + head + (b == 131072 ? std::string("\0z\n", 3) : "z\n") + head + "w\n";
        else *text += "\n" + head + std::string(300000, 'G') + end();
    }

    std::mt19937 rng;
    bool sif;
    Names pool;
};

// The readers give what line-by-line reading with read_line gives, for
// lines across block boundaries, of any length; a NUL byte behind a block
// boundary is found and refuses the file.
TEST_F(GraphTest, NamedFormatsMatchLineByLineReading) {
    for (bool sif : {false, true}) {
        for (Boundary boundary : {Boundary::split_crlf, Boundary::nul_line, Boundary::giant_line}) {
            for (unsigned seed : {1u, 2u}) {
                SCOPED_TRACE(std::string(sif ? "SIF" : "edge list") + " boundary " +
                             std::to_string((int)boundary) + " seed " + std::to_string(seed));
                NamedFileMaker maker(seed, sif);
                std::string path = put(sif ? "random.sif" : "random.txt", maker.file(boundary));
                if (boundary == Boundary::nul_line) {
                    EXPECT_FAILURE(load(path), READING);
                    continue;
                }
                NamedResult expected = reference_read(path, sif);
                ASSERT_FALSE(expected.refused);
                graph *g = load(path);
                EXPECT_EQ(names_by_number(g), expected.by_number);
                EXPECT_EQ(edges_of(g), expected.edges);
                Names by_name = expected.by_number;
                std::sort(by_name.begin(), by_name.end(), [](const std::string &a, const std::string &b) {
                    return strcmp(a.c_str(), b.c_str()) > 0;
                });
                EXPECT_EQ(names_by_name(g), by_name);
                graph_delete(g);
            }
        }
    }
}

// Small files whose lines read_line reads in an unusual way.
TEST_F(GraphTest, NamedFormatsLineContent) {
    using std::string;
    struct Case {
        string name, content;
        Names names;
        Edges edges;
    } cases[] = {
        // lines after the blank line that ends a SIF file are not read
        {"nulafter.sif", string("a pp b\n\nc\0 pp d\n", 16), {"a", "b"}, {{0, 1}}},
        // trailing whitespace is cut; inside a SIF line \v and \f are name bytes
        {"vtab.sif", "a pp b\v\nc pp d\ve\n", {"a", "b", "c", "d\ve"}, {{2, 3}, {0, 1}}},
        {"formfeed.sif", "a pp b\n\f\nc pp d\n", {"a", "b"}, {{0, 1}}},
        {"formfeed.txt", "a b\n\f\nc\vd\n", {"a", "b", "c", "d"}, {{2, 3}, {0, 1}}},
        // no final line feed; a carriage return alone at the end
        {"nolf.txt", "a b\nc d", {"a", "b", "c", "d"}, {{2, 3}, {0, 1}}},
        {"nolf.sif", "a pp b\nc pp d", {"a", "b", "c", "d"}, {{2, 3}, {0, 1}}},
        {"cr.txt", "a b\r", {"a", "b"}, {{0, 1}}},
        {"blanknolf.txt", "a b\n \t", {"a", "b"}, {{0, 1}}},
        // names that agree in their first 16 bytes or more
        {"prefix.txt", "abcdefghijklmnop abcdefghijklmnopq\nabcdefghijklmnopqr abcdefghijklmnopq\n",
         {"abcdefghijklmnop", "abcdefghijklmnopq", "abcdefghijklmnopqr"}, {{1, 2}, {0, 1}}},
        // pairs of names with equal hashes in the reader's name index
        {"collision.txt", "k84903 k113593\nsixteen-byte-key29420 sixteen-byte-key69767\n",
         {"k84903", "k113593", "sixteen-byte-key29420", "sixteen-byte-key69767"},
         {{2, 3}, {0, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = put(c.name, c.content);
        graph *g = load(path);
        EXPECT_EQ(names_by_number(g), c.names);
        EXPECT_EQ(edges_of(g), c.edges);
        graph_delete(g);
    }
}

// A NUL byte in a line of any format refuses the file: every reading of
// such a line (up to the NUL, or joined with the next line) would make up
// names that the file doesn't hold.
TEST_F(GraphTest, NulBytesAreRefused) {
    using namespace std::string_literals;
    using std::string;
    struct Case {
        string name, content;
        const char *message;
    } cases[] = {
        {"nul.txt", "a\0b c\nd e\n"s, READING},
        {"nulend.txt", "a b\0\nc d\n"s, READING},
        {"nulfirst.txt", "\0x y\nz w\n"s, READING},
        {"nullast.txt", "p q\nr s\0t"s, READING},
        {"nulcomment.txt", "# x\0\na b\n"s, READING},
        {"nul.sif", "a pp b\0c\nd pp e\n"s, READING},
        {"nulfirst.sif", "a pp b\n\0"s, READING},
        {"nulname.gw", LEDA_HEADER + "2\n|{a\0b}|\n|{c}|\n0\n"s, FORMAT},
        {"nulheader.gw", "h\nh\0\nh\nh\n1\n|{a}|\n0\n"s, FORMAT},
        {"nuledge.gw", LEDA_HEADER + "2\n|{a}|\n|{c}|\n1\n1 2\0\n"s, FORMAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = put(c.name, c.content);
        EXPECT_FAILURE(graph_read(path.c_str()), std::string("^") + c.message + ".*/" + c.name +
                                                     "\nline [0-9]+: a NUL byte: this is no text file\n$");
    }
}

// The SIF reader stops at the first blank line and leaves the stream right
// after it, although it reads ahead in blocks.
TEST_F(GraphTest, SifReadLeavesStreamAfterBlankLine) {
    std::string rest = "after pp blank\n";
    while (rest.size() < 400000) rest += "more pp lines " + std::to_string(rest.size()) + "\n";
    std::string path = put("stop.sif", "a pp b\n  \nx" + rest);
    FILE *f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    graph *g = graph_malloc();
    graph_sif_read(g, f, path.c_str());
    EXPECT_EQ(names_by_number(g), (Names{"a", "b"}));
    std::string left;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) left.append(buf, n);
    EXPECT_EQ(left, "x" + rest);
    fclose(f);
    graph_delete(g);
}

/* ---- Sorts of large and unusual sets ------------------------------------ */

// Edge sorts equal a reference stable sort for endpoints of any size,
// including ones no network has (negative, near INT_MAX), above and below
// the size at which the sort changes method.
TEST(GraphSort, EdgesOfAnyEndpointRange) {
    struct Range {
        int low, high;
    } ranges[] = {{0, 3}, {0, 70000}, {INT_MAX - 3, INT_MAX}, {-2, 2}, {0, INT_MAX}};
    std::mt19937 rng(99);
    for (const Range &range : ranges) {
        for (int n : {255, 256, 300, 20000}) {
            SCOPED_TRACE(std::to_string(range.low) + ".." + std::to_string(range.high) + " n " +
                         std::to_string(n));
            std::uniform_int_distribution<int> value(range.low, range.high);
            Edges pairs;
            for (int i = 0; i < n; i++) {
                int u = value(rng), v = value(rng);
                // small ranges repeat by themselves; mix in zeros and repeats
                if (i % 7 == 0) u = range.low > 0 ? range.low : 0;
                if (i % 5 == 0 && i > 0) v = pairs[i / 2].second;
                pairs.push_back({u, v});
            }
            graph *g = make_graph({}, pairs);
            std::vector<edge *> expected(g->edges, g->edges + n);
            std::stable_sort(expected.begin(), expected.end(), [](const edge *a, const edge *b) {
                return a->u > b->u || (a->u == b->u && a->v > b->v);
            });
            graph_sort_edges(g);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), g->edges));
            graph_delete(g);
        }
    }
}

// Merging equals a plain reference: the first edge of each pair (in either
// orientation) kept, then a stable sort into descending (u, v) order; for
// both sorting methods, any mix of orientations, loops, endpoints near
// INT_MAX and negative ones.
TEST(GraphSort, MergeKeepsTheFirstEdgeOfEachPair) {
    struct Range {
        int low, high;
    } ranges[] = {{0, 3}, {0, 40}, {0, 70000}, {INT_MAX - 3, INT_MAX}, {-2, 2}};
    std::mt19937 rng(4242);
    for (const Range &range : ranges) {
        for (int n : {0, 1, 2, 255, 256, 300, 5000}) {
            for (int ascending_share : {0, 1, 2, 4}) {   // of 4: edges made with u <= v
                SCOPED_TRACE(std::to_string(range.low) + ".." + std::to_string(range.high) + " n " +
                             std::to_string(n) + " share " + std::to_string(ascending_share));
                std::uniform_int_distribution<int> value(range.low, range.high);
                Edges pairs;
                for (int i = 0; i < n; i++) {
                    int u = value(rng), v = value(rng);
                    if (i > 0 && rng() % 3 == 0) std::tie(u, v) = pairs[rng() % pairs.size()];
                    if (rng() % 9 == 0) v = u;
                    bool ascending = (int)(rng() % 4) < ascending_share;
                    if ((u > v) == ascending) std::swap(u, v);
                    pairs.push_back({u, v});
                }
                graph *g = make_graph({}, pairs);
                std::vector<edge *> expected;
                std::set<std::pair<int, int>> seen;
                for (int i = 0; i < n; i++) {
                    int u = g->edges[i]->u, v = g->edges[i]->v;
                    if (seen.insert({std::min(u, v), std::max(u, v)}).second) expected.push_back(g->edges[i]);
                }
                std::stable_sort(expected.begin(), expected.end(), [](const edge *a, const edge *b) {
                    return a->u > b->u || (a->u == b->u && a->v > b->v);
                });
                // The same edges as records of one block, as the readers make them.
                graph *block = graph_malloc();
                graph_edge_block(block, n);
                for (const auto &p : pairs) graph_edge_block_add(block, p.first, p.second);
                EXPECT_EQ(graph_merge_edges(g), n - (int)expected.size());
                ASSERT_EQ(g->edge_count, (int)expected.size());
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), g->edges));
                EXPECT_EQ(graph_merge_edges(block), n - (int)expected.size());
                ASSERT_EQ(block->edge_count, (int)expected.size());
                for (int i = 0; i < block->edge_count; i++) {
                    ASSERT_EQ(block->edges[i]->u, expected[i]->u) << i;
                    ASSERT_EQ(block->edges[i]->v, expected[i]->v) << i;
                }
                graph_delete(block);
                graph_delete(g);
            }
        }
    }
}

// Vertex sorts equal a reference stable sort for names that share long
// beginnings, differ only after the eighth byte, end at the eighth byte or
// hold bytes above 127.
TEST(GraphSort, VerticesWithLongCommonBeginnings) {
    static const char *const stems[] = {"", "abcdefg", "abcdefgh", "abcdefghi", "abcdefgh\xff",
                                        "\x80", "ABCDEFGHIJKLMNOPQ"};
    static const char *const tails[] = {"", "a", "b", "\xfe", "ab", "aaaaaaaaaaaaaaaaaaaa"};
    std::mt19937 rng(7);
    Names names;
    for (int i = 0; i < 3000; i++) {
        std::string s = std::string(stems[rng() % 7]) + tails[rng() % 6];
        names.push_back(s.empty() ? "z" : s);
    }
    graph *g = make_graph(names, {});
    std::vector<vertex *> expected(g->vertices_by_name, g->vertices_by_name + names.size());
    std::stable_sort(expected.begin(), expected.end(), [](const vertex *a, const vertex *b) {
        return strcmp(a->name, b->name) > 0;
    });
    graph_sort_vertices(g);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), g->vertices_by_name));
    graph_delete(g);
}

/* ---- LEDA edge fields -------------------------------------------------- */

// Edge endpoints read as base-10 numbers from blank-separated fields:
// leading whitespace within the field, a plus sign, leading zeros and text
// after the digits are accepted; anything that isn't a vertex number of
// 1 ... n is refused.
TEST_F(GraphTest, LedaEdgeFields) {
    struct Case {
        const char *line;
        int u, v;   // -1: refused
    } cases[] = {
        {"+2 007", 1, 6},      {"  3   1  junk", 2, 0}, {"2\t 1", 1, 0},  {"\v1 \f8", 0, 7},
        {"3x 2y", -1, -1},     {"0 1", -1, -1},         {"-0 1", -1, -1}, {"+-1 2", -1, -1},
        {"1 9", -1, -1},       {"1 99999999999999999999", -1, -1},       {"1 \t 2", -1, -1},
        {"1 +", -1, -1},
    };
    std::string header = LEDA_HEADER + "8\n";
    for (int i = 0; i < 8; i++) header += "|{v" + std::to_string(i) + "}|\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::string path = put("fields.gw", header + "1\n" + c.line + "\n");
        if (c.u < 0) {
            EXPECT_FAILURE(graph_read(path.c_str()), std::string(FORMAT) + ".*/fields\\.gw");
            continue;
        }
        graph *g = load(path);
        EXPECT_EQ(edges_of(g), (Edges{{c.u, c.v}}));
        graph_delete(g);
    }
}

/* ---- Rows -------------------------------------------------------------- */

// The rows a network's pairs give: each distinct pair without a loop in
// the rows of both ends, ascending, the loops marked apart.
void expect_rows_of_pairs(const graph_rows *r, int n, const Edges &edges) {
    std::vector<std::set<int>> rows(n);
    std::vector<unsigned char> loops(n, 0);
    std::set<std::pair<int, int>> pairs;
    for (auto [u, v] : edges) {
        pairs.insert({std::min(u, v), std::max(u, v)});
        if (u == v) loops[u] = 1;
        else rows[u].insert(v), rows[v].insert(u);
    }
    ASSERT_TRUE(r->built);
    ASSERT_EQ(r->starts.size(), (size_t)n + 1);
    ASSERT_EQ(r->starts[0], 0);
    size_t most = 0;
    for (int x = 0; x < n; x++) {
        std::vector<int> row(r->neighbors.begin() + r->starts[x], r->neighbors.begin() + r->starts[x + 1]);
        EXPECT_EQ(row, std::vector<int>(rows[x].begin(), rows[x].end())) << "row " << x;
        int below = (int)std::distance(rows[x].begin(), rows[x].lower_bound(x));
        EXPECT_EQ(r->splits[x], r->starts[x] + below) << "row " << x;
        EXPECT_EQ(r->loops[x], loops[x]) << "row " << x;
        most = std::max(most, rows[x].size());
    }
    EXPECT_EQ(r->neighbors.size(), (size_t)r->starts[n]);
    EXPECT_EQ(r->pair_count, (int)pairs.size());
    EXPECT_EQ(r->max_degree, (int)most);
}

// Rows are built with the edges when they are merged (where every reader
// ends) and, for a network built record by record, by the first request:
// both equal the rows of the distinct pairs, for any mix of orientations,
// repeats and loops, also when the edges are in no order at all.
TEST(GraphRows, EveryPairInTheRowsOfBothEndsLoopsMarked) {
    std::mt19937 rng(2027);
    for (int n : {0, 1, 2, 7, 300}) {
        for (int ascending_share : {0, 2, 4}) {   // of 4: edges made with u <= v
            SCOPED_TRACE("n " + std::to_string(n) + " share " + std::to_string(ascending_share));
            Edges edges;
            for (int i = 0; n > 0 && i < 4 * n; i++) {
                int u = (int)(rng() % n), v = (int)(rng() % n);
                if (i > 0 && rng() % 4 == 0) std::tie(u, v) = edges[rng() % edges.size()];
                if (rng() % 11 == 0) v = u;
                if ((u > v) == ((int)(rng() % 4) < ascending_share)) std::swap(u, v);
                edges.push_back({u, v});
            }
            Names names;
            for (int i = 0; i < n; i++) names.push_back("v" + std::to_string(i));
            graph *merged = make_graph(names, edges);
            graph_merge_edges(merged);
            expect_rows_of_pairs(&merged->rows, n, edges);
            EXPECT_EQ(graph_rows_of(merged), &merged->rows);
            graph *by_hand = make_graph(names, edges);
            EXPECT_FALSE(by_hand->rows.built);
            expect_rows_of_pairs(graph_rows_of(by_hand), n, edges);
            graph_delete(merged);
            graph_delete(by_hand);
        }
    }
}

// A network made from an edge array holds its edges in one block, which
// the merge sorts by their keys alone and writes anew: its edges, with the
// orientation of each pair's first edge, and its rows equal those of the
// same edges merged as separate records, for any mix of orientations,
// repeats and loops, below and above the size where sorting by digits
// begins.
TEST(GraphRows, BlockOfEdgesMergesAsSeparateRecords) {
    std::mt19937 rng(31);
    for (int n : {5, 300, 70000}) {
        for (int m : {200, 256, 3000}) {
            for (int ascending_share : {0, 1, 2, 4}) {   // of 4: edges made with u <= v
                SCOPED_TRACE("n " + std::to_string(n) + " m " + std::to_string(m) + " share " +
                             std::to_string(ascending_share));
                Edges edges;
                std::vector<int> ends;
                for (int i = 0; i < m; i++) {
                    int u = (int)(rng() % n), v = (int)(rng() % n);
                    if (i > 0 && rng() % 4 == 0) std::tie(u, v) = edges[rng() % edges.size()];
                    if (rng() % 11 == 0) v = u;
                    if ((u > v) == ((int)(rng() % 4) < ascending_share)) std::swap(u, v);
                    edges.push_back({u, v});
                    ends.push_back(u);
                    ends.push_back(v);
                }
                Names names;
                for (int i = 0; i < n; i++) names.push_back("v" + std::to_string(i));
                graph *records = make_graph(names, edges);
                graph_merge_edges(records);
                std::vector<const char *> name_pointers;
                for (const std::string &name : names) name_pointers.push_back(name.c_str());
                graph *block = graph_create(n, name_pointers.data(), m, ends.data());
                ASSERT_EQ(block->edge_count, records->edge_count);
                for (int i = 0; i < block->edge_count; i++) {
                    ASSERT_EQ(block->edges[i], &block->edge_block[i]) << i;
                    ASSERT_EQ(block->edges[i]->u, records->edges[i]->u) << i;
                    ASSERT_EQ(block->edges[i]->v, records->edges[i]->v) << i;
                }
                expect_rows_of_pairs(&block->rows, n, edges);
                EXPECT_EQ(block->rows.neighbors, records->rows.neighbors);
                graph_delete(records);
                graph_delete(block);
            }
        }
    }
}

// Every loaded network has its rows: the LEDA file keeps its orientations
// (2 > 1 and 1 < 3 here), the rows ascend all the same.
TEST_F(GraphTest, LoadedNetworksComeWithTheirRows) {
    std::string gw = put("rows.gw", LEDA_HEADER + "3\n|{a}|\n|{b}|\n|{c}|\n4\n"
                                                  "2 1 0 |{}|\n1 3 0 |{}|\n3 3 0 |{}|\n1 2 0 |{}|\n");
    std::string sif = put("rows.sif", "a pp b c\nc pp a\n");
    graph *g = load(gw);
    expect_rows_of_pairs(&g->rows, 3, {{1, 0}, {0, 2}, {2, 2}});
    graph_delete(g);
    g = load(sif);
    expect_rows_of_pairs(&g->rows, 3, {{0, 1}, {0, 2}});
    graph_delete(g);
    const char *names[] = {"x", "y", "z"};
    int ends[] = {2, 0, 1, 1, 0, 2};
    g = graph_create(3, names, 3, ends);
    expect_rows_of_pairs(&g->rows, 3, {{0, 2}, {1, 1}});
    graph_delete(g);
}

// A network built by hand with an endpoint that is no vertex gets no rows
// (the merge leaves them unbuilt), and asking for them fails with a message.
TEST(GraphRows, EndpointOutsideTheVerticesIsRefused) {
    graph *g = make_graph({"a", "b", "c"}, {{0, 1}, {1, 5}});
    graph_merge_edges(g);
    EXPECT_FALSE(g->rows.built);
    EXPECT_FAILURE(graph_rows_of(g), "^Network with an edge whose endpoint is no vertex of its 3\n$");
    graph_delete(g);
}

}  // namespace
