// FNV-1a checksums of bytes and of a file's content.
#include "base/checksum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/error.h"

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
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return false;
    }
    static const size_t block = 65536;
    unsigned char *buffer = (unsigned char *)malloc(block);
    if (!buffer) {
        fclose(f);
        tv_fatal("Error allocating checksum buffer. Not enough memory?");
    }
    uint64_t h = FNV1A64_START, total = 0;
    size_t n;
    while ((n = fread(buffer, 1, block, f)) > 0) {
        h = fnv1a64(h, buffer, n);
        total += n;
    }
    bool ok = !ferror(f);
    free(buffer);
    fclose(f);
    if (ok) {
        *size = total;
        *checksum = h;
    }
    return ok;
}
