// Clean stops: SIGINT, SIGTERM, SIGHUP and SIGXFSZ ask the run to stop.
// Until the search begins a signal ends the program at once (nothing has
// been computed that could be kept); from then on it only asks the run to
// stop, which the search does within about a second (it gives up the
// generation in progress), so that the best alignment so far is written
// with the usual final files. A second SIGINT always ends the
// program at once. SIGXFSZ never ends it, and the one the kernel sends for
// a write beyond the file-size limit asks for nothing: that write fails and
// is reported like any other write error.
#ifndef TARVO_STOP_H
#define TARVO_STOP_H

// Installs the handlers (restarting interrupted system calls, so that a
// signal never turns into a failed read or write).
void stop_install(void);

// From now on a signal asks the run to stop instead of ending it.
void stop_defer(void);

// The number of the signal that asked the run to stop, or 0. Cheap (one
// atomic load): a long computation may poll it.
int run_stop_requested(void);

// Called once when the run has written its final files: later signals are
// ignored and run_stop_requested keeps its value. Returns that value.
int stop_finish(void);

// "SIGINT", "SIGTERM", "SIGHUP", "SIGXFSZ", or "signal N" for another one
// (in a static buffer).
const char *stop_signal_name(int sig);

// Registers the hook that the handler calls with the signal's number when a
// signal first asks the run to stop (a notice to the user). It must be
// async-signal-safe. One hook; a later call replaces it, null removes it.
void stop_on_request(void (*hook)(int sig));

// Registers a cleanup that runs in the signal handler before the program
// ends at once (removing a lock or a temporary file). It must be
// async-signal-safe. At most a few hooks; a duplicate is ignored.
void stop_on_abrupt_exit(void (*hook)(void));

#endif
