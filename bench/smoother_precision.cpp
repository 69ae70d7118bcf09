// The precision of the two computations of the smoother as the kernel
// widens: how far the first iteration's fit of an exact constant, line and
// quadratic lies from the data, relative to the data's largest magnitude,
// for loexp and smooth_stable; and the rounding error of the recursion alone,
// in the direct form and in the difference form of the same poles, against
// the same recursion in double-double arithmetic. A second table holds the
// series at 1e5 samples and widens the stable computation's kernel to the
// series' length and past it, over the whole series and inside it (the
// middle half).
//
//   build/bench/smoother_precision      (make bench builds it)
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "quarnel.h"
#include "smooth/smooth.h"

namespace {

// smooth_stable on one series, without point weights, report or poll: the
// series' code.
int stable_call(int n, const double* y, int degree, double bandwidth, double asymmetry,
                double robust_constant, double tolerance, int max_iter, double* fitted,
                double* weights) {
    const quarnel_stable_settings settings = {
        degree, bandwidth, asymmetry, robust_constant, tolerance, max_iter, 1, nullptr, nullptr};
    quarnel_stable_report report;
    const int code = smooth_stable(&settings, n, 1, y, nullptr, fitted, weights, &report);
    return code == QUARNEL_LOEXP_CONVERGED ? report.status : code;
}

// Double-double numbers, error-free transformations without fused
// multiply-add (Dekker's split).
struct dd {
    double hi, lo;
};
dd two_sum(double a, double b) {
    const double s = a + b, v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}
void split(double a, double* h, double* l) {
    const double t = 134217729.0 * a;
    *h = t - (t - a);
    *l = a - *h;
}
dd two_product(double a, double b) {
    double ah, al, bh, bl;
    split(a, &ah, &al);
    split(b, &bh, &bl);
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}
dd add(dd a, dd b) {
    const dd s = two_sum(a.hi, b.hi);
    return two_sum(s.hi, s.lo + a.lo + b.lo);
}
dd scale(double c, dd a) {
    const dd p = two_product(c, a.hi);
    return two_sum(p.hi, p.lo + c * a.lo);
}
dd negate(dd a) {
    return {-a.hi, -a.lo};
}

// One channel through the forward and backward pass of a direct-form row,
// in double-double.
void smooth_direct(std::vector<dd>& y, int n, const double* c) {
    const int rows = static_cast<int>(y.size());
    for (int r = n + 3; r < rows; ++r) y[r] = {0, 0};
    for (int r = 3; r < rows; ++r)
        y[r] = add(add(add(scale(c[0], y[r]), negate(scale(c[1], y[r - 1]))),
                       negate(scale(c[2], y[r - 2]))),
                   negate(scale(c[3], y[r - 3])));
    for (int r = rows - 4; r >= 3; --r)
        y[r] = add(add(add(scale(c[0], y[r]), negate(scale(c[1], y[r + 1]))),
                       negate(scale(c[2], y[r + 2]))),
                   negate(scale(c[3], y[r + 3])));
}

// The same in the difference form: the state's terms, then the input's.
void smooth_differences(std::vector<dd>& y, int n, const double* c) {
    const int rows = static_cast<int>(y.size());
    for (int r = n + 3; r < rows; ++r) y[r] = {0, 0};
    auto step = [&](int r, dd& level, dd& slope, dd& curvature) {
        dd t = add(scale(c[1], slope), scale(c[2], curvature));
        t = add(t, scale(c[0], add(y[r], negate(level))));
        curvature = add(curvature, t);
        slope = add(slope, curvature);
        level = add(level, slope);
        y[r] = level;
    };
    dd level = {0, 0}, slope = {0, 0}, curvature = {0, 0};
    for (int r = 3; r < rows; ++r) step(r, level, slope, curvature);
    level = y[rows - 3];
    slope = add(y[rows - 3], negate(y[rows - 2]));
    curvature = add(slope, negate(add(y[rows - 2], negate(y[rows - 1]))));
    for (int r = rows - 4; r >= 3; --r) step(r, level, slope, curvature);
}

// The direct-form coefficients of a difference-form kernel.
void direct_of(const quarnel::kernel_filter& k, double* c) {
    if (!k.differences) {
        for (int i = 0; i < 4; ++i) c[i] = k.coefficients[i];
        return;
    }
    const double b = k.coefficients[0], m1 = k.coefficients[1], m2 = k.coefficients[2];
    c[3] = -1.0 - m2;
    c[2] = (m1 + 1.0) - 2.0 * c[3];
    c[1] = ((b - 1.0) - c[2]) - c[3];
    c[0] = b;
}

// Largest error of channel 0 after smoothing, relative to its largest value.
double recursion_error(const quarnel::kernel_filter& kernel, double bandwidth) {
    const int n = static_cast<int>(12 * bandwidth) + 2000;
    const int rows = quarnel::moment_buffer_rows(n, bandwidth);
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> buffer(8 * static_cast<size_t>(rows), 0.0);
    std::vector<dd> reference(rows, dd{0, 0});
    for (int j = 0; j < n; ++j) reference[3 + j].hi = buffer[8 * (3 + j)] = unit(rng);
    quarnel::smooth_moment_buffer(buffer.data(), rows, n, kernel);
    if (kernel.differences)
        smooth_differences(reference, n, kernel.coefficients);
    else
        smooth_direct(reference, n, kernel.coefficients);
    double worst = 0.0, top = 0.0;
    for (int j = 0; j < n; ++j) {
        worst = std::fmax(worst, std::fabs(buffer[8 * (3 + j)] - reference[3 + j].hi));
        top = std::fmax(top, std::fabs(reference[3 + j].hi));
    }
    return worst / top;
}

// First-iteration error of a fit of an exact polynomial of its degree, on n
// samples (0: 20 bandwidths and 1000), over the series or inside it.
double polynomial_error(bool stable, int degree, double bandwidth, int n = 0,
                        bool inside = false) {
    if (n == 0) n = static_cast<int>(20 * bandwidth) + 1000;
    std::vector<double> y(n), fitted(n);
    for (int j = 0; j < n; ++j) {
        const double t = static_cast<double>(j) / n;
        y[j] = degree == 0 ? 2.5 : degree == 1 ? 1.0 + 2.0 * t : (1.0 + 2.0 * t) - 3.0 * t * t;
    }
    const int code = stable ? stable_call(n, y.data(), degree, bandwidth, 0.5, 4.685, 0.0, 1,
                                          fitted.data(), nullptr)
                            : loexp(n, y.data(), nullptr, degree, bandwidth, 0.5, 4.685, 0.0, 1,
                                    fitted.data(), nullptr);
    if (code != QUARNEL_LOEXP_MAX_ITER) return NAN;  // singular
    double worst = 0.0, top = 0.0;
    for (int j = 0; j < n; ++j) {
        if (!inside || (j >= n / 4 && j < n - n / 4))
            worst = std::fmax(worst, std::fabs(fitted[j] - y[j]));
        top = std::fmax(top, std::fabs(y[j]));
    }
    return worst / top;
}

}  // namespace

int main() {
    std::printf(
        "bandwidth | recursion: direct  differences | loexp: deg 0  deg 1  deg 2 | "
        "loexp_stable: deg 0  deg 1  deg 2\n");
    for (double bandwidth : {10.0, 100.0, 283.0, 300.0, 1000.0, 3000.0, 10000.0}) {
        // The stable computation's kernel, and the direct form of its poles.
        const quarnel::kernel_filter wide = quarnel::stable_kernel(bandwidth, 1);
        quarnel::kernel_filter direct = wide;
        direct.differences = false;
        direct_of(wide, direct.coefficients);
        std::printf("%9g | %9.2g %12.2g | %8.2g %6.2g %6.2g | %8.2g %6.2g %6.2g\n", bandwidth,
                    recursion_error(direct, bandwidth), recursion_error(wide, bandwidth),
                    polynomial_error(false, 0, bandwidth), polynomial_error(false, 1, bandwidth),
                    polynomial_error(false, 2, bandwidth), polynomial_error(true, 0, bandwidth),
                    polynomial_error(true, 1, bandwidth), polynomial_error(true, 2, bandwidth));
    }
    const int n = 100000;
    std::printf("\nn = %d, loexp_stable | deg 1: series  inside | deg 2: series  inside\n", n);
    for (double bandwidth : {1000.0, 10000.0, 10000.5, 30000.0, 100000.0, 1e6, 1e7})
        std::printf("%9g | %14.2g %7.2g | %14.2g %7.2g\n", bandwidth,
                    polynomial_error(true, 1, bandwidth, n), polynomial_error(true, 1, bandwidth, n, true),
                    polynomial_error(true, 2, bandwidth, n), polynomial_error(true, 2, bandwidth, n, true));
    return 0;
}
