// The worker threads of one search and the one parallel-for that every
// parallel phase of the search runs on: each phase starts its T threads
// and joins them all before it returns, so that no worker runs between
// phases, while the main thread sorts, writes files or ends the run.
#ifndef TARVO_WORKER_POOL_H
#define TARVO_WORKER_POOL_H

#include <cstdint>

struct worker_pool;

// The work of a phase on item i, done by worker t (0 .. T-1), which is the
// only one using t's scratch spaces while the phase runs.
typedef void (*worker_body)(void *context, int64_t i, int t);

// What the calling thread does while the workers run: tick(context) a few
// times a second (tick null: it only waits).
struct worker_watch {
    void (*tick)(void *context);
    void *context;
};

// A pool of thread_count >= 1 workers; no thread is started yet. O(T).
worker_pool *worker_pool_create(int thread_count);
// Ends and joins the workers and releases the pool. Does nothing for null.
void worker_pool_delete(worker_pool *pool);

// Calls body(context, i, t) once for each i = 0 .. count-1 and returns
// when every call has returned. The workers take the items one at a time
// from a shared counter as they come free, so that items of uneven cost
// keep them all busy to the end; which worker takes which item depends on
// the scheduler. A stop asked for (search_stop_due) ends the handing
// out: the items in hand are finished, the rest are not begun. At one
// worker without a tick the calling thread does the work itself, in the
// order of the items; otherwise T threads started for the call do it (a
// thread that cannot be started fails with "Error creating thread <t>. Too
// many threads?") while the calling thread waits and ticks, and are joined
// before the call returns. The first failure thrown by a call of body is thrown again
// here once every worker is done with the phase; the worker that threw
// takes no further item. Cost: the calls of body, plus starting and
// joining T threads (some tens of microseconds).
void worker_pool_for(worker_pool *pool, int64_t count, worker_body body, void *context,
                     worker_watch watch = {nullptr, nullptr});

#endif
