// Network files as people download them, fed to the built program: repeated
// connections in either order, loops, pairs listed in both directions, names
// with blanks, UTF-8 and long names. Checks the exact loading lines, the
// scores of fixed alignments against a direct count over distinct pairs,
// and that every alignment the program writes reads back with -i.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

using Pair = std::pair<std::string, std::string>;

struct NetworkFile {
    std::string what, name, text;
    int vertices, edges, merged;      // what the loading line must report
    std::vector<std::string> names;   // by vertex number
    std::vector<Pair> connections;    // as listed, repeats and loops included
};

const std::string kLeda = "LEDA.GRAPH\nstring\nshort\n-2\n";

// The distinct pairs of the connections; loops only where the format keeps
// them (LEDA).
std::set<Pair> distinct(const NetworkFile &f) {
    bool loops = f.name.size() > 3 && f.name.compare(f.name.size() - 3, 3, ".gw") == 0;
    std::set<Pair> pairs;
    for (auto [a, b] : f.connections)
        if (a != b || loops) pairs.insert({std::min(a, b), std::max(a, b)});
    return pairs;
}

std::vector<NetworkFile> network_files() {
    return {
        {"edge list, a repeat in the other order", "back.txt", "a b\nb a\nb c\n", 3, 2, 1,
         {"a", "b", "c"}, {{"a", "b"}, {"b", "a"}, {"b", "c"}}},
        {"edge list, three copies", "three.txt", "a b\na b\nb c\na b\nc d\n", 4, 3, 2,
         {"a", "b", "c", "d"}, {{"a", "b"}, {"a", "b"}, {"b", "c"}, {"a", "b"}, {"c", "d"}}},
        {"STRING-style: every pair in both directions, a score column", "string.txt",
         "p1 p2 900\np2 p1 900\np2 p3 400\np3 p2 400\np1 p3 150\np3 p1 150\np3 p4 700\np4 p3 700\n",
         4, 4, 4, {"p1", "p2", "p3", "p4"},
         {{"p1", "p2"}, {"p2", "p3"}, {"p1", "p3"}, {"p3", "p4"}}},
        {"SIF, repeats on one line and across lines", "rep.sif", "a pp b c b\nb pp a\nc pp a d\n", 4, 3, 3,
         {"a", "b", "c", "d"}, {{"a", "b"}, {"a", "c"}, {"a", "b"}, {"b", "a"}, {"c", "a"}, {"c", "d"}}},
        {"SIF without repeats: no merge line", "plain.sif", "a pp b c\nc pp d\n", 4, 3, 0,
         {"a", "b", "c", "d"}, {{"a", "b"}, {"a", "c"}, {"c", "d"}}},
        {"LEDA, repeats in both orders and a repeated loop", "loops.gw",
         kLeda + "4\n|{a}|\n|{b}|\n|{c}|\n|{d}|\n7\n1 2 0 |{}|\n2 1 0 |{}|\n3 3 0 |{}|\n"
                 "2 3 0 |{}|\n3 3 0 |{}|\n4 1 0 |{}|\n1 2 0 |{}|\n",
         4, 4, 3, {"a", "b", "c", "d"},
         {{"a", "b"}, {"b", "a"}, {"c", "c"}, {"b", "c"}, {"c", "c"}, {"d", "a"}, {"a", "b"}}},
    };
}


std::string f6(float x) {
    char buf[64];
    snprintf(buf, sizeof buf, "%f", x);
    return buf;
}

float ratio(int a, int b) { return b > 0 ? (float)a / (float)b : 0.0f; }

int line_count(const std::string &text) { return (int)std::count(text.begin(), text.end(), '\n'); }

// Runs the file aligned to itself by the map (names[i] to names[image[i]])
// as the one member of a population read with -i, no generation.
RunResult run_fixed(const TempDir &dir, const NetworkFile &f, const std::vector<int> &image) {
    std::string aln;
    for (size_t i = 0; i < f.names.size(); i++) aln += f.names[i] + " " + f.names[(size_t)image[i]] + "\n";
    write_file(dir.file("fixed.aln"), aln);
    write_file(dir.file("list"), "fixed.aln\n");
    return run_tarvo({"-G", f.name, "-H", f.name, "-i", "list", "-o", "out", "-m", "S3", "-p", "1",
                      "-n", "0", "-f", "0", "-t", "1"},
                     dir.path, 0, 60);
}

// The identity scores 1 under every measure whatever repeats the file
// holds; a fixed non-trivial map scores what a direct count over the
// distinct pairs gives. The loading lines are exact.
TEST(RealFiles, RepeatsAndLoopsScoreAsDistinctEdges) {
    for (const NetworkFile &f : network_files()) {
        SCOPED_TRACE(f.what);
        TempDir dir;
        write_file(dir.file(f.name), f.text);
        std::set<Pair> pairs = distinct(f);
        ASSERT_EQ((int)pairs.size(), f.edges);
        std::string loaded = "Graph " + f.name + " read. " + std::to_string(f.vertices) + " vertices, " +
                             std::to_string(f.edges) + " edges.\n";
        if (f.merged > 0) loaded += "Merged " + std::to_string(f.merged) + " repeated edges in " + f.name + ".\n";
        const std::string head = loaded + loaded + "Reading alignments from: list\nAlignment ./fixed.aln read.\n";
        int n = (int)f.names.size();
        std::vector<int> identity(n), shifted(n);
        for (int i = 0; i < n; i++) identity[i] = i, shifted[i] = (i + 1) % n;

        RunResult r = run_fixed(dir, f, identity);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, head +
                             "generation final\nscore 1.000000\nnode_score 0.000000\nEC_score 1.000000\n"
                             "ICS_score 1.000000\nS3_score 1.000000\nnode_correctness 1.000000\n\n"
                             "Final alignment statistics saved to out_final_stats.txt\n"
                             "Final alignment saved to out_final_alignment.txt\n"
                             "Common conserved subgraph saved to out_final_visualize.sif\n");
        EXPECT_EQ(line_count(read_file(dir.file("out_final_visualize.sif"))), f.edges);

        // names[i] onto names[i + 1]: count straight from the pairs
        int conserved = 0, induced = (int)pairs.size();   // every vertex is an image
        for (auto [a, b] : pairs) {
            auto at = [&](const std::string &s) {
                return f.names[(size_t)shifted[std::find(f.names.begin(), f.names.end(), s) - f.names.begin()]];
            };
            std::string x = at(a), y = at(b);
            conserved += pairs.count({std::min(x, y), std::max(x, y)}) > 0;
        }
        int m = (int)pairs.size();
        r = run_fixed(dir, f, shifted);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_EQ(final_value(r.out, "EC_score"), f6(ratio(conserved, m)));
        EXPECT_EQ(final_value(r.out, "ICS_score"), f6(ratio(conserved, induced)));
        EXPECT_EQ(final_value(r.out, "S3_score"), f6(ratio(conserved, m + induced - conserved)));
        EXPECT_EQ(final_value(r.out, "score"), final_value(r.out, "S3_score"));
        EXPECT_EQ(line_count(read_file(dir.file("out_final_visualize.sif"))), conserved);
    }
}

// The final alignment of a search reads back with -i into the same map:
// names with blanks (LEDA, tab-separated SIF), UTF-8 and long names. The
// score of the read alignment is the score of the search, to the digit, and
// the alignment written again is the same file.
TEST(RealFiles, FinalAlignmentReadsBackWithNamesOfAnyKind) {
    TempDir dir;
    const std::string long_name(3000, 'L');
    const std::vector<std::string> g = {"protein A", "\xc3\xa9t\xc3\xa9", long_name, "b", " lead", "c d e"};
    std::string leda = kLeda + std::to_string(g.size()) + "\n";
    for (const auto &name : g) leda += "|{" + name + "}|\n";
    leda += "6\n1 2 0 |{}|\n2 3 0 |{}|\n3 4 0 |{}|\n4 5 0 |{}|\n5 6 0 |{}|\n6 1 0 |{}|\n";
    write_file(dir.file("g.gw"), leda);
    const std::string t[] = {"x y", "\xe2\x82\xac uro", long_name + "2", "w", "v", "u t", "s"};
    std::string sif;
    for (int i = 0; i < 7; i++) sif += t[i] + "\tpp\t" + t[(i + 1) % 7] + "\t" + t[(i + 3) % 7] + "\n";
    write_file(dir.file("h.sif"), sif);

    RunResult first = run_tarvo({"-G", "g.gw", "-H", "h.sif", "-o", "one", "-m", "S3", "-p", "8", "-n", "3",
                                 "-f", "0", "-t", "2"},
                                dir.path, 0, 60);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.rfind("Graph g.gw read. 6 vertices, 6 edges.\nGraph h.sif read. 7 vertices, 14 edges.\n"
                              "generation final\n", 0),
              0u) << first.out;
    std::string aln = read_file(dir.file("one_final_alignment.txt"));
    EXPECT_EQ(line_count(aln), 6);
    EXPECT_NE(aln.find("protein A\t"), std::string::npos);

    write_file(dir.file("list"), "one_final_alignment.txt\n");
    RunResult again = run_tarvo({"-G", "g.gw", "-H", "h.sif", "-i", "list", "-o", "two", "-m", "S3", "-p", "1",
                                 "-n", "0", "-f", "0", "-t", "1"},
                                dir.path, 0, 60);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("Alignment ./one_final_alignment.txt read.\n"), std::string::npos);
    for (const char *key : {"score", "EC_score", "ICS_score", "S3_score", "node_correctness"})
        EXPECT_EQ(final_value(again.out, key), final_value(first.out, key)) << key;
    EXPECT_EQ(read_file(dir.file("two_final_alignment.txt")), aln);
    EXPECT_EQ(read_file(dir.file("two_final_visualize.sif")), read_file(dir.file("one_final_visualize.sif")));
}

// A LEDA vertex line without |{ }| and two LEDA vertices of one name are
// refused before anything is written; a SIF line with a tab splits at tabs
// only.
TEST(RealFiles, LedaNamesAndTabSeparatedSif) {
    struct Case {
        std::string what, name, text, err;
    };
    const Case cases[] = {
        {"vertex line without braces", "plain.gw", kLeda + "3\n|{a}|\nb\n|{c}|\n1\n1 2 0 |{}|\n",
         "File format error in network file: plain.gw\nline 7: a vertex line without |{name}|\n"},
        {"vertex line with an opening brace only", "open.gw", kLeda + "2\n|{a}|\n|{b\n1\n1 2 0 |{}|\n",
         "File format error in network file: open.gw\nline 7: a vertex line without |{name}|\n"},
        {"one name twice", "dup.gw", kLeda + "3\n|{a b}|\n|{c}|\n|{a b}|\n1\n1 2 0 |{}|\n",
         "Vertex name given twice in network file dup.gw: a b\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file(c.name), c.text);
        write_file(dir.file("h.txt"), "x y\ny z\n");
        RunResult r = run_tarvo({"-G", c.name, "-H", "h.txt", "-o", "out", "-m", "EC", "-p", "2", "-n", "1"},
                                dir.path, 0, 60);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_present(dir.file("out_final_alignment.txt")));
    }
    TempDir dir;
    write_file(dir.file("t.sif"), "protein A\tpp\tprotein B\nprotein B\tpp\tprotein A\tc\n");
    write_file(dir.file("id.aln"), "protein A\tprotein A\nprotein B\tprotein B\nc c\n");
    write_file(dir.file("list"), "id.aln\n");
    RunResult r = run_tarvo({"-G", "t.sif", "-H", "t.sif", "-i", "list", "-o", "out", "-m", "EC", "-p", "1",
                             "-n", "0", "-f", "0", "-t", "1"},
                            dir.path, 0, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string loaded = "Graph t.sif read. 3 vertices, 2 edges.\nMerged 1 repeated edges in t.sif.\n";
    EXPECT_EQ(r.out.substr(0, 2 * loaded.size()), loaded + loaded);
    EXPECT_EQ(final_value(r.out, "EC_score"), "1.000000");
    EXPECT_EQ(read_file(dir.file("out_final_alignment.txt")), "protein A\tprotein A\nprotein B\tprotein B\nc c\n");
    EXPECT_EQ(read_file(dir.file("out_final_visualize.sif")),
              "protein B=protein B\ti\tprotein A=protein A\nc=c\ti\tprotein B=protein B\n");
}

// The same networks and similarities as users may have them (compressed,
// comma- or tab-separated, CR line ends, a header line with --header) give
// the run of the plain files, byte for byte; a header read without
// --header becomes an edge, and a warning says so.
TEST(RealFiles, FilesAsUsersHaveThemGiveThePlainRun) {
    std::vector<std::pair<std::string, std::string>> g, h;
    for (int i = 0; i < 12; i++) {
        g.push_back({"g" + std::to_string(i), "g" + std::to_string((i + 1) % 12)});
        g.push_back({"g" + std::to_string(i), "g" + std::to_string((i * 5 + 3) % 12)});
    }
    for (int i = 0; i < 14; i++) {
        h.push_back({"h" + std::to_string(i), "h" + std::to_string((i + 1) % 14)});
        h.push_back({"h" + std::to_string(i), "h" + std::to_string((i * 3 + 5) % 14)});
    }
    auto text = [](const std::vector<std::pair<std::string, std::string>> &edges, const std::string &sep) {
        std::string t;
        for (auto &[a, b] : edges) t += a + sep + b + "\n";
        return t;
    };
    std::string sim;
    for (int i = 0; i < 12; i++) sim += "g" + std::to_string(i) + "\th" + std::to_string(i) + "\t0.5\n";
    auto to_cr = [](std::string t) {
        for (char &c : t)
            if (c == '\n') c = '\r';
        return t;
    };
    struct Variant {
        std::string what, g_name, g_text, h_name, h_text, sim_name, sim_text;
        bool header;
    } variants[] = {
        {"plain", "g.txt", text(g, " "), "h.txt", text(h, " "), "s.tsv", sim, false},
        {"gzip", "g.txt.gz", gzip_bytes(text(g, " ")), "h.sif.gz", gzip_bytes(text(h, " pp ")), "s.tsv.gz",
         gzip_bytes(sim), false},
        {"commas and tabs", "g.csv", text(g, ", "), "h.tsv", text(h, "\t"), "s.csv", sim, false},
        {"CR line ends", "g.txt", to_cr(text(g, " ")), "h.txt", to_cr(text(h, "\t")), "s.tsv", to_cr(sim), false},
        {"headers", "g.csv", "source,target\n" + text(g, ","), "h.txt.gz", gzip_bytes("from\tto\n" + text(h, "\t")),
         "s.tsv", "protein1 protein2 score\n" + sim, true},
    };
    std::string plain_alignment, plain_stats;
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.what);
        TempDir dir;
        write_file(dir.file(v.g_name), v.g_text);
        write_file(dir.file(v.h_name), v.h_text);
        write_file(dir.file(v.sim_name), v.sim_text);
        std::vector<std::string> args = {"-G", v.g_name, "-H", v.h_name, "--similarity", v.sim_name, "-a", "0.5",
                                         "-o", "out", "-m", "S3", "-p", "6", "-n", "4", "-t", "1", "--seed", "9"};
        if (v.header) args.push_back("--header");
        RunResult r = run_tarvo(args, dir.path, 0, 60);
        ASSERT_EQ(r.status, 0) << r.err;
        // Nothing but the similarity reports on standard error.
        EXPECT_EQ(r.err.rfind("Similarity file " + v.sim_name + ": 12 pairs used; 12 of 12 source vertices "
                              "have a listed partner; scale none.\nAligned pairs with a similarity: ",
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_NE(r.out.find("Graph " + v.g_name + " read. 12 vertices, 20 edges."), std::string::npos);
        std::string alignment = read_file(dir.file("out_final_alignment.txt"));
        std::string stats = read_file(dir.file("out_final_stats.txt"));
        if (plain_alignment.empty()) plain_alignment = alignment, plain_stats = stats;
        EXPECT_EQ(alignment, plain_alignment);
        EXPECT_EQ(stats, plain_stats);
    }
    // The header files without --header: the titles become an edge of their own.
    TempDir dir;
    write_file(dir.file("g.txt"), "source target\n" + text(g, " "));
    write_file(dir.file("h.txt"), "protein1\tprotein2\n" + text(h, "\t"));
    RunResult r = run_tarvo({"-G", "g.txt", "-H", "h.txt", "-o", "out", "-m", "S3", "-p", "2", "-n", "1"},
                            dir.path, 0, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Graph g.txt read. 14 vertices, 21 edges."), std::string::npos);
    EXPECT_EQ(r.err,
              "Warning: line 1 of g.txt (\"source\", \"target\") looks like a header, and was read as an edge of "
              "two vertices found on no other line; give --header to skip it\n"
              "Warning: line 1 of h.txt (\"protein1\", \"protein2\") looks like a header, and was read as an edge "
              "of two vertices found on no other line; give --header to skip it\n");
    // Names that merely look like titles but occur elsewhere, or an isolated
    // first pair of ordinary names, give no warning.
    write_file(dir.file("g.txt"), "source target\ntarget g0\n" + text(g, " "));
    write_file(dir.file("h.txt"), "p q\n" + text(h, " "));
    r = run_tarvo({"-G", "g.txt", "-H", "h.txt", "-o", "out2", "-m", "S3", "-p", "2", "-n", "1"}, dir.path, 0, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
