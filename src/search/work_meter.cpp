// The workers' progress in a parallel phase; see work_meter.h.
#include "search/work_meter.h"

#include <cstring>
#include <new>

#include "align/alignment.h"
#include "base/error.h"

// Gathers what parallel workers have done so that another thread can show it while they run.
// work_meter_begin sets the phase's total and clears the slots before the workers start; each
// worker then writes its own slot, and work_meter_share and work_meter_best combine the slots on
// demand without a lock. The stores are relaxed, so a reading may mix slightly different moments.
work_meter *work_meter_create(int workers, void (*tick)(void *), void *context) {
    work_meter *m = new (std::nothrow) work_meter{};
    if (!m) tv_fatal("Error allocating progress counters. Not enough memory?");
    m->slots = new (std::nothrow) work_slot[workers > 0 ? workers : 1]();
    if (!m->slots) {
        delete m;
        tv_fatal("Error allocating progress counters. Not enough memory?");
    }
    m->slot_count = workers > 0 ? workers : 1;
    m->tick = tick;
    m->context = context;
    return m;
}

void work_meter_delete(work_meter *m) {
    if (!m) return;
    delete[] m->slots;
    delete m;
}

void work_meter_begin(work_meter *m, int phase, int64_t members, int64_t per_member) {
    if (!m) return;
    m->phase = phase;
    m->per_member = per_member > 0 ? per_member : 1;
    m->total = members * m->per_member;
    for (int t = 0; t < m->slot_count; t++) {
        m->slots[t].units.store(0, std::memory_order_relaxed);
        m->slots[t].best.store(0, std::memory_order_relaxed);
    }
}

void work_meter_end(work_meter *m) {
    if (!m) return;
    m->phase = WORK_NONE;
    // A total of 0 makes work_meter_share return 0 between phases.
    m->total = 0;
}

work_slot *work_meter_slot(work_meter *m, int t) {
    return m && t >= 0 && t < m->slot_count ? &m->slots[t] : nullptr;
}

// Joins both floats in one word, so that a single atomic load yields a score and S3 of the same
// member: 1.0 and 0.5 give 0x3F8000003F000000.
static uint64_t pack(float score, float s3) {
    uint32_t a, b;
    memcpy(&a, &score, sizeof a);
    memcpy(&b, &s3, sizeof b);
    return (uint64_t)a << 32 | b;
}

static void unpack(uint64_t packed, float *score, float *s3) {
    uint32_t a = (uint32_t)(packed >> 32), b = (uint32_t)packed;
    memcpy(score, &a, sizeof a);
    memcpy(s3, &b, sizeof b);
}

void work_slot_finished(work_slot *s, int64_t before, int64_t per_member, const alignment *a) {
    if (!s) return;
    s->units.store(before + per_member, std::memory_order_relaxed);
    float best, best_s3;
    uint64_t old = s->best.load(std::memory_order_relaxed);
    unpack(old, &best, &best_s3);
    // Without union edges the ratio would be 0/0, a NaN.
    float s3 = a->union_edges > 0 ? (float)a->conserved_edges / (float)a->union_edges : 0.0f;
    // Load and store need no compare-exchange, since only this worker writes the slot; on equal
    // scores the earlier member stays.
    if (old == 0 || a->score > best) s->best.store(pack(a->score, s3), std::memory_order_relaxed);
}

double work_meter_share(const work_meter *m) {
    if (!m || m->total <= 0) return 0.0;
    int64_t done = 0;
    for (int t = 0; t < m->slot_count; t++) done += work_slot_units(&m->slots[t]);
    double share = (double)done / (double)m->total;
    return share < 1.0 ? share : 1.0;
}

bool work_meter_best(const work_meter *m, float *score, float *s3) {
    bool any = false;
    for (int t = 0; m && t < m->slot_count; t++) {
        uint64_t packed = m->slots[t].best.load(std::memory_order_relaxed);
        float x, y;
        unpack(packed, &x, &y);
        // `any` guards the read of *score, which the caller need not have set; both outputs stay
        // untouched when the result is false.
        if (packed != 0 && (!any || x > *score)) {
            *score = x;
            *s3 = y;
            any = true;
        }
    }
    return any;
}
