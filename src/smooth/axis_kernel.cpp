// The modes of the smoother's kernel and the recursion coefficients of an
// axis.
//
// The poles come from the difference form's coefficients B, m1, m2 (the
// stored row or the designed kernel, gain 1): with q = 1 - p they are the
// roots of q^3 - e1 q^2 + e2 q - e3, e1 = B - m1 - m2, e2 = 2 B - m1,
// e3 = B, whose coefficients are small numbers formed without cancellation
// however close the poles come to 1. The real root is found by bisection,
// the other two from the deflated quadratic, polished by Newton's method on
// the cubic. The residue of the mode of p_k in the forward-backward kernel
// of B / A(z) is r_k = B^2 prod_(j != k) p_k / (q_j - q_k) / prod_j (q_j +
// q_k - q_j q_k): every factor a difference of the q, so the residues keep
// their relative precision as the poles crowd (they are of the order of
// the kernel's peak, about 1 / bandwidth).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "smooth/axis.h"
#include "smooth/exact_complex.h"
#include "smooth/smooth.h"

namespace quarnel {

namespace {

// ((q - e1) q + e2) q - e3 and its derivative (3 q - 2 e1) q + e2.
exact_complex cubic(exact_complex q, const double* e) {
    return ((q - exact_complex{e[0], 0.0}) * q + exact_complex{e[1], 0.0}) * q - exact_complex{e[2], 0.0};
}
exact_complex cubic_slope(exact_complex q, const double* e) {
    return (exact_complex{3.0, 0.0} * q - exact_complex{2.0 * e[0], 0.0}) * q + exact_complex{e[1], 0.0};
}

exact_complex polish(exact_complex q, const double* e) {
    for (int step = 0; step < 3; ++step) {
        const exact_complex slope = cubic_slope(q, e);
        if (slope.re == 0.0 && slope.im == 0.0) break;
        q = q - cubic(q, e) / slope;
    }
    return q;
}

double real_cubic(double q, const double* e) {
    return ((q - e[0]) * q + e[1]) * q - e[2];
}

}  // namespace

axis_modes make_axis_modes(double bandwidth) {
    axis_modes m = {};
    if (bandwidth <= widest_table_bandwidth && filter_row(bandwidth) == 0) {
        // The identity: K is 1 at offset 0 and 0 elsewhere; three real
        // modes of p = 0, two of them of residue 0.
        m.n_real = 3;
        m.residue[0] = 1.0;
        for (int k = 0; k < 3; ++k) m.log_pole[k] = -std::numeric_limits<double>::infinity();
        return m;
    }
    const kernel_filter kernel = stable_kernel(bandwidth, 1);
    const double b = kernel.coefficients[0], m1 = kernel.coefficients[1],
                 m2 = kernel.coefficients[2];
    const double e[3] = {(b - m1) - m2, 2.0 * b - m1, b};
    // f(0) = -e3 < 0; f grows past the largest real root.
    double lo = 0.0, hi = e[0];
    while (!(real_cubic(hi, e) > 0.0)) hi = 2.0 * hi;
    for (;;) {
        const double mid = 0.5 * (lo + hi);
        if (!(mid > lo && mid < hi)) break;
        if (real_cubic(mid, e) > 0.0)
            hi = mid;
        else
            lo = mid;
    }
    exact_complex q[3];
    q[0] = {std::fabs(real_cubic(lo, e)) <= std::fabs(real_cubic(hi, e)) ? lo : hi, 0.0};
    // q^2 - s q + P with s = e1 - q1, P = e3 / q1.
    const double s = e[0] - q[0].re, product = e[2] / q[0].re;
    const double half = 0.5 * s;
    const double disc = half * half - product;
    if (disc < 0.0) {
        m.n_real = 1;
        m.pair = true;
        // The root q = a - i b, whose pole p = 1 - q has Im p = b > 0.
        q[1] = polish({half, -std::sqrt(-disc)}, e);
        if (q[1].im > 0.0) q[1].im = -q[1].im;
        q[2] = {q[1].re, -q[1].im};
    } else {
        m.n_real = 3;
        const double root = std::sqrt(disc);
        q[1] = polish({half - root, 0.0}, e);
        q[2] = polish({half + root, 0.0}, e);
        q[1].im = 0.0;
        q[2].im = 0.0;
    }
    const exact_complex gain_squared = {b * b, 0.0};
    exact_complex residue[3];
    for (int k = 0; k < 3; ++k) {
        const exact_complex p = exact_complex{1.0, 0.0} - q[k];
        exact_complex r = gain_squared;
        for (int j = 0; j < 3; ++j) {
            if (j != k) r = r * (p / (q[j] - q[k]));
            r = r / ((q[j] + q[k]) - q[j] * q[k]);
        }
        residue[k] = r;
    }
    const int reals = m.pair ? 1 : 3;
    for (int k = 0; k < reals; ++k) {
        m.residue[k] = residue[k].re;
        m.log_pole[k] = std::log1p(-q[k].re);
    }
    if (m.pair) {
        const exact_complex p = exact_complex{1.0, 0.0} - q[1];
        m.pair_residue[0] = residue[1].re;
        m.pair_residue[1] = residue[1].im;
        // ln |p| = ln(1 - 2 Re q + |q|^2) / 2, free of cancellation near 1.
        const double qq = q[1].re * q[1].re + q[1].im * q[1].im;
        m.pair_log[0] = 0.5 * std::log1p(qq - 2.0 * q[1].re);
        m.pair_log[1] = std::atan2(p.im, p.re);
    }
    return m;
}

double axis_unit(std::int64_t n, const double* x, double* scratch) {
    if (n < 2) return 1.0;
    const std::int64_t m = n - 1;
    for (std::int64_t i = 0; i < m; ++i) scratch[i] = x[i + 1] - x[i];
    const std::int64_t half = m / 2;
    std::nth_element(scratch, scratch + half, scratch + m);
    const double upper = scratch[half];
    if (m % 2 == 1) return upper;
    const double lower = *std::max_element(scratch, scratch + half);
    return (lower + upper) / 2.0;
}

void prepare_axis(fit_axis* axis, std::int64_t n, double bandwidth) {
    axis->modes = make_axis_modes(bandwidth);
    const axis_modes& m = axis->modes;
    double* c = axis->coefficients;
    for (int k = 0; k < 3; ++k) c[k] = 0.0;
    for (std::int64_t i = 1; i < n; ++i) {
        const double s = (axis->x[i] - axis->x[i - 1]) / axis->unit;
        double* ci = c + 3 * i;
        for (int k = 0; k < m.n_real; ++k) ci[k] = std::exp(m.log_pole[k] * s);
        if (m.pair) {
            const double size = std::exp(m.pair_log[0] * s);
            const double angle = m.pair_log[1] * s;
            ci[1] = size * std::cos(angle);
            ci[2] = size * std::sin(angle);
        }
    }
    // No block wider than the axis: an origin a kernel width away from every
    // sample would cost the quadratic fits about 1e-14 (width / span)^4.
    double width = std::nearbyint(bandwidth);
    const double span = n > 1 ? std::ceil((axis->x[n - 1] - axis->x[0]) / axis->unit) : 1.0;
    if (width > span) width = span;
    width = std::fmax(8.0, width);
    axis->block_length = (2.0 * width) * axis->unit;
}

}  // namespace quarnel
