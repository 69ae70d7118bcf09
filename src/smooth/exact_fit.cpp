// The test for a curve that passes through its data, in one pass over the
// series.
#include <cmath>
#include <cstdint>

#include "smooth/series.h"

namespace quarnel {

namespace {

inline double larger(double a, double b) {
    return a < b ? b : a;
}

constexpr double exact_level = 1e-10;

}  // namespace

bool is_exact_fit(std::int64_t n, const double* y, const double* fitted, const double* weights) {
    // One pass gathers both tests' terms.
    double largest_residual = 0.0;
    double largest_y = 0.0;
    double weighted_squares = 0.0, weight_total = 0.0;
    double largest_used_y = 0.0;
    bool any_used = false;
    for (std::int64_t l = 0; l < n; ++l) {
        if (std::isnan(y[l])) continue;
        const double e = y[l] - fitted[l];
        if (!std::isfinite(e)) return false;
        const double size = std::fabs(y[l]);
        largest_residual = larger(largest_residual, std::fabs(e));
        largest_y = larger(largest_y, size);
        if (!(weights[l] > 0.0)) continue;
        const double square = e * e;
        weighted_squares += weights[l] * square;
        weight_total += weights[l];
        largest_used_y = larger(largest_used_y, size);
        any_used = true;
    }
    if (largest_residual <= exact_level * largest_y) return true;
    if (!any_used) return false;
    return std::sqrt(weighted_squares / weight_total) <= exact_level * largest_used_y;
}

}  // namespace quarnel
