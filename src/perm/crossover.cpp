// The cycle crossover: the child keeps about half of every cycle of the
// permutation that leads from one parent to the other.
#include "perm/crossover.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/error.h"
#include "base/owner.h"
#include "perm/permutation.h"

// Number of 64-bit words of a bit map over n values (at least one, so that
// degree 0 still gets a real array).
static size_t pending_words(int n) {
    size_t words = ((size_t)(n > 0 ? n : 0) + 63) / 64;
    return words > 0 ? words : 1;
}

// Scratch for one worker: quotient, cycle form and half, each of degree n,
// each starting as 0 .. n-1, and the all-clear visited bit map of the
// crossover. O(n) space.
tensor_aux_space *tensor_aux_space_malloc(int degree) {
    tv_owned<tensor_aux_space, tensor_aux_space_delete> space(
        tv_allocating("auxiliary space", [] { return new tensor_aux_space(); }));
    space->quotient = permutation_calloc(degree);
    space->cycles = cycle_representation_calloc(degree);
    space->half = permutation_calloc(degree);
    space->pending =
        tv_allocating("cycle map", [degree] { return new uint64_t[pending_words(degree)](); });
    return space.release();
}

void tensor_aux_space_delete(tensor_aux_space *space) {
    if (!space) return;
    permutation_delete(space->quotient);
    cycle_representation_delete(space->cycles);
    permutation_delete(space->half);
    delete[] space->pending;
    delete space;
}

// Halves one cycle e[0 .. L-1] (L >= 2) of the quotient into h: with offset
// o and cut length K, the K elements after e[o] become fixed points and the
// rest closes up as the cycle (e[o] e[o+K+1] ... e[o+L-1]), indices mod L.
// O(L), every element written once.
static void half_run(int *h, const int *e, int L, int o, int K) {
    int idx = o;
    for (int k = 1; k <= K; k++) {
        if (++idx == L) idx = 0;
        h[e[idx]] = e[idx];
    }
    int s = idx + 1 == L ? 0 : idx + 1;
    h[e[o]] = e[s];
    int t = s;
    for (int j = 0; j <= L - K - 2; j++) {
        int next = t + 1 == L ? 0 : t + 1;
        h[e[t]] = e[next];
        t = next;
    }
}

// Writes into result the half of the permutation with the given cycle
// form. Even-length cycles alternately round their cut up and down, so the
// exchanges split as evenly as they can. r picks the offset in every cycle.
// One pass over the form: O(n), no allocation.
int half_cycle(permutation *result, const cycle_representation *cycles, int r) {
    if (cycles->degree != result->degree) return degree_mismatch();
    const int n = cycles->degree;
    const int *c = cycles->values;
    int *h = result->values;
    int b = 0;
    int start = 0;
    while (start < n) {
        const int leader = c[start];
        int end = start + 1;
        while (end < n && c[end] > leader) end++;
        const int L = end - start;
        if (L == 1) {
            h[leader] = leader;
        } else {
            int even = (L & 1) == 0;
            if (even) b = 1 - b;
            int o = mod(r, L);
            int K = (L - 1) / 2 + (even ? b : 0);
            half_run(h, c + start, L, o, K);
        }
        start = end;
    }
    return 0;
}

/* The child is the half of the quotient of the parents applied after the
 * first parent: with q the permutation for which q[p1[i]] = p2[i] and h the
 * half of q by the rule of half_cycle (on q's canonical cycle form, with the
 * crossover's one draw), child[i] = h[p1[i]].
 * It is computed in one pass that touches only the positions where the
 * parents differ, beyond one scan of both parents and one copy of the
 * first. The values where the parents agree are q's fixed points, which h
 * keeps fixed, so the child keeps the first parent's value there. The other
 * cycles are walked from their smallest value, their leader in the
 * canonical form, and halved by that rule, the even cycles' alternating
 * cut counted in the form's order of decreasing leaders. */

// Bit j of the result is set when a[j] != b[j], for j < count <= 64.
static uint64_t diff_mask(const int *a, const int *b, int count) {
    uint64_t m = 0;
    for (int j = 0; j < count; j++) m |= (uint64_t)(a[j] != b[j]) << j;
    return m;
}

// diff_mask of 64 positions; with SSE2 four positions per comparison.
static inline uint64_t diff_mask64(const int *a, const int *b) {
#if defined(__SSE2__)
    uint64_t m = 0;
    for (int j = 0; j < 64; j += 4) {
        __m128i x = _mm_loadu_si128((const __m128i *)(a + j));
        __m128i y = _mm_loadu_si128((const __m128i *)(b + j));
        unsigned same = (unsigned)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y)));
        m |= (uint64_t)(~same & 15u) << j;
    }
    return m;
#else
    return diff_mask(a, b, 64);
#endif
}

// For every position i where a and b differ, with x = a[i]: q[x] = b[i]
// (the quotient on x), where[x] = i (x's position in a) and x's pending bit
// set. Compares 64 positions at a time and visits only the differing ones:
// O(n/64) words plus O(d) for the d differing positions.
static void mark_differences(const int *a, const int *b, int n, int *q, int *where,
                             uint64_t *pending) {
    for (int base = 0; base < n; base += 64) {
        uint64_t m = n - base >= 64 ? diff_mask64(a + base, b + base)
                                    : diff_mask(a + base, b + base, n - base);
        for (; m != 0; m &= m - 1) {
            const int i = base + __builtin_ctzll(m), x = a[i];
            q[x] = b[i];
            where[x] = i;
            pending[x >> 6] |= (uint64_t)1 << (x & 63);
        }
    }
}

// The quotient's non-trivial cycles, from their pending bits, by increasing
// leader (smallest value, found first because the bits are taken in
// increasing order): each is stored at the end of runs from its leader on,
// in cycle order, and its length is kept in q[leader], which is not needed
// once the cycle is stored. Clears every bit it visits, so the map ends all
// clear. Sets *filled to the number of values stored and returns the number
// of cycles of even length. O(n/64 + d) for d differing values.
static int walk_cycles(int *q, uint64_t *pending, size_t words, int *runs, int *filled) {
    int even = 0, stored = 0;
    for (size_t w = 0; w < words; w++) {
        uint64_t bits;
        while ((bits = pending[w]) != 0) {
            const int leader = (int)(w * 64) + __builtin_ctzll(bits);
            int *run = runs + stored;
            int len = 0, x = leader;
            do {
                run[len++] = x;
                pending[x >> 6] &= ~((uint64_t)1 << (x & 63));
                x = q[x];
            } while (x != leader);
            q[leader] = len;
            even += (len & 1) == 0;
            stored += len;
        }
    }
    *filled = stored;
    return even;
}

// The half of one cycle e[0 .. L-1] as half_run makes it, written straight
// into the child at the positions where[] of the values it moves: e[o]
// takes e[o+K+1] and each value after that, up to e[o+L-1], takes the next
// one (indices mod L). The K fixed points keep the first parent's value,
// which the child already holds. O(L - K).
static void half_run_into_child(int *child, const int *where, const int *e, int L, int o,
                                int K) {
    int s = o + K + 1;
    if (s >= L) s -= L;
    child[where[e[o]]] = e[s];
    int t = s;
    for (int j = 0; j <= L - K - 2; j++) {
        int next = t + 1 == L ? 0 : t + 1;
        child[where[e[t]]] = e[next];
        t = next;
    }
}

// Halves the stored runs (increasing leaders) into the child. The form's
// order is the reverse, so the j-th even run met here is the (even-1-j)-th
// there: its cut is rounded up when that rank is even. O(d).
static void halve_runs(int *child, const int *where, const int *q, const int *runs, int filled,
                       int even, int r) {
    int even_seen = 0;
    for (int s = 0; s < filled;) {
        const int *e = runs + s;
        const int L = q[e[0]];
        int K = (L - 1) / 2;
        if ((L & 1) == 0) {
            K += ((even - 1 - even_seen) & 1) == 0;
            even_seen++;
        }
        half_run_into_child(child, where, e, L, r % L, K);
        s += L;
    }
}

// Operands whose degrees differ from the scratch's (n): "Mismatch in
// degree" is printed once when a parent differs and once more when the
// child or the first parent differs, and the one number of a crossover is
// drawn between the two. The child then stays as it is when it or the
// first parent differs; when only the second parent differs it becomes a
// copy of the first parent (the child of an identity quotient), never the
// half of a quotient an earlier crossover left in the scratch.
static void tensor_mismatch(permutation *child, const permutation *p1, const permutation *p2,
                            int n, tv_rng *r) {
    if (p1->degree != n || p2->degree != n) degree_mismatch();
    (void)tv_rand(r);
    if (child->degree != n || p1->degree != n) {
        degree_mismatch();
        return;
    }
    memmove(child->values, p1->values, (size_t)n * sizeof(int));
}

// Child = half of the parents' quotient, applied after p1. One draw from r.
// O(n) for the scan and the copy, plus O(d + n/64) for the d values where
// the parents differ; no allocation. The child may be either parent.
void tensor(permutation *child, const permutation *p1, const permutation *p2,
            tensor_aux_space *space, tv_rng *rng) {
    const int n = space->quotient->degree;
    if (p1->degree != n || p2->degree != n || child->degree != n) {
        tensor_mismatch(child, p1, p2, n, rng);
        return;
    }
    int *q = space->quotient->values, *where = space->half->values;
    int *runs = space->cycles->values;
    const int r = tv_rand(rng);
    mark_differences(p1->values, p2->values, n, q, where, space->pending);
    int filled = 0;
    int even = walk_cycles(q, space->pending, pending_words(n), runs, &filled);
    // p2 is not read from here on, so the child may be p2 as well as p1.
    memmove(child->values, p1->values, (size_t)n * sizeof(int));
    halve_runs(child->values, where, q, runs, filled, even, r);
}
