// The noise scale of the baseline iteration and the iteration itself: one
// fixed weight rule (peak_side_factor on the residuals, scaled by a noise
// s.d. computed once), repeated until the curve stops moving.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "smooth/baseline.h"

namespace quarnel {

namespace {

// The median of a[0 .. m-1], m >= 1, reordering a: the middle value, or
// the mean of the two middle values, (lo + hi) / 2.
double median_in_place(double* a, std::int64_t m) {
    const std::int64_t half = m / 2;
    // nth_element leaves nothing larger than a[half] before it, so for even m the lower middle
    // value is the maximum of the first half: {4, 1, 3, 2} gives upper 3, lower 2 and the median
    // 2.5.
    std::nth_element(a, a + half, a + m);
    const double upper = a[half];
    if (m % 2 == 1) return upper;
    const double lower = *std::max_element(a, a + half);
    return (lower + upper) / 2.0;
}

bool positive_weight(const double* point_weights, std::int64_t i) {
    return point_weights == nullptr || point_weights[i] > 0.0;
}

}  // namespace

double noise_scale(std::int64_t n, const double* y, const double* point_weights, double* scratch) {
    std::int64_t m = 0;
    for (std::int64_t i = 0; i + 2 < n; ++i) {
        // A sample without weight drops each difference that touches it, up to three; with n < 3
        // nothing is gathered and m stays 0.
        if (!positive_weight(point_weights, i) || !positive_weight(point_weights, i + 1) ||
            !positive_weight(point_weights, i + 2))
            continue;
        scratch[m++] = (y[i + 2] - y[i + 1]) - (y[i + 1] - y[i]);
    }
    if (m > 0) {
        const double centre = median_in_place(scratch, m);
        // The median has reordered scratch, which does no harm: the second median needs the
        // values, not their places.
        for (std::int64_t k = 0; k < m; ++k) scratch[k] = std::fabs(scratch[k] - centre);
        // 1.4826 takes a median absolute deviation to a normal s.d.; the coefficients 1, -2, 1 of
        // a second difference multiply the variance of independent noise by 1 + 4 + 1 = 6.
        const double s = (1.4826 * median_in_place(scratch, m)) / std::sqrt(6.0);
        if (s > 0.0) return s;
    }
    // Exact data: the first differences, then the size of the data.
    m = 0;
    for (std::int64_t i = 0; i + 1 < n; ++i) {
        if (!positive_weight(point_weights, i) || !positive_weight(point_weights, i + 1)) continue;
        scratch[m++] = std::fabs(y[i + 1] - y[i]);
    }
    if (m > 0) {
        // No centre is subtracted here, so a slope counts as noise: y = 0, 2, 4, 6 has second
        // differences 0 and first differences 2, giving s of about 2.1.
        const double s = median_in_place(scratch, m) / (0.6745 * std::sqrt(2.0));
        if (s > 0.0) return s;
    }
    double largest = 0.0;
    for (std::int64_t i = 0; i < n; ++i) largest = std::fmax(largest, std::fabs(y[i]));
    const double s = std::ldexp(largest, -30);
    // The result must stay above 0, since fit_curve divides by it; all-zero data ends here with 1.
    return s > 0.0 ? s : 1.0;
}

curve_fit fit_curve(const fit_shape& shape, const double* y, const double* point_weights, int side,
                    double noise, double robust_constant, double tolerance, int max_iter, double* w,
                    double* fitted, double* previous, double* buffer, const series_control& stop) {
    const std::int64_t n = shape.n;
    const double cutoff = robust_constant * noise;
    curve_fit out = {QUARNEL_SMOOTH_MAX_ITER, 0, std::numeric_limits<double>::quiet_NaN()};
    for (int k = 1; k <= max_iter; ++k) {
        const int code = weighted_fit(shape, y, false, w, fitted, buffer, stop);
        if (code != 0) {
            out.status = code;
            // The last fit that completed, or NaN when none did.
            if (k == 1) {
                for (std::int64_t i = 0; i < n; ++i)
                    fitted[i] = std::numeric_limits<double>::quiet_NaN();
            } else {
                // weighted_fit may have overwritten part of fitted; previous was copied whole
                // after fit k - 1, which iterations and last_change still describe.
                std::memcpy(fitted, previous, sizeof(double) * static_cast<std::size_t>(n));
            }
            return out;
        }
        out.iterations = k;
        if (k >= 2) {
            double largest = 0.0;
            bool finite = true;
            for (std::int64_t i = 0; i < n; ++i) {
                const double d = std::fabs(fitted[i] - previous[i]);
                // Written negated so that a NaN difference enters too; last_change is then NaN,
                // fails the tolerance test and cannot pass for convergence.
                if (!(d <= largest)) {
                    if (d > largest)
                        largest = d;
                    else
                        finite = false;
                }
            }
            out.last_change = finite ? largest / noise : std::numeric_limits<double>::quiet_NaN();
            if (out.last_change <= tolerance) {
                out.status = QUARNEL_SMOOTH_CONVERGED;
                return out;
            }
        }
        // Leaving before the reweighting keeps w as the weights that produced fitted.
        if (k == max_iter) break;
        for (std::int64_t i = 0; i < n; ++i) {
            const double factor = peak_side_factor(y[i] - fitted[i], side, cutoff);
            // The factor multiplies the original point weight, not the last w, so factors do not
            // compound and a sample once cut to 0 can return. With side 1 and cutoff 2, a residual
            // of 1 gets (1 - 0.25)^2 = 0.5625.
            w[i] = point_weights ? factor * point_weights[i] : factor;
        }
        std::memcpy(previous, fitted, sizeof(double) * static_cast<std::size_t>(n));
    }
    out.status = QUARNEL_SMOOTH_MAX_ITER;
    return out;
}

}  // namespace quarnel
