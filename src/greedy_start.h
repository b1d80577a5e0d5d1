// A randomised seed-and-extend start for initial members: a seed pair of
// similar degree (or of high similarity with node scores), then, again and
// again, the unplaced source vertex with the most placed neighbours goes to
// the free target vertex that conserves the most pairs with them.
#ifndef TARVO_GREEDY_START_H
#define TARVO_GREEDY_START_H

#include "move_score.h"
#include "rng.h"

struct alignment;
struct carrier;

// One worker's scratch: O(n_G + n_H) ints.
struct greedy_space {
    int *image;          // n_G: target of each source vertex, -1 while unplaced
    int *owner;          // n_H: source vertex at each target vertex, -1 while free
    int *placed_count;   // n_G: placed neighbours of each unplaced source vertex
    int *bucket_next;    // n_G: unplaced vertices in lists by placed_count
    int *bucket_prev;    // n_G
    int *bucket_head;    // max source degree + 1
    int *tally;          // n_H: conserved pairs of the candidate target vertices
    int *candidates;     // n_H: the candidates of one placement
    int *free_position;  // n_H: where each free target sits in the list of free ones
    unsigned *stamps;    // n_H: which placement a tally belongs to
    unsigned stamp;
};

struct greedy_start {
    const move_graphs *graphs;   // borrowed
    const carrier *c;            // borrowed
    double similarity_weight;    // worth of similarity 1 in conserved pairs
    int thread_count;
    greedy_space **spaces;       // one per worker, owned
};

greedy_start *greedy_start_create(const move_graphs *g, const carrier *c, int thread_count);
void greedy_start_delete(greedy_start *gs);

// Builds a new map for a with worker t's scratch, drawing only from r; a is
// left unevaluated. O(n_H + sum over source pairs {u, w} of deg_H(image of
// w)) time.
void greedy_start_build(greedy_start *gs, int t, alignment *a, tv_rng *r);

#endif
