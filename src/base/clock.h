// The monotonic clock of time limits, progress and run times.
#ifndef TARVO_BASE_CLOCK_H
#define TARVO_BASE_CLOCK_H

// Seconds on a monotonic clock (time limits, progress, run times).
double monotonic_seconds(void);

#endif
