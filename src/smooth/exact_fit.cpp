// The test for a curve that passes through its data. A first pass takes
// only maxima and a count (exact_maxima); they settle the verdict of every
// fit but those within a factor of about sqrt(2 n) of the limit of the
// weighted test, which a second pass then forms by its plain sums in sample
// order.
#include <cmath>
#include <cstdint>

#include "smooth/series.h"
#include "smooth/smooth.h"

namespace quarnel {

namespace {

inline double larger(double a, double b) {
    return a < b ? b : a;
}

constexpr double exact_level = 1e-10;

#if defined(__GNUC__)
typedef long long lane_mask __attribute__((vector_size(16)));

inline double_pair larger_pair(double_pair a, double_pair b) {
    const lane_mask keep_b = a < b;
    return reinterpret_cast<double_pair>((reinterpret_cast<lane_mask>(b) & keep_b) |
                                         (reinterpret_cast<lane_mask>(a) & ~keep_b));
}

inline double_pair kept(lane_mask mask, double_pair x) {
    return reinterpret_cast<double_pair>(reinterpret_cast<lane_mask>(x) & mask);
}
#endif

// larger() ignores a NaN second operand, so the magnitudes of missing
// samples (NaN) drop out of the maxima without a test.
exact_maxima find_maxima(std::int64_t n, const double* y, const double* fitted,
                         const double* weights) {
    exact_maxima m;
    std::int64_t l = 0;
#if defined(__GNUC__)
    double_pair residual = broadcast(0.0), size = broadcast(0.0), weight = broadcast(0.0),
                term = broadcast(0.0);
    lane_mask not_finite = {0, 0}, used = {0, 0};
    const lane_mask magnitude_bits = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    for (; l + 2 <= n; l += 2) {
        const double_pair v = load_pair(y + l), w = load_pair(weights + l);
        const double_pair e = v - load_pair(fitted + l);
        const lane_mask observed = v == v;
        not_finite |= observed & ~(e - e == broadcast(0.0));
        residual = larger_pair(residual, kept(magnitude_bits, e));
        size = larger_pair(size, kept(magnitude_bits, v));
        const lane_mask with_weight = observed & (w > broadcast(0.0));
        used -= with_weight;
        weight = larger_pair(weight, kept(with_weight, w));
        term = larger_pair(term, kept(with_weight, w * (e * e)));
    }
    m.not_finite = (not_finite[0] | not_finite[1]) != 0;
    m.residual = larger(residual[0], residual[1]);
    m.y = larger(size[0], size[1]);
    m.weight = larger(weight[0], weight[1]);
    m.term = larger(term[0], term[1]);
    m.used = used[0] + used[1];
#endif
    for (; l < n; ++l) {
        if (std::isnan(y[l])) continue;
        const double e = y[l] - fitted[l];
        m.not_finite = m.not_finite || !std::isfinite(e);
        m.residual = larger(m.residual, std::fabs(e));
        m.y = larger(m.y, std::fabs(y[l]));
        if (!(weights[l] > 0.0)) continue;
        ++m.used;
        m.weight = larger(m.weight, weights[l]);
        m.term = larger(m.term, weights[l] * (e * e));
    }
    return m;
}

// The weighted test by its sums in sample order, over samples whose
// residuals are all finite.
bool weighted_test(std::int64_t n, const double* y, const double* fitted, const double* weights) {
    double weighted_squares = 0.0, weight_total = 0.0;
    double largest_used_y = 0.0;
    for (std::int64_t l = 0; l < n; ++l) {
        if (std::isnan(y[l]) || !(weights[l] > 0.0)) continue;
        const double e = y[l] - fitted[l];
        const double square = e * e;
        weighted_squares += weights[l] * square;
        weight_total += weights[l];
        largest_used_y = larger(largest_used_y, std::fabs(y[l]));
    }
    return std::sqrt(weighted_squares / weight_total) <= exact_level * largest_used_y;
}

}  // namespace

bool is_exact_fit(std::int64_t n, const double* y, const double* fitted, const double* weights) {
    const exact_maxima m = find_maxima(n, y, fitted, weights);
    const int verdict = exact_verdict(m);
    if (verdict >= 0) return verdict == 1;
    return weighted_test(n, y, fitted, weights);
}

int exact_verdict(const exact_maxima& m) {
    if (m.not_finite) return 0;
    if (m.residual <= exact_level * m.y) return 1;
    if (m.used == 0) return 0;
    // The weighted sum is at least its largest term (terms >= 0, added in
    // round to nearest), the weight total at most twice the count times the
    // largest weight (its rounding is below n 2^-53), and the limit of the
    // weighted samples at most that of all observed ones; division, sqrt
    // and rounding keep the order, so a root mean square from these bounds
    // past the limit is one that the sums would find past it too.
    const double most_weight = 2.0 * (static_cast<double>(m.used) * m.weight);
    if (std::sqrt(m.term / most_weight) > exact_level * m.y) return 0;
    return -1;
}

}  // namespace quarnel
