// Shared machinery of the fuzz targets: a scratch directory for the input
// files, the in-process run of the real reader on each input, and checks of
// what a reader hands back.
//
// A reader refuses bad input by throwing the failure the program would
// report (a message and exit status 1). Every input is read in this
// process:
//   - the reader fails with status 1: a refusal, a normal outcome, unless
//     the body said the input must be accepted;
//   - the reader returns: the body checks what it read and releases it;
//   - either way, everything allocated during the read must have been
//     released afterwards (a refusal included): a leak is a fault;
//   - anything else (another exception or status, a sanitizer report, a
//     failed check) is a fault: the process aborts, so that libFuzzer
//     records the input as a crash; a read that runs too long is reported
//     by libFuzzer's own -timeout.
#ifndef TARVO_FUZZ_HARNESS_H
#define TARVO_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The scratch directory of this process (created on first use, removed at
// exit). It never ends in a slash.
const char *fuzz_scratch_dir(void);

// Writes the bytes to the file `name` in the scratch directory, replacing
// it, and returns its path (valid until the next call with another name).
const char *fuzz_write_file(const char *name, const uint8_t *data, size_t size);

// The same for a file made of two parts: first, then data.
const char *fuzz_write_file2(const char *name, const uint8_t *first, size_t first_size,
                             const uint8_t *data, size_t size);

// Runs body(arg) as described above; returns once it has ended with a
// refusal or a clean return, and nothing it allocated is left.
void fuzz_run_reader(void (*body)(void *), void *arg);

// Called by a body before the reader runs, when its own reading of the
// input says the reader must accept it: a refusal is then a fault too.
void fuzz_expect_acceptance(void);

// Aborts with a message when the condition is false: a reader returned
// something it must not.
void fuzz_expect(bool condition, const char *what);

// The bytes as the line reader hands them on: a UTF-8 byte-order mark at
// the start dropped, every line end (LF, CR LF, CR CR LF, a lone CR) made
// a line feed. False, with nothing set, for gzip data and data of another
// compression, which the targets of the text formats leave to the gzip
// target. O(size).
bool fuzz_text_view(const uint8_t *data, size_t size, std::string *text);

struct graph;

// Checks the invariants of a loaded network: numbers, the name order,
// distinct names, the edge order, endpoints within range and no pair of
// vertices joined twice; for the named formats (SIF, edge list) also u < v
// and no self-loops. O(n + m log m) time and O(n + m) scratch.
void fuzz_check_network(const graph *g, bool named_format);

// Checks that values[0 .. n-1] is a permutation of 0 .. n-1.
void fuzz_check_permutation(const int *values, int n);

// The tokens of the bytes, split on whitespace as isspace tells it (the
// rule of scanf's %s), for the targets' own reading of an input.
std::vector<std::string> fuzz_tokens(const uint8_t *data, size_t size);

#endif
