// FNV-1a checksums of bytes and of a file's content.
#ifndef TARVO_BASE_CHECKSUM_H
#define TARVO_BASE_CHECKSUM_H

#include <cstddef>
#include <cstdint>

// FNV-1a, 64 bits: the checksum of n more bytes after the checksum h of
// what came before (start with FNV1A64_START). O(n).
const uint64_t FNV1A64_START = 0xcbf29ce484222325ULL;
uint64_t fnv1a64(uint64_t h, const void *data, size_t n);

// The size in bytes and the FNV-1a checksum of a regular file's content;
// false when it cannot be read or is no regular file (a pipe, a device:
// never opened in a way that could block). O(size) time, a 64 KiB buffer.
bool file_checksum(const char *path, uint64_t *size, uint64_t *checksum);

#endif
