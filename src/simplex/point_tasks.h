// Steps between the passes shared out as tasks over the points: task j of
// n rows covers rows j pass_block .. (j + 1) pass_block - 1 (the last one
// possibly short), whatever the number of threads. Each task writes only
// its own outputs, and what tasks add up together are counts (exact in any
// order), so the bits never depend on how many threads run them.
#ifndef QUARNEL_POINT_TASKS_H
#define QUARNEL_POINT_TASKS_H

#include <atomic>
#include <cstdint>

#include "simplex/pass_threads.h"

namespace quarnel {

// Runs task(j) for j = 0 .. n_tasks - 1 on up to `threads` workers, handed
// out by a counter. Never throws.
template <typename Task>
void run_tasks(int threads, int n_tasks, const Task& task) noexcept {
    std::atomic<int> next{0};
    auto worker = [&](int) {
        for (int j; (j = next.fetch_add(1, std::memory_order_relaxed)) < n_tasks;) task(j);
    };
    const int workers = threads < n_tasks ? threads : n_tasks;
    run_workers(workers < 1 ? 1 : workers, worker);
}

// The rows of task j when n rows go in tasks of pass_block rows: first to
// last - 1.
struct row_range {
    int first, last;
};
inline row_range task_rows(int n, int j) {
    const int first = j * pass_block;
    return {first, n - first < pass_block ? n : first + pass_block};
}

// task(rows) for the row ranges of n rows (pass_blocks(n) tasks) on up to
// `threads` workers.
template <typename Task>
void run_row_tasks(int threads, int n, const Task& task) noexcept {
    run_tasks(threads, pass_blocks(n), [&](int j) { task(task_rows(n, j)); });
}

// The sum over the row tasks of count(rows) (an int each), on up to
// `threads` workers.
template <typename Count>
std::int64_t count_row_tasks(int threads, int n, const Count& count) noexcept {
    std::atomic<std::int64_t> total{0};
    run_row_tasks(threads, n,
                  [&](row_range rows) { total.fetch_add(count(rows), std::memory_order_relaxed); });
    return total.load(std::memory_order_relaxed);
}

}  // namespace quarnel

#endif
