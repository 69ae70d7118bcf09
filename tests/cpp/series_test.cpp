// The host-side helpers of the smoother: filling missing samples and the
// exact-fit test.
#include "smooth/series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

const double na = std::numeric_limits<double>::quiet_NaN();

struct fill_case {
    const char* name;
    std::vector<double> y;
    std::vector<double> expected;
    std::int64_t missing;
};

TEST(FillMissingSamples, RunsInsideAndBeyondTheEnds) {
    // Gaps of 4 and 2 make every fraction exact.
    const std::vector<fill_case> cases = {
        {"none missing", {1, 5, -2}, {1, 5, -2}, 0},
        {"leading and trailing", {na, na, 3, 4, na}, {3, 3, 3, 4, 4}, 3},
        {"interior runs",
         {na, 2, na, na, na, 6, na, 7, na, na},
         {2, 2, 3, 4, 5, 6, 6.5, 7, 7, 7},
         7},
        {"one observed", {na, na, -1.5, na}, {-1.5, -1.5, -1.5, -1.5}, 3},
        {"first and last observed", {0, na, na, na, 1}, {0, 0.25, 0.5, 0.75, 1}, 3},
        {"empty", {}, {}, 0},
    };
    for (const fill_case& c : cases) {
        const std::int64_t n = static_cast<std::int64_t>(c.y.size());
        std::vector<double> filled(c.y.size(), -99.0);
        const std::vector<double> before = c.y;
        EXPECT_EQ(quarnel::fill_missing_samples(n, c.y.data(), filled.data()), c.missing) << c.name;
        for (std::int64_t i = 0; i < n; ++i)
            EXPECT_EQ(filled[i], c.expected[i]) << c.name << " " << i;
        for (std::int64_t i = 0; i < n; ++i)
            EXPECT_TRUE(std::isnan(before[i]) ? std::isnan(c.y[i]) : before[i] == c.y[i]);
    }
}

TEST(FillMissingSamples, NoObservedSampleLeavesACopy) {
    const std::vector<double> y = {na, na};
    std::vector<double> filled(2, 0.0);
    EXPECT_EQ(quarnel::fill_missing_samples(2, y.data(), filled.data()), 2);
    EXPECT_TRUE(std::isnan(filled[0]) && std::isnan(filled[1]));
}

// Against the formula evaluated hole by hole, with the nearest observed
// samples found by a search each way: the same bits.
TEST(FillMissingSamples, BitsOfTheFormulaOnRandomSeries) {
    const unsigned seed = 20261225u;
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    std::bernoulli_distribution absent(0.45);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 1 + trial % 37;
        std::vector<double> y(n);
        for (double& v : y) v = absent(generator) ? na : value(generator);
        y[generator() % n] = value(generator);  // at least one observed
        std::vector<double> filled(n);
        quarnel::fill_missing_samples(n, y.data(), filled.data());
        for (int h = 0; h < n; ++h) {
            if (!std::isnan(y[h])) {
                EXPECT_EQ(filled[h], y[h]);
                continue;
            }
            int a = h - 1, b = h + 1;
            while (a >= 0 && std::isnan(y[a])) --a;
            while (b < n && std::isnan(y[b])) ++b;
            double expected;
            if (a < 0) {
                expected = y[b];
            } else if (b >= n) {
                expected = y[a];
            } else {
                const double fraction = static_cast<double>(h - a) / static_cast<double>(b - a);
                const double offset = (y[b] - y[a]) * fraction;
                expected = y[a] + offset;
            }
            EXPECT_EQ(filled[h], expected) << "seed " << seed << ", trial " << trial << ", h " << h;
        }
    }
}

struct exact_case {
    const char* name;
    std::vector<double> y, fitted, weights;
    bool exact;
};

TEST(IsExactFit, BothTestsAndTheirEdges) {
    const double big = 1e10;  // 1e-10 of it is 1
    const std::vector<exact_case> cases = {
        {"equal", {1, 2, 3}, {1, 2, 3}, {1, 1, 1}, true},
        {"residuals at the limit", {big, 0, 0}, {big, 1, -1}, {0, 0, 0}, true},
        {"one residual past it, no weight", {big, 0, 0}, {big, 1, -1.5}, {0, 0, 0}, false},
        {"root mean square at the limit", {big, 0, 0, 0}, {big, 2, 0, 0}, {1, 1, 1, 1}, true},
        {"root mean square past it", {big, 0, 0, 0}, {big, 2.5, 0, 0}, {1, 1, 1, 1}, false},
        // The weighted samples' own largest |y| sets the second limit.
        {"largest y unweighted", {big, 0, 0, 0}, {big, 2, 0, 0}, {0, 1, 1, 1}, false},
        {"a missing sample is not a residual", {na, 1, 2}, {500, 1, 2}, {0, 1, 1}, true},
        {"an unwritten fit is no exact fit", {1, 2, 3}, {1, 2, na}, {1, 1, 1}, false},
        {"an unwritten fit at a missing sample", {1, 2, na}, {1, 2, na}, {1, 1, 0}, true},
        {"a noisy fit", {1, 2, 3}, {1.5, 1.5, 3.5}, {1, 1, 1}, false},
    };
    for (const exact_case& c : cases) {
        EXPECT_EQ(quarnel::is_exact_fit(static_cast<std::int64_t>(c.y.size()), c.y.data(),
                                        c.fitted.data(), c.weights.data()),
                  c.exact)
            << c.name;
    }
}

}  // namespace

namespace {

// The verdict by its definition, one pass with the sums in sample order.
bool exact_by_definition(const std::vector<double>& y, const std::vector<double>& fitted,
                         const std::vector<double>& weights) {
    double largest_residual = 0.0, largest_y = 0.0, squares = 0.0, total = 0.0, largest_used = 0.0;
    bool any_used = false;
    for (std::size_t l = 0; l < y.size(); ++l) {
        if (std::isnan(y[l])) continue;
        const double e = y[l] - fitted[l];
        if (!std::isfinite(e)) return false;
        largest_residual = std::fmax(largest_residual, std::fabs(e));
        largest_y = std::fmax(largest_y, std::fabs(y[l]));
        if (!(weights[l] > 0.0)) continue;
        squares += weights[l] * (e * e);
        total += weights[l];
        largest_used = std::fmax(largest_used, std::fabs(y[l]));
        any_used = true;
    }
    if (largest_residual <= 1e-10 * largest_y) return true;
    if (!any_used) return false;
    return std::sqrt(squares / total) <= 1e-10 * largest_used;
}

// Fits on either side of both limits: residuals of sizes spread over two
// decades around 1e-10 of the data, on a few samples or on all, weights with
// zeros and a spread of sizes, missing samples, and now and then a fit that
// is not finite. Odd and even lengths, so that the last sample is taken
// both alone and in a pair.
TEST(IsExactFit, VerdictOfTheDefinitionOnFitsNearTheLimits) {
    const unsigned seed = 20261225u;
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int exact = 0, inexact = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const int n = 1 + static_cast<int>(generator() % 41);
        const double scale = std::ldexp(1.0, static_cast<int>(generator() % 40) - 20);
        const double residual_size = scale * 1e-10 * std::pow(10.0, 2.0 * unit(generator) - 1.0);
        const int mode = trial % 4;
        std::vector<double> y(n), fitted(n), weights(n);
        for (int l = 0; l < n; ++l) {
            y[l] = scale * (2.0 * unit(generator) - 1.0);
            const bool moved = mode != 1 || generator() % 5 == 0;
            fitted[l] = y[l] + (moved ? residual_size * (2.0 * unit(generator) - 1.0) : 0.0);
            weights[l] = mode == 2 ? (generator() % 3 == 0 ? 0.0 : unit(generator))
                                   : (generator() % 7 == 0 ? 0.0 : 1.0);
            if (mode == 3 && generator() % 6 == 0) y[l] = na;
        }
        if (trial % 50 == 7) fitted[generator() % n] = trial % 100 == 7 ? na : HUGE_VAL;
        const bool expected = exact_by_definition(y, fitted, weights);
        (expected ? exact : inexact) += 1;
        EXPECT_EQ(quarnel::is_exact_fit(n, y.data(), fitted.data(), weights.data()), expected)
            << "seed " << seed << ", trial " << trial;
    }
    // Both verdicts were reached often, or the cases missed the limits.
    EXPECT_GT(exact, 400);
    EXPECT_GT(inexact, 400);
}

}  // namespace
