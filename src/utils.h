// Line reading, whitespace trimming, file tests, checked closing of output
// files and the run parameter file.
#ifndef TARVO_UTILS_H
#define TARVO_UTILS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads the next line of any length. Returns a malloc'd string without its
// trailing whitespace (leading whitespace kept), or null at the end of the
// input, on a read error with nothing read, and for a blank line. The caller
// frees the result; a null result is told apart from the end of input by
// feof/ferror on the stream.
// Running out of memory ends the process with a message.
char *read_line(FILE *stream);

// Cuts trailing whitespace in place; returns a pointer to the first
// non-whitespace character (the terminating NUL for a blank string).
char *trimwhitespace(char *s);

// Reads a decimal int as "%d" does, leaving the byte after the digits in
// the stream; false when there is no number or it doesn't fit an int.
bool read_decimal_int(FILE *f, int *value);

// -1 when the path's status cannot be obtained, 1 for a directory, else 0.
int is_dir(const char *path);

// 1 when the path can be opened for reading, else 0.
int file_exists(const char *path);

// Seconds on a monotonic clock (time limits, progress, run times).
double monotonic_seconds(void);

// FNV-1a, 64 bits: the checksum of n more bytes after the checksum h of
// what came before (start with FNV1A64_START). O(n).
const uint64_t FNV1A64_START = 0xcbf29ce484222325ULL;
uint64_t fnv1a64(uint64_t h, const void *data, size_t n);

// The size in bytes and the FNV-1a checksum of a regular file's content;
// false when it cannot be read or is no regular file (a pipe, a device:
// never opened in a way that could block). O(size) time, a 64 KiB buffer.
bool file_checksum(const char *path, uint64_t *size, uint64_t *checksum);

// Flushes and closes an output file. When anything written to it failed
// (disk full, file-size limit), reports "Error writing file: %s" with the
// path and ends the process with status 1.
void tv_close_output(FILE *f, const char *path);

// Parameters of a run, as written to the run parameter file.
struct tarvoparams {
    const char *source_graph_file;
    const char *target_graph_file;
    const char *output_file_prefix;
    int population_size;
    int number_of_generations;
    int number_of_threads;
    const char *initial_population_file;   // null: random initial population
    float fraction_elite;
    int output_frequency;
    float edge_node_weight;
    int node_optimizing_measure;           // 1: node similarity matrix
    const char *node_matrix_comparison_file;
    int edge_optimizing_measure;           // 0 EC, 1 ICS, 2 S3
};

// Writes "<prefix>_params.txt". Returns 1 when written, 0 when the file
// could not be created (after a message on standard error).
int write_simulation_parameters(const tarvoparams *params);

#endif
