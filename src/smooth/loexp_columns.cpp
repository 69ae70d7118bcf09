// The stable smoother's entry, smooth_stable: one series goes to
// loexp_stable.cpp, the columns of a matrix to a pool of threads here.
//
// Every column is one series of the stable computation, in a workspace that
// belongs to the thread that smooths it: the threads take the next column
// from a shared counter, so the columns are shared out as they come, and
// each column's bits are those of the series alone whatever thread smooths
// it and however many there are. The caller's thread smooths columns too and
// is the only one that polls: when the poll says stop, it raises a flag that
// every thread reads before it takes a column and where one series would
// poll (before every iteration and every few thousand rows), so that all of
// them stop within a few thousand rows. The poll is asked once before any
// column is begun: the helpers wait for that answer, and the caller takes
// the first column before they may take any, so that a stop asked on the
// first call begins no column and the poll is asked through at least one
// column's iterations however the threads are scheduled. The threads come
// from the core's worker pool and are joined within the call; a thread or a
// workspace that cannot be had leaves fewer threads.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kernels/storage.h"
#include "kernels/threads.h"
#include "kernels/worker_pool.h"
#include "quarnel.h"
#include "smooth/stable.h"

namespace quarnel {

namespace {

// What the threads of one call share.
struct column_work {
    const stable_settings* settings;
    const double* y;
    const double* point_weights;
    double* fitted;
    double* weights_out;
    quarnel_stable_report* reports;  // may be null
    shared_tasks columns;            // one task a column
};

// A helper thread's monitor: stops when the flag is raised.
struct column_monitor {
    column_work* work;
    quarnel_stable_report* report;
    bool stop(int) const { return work->columns.stopped(); }
    void phase(smoother_phase) const {}
    void record(int done, double sum, double previous_sum) const {
        record_convergence(report, done, sum, previous_sum);
    }
};

// The caller's monitor: asks the poll, and raises the flag for the others.
struct polling_monitor {
    column_work* work;
    quarnel_stable_report* report;
    quarnel_poll poll;
    void* context;
    bool stop(int) const { return work->columns.ask(poll, context); }
    void phase(smoother_phase) const {}
    void record(int done, double sum, double previous_sum) const {
        record_convergence(report, done, sum, previous_sum);
    }
};

// Column j's arrays; null stays null.
inline const double* column_of(const double* a, std::int64_t n, int j) {
    return a ? a + n * j : nullptr;
}
inline double* column_of(double* a, std::int64_t n, int j) {
    return a ? a + n * j : nullptr;
}

// Smooths column j; a column not smoothed to its end keeps the status
// QUARNEL_LOEXP_INTERRUPTED that the call put in its report.
template <typename MakeMonitor>
void smooth_column(column_work* work, int j, double* workspace, MakeMonitor& make_monitor) {
    const std::int64_t n = work->settings->n;
    quarnel_stable_report* report = work->reports ? work->reports + j : nullptr;
    const double* y = column_of(work->y, n, j);
    const double* point_weights = column_of(work->point_weights, n, j);
    int code = begin_stable(*work->settings, y, point_weights, report);
    if (code < 0) {
        auto monitor = make_monitor(report);
        code = run_stable(*work->settings, y, point_weights, column_of(work->fitted, n, j),
                          column_of(work->weights_out, n, j), workspace, monitor);
    }
    if (report) report->status = code;
    if (code != QUARNEL_LOEXP_INTERRUPTED)
        work->columns.finished.fetch_add(1, std::memory_order_relaxed);
}

// A helper thread t (1 .. threads-1) of the core's pool: the call's work in
// its own workspace.
struct column_helpers {
    column_work* work;
    const std::vector<storage<double>>* workspaces;
    void operator()(int t) const {
        column_work* w = work;
        double* workspace = (*workspaces)[static_cast<size_t>(t)].get();
        auto make_monitor = [w](quarnel_stable_report* report) {
            return column_monitor{w, report};
        };
        auto run = [&](int j) { smooth_column(w, j, workspace, make_monitor); };
        run_helper_tasks(w->columns, run);
    }
};

// smooth_stable on n_series >= 2 series, on threads, once the shared
// arguments are checked (settings) and the preliminary refusals made.
int stable_columns(const stable_settings& settings, int n_series, const double* y,
                   const double* point_weights, double* fitted, double* weights_out,
                   quarnel_stable_report* reports, int n_threads, quarnel_poll poll,
                   void* poll_context) {
    const int wanted = n_threads < 1 ? 1 : (n_threads < n_series ? n_threads : n_series);

    // One workspace per thread; fewer threads when they run out.
    const std::int64_t doubles = stable_workspace_doubles(settings);
    std::vector<storage<double>> workspaces;
    try {
        workspaces.reserve(static_cast<size_t>(wanted));
    } catch (...) {
        return QUARNEL_LOEXP_NO_MEMORY;
    }
    for (int t = 0; t < wanted; ++t) {
        auto w = allocate_array<double>(doubles);
        if (!w) break;
        workspaces.push_back(std::move(w));
    }
    if (workspaces.empty()) return QUARNEL_LOEXP_NO_MEMORY;

    // Every report as that of a series not begun, until its series is.
    if (reports) {
        for (int j = 0; j < n_series; ++j) {
            clear_record(reports + j);
            reports[j].status = QUARNEL_LOEXP_INTERRUPTED;
        }
    }
    column_work work;
    work.settings = &settings;
    work.columns.n_tasks = n_series;
    work.y = y;
    work.point_weights = point_weights;
    work.fitted = fitted;
    work.weights_out = weights_out;
    work.reports = reports;

    column_helpers helpers = {&work, &workspaces};
    worker_pool pool;
    pool.start(static_cast<int>(workspaces.size()) - 1, helpers);

    auto make_monitor = [&](quarnel_stable_report* report) {
        return polling_monitor{&work, report, poll, poll_context};
    };
    auto run = [&](int j) { smooth_column(&work, j, workspaces[0].get(), make_monitor); };
    run_caller_tasks(work.columns, pool, poll, poll_context, run);
    if (work.columns.stopped()) return QUARNEL_LOEXP_INTERRUPTED;
    return QUARNEL_LOEXP_CONVERGED;
}

}  // namespace

}  // namespace quarnel

extern "C" {

int smooth_stable(const quarnel_stable_settings* settings, int n_points, int n_series,
                  const double* y, const double* point_weights, double* fitted, double* weights_out,
                  quarnel_stable_report* reports) {
    if (!settings || n_series < 0 || !std::isfinite(settings->bandwidth) ||
        settings->bandwidth < 0.0)
        return QUARNEL_LOEXP_BAD_ARGUMENT;
    const quarnel_stable_settings& s = *settings;
    const quarnel::block_layout blocks = quarnel::stable_layout(s.bandwidth, n_points);
    if (n_series == 1) {
        // One series polls with its iterations (a bar of them in R).
        const int code = quarnel::stable_series_with_blocks(
            n_points, y, point_weights, s.degree, s.bandwidth, s.asymmetry, s.robust_constant,
            s.tolerance, s.max_iter, fitted, weights_out, reports, s.poll, s.poll_context, blocks);
        if (code == QUARNEL_LOEXP_BAD_DEGREE || code == QUARNEL_LOEXP_BAD_ARGUMENT ||
            code == QUARNEL_LOEXP_NO_MEMORY || code == QUARNEL_LOEXP_INTERRUPTED)
            return code;
        return QUARNEL_LOEXP_CONVERGED;
    }
    quarnel::stable_settings checked;
    const int refused =
        quarnel::check_stable_call(n_points, s.degree, s.bandwidth, s.asymmetry, s.robust_constant,
                                   s.tolerance, s.max_iter, blocks, &checked);
    if (refused >= 0) return refused;
    if (n_series == 0) return QUARNEL_LOEXP_CONVERGED;
    return quarnel::stable_columns(checked, n_series, y, point_weights, fitted, weights_out,
                                   reports, s.n_threads, s.poll, s.poll_context);
}

}  // extern "C"
