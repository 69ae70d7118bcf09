// The peak width of a series from the data alone, by scale-space blob
// detection. A Gaussian peak of s.d. p gives its largest scale-normalised
// curvature -t^2 g_t'' at the kernel width t = sqrt(2) p, whatever the
// baseline does at much larger scales, so no preliminary curve is needed.
// On an axis the curvature is the divided second difference in its units
// and the look is over +-t units of x. Cost: up to 24 degree-0 fits of the
// series, and for each sample that stands out a look over +-t samples.
#include <cmath>
#include <cstdint>
#include <limits>

#include "smooth/baseline.h"

namespace quarnel {

namespace {

constexpr int scale_count = 24;
constexpr double blob_level = 5.0;  // in noise s.d.

// The second derivative of g at interior sample i in units of the axis, the
// divided difference 2 ((g[i+1] - g[i]) / b - (g[i] - g[i-1]) / a) / (a + b)
// over the spacings a and b in units. A plain second difference of samples
// would add g' (b - a), the slope times the change of spacing, which t^2
// lifts above any peak at the wide scales.
double divided_curvature(const fit_axis* axis, const double* g, std::int64_t i) {
    const double a = (axis->x[i] - axis->x[i - 1]) / axis->unit;
    const double b = (axis->x[i + 1] - axis->x[i]) / axis->unit;
    return (2.0 * ((g[i + 1] - g[i]) / b - (g[i] - g[i - 1]) / a)) / (a + b);
}

// The samples within `reach` units of x[i] on either side: *lo and *hi.
void within_reach(const fit_axis* axis, std::int64_t n, std::int64_t i, double reach,
                  std::int64_t* lo, std::int64_t* hi) {
    const double span = reach * axis->unit;
    std::int64_t k = i;
    while (k > 0 && axis->x[i] - axis->x[k - 1] <= span) --k;
    *lo = k;
    k = i;
    while (k < n - 1 && axis->x[k + 1] - axis->x[i] <= span) ++k;
    *hi = k;
}

}  // namespace

double peak_width(std::int64_t n, const double* y, const double* point_weights, int side,
                  double noise, double* buffer, double* smoothed, double* largest, double* scale_of,
                  double* ones, const series_control& stop, int* fits, double* strength,
                  std::int64_t* blob_count, fit_axis* axis) {
    double scales[scale_count];
    int count = 0;
    {
        double t_max = static_cast<double>(n) / 8.0;
        if (t_max > QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH) t_max = QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH;
        const double top = std::log(std::fmax(2.0, t_max));
        const double step = top / (scale_count - 1);
        for (int q = 0; q < scale_count; ++q) {
            const double e = q == 0 ? 0.0 : (q == scale_count - 1 ? top : q * step);
            const double t = std::nearbyint(std::exp(e));
            if (count == 0 || t != scales[count - 1]) scales[count++] = t;
        }
    }
    const double* weights = point_weights;
    if (!weights) {
        for (std::int64_t i = 0; i < n; ++i) ones[i] = 1.0;
        weights = ones;
    }
    const bool negate = side < 0;
    for (int q = 0; q < count; ++q) {
        const double t = scales[q];
        // A sample whose constant fit is singular (no weight within reach)
        // stays NaN and never stands out.
        for (std::int64_t i = 0; i < n; ++i) smoothed[i] = std::numeric_limits<double>::quiet_NaN();
        const int code =
            weighted_fit(make_fit_shape(n, t, 0, axis), y, negate, weights, smoothed, buffer, stop);
        ++*fits;
        if (code == QUARNEL_SMOOTH_INTERRUPTED) return std::numeric_limits<double>::quiet_NaN();
        const double factor = -(t * t);
        for (std::int64_t i = 0; i < n; ++i) {
            const double v =
                i == 0 || i == n - 1
                    ? 0.0
                    : factor * (axis ? divided_curvature(axis, smoothed, i)
                                     : (smoothed[i + 1] - smoothed[i]) -
                                           (smoothed[i] - smoothed[i - 1]));
            // The first scale of the largest value.
            if (q == 0 || v > largest[i]) {
                largest[i] = v;
                scale_of[i] = q;
            }
        }
    }
    // The blobs, in sample order, into `smoothed`.
    const double level = blob_level * noise;
    std::int64_t blobs = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const int q = static_cast<int>(scale_of[i]);
        if (q == 0 || q == count - 1 || !(largest[i] > level)) continue;
        const std::int64_t half = static_cast<std::int64_t>(std::fmax(1.0, scales[q]));
        std::int64_t lo = i - half < 0 ? 0 : i - half;
        std::int64_t hi = i + half > n - 1 ? n - 1 : i + half;
        if (axis) within_reach(axis, n, i, std::fmax(1.0, scales[q]), &lo, &hi);
        bool top = true;
        for (std::int64_t k = lo; k <= hi && top; ++k) top = !(largest[k] > largest[i]);
        if (top) smoothed[blobs++] = static_cast<double>(i);
    }
    // The blobs' L in sample order, summed.
    double total = 0.0;
    for (std::int64_t k = 0; k < blobs; ++k)
        total += largest[static_cast<std::int64_t>(smoothed[k])];
    if (strength) *strength = total;
    if (blob_count) *blob_count = blobs;
    if (blobs == 0) return static_cast<double>(n) / 400.0;
    // The L-weighted median of t / sqrt(2): the blobs ordered by scale (in
    // sample order within one), the first whose running sum reaches half.
    const double half_total = 0.5 * total;
    double running = 0.0;
    for (int q = 1; q + 1 < count; ++q) {
        for (std::int64_t k = 0; k < blobs; ++k) {
            const std::int64_t i = static_cast<std::int64_t>(smoothed[k]);
            if (static_cast<int>(scale_of[i]) != q) continue;
            running += largest[i];
            if (running >= half_total) return scales[q] / std::sqrt(2.0);
        }
    }
    return scales[count - 2] / std::sqrt(2.0);
}

}  // namespace quarnel
