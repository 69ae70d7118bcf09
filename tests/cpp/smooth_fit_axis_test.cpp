// smooth_fit_axis: polynomials in x reproduced on uneven axes, an even axis
// giving smooth_fit's fits, the recursion against a direct sum of the
// kernel, the kernel's modes against the even-grid filter, and the
// refusals of x.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "quarnel.h"
#include "smooth/axis.h"
#include "smooth/baseline.h"
#include "smooth/smooth.h"

namespace {

quarnel_smooth_settings one_fit(int degree, double bandwidth) {
    return {degree, bandwidth, 0.5, 3.0, 0.01, 1, 1, nullptr, nullptr};
}

// n positions from 0 to `span` whose spacing grows linearly by `ratio`.
std::vector<double> growing_axis(int n, double span, double ratio) {
    std::vector<double> x(n);
    const double c = (ratio - 1.0) / 2.0;
    for (int i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / (n - 1);
        x[i] = span * (u + c * u * u) / (1.0 + c);
    }
    return x;
}

double axis_kernel_value(const quarnel::axis_modes& m, double t) {
    const double a = std::fabs(t);
    double k = 0.0;
    for (int i = 0; i < m.n_real; ++i) k += m.residue[i] * std::exp(m.log_pole[i] * a);
    if (m.pair) {
        const double size = std::exp(m.pair_log[0] * a), angle = m.pair_log[1] * a;
        k += 2.0 * size *
             (m.pair_residue[0] * std::cos(angle) - m.pair_residue[1] * std::sin(angle));
    }
    return k;
}

TEST(SmoothFitAxis, ReproducesPolynomialsInXOnAnUnevenAxis) {
    const int n = 3000;
    const std::vector<double> x = growing_axis(n, 2000.0, 3.0);
    struct row {
        int degree;
        double bandwidth;
    };
    const row cases[] = {{1, 5.0},  {1, 60.0},  {1, 1000.0}, {2, 5.0},
                         {2, 60.0}, {2, 300.0}, {2, 1000.0}};
    for (const row& c : cases) {
        std::vector<double> y(n), fitted(n);
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < n; ++i) {
            const double t = x[i];
            y[i] = c.degree == 2 ? (3.0 - 0.002 * t) + 1.5e-6 * (t * t) : 2.0 + 0.003 * t;
            lo = std::fmin(lo, y[i]);
            hi = std::fmax(hi, y[i]);
        }
        const quarnel_smooth_settings s = one_fit(c.degree, c.bandwidth);
        quarnel_smooth_report report;
        ASSERT_EQ(
            smooth_fit_axis(&s, n, 1, x.data(), y.data(), nullptr, fitted.data(), nullptr, &report),
            QUARNEL_SMOOTH_CONVERGED);
        EXPECT_EQ(report.bandwidth, c.bandwidth);
        double worst = 0.0;
        for (int i = 0; i < n; ++i) worst = std::fmax(worst, std::fabs(fitted[i] - y[i]));
        EXPECT_LT(worst, 1e-9 * (hi - lo)) << "degree " << c.degree << " bandwidth " << c.bandwidth;
    }
}

// An even axis is the samples' own: smooth_fit_axis gives smooth_fit's bits
// at bandwidth / spacing, with the reports in x, also for an axis made as
// start + i step far from 0; a position off the even grid by more than 1e-9
// of a spacing takes the axis kernel.
TEST(SmoothFitAxis, AnEvenAxisIsTheFitInSamplesBitForBit) {
    const int n = 500;
    for (double spacing : {1.0, 0.25, 3.0e-3})
        for (double bandwidth : {0.0, 7.0, 40.0}) {
            std::vector<double> x(n), y(n), a(n), b(n), wa(n), wb(n);
            for (int i = 0; i < n; ++i) {
                x[i] = 100.0 + spacing * i;
                y[i] = std::exp(-0.5 * std::pow((i - 250.0) / 4.0, 2.0)) + 1e-3 * (i % 7);
            }
            quarnel_smooth_settings s = {2, bandwidth, 0.05, 3.0, 0.01, 100, 1, nullptr, nullptr};
            quarnel_smooth_report ra, rb;
            ASSERT_EQ(smooth_fit(&s, n, 1, y.data(), nullptr, a.data(), wa.data(), &ra), 0);
            s.bandwidth = bandwidth * spacing;
            ASSERT_EQ(smooth_fit_axis(&s, n, 1, x.data(), y.data(), nullptr, b.data(), wb.data(),
                                      &rb),
                      0);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(a[i], b[i]) << "spacing " << spacing << " sample " << i;
                ASSERT_EQ(wa[i], wb[i]) << "spacing " << spacing << " sample " << i;
            }
            EXPECT_EQ(rb.iterations, ra.iterations);
            EXPECT_DOUBLE_EQ(rb.bandwidth, ra.bandwidth * spacing);
            if (bandwidth > 0.0)
                EXPECT_TRUE(std::isnan(rb.peak_width) && std::isnan(ra.peak_width));
            else
                EXPECT_DOUBLE_EQ(rb.peak_width, ra.peak_width * spacing);
            x[n / 2] += 1e-8 * spacing;  // no longer even: the axis kernel
            ASSERT_EQ(smooth_fit_axis(&s, n, 1, x.data(), y.data(), nullptr, b.data(), nullptr,
                                      nullptr),
                      0);
            bool differs = false;
            for (int i = 0; i < n; ++i) differs = differs || a[i] != b[i];
            EXPECT_TRUE(differs) << "spacing " << spacing;
        }
}

// On an even axis the kernel is smooth_fit's. smooth_fit's trailing rows end
// its backward pass 8 bandwidths past the data, which moves its last
// samples' fits by up to about 1e-10 of the data's size (bandwidths up to
// 10000); the axis's anti-causal sums start from the exact zero past the
// data. Away from the ends (and everywhere above 10000, where smooth_fit's
// tail is exact too) the two agree to a few rounding units of the passes.
TEST(SmoothFitAxis, OnAnEvenAxisTheKernelGivesSmoothFitsFits) {
    const int n = 4000;
    struct row {
        int degree;
        double bandwidth;  // samples
        double middle, ends;
    };
    const row cases[] = {{1, 3.0, 1e-14, 1e-9},   {2, 10.0, 1e-14, 1e-9},  {2, 100.0, 1e-13, 1e-9},
                         {1, 283.0, 1e-12, 1e-9}, {2, 500.0, 1e-12, 1e-9}, {2, 2e4, 1e-12, 1e-12},
                         {0, 10.0, 1e-13, 1e-9}};
    for (double spacing : {1.0, 0.25})
        for (const row& c : cases) {
            std::vector<double> x(n), y(n), a(n), b(n);
            double scale = 0.0;
            for (int i = 0; i < n; ++i) {
                x[i] = spacing * i;
                y[i] = (std::sin(i * 0.01) + 0.3 * std::cos(i * 0.37)) + 1e-3 * i;
                scale = std::fmax(scale, std::fabs(y[i]));
            }
            quarnel_smooth_settings s = one_fit(c.degree, c.bandwidth);
            ASSERT_EQ(smooth_fit(&s, n, 1, y.data(), nullptr, a.data(), nullptr, nullptr), 0);
            s.bandwidth = c.bandwidth * spacing;
            ASSERT_EQ(quarnel::smooth_fit_on(&s, n, 1, x.data(), y.data(), nullptr, b.data(),
                                             nullptr, nullptr, true, false),
                      0);
            for (int i = 0; i < n; ++i) {
                const bool middle = i > n / 4 && i < 3 * n / 4;
                ASSERT_LE(std::fabs(a[i] - b[i]), (middle ? c.middle : c.ends) * scale)
                    << "spacing " << spacing << " degree " << c.degree << " bandwidth "
                    << c.bandwidth << " sample " << i;
            }
        }
}

// The recursion, its blocks and changes of origin against the weighted
// least-squares fit with the kernel K(x_l - x_i) summed directly, on a
// short uneven axis at narrow and very wide kernels.
TEST(SmoothFitAxis, MatchesTheDirectSumOfTheKernel) {
    const int n = 200;
    std::vector<double> x = growing_axis(n, 150.0, 10.0);
    for (int i = 0; i < n; ++i) x[i] = x[i] + 1e4;  // far from 0: the origins matter
    std::vector<double> y(n), w(n);
    for (int i = 0; i < n; ++i) {
        y[i] = std::sin(0.05 * i) + 0.01 * ((i * 37) % 11);
        w[i] = 0.25 + ((i * 13) % 7) / 7.0;
    }
    std::vector<double> unit_scratch(n);
    const double unit = quarnel::axis_unit(n, x.data(), unit_scratch.data());
    for (int degree : {0, 1, 2})
        for (double units : {2.0, 7.0, 40.0, 900.0, 9000.0, 3e4}) {
            std::vector<double> fitted(n);
            const quarnel_smooth_settings s = one_fit(degree, units * unit);
            ASSERT_EQ(smooth_fit_axis(&s, n, 1, x.data(), y.data(), w.data(), fitted.data(),
                                      nullptr, nullptr),
                      0);
            const quarnel::axis_modes m = quarnel::make_axis_modes(units);
            for (int i = 0; i < n; i += 7) {
                // Normal equations about x_i, solved by Gaussian elimination.
                double a[3][4] = {};
                const int k = degree + 1;
                for (int l = 0; l < n; ++l) {
                    const double t = x[l] - x[i];
                    const double kw = axis_kernel_value(m, t / unit) * w[l];
                    double p[3] = {1.0, t, t * t};
                    for (int r = 0; r < k; ++r) {
                        for (int c = 0; c < k; ++c) a[r][c] += kw * p[r] * p[c];
                        a[r][3] += kw * p[r] * y[l];
                    }
                }
                for (int r = 0; r < k; ++r)
                    for (int q = r + 1; q < k; ++q) {
                        const double f = a[q][r] / a[r][r];
                        for (int c = r; c < 4; ++c) a[q][c] -= f * a[r][c];
                    }
                double b[3];
                for (int r = k - 1; r >= 0; --r) {
                    double v = a[r][3];
                    for (int c = r + 1; c < k; ++c) v -= a[r][c] * b[c];
                    b[r] = v / a[r][r];
                }
                EXPECT_NEAR(fitted[i], b[0], 1e-10)
                    << "degree " << degree << " units " << units << " sample " << i;
            }
        }
}

// The modes at integer offsets against the impulse response of the
// forward-backward recursion of the table's row (difference form's poles,
// direct form from the same doubles).
TEST(SmoothFitAxis, ModesAreTheEvenGridKernel) {
    for (int row_index : {1, 2, 3, 10, 57, 283}) {
        const double* c = quarnel::filter_coefficients[row_index];
        const double a1 = c[1], a2 = c[2], a3 = c[3];
        const double gain = ((1.0 + a1) + a2) + a3;
        const int half = 40 * row_index + 50;
        const int len = 2 * half + 1;
        std::vector<double> f(len + 3, 0.0), g(len + 3, 0.0);
        for (int r = 0; r < len; ++r) {
            const double in = r == half ? 1.0 : 0.0;
            const double p1 = r >= 1 ? f[r - 1] : 0.0, p2 = r >= 2 ? f[r - 2] : 0.0,
                         p3 = r >= 3 ? f[r - 3] : 0.0;
            f[r] = gain * in - a1 * p1 - a2 * p2 - a3 * p3;
        }
        for (int r = len - 1; r >= 0; --r)
            g[r] = gain * f[r] - a1 * g[r + 1] - a2 * g[r + 2] - a3 * g[r + 3];
        const quarnel::axis_modes m = quarnel::make_axis_modes(row_index);
        const double peak = g[half];
        for (int d = 0; d <= 10 * row_index; ++d)
            ASSERT_NEAR(axis_kernel_value(m, d), g[half + d], 1e-10 * peak)
                << "row " << row_index << " offset " << d;
    }
}

// The kernel's width in x: a constant fit of (x - x_i)^2 at x_i is the
// kernel's variance over the samples, which on an axis whose spacing
// varies 10x stays that of the even-grid kernel, times the unit, where the
// spacing changes little over a kernel width.
TEST(SmoothFitAxis, KernelWidthIsInXWhereverTheSpacingChanges) {
    const int n = 20000;
    const std::vector<double> x = growing_axis(n, 1e5, 10.0);
    std::vector<double> scratch(n);
    const double unit = quarnel::axis_unit(n, x.data(), scratch.data());
    const double bandwidth = 40.0 * unit;
    const double expected = 1.011 * 40.0 * unit;  // the designed rows' width
    for (int i : {2000, 6000, 10000, 14000, 18000}) {
        std::vector<double> y(n), fitted(n);
        for (int l = 0; l < n; ++l) y[l] = (x[l] - x[i]) * (x[l] - x[i]);
        const quarnel_smooth_settings s = one_fit(0, bandwidth);
        ASSERT_EQ(
            smooth_fit_axis(&s, n, 1, x.data(), y.data(), nullptr, fitted.data(), nullptr, nullptr),
            0);
        EXPECT_NEAR(std::sqrt(fitted[i]) / expected, 1.0, 0.01) << "sample " << i;
    }
}

TEST(SmoothFitAxis, RefusesBadAxesWritingNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct row {
        std::vector<double> x;
        double bandwidth;
        int code;
    };
    const row cases[] = {
        {{0.0, 1.0, 1.0, 2.0}, 2.0, QUARNEL_SMOOTH_BAD_ARGUMENT},  // not strictly increasing
        {{0.0, 2.0, 1.0, 3.0}, 2.0, QUARNEL_SMOOTH_BAD_ARGUMENT},
        {{0.0, 1.0, nan, 3.0}, 2.0, QUARNEL_SMOOTH_NOT_FINITE},
        {{0.0, 1.0, 2.0, inf}, 2.0, QUARNEL_SMOOTH_NOT_FINITE},
        {{-1e308, 0.0, 1e308, 1.5e308}, 2.0, QUARNEL_SMOOTH_BAD_ARGUMENT},  // span overflows
        {{0.0, 1e-3, 2e-3, 3e-3}, 1e5, QUARNEL_SMOOTH_BAD_ARGUMENT},        // 1e8 units
    };
    const double y[4] = {1.0, 2.0, 0.5, 3.0};
    for (const row& c : cases) {
        double fitted[4] = {7.0, 7.0, 7.0, 7.0}, weights[4] = {7.0, 7.0, 7.0, 7.0};
        quarnel_smooth_report report = {-9, -9, -9, 7.0, 7.0, 7.0, 7.0};
        const quarnel_smooth_settings s = one_fit(2, c.bandwidth);
        EXPECT_EQ(smooth_fit_axis(&s, 4, 1, c.x.data(), y, nullptr, fitted, weights, &report),
                  c.code);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(fitted[i], 7.0);
            EXPECT_EQ(weights[i], 7.0);
        }
        EXPECT_EQ(report.status, -9);
    }
    const quarnel_smooth_settings s = one_fit(2, 2.0);
    double fitted[4] = {7.0, 7.0, 7.0, 7.0};
    EXPECT_EQ(smooth_fit_axis(&s, 4, 1, nullptr, y, nullptr, fitted, nullptr, nullptr),
              QUARNEL_SMOOTH_BAD_ARGUMENT);
    EXPECT_EQ(fitted[0], 7.0);
    EXPECT_EQ(smooth_fit_axis(&s, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              QUARNEL_SMOOTH_CONVERGED);
}

// A chosen bandwidth is reported in x: the same series on x and on 1000 x
// gets the same fits and 1000 times the bandwidth and peak width.
TEST(SmoothFitAxis, ChosenBandwidthIsInUnitsOfX) {
    const int n = 1500;
    const std::vector<double> x = growing_axis(n, 3000.0, 3.0);
    std::vector<double> x1000(n), y(n), a(n), b(n);
    for (int i = 0; i < n; ++i) {
        x1000[i] = 1024.0 * x[i];  // a power of 2: the same bits in units
        const double t = x[i];
        y[i] = 1e-4 * t + 5.0 * std::exp(-0.5 * ((t - 900.0) / 15.0) * ((t - 900.0) / 15.0)) +
               4.0 * std::exp(-0.5 * ((t - 2200.0) / 15.0) * ((t - 2200.0) / 15.0)) +
               0.01 * std::sin(i * 1.7);
    }
    quarnel_smooth_settings s = one_fit(2, 0.0);
    s.asymmetry = 0.05;
    s.max_iter = 50;
    quarnel_smooth_report ra, rb;
    ASSERT_EQ(smooth_fit_axis(&s, n, 1, x.data(), y.data(), nullptr, a.data(), nullptr, &ra), 0);
    ASSERT_EQ(smooth_fit_axis(&s, n, 1, x1000.data(), y.data(), nullptr, b.data(), nullptr, &rb),
              0);
    EXPECT_GT(ra.bandwidth, 0.0);
    EXPECT_EQ(rb.bandwidth, 1024.0 * ra.bandwidth);
    EXPECT_EQ(rb.peak_width, 1024.0 * ra.peak_width);
    for (int i = 0; i < n; ++i) ASSERT_EQ(a[i], b[i]);
}

// The peak-width estimate and the chosen bandwidth follow the curve in x,
// not the spacing: peaks of s.d. 30 in x on a sloped baseline, sampled
// every 5 and with spacings cycling 4, 5, 6 (median 5, integer positions so
// that the unit is exactly 5). A curvature taken as a plain second
// difference of samples adds the slope times the change of spacing, which
// the scale-normalising t^2 lifts above the peaks at the wide scales.
TEST(SmoothFitAxis, ChosenBandwidthDoesNotFollowTheSpacingsJitter) {
    const int n = 1800;
    std::vector<double> even(n), jittered(n);
    const double steps[3] = {4.0, 5.0, 6.0};
    for (int i = 0; i < n; ++i) {
        even[i] = 5.0 * i;
        jittered[i] = i == 0 ? 0.0 : jittered[i - 1] + steps[i % 3];
    }
    auto curve = [](const std::vector<double>& x, int i) {
        const double t = x[i];
        double v = 2.0 + 4e-4 * t;
        const double centres[5] = {900.0, 2300.0, 3700.0, 5600.0, 7400.0};
        for (double c : centres) {
            const double u = (t - c) / 30.0;
            v += 3.0 * std::exp(-0.5 * (u * u));
        }
        return v + 0.01 * std::sin(i * 1.7);
    };
    std::vector<double> ye(n), yj(n), fe(n), fj(n);
    for (int i = 0; i < n; ++i) {
        ye[i] = curve(even, i);
        yj[i] = curve(jittered, i);
    }
    quarnel_smooth_settings s = one_fit(2, 0.0);
    s.asymmetry = 0.05;
    s.max_iter = 50;
    quarnel_smooth_report re, rj;
    ASSERT_EQ(smooth_fit_axis(&s, n, 1, even.data(), ye.data(), nullptr, fe.data(), nullptr, &re),
              0);
    ASSERT_EQ(
        smooth_fit_axis(&s, n, 1, jittered.data(), yj.data(), nullptr, fj.data(), nullptr, &rj),
        0);
    // Both on the same scale of the 24-scale ladder: 6 units of 5.
    EXPECT_EQ(rj.peak_width, re.peak_width) << "even " << re.peak_width;
    // The scan from there steps by 1.34: within one step of each other.
    EXPECT_LE(rj.bandwidth, 1.34 * re.bandwidth) << "even " << re.bandwidth;
    EXPECT_GE(rj.bandwidth, re.bandwidth / 1.34) << "even " << re.bandwidth;
}

}  // namespace
