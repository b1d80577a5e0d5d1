// A start for networks that share a large common part whose vertices look
// alike neither by degree nor by any other local feature (a core without
// hubs inside differing peripheries): pairs are first scored by how well
// the neighbourhood trees of their two vertices match, several levels
// deep; the pairs that stand out most are then taken as seeds, and from
// them a percolation adds, again and again, the pair with the most
// already matched neighbour pairs (at least two). Right seeds agree with
// each other and spread over the whole common part; wrong ones, scattered
// at random, rarely give any pair two marks, so the percolation survives
// a majority of wrong seeds.
#ifndef TARVO_CORE_START_H
#define TARVO_CORE_START_H

#include <cstdint>
#include <vector>

struct move_graphs;
struct work_meter;
struct worker_pool;

// A partial map for the networks of g (n_G entries, -1 where a source
// vertex is left unplaced) found as above on the pool's workers: of the
// percolations tried from seed sets of several sizes at each tree depth,
// the one whose map conserves the most pairs. The tree scores deepen until
// the best percolation gains less than a hundredth over the last depth,
// at most eight deep; with `seconds` > 0 no level is begun that
// would end past that many seconds from the call, as judged from the
// levels before it (the first from a work rate). Empty when the networks
// are beyond the bounds in core_start.cpp (16.7 million vertex pairs, about
// 10^9 row entries a level), memory is short, no percolation placed a
// pair, or a stop came. Deterministic for given networks (without a time
// bound): each pair's score depends on the networks alone. The workers
// report the rows they score to `meter` (may be null) as phase WORK_CORE,
// whose tick the calling thread calls while they run.
// O(levels (2 m_G)(2 m_H) log(max degree^2)) time, 8 n_G n_H bytes.
std::vector<int> core_start_find(const move_graphs *g, worker_pool *pool, int thread_count,
                                 double seconds, work_meter *meter = nullptr);

#endif
