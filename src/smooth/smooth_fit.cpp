// smooth_fit: the checks, one workspace per thread, and the series shared
// out among the threads of the core's pool as the tasks of shared_tasks
// (kernels/worker_pool.h), with its certain stop, as loexp_stable_columns
// shares out its columns.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernels/storage.h"
#include "kernels/threads.h"
#include "kernels/worker_pool.h"
#include "quarnel.h"
#include "smooth/baseline.h"

namespace quarnel {

namespace {

struct series_work {
    const quarnel_smooth_settings* settings;
    std::int64_t n;
    std::int64_t rows;
    const double* y;
    const double* point_weights;
    double* fitted;
    double* weights_out;
    quarnel_smooth_report* reports;
    shared_tasks series;  // one task a series
};

template <typename T>
T* column(T* a, std::int64_t n, int j) {
    return a ? a + n * j : nullptr;
}

// Fits series j; one not fitted to its end keeps the report of a series
// interrupted.
void fit_series(series_work* work, int j, double* workspace, const series_control& control) {
    const std::int64_t n = work->n;
    quarnel_smooth_report report;
    smooth_series(*work->settings, n, column(work->y, n, j), column(work->point_weights, n, j),
                  column(work->fitted, n, j), column(work->weights_out, n, j), &report, workspace,
                  work->rows, control);
    if (work->reports) work->reports[j] = report;
    if (report.status != QUARNEL_SMOOTH_INTERRUPTED)
        work->series.finished.fetch_add(1, std::memory_order_relaxed);
}

// A helper thread t (1 .. threads-1) of the core's pool: the call's work in
// its own workspace, once the caller has opened the gate.
struct series_helpers {
    series_work* work;
    const std::vector<storage<double>>* workspaces;
    void operator()(int t) const {
        series_work* w = work;
        double* workspace = (*workspaces)[static_cast<size_t>(t)].get();
        const series_control control = {&w->series, nullptr, nullptr};
        auto run = [&](int j) { fit_series(w, j, workspace, control); };
        run_helper_tasks(w->series, run);
    }
};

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
    work.series.n_tasks = n_series;
    work.rows = rows;
    work.y = y;
    work.point_weights = point_weights;
    work.fitted = fitted;
    work.weights_out = weights_out;
    work.reports = reports;

    series_helpers helpers = {&work, &workspaces};
    worker_pool pool;
    pool.start(static_cast<int>(workspaces.size()) - 1, helpers);

    const series_control control = {&work.series, settings->poll, settings->poll_context};
    auto run = [&](int j) { fit_series(&work, j, workspaces[0].get(), control); };
    run_caller_tasks(work.series, pool, settings->poll, settings->poll_context, run);
    if (!work.series.stopped()) return QUARNEL_SMOOTH_CONVERGED;
    // Series never begun: interrupted, untouched.
    if (reports) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int j = work.series.next.load(std::memory_order_relaxed); j < n_series; ++j)
            reports[j] = {QUARNEL_SMOOTH_INTERRUPTED, 0, 0, nan, nan, nan, nan};
    }
    return QUARNEL_SMOOTH_INTERRUPTED;
}
