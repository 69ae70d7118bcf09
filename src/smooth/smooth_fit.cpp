// smooth_fit: the checks, one workspace per thread, and the series shared
// out among the threads by a counter. The pool is that of
// loexp_stable_columns (the same thread primitives, one workspace per
// thread, the caller's thread the only one that polls); its series work is
// smooth_series instead of the stable iteration.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernels/storage.h"
#include "kernels/threads.h"
#include "quarnel.h"
#include "smooth/baseline.h"

namespace quarnel {

namespace {

struct series_work {
    const quarnel_smooth_settings* settings;
    std::int64_t n;
    int n_series;
    std::int64_t rows;
    const double* y;
    const double* point_weights;
    double* fitted;
    double* weights_out;
    quarnel_smooth_report* reports;
    std::atomic<int> next_series{0};
    std::atomic<int> finished{0};
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
};

template <typename T>
T* column(T* a, std::int64_t n, int j) {
    return a ? a + n * j : nullptr;
}

void run_series(series_work* work, double* workspace, const series_control& control) {
    const std::int64_t n = work->n;
    for (;;) {
        if (work->stop.load(std::memory_order_relaxed)) return;
        const int j = work->next_series.fetch_add(1, std::memory_order_relaxed);
        if (j >= work->n_series) return;
        quarnel_smooth_report report;
        smooth_series(*work->settings, n, column(work->y, n, j), column(work->point_weights, n, j),
                      column(work->fitted, n, j), column(work->weights_out, n, j), &report,
                      workspace, work->rows, control);
        if (work->reports) work->reports[j] = report;
        if (report.status != QUARNEL_SMOOTH_INTERRUPTED)
            work->finished.fetch_add(1, std::memory_order_relaxed);
    }
}

struct helper_task {
    series_work* work;
    double* workspace;
};

void helper(void* argument) {
    const helper_task* task = static_cast<const helper_task*>(argument);
    series_work* work = task->work;
    const series_control control = {&work->stop, nullptr, nullptr, &work->finished, work->n_series};
    run_series(work, task->workspace, control);
    work->running.fetch_sub(1, std::memory_order_release);
}

constexpr int sleeps_between_polls = 20;

int check_settings(const quarnel_smooth_settings* s, int n_points, int n_series, const double* y,
                   const double* point_weights, const double* fitted) {
    if (!s || n_points < 0 || n_series < 0) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    const std::int64_t size = static_cast<std::int64_t>(n_points) * n_series;
    if (size > 0 && (!y || !fitted)) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    if (s->degree < 0 || s->degree > 2) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    if (std::isinf(s->bandwidth) || s->bandwidth > QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH)
        return QUARNEL_SMOOTH_BAD_ARGUMENT;
    if (!(s->asymmetry >= 0.0 && s->asymmetry <= 1.0)) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    if (!(s->robust_constant > 0.0) || std::isinf(s->robust_constant))
        return QUARNEL_SMOOTH_BAD_ARGUMENT;
    if (!(s->tolerance >= 0.0) || s->max_iter < 1) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    for (std::int64_t i = 0; i < size; ++i)
        if (!std::isfinite(y[i])) return QUARNEL_SMOOTH_NOT_FINITE;
    if (point_weights) {
        for (std::int64_t i = 0; i < size; ++i)
            if (!std::isfinite(point_weights[i])) return QUARNEL_SMOOTH_NOT_FINITE;
        for (std::int64_t i = 0; i < size; ++i)
            if (point_weights[i] < 0.0) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    }
    return -1;
}

}  // namespace

}  // namespace quarnel

extern "C" int smooth_fit(const quarnel_smooth_settings* settings, int n_points, int n_series,
                          const double* y, const double* point_weights, double* fitted,
                          double* weights_out, quarnel_smooth_report* reports) {
    using namespace quarnel;
    const int refused = check_settings(settings, n_points, n_series, y, point_weights, fitted);
    if (refused >= 0) return refused;
    if (n_series == 0 || n_points == 0) {
        // Nothing to fit: every series settled at once, with no fit.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (reports)
            for (int j = 0; j < n_series; ++j)
                reports[j] = {QUARNEL_SMOOTH_CONVERGED, 0, 0, nan, nan, nan, nan};
        return QUARNEL_SMOOTH_CONVERGED;
    }
    const std::int64_t rows = widest_buffer_rows(n_points, settings->bandwidth);
    if (rows < 0) return QUARNEL_SMOOTH_NO_MEMORY;
    const std::int64_t doubles = moment_channels * rows + 5 * static_cast<std::int64_t>(n_points);
    if (doubles > INT32_MAX) return QUARNEL_SMOOTH_NO_MEMORY;
    const int wanted = settings->n_threads < 1
                           ? 1
                           : (settings->n_threads < n_series ? settings->n_threads : n_series);
    std::vector<storage<double>> workspaces;
    try {
        workspaces.reserve(static_cast<size_t>(wanted));
    } catch (...) {
        return QUARNEL_SMOOTH_NO_MEMORY;
    }
    for (int t = 0; t < wanted; ++t) {
        auto w = allocate_array<double>(doubles);
        if (!w) break;
        workspaces.push_back(std::move(w));
    }
    if (workspaces.empty()) return QUARNEL_SMOOTH_NO_MEMORY;

    series_work work;
    work.settings = settings;
    work.n = n_points;
    work.n_series = n_series;
    work.rows = rows;
    work.y = y;
    work.point_weights = point_weights;
    work.fitted = fitted;
    work.weights_out = weights_out;
    work.reports = reports;

    std::vector<helper_task> tasks;
    std::vector<core_thread> threads;
    try {
        tasks.reserve(workspaces.size());
        threads.resize(workspaces.size());
    } catch (...) {
        workspaces.resize(1);
    }
    size_t started = 0;
    for (size_t t = 1; t < workspaces.size(); ++t) {
        tasks.push_back({&work, workspaces[t].get()});
        work.running.fetch_add(1, std::memory_order_relaxed);
        if (!start_thread(threads[started], helper, &tasks.back())) {
            work.running.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
        ++started;
    }
    const series_control control = {&work.stop, settings->poll, settings->poll_context,
                                    &work.finished, n_series};
    run_series(&work, workspaces[0].get(), control);
    if (settings->poll != nullptr) {
        for (int sleeps = 0; work.running.load(std::memory_order_acquire) > 0; ++sleeps) {
            if (work.stop.load(std::memory_order_relaxed)) break;
            if (sleeps % sleeps_between_polls == sleeps_between_polls - 1 &&
                settings->poll(settings->poll_context,
                               work.finished.load(std::memory_order_relaxed), n_series) != 0)
                work.stop.store(true, std::memory_order_relaxed);
            sleep_a_millisecond();
        }
    }
    for (size_t t = 0; t < started; ++t) join_thread(threads[t]);
    if (!work.stop.load(std::memory_order_relaxed)) return QUARNEL_SMOOTH_CONVERGED;
    // Series never begun: interrupted, untouched.
    if (reports) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int j = work.next_series.load(std::memory_order_relaxed); j < n_series; ++j)
            reports[j] = {QUARNEL_SMOOTH_INTERRUPTED, 0, 0, nan, nan, nan, nan};
    }
    return QUARNEL_SMOOTH_INTERRUPTED;
}
