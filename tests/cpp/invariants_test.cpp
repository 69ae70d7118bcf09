// Invariants of valid random calls: what every result must satisfy whatever
// the data, checked over many seeds (the seed is printed on failure).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "quarnel.h"

namespace {

TEST(Invariants, SmootherWeightsAndFits) {
    const unsigned seed = 9001;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int singular = 0;
    for (int trial = 0; trial < 150; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 400);
        const int degree = static_cast<int>(rng() % 3);
        // Bandwidths wide enough for the degree, and short enough series for
        // the local quadratic to keep its precision.
        const double bandwidth = 2.0 + 40.0 * unit(rng);
        const double asymmetry = unit(rng);
        const bool weighted = rng() % 2;
        std::vector<double> y(n), pw(n), fitted(n), weights(n);
        for (int j = 0; j < n; ++j) {
            y[j] = std::sin(j * 0.05) + (unit(rng) < 0.05 ? 5.0 * unit(rng) : 0.2 * unit(rng));
            pw[j] = unit(rng) < 0.1 ? 0.0 : 0.5 + 2.0 * unit(rng);
        }
        const int code = loexp(n, y.data(), weighted ? pw.data() : nullptr, degree, bandwidth,
                               asymmetry, 4.685, 1e-7, 15, fitted.data(), weights.data());
        ASSERT_TRUE(code >= 0 && code <= 2) << "seed " << seed << " trial " << trial;
        if (code == 2) {
            ++singular;
            continue;
        }
        const double side = std::fmax(asymmetry, 1.0 - asymmetry);
        for (int j = 0; j < n; ++j) {
            ASSERT_TRUE(std::isfinite(fitted[j])) << "seed " << seed << " trial " << trial;
            const double limit = side * (weighted ? pw[j] : 1.0);
            ASSERT_GE(weights[j], 0.0) << "seed " << seed << " trial " << trial;
            ASSERT_LE(weights[j], limit) << "seed " << seed << " trial " << trial;
        }
    }
    // Singular fits are rare with these bandwidths; most calls are checked.
    EXPECT_LT(singular, 15);
}

TEST(Invariants, SimplexCoordinatesVerticesAndStart) {
    const unsigned seed = 4242;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::gamma_distribution<double> share(1.0);
    for (int trial = 0; trial < 120; ++trial) {
        const int d = 1 + static_cast<int>(rng() % 6);
        const int k = 1 + static_cast<int>(rng() % (d + 1));
        const int n = k + static_cast<int>(rng() % 200);
        // Well spread: mixtures of random corners plus noise in every
        // direction.
        std::vector<double> corners(static_cast<size_t>(k) * d);
        for (double& c : corners) c = 4.0 * unit(rng) - 2.0;
        std::vector<double> points(static_cast<size_t>(n) * d), pw(n);
        for (int i = 0; i < n; ++i) {
            std::vector<double> s(k);
            double total = 0.0;
            for (double& v : s) total += v = share(rng);
            for (int j = 0; j < d; ++j) {
                double x = 0.05 * (unit(rng) - 0.5);
                for (int c = 0; c < k; ++c) x += s[c] / total * corners[c * d + j];
                points[static_cast<size_t>(i) * d + j] = x;
            }
            pw[i] = 0.25 + unit(rng);
        }

        std::vector<double> start(static_cast<size_t>(k) * d);
        initial_simplex(n, d, points.data(), k, 0.0, start.data());
        std::set<int> chosen;
        for (int s = 0; s < k; ++s)
            for (int i = 0; i < n; ++i)
                if (std::equal(start.begin() + s * d, start.begin() + (s + 1) * d,
                               points.begin() + static_cast<std::ptrdiff_t>(i) * d)) {
                    chosen.insert(i);
                    break;
                }
        ASSERT_EQ(static_cast<int>(chosen.size()), k) << "seed " << seed << " trial " << trial;

        std::vector<double> vertices(static_cast<size_t>(k) * d);
        std::vector<double> coordinates(static_cast<size_t>(n) * k);
        const int robust = static_cast<int>(rng() % 3);
        const int code =
            sfit(n, d, points.data(), pw.data(), k, 1, vertices.data(), coordinates.data(), 1.0,
                 0.1 + 0.4 * unit(rng), robust, -1.0, 0, 0, 1e-8, 50, 1e-10);
        ASSERT_EQ(code, 0);
        for (double v : vertices)
            ASSERT_TRUE(std::isfinite(v)) << "seed " << seed << " trial " << trial;
        for (int i = 0; i < n; ++i) {
            double sum = 0.0, size = 0.0;
            for (int c = 0; c < k; ++c) {
                sum += coordinates[static_cast<size_t>(i) * k + c];
                size += std::fabs(coordinates[static_cast<size_t>(i) * k + c]);
            }
            // The coordinates are 1 minus the others, plus the others: their
            // sum is 1 up to the rounding of k terms of their size.
            ASSERT_LE(std::fabs(sum - 1.0), 4.0 * k * 2.2e-16 * (1.0 + size))
                << "seed " << seed << " trial " << trial << " point " << i;
        }
    }
}

}  // namespace

namespace {

// The simplex fit takes a coordinate to the power 1 without calling pow, on
// the premise that pow returns an exact result exactly: check it for this
// platform's math library on coordinates of every binade in (0, 1).
TEST(Invariants, PowOfOneIsTheBaseItself) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Volatile, so that the compiler cannot fold pow(l, 1.0) into l itself.
    volatile double one = 1.0;
    for (int e = 0; e < 1074; e += 7)
        for (int trial = 0; trial < 200; ++trial) {
            const double l = std::ldexp(0.5 + 0.5 * unit(rng), -e);
            ASSERT_EQ(std::pow(l, one), l) << std::hexfloat << l;
        }
}

}  // namespace
