// The coordinate step of the simplex fit: exact coordinates and outside
// lists on small simplices, the singular tolerance, and randomized
// comparisons with a direct least-squares solve and a direct projection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "simplex/simplex.h"

namespace quarnel {
namespace {

using matrix = std::vector<double>;

// One coordinate step on its own workspace; the workspace arrays are copied
// out for inspection.
struct coordinate_step {
    int n, d, k;
    matrix block;
    fit_workspace work;
    outside_lists lists;

    coordinate_step(const matrix& points, int d_, const matrix& vertices, const double* weights,
                    int anchor_mode, double singular_tolerance)
        : n(static_cast<int>(points.size()) / d_),
          d(d_),
          k(static_cast<int>(vertices.size()) / d_) {
        block.assign(static_cast<size_t>(fit_block_doubles(n, d, k)), -7.0);
        work = make_fit_workspace(block.data(), n, d, k);
        fit_problem problem = {};
        problem.n_points = n;
        problem.n_dims = d;
        problem.n_vertices = k;
        problem.points = points.data();
        problem.point_weights = weights;
        problem.anchor_mode = anchor_mode;
        problem.singular_tolerance = singular_tolerance;
        lists = compute_coordinates(problem, vertices.data(), work);
    }
    double coordinate(int i, int c) const { return work.point_coords[i * (d + 1) + c]; }
    double distance(int i) const { return work.point_coords[i * (d + 1) + k]; }
    matrix coordinates(int i) const {
        return matrix(work.point_coords + i * (d + 1), work.point_coords + i * (d + 1) + k);
    }
};

TEST(SimplexCoordinates, OutsideListsOfTheUnitTriangle) {
    // With V = (0,0), (1,0), (0,1) the edges need no reflection and R = I,
    // so lambda = (1 - x - y, x, y) exactly.
    const matrix vertices = {0, 0, 1, 0, 0, 1};
    const matrix points = {
        3,    -1,    // (-1, 3, -1): coordinates 0 and 2 tie, index 0 wins
        -0.5, 0.5,   // (1, -0.5, 0.5): outside past face 1
        0.25, 0.25,  // inside
        0,    0.5,   // (0.5, 0, 0.5): on a face, not outside
        1,    1,     // (-1, 1, 1)
        0.5,  -2,    // (2.5, 0.5, -2)
    };
    const double weights[] = {1, 2, 3, 4, 5, 6};
    const std::vector<matrix> expected = {{-1, 3, -1},   {1, -0.5, 0.5}, {0.5, 0.25, 0.25},
                                          {0.5, 0, 0.5}, {-1, 1, 1},     {2.5, 0.5, -2}};

    coordinate_step anchored(points, 2, vertices, weights, 1, 0.0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(anchored.coordinates(i), expected[i]) << "point " << i;
    // The anchor list fills from the back, the main list from the front.
    ASSERT_EQ(anchored.lists.anchor_count, 2);
    ASSERT_EQ(anchored.lists.main_count, 2);
    EXPECT_EQ(matrix(anchored.work.outside_amounts + 4, anchored.work.outside_amounts + 6),
              matrix({1, 1}));
    EXPECT_EQ(matrix(anchored.work.outside_weights + 4, anchored.work.outside_weights + 6),
              matrix({5, 1}));
    EXPECT_EQ(anchored.lists.anchor_total, 6.0);
    EXPECT_EQ(matrix(anchored.work.outside_amounts, anchored.work.outside_amounts + 2),
              matrix({0.5, 2}));
    EXPECT_EQ(matrix(anchored.work.outside_weights, anchored.work.outside_weights + 2),
              matrix({2, 6}));
    EXPECT_EQ(anchored.lists.main_total, 8.0);
    EXPECT_EQ(anchored.lists.distance_total, 0.0);  // d < k: no distances

    coordinate_step plain(points, 2, vertices, weights, 0, 0.0);
    EXPECT_EQ(plain.lists.anchor_count, 0);
    ASSERT_EQ(plain.lists.main_count, 4);
    EXPECT_EQ(matrix(plain.work.outside_amounts, plain.work.outside_amounts + 4),
              matrix({1, 0.5, 1, 2}));
    EXPECT_EQ(matrix(plain.work.outside_weights, plain.work.outside_weights + 4),
              matrix({1, 2, 5, 6}));
    EXPECT_EQ(plain.lists.main_total, 14.0);
}

TEST(SimplexCoordinates, SingularToleranceZeroesTheDependentCoordinate) {
    // Edge 2 is (2, h, 0): along edge 1 but for h, so R(2,2) = h exactly and
    // the point (3, 2, 5) has Q'(x - V_0) = (3, 2, 5).
    const double h = 0x1p-40;
    const matrix vertices = {0, 0, 0, 1, 0, 0, 2, h, 0};
    const matrix points = {3, 2, 5};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct tolerance_case {
        double tolerance;
        matrix coordinates;
    };
    const std::vector<tolerance_case> cases = {
        {0x1p-30, {-2, 3, 0}},  // |R(2,2)| at or below: lambda_2 = 0, the rest solved
        {h, {-2, 3, 0}},        // at the tolerance counts as singular
        {0.0, {1 - (3 - 0x1p+42) - 0x1p+41, 3 - 0x1p+42, 0x1p+41}},
        {nan, {1, 0, 0}},  // no diagonal passes a NaN tolerance
    };
    for (const auto& c : cases) {
        coordinate_step step(points, 3, vertices, nullptr, 0, c.tolerance);
        EXPECT_EQ(step.coordinates(0), c.coordinates) << "tolerance " << c.tolerance;
        EXPECT_EQ(step.distance(0), 5.0);  // entries k..d of Q'(x - V_0)
    }
}

TEST(SimplexCoordinates, SingleVertexGivesCoordinateOneAndTheDistance) {
    const matrix vertices = {1, 2};
    const matrix points = {4, 6, 1, 2, -2, -2};
    coordinate_step step(points, 2, vertices, nullptr, 1, 0.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(step.coordinate(i, 0), 1.0);
    EXPECT_EQ(step.lists.main_count + step.lists.anchor_count, 0);
    EXPECT_EQ(matrix(step.work.distances, step.work.distances + 3), matrix({5, 0, 5}));
    EXPECT_EQ(step.lists.distance_total, 3.0);
}

// Solves the normal equations E'E a = E'y by Gaussian elimination with
// partial pivoting: an independent route to the least-squares coordinates.
matrix normal_equations(const std::vector<matrix>& edges, const matrix& y) {
    const size_t m = edges.size(), d = y.size();
    std::vector<matrix> a(m, matrix(m + 1, 0.0));
    for (size_t r = 0; r < m; ++r) {
        for (size_t c = 0; c < m; ++c)
            for (size_t j = 0; j < d; ++j) a[r][c] += edges[r][j] * edges[c][j];
        for (size_t j = 0; j < d; ++j) a[r][m] += edges[r][j] * y[j];
    }
    for (size_t p = 0; p < m; ++p) {
        size_t best = p;
        for (size_t r = p + 1; r < m; ++r)
            if (std::fabs(a[r][p]) > std::fabs(a[best][p])) best = r;
        std::swap(a[p], a[best]);
        for (size_t r = p + 1; r < m; ++r) {
            const double f = a[r][p] / a[p][p];
            for (size_t c = p; c <= m; ++c) a[r][c] -= f * a[p][c];
        }
    }
    matrix x(m);
    for (size_t p = m; p-- > 0;) {
        double s = a[p][m];
        for (size_t c = p + 1; c < m; ++c) s -= a[p][c] * x[c];
        x[p] = s / a[p][p];
    }
    return x;
}

// Random simplices of every k from 1 to d + 1 and points around them. For
// k = d + 1 the coordinates must reproduce each point; otherwise they must
// match the normal-equation solve and the distance the length of the direct
// residual x - V_0 - E a. Data are of size 1 and random edges have condition
// numbers of a few tens at most in these dimensions (edges whose Gram
// determinant falls below 1e-3 are redrawn), so the normal equations, which
// square the condition number, are accurate to about 1e-12; 1e-9 leaves a
// margin and still catches a wrong sign, order or missed reflection.
TEST(SimplexCoordinates, MatchLeastSquaresAndDirectProjection) {
    const unsigned seed = 31337;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        const int d = 1 + static_cast<int>(rng() % 6);
        const int k = 1 + static_cast<int>(rng() % (d + 1));
        const int n = 1 + static_cast<int>(rng() % 8);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " d " << d << " k " << k);
        matrix vertices(static_cast<size_t>(k) * d), points(static_cast<size_t>(n) * d);
        std::vector<matrix> edges;
        for (;;) {
            for (auto& v : vertices) v = uniform(rng);
            edges.assign(k - 1, matrix(d));
            for (int c = 1; c < k; ++c)
                for (int j = 0; j < d; ++j) edges[c - 1][j] = vertices[c * d + j] - vertices[j];
            // The Gram determinant from the elimination's pivots.
            std::vector<matrix> gram(k - 1, matrix(k - 1, 0.0));
            for (int r = 0; r < k - 1; ++r)
                for (int c = 0; c < k - 1; ++c)
                    for (int j = 0; j < d; ++j) gram[r][c] += edges[r][j] * edges[c][j];
            double det = 1.0;
            for (int p = 0; p < k - 1; ++p) {
                det *= gram[p][p];
                for (int r = p + 1; r < k - 1; ++r) {
                    const double f = gram[r][p] / gram[p][p];
                    for (int c = p; c < k - 1; ++c) gram[r][c] -= f * gram[p][c];
                }
            }
            if (det > 1e-3) break;
        }
        for (auto& v : points) v = 2.0 * uniform(rng);

        coordinate_step step(points, d, vertices, nullptr, 0, 1e-12);
        for (int i = 0; i < n; ++i) {
            matrix y(d);
            for (int j = 0; j < d; ++j) y[j] = points[i * d + j] - vertices[j];
            const matrix a = normal_equations(edges, y);
            double sum = 0.0;
            for (int c = 1; c < k; ++c) {
                EXPECT_NEAR(step.coordinate(i, c), a[c - 1], 1e-9) << "point " << i << " c " << c;
                sum += step.coordinate(i, c);
            }
            EXPECT_NEAR(step.coordinate(i, 0), 1.0 - sum, 1e-12);
            if (k == d + 1) {
                // The point is reproduced: x = sum_c lambda_c V_c.
                for (int j = 0; j < d; ++j) {
                    double x = 0.0;
                    for (int c = 0; c < k; ++c) x += step.coordinate(i, c) * vertices[c * d + j];
                    EXPECT_NEAR(x, points[i * d + j], 1e-9) << "point " << i << " j " << j;
                }
                continue;
            }
            matrix residual = y;
            for (int c = 1; c < k; ++c)
                for (int j = 0; j < d; ++j) residual[j] -= a[c - 1] * edges[c - 1][j];
            double squared = 0.0;
            for (double r : residual) squared += r * r;
            EXPECT_NEAR(step.distance(i), std::sqrt(squared), 1e-9) << "point " << i;
            EXPECT_EQ(step.work.distances[i], step.distance(i));
        }
    }
}

}  // namespace
}  // namespace quarnel
