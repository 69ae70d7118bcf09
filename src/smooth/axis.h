// The smoother on an axis: samples at positions x (strictly increasing), the
// kernel and the local polynomials in units of x.
//
// The kernel is the forward-backward kernel of the stable computation's
// kernel for a bandwidth in samples, B^2 / (A(z) A(1/z)), written as the
// two-sided sum of its modes K[m] = sum_k r_k p_k^|m| over the poles p_k of
// 1 / A (one real pole and a conjugate pair, or three real poles) and
// continued to real offsets: K(t) = sum_k r_k p_k^(|t| / unit). Each mode's
// sum over the samples is a causal part and an anti-causal part, each a
// first-order recursion whose coefficient is p_k^(dx / unit) for the local
// spacing dx (a pair's as a 2x2 real rotation), so the kernel is exact on
// any spacing and on an even grid of spacing `unit` takes the values of the
// even-grid kernel. Cost per fit: linear in n, whatever the bandwidth.
#ifndef QUARNEL_SMOOTH_AXIS_H
#define QUARNEL_SMOOTH_AXIS_H

#include <cstdint>

namespace quarnel {

struct fit_shape;
struct series_control;

// The modes of the kernel of a bandwidth in samples (finite, >= 0): the
// stable computation's kernel for it (its table row, or the designed kernel
// above the table), exactly as the difference form's coefficients give it.
struct axis_modes {
    int n_real;              // real modes, 1 or 3
    bool pair;               // one conjugate pair besides one real mode
    double residue[3];       // r of the real modes
    double log_pole[3];      // ln p of the real modes (-inf for the identity's p = 0)
    double pair_residue[2];  // r of the pair's mode with Im p > 0 (re, im)
    double pair_log[2];      // ln p of that mode (ln |p|, arg p)
};

axis_modes make_axis_modes(double bandwidth_samples);

// The axis of a call: positions, the unit of the bandwidth in x (the median
// spacing; 1 for fewer than two samples), and a thread's scratch for the
// recursion coefficients of one bandwidth (3 n doubles).
struct fit_axis {
    const double* x;
    double unit;
    double* coefficients;
    double block_length;  // in x units, of the bandwidth prepared
    axis_modes modes;
};

// The median of the n - 1 spacings of x (n >= 2), 1 for n < 2. scratch:
// n doubles.
double axis_unit(std::int64_t n, const double* x, double* scratch);

// Prepares the axis for a bandwidth in units (bandwidth in x / unit): the
// modes, the coefficients p_k^((x_i - x_(i-1)) / unit) of every sample and
// the blocks, 2 max(8, min(rint(bandwidth), ceil(span / unit))) units long
// (span = x[n - 1] - x[0]), so that every moment is taken about an origin
// within about a kernel width, and within the axis's span, in x.
void prepare_axis(fit_axis* axis, std::int64_t n, double bandwidth_units);

// One weighted local-polynomial fit on the prepared axis, as weighted_fit
// (baseline.h) says: 0, QUARNEL_SMOOTH_SINGULAR or _INTERRUPTED. buffer: 8 n
// doubles.
int axis_weighted_fit(const fit_shape& shape, const double* y, bool negate, const double* w,
                      double* fitted, double* buffer, const series_control& stop);

}  // namespace quarnel

#endif
