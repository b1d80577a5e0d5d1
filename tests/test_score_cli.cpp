// `tarvo score` as a user meets it: the built program run on small networks
// and alignments, its figures checked against a count made here from the
// edge lists alone (conserved and induced edges, and the largest connected
// component of the conserved edges by a search of its own), and its
// refusals checked with their line numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Args = std::vector<std::string>;
using Map = std::map<std::string, std::string>;

// Six decimals is the precision of the measures in both the text and the JSON output, so comparing
// strings works only if both sides round the same value. Callers therefore pass ratios already
// computed as float.
std::string six(double v) {
    char text[32];
    snprintf(text, sizeof text, "%.6f", v);
    return text;
}

// The output score should give for the map: the measures as the statistics
// compute them, in single precision.
std::string expected_output(const Edges &source, const Edges &target, const Map &map,
                            int source_vertices) {
    // The count comes from count_map, so nothing here depends on what the program printed. The
    // source must have at least one edge, since m divides both EC and S3.
    MapCount c = count_map(source, target, map);
    int m = (int)source.size();
    std::string out = "mapped\t" + std::to_string(c.mapped) + "\n";
    out += "source_vertices\t" + std::to_string(source_vertices) + "\n";
    // Both operands are cast before dividing, so the quotient is rounded to single precision
    // before six() widens it to double.
    out += "EC\t" + six((float)c.conserved / (float)m) + "\n";
    // A map whose targets have no edge among them, such as the single pair a to x1, has induced 0.
    // The ratio is then undefined and NA stands in its place.
    out += "ICS\t" + (c.induced ? six((float)c.conserved / (float)c.induced) : "NA") + "\n";
    // Conserved edges are counted in both m and induced, so they are taken off once. In the
    // partial map case m is 6, induced 2 and conserved 2, which gives 2 / (6 + 2 - 2) = 0.333333.
    out += "S3\t" + six((float)c.conserved / (float)(m + c.induced - c.conserved)) + "\n";
    out += "LCCS_vertices\t" + std::to_string(c.lccs_vertices) + "\n";
    out += "LCCS_edges\t" + std::to_string(c.lccs_edges) + "\n";
    // No case in the table passes a similarity file, so this line is fixed. There is no
    // node_correctness line either, which holds only while source and target names stay disjoint.
    out += "node_score\tNA\n";
    return out;
}

// Pairs come out in order of source name, and a std::map cannot hold a source twice, so a file
// with a repeated source has to be written as literal text.
std::string pairs_text(const Map &map) {
    std::string s;
    for (const auto &kv : map) s += kv.first + "\t" + kv.second + "\n";
    return s;
}

// Both ends of each edge go into a set, so a vertex on several edges counts once. An edge list
// cannot name a vertex without edges, so this is the whole source network.
int vertex_count(const Edges &edges) {
    std::set<std::string> names;
    for (const auto &e : edges) names.insert({e.first, e.second});
    return (int)names.size();
}

// The cases are filled in by position, so the order of these fields matters.
struct MapCase {
    const char *name;
    Edges source, target;
    Map map;
};

// Source names s*, target names t*: no name is shared, so node correctness
// is left out.
std::vector<MapCase> map_cases() {
    // Edge d-e links the square to e-f. When d goes to x4 and e to x5 that link is lost, as x4-x5
    // is no target edge, and the conserved edges fall into two components.
    Edges square_and_pair = {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "a"}, {"d", "e"}, {"e", "f"}};
    Edges target_two_parts = {{"x1", "x2"}, {"x2", "x3"}, {"x3", "x4"}, {"x4", "x1"},
                              {"x5", "x6"}, {"x7", "x8"}};
    // Triangle and path have three vertices each, so the largest component can be chosen only by
    // its number of edges.
    Edges triangle_and_path = {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"d", "e"}, {"e", "f"}};
    // The path y4 to y7 has one vertex more than d-e-f needs, so the cases can place that path at
    // either end of it.
    Edges target_triangle_path = {{"y1", "y2"}, {"y2", "y3"}, {"y3", "y1"}, {"y4", "y5"},
                                  {"y5", "y6"}, {"y6", "y7"}};
    // The order of these cases is tied to the table of hand figures in
    // LccsOfTheTableIsAsCountedByHand, which is read by index. A case added, moved or removed here
    // needs the same change there.
    return {
        {"every edge conserved", {{"a", "b"}, {"b", "c"}}, {{"x", "y"}, {"y", "z"}, {"z", "w"}},
         {{"a", "x"}, {"b", "y"}, {"c", "z"}}},
        {"two components: square 4/4 beats pair 2/1", square_and_pair, target_two_parts,
         {{"a", "x1"}, {"b", "x2"}, {"c", "x3"}, {"d", "x4"}, {"e", "x5"}, {"f", "x6"}}},
        {"three components of one edge each", square_and_pair, target_two_parts,
         {{"a", "x7"}, {"b", "x8"}, {"c", "x5"}, {"d", "x6"}, {"e", "x1"}, {"f", "x2"}}},
        {"equal vertices: the triangle's 3 edges beat the path's 2", triangle_and_path,
         target_triangle_path,
         {{"a", "y1"}, {"b", "y2"}, {"c", "y3"}, {"d", "y5"}, {"e", "y6"}, {"f", "y7"}}},
        {"path before triangle in the file", {{"d", "e"}, {"e", "f"}, {"a", "b"}, {"b", "c"},
                                              {"c", "a"}},
         target_triangle_path,
         {{"d", "y4"}, {"e", "y5"}, {"f", "y6"}, {"a", "y1"}, {"b", "y2"}, {"c", "y3"}}},
        {"partial map: unmapped vertices lose their edges", square_and_pair, target_two_parts,
         {{"a", "x1"}, {"b", "x2"}, {"e", "x5"}, {"f", "x6"}}},
        {"no edge conserved", {{"a", "b"}, {"c", "d"}}, {{"x1", "x2"}, {"x3", "x4"}},
         {{"a", "x1"}, {"b", "x3"}, {"c", "x2"}, {"d", "x4"}}},
        {"one pair only", square_and_pair, target_two_parts, {{"a", "x1"}}},
    };
}

// The caller must have written g.txt, h.txt and aln.txt into dir first. The names are passed
// without a directory, which is why the expected error messages quote plain file names.
RunResult score(const TempDir &dir, const Args &extra) {
    Args args = {"score", "g.txt", "h.txt", "aln.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_tarvo(args, dir.path);
}

TEST(ScoreCommand, FiguresEqualADirectCountOnATableOfMaps) {
    for (const MapCase &c : map_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("g.txt"), edge_list_text(c.source));
        write_file(dir.file("h.txt"), edge_list_text(c.target));
        write_file(dir.file("aln.txt"), pairs_text(c.map));
        RunResult r = score(dir, {});
        EXPECT_EQ(r.status, 0) << r.err;
        // The whole output is compared, so the order of the lines and the absence of any further
        // line are checked along with the figures.
        EXPECT_EQ(r.out, expected_output(c.source, c.target, c.map, vertex_count(c.source)));
    }
}

// Runs count_map alone, without the program. The test above trusts that count, so an error shared
// by both would pass there and show only here.
TEST(ScoreCommand, LccsOfTheTableIsAsCountedByHand) {
    // The count above is a second program; these are the figures by hand.
    const int expected[][2] = {{3, 2}, {4, 4}, {2, 1}, {3, 3}, {3, 3}, {2, 1}, {0, 0}, {0, 0}};
    std::vector<MapCase> cases = map_cases();
    for (size_t k = 0; k < cases.size(); k++) {
        SCOPED_TRACE(cases[k].name);
        MapCount c = count_map(cases[k].source, cases[k].target, cases[k].map);
        // For the square and pair, the components have 4 vertices with 4 edges and 2 vertices with
        // 1 edge, so 4 and 4 are expected. Without a conserved edge both figures are 0, not one
        // lone vertex.
        EXPECT_EQ(c.lccs_vertices, expected[k][0]);
        EXPECT_EQ(c.lccs_edges, expected[k][1]);
    }
}

// A source a-b-c-d (path) and a target holding the same names and more.
struct NamedPair {
    TempDir dir;
    // Leaves aln.txt to each test. Vertex e exists only in the target, which lets a test name a
    // vertex that is valid in one column and unknown in the other.
    NamedPair() {
        write_file(dir.file("g.txt"), "a b\nb c\nc d\n");
        write_file(dir.file("h.txt"), "a b\nb c\nc d\nd e\n");
    }
};

TEST(ScoreCommand, NodeCorrectnessFromSharedNamesOrATruthFile) {
    NamedPair p;
    // Shared names serve as the truth when no file is given: a and b keep their names, c and d do
    // not, so 2 of 4 pairs are right.
    write_file(p.dir.file("aln.txt"), "a a\nb b\nc d\nd c\n");
    RunResult r = score(p.dir, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nnode_correctness\t0.500000\n"), std::string::npos) << r.out;
    // A truth that says c and d trade names: all four pairs are right.
    write_file(p.dir.file("truth.txt"), "a a\nb b\nc d\nd c\n");
    r = score(p.dir, {"--truth", "truth.txt"});
    EXPECT_NE(r.out.find("\nnode_correctness\t1.000000\n"), std::string::npos) << r.out;
    // A truth of two pairs: one of them held.
    write_file(p.dir.file("truth.txt"), "a e\nb b\n");
    // The divisor is the number of truth pairs, not of aligned pairs: a should go to e but goes to
    // a, b is right, so 1 of 2 gives 0.5, where 1 of 4 would give 0.25.
    r = score(p.dir, {"--truth", "truth.txt"});
    EXPECT_NE(r.out.find("\nnode_correctness\t0.500000\n"), std::string::npos) << r.out;
    // A truth is a map like the alignment: one that is not one-to-one is
    // refused with its line.
    write_file(p.dir.file("truth.txt"), "a b\nb b\n");
    r = score(p.dir, {"--truth", "truth.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error in truth file truth.txt, line 2: target vertex b named twice"),
              std::string::npos) << r.err;
}

TEST(ScoreCommand, NoNodeCorrectnessWhenNoNameIsShared) {
    TempDir dir;
    write_file(dir.file("g.txt"), "a b\n");
    write_file(dir.file("h.txt"), "x y\n");
    write_file(dir.file("aln.txt"), "a x\nb y\n");
    RunResult r = score(dir, {});
    EXPECT_EQ(r.status, 0);
    // The text output drops the line altogether, while the JSON below keeps the key with null, so
    // its set of keys stays the same.
    EXPECT_EQ(r.out.find("node_correctness"), std::string::npos) << r.out;
    r = score(dir, {"--json"});
    EXPECT_EQ(r.out, "{\"mapped\": 2, \"source_vertices\": 2, \"EC\": 1.000000, \"ICS\": 1.000000, "
                     "\"S3\": 1.000000, \"LCCS_vertices\": 2, \"LCCS_edges\": 1, \"node_score\": "
                     "null, \"node_correctness\": null}\n");
}

TEST(ScoreCommand, NodeScoreIsTheMeanSimilarityOfTheAlignedPairs) {
    NamedPair p;
    write_file(p.dir.file("aln.txt"), "a a\nb c\n");
    // The pair c c is in the file but not in the alignment, so it must not count. The mean is over
    // the two aligned pairs, (0.5 + 0.25) / 2 = 0.375, not over the four source vertices.
    write_file(p.dir.file("sim.txt"), "a a 0.5\nb c 0.25\nc c 1\n");
    RunResult r = score(p.dir, {"--similarity", "sim.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nnode_score\t0.375000\n"), std::string::npos) << r.out;
    // The loading lines go to standard error: standard output is the figures.
    EXPECT_EQ(r.out.find("read"), std::string::npos);
    EXPECT_NE(r.err.find("Graph g.txt read."), std::string::npos);
}

TEST(ScoreCommand, ReadsCommentsHeadersBlanksAndTabs) {
    NamedPair p;
    // Each text comes down to the same two pairs, a to a and b to b. In the forced header case "a
    // b" names real vertices, so without --header it would be read as a pair and the next line
    // would name a twice.
    const struct {
        const char *name;
        std::string text;
        Args extra;
    } cases[] = {
        {"comments and blank lines", "# made by hand\n\na a\n  # indented comment\nb b\n", {}},
        {"a header of names that are no vertices", "source\ttarget\na a\nb b\n", {}},
        {"a header forced", "a b\na a\nb b\n", {"--header"}},
        {"tabs, trailing blanks, carriage returns", "a\ta\r\nb\tb \r\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(p.dir.file("aln.txt"), c.text);
        RunResult r = score(p.dir, c.extra);
        EXPECT_EQ(r.status, 0) << r.err;
        // The nine characters include the line end, so a count that merely starts with 2 does not
        // match.
        EXPECT_EQ(r.out.substr(0, 9), "mapped\t2\n") << r.out;
    }
}

TEST(ScoreCommand, RefusesBadMapsWithTheLine) {
    NamedPair p;
    const struct {
        const char *name;
        std::string text;
        std::string message;
    } cases[] = {
        {"target named twice", "a a\n# note\nb a\n",
         "Error in alignment file aln.txt, line 3: target vertex a named twice: the map is not "
         "one-to-one (also on line 1)\n"},
        {"source named twice", "a a\nb b\na c\n",
         "Error in alignment file aln.txt, line 3: source vertex a named twice (also on line 1)\n"},
        {"unknown source vertex", "a a\nq b\n",
         "Error in alignment file aln.txt, line 2: unknown source vertex q\n"},
        {"unknown target vertex", "a a\nb q\n",
         "Error in alignment file aln.txt, line 2: unknown target vertex q\n"},
        {"unknown names on the first line are a header, on the second an error",
         "x y\nq r\n", "Error in alignment file aln.txt, line 2: unknown source vertex q\n"},
        {"columns swapped", "a a\ne b\n",
         "Error in alignment file aln.txt, line 2: unknown source vertex e (the columns look "
         "swapped: source first, then target)\n"},
        {"three names", "a a\nb b c\n",
         "Error in alignment file aln.txt, line 2: more than two names where a source and a "
         "target name are expected\n"},
        {"one name", "a a\n\nb\n",
         "Error in alignment file aln.txt, line 3: one name where a source and a target name are "
         "expected\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(p.dir.file("aln.txt"), c.text);
        RunResult r = score(p.dir, {});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The graphs are loaded before the alignment and report on standard error, so those lines
        // are cut off. What remains is compared to its end, so nothing may follow the message.
        std::string err = r.err.substr(r.err.find("Error in"));
        EXPECT_EQ(err, c.message);
    }
}

TEST(ScoreCommand, StrictOptions) {
    NamedPair p;
    // The alignment is valid, so each refusal below comes from the arguments alone.
    write_file(p.dir.file("aln.txt"), "a a\n");
    const char usage[] = "Usage: tarvo score SOURCE TARGET ALIGNMENT [options] (tarvo score "
                         "--help for more)\n";
    const struct {
        Args args;
        std::string message;
    } cases[] = {
        {{"score", "g.txt", "h.txt"}, "tarvo score: needs SOURCE, TARGET and ALIGNMENT files\n"},
        {{"score", "g.txt", "h.txt", "aln.txt", "more"}, "tarvo score: unexpected argument: more\n"},
        {{"score", "g.txt", "h.txt", "aln.txt", "--bogus"}, "tarvo score: unknown option --bogus\n"},
        {{"score", "g.txt", "h.txt", "aln.txt", "-x"}, "tarvo score: unknown option -x\n"},
        {{"score", "g.txt", "h.txt", "aln.txt", "--truth"},
         "tarvo score: option --truth needs a value\n"},
        {{"score", "g.txt", "h.txt", "aln.txt", "--similarity-column", "2"},
         "tarvo score: invalid value for --similarity-column: \"2\" (an integer >= 3 expected)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // Calls run_tarvo directly because score() puts in all three files, and the first case
        // needs one left out.
        RunResult r = run_tarvo(c.args, p.dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // An exact match also shows that no graph was reported as read before the arguments were
        // refused.
        EXPECT_EQ(r.err, c.message + usage);
    }
    // Help that was asked for is no error: it goes to standard output with status 0, unlike the
    // usage line after a refusal.
    RunResult help = run_tarvo({"score", "--help"}, p.dir.path);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tarvo score SOURCE TARGET ALIGNMENT"), std::string::npos);
}

}  // namespace
