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

}  // namespace quarnel

#endif
