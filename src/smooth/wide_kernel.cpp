// Coefficients of the kernels wider than the table: the table's own design,
// computed at run time for one bandwidth.
//
// A(z) = (1 - rho z^-1)(1 - 2 rho cos(theta) z^-1 + rho^2 z^-2) with
// theta = 0.8 ln(1/rho): one real pole and a conjugate pair of the same
// modulus, as in every designed row of the table. The forward-backward
// kernel B^2 / (A(z) A(1/z)) has the variance 2 sum over the poles p of
// p / (1 - p)^2; rho is found by bisection on d = ln(1/rho), with 1 - rho and
// 1 - p formed from expm1 and sin(theta / 2) so that nothing cancels as the
// poles approach 1. Cost: about 70 evaluations of exp, cos and sin, once per
// call.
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

void design_filter_row(double bandwidth, double* coefficients) {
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
    const double d = lo;
    const double rho = std::exp(-d);
    const double c = rho * std::cos(angle_per_decay * d);
    const double a1 = -(rho + 2.0 * c);
    const double a2 = 2.0 * rho * c + rho * rho;
    const double a3 = -(rho * rho * rho);
    // a1 lies in [-3, -2], a2 in [2, 3] and a3 in [-1, -0.9] here, so every
    // partial sum is exact (each is a multiple of the finest spacing among
    // its terms and smaller than twice the coarsest): B is the zero-frequency
    // value A(1) of the rounded coefficients, and the gain is 1.
    coefficients[0] = ((1.0 + a1) + a2) + a3;
    coefficients[1] = a1;
    coefficients[2] = a2;
    coefficients[3] = a3;
}

void stable_filter_row(double bandwidth, double* coefficients) {
    if (bandwidth > widest_table_bandwidth) {
        design_filter_row(bandwidth, coefficients);
        return;
    }
    const double* row = filter_coefficients[filter_row(bandwidth)];
    for (int i = 0; i < 4; ++i) coefficients[i] = row[i];
}

}  // namespace quarnel
