/*
 * Runs one task on several helper threads, each started from a slot that must outlive it, hence
 * the join before slots are replaced.
 */
#include "kernels/worker_pool.h"

namespace quarnel {

void worker_pool::helper_entry(void* slot) noexcept {
    helper_slot* own = static_cast<helper_slot*>(slot);
    own->run(own->task, own->t);
    // Pairs with the acquire load in running(): a caller that reads 0 sees the helpers' writes.
    own->pool->running_.fetch_sub(1, std::memory_order_release);
}

int worker_pool::start_helpers(int helpers, void (*run)(void*, int), void* task) noexcept {
    join();
    if (helpers < 1) return 0;
    slots_ = allocate_array<helper_slot>(helpers);
    if (!slots_) return 0;
    for (; started_ < helpers; ++started_) {
        helper_slot& slot = slots_[started_];
        slot.pool = this;
        slot.run = run;
        slot.task = task;
        slot.t = started_ + 1;
        // Counted before the start, as a quick helper may subtract before start_thread returns.
        running_.fetch_add(1, std::memory_order_relaxed);
        if (!start_thread(slot.thread, helper_entry, &slot)) {
            running_.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
    }
    return started_;
}

void worker_pool::join() noexcept {
    for (int t = 0; t < started_; ++t) join_thread(slots_[t].thread);
    // A repeated join, as from the destructor, then waits for nothing.
    started_ = 0;
}

}  // namespace quarnel
