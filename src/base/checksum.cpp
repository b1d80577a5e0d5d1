// FNV-1a checksums of bytes and of a file's content.
#include "base/checksum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "base/owner.h"

uint64_t fnv1a64(uint64_t h, const void *data, size_t n) {
    const unsigned char *b = (const unsigned char *)data;
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001b3ULL;
    return h;
}

bool file_checksum(const char *path, uint64_t *size, uint64_t *checksum) {
    // Opened without blocking (a pipe nobody writes to would wait forever),
    // and read only when it is a regular file.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0) return false;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    tv_input f(fdopen(fd, "rb"));
    if (!f) {
        close(fd);
        return false;
    }
    static const size_t block = 65536;
    std::vector<unsigned char> buffer =
        tv_allocating("checksum buffer", [] { return std::vector<unsigned char>(block); });
    uint64_t h = FNV1A64_START, total = 0;
    size_t n;
    while ((n = fread(buffer.data(), 1, block, f.get())) > 0) {
        h = fnv1a64(h, buffer.data(), n);
        total += n;
    }
    bool ok = !ferror(f.get());
    if (ok) {
        *size = total;
        *checksum = h;
    }
    return ok;
}
