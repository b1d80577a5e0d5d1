// Signal handling for clean stops; see stop.h for the rules.
#include "base/stop.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/clock.h"
#include "base/report.h"

namespace {

enum stop_mode { STOP_AT_ONCE = 0, STOP_DEFERRED = 1, STOP_FINISHED = 2 };

// Lock-free atomics are safe to use in a signal handler and from any thread.
std::atomic<int> mode(STOP_AT_ONCE);
std::atomic<int> requested_signal(0);
std::atomic<int> checkpoint_request(0);
std::atomic<int> abrupt_signal(0);

const int kMaxAbruptExitHooks = 8;
std::atomic<void (*)(void)> abrupt_exit_hooks[kMaxAbruptExitHooks];
std::atomic<void (*)(int)> request_hook(nullptr);

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGXFSZ};
const int kCheckpointSignal = SIGUSR1;
const int kEndingSignals[] = {SIGQUIT, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                              SIGPWR,  SIGIO,   SIGSTKFLT};

// Runs the cleanups, restores the default action and raises the signal
// again, so that the program ends as the signal ends it (the caller's
// shell sees 128 + the number). Async-signal-safe.
void end_at_once(int sig) {
    abrupt_signal.store(sig);
    for (auto &h : abrupt_exit_hooks)
        if (void (*f)(void) = h.load()) f();
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    raise(sig);   // blocked while the handler runs; delivered when it returns
}

bool asks_for_a_stop(int sig) {
    for (int s : kStopSignals)
        if (s == sig) return true;
    return false;
}

// A SIGXFSZ that the process sent itself is the kernel's report of a write
// beyond the file-size limit (it names the writer as the sender): that
// write fails with EFBIG and is reported as a write error, so the signal
// itself asks for nothing. One sent by another process asks for a stop.
void take_signal(int sig, siginfo_t *info) {
    int m = mode.load();
    if (m == STOP_FINISHED) return;
    if (sig == kCheckpointSignal) {
        checkpoint_request.store(1);
        return;
    }
    if (!asks_for_a_stop(sig)) {
        end_at_once(sig);
        return;
    }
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

// The handler. The notice and the cleanups make system calls that may set
// errno, and the code the signal interrupted may be about to read it (a
// write that just failed, say): it gets its own value back.
void on_signal(int sig, siginfo_t *info, void *) {
    int saved = errno;
    take_signal(sig, info);
    errno = saved;
}

enum keep_rule { REPLACE_ANY, KEEP_IGNORED, KEEP_ALL_BUT_DEFAULT };

// Installs the handler for sig. KEEP_IGNORED: a signal that the program
// was started with ignored stays ignored (nohup's SIGHUP, say);
// KEEP_ALL_BUT_DEFAULT: also one that a runtime has given a handler of its
// own before main (a profiler's SIGPROF) keeps it.
void catch_signal(int sig, keep_rule keep) {
    struct sigaction old;
    if (keep != REPLACE_ANY && sigaction(sig, nullptr, &old) == 0) {
        bool ignored = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN;
        bool by_default = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
        if (ignored || (keep == KEEP_ALL_BUT_DEFAULT && !by_default)) return;
    }
    struct sigaction sa = {};
    sa.sa_sigaction = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
    sigaddset(&sa.sa_mask, kCheckpointSignal);
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(sig, &sa, nullptr);
}

// Appends the decimal digits of v (>= 0) at *at. Async-signal-safe.
char *put_number(char *at, int v) {
    char digits[16];
    int n = 0;
    do digits[n++] = (char)('0' + v % 10);
    while ((v /= 10) > 0 && n < 15);
    while (n > 0) *at++ = digits[--n];
    return at;
}

}  // namespace

void stop_install(void) {
    static_assert(std::atomic<int>::is_always_lock_free, "signal-safe flag");
    signal(SIGPIPE, SIG_IGN);
    for (int s : kStopSignals) catch_signal(s, s == SIGHUP ? KEEP_IGNORED : REPLACE_ANY);
    catch_signal(kCheckpointSignal, KEEP_IGNORED);
    for (int s : kEndingSignals) catch_signal(s, KEEP_ALL_BUT_DEFAULT);
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) catch_signal(s, KEEP_ALL_BUT_DEFAULT);
}

void stop_defer(void) { mode.store(STOP_DEFERRED); }

// The deadline in nanoseconds of the monotonic clock; 0: none.
static std::atomic<int64_t> deadline_nanoseconds(0);

void stop_deadline_set(double at) {
    deadline_nanoseconds.store(at > 0.0 ? (int64_t)(at * 1e9) : 0, std::memory_order_relaxed);
}

bool stop_deadline_passed(void) {
    int64_t at = deadline_nanoseconds.load(std::memory_order_relaxed);
    return at != 0 && monotonic_seconds() * 1e9 >= (double)at;
}

bool search_stop_due(void) { return run_stop_requested() != 0 || stop_deadline_passed(); }

int run_stop_requested(void) {
    if (const std::atomic<int> *flag = tv_stop_flag())
        if (int asked = flag->load(std::memory_order_relaxed)) return asked;
    return requested_signal.load(std::memory_order_relaxed);
}

int stop_checkpoint_requested(void) {
    if (checkpoint_request.load(std::memory_order_relaxed) == 0) return 0;
    return checkpoint_request.exchange(0);
}

int stop_finish(void) {
    mode.store(STOP_FINISHED);
    return requested_signal.load();
}

void stop_came_late(void) { requested_signal.store(0); }

const char *stop_signal_name(int sig) {
    static const struct { int sig; const char *name; } names[] = {
        {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"},     {SIGHUP, "SIGHUP"},
        {SIGXFSZ, "SIGXFSZ"}, {SIGXCPU, "SIGXCPU"},     {SIGUSR1, "SIGUSR1"},
        {SIGUSR2, "SIGUSR2"}, {SIGQUIT, "SIGQUIT"},     {SIGALRM, "SIGALRM"},
        {SIGPWR, "SIGPWR"},   {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
        {SIGIO, "SIGIO"},     {SIGSTKFLT, "SIGSTKFLT"},
    };
    for (const auto &n : names)
        if (n.sig == sig) return n.name;
    static char other[32];
    bool real_time = sig >= SIGRTMIN && sig <= SIGRTMAX;
    const char *lead = real_time ? "SIGRTMIN+" : "signal ";
    size_t n = strlen(lead);
    memcpy(other, lead, n);
    char *end = put_number(other + n, real_time ? sig - SIGRTMIN : sig < 0 ? 0 : sig);
    *end = '\0';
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

int stop_abrupt_signal(void) { return abrupt_signal.load(); }
