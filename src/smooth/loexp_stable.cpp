// Asymmetric local polynomial smoother, the stable computation: the
// iterations, weights, medians, cut-offs, convergence test and result codes
// of the classic one, with two differences.
//
// Moments about local origins. The rows are cut into blocks of about two
// kernel widths; every sample's moments are taken with its abscissa in
// samples from its block's origin, and the filter's state is carried across
// each boundary by the exact change of origin of the moments (shift_moments),
// in a small local array, so that every row of the buffer stays about its own
// block's origin. Each fit is solved after moving its moments to the sample
// itself. The moments then never grow past a few kernel widths to the fourth
// power, whatever the length of the series, and the closed-form quadratic
// keeps its precision where the fixed abscissae of the classic computation
// lose it as about 1e-16 (n / bandwidth)^6.
//
// Kernels of any width up to QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH: the table's
// rows up to a bandwidth of 283.5, the same design computed at run time above
// it (wide_kernel.cpp), whose recursion runs in the difference form so that
// it keeps its precision as the poles approach 1. Above a bandwidth of 10000
// the run after the data is the exact endless one (kernel_filter::tail), so
// that the buffer grows with the series and not with the width.
//
// Cost per iteration: linear in the rows of the buffer, whatever the
// bandwidth; the boundaries add three row conversions per block and pass.
// One allocation per call.
#include <cmath>
#include <cstdint>
#include <limits>

#include "kernels/storage.h"
#include "quarnel.h"
#include "smooth/iterations.h"
#include "smooth/smooth.h"
#include "smooth/stable.h"

namespace quarnel {

namespace {

// The caller's poll, and the report of the caller's series.
struct stable_monitor {
    quarnel_poll poll;
    void* context;
    int total;
    quarnel_stable_report* report;  // may be null

    bool stop(int done) const { return poll != nullptr && poll(context, done, total) != 0; }
    void phase(smoother_phase) const {}
    void record(int done, double sum, double previous_sum) const {
        record_convergence(report, done, sum, previous_sum);
    }
};

}  // namespace

void clear_record(quarnel_stable_report* report) {
    if (!report) return;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    report->iterations = 0;
    report->sum = nan;
    for (double& change : report->last_changes) change = nan;
}

void record_convergence(quarnel_stable_report* report, int done, double sum, double previous_sum) {
    if (!report) return;
    report->iterations = done;
    report->sum = sum;
    double* changes = report->last_changes;
    for (int i = QUARNEL_LOEXP_CONVERGENCE_HISTORY - 1; i > 0; --i) changes[i] = changes[i - 1];
    changes[0] = done >= 2 ? (2.0 * (sum - previous_sum)) / std::fabs(previous_sum + sum)
                           : std::numeric_limits<double>::quiet_NaN();
}

block_layout stable_blocks(double bandwidth, std::int64_t n_points) {
    double width = std::nearbyint(bandwidth);
    if (bandwidth > widest_trailing_bandwidth && width > static_cast<double>(n_points))
        width = static_cast<double>(n_points);
    width = std::fmax(8.0, width);
    const std::int64_t length = 2 * static_cast<std::int64_t>(width);
    return {length, length};
}

block_layout stable_layout(double bandwidth, std::int64_t n_points) {
    return std::isfinite(bandwidth) && bandwidth >= 0.0 &&
                   bandwidth <= QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH
               ? stable_blocks(bandwidth, n_points)
               : single_block;
}

int check_stable_call(int n_points, int degree, double bandwidth, double asymmetry,
                      double robust_constant, double tolerance, int max_iter,
                      const block_layout& blocks, stable_settings* settings) {
    if (bandwidth > QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH) return QUARNEL_LOEXP_BAD_ARGUMENT;
    std::int64_t rows = 0;
    int refused = check_smoother_numbers(asymmetry, robust_constant, tolerance);
    if (refused < 0)
        refused = check_smoother_call(n_points, bandwidth, degree, max_iter, &rows, true);
    if (refused >= 0) return refused;
    if (asymmetry < 0.0) asymmetry = 0.0;
    if (asymmetry > 1.0) asymmetry = 1.0;
    *settings = {n_points,  degree,   asymmetry, robust_constant,
                 tolerance, max_iter, rows,      stable_kernel(bandwidth, degree),
                 blocks};
    return -1;
}

int stable_series_with_blocks(int n_points, const double* y, const double* point_weights,
                              int degree, double bandwidth, double asymmetry,
                              double robust_constant, double tolerance, int max_iter,
                              double* fitted, double* weights_out, quarnel_stable_report* report,
                              quarnel_poll poll, void* poll_context, const block_layout& blocks,
                              const stable_host* host) {
    stable_settings settings;
    const int refused = check_stable_call(n_points, degree, bandwidth, asymmetry, robust_constant,
                                          tolerance, max_iter, blocks, &settings);
    if (refused >= 0) return refused;
    // The report is written only once the workspace is had: a call refused
    // for want of it writes nothing.
    int code = begin_stable(settings, y, point_weights, nullptr, host && host->y_finite);
    if (code < 0) {
        auto workspace = allocate_array<double>(stable_workspace_doubles(settings));
        if (!workspace) return QUARNEL_LOEXP_NO_MEMORY;
        clear_record(report);
        stable_monitor monitor = {poll, poll_context, max_iter, report};
        code = run_stable(settings, y, point_weights, fitted, weights_out, workspace.get(),
                          monitor, host ? host->unfitted : nullptr,
                          host ? host->last_maxima : nullptr);
    } else {
        clear_record(report);
    }
    if (report) report->status = code;
    return code;
}

}  // namespace quarnel
