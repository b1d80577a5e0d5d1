/*
 * Runs programs in child processes, watches them from outside and recomputes figures by simple
 * means, so that tests have something independent to compare with. A started child writes into
 * unlinked temporary files, which the parent can read through a RunningProgram until the child is
 * reaped and the descriptors are closed. The alignment counts work on edge lists and name maps
 * alone, and the process probes read Linux's /proc. Temporary directories share one registry
 * between their constructor, their destructor and an exit handler, which is how leftovers are
 * found when destructors are skipped.
 */
#include "test_support.h"

#include "score/similarity.h"

#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <regex.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <new>
#include <string>

// Directories made by this process that are still in place. A test whose
// code ends the process (a death test run in a child of its own) never runs
// its destructors, so they are removed at exit as well. A forked child does
// not remove the directories its parent made.
struct TempRegistry {
    // Each path is kept with the process that made it, because a forked child inherits a copy of
    // the whole list.
    std::vector<std::pair<std::string, pid_t>> dirs;
};
static TempRegistry &temp_registry() {
    // Allocated on the heap and never freed, so the list still exists when the exit handler runs,
    // whatever the order in which statics are destroyed.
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
    // An empty TMPDIR counts as unset; otherwise the template would lie in the root directory.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tarvo-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable, NUL-terminated
    // copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        perror("mkdtemp");
        abort();
    }
    path = buf.data();
    // One handler serves all directories of the process. A forked child inherits both the flag and
    // the registration, so it need not register again.
    static bool hooked = false;
    if (!hooked) {
        atexit(remove_leftover_dirs);
        hooked = true;
    }
    temp_registry().dirs.emplace_back(path, getpid());
}

TempDir::~TempDir() {
    auto &dirs = temp_registry().dirs;
    // The entry goes first, so that the exit handler does not try to remove the same directory a
    // second time.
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
    // Copies up to end of file without asking for the size, which matters for the /proc files read
    // below: they report a size of 0.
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
        // stat follows symbolic links, so a link to a regular file is included under the link's
        // name; subdirectories and pipes are left out.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files[name] = read_file(full);
    }
    closedir(d);
    return files;
}

// Reads from the descriptor's current offset, so a caller that has just written through it must
// rewind first. Takes over the descriptor and closes it.
static std::string drain(int fd) {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    close(fd);
    return s;
}

RunningProgram start_program(const std::string &program, const std::vector<std::string> &args,
                             const std::string &workdir, long limit_file_size,
                             unsigned timeout_seconds, const std::function<void()> &in_child) {
    char out_name[] = "/tmp/tarvo-out-XXXXXX";
    char err_name[] = "/tmp/tarvo-err-XXXXXX";
    RunningProgram p;
    // Files rather than pipes: the child can never block on a full pipe while nobody reads.
    // Unlinking at once leaves nothing to clean up, since the open descriptors keep the data
    // alive.
    p.out_fd = mkstemp(out_name);
    p.err_fd = mkstemp(err_name);
    unlink(out_name);
    unlink(err_name);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(p.out_fd, 1);
        dup2(p.err_fd, 2);
        // _exit, unlike exit, leaves out the exit handlers and the stdio buffers copied from the
        // parent, which would otherwise be written twice. A result of 126 means the directory
        // could not be entered, 127 that the exec failed.
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
        if (limit_file_size > 0) {
            struct rlimit rl = {(rlim_t)limit_file_size, (rlim_t)limit_file_size};
            setrlimit(RLIMIT_FSIZE, &rl);
            // An ignored signal stays ignored across exec, so a write past the limit fails with
            // EFBIG instead of killing the program. The limit also covers its captured output, as
            // that goes to regular files.
            signal(SIGXFSZ, SIG_IGN);
        }
        // The alarm survives the exec; its default action ends the program.
        if (timeout_seconds > 0) {
            signal(SIGALRM, SIG_DFL);
            alarm(timeout_seconds);
        }
        // Runs after the redirections and limits, so the callback can replace any of them.
        if (in_child) in_child();
        // The pointers refer to the strings of program and args, which stay in place until the
        // exec replaces the process image.
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    p.pid = pid;
    return p;
}

std::string host_name() {
    // Zeroed and filled to one byte less than its size, so the name is terminated even when it is
    // cut; a failed call leaves it empty.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    return host;
}

int dead_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    // Reaping is what makes the process disappear: until then it stays a zombie, and its number
    // still counts as an existing process.
    waitpid(pid, nullptr, 0);
    return (int)pid;
}

// The whole content of an open file, read from its start.
static std::string content(int fd) {
    std::string s;
    char buf[65536];
    ssize_t n;
    // pread leaves the file offset alone. The child shares that offset through the inherited
    // descriptor, so moving it here would change where the child's next output lands.
    for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n) s.append(buf, (size_t)n);
    return s;
}

std::string RunningProgram::out() const { return content(out_fd); }
std::string RunningProgram::err() const { return content(err_fd); }

bool wait_until(const std::function<bool()> &condition, double timeout_seconds) {
    // Adds up the sleeps, not the time the condition itself takes. The check after the loop covers
    // the last sleep, and with a timeout of 0 it is the only one.
    for (double waited = 0; waited < timeout_seconds; waited += 0.005) {
        if (condition()) return true;
        usleep(5000);
    }
    return condition();
}

RunResult finish_program(RunningProgram &p, unsigned timeout_seconds) {
    int status = 0;
    // waitpid returns 0 while the child runs. wait_until stops at the first success, which matters
    // because an exit status can be collected only once.
    bool ended = wait_until([&] { return waitpid(p.pid, &status, WNOHANG) == p.pid; }, timeout_seconds);
    if (!ended) {
        // The child is not yet reaped, so its number cannot have passed to another process, even
        // if it ended just now. The blocking wait then collects whichever end came first.
        kill(p.pid, SIGKILL);
        waitpid(p.pid, &status, 0);
    }
    RunResult r;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Follows the shell's convention: a child killed by SIGKILL (9) gives 137, while signal tells
    // this apart from a plain exit with 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = p.out();
    r.err = p.err();
    close(p.out_fd);
    close(p.err_fd);
    // Marks the child as collected. Its descriptors are closed too, so out() and err() must not be
    // called on p any more.
    p.pid = -1;
    return r;
}

RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const std::string &workdir, long limit_file_size,
                      unsigned timeout_seconds) {
    RunningProgram p = start_program(program, args, workdir, limit_file_size, timeout_seconds);
    int status = 0;
    // Blocks without a limit of its own; only the alarm set in the child ends a hang, giving 128 +
    // 14 = 142.
    waitpid(p.pid, &status, 0);
    RunResult r;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = p.out();
    r.err = p.err();
    close(p.out_fd);
    close(p.err_fd);
    return r;
}

RunResult run_tarvo(const std::vector<std::string> &args, const std::string &workdir,
                    long limit_file_size, unsigned timeout_seconds) {
    return run_program(TARVO_BINARY, args, workdir, limit_file_size, timeout_seconds);
}

RunningProgram start_tarvo(const std::vector<std::string> &args, const std::string &workdir) {
    return start_program(TARVO_BINARY, args, workdir);
}

Edges ring(int n, const std::vector<std::pair<int, int>> &chords, const std::string &prefix) {
    Edges e;
    auto name = [&](int i) { return prefix + std::to_string(i); };
    // The modulus closes the ring: n = 4 with the chord (0, 2) gives n0-n1, n1-n2, n2-n3, n3-n0
    // and then n0-n2.
    for (int i = 0; i < n; i++) e.push_back({name(i), name((i + 1) % n)});
    for (auto c : chords) e.push_back({name(c.first), name(c.second)});
    return e;
}

std::string edge_list_text(const Edges &edges) {
    std::string s;
    for (const auto &e : edges) s += e.first + " " + e.second + "\n";
    return s;
}

std::map<std::string, std::string> read_pairs(const std::string &text) {
    // Words are paired by white space, not by line. A repeated first word keeps its last partner,
    // and an odd word at the end is dropped.
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string a, b;
    while (in >> a >> b) m[a] = b;
    return m;
}

Recount recount(const Edges &source, const Edges &target, const std::map<std::string, std::string> &map) {
    Recount r;
    // Holds both directions of each edge, so that a mapped source edge is found whichever way
    // round the target lists it.
    std::set<std::pair<std::string, std::string>> target_set;
    for (const auto &e : target) {
        target_set.insert(e);
        target_set.insert({e.second, e.first});
    }
    std::set<std::string> image;
    for (const auto &kv : map) {
        image.insert(kv.second);
        r.same_name += kv.first == kv.second;
    }
    // at() throws when a source edge has an unmapped end, so the map must cover them all;
    // count_map is the variant for partial maps.
    for (const auto &e : source) r.conserved += target_set.count({map.at(e.first), map.at(e.second)}) > 0;
    for (const auto &e : target) r.induced += image.count(e.first) && image.count(e.second);
    // Conserved edges lie in both networks and would count twice: 5 source edges, 4 induced and 3
    // conserved make a union of 6.
    r.union_edges = (int)source.size() + r.induced - r.conserved;
    return r;
}

MapCount count_map(const Edges &source, const Edges &target,
                   const std::map<std::string, std::string> &map) {
    MapCount c;
    c.mapped = (int)map.size();
    std::set<std::pair<std::string, std::string>> target_set;
    for (const auto &e : target) {
        target_set.insert(e);
        target_set.insert({e.second, e.first});
    }
    std::set<std::string> images;
    for (const auto &kv : map) images.insert(kv.second);
    for (const auto &e : target) c.induced += images.count(e.first) && images.count(e.second);
    // The conserved edges, then their components by depth-first search.
    std::map<std::string, std::vector<std::string>> adjacent;
    for (const auto &e : source) {
        auto a = map.find(e.first), b = map.find(e.second);
        if (a == map.end() || b == map.end() || !target_set.count({a->second, b->second})) continue;
        c.conserved++;
        // Only conserved edges enter, so a vertex without one never forms a component, and with
        // none conserved both lccs figures stay 0.
        adjacent[e.first].push_back(e.second);
        adjacent[e.second].push_back(e.first);
    }
    std::set<std::string> seen;
    for (const auto &start : adjacent) {
        if (seen.count(start.first)) continue;
        std::vector<std::string> stack = {start.first};
        // Vertices are marked when pushed, not when popped, so none is stacked and counted twice
        // when several neighbours lead to it.
        seen.insert(start.first);
        int vertices = 0, degree_sum = 0;
        while (!stack.empty()) {
            std::string v = stack.back();
            stack.pop_back();
            vertices++;
            degree_sum += (int)adjacent[v].size();
            for (const std::string &w : adjacent[v])
                if (seen.insert(w).second) stack.push_back(w);
        }
        // Each edge was stored at both of its ends: a triangle has a degree sum of 6 and so 3
        // edges.
        int edges = degree_sum / 2;
        if (vertices > c.lccs_vertices || (vertices == c.lccs_vertices && edges > c.lccs_edges)) {
            c.lccs_vertices = vertices;
            c.lccs_edges = edges;
        }
    }
    return c;
}

std::string capture_stdout(void (*fn)(void *), void *arg) {
    // Text buffered earlier must reach the real output before the switch; the flush after the call
    // likewise sends the captured text to the file before descriptor 1 is restored.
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
    // The duplicated descriptor shares its offset with fd, which therefore stands at the end of
    // what was written.
    lseek(fd, 0, SEEK_SET);
    return drain(fd);
}

bool delivered(int pid, int sig) {
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    // A signal may be pending for the thread or for the whole process, so both masks are checked.
    // Without a readable status file neither key is found and the answer is true.
    for (const char *key : {"SigPnd:\t", "ShdPnd:\t"}) {
        size_t at = status.find(key);
        if (at == std::string::npos) continue;
        // The mask is hexadecimal with signal n at bit n - 1: SIGTERM (15) is 0x4000.
        unsigned long long mask = strtoull(status.c_str() + at + strlen(key), nullptr, 16);
        if (mask & (1ULL << (sig - 1))) return false;
    }
    return true;
}

// The system call the main thread of the process is in; -1 when unknown.
static long current_system_call(int pid) {
    std::string call = read_file("/proc/" + std::to_string(pid) + "/syscall");
    // The line starts with the call's number only while the thread is blocked in one; for a
    // running thread it holds the word "running".
    return call.empty() || !isdigit((unsigned char)call[0]) ? -1 : strtol(call.c_str(), nullptr, 10);
}

// Some architectures have no plain open call, only openat, hence the conditional test.
static bool in_open(int pid) {
    long number = current_system_call(pid);
#ifdef SYS_open
    if (number == SYS_open) return true;
#endif
    return number == SYS_openat;
}

// The kernel names the wait ("wait_for_partner") where it may; otherwise a
// thread still in open after a fifth of a second waits there (other files
// open at once).
bool waits_to_open_pipe(int pid) {
    if (read_file("/proc/" + std::to_string(pid) + "/wchan") == "wait_for_partner") return true;
    if (!in_open(pid)) return false;
    // Two samples tell a blocked open from one that was merely passing through.
    usleep(200000);
    return in_open(pid);
}

std::string read_fifo(const std::string &path, double timeout_seconds) {
    // For reading, a non-blocking open of a pipe succeeds at once even without a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    std::string data;
    if (fd < 0) return data;
    for (double waited = 0; waited < timeout_seconds; waited += 0.05) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        // A read of 0 bytes alone may only mean that no writer has come yet; together with POLLHUP
        // it means that the writer has been and gone.
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) data.append(buf, (size_t)n);
        else if (n == 0 && (p.revents & POLLHUP)) break;
    }
    close(fd);
    return data;
}

std::string drain_and_close(int fd) {
    std::string text;
    char buf[4096];
    // Without this the last read would wait for more data; now it fails and ends the loop.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, (size_t)n);
    close(fd);
    return text;
}

// The value of "key " in the final statistics block on standard output.
std::string final_value(const std::string &out, const std::string &key) {
    size_t block = out.find("generation final\n");
    if (block == std::string::npos) return "<no final block>";
    // The newline and the space make the key match a whole word at the start of a line, and the
    // heading's own newline serves the first line of the block. The 2 added below skips these two
    // characters.
    size_t at = out.find("\n" + key + " ", block);
    if (at == std::string::npos) return "<no " + key + ">";
    at += key.size() + 2;
    return out.substr(at, out.find('\n', at) - at);
}

::testing::AssertionResult fails_with(const std::function<void()> &call, const std::string &regex,
                                      tv_stream stream) {
    try {
        call();
    } catch (const tv_failure &f) {
        // The regular expression sees this newline too. As REG_NEWLINE is not set, $ matches only
        // after it, so "limit$" does not match "limit\n".
        std::string shown = f.message() + "\n";
        const char *where = f.stream() == TV_STDOUT ? "standard output" : "standard error";
        if (f.status() != 1)
            return ::testing::AssertionFailure() << "status " << f.status() << ": " << shown;
        if (f.stream() != stream)
            return ::testing::AssertionFailure() << "shown on " << where << ": " << shown;
        regex_t re;
        if (regcomp(&re, regex.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
            return ::testing::AssertionFailure() << "bad regular expression " << regex;
        bool matched = regexec(&re, shown.c_str(), 0, nullptr, 0) == 0;
        regfree(&re);
        if (!matched)
            return ::testing::AssertionFailure() << "message \"" << shown << "\" does not match "
                                                 << regex;
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the call returned";
}

void end_as_program(const std::function<void()> &call) {
    try {
        call();
    } catch (const tv_failure &f) {
        tv_failure_print(f);
        // exit rather than _exit, so that buffered output is flushed and the exit handler removes
        // the directories this process made. Exceptions of other types are not caught here.
        exit(f.status());
    }
    exit(0);
}

tv_rng additive_rng(unsigned seed) {
    tv_rng r;
    tv_rng_additive_seed(&r, seed);
    return r;
}

tv_seeding unseeded(unsigned seed) {
    tv_seeding s;
    tv_seeding_unseeded(&s, seed);
    return s;
}

std::string gzip_bytes(const std::string &content) {
    z_stream z = {};
    // 15 + 16: a gzip header and trailer around the deflate data
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    // Room for the whole result, so that a single deflate call with Z_FINISH can complete;
    // total_out then gives the length to cut to.
    std::string out(deflateBound(&z, content.size()) + 32, '\0');
    z.next_in = (Bytef *)content.data();
    z.avail_in = (uInt)content.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string regex_quote(const std::string &text) {
    std::string re;
    for (char c : text) {
        // A backslash makes each special character literal: "a.b(1)" becomes "a\.b\(1\)". No
        // anchors are added, so the result also matches inside a longer text.
        if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos) re += '\\';
        re += c;
    }
    return re;
}

similarity *similarity_of(int rows, int columns, const std::vector<similarity_pair> &pairs) {
    size_t count = pairs.size();
    // At least one element is requested, because malloc(0) may return null, which would look like
    // a failure here.
    similarity_pair *copy = (similarity_pair *)malloc((count > 0 ? count : 1) * sizeof *copy);
    if (!copy) throw std::bad_alloc();
    if (count > 0) memcpy(copy, pairs.data(), count * sizeof *copy);
    return similarity_create_owned(rows, columns, copy, count);
}
