// The stable computation of the smoother, as the glue and the tests reach it.
#ifndef QUARNEL_SMOOTH_STABLE_H
#define QUARNEL_SMOOTH_STABLE_H

#include <cmath>
#include <cstdint>
#include <limits>

#include "quarnel.h"
#include "smooth/iterations.h"
#include "smooth/smooth.h"

namespace quarnel {

// The blocks of the stable computation for a bandwidth and a series of n
// samples: 2 max(8, rint(bw)) samples each, above widest_trailing_bandwidth
// 2 max(8, min(rint(bw), n)), the first starting at sample 0, so that every
// abscissa lies within about one kernel width of its origin, and, for a
// kernel wider than the series, within the series' length (an origin a
// bandwidth away from every sample would cost the fits about 1e-14 (bw /
// n)^4).
block_layout stable_blocks(double bandwidth, std::int64_t n_points);

// The blocks of a call on `bandwidth`: stable_blocks for one that the checks
// accept, one block for any other (which is then refused).
block_layout stable_layout(double bandwidth, std::int64_t n_points);

// What a host that has read the series on its way to the call (R's glue)
// spares the call: unfitted and last_maxima as smoother_call takes them (a
// host that allocates fitted for the call leaves it unwritten; one that
// has the largest |y| in *last_maxima has the exact-fit test of a call
// that ends at max_iter without reading the series again), and with
// y_finite the samples' own check for values that are not finite, which
// the host has made (the point weights are still checked).
struct stable_host {
    const double* unfitted;
    exact_maxima* last_maxima;
    bool y_finite;
};

// smooth_stable on one series, with the blocks given instead of
// stable_blocks (blocks.length >= 3, or 0 for one block; the tests move the
// boundaries with it): the series' code, or the shared refusal, with the
// report (may be null) written as smooth_stable writes it. host may be null.
int stable_series_with_blocks(int n_points, const double* y, const double* point_weights,
                              int degree, double bandwidth, double asymmetry,
                              double robust_constant, double tolerance, int max_iter,
                              double* fitted, double* weights_out, quarnel_stable_report* report,
                              quarnel_poll poll, void* poll_context, const block_layout& blocks,
                              const stable_host* host = nullptr);

// What one stable call needs once its arguments have been checked; a call
// on several series shares it.
struct stable_settings {
    std::int64_t n;
    int degree;
    double asymmetry;  // clamped to [0, 1]
    double robust_constant, tolerance;
    int max_iter;
    std::int64_t rows;  // G
    kernel_filter kernel;
    block_layout blocks;
};

// The checks of smooth_stable on its shared arguments, made before anything
// is obtained, read from the series or written: its refusal code
// (QUARNEL_LOEXP_BAD_ARGUMENT, _BAD_DEGREE, _NO_MEMORY for sizes out of
// range), or -1 with the settings.
int check_stable_call(int n_points, int degree, double bandwidth, double asymmetry,
                      double robust_constant, double tolerance, int max_iter,
                      const block_layout& blocks, stable_settings* settings);

// The doubles of one series' workspace: 8 G + 3 n, G = stable_buffer_rows.
inline std::int64_t stable_workspace_doubles(const stable_settings& s) {
    return moment_channels * s.rows + 3 * s.n;
}

// The report of no iteration, status untouched (nothing when it is null).
void clear_record(quarnel_stable_report* report);

// The report after an iteration (nothing when it is null).
void record_convergence(quarnel_stable_report* report, int done, double sum, double previous_sum);

// The start of one series once the shared checks have passed, before any
// workspace is obtained for it: the report of no iteration, then
// QUARNEL_LOEXP_NOT_FINITE, with nothing else written, when a sample or a
// given point weight is not finite (y unread with y_finite, whose caller
// has checked it), QUARNEL_LOEXP_CONVERGED for a series without samples,
// and -1 for one to smooth with run_stable. The status is the caller's to
// write.
inline int begin_stable(const stable_settings& s, const double* y, const double* point_weights,
                        quarnel_stable_report* report, bool y_finite = false) {
    clear_record(report);
    const int refused = check_series_finite(s.n, y, point_weights, y_finite);
    if (refused >= 0) return refused;
    return s.n == 0 ? QUARNEL_LOEXP_CONVERGED : -1;
}

// One series smoothed in the caller's workspace of
// stable_workspace_doubles(settings) doubles, with the monitor's stop() and
// its record() (which must call record_convergence): smooth_stable once
// begin_stable has returned -1 and its storage is obtained.
template <typename Monitor>
int run_stable(const stable_settings& s, const double* y, const double* point_weights,
               double* fitted, double* weights_out, double* workspace, Monitor& monitor,
               const double* unfitted = nullptr, exact_maxima* last_maxima = nullptr) {
    const smoother_call call = {s.n,
                                y,
                                point_weights,
                                s.degree,
                                s.asymmetry,
                                s.robust_constant,
                                s.tolerance,
                                s.max_iter,
                                fitted,
                                weights_out,
                                s.kernel.coefficients,
                                s.kernel.differences,
                                s.rows,
                                s.blocks,
                                workspace,
                                s.kernel.exact_tail ? &s.kernel.tail[0][0] : nullptr,
                                true,
                                unfitted,
                                last_maxima};
    return run_iterations(call, stable_geometry(), monitor);
}

}  // namespace quarnel

#endif
