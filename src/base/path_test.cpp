// Tests on a path: how its name ends, whether it is a directory, whether it
// opens for reading.
#include "base/path_test.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

bool format_name_ends(const char *path, const char *suffix) {
    size_t n = strlen(path), k = strlen(suffix);
    if (n >= 3 && memcmp(path + n - 3, ".gz", 3) == 0) n -= 3;
    return n >= k && memcmp(path + n - k, suffix, k) == 0;
}

int is_dir(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

int file_exists(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    fclose(f);
    return 1;
}
