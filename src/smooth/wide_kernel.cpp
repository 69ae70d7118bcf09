// Coefficients of the kernels wider than the table: the table's own design,
// computed at run time for one bandwidth.
//
// A(z) = (1 - rho z^-1)(1 - 2 rho cos(theta) z^-1 + rho^2 z^-2) with
// theta = 0.8 ln(1/rho): one real pole and a conjugate pair of the same
// modulus, as in every designed row of the table. The forward-backward
// kernel B^2 / (A(z) A(1/z)) has the variance 2 sum over the poles p of
// p / (1 - p)^2; rho is found by bisection on d = ln(1/rho), with 1 - rho and
// 1 - p formed from expm1 and sin(theta / 2) so that nothing cancels as the
// poles approach 1, and the coefficients of the difference form come from
// those differences. Cost: about 70 evaluations of exp, cos and sin, once
// per call.
#include <cmath>

#include "smooth/smooth.h"

namespace quarnel {

namespace {

constexpr double width_per_unit = 1.011;  // kernel standard deviation per unit of rint(bandwidth)
constexpr double angle_per_decay = 0.8;   // theta / ln(1/rho)

// Variance in samples^2 of the forward-backward kernel whose poles have the
// modulus exp(-d).
double kernel_variance(double d) {
    const double theta = angle_per_decay * d;
    const double rho = std::exp(-d);
    const double one_minus_rho = -std::expm1(-d);
    const double half_sine = std::sin(0.5 * theta);
    // 1 - p = a - i b for p = rho e^(i theta).
    const double a = one_minus_rho * std::cos(theta) + 2.0 * (half_sine * half_sine);
    const double b = rho * std::sin(theta);
    const double norm = a * a + b * b;
    // Re(p / (1 - p)^2) = Re(p conj((1 - p)^2)) / |1 - p|^4, with Im p = b.
    const double pair = (rho * std::cos(theta) * (a * a - b * b) - 2.0 * a * b * b) / (norm * norm);
    return 2.0 * (rho / (one_minus_rho * one_minus_rho) + 2.0 * pair);
}

}  // namespace

kernel_filter design_kernel(double bandwidth) {
    const double target = width_per_unit * std::nearbyint(bandwidth);
    const double target_variance = target * target;
    // The variance falls as d grows: huge at 1e-9, about 1 at 1.
    double lo = 1.0e-9, hi = 1.0;
    for (;;) {
        const double mid = 0.5 * (lo + hi);
        if (!(mid > lo && mid < hi)) break;
        if (kernel_variance(mid) > target_variance)
            lo = mid;
        else
            hi = mid;
    }
    // With q = 1 - p for the three poles: B = q1 q2 q3, m1 = 2 B - e2 and
    // m2 = -e1 + e2 - B, e1 and e2 the sums of the q and of their pairwise
    // products; the pair contributes 2 Re q2 = 2 a and |q2|^2 = a^2 + b^2.
    const double d = lo;
    const double theta = angle_per_decay * d;
    const double rho = std::exp(-d);
    const double q1 = -std::expm1(-d);
    const double half_sine = std::sin(0.5 * theta);
    const double a = q1 * std::cos(theta) + 2.0 * (half_sine * half_sine);
    const double b = rho * std::sin(theta);
    const double pair_sum = 2.0 * a;
    const double pair_product = a * a + b * b;
    const double e1 = q1 + pair_sum;
    const double e2 = q1 * pair_sum + pair_product;
    const double e3 = q1 * pair_product;
    kernel_filter kernel = {{e3, 2.0 * e3 - e2, (e2 - e1) - e3, 0.0}, true};
    return kernel;
}

kernel_filter stable_kernel(double bandwidth, int degree) {
    if (bandwidth > widest_table_bandwidth) return design_kernel(bandwidth);
    const double* row = filter_coefficients[filter_row(bandwidth)];
    if (degree == 0) return {{row[0], row[1], row[2], row[3]}, false};
    const double a1 = row[1], a2 = row[2], a3 = row[3];
    return {{((1.0 + a1) + a2) + a3, (a2 + 2.0 * a3) - 1.0, -1.0 - a3, 0.0}, true};
}

}  // namespace quarnel
