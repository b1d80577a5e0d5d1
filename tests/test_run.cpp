// End-to-end tests: the built program run on small network files in a
// temporary directory, checking its output, the files it writes and its
// exit status.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

// The ring gives 8 edges and the chords 2 more, the 10 edges that kLoaded reports. The tests below
// also use the literal 8 for the vertices of this network, so a change of size here must be
// carried through to them.
const Edges kSource = ring(8, {{0, 4}, {2, 6}});
// Ten ring edges and 4 chords make 14. With two vertices more than the source, an alignment leaves
// two of them unused, and the edges among the chosen images vary with the choice.
const Edges kTarget = ring(10, {{0, 5}, {2, 7}, {1, 3}, {4, 8}});

// A directory holding the two networks as g.txt (8 vertices, 10 edges)
// and h.txt (10 vertices, 14 edges).
struct RunDir {
    TempDir dir;
    RunDir() {
        write_file(dir.file("g.txt"), edge_list_text(kSource));
        write_file(dir.file("h.txt"), edge_list_text(kTarget));
    }
    // The program runs inside the directory, so arguments and expected messages carry bare file
    // names. The limit is a file size limit; the default 0 sets none.
    RunResult run(const std::vector<std::string> &args, long limit = 0) const {
        return run_tarvo(args, dir.path, limit);
    }
    // Returns the whole directory listing, so comparing it with an expected set catches a stray
    // file as well as a missing one.
    std::set<std::string> files() const {
        std::set<std::string> names;
        DIR *d = opendir(dir.path.c_str());
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
        return names;
    }
    std::string read(const std::string &name) const { return read_file(dir.file(name)); }
};

// Holds what the runs have in common; each test appends population, generations and the rest. The
// prefix "run" is the start of the result names expected below.
std::vector<std::string> base_args(const std::string &measure = "S3") {
    return {"-G", "g.txt", "-H", "h.txt", "-o", "run", "-m", measure};
}

// Takes the first list by value, so the caller's list stays as it was. The right operand must be
// spelled std::vector<std::string>{...}, because a bare braced list cannot be an operand of +.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Compared as plain text in most tests but also pasted into a regular expression, so text added
// here must not hold characters that change the pattern, such as parentheses.
const std::string kLoaded =
    "Graph g.txt read. 8 vertices, 10 edges.\nGraph h.txt read. 10 vertices, 14 edges.\n";
const std::string kFinalFiles[] = {"run_final_stats.txt", "run_final_alignment.txt",
                                   "run_final_visualize.sif"};
// The run record and the run parameter file, beside the results.
const std::string kRecordFiles[] = {"run_run.txt", "run_params.txt"};
const std::string kSavedLines =
    "Final alignment statistics saved to run_final_stats.txt\n"
    "Final alignment saved to run_final_alignment.txt\n"
    "Common conserved subgraph saved to run_final_visualize.sif\n";

// The "generation X" labels of the statistics blocks in a text, in order.
std::vector<std::string> block_labels(const std::string &text) {
    std::vector<std::string> labels;
    // The group takes the rest of the line, so "generation 10" yields "10" and "generation final"
    // yields "final". The same pattern serves the statistics file and standard output.
    std::regex label("generation ([^\n]*)\n");
    for (std::sregex_iterator i(text.begin(), text.end(), label), end; i != end; ++i)
        labels.push_back((*i)[1]);
    return labels;
}

std::string block_pattern(const std::string &label) {
    // Exactly six decimals and no sign: a negative value or "nan" fails the match. The pattern
    // ends in two line feeds, since a blank line closes each block.
    const std::string f = "[0-9]+\\.[0-9]{6}";
    return "generation " + label + "\nscore " + f + "\nnode_score " + f + "\nEC_score " + f +
           "\nICS_score " + f + "\nS3_score " + f + "\nnode_correctness " + f + "\n\n";
}

// The value of a key in a statistics block.
std::string stat(const std::string &block, const std::string &key) {
    std::smatch m;
    // The key must follow a line start and be followed by a blank. Asking for "score" thus skips
    // "node_score" and "S3_score", where an underscore stands before the word.
    std::regex line("(^|\n)" + key + " ([^\n]*)\n");
    // Group 1 is only the line start; the value is group 2. A missing key gives an empty string,
    // which equals no formatted number, so the comparison fails.
    return std::regex_search(block, m, line) ? std::string(m[2]) : "";
}

// Formats an expected ratio with six decimals as the blocks do, so values are compared as text,
// without a tolerance. The longest float in this format needs 48 bytes with its terminator, so the
// buffer holds it.
std::string f6(float x) {
    char buf[64];
    snprintf(buf, sizeof buf, "%f", x);
    return buf;
}

int line_count(const std::string &text) {
    int n = 0;
    // Counts line feeds, so a last line without one is not counted.
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace

// Without -f no snapshot is taken, so the old run_stats.txt must be left alone rather than emptied
// or extended.
TEST(Run, DefaultFrequencyWritesOnlyTheFinalFilesAndLeavesAnOldStatsFile) {
    RunDir d;
    write_file(d.dir.file("run_stats.txt"), "earlier run\n");
    RunResult r = d.run(base_args() + std::vector<std::string>{"-p", "6", "-n", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // regex_match must cover the whole output, so an extra line anywhere fails the test.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(kLoaded + block_pattern("final") + kSavedLines)))
        << r.out;
    std::set<std::string> expected = {"g.txt", "h.txt", "run_stats.txt"};
    expected.insert(std::begin(kFinalFiles), std::end(kFinalFiles));
    expected.insert(std::begin(kRecordFiles), std::end(kRecordFiles));
    EXPECT_EQ(d.files(), expected);
    EXPECT_EQ(d.read("run_stats.txt"), "earlier run\n");
    // Cutting the loading lines from the front and the saved lines from the back leaves the final
    // block, which must equal the statistics file byte for byte.
    EXPECT_EQ(d.read("run_final_stats.txt"), r.out.substr(kLoaded.size(), r.out.size() - kLoaded.size() - kSavedLines.size()));
}

// The expected numbers are the multiples of 10 / f in whole-number division. For f = 3 the step is
// 3, giving 0, 3, 6, 9 and nothing at 10; for f = 4 the step is 2, giving six snapshots rather
// than four.
TEST(Run, SnapshotScheduleForTenGenerations) {
    struct Case { int frequency; std::vector<int> generations; };
    std::vector<Case> cases = {
        {1, {0, 10}}, {3, {0, 3, 6, 9}}, {4, {0, 2, 4, 6, 8, 10}},
        {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case &k : cases) {
        RunDir d;
        // Here snapshots are taken, so the old statistics must be replaced, not appended to.
        write_file(d.dir.file("run_stats.txt"), "stale content of an earlier run\n");
        RunResult r = d.run(base_args("ICS") +
                            std::vector<std::string>{"-p", "4", "-n", "10", "-f", std::to_string(k.frequency)});
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> expected = {"g.txt", "h.txt", "run_stats.txt"};
        expected.insert(std::begin(kFinalFiles), std::end(kFinalFiles));
        expected.insert(std::begin(kRecordFiles), std::end(kRecordFiles));
        std::vector<std::string> labels;
        for (int g : k.generations) {
            // A snapshot name is made of prefix, measure, population, generations and the
            // generation it was taken at.
            expected.insert("run_ICS_4_10_" + std::to_string(g) + ".txt");
            labels.push_back(std::to_string(g));
        }
        EXPECT_EQ(d.files(), expected) << "f = " << k.frequency;
        std::string stats = d.read("run_stats.txt");
        EXPECT_EQ(block_labels(stats), labels) << "f = " << k.frequency;
        EXPECT_EQ(stats.find("stale"), std::string::npos);
        // Standard output repeats the snapshot blocks and adds the final one, which the statistics
        // file does not hold.
        labels.push_back("final");
        EXPECT_EQ(block_labels(r.out), labels);
        // The last snapshot describes the best member the final files do.
        std::string last = "run_ICS_4_10_" + std::to_string(k.generations.back()) + ".txt";
        // With f = 3 the last snapshot is of generation 9, and generation 10 may still find a
        // better member, so the files are compared only when the schedule ends at 10.
        if (k.generations.back() == 10) {
            EXPECT_EQ(d.read(last), d.read("run_final_alignment.txt"));
        }
        EXPECT_EQ(line_count(d.read(last)), 8);
    }
}

// The images 3i + 1 modulo 10 are 1, 4, 7, 0, 3, 6, 9, 2: all different, so the seed is a valid
// one-to-one map, and not the identity. The output must equal it byte for byte, line order and
// separators included, both with no generations and with three.
TEST(Run, SeededAlignmentIsKeptBySingleMemberRuns) {
    std::string seed;
    for (int i = 0; i < 8; i++) seed += "n" + std::to_string(i) + " n" + std::to_string((3 * i + 1) % 10) + "\n";
    for (const char *generations : {"0", "3"}) {
        RunDir d;
        write_file(d.dir.file("a.txt"), seed);
        write_file(d.dir.file("list.txt"), "a.txt\n");
        RunResult r = d.run(base_args() + std::vector<std::string>{"-i", "list.txt", "-p", "1", "-n", generations});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string head =
            kLoaded + "Reading alignments from: list.txt\nAlignment ./a.txt read.\ngeneration final\n";
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_EQ(d.read("run_final_alignment.txt"), seed) << "n = " << generations;
    }
}

// One listed alignment seeds a population of five. The identity conserves 7 of the 10 source
// edges, and its images span 10 target edges, so S3 starts at 7 / (10 + 10 - 7), about 0.54, and
// the search must not end below that.
TEST(Run, ListShorterThanThePopulationKeepsTheSeedAsAFloor) {
    std::string seed;
    for (int i = 0; i < 8; i++) seed += "n" + std::to_string(i) + " n" + std::to_string(i) + "\n";
    RunDir d;
    write_file(d.dir.file("a.txt"), seed);
    write_file(d.dir.file("list.txt"), "a.txt\n");
    RunResult r = d.run(base_args() + std::vector<std::string>{"-i", "list.txt", "-p", "5", "-n", "4", "-t", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    Recount seeded = recount(kSource, kTarget, read_pairs(seed));
    Recount best = recount(kSource, kTarget, read_pairs(d.read("run_final_alignment.txt")));
    EXPECT_GE((float)best.conserved / (float)best.union_edges,
              (float)seeded.conserved / (float)seeded.union_edges);
}

// Each case pairs another measure with another thread count; nine threads are more than the four
// members. The scores are recounted from the written alignment, not taken from the program.
TEST(Run, FinalStatisticsAgreeWithARecountForAnyThreadCount) {
    struct Case { const char *threads; const char *measure; };
    for (Case k : {Case{"1", "EC"}, Case{"2", "ICS"}, Case{"9", "S3"}}) {
        RunDir d;
        RunResult r = d.run(base_args(k.measure) + std::vector<std::string>{"-p", "4", "-n", "5", "-t", k.threads});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string block = d.read("run_final_stats.txt");
        std::map<std::string, std::string> map = read_pairs(d.read("run_final_alignment.txt"));
        // Eight keys and, below, eight distinct images show that every source vertex is mapped and
        // no target vertex is used twice; the recount is meaningful only for such a map.
        ASSERT_EQ(map.size(), 8u);
        std::set<std::string> images;
        for (const auto &kv : map) images.insert(kv.second);
        ASSERT_EQ(images.size(), 8u);
        Recount c = recount(kSource, kTarget, map);
        std::string ec = f6((float)c.conserved / (float)kSource.size());
        std::string ics = f6((float)c.conserved / (float)c.induced);
        std::string s3 = f6((float)c.conserved / (float)c.union_edges);
        EXPECT_EQ(stat(block, "EC_score"), ec) << k.threads;
        EXPECT_EQ(stat(block, "ICS_score"), ics) << k.threads;
        EXPECT_EQ(stat(block, "S3_score"), s3) << k.threads;
        EXPECT_EQ(stat(block, "node_correctness"), f6((float)c.same_name / 8.0f));
        std::string measure = k.measure;
        // No similarity file is given, so the overall score must be the chosen measure itself.
        EXPECT_EQ(stat(block, "score"), measure == "EC" ? ec : measure == "ICS" ? ics : s3);
        EXPECT_EQ(line_count(d.read("run_final_visualize.sif")), c.conserved);
    }
}

// Ten vertices cannot map one-to-one into eight. Both loading lines still appear, and although -f
// 1 asks for snapshots, no file is written.
TEST(Run, SourceLargerThanTargetIsRefusedAfterLoadingBoth) {
    RunDir d;
    RunResult r = d.run({"-G", "h.txt", "-H", "g.txt", "-o", "run", "-m", "EC", "-p", "3", "-n", "1", "-f", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Graph h.txt read. 10 vertices, 14 edges.\nGraph g.txt read. 8 vertices, 10 edges.\n");
    EXPECT_EQ(r.err, "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2\n");
    EXPECT_EQ(d.files(), (std::set<std::string>{"g.txt", "h.txt"}));
}

TEST(Run, RefusalsEndWithStatusOneAndNoClaimOfSuccess) {
    struct Case { std::vector<std::string> args; std::string err; std::string out_tail; };
    const std::string memory = "Error allocating alignment population. Not enough memory?\n";
    std::vector<Case> cases = {
        {{"-p", "2000000000", "-n", "1"}, memory, ""},
        {{"-p", "2147483647", "-e", "0", "-n", "1"}, memory, ""},
        {{"-p", "4", "-n", "1", "-t", "2000000000"}, memory, ""},
        {{"-p", "4", "-n", "1", "-i", "missing.txt"}, "Error reading population file: missing.txt\n", ""},
    };
    for (const Case &k : cases) {
        RunDir d;
        RunResult r = d.run(base_args() + k.args);
        EXPECT_EQ(r.status, 1) << k.args[1];
        EXPECT_EQ(r.err, k.err);
        // These refusals come after loading but before the first write: not even the run record
        // may appear.
        EXPECT_EQ(r.out, kLoaded);
        EXPECT_EQ(d.files(), (std::set<std::string>{"g.txt", "h.txt"}));
    }
    RunDir d;
    RunResult r = d.run({"-G", "g.txt", "-H", "h.txt", "-o", "nodir/run", "-m", "EC", "-p", "3", "-n", "1"});
    // A missing output folder is refused before the search, not after it.
    EXPECT_EQ(r.status, 1);
    // Unlike the cases above, not even the loading lines are printed.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Output folder does not exist or is not writable: nodir\n");
}

TEST(Run, WriteFailuresUnderAFileSizeLimitNameTheFile) {
    // Long names make the alignment file larger than the run record, the
    // parameter file and a statistics block, and the subgraph file larger
    // still; the network aligned to itself by the identity conserves every
    // edge, so every size is known. The run record, written when the search
    // starts, is the first result file of a run; the statistics file grows
    // with every snapshot.
    const std::string prefix(300, 'v');
    Edges net = ring(8, {{0, 4}, {2, 6}}, prefix);
    std::string seed;
    for (int i = 0; i < 8; i++) seed += prefix + std::to_string(i) + " " + prefix + std::to_string(i) + "\n";
    struct Case { long limit; std::string file; std::vector<std::string> extra; };
    // In the last case 51 snapshots of some 130 bytes each add up to about 6670 bytes, so
    // run_stats.txt passes 5500 during the search, while each snapshot alignment of 4832 bytes
    // still fits.
    for (const Case &k : {Case{100, "run_run.txt", {"-n", "0"}},
                          Case{3000, "run_final_alignment.txt", {"-n", "0"}},
                          Case{8000, "run_final_visualize.sif", {"-n", "0"}},
                          Case{5500, "run_stats.txt", {"-n", "50", "-f", "50"}}}) {
        TempDir dir;
        write_file(dir.file("g.txt"), edge_list_text(net));
        write_file(dir.file("a.txt"), seed);
        write_file(dir.file("list.txt"), "a.txt\n");
        write_file(dir.file("run_final_alignment.txt"), "earlier result\n");
        RunResult r = run_tarvo(std::vector<std::string>{"-G", "g.txt", "-H", "g.txt", "-o", "run", "-m", "EC",
                                                         "-i", "list.txt", "-p", "1"} + k.extra,
                                dir.path, k.limit);
        EXPECT_EQ(r.status, 1) << k.file;
        EXPECT_EQ(r.err, "Error writing file: " + k.file + "\n");
        EXPECT_EQ(r.out.find("Common conserved subgraph saved"), std::string::npos);
        // The final files are replaced as one set: when one of them fails,
        // none of the new ones is put in place and the earlier result stays.
        EXPECT_EQ(read_file(dir.file("run_final_alignment.txt")), "earlier result\n") << k.file;
    }
}

// The prefix must reach file names and messages as data, never as a printf format, where %d and %s
// would be replaced. Taking snapshots at generations 0 and 1 brings the snapshot and statistics
// names into the check too.
TEST(Run, PercentSignInThePrefixIsWrittenAsItStands) {
    RunDir d;
    RunResult r = d.run({"-G", "g.txt", "-H", "h.txt", "-o", "r%d%s", "-m", "EC", "-p", "3", "-n", "1", "-f", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.files(), (std::set<std::string>{"g.txt", "h.txt", "r%d%s_EC_3_1_0.txt", "r%d%s_EC_3_1_1.txt",
                                                "r%d%s_stats.txt", "r%d%s_final_stats.txt",
                                                "r%d%s_final_alignment.txt", "r%d%s_final_visualize.sif",
                                                "r%d%s_run.txt", "r%d%s_params.txt"}));
    const std::string tail =
        "Final alignment statistics saved to r%d%s_final_stats.txt\n"
        "Final alignment saved to r%d%s_final_alignment.txt\n"
        "Common conserved subgraph saved to r%d%s_final_visualize.sif\n";
    // Stops the test on short output, because the unsigned subtraction below would wrap around.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}
