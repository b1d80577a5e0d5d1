// Roulette-wheel selection; see roulette.h.
#include "search/roulette.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "align/alignment.h"
#include "base/owner.h"

// The wheel of weights score + 1 over members[0..n-1] without `skip` (-1:
// none), in double precision, which no sum of float scores can overflow;
// r is the draw. A wheel whose total is still not a positive finite number
// (a score that is not a number) gives every member the same chance. O(n).
static int roulette_wide(alignment **members, int n, int skip, int r) {
    double total = 0.0;
    for (int k = 0; k < n; k++)
        if (k != skip) total += (double)members[k]->score + 1.0;
    int last = skip == n - 1 ? n - 2 : n - 1;
    if (!(total > 0.0 && total <= DBL_MAX)) {
        int k = r % (skip < 0 ? n : n - 1);
        return skip >= 0 && k >= skip ? k + 1 : k;
    }
    double x = (double)r / 2147483648.0 * total;
    double accumulated = 0.0;
    for (int k = 0; k < n; k++) {
        if (k == skip) continue;
        accumulated += (double)members[k]->score + 1.0;
        if (accumulated > x) return k;
    }
    return last;
}

// The member of the float wheel for x: the first whose running sum exceeds
// x, the last if none does. O(n).
static int roulette_scan(alignment **members, int n, float x) {
    float accumulated = 0.0f;
    for (int k = 0; k < n; k++) {
        accumulated += members[k]->score + 1.0f;
        if (accumulated > x) return k;
    }
    return n - 1;
}

int roulette(alignment **members, int n, float sum, tv_rng *rng) {
    int r = tv_rand(rng);
    float total = sum + (float)n;
    if (!std::isfinite(total)) return roulette_wide(members, n, -1, r);
    return roulette_scan(members, n, ((float)r * 0x1p-31f) * total);
}

void roulette_wheel_build(roulette_wheel *w, alignment **members, int n, float sum) {
    w->members = members;
    w->n = n;
    w->total = sum + (float)n;
    w->ordered = true;
    size_t count = n > 0 ? (size_t)n : 1;
    // wide[0..n-1]: running sums from the first member; wide[n..2n]: sums
    // from member k to the last (k = 0..n) for the draws without one member.
    tv_allocating("roulette wheel", [&] {
        w->sums.assign(count, 0.0f);
        w->wide.assign(2 * count + 1, 0.0);
    });
    float accumulated = 0.0f;
    double wide = 0.0;
    for (int k = 0; k < n; k++) {
        float weight = members[k]->score + 1.0f;
        // A float sum with weights of 0 or more never decreases; a weight
        // below 0 or not a number leaves the draws to the scans.
        if (!(weight >= 0.0f)) w->ordered = false;
        w->sums[k] = accumulated += weight;
        w->wide[k] = wide += (double)members[k]->score + 1.0;
    }
    double *from = w->wide.data() + count;
    from[n] = 0.0;
    for (int k = n - 1; k >= 0; k--) from[k] = from[k + 1] + ((double)members[k]->score + 1.0);
}

int roulette_wheel_draw(const roulette_wheel *w, tv_rng *rng) {
    int r = tv_rand(rng);
    if (!std::isfinite(w->total)) return roulette_wheel_draw_without(w, -1, r);
    float x = ((float)r * 0x1p-31f) * w->total;
    if (!w->ordered) return roulette_scan(w->members, w->n, x);
    // The first running sum above x is the member the scan stops at.
    const float *sums = w->sums.data();
    int k = (int)(std::upper_bound(sums, sums + w->n, x) - sums);
    return k < w->n ? k : w->n - 1;
}

// The draw without `skip` on an ordered wheel: the weights before it come
// from the running sums from the first member, those after it from the
// sums to the last, so that neither part is taken as a difference with
// the weight of `skip` (which may hold almost all of the wheel). O(log n).
int roulette_wheel_draw_without(const roulette_wheel *w, int skip, int r) {
    int n = w->n;
    if (!w->ordered) return roulette_wide(w->members, n, skip, r);
    const double *prefix = w->wide.data(), *from = prefix + (n > 0 ? n : 1);
    int last = skip == n - 1 ? n - 2 : n - 1;
    double before = skip > 0 ? prefix[skip - 1] : 0.0;
    double after = skip >= 0 ? from[skip + 1] : 0.0;
    double total = skip >= 0 ? before + after : prefix[n - 1];
    if (!(total > 0.0 && total <= DBL_MAX)) {
        int k = r % (skip < 0 ? n : n - 1);
        return skip >= 0 && k >= skip ? k + 1 : k;
    }
    double x = (double)r / 2147483648.0 * total;
    int end = skip >= 0 ? skip : n;
    if (skip < 0 || x < before) {
        int k = (int)(std::upper_bound(prefix, prefix + end, x) - prefix);
        return k < end ? k : last;
    }
    // Members after skip: the first k with from[skip + 1] - from[k + 1] > y,
    // that is from[k + 1] < after - y; from never increases.
    double bound = after - (x - before);
    const double *tail = from + skip + 2;   // tail[i] = from[skip + 2 + i]
    int count = n - 1 - skip;
    int i = (int)(std::partition_point(tail, tail + count, [&](double v) { return !(v < bound); }) -
                  tail);
    return i < count ? skip + 1 + i : last;
}
