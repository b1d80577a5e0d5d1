// Roulette-wheel selection over a ranked population, weight score + 1 per
// member: the linear draw that defines it, and the wheel of prefix sums
// that makes the same draw by binary search.
#ifndef TARVO_ROULETTE_H
#define TARVO_ROULETTE_H

#include <vector>

#include "base/rng.h"

struct alignment;

// One draw over members[0..n-1] given the float sum of their scores: x =
// r * 2^-31 * (sum + n) for one draw r, then the first member whose
// running float sum of weights exceeds x, the last one if none does; when
// sum + n overflows a float, the same on a double-precision wheel. O(n).
int roulette(alignment **members, int n, float sum, tv_rng *r);

// The running sums of the weights of one generation's members, built once
// and then only read (by every worker at once).
struct roulette_wheel {
    alignment **members;   // borrowed; their scores must not change
    int n;
    float total;           // sum + n, as the draw forms it
    // sums[k]: the float sum of weights 0..k, added in index order
    std::vector<float> sums;
    // the same in double precision, then the sums from member k to the last
    std::vector<double> wide;
    bool ordered;          // no weight below 0 or not a number: the sums never decrease
};

// Builds the wheel of members[0..n-1] with the float sum of their scores.
// O(n) time, 12 n bytes; fails with a message when they cannot be had.
void roulette_wheel_build(roulette_wheel *w, alignment **members, int n, float sum);

// The member roulette(members, n, sum, r) returns, for the same draw of r.
// O(log n); O(n) only on a wheel that is not ordered.
int roulette_wheel_draw(const roulette_wheel *w, tv_rng *r);

// A draw from every member but `skip` (-1: none) for the draw r, in
// proportion to the weights; uniform when the weights have no positive
// finite total. O(log n); O(n) only on a wheel that is not ordered.
int roulette_wheel_draw_without(const roulette_wheel *w, int skip, int r);

#endif
