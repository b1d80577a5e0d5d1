// Shared machinery of the fuzz targets: a scratch directory for the input
// files, a forked child per input in which the real reader runs, and checks
// of what a reader hands back.
//
// A reader refuses bad input by reporting a message and ending the process
// with status 1. So that only real faults stop the fuzzer, every input is
// read in a child process:
//   - the child ends with status 1 through the program's own error path: a
//     refusal, a normal outcome;
//   - the reader returns: the body releases everything, then a leak check
//     runs; a leak is a fault;
//   - anything else (a signal, a sanitizer report, another exit status, a
//     child still running after TARVO_FUZZ_CHILD_SECONDS) is a fault: the
//     child's standard error is copied to ours and the parent aborts, so that
//     libFuzzer records the input as a crash.
// The coverage counters of the child are copied back into the parent, so
// that libFuzzer is guided by what the reader did in the child.
#ifndef TARVO_FUZZ_HARNESS_H
#define TARVO_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Seconds a child may run before it counts as hung.
enum { TARVO_FUZZ_CHILD_SECONDS = 10 };

// The scratch directory of this process (created on first use, removed at
// exit). It never ends in a slash.
const char *fuzz_scratch_dir(void);

// Writes the bytes to the file `name` in the scratch directory, replacing
// it, and returns its path (valid until the next call with another name).
const char *fuzz_write_file(const char *name, const uint8_t *data, size_t size);

// The same for a file made of two parts: first, then data.
const char *fuzz_write_file2(const char *name, const uint8_t *first, size_t first_size,
                             const uint8_t *data, size_t size);

// Runs body(arg) in a forked child as described above; returns in the parent
// once the child has ended with a refusal or a clean, leak-free return.
void fuzz_run_isolated(void (*body)(void *), void *arg);

// Called by a body in the child before the reader runs, when its own
// reading of the input says the reader must accept it: a refusal is then a
// fault too.
void fuzz_expect_acceptance(void);

// Ends the process with a message when the condition is false: a reader
// returned something it must not. Used inside the child.
void fuzz_expect(bool condition, const char *what);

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
