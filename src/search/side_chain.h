// One long annealing chain run beside the population of a timed memetic
// run at one thread. On sparse networks one chain that cools slowly over
// the whole clock finds alignments that a population splitting the same
// thread among many short chains does not; on clustered networks the
// population's many constructive starts win. At one thread the chain runs
// in turns between the generations, from a random map, with start and end
// temperatures measured on the pair. It first takes half the time until
// three tenths of the clock after the start have passed, cooling fully
// over it (a trial). When its map then scores above the best the
// population had at a tenth of the clock (what its constructive starts
// gave), it cools again from a little above where its map formed, taking
// nine tenths of the rest of the clock; else the population has the
// rest. Once it has cooled its map takes the place of the population's
// worst member when it scores better, so that the result is the better of
// the two and the last generations can cross it with the others.
#ifndef TARVO_SIDE_CHAIN_H
#define TARVO_SIDE_CHAIN_H

#include "base/rng.h"

struct carrier;
struct graph;
struct move_graphs;
struct population;
struct side_chain;

// A chain on the shared graphs, its map a random permutation drawn from
// the run's seeding (its own keyed stream when seeded, two draws of the
// main generator when not). `seconds` is the run's clock after the start,
// of which it takes its share. O(n_H + m_G) space.
side_chain *side_chain_create(const move_graphs *g, const carrier *c, graph *source,
                              graph *target, tv_seeding *s, double seconds);
void side_chain_delete(side_chain *chain);

// True once the chain has cooled and handed its map over (or was never
// given time).
bool side_chain_done(const side_chain *chain);

// The chain's turn after a generation of the population p whose offspring
// took `generation_seconds`, with `seconds_left` of the run's clock left:
// its share of the time that generation took (share / (1 - share) of it),
// or all it has left to cool when no further generation and turn fit in
// the time left; the first turn measures the temperatures (about half a
// second). The cooling left is spread over the time the chain has left to
// cool. The chain runs on p's worker pool, so that the progress display
// keeps ticking. The turn that ends after a tenth of the clock notes the
// population's best; the trial's last turn decides as above; the last turn
// after it, a lost trial or a stop hand the map to p (population_offer),
// which is then ranked again. Cost: the moves of the turn and, during the
// trial, one alignment_compute.
void side_chain_turn(side_chain *chain, population *p, const carrier *c, tv_seeding *s,
                     double generation_seconds, double seconds_left);

// Hands the map over as it stands (a stop before the chain cooled), when
// it has not been handed yet. O(n_H + m_G + m_H).
void side_chain_hand_over(side_chain *chain, population *p, const carrier *c, tv_seeding *s);

// The share of the clock that the chain takes now: 0 once done.
double side_chain_share(const side_chain *chain);

#endif
