// Keyed streams: xoshiro256** with splitmix64 seeding; streams mix their
// key into the seed through splitmix64 so that neighbouring keys give
// unrelated states. The additive feedback generator: 31 words from a
// multiplicative congruential sequence of the seed, then 310 draws
// discarded.
#include "base/rng.h"

#include <cstdio>

#include <unistd.h>

#include <ctime>

static uint64_t splitmix64(uint64_t *x) {
    uint64_t z = (*x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

void tv_rng_seed(tv_rng *r, uint64_t seed) {
    r->kind = TV_RNG_XOSHIRO;
    uint64_t x = seed;
    for (uint64_t &w : r->s) w = splitmix64(&x);
    if ((r->s[0] | r->s[1] | r->s[2] | r->s[3]) == 0) r->s[0] = 1;
}

void tv_rng_seed_from_draws(tv_rng *stream, tv_rng *r) {
    uint32_t high = (uint32_t)tv_rand(r), low = (uint32_t)tv_rand(r);
    tv_rng_seed(stream, (uint64_t)high << 32 | low);
}

void tv_rng_stream(tv_rng *r, uint64_t seed, uint64_t a, uint64_t b) {
    uint64_t x = seed;
    uint64_t k = splitmix64(&x) ^ a;
    k = splitmix64(&k) ^ b;
    tv_rng_seed(r, splitmix64(&k));
}

// Word i is 16807 * word i-1 mod 2^31 - 1 (with Schrage's split, so that
// no product leaves 32 bits), word 0 the seed as a signed 32-bit value.
void tv_rng_additive_seed(tv_rng *r, unsigned seed) {
    r->kind = TV_RNG_ADDITIVE;
    if (seed == 0) seed = 1;
    int32_t word = (int32_t)seed;
    r->words[0] = word;
    for (int i = 1; i < TV_ADDITIVE_WORDS; i++) {
        int64_t high = word / 127773, low = word % 127773;
        word = (int32_t)(16807 * low - 2836 * high);
        if (word < 0) word += 2147483647;
        r->words[i] = word;
    }
    // The ring starts at word 3 as the oldest, so word 0 is three sums back.
    r->far = 3;
    r->near = 0;
    for (int i = 0; i < 10 * TV_ADDITIVE_WORDS; i++) (void)tv_rng_additive_next(r);
}

static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

uint64_t tv_rng_next(tv_rng *r) {
    uint64_t *s = r->s;
    uint64_t result = rotl(s[1] * 5, 7) * 9;
    uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
}

// Lemire's multiply-and-reject: the high word of a 32 x 32 product.
uint32_t tv_rng_below(tv_rng *r, uint32_t n) {
    uint64_t m = (uint64_t)(uint32_t)(tv_rng_next(r) >> 32) * n;
    uint32_t low = (uint32_t)m;
    if (low < n) {
        uint32_t threshold = (uint32_t)(-n) % n;
        while (low < threshold) {
            m = (uint64_t)(uint32_t)(tv_rng_next(r) >> 32) * n;
            low = (uint32_t)m;
        }
    }
    return (uint32_t)(m >> 32);
}

double tv_rng_unit(tv_rng *r) {
    return (double)(tv_rng_next(r) >> 11) * (1.0 / 9007199254740992.0);
}

// A 32-bit seed from the real-time and monotonic clocks in nanoseconds and
// the process id: runs started in the same second, or at once on several
// machines of a cluster, get different seeds.
static unsigned clock_seed(void) {
    struct timespec real, mono;
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    uint64_t x = (uint64_t)real.tv_sec * 1000000000ULL + (uint64_t)real.tv_nsec;
    uint64_t k = splitmix64(&x) ^ ((uint64_t)mono.tv_sec * 1000000000ULL + (uint64_t)mono.tv_nsec);
    k = splitmix64(&k) ^ (uint64_t)getpid();
    uint64_t z = splitmix64(&k);
    return (unsigned)(z ^ (z >> 32));
}

uint64_t tv_seed_draw(void) {
    uint64_t x = clock_seed(), random = 0;
    if (FILE *f = fopen("/dev/urandom", "rb")) {
        if (fread(&random, sizeof random, 1, f) != 1) random = 0;
        fclose(f);
    }
    x ^= random;
    uint64_t seed = splitmix64(&x);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return seed ^ (uint64_t)now.tv_nsec;
}

void tv_seeding_start(tv_seeding *s, int seed_given, uint64_t seed) {
    unsigned process_seed = clock_seed();
    tv_seeding_unseeded(s, process_seed);
    if (seed_given) {
        s->seeded = 1;
        s->seed = seed;
    }
}

void tv_seeding_unseeded(tv_seeding *s, unsigned seed) {
    s->seeded = 0;
    s->seed = seed;
    tv_rng_additive_seed(&s->main, seed);
}

tv_rng *tv_seeding_stream(const tv_seeding *s, tv_rng *storage, uint64_t generation,
                          uint64_t index, tv_rng *unseeded) {
    if (!s->seeded) return unseeded;
    tv_rng_stream(storage, s->seed, generation, index);
    return storage;
}
