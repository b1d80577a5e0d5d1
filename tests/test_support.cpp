#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

// Directories made by this process that are still in place. A test whose
// code ends the process (a death test run in a child of its own) never runs
// its destructors, so they are removed at exit as well. A forked child does
// not remove the directories its parent made.
struct TempRegistry {
    std::vector<std::pair<std::string, pid_t>> dirs;
};
static TempRegistry &temp_registry() {
    static TempRegistry *r = new TempRegistry;
    return *r;
}
static void remove_dir(const std::string &path) {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path.c_str());
}
static void remove_leftover_dirs() {
    for (const auto &d : temp_registry().dirs)
        if (d.second == getpid()) remove_dir(d.first);
}

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tarvo-test-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        perror("mkdtemp");
        abort();
    }
    path = buf.data();
    static bool hooked = false;
    if (!hooked) {
        atexit(remove_leftover_dirs);
        hooked = true;
    }
    temp_registry().dirs.emplace_back(path, getpid());
}

TempDir::~TempDir() {
    auto &dirs = temp_registry().dirs;
    for (size_t i = 0; i < dirs.size(); i++)
        if (dirs[i].first == path) {
            dirs.erase(dirs.begin() + (long)i);
            break;
        }
    remove_dir(path);
}

std::string TempDir::file(const std::string &name) const { return path + "/" + name; }

void write_file(const std::string &path, const std::string &content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool file_present(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::map<std::string, std::string> directory_files(const std::string &path) {
    std::map<std::string, std::string> files;
    DIR *d = opendir(path.c_str());
    if (!d) return files;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name, full = path + "/" + name;
        struct stat st;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files[name] = read_file(full);
    }
    closedir(d);
    return files;
}

static std::string drain(int fd) {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    close(fd);
    return s;
}

RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const std::string &workdir, long limit_file_size,
                      unsigned timeout_seconds) {
    char out_name[] = "/tmp/tarvo-out-XXXXXX";
    char err_name[] = "/tmp/tarvo-err-XXXXXX";
    int out_fd = mkstemp(out_name);
    int err_fd = mkstemp(err_name);
    unlink(out_name);
    unlink(err_name);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
        if (limit_file_size > 0) {
            struct rlimit rl = {(rlim_t)limit_file_size, (rlim_t)limit_file_size};
            setrlimit(RLIMIT_FSIZE, &rl);
            signal(SIGXFSZ, SIG_IGN);
        }
        // The alarm survives the exec; its default action ends the program.
        if (timeout_seconds > 0) {
            signal(SIGALRM, SIG_DFL);
            alarm(timeout_seconds);
        }
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    lseek(out_fd, 0, SEEK_SET);
    lseek(err_fd, 0, SEEK_SET);
    r.out = drain(out_fd);
    r.err = drain(err_fd);
    return r;
}

RunResult run_tarvo(const std::vector<std::string> &args, const std::string &workdir,
                    long limit_file_size, unsigned timeout_seconds) {
    return run_program(TARVO_BINARY, args, workdir, limit_file_size, timeout_seconds);
}

std::string capture_stdout(void (*fn)(void *), void *arg) {
    fflush(stdout);
    char name[] = "/tmp/tarvo-cap-XXXXXX";
    int fd = mkstemp(name);
    unlink(name);
    int saved = dup(1);
    dup2(fd, 1);
    fn(arg);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    lseek(fd, 0, SEEK_SET);
    return drain(fd);
}
