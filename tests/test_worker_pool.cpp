// The search's parallel-for: every item once, on the calling thread at one
// worker, otherwise on threads that each phase starts and joins before it
// returns, a tick on the calling thread while they work, and a worker's
// failure thrown again once the phase is over.
#include <gtest/gtest.h>
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "search/worker_pool.h"

namespace {

struct Calls {
    std::vector<std::atomic<int>> seen;
    std::vector<int> workers;             // the worker of each item
    std::vector<pthread_t> threads;       // the thread of each item
    std::mutex order_lock;
    std::vector<int64_t> order;           // items in the order they were begun
    explicit Calls(int64_t n) : seen((size_t)n), workers((size_t)n, -1), threads((size_t)n) {}
};

void record(void *context, int64_t i, int t) {
    Calls *c = (Calls *)context;
    c->seen[(size_t)i]++;
    c->workers[(size_t)i] = t;
    c->threads[(size_t)i] = pthread_self();
    std::lock_guard<std::mutex> hold(c->order_lock);
    c->order.push_back(i);
}

TEST(WorkerPool, EveryItemOnceOnAWorkerOfThePool) {
    for (int threads : {1, 2, 3, 8}) {
        worker_pool *pool = worker_pool_create(threads);
        // Phases of several sizes on the same pool, as a search runs them.
        for (int64_t count : {0, 1, 5, 1000, 7}) {
            Calls calls(count);
            worker_pool_for(pool, count, record, &calls);
            for (int64_t i = 0; i < count; i++) {
                EXPECT_EQ(calls.seen[(size_t)i].load(), 1) << threads << " " << count << " " << i;
                EXPECT_GE(calls.workers[(size_t)i], 0);
                EXPECT_LT(calls.workers[(size_t)i], threads);
            }
            if (threads == 1) {
                // The calling thread does the work itself, in item order.
                for (int64_t i = 0; i < count; i++) {
                    EXPECT_EQ(calls.order[(size_t)i], i);
                    EXPECT_TRUE(pthread_equal(calls.threads[(size_t)i], pthread_self()));
                }
            } else {
                for (int64_t i = 0; i < count; i++)
                    EXPECT_FALSE(pthread_equal(calls.threads[(size_t)i], pthread_self()));
            }
        }
        worker_pool_delete(pool);
    }
}

// Holds each of T items until all T are in hand at once, so that each of
// the T workers takes exactly one: the thread of every worker shows.
struct Gathering {
    int expected;
    std::mutex lock;
    std::condition_variable all_in;
    int arrived = 0;
    std::vector<pthread_t> thread_of;   // by worker
    std::vector<int> sigint_blocked;    // by worker
    bool timed_out = false;
    int threads_while_running = -1;   // while every worker is in the phase
    explicit Gathering(int t) : expected(t), thread_of((size_t)t), sigint_blocked((size_t)t) {}
};

void gather(void *context, int64_t, int t) {
    Gathering *g = (Gathering *)context;
    std::unique_lock<std::mutex> hold(g->lock);
    g->thread_of[(size_t)t] = pthread_self();
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    g->sigint_blocked[(size_t)t] = sigismember(&mask, SIGINT);
    if (++g->arrived == g->expected) g->all_in.notify_all();
    if (!g->all_in.wait_for(hold, std::chrono::seconds(30),
                            [&] { return g->arrived >= g->expected; }))
        g->timed_out = true;
}

// The threads of this process, as the kernel lists them.
int process_threads() {
    DIR *d = opendir("/proc/self/task");
    if (!d) return -1;
    int n = 0;
    while (struct dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// The threads of this process once the joined ones are gone: a joined
// thread can stay listed for a moment while the kernel ends it, so the
// count is read again until it is at most `most` (or a second has passed).
int threads_once_joined(int most) {
    int n = process_threads();
    for (int tries = 0; n > most && tries < 100; tries++) {
        usleep(10000);
        n = process_threads();
    }
    return n;
}

void gather_counting(void *context, int64_t i, int t) {
    Gathering *g = (Gathering *)context;
    gather(context, i, t);
    std::lock_guard<std::mutex> hold(g->lock);
    if (t == 0) g->threads_while_running = process_threads();
}

// Each phase runs on T threads of its own, joined before it returns; the
// workers block the stop signals, which then reach the calling thread.
TEST(WorkerPool, EachPhaseStartsItsThreadsAndJoinsThemBeforeItReturns) {
    const int T = 4;
    // A first thread of the process may start a runtime's own (a
    // sanitizer's background thread): let it start before counting.
    std::thread([] {}).join();
    int before = threads_once_joined(1);
    ASSERT_GT(before, 0);
    worker_pool *pool = worker_pool_create(T);
    Gathering first(T), second(T);
    worker_pool_for(pool, T, gather_counting, &first);
    EXPECT_EQ(threads_once_joined(before), before);
    worker_pool_for(pool, T, gather_counting, &second);
    EXPECT_EQ(threads_once_joined(before), before);
    ASSERT_FALSE(first.timed_out || second.timed_out);
    EXPECT_EQ(first.threads_while_running, before + T);
    EXPECT_EQ(second.threads_while_running, before + T);
    for (int t = 0; t < T; t++) {
        EXPECT_FALSE(pthread_equal(first.thread_of[(size_t)t], pthread_self())) << t;
        EXPECT_EQ(first.sigint_blocked[(size_t)t], 1) << t;
        for (int u = 0; u < t; u++)
            EXPECT_FALSE(pthread_equal(first.thread_of[(size_t)t], first.thread_of[(size_t)u]));
    }
    worker_pool_delete(pool);
}

// The body waits for the first tick: it comes from the calling thread
// while the worker runs, also at one worker.
struct Ticking {
    std::atomic<int> ticks{0};
    std::atomic<bool> waited_in_vain{false};
    pthread_t caller = pthread_self();
    std::atomic<bool> tick_off_caller{false};
};

void count_tick(void *context) {
    Ticking *k = (Ticking *)context;
    if (!pthread_equal(pthread_self(), k->caller)) k->tick_off_caller = true;
    k->ticks++;
}

void wait_for_tick(void *context, int64_t, int) {
    Ticking *k = (Ticking *)context;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (k->ticks.load() == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            k->waited_in_vain = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(WorkerPool, TheCallingThreadTicksWhileTheWorkersRun) {
    for (int threads : {1, 3}) {
        worker_pool *pool = worker_pool_create(threads);
        Ticking k;
        worker_pool_for(pool, 2, wait_for_tick, &k, worker_watch{count_tick, &k});
        EXPECT_FALSE(k.waited_in_vain) << threads;
        EXPECT_FALSE(k.tick_off_caller) << threads;
        EXPECT_GE(k.ticks.load(), 1) << threads;
        worker_pool_delete(pool);
    }
}

void fail_at_three(void *context, int64_t i, int) {
    if (i == 3) tv_fatal("item %d failed", (int)i);
    ((std::atomic<int> *)context)->fetch_add(1);
}

TEST(WorkerPool, AWorkersFailureIsThrownOnceThePhaseIsOverAndThePoolGoesOn) {
    for (int threads : {1, 2, 5}) {
        worker_pool *pool = worker_pool_create(threads);
        std::atomic<int> done{0};
        try {
            worker_pool_for(pool, 50, fail_at_three, &done);
            ADD_FAILURE() << "no failure at " << threads;
        } catch (const tv_failure &f) {
            EXPECT_EQ(f.message(), "item 3 failed") << threads;
        }
        // At one worker the items after the failing one are not begun.
        if (threads == 1) {
            EXPECT_EQ(done.load(), 3);
        }
        Calls calls(20);
        worker_pool_for(pool, 20, record, &calls);
        for (int i = 0; i < 20; i++) EXPECT_EQ(calls.seen[(size_t)i].load(), 1) << threads;
        worker_pool_delete(pool);
    }
}

}  // namespace
