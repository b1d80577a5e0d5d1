// What the workers of a parallel phase have done so far, for a progress
// display on the main thread while they run: one slot per worker, each on
// a cache line of its own, written only by its worker (relaxed stores, a
// few thousand moves apart) and read by the main thread.
#ifndef TARVO_WORK_METER_H
#define TARVO_WORK_METER_H

#include <atomic>
#include <cstdint>

struct alignment;

struct alignas(64) work_slot {
    std::atomic<int64_t> units;   // work done in the phase: local search moves, or members
    std::atomic<uint64_t> best;   // score and S3 of the best member finished, as float bits; 0: none
};

// The phases: the initial population, a generation, and the search for a
// shared core before the initial population (its units: source rows
// scored, n_G for each tree depth it may reach).
enum work_phase { WORK_NONE = 0, WORK_INITIAL = 1, WORK_GENERATION = 2, WORK_CORE = 3 };

struct work_meter {
    int slot_count;
    work_slot *slots;            // slot_count, owned
    int phase;                   // the phase in progress (work_phase)
    int64_t total;               // units of the phase in progress
    int64_t per_member;          // units one member counts for
    void (*tick)(void *context); // called by the main thread while a phase runs, a few times a second
    void *context;
};

// A meter for `workers` workers whose phases call tick(context) on the main
// thread. O(workers) space.
work_meter *work_meter_create(int workers, void (*tick)(void *context), void *context);
void work_meter_delete(work_meter *m);

// Before the workers of a phase start (main thread): `members` members of
// `per_member` units each; clears the slots. Does nothing for m null.
void work_meter_begin(work_meter *m, int phase, int64_t members, int64_t per_member);
// After the workers have been joined.
void work_meter_end(work_meter *m);

// Worker t's slot; null for m null.
work_slot *work_meter_slot(work_meter *m, int t);

// The units the slot's worker has reported; 0 for s null.
inline int64_t work_slot_units(const work_slot *s) {
    return s ? s->units.load(std::memory_order_relaxed) : 0;
}
// Reports that the slot's worker has done `units` in the phase (its own
// count, not an increment). Only the slot's worker calls it.
inline void work_slot_report(work_slot *s, int64_t units) {
    if (s) s->units.store(units, std::memory_order_relaxed);
}
// A member finished by the slot's worker, which had done `before` units
// when it took the member: counts the member's units and its score.
void work_slot_finished(work_slot *s, int64_t before, int64_t per_member, const alignment *a);

// Share of the phase in progress done, 0 .. 1; 0 without one.
double work_meter_share(const work_meter *m);
// The best member finished in the phase in progress: false when none.
bool work_meter_best(const work_meter *m, float *score, float *s3);

#endif
