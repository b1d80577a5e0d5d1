// Long runs as a user meets them: the built program stopped by signals at
// several moments, run records, locked prefixes, outputs that are inputs,
// links at output names, write failures, progress lines and the memory
// check. Every wait is on a condition with a generous timeout.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "test_support.h"

namespace {

using Args = std::vector<std::string>;

Args operator+(Args a, const Args &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Edges kSource = ring(8, {{0, 4}, {2, 6}});
const Edges kTarget = ring(10, {{0, 5}, {2, 7}, {1, 3}, {4, 8}});

// The two networks as g.txt (8 vertices) and h.txt (10 vertices).
struct RunDir {
    TempDir dir;
    RunDir() {
        write_file(dir.file("g.txt"), edge_list_text(kSource));
        write_file(dir.file("h.txt"), edge_list_text(kTarget));
    }
    std::string file(const std::string &name) const { return dir.file(name); }
    std::string read(const std::string &name) const { return read_file(dir.file(name)); }
    std::set<std::string> files() const {
        std::set<std::string> names;
        DIR *d = opendir(dir.path.c_str());
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        closedir(d);
        return names;
    }
    RunResult run(const Args &args) const { return run_tarvo(args, dir.path, 0, 120); }
};

// What the first SIGINT prints at once (as a regular expression).
const std::string kStopNotice =
    "Stopping: the final files get the best alignment so far; Ctrl-C again quits at once without them\\.\n";

Args base_args() { return {"-G", "g.txt", "-H", "h.txt", "-o", "run", "-m", "S3", "-p", "20"}; }
// A run that only a signal or a time limit ends.
Args long_job() { return base_args() + Args{"-n", "2000000000"}; }

// The value of "key<sep>value" on a line of the text ("" when absent).
std::string field(const std::string &text, const std::string &key, const std::string &sep) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + sep.size(), key + sep) == 0) return line.substr(key.size() + sep.size());
    return "";
}
std::string record(const RunDir &d, const std::string &key) { return field(d.read("run_run.txt"), key, " = "); }

std::string f6(float x) {
    char buf[64];
    snprintf(buf, sizeof buf, "%f", x);
    return buf;
}

// What is wrong with the final files of a run: the alignment must map
// every source vertex to a distinct target vertex, its statistics must
// agree with a recount and the subgraph must hold one line per conserved
// edge. Empty when all is well.
std::string final_problems(const RunDir &d, const std::string &visualize_text) {
    std::map<std::string, std::string> map = read_pairs(d.read("run_final_alignment.txt"));
    std::set<std::string> sources, images, targets;
    for (const auto &e : kSource) sources.insert({e.first, e.second});
    for (const auto &e : kTarget) targets.insert({e.first, e.second});
    for (const auto &kv : map) {
        if (!sources.count(kv.first)) return "unknown source " + kv.first;
        if (!targets.count(kv.second)) return "unknown target " + kv.second;
        images.insert(kv.second);
    }
    if (map.size() != sources.size() || images.size() != map.size()) return "no injective map of every source vertex";
    Recount c = recount(kSource, kTarget, map);
    std::string block = d.read("run_final_stats.txt");
    std::string p;
    if (field(block, "EC_score", " ") != f6((float)c.conserved / (float)kSource.size())) p += "EC; ";
    if (field(block, "ICS_score", " ") != f6((float)c.conserved / (float)c.induced)) p += "ICS; ";
    if (field(block, "S3_score", " ") != f6((float)c.conserved / (float)c.union_edges)) p += "S3; ";
    int lines = 0;
    for (char ch : visualize_text) lines += ch == '\n';
    if (lines != c.conserved) p += "subgraph lines " + std::to_string(lines);
    return p;
}

std::string final_problems(const RunDir &d) { return final_problems(d, d.read("run_final_visualize.sif")); }

bool has_record(const RunDir &d) { return file_present(d.file("run_run.txt")); }

bool no_temporary_files(const RunDir &d) {
    for (const std::string &f : d.files())
        if (f.rfind(".tarvo-", 0) == 0) return false;
    return true;
}

// ThreadSanitizer's runtime holds a signal back until the call the
// program waits in returns; these tests stop a program that waits for a
// pipe which nobody opens.
#if defined(__SANITIZE_THREAD__)
#define SKIP_WHERE_SIGNALS_WAIT() GTEST_SKIP() << "signals wait for the blocked call under ThreadSanitizer"
#else
#define SKIP_WHERE_SIGNALS_WAIT() (void)0
#endif

}  // namespace

// The binary on a long job, sent a stop signal at several moments of the
// search: it finishes the generation, writes the usual final files of the
// best member so far, says where it stopped and exits with 128 + the number.
TEST(Stop, SignalsDuringTheSearchWriteTheBestSoFar) {
    struct Case {
        const char *what;
        int sig;
        Args extra;
        int snapshots_before;   // wait for this many statistics blocks first
    };
    const Case cases[] = {
        {"SIGINT as soon as the search runs", SIGINT, {}, 0},
        {"SIGTERM after three snapshots", SIGTERM, {"-f", "20000000"}, 3},
        {"SIGHUP with three workers", SIGHUP, {"-t", "3"}, 0},
        {"SIGXFSZ sent by another process", SIGXFSZ, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunDir d;
        RunningProgram p = start_tarvo(long_job() + c.extra, d.dir.path);
        ASSERT_TRUE(wait_until([&] { return has_record(d) && record(d, "end") == "running"; }));
        // Standard output is line-buffered: the loading lines are in the log
        // long before the run ends.
        EXPECT_EQ(p.out().rfind("Graph g.txt read. 8 vertices, 10 edges.\nGraph h.txt read.", 0), 0u);
        ASSERT_TRUE(wait_until([&] {
            std::string s = p.out();
            size_t blocks = 0;
            for (size_t at = 0; (at = s.find("generation ", at)) != std::string::npos; at++) blocks++;
            return (int)blocks >= c.snapshots_before;
        }));
        kill(p.pid, c.sig);
        RunResult r = finish_program(p);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 128 + c.sig);
        // A Ctrl-C (SIGINT) is answered at once with a notice.
        std::string notice = c.sig == SIGINT ? kStopNotice : "";
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.err, m, std::regex(notice + "Run stopped by signal (SIG[A-Z]+) at generation ([0-9]+)\\.\n")))
            << r.err;
        std::string generation = m[2];
        EXPECT_EQ(record(d, "end"), "signal " + std::string(m[1]));
        EXPECT_EQ(record(d, "generations"), generation + " of 2000000000");
        EXPECT_EQ(final_problems(d), "");
        EXPECT_NE(r.out.find("Common conserved subgraph saved to run_final_visualize.sif\n"), std::string::npos);
        EXPECT_FALSE(file_present(d.file("run.lock")));
        if (c.snapshots_before > 0) {
            // Every statistics block that was written is whole, the last
            // one at or before the generation of the stop.
            std::string stats = d.read("run_stats.txt");
            std::regex block("generation ([0-9]+)\nscore [0-9.]+\nnode_score [0-9.]+\nEC_score [0-9.]+\n"
                             "ICS_score [0-9.]+\nS3_score [0-9.]+\nnode_correctness [0-9.]+\n\n");
            long last = -1, count = 0;
            size_t covered = 0;
            for (std::sregex_iterator i(stats.begin(), stats.end(), block), end; i != end; ++i, count++) {
                last = std::stol((*i)[1]);
                covered += (size_t)i->length();
            }
            EXPECT_GE(count, 3);
            EXPECT_EQ(covered, stats.size());
            EXPECT_LE(last, std::stol(generation));
        }
    }
}

// A stop during chains of 10^8 local search moves (seconds each), while the
// initial population is still being improved: the run ends within a few
// seconds (about 0.05 s here; the bound is for slow builds) and writes the
// best member scored so far (the partly improved ones count: each is an
// alignment), but no checkpoint, since the population is not complete.
TEST(Stop, StopDuringLongChainsOfTheInitialPopulationEndsAtOnceWithTheBestSoFar) {
    struct Case {
        const char *what;
        int sig;
        Args extra;
    };
    const Case cases[] = {
        {"SIGTERM, one worker", SIGTERM, {"-t", "1"}},
        {"SIGTERM, three workers", SIGTERM, {"-t", "3"}},
        {"SIGINT, two workers", SIGINT, {"-t", "2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunDir d;
        RunningProgram p = start_tarvo(base_args() + c.extra +
                                           Args{"-n", "5", "--local-search", "--local-search-moves", "100000000",
                                                "--seed", "4"},
                                       d.dir.path);
        // The chains begin a few milliseconds after the networks are read.
        ASSERT_TRUE(wait_until([&] { return p.out().find("Graph h.txt read.") != std::string::npos; }));
        usleep(500000);
        double sent = monotonic_seconds();
        kill(p.pid, c.sig);
        RunResult r = finish_program(p);
        double took = monotonic_seconds() - sent;
        EXPECT_LT(took, 5.0);
        RecordProperty(std::string("stop_seconds_") + (c.sig == SIGINT ? "sigint" : "sigterm") + c.extra[1], std::to_string(took));
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 128 + c.sig);
        std::string notice = c.sig == SIGINT ? kStopNotice : "";
        EXPECT_TRUE(std::regex_match(r.err, std::regex(notice + "Run stopped by signal SIG[A-Z]+ at generation 0\\.\n")))
            << r.err;
        EXPECT_EQ(record(d, "generations"), "0 of 5");
        EXPECT_EQ(final_problems(d), "");
        EXPECT_FALSE(file_present(d.file("run_checkpoint")));
        EXPECT_FALSE(file_present(d.file("run.lock")));
    }
}

// A stop asked for after the last generation, while the final files are
// written: they are completed, and the run ends as a complete one (status
// 0) with a message that says when the signal came. The last final file,
// a pipe, is read here.
TEST(Stop, SignalAfterTheLastGenerationEndsAsACompleteRun) {
    RunDir d;
    ASSERT_EQ(mkfifo(d.file("run_final_visualize.sif").c_str(), 0644), 0);
    RunningProgram p = start_tarvo(base_args() + Args{"-n", "5"}, d.dir.path);
    ASSERT_TRUE(wait_until([&] { return waits_to_open_pipe(p.pid); }));
    kill(p.pid, SIGTERM);
    ASSERT_TRUE(wait_until([&] { return delivered(p.pid, SIGTERM); }));
    std::string visualize = read_fifo(d.file("run_final_visualize.sif"), 60);
    RunResult r = finish_program(p);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Signal SIGTERM came after the search had completed: the run is complete.\n");
    EXPECT_NE(r.out.find("Common conserved subgraph saved to run_final_visualize.sif\n"), std::string::npos);
    EXPECT_EQ(final_problems(d, visualize), "");
    EXPECT_EQ(record(d, "end"), "finished");
    EXPECT_EQ(record(d, "late_signal"), "SIGTERM (came after the search had completed)");
    EXPECT_EQ(record(d, "final_files"), "complete");
    EXPECT_EQ(record(d, "generations"), "5 of 5");
}

// A second SIGINT ends the program at once; the result of an earlier run
// that the new one had not yet replaced stays whole, and neither the lock
// nor a temporary file is left behind.
TEST(Stop, SecondSigintEndsAtOnceAndKeepsTheEarlierResult) {
    SKIP_WHERE_SIGNALS_WAIT();
    RunDir d;
    ASSERT_EQ(d.run(base_args() + Args{"-n", "3"}).status, 0);
    std::string alignment = d.read("run_final_alignment.txt");
    std::string visualize = d.read("run_final_visualize.sif");
    ASSERT_EQ(unlink(d.file("run_final_stats.txt").c_str()), 0);
    // The new run waits at its first final file, a pipe nobody reads.
    ASSERT_EQ(mkfifo(d.file("run_final_stats.txt").c_str(), 0644), 0);
    RunningProgram p = start_tarvo(base_args() + Args{"-n", "3"}, d.dir.path);
    ASSERT_TRUE(wait_until([&] { return p.out().find("generation final\n") != std::string::npos; }));
    kill(p.pid, SIGINT);
    ASSERT_TRUE(wait_until([&] { return delivered(p.pid, SIGINT); }));
    kill(p.pid, SIGINT);
    RunResult r = finish_program(p);
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_EQ(d.read("run_final_alignment.txt"), alignment);
    EXPECT_EQ(d.read("run_final_visualize.sif"), visualize);
    EXPECT_FALSE(file_present(d.file("run.lock")));
    EXPECT_TRUE(no_temporary_files(d));
    // The record says how the program ended, and that no new final file
    // is in place.
    EXPECT_EQ(record(d, "end"), "signal SIGINT, ended at once");
    EXPECT_EQ(record(d, "final_files"), "not written");
    EXPECT_EQ(record(d, "generations"), "3 of 3");
}

// Before the search has started there is nothing to keep: a signal while
// a network is read ends the program at once and leaves no file.
TEST(Stop, SignalWhileLoadingEndsAtOnce) {
    SKIP_WHERE_SIGNALS_WAIT();
    RunDir d;
    ASSERT_EQ(mkfifo(d.file("pipe.txt").c_str(), 0644), 0);
    RunningProgram p = start_tarvo({"-G", "pipe.txt", "-H", "h.txt", "-o", "run", "-m", "S3", "-p", "4", "-n", "3"},
                                   d.dir.path);
    ASSERT_TRUE(wait_until([&] { return file_present(d.file("run.lock")); }));
    kill(p.pid, SIGTERM);
    RunResult r = finish_program(p);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(d.files(), (std::set<std::string>{"g.txt", "h.txt", "pipe.txt"}));
}

TEST(RunRecord, DescribesTheRunAndItsEnd) {
    RunDir d;
    std::string sim;
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 10; j++) sim += "n" + std::to_string(i) + ",n" + std::to_string(j) + ",0.5\n";
    write_file(d.file("sim.csv"), sim);
    RunResult r = d.run({"-G", "g.txt", "-H", "h.txt", "-o", "run", "-m", "EC", "-p", "6", "-n", "4", "-t", "2",
                         "-d", "sim.csv", "-a", "0.75", "-e", "0.25", "--quiet", "it's here"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string version = run_tarvo({"--version"}).out;
    EXPECT_EQ("program = " + record(d, "program") + "\n", "program = " + version);
    EXPECT_EQ(record(d, "command_line"),
              std::string(TARVO_BINARY) + " -G g.txt -H h.txt -o run -m EC -p 6 -n 4 -t 2 -d sim.csv -a 0.75 "
                                          "-e 0.25 --quiet 'it'\\''s here'");
    EXPECT_EQ(record(d, "threads"), "2");
    EXPECT_EQ(record(d, "seed").rfind("none: this run cannot be repeated", 0), 0u);
    EXPECT_EQ(record(d, "process_id").empty(), false);
    // Sizes and FNV-1a 64 checksums, recomputed here.
    for (const auto &in : {std::make_pair("source_network", "g.txt"), std::make_pair("target_network", "h.txt"),
                           std::make_pair("node_comparison_file", "sim.csv")}) {
        std::string bytes = d.read(in.second);
        unsigned long long h = 0xcbf29ce484222325ULL;
        for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
        char expected[128];
        snprintf(expected, sizeof expected, "%zu bytes, FNV-1a 64 %016llx, %s", bytes.size(), h, in.second);
        EXPECT_EQ(record(d, in.first), expected);
    }
    const std::regex utc("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
    EXPECT_TRUE(std::regex_match(record(d, "started"), utc));
    EXPECT_TRUE(std::regex_match(record(d, "ended"), utc));
    EXPECT_TRUE(std::regex_match(record(d, "wall_seconds"), std::regex("[0-9]+\\.[0-9]{3}")));
    EXPECT_TRUE(std::regex_match(record(d, "processor_seconds"), std::regex("[0-9]+\\.[0-9]{3}")));
    EXPECT_GT(std::stol(record(d, "peak_memory_kib")), 0);
    EXPECT_EQ(record(d, "generations"), "4 of 4");
    EXPECT_EQ(record(d, "end"), "finished");
    // The run parameter file beside it.
    EXPECT_EQ(d.read("run_params.txt"),
              "source_graph_file = g.txt\ntarget_graph_file = h.txt\noutput_file_prefix = run\n"
              "edge_optimizing_measure = EC\nnode_optimizing_measure = M\nnode_matrix_comparison_file = sim.csv\n"
              "edge_node_weight = 0.750000\npopulation_size = 6\nnumber_of_generations = 4\n"
              "fraction_elite = 0.250000\noutput_frequency = 0\nnumber_of_threads = 2\n");

    RunResult limited = d.run(long_job() + Args{"--time-limit", "0.2"});
    ASSERT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(record(d, "end"), "time limit");
    EXPECT_EQ(record(d, "seed").rfind("none: this run cannot be repeated", 0), 0u);
}

// A network read from a named pipe is read once: the run neither waits for
// the pipe again for the checksums of its record and checkpoint (nobody
// writes it a second time) nor fails; the record says it has no checksum.
TEST(RunRecord, NetworkFromAPipeIsNotReadTwice) {
    RunDir d;
    ASSERT_EQ(mkfifo(d.file("pipe.txt").c_str(), 0644), 0);
    RunResult r = run_program("/bin/sh", {"-c", "cat g.txt > pipe.txt & exec \"$0\" \"$@\"", TARVO_BINARY, "-G",
                                          "pipe.txt", "-H", "h.txt", "-o", "run", "-m", "S3", "-p", "4", "-n", "2"},
                              d.dir.path, 0, 120);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(record(d, "source_network"), "not a regular file, no checksum, pipe.txt");
    EXPECT_EQ(record(d, "end"), "finished");
    EXPECT_EQ(final_problems(d), "");
}

// A run that fails after its search has started completes its record with
// the error.
TEST(RunRecord, FailedRunSaysSo) {
    RunDir d;
    ASSERT_EQ(mkdir(d.file("run_final_alignment.txt").c_str(), 0755), 0);
    RunResult r = d.run(base_args() + Args{"-n", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(record(d, "end"), "error (see standard error)");
    EXPECT_EQ(record(d, "generations"), "2 of 2");
    EXPECT_FALSE(file_present(d.file("run.lock")));
}

TEST(Lock, SecondRunOnALivePrefixIsRefusedUnlessForced) {
    SKIP_WHERE_SIGNALS_WAIT();
    RunDir d;
    ASSERT_EQ(mkfifo(d.file("pipe.txt").c_str(), 0644), 0);
    // The first run holds the prefix while it waits to read its network.
    RunningProgram first = start_tarvo({"-G", "pipe.txt", "-H", "h.txt", "-o", "run", "-m", "S3", "-p", "4", "-n", "3"},
                                       d.dir.path);
    ASSERT_TRUE(wait_until([&] { return file_present(d.file("run.lock")); }));
    std::string owner = "process " + std::to_string(first.pid) + " on " + host_name();
    EXPECT_EQ(d.read("run.lock"), std::to_string(first.pid) + " " + host_name() + "\n");
    RunResult second = d.run(base_args() + Args{"-n", "3"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "Output prefix run is in use by " + owner +
                              " (lock file run.lock); wait for that run to end or use --force to take the prefix over\n");
    EXPECT_EQ(d.files(), (std::set<std::string>{"g.txt", "h.txt", "pipe.txt", "run.lock"}));
    RunResult forced = d.run(base_args() + Args{"-n", "3", "--force"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.err, "Taking over the lock file run.lock of " + owner + " (--force)\n");
    EXPECT_EQ(final_problems(d), "");
    EXPECT_FALSE(file_present(d.file("run.lock")));
    kill(first.pid, SIGTERM);
    EXPECT_EQ(finish_program(first).signal, SIGTERM);
    EXPECT_EQ(final_problems(d), "");
}

TEST(Lock, StaleAndForeignLocks) {
    struct Case {
        const char *what;
        std::string content;   // of run.lock
        Args extra;
        int status;
        std::string err;
    };
    int dead = dead_pid();
    const Case cases[] = {
        {"process that has ended", std::to_string(dead) + " " + host_name() + "\n", {}, 0,
         "Taking over the lock file run.lock of process " + std::to_string(dead) + ", which has ended\n"},
        {"empty lock file", "", {}, 0, "Taking over the lock file run.lock, which names no process\n"},
        {"process on another machine", "1 elsewhere.example\n", {}, 1,
         "Output prefix run is in use by process 1 on elsewhere.example (lock file run.lock); wait for that run "
         "to end or use --force to take the prefix over\n"},
        {"process on another machine, forced", "1 elsewhere.example\n", {"--force"}, 0,
         "Taking over the lock file run.lock of process 1 on elsewhere.example (--force)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunDir d;
        write_file(d.file("run.lock"), c.content);
        RunResult r = d.run(base_args() + Args{"-n", "2"} + c.extra);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(file_present(d.file("run.lock")), c.status != 0);
        if (c.status == 0) {
            EXPECT_EQ(final_problems(d), "");
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(d.read("run.lock"), c.content);
        }
    }
}

// An output name that is one of the run's inputs is refused before any
// file is read or written.
TEST(Outputs, AnOutputThatIsAnInputIsRefused) {
    struct Case {
        const char *what;
        std::string input_name;   // written with the target network
        Args args;
        std::string output;       // the name refused; empty: the run goes on
        std::string option;
    };
    const Case cases[] = {
        {"target network named like the statistics file", "x_stats.txt",
         {"-G", "g.txt", "-H", "x_stats.txt", "-o", "x", "-m", "S3", "-p", "4", "-n", "2", "-f", "1"}, "x_stats.txt", "-H"},
        {"without snapshots the statistics file is not written", "x_stats.txt",
         {"-G", "g.txt", "-H", "x_stats.txt", "-o", "x", "-m", "S3", "-p", "4", "-n", "2"}, "", ""},
        {"final alignment through another path", "run_final_alignment.txt",
         {"-G", "g.txt", "-H", "./run_final_alignment.txt", "-o", "run", "-m", "S3", "-p", "4", "-n", "2"},
         "run_final_alignment.txt", "-H"},
        {"through a link", "run_run.txt",
         {"-G", "g.txt", "-H", "link.txt", "-o", "run", "-m", "S3", "-p", "4", "-n", "2"}, "run_run.txt", "-H"},
        {"the node file is the parameter file", "run_params.txt",
         {"-G", "g.txt", "-H", "h.txt", "-o", "run", "-m", "S3", "-p", "4", "-n", "2", "-d", "run_params.txt"},
         "run_params.txt", "-d"},
        {"the target network is the checkpoint", "run_checkpoint",
         {"-G", "g.txt", "-H", "run_checkpoint", "-o", "run", "-m", "S3", "-p", "4", "-n", "2"}, "run_checkpoint",
         "-H"},
        {"the checkpoint to resume is the final statistics", "run_final_stats.txt",
         {"-G", "g.txt", "-H", "h.txt", "-o", "run", "-m", "S3", "-p", "4", "-n", "2", "--resume",
          "run_final_stats.txt"},
         "run_final_stats.txt", "--resume"},
        {"the lock file", "run.lock",
         {"-G", "g.txt", "-H", "run.lock", "-o", "run", "-m", "S3", "-p", "4", "-n", "2"}, "run.lock", "-H"},
        {"a snapshot of the schedule", "run_S3_4_10_5.txt",
         {"-G", "g.txt", "-H", "run_S3_4_10_5.txt", "-o", "run", "-m", "S3", "-p", "4", "-n", "10", "-f", "2"},
         "run_S3_4_10_5.txt", "-H"},
        {"a snapshot name off the schedule", "run_S3_4_10_3.txt",
         {"-G", "g.txt", "-H", "run_S3_4_10_3.txt", "-o", "run", "-m", "S3", "-p", "4", "-n", "10", "-f", "2"}, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunDir d;
        write_file(d.file(c.input_name), edge_list_text(kTarget));
        ASSERT_EQ(symlink(c.input_name.c_str(), d.file("link.txt").c_str()), 0);
        std::set<std::string> before = d.files();
        RunResult r = d.run(c.args);
        if (c.output.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        std::string given;
        for (size_t i = 0; i + 1 < c.args.size(); i++)
            if (c.args[i] == c.option) given = c.args[i + 1];
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Output file " + c.output + " is the input file given to " + c.option + " (" + given +
                             "); choose another output prefix\n");
        EXPECT_EQ(d.files(), before);
        EXPECT_EQ(d.read(c.input_name), edge_list_text(kTarget));
    }
}

// A link at an output name is replaced by the new file; the file it
// pointed to is never written. A link at the lock name is refused.
TEST(Outputs, LinksAtOutputNamesAreReplacedNotFollowed) {
    for (const char *name : {"run_final_alignment.txt", "run_final_stats.txt", "run_run.txt", "run_params.txt"}) {
        SCOPED_TRACE(name);
        RunDir d;
        write_file(d.file("precious.txt"), "keep me\n");
        ASSERT_EQ(symlink("precious.txt", d.file(name).c_str()), 0);
        RunResult r = d.run(base_args() + Args{"-n", "2"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(d.read("precious.txt"), "keep me\n");
        struct stat st;
        ASSERT_EQ(lstat(d.file(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(final_problems(d), "");
    }
    RunDir d;
    write_file(d.file("precious.txt"), "keep me\n");
    ASSERT_EQ(symlink("precious.txt", d.file("run.lock").c_str()), 0);
    RunResult r = d.run(base_args() + Args{"-n", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot use the lock file run.lock: not a regular file\n");
    EXPECT_EQ(d.read("precious.txt"), "keep me\n");
}

// A full file system: the run ends with the message of the file it could
// not write and status 1, and the earlier result stays whole. The file
// system is a tmpfs of a few KB mounted in a mount namespace of its own,
// so that it disappears with the shell that made it; the test is skipped
// where that is not permitted.
TEST(Outputs, FullFileSystemEndsWithAMessageAndKeepsTheEarlierResult) {
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare";
    RunDir d;
    ASSERT_EQ(mkdir(d.file("full").c_str(), 0755), 0);
    const std::string script =
        "mount -t tmpfs -o size=64k tarvo-test \"$1\" || exit 77\n"
        "cd \"$1\" && cp ../g.txt ../h.txt . || exit 78\n"
        "\"$0\" -G g.txt -H h.txt -o run -m S3 -p 6 -n 3 >/dev/null || exit 79\n"
        "cp run_final_alignment.txt ../old_alignment.txt\n"
        "cat /dev/zero > filler 2>/dev/null\n"
        "\"$0\" -G g.txt -H h.txt -o run -m S3 -p 6 -n 3 >../out.txt 2>../err.txt\n"
        "echo $? >../status.txt\n"
        "ls -A >../listing.txt\n"
        "cp run_final_alignment.txt ../new_alignment.txt\n";
    RunResult r = run_program("/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/sh", "-c", script,
                                                   TARVO_BINARY, d.file("full")},
                              "", 0, 120);
    if (r.status == 77 || (r.status == 1 && r.err.find("unshare") != std::string::npos))
        GTEST_SKIP() << "cannot mount a small file system here: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.read("status.txt"), "1\n");
    EXPECT_EQ(d.read("err.txt"), "Error writing file: run.lock\n");
    EXPECT_EQ(d.read("new_alignment.txt"), d.read("old_alignment.txt"));
    EXPECT_EQ(d.read("listing.txt"),
              "filler\ng.txt\nh.txt\nrun_final_alignment.txt\nrun_final_stats.txt\nrun_final_visualize.sif\n"
              "run_params.txt\nrun_run.txt\n");
}

namespace {

// Runs the program in the run directory with standard error on a
// pseudo-terminal (standard output to /dev/null); after `signal_after`
// seconds (0: never) sends SIGINT. Returns what the terminal received and
// the exit status.
std::pair<std::string, int> run_on_terminal(const RunDir &d, const Args &args, double signal_after) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {"<no pseudo-terminal>", -1};
    std::string slave = ptsname(master);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(slave.c_str(), O_RDWR);
        dup2(fd, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (chdir(d.dir.path.c_str()) != 0) _exit(126);
        std::vector<char *> argv = {const_cast<char *>(TARVO_BINARY)};
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(TARVO_BINARY, argv.data());
        _exit(127);
    }
    // The terminal is read while the program runs, so that it never waits
    // for room to write.
    std::string screen;
    fcntl(master, F_SETFL, O_NONBLOCK);
    double began = monotonic_seconds();
    bool sent = signal_after <= 0;
    int status = 0;
    for (;;) {
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) screen.append(buf, (size_t)n);
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (!sent && monotonic_seconds() - began >= signal_after) {
            kill(pid, SIGINT);
            sent = true;
        }
        if (monotonic_seconds() - began > 120) kill(pid, SIGKILL);
        usleep(10000);
    }
    screen += drain_and_close(master);
    return {screen, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

}  // namespace

TEST(Progress, PlainLinesParseAndATerminalLineIsRedrawnInPlace) {
    // No terminal and no --progress: nothing, in particular no carriage
    // returns or terminal controls in a log.
    RunDir d;
    RunResult quiet = d.run(base_args() + Args{"-n", "50"});
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // --progress: a line every five seconds and one at the end.
    RunResult plain = d.run(long_job() + Args{"--progress", "--time-limit", "5.5"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find_first_of("\r\033"), std::string::npos);
    const std::regex line("progress generation ([0-9]+) of 2000000000 score ([0-9]+\\.[0-9]{6}) S3 ([0-9]+\\.[0-9]{6}) "
                          "elapsed ([0-9]+\\.[0-9]) left ([0-9]+\\.[0-9])");
    std::istringstream in(plain.err);
    std::vector<long> generations;
    std::vector<double> elapsed;
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        generations.push_back(std::stol(m[1]));
        elapsed.push_back(std::stod(m[4]));
    }
    ASSERT_EQ(generations.size(), 2u) << plain.err;
    EXPECT_LT(generations[0], generations[1]);
    EXPECT_GE(elapsed[0], 5.0);
    EXPECT_EQ(record(d, "generations"), std::to_string(generations[1]) + " of 2000000000");
    // A terminal: the line is drawn over itself and ended at the end.
    auto [screen, status] = run_on_terminal(d, base_args() + Args{"-n", "3"}, 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::regex_match(screen, std::regex("\rgeneration 3/3  score [0-9.]+  S3 [0-9.]+  elapsed 0:00:00  "
                                                    "left 0:00:00\033\\[K\r?\n")))
        << screen;
}

namespace {


// The values of the first group of every match of the pattern.
std::vector<std::string> matches(const std::string &text, const std::string &pattern) {
    std::vector<std::string> found;
    std::regex re(pattern);
    for (std::sregex_iterator i(text.begin(), text.end(), re), end; i != end; ++i) found.push_back((*i)[1]);
    return found;
}

}  // namespace

// While the workers run, the terminal line is redrawn a few times a second
// from their reports, the clock running: during the initial population's
// long chains (its share done growing, one worker or two), then during a
// generation of a large population. The first Ctrl-C erases the line and
// says at once that the run is stopping; the run then ends within moments.
TEST(Progress, TerminalLineIsRedrawnWhileTheWorkersRunAndCtrlCIsAnsweredAtOnce) {
    for (const char *threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        RunDir d;
        auto [screen, status] = run_on_terminal(
            d,
            {"-G", "g.txt", "-H", "h.txt", "-o", "run", "-m", "S3", "-p", "2", "-n", "1", "-t", threads,
             "--local-search", "--local-search-moves", "100000000"},
            2.6);
        EXPECT_EQ(status, 128 + SIGINT) << screen;
        std::vector<std::string> shares = matches(screen, "\rinitial population ([0-9]+\\.[0-9])%");
        ASSERT_GE(shares.size(), 4u) << screen;
        EXPECT_LT(std::stod(shares.front()), std::stod(shares.back())) << screen;
        std::vector<std::string> clocks =
            matches(screen, "\rinitial population [0-9.]+%(?:  score [0-9.]+  S3 [0-9.]+)?  elapsed ([0-9:]+)\033\\[K");
        EXPECT_EQ(clocks.size(), shares.size()) << screen;
        EXPECT_NE(std::find(clocks.begin(), clocks.end(), "0:00:02"), clocks.end()) << screen;
        // The notice comes on a line of its own, the progress line erased.
        std::string notice = "\r\033[KStopping: the final files get the best alignment so far; Ctrl-C again quits at "
                             "once without them.\r\n";
        size_t at = screen.find(notice);
        ASSERT_NE(at, std::string::npos) << screen;
        EXPECT_EQ(screen.find("Stopping", at + notice.size()), std::string::npos);
        EXPECT_TRUE(std::regex_search(screen.substr(at + notice.size()),
                                      std::regex("\rgeneration 0/1  score [0-9.]+  S3 [0-9.]+  elapsed 0:00:0[0-9]  "
                                                 "left [0-9:]+\033\\[K\r\nRun stopped by signal SIGINT at generation "
                                                 "0\\.\r\n$")))
            << screen;
    }
    // A generation of a million members takes seconds: its share is shown.
    // One worker makes its offspring phase long enough on a fast machine
    // too (at two, the phase can end before the first redraw is due).
    RunDir d;
    auto [screen, status] =
        run_on_terminal(d, {"-G", "g.txt", "-H", "h.txt", "-o", "run", "-m", "S3", "-p", "1000000", "-n", "1", "-t", "1"}, 0);
    EXPECT_EQ(status, 0) << screen;
    EXPECT_FALSE(matches(screen, "\rgeneration 0/1  score [0-9.]+  S3 [0-9.]+  elapsed [0-9:]+  left [0-9:]+  "
                                 "generation 1 at ([0-9]+\\.[0-9])%\033\\[K").empty())
        << screen;
    EXPECT_TRUE(std::regex_search(screen, std::regex("\rgeneration 1/1  score [0-9.]+  S3 [0-9.]+  elapsed [0-9:]+  "
                                                     "left 0:00:00\033\\[K\r\n$")))
        << screen;
}

// The memory check compares with what the process may use: under an
// address-space limit a population that the machine could hold but the
// process cannot is refused with the allocation message, and one that needs
// more than half of it is announced on one line before it starts.
TEST(Memory, AddressSpaceLimitIsTheBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
#endif
    // A target of 100,000 vertices makes each member's map 400 KB, so a
    // few hundred members fill the 256 MiB allowed.
    RunDir d;
    write_file(d.file("big.txt"), edge_list_text(ring(100000, {})));
    struct Case {
        const char *population;
        int status;
        std::string err;   // a regular expression
    };
    const Case cases[] = {
        {"1000", 1, "Error allocating alignment population\\. Not enough memory\\?\n"},
        {"216", 0,
         "Warning: the population and its workers need at least [0-9.]+ MiB, more than half of the [0-9.]+ MiB "
         "this run may use \\(address-space limit\\)\n"},
        {"20", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.population);
        Args a = {"-c", "ulimit -v 262144 && exec \"$0\" \"$@\"", TARVO_BINARY, "-G", "g.txt", "-H", "big.txt",
                  "-o", "run", "-m", "S3", "-p", c.population, "-n", "0"};
        RunResult r = run_program("/bin/sh", a, d.dir.path, 0, 120);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
    }
}

namespace {

// Plain progress lines also come while a long phase runs: here chains of
// 1.5 x 10^8 moves (seconds each, minutes in a sanitizer build) in the
// initial population, with the share of its work; the run is stopped once
// such a line has come. Every line has one of the documented forms
// (a long generation gives the second, with the share of the generation).
TEST(Progress, PlainLinesComeWhileALongPhaseRuns) {
    RunDir d;
    RunningProgram p = start_tarvo(
        {"-G", "g.txt", "-H", "h.txt", "-o", "run", "-m", "S3", "-p", "2", "-n", "3", "-t", "2",
         "--local-search", "--local-search-moves", "150000000", "--progress"},
        d.dir.path);
    const std::regex initial("progress initial population [0-9]+\\.[0-9]%( score [0-9.]+ S3 [0-9.]+)? "
                             "elapsed [0-9]+\\.[0-9]");
    const std::regex generation("progress generation [0-9]+ of 3 score [0-9.]+ S3 [0-9.]+ elapsed [0-9.]+ "
                                "left [0-9.]+( generation [0-9]+ at [0-9]+\\.[0-9]%)?");
    auto initial_lines = [&] {
        std::string err = p.err();
        return std::distance(std::sregex_iterator(err.begin(), err.end(), initial), std::sregex_iterator());
    };
    bool shown = wait_until([&] { return initial_lines() >= 1; }, 90);
    kill(p.pid, SIGTERM);
    RunResult r = finish_program(p);
    EXPECT_TRUE(shown) << r.err;
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("progress ", 0) != 0) continue;
        EXPECT_TRUE(std::regex_match(line, initial) || std::regex_match(line, generation)) << line;
    }
}

}  // namespace
