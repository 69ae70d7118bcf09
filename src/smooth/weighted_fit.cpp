// One weighted local-polynomial fit in the stable computation's form, the
// step that the baseline iteration repeats: the moments of the given weights
// filled straight into the forward pass, and each sample's fit solved about
// the sample itself in the backward pass. Cost: linear in G rows; no
// allocation.
#include <cmath>
#include <cstdint>

#include "smooth/baseline.h"
#include "smooth/iterations.h"
#include "smooth/smooth.h"
#include "smooth/stable.h"

namespace quarnel {

fit_shape make_fit_shape(std::int64_t n, double bandwidth, int degree, fit_axis* axis) {
    if (axis) {
        prepare_axis(axis, n, bandwidth);
        return {n, degree, {}, single_block, n, axis};
    }
    return {n, degree, stable_kernel(bandwidth, degree), stable_blocks(bandwidth, n),
            stable_buffer_rows(static_cast<int>(n), bandwidth)};
}

std::int64_t widest_buffer_rows(int n_points, double bandwidth) {
    double widest = bandwidth;
    if (!(bandwidth > 0.0)) {
        widest = std::floor(static_cast<double>(n_points) / 2.0);
        if (widest > QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH)
            widest = QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH;
        // The peak-width estimate smooths at 2 samples even on the shortest series.
        if (widest < 2.0) widest = 2.0;
    }
    // A chosen bandwidth: the most rows of any up to the widest, those of the
    // widest with trailing rows when wider ones have an exact tail.
    if (!(bandwidth > 0.0) && widest > widest_trailing_bandwidth)
        widest = widest_trailing_bandwidth;
    const std::int64_t rows = stable_buffer_rows(n_points, widest);
    return rows > INT32_MAX ? -1 : rows;
}

namespace {

template <bool Differences, int Degree>
int fit_in_form(const fit_shape& s, const double* y, bool negate, const double* w, double* fitted,
                double* buffer, const series_control& stop) {
    const stable_geometry geometry;
    const double* tail = s.kernel.exact_tail ? &s.kernel.tail[0][0] : nullptr;
    for (int i = 0; i < moment_channels * leading_rows; ++i) buffer[i] = 0.0;
    // The moments as the stable iteration forms them.
    const bool filled = forward_pass<Differences>(
        buffer, s.rows, s.n, s.kernel.coefficients, s.blocks,
        [&](std::int64_t j, std::int64_t origin, double* channels) {
            weighted_moments(w[j], geometry.abscissa(j, origin), negate ? -y[j] : y[j], channels);
        },
        stop, tail);
    if (!filled) return QUARNEL_SMOOTH_INTERRUPTED;
    bool singular = false;
    const bool fitted_all = backward_pass<Differences>(
        buffer, s.rows, s.n, s.kernel.coefficients, s.blocks,
        [&](std::int64_t l, std::int64_t origin, const double* moments) {
            double value;
            if (!geometry.template fit<Degree>(moments, geometry.abscissa(l, origin), &value)) {
                singular = true;
                return;
            }
            fitted[l] = value;
        },
        stop, tail);
    if (!fitted_all) return QUARNEL_SMOOTH_INTERRUPTED;
    return singular ? QUARNEL_SMOOTH_SINGULAR : 0;
}

template <bool Differences>
int fit_of_degree(const fit_shape& s, const double* y, bool negate, const double* w, double* fitted,
                  double* buffer, const series_control& stop) {
    switch (s.degree) {
        case 0:
            return fit_in_form<Differences, 0>(s, y, negate, w, fitted, buffer, stop);
        case 1:
            return fit_in_form<Differences, 1>(s, y, negate, w, fitted, buffer, stop);
        default:
            return fit_in_form<Differences, 2>(s, y, negate, w, fitted, buffer, stop);
    }
}

}  // namespace

int weighted_fit(const fit_shape& shape, const double* y, bool negate, const double* w,
                 double* fitted, double* buffer, const series_control& stop) {
    if (stop()) return QUARNEL_SMOOTH_INTERRUPTED;
    if (shape.axis) return axis_weighted_fit(shape, y, negate, w, fitted, buffer, stop);
    return shape.kernel.differences
               ? fit_of_degree<true>(shape, y, negate, w, fitted, buffer, stop)
               : fit_of_degree<false>(shape, y, negate, w, fitted, buffer, stop);
}

}  // namespace quarnel
