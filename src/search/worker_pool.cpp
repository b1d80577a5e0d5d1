// The worker threads of a search's phases and its parallel-for.
#include "search/worker_pool.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "base/error.h"
#include "base/owner.h"
#include "base/stop.h"

struct worker_pool;

// What one thread of the pool is started with.
struct worker_start {
    worker_pool *pool;
    int t;
    uint64_t seen;   // the phases begun before the thread was started
};

// The threads wait on `wake` for a new phase (a new `phase` number) or for
// the end of the pool; the calling thread waits on `done` until `running`
// falls to 0. The phase's fields are written under the lock before the
// phase number changes and read by each worker after it has seen the
// change under the lock, so the workers see them whole.
struct worker_pool {
    int thread_count = 0;
    int started = 0;                  // threads running
    std::vector<pthread_t> threads;      // thread_count
    std::vector<worker_start> starts;    // thread_count
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    uint64_t phase = 0;               // phases begun
    int running = 0;                  // workers not yet done with the phase
    bool closing = false;
    // The phase in progress.
    int64_t count = 0;
    worker_body body = nullptr;
    void *context = nullptr;
    std::atomic<int64_t> next{0};
    std::exception_ptr failure;       // the first failure of a worker
};

// Worker t's share of the phase: the items it takes from the counter.
static void pool_work(worker_pool *p, int t) {
    for (int64_t i; !search_stop_due() &&
                    (i = p->next.fetch_add(1, std::memory_order_relaxed)) < p->count;)
        p->body(p->context, i, t);
}

// A thread of the pool: one phase after another until the pool closes,
// a failure caught and kept rather than let out of the thread.
static void *pool_thread(void *arg) {
    worker_start *s = (worker_start *)arg;
    worker_pool *p = s->pool;
    uint64_t seen = s->seen;
    std::unique_lock<std::mutex> hold(p->lock);
    for (;;) {
        p->wake.wait(hold, [&] { return p->closing || p->phase != seen; });
        if (p->closing) return nullptr;
        seen = p->phase;
        hold.unlock();
        std::exception_ptr failed;
        try {
            pool_work(p, s->t);
        } catch (...) {
            failed = std::current_exception();
        }
        hold.lock();
        if (failed && !p->failure) p->failure = failed;
        if (--p->running == 0) p->done.notify_all();
    }
}

// Ends the running threads and joins them in order.
static void pool_join(worker_pool *p) {
    {
        std::lock_guard<std::mutex> hold(p->lock);
        p->closing = true;
    }
    p->wake.notify_all();
    for (int t = 0; t < p->started; t++) pthread_join(p->threads[t], nullptr);
    p->started = 0;
    p->closing = false;
}

// Starts the T threads, with every signal that is not a fault blocked, so
// that signals go to the calling thread as when no worker runs. When one
// cannot be started, those already running are joined before that failure
// is thrown, so no worker outlives it.
static void pool_start(worker_pool *p) {
    sigset_t all, before;
    sigfillset(&all);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&all, fault);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    int failed = -1;
    for (int t = 0; t < p->thread_count && failed < 0; t++) {
        p->starts[t] = worker_start{p, t, p->phase};
        if (pthread_create(&p->threads[t], nullptr, pool_thread, &p->starts[t]) != 0) failed = t;
        else p->started = t + 1;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (failed >= 0) {
        pool_join(p);
        tv_fatal("Error creating thread %d. Too many threads?", failed);
    }
}

worker_pool *worker_pool_create(int thread_count) {
    if (thread_count < 1 || (size_t)thread_count > SIZE_MAX / sizeof(pthread_t)) {
        tv_fatal("Allocation error.");
    }
    try {
        tv_owned<worker_pool, worker_pool_delete> p(new worker_pool());
        p->thread_count = thread_count;
        p->threads.resize((size_t)thread_count);
        p->starts.resize((size_t)thread_count);
        return p.release();
    } catch (const std::bad_alloc &) {
        tv_fatal("Allocation error.");
    }
}

void worker_pool_delete(worker_pool *pool) {
    if (!pool) return;
    pool_join(pool);
    delete pool;
}

// Seconds between two ticks while the workers run.
static const double TICK_SECONDS = 0.1;

// Waits until every worker is done with the phase, ticking meanwhile
// (outside the lock).
static void pool_wait(worker_pool *p, worker_watch watch) {
    std::unique_lock<std::mutex> hold(p->lock);
    auto idle = [&] { return p->running == 0; };
    if (!watch.tick) {
        p->done.wait(hold, idle);
        return;
    }
    auto pause = std::chrono::duration<double>(TICK_SECONDS);
    while (!p->done.wait_for(hold, pause, idle)) {
        hold.unlock();
        watch.tick(watch.context);
        hold.lock();
    }
}

void worker_pool_for(worker_pool *pool, int64_t count, worker_body body, void *context,
                     worker_watch watch) {
    worker_pool *p = pool;
    p->count = count;
    p->body = body;
    p->context = context;
    p->next.store(0, std::memory_order_relaxed);
    if (p->thread_count == 1 && !watch.tick) {
        pool_work(p, 0);
        return;
    }
    if (p->started == 0) pool_start(p);
    {
        std::lock_guard<std::mutex> hold(p->lock);
        p->failure = nullptr;
        p->running = p->thread_count;
        p->phase++;
    }
    p->wake.notify_all();
    pool_wait(p, watch);
    // Every phase joins its threads before it returns: no worker exists
    // between phases, when the main thread sorts, writes files or ends.
    pool_join(p);
    std::exception_ptr failed = p->failure;
    p->failure = nullptr;
    if (failed) std::rethrow_exception(failed);
}
