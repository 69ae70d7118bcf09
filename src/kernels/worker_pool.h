// The one pool of threads of the core: a computation starts its helpers,
// does its own share on the caller's thread (the only one that polls), and
// joins them before it returns. Tasks are handed out by the computation
// itself (a shared counter), so that a helper that cannot be started only
// leaves fewer workers, and the bits never depend on how many there are.
#ifndef QUARNEL_WORKER_POOL_H
#define QUARNEL_WORKER_POOL_H

#include <atomic>

#include "kernels/storage.h"
#include "kernels/threads.h"
#include "quarnel.h"

namespace quarnel {

class worker_pool {
   public:
    worker_pool() = default;
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;
    ~worker_pool() { join(); }

    // Starts up to `helpers` threads, helper t (1 .. helpers) running
    // task(t); the caller's thread is worker 0 and runs nothing here. The
    // first thread the platform refuses (or the slots' storage, when it
    // cannot be had) ends the starting. Returns the number started. Task
    // must stay in place until join. Never throws.
    template <typename Task>
    int start(int helpers, Task& task) noexcept {
        return start_helpers(
            helpers, [](void* task, int t) { (*static_cast<Task*>(task))(t); }, &task);
    }

    // The helpers started and not yet returned from their task.
    int running() const noexcept { return running_.load(std::memory_order_acquire); }

    // Waits for every helper; the pool may then start again.
    void join() noexcept;

   private:
    // One helper's place, where its thread finds its task.
    struct helper_slot {
        core_thread thread;
        worker_pool* pool;
        void (*run)(void*, int);
        void* task;
        int t;
    };
    static void helper_entry(void* slot) noexcept;
    int start_helpers(int helpers, void (*run)(void*, int), void* task) noexcept;

    storage<helper_slot> slots_;
    int started_ = 0;
    std::atomic<int> running_{0};
};

// The tasks 0 .. n_tasks - 1 of one call (the series of a matrix), handed
// out by a counter to the caller's thread and the pool's helpers, and the
// call's stop. Only the caller's thread polls: once before any task is
// begun, within the tasks it runs itself (through ask), and on every
// wake-up while it waits for the helpers. It takes task 0 before it opens
// the gate, and every thread reads the flag before it takes a task, so a
// stop at the first poll begins no task, whatever the scheduling.
struct shared_tasks {
    int n_tasks = 0;
    std::atomic<int> next{0};
    std::atomic<bool> open{false};  // the first poll is answered: helpers may take tasks
    std::atomic<int> finished{0};   // tasks run to their end (the runs count them)
    std::atomic<bool> stop{false};

    bool stopped() const noexcept { return stop.load(std::memory_order_relaxed); }

    // Asks the poll, with the tasks finished; true, with the flag raised,
    // when it says stop (or the flag was up already).
    bool ask(quarnel_poll poll, void* context) noexcept {
        if (stopped()) return true;
        if (poll != nullptr &&
            poll(context, finished.load(std::memory_order_relaxed), n_tasks) != 0) {
            stop.store(true, std::memory_order_relaxed);
            return true;
        }
        return false;
    }
};

// Runs the tasks that the counter hands out, run(j) for task j, until none
// is left or the flag is raised; the flag is read before every task.
template <typename Run>
void run_next_tasks(shared_tasks& tasks, Run& run) {
    for (;;) {
        if (tasks.stopped()) return;
        const int j = tasks.next.fetch_add(1, std::memory_order_relaxed);
        if (j >= tasks.n_tasks) return;
        run(j);
    }
}

// A helper's share: it waits at the gate (a stop raised at the first poll
// is seen here, since the flag is stored before the gate opens), then runs
// tasks.
template <typename Run>
void run_helper_tasks(shared_tasks& tasks, Run& run) {
    while (!tasks.open.load(std::memory_order_acquire)) yield_thread();
    run_next_tasks(tasks, run);
}

// The caller's share of the tasks whose helpers were started on pool: the
// first poll, task 0, the gate, its further tasks, then the poll on every
// wake-up until the helpers are done, and the join. Every path opens the
// gate before the join.
template <typename Run>
void run_caller_tasks(shared_tasks& tasks, worker_pool& pool, quarnel_poll poll, void* context,
                      Run& run) {
    if (poll != nullptr && poll(context, 0, tasks.n_tasks) != 0)
        tasks.stop.store(true, std::memory_order_relaxed);
    const int first = tasks.stopped() ? -1 : tasks.next.fetch_add(1, std::memory_order_relaxed);
    tasks.open.store(true, std::memory_order_release);
    if (first >= 0 && first < tasks.n_tasks) run(first);
    run_next_tasks(tasks, run);
    while (poll != nullptr && !tasks.stopped() && pool.running() > 0) {
        sleep_a_millisecond();
        if (pool.running() > 0) tasks.ask(poll, context);
    }
    pool.join();
}

}  // namespace quarnel

#endif
