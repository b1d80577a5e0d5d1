// Shared helpers of the test programs: temporary directories, small files,
// and running the built binary with its output captured.
#ifndef TARVO_TEST_SUPPORT_H
#define TARVO_TEST_SUPPORT_H

#include <map>
#include <string>
#include <vector>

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
// Every regular file directly in the directory, by name, with its content.
std::map<std::string, std::string> directory_files(const std::string &path);

struct RunResult {
    int status;          // exit status, or 128 + signal number
    std::string out;     // standard output
    std::string err;     // standard error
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

// Captures what the code writes to standard output (fd 1) while it runs.
std::string capture_stdout(void (*fn)(void *), void *arg);

#endif
