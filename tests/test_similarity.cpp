// Tests of sparse node similarity: the store against a plain map of the
// pairs, the reader of --similarity files, and the built program run with
// --similarity on small files (refusals, node scores recounted from the
// file, equality with -d on the same pairs).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "net/graph.h"
#include "score/similarity.h"
#include "score/similarity_read.h"
#include "score/similarity_scale.h"
#include "test_support.h"

namespace {

/* ---- The store ----------------------------------------------------------- */

using PairMap = std::map<std::pair<int, int>, float>;

// Builds the store from the pairs and checks every (i, j) of the shape
// against the largest value given for it, or 0.
void expect_store_matches(int rows, int columns, const std::vector<similarity_pair> &pairs) {
    PairMap want;
    float largest = 0.0f;
    for (const similarity_pair &p : pairs) {
        auto key = std::make_pair(p.source, p.target);
        auto it = want.find(key);
        if (it == want.end()) want[key] = p.value;
        else it->second = std::max(it->second, p.value);
        largest = std::max(largest, p.value);
    }
    similarity *s = similarity_of(rows, columns, pairs);
    EXPECT_EQ(s->pair_count, (int)want.size());
    EXPECT_EQ(s->largest, largest);
    int wrong = 0;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < columns; j++) {
            auto it = want.find({i, j});
            float expected = it == want.end() ? 0.0f : it->second;
            wrong += similarity_get(s, i, j) != expected;
        }
    EXPECT_EQ(wrong, 0);
    similarity_delete(s);
}

std::vector<similarity_pair> random_pairs(std::mt19937 &rng, int rows, int columns, int count) {
    std::vector<similarity_pair> pairs;
    for (int k = 0; k < count; k++)
        pairs.push_back({(int)(rng() % rows), (int)(rng() % columns), (float)(rng() % 1000) / 8});
    return pairs;
}

TEST(SimilarityStore, LookupsGiveTheLargestValueOfEachPairAndZeroElse) {
    std::mt19937 rng(31);
    // Every target of one row, each given twice (the second time with a
    // value that is sometimes larger).
    std::vector<similarity_pair> full_row;
    for (int j = 0; j < 3000; j++) full_row.push_back({0, j, (float)(j % 7)});
    for (int j = 0; j < 3000; j++) full_row.push_back({0, j, (float)(j % 5)});
    // Twelve targets of a row of three buckets that all have the last bucket
    // as their home: they fill it and spill over into the first two.
    std::vector<similarity_pair> crowded;
    for (int j = 0; j < 5000 && crowded.size() < 12; j++)
        if (similarity_home(j, 3) == 2) crowded.push_back({1, j, 1.0f + (float)j});
    ASSERT_EQ(crowded.size(), 12u);
    // One pair per row up to a row of eight whose two buckets lie on both
    // sides of the first block's end, then one pair per row again.
    std::vector<similarity_pair> two_blocks;
    const int block = 1 << SIMILARITY_BLOCK_SHIFT;
    for (int i = 0; i < block + 40; i++)
        for (int j = 0; j < (i == block - 1 ? 8 : 1); j++)
            two_blocks.push_back({i, (i + j) % 8, 0.5f + (float)(j % 4)});
    const struct {
        const char *label;
        int rows, columns;
        std::vector<similarity_pair> pairs;
    } cases[] = {
        {"no pairs", 4, 6, {}},
        {"no rows", 0, 6, {}},
        {"values of 0 are pairs too", 2, 3, {{0, 2, 0.0f}, {1, 0, 0.0f}, {1, 0, 0.0f}}},
        {"every target of a row, twice", 2, 3000, full_row},
        {"targets crowding one bucket", 3, 5000, crowded},
        {"random, with repeats", 150, 300, random_pairs(rng, 150, 300, 6000)},
        {"more buckets than a block, a row across two blocks", block + 40, 8, two_blocks},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        expect_store_matches(c.rows, c.columns, c.pairs);
    }
}

// The lookup's masks (vector compares where the processor has them) equal
// the plain loop's on buckets of every fill, with the wanted target in any
// slot or none.
TEST(SimilarityStore, BucketMasksEqualThoseOfThePlainLoop) {
    std::mt19937 rng(17);
    int wrong = 0, hits = 0;
    for (int round = 0; round < 4000; round++) {
        similarity_bucket bucket;
        int filled = (int)(rng() % (SIMILARITY_BUCKET + 1));
        for (int k = 0; k < SIMILARITY_BUCKET; k++) {
            bucket.target[k] = k < filled ? (int)(rng() % 12) : -1;
            bucket.value[k] = k < filled ? 1.0f + (float)k : 0.0f;
        }
        std::shuffle(bucket.target, bucket.target + SIMILARITY_BUCKET, rng);
        int j = (int)(rng() % 16);
        unsigned hit = 0, empty = 0, plain_hit = 0, plain_empty = 0;
        similarity_bucket_masks(&bucket, j, &hit, &empty);
        similarity_bucket_masks_scalar(&bucket, j, &plain_hit, &plain_empty);
        wrong += hit != plain_hit || empty != plain_empty;
        hits += hit != 0;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(hits, 500);   // the wanted target was often in the bucket
}

TEST(SimilarityStore, ScaleDividesByTheLargestAndLeavesZerosAlone) {
    std::vector<similarity_pair> pairs = {{0, 0, 2.0f}, {0, 1, 8.0f}, {1, 1, 0.0f}};
    similarity *s = similarity_of(2, 2, pairs);
    similarity_scale_to_largest(s);
    EXPECT_EQ(similarity_get(s, 0, 0), 0.25f);
    EXPECT_EQ(similarity_get(s, 0, 1), 1.0f);
    EXPECT_EQ(similarity_get(s, 1, 1), 0.0f);
    EXPECT_EQ(s->largest, 1.0f);
    similarity_delete(s);
    std::vector<similarity_pair> zeros = {{0, 0, 0.0f}};
    s = similarity_of(1, 1, zeros);
    similarity_scale_to_largest(s);
    EXPECT_EQ(similarity_get(s, 0, 0), 0.0f);
    EXPECT_EQ(s->largest, 0.0f);
    similarity_delete(s);
}

// Each row is divided by its own largest value: the best target of every
// source vertex scores 1, a row of zeros and a row without pairs stay 0,
// and the rows with a pair above 0 are counted.
TEST(SimilarityStore, SourceScaleDividesEachRowByItsLargest) {
    std::vector<similarity_pair> pairs = {{0, 0, 0.02f}, {0, 3, 0.005f}, {0, 1, 0.01f},
                                          {2, 1, 0.0f},  {3, 2, 7.5f},   {3, 0, 3.0f},
                                          {3, 2, 1.5f}};
    similarity *s = similarity_of(5, 4, pairs);
    EXPECT_EQ(similarity_rows_with_pairs(s), 2);
    similarity_scale_apply(s, TARVO_SIMILARITY_SCALE_SOURCE);
    const struct { int i, j; float value; } want[] = {
        {0, 0, 1.0f}, {0, 3, 0.005f / 0.02f}, {0, 1, 0.01f / 0.02f}, {0, 2, 0.0f},
        {1, 0, 0.0f}, {2, 1, 0.0f},           {3, 2, 1.0f},          {3, 0, 3.0f / 7.5f},
        {4, 3, 0.0f},
    };
    for (const auto &w : want) EXPECT_EQ(similarity_get(s, w.i, w.j), w.value) << w.i << " " << w.j;
    EXPECT_EQ(s->largest, 1.0f);
    EXPECT_EQ(similarity_rows_with_pairs(s), 2);
    similarity_delete(s);
}

// The words of the scales, both ways; "none" leaves the values as given.
TEST(SimilarityStore, ScaleWordsAndTheScaleThatChangesNothing) {
    const char *words[] = {"none", "max", "source"};
    for (int k = 0; k < 3; k++) {
        EXPECT_STREQ(similarity_scale_label(k), words[k]);
        EXPECT_EQ(similarity_scale_parse(words[k]), k);
    }
    EXPECT_EQ(similarity_scale_label(3), nullptr);
    EXPECT_EQ(similarity_scale_label(-1), nullptr);
    for (const char *word : {"", "Source", "max ", "mean"}) EXPECT_EQ(similarity_scale_parse(word), -1);
    std::vector<similarity_pair> pairs = {{0, 0, 0.25f}, {1, 1, 4.0f}};
    similarity *s = similarity_of(2, 2, pairs);
    similarity_scale_apply(s, TARVO_SIMILARITY_SCALE_NONE);
    EXPECT_EQ(similarity_get(s, 0, 0), 0.25f);
    EXPECT_EQ(similarity_get(s, 1, 1), 4.0f);
    similarity_delete(s);
}

/* ---- The reader ------------------------------------------------------------ */

// A sorted network holding the names, numbered in the order given.
graph *make_graph(const std::vector<std::string> &names) {
    graph *g = graph_malloc();
    vertex **by_number = graph_vertex_malloc(g, (int)names.size());
    for (size_t i = 0; i < names.size(); i++) {
        by_number[i] = vertex_malloc(names[i].c_str(), (int)i);
        g->vertices_by_name[i] = by_number[i];
    }
    graph_sort_vertices(g);
    return g;
}

struct ReadCall {
    const char *path;
    const graph *source, *target;
    int column;
    similarity *result;
    bool skip_header = false;
};

void read_call(void *arg) {
    ReadCall *c = (ReadCall *)arg;
    c->result = similarity_read(c->path, c->source, c->target, c->column, c->skip_header);
}

std::string report(const std::string &path, int pairs, int skipped, const std::string &largest) {
    std::string line = "Similarity file " + path + " read. " + std::to_string(pairs) +
                       " pairs used, " + std::to_string(skipped) +
                       " lines skipped for unknown names, largest value " + largest + ".\n";
    if (pairs == 0)
        line += "Note: no line of similarity file " + path +
                " names a vertex of Network 1 and then one of Network 2; every node score is 0.\n";
    return line;
}

TEST(SimilarityRead, KeepsThePairsOfTheNetworksAndReportsThem) {
    // Source names b a c and target names z x y w, numbered in that order,
    // so that name order and numbers disagree.
    graph *source = make_graph({"b", "a", "c"});
    graph *target = make_graph({"z", "x", "y", "w"});
    const std::string padded = "a x 0.5" + std::string(3000, ' ') + "ignored\n";
    const struct {
        const char *label;
        std::string content;
        int column;
        std::map<std::string, float> want;   // "source target" -> value; others 0
        int pairs, skipped;
        std::string largest;
        bool skip_header = false;
    } cases[] = {
        {"missing pairs are 0, further fields ignored", "a x 0.5 more\nb,y,2\n", 3,
         {{"a x", 0.5f}, {"b y", 2.0f}}, 2, 0, "2"},
        {"unknown names skipped and counted", "a x 1\nq x 5\na q 5\nx a 5\na x2 3\n", 3,
         {{"a x", 1.0f}}, 1, 4, "1"},
        {"header, comments and blank lines",
         "# made by hand\n  \t# indented\n\nquery\tsubject\tscore\n\na\tx\t0.25\n \t\n"
         "b\ty\t1e-3\n",
         3,
         {{"a x", 0.25f}, {"b y", 1e-3f}}, 2, 0, "0.25"},
        {"column 12 of a BLAST-like tabular line",
         "# Fields: query id, subject id, % identity, ..., evalue, bit score\n"
         "a\tx\t45.5\t230\t120\t3\t10\t240\t15\t245\t1e-30\t180.5\n"
         "c\tw\t99.0\t50\t0\t0\t1\t50\t1\t50\t2e-20\t97.1\n", 12,
         {{"a x", 180.5f}, {"c w", 97.1f}}, 2, 0, "180.5"},
        {"a pair twice keeps the larger value", "a,x,0.5\na,x,0.9\nb,y,0.7\nb,y,0.2\n", 3,
         {{"a x", 0.9f}, {"b y", 0.7f}}, 2, 0, "0.9"},
        {"double quotes, commas, blanks and CRLF", "\"a\",\"x\",\"0.5\"\r\nb, y ,0.75\r\n", 3,
         {{"a x", 0.5f}, {"b y", 0.75f}}, 2, 0, "0.75"},
        {"a line longer than any buffer", padded + "b y 1\n", 3, {{"a x", 0.5f}, {"b y", 1.0f}},
         2, 0, "1"},
        {"last line without a line end", "c z 3", 3, {{"c z", 3.0f}}, 1, 0, "3"},
        {"minus zero is zero", "a x -0\n", 3, {{"a x", 0.0f}}, 1, 0, "0"},
        {"empty file", "", 3, {}, 0, 0, "0"},
        {"only comments and unknown names", "# nothing\nq r 1\n", 3, {}, 0, 1, "0"},
        {"gzip data", gzip_bytes("a x 0.5\nb y 2\n"), 3, {{"a x", 0.5f}, {"b y", 2.0f}}, 2, 0, "2"},
        {"CR line ends and a byte-order mark", "\xef\xbb\xbf" "a x 0.5\rb y 2\r", 3,
         {{"a x", 0.5f}, {"b y", 2.0f}}, 2, 0, "2"},
        // with --header the first line that is not a comment goes, number or not
        {"a header skipped on request", "# made by hand\na x 0.5\nb y 2\n", 3, {{"b y", 2.0f}}, 1, 0, "2", true},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = dir.file("sim.txt");
        write_file(path, c.content);
        ReadCall call{path.c_str(), source, target, c.column, nullptr, c.skip_header};
        std::string out = capture_stdout(read_call, &call);
        ASSERT_NE(call.result, nullptr);
        EXPECT_EQ(out, report(path, c.pairs, c.skipped, c.largest));
        EXPECT_EQ(call.result->pair_count, c.pairs);
        for (const char *s : {"b", "a", "c"})
            for (const char *t : {"z", "x", "y", "w"}) {
                auto it = c.want.find(std::string(s) + " " + t);
                float got = similarity_get(call.result, graph_find_vertex_number(source, s),
                                           graph_find_vertex_number(target, t));
                EXPECT_EQ(got, it == c.want.end() ? 0.0f : it->second) << s << " " << t;
                EXPECT_FALSE(std::signbit(got)) << s << " " << t;
            }
        similarity_delete(call.result);
    }
    graph_delete(source);
    graph_delete(target);
}

// Lines with a tab between their fields are split at tabs alone, so names
// with blanks can be given; other lines still split at blanks and commas.
TEST(SimilarityRead, TabbedLinesKeepNamesWithBlanks) {
    graph *source = make_graph({"protein A", "p2"});
    graph *target = make_graph({"protein B", "q 2"});
    TempDir dir;
    std::string path = dir.file("sim.txt");
    write_file(path,
               "query\tsubject\tbits\n"
               "protein A\tprotein B\t0.5\n"
               " \"p2\" \t q 2 \t 0.25 \n"     // blanks and quotes around the fields
               "p2\t\tprotein B\t\t0.75\n"     // empty fields are no fields
               "p2,q 2,1\n");                  // no tab: p2, q and 2, q unknown
    ReadCall call{path.c_str(), source, target, 3, nullptr};
    std::string out = capture_stdout(read_call, &call);
    ASSERT_NE(call.result, nullptr);
    EXPECT_EQ(out, report(path, 3, 1, "0.75"));
    const int a = graph_find_vertex_number(source, "protein A");
    const int p2 = graph_find_vertex_number(source, "p2");
    const int b = graph_find_vertex_number(target, "protein B");
    const int q2 = graph_find_vertex_number(target, "q 2");
    EXPECT_EQ(similarity_get(call.result, a, b), 0.5f);
    EXPECT_EQ(similarity_get(call.result, a, q2), 0.0f);
    EXPECT_EQ(similarity_get(call.result, p2, q2), 0.25f);
    EXPECT_EQ(similarity_get(call.result, p2, b), 0.75f);
    similarity_delete(call.result);
    graph_delete(source);
    graph_delete(target);
}

/* ---- The program ----------------------------------------------------------- */

using Args = std::vector<std::string>;

// The bytes of a literal, NUL bytes included.
template <size_t N>
std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

Args operator+(Args a, const Args &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Two random networks as edge lists, g.txt (source) and h.txt (target),
// every vertex on at least one edge; vertex names are s<k> and t<k>.
struct Networks {
    std::vector<std::string> source, target;
    std::string source_text, target_text;
};

Networks random_networks(std::mt19937 &rng, int n_g, int n_h, int extra_edges) {
    Networks w;
    for (int k = 0; k < n_g; k++) w.source.push_back("s" + std::to_string(k));
    for (int k = 0; k < n_h; k++) w.target.push_back("t" + std::to_string(k));
    auto text = [&](const std::vector<std::string> &names) {
        std::string s;
        int n = (int)names.size();
        for (int k = 0; k + 1 < n; k += 2) s += names[k] + " " + names[k + 1] + "\n";
        if (n % 2) s += names[n - 1] + " " + names[0] + "\n";
        for (int e = 0; e < extra_edges; e++) {
            int u = (int)(rng() % n), v = (int)(rng() % n);
            if (u != v) s += names[u] + " " + names[v] + "\n";
        }
        return s;
    };
    w.source_text = text(w.source);
    w.target_text = text(w.target);
    return w;
}

// A random alignment file: every source vertex to a distinct target vertex.
std::string random_alignment(std::mt19937 &rng, const Networks &w) {
    std::vector<std::string> images = w.target;
    std::shuffle(images.begin(), images.end(), rng);
    std::string s;
    for (size_t k = 0; k < w.source.size(); k++) s += w.source[k] + " " + images[k] + "\n";
    return s;
}

std::map<std::string, std::string> read_alignment(const std::string &text) {
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string a, b;
    while (in >> a >> b) m[a] = b;
    return m;
}

// The value of a key in a statistics block, as a number.
double stat(const std::string &block, const std::string &key) {
    std::smatch m;
    std::regex line("(^|\n)" + key + " ([^\n]*)\n");
    return std::regex_search(block, m, line) ? atof(std::string(m[2]).c_str()) : NAN;
}

const Args kFiles = {"-G", "g.txt", "-H", "h.txt", "-o", "run", "-m", "S3"};

struct RunDir {
    TempDir dir;
    explicit RunDir(const Networks &w) {
        write_file(dir.file("g.txt"), w.source_text);
        write_file(dir.file("h.txt"), w.target_text);
    }
    RunResult run(const Args &args) const { return run_tarvo(kFiles + args, dir.path); }
    std::string read(const std::string &name) const { return read_file(dir.file(name)); }
    void put(const std::string &name, const std::string &content) const {
        write_file(dir.file(name), content);
    }
};

TEST(SimilarityProgram, BadFilesAreRefusedWithTheLineAndNothingIsWritten) {
    std::mt19937 rng(5);
    Networks w = random_networks(rng, 3, 4, 0);   // s0 s1 s2 and t0 .. t3
    const std::string loaded =
        "Graph g.txt read. 3 vertices, 2 edges.\nGraph h.txt read. 4 vertices, 2 edges.\n";
    const struct {
        const char *label;
        std::string content;
        Args extra;
        std::string err;
    } cases[] = {
        {"negative value", "s0 t0 0.5\ns1 t1 -0.5\n", {},
         "Disallowed negative number in matrix file (line = 2): sim.txt"},
        {"negative value on a line of unknown names", "q r -1\n", {},
         "Disallowed negative number in matrix file (line = 1): sim.txt"},
        {"nan", "s0 t0 nan\n", {},
         "Disallowed non-finite number in matrix file (line = 1): sim.txt"},
        {"infinity", "# c\ns0 t0 -inf\n", {},
         "Disallowed non-finite number in matrix file (line = 2): sim.txt"},
        {"too large for a float", "s0 t0 1e39\n", {},
         "Disallowed non-finite number in matrix file (line = 1): sim.txt"},
        {"no number after the first line", "s0 t0 0.5\ns1 t1 high\n", {},
         "Error in matrix file (line = 2): sim.txt"},
        {"a second header", "query subject score\nquery subject score\n", {},
         "Error in matrix file (line = 2): sim.txt"},
        {"number with trailing characters", "s0 t0 0.5\ns1 t1 0.5x\n", {},
         "Error in matrix file (line = 2): sim.txt"},
        {"fewer fields than the value column", "s0 t0\n", {},
         "Error in matrix file (line = 1): sim.txt"},
        {"no field 4", "s0 t0 1\n", {"--similarity-column", "4"},
         "Error in matrix file (line = 1): sim.txt"},
        {"NUL byte in a value", bytes("s0 t0 0.5\ns1 t1 0.5\0 junk\n"), {},
         "Error reading matrix file: sim.txt\nline 2: a NUL byte: this is no text file"},
        {"NUL byte starting a line", bytes("s0 t0 0.5\n\0s1 t1 1\ns2 t2 1\n"), {},
         "Error reading matrix file: sim.txt\nline 2: a NUL byte: this is no text file"},
        {"damaged gzip data", bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xff\xff\xff\xff"), {},
         "Error reading matrix file: sim.txt\nline 1: gzip data: invalid block type"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        RunDir d(w);
        d.put("sim.txt", c.content);
        RunResult r = d.run(Args{"-p", "2", "-n", "1", "--similarity", "sim.txt"} + c.extra);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, loaded);
        EXPECT_EQ(r.err, c.err + "\n");
        EXPECT_FALSE(file_present(d.dir.file("run_final_stats.txt")));
    }
    RunDir d(w);
    ASSERT_EQ(mkdir(d.dir.file("folder").c_str(), 0700), 0);
    const struct {
        const char *path;
        std::string err;
    } unreadable[] = {{"none.txt", "Error opening matrix file: none.txt"},
                      {"folder", "Error reading matrix file: folder\nline 1: read error: Is a directory"}};
    for (const auto &c : unreadable) {
        RunResult r = d.run({"-p", "2", "-n", "1", "--similarity", c.path});
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_EQ(r.out, loaded) << c.path;
        EXPECT_EQ(r.err, c.err + "\n");
    }
}

// A sparse file for the networks as a user might have it: a header, a
// comment, values for a share of the pairs in random order, some pairs a
// second time with another value, and lines naming vertices of neither
// network. Returns the text; *want gets the largest value of each pair.
struct SparseFile {
    std::string text;
    std::map<std::pair<std::string, std::string>, float> want;
    int unknown_lines = 0;
    float largest = 0.0f;
};

SparseFile random_sparse_file(std::mt19937 &rng, const Networks &w, double share) {
    SparseFile f;
    std::vector<std::string> lines;
    for (const std::string &s : w.source)
        for (const std::string &t : w.target) {
            if (rng() % 1000 >= share * 1000) continue;
            for (int times = rng() % 5 == 0 ? 2 : 1; times > 0; times--) {
                char value[32];
                snprintf(value, sizeof value, "%.1f", (double)(rng() % 100000) / 100);
                lines.push_back(s + "\t" + t + "\t" + value);
                float v = strtof(value, nullptr);
                float &kept = f.want[{s, t}];
                kept = std::max(kept, v);
                f.largest = std::max(f.largest, v);
            }
        }
    for (int k = 0; k < 7; k++) {
        lines.push_back("u" + std::to_string(k) + "\t" + w.target[k % w.target.size()] + "\t5.0");
        lines.push_back(w.source[k % w.source.size()] + "\tu" + std::to_string(k) + "\t5.0");
        f.unknown_lines += 2;
    }
    std::shuffle(lines.begin(), lines.end(), rng);
    f.text = "query\tsubject\tbitscore\n# similarity of the test networks\n";
    for (const std::string &line : lines) f.text += line + "\n";
    return f;
}

std::string g_format(float v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%g", (double)v);
    return buf;
}

// A search on a random sparse file, under each scale: the statistics of the
// final alignment must agree with a count straight from the file and the
// alignment, and so must the notes on standard error (pairs used, source
// vertices with a listed partner, aligned pairs with a similarity) and the
// run record's line.
TEST(SimilarityProgram, NodeScoreOfTheResultIsTheMeanOfItsPairsInTheFile) {
    for (const char *scale : {"", "max", "source"}) {
        SCOPED_TRACE(scale[0] ? std::string("--similarity-scale ") + scale : "values as given");
        bool by_source = strcmp(scale, "source") == 0;
        std::mt19937 rng(by_source ? 79 : scale[0] ? 77 : 78);
        Networks w = random_networks(rng, 30, 36, 40);
        // sparse enough under the source scale that some source vertices list none
        SparseFile f = random_sparse_file(rng, w, by_source ? 0.05 : 0.3);
        RunDir d(w);
        d.put("sim.txt", f.text);
        Args extra = {"-p", "8", "-n", "6", "-t", "3", "-a", "0.5", "--similarity", "sim.txt"};
        if (scale[0]) extra = extra + Args{"--similarity-scale", scale};
        RunResult r = d.run(extra);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string line = "Similarity file sim.txt read. " + std::to_string(f.want.size()) +
                           " pairs used, " + std::to_string(f.unknown_lines) +
                           " lines skipped for unknown names, largest value " +
                           g_format(f.largest) + ".\n";
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        // The largest value of each source vertex, and the vertices with one above 0.
        std::map<std::string, float> row_largest;
        for (const auto &kv : f.want)
            row_largest[kv.first.first] = std::max(row_largest[kv.first.first], kv.second);
        int listed = 0;
        for (const auto &kv : row_largest) listed += kv.second > 0.0f;
        std::map<std::string, std::string> map = read_alignment(d.read("run_final_alignment.txt"));
        ASSERT_EQ(map.size(), w.source.size());
        double sum = 0;
        int similar = 0;
        for (const auto &kv : map) {
            auto it = f.want.find({kv.first, kv.second});
            double value = it == f.want.end() ? 0.0 : it->second;
            similar += value > 0.0;
            if (strcmp(scale, "max") == 0) value /= f.largest;
            if (by_source && value > 0.0) value /= row_largest[kv.first];
            sum += value;
        }
        double node = sum / (double)w.source.size();
        std::string block = d.read("run_final_stats.txt");
        // float sums of a few dozen values, printed with six decimals
        double tolerance = 1e-5 * std::max(1.0, node) + 1e-6;
        EXPECT_NEAR(stat(block, "node_score"), node, tolerance);
        EXPECT_NEAR(stat(block, "score"), 0.5 * stat(block, "S3_score") + 0.5 * node, tolerance);
        const std::string n_g = std::to_string(w.source.size());
        EXPECT_EQ(r.err, "Similarity file sim.txt: " + std::to_string(f.want.size()) +
                             " pairs used; " + std::to_string(listed) + " of " + n_g +
                             " source vertices have a listed partner; scale " +
                             (scale[0] ? scale : "none") + ".\nAligned pairs with a similarity: " +
                             std::to_string(similar) + " of " + n_g + " (" +
                             std::to_string(listed) + " source vertices have a listed partner).\n");
        EXPECT_NE(d.read("run_run.txt").find("\naligned_pairs_with_similarity = " +
                                             std::to_string(similar) + " of " + n_g + "\n"),
                  std::string::npos);
    }
}

// A file without a pair of the networks (empty, or naming other proteins
// only) runs with node scores of 0, and says so.
TEST(SimilarityProgram, FileWithoutPairsRunsWithNodeScoresOfZeroAndANote) {
    std::mt19937 rng(41);
    Networks w = random_networks(rng, 10, 12, 10);
    for (const char *content : {"", "# nothing\nquery subject score\nu1 t1 5\ns1 u2 5\n"}) {
        SCOPED_TRACE(content);
        RunDir d(w);
        d.put("sim.txt", content);
        RunResult r = d.run({"-p", "4", "-n", "2", "-a", "0.25", "--similarity", "sim.txt"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string skipped = content[0] ? "2" : "0";
        EXPECT_NE(r.out.find("\nSimilarity file sim.txt read. 0 pairs used, " + skipped +
                             " lines skipped for unknown names, largest value 0.\nNote: no line "
                             "of similarity file sim.txt names a vertex of Network 1 and then one "
                             "of Network 2; every node score is 0.\n"),
                  std::string::npos)
            << r.out;
        std::string block = d.read("run_final_stats.txt");
        EXPECT_EQ(stat(block, "node_score"), 0.0);
        EXPECT_NEAR(stat(block, "score"), 0.25 * stat(block, "S3_score"), 1e-6);
    }
}

// A seeded --similarity run stopped after its first generation and resumed
// writes the files of a run that never stopped; its checkpoint refuses a
// resume with another scale or with a similarity file whose content changed.
TEST(SimilarityProgram, ResumedRunEqualsTheWholeOneAndChecksTheFile) {
    std::mt19937 rng(23);
    Networks w = random_networks(rng, 30, 36, 40);
    SparseFile f = random_sparse_file(rng, w, 0.3);
    const Args base = {"-p", "12", "-n", "6", "-f", "3", "-a", "0.5", "--similarity", "sim.txt",
                       "--similarity-scale", "max", "--seed", "3"};
    // The files a run leaves, but its run record and parameter file, which
    // describe the process rather than the result.
    auto results = [](const RunDir &d) {
        std::map<std::string, std::string> files = directory_files(d.dir.path);
        files.erase("run_run.txt");
        files.erase("run_params.txt");
        return files;
    };
    RunDir whole(w);
    whole.put("sim.txt", f.text);
    ASSERT_EQ(whole.run(base).status, 0);
    RunDir d(w);
    d.put("sim.txt", f.text);
    RunResult r = d.run(base + Args{"--time-limit", "0.000001"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string checkpoint = d.read("run_checkpoint");
    ASSERT_NE(checkpoint.find("\ngeneration 1\n"), std::string::npos);

    d.put("c.ck", checkpoint);
    r = d.run(base + Args{"--similarity-scale", "none", "-o", "x", "--resume", "c.ck"});
    EXPECT_EQ(r.status, 1);
    // The note of the file read comes first, then the refusal.
    const std::string note = "Similarity file sim.txt: " + std::to_string(f.want.size()) +
                             " pairs used; 30 of 30 source vertices have a listed partner; scale ";
    EXPECT_EQ(r.err, note + "none.\nCheckpoint was made with --similarity-scale max, this run has "
                     "--similarity-scale none\n");
    d.put("sim.txt", f.text + w.source[0] + "\t" + w.target[0] + "\t7\n");
    r = d.run(base + Args{"-o", "x", "--resume", "c.ck"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("max.\nCheckpoint was made with other contents of --similarity sim.txt ("),
              note.size())
        << r.err;
    EXPECT_FALSE(file_present(d.dir.file("x_final_stats.txt")));
    d.put("sim.txt", f.text);
    std::remove(d.dir.file("c.ck").c_str());

    r = d.run(base + Args{"-t", "3", "--resume", "run_checkpoint"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(results(d), results(whole));
}

// -d with a .csv file that gives every pair, and --similarity with the same
// pairs less those of value 0, score the same alignments the same.
TEST(SimilarityProgram, SameScoresAsTheFullCsvFileOfTheSamePairs) {
    std::mt19937 rng(91);
    Networks w = random_networks(rng, 14, 17, 20);
    std::string csv, sparse = "# the non-zero pairs only\n";
    for (const std::string &s : w.source)
        for (const std::string &t : w.target) {
            int hundredths = rng() % 3 == 0 ? (int)(rng() % 100) : 0;
            char value[16];
            snprintf(value, sizeof value, "%d.%02d", hundredths / 100, hundredths % 100);
            csv += s + "," + t + "," + value + "\n";
            if (hundredths > 0)
                sparse += t == w.target[0] ? "\"" + s + "\" \"" + t + "\" " + value + "\n"
                                           : s + " " + t + " " + value + "\n";
        }
    RunDir d(w);
    d.put("full.csv", csv);
    d.put("sparse.txt", sparse);
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE("alignment " + std::to_string(k));
        d.put("a.txt", random_alignment(rng, w));
        d.put("list.txt", "a.txt\n");
        Args common = {"-i", "list.txt", "-p", "1", "-n", "0", "-a", "0.4"};
        RunResult dense = d.run(common + Args{"-d", "full.csv"});
        ASSERT_EQ(dense.status, 0) << dense.err;
        std::string dense_stats = d.read("run_final_stats.txt");
        RunResult sparse_run = d.run(common + Args{"--similarity", "sparse.txt"});
        ASSERT_EQ(sparse_run.status, 0) << sparse_run.err;
        EXPECT_EQ(d.read("run_final_stats.txt"), dense_stats);
        EXPECT_GT(stat(dense_stats, "node_score"), 0.0);
    }
}

// The example pair's sparse file fits every format of the networks.
TEST(SimilarityProgram, ExampleFileIsReadWithAnyNetworkFormat) {
    const std::string examples = TARVO_EXAMPLES;
    const std::string file = examples + "/similarity_pairs.txt";
    for (const char *format : {".gw", ".sif", ".txt"}) {
        SCOPED_TRACE(format);
        TempDir dir;
        RunResult r = run_tarvo({"-G", examples + "/network1" + format, "-H",
                                 examples + "/network2" + format, "-o", "out", "-m", "S3", "-p",
                                 "2", "-n", "1", "-a", "0.5", "--similarity", file},
                                dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\nSimilarity file " + file +
                             " read. 2834 pairs used, 12 lines skipped for unknown names, "
                             "largest value 1.\ngeneration final\n"),
                  std::string::npos)
            << r.out;
    }
}

}  // namespace
