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
//
// The exact tail (above widest_trailing_bandwidth): after the data the forward
// recursion runs free, its output sum over the poles p_i of c_i p_i^k; the
// backward recursion maps each such mode to g_i c_i p_i^k with
// g_i = B / prod_j (1 - p_j p_i), so the backward state at the last data row
// is a 3 x 3 map of the forward state there. The map is formed in the
// differences scaled by 1 - rho, in which the three modes are an O(1) apart
// however close the poles come to 1, from q = 1 - p and 1 - p_i p_j =
// q_i + q_j - q_i q_j, free of cancellation.
#include <cmath>

#include "smooth/exact_complex.h"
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

// The tail map of kernel_filter from the poles p[i] and q[i] = 1 - p[i].
void tail_map(const exact_complex* p, const exact_complex* q, double tail[3][3]) {
    const exact_complex scale = {q[0].re, 0.0};  // 1 - rho
    exact_complex z[3], g[3];
    for (int i = 0; i < 3; ++i) {
        // The forward state of mode i is (1, z, z^2) in the scaled differences:
        // p^k - p^(k-1) = -(q / p) p^k.
        z[i] = exact_complex{0.0, 0.0} - q[i] / (p[i] * scale);
        g[i] = {1.0, 0.0};
        for (int j = 0; j < 3; ++j) g[i] = g[i] * (q[j] / ((q[i] + q[j]) - q[i] * q[j]));
    }
    double scaled[3][3] = {};
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        // The coefficients of the Lagrange polynomial of node i: row i of the
        // inverse of the Vandermonde matrix of the z.
        const exact_complex den = (z[i] - z[j]) * (z[i] - z[k]);
        const exact_complex inverse[3] = {(z[j] * z[k]) / den,
                                           exact_complex{0.0, 0.0} - (z[j] + z[k]) / den,
                                           exact_complex{1.0, 0.0} / den};
        // The backward state of the mode: p (1, q, q^2) in the scaled
        // differences, times g.
        exact_complex part = p[i] * g[i];
        const exact_complex step = q[i] / scale;
        for (int m = 0; m < 3; ++m) {
            for (int l = 0; l < 3; ++l) scaled[m][l] += (part * inverse[l]).re;
            part = part * step;
        }
    }
    const double d = q[0].re;
    for (int m = 0; m < 3; ++m)
        for (int l = 0; l < 3; ++l) {
            double v = scaled[m][l];
            for (int e = l; e < m; ++e) v = v * d;
            for (int e = m; e < l; ++e) v = v / d;
            tail[m][l] = v;
        }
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
    kernel_filter kernel = {{e3, 2.0 * e3 - e2, (e2 - e1) - e3, 0.0}, true, false, {}};
    if (bandwidth > widest_trailing_bandwidth) {
        const double pair_re = rho * std::cos(theta);
        const exact_complex p[3] = {{rho, 0.0}, {pair_re, b}, {pair_re, -b}};
        const exact_complex q[3] = {{q1, 0.0}, {a, -b}, {a, b}};
        tail_map(p, q, kernel.tail);
        kernel.exact_tail = true;
    }
    return kernel;
}

kernel_filter stable_kernel(double bandwidth, int degree) {
    if (bandwidth > widest_table_bandwidth) return design_kernel(bandwidth);
    const double* row = filter_coefficients[filter_row(bandwidth)];
    if (degree == 0) return {{row[0], row[1], row[2], row[3]}, false, false, {}};
    const double a1 = row[1], a2 = row[2], a3 = row[3];
    return {{((1.0 + a1) + a2) + a3, (a2 + 2.0 * a3) - 1.0, -1.0 - a3, 0.0}, true, false, {}};
}

}  // namespace quarnel
