// The simplex fit through its entry points: result codes with every array
// left alone, the pass loop (no pass, convergence on the first pass, the
// progress line), the single-vertex robust location, the prior blend, the
// anchor post-processing, and the equivalences that the R side relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "quarnel.h"

namespace quarnel {
namespace {

using matrix = std::vector<double>;
const double inf = std::numeric_limits<double>::infinity();

// One call of sfit0 on copies of the arrays; an empty vector is passed as a
// null pointer.
struct fit_call {
    int n = 0, d = 0, k = 0;
    matrix points, point_weights, vertices, prior_weights, prior_vertices;
    bool want_coordinates = true;
    int init_vertices = 0;
    double exponent = 1.0, asymmetry = 0.5;
    int robust_type = 0;
    double robust_constant = -1.0;
    int anchor_mode = 0, verbose = 0;
    double tolerance = 1e-10;
    int max_iter = 50;
    double singular_tolerance = 1e-12;
};

struct fit_outcome {
    int code;
    matrix vertices, coordinates, prior_weights, prior_vertices;
};

double* or_null(matrix& m) {
    return m.empty() ? nullptr : m.data();
}

fit_outcome run(fit_call a) {
    fit_outcome out;
    out.coordinates.assign(a.want_coordinates ? static_cast<size_t>(a.n) * a.k : 0, -5.0);
    const matrix points = a.points, weights = a.point_weights;
    out.code =
        sfit0(a.n, a.d, a.points.data(), or_null(a.point_weights), a.k, a.init_vertices,
              a.vertices.data(), or_null(a.prior_weights), or_null(a.prior_vertices),
              or_null(out.coordinates), a.exponent, a.asymmetry, a.robust_type, a.robust_constant,
              a.anchor_mode, a.verbose, a.tolerance, a.max_iter, a.singular_tolerance);
    EXPECT_EQ(a.points, points);
    EXPECT_EQ(a.point_weights, weights);
    out.vertices = a.vertices;
    out.prior_weights = a.prior_weights;
    out.prior_vertices = a.prior_vertices;
    return out;
}

// A cloud of n points in d dimensions, uniform in a box, and a start.
fit_call cloud(unsigned seed, int n, int d, int k) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    fit_call a;
    a.n = n;
    a.d = d;
    a.k = k;
    a.points.resize(static_cast<size_t>(n) * d);
    for (auto& v : a.points) v = uniform(rng);
    a.vertices.resize(static_cast<size_t>(k) * d);
    for (auto& v : a.vertices) v = 2.0 * uniform(rng) - 0.5;
    return a;
}

// The four entry points with the same arguments, unused arrays sized for
// the small counts only: a refused call must return before reading any of
// them. Every array is checked unchanged.
TEST(Sfit, RefusedCallsWriteNothing) {
    struct code_case {
        int n, d, k, init;
        int code;
    };
    const int big = 1 << 29;
    const std::vector<code_case> cases = {
        {-1, 2, 2, 0, QUARNEL_SFIT_BAD_ARGUMENT},
        {3, -1, 2, 0, QUARNEL_SFIT_BAD_ARGUMENT},
        {3, 2, -1, 0, QUARNEL_SFIT_BAD_ARGUMENT},
        {0, 2, -1, 0, QUARNEL_SFIT_BAD_ARGUMENT},  // a negative count before a zero one
        {0, 2, 2, 0, QUARNEL_SFIT_OK},
        {3, 0, 2, 0, QUARNEL_SFIT_OK},
        {3, 2, 0, 0, QUARNEL_SFIT_OK},
        {3, 2, 4, 0, QUARNEL_SFIT_BAD_ARGUMENT},  // k > d + 1
        {2, 3, 3, 1, QUARNEL_SFIT_BAD_ARGUMENT},  // starting vertices need k <= n
        {big, 1, 3, 0, QUARNEL_SFIT_BAD_ARGUMENT},
        // (d + 1)(1 + k + n) beyond INT_MAX.
        {2, 1 << 30, 2, 0, QUARNEL_SFIT_NO_MEMORY},
        {big, 3, 2, 1, QUARNEL_SFIT_NO_MEMORY},
        // Every term within INT_MAX, their sum beyond it.
        {400000000, 1, 2, 0, QUARNEL_SFIT_NO_MEMORY},
    };
    const matrix points = {0, 0, 1, 0, 0, 1}, weights = {1, 1, 1};
    const matrix start = {0, 0, 1, 0, 0, 1, 9, 9}, prior_start = {-1, 2, -3, 4};
    const matrix prior_vertex_start = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << " d " << c.d << " k " << c.k);
        for (int entry = 0; entry < 4; ++entry) {
            matrix vertices = start, coordinates(16, -5.0), prior_weights = prior_start,
                   prior_vertices = prior_vertex_start;
            const double exponent = 1, asymmetry = 0.3, robust_constant = -1, tolerance = 1e-8,
                         singular_tolerance = 1e-12;
            const int robust_type = 2, anchor_mode = 1, verbose = 1, max_iter = 10;
            testing::internal::CaptureStderr();
            int code = 99;
            if (entry == 0)
                code = sfit0(c.n, c.d, points.data(), weights.data(), c.k, c.init, vertices.data(),
                             prior_weights.data(), prior_vertices.data(), coordinates.data(),
                             exponent, asymmetry, robust_type, robust_constant, anchor_mode,
                             verbose, tolerance, max_iter, singular_tolerance);
            else if (entry == 1)
                code = sfit(c.n, c.d, points.data(), weights.data(), c.k, c.init, vertices.data(),
                            coordinates.data(), exponent, asymmetry, robust_type, robust_constant,
                            anchor_mode, verbose, tolerance, max_iter, singular_tolerance);
            else if (entry == 2)
                code = Rwrapper_sfit(&c.n, &c.d, points.data(), weights.data(), &c.k, &c.init,
                                     &exponent, &asymmetry, &robust_type, &robust_constant,
                                     &anchor_mode, &verbose, &tolerance, &max_iter,
                                     &singular_tolerance, vertices.data(), coordinates.data());
            else
                code = Rwrapper_sfit0(&c.n, &c.d, points.data(), weights.data(), &c.k, &c.init,
                                      &exponent, &asymmetry, &robust_type, &robust_constant,
                                      &anchor_mode, &verbose, &tolerance, &max_iter,
                                      &singular_tolerance, vertices.data(), coordinates.data(),
                                      prior_weights.data(), prior_vertices.data());
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(code, c.code) << "entry point " << entry;
            EXPECT_EQ(vertices, start);
            EXPECT_EQ(coordinates, matrix(16, -5.0));
            EXPECT_EQ(prior_weights, prior_start);
            EXPECT_EQ(prior_vertices, prior_vertex_start);
        }
    }
}

TEST(Sfit, NoPassLeavesTheStartAndGivesItsCoordinates) {
    fit_call a = cloud(11, 30, 3, 3);
    a.robust_type = 2;
    a.max_iter = 0;
    const fit_outcome none = run(a);
    EXPECT_EQ(none.code, QUARNEL_SFIT_OK);
    EXPECT_EQ(none.vertices, a.vertices);
    // The last pass's coordinates are taken before its update: one pass
    // reports the coordinates with respect to the start.
    a.max_iter = 1;
    const fit_outcome one = run(a);
    EXPECT_EQ(none.coordinates, one.coordinates);
    EXPECT_NE(one.vertices, a.vertices);
    a.max_iter = -4;
    EXPECT_EQ(run(a).coordinates, none.coordinates);

    // With starting vertices from the data, no pass returns them as chosen.
    a.init_vertices = 1;
    a.max_iter = 0;
    matrix chosen(a.vertices.size());
    initial_simplex(a.n, a.d, a.points.data(), a.k, 0.1, chosen.data());
    EXPECT_EQ(run(a).vertices, chosen);
    // And a fit from them is the fit that starts there.
    a.max_iter = 20;
    const fit_outcome from_data = run(a);
    a.init_vertices = 0;
    a.vertices = chosen;
    const fit_outcome from_caller = run(a);
    EXPECT_EQ(from_data.vertices, from_caller.vertices);
    EXPECT_EQ(from_data.coordinates, from_caller.coordinates);
}

TEST(Sfit, ConvergenceOnTheFirstPass) {
    fit_call a = cloud(12, 25, 2, 3);
    a.robust_type = 1;
    a.max_iter = 1;
    const fit_outcome one = run(a);
    a.max_iter = 0;
    const fit_outcome none = run(a);
    a.max_iter = 100;
    a.tolerance = 1e150;  // any finite change passes
    a.verbose = 1;
    testing::internal::CaptureStderr();
    const fit_outcome converged = run(a);
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(converged.vertices, one.vertices);
    EXPECT_EQ(converged.coordinates, none.coordinates);
    EXPECT_EQ(lines.rfind("iter:   0, ", 0), 0u);
    EXPECT_EQ(lines.find("iter:   1"), std::string::npos);
}

TEST(Sfit, ProgressLines) {
    // One vertex on the line, robust weighting off: each pass moves it to the
    // mean of the points, so from 4 to 1 for the points 0 and 2 (relative
    // change 3/4), then not at all. From 0, den is 0 and the ratio infinite.
    struct progress_case {
        matrix points;
        double start, tolerance;
        int max_iter, verbose;
        std::string expected;
    };
    const std::string zero = "|Delta X|_F/|X|_F = ";
    const std::vector<progress_case> cases = {
        {{0, 2}, 4, 0.5, 10, 1, "iter:   0, " + zero + "0.75\niter:   1, " + zero + "0\n"},
        {{0, 2},
         4,
         0.0,
         3,
         1,
         "iter:   0, " + zero + "0.75\niter:   1, " + zero + "0\niter:   2, " + zero + "0\n"},
        // An infinite ratio fails even an infinite tolerance squared.
        {{1, 3}, 0, 1e300, 10, 1, "iter:   0, " + zero + "inf\niter:   1, " + zero + "0\n"},
        {{0, 2}, 4, 0.5, 10, 0, ""},
        {{0, 2}, 4, 0.5, 10, -1, ""},
    };
    for (const auto& c : cases) {
        fit_call a;
        a.n = 2;
        a.d = 1;
        a.k = 1;
        a.points = c.points;
        a.vertices = {c.start};
        a.tolerance = c.tolerance;
        a.max_iter = c.max_iter;
        a.verbose = c.verbose;
        testing::internal::CaptureStderr();
        run(a);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }
}

TEST(Sfit, SingleVertexMovesToTheWeightedMean) {
    // Dyadic data keep every sum exact: (0*1 + 1*2 + 5*1) / 4 = 1.75, and in
    // two dimensions ((0,0) + 3 (4,8)) / 4 = (3, 6); asymmetry plays no part.
    fit_call a;
    a.n = 3;
    a.d = 1;
    a.k = 1;
    a.points = {0, 1, 5};
    a.point_weights = {1, 2, 1};
    a.vertices = {1};
    a.max_iter = 1;
    EXPECT_EQ(run(a).vertices, matrix({1.75}));
    a.asymmetry = 0.05;
    EXPECT_EQ(run(a).vertices, matrix({1.75}));
    a.n = 2;
    a.d = 2;
    a.points = {0, 0, 4, 8};
    a.point_weights = {1, 3};
    a.vertices = {-1, 2};
    const fit_outcome two = run(a);
    EXPECT_EQ(two.vertices, matrix({3, 6}));
    EXPECT_EQ(two.coordinates, matrix({1, 1}));
}

// Repeated passes with one vertex give a robust location: at the fixed point
// sum_i rho_i (x_i - V) = 0, rho_i the Huber or biweight factor of the
// distance |x_i - V| against (median distance * constant) / 0.6745. The fit
// stops when a pass moves V by less than 1e-14 relative, so the equation
// holds to about 1e-14 times the spread of the data (size 1): 1e-10 leaves a
// wide margin. The outlier at (100, 100) must not drag V out of the cluster.
TEST(Sfit, SingleVertexRobustLocation) {
    const unsigned seed = 2718;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    fit_call a;
    a.n = 41;
    a.d = 2;
    a.k = 1;
    for (int i = 0; i < 80; ++i) a.points.push_back(normal(rng));
    a.points.insert(a.points.end(), {100.0, 100.0});
    a.tolerance = 1e-14;
    a.max_iter = 1000;
    for (int type : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "robust_type " << type);
        a.robust_type = type;
        a.vertices = {0.5, 0.5};
        const fit_outcome fit = run(a);
        const double v0 = fit.vertices[0], v1 = fit.vertices[1];
        std::vector<double> dist(a.n);
        for (int i = 0; i < a.n; ++i)
            dist[i] = std::hypot(a.points[2 * i] - v0, a.points[2 * i + 1] - v1);
        std::vector<double> sorted = dist;
        std::sort(sorted.begin(), sorted.end());
        const double constant = type == 1 ? 1.345 : 4.685;
        const double s = sorted[a.n / 2] * constant / 0.6745;
        double sx = 0.0, sy = 0.0, total = 0.0;
        for (int i = 0; i < a.n; ++i) {
            const double r = dist[i];
            const double rho =
                type == 1 ? (r < s ? 1.0 : s / r)
                          : (r > s ? 0.0 : (1 - (r / s) * (r / s)) * (1 - (r / s) * (r / s)));
            sx += rho * (a.points[2 * i] - v0);
            sy += rho * (a.points[2 * i + 1] - v1);
            total += rho;
        }
        EXPECT_NEAR(sx / total, 0.0, 1e-10);
        EXPECT_NEAR(sy / total, 0.0, 1e-10);
        EXPECT_LT(std::hypot(v0, v1), 1.0);
    }
}

TEST(Sfit, PriorBlend) {
    fit_call a = cloud(13, 20, 2, 3);
    a.max_iter = 1;
    const fit_outcome free = run(a);
    const matrix prior = {0.5, -1, 2, 0.25, -3, 4};
    a.prior_vertices = prior;
    // Finite weight: (p * prior + V) / (p + 1); infinite: the prior exactly;
    // negative: reset to 0 in the caller's array, and like 0 no pull.
    a.prior_weights = {2.5, inf, -1};
    const fit_outcome blended = run(a);
    for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(blended.vertices[j], (2.5 * prior[j] + free.vertices[j]) / 3.5);
        EXPECT_EQ(blended.vertices[2 + j], prior[2 + j]);
        EXPECT_EQ(blended.vertices[4 + j], free.vertices[4 + j]);
    }
    EXPECT_EQ(blended.prior_weights, matrix({2.5, inf, 0}));
    EXPECT_EQ(blended.prior_vertices, prior);
    EXPECT_EQ(blended.coordinates, free.coordinates);

    // An infinite weight pins its vertex in every pass.
    a.max_iter = 10;
    a.tolerance = 0;
    a.prior_weights = {0, inf, 0};
    const fit_outcome pinned = run(a);
    EXPECT_EQ(pinned.vertices[2], prior[2]);
    EXPECT_EQ(pinned.vertices[3], prior[3]);
}

TEST(Sfit, AnchorModeOnePriorsAreDisplacements) {
    fit_call a = cloud(14, 20, 2, 3);
    a.max_iter = 1;
    a.robust_type = 2;
    a.anchor_mode = 1;
    a.prior_weights = {inf, inf, inf};
    a.prior_vertices = {1, 2, 3, 0, 0, 4};
    const fit_outcome displaced = run(a);
    // Rows 1..k-1 rewritten as positions: row 0 added once to each.
    const matrix positions = {1, 2, 4, 2, 1, 6};
    EXPECT_EQ(displaced.prior_vertices, positions);
    // Pinned to the positions, then vertex 0 and unit directions: (3, 0)/3
    // and (0, 4)/4.
    EXPECT_EQ(displaced.vertices, matrix({1, 2, 1, 0, 0, 1}));

    // Mode 2 takes the rows as positions and leaves them alone.
    a.anchor_mode = 2;
    a.prior_vertices = positions;
    const fit_outcome positioned = run(a);
    EXPECT_EQ(positioned.prior_vertices, positions);
    EXPECT_EQ(positioned.vertices, displaced.vertices);
    EXPECT_EQ(positioned.coordinates, displaced.coordinates);
}

TEST(Sfit, AnchorPostProcessingReconstructsTheCombination) {
    fit_call a = cloud(15, 12, 4, 3);
    a.max_iter = 0;
    const fit_outcome plain = run(a);
    a.anchor_mode = 2;
    const fit_outcome anchored = run(a);
    const int d = a.d, k = a.k;
    for (int j = 0; j < d; ++j) EXPECT_EQ(anchored.vertices[j], a.vertices[j]);
    for (int c = 1; c < k; ++c) {
        double length = 0.0;
        for (int j = 0; j < d; ++j)
            length += anchored.vertices[c * d + j] * anchored.vertices[c * d + j];
        EXPECT_NEAR(length, 1.0, 1e-14);  // a few ulps of 1
    }
    // V_0 + sum_c coefficient_c direction_c against sum_c lambda_c V_c:
    // data of size 1, a handful of roundings on each side.
    for (int i = 0; i < a.n; ++i) {
        EXPECT_EQ(anchored.coordinates[i * k], 1.0);
        for (int j = 0; j < d; ++j) {
            double anchored_point = anchored.vertices[j], barycentric = 0.0;
            for (int c = 1; c < k; ++c)
                anchored_point += anchored.coordinates[i * k + c] * anchored.vertices[c * d + j];
            for (int c = 0; c < k; ++c)
                barycentric += plain.coordinates[i * k + c] * a.vertices[c * d + j];
            EXPECT_NEAR(anchored_point, barycentric, 1e-13) << "point " << i << " j " << j;
        }
    }

    // Without coordinates the vertices are still post-processed.
    a.want_coordinates = false;
    EXPECT_EQ(run(a).vertices, anchored.vertices);

    // A vertex on top of vertex 0 has no direction: 0 / 0.
    for (int j = 0; j < d; ++j) a.vertices[2 * d + j] = a.vertices[j];
    const fit_outcome coincident = run(a);
    for (int j = 0; j < d; ++j) EXPECT_TRUE(std::isnan(coincident.vertices[2 * d + j]));
}

// The R side passes weights of 1 for a null weight vector and prior weights
// of 0 for absent priors: both must give the same bits.
TEST(Sfit, AbsentWeightsAndPriorsMatchOnesAndZeros) {
    for (int anchor_mode : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "anchor_mode " << anchor_mode);
        fit_call a = cloud(16, 40, 3, 3);
        a.robust_type = 2;
        a.asymmetry = 0.2;
        a.anchor_mode = anchor_mode;
        a.init_vertices = 1;
        a.max_iter = 15;
        const fit_outcome bare = run(a);
        a.point_weights.assign(a.n, 1.0);
        const fit_outcome ones = run(a);
        EXPECT_EQ(bare.vertices, ones.vertices);
        EXPECT_EQ(bare.coordinates, ones.coordinates);
        a.prior_weights = {0, -2, 0};
        a.prior_vertices.assign(9, 3.0);
        const fit_outcome zeros = run(a);
        EXPECT_EQ(bare.vertices, zeros.vertices);
        EXPECT_EQ(bare.coordinates, zeros.coordinates);
        EXPECT_EQ(zeros.prior_weights, matrix({0, 0, 0}));
        EXPECT_EQ(zeros.prior_vertices, matrix(9, 3.0));  // inactive: no displacement
    }
}

TEST(Sfit, ZeroWeightPointChangesNothingButGetsCoordinates) {
    fit_call a = cloud(17, 30, 2, 3);
    a.robust_type = 1;
    a.max_iter = 8;
    a.point_weights.assign(a.n, 1.0);
    const fit_outcome base = run(a);
    a.n += 1;
    a.points.insert(a.points.end(), {40.0, -25.0});
    a.point_weights.push_back(0.0);
    const fit_outcome extra = run(a);
    EXPECT_EQ(extra.vertices, base.vertices);
    EXPECT_EQ(matrix(extra.coordinates.begin(), extra.coordinates.end() - 3), base.coordinates);
    EXPECT_NE(extra.coordinates.back(), -5.0);
}

// Weighted median by its definition: sorted pairs, first value whose running
// weight exceeds half the total.
double sorted_median(std::vector<std::pair<double, double>> pairs, double total) {
    std::sort(pairs.begin(), pairs.end());
    double running = 0.0;
    for (const auto& p : pairs) {
        running += p.second;
        if (running > 0.5 * total) return p.first;
    }
    return pairs.back().first;
}

// The move of one pass written as the mean-coordinate formula, from the
// coordinates that the fit reports: V'_m = V_m + sum_{c != m} mu(m,c)
// (V_c - V_m) + rbar_m, mu(m,c) = sum_i u_im f_ic lambda_ic / sum_i u_im f_ic,
// rbar_m the (u_im g_i)-weighted mean of the off-hull residuals. The start is
// the unit simplex (V_0 = 0, V_c = e_c), whose coordinates are exact, and
// some points are put on faces so that coordinates of exactly 0 occur.
// Integer weights keep the list totals exact. The two sides group the sums
// differently; with data of size 1 they agree to about 1e-15, 1e-12 leaves
// a margin and still catches any wrong weight, side or scale.
TEST(Sfit, OnePassMatchesTheMeanCoordinateFormula) {
    struct update_case {
        int d, k, robust_type, anchor_mode;
        double asymmetry, exponent;
    };
    const std::vector<update_case> cases = {
        {2, 3, 0, 0, 0.2, 1.0},  {2, 3, 1, 1, 0.2, 2.0}, {2, 3, 2, 1, 0.1, 1.5},
        {4, 3, 2, 0, 0.3, 1.0},  {4, 3, 1, 1, 0.3, 0.5}, {3, 2, 2, 1, 0.25, 1.0},
        {3, 1, 2, 0, 0.25, 1.0}, {3, 4, 2, 1, 0.2, 1.0}, {3, 4, 1, 0, 0.4, 3.0},
    };
    const unsigned seed = 4711;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-0.4, 1.0);
    for (const auto& t : cases) {
        SCOPED_TRACE(::testing::Message() << "d " << t.d << " k " << t.k << " type "
                                          << t.robust_type << " anchor " << t.anchor_mode);
        const int n = 60, d = t.d, k = t.k;
        fit_call a;
        a.n = n;
        a.d = d;
        a.k = k;
        a.points.resize(n * d);
        for (auto& v : a.points) v = uniform(rng);
        for (int i = 0; i < 12; ++i) a.points[i * d + rng() % d] = 0.0;
        for (int i = 0; i < n; ++i) a.point_weights.push_back(1.0 + rng() % 4);
        a.vertices.assign(k * d, 0.0);
        for (int c = 1; c < k; ++c) a.vertices[c * d + c - 1] = 1.0;
        a.robust_type = t.robust_type;
        a.anchor_mode = t.anchor_mode;
        a.asymmetry = t.asymmetry;
        a.exponent = t.exponent;
        // The coordinates of the pass: those of the start, the same in every
        // anchor mode.
        a.max_iter = 0;
        a.anchor_mode = 0;
        const fit_outcome start = run(a);
        a.max_iter = 1;
        a.anchor_mode = t.anchor_mode;
        const fit_outcome fit = run(a);
        std::vector<matrix> lambda(n);
        for (int i = 0; i < n; ++i)
            lambda[i].assign(start.coordinates.begin() + i * k,
                             start.coordinates.begin() + (i + 1) * k);
        const matrix& w = a.point_weights;
        const double constant = t.robust_type == 1 ? 1.345 : 4.685;
        std::vector<std::pair<double, double>> main_list, anchor_list, distance_list;
        double main_total = 0, anchor_total = 0, distance_total = 0;
        std::vector<matrix> residual(n, matrix(d));
        std::vector<double> distance(n);
        for (int i = 0; i < n; ++i) {
            const int c = static_cast<int>(std::min_element(lambda[i].begin(), lambda[i].end()) -
                                           lambda[i].begin());
            if (lambda[i][c] < 0 && c == 0 && t.anchor_mode) {
                anchor_list.push_back({-lambda[i][c], w[i]});
                anchor_total += w[i];
            } else if (lambda[i][c] < 0) {
                main_list.push_back({-lambda[i][c], w[i]});
                main_total += w[i];
            }
            double squared = 0.0;
            for (int j = 0; j < d; ++j) {
                double r = a.points[i * d + j];
                for (int v = 0; v < k; ++v) r -= lambda[i][v] * a.vertices[v * d + j];
                residual[i][j] = r;
                squared += r * r;
            }
            distance[i] = std::sqrt(squared);
            distance_list.push_back({distance[i], w[i]});
            distance_total += w[i];
        }
        auto scale = [&](const std::vector<std::pair<double, double>>& list, double total) {
            return list.empty() ? 0.0 : sorted_median(list, total) * constant / 0.6745;
        };
        const double outside_scale = scale(main_list, main_total);
        const double anchor_scale = scale(anchor_list, anchor_total);
        const double distance_scale = d >= k ? scale(distance_list, distance_total) : 0.0;
        auto rho = [&](double a_, double s) {
            if (t.robust_type == 0 || !(s > 0)) return 1.0;
            if (t.robust_type == 1) return a_ < s ? 1.0 : s / a_;
            return a_ > s ? 0.0 : std::pow(1 - (a_ / s) * (a_ / s), 2);
        };

        std::vector<matrix> u(n, matrix(k, 0.0)), f(n, matrix(k));
        std::vector<double> g(n);
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int c = 0; c < k; ++c) {
                const double l = lambda[i][c];
                u[i][c] = l >= 1 ? 1.0 : l <= 0 ? 0.0 : std::pow(l, t.exponent);
                sum += u[i][c];
                const double s = c == 0 && t.anchor_mode ? anchor_scale : outside_scale;
                const double side = l > 0 ? t.asymmetry : 1 - t.asymmetry;
                f[i][c] = (l < 0 ? rho(-l, s) : 1.0) * side * w[i];
            }
            for (int c = 0; c < k; ++c) u[i][c] /= sum;
            g[i] = rho(distance[i], distance_scale) * w[i];
        }
        matrix moved = a.vertices;
        for (int m = 0; m < k; ++m) {
            double* vm = moved.data() + m * d;
            for (int c = 0; c < k; ++c) {
                if (c == m) continue;
                double num = 0.0, den = 0.0;
                for (int i = 0; i < n; ++i) {
                    num += u[i][m] * f[i][c] * lambda[i][c];
                    den += u[i][m] * f[i][c];
                }
                const double mu = den > 0 ? num / den : 0.0;
                for (int j = 0; j < d; ++j)
                    vm[j] += mu * (a.vertices[c * d + j] - a.vertices[m * d + j]);
            }
            if (d >= k) {
                matrix num(d, 0.0);
                double den = 0.0;
                for (int i = 0; i < n; ++i) {
                    den += u[i][m] * g[i];
                    for (int j = 0; j < d; ++j) num[j] += u[i][m] * g[i] * residual[i][j];
                }
                if (den > 0)
                    for (int j = 0; j < d; ++j) vm[j] += num[j] / den;
            }
        }
        // Anchor mode reports vertex 0 and unit directions to the others.
        if (t.anchor_mode)
            for (int m = 1; m < k; ++m) {
                double length = 0.0;
                for (int j = 0; j < d; ++j) {
                    moved[m * d + j] -= moved[j];
                    length += moved[m * d + j] * moved[m * d + j];
                }
                for (int j = 0; j < d; ++j) moved[m * d + j] /= std::sqrt(length);
            }
        for (int e = 0; e < k * d; ++e) EXPECT_NEAR(fit.vertices[e], moved[e], 1e-12) << e;
    }
}

// With an infinite exponent every coordinate strictly between 0 and 1 has
// power 0: points strictly inside the simplex have no membership at all and
// must pull on nothing, instead of spreading 0/0.
TEST(Sfit, PointWithoutMembershipPullsOnNothing) {
    fit_call a;
    a.n = 3;
    a.d = 2;
    a.k = 3;
    a.points = {0.2, 0.2, 0.5, 0.1, 0.1, 0.6};
    a.vertices = {0, 0, 1, 0, 0, 1};
    a.exponent = inf;
    a.robust_type = 2;
    a.max_iter = 1;
    EXPECT_EQ(run(a).vertices, a.vertices);
}

}  // namespace
}  // namespace quarnel
