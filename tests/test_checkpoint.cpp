// Repeatable runs and checkpoints, tested on the built program: --seed
// writes the same files for any thread count, a stopped run resumed from its
// checkpoint ends with the files of a run that never stopped, and a
// checkpoint of another run, or a damaged one, is refused with a message
// that says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "base/checksum.h"
#include "test_support.h"

namespace {

using Args = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

Args operator+(Args a, const Args &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A ring of n vertices v0 .. v(n-1) with about 1.5 n random chords, as an
// edge list; the generator's seed makes it the same for every test run.
std::string random_network(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s;
    for (int i = 0; i < n; i++) s += "v" + std::to_string(i) + " v" + std::to_string((i + 1) % n) + "\n";
    for (int k = 0; k < n * 3 / 2; k++) {
        int a = (int)(gen() % (unsigned)n), b = (int)(gen() % (unsigned)n);
        if (a != b) s += "v" + std::to_string(a) + " v" + std::to_string(b) + "\n";
    }
    return s;
}

// The input files of every run: source g.txt (40 vertices), target h.txt
// (50), node similarities sim.csv, and an initial alignment of the first
// 40 target vertices, listed in list.txt.
Files input_files() {
    Files f;
    f["g.txt"] = random_network(40, 1);
    f["h.txt"] = random_network(50, 2);
    std::string sim, seed;
    for (int i = 0; i < 40; i++) {
        for (int j = 0; j < 50; j++)
            sim += "v" + std::to_string(i) + ",v" + std::to_string(j) + "," +
                   (j == i ? "0.9" : j == (i * 7) % 50 ? "0.4" : "0.05") + "\n";
        seed += "v" + std::to_string(i) + " v" + std::to_string((i * 3) % 40) + "\n";
    }
    f["sim.csv"] = sim;
    f["a.txt"] = seed;
    f["list.txt"] = "a.txt\n";
    return f;
}

// A run directory that starts with the input files.
struct RunDir {
    TempDir dir;
    RunDir() {
        for (const auto &f : input_files()) write_file(dir.file(f.first), f.second);
    }
    RunResult run(const Args &args, unsigned timeout = 0) const {
        return run_tarvo(args, dir.path, 0, timeout);
    }
    Files files() const { return directory_files(dir.path); }
    // Every file but the run record and the parameter file, which describe
    // the run itself (its thread count, times and process) rather than its
    // result.
    Files results() const {
        Files f = files();
        f.erase("r_run.txt");
        f.erase("r_params.txt");
        return f;
    }
    std::string read(const std::string &name) const { return read_file(dir.file(name)); }
};

// Twelve generations with snapshots every three and node scores.
const Args kBase = {"-G", "g.txt", "-H", "h.txt", "-o", "r", "-m", "S3", "-p", "24", "-e", "0.25",
                    "-n", "12", "-f", "4", "-d", "sim.csv", "-a", "0.7"};
// The random chords repeat a few connections, merged on loading.
const char kLoaded[] =
    "Graph g.txt read. 40 vertices, 90 edges.\nMerged 8 repeated edges in g.txt.\n"
    "Graph h.txt read. 50 vertices, 113 edges.\nMerged 9 repeated edges in h.txt.\n";

Args threads(int t) { return {"-t", std::to_string(t)}; }

// The generation a checkpoint file holds; -1 when there is none.
int checkpoint_generation(const std::string &text) {
    std::smatch m;
    std::regex line("\ngeneration ([0-9]+)\n");
    return std::regex_search(text, m, line) ? std::stoi(m[1]) : -1;
}

}  // namespace

/* ---- Seeds ---------------------------------------------------------------- */

// Also in the memetic mode, whose greedy start and local search draw from
// the member's or offspring's own stream.
TEST(Seed, SameSeedWritesIdenticalFilesForAnyThreadCount) {
    for (const Args &start :
         {Args{}, Args{"-i", "list.txt"}, Args{"--local-search"},
          Args{"--local-search", "--init", "random"}, Args{"--local-search", "-i", "list.txt"},
          Args{"--init", "greedy"}}) {
        Files reference;
        std::string reference_out;
        for (int t : {1, 3, 8}) {
            RunDir d;
            RunResult r = d.run(kBase + start + threads(t) + Args{"--seed", "99"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_NE(d.read("r_run.txt").find("\nseed = 99\nthreads = " + std::to_string(t) + "\n"),
                      std::string::npos);
            Files files = d.results();
            if (t == 1) {
                reference = files;
                reference_out = r.out;
                for (const char *name : {"r_S3_24_12_0.txt", "r_S3_24_12_12.txt", "r_stats.txt",
                                         "r_final_alignment.txt"})
                    EXPECT_EQ(files.count(name), 1u) << name;
                EXPECT_EQ(files.count("r_checkpoint"), 0u);
                continue;
            }
            EXPECT_EQ(files, reference) << "-t " << t << " " << start.size();
            EXPECT_EQ(r.out, reference_out) << "-t " << t;
        }
        // Another seed, another run.
        RunDir d;
        ASSERT_EQ(d.run(kBase + start + Args{"--seed", "100"}).status, 0);
        EXPECT_NE(d.read("r_stats.txt"), reference["r_stats.txt"]) << start.size();
    }
}

// Without --seed the process-wide generator is seeded from a fine clock and
// the process id: two runs in the same second draw different members.
TEST(Seed, RunsWithoutASeedDifferEvenWhenStartedAtOnce) {
    RunDir a, b;
    const Args one = {"-G", "g.txt", "-H", "h.txt", "-o", "r", "-m", "S3", "-p", "1", "-n", "0"};
    ASSERT_EQ(a.run(one).status, 0);
    ASSERT_EQ(b.run(one).status, 0);
    EXPECT_NE(a.read("r_final_alignment.txt"), b.read("r_final_alignment.txt"));
    EXPECT_NE(a.read("r_run.txt").find("\nseed = none: this run cannot be repeated; run with --seed N "
                                       "to make one that can\n"),
              std::string::npos);
}

/* ---- Checkpoint and resume -------------------------------------------------- */

// A run stopped after its first generation (the time limit has passed by
// then) and resumed one generation at a time with other thread counts, and
// once from an older copy of its checkpoint after it had gone further,
// writes the files of a run that never stopped: snapshots, the statistics
// history (cut back to the older checkpoint), the final files.
TEST(Resume, StoppedAndResumedRunEqualsAnUninterruptedOne) {
    const Args seeded = kBase + Args{"--seed", "5"};
    RunDir whole;
    ASSERT_EQ(whole.run(seeded + threads(2) + Args{"--checkpoint-every", "0.000001"}).status, 0);
    const Files expected = whole.results();
    EXPECT_EQ(expected.count("r_checkpoint"), 0u);   // removed when the run finished

    RunDir d;
    const Args stop = {"--time-limit", "0.000001"};
    RunResult r = d.run(seeded + threads(1) + stop);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(checkpoint_generation(d.read("r_checkpoint")), 1);
    const int thread_counts[] = {3, 8, 1};
    for (int g = 1; g < 8; g++) {
        if (g == 5) write_file(d.dir.file("older.ck"), d.read("r_checkpoint"));
        r = d.run(seeded + threads(thread_counts[g % 3]) + stop + Args{"--resume", "r_checkpoint"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, sizeof kLoaded - 1), kLoaded);
        EXPECT_NE(r.out.find("\nCheckpoint r_checkpoint read: generation " + std::to_string(g) +
                             " of 12.\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(checkpoint_generation(d.read("r_checkpoint")), g + 1);
        EXPECT_NE(d.read("r_run.txt").find("\nresumed = generation " + std::to_string(g) +
                                           " of checkpoint r_checkpoint\n"),
                  std::string::npos);
    }
    r = d.run(seeded + threads(4) + Args{"--resume", "older.ck"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Files files = d.results();
    EXPECT_EQ(files.erase("older.ck"), 1u);
    EXPECT_EQ(files, expected);
}

// Networks of 30,000 vertices: each map line of the checkpoint is longer
// than the block in which the reader takes the file, and lines and values
// run across the blocks' ends. The resumed run ends as an uninterrupted one.
TEST(Resume, CheckpointOfLinesLongerThanTheReadBlockResumes) {
    RunDir d;
    write_file(d.dir.file("g.txt"), random_network(30000, 3));
    write_file(d.dir.file("h.txt"), random_network(30000, 4));
    const Args run = {"-G", "g.txt", "-H", "h.txt", "-o", "r", "-m", "S3", "-p", "4",
                      "-n", "3", "--seed", "9"};
    ASSERT_EQ(d.run(run).status, 0);
    const Files expected = d.results();
    ASSERT_EQ(d.run(run + Args{"--time-limit", "0.000001"}).status, 0);
    const std::string checkpoint = d.read("r_checkpoint");
    ASSERT_EQ(checkpoint_generation(checkpoint), 1);
    size_t map_line = checkpoint.find('\n', checkpoint.find("\nmember ") + 1) + 1;
    ASSERT_GT(checkpoint.find('\n', map_line) - map_line, (size_t)1 << 17);
    RunResult r = d.run(run + Args{"--resume", "r_checkpoint"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nCheckpoint r_checkpoint read: generation 1 of 3.\n"), std::string::npos);
    EXPECT_EQ(d.results(), expected);
}

// A seeded run stopped by SIGTERM writes its checkpoint with its final
// files; resumed, it ends with the files of a run that never stopped. The
// stop is made to come while the snapshot of generation 6 is written: that
// snapshot is a pipe, at which the program waits until it is read here.
TEST(Resume, RunStoppedBySigtermResumesToTheUninterruptedFiles) {
    // The memetic mode too: its cooling follows the generations alone when
    // there is no time limit, so the resumed run goes on at the same
    // temperatures.
    for (const Args &mode : {Args{}, Args{"--local-search"}}) {
        SCOPED_TRACE(mode.empty() ? "genetic search" : "memetic search");
        const Args seeded = kBase + mode + Args{"--seed", "8"};
        const char *const snapshot = "r_S3_24_12_6.txt";
        RunDir whole;
        ASSERT_EQ(whole.run(seeded + threads(3)).status, 0);
        Files expected = whole.results();
        ASSERT_EQ(expected.count(snapshot), 1u);

        RunDir d;
        ASSERT_EQ(mkfifo(d.dir.file(snapshot).c_str(), 0644), 0);
        RunningProgram p = start_tarvo(seeded + threads(3), d.dir.path);
        ASSERT_TRUE(wait_until([&] { return waits_to_open_pipe(p.pid); }));
        kill(p.pid, SIGTERM);
        ASSERT_TRUE(wait_until([&] { return delivered(p.pid, SIGTERM); }));
        EXPECT_EQ(read_fifo(d.dir.file(snapshot), 60), expected[snapshot]);
        RunResult r = finish_program(p);
        EXPECT_EQ(r.signal, 0);
        ASSERT_EQ(r.status, 128 + SIGTERM) << r.err;
        EXPECT_EQ(r.err, "Run stopped by signal SIGTERM at generation 6.\n");
        EXPECT_EQ(checkpoint_generation(d.read("r_checkpoint")), 6);
        EXPECT_NE(d.read("r_run.txt").find("\nend = signal SIGTERM\n"), std::string::npos);

        r = d.run(seeded + threads(2) + Args{"--resume", "r_checkpoint"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        expected.erase(snapshot);   // a pipe here, read above
        EXPECT_EQ(d.results(), expected);
    }
}

// A seeded memetic run whose chains make each generation take a while,
// stopped by SIGTERM in the middle of a generation: the run gives that
// generation up, ends with the population of the one before (checkpoint
// and final files) and, resumed, writes the files of a run that never
// stopped.
TEST(Resume, RunStoppedInTheMiddleOfAGenerationResumesToTheUninterruptedFiles) {
    const Args seeded = kBase + Args{"--local-search", "--local-search-moves", "300000", "--seed", "21"};
    RunDir whole;
    ASSERT_EQ(whole.run(seeded + threads(3)).status, 0);
    const Files expected = whole.results();

    RunDir d;
    RunningProgram p = start_tarvo(seeded + threads(3), d.dir.path);
    // Generation 4 begins once the snapshot of generation 3 is written.
    ASSERT_TRUE(wait_until([&] { return d.read("r_stats.txt").find("generation 3\n") != std::string::npos; }));
    kill(p.pid, SIGTERM);
    RunResult r = finish_program(p);
    ASSERT_EQ(r.status, 128 + SIGTERM) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, std::regex("Run stopped by signal SIGTERM at generation ([0-9]+)\\.\n")))
        << r.err;
    int stopped_at = std::stoi(m[1]);
    EXPECT_GE(stopped_at, 3);
    EXPECT_LT(stopped_at, 12);
    EXPECT_EQ(checkpoint_generation(d.read("r_checkpoint")), stopped_at);
    EXPECT_NE(d.read("r_run.txt").find("\ngenerations = " + std::to_string(stopped_at) + " of 12\n"),
              std::string::npos);

    r = d.run(seeded + threads(2) + Args{"--resume", "r_checkpoint"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.results(), expected);
}

// A run killed while it writes a checkpoint after every generation leaves a
// complete one, from which the run goes on.
TEST(Resume, CheckpointOfAKilledRunIsCompleteAndResumes) {
    RunDir d;
    const Args endless = kBase + Args{"--seed", "3", "-n", "2000000000", "-f", "0"};
    RunResult r = d.run(endless + Args{"--checkpoint-every", "0.000001"}, 2);
    ASSERT_EQ(r.status, 128 + SIGALRM) << r.err;
    int g = checkpoint_generation(d.read("r_checkpoint"));
    ASSERT_GE(g, 1);
    r = d.run(endless + Args{"--resume", "r_checkpoint", "--time-limit", "0.000001"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Checkpoint r_checkpoint read: generation " + std::to_string(g) +
                         " of 2000000000.\n"),
              std::string::npos);
    EXPECT_EQ(checkpoint_generation(d.read("r_checkpoint")), g + 1);
}

// A run with snapshots whose statistics file has gone is resumed; the
// history goes on from what the file holds, with a warning.
TEST(Resume, MissingStatisticsFileIsReportedAndStartedAgain) {
    RunDir d;
    const Args seeded = kBase + Args{"--seed", "5"};
    ASSERT_EQ(d.run(seeded + Args{"--time-limit", "0.000001"}).status, 0);
    ASSERT_EQ(remove(d.dir.file("r_stats.txt").c_str()), 0);
    RunResult r = d.run(seeded + Args{"--resume", "r_checkpoint"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning: r_stats.txt is shorter than when the checkpoint was made; its "
                     "statistics history goes on from what it holds\n");
    EXPECT_EQ(d.read("r_stats.txt").substr(0, 13), "generation 3\n");
}

namespace {

// The checkpoint text with its last line made anew for the content before it.
std::string with_trailer(std::string text) {
    text.resize(text.size() - 21);
    char trailer[32];
    snprintf(trailer, sizeof trailer, "end %016" PRIx64 "\n",
             fnv1a64(FNV1A64_START, text.data(), text.size()));
    return text + trailer;
}

// The size and checksum of a text as the refusal of changed inputs names them.
std::string summary(const std::string &text) {
    char s[96];
    snprintf(s, sizeof s, "%zu bytes, checksum %016" PRIx64, text.size(),
             fnv1a64(FNV1A64_START, text.data(), text.size()));
    return s;
}

}  // namespace

// Each refused resume ends with status 1, the one message and no file of
// its own (its output prefix is x); the checkpoint c.ck is made from the
// good one for each case.
TEST(Resume, CheckpointsOfOtherRunsOrDamagedOnesAreRefused) {
    RunDir d;
    const Args seeded = kBase + Args{"--seed", "5"};
    ASSERT_EQ(d.run(seeded + Args{"--time-limit", "0.000001"}).status, 0);
    const std::string good = d.read("r_checkpoint");
    const std::string target = d.read("h.txt");
    const std::string changed_target = target + "v1 v2\n";
    // Byte offsets inside the first member's map line.
    const size_t map_line = good.find('\n', good.find("\nmember ") + 1) + 1;
    std::string flipped = good;
    flipped[map_line] = flipped[map_line] == '1' ? '2' : '1';
    std::string repeated = good;   // the map's first value repeated in place of its second
    {
        size_t first_end = repeated.find(' ', map_line);
        size_t second = first_end + 1, end = repeated.find_first_of(" \n", second);
        repeated.replace(second, end - second, repeated.substr(map_line, first_end - map_line));
        repeated = with_trailer(repeated);
    }
    std::string version = good;
    version.replace(0, 18, "tarvo checkpoint 2");
    // Every byte of a line counts: carriage returns before the line feeds,
    // or a blank after a value, make another line than the one written,
    // even with the checksum made anew.
    std::string crlf;
    for (char c : good.substr(0, good.size() - 21)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    crlf = with_trailer(crlf + good.substr(good.size() - 21));
    std::string blank_after = good;
    blank_after.insert(good.find('\n', good.find("\noption -p ") + 1), " ");
    blank_after = with_trailer(blank_after);
    std::string nul_in_version = good;
    nul_in_version[17] = '\0';
    struct Case {
        const char *what;
        Args args;              // replace the run's settings after them (the last value counts)
        std::string checkpoint; // content of c.ck
        std::string h;          // content of h.txt for the run
        std::string err;
    };
    const Case cases[] = {
        {"other population size", {"-p", "20"}, good, target,
         "Checkpoint was made with -p 24, this run has -p 20"},
        {"other elite", {"-e", "0.5"}, good, target,
         "Checkpoint was made with 6 elite members (-e), this run has 12 elite members (-e)"},
        {"other measure", {"-m", "EC"}, good, target, "Checkpoint was made with -m S3, this run has -m EC"},
        {"other seed", {"--seed", "6"}, good, target,
         "Checkpoint was made with --seed 5, this run has --seed 6"},
        {"other generations", {"-n", "13"}, good, target,
         "Checkpoint was made with -n 12, this run has -n 13"},
        {"other target content", {}, good, changed_target,
         "Checkpoint was made with other contents of -H h.txt (" + summary(target) + "; now " +
             summary(changed_target) + ")"},
        {"truncated", {}, good.substr(0, good.size() / 2), target,
         "Checkpoint file is truncated or damaged: c.ck"},
        {"a changed byte", {}, flipped, target, "Checkpoint file is truncated or damaged: c.ck"},
        {"no permutation, whole-file checksum made anew", {}, repeated, target,
         "Checkpoint file is truncated or damaged: c.ck"},
        {"no checkpoint", {}, target, target, "Not a checkpoint file: c.ck"},
        {"other format version", {}, version, target,
         "Checkpoint format version 2 is not the version 1 this program reads: c.ck"},
        {"lines ended by a carriage return and a line feed", {}, crlf, target,
         "Checkpoint format version 1\\x0d is not the version 1 this program reads: c.ck"},
        {"a blank after an option's value", {}, blank_after, target,
         "Checkpoint was made with -p 24 , this run has -p 24"},
        {"a NUL byte in the version", {}, nul_in_version, target,
         "Checkpoint format version  is not the version 1 this program reads: c.ck"},
        {"no line feed at the end", {}, good.substr(0, good.size() - 1), target,
         "Checkpoint file is truncated or damaged: c.ck"},
        {"the first line alone, without its line feed", {}, good.substr(0, 18), target,
         "Checkpoint file is truncated or damaged: c.ck"},
        {"an empty file", {}, "", target, "Not a checkpoint file: c.ck"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        write_file(d.dir.file("c.ck"), k.checkpoint);
        write_file(d.dir.file("h.txt"), k.h);
        Files before = d.files();
        RunResult r = d.run(seeded + Args{"-o", "x", "--resume", "c.ck"} + k.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, k.err + "\n");
        EXPECT_EQ(r.out.find("Checkpoint c.ck read"), std::string::npos);
        EXPECT_EQ(d.files(), before);
    }
    write_file(d.dir.file("h.txt"), target);
    // Without --seed: the checkpoint's seed is named.
    Args unseeded = kBase + Args{"-o", "x", "--resume", "r_checkpoint"};
    RunResult r = d.run(unseeded);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Checkpoint was made with --seed 5, this run has no --seed\n");
    r = d.run(seeded + Args{"--resume", "none.ck"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Couldn't open checkpoint file: none.ck\n");
    // The good checkpoint still resumes, with another -t and without -i.
    r = d.run(seeded + threads(3) + Args{"--resume", "r_checkpoint"});
    EXPECT_EQ(r.status, 0) << r.err;
}
