// Permutations and their canonical cycle form.
#ifndef TARVO_PERM_PERMUTATION_H
#define TARVO_PERM_PERMUTATION_H

#include "base/rng.h"

// A permutation of 0 .. degree-1: i maps to values[i].
struct permutation {
    int *values;
    int degree;
};

// Canonical cycle form: every cycle as a run that starts with its smallest
// element, runs stored with strictly decreasing leaders, no separators.
struct cycle_representation {
    int *values;
    int degree;
};

permutation *permutation_calloc(int degree);
void permutation_delete(permutation *p);
cycle_representation *cycle_representation_calloc(int degree);
void cycle_representation_delete(cycle_representation *c);

int evaluate(const permutation *p, int i);
// Prints "Mismatch in degree" on standard output, the line of every
// operation whose operands' degrees differ, and returns 1.
int degree_mismatch(void);
// The operations below return 0, or 1 after printing "Mismatch in degree"
// on standard output when the degrees of their operands differ.
int inverse(permutation *result, const permutation *p);
int product(permutation *result, const permutation *a, const permutation *b);
int right_division(permutation *result, const permutation *a, const permutation *b);
int cycle_decomposition(cycle_representation *cycles, const permutation *p);

// Fisher-Yates shuffles drawing from r; n-1 draws.
void permutation_randomize(permutation *p, tv_rng *r);
void knuth_shuffle(permutation *p, tv_rng *r);
int intersection_count(const permutation *a, const permutation *b);
void permutation_print(const permutation *p);
void cycle_print(const cycle_representation *c);
void swap(int *a, int *b);
int mod(int a, int b);
int random_range(int a, tv_rng *r);

#endif
