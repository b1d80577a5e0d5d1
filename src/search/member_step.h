// A step that the population applies to a member in the worker that is
// about to score it: how the memetic mode builds and improves members
// without the generation knowing of it. The genetic search calls the step
// through these function pointers only; search/memetic.cpp makes the one
// the memetic options ask for (memetic_step).
#ifndef TARVO_MEMBER_STEP_H
#define TARVO_MEMBER_STEP_H

#include <cstdint>

struct alignment;
struct tv_rng;
struct work_slot;

struct member_step {
    void *context;   // borrowed: what the functions below work on
    // Initial member `index`, about to be scored by worker t during the
    // first ranking: built and improved, drawing from the member's stream.
    void (*initial)(void *context, alignment *a, int64_t index, int t, work_slot *slot);
    // An offspring just made by worker t, improved drawing from r, its
    // keyed stream (seeded) or the worker's generator (unseeded).
    void (*offspring)(void *context, alignment *a, int t, tv_rng *r, work_slot *slot);
    // Units of work one member counts for in the workers' reports (the
    // moves of a local search), read before each phase.
    int64_t (*member_units)(const void *context);
    // Before the first ranking: members below from_files were read from
    // files; `unseeded` is the main thread's generator of an unseeded run.
    void (*begin)(void *context, int from_files, tv_rng *unseeded);
    // Storage for the N initial members' streams, which the population
    // start sets up for the step to go on drawing from.
    tv_rng *streams;
};

// Units one member counts for: 1 without a step. O(1).
inline int64_t member_step_units(const member_step *s) {
    return s ? s->member_units(s->context) : 1;
}

#endif
