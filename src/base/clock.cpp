// The monotonic clock.
#include "base/clock.h"

#include <ctime>

// Joins seconds and nanoseconds into one double; only differences carry meaning.
double monotonic_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}
