// Signal handling for clean stops; see stop.h for the rules.
#include "base/stop.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

enum stop_mode { STOP_AT_ONCE = 0, STOP_DEFERRED = 1, STOP_FINISHED = 2 };

// Lock-free atomics are safe to use in a signal handler and from any thread.
std::atomic<int> mode(STOP_AT_ONCE);
std::atomic<int> requested_signal(0);

const int kMaxAbruptExitHooks = 4;
std::atomic<void (*)(void)> abrupt_exit_hooks[kMaxAbruptExitHooks];
std::atomic<void (*)(int)> request_hook(nullptr);

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

// Runs the cleanups, restores the default action and raises the signal
// again, so that the program ends as the signal ends it (the caller's
// shell sees 128 + the number). Async-signal-safe.
void end_at_once(int sig) {
    for (auto &h : abrupt_exit_hooks)
        if (void (*f)(void) = h.load()) f();
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    raise(sig);   // blocked while the handler runs; delivered when it returns
}

// A SIGXFSZ that the process sent itself is the kernel's report of a write
// beyond the file-size limit (it names the writer as the sender): that
// write fails with EFBIG and is reported as a write error, so the signal
// itself asks for nothing. One sent by another process asks for a stop.
void on_signal(int sig, siginfo_t *info, void *) {
    int m = mode.load();
    if (m == STOP_FINISHED) return;
    if (sig == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == getpid()) return;
    bool again = requested_signal.load() != 0;
    if (sig != SIGXFSZ && (m == STOP_AT_ONCE || (sig == SIGINT && again))) {
        end_at_once(sig);
        return;
    }
    int none = 0;
    // The first signal is the one reported, and the only one announced.
    if (requested_signal.compare_exchange_strong(none, sig))
        if (void (*f)(int) = request_hook.load()) f(sig);
}

}  // namespace

void stop_install(void) {
    static_assert(std::atomic<int>::is_always_lock_free, "signal-safe flag");
    struct sigaction sa = {};
    sa.sa_sigaction = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    for (int s : kSignals) sigaction(s, &sa, nullptr);
}

void stop_defer(void) { mode.store(STOP_DEFERRED); }

int run_stop_requested(void) { return requested_signal.load(std::memory_order_relaxed); }

int stop_finish(void) {
    mode.store(STOP_FINISHED);
    return requested_signal.load();
}

const char *stop_signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGXFSZ: return "SIGXFSZ";
    default: break;
    }
    static char other[32];
    snprintf(other, sizeof other, "signal %d", sig);
    return other;
}

void stop_on_request(void (*hook)(int sig)) { request_hook.store(hook); }

void stop_on_abrupt_exit(void (*hook)(void)) {
    for (auto &h : abrupt_exit_hooks)
        if (h.load() == hook) return;
    for (auto &h : abrupt_exit_hooks) {
        void (*empty)(void) = nullptr;
        if (h.compare_exchange_strong(empty, hook)) return;
    }
}
