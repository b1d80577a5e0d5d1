// Processors of the affinity mask and the cgroup CPU quota.
#include "base/cpu_count.h"

#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// The first line of a small file; empty when it cannot be read.
std::string first_line(const std::string &path) {
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return std::string();
    char buffer[256];
    std::string line = fgets(buffer, sizeof buffer, f) ? buffer : "";
    fclose(f);
    return line;
}

// Whole processors of quota / period, rounded up; 0 for no quota.
int processors(double quota, double period) {
    if (!(quota > 0) || !(period > 0)) return 0;
    double n = std::ceil(quota / period);
    return n >= 1e6 ? 1000000 : (int)n;
}

// The smaller of two limits, 0 meaning none.
int tighter(int a, int b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}

// cgroup v2: "max 100000" (none) or "<quota> <period>".
int v2_limit(const std::string &folder) {
    std::string line = first_line(folder + "/cpu.max");
    double quota = 0, period = 0;
    if (sscanf(line.c_str(), "%lf %lf", &quota, &period) != 2) return 0;
    return processors(quota, period);
}

// cgroup v1: cpu.cfs_quota_us (-1: none) over cpu.cfs_period_us.
int v1_limit(const std::string &folder) {
    double quota = atof(first_line(folder + "/cpu.cfs_quota_us").c_str());
    double period = atof(first_line(folder + "/cpu.cfs_period_us").c_str());
    return processors(quota, period);
}

// The tightest limit of the group at `path` below `mount` and of every
// group above it.
int limit_up_the_tree(const std::string &mount, std::string path, bool v2) {
    int limit = 0;
    for (;;) {
        std::string folder = mount + path;
        limit = tighter(limit, v2 ? v2_limit(folder) : v1_limit(folder));
        size_t slash = path.find_last_of('/');
        if (path.empty() || slash == std::string::npos) break;
        path.erase(slash);
    }
    return limit;
}

}  // namespace

int cgroup_cpu_limit(const char *root, const char *self_cgroup) {
    std::istringstream lines(self_cgroup);
    std::string line;
    int limit = 0;
    // Lines "<id>:<controllers>:<path>": id 0 with no controllers is the v2
    // group; a v1 line naming the cpu controller gives its group.
    while (std::getline(lines, line)) {
        size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (path == "/") path.clear();
        if (controllers.empty()) {
            limit = tighter(limit, limit_up_the_tree(root, path, true));
            continue;
        }
        std::string list = "," + controllers + ",";
        if (list.find(",cpu,") == std::string::npos) continue;
        for (const char *mount : {"/cpu,cpuacct", "/cpu", "/cpuacct,cpu"})
            limit = tighter(limit, limit_up_the_tree(std::string(root) + mount, path, false));
    }
    return limit;
}

int usable_cpu_count(void) {
    int count = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
    if (count <= 0) count = (int)sysconf(_SC_NPROCESSORS_ONLN);
    std::string self;
    if (FILE *f = fopen("/proc/self/cgroup", "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, f)) self += buffer;
        fclose(f);
    }
    count = tighter(count, cgroup_cpu_limit("/sys/fs/cgroup", self.c_str()));
    return count > 0 ? count : 1;
}
