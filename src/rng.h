// A small, fast, seedable random generator (xoshiro256**) for code that
// must draw independently of the process-wide rand(): a worker, or a
// stream keyed by a seed and a position in the run.
#ifndef TARVO_RNG_H
#define TARVO_RNG_H

#include <cstdint>

struct tv_rng {
    uint64_t s[4];
};

// The state that seed determines (expanded by splitmix64, never all zero).
void tv_rng_seed(tv_rng *r, uint64_t seed);
// An independent stream for (seed, a, b), e.g. (run seed, generation,
// offspring index): the same triple always gives the same draws.
void tv_rng_stream(tv_rng *r, uint64_t seed, uint64_t a, uint64_t b);
// Next 64 random bits. O(1).
uint64_t tv_rng_next(tv_rng *r);
// Uniform in [0, n) for n >= 1, without modulo bias. O(1) expected.
uint32_t tv_rng_below(tv_rng *r, uint32_t n);
// Uniform in [0, 1), 53 random bits.
double tv_rng_unit(tv_rng *r);

#endif
