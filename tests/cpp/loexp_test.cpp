// The smoother's result codes, what each leaves in the outputs, and the first
// iteration against a direct kernel-weighted least-squares fit.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "quarnel.h"
#include "smooth/smooth.h"

namespace {

const double sentinel = -12345.678;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// A peaky series on a curved baseline with deterministic pseudo-noise.
std::vector<double> test_series(int n) {
    std::vector<double> y(n);
    for (int j = 0; j < n; ++j) {
        const double t = static_cast<double>(j) / n;
        const double peak = std::exp(-0.5 * std::pow((t - 0.4) / 0.02, 2));
        const double noise = static_cast<double>((j * 7919) % 101) / 101.0 - 0.5;
        y[j] = 2.0 + t * t + 3.0 * peak + 0.2 * noise;
    }
    return y;
}

struct run_result {
    int code;
    std::vector<double> fitted, weights;
};

run_result run(const std::vector<double>& y, const double* point_weights, int degree,
               double bandwidth, double asymmetry, double robust_constant, double tolerance,
               int max_iter, int n_points = INT_MIN) {
    const int n = n_points == INT_MIN ? static_cast<int>(y.size()) : n_points;
    run_result r;
    r.fitted.assign(y.size() + 1, sentinel);
    r.weights.assign(y.size() + 1, sentinel);
    r.code = loexp(n, y.data(), point_weights, degree, bandwidth, asymmetry, robust_constant,
                   tolerance, max_iter, r.fitted.data(), r.weights.data());
    return r;
}

bool untouched(const std::vector<double>& v) {
    for (double x : v)
        if (std::memcmp(&x, &sentinel, sizeof x) != 0) return false;
    return true;
}

TEST(Loexp, CodesThatWriteNothing) {
    const std::vector<double> y = test_series(50);
    struct code_case {
        const char* what;
        int n, degree;
        double bandwidth;
        int max_iter, code;
    };
    const code_case cases[] = {
        {"max_iter 0", 50, 2, 5, 0, QUARNEL_LOEXP_MAX_ITER},
        {"max_iter negative", 50, 2, 5, -4, QUARNEL_LOEXP_MAX_ITER},
        // Nothing to fit: done at once, not after max_iter empty iterations.
        {"no samples", 0, 2, 5, 3, QUARNEL_LOEXP_CONVERGED},
        {"no samples, no iteration", 0, 2, 5, 0, QUARNEL_LOEXP_CONVERGED},
        {"no samples, bad degree never examined", 0, 7, 5, 3, QUARNEL_LOEXP_CONVERGED},
        {"bad degree, no iteration", 50, 3, 5, 0, QUARNEL_LOEXP_MAX_ITER},
        {"degree 3", 50, 3, 5, 3, QUARNEL_LOEXP_BAD_DEGREE},
        {"degree -1", 50, -1, 5, 3, QUARNEL_LOEXP_BAD_DEGREE},
        {"negative count", -1, 2, 5, 3, QUARNEL_LOEXP_BAD_ARGUMENT},
        {"negative bandwidth", 50, 2, -0.5, 3, QUARNEL_LOEXP_BAD_ARGUMENT},
        {"bandwidth NaN", 50, 2, nan, 3, QUARNEL_LOEXP_BAD_ARGUMENT},
        {"bandwidth infinite", 50, 2, inf, 3, QUARNEL_LOEXP_BAD_ARGUMENT},
        // 8 G + 3 n past INT_MAX: no memory, before anything is obtained or read.
        {"workspace past int range", 50, 2, 4.0e7, 3, QUARNEL_LOEXP_NO_MEMORY},
        {"row count past int range", 50, 2, 3.0e8, 3, QUARNEL_LOEXP_NO_MEMORY},
        {"count at int limit", INT_MAX, 2, 0, 3, QUARNEL_LOEXP_NO_MEMORY},
        // The degree is examined before the sizes.
        {"bad degree and workspace past int range", 50, 5, 4.0e7, 3, QUARNEL_LOEXP_BAD_DEGREE},
        {"degree 1, bandwidth 0: D = 0 at the first sample", 50, 1, 0, 3, QUARNEL_LOEXP_SINGULAR},
    };
    for (const auto& c : cases) {
        const run_result r =
            run(y, nullptr, c.degree, c.bandwidth, 0.5, 4.685, 1e-6, c.max_iter, c.n);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_TRUE(untouched(r.fitted)) << c.what;
        EXPECT_TRUE(untouched(r.weights)) << c.what;
    }
}

TEST(Loexp, CallLoexpForwardsAndStoresTheCode) {
    const std::vector<double> y = test_series(120);
    std::vector<double> pw(120, 1.0);
    pw[7] = 0.0;
    const run_result direct = run(y, pw.data(), 1, 6.4, 0.3, 4.0, 1e-9, 20);
    int int_params[4] = {99, 120, 1, 20};
    const double double_params[4] = {6.4, 0.3, 4.0, 1e-9};
    std::vector<double> fitted(121, sentinel), weights(121, sentinel);
    const int code =
        call_loexp(int_params, double_params, y.data(), pw.data(), fitted.data(), weights.data());
    EXPECT_EQ(code, direct.code);
    EXPECT_EQ(int_params[0], direct.code);
    EXPECT_EQ(fitted, direct.fitted);
    EXPECT_EQ(weights, direct.weights);

    int bad[4] = {99, -3, 1, 20};
    EXPECT_EQ(call_loexp(bad, double_params, y.data(), nullptr, fitted.data(), nullptr),
              QUARNEL_LOEXP_BAD_ARGUMENT);
    EXPECT_EQ(bad[0], QUARNEL_LOEXP_BAD_ARGUMENT);
}

TEST(Loexp, WhatEachEndingLeavesInTheOutputs) {
    const std::vector<double> y = test_series(200);
    const int n = 200;

    // max_iter 1: code 1; the weights come from the first iteration's residuals.
    const run_result one = run(y, nullptr, 2, 8, 0.5, 4.685, 1e-6, 1);
    EXPECT_EQ(one.code, QUARNEL_LOEXP_MAX_ITER);
    EXPECT_EQ(one.fitted[n], sentinel);
    for (int l = 0; l < n; ++l) {
        EXPECT_GE(one.weights[l], 0.0);
        EXPECT_LE(one.weights[l], 0.5);
    }

    // Converged: the weights are those the converging iteration used, that is
    // the ones the previous iteration computed; the fit is that iteration's.
    const run_result conv = run(y, nullptr, 2, 8, 0.5, 4.685, 1e-3, 50);
    ASSERT_EQ(conv.code, QUARNEL_LOEXP_CONVERGED);
    int iterations = 2;
    for (; iterations <= 50; ++iterations) {
        const run_result cut = run(y, nullptr, 2, 8, 0.5, 4.685, 1e-3, iterations - 1);
        const run_result full = run(y, nullptr, 2, 8, 0.5, 4.685, 1e-3, iterations);
        if (full.code == QUARNEL_LOEXP_CONVERGED) {
            EXPECT_EQ(conv.weights, cut.weights);
            EXPECT_EQ(conv.fitted, full.fitted);
            EXPECT_NE(conv.fitted, cut.fitted);
            break;
        }
    }
    EXPECT_LE(iterations, 50);

    // A tolerance of 0 or less never converges.
    EXPECT_EQ(run(y, nullptr, 2, 8, 0.5, 4.685, 0.0, 30).code, QUARNEL_LOEXP_MAX_ITER);
    EXPECT_EQ(run(y, nullptr, 2, 8, 0.5, 4.685, -1.0, 30).code, QUARNEL_LOEXP_MAX_ITER);
}

TEST(Loexp, BandwidthZeroWithDegreeZeroReproducesTheData) {
    const std::vector<double> y = test_series(40);
    const run_result once = run(y, nullptr, 0, 0.0, 0.5, 4.685, 1e-6, 1);
    EXPECT_EQ(once.code, QUARNEL_LOEXP_MAX_ITER);
    for (int l = 0; l < 40; ++l) {
        EXPECT_EQ(once.fitted[l], y[l]);
        // Every residual is 0: the upper median and cut-off are 0, so weight 0.
        EXPECT_EQ(once.weights[l], 0.0);
    }
    // The second iteration then has no weight anywhere: singular at sample 0,
    // leaving the first iteration's fit and the weights it used.
    const run_result twice = run(y, nullptr, 0, 0.0, 0.5, 4.685, 1e-6, 2);
    EXPECT_EQ(twice.code, QUARNEL_LOEXP_SINGULAR);
    EXPECT_EQ(twice.fitted, once.fitted);
    EXPECT_EQ(twice.weights, once.weights);
}

TEST(Loexp, SingularLaterIterationMixesTwoFits) {
    // A robust constant of 0 makes every cut-off 0 and so every new weight 0:
    // the second iteration is singular at its first sample and keeps the
    // first iteration's fit from there on, which here is the whole fit.
    const std::vector<double> y = test_series(80);
    const run_result first = run(y, nullptr, 2, 5, 0.5, 0.0, 1e-6, 1);
    const run_result r = run(y, nullptr, 2, 5, 0.5, 0.0, 1e-6, 10);
    EXPECT_EQ(r.code, QUARNEL_LOEXP_SINGULAR);
    EXPECT_EQ(r.fitted, first.fitted);
    for (int l = 0; l < 80; ++l) EXPECT_EQ(r.weights[l], 0.0);
}

TEST(Loexp, SingularLaterIterationKeepsThePreviousFitFromTheFailingSample) {
    // Negative point weights on a stretch make the second iteration's
    // kernel-weighted weight sum S0 negative there: the local constant fit is
    // singular at some sample. Before it, the fit is the second iteration's;
    // from it on, the first iteration's, also past the stretch, where the
    // fits would not be singular.
    using namespace quarnel;
    const int n = 200;
    const double bandwidth = 3.0;
    const std::vector<double> y = test_series(n);
    std::vector<double> pw(n, 1.0);
    for (int l = 80; l < 110; ++l) pw[l] = -1.0;
    const run_result first = run(y, pw.data(), 0, bandwidth, 0.5, 4.685, 1e-6, 1);
    const run_result r = run(y, pw.data(), 0, bandwidth, 0.5, 4.685, 1e-6, 2);
    EXPECT_EQ(r.code, QUARNEL_LOEXP_SINGULAR);
    EXPECT_EQ(r.weights, first.weights);

    // The second iteration's sums, from the plain smoothing of the weights
    // the first iteration left.
    const int rows = moment_buffer_rows(n, bandwidth);
    std::vector<double> buffer(8 * static_cast<size_t>(rows), 0.0);
    for (int j = 0; j < n; ++j) {
        buffer[8 * (3 + j)] = first.weights[j];
        buffer[8 * (3 + j) + 5] = first.weights[j] * y[j];
    }
    smooth_moment_buffer(buffer.data(), rows, n, filter_coefficients[filter_row(bandwidth)]);
    int failing = 0;
    while (failing < n && buffer[8 * (3 + failing)] > 0.0) ++failing;
    ASSERT_GT(failing, 10);
    ASSERT_LT(failing, 110);
    ASSERT_GT(buffer[8 * (3 + 150)], 0.0);
    for (int l = 0; l < n; ++l) {
        const double x = l * (4.0 / n) - 2.0;
        const double fit =
            (0.0 * x + buffer[8 * (3 + l) + 5] / buffer[8 * (3 + l)]) + (0.0 * x) * x;
        EXPECT_EQ(r.fitted[l], l < failing ? fit : first.fitted[l]) << "sample " << l;
    }
    // In the first iteration a singular fit leaves the outputs untouched.
    const run_result linear = run(y, nullptr, 1, 0.0, 0.5, 4.685, 1e-6, 3);
    EXPECT_EQ(linear.code, QUARNEL_LOEXP_SINGULAR);
    EXPECT_TRUE(untouched(linear.fitted));
}

TEST(Loexp, AsymmetryIsClampedAndSelectsTheSide) {
    const std::vector<double> y = test_series(150);
    EXPECT_EQ(run(y, nullptr, 2, 6, -0.2, 4.685, 1e-6, 5).fitted,
              run(y, nullptr, 2, 6, 0.0, 4.685, 1e-6, 5).fitted);
    EXPECT_EQ(run(y, nullptr, 2, 6, 1.5, 4.685, 1e-6, 5).fitted,
              run(y, nullptr, 2, 6, 1.0, 4.685, 1e-6, 5).fitted);

    const run_result low = run(y, nullptr, 2, 6, 0.0, 4.685, 1e-6, 1);
    const run_result high = run(y, nullptr, 2, 6, 1.0, 4.685, 1e-6, 1);
    for (int l = 0; l < 150; ++l) {
        const double e = y[l] - low.fitted[l];
        EXPECT_EQ(e >= 0.0 ? low.weights[l] : high.weights[l], 0.0) << "sample " << l;
    }
}

TEST(Loexp, PointWeightsEnterFromTheSecondIteration) {
    const std::vector<double> y = test_series(150);
    std::vector<double> pw(150, 1.0);
    pw[30] = 0.0;
    pw[31] = 2.5;
    // The first iteration fits with unit weights whatever the point weights.
    const run_result plain = run(y, nullptr, 2, 6, 0.5, 4.685, 1e-6, 1);
    const run_result weighted = run(y, pw.data(), 2, 6, 0.5, 4.685, 1e-6, 1);
    EXPECT_EQ(plain.fitted, weighted.fitted);
    EXPECT_EQ(weighted.weights[30], 0.0);
    EXPECT_GT(weighted.weights[31], 0.0);
    // Point weights of one give the bits of absent point weights.
    const std::vector<double> ones(150, 1.0);
    EXPECT_EQ(run(y, ones.data(), 2, 6, 0.2, 4.685, 1e-6, 20).fitted,
              run(y, nullptr, 2, 6, 0.2, 4.685, 1e-6, 20).fitted);
}

// Direct kernel-weighted least squares at every sample, with the kernel
// taken from the filter's own impulse response and the sums formed by plain
// summation over the samples, in powers of the distance from the sample so
// that the solve itself is well conditioned. The filter reaches these sums to within about
// 1e-7 of their size (the recursion's truncation at the right end), so the
// fits agree to about that, relative to the data's scale.
std::vector<double> direct_fit(const std::vector<double>& y, int degree, double bandwidth) {
    using namespace quarnel;
    const int n = static_cast<int>(y.size());
    // The kernel: an impulse in the middle of a series long enough that the
    // ends play no part.
    const int m = 2 * n + 1;
    const int rows = moment_buffer_rows(m, bandwidth);
    std::vector<double> buffer(8 * static_cast<size_t>(rows), 0.0);
    buffer[8 * (3 + n)] = 1.0;
    smooth_moment_buffer(buffer.data(), rows, m, filter_coefficients[filter_row(bandwidth)]);
    std::vector<double> kernel(2 * n + 1);  // kernel[d + n] = K(d)
    for (int d = -n; d <= n; ++d) kernel[d + n] = buffer[8 * (3 + n + d)];

    std::vector<double> fit(n);
    for (int l = 0; l < n; ++l) {
        double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
        const double xl = l * (4.0 / n) - 2.0;
        for (int k = 0; k < n; ++k) {
            const double x = (k * (4.0 / n) - 2.0) - xl;
            const double w = kernel[l - k + n];
            double xp = 1.0;
            for (int p = 0; p < 5; ++p, xp *= x) {
                s[p] += w * xp;
                if (p < 3) t[p] += w * xp * y[k];
            }
        }
        const int size = degree + 1;
        double a[3][4];
        for (int r = 0; r < size; ++r) {
            for (int c = 0; c < size; ++c) a[r][c] = s[r + c];
            a[r][size] = t[r];
        }
        for (int c = 0; c < size; ++c)  // Gaussian elimination; the matrix is positive definite
            for (int r = c + 1; r < size; ++r) {
                const double f = a[r][c] / a[c][c];
                for (int q = c; q <= size; ++q) a[r][q] -= f * a[c][q];
            }
        double beta[3] = {0, 0, 0};
        for (int r = size - 1; r >= 0; --r) {
            double v = a[r][size];
            for (int c = r + 1; c < size; ++c) v -= a[r][c] * beta[c];
            beta[r] = v / a[r][r];
        }
        fit[l] = beta[0];
    }
    return fit;
}

TEST(Loexp, FirstIterationMatchesDirectKernelLeastSquares) {
    const std::vector<double> y = test_series(300);
    // The closed-form quadratic fit works with the raw abscissa in [-2, 2)
    // and loses precision roughly as (n / bandwidth)^6 times the rounding
    // unit (the linear one as the square of that ratio): at n / bandwidth =
    // 100, bandwidth 3 here, its error is already about 1e-5 of the data. It
    // is compared where the series is short for its bandwidth.
    struct fit_case {
        int degree;
        double bandwidth;
    };
    const fit_case cases[] = {{0, 3}, {0, 10}, {0, 40}, {1, 3}, {1, 10}, {1, 40}, {2, 10}, {2, 40}};
    for (const auto& [degree, bandwidth] : cases) {
        const run_result r = run(y, nullptr, degree, bandwidth, 0.5, 4.685, 1e-6, 1);
        const std::vector<double> expected = direct_fit(y, degree, bandwidth);
        double worst = 0.0;
        for (int l = 0; l < 300; ++l)
            worst = std::fmax(worst, std::fabs(r.fitted[l] - expected[l]) / 5.0);
        EXPECT_LT(worst, 1e-7) << "degree " << degree << " bandwidth " << bandwidth;
    }
}

TEST(Loexp, InputsAreNeverWritten) {
    const std::vector<double> y = test_series(90);
    std::vector<double> pw(90, 1.5);
    const std::vector<double> y_copy = y, pw_copy = pw;
    run(y, pw.data(), 2, 4, 0.1, 4.685, 1e-6, 10);
    EXPECT_EQ(y, y_copy);
    EXPECT_EQ(pw, pw_copy);
}

}  // namespace
