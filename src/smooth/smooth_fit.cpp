// smooth_fit and smooth_fit_axis: the checks, one workspace per thread, and
// the series shared out among the threads of the core's pool as the tasks of
// shared_tasks (kernels/worker_pool.h), with its certain stop, as
// smooth_stable shares out its columns.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernels/storage.h"
#include "kernels/threads.h"
#include "kernels/worker_pool.h"
#include "quarnel.h"
#include "smooth/axis.h"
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
    const double* x;      // the axis, or null for the samples' indices (an even axis too)
    double unit;          // of the axis: bandwidths in x are unit times those in units
    bool in_x;            // settings and reports in units of x: an axis was given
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
    // The series works in units of the axis; its report in x.
    quarnel_smooth_settings in_units = *work->settings;
    const bool given = in_units.bandwidth > 0.0;
    if (work->in_x && given) in_units.bandwidth = in_units.bandwidth / work->unit;
    if (!work->x) {
        smooth_series(in_units, n, column(work->y, n, j), column(work->point_weights, n, j),
                      column(work->fitted, n, j), column(work->weights_out, n, j), &report,
                      workspace, work->rows, control);
    } else {
        fit_axis axis = {
            work->x, work->unit, workspace + moment_channels * work->rows + 5 * n, 0.0, {}};
        smooth_series(in_units, n, column(work->y, n, j), column(work->point_weights, n, j),
                      column(work->fitted, n, j), column(work->weights_out, n, j), &report,
                      workspace, work->rows, control, &axis);
    }
    if (work->in_x) {
        report.bandwidth = given ? work->settings->bandwidth : report.bandwidth * work->unit;
        report.peak_width = report.peak_width * work->unit;
    }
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

// bandwidth: the settings' in samples or in units of the axis.
int check_settings(const quarnel_smooth_settings* s, double bandwidth, int n_points, int n_series,
                   const double* y, const double* point_weights, const double* fitted) {
    if (!s || n_points < 0 || n_series < 0) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    const std::int64_t size = static_cast<std::int64_t>(n_points) * n_series;
    if (size > 0 && (!y || !fitted)) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    if (s->degree < 0 || s->degree > 2) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    if (std::isinf(bandwidth) || bandwidth > QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH)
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

// x: finite (QUARNEL_SMOOTH_NOT_FINITE), strictly increasing and of a finite
// span (QUARNEL_SMOOTH_BAD_ARGUMENT); -1 when it is.
int check_axis(int n_points, const double* x) {
    for (int i = 0; i < n_points; ++i)
        if (!std::isfinite(x[i])) return QUARNEL_SMOOTH_NOT_FINITE;
    for (int i = 1; i < n_points; ++i)
        if (!(x[i] > x[i - 1])) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    if (!std::isfinite(x[n_points - 1] - x[0])) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    return -1;
}

// The spacing of x (n_points >= 2, strictly increasing, of a finite span)
// when every x[i] lies within 1e-9 of it of x[0] + i spacing, the even grid
// from x[0] to x[n_points - 1]; 0 when x is not even. The margin takes in
// the rounding of an axis made as start + i step, which is a few units in
// the last place of x: on a grid offset from 0 by many spacings that is many
// units of the spacing's last place.
double even_spacing(int n_points, const double* x) {
    const double spacing = (x[n_points - 1] - x[0]) / (n_points - 1);
    for (int i = 1; i < n_points - 1; ++i)
        if (!(std::fabs(x[i] - (x[0] + i * spacing)) <= 1e-9 * spacing)) return 0.0;
    return spacing;
}

}  // namespace

int smooth_fit_on(const quarnel_smooth_settings* settings, int n_points, int n_series,
                  const double* x, const double* y, const double* point_weights, double* fitted,
                  double* weights_out, quarnel_smooth_report* reports, bool on_axis,
                  bool even_as_samples) {
    if (!settings) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    double unit = 1.0;
    const bool in_x = on_axis;
    if (on_axis && n_points > 0) {
        const int refused_axis = check_axis(n_points, x);
        if (refused_axis >= 0) return refused_axis;
        auto scratch = allocate_array<double>(n_points);
        if (!scratch) return QUARNEL_SMOOTH_NO_MEMORY;
        unit = axis_unit(n_points, x, scratch.get());
        // An even axis is the samples' own, its spacing the unit: the fit in
        // samples, which the axis kernel reproduces only to rounding.
        const double spacing = n_points > 1 && even_as_samples ? even_spacing(n_points, x) : 0.0;
        if (spacing > 0.0) {
            unit = spacing;
            on_axis = false;
        }
    }
    const double bandwidth =
        in_x && settings->bandwidth > 0.0 ? settings->bandwidth / unit : settings->bandwidth;
    const int refused =
        check_settings(settings, bandwidth, n_points, n_series, y, point_weights, fitted);
    if (refused >= 0) return refused;
    if (n_series == 0 || n_points == 0) {
        // Nothing to fit: every series settled at once, with no fit.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (reports)
            for (int j = 0; j < n_series; ++j)
                reports[j] = {QUARNEL_SMOOTH_CONVERGED, 0, 0, nan, nan, nan, nan};
        return QUARNEL_SMOOTH_CONVERGED;
    }
    // On an axis: a row a sample, and the recursion coefficients, 3 n doubles.
    const std::int64_t rows =
        on_axis ? n_points : widest_buffer_rows(n_points, bandwidth);
    if (rows < 0) return QUARNEL_SMOOTH_NO_MEMORY;
    const std::int64_t doubles =
        moment_channels * rows + (on_axis ? 8 : 5) * static_cast<std::int64_t>(n_points);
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
    work.x = on_axis ? x : nullptr;
    work.unit = unit;
    work.in_x = in_x;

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

}  // namespace quarnel

extern "C" int smooth_fit(const quarnel_smooth_settings* settings, int n_points, int n_series,
                          const double* y, const double* point_weights, double* fitted,
                          double* weights_out, quarnel_smooth_report* reports) {
    return quarnel::smooth_fit_on(settings, n_points, n_series, nullptr, y, point_weights, fitted,
                                  weights_out, reports, false);
}
