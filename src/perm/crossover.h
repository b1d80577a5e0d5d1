// The cycle crossover of two permutations and its scratch space.
#ifndef TARVO_PERM_CROSSOVER_H
#define TARVO_PERM_CROSSOVER_H

#include <cstdint>

#include "base/rng.h"

struct cycle_representation;
struct permutation;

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

// Writes the cycle crossover of p1 and p2 into child; one draw from r.
void tensor(permutation *child, const permutation *p1, const permutation *p2,
            tensor_aux_space *space, tv_rng *r);
// Writes into result the half of the permutation whose cycle form is given.
int half_cycle(permutation *result, const cycle_representation *cycles, int r);

#endif
