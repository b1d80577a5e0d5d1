// Small fixed pairs of networks against which the alignment, similarity and
// population readers are fuzzed.
#ifndef TARVO_FUZZ_FIXED_NETWORKS_H
#define TARVO_FUZZ_FIXED_NETWORKS_H

struct graph;

struct network_pair {
    graph *source;
    graph *target;
};

enum { FIXED_PAIR_COUNT = 4 };

// Pair k (0 <= k < FIXED_PAIR_COUNT), loaded on first use with graph_read
// and kept for the life of the process; call it before fuzz_run_reader, so
// that its blocks are not counted as the read's.
//   0: source a b c, target x y z a w b (shared names, n_G < n_H)
//   1: source p q, target q p (n_G = n_H)
//   2: LEDA networks whose names hold blanks: source "d 1" "e" " f",
//      target "d 1" "e e" "f " "g"
//   3: a source without vertices, target x y
const network_pair *fixed_network_pair(int k);

#endif
