// Signals and what they do to a run.
//
// Clean stops: SIGINT, SIGTERM, SIGHUP, SIGXCPU (the first warning of a
// processor-time limit) and SIGXFSZ ask the run to stop. Until the search
// begins such a signal ends the program at once (nothing has been computed
// that could be kept); from then on it only asks the run to stop, which the
// search does within about a second (it gives up the generation in
// progress), so that the best alignment so far is written with the usual
// final files. A second SIGINT always ends the program at once.
// SIGXFSZ never ends it, and the one the kernel sends for a write beyond
// the file-size limit asks for nothing: that write fails and is reported
// like any other write error.
//
// SIGUSR1 asks for a checkpoint and nothing else: the run writes one after
// the generation in progress and goes on.
//
// SIGPIPE is ignored: a write to a pipe whose reader has gone fails with
// EPIPE, and the run decides what a lost output means.
//
// The other signals whose default action ends a process without a crash
// (SIGQUIT, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR, SIGIO, SIGSTKFLT
// and the real-time signals) still end the program at once, with their own
// status; on the way the cleanups run (the lock is released, temporary
// files are removed, the run record says how the run ended).
#ifndef TARVO_STOP_H
#define TARVO_STOP_H

// Installs the handlers (restarting interrupted system calls, so that a
// signal never turns into a failed read or write) and ignores SIGPIPE.
void stop_install(void);

// From now on a signal asks the run to stop instead of ending it.
void stop_defer(void);

// The value of the caller's stop flag (tv_handlers) when it is set, else
// the number of the signal that asked the run to stop, or 0. Cheap (two
// atomic loads): a long computation may poll it.
int run_stop_requested(void);

// A moment (monotonic_seconds) after which the search's polls stop it as a
// stop request would, without a signal: the time limit of a run whose
// start (the initial population, which may take longer than the whole
// limit on large networks) is not over yet. 0 sets none.
void stop_deadline_set(double at);

// True once the deadline set has passed. Cheap (an atomic load and, with
// a deadline, a clock read).
bool stop_deadline_passed(void);

// What the search polls: a stop asked for (run_stop_requested) or the
// deadline passed. Cheap.
bool search_stop_due(void);

// 1 once after each SIGUSR1 (the request is taken by the call), else 0.
// Cheap.
int stop_checkpoint_requested(void);

// Called once when the run has written its final files: later signals are
// ignored and run_stop_requested keeps its value. Returns that value.
int stop_finish(void);

// Called after stop_finish when the signal came only after the run had
// completed its search: the program then ends as a completed run does
// (run_stop_requested gives 0 from now on).
void stop_came_late(void);

// "SIGINT", "SIGTERM", "SIGHUP", ..., "SIGRTMIN+N" for a real-time signal,
// or "signal N" for another one (in a static buffer). Async-signal-safe.
const char *stop_signal_name(int sig);

// Registers the hook that the handler calls with the signal's number when a
// signal first asks the run to stop (a notice to the user). It must be
// async-signal-safe. One hook; a later call replaces it, null removes it.
void stop_on_request(void (*hook)(int sig));

// Registers a cleanup that runs in the signal handler before the program
// ends at once (removing a lock or a temporary file, marking the run
// record). It must be async-signal-safe. At most a few hooks; a duplicate
// is ignored.
void stop_on_abrupt_exit(void (*hook)(void));

// The signal that is ending the program at once, for the cleanups; 0
// otherwise.
int stop_abrupt_signal(void);

#endif
