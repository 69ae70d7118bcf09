// Starting-vertex selection: the worked point sets, k = 1, the shrink rule,
// the fallbacks for degenerate data, the argument checks, and a randomized
// comparison of the greedy choice and the skewness order against a direct
// computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "quarnel.h"
#include "simplex/simplex.h"

namespace quarnel {
namespace {

using matrix = std::vector<double>;

matrix select(const matrix& points, int n_dims, int k, double shrink) {
    const int n = static_cast<int>(points.size()) / n_dims;
    matrix vertices(static_cast<size_t>(k) * n_dims, -99.0);
    const matrix before = points;
    initial_simplex(n, n_dims, points.data(), k, shrink, vertices.data());
    EXPECT_EQ(points, before);
    return vertices;
}

struct selection_case {
    const char* name;
    matrix points;
    int n_dims, k;
    double shrink;
    matrix expected;
};

TEST(InitialSimplex, WorkedCasesAndFallbacks) {
    const double inf = std::numeric_limits<double>::infinity();
    const matrix square = {0, 0, 4, 0, 0, 3, 1, 1};
    const std::vector<selection_case> cases = {
        // Chosen (4,0), (0,3), (0,0); skewness about -0.514, -0.031, -0.065.
        {"four points", square, 2, 3, 0.0, {0, 3, 4, 0, 0, 0}},
        // The same shrunk a tenth of the way to the mean (1.25, 1): 0.125, 2.8,
        // 3.725, 0.1 as v * 0.9 + m * 0.1 rounds them.
        {"four points shrunk",
         square,
         2,
         3,
         0.1,
         {0x1p-3, 0x1.6666666666667p+1, 0x1.dcccccccccccdp+1, 0x1.999999999999ap-4, 0x1p-3,
          0x1.999999999999ap-4}},
        // Same vertices; skewness about -1.08, -0.45, 0.43: (0,0) goes first.
        {"six points", {0, 0, 4, 0, 0, 3, 1, 1, 0.5, 0.5, 0.2, 0.1}, 2, 3, 0.0, {0, 0, 0, 3, 4, 0}},
        // k = 1: the earlier of the two points farthest from the mean (0, 0).
        {"k = 1 tie", {0, 0, 2, 0, -2, 0}, 2, 1, 0.0, {2, 0}},
        {"k = 1 shrunk", {0, 0, 2, 0, -2, 0}, 2, 1, 0.5, {1, 0}},
        // d = 1: every point lies on the line through the first vertex (5)
        // and the mean, so the second is the first point other than it; the
        // data look more skewed from (0), which goes first.
        {"one dimension", {0, 1, 5}, 1, 2, 0.0, {0, 5}},
        // Collinear in 2-D: after (8,0) both steps fall back, to point 0 and
        // then to the first remaining candidate in position order, (3,0);
        // (0,0) rates highest in skewness.
        {"collinear", {0, 0, 1, 0, 3, 0, 8, 0}, 2, 3, 0.0, {0, 0, 8, 0, 3, 0}},
        // All points equal: no distance is positive anywhere; still k rows.
        {"all equal", {2, 2, 2, 2, 2, 2}, 2, 3, 0.0, {2, 2, 2, 2, 2, 2}},
        // Every projection not finite: no skewness above minus infinity, the
        // rows keep the order of their choice.
        {"no finite projection", {0, inf}, 1, 2, 0.0, {0, inf}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(select(c.points, c.n_dims, c.k, c.shrink), c.expected);
    }
}

TEST(InitialSimplex, ShrinkOnlyStrictlyBetweenZeroAndOne) {
    const matrix square = {0, 0, 4, 0, 0, 3, 1, 1};
    const matrix exact = {0, 3, 4, 0, 0, 0};
    for (double shrink : {0.0, 1.0, -0.5, 1.5, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(select(square, 2, 3, shrink), exact) << "shrink " << shrink;
}

TEST(InitialSimplex, RejectedArgumentsWriteNothing) {
    const matrix points = {0, 0, 4, 0, 0, 3, 1, 1};  // room for n = 4, d = 2
    struct counts {
        int n, d, k;
    };
    const std::vector<counts> rejected = {{0, 2, 1}, {-1, 2, 1}, {4, 0, 1}, {4, -2, 1},
                                          {4, 2, 0}, {4, 2, -1}, {2, 4, 3}, {4, 2, 4}};
    for (const auto& c : rejected) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << " d " << c.d << " k " << c.k);
        matrix vertices(16, -99.0);
        initial_simplex(c.n, c.d, points.data(), c.k, 0.0, vertices.data());
        EXPECT_EQ(vertices, matrix(16, -99.0));
        EXPECT_EQ(initial_simplex_status(c.n, c.d, points.data(), c.k, 0.0, vertices.data()),
                  simplex_bad_argument);
    }
}

// Data in a subspace of too low a dimension: the next vertex is the
// candidate whose nearest chosen vertex is farthest; only data with fewer
// than k distinct points fall back to the first remaining point, and the
// flag says so. The rows are those of initial_simplex, bit for bit.
TEST(InitialSimplex, DegenerateDataSpreadTheVerticesAndFlagTooFewPoints) {
    struct degenerate_case {
        const char* name;
        matrix points;
        int n_dims, k;
        matrix expected;
        int few_distinct;
    };
    const std::vector<degenerate_case> cases = {
        // The first vertex is 10 (farthest from the mean 10/3); the point
        // farthest from it is the first 0, not the second 10. The data look
        // more skewed from 0, which goes first.
        {"one dimension", {10, 10, 0, 0, 0, 0, 0, 3, 7}, 1, 2, {0, 10}, 0},
        // First (8,0); on the line the farthest from it is (0,0); then the
        // candidate whose nearer vertex is farthest: (3,0) at 3 from (0,0)
        // against (1,0) at 1. (0,0) is the most skewed row.
        {"collinear", {0, 0, 1, 0, 3, 0, 8, 0}, 2, 3, {0, 0, 8, 0, 3, 0}, 0},
        // Collinear: (0,0) and (8,8) are equally far from the mean (4,4),
        // the earlier goes first and (8,8) is farthest from it; then (4,4)
        // is 32 from its nearer vertex, (1,1) and (7,7) only 2.
        {"collinear middle", {0, 0, 1, 1, 4, 4, 8, 8, 7, 7}, 2, 3, {0, 0, 8, 8, 4, 4}, 0},
        // In a plane in 3-D, k = 4: the three corners are chosen, then no
        // residual is left; the fourth vertex is (1,1,0), at 2 from its
        // nearest corner, not the repeat of (2,0,0) at 0. (2,0,0) is the
        // most skewed row.
        {"planar, k = 4",
         {0, 0, 0, 2, 0, 0, 0, 2, 0, 1, 1, 0, 2, 0, 0},
         3,
         4,
         {2, 0, 0, 0, 0, 0, 0, 2, 0, 1, 1, 0},
         0},
        // Two distinct points, k = 3: some row repeats a point (here the
        // rounding of the residuals picks the repeat of (1,1) already).
        {"two distinct points", {1, 1, 5, 5, 1, 1}, 2, 3, {1, 1, 5, 5, 1, 1}, 1},
        {"repeats, then a third point", {1, 1, 1, 1, 5, 5, 2, 7}, 2, 3, {1, 1, 5, 5, 2, 7}, 0},
        {"all equal", {2, 2, 2, 2, 2, 2}, 2, 3, {2, 2, 2, 2, 2, 2}, 1},
        {"all equal, k = 2, d = 1", {3, 3}, 1, 2, {3, 3}, 1},
        // k = 1 never needs a fallback.
        {"all equal, k = 1", {2, 2, 2, 2}, 2, 1, {2, 2}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.points.size()) / c.n_dims;
        const matrix classic = select(c.points, c.n_dims, c.k, 0.0);
        EXPECT_EQ(classic, c.expected);
        matrix reported(classic.size(), -99.0);
        const quarnel_start_settings unshrunk = {0.0};
        quarnel_start_report report = {-9, -9};
        EXPECT_EQ(
            simplex_start(&unshrunk, n, c.n_dims, c.points.data(), c.k, reported.data(), &report),
            QUARNEL_SIMPLEX_OK);
        EXPECT_EQ(reported, classic);
        EXPECT_EQ(report.status, QUARNEL_SIMPLEX_OK);
        EXPECT_EQ(report.few_distinct, c.few_distinct);
        // With a shrink.
        const quarnel_start_settings shrunk = {0.1};
        matrix called(classic.size(), -99.0);
        report = {-9, -9};
        EXPECT_EQ(simplex_start(&shrunk, n, c.n_dims, c.points.data(), c.k, called.data(), &report),
                  QUARNEL_SIMPLEX_OK);
        EXPECT_EQ(report.few_distinct, c.few_distinct);
        EXPECT_EQ(called, select(c.points, c.n_dims, c.k, 0.1));
    }
    // A refusal writes no vertex; the report says so, without the flag.
    const matrix points = {1, 2, 3};
    matrix vertices(4, -99.0);
    const quarnel_start_settings unshrunk = {0.0};
    quarnel_start_report report = {-9, -9};
    EXPECT_EQ(simplex_start(&unshrunk, 3, 1, points.data(), 3, vertices.data(), &report),
              QUARNEL_SIMPLEX_BAD_ARGUMENT);
    EXPECT_EQ(vertices, matrix(4, -99.0));
    EXPECT_EQ(report.status, QUARNEL_SIMPLEX_BAD_ARGUMENT);
    EXPECT_EQ(report.few_distinct, 0);
    const quarnel_start_settings shrunk = {0.1};
    report = {-9, -9};
    EXPECT_EQ(simplex_start(&shrunk, 50000, 50000, points.data(), 1, vertices.data(), &report),
              QUARNEL_SIMPLEX_NO_MEMORY);
    EXPECT_EQ(report.status, QUARNEL_SIMPLEX_NO_MEMORY);
    EXPECT_EQ(vertices, matrix(4, -99.0));
}

// The fit that starts from the data passes the flag on.
TEST(InitialSimplex, FitReportsTooFewDistinctPoints) {
    for (int distinct : {2, 3}) {
        const matrix points = {0, 0, 1, 0, distinct == 3 ? 0.0 : 1.0, distinct == 3 ? 1.0 : 0.0,
                               0, 0};
        matrix vertices(6, 0.0);
        quarnel_sfit_report report = {-9, -9, -9, 0.0};
        const quarnel_simplex_settings settings = {1,    1.0, 0.3,   0,     -1.0, 0,       0,
                                                   1e-9, 5,   1e-12, 100.0, 1,    nullptr, nullptr};
        EXPECT_EQ(simplex_fit(&settings, 4, 2, points.data(), nullptr, 3, vertices.data(), nullptr,
                              nullptr, nullptr, &report),
                  QUARNEL_SFIT_OK);
        EXPECT_EQ(report.few_distinct, distinct < 3 ? 1 : 0) << distinct << " distinct points";
    }
}

// Squared distance of y from the affine hull through base spanned by the
// given edges, by modified Gram-Schmidt applied twice for stability.
double hull_distance2(const matrix& y, const std::vector<matrix>& edges) {
    const size_t d = y.size();
    std::vector<matrix> basis;
    for (matrix e : edges) {
        for (int twice = 0; twice < 2; ++twice)
            for (const auto& q : basis) {
                double dot = 0.0;
                for (size_t j = 0; j < d; ++j) dot += q[j] * e[j];
                for (size_t j = 0; j < d; ++j) e[j] -= dot * q[j];
            }
        double norm = 0.0;
        for (double v : e) norm += v * v;
        norm = std::sqrt(norm);
        if (norm < 1e-12) continue;
        for (double& v : e) v /= norm;
        basis.push_back(e);
    }
    matrix r = y;
    for (int twice = 0; twice < 2; ++twice)
        for (const auto& q : basis) {
            double dot = 0.0;
            for (size_t j = 0; j < d; ++j) dot += q[j] * r[j];
            for (size_t j = 0; j < d; ++j) r[j] -= dot * q[j];
        }
    double s = 0.0;
    for (double v : r) s += v * v;
    return s;
}

// Skewness of the projections on z as a two-pass formula: third central
// moment over the count, divided by the cube of the standard deviation with
// divisor count - 1.
double two_pass_skewness(const matrix& points, int d, const matrix& z) {
    const int n = static_cast<int>(points.size()) / d;
    std::vector<double> t(n);
    double mean = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < d; ++j) t[i] += points[i * d + j] * z[j];
        mean += t[i];
    }
    mean /= n;
    double m2 = 0.0, m3 = 0.0;
    for (double v : t) {
        m2 += (v - mean) * (v - mean);
        m3 += (v - mean) * (v - mean) * (v - mean);
    }
    return (m3 / n) / std::pow(m2 / (n - 1), 1.5);
}

// Random clouds: every row is a distinct data point; undoing the exchange of
// row 0 with the most skewed row gives the choice order, in which each vertex
// is the candidate farthest from the hull of the earlier ones (from the line
// through the first and the mean for the second); row 0 has the largest
// skewness. The selection downdates its squared distances while the reference
// recomputes them, so they agree to about 1e-15 for data of size 1; 1e-9
// accepts rounding and still rejects any wrong choice unless two candidates
// are that close to a tie, which continuous random data make improbable.
TEST(InitialSimplex, GreedyChoiceAndSkewnessMatchDirectComputation) {
    const unsigned seed = 777;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int trial = 0; trial < 300; ++trial) {
        const int d = 1 + static_cast<int>(rng() % 6);
        const int n = 2 + static_cast<int>(rng() % 25);
        const int k = 1 + static_cast<int>(rng() % std::min(n, d + 1));
        SCOPED_TRACE(::testing::Message()
                     << "trial " << trial << " n " << n << " d " << d << " k " << k);
        matrix points(static_cast<size_t>(n) * d);
        for (auto& v : points) v = uniform(rng);
        const matrix vertices = select(points, d, k, 0.0);

        auto point = [&](int i) {
            return matrix(points.begin() + i * d, points.begin() + (i + 1) * d);
        };
        auto row = [&](int s) {
            return matrix(vertices.begin() + s * d, vertices.begin() + (s + 1) * d);
        };
        std::vector<int> chosen(k, -1);
        for (int s = 0; s < k; ++s) {
            for (int i = 0; i < n; ++i)
                if (point(i) == row(s)) chosen[s] = i;
            ASSERT_GE(chosen[s], 0) << "row " << s << " is not a data point";
            for (int t = 0; t < s; ++t) ASSERT_NE(chosen[t], chosen[s]);
        }

        matrix mean(d, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < d; ++j) mean[j] += points[i * d + j] / n;
        auto diff = [&](const matrix& a, const matrix& b) {
            matrix r(d);
            for (int j = 0; j < d; ++j) r[j] = a[j] - b[j];
            return r;
        };

        int first = 0;
        for (int i = 1; i < n; ++i)
            if (hull_distance2(diff(point(i), mean), {}) >
                hull_distance2(diff(point(first), mean), {}))
                first = i;
        const int skewed =
            static_cast<int>(std::find(chosen.begin(), chosen.end(), first) - chosen.begin());
        ASSERT_LT(skewed, k) << "the farthest point from the mean is not chosen";
        std::vector<int> order = chosen;
        std::swap(order[0], order[skewed]);

        const matrix x0 = point(order[0]);
        std::vector<matrix> edges = {diff(mean, x0)};
        for (int s = 1; s < k; ++s) {
            double best = 0.0;
            for (int i = 0; i < n; ++i) {
                if (std::find(order.begin(), order.begin() + s, i) != order.begin() + s) continue;
                best = std::max(best, hull_distance2(diff(point(i), x0), edges));
            }
            EXPECT_GE(hull_distance2(diff(point(order[s]), x0), edges), best - 1e-9)
                << "vertex " << s;
            if (s == 1) edges.clear();
            edges.push_back(diff(point(order[s]), x0));
        }

        // Same scale of agreement for the skewness (a ratio of moments of
        // size 1, so an absolute margin).
        double best_skewness = -std::numeric_limits<double>::infinity();
        for (int s = 0; s < k; ++s)
            best_skewness =
                std::max(best_skewness, two_pass_skewness(points, d, diff(mean, row(s))));
        if (k > 1 && std::isfinite(best_skewness)) {
            EXPECT_GE(two_pass_skewness(points, d, diff(mean, row(0))), best_skewness - 1e-9);
        }
    }
}

}  // namespace
}  // namespace quarnel
