// Permutations of 0 .. n-1 and their canonical cycle form.
#include "perm/permutation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "base/owner.h"
#include "base/report.h"

/* ---- Allocation -------------------------------------------------------- */

static void fill_identity(int *values, int n) {
    for (int i = 0; i < n; i++) values[i] = i;
}

// A record (permutation or cycle form, same layout) of degree n holding
// 0 .. n-1; the array has at least one element, so that a record of degree
// 0 still gets a real (unused) one. Fails with "Error allocating <what>.
// Not enough memory?" when the memory can't be had or n is negative. O(n)
// time and space.
template <typename Record, void (*Delete)(Record *)>
static Record *identity_record_make(int n, const char *what) {
    if (n < 0) tv_fatal("Error allocating %s. Not enough memory?", what);
    tv_owned<Record, Delete> record(tv_allocating(what, [] { return new Record(); }));
    record->values = tv_allocating(what, [n] { return new int[n > 0 ? n : 1]; });
    record->degree = n;
    fill_identity(record->values, n);
    return record.release();
}

// The identity permutation of degree n. O(n) time and space.
permutation *permutation_calloc(int degree) {
    return identity_record_make<permutation, permutation_delete>(degree, "alignment");
}

void permutation_delete(permutation *p) {
    if (!p) return;
    delete[] p->values;
    delete p;
}

// A cycle form of degree n holding 0 .. n-1. O(n) time and space.
cycle_representation *cycle_representation_calloc(int degree) {
    return identity_record_make<cycle_representation, cycle_representation_delete>(degree,
                                                                                   "cycle data");
}

void cycle_representation_delete(cycle_representation *c) {
    if (!c) return;
    delete[] c->values;
    delete c;
}

/* ---- Operations -------------------------------------------------------- */

int degree_mismatch(void) {
    tv_report(TV_REPORT_MESSAGE, "Mismatch in degree");
    return 1;
}

int evaluate(const permutation *p, int i) {
    return p->values[i];
}

// result[p[i]] = i. One pass.
int inverse(permutation *result, const permutation *p) {
    if (result->degree != p->degree) return degree_mismatch();
    int *r = result->values;
    const int *v = p->values;
    for (int i = 0, n = p->degree; i < n; i++) r[v[i]] = i;
    return 0;
}

// result[i] = a[b[i]]: b first, then a. One pass.
int product(permutation *result, const permutation *a, const permutation *b) {
    if (a->degree != b->degree || a->degree != result->degree) return degree_mismatch();
    int *r = result->values;
    const int *av = a->values, *bv = b->values;
    for (int i = 0, n = a->degree; i < n; i++) r[i] = av[bv[i]];
    return 0;
}

// result[b[i]] = a[i], so that result after b is a. One pass.
int right_division(permutation *result, const permutation *a, const permutation *b) {
    if (a->degree != b->degree || a->degree != result->degree) return degree_mismatch();
    int *r = result->values;
    const int *av = a->values, *bv = b->values;
    for (int i = 0, n = a->degree; i < n; i++) r[bv[i]] = av[i];
    return 0;
}

// Writes the canonical cycle form: each cycle led by its smallest element,
// leaders decreasing left to right. Each new cycle is written at the front
// (where it can't reach the cycles already stored at the back) and then
// moved just in front of them. O(n) time; allocates an n-int visited map.
int cycle_decomposition(cycle_representation *cycles, const permutation *p) {
    if (cycles->degree != p->degree) return degree_mismatch();
    const int n = p->degree;
    std::vector<int> visited =
        tv_allocating("cycle map", [n] { return std::vector<int>((size_t)(n > 0 ? n : 1)); });
    int *c = cycles->values;
    const int *v = p->values;
    int stored_from = n;
    for (int i = 0; i < n; i++) {
        if (visited[i]) continue;
        int k = 0, x = i;
        do {
            visited[x] = 1;
            c[k++] = x;
            x = v[x];
        } while (x > i);
        stored_from -= k;
        if (stored_from > 0) memmove(c + stored_from, c, (size_t)k * sizeof(int));
    }
    return 0;
}

// Fisher-Yates from the back: n-1 draws from r for n >= 2, none else.
static void shuffle_values(permutation *p, tv_rng *r) {
    int *v = p->values;
    for (int i = p->degree - 1; i >= 1; i--) {
        int j = tv_rand(r) % (i + 1);
        int t = v[i];
        v[i] = v[j];
        v[j] = t;
    }
}

void permutation_randomize(permutation *p, tv_rng *r) {
    shuffle_values(p, r);
}

void knuth_shuffle(permutation *p, tv_rng *r) {
    shuffle_values(p, r);
}

// Number of positions where a and b agree; -1 when the degrees differ.
int intersection_count(const permutation *a, const permutation *b) {
    if (a->degree != b->degree) {
        degree_mismatch();
        return -1;
    }
    int count = 0;
    for (int i = 0; i < a->degree; i++) count += a->values[i] == b->values[i];
    return count;
}

void permutation_print(const permutation *p) {
    for (int i = 0; i < p->degree; i++) printf("%d ", p->values[i]);
    putchar('\n');
}

// Prints "(5 )(3 4 )(0 2 1 )" for the form [5, 3, 4, 0, 2, 1]; a new cycle
// starts at each element smaller than the current leader. Degree 0 prints
// just the newline.
void cycle_print(const cycle_representation *c) {
    const int n = c->degree;
    if (n > 0) {
        int leader = c->values[0];
        printf("(%d ", leader);
        for (int i = 1; i < n; i++) {
            int x = c->values[i];
            if (x < leader) {
                leader = x;
                fputs(")(", stdout);
            }
            printf("%d ", x);
        }
        putchar(')');
    }
    putchar('\n');
}

void swap(int *a, int *b) {
    int t = *a;
    *a = *b;
    *b = t;
}

// a mod b in 0 .. |b|-1. b must not be 0.
int mod(int a, int b) {
    int r = a % b;
    if (r < 0) r += b < 0 ? -b : b;
    return r;
}

// A draw from r modulo a; a must be positive.
int random_range(int a, tv_rng *r) {
    return tv_rand(r) % a;
}
