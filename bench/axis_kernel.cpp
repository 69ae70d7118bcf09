// The smoother on an axis (smooth_fit_axis): the cost of one fit against
// smooth_fit's at n = 1e6 and against the bandwidth, the kernel's width in x
// along an axis whose spacing varies 10x, and the fits' distance from the
// direct O(n^2) sum of the kernel when the bandwidth is large against the
// spacing. Prints three tables; the times are the median of `reps` runs.
//   axis_kernel [reps]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "quarnel.h"
#include "smooth/axis.h"

namespace {

// Each of main's three blocks holds smooth_fit_axis against a different yardstick: smooth_fit's
// time, the nominal kernel width, or a fit solved directly. growing_axis supplies the uneven
// positions and one_fit the settings for one iteration, which only the timing block changes. The
// other two blocks take their length unit from axis_unit and state bandwidths as multiples of it.
// The results are only printed; none of them changes the exit code.
quarnel_smooth_settings one_fit(int degree, double bandwidth) {
    return {degree, bandwidth, 0.5, 3.0, 0.01, 1, 1, nullptr, nullptr};
}

// Positions 0 .. span whose spacing grows linearly by `ratio`.
std::vector<double> growing_axis(int n, double span, double ratio) {
    std::vector<double> x(n);
    // The slope of u + c u^2 is 1 + 2cu, so it rises from 1 at u = 0 to ratio at u = 1. For ratio
    // 10, c is 4.5 and the spacing runs from about 1 / 5.5 = 0.18 to 10 / 5.5 = 1.82 times the
    // mean.
    const double c = (ratio - 1.0) / 2.0;
    for (int i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / (n - 1);
        x[i] = span * (u + c * u * u) / (1.0 + c);
    }
    return x;
}

template <typename F>
double median_seconds(int reps, F&& f) {
    std::vector<double> t;
    for (int r = 0; r < reps; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        t.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    // For an even number of runs this is the upper of the two middle times: the third of 4.
    return t[t.size() / 2];
}

double kernel_value(const quarnel::axis_modes& m, double t) {
    const double a = std::fabs(t);
    double k = 0.0;
    for (int i = 0; i < m.n_real; ++i) k += m.residue[i] * std::exp(m.log_pole[i] * a);
    if (m.pair) {
        const double size = std::exp(m.pair_log[0] * a), angle = m.pair_log[1] * a;
        // A complex mode and its conjugate add up to twice the real part of residue * exp(log *
        // a), so one stored half of the pair is enough. Element 0 is the real part, element 1 the
        // imaginary.
        k += 2.0 * size *
             (m.pair_residue[0] * std::cos(angle) - m.pair_residue[1] * std::sin(angle));
    }
    return k;
}

}  // namespace

int main(int argc, char** argv) {
    const int reps = argc > 1 ? std::atoi(argv[1]) : 5;
    {
        const int n = 1000000;
        // The uneven axis has a mean spacing of about 1, like x, so a bandwidth covers a similar
        // number of samples on both.
        std::vector<double> x(n), xu = growing_axis(n, 1e6, 3.0), y(n), f(n);
        for (int i = 0; i < n; ++i) {
            x[i] = i;
            y[i] = std::sin(i * 1e-3) + 0.1 * std::cos(i * 0.37);
        }
        std::printf(
            "n = 1e6, ms: bandwidth, degree; one fit (weights given, max_iter 1) by "
            "smooth_fit, the axis even, the axis uneven (3x); then one iteration, from "
            "11 fits less 1, by the same three; the axis's iteration / smooth_fit's\n");
        for (double bw : {10.0, 100.0, 1000.0, 1e5})
            for (int degree : {0, 2}) {
                double times[2][3];
                for (int many = 0; many < 2; ++many) {
                    quarnel_smooth_settings s = one_fit(degree, bw);
                    s.max_iter = many ? 11 : 1;
                    // A tolerance of 0 is there to keep the 11-iteration call from stopping early,
                    // since the division by 10 below counts on every iteration being made.
                    s.tolerance = 0.0;
                    times[many][0] = median_seconds(reps, [&] {
                        smooth_fit(&s, n, 1, y.data(), nullptr, f.data(), nullptr, nullptr);
                    });
                    times[many][1] = median_seconds(reps, [&] {
                        smooth_fit_axis(&s, n, 1, x.data(), y.data(), nullptr, f.data(), nullptr,
                                        nullptr);
                    });
                    times[many][2] = median_seconds(reps, [&] {
                        smooth_fit_axis(&s, n, 1, xu.data(), y.data(), nullptr, f.data(), nullptr,
                                        nullptr);
                    });
                }
                double per[3];
                // The subtraction cancels what a call costs once: 30 ms and 130 ms would give 10
                // ms per iteration.
                for (int k = 0; k < 3; ++k) per[k] = (times[1][k] - times[0][k]) / 10.0;
                std::printf("%8g %d  %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f   %5.2f\n", bw, degree,
                            1e3 * times[0][0], 1e3 * times[0][1], 1e3 * times[0][2], 1e3 * per[0],
                            1e3 * per[1], 1e3 * per[2], per[1] / per[0]);
            }
    }
    {
        const int n = 20000;
        const std::vector<double> x = growing_axis(n, 1e5, 10.0);
        std::vector<double> scratch(n), y(n), f(n);
        const double unit = quarnel::axis_unit(n, x.data(), scratch.data());
        std::printf(
            "\nkernel s.d. in x / (1.011 rint(bandwidth / unit) unit), spacing 0.18 to "
            "1.82 units (10x), unit %.4g\n",
            unit);
        std::printf(
            "bandwidth/unit, then at samples 1000 5000 10000 15000 19000 (local spacing "
            "in units in brackets)\n");
        for (double units : {5.0, 40.0, 200.0}) {
            std::printf("%6g", units);
            for (int i : {1000, 5000, 10000, 15000, 19000}) {
                // At degree 0 the fit is the kernel-weighted mean of y, here the squared distance
                // from x[i], so f[i] is the kernel's variance at that sample. Degree 2 would
                // reproduce the parabola and give 0 there. Each sample needs its own y and fit, of
                // which only f[i] is used.
                for (int l = 0; l < n; ++l) y[l] = (x[l] - x[i]) * (x[l] - x[i]);
                const quarnel_smooth_settings s = one_fit(0, units * unit);
                smooth_fit_axis(&s, n, 1, x.data(), y.data(), nullptr, f.data(), nullptr, nullptr);
                // The heading's rint is left out here because 5, 40 and 200 are whole already.
                std::printf("  %.4f (%.2f)", std::sqrt(f[i]) / (1.011 * units * unit),
                            (x[i + 1] - x[i]) / unit);
            }
            std::printf("\n");
        }
    }
    {
        const int n = 400;
        const std::vector<double> x = growing_axis(n, 400.0, 3.0);
        std::vector<double> scratch(n), y(n), f(n);
        for (int i = 0; i < n; ++i) y[i] = std::sin(0.02 * i) + 0.01 * ((i * 37) % 11);
        const double unit = quarnel::axis_unit(n, x.data(), scratch.data());
        std::printf("\nmax |fit - direct sum| / max |y|, n = 400, spacing growing 3x\n");
        std::printf("bandwidth/unit, degree 0, 1, 2\n");
        for (double units : {3.0, 30.0, 283.0, 3000.0, 1e5, 1e7}) {
            std::printf("%8g", units);
            // The modes take the bandwidth in units and the settings take it in x, hence units
            // here and units * unit below. Both must describe the same kernel.
            const quarnel::axis_modes m = quarnel::make_axis_modes(units);
            for (int degree = 0; degree <= 2; ++degree) {
                const quarnel_smooth_settings s = one_fit(degree, units * unit);
                smooth_fit_axis(&s, n, 1, x.data(), y.data(), nullptr, f.data(), nullptr, nullptr);
                double worst = 0.0;
                for (int i = 0; i < n; ++i) {
                    // Normal equations of the local polynomial at x[i], summed over all n samples:
                    // 160000 kernel values per degree. Column 3 is the right side for every
                    // degree.
                    double a[3][4] = {};
                    const int k = degree + 1;
                    for (int l = 0; l < n; ++l) {
                        const double t = x[l] - x[i];
                        const double kw = kernel_value(m, t / unit);
                        // Powers are taken about x[i], so the constant coefficient b[0] is itself
                        // the fitted value there.
                        const double p[3] = {1.0, t, t * t};
                        for (int r = 0; r < k; ++r) {
                            for (int c = 0; c < k; ++c) a[r][c] += kw * p[r] * p[c];
                            a[r][3] += kw * p[r] * y[l];
                        }
                    }
                    for (int r = 0; r < k; ++r)
                        for (int q = r + 1; q < k; ++q) {
                            // g must be taken before the row changes, as the step c = r clears
                            // a[q][r].
                            const double g = a[q][r] / a[r][r];
                            for (int c = r; c < 4; ++c) a[q][c] -= g * a[r][c];
                        }
                    double b[3];
                    for (int r = k - 1; r >= 0; --r) {
                        double v = a[r][3];
                        for (int c = r + 1; c < k; ++c) v -= a[r][c] * b[c];
                        b[r] = v / a[r][r];
                    }
                    worst = std::fmax(worst, std::fabs(f[i] - b[0]));
                }
                // 1.1 bounds |y|: the sine reaches at most 1 and the other term 0.01 * 10.
                std::printf("  %.2e", worst / 1.1);
            }
            std::printf("\n");
        }
    }
    return 0;
}
