// Permutations, their canonical cycle form and the cycle crossover.
#ifndef TARVO_PERMUTATION_H
#define TARVO_PERMUTATION_H

#include <cstdint>

#include "base/rng.h"

struct alignment;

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
// The operations below return 0, or 1 after printing "Mismatch in degree"
// on standard output when the degrees of their operands differ.
int inverse(permutation *result, const permutation *p);
int product(permutation *result, const permutation *a, const permutation *b);
int right_division(permutation *result, const permutation *a, const permutation *b);
int cycle_decomposition(cycle_representation *cycles, const permutation *p);

// Fisher-Yates shuffles drawing from r (nullptr: rand()); n-1 draws.
void permutation_randomize(permutation *p, tv_rng *r);
void knuth_shuffle(permutation *p, tv_rng *r);
int intersection_count(const permutation *a, const permutation *b);
void permutation_print(const permutation *p);
void cycle_print(const cycle_representation *c);
void swap(int *a, int *b);
int mod(int a, int b);
int random_range(int a, tv_rng *r);

// One worker's crossover scratch, sized for permutations of one degree.
// pending is the crossover's visited map: one bit per value, set while the
// value still waits to be walked; it is all clear between crossovers.
struct tensor_aux_space {
    permutation *quotient;
    cycle_representation *cycles;
    permutation *half;
    uint64_t *pending;
};

tensor_aux_space *tensor_aux_space_malloc(int degree);
void tensor_aux_space_delete(tensor_aux_space *space);

// Writes the cycle crossover of p1 and p2 into child; one draw from r
// (nullptr: rand()).
void tensor(permutation *child, const permutation *p1, const permutation *p2,
            tensor_aux_space *space, tv_rng *r);
// tensor() on the maps of three alignments; touches nothing else of them.
void alignment_tensor(alignment *child, const alignment *parent1,
                      const alignment *parent2, tensor_aux_space *space, tv_rng *r);
// Writes into result the half of the permutation whose cycle form is given.
int half_cycle(permutation *result, const cycle_representation *cycles, int r);

#endif
