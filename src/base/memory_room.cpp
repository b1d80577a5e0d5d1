// The memory a process may still take, from the kernel's own accounts.
#include "base/memory_room.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const uint64_t kUnlimited = UINT64_MAX;

// The first line of a small file, without its line feed; false when it
// cannot be read.
bool first_line(const std::string &path, char *line, size_t size) {
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return false;
    bool ok = fgets(line, (int)size, f) != nullptr;
    fclose(f);
    if (ok) line[strcspn(line, "\n")] = '\0';
    return ok;
}

// A decimal number of bytes from a small file; kUnlimited for "max", for a
// number so large that it means no limit, or when the file cannot be read.
uint64_t number_in_file(const std::string &path) {
    char line[128];
    if (!first_line(path, line, sizeof line)) return kUnlimited;
    char *end;
    unsigned long long v = strtoull(line, &end, 10);
    if (end == line || v >= (1ULL << 62)) return kUnlimited;
    return (uint64_t)v;
}

// The value of "key N" (or "key: N kB" with the unit given) in a file of
// such lines; kUnlimited when it is absent.
uint64_t keyed_value(const std::string &path, const char *key, uint64_t unit) {
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return kUnlimited;
    char line[256];
    size_t n = strlen(key);
    uint64_t v = kUnlimited;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, key, n) == 0 && (line[n] == ' ' || line[n] == ':')) {
            char *p = line + n + (line[n] == ':');
            char *end;
            unsigned long long x = strtoull(p, &end, 10);
            if (end != p && x < (1ULL << 62) / unit) v = (uint64_t)x * unit;
            break;
        }
    fclose(f);
    return v;
}

uint64_t available_memory(void) { return keyed_value("/proc/meminfo", "MemAvailable", 1024); }

// The address-space limit less what the process has mapped already.
uint64_t address_space_room(void) {
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return kUnlimited;
    uint64_t limit = (uint64_t)rl.rlim_cur;
    unsigned long long pages;
    FILE *f = fopen("/proc/self/statm", "r");
    bool known = f && fscanf(f, "%llu", &pages) == 1;
    if (f) fclose(f);
    uint64_t used = known ? (uint64_t)pages * (uint64_t)sysconf(_SC_PAGESIZE) : 0;
    return used >= limit ? 0 : limit - used;
}

// Room under one cgroup's limit: the limit less its use, where the
// inactive file cache counts as free (the kernel drops it first).
uint64_t group_room(uint64_t limit, uint64_t usage, uint64_t inactive_file) {
    if (limit == kUnlimited) return kUnlimited;
    if (usage == kUnlimited) return limit;
    uint64_t used = usage - (inactive_file != kUnlimited && inactive_file < usage ? inactive_file : 0);
    return used >= limit ? 0 : limit - used;
}

// cgroup v2: the group's memory.max and that of every group above it.
uint64_t cgroup2_room(std::string path) {
    uint64_t room = kUnlimited;
    for (int depth = 0; depth < 64; depth++) {
        std::string dir = "/sys/fs/cgroup" + path;
        uint64_t r = group_room(number_in_file(dir + "/memory.max"), number_in_file(dir + "/memory.current"),
                                keyed_value(dir + "/memory.stat", "inactive_file", 1));
        if (r < room) room = r;
        size_t slash = path.find_last_of('/');
        if (path.empty() || slash == std::string::npos) break;
        path.erase(slash);
    }
    return room;
}

// cgroup v1: the memory controller gives the limit of the whole hierarchy.
uint64_t cgroup1_room(const std::string &path) {
    std::string dir = "/sys/fs/cgroup/memory" + (path == "/" ? std::string() : path);
    uint64_t limit = keyed_value(dir + "/memory.stat", "hierarchical_memory_limit", 1);
    if (limit == kUnlimited) limit = number_in_file(dir + "/memory.limit_in_bytes");
    return group_room(limit, number_in_file(dir + "/memory.usage_in_bytes"),
                      keyed_value(dir + "/memory.stat", "total_inactive_file", 1));
}

// Finds the process's memory cgroup in /proc/self/cgroup ("0::/path" for
// v2, "N:...memory...:/path" for v1).
uint64_t cgroup_room(void) {
    // Closed however the scope ends: the strings below may throw.
    std::unique_ptr<FILE, int (*)(FILE *)> file(fopen("/proc/self/cgroup", "r"), fclose);
    FILE *f = file.get();
    if (!f) return kUnlimited;
    char line[4096];
    uint64_t room = kUnlimited;
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = '\0';
        char *controllers = strchr(line, ':');
        char *path = controllers ? strchr(controllers + 1, ':') : nullptr;
        if (!path) continue;
        std::string names(controllers + 1, (size_t)(path - controllers - 1));
        std::string where(path + 1);
        if (where == "/") where.clear();
        uint64_t r = kUnlimited;
        if (names.empty() && strncmp(line, "0:", 2) == 0) r = cgroup2_room(where);
        else if (("," + names + ",").find(",memory,") != std::string::npos) r = cgroup1_room(where);
        if (r < room) room = r;
    }
    return room;
}

}  // namespace

memory_room memory_room_now(void) {
    memory_room m = {available_memory(), "available memory"};
    uint64_t as = address_space_room();
    if (as < m.bytes) m = {as, "address-space limit"};
    uint64_t cg = cgroup_room();
    if (cg < m.bytes) m = {cg, "cgroup memory limit"};
    return m;
}

void memory_size_text(uint64_t bytes, char *buffer, size_t size) {
    static const char *const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) {
        snprintf(buffer, size, "%" PRIu64 " bytes", bytes);
        return;
    }
    double v = (double)bytes / 1024.0;
    int u = 0;
    while (v >= 1024.0 && u < 5) {
        v /= 1024.0;
        u++;
    }
    snprintf(buffer, size, "%.1f %s", v, units[u]);
}
