// How a run ends, as a user meets it: standard output that goes away (a
// pipe whose reader ends, a terminal that is closed), signals of every
// kind, final files that never mix two runs, statistics appends under a
// file-size limit, locks that the kernel holds, temporary files of dead
// runs, named pipes at output names and outputs named in the -i list. The
// built program is run with real signals, pipes, pseudo-terminals and
// resource limits; every wait is on a condition with a generous timeout.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Args = std::vector<std::string>;

Args operator+(Args a, const Args &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Edges kSmall = ring(8, {{0, 4}, {2, 6}});
const Edges kLarger = ring(10, {{0, 5}, {2, 7}, {1, 3}, {4, 8}});
const char *const kFinalNames[] = {"run_final_stats.txt", "run_final_alignment.txt", "run_final_visualize.sif"};

// A folder with the two networks as g.txt and h.txt.
struct Folder {
    TempDir dir;
    Folder() {
        write_file(dir.file("g.txt"), edge_list_text(kSmall));
        write_file(dir.file("h.txt"), edge_list_text(kLarger));
    }
    std::string file(const std::string &name) const { return dir.file(name); }
    std::string read(const std::string &name) const { return read_file(dir.file(name)); }
    // The value of "key = value" in the run record ("" when absent).
    std::string record(const std::string &key) const {
        std::istringstream in(read("run_run.txt"));
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, key.size() + 3, key + " = ") == 0) return line.substr(key.size() + 3);
        return "";
    }
    bool running() const { return record("end") == "running"; }
    std::set<std::string> names() const { return names_in(dir.path); }
    static std::set<std::string> names_in(const std::string &path) {
        std::set<std::string> names;
        DIR *d = opendir(path.c_str());
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        closedir(d);
        return names;
    }
};

Args run_args(const std::string &n) { return {"-G", "g.txt", "-H", "h.txt", "-o", "run", "-m", "S3", "-p", "20", "-n", n}; }
// A run that only a signal or a time limit ends.
Args endless() { return run_args("2000000000"); }

std::string fnv_line(const std::string &bytes, const std::string &name) {
    unsigned long long h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
    char text[128];
    snprintf(text, sizeof text, "%zu bytes, FNV-1a 64 %016llx, ", bytes.size(), h);
    return text + name;
}

// What is wrong with the final set of the folder: the record must call it
// complete and list every member with the size and checksum it has on
// disk, and the alignment must map the source's vertices to distinct
// targets. Empty when all is well.
std::string set_problems(const Folder &f, size_t sources = 8) {
    if (f.record("final_files") != "complete") return "final_files = " + f.record("final_files");
    std::string listed, expected;
    std::istringstream in(f.read("run_run.txt"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("final_file = ", 0) == 0) listed += line.substr(13) + "\n";
    for (const char *name : kFinalNames) expected += fnv_line(f.read(name), name) + "\n";
    if (listed != expected) return "listed:\n" + listed + "on disk:\n" + expected;
    std::map<std::string, std::string> map = read_pairs(f.read("run_final_alignment.txt"));
    std::set<std::string> images;
    for (const auto &kv : map) images.insert(kv.second);
    if (map.size() != sources || images.size() != sources) return "no injective map of the source";
    return "";
}

bool no_temporary_files(const Folder &f) {
    for (const std::string &name : f.names())
        if (name.rfind(".tarvo-", 0) == 0) return false;
    return true;
}

// Starts the program in the folder, in_child running in the child just
// before the exec.
RunningProgram spawn(const Args &args, const std::string &workdir, const std::function<void()> &in_child) {
    return start_program(TARVO_BINARY, args, workdir, 0, 0, in_child);
}

bool alive(int pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

}  // namespace

// Standard output is a pipe whose reader goes away after the first line
// (`tarvo ... | head -1`): the run goes on to its end and writes every
// result file; with a hang-up it makes its clean stop. The status is the
// one it would have had, and the run record says that the output was lost.
TEST(Pipes, AReaderThatGoesAwayEndsNothing) {
    struct Case {
        const char *what;
        Args args;
        int sig;   // sent once the reader has gone; 0: none
        int status;
        std::string end;
    };
    const Case cases[] = {
        {"a time limit", endless() + Args{"--time-limit", "1"}, 0, 0, "time limit"},
        {"a hang-up after the reader has gone", endless(), SIGHUP, 128 + SIGHUP, "signal SIGHUP"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        RunningProgram p = spawn(c.args, f.dir.path, [&] {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
        });
        close(fds[1]);
        char ch = 0;
        std::string first;
        while (read(fds[0], &ch, 1) == 1 && ch != '\n') first += ch;
        close(fds[0]);
        EXPECT_EQ(first, "Graph g.txt read. 8 vertices, 10 edges.");
        if (c.sig) {
            ASSERT_TRUE(wait_until([&] { return f.running(); }));
            kill(p.pid, c.sig);
        }
        RunResult r = finish_program(p, 60);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(f.record("end"), c.end);
        EXPECT_EQ(set_problems(f), "");
        EXPECT_TRUE(std::regex_match(f.record("standard_output"),
                                     std::regex("lost by generation [0-9]+ \\(its reader went away\\); its "
                                                "output since then was discarded")))
            << f.record("standard_output");
        EXPECT_EQ(f.record("standard_error"), "");
        EXPECT_FALSE(file_present(f.file("run.lock")));
        if (c.sig) {
            EXPECT_TRUE(file_present(f.file("run_checkpoint")));
        }
    }
}

// A terminal that is closed while the run writes to it: the hang-up makes
// the clean stop, the writes to the terminal that fail from then on end
// nothing, and the program exits with 128 + SIGHUP.
TEST(Pipes, ATerminalHangUpExits129) {
    Folder f;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    RunningProgram p = spawn(endless(), f.dir.path, [&] {
        setsid();
        int tty = open(slave.c_str(), O_RDWR);   // the controlling terminal of the new session
        dup2(tty, 1);
        dup2(tty, 2);
        close(master);
    });
    std::string screen;
    ASSERT_TRUE(wait_until([&] {
        char buf[4096];
        struct pollfd pf = {master, POLLIN, 0};
        while (poll(&pf, 1, 0) == 1 && (pf.revents & POLLIN)) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            screen.append(buf, (size_t)n);
        }
        return f.running();
    }));
    close(master);   // the terminal goes away: the kernel hangs up its session
    RunResult r = finish_program(p, 60);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 128 + SIGHUP);
    EXPECT_EQ(f.record("end"), "signal SIGHUP");
    EXPECT_EQ(set_problems(f), "");
    EXPECT_NE(f.record("standard_output").find("lost by generation"), std::string::npos);
    EXPECT_NE(f.record("standard_error").find("lost by generation"), std::string::npos);
    EXPECT_FALSE(file_present(f.file("run.lock")));
    EXPECT_NE(screen.find("Graph g.txt read."), std::string::npos);
}

// The record of a complete run lists the members of its final set with
// their sizes and checksums, so that a workflow can check the set.
TEST(FinalSet, TheRecordListsTheCompleteSet) {
    Folder f;
    RunResult r = run_tarvo(run_args("3"), f.dir.path, 0, 120);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(set_problems(f), "");
    EXPECT_EQ(f.record("end"), "finished");
    // The final file lines come last, just before the end.
    std::string tail = "\nfinal_files = complete\n";
    for (const char *name : kFinalNames) tail += "final_file = " + fnv_line(f.read(name), name) + "\n";
    tail += "end = finished\n";
    std::string text = f.read("run_run.txt");
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// A final write that fails part way (the alignment is too large for the
// file-size limit) puts none of the new final files in place: the earlier
// set stays whole, never beside a new statistics file.
TEST(FinalSet, AFailedFinalWriteKeepsTheEarlierSetWhole) {
    // Long names make the alignment file larger than the run record, the
    // parameter file and a statistics block.
    const std::string prefix(300, 'v');
    Folder f;
    write_file(f.file("g.txt"), edge_list_text(ring(8, {{0, 4}, {2, 6}}, prefix)));
    write_file(f.file("h.txt"), edge_list_text(ring(10, {{0, 5}}, prefix)));
    const Args args = {"-G", "g.txt", "-H", "h.txt", "-o", "run", "-m", "S3", "-p", "6", "-n", "2"};
    ASSERT_EQ(run_tarvo(args + Args{"--seed", "1"}, f.dir.path, 0, 120).status, 0);
    std::map<std::string, std::string> earlier;
    for (const char *name : kFinalNames) earlier[name] = f.read(name);
    RunResult r = run_tarvo(args + Args{"--seed", "2"}, f.dir.path, 3000, 120);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error writing file: run_final_alignment.txt\n");
    EXPECT_NE(r.out.find("generation final\n"), std::string::npos);
    for (const char *name : kFinalNames) EXPECT_EQ(f.read(name), earlier[name]) << name;
    EXPECT_EQ(f.record("final_files"), "not written");
    EXPECT_EQ(f.record("end"), "error (see standard error)");
    EXPECT_TRUE(no_temporary_files(f));
}

// SIGKILL at many moments of the final write of a larger network: the
// final files on disk are the earlier run's whole set, or files of one run
// with a record that says the write did not finish (or, new files, that
// the set is complete); never files of both runs.
TEST(FinalSet, KillsDuringTheFinalWriteNeverMixTwoRuns) {
    Folder f;
    write_file(f.file("g.txt"), edge_list_text(ring(30000, {{0, 5}, {7, 900}})));
    write_file(f.file("h.txt"), edge_list_text(ring(30000, {{1, 2}, {3, 40}})));
    const Args args = {"-G", "g.txt", "-H", "h.txt", "-o", "run", "-m", "S3", "-p", "2", "-n", "0"};
    std::map<std::string, std::string> earlier;
    unsigned seed = 12345;
    int earlier_kept = 0, new_seen = 0;
    for (int k = 0; k < 14; k++) {
        SCOPED_TRACE("kill " + std::to_string(k));
        ASSERT_EQ(run_tarvo(args + Args{"--seed", std::to_string(2 * k + 1)}, f.dir.path, 0, 120).status, 0);
        for (const char *name : kFinalNames) earlier[name] = f.read(name);
        RunningProgram p = start_tarvo(args + Args{"--seed", std::to_string(2 * k + 2)}, f.dir.path);
        ASSERT_TRUE(wait_until([&] { return p.out().find("generation final\n") != std::string::npos; }));
        seed = seed * 1103515245u + 12345u;
        usleep((seed >> 8) % 30000);
        kill(p.pid, SIGKILL);
        RunResult r = finish_program(p);
        std::set<std::string> old_members, new_members;
        for (const char *name : kFinalNames) {
            if (!file_present(f.file(name))) continue;
            (f.read(name) == earlier[name] ? old_members : new_members).insert(name);
        }
        EXPECT_TRUE(old_members.empty() || new_members.empty()) << "a mix of two runs";
        std::string state = f.record("final_files");
        if (old_members.size() == 3) {
            earlier_kept++;
        } else if (!old_members.empty()) {
            EXPECT_EQ(state, "incomplete: the final write did not finish");
        }
        if (!new_members.empty()) {
            new_seen++;
            if (state == "complete") {
                EXPECT_EQ(set_problems(f, 30000), "");
            } else {
                EXPECT_EQ(state, "incomplete: the final write did not finish");
            }
        }
        if (r.signal == 0) {
            EXPECT_EQ(set_problems(f, 30000), "");   // ended before the kill
        }
    }
    RecordProperty("earlier_kept", earlier_kept);
    RecordProperty("new_seen", new_seen);
}

// SIGXCPU, which a processor-time limit sends first (`ulimit -S -t`), makes
// the clean stop of SIGTERM.
TEST(Signals, ProcessorTimeLimitStopsCleanly) {
    Folder f;
    RunningProgram p = spawn(endless(), f.dir.path, [] {
        struct rlimit rl = {1, RLIM_INFINITY};
        setrlimit(RLIMIT_CPU, &rl);
    });
    RunResult r = finish_program(p, 60);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 128 + SIGXCPU);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("Run stopped by signal SIGXCPU at generation [0-9]+\\.\n"))) << r.err;
    EXPECT_EQ(f.record("end"), "signal SIGXCPU");
    EXPECT_EQ(set_problems(f), "");
    EXPECT_TRUE(file_present(f.file("run_checkpoint")));
    EXPECT_FALSE(file_present(f.file("run.lock")));
}

// SIGUSR1 writes a checkpoint at once, also with checkpoints off, and the
// run goes on; a later one writes a later checkpoint, from which the run
// resumes.
TEST(Signals, Usr1WritesACheckpointAndTheRunGoesOn) {
    Folder f;
    RunningProgram p = start_tarvo(endless() + Args{"--checkpoint-every", "0"}, f.dir.path);
    ASSERT_TRUE(wait_until([&] { return f.running(); }));
    const std::regex note("Checkpoint run_checkpoint written at generation ([0-9]+) \\(SIGUSR1\\)\\.\n");
    std::vector<long> generations;
    for (int i = 0; i < 2; i++) {
        kill(p.pid, SIGUSR1);
        ASSERT_TRUE(wait_until([&] {
            std::string err = p.err();
            return std::distance(std::sregex_iterator(err.begin(), err.end(), note), std::sregex_iterator()) == i + 1;
        }));
        std::string err = p.err();
        std::smatch m;
        std::string last = err.substr(err.rfind("Checkpoint"));
        ASSERT_TRUE(std::regex_match(last, m, note)) << err;
        generations.push_back(std::stol(m[1]));
        EXPECT_TRUE(alive(p.pid));
        EXPECT_EQ(f.record("end"), "running");
    }
    EXPECT_LT(generations[0], generations[1]);
    kill(p.pid, SIGTERM);
    RunResult r = finish_program(p);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    RunResult resumed = run_tarvo(endless() + Args{"--resume", "run_checkpoint", "--time-limit", "0.2"}, f.dir.path, 0, 120);
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("Checkpoint run_checkpoint read: generation " + std::to_string(generations[1]) +
                               " of 2000000000.\n"),
              std::string::npos);
}

// A checkpoint that SIGUSR1 asks for and that cannot be written (a folder
// holds its name) is reported, and the run goes on.
TEST(Signals, Usr1CheckpointThatCannotBeWrittenEndsNothing) {
    Folder f;
    ASSERT_EQ(mkdir(f.file("run_checkpoint").c_str(), 0755), 0);
    RunningProgram p = start_tarvo(endless() + Args{"--checkpoint-every", "0"}, f.dir.path);
    ASSERT_TRUE(wait_until([&] { return f.running(); }));
    kill(p.pid, SIGUSR1);
    ASSERT_TRUE(wait_until([&] { return p.err().find("SIGUSR1") != std::string::npos; }));
    EXPECT_EQ(p.err(), "Checkpoint asked for by SIGUSR1 not written: Couldn't create checkpoint file: run_checkpoint\n");
    EXPECT_TRUE(alive(p.pid));
    kill(p.pid, SIGTERM);
    RunResult r = finish_program(p);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(set_problems(f), "");
}

// A program started with hang-ups ignored (nohup) keeps ignoring them.
TEST(Signals, AnIgnoredHangUpStaysIgnored) {
    Folder f;
    RunningProgram p = spawn(endless(), f.dir.path, [] { signal(SIGHUP, SIG_IGN); });
    ASSERT_TRUE(wait_until([&] { return f.running(); }));
    kill(p.pid, SIGHUP);
    ASSERT_TRUE(wait_until([&] { return delivered(p.pid, SIGHUP); }));
    usleep(200000);
    EXPECT_TRUE(alive(p.pid));
    kill(p.pid, SIGTERM);
    RunResult r = finish_program(p);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(f.record("end"), "signal SIGTERM");
}

// The signals that still end the program at once release the lock, remove
// the temporary files and mark the run record with the signal and the
// generations done.
TEST(Signals, EndingSignalsReleaseTheLockAndMarkTheRecord) {
    for (int sig : {SIGUSR2, SIGALRM, SIGQUIT, SIGRTMIN + 2}) {
        SCOPED_TRACE(strsignal(sig));
        Folder f;
        RunningProgram p = spawn(endless(), f.dir.path, [] {
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);   // no core file of SIGQUIT
        });
        ASSERT_TRUE(wait_until([&] { return f.running(); }));
        kill(p.pid, sig);
        RunResult r = finish_program(p);
        EXPECT_EQ(r.signal, sig);
        EXPECT_FALSE(file_present(f.file("run.lock")));
        std::string name = sig == SIGUSR2 ? "SIGUSR2" : sig == SIGALRM ? "SIGALRM" : sig == SIGQUIT ? "SIGQUIT"
                                                                                    : "SIGRTMIN+2";
        EXPECT_EQ(f.record("end"), "signal " + name + ", ended at once");
        EXPECT_TRUE(std::regex_match(f.record("generations"), std::regex("[0-9]+ of 2000000000"))) << f.record("generations");
        EXPECT_EQ(f.record("final_files"), "not written");
        EXPECT_TRUE(no_temporary_files(f));
    }
}

// A statistics append that fails under a file-size limit is cut back to
// the previous end: the file holds whole blocks only.
TEST(Outputs, AFailedStatisticsAppendIsCutBack) {
    Folder f;
    RunResult r = run_tarvo(run_args("100") + Args{"-f", "100"}, f.dir.path, 4000, 120);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error writing file: run_stats.txt\n");
    std::string stats = f.read("run_stats.txt");
    std::regex block("generation [0-9]+\nscore [0-9.]+\nnode_score [0-9.]+\nEC_score [0-9.]+\nICS_score [0-9.]+\n"
                     "S3_score [0-9.]+\nnode_correctness [0-9.]+\n\n");
    size_t covered = 0, count = 0;
    for (std::sregex_iterator i(stats.begin(), stats.end(), block), end; i != end; ++i, count++)
        covered += (size_t)i->length();
    EXPECT_GT(count, 10u);
    EXPECT_EQ(covered, stats.size());
    EXPECT_LE(stats.size(), 4000u);
}

// On this host the kernel's lock alone tells a live run: a lock file
// that names a live process which holds no lock, or a number that no
// process can have, is taken over.
TEST(Lock, OnlyAHeldLockCounts) {
    struct Case {
        const char *what;
        std::string content;
        std::string err;
    };
    const std::string self = std::to_string(getpid());
    const Case cases[] = {
        {"a live process that holds no lock", self + " " + host_name() + "\n",
         "Taking over the lock file run.lock of process " + self + ", which no longer holds it\n"},
        {"a number beyond any process", "2147483648 " + host_name() + "\n",
         "Taking over the lock file run.lock of process 2147483648, which has ended\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        write_file(f.file("run.lock"), c.content);
        RunResult r = run_tarvo(run_args("2"), f.dir.path, 0, 120);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(set_problems(f), "");
        EXPECT_FALSE(file_present(f.file("run.lock")));
    }
}

// A run started with standard output, or error, closed writes its lines
// nowhere: the lock file holds the owner alone, and the record says so.
TEST(Lock, ClosedStandardDescriptorsDoNotBecomeTheLock) {
    for (int fd : {1, 2}) {
        SCOPED_TRACE(fd == 1 ? "standard output closed" : "standard error closed");
        Folder f;
        RunningProgram p = spawn(endless(), f.dir.path, [fd] { close(fd); });
        ASSERT_TRUE(wait_until([&] { return f.running(); }));
        EXPECT_EQ(f.read("run.lock"), std::to_string(p.pid) + " " + host_name() + "\n");
        kill(p.pid, SIGTERM);
        RunResult r = finish_program(p);
        EXPECT_EQ(r.status, 128 + SIGTERM);
        EXPECT_EQ(set_problems(f), "");
        std::string key = fd == 1 ? "standard_output" : "standard_error";
        EXPECT_EQ(f.record(key), "closed when the run started; its output was discarded");
        EXPECT_EQ(fd == 1 ? r.out : r.err, "");
    }
}

// Temporary files that runs of this host left when they died are removed
// by the next run in the folder; those of a live process, of another host
// and other names stay.
TEST(Outputs, TemporaryFilesOfDeadRunsAreRemoved) {
    Folder f;
    std::string host = host_name();
    unsigned long long h = 0xcbf29ce484222325ULL;
    for (unsigned char c : host) h = (h ^ c) * 0x100000001b3ULL;
    char tag[16];
    snprintf(tag, sizeof tag, "%08llx", h & 0xffffffffULL);
    std::string other = std::string(tag) == "00000000" ? "00000001" : "00000000";
    std::string dead = std::to_string(dead_pid()), live = std::to_string(getpid());
    const std::string removed[] = {".tarvo-" + std::string(tag) + "-" + dead + "-0.tmp",
                                   ".tarvo-" + std::string(tag) + "-" + dead + "-lock.tmp"};
    const std::string kept[] = {".tarvo-" + std::string(tag) + "-" + live + "-3.tmp",
                                ".tarvo-" + other + "-" + dead + "-0.tmp", ".tarvo-notes.tmp",
                                ".tarvo-" + std::string(tag) + "-" + dead + "-0.txt"};
    for (const auto &name : removed) write_file(f.file(name), "left behind\n");
    for (const auto &name : kept) write_file(f.file(name), "keep\n");
    RunResult r = run_tarvo(run_args("2"), f.dir.path, 0, 120);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Removed 2 temporary files left by ended runs\n");
    for (const auto &name : removed) EXPECT_FALSE(file_present(f.file(name))) << name;
    for (const auto &name : kept) EXPECT_EQ(f.read(name), "keep\n") << name;
}

// A named pipe at an output name that nobody reads does not block a stop:
// a few seconds after the stop the file is given up, with a message, and
// the run ends with an error; the lock is released.
TEST(Outputs, APipeNobodyReadsDoesNotBlockAStop) {
    Folder f;
    ASSERT_EQ(mkfifo(f.file("run_final_alignment.txt").c_str(), 0644), 0);
    RunningProgram p = start_tarvo(run_args("3"), f.dir.path);
    ASSERT_TRUE(wait_until([&] { return waits_to_open_pipe(p.pid); }));
    kill(p.pid, SIGTERM);
    RunResult r = finish_program(p, 30);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Nobody reads the named pipe run_final_alignment.txt: given up after the stop\n");
    EXPECT_NE(r.out.find("alignment_write: Couldn't open file: run_final_alignment.txt\n"), std::string::npos);
    EXPECT_EQ(f.record("end"), "error (see standard error)");
    EXPECT_FALSE(file_present(f.file("run.lock")));
    EXPECT_TRUE(no_temporary_files(f));
}

// An alignment file named in the population file of -i is an input too: a
// run whose outputs would overwrite it is refused before anything is read
// or written. Only the lines the run reads (one per member) count.
TEST(Outputs, AnOutputNamedInThePopulationListIsRefused) {
    struct Case {
        const char *what;
        std::string list;
        Args extra;
        std::string refused;   // empty: the run goes on
        int line;
    };
    const Case cases[] = {
        {"the final alignment", "seed.txt\nrun_final_alignment.txt\n", {"-p", "2"}, "run_final_alignment.txt", 2},
        {"through another path", "./sub/../run_final_alignment.txt\n", {"-p", "2"}, "run_final_alignment.txt", 1},
        {"a snapshot of the schedule", "run_S3_2_4_2.txt\n", {"-p", "2", "-f", "2"}, "run_S3_2_4_2.txt", 1},
        {"a line the run does not read", "seed.txt\nrun_final_alignment.txt\n", {"-p", "1"}, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        ASSERT_EQ(mkdir(f.file("sub").c_str(), 0755), 0);
        std::string seed;
        for (int i = 0; i < 8; i++) seed += "n" + std::to_string(i) + " n" + std::to_string(i) + "\n";
        for (const char *name : {"seed.txt", "run_final_alignment.txt", "run_S3_2_4_2.txt"}) write_file(f.file(name), seed);
        write_file(f.file("list.txt"), c.list);
        Args args = {"-G", "g.txt", "-H", "h.txt", "-o", "run", "-m", "S3", "-n", "4", "-i", "list.txt"};
        std::set<std::string> before = f.names();
        RunResult r = run_tarvo(args + c.extra, f.dir.path, 0, 120);
        if (c.refused.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Output file " + c.refused + " is the alignment file named on line " + std::to_string(c.line) +
                             " of the population file given to -i (list.txt); choose another output prefix\n");
        EXPECT_EQ(f.names(), before);
        EXPECT_EQ(f.read("run_final_alignment.txt"), seed);
    }
}
