// How much memory this process may still take: the smallest of the memory
// the system can give without swapping (MemAvailable), the room left under
// the address-space limit (RLIMIT_AS) and the room left in the memory
// cgroup it runs in (its limit and those of the groups above it).
#ifndef TARVO_MEMORY_ROOM_H
#define TARVO_MEMORY_ROOM_H

#include <cstddef>
#include <cstdint>

struct memory_room {
    uint64_t bytes;       // UINT64_MAX when no bound is known
    const char *bound;    // which bound is the smallest, for messages
};

// Reads /proc/meminfo, /proc/self/statm, /proc/self/cgroup and the cgroup's
// files: a few small reads, no allocation that lasts.
memory_room memory_room_now(void);

// "512 bytes", "12.0 KiB", "3.4 GiB": a size for messages.
void memory_size_text(uint64_t bytes, char *buffer, size_t size);

#endif
