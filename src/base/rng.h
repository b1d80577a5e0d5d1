// The random generators of the program. Every function that draws takes
// the generator it draws from as a `tv_rng *`; nothing draws from hidden
// state. A generator is one of two kinds:
// - a keyed stream (xoshiro256**): small, fast, 64 bits a draw, seeded
//   from a 64-bit value or from a key (seed, a, b);
// - the C library's additive feedback generator: the sequence that rand()
//   of the GNU C library yields after srand(seed), which the run draws in
//   the default mode (no --seed).
// tv_rand draws from either and yields numbers of the same range, so the
// arithmetic on a draw is one code path for both.
#ifndef TARVO_RNG_H
#define TARVO_RNG_H

#include <cstdint>

enum tv_rng_kind {
    TV_RNG_XOSHIRO = 0,    // a keyed stream; tv_rng{} is one (to be seeded)
    TV_RNG_ADDITIVE = 1,   // the additive feedback generator
};

// Words of the additive generator's state: each draw is the sum of the
// words drawn 31 and 3 draws before.
const int TV_ADDITIVE_WORDS = 31;

struct tv_rng {
    tv_rng_kind kind;
    uint64_t s[4];                       // xoshiro: the state, never all zero
    int32_t words[TV_ADDITIVE_WORDS];    // additive: the last 31 sums
    int far;                             // additive: the word of 31 sums back, replaced next
    int near;                            // additive: the word of 3 sums back
};

// A keyed stream in the state that seed determines (expanded by
// splitmix64, never all zero).
void tv_rng_seed(tv_rng *r, uint64_t seed);
// A keyed stream seeded by two draws of r (either kind), the high word
// first: how draws of an unseeded run's generator start a keyed stream.
void tv_rng_seed_from_draws(tv_rng *stream, tv_rng *r);
// A keyed stream for (seed, a, b), e.g. (run seed, generation, offspring
// index): the same triple always gives the same draws.
void tv_rng_stream(tv_rng *r, uint64_t seed, uint64_t a, uint64_t b);
// The additive generator after srand(seed): r then yields what rand()
// yields. Seed 0 is seed 1. Cost: 310 draws.
void tv_rng_additive_seed(tv_rng *r, unsigned seed);

// The next 64 random bits of a keyed stream (r->kind TV_RNG_XOSHIRO). O(1).
uint64_t tv_rng_next(tv_rng *r);
// Uniform in [0, n) for n >= 1, without modulo bias; keyed streams only.
// O(1) expected.
uint32_t tv_rng_below(tv_rng *r, uint32_t n);
// Uniform in [0, 1), 53 random bits; keyed streams only.
double tv_rng_unit(tv_rng *r);

// The next number of the additive generator, in 0 .. 2^31 - 1: the sum of
// the words 31 and 3 draws back, in 32 bits, without its lowest bit. O(1).
inline int tv_rng_additive_next(tv_rng *r) {
    uint32_t sum = (uint32_t)r->words[r->far] + (uint32_t)r->words[r->near];
    r->words[r->far] = (int32_t)sum;
    if (++r->far == TV_ADDITIVE_WORDS) r->far = 0;
    if (++r->near == TV_ADDITIVE_WORDS) r->near = 0;
    return (int)(sum >> 1);
}

// One draw in 0 .. 2^31 - 1 from either kind: the next number of the
// additive generator, or the top 31 of a stream's next 64 bits. O(1).
inline int tv_rand(tv_rng *r) {
    if (r->kind == TV_RNG_ADDITIVE) return tv_rng_additive_next(r);
    return (int)(tv_rng_next(r) >> 33);
}

// Where the draws of a run come from.
// Unseeded (no --seed): `seed` is a 32-bit value taken from a
// high-resolution clock and the process id, and the run cannot be
// repeated. The main thread draws from `main`, the additive generator
// seeded with `seed`; each offspring worker of a generation step with two
// or more threads draws from an additive generator of its own, seeded when
// it starts (see population_step_roulette).
// Seeded (--seed N): `seed` is N, and every draw comes from a stream keyed
// by (N, generation, index): initial member i from (N, 0, i), offspring i
// of generation g from (N, g, i), the ranking after generation g (0: the
// initial ranking) from (N, g, TV_STREAM_RANKING). The draws then depend
// on nothing but N and the inputs, whatever the thread count; `main` is
// not drawn from.
struct tv_seeding {
    int seeded;
    uint64_t seed;
    tv_rng main;
};

// The stream index of a generation's ranking; no member or offspring has it.
const uint64_t TV_STREAM_RANKING = UINT64_MAX;

// Chooses the run's seeding: seeded with `seed` when seed_given, else
// unseeded with a seed from the clock and the process id.
void tv_seeding_start(tv_seeding *s, int seed_given, uint64_t seed);
// A seed for a run that is given none but must be repeatable: 64 bits from
// the system's random source, the clocks and the process id.
uint64_t tv_seed_draw(void);
// The unseeded mode with `seed` in place of the clock's value: the draws
// of a run at one thread are then those of the program whose clock gave
// that value.
void tv_seeding_unseeded(tv_seeding *s, unsigned seed);

// The generator for (generation, index): in seeded mode the stream, set up
// in storage; in unseeded mode `unseeded`, the generator of the thread
// that draws. O(1).
tv_rng *tv_seeding_stream(const tv_seeding *s, tv_rng *storage, uint64_t generation,
                          uint64_t index, tv_rng *unseeded);

#endif
