// Tests of the scoring configuration and the two node comparison readers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/graph.h"
#include "score/carrier.h"
#include "score/matrix_read.h"
#include "test_support.h"

namespace {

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

// A network of n vertices whose names are already in sorted (descending)
// order, so that building it stays linear.
graph *make_large_graph(int n) {
    std::vector<std::string> names;
    char name[32];
    for (int i = 0; i < n; i++) {
        snprintf(name, sizeof name, "v%07d", n - i);
        names.push_back(name);
    }
    return make_graph(names);
}

// Regular expression that matches exactly the message and its line end.
// The message with the path at its "@", or behind it when it has none.
std::string with_path(const std::string &message, const std::string &path) {
    size_t at = message.find('@');
    if (at == std::string::npos) return message + path;
    return message.substr(0, at) + path + message.substr(at + 1);
}

std::string exact(const std::string &message) {
    std::string re = "^";
    for (char c : message + "\n") {
        if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos) re += '\\';
        re += c;
    }
    return re + "$";
}

std::vector<float> as_vector(const float *m, int count) { return std::vector<float>(m, m + count); }

// Source vertices b (0), a (1); target vertices z (0), x (1), y (2). Names
// and numbers disagree in order, so a reader that confuses the index in the
// name order with the vertex number stores values in the wrong place.
class CarrierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The death-test child forks where the statement runs, so it sees the
        // parent's temporary files and reports the same paths.
        GTEST_FLAG_SET(death_test_style, "fast");
        source = make_graph({"b", "a"});
        target = make_graph({"z", "x", "y"});
    }
    void TearDown() override {
        graph_delete(source);
        graph_delete(target);
    }
    std::string put(const std::string &name, const std::string &content) {
        std::string path = dir.file(name);
        write_file(path, content);
        return path;
    }
    TempDir dir;
    graph *source = nullptr;
    graph *target = nullptr;
};

// Row b: z x y, row a: z x y, as in the dense example.
const std::vector<float> kExample = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
const std::string kPairs = "a,x,0.5\nb,y,0.3\nb,z,0.1\na,z,0.4\nb,x,0.2\na,y,0.6\n";
const std::string kDense = "2 3\n0.1 0.2 0.3\n0.4 0.5 0.6\n";

struct ReadCase {
    const char *label;
    std::string content;
    std::vector<float> expected;
};

struct FailCase {
    const char *label;
    std::string content;
    std::string message;   // the file name follows it
};

TEST_F(CarrierTest, WithoutFileNoNodeScore) {
    carrier *c = carrier_create(source, target, 2, 0.25f, nullptr);
    EXPECT_EQ(c->edge_measure, 2);
    EXPECT_EQ(c->alpha, 0.25f);
    EXPECT_EQ(c->use_node_score, 0);
    EXPECT_EQ(c->node_similarity, nullptr);
    carrier_delete(c);
}

// Only the exact ending ".csv" selects the name/name/value reader; each file
// holds content that only its expected reader accepts.
TEST_F(CarrierTest, ReaderChosenByExactCsvEnding) {
    const struct {
        const char *name;
        bool pairs;
    } cases[] = {{"m.csv", true},      {".csv", true}, {"m.CSV", false},
                 {"m.csv.txt", false}, {"csv", false}, {"m.cs", false}};
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);   // names are passed as given
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        write_file(tc.name, tc.pairs ? kPairs : kDense);
        carrier *c = carrier_create(source, target, 1, 0.5f, tc.name);
        EXPECT_EQ(c->use_node_score, 1);
        EXPECT_EQ(c->edge_measure, 1);
        EXPECT_EQ(c->alpha, 0.5f);
        ASSERT_NE(c->node_similarity, nullptr);
        EXPECT_EQ(as_vector(c->node_similarity, 6), kExample);
        carrier_delete(c);
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(CarrierTest, PairsReadIntoFullMatrix) {
    // lines of 1022, 1023 and 1024 bytes before the line feed (the old
    // pieces held 1023), and of 100 KB; fields after the value are ignored
    auto padded = [](const std::string &line, size_t length) {
        std::string s = line + ",";
        s.resize(length, 'p');
        return s + "\n";
    };
    std::vector<float> later = kExample;
    later[4] = 0.9f;
    std::vector<float> zero = kExample;
    zero[4] = 0.0f;
    zero[0] = 1e-3f;
    const ReadCase cases[] = {
        {"commas, any order", kPairs, kExample},
        {"blanks, tabs, CRLF", "a x 0.5\r\nb\ty\t0.3\r\n  b z\t 0.1\r\na z 0.4\r\nb x 0.2\r\na y 0.6\r\n",
         kExample},
        {"double quotes", "\"a\",\"x\",\"0.5\"\n\"b\" \"y\" \"0.3\"\r\nb,z,0.1\na,z,0.4\nb,x,0.2\na,y,0.6\n",
         kExample},
        {"later line wins", kPairs + "a,x,0.9\n", later},
        {"zero, exponent, extra fields, no final line end",
         "a,x,0\nb,y,0.3\nb,z,1e-3,more words\na,z,0.4 x\nb,x,0.2\na,y,0.6", zero},
        {"long lines read whole",
         padded("b,z,0.1", 1022) + padded("b,x,0.2", 1023) + padded("a,x,0.5", 1024) +
             padded("b,y,0.3", 100000) + "a,z,0.4\na,y,0.6\n",
         kExample},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.label);
        float *m = matrix_read_csv(put("m.csv", tc.content).c_str(), source, target);
        EXPECT_EQ(as_vector(m, 6), tc.expected);
        free(m);
    }
}

TEST_F(CarrierTest, PairsRefused) {
    const std::string five = kPairs.substr(0, kPairs.rfind("a,y"));
    const char *unknown1 = "Unknown vertex name in matrix file (line = 1): ";
    const char *unknown2 = "Unknown vertex name in matrix file (line = 2): ";
    const char *bad1 = "Error in matrix file (line = 1): ";
    const char *infinite1 = "Disallowed non-finite number in matrix file (line = 1): ";
    const FailCase cases[] = {
        {"missing pair", five, "Need 6 = 2*3 elements in matrix file: "},
        {"header line", "source,target,score\n" + kPairs, unknown1},
        {"two fields: no value", "a,x,0.5\nb,y\n", "Error in matrix file (line = 2): "},
        {"two fields, CRLF: no value", "a,x,0.5\r\nb,y\r\n", "Error in matrix file (line = 2): "},
        {"blank line", "a,x,0.5\n\nb,y,0.3\n", unknown2},
        {"blank line at the end", kPairs + "\n", "Unknown vertex name in matrix file (line = 7): "},
        {"source name from the target network", "x,a,0.5\n", unknown1},
        {"name not in the network", "a,w,0.5\n", unknown1},
        {"one name only", "a\n", unknown1},
        // a long line is one line: what stands behind its 1023rd byte is no
        // record of its own
        {"second record inside a long line",
         kPairs.substr(0, kPairs.find("b,y")) + "a,y,0.6" + std::string(1016, ' ') + "b,y,0.3\n" +
             kPairs.substr(kPairs.find("b,y") + 8),
         "Need 6 = 2*3 elements in matrix file: "},
        {"no value", "a,x,\r\n", bad1},
        {"only delimiters after the names", "a x \"\" ,\n", bad1},
        {"trailing garbage", "a,x,0.5abc\n", bad1},
        {"not a number", "a,x,abc\n", bad1},
        {"negative", "a,x,0.5\nb,y,-0.5\n", "Disallowed negative number in matrix file (line = 2): "},
        {"nan", "a,x,nan\n", infinite1},
        {"inf", "a,x,inf\n", infinite1},
        {"minus infinity", "a,x,-INF\n", infinite1},
        {"overflow", "a,x,1e39\n", infinite1},
        // a NUL byte is no text: the value would pass for 0.5
        {"NUL inside the value", kPairs + std::string("a,x,0.5\0abc\n", 12),
         "Error reading matrix file: @\nline 7: a NUL byte: this is no text file"},
        {"NUL after the value", std::string("a,x,0.5 \0\n", 10) + kPairs,
         "Error reading matrix file: @\nline 1: a NUL byte: this is no text file"},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.label);
        std::string path = put("m.csv", tc.content);
        EXPECT_FAILURE(matrix_read_csv(path.c_str(), source, target), exact(with_path(tc.message, path)));
    }
}

TEST_F(CarrierTest, DenseRead) {
    std::vector<float> zero = kExample;
    zero[0] = 0.0f;
    zero[1] = 1e-3f;
    zero[5] = 6.0f;
    // The values are read from the bytes, whatever the lines: a number ends
    // at the first byte that cannot go on with it, and the next may start
    // right there ("1e+2.5" is 100, then .5; "1e" is 1).
    const std::vector<float> run_together = {100.0f, 0.5f, 0.5f, 1.0f, 0.5f, 5.0f};
    // A value across the end of the 128 KiB block in which the file is read
    // (its first byte the block's last), and one line of 1.2 MB without a
    // final line feed.
    const size_t block = (size_t)1 << 17;
    std::string across = "2 3\n" + std::string(block - 5, ' ') + "0.1 0.2 0.3\n0.4 0.5 0.6\n";
    std::string long_line = "2 3";
    for (const char *v : {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6"})
        long_line += std::string(200000, ' ') + v;
    const ReadCase cases[] = {
        {"example", kDense, kExample},
        {"any white space", "  2\t3\n\n0.1 0.2\t0.3 0.4\r\n0.5\n\n0.6", kExample},
        {"zero and exponent", "2 3 0 1e-3 0.3 0.4 0.5 6\n", zero},
        {"numbers run together, hexadecimal, cut exponents", "2 3 1e+2.5 0x1p-1 1e 0X.8 5.",
         run_together},
        {"a value across the read block's end", across, kExample},
        {"a line longer than the read block", long_line, kExample},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.label);
        float *m = matrix_read(put("m.txt", tc.content).c_str(), 2, 3);
        EXPECT_EQ(as_vector(m, 6), tc.expected);
        free(m);
    }
}

TEST_F(CarrierTest, DenseRefused) {
    const char *need = "Need 6 = 2*3 elements in matrix file: ";
    const char *header = "Error reading matrix file: ";
    const char *negative = "Disallowed negative number in matrix file: ";
    const char *infinite = "Disallowed non-finite number in matrix file: ";
    const FailCase cases[] = {
        {"shape differs", "3 2\n0.1 0.2 0.3\n0.4 0.5 0.6\n",
         "Need 6 = 2x3, not 3x2, elements in matrix file: "},
        {"empty file", "", header},
        {"header with one number", "2\n", header},
        {"header not a number", "x 3\n0.1\n", header},
        {"one value too many", kDense + "0.7\n", need},
        {"one value too few", "2 3\n0.1 0.2 0.3\n0.4 0.5\n", need},
        {"x as the first value", "2 3\nx 0.2 0.3\n0.4 0.5 0.6\n", "Error (i = 0) reading matrix file: "},
        {"x as the fourth value", "2 3\n0.1 0.2 0.3\nx 0.5 0.6\n", "Error (i = 3) reading matrix file: "},
        {"x after the last value", kDense + "x\n", "Error (i = 6) reading matrix file: "},
        {"negative", "2 3\n0.1 -0.2 0.3\n0.4 0.5 0.6\n", negative},
        {"negative after the last value", kDense + "-1\n", negative},
        {"nan", "2 3\n0.1 nan 0.3\n0.4 0.5 0.6\n", infinite},
        {"inf", "2 3\n0.1 0.2 0.3\n0.4 0.5 inf\n", infinite},
        {"overflow", "2 3\n1e39 0.2 0.3\n0.4 0.5 0.6\n", infinite},
        {"infinity", "2 3\n0.1 0.2 0.3\n0.4 0.5 infinity\n", infinite},
        {"letters after the last value", "2 3\n0.1 0.2 0.3\n0.4 0.5 6ergs\n",
         "Error (i = 6) reading matrix file: "},
        {"a word cut short", "2 3\n0.1 infin 0.3\n0.4 0.5 0.6\n", "Error (i = 1) reading matrix file: "},
        {"0x alone", "2 3\n0x 0.2 0.3\n0.4 0.5 0.6\n", "Error (i = 0) reading matrix file: "},
        {"a lone sign at the end", kDense + "-", "Error (i = 6) reading matrix file: "},
        {"a NUL byte after a value", std::string("2 3\n0.1\0 0.2 0.3\n0.4 0.5 0.6\n", 29),
         "Error reading matrix file: @\nline 2: a NUL byte: this is no text file"},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.label);
        std::string path = put("m.txt", tc.content);
        EXPECT_FAILURE(matrix_read(path.c_str(), 2, 3), exact(with_path(tc.message, path)));
    }
}

TEST_F(CarrierTest, FilesThatCannotBeRead) {
    std::string missing = dir.file("missing.csv");
    EXPECT_FAILURE(carrier_create(source, target, 0, 1.0f, missing.c_str()), exact("Error opening matrix file: " + missing));
    missing = dir.file("missing.txt");
    EXPECT_FAILURE(carrier_create(source, target, 0, 1.0f, missing.c_str()), exact("Error opening matrix file: " + missing));
    // A directory opens but cannot be read: no end of file, a read error.
    for (const char *name : {"d.csv", "d.txt"}) {
        std::string path = dir.file(name);
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        EXPECT_FAILURE(carrier_create(source, target, 0, 1.0f, path.c_str()),
                       exact("Error reading matrix file: " + path + "\nline 1: read error: Is a directory"));
    }
}

// The entry count is an int everywhere; a larger matrix is refused before
// anything is allocated or read.
TEST_F(CarrierTest, EntryCountMustFitInt) {
    std::string path = put("m.txt", "46341 46341\n");
    EXPECT_FAILURE(matrix_read(path.c_str(), 46341, 46341), exact("Node similarity matrix of 46341 x 46341 entries is too large: " + path));
    graph *wide = make_large_graph(65536);
    graph *tall = make_large_graph(32768);
    path = put("m.csv", "");
    EXPECT_FAILURE(matrix_read_csv(path.c_str(), wide, tall), exact("Node similarity matrix of 65536 x 32768 entries is too large: " + path));
    graph_delete(wide);
    graph_delete(tall);
}

// An empty network gives a matrix without entries, which is no allocation
// failure.
TEST_F(CarrierTest, EmptyMatrix) {
    graph *none = make_graph({});
    carrier *c = carrier_create(none, target, 0, 1.0f, put("m.csv", "").c_str());
    EXPECT_NE(c->node_similarity, nullptr);
    carrier_delete(c);
    c = carrier_create(none, target, 0, 1.0f, put("m.txt", "0 3\n").c_str());
    EXPECT_NE(c->node_similarity, nullptr);
    carrier_delete(c);
    std::string path = put("n.txt", "0 3\n0.5\n");
    EXPECT_FAILURE(carrier_create(none, target, 0, 1.0f, path.c_str()), exact("Need 0 = 0*3 elements in matrix file: " + path));
    graph_delete(none);
}

TEST_F(CarrierTest, MatrixAllocationFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    std::string path = put("m.txt", "40000 40000\n");
    auto limited_read = [&path]() {
        struct rlimit limit = {256L << 20, 256L << 20};
        setrlimit(RLIMIT_AS, &limit);
        end_as_program([&] { matrix_read(path.c_str(), 40000, 40000); });   // 6.4 GB
    };
    EXPECT_EXIT(limited_read(), ::testing::ExitedWithCode(1),
                exact("Error allocating matrix. Not enough memory?"));
#endif
}

}  // namespace
