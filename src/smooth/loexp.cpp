// Asymmetric local polynomial smoother, the classic computation.
//
// Every iteration writes eight weighted moments of each sample, about the
// fixed abscissae (j 4/n) - 2, into the moment buffer, smooths them all at
// once with the recursive filter, solves each sample's local constant, linear
// or quadratic fit in closed form from its own row, and reweights the samples
// with asymmetric Tukey biweights whose cut-offs come from the weighted
// medians of the negative and non-negative residual sizes. Cost per
// iteration: linear in the rows of the buffer, whatever the bandwidth. One
// allocation per call.
#include <cstdint>

#include "kernels/storage.h"
#include "quarnel.h"
#include "smooth/classic.h"
#include "smooth/iterations.h"
#include "smooth/smooth.h"

namespace quarnel {

namespace {

// No poll, no record.
struct classic_monitor {
    void phase(smoother_phase) const {}
    bool stop(int) const { return false; }
    void record(int, double, double) const {}
};

}  // namespace

int loexp_run(int n_points, const double* y, const double* point_weights, int degree,
              double bandwidth, double asymmetry, double robust_constant, double tolerance,
              int max_iter, double* fitted, double* weights_out) {
    std::int64_t rows = 0;
    int refused = check_smoother_numbers(asymmetry, robust_constant, tolerance);
    if (refused < 0) refused = check_smoother_call(n_points, bandwidth, degree, max_iter, &rows);
    if (refused >= 0) return refused;
    if (n_points == 0) return QUARNEL_LOEXP_CONVERGED;  // nothing to fit
    const std::int64_t n = n_points;
    refused = check_series_finite(n, y, point_weights);
    if (refused >= 0) return refused;
    auto workspace = allocate_array<double>(moment_channels * rows + 3 * n);
    if (!workspace) return QUARNEL_LOEXP_NO_MEMORY;

    if (asymmetry < 0.0) asymmetry = 0.0;
    if (asymmetry > 1.0) asymmetry = 1.0;
    const smoother_call call = {n,
                                y,
                                point_weights,
                                degree,
                                asymmetry,
                                robust_constant,
                                tolerance,
                                max_iter,
                                fitted,
                                weights_out,
                                filter_coefficients[filter_row(bandwidth)],
                                false,
                                rows,
                                single_block,
                                workspace.get(),
                                nullptr};
    const classic_geometry geometry = {4.0 / static_cast<double>(n_points)};
    classic_monitor monitor;
    return run_iterations(call, geometry, monitor);
}

}  // namespace quarnel
