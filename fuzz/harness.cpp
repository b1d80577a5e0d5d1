// In-process runner and network checks shared by the fuzz targets.
#include "harness.h"

#include <fcntl.h>
#include <ftw.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "net/graph.h"

// Sanitizer settings of the fuzz targets (environment variables still win,
// so scripts/fuzz.sh clears them):
//  - a sanitizer report ends the process with 86;
//  - an allocation above 256 MB fails (returns null) instead of ending the
//    process, as on a machine without that much memory: a reader given an
//    enormous count must then refuse with its allocation message;
//  - no leak check at exit: the harness checks after every input itself.
extern "C" const char *__asan_default_options(void) {
    return "exitcode=86:allocator_may_return_null=1:max_allocation_size_mb=256:"
           "leak_check_at_exit=0:strict_string_checks=1";
}

extern "C" const char *__ubsan_default_options(void) {
    return "exitcode=86:print_stacktrace=1:halt_on_error=1";
}

namespace {

struct harness_state {
    char dir[4096];
    char path[4096];
    bool expect_acceptance;    // a refusal is a fault
    bool counting;             // count allocations and releases
    size_t allocations, releases;
};

harness_state state;
bool initialized = false;

[[noreturn]] void harness_die(const char *what) {
    fprintf(stderr, "tarvo fuzz harness: %s (%s)\n", what, strerror(errno));
    abort();
}

// Allocation hooks: a read that released as many blocks as it allocated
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

// Creates the scratch directory, installs the allocation hooks and sends
// the readers' notes on standard output to /dev/null. Runs once.
void harness_init(void) {
    if (initialized) return;
    initialized = true;
    const char *tmp = getenv("TMPDIR");
    if (!tmp || !*tmp) tmp = "/tmp";
    snprintf(state.dir, sizeof state.dir, "%s/tarvo-fuzz-XXXXXX", tmp);
    if (!mkdtemp(state.dir)) harness_die("cannot create the scratch directory");
    atexit(remove_scratch_dir);
    __sanitizer_install_malloc_and_free_hooks(count_allocation, count_release);
    fflush(stdout);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) harness_die("cannot open /dev/null");
    dup2(null, 1);
    close(null);
    // A buffer of our own for standard output, which the readers write to:
    // allocated on a read's first line, it would leave the counts unequal
    // and make every read run the leak scan.
    static char stdout_buffer[8192];
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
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

void fuzz_run_reader(void (*body)(void *), void *arg) {
    harness_init();
    state.expect_acceptance = false;
    state.allocations = state.releases = 0;
    state.counting = true;
    try {
        body(arg);
    } catch (const tv_failure &f) {
        // Still counting: the failure's own blocks are released at the end
        // of this handler.
        if (f.status() != 1) {
            fprintf(stderr, "tarvo fuzz harness: the reader failed with status %d: %s\n",
                    f.status(), f.message().c_str());
            abort();
        }
        if (state.expect_acceptance) {
            fprintf(stderr, "tarvo fuzz harness: the reader refused an input it must accept: %s\n",
                    f.message().c_str());
            abort();
        }
    }
    state.counting = false;
    fflush(stdout);
    // Everything the reader made has been released, by the body after a
    // return or by the reader itself on a refusal: any block still
    // allocated and unreachable is a leak.
    if (state.allocations != state.releases && __lsan_do_recoverable_leak_check() != 0) {
        fprintf(stderr, "tarvo fuzz harness: memory leaked by a read\n");
        abort();
    }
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

bool fuzz_text_view(const uint8_t *data, size_t size, std::string *text) {
    auto starts = [&](const char *m, size_t k) { return size >= k && memcmp(data, m, k) == 0; };
    if (starts("\x1f\x8b", 2) || (starts("BZh", 3) && size > 3 && data[3] >= '1' && data[3] <= '9') ||
        starts("\xfd" "7zXZ", 6) || starts("\x28\xb5\x2f\xfd", 4) || starts("PK\x03\x04", 4) ||
        starts("7z\xbc\xaf\x27\x1c", 6))
        return false;
    text->clear();
    size_t at = starts("\xef\xbb\xbf", 3) ? 3 : 0;
    while (at < size) {
        if (data[at] != '\r') {
            *text += (char)data[at++];
            continue;
        }
        size_t k = at;
        while (k < size && data[k] == '\r') k++;
        *text += '\n';
        at = k < size && data[k] == '\n' ? k + 1 : at + 1;
    }
    return true;
}
