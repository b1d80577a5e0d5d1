// Exact incremental scoring of an alignment under small changes: the
// conserved and induced counts and the node-similarity sum of one map, kept
// up to date while the images of two source vertices are exchanged or a
// source vertex moves to a target vertex that is no image.
//
// Both networks are taken as simple graphs: a pair listed twice is one
// edge, and a loop is one edge of its vertex. A source loop at u is
// conserved when the image of u has a loop; a target loop at an image is an
// induced edge.
#ifndef TARVO_MOVE_SCORE_H
#define TARVO_MOVE_SCORE_H

#include <cstdint>
#include <vector>

struct graph;
struct carrier;

// The two networks as deduplicated adjacency rows without loops (row x:
// neighbors[starts[x] .. starts[x + 1] - 1], ascending) and a loop mark per
// vertex: views of the networks' own rows (net/graph_rows.h), which must
// outlive the record. Only the twins are its own. Made once per run, then
// only read by all workers.
struct move_graphs {
    int source_count;                    // n_G
    int target_count;                    // n_H
    int source_pairs;                    // distinct source pairs, loops included
    int target_pairs;                    // distinct target pairs, loops included
    const int *source_starts;            // n_G + 1
    const int *source_neighbors;
    const int *source_twins;             // entry of the same pair in the other end's row
    int source_max_degree;
    const unsigned char *source_loops;   // n_G
    const int *target_starts;            // n_H + 1
    const int *target_neighbors;
    const unsigned char *target_loops;   // n_H
    std::vector<int> twins;              // what source_twins points to
};

// The views of both networks' rows and the twins of the source rows.
// O(n_G + m_G) once the networks' rows are built; one int per source row
// entry.
move_graphs *move_graphs_create(const graph *source, const graph *target);
void move_graphs_delete(move_graphs *g);

// True when the target vertices a and b (a != b) are adjacent. O(log of
// the shorter row).
bool move_graphs_adjacent(const move_graphs *g, int a, int b);

// The kept state of one map under improvement, in one worker's scratch
// arrays. The map is borrowed: entries 0 .. n_G - 1 are the images, the
// rest the target vertices that are no image, so both kinds of move are an
// exchange of two entries i < n_G and j != i.
struct move_state {
    const move_graphs *g;
    const carrier *c;
    int *map;               // borrowed, n_H entries
    int *inverse;           // n_H: inverse[map[k]] == k
    int *image_neighbors;   // n_H: neighbours of x (its loop apart) that are images
    int *conserved_at;      // n_G: conserved pairs at u, its loop apart
    uint64_t *kept;         // a bit per source row entry: set when its pair is conserved
    unsigned char *next;    // 2 x max source degree: the entries' states after a move
    uint16_t *marks;        // n_H: marks of the neighbours of one target vertex
    unsigned mark;          // the latest mark
    int conserved;          // conserved pairs, loops included
    int induced;            // target pairs between images, loops included
    double node_sum;        // sum of the similarities of the aligned pairs
};

// Changes that one move would make.
struct move_delta {
    int conserved;
    int induced;
    double node;
};

move_state *move_state_malloc(const move_graphs *g);
void move_state_delete(move_state *s);

// Takes the map (n_H entries, a permutation) as the state's own and counts
// everything from scratch. O(n_H + m_G + m_H).
void move_state_load(move_state *s, const carrier *c, int *map);

// The changes of exchanging map entries i (< n_G) and j (!= i, < n_H): for
// j < n_G the two source vertices trade images, otherwise source vertex i
// moves to the target vertex map[j]. O(deg_G(i) + deg_G(j)) adjacency
// tests; the kept counts are not changed (only the scratch of the move).
move_delta move_state_delta(move_state *s, int i, int j);

// Makes the exchange of the latest move_state_delta, which must have been
// asked for the same i and j, and updates every kept count. O(deg_G(i) +
// deg_G(j)), plus O(deg_H(map[i]) + deg_H(map[j])) when a vertex moves off
// the images; no adjacency tests.
void move_state_apply(move_state *s, int i, int j, const move_delta *d);

// The fitness that alignment_compute gives for the kept counts changed by
// d (in double precision): the chosen edge measure, blended with the mean
// similarity when node scores are on. A zero denominator gives 0. O(1).
double move_state_score(const move_state *s, const move_delta *d);

#endif
