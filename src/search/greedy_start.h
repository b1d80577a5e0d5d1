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

#include <cstdint>
#include <utility>
#include <vector>

#include "score/move_score.h"
#include "base/rng.h"

struct alignment;
struct carrier;

// One worker's scratch: 4 n_G + 2 n_H ints (and two rows of the largest
// source degree). The images are built in the map itself.
struct greedy_space {
    std::vector<int> placed_count;   // n_G: placed neighbours of each unplaced source vertex
    std::vector<int> bucket_next;    // n_G: unplaced vertices in lists by placed_count
    std::vector<int> bucket_prev;    // n_G
    std::vector<int> bucket_head;    // max source degree + 1
    std::vector<int> tally;          // n_H: conserved pairs of the candidates, 0 between
                                     // placements; -1 for a target vertex that is an image
    std::vector<int> candidates;     // n_H: the candidates of one placement, as met
    std::vector<int> images;         // max source degree: images of a vertex's placed neighbours
};

struct greedy_start {
    const move_graphs *graphs = nullptr;    // borrowed
    std::vector<int> targets_by_degree;     // n_H target vertices, descending degree: by rank
    std::vector<int> source_above;          // max source degree + 2: source vertices of degree > d
    std::vector<int> target_above;          // max target degree + 2: target vertices of degree > d
    std::vector<int> source_signature;      // n_G x SIGNATURE_SIZE (see greedy_start.cpp), or empty
    std::vector<int> target_signature;      // n_H x SIGNATURE_SIZE, or empty
    double signature_weight = 0.0;          // worth of unlike signatures; 0 (and no signatures)
                                            // when degrees tell enough
    const carrier *c = nullptr;             // borrowed
    double similarity_weight = 0.0;         // worth of similarity 1 in conserved pairs
    int64_t search_least = 0;               // placements whose rows hold fewer entries are
                                            // walked alone (see greedy_start.cpp)
    std::vector<greedy_space> spaces;       // one per worker
};

greedy_start *greedy_start_create(const move_graphs *g, const carrier *c, int thread_count);
void greedy_start_delete(greedy_start *gs);

// Builds a new map for a with worker t's scratch, drawing only from r; a is
// left unevaluated. With `similarity` false the node scores are left out of
// the build (a start from the networks alone). With `partial` (n_G entries,
// -1 where unplaced; distinct targets) holding a pair, the build starts
// from those pairs instead of a seed. O(n_H + sum over source
// pairs {u, w} of the walked rows' lengths) time, where each placement
// walks the rows of the images of its placed neighbours, but searches
// (O(log) each) rather than walks the rows of hubs among them when the
// shorter rows already hold a candidate that conserves more pairs than the
// hubs could add (see extend_target in greedy_start.cpp).
void greedy_start_build(greedy_start *gs, int t, alignment *a, tv_rng *r, bool similarity = true,
                        const std::vector<int> *partial = nullptr);

// The candidates that one placement next to the distinct target vertices
// `images` would weigh, with the target vertices `used` taken as images,
// on worker t's scratch (left as it was): (candidate, the number of images
// it is adjacent to) in the order the build meets them. Where the build
// searches the longest rows rather than walks them, the candidates that
// cannot win are missing or counted short, but those adjacent to the most
// images are all there with their full counts. For tests of that count.
std::vector<std::pair<int, int>> greedy_start_tally(greedy_start *gs, int t,
                                                    std::vector<int> images,
                                                    const std::vector<int> &used);

#endif
