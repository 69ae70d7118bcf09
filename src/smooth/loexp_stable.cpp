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

// The caller's poll, and the convergence record in the caller's array.
struct stable_monitor {
    quarnel_poll poll;
    void* context;
    int total;
    double* convergence;  // may be null

    bool stop(int done) const { return poll != nullptr && poll(context, done, total) != 0; }
    void phase(smoother_phase) const {}
    void record(int done, double sum, double previous_sum) const {
        record_convergence(convergence, done, sum, previous_sum);
    }
};

}  // namespace

void record_convergence(double* convergence, int done, double sum, double previous_sum) {
    if (!convergence) return;
    convergence[0] = static_cast<double>(done);
    convergence[1] = sum;
    double* changes = convergence + 2;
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

int loexp_stable_with_blocks(int n_points, const double* y, const double* point_weights, int degree,
                             double bandwidth, double asymmetry, double robust_constant,
                             double tolerance, int max_iter, double* fitted, double* weights_out,
                             double* convergence, quarnel_poll poll, void* poll_context,
                             const block_layout& blocks, const stable_host* host) {
    stable_settings settings;
    const int refused = check_stable_call(n_points, degree, bandwidth, asymmetry, robust_constant,
                                          tolerance, max_iter, blocks, &settings);
    if (refused >= 0) return refused;
    const int begun = begin_stable(settings, y, point_weights, convergence, host && host->y_finite);
    if (begun >= 0) return begun;
    auto workspace = allocate_array<double>(stable_workspace_doubles(settings));
    if (!workspace) return QUARNEL_LOEXP_NO_MEMORY;
    stable_monitor monitor = {poll, poll_context, max_iter, convergence};
    return run_stable(settings, y, point_weights, fitted, weights_out, workspace.get(), monitor,
                      host ? host->unfitted : nullptr, host ? host->last_maxima : nullptr);
}

int call_loexp_stable_polled(int* int_params, const double* double_params, const double* y,
                             const double* point_weights, double* fitted, double* weights_out,
                             double* convergence, quarnel_poll poll, void* poll_context) {
    const int code = loexp_stable_with_blocks(
        int_params[1], y, point_weights, int_params[2], double_params[0], double_params[1],
        double_params[2], double_params[3], int_params[3], fitted, weights_out, convergence, poll,
        poll_context, stable_layout(double_params[0], int_params[1]));
    int_params[0] = code;
    return code;
}

}  // namespace quarnel

extern "C" {

int loexp_stable(int n_points, const double* y, const double* point_weights, int degree,
                 double bandwidth, double asymmetry, double robust_constant, double tolerance,
                 int max_iter, double* fitted, double* weights_out, double* convergence,
                 quarnel_poll poll, void* poll_context) {
    return quarnel::loexp_stable_with_blocks(n_points, y, point_weights, degree, bandwidth,
                                             asymmetry, robust_constant, tolerance, max_iter,
                                             fitted, weights_out, convergence, poll, poll_context,
                                             quarnel::stable_layout(bandwidth, n_points));
}

int call_loexp_stable(int* int_params, const double* double_params, const double* y,
                      const double* point_weights, double* fitted, double* weights_out,
                      double* convergence) {
    return quarnel::call_loexp_stable_polled(int_params, double_params, y, point_weights, fitted,
                                             weights_out, convergence, nullptr, nullptr);
}

}  // extern "C"
