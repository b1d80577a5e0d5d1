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
#ifndef TARVO_PROGRESS_H
#define TARVO_PROGRESS_H

struct progress;

// mode: TARVO_PROGRESS_AUTO, _PLAIN or _QUIET (options.h); generations: the
// number asked for; time_limit: seconds, < 0 for none; run_start: the
// monotonic time (monotonic_seconds) at which the run began; first: the
// generations done before the search starts (those of a resumed
// checkpoint). The search's pace is measured from this call on.
progress *progress_create(int mode, int generations, double time_limit, double run_start,
                          int first);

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
