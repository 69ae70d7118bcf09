// The test for a curve that passes through its data: two passes over the
// series, the second only when the residuals are not all within rounding.
#include <cmath>
#include <cstdint>

#include "smooth/series.h"

namespace quarnel {

namespace {

// Neumaier's compensated sum: total + correction carries the sum of the
// terms added to within about one rounding of its magnitude.
struct compensated_sum {
    double total = 0.0;
    double correction = 0.0;
    void add(double term) {
        const double t = total + term;
        if (std::fabs(total) >= std::fabs(term)) {
            correction += (total - t) + term;
        } else {
            correction += (term - t) + total;
        }
        total = t;
    }
    double value() const { return total + correction; }
};

constexpr double exact_level = 1e-10;

}  // namespace

bool is_exact_fit(std::int64_t n, const double* y, const double* fitted, const double* weights) {
    double largest_residual = 0.0;
    double largest_y = 0.0;
    for (std::int64_t l = 0; l < n; ++l) {
        if (std::isnan(y[l])) continue;
        const double e = y[l] - fitted[l];
        if (!std::isfinite(e)) return false;
        largest_residual = std::fmax(largest_residual, std::fabs(e));
        largest_y = std::fmax(largest_y, std::fabs(y[l]));
    }
    if (largest_residual <= exact_level * largest_y) return true;
    compensated_sum weighted_squares, weight_total;
    double largest_used_y = 0.0;
    bool any_used = false;
    for (std::int64_t l = 0; l < n; ++l) {
        if (std::isnan(y[l]) || !(weights[l] > 0.0)) continue;
        const double e = y[l] - fitted[l];
        const double square = e * e;
        weighted_squares.add(weights[l] * square);
        weight_total.add(weights[l]);
        largest_used_y = std::fmax(largest_used_y, std::fabs(y[l]));
        any_used = true;
    }
    if (!any_used) return false;
    return std::sqrt(weighted_squares.value() / weight_total.value()) <=
           exact_level * largest_used_y;
}

}  // namespace quarnel
