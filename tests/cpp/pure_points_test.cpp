// The pure-point stage of the default fit: a vertex with a cluster of
// points gathered at it moves to their mean, and nothing else moves one.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "quarnel.h"
#include "simplex/staged_fit.h"

namespace {

using matrix = std::vector<double>;
using point = std::array<double, 3>;

// The stage on a fixed simplex: vertices 0, e1 and e2 in three dimensions
// and sigma 2^-6 (sigma^2 2^-12), so that R = sigma (sqrt(3) + 3) is about 0.074 and the
// first ball about vertex 1, sigma (sqrt(3) + 6), about 0.121. The 20 inner
// points lie at least 0.5 from every vertex. Offsets of 2^-7 keep every
// mean exact.
struct pure_case {
    const char* what;
    std::vector<point> points;  // after the inner ones
    std::vector<double> weights;  // theirs; empty: 1
    int moved, members;
    point vertex1;  // afterwards
};

TEST(MoveToPurePoints, MovesAVertexToTheMeanOfItsClusterAndNothingElse) {
    constexpr double e = 0x1p-7;
    const std::vector<point> five = {{1.0625 + e, e, 0.0},
                                     {1.0625 - e, -e, 0.0},
                                     {1.0625, e, e},
                                     {1.0625, -e, -e},
                                     {1.0625, 0.0, 0.0}};
    auto with = [&](std::vector<point> more) {
        std::vector<point> all = five;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // Ten points where the ball 2 R farther in from the cluster lies, out
    // of the first ball about the vertex and of the cluster's ball.
    std::vector<point> farther_in;
    for (int j = 0; j < 10; ++j) farther_in.push_back({0.90, 0.075, (j - 4.5) * 0x1p-10});
    // The same five within the vertex's own noise: |mean - V| = 2^-7,
    // 5 (2^-7)^2 / 2^-12 = 1.25, far below the 0.999 quantile (16.3).
    std::vector<point> close;
    for (const point& p : five) close.push_back({p[0] - 0.0625 + e, p[1], p[2]});
    // Six points 0.05 about the same centre: a cluster of the mixture,
    // wider than the noise (spread 0.0025 against 1.5 d sigma^2, 0.0011).
    std::vector<point> wide;
    for (int j = 0; j < 3; ++j)
        for (double side : {-0.05, 0.05}) {
            point p = {1.0625, 0.0, 0.0};
            p[j] += side;
            wide.push_back(p);
        }
    const point unmoved = {1.0, 0.0, 0.0};
    const pure_case table[] = {
        {"five points gathered off vertex 1 take it to their mean", five, {}, 1, 5,
         {1.0625, 0.0, 0.0}},
        // As one pure point and three of the mixture's corner may gather.
        {"four points are no cluster", {five[0], five[1], five[2], five[3]}, {}, 0, 0,
         unmoved},
        {"points of weight 0 do not count", five, {1.0, 0.0, 1.0, 0.0, 1.0}, 0, 0, unmoved},
        {"a mean within the vertex's noise leaves it", close, {}, 0, 0, unmoved},
        {"denser points farther in: the mixture's own edge", with(farther_in), {}, 0, 0,
         unmoved},
        {"a cluster wider than the noise is not pure points", wide, {}, 0, 0, unmoved},
    };
    for (const pure_case& row : table) {
        SCOPED_TRACE(row.what);
        std::vector<point> rows;
        for (int a = 2; a <= 5; ++a)
            for (int b = 1; b <= 5; ++b) rows.push_back({a / 10.0, b / 10.0, 0.0});
        const int inner = static_cast<int>(rows.size());
        rows.insert(rows.end(), row.points.begin(), row.points.end());
        const int n = static_cast<int>(rows.size()), d = 3, k = 3;
        matrix points, weights(n, 1.0);
        for (const point& r : rows) points.insert(points.end(), r.begin(), r.end());
        for (size_t i = 0; i < row.weights.size(); ++i) weights[inner + i] = row.weights[i];
        matrix vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        matrix scratch((k + 3) * d, -1.0);
        quarnel::pure_point_counts counts{-1, -1};
        quarnel::move_to_pure_points(n, d, k, points.data(), weights.data(), 0x1p-12,
                                     vertices.data(), scratch.data(), &counts);
        EXPECT_EQ(counts.vertices_moved, row.moved);
        EXPECT_EQ(counts.points, row.members);
        for (int j = 0; j < d; ++j) EXPECT_EQ(vertices[3 + j], row.vertex1[j]) << "entry " << j;
        EXPECT_EQ(vertices[0], 0.0);
        EXPECT_EQ(vertices[1], 0.0);
        EXPECT_EQ(vertices[6], 0.0);
        EXPECT_EQ(vertices[7], 1.0);
    }
}

TEST(MoveToPurePoints, ChiSquareQuantileMatchesItsKnownValues) {
    // qchisq(p, df) in R, to 15 digits.
    struct row_type {
        int degrees;
        double p, quantile;
    } table[] = {
        {1, 0.999, 10.82756617066273}, {3, 0.999, 16.26623619623813},
        {10, 0.999, 29.58829844507442}, {20, 0.999, 45.31474661812586},
        {400, 0.999, 493.13175873994771}, {6, 0.5, 5.34812062744712},
    };
    for (const row_type& row : table) {
        SCOPED_TRACE(row.degrees);
        EXPECT_NEAR(quarnel::chi_square_quantile(row.degrees, row.p), row.quantile,
                    1e-12 * row.quantile);
    }
}

// n points of k vertices in d dimensions, column-major: `pure` points at
// each vertex (the first k pure rows), then mixtures with exponential
// shares, every coordinate of which is at most `cap`, then `far` points at
// 20 times the vertices' spread, with Gaussian noise sigma on all but the
// far ones. The vertices are N(0, 1).
struct pure_mixture {
    int n;
    matrix points, vertices;
};

pure_mixture make_pure_mixture(int n_mixed, int d, int k, int pure, double cap, int far,
                               double sigma, unsigned seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::exponential_distribution<double> share(1.0);
    pure_mixture m;
    m.vertices.resize(static_cast<size_t>(k) * d);
    for (double& v : m.vertices) v = normal(random);
    std::vector<std::vector<double>> rows;
    for (int c = 0; c < k; ++c)
        for (int r = 0; r < pure; ++r) {
            std::vector<double> x(d);
            for (int j = 0; j < d; ++j) x[j] = m.vertices[c * d + j] + sigma * normal(random);
            rows.push_back(x);
        }
    std::vector<double> w(k);
    while (static_cast<int>(rows.size()) < k * pure + n_mixed) {
        double total = 0.0;
        for (int c = 0; c < k; ++c) total += (w[c] = share(random));
        bool capped = true;
        for (int c = 0; c < k; ++c) capped = capped && w[c] / total <= cap;
        if (!capped) continue;
        std::vector<double> x(d);
        for (int j = 0; j < d; ++j) {
            double sum = 0.0;
            for (int c = 0; c < k; ++c) sum += w[c] / total * m.vertices[c * d + j];
            x[j] = sum + sigma * normal(random);
        }
        rows.push_back(x);
    }
    for (int f = 0; f < far; ++f) {
        std::vector<double> x(d);
        for (int j = 0; j < d; ++j) x[j] = 20.0 * normal(random);
        rows.push_back(x);
    }
    m.n = static_cast<int>(rows.size());
    m.points.resize(static_cast<size_t>(m.n) * d);
    for (int i = 0; i < m.n; ++i)
        for (int j = 0; j < d; ++j) m.points[i + static_cast<size_t>(j) * m.n] = rows[i][j];
    return m;
}

struct fit_case {
    const char* what;
    int pure;
    double cap;
    int far;
    unsigned seed;
    int moved;  // vertices the stage moves
};

TEST(SimplexFitDefault, MovesVerticesToTheirPurePointsOnlyWhereThereAreSome) {
    const int d = 6, k = 3;
    const double sigma = 0.005;
    const fit_case table[] = {
        // Shares below 0.9 keep the mixture out of the clusters, which
        // are then the pure points exactly.
        // Here the fit's third vertex lies within its noise of its mean.
        {"ten pure points per vertex", 10, 0.9, 0, 11, 2},
        {"ten pure points per vertex, another draw", 10, 0.9, 0, 12, 3},
        {"no pure points: shares at most 0.8", 0, 0.8, 0, 13, 0},
        {"one pure point per vertex is no cluster", 1, 1.0, 0, 14, 0},
        {"far outliers and no pure points", 0, 0.8, 200, 15, 0},
    };
    for (const fit_case& row : table) {
        SCOPED_TRACE(row.what);
        const pure_mixture m = make_pure_mixture(2000, d, k, row.pure, row.cap, row.far, sigma,
                                                 row.seed);
        const quarnel_simplex_default_settings settings = {
            1.0, 2, -1.0, 0, 0, 1e-6, 500, 0.0, 100.0, 1, nullptr, nullptr};
        matrix vertices(static_cast<size_t>(k) * d);
        quarnel_sfit_default_report report;
        ASSERT_EQ(simplex_fit_default(&settings, m.n, d, m.points.data(), nullptr, k, nullptr,
                                      nullptr, nullptr, vertices.data(), nullptr, nullptr,
                                      nullptr, &report),
                  QUARNEL_SFIT_OK);
        EXPECT_EQ(report.pure_vertices, row.moved);
        if (row.moved == 0) {
            EXPECT_EQ(report.pure_points, 0);
            continue;
        }
        EXPECT_EQ(report.pure_points, row.moved * row.pure);
        // A moved vertex is the mean of its pure points, to the rounding of
        // the frame (the fit's copy is centred and scaled by a power of 2);
        // the fit's own vertices lie sigma or more away from them.
        int at_means = 0;
        for (int c = 0; c < k; ++c) {
            double best = INFINITY;
            for (int t = 0; t < k; ++t) {
                double squared = 0.0;
                for (int j = 0; j < d; ++j) {
                    double mean = 0.0;
                    for (int r = 0; r < row.pure; ++r)
                        mean += m.points[t * row.pure + r + static_cast<size_t>(j) * m.n];
                    mean /= row.pure;
                    const double offset = vertices[c + static_cast<size_t>(j) * k] - mean;
                    squared += offset * offset;
                }
                best = std::fmin(best, std::sqrt(squared));
            }
            if (best < 1e-12) ++at_means;
        }
        EXPECT_EQ(at_means, row.moved);
    }
}

}  // namespace
