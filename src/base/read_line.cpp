// read_line: the next line of a stream, of any length, trimmed.
#include "base/read_line.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/error.h"

static int is_space(char c) { return isspace((unsigned char)c); }

[[noreturn]] static void line_memory_exhausted(void) {
    tv_fatal("Error allocating line buffer. Not enough memory?");
}

// Reads pieces of at most 1023 bytes until one ends in a line feed; the
// result block grows by 1024 bytes per further piece (one resize each).
// Running out of memory is fatal: a null result must keep meaning a blank
// line or the end of the input.
char *read_line(FILE *stream) {
    if (feof(stream)) return nullptr;
    size_t size = 1024;
    char *line = (char *)malloc(size);
    if (!line) line_memory_exhausted();
    line[0] = '\0';
    size_t length = 0;
    char piece[1024];
    while (fgets(piece, sizeof piece, stream)) {
        size_t n = strlen(piece);
        memcpy(line + length, piece, n + 1);
        length += n;
        if (n > 0 && piece[n - 1] == '\n') break;
        char *grown = (char *)realloc(line, size + 1024);
        if (!grown) {
            free(line);
            line_memory_exhausted();
        }
        line = grown;
        size += 1024;
    }
    size_t first = 0;
    while (first < length && is_space(line[first])) first++;
    if (first == length) {
        free(line);
        return nullptr;
    }
    while (length > 0 && is_space(line[length - 1])) length--;
    line[length] = '\0';
    return line;
}
