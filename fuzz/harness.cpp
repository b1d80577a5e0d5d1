// Forked-child runner and network checks shared by the fuzz targets.
#include "harness.h"

#include <fcntl.h>
#include <ftw.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/graph.h"

// Sanitizer settings of the fuzz targets (environment variables still win,
// so scripts/fuzz.sh clears them):
//  - a sanitizer report ends the process with 86, never with the status 1
//    of a refusal;
//  - an allocation above 256 MB fails (returns null) instead of ending the
//    process, as on a machine without that much memory: a reader given an
//    enormous count must then refuse with its allocation message;
//  - no leak check at exit: a refusal ends the child inside the reader with
//    its blocks still held, which is no leak. The child checks for leaks
//    itself after a reader has returned and everything has been released.
extern "C" const char *__asan_default_options(void) {
    return "exitcode=86:allocator_may_return_null=1:max_allocation_size_mb=256:"
           "leak_check_at_exit=0:strict_string_checks=1";
}

extern "C" const char *__ubsan_default_options(void) {
    return "exitcode=86:print_stacktrace=1:halt_on_error=1";
}

// Statuses a child ends with besides 0 (clean) and 1 (refusal).
enum {
    CHILD_LEAK = 87,          // the reader returned, but blocks were left
    CHILD_OTHER_EXIT = 88,    // the process was ended with a status other than 1
    CHILD_WRONG_REFUSAL = 89, // refused an input that the body expected accepted
};

// The coverage counters of this binary, placed by the compiler in a section
// whose bounds the linker provides. Absent (null) in a build without them.
extern "C" {
extern uint8_t __start___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
extern uint8_t __stop___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
}

namespace {

struct harness_state {
    char dir[4096];
    char path[4096];
    int child_stderr;          // file receiving the child's standard error
    uint8_t *shared_counters;  // child -> parent copy of the counters
    size_t counter_count;
    bool expect_acceptance;    // child: a refusal is a fault
    bool counting;             // child: count allocations and releases
    size_t allocations, releases;
};

harness_state state;
bool initialized = false;

[[noreturn]] void harness_die(const char *what) {
    fprintf(stderr, "tarvo fuzz harness: %s (%s)\n", what, strerror(errno));
    abort();
}

// Allocation hooks: a child that released as many blocks as it allocated
// has leaked nothing, and the (slow) leak scan is needed only otherwise.
void count_allocation(const volatile void *, size_t) {
    if (state.counting) __atomic_fetch_add(&state.allocations, 1, __ATOMIC_RELAXED);
}

void count_release(const volatile void *) {
    if (state.counting) __atomic_fetch_add(&state.releases, 1, __ATOMIC_RELAXED);
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

void remove_scratch_dir(void) {
    nftw(state.dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Creates the scratch directory, the child's standard-error file and the
// shared copy of the coverage counters. Runs once, in the parent.
void harness_init(void) {
    if (initialized) return;
    initialized = true;
    const char *tmp = getenv("TMPDIR");
    if (!tmp || !*tmp) tmp = "/tmp";
    snprintf(state.dir, sizeof state.dir, "%s/tarvo-fuzz-XXXXXX", tmp);
    if (!mkdtemp(state.dir)) harness_die("cannot create the scratch directory");
    atexit(remove_scratch_dir);
    char name[4200];
    snprintf(name, sizeof name, "%s/.child-stderr", state.dir);
    state.child_stderr = open(name, O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (state.child_stderr < 0) harness_die("cannot create the child's error file");
    __sanitizer_install_malloc_and_free_hooks(count_allocation, count_release);
    // A buffer of our own for standard output, which the readers write to:
    // allocated by the child on its first line, it would leave the counts
    // unequal and make every child run the leak scan.
    static char stdout_buffer[8192];
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    if (__start___sancov_cntrs && __stop___sancov_cntrs > __start___sancov_cntrs) {
        state.counter_count = (size_t)(__stop___sancov_cntrs - __start___sancov_cntrs);
        void *m = mmap(nullptr, state.counter_count, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) harness_die("cannot map the shared counters");
        state.shared_counters = (uint8_t *)m;
    }
}

void copy_counters_to_parent(void) {
    if (state.shared_counters)
        memcpy(state.shared_counters, __start___sancov_cntrs, state.counter_count);
}

// The parent keeps, for every counter, the larger of its own and the child's.
void merge_counters_from_child(void) {
    for (size_t i = 0; i < state.counter_count; i++)
        if (state.shared_counters[i] > __start___sancov_cntrs[i])
            __start___sancov_cntrs[i] = state.shared_counters[i];
}

// Runs first when the reader ends the child with exit() (the program's error
// path): hands the coverage over and ends at once, before libFuzzer's own exit
// handler takes an exit inside the target for a crash.
void child_on_exit(int status, void *) {
    fflush(nullptr);
    copy_counters_to_parent();
    if (status == 1 && state.expect_acceptance) {
        fprintf(stderr, "tarvo fuzz harness: the reader refused an input it must accept\n");
        _exit(CHILD_WRONG_REFUSAL);
    }
    _exit(status == 1 ? 1 : CHILD_OTHER_EXIT);
}

// Makes the stack above this frame a root region of the leak check.
__attribute__((noinline)) void register_live_stack(void) {
    pthread_attr_t attr;
    void *low = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    char *here = (char *)__builtin_frame_address(0);
    char *top = (char *)low + size;
    if (here > (char *)low && here < top) __lsan_register_root_region(here, (size_t)(top - here));
}

[[noreturn]] void child_run(void (*body)(void *), void *arg) {
    // libFuzzer's handlers would turn these signals into an exit of its
    // own; the parent tells the story better from the signal itself.
    for (int sig : {SIGALRM, SIGABRT, SIGILL, SIGINT, SIGTERM}) signal(sig, SIG_DFL);
    alarm(TARVO_FUZZ_CHILD_SECONDS);
    int null = open("/dev/null", O_RDWR);
    if (null < 0) harness_die("cannot open /dev/null");
    dup2(null, 0);
    dup2(null, 1);
    dup2(state.child_stderr, 2);
    close(null);
    state.expect_acceptance = false;
    on_exit(child_on_exit, nullptr);
    state.allocations = state.releases = 0;
    state.counting = true;
    body(arg);
    fflush(nullptr);
    state.counting = false;
    copy_counters_to_parent();
    // Everything the reader handed back has been released by the body: any
    // block still allocated and unreachable is a leak. The thread list of
    // the sanitizer still names the parent's thread, so the live part of
    // this stack (the harness's and libFuzzer's frames) is named as a root.
    if (state.allocations != state.releases) {
        register_live_stack();
        if (__lsan_do_recoverable_leak_check() != 0) _exit(CHILD_LEAK);
    }
    _exit(0);
}

// Copies what the child wrote to its standard error to ours.
void dump_child_stderr(void) {
    char buf[8192];
    off_t at = 0;
    ssize_t n;
    while (at < (1 << 20) && (n = pread(state.child_stderr, buf, sizeof buf, at)) > 0) {
        if (write(2, buf, (size_t)n) < 0) break;
        at += n;
    }
}

void describe_child_fault(int status) {
    dump_child_stderr();
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        fprintf(stderr, "tarvo fuzz harness: the reader's process was killed by signal %d (%s)%s\n",
                sig, strsignal(sig),
                sig == SIGALRM ? ": it ran too long (a hang)" : "");
        return;
    }
    int code = WEXITSTATUS(status);
    const char *why = code == 86   ? "a sanitizer reported an error"
                      : code == CHILD_LEAK ? "memory leaked after a successful read"
                      : code == CHILD_OTHER_EXIT ? "the process was ended with a status other than 1"
                      : code == CHILD_WRONG_REFUSAL ? "a valid input was refused"
                                                    : "unexpected exit status";
    fprintf(stderr, "tarvo fuzz harness: the reader's process ended with status %d: %s\n", code,
            why);
}

}  // namespace

const char *fuzz_scratch_dir(void) {
    harness_init();
    return state.dir;
}

// Writes all bytes to fd or ends the process.
static void write_all(int fd, const uint8_t *data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) harness_die("cannot write an input file");
        done += (size_t)n;
    }
}

const char *fuzz_write_file2(const char *name, const uint8_t *first, size_t first_size,
                             const uint8_t *data, size_t size) {
    harness_init();
    snprintf(state.path, sizeof state.path, "%s/%s", state.dir, name);
    int fd = open(state.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) harness_die("cannot create an input file");
    write_all(fd, first, first_size);
    write_all(fd, data, size);
    if (close(fd) != 0) harness_die("cannot close an input file");
    return state.path;
}

const char *fuzz_write_file(const char *name, const uint8_t *data, size_t size) {
    return fuzz_write_file2(name, nullptr, 0, data, size);
}

void fuzz_run_isolated(void (*body)(void *), void *arg) {
    harness_init();
    if (ftruncate(state.child_stderr, 0) != 0) harness_die("cannot empty the child's error file");
    if (state.shared_counters) memset(state.shared_counters, 0, state.counter_count);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) harness_die("cannot fork");
    if (pid == 0) child_run(body, arg);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) harness_die("cannot wait for the child");
    if (state.shared_counters) merge_counters_from_child();
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)) return;
    describe_child_fault(status);
    abort();
}

void fuzz_expect_acceptance(void) { state.expect_acceptance = true; }

void fuzz_expect(bool condition, const char *what) {
    if (condition) return;
    fprintf(stderr, "tarvo fuzz harness: check failed: %s\n", what);
    abort();
}

void fuzz_check_permutation(const int *values, int n) {
    std::vector<char> seen((size_t)(n > 0 ? n : 0), 0);
    for (int i = 0; i < n; i++) {
        fuzz_expect(values[i] >= 0 && values[i] < n, "permutation entry out of range");
        fuzz_expect(!seen[(size_t)values[i]], "permutation entry repeated");
        seen[(size_t)values[i]] = 1;
    }
}

// Numbers and the name order; every record once in both arrays, every
// name once.
static void check_vertices(const graph *g) {
    int n = g->vertex_count;
    fuzz_expect(n >= 0, "negative vertex count");
    if (n == 0) return;
    fuzz_expect(g->vertices_by_name && g->vertices_by_number, "missing vertex array");
    for (int i = 0; i < n; i++) {
        const vertex *v = g->vertices_by_number[i];
        fuzz_expect(v && v->name && v->number == i, "vertex number differs from its index");
    }
    std::vector<char> seen((size_t)n, 0);
    for (int i = 0; i < n; i++) {
        const vertex *v = g->vertices_by_name[i];
        fuzz_expect(v && v->number >= 0 && v->number < n, "bad vertex in the name order");
        fuzz_expect(g->vertices_by_number[v->number] == v, "name order holds a foreign record");
        fuzz_expect(!seen[(size_t)v->number], "vertex twice in the name order");
        seen[(size_t)v->number] = 1;
        if (i == 0) continue;
        int c = strcmp(g->vertices_by_name[i - 1]->name, v->name);
        fuzz_expect(c >= 0, "names not in descending order");
        fuzz_expect(c != 0, "a name occurs twice in a network");
    }
}

static void check_edges(const graph *g, bool named_format) {
    int m = g->edge_count, n = g->vertex_count;
    fuzz_expect(m >= 0, "negative edge count");
    if (m == 0) return;
    fuzz_expect(g->edges != nullptr, "missing edge array");
    for (int i = 0; i < m; i++) {
        const edge *e = g->edges[i];
        fuzz_expect(e && e->u >= 0 && e->u < n && e->v >= 0 && e->v < n, "endpoint out of range");
        fuzz_expect(!named_format || e->u < e->v, "named-format edge not stored as (min, max)");
        if (i == 0) continue;
        const edge *p = g->edges[i - 1];
        fuzz_expect(p->u > e->u || (p->u == e->u && p->v >= e->v), "edges not in descending order");
    }
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < m; i++) {
        int u = g->edges[i]->u, v = g->edges[i]->v;
        pairs.push_back({u < v ? u : v, u < v ? v : u});
    }
    std::sort(pairs.begin(), pairs.end());
    fuzz_expect(std::adjacent_find(pairs.begin(), pairs.end()) == pairs.end(),
                "a pair of vertices is joined by two edges");
}

void fuzz_check_network(const graph *g, bool named_format) {
    fuzz_expect(g != nullptr, "no network returned");
    check_vertices(g);
    check_edges(g, named_format);
}

std::vector<std::string> fuzz_tokens(const uint8_t *data, size_t size) {
    std::vector<std::string> tokens;
    std::string token;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || isspace(data[i])) {
            if (!token.empty()) tokens.push_back(token);
            token.clear();
        } else {
            token += (char)data[i];
        }
    }
    return tokens;
}
