// How many processors this process may use: the processors of its
// affinity mask, bounded by the CPU quota of its control group (cgroup v2
// cpu.max, or v1 cpu.cfs_quota_us over cpu.cfs_period_us), in the group and
// every group above it, rounded up to whole processors.
#ifndef TARVO_BASE_CPU_COUNT_H
#define TARVO_BASE_CPU_COUNT_H

// At least 1. Reads /proc/self/cgroup and a few files under /sys/fs/cgroup.
int usable_cpu_count(void);

// The quota part alone, for a cgroup file system mounted at `root` and the
// text of /proc/self/cgroup: the smallest quota of the process's groups as
// whole processors (rounded up), or 0 when no group sets one. O(depth of
// the group).
int cgroup_cpu_limit(const char *root, const char *self_cgroup);

#endif
