// Input paths, quiet loading and the cached network pairs.
#include "bench_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/graph_read.h"

// Builds input paths under one directory, silences standard output around loads and caches the
// network pairs. A pair request tests both files, reads them with file descriptor 1 on /dev/null
// and returns a pointer into a static table. The directory must be set before the first request,
// since a loaded pair is returned without looking at its path again.
static std::string data_dir = TARVO_BENCH_DATA_DEFAULT;

void bench_set_data_dir(const std::string &dir) { data_dir = dir; }

std::string bench_data_path(const std::string &name) { return data_dir + "/" + name; }

bool bench_file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Swaps file descriptor 1 for /dev/null and back. Costs a dup2 call and a
// flush each, a few microseconds, against loads of milliseconds.
static int saved_stdout = -1;

void bench_stdout_off(void) {
    static int null_fd = open("/dev/null", O_WRONLY);
    // Saved once only, so a second call in a row cannot save /dev/null as the real output.
    if (saved_stdout < 0) saved_stdout = dup(STDOUT_FILENO);
    // Text still buffered would otherwise be written to /dev/null.
    fflush(stdout);
    dup2(null_fd, STDOUT_FILENO);
}

void bench_stdout_on(void) {
    fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
}

graph *bench_quiet_graph_read(const char *path) {
    bench_stdout_off();
    graph *g = graph_read(path);
    bench_stdout_on();
    return g;
}

static bench_pair pairs[3];

const bench_pair *bench_pair_get(const char *label, std::string *missing) {
    bench_pair *p = &pairs[strcmp(label, "a") == 0 ? 0 : strcmp(label, "b") == 0 ? 1 : 2];
    if (p->source) return p;
    std::string base = std::string("pair_") + label;
    std::string source = bench_data_path(base + "_source.txt");
    std::string target = bench_data_path(base + "_target.txt");
    // Both files are tested before either is read, so a missing target leaves source null and a
    // later call tries again.
    for (const std::string *path : {&source, &target}) {
        if (!bench_file_exists(*path)) {
            *missing = *path;
            return nullptr;
        }
    }
    p->source = bench_quiet_graph_read(source.c_str());
    p->target = bench_quiet_graph_read(target.c_str());
    return p;
}

void bench_pairs_release(void) {
    for (bench_pair &p : pairs) {
        graph_delete(p.source);
        graph_delete(p.target);
        // A null source makes the next bench_pair_get load afresh.
        p.source = p.target = nullptr;
    }
}

static double fastest(const std::vector<double> &v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

benchmark::internal::Benchmark *bench_with_min(benchmark::internal::Benchmark *b) {
    return b->ComputeStatistics("min", fastest);
}
