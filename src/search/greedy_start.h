// A randomised seed-and-extend start for initial members: a seed pair of
// similar degree rank (or of high similarity with node scores), then, again and
// again, the unplaced source vertex with the most placed neighbours goes to
// the free target vertex that conserves the most pairs with them. The first
// seed is the best of a few tried pairs, judged by the share of pairs that
// a short extension from each conserves. Among candidates that conserve as
// many pairs, those of like degree rank come first, and in networks
// without hubs those of like neighbourhood (the degree ranks of their
// neighbours).
#ifndef TARVO_GREEDY_START_H
#define TARVO_GREEDY_START_H

#include "score/move_score.h"
#include "base/rng.h"

struct alignment;
struct carrier;

// One worker's scratch: 3 n_G + n_H ints and n_H bytes. The images are
// built in the map itself.
struct greedy_space {
    int *placed_count;    // n_G: placed neighbours of each unplaced source vertex
    int *bucket_next;     // n_G: unplaced vertices in lists by placed_count
    int *bucket_prev;     // n_G
    int *bucket_head;     // max source degree + 1
    int *tally;           // n_H: conserved pairs of the candidates; 0 between placements
    unsigned char *used;  // n_H: 1 for a target vertex that is an image
};

struct greedy_start {
    const move_graphs *graphs;   // borrowed
    int *targets_by_degree;      // n_H target vertices, descending degree: by rank
    int *source_above;           // max source degree + 2: source vertices of degree > d
    int *target_above;           // max target degree + 2: target vertices of degree > d
    int *source_signature;       // n_G x SIGNATURE_SIZE (see greedy_start.cpp), or null
    int *target_signature;       // n_H x SIGNATURE_SIZE, or null
    double signature_weight;     // worth of unlike signatures; 0 (and no signatures)
                                 // when degrees tell enough
    const carrier *c;            // borrowed
    double similarity_weight;    // worth of similarity 1 in conserved pairs
    int thread_count;
    greedy_space **spaces;       // one per worker, owned
};

greedy_start *greedy_start_create(const move_graphs *g, const carrier *c, int thread_count);
void greedy_start_delete(greedy_start *gs);

// Builds a new map for a with worker t's scratch, drawing only from r; a is
// left unevaluated. With `similarity` false the node scores are left out of
// the build (a start from the networks alone). O(n_H + sum over source
// pairs {u, w} of deg_H(image of w)) time.
void greedy_start_build(greedy_start *gs, int t, alignment *a, tv_rng *r, bool similarity = true);

#endif
