// The baseline and envelope computation of smooth_fit: the weighted fit it
// repeats, the noise scale, the peak-side weights, the peak-width estimate
// and the bandwidth scan, as the entry and the tests reach them.
#ifndef QUARNEL_SMOOTH_BASELINE_H
#define QUARNEL_SMOOTH_BASELINE_H

#include <atomic>
#include <cstdint>

#include "kernels/worker_pool.h"
#include "quarnel.h"
#include "smooth/axis.h"
#include "smooth/smooth.h"

namespace quarnel {

// Whether a series' work should stop: the flag of the call's tasks that the
// caller's thread raises for everyone, and, on the caller's thread only, the
// poll (null on the helpers), asked with the series finished so far.
struct series_control {
    shared_tasks* tasks;
    quarnel_poll poll;
    void* context;

    bool operator()() const { return tasks->ask(poll, context); }
};

// The kernel, blocks and buffer rows of the stable computation at one
// bandwidth (finite, 0 to QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH), for a series
// of n samples; or, on an axis, the axis prepared for that bandwidth in its
// units (axis.h), whose fits then take the place of the stable ones.
struct fit_shape {
    std::int64_t n;
    int degree;
    kernel_filter kernel;
    block_layout blocks;
    std::int64_t rows;  // G
    const fit_axis* axis = nullptr;
};

// With an axis, prepares it (prepare_axis) for the bandwidth in its units.
fit_shape make_fit_shape(std::int64_t n, double bandwidth, int degree, fit_axis* axis = nullptr);

// Rows of the moment buffer for the widest bandwidth that a series of n
// samples can be given or chosen, 8 x that many doubles; -1 past the int
// range.
std::int64_t widest_buffer_rows(int n_points, double bandwidth);

// One weighted local-polynomial fit of y (negated when `negate`) with the
// weights w (n, >= 0), written to fitted (n): the fit that the stable
// computation's iteration makes with these weights, bit for bit, in the
// buffer of 8 shape.rows doubles. Returns 0, QUARNEL_SMOOTH_SINGULAR (fitted
// partly written) or QUARNEL_SMOOTH_INTERRUPTED when stop() said so; stop()
// is asked before the fit and every few thousand rows.
int weighted_fit(const fit_shape& shape, const double* y, bool negate, const double* w,
                 double* fitted, double* buffer, const series_control& stop);

// The noise standard deviation of y from its second differences
// d_i = (y[i+2] - y[i+1]) - (y[i+1] - y[i]) over the samples whose three
// point weights are positive (all, when point_weights is null):
// (1.4826 median |d - median d|) / sqrt(6). When that is not > 0, the
// median of the absolute first differences over 0.6745 sqrt(2); then 2^-30
// times the largest |y|; then 1. scratch: n doubles.
double noise_scale(std::int64_t n, const double* y, const double* point_weights, double* scratch);

// Which side the curve follows: +1 a lower curve (asymmetry < 0.5), -1 an
// upper one (> 0.5), 0 the middle (exactly 0.5).
inline int curve_side(double asymmetry) {
    return asymmetry < 0.5 ? 1 : (asymmetry > 0.5 ? -1 : 0);
}

// The weight factor of one residual e = y - f, with cutoff = c s: residuals
// on the followed side (e <= 0 below a lower curve, e >= 0 above an upper
// one) get 1; the others r = |e| the biweight (1 - u^2)^2 with u = r /
// cutoff, 0 from u >= 1. In the middle both sides get the biweight.
inline double peak_side_factor(double e, int side, double cutoff) {
    const double r = side > 0 ? e : (side < 0 ? -e : (e < 0.0 ? -e : e));
    if (!(r > 0.0)) return 1.0;
    const double u = r / cutoff;
    if (!(u < 1.0)) return 0.0;
    const double t = 1.0 - u * u;
    return t * t;
}

// What one series' iteration at one bandwidth did.
struct curve_fit {
    int status;          // QUARNEL_SMOOTH_CONVERGED, _MAX_ITER, _SINGULAR or _INTERRUPTED
    int iterations;      // fits completed
    double last_change;  // max |f_k - f_{k-1}| / s of the last fit; NaN before a second one
};

// The reweighting to convergence at one shape: fit 1 with the weights in w,
// fit k >= 2 with the weights of fit k - 1 (peak_side_factor times the point
// weight), until a fit moves the curve by at most tolerance s anywhere or
// max_iter fits are made. On return w holds the weights of the last fit
// made and fitted that fit (with SINGULAR, fitted holds the last fit that
// completed, NaN when none did, and w the weights of the one that failed).
// previous: n doubles of scratch.
curve_fit fit_curve(const fit_shape& shape, const double* y, const double* point_weights, int side,
                    double noise, double robust_constant, double tolerance, int max_iter, double* w,
                    double* fitted, double* previous, double* buffer, const series_control& stop);

// The peak width in samples from the data alone, by scale-space blob
// detection: for 24 kernel widths t geometric from 1 to max(2, min(n / 8,
// QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH)), rounded, duplicates dropped, the
// degree-0 fit g_t of y (of -y for an upper curve; the point weights as
// weights) and L_t(i) = -t^2 ((g[i+1] - g[i]) - (g[i] - g[i-1])), 0 at the
// ends. A sample whose largest L_t (the first t of the largest) is at an
// interior t, exceeds 5 s and is the largest over +-t samples is a blob;
// the width is the L-weighted median of the blobs' t / sqrt(2), n / 400
// when there is none. With an axis, t is in its units, the difference is
// the divided second difference in those units and the look is over +-t
// units of x. Four scratch arrays of n doubles; *fits counts the
// fits made; *strength and *count (when not null) receive the blobs' L
// summed in sample order (0 with none) and their number. Returns NaN when
// stopped.
double peak_width(std::int64_t n, const double* y, const double* point_weights, int side,
                  double noise, double* buffer, double* smoothed, double* largest, double* scale_of,
                  double* ones, const series_control& stop, int* fits, double* strength,
                  std::int64_t* count, fit_axis* axis = nullptr);

// One series: the noise scale, the peak width and the scan when the
// bandwidth is not given, the iteration at the bandwidth. Writes fitted,
// weights_out (may be null) and *report only once the work is done (all
// untouched when stopped, report->status then INTERRUPTED). The workspace
// holds 8 G + 5 n doubles, G = widest_buffer_rows(n, bandwidth). With an
// axis, the bandwidths (given, chosen and the peak width) are in its units
// and G = n.
void smooth_series(const quarnel_smooth_settings& settings, std::int64_t n, const double* y,
                   const double* point_weights, double* fitted, double* weights_out,
                   quarnel_smooth_report* report, double* workspace, std::int64_t rows,
                   const series_control& stop, fit_axis* axis = nullptr);

// smooth_fit (x null, on_axis false) and smooth_fit_axis (on_axis true; x
// checked here), as include/quarnel.h says. even_as_samples false keeps an
// even axis on the axis kernel (for the tests that compare the two).
int smooth_fit_on(const quarnel_smooth_settings* settings, int n_points, int n_series,
                  const double* x, const double* y, const double* point_weights, double* fitted,
                  double* weights_out, quarnel_smooth_report* reports, bool on_axis,
                  bool even_as_samples = true);

}  // namespace quarnel

#endif
