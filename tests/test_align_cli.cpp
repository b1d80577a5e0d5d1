// `tarvo align` as a user meets it: the built program run on small
// networks, with its files, its result line, its seed, its refusals and
// its agreement with the option-only command line and with `tarvo score`.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Args = std::vector<std::string>;

const char kSummaryHeader[] =
    "source\ttarget\tmeasure\tS3\tEC\tICS\tLCCS_vertices\tLCCS_edges\tnode_score\t"
    "node_correctness\tseed\tthreads\tgenerations\tseconds\tpeak_memory_kib\tversion";

// A source ring of 40 vertices with chords, and a target that holds it with
// ten more vertices and a few edges more: the same names, so node
// correctness is defined.
struct RingPair {
    TempDir dir;
    Edges source, target;
    RingPair() {
        source = ring(40, {{0, 20}, {5, 25}, {10, 30}, {3, 17}});
        target = ring(50, {{0, 20}, {5, 25}, {10, 30}, {3, 17}, {41, 7}});
        write_file(dir.file("g.txt"), edge_list_text(source));
        write_file(dir.file("h.txt"), edge_list_text(target));
    }
    RunResult align(const Args &extra) const {
        Args args = {"align", "g.txt", "h.txt"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_tarvo(args, dir.path, 0, 120);
    }
};

std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out;
    std::string f;
    std::istringstream in(line);
    while (std::getline(in, f, '\t')) out.push_back(f);
    return out;
}

// The summary as key to value; empty when it has not two lines.
std::map<std::string, std::string> summary(const std::string &path) {
    std::string text = read_file(path);
    std::map<std::string, std::string> m;
    size_t first = text.find('\n');
    if (first == std::string::npos || text.back() != '\n' ||
        text.find('\n', first + 1) != text.size() - 1)
        return m;
    std::vector<std::string> keys = fields(text.substr(0, first));
    std::vector<std::string> values = fields(text.substr(first + 1, text.size() - first - 2));
    for (size_t k = 0; k < keys.size() && k < values.size(); k++) m[keys[k]] = values[k];
    return m;
}

std::string seed_of(const std::string &err) {
    const std::string key = "tarvo align: seed ";
    size_t at = err.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return err.substr(at, err.find(' ', at) - at);
}

TEST(AlignCommand, DefaultsWriteTheAlignFilesAndOneResultLine) {
    RingPair p;
    RunResult r = p.align({"--time-limit", "0.5", "-t", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The files of the set and nothing else: no checkpoint, no lock, no
    // statistics, no parameter file.
    std::map<std::string, std::string> files = directory_files(p.dir.path);
    std::vector<std::string> names;
    for (const auto &f : files) names.push_back(f.first);
    EXPECT_EQ(names, (std::vector<std::string>{"g.txt", "g_to_h.alignment.tsv",
                                               "g_to_h.conserved.sif", "g_to_h.run.txt",
                                               "g_to_h.summary.tsv", "h.txt"}));
    // Standard output: the result line alone.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(r.out.rfind("S3 ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("; written to g_to_h.*\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Graph g.txt read."), std::string::npos);
    // The drawn seed: on standard error, in the summary and the run record.
    std::string seed = seed_of(r.err);
    ASSERT_FALSE(seed.empty()) << r.err;
    std::map<std::string, std::string> s = summary(p.dir.file("g_to_h.summary.tsv"));
    EXPECT_EQ(read_file(p.dir.file("g_to_h.summary.tsv")).substr(0, sizeof kSummaryHeader),
              std::string(kSummaryHeader) + "\n");
    EXPECT_EQ(s["seed"], seed);
    EXPECT_EQ(s["source"], "g.txt");
    EXPECT_EQ(s["target"], "h.txt");
    EXPECT_EQ(s["measure"], "S3");
    EXPECT_EQ(s["threads"], "2");
    EXPECT_EQ(s["node_score"], "NA");
    EXPECT_NE(s["node_correctness"], "NA");
    EXPECT_GT(std::stoi(s["generations"]), 0);
    EXPECT_GE(std::stod(s["seconds"]), 0.5);
    std::string record = read_file(p.dir.file("g_to_h.run.txt"));
    EXPECT_NE(record.find("\nseed = " + seed + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\nend = time limit\n"), std::string::npos) << record;
    // The clock ends the run: the generations done, without a bound.
    EXPECT_NE(record.find("\ngenerations = " + s["generations"] + "\n"), std::string::npos) << record;
    // The alignment: every source vertex, source<TAB>target, no header.
    std::string alignment = files["g_to_h.alignment.tsv"];
    EXPECT_EQ(std::count(alignment.begin(), alignment.end(), '\n'), 40);
    EXPECT_EQ(std::count(alignment.begin(), alignment.end(), '\t'), 40);
}

TEST(AlignCommand, TheTimeLimitIsSixtySecondsUnlessGenerationsAreGiven) {
    RingPair p;
    RunResult r = p.align({"--generations", "2", "-t", "1", "--seed", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(summary(p.dir.file("g_to_h.summary.tsv"))["generations"], "2");
    std::string record = read_file(p.dir.file("g_to_h.run.txt"));
    EXPECT_NE(record.find("\ngenerations = 2 of 2\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\nend = finished\n"), std::string::npos);
    RunResult help = run_tarvo({"align", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--time-limit SECONDS\n\twall time of the search; the run ends after "
                            "the generation in which it passes (default: 60, none with "
                            "--generations)"),
              std::string::npos);
}

TEST(AlignCommand, HelpShowsTwoExamplesAndEveryLongOption) {
    RunResult r = run_tarvo({"align", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    size_t examples = r.out.find("Examples:\n");
    ASSERT_NE(examples, std::string::npos);
    std::istringstream lines(r.out.substr(examples));
    std::string line;
    std::getline(lines, line);
    for (int k = 0; k < 2; k++) {
        std::getline(lines, line);
        EXPECT_EQ(line.rfind("  tarvo align ", 0), 0u) << line;
    }
    for (const char *option : {"--similarity-column K", "--checkpoint-every SECONDS", "--force",
                               "--quiet", "--progress", "--local-search-moves N", "--init",
                               "--similarity-scale", "-t, --threads N", "--generations N",
                               "--json", "--truth FILE"})
        EXPECT_NE(r.out.find(std::string("  ") + option), std::string::npos) << option;
}

TEST(AlignCommand, SeedAndGenerationsRepeatTheFiles) {
    RingPair p;
    // A run without --seed draws one; given back with the same generations
    // it repeats the run, whatever the thread count.
    RunResult first = p.align({"--generations", "3", "-t", "1", "-o", "first"});
    ASSERT_EQ(first.status, 0) << first.err;
    std::string seed = seed_of(first.err);
    ASSERT_FALSE(seed.empty());
    for (const char *threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        RunResult again =
            p.align({"--seed", seed, "--generations", "3", "-t", threads, "-o", "again"});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(seed_of(again.err), "");
        for (const char *suffix : {".alignment.tsv", ".conserved.sif"})
            EXPECT_EQ(read_file(p.dir.file(std::string("again") + suffix)),
                      read_file(p.dir.file(std::string("first") + suffix)))
                << suffix;
        std::map<std::string, std::string> a = summary(p.dir.file("first.summary.tsv"));
        std::map<std::string, std::string> b = summary(p.dir.file("again.summary.tsv"));
        // Everything but what is measured (time, memory) and the threads.
        for (const char *key : {"seconds", "peak_memory_kib", "threads"}) {
            a.erase(key);
            b.erase(key);
        }
        EXPECT_EQ(a, b);
        EXPECT_EQ(a.size(), 13u);
        // The result line differs only in the seconds.
        EXPECT_EQ(again.out.substr(0, again.out.find(" generations in")),
                  first.out.substr(0, first.out.find(" generations in")));
    }
}

// The memetic run of the option-only line with the settings align chooses
// at one thread (-p 16, -e 0.5, --local-search, greedy start) makes the
// same alignment; the summary holds the figures of its statistics, and
// `tarvo score` finds them in the alignment file too.
TEST(AlignCommand, SummaryAgreesWithTheStatisticsAndWithScore) {
    TempDir dir;
    const std::string g = std::string(TARVO_EXAMPLES) + "/network1.txt";
    const std::string h = std::string(TARVO_EXAMPLES) + "/network2.txt";
    RunResult classic = run_tarvo({"-G", g, "-H", h, "-o", "classic", "-m", "S3", "-p", "16", "-n",
                                   "2", "-t", "1", "--local-search", "--seed", "7", "--quiet"},
                                  dir.path, 0, 120);
    ASSERT_EQ(classic.status, 0) << classic.err;
    RunResult align = run_tarvo({"align", g, h, "-o", "new", "--seed", "7", "--generations", "2",
                                 "-t", "1", "--quiet", "--json"},
                                dir.path, 0, 120);
    ASSERT_EQ(align.status, 0) << align.err;
    EXPECT_EQ(read_pairs(read_file(dir.file("new.alignment.tsv"))),
              read_pairs(read_file(dir.file("classic_final_alignment.txt"))));
    EXPECT_EQ(read_file(dir.file("new.conserved.sif")),
              read_file(dir.file("classic_final_visualize.sif")));
    std::map<std::string, std::string> s = summary(dir.file("new.summary.tsv"));
    EXPECT_EQ(s["S3"], final_value(classic.out, "S3_score"));
    EXPECT_EQ(s["EC"], final_value(classic.out, "EC_score"));
    EXPECT_EQ(s["ICS"], final_value(classic.out, "ICS_score"));
    EXPECT_EQ(s["node_correctness"], final_value(classic.out, "node_correctness"));
    EXPECT_EQ(s["source"], g);
    RunResult score = run_tarvo({"score", g, h, dir.file("new.alignment.tsv")});
    ASSERT_EQ(score.status, 0) << score.err;
    std::map<std::string, std::string> figures;
    std::istringstream lines(score.out);
    std::string key, value;
    while (std::getline(lines, key, '\t') && std::getline(lines, value)) figures[key] = value;
    for (const char *k : {"S3", "EC", "ICS", "LCCS_vertices", "LCCS_edges", "node_correctness"})
        EXPECT_EQ(figures[k], s[k]) << k;
    EXPECT_EQ(figures["mapped"], "1000");
    // The JSON summary: the same keys in the same order, numbers as numbers.
    std::string json = read_file(dir.file("new.summary.json"));
    std::string expected = "{";
    for (const std::string &k : fields(kSummaryHeader)) {
        bool text = k == "source" || k == "target" || k == "measure" || k == "version";
        std::string v = s[k] == "NA" ? "null" : text ? "\"" + s[k] + "\"" : s[k];
        expected += (expected.size() > 1 ? ", \"" : "\"") + k + "\": " + v;
    }
    EXPECT_EQ(json, expected + "}\n");
}

TEST(AlignCommand, LccsOfTheSummaryIsTheLargestConservedComponent) {
    RingPair p;
    RunResult r = p.align({"--generations", "1", "-t", "1", "--seed", "3", "-o", "x"});
    ASSERT_EQ(r.status, 0) << r.err;
    MapCount c = count_map(p.source, p.target, read_pairs(read_file(p.dir.file("x.alignment.tsv"))));
    std::map<std::string, std::string> s = summary(p.dir.file("x.summary.tsv"));
    EXPECT_EQ(s["LCCS_vertices"], std::to_string(c.lccs_vertices));
    EXPECT_EQ(s["LCCS_edges"], std::to_string(c.lccs_edges));
}

TEST(AlignCommand, NodeCorrectnessIsNaWithoutSharedNamesAndCountedAgainstATruth) {
    TempDir dir;
    write_file(dir.file("g.txt"), edge_list_text(ring(12, {{0, 6}}, "s")));
    write_file(dir.file("h.txt"), edge_list_text(ring(12, {{0, 6}}, "t")));
    Args run = {"align", "g.txt", "h.txt", "--generations", "1", "-t", "1", "--json"};
    RunResult r = run_tarvo(run, dir.path, 0, 120);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(summary(dir.file("g_to_h.summary.tsv"))["node_correctness"], "NA");
    EXPECT_NE(read_file(dir.file("g_to_h.summary.json")).find("\"node_correctness\": null"),
              std::string::npos);
    EXPECT_EQ(r.out.find("node_correctness"), std::string::npos) << r.out;
    std::string truth;
    for (int i = 0; i < 12; i++) truth += "s" + std::to_string(i) + "\tt" + std::to_string(i) + "\n";
    write_file(dir.file("truth.tsv"), "source\ttarget\n" + truth);
    run.insert(run.end(), {"--truth", "truth.tsv", "-o", "t"});
    r = run_tarvo(run, dir.path, 0, 120);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string nc = summary(dir.file("t.summary.tsv"))["node_correctness"];
    EXPECT_NE(nc, "NA");
    RunResult score = run_tarvo({"score", "g.txt", "h.txt", "t.alignment.tsv", "--truth",
                                 "truth.tsv"}, dir.path);
    EXPECT_NE(score.out.find("node_correctness\t" + nc + "\n"), std::string::npos) << score.out;
}

TEST(AlignCommand, ABadTruthFileIsRefusedBeforeTheSearch) {
    RingPair p;
    write_file(p.dir.file("truth.tsv"), "n0 n0\nn1 n0\n");
    RunResult r = p.align({"--truth", "truth.tsv", "--time-limit", "30"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error in truth file truth.tsv, line 2: target vertex n0 named twice"),
              std::string::npos) << r.err;
    EXPECT_FALSE(file_present(p.dir.file("g_to_h.summary.tsv")));
    EXPECT_FALSE(file_present(p.dir.file("g_to_h.alignment.tsv")));
}

TEST(AlignCommand, StrictOptions) {
    RingPair p;
    write_file(p.dir.file("three.txt"), "a b\n");
    const char usage[] = "Usage: tarvo align SOURCE TARGET [-o PREFIX] [options] (tarvo align "
                         "--help for more)\n";
    const struct {
        Args args;
        std::string message;
    } cases[] = {
        {{"align"}, "tarvo align: needs a SOURCE and a TARGET network file\n"},
        {{"align", "g.txt"}, "tarvo align: needs a SOURCE and a TARGET network file\n"},
        {{"align", "g.txt", "h.txt", "three.txt"}, "tarvo align: unexpected argument: three.txt\n"},
        {{"align", "g.txt", "--bogus", "h.txt"}, "tarvo align: unknown option --bogus\n"},
        {{"align", "g.txt", "h.txt", "-x"}, "tarvo align: unknown option -x\n"},
        {{"align", "g.txt", "h.txt", "-p", "10"}, "tarvo align: unknown option -p\n"},
        {{"align", "g.txt", "h.txt", "-n", "10"}, "tarvo align: unknown option -n\n"},
        {{"align", "g.txt", "h.txt", "--time-limit"},
         "tarvo align: option --time-limit needs a value\n"},
        {{"align", "g.txt", "h.txt", "-o"}, "tarvo align: option -o needs a value\n"},
        {{"align", "g.txt", "h.txt", "-t", "0"},
         "tarvo align: invalid value for -t/--threads: \"0\" (an integer >= 1 expected)\n"},
        {{"align", "g.txt", "h.txt", "--generations", "-1"},
         "tarvo align: invalid value for --generations: \"-1\" (an integer >= 0 expected)\n"},
        {{"align", "g.txt", "h.txt", "-m", "ec"}, "tarvo align: unknown measure: ec (EC, ICS or S3)\n"},
        {{"align", "g.txt", "h.txt", "-a", "0.5"}, "tarvo align: -a/--weight needs --similarity\n"},
        {{"align", "g.txt", "h.txt", "--weight", "1.5", "--similarity", "g.txt"},
         "tarvo align: invalid value for -a/--weight: \"1.5\" (a number from 0 to 1 expected)\n"},
        {{"align", "g.txt", "h.txt", "--json=1"}, "tarvo align: unknown option --json=1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        RunResult r = run_tarvo(c.args, p.dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message + usage);
    }
    // A bad value of a long option of the option-only line keeps its message.
    RunResult r = p.align({"--time-limit", "abc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Invalid value for --time-limit: \"abc\" (a number of seconds > 0 expected)\n");
    EXPECT_EQ(directory_files(p.dir.path).size(), 3u);
}

TEST(AlignCommand, ACompletedTimedRunRemovesItsCheckpoint) {
    RingPair p;
    RunResult r = p.align({"--time-limit", "1", "--checkpoint-every", "0.01", "-t", "1", "-o", "c"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(file_present(p.dir.file("c.checkpoint")));
    EXPECT_NE(read_file(p.dir.file("c.run.txt")).find("\nend = time limit\n"), std::string::npos);
}

TEST(AlignCommand, AStoppedRunKeepsItsCheckpointAndResumesWithItsSeed) {
    RingPair p;
    RunningProgram run = start_tarvo({"align", "g.txt", "h.txt", "-o", "s", "-t", "1",
                                      "--time-limit", "60"},
                                     p.dir.path);
    // The run record appears once the search has started.
    ASSERT_TRUE(wait_until([&] {
        return read_file(p.dir.file("s.run.txt")).find("end = running") != std::string::npos;
    }));
    kill(run.pid, SIGINT);
    RunResult stopped = finish_program(run);
    EXPECT_EQ(stopped.status, 128 + SIGINT) << stopped.err;
    ASSERT_TRUE(file_present(p.dir.file("s.checkpoint")));
    EXPECT_TRUE(file_present(p.dir.file("s.summary.tsv")));
    std::string seed = seed_of(stopped.err);
    RunResult resumed = p.align({"-o", "s", "-t", "1", "--time-limit", "0.3", "--resume",
                                 "s.checkpoint"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("Checkpoint s.checkpoint read"), std::string::npos);
    EXPECT_EQ(summary(p.dir.file("s.summary.tsv"))["seed"], seed);
    EXPECT_FALSE(file_present(p.dir.file("s.checkpoint")));
}

TEST(AlignCommand, DefaultPrefixFromTheFileNames) {
    TempDir dir;
    RingPair p;
    RunResult r = run_tarvo({"align", p.dir.file("g.txt"), p.dir.file("h.txt"), "--generations",
                             "0", "-t", "1"},
                            dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_present(dir.file("g_to_h.summary.tsv")));
    EXPECT_EQ(summary(dir.file("g_to_h.summary.tsv"))["generations"], "0");
}

}  // namespace

namespace {

// The manual page has a section per subcommand with each of its options.
TEST(AlignCommand, ManualPageDocumentsTheSubcommands) {
    RunResult r = run_tarvo({"--man"});
    ASSERT_EQ(r.status, 0);
    std::string text;   // the page with its hyphens unescaped
    for (size_t i = 0; i < r.out.size(); i++) {
        if (r.out.compare(i, 2, "\\-") == 0) i++;
        text += r.out[i];
    }
    size_t align = text.find(".SH TARVO ALIGN\n"), score = text.find(".SH TARVO SCORE\n");
    ASSERT_NE(align, std::string::npos);
    ASSERT_NE(score, std::string::npos);
    for (const char *o : {"-o, --output", "--generations", "-t, --threads", "--truth", "--json"})
        EXPECT_NE(text.find(std::string("\"") + o + " \"", align) == std::string::npos
                      ? text.find(std::string(".B ") + o + "\n", align)
                      : text.find(std::string("\"") + o + " \"", align),
                  std::string::npos)
            << o;
    EXPECT_NE(text.find(".B tarvo\nscore SOURCE TARGET ALIGNMENT [options]\n"), std::string::npos);
    EXPECT_EQ(run_tarvo({"align", "--man"}).out, r.out);
}

}  // namespace

namespace {

// The outputs of the align file set are checked against the inputs as the
// classic ones are: a target named like the summary is never overwritten.
TEST(AlignCommand, RefusesOutputsThatAreInputs) {
    RingPair p;
    write_file(p.dir.file("x.summary.tsv"), read_file(p.dir.file("h.txt")));
    RunResult r = run_tarvo({"align", "g.txt", "x.summary.tsv", "-o", "x", "--generations", "0"},
                            p.dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Output file x.summary.tsv is the input file given to -H"),
              std::string::npos) << r.err;
    EXPECT_EQ(read_file(p.dir.file("x.summary.tsv")), read_file(p.dir.file("h.txt")));
}

}  // namespace

namespace {

// With a similarity file the summary's node score is that of the
// statistics, and `tarvo score` finds it as the mean of the aligned pairs.
// With the option-only line's scale, align runs the same search as that line.
TEST(AlignCommand, NodeScoreWithASimilarityFile) {
    TempDir dir;
    const std::string e = TARVO_EXAMPLES;
    const Args files = {e + "/network1.txt", e + "/network2.txt"};
    const std::string sim = e + "/similarity_pairs.txt";
    RunResult classic = run_tarvo({"-G", files[0], "-H", files[1], "-o", "c", "-m", "S3", "-p",
                                   "16", "-n", "1", "-t", "1", "--local-search", "--seed", "5",
                                   "--similarity", sim, "-a", "0.5", "--quiet"},
                                  dir.path, 0, 120);
    ASSERT_EQ(classic.status, 0) << classic.err;
    RunResult align = run_tarvo({"align", files[0], files[1], "-o", "a", "--seed", "5",
                                 "--generations", "1", "-t", "1", "--similarity", sim, "-a",
                                 "0.5", "--similarity-scale", "none", "--quiet"},
                                dir.path, 0, 120);
    ASSERT_EQ(align.status, 0) << align.err;
    std::string node_score = summary(dir.file("a.summary.tsv"))["node_score"];
    EXPECT_EQ(node_score, final_value(classic.out, "node_score"));
    EXPECT_NE(align.out.find(" node_score " + node_score + " "), std::string::npos) << align.out;
    RunResult score = run_tarvo({"score", files[0], files[1], dir.file("a.alignment.tsv"),
                                 "--similarity", sim});
    EXPECT_NE(score.out.find("\nnode_score\t" + node_score + "\n"), std::string::npos)
        << score.out;
}

}  // namespace

namespace {

// A similarity file alone gets align's own scale and weight; either given
// stands.
TEST(AlignCommand, SimilarityDefaultsAndTheirOverrides) {
    TempDir dir;
    const std::string e = TARVO_EXAMPLES;
    const std::string sim = e + "/similarity_pairs.txt";
    struct Case {
        Args extra;
        std::string scale;
    } cases[] = {{{}, "scale source"},
                 {{"--similarity-scale", "max"}, "scale max"},
                 {{"-a", "0.9"}, "scale source"}};
    for (const Case &c : cases) {
        Args args = {"align", e + "/network1.txt", e + "/network2.txt", "-o", "a", "--seed", "5",
                     "--generations", "1", "-t", "1", "--similarity", sim};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = run_tarvo(args, dir.path, 0, 120);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE((r.out + r.err).find("source vertices have a listed partner; " + c.scale + "."),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("Aligned pairs with a similarity: "), std::string::npos);
    }
}

}  // namespace

namespace {

// Network files as users have them: gzip data, a .csv name with a header,
// tab-separated names with blanks, CR line ends. Each gives the plain
// run's alignment; a file the readers cannot take is refused with the
// line and the reason.
TEST(AlignCommand, FilesAsUsersHaveThemAndReadErrors) {
    TempDir dir;
    const Edges g = ring(30, {{0, 15}, {4, 19}}), h = ring(34, {{0, 15}, {4, 19}, {31, 2}});
    auto text = [](const Edges &e, const std::string &between, const std::string &end) {
        std::string t;
        for (const auto &uv : e) t += "p " + uv.first + between + "p " + uv.second + end;
        return t;
    };
    write_file(dir.file("g.tsv"), text(g, "\t", "\n"));
    write_file(dir.file("h.tsv"), text(h, "\t", "\n"));
    write_file(dir.file("g.tsv.gz"), gzip_bytes(text(g, "\t", "\n")));
    write_file(dir.file("h.csv"), "from,to\n" + text(h, ",", "\n"));
    write_file(dir.file("g_header.tsv"), "from\tto\n" + text(g, "\t", "\n"));
    write_file(dir.file("g_cr.tsv"), text(g, "\t", "\r"));
    struct Case {
        std::string what, source, target;
        Args extra;
    } cases[] = {
        {"plain", "g.tsv", "h.tsv", {}},
        {"gzip", "g.tsv.gz", "h.tsv", {}},
        {"headers, one of them in a .csv file", "g_header.tsv", "h.csv", {"--header"}},
        {"CR line ends", "g_cr.tsv", "h.tsv", {}},
    };
    std::string plain;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = run_tarvo({"align", c.source, c.target, "-o", "a", "--seed", "3", "--generations",
                                 "3", "-t", "2", c.extra.empty() ? "--quiet" : c.extra[0]},
                                dir.path, 0, 120);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("Graph " + c.source + " read. 30 vertices, 32 edges."), std::string::npos)
            << r.err;
        std::string alignment = read_file(dir.file("a.alignment.tsv"));
        EXPECT_NE(alignment.find("p n0\tp n"), std::string::npos) << alignment;
        if (plain.empty()) plain = alignment;
        EXPECT_EQ(alignment, plain);
    }
    write_file(dir.file("c.txt"), "a,b\nb,c\n");
    write_file(dir.file("n.graphml"), "<?xml version=\"1.0\"?>\n<graphml>\n");
    struct Refusal {
        std::string file, lines;
    } refusals[] = {
        {"c.txt", "Error reading network file: c.txt\nline 1: 2 fields separated by commas; use a .csv name\n"},
        {"n.graphml",
         "Error reading network file: n.graphml\nline 1: this looks like GraphML: convert it to an edge list\n"},
    };
    for (const Refusal &f : refusals) {
        RunResult r = run_tarvo({"align", f.file, "h.tsv", "-o", "b", "--generations", "1"}, dir.path, 0, 60);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(f.lines), std::string::npos) << r.err;
        EXPECT_FALSE(file_present(dir.file("b.alignment.tsv")));
    }
}

}  // namespace

namespace {

// Two rings with chords, of 150,000 and 156,000 vertices: large enough that
// the memetic start (a greedy build and a chain for each member) takes
// far longer than the limits below and than the five seconds before the
// first plain progress line.
struct LargePair {
    static constexpr int kSource = 150000, kTarget = 156000;
    TempDir dir;
    LargePair() {
        std::string g, h;
        for (int i = 0; i < kSource; i++) g += "n" + std::to_string(i) + " n" + std::to_string((i + 1) % kSource) + "\n";
        for (int i = 0; i < kTarget; i++) h += "n" + std::to_string(i) + " n" + std::to_string((i + 1) % kTarget) + "\n";
        for (int i = 0; i < kSource; i += 5) {
            std::string chord = "n" + std::to_string(i) + " n" + std::to_string((i * 7 + 3) % kSource) + "\n";
            g += chord;
            h += chord;
        }
        write_file(dir.file("g.txt"), g);
        write_file(dir.file("h.txt"), h);
    }
    // The final set is complete and holds every source vertex.
    void expect_complete_files(const std::string &prefix) const {
        std::string record = read_file(dir.file(prefix + ".run.txt"));
        EXPECT_NE(record.find("\nfinal_files = complete\n"), std::string::npos) << record;
        std::string alignment = read_file(dir.file(prefix + ".alignment.tsv"));
        EXPECT_EQ(std::count(alignment.begin(), alignment.end(), '\n'), kSource);
    }
};

// The time limit of an align run holds for its start as well: a start
// that would outlast it ends there, with the best member made so far and
// a complete file set, as a run that used its time.
TEST(AlignCommand, TheTimeLimitEndsAStartThatWouldOutlastIt) {
    LargePair p;
    RunResult r = run_tarvo({"align", "g.txt", "h.txt", "-o", "a", "-t", "1", "--time-limit", "0.3",
                             "--seed", "1", "--quiet"},
                            p.dir.path, 0, 300);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string record = read_file(p.dir.file("a.run.txt"));
    EXPECT_NE(record.find("\ngenerations = 0\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\nend = time limit\n"), std::string::npos) << record;
    EXPECT_FALSE(file_present(p.dir.file("a.checkpoint")));
    p.expect_complete_files("a");
}

// A stop while the greedy builds of the start run ends them at once: each
// leaves a valid map, and the run writes its files and ends by the signal.
TEST(AlignCommand, AStopDuringTheGreedyStartEndsItAtOnce) {
    LargePair p;
    RunningProgram run = start_tarvo({"align", "g.txt", "h.txt", "-o", "b", "-t", "1", "--generations",
                                      "1", "--seed", "1", "--progress"},
                                     p.dir.path);
    // The first plain line of the start comes five seconds into it.
    ASSERT_TRUE(wait_until(
        [&] { return run.err().find("progress initial population ") != std::string::npos; }, 120));
    kill(run.pid, SIGTERM);
    RunResult r = finish_program(run);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_NE(r.err.find("Run stopped by signal SIGTERM at generation 0."), std::string::npos) << r.err;
    p.expect_complete_files("b");
}

}  // namespace
