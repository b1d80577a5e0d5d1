// Progress of a run on standard error. On a terminal: one line that is
// redrawn in place (carriage return, then the line, then "erase to the end
// of the line"), at most four times a second. With --progress: plain lines
// of a fixed form, one every five seconds and one at the end:
//   progress generation G of N score S S3 X elapsed E left L
// (G generations done of N, S and X the best member's score and S3 as %f,
// E the seconds since the run started and L the estimated seconds left,
// each with one decimal; L is the smaller of what the generations still to
// come should take at the pace so far and what is left of --time-limit).
// With --quiet, and when standard error is no terminal, nothing.
// While the workers of a generation (or of the initial population) run,
// the terminal line is redrawn from their reports a few times a second,
// the clock running, with the share of the work in progress:
//   generation G/N  score S  S3 X  elapsed E  left L  generation G+1 at P%
//   initial population P%  score S  S3 X  elapsed E
// (P with one decimal)
// (in the second, S and X are those of the best member finished so far).
// In a phase that long (five seconds without a line or the end of a
// generation) the plain lines come from the reports too:
//   progress generation G of N score S S3 X elapsed E left L generation G+1 at P%
//   progress initial population P% [score S S3 X] elapsed E
// (" of N" is left out of every line when the clock alone ends the run).
#ifndef TARVO_PROGRESS_H
#define TARVO_PROGRESS_H

struct progress;
struct work_meter;

// mode: TARVO_PROGRESS_AUTO, _PLAIN or _QUIET (options.h); generations: the
// number asked for, < 0 when the time limit alone ends the run (the lines
// then show the generations done alone: "generation G", "generation G
// score ..."); time_limit: seconds, < 0 for none; run_start: the
// monotonic time (monotonic_seconds) at which the run began; first: the
// generations done before the search starts (those of a resumed
// checkpoint). The search's pace is measured from this call on.
progress *progress_create(int mode, int generations, double time_limit, double run_start,
                          int first);

// The search starts after `first` generations (those of a resumed
// checkpoint) now, after the initial population: the pace is measured from
// here on.
void progress_search_starts(progress *p, int first);

// True when progress is shown (a terminal line, or plain lines): both are
// drawn while the workers run too, from a work meter's reports.
bool progress_live(const progress *p);

// The meter whose reports the line shows while its phases run (null:
// none). The meter's tick is progress_tick with p as its context.
void progress_watch(progress *p, const work_meter *m);
// Redraws the terminal line when due, with the watched meter's phase; in
// the plain style writes a line when neither a line nor a generation's end
// has come for a plain interval (a long generation, a long start).
// Runs on the main thread. Cost: a clock read, a pass over the slots.
void progress_tick(void *p);

// The notice of a stop: erases the terminal line, and for SIGINT says on
// standard error that the run is stopping and that a second Ctrl-C ends it
// at once. Async-signal-safe: the signal handler calls it.
void progress_stop_notice(int sig);

// Reports that `generation` generations are done; draws only when due.
// Cost: one clock read, and a line now and then.
void progress_update(progress *p, int generation, float score, float s3);

// Erases the terminal line before the run writes to standard output, so
// that the two never mix; the next update draws it again.
void progress_clear(progress *p);

// Draws the last state (a plain line, or the terminal line ended by a line
// feed). No further drawing after it.
void progress_finish(progress *p);

void progress_delete(progress *p);

#endif
