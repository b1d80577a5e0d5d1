// Line reading, whitespace trimming, file tests, checked closing of output
// files and the run parameter file.
#include "utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "output_file.h"
#include "tarvo.h"

static int is_space(char c) { return isspace((unsigned char)c); }

[[noreturn]] static void line_memory_exhausted(void) {
    tv_error("Error allocating line buffer. Not enough memory?");
    tv_quit(1);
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

char *trimwhitespace(char *s) {
    while (is_space(*s)) s++;
    if (*s == '\0') return s;
    char *end = s + strlen(s) - 1;
    while (end > s && is_space(*end)) end--;
    end[1] = '\0';
    return s;
}

// Reads a decimal int as formatted input's "%d" does (whitespace skipped,
// an optional sign, the digits up to the first other byte, which stays in
// the stream), but refuses a number that doesn't fit an int, whose value
// that conversion leaves undefined. O(digits).
bool read_decimal_int(FILE *f, int *value) {
    int c;
    do c = getc(f);
    while (c != EOF && isspace(c));
    bool negative = c == '-';
    if (c == '+' || c == '-') c = getc(f);
    if (c == EOF || !isdigit(c)) return false;
    long long v = 0;
    for (; c != EOF && isdigit(c); c = getc(f))
        if (v <= (long long)INT_MAX + 1) v = v * 10 + (c - '0');
    if (c != EOF) ungetc(c, f);
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    *value = (int)v;
    return true;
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

double monotonic_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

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
        tv_error("Error allocating checksum buffer. Not enough memory?");
        tv_quit(1);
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

void tv_close_output(FILE *f, const char *path) {
    int failed = fflush(f) != 0;
    failed |= ferror(f) != 0;
    failed |= fclose(f) != 0;
    if (failed) {
        tv_error("Error writing file: %s", path);
        tv_quit(1);
    }
}

int write_simulation_parameters(const tarvoparams *p) {
    size_t size = strlen(p->output_file_prefix) + strlen("_params.txt") + 1;
    char *name = (char *)malloc(size);
    if (!name) {
        tv_error("Error allocating space for parameter file name. Not enough memory?");
        tv_quit(1);
    }
    snprintf(name, size, "%s_params.txt", p->output_file_prefix);
    // Replaced whole, like every result file, never through a link.
    output_file *o = output_file_open(name, 0);
    if (!o) {
        tv_error("Error creating parameter file: %s", name);
        free(name);
        return 0;
    }
    FILE *f = o->stream;
    static const char *const measures[] = {"EC", "ICS", "S3"};
    int m = p->edge_optimizing_measure;
    fprintf(f, "source_graph_file = %s\n", p->source_graph_file);
    fprintf(f, "target_graph_file = %s\n", p->target_graph_file);
    fprintf(f, "output_file_prefix = %s\n", p->output_file_prefix);
    if (p->initial_population_file)
        fprintf(f, "initial_population_file = %s\n", p->initial_population_file);
    // A measure outside 0..2 is written as its number.
    if (m >= 0 && m <= 2) fprintf(f, "edge_optimizing_measure = %s\n", measures[m]);
    else fprintf(f, "edge_optimizing_measure = %d\n", m);
    fprintf(f, "node_optimizing_measure = %s\n", p->node_optimizing_measure == 1 ? "M" : "Z");
    if (p->node_optimizing_measure == 1)
        fprintf(f, "node_matrix_comparison_file = %s\n", p->node_matrix_comparison_file);
    fprintf(f, "edge_node_weight = %f\n", p->edge_node_weight);
    fprintf(f, "population_size = %d\n", p->population_size);
    fprintf(f, "number_of_generations = %d\n", p->number_of_generations);
    fprintf(f, "fraction_elite = %f\n", p->fraction_elite);
    fprintf(f, "output_frequency = %d\n", p->output_frequency);
    fprintf(f, "number_of_threads = %d\n", p->number_of_threads);
    output_file_close(o);
    free(name);
    return 1;
}
