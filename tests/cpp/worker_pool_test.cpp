// The core's worker pool: every helper runs its own index once, the count
// of those still running falls to zero, and join leaves the pool ready to
// start again. No verdict depends on timing: the helpers are held at a gate
// that the test opens.
#include "kernels/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

struct gated_task {
    std::atomic<bool> open{false};
    std::vector<std::atomic<int>>* runs;
    void operator()(int t) {
        while (!open.load(std::memory_order_acquire)) quarnel::yield_thread();
        (*runs)[static_cast<size_t>(t)].fetch_add(1, std::memory_order_relaxed);
    }
};

TEST(WorkerPool, EveryHelperRunsItsIndexOnceAndIsJoined) {
    for (int helpers : {0, 1, 3, 7}) {
        SCOPED_TRACE(helpers);
        std::vector<std::atomic<int>> runs(8);
        gated_task task;
        task.runs = &runs;
        quarnel::worker_pool pool;
        const int started = pool.start(helpers, task);
        ASSERT_LE(started, helpers);
        ASSERT_GE(started, 0);
        // Held at the gate: all started helpers are still running.
        EXPECT_EQ(pool.running(), started);
        task.open.store(true, std::memory_order_release);
        pool.join();
        EXPECT_EQ(pool.running(), 0);
        // Worker 0 is the caller's: the pool never runs it.
        EXPECT_EQ(runs[0].load(), 0);
        for (int t = 1; t <= 7; ++t) EXPECT_EQ(runs[t].load(), t <= started ? 1 : 0) << t;
    }
}

TEST(WorkerPool, StartsAgainAfterJoin) {
    std::vector<std::atomic<int>> runs(3);
    gated_task task;
    task.runs = &runs;
    task.open.store(true);
    quarnel::worker_pool pool;
    const int first = pool.start(2, task);
    pool.join();
    const int second = pool.start(2, task);
    pool.join();
    for (int t = 1; t <= 2; ++t)
        EXPECT_EQ(runs[t].load(), (t <= first ? 1 : 0) + (t <= second ? 1 : 0)) << t;
}

}  // namespace
