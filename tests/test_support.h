// Shared helpers of the test programs: temporary directories, small files,
// and running the built binary with its output captured.
#ifndef TARVO_TEST_SUPPORT_H
#define TARVO_TEST_SUPPORT_H

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/rng.h"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes out of scope.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    // path of a name inside the directory
    std::string file(const std::string &name) const;
    std::string path;
};

// Writes the bytes to the file, replacing it.
void write_file(const std::string &path, const std::string &content);
// The whole content of the file; empty when it cannot be read.
std::string read_file(const std::string &path);
bool file_present(const std::string &path);
// The bytes compressed as one gzip member (zlib's deflate).
std::string gzip_bytes(const std::string &content);
// A POSIX extended regular expression matching the text exactly.
std::string regex_quote(const std::string &text);
// Every regular file directly in the directory, by name, with its content.
std::map<std::string, std::string> directory_files(const std::string &path);

struct RunResult {
    int status;          // exit status, or 128 + signal number
    std::string out;     // standard output
    std::string err;     // standard error
    int signal = 0;      // the signal that ended the program; 0 when it exited
};

// Runs the program with the arguments (argv[0] is added), in the given
// working directory (empty: the current one), standard input from /dev/null.
// limit_file_size > 0 sets RLIMIT_FSIZE for the child (bytes).
// timeout_seconds > 0 kills the child with SIGALRM after that many seconds
// (status 128 + 14), so that a hang fails the test instead of blocking it.
RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const std::string &workdir = "", long limit_file_size = 0,
                      unsigned timeout_seconds = 0);
// run_program on the built tarvo binary.
RunResult run_tarvo(const std::vector<std::string> &args, const std::string &workdir = "",
                    long limit_file_size = 0, unsigned timeout_seconds = 0);

// A program started in the background, its output going to files that can
// be read while it runs.
struct RunningProgram {
    int pid = -1;
    int out_fd = -1, err_fd = -1;
    std::string out() const;   // standard output so far
    std::string err() const;   // standard error so far
};

// Starts the program as run_program does, without waiting for it;
// in_child (if any) runs in the child just before the exec: for limits,
// closed descriptors, pipes and terminals.
RunningProgram start_program(const std::string &program, const std::vector<std::string> &args,
                             const std::string &workdir = "", long limit_file_size = 0,
                             unsigned timeout_seconds = 0,
                             const std::function<void()> &in_child = {});
RunningProgram start_tarvo(const std::vector<std::string> &args, const std::string &workdir = "");
// Waits for the program to end (killing it after timeout_seconds, which
// shows as status 128 + SIGKILL) and collects its output.
RunResult finish_program(RunningProgram &p, unsigned timeout_seconds = 120);
// This machine's host name, as the lock file names it.
std::string host_name();
// The number of a process that has ended.
int dead_pid();
// Polls the condition every few milliseconds; false when it still does not
// hold after timeout_seconds.
bool wait_until(const std::function<bool()> &condition, double timeout_seconds = 60);

// True when the signal is no longer pending for the process (delivered).
bool delivered(int pid, int sig);
// True when the main thread of the process waits in the kernel to open a
// named pipe that nobody has opened from the other end.
bool waits_to_open_pipe(int pid);
// Reads what a writer puts into the pipe at path until it closes it; the
// reader is opened without blocking, so a writer that never comes makes
// this return after the timeout instead of hanging.
std::string read_fifo(const std::string &path, double timeout_seconds);

// Everything the descriptor holds now (it is made non-blocking), then closes
// it: what a program wrote to a pseudo-terminal after it ended.
std::string drain_and_close(int fd);

// The value of "key " in the final statistics block on standard output, or
// a text in angle brackets that says what is missing.
std::string final_value(const std::string &out, const std::string &key);

// Networks as edge lists of names, and the counts of an alignment
// recomputed from the networks and the alignment's pairs alone.
using Edges = std::vector<std::pair<std::string, std::string>>;
// A ring of n vertices named <prefix>0 .. <prefix>(n-1), with chords.
Edges ring(int n, const std::vector<std::pair<int, int>> &chords, const std::string &prefix = "n");
std::string edge_list_text(const Edges &edges);
// The pairs of an alignment file (first word to second), by source name.
std::map<std::string, std::string> read_pairs(const std::string &text);
struct Recount {
    int conserved = 0, induced = 0, union_edges = 0, same_name = 0;
};
Recount recount(const Edges &source, const Edges &target, const std::map<std::string, std::string> &map);

// The figures of a map that may leave source vertices out, counted from
// the edge lists alone: mapped vertices, conserved edges (both ends mapped,
// the images joined), target edges between images, and the largest
// connected component of the conserved edges (most vertices, then most
// edges) by a depth-first search.
struct MapCount {
    int mapped = 0, conserved = 0, induced = 0, lccs_vertices = 0, lccs_edges = 0;
};
MapCount count_map(const Edges &source, const Edges &target,
                   const std::map<std::string, std::string> &map);

// Captures what the code writes to standard output (fd 1) while it runs.
std::string capture_stdout(void (*fn)(void *), void *arg);

// Runs a library call that must fail: success when it throws a tv_failure
// with status 1 on the given stream whose message, as the program shows it
// (with its newline), matches the POSIX extended regular expression, as a
// death test matches what a process wrote.
::testing::AssertionResult fails_with(const std::function<void()> &call, const std::string &regex,
                                      tv_stream stream);

#define EXPECT_FAILURE(statement, regex) \
    EXPECT_TRUE(fails_with([&] { statement; }, (regex), TV_STDERR))
#define EXPECT_STDOUT_FAILURE(statement, regex) \
    EXPECT_TRUE(fails_with([&] { statement; }, (regex), TV_STDOUT))

// Runs the call and ends the process as the program ends on a failure: the
// message on its stream and its status; 0 when the call returns. For death
// tests of calls that change the process itself (its limits).
[[noreturn]] void end_as_program(const std::function<void()> &call);

// The additive generator seeded with seed: the draws of the default mode
// after a clock value of seed.
tv_rng additive_rng(unsigned seed);
// The unseeded mode with seed in place of the clock's value.
tv_seeding unseeded(unsigned seed);

struct similarity;
struct similarity_pair;
// The similarity store of the pairs, built as the similarity reader builds
// it: the store takes over a block of the pairs (copied here).
similarity *similarity_of(int rows, int columns, const std::vector<similarity_pair> &pairs);

#endif
