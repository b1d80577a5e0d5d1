// A small, fast, seedable random generator (xoshiro256**) for code that
// must draw independently of the process-wide rand(): a worker, or a
// stream keyed by a seed and a position in the run.
//
// Every function of the program that draws takes the generator it draws
// from as a `tv_rng *`: a stream, or nullptr for the process-wide rand().
// It draws with tv_rand, which yields numbers of the same range either
// way, so the arithmetic on a draw is one code path for both.
#ifndef TARVO_RNG_H
#define TARVO_RNG_H

#include <cstdint>
#include <cstdlib>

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

// One draw in place of rand(): from r its next 31 random bits, from
// nullptr rand() itself; both in 0 .. 2^31 - 1 (RAND_MAX here). O(1).
inline int tv_rand(tv_rng *r) {
    return r ? (int)(tv_rng_next(r) >> 33) : rand();
}

// Where the draws of a run come from.
// Unseeded (no --seed): the process-wide rand(), seeded once with `seed`,
// a 32-bit value taken from a high-resolution clock and the process id;
// the run cannot be repeated.
// Seeded (--seed N): `seed` is N, and every draw comes from a stream keyed
// by (N, generation, index): initial member i from (N, 0, i), offspring i
// of generation g from (N, g, i), the ranking after generation g (0: the
// initial ranking) from (N, g, TV_STREAM_RANKING). The draws then depend
// on nothing but N and the inputs, whatever the thread count.
struct tv_seeding {
    int seeded;
    uint64_t seed;
};

// The stream index of a generation's ranking; no member or offspring has it.
const uint64_t TV_STREAM_RANKING = UINT64_MAX;

// Chooses the run's seeding and seeds the process-wide generator from the
// clock and the process id (also in seeded mode, where nothing should draw
// from it, so that a stray draw shows as a run that does not repeat).
void tv_seeding_start(tv_seeding *s, int seed_given, uint64_t seed);

// The generator for (generation, index): in seeded mode the stream, set up
// in storage; nullptr (rand()) when s is unseeded or null. O(1).
tv_rng *tv_seeding_stream(const tv_seeding *s, tv_rng *storage, uint64_t generation,
                          uint64_t index);

#endif
