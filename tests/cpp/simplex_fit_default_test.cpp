// The default simplex fit's contract: units and powers of 2, the coordinates
// of the final vertices, the report and its exclusions, the poll, and the
// chi-square median that sets its noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "quarnel.h"
#include "simplex/staged_fit.h"

namespace {

using matrix = std::vector<double>;

// n mixtures of k vertices in d dimensions with exponential shares and a
// little Gaussian noise, column-major; the seed is printed by the callers'
// traces.
matrix mixture(int n, int d, int k, double noise, unsigned seed, matrix* vertices_out = nullptr) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::exponential_distribution<double> share(1.0);
    matrix vertices(static_cast<size_t>(k) * d);
    for (double& v : vertices) v = normal(random);
    matrix points(static_cast<size_t>(n) * d);
    std::vector<double> w(k);
    for (int i = 0; i < n; ++i) {
        double total = 0.0;
        for (int c = 0; c < k; ++c) total += (w[c] = share(random));
        for (int j = 0; j < d; ++j) {
            double x = 0.0;
            for (int c = 0; c < k; ++c) x += w[c] / total * vertices[c * d + j];
            points[i + static_cast<size_t>(j) * n] = x + noise * normal(random);
        }
    }
    if (vertices_out) *vertices_out = vertices;
    return points;
}

quarnel_simplex_default_settings defaults(int n_threads = 1) {
    return {1.0, 2, -1.0, 0, 0, 1e-6, 500, 0.0, 100.0, n_threads, nullptr, nullptr};
}

struct default_fit {
    int code;
    quarnel_sfit_default_report report;
    matrix vertices, coordinates, start;
    std::vector<int> excluded;
};

default_fit fit(const quarnel_simplex_default_settings& settings, const matrix& points, int n,
                int d, int k, const double* weights = nullptr) {
    default_fit f;
    f.vertices.assign(static_cast<size_t>(k) * d, 0.0);
    f.coordinates.assign(static_cast<size_t>(n) * k, 0.0);
    f.start.assign(static_cast<size_t>(k) * d, 0.0);
    f.excluded.assign(n, -1);
    f.code = simplex_fit_default(&settings, n, d, points.data(), weights, k, nullptr, nullptr,
                                 nullptr, f.vertices.data(), f.coordinates.data(), f.start.data(),
                                 f.excluded.data(), &f.report);
    return f;
}

bool same_bits(const matrix& a, const matrix& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(SimplexFitDefault, PowersOfTwoAndShiftsWithinTheFrameGiveTheSameBits) {
    // The frame centres and divides by a power of 2: data scaled by 2^s fit
    // to the same bits scaled, whatever s within the normal range, and a
    // shift that the centring removes exactly changes nothing either.
    const int n = 800, d = 4, k = 3;
    const matrix points = mixture(n, d, k, 0.01, 7);
    const default_fit reference = fit(defaults(), points, n, d, k);
    ASSERT_EQ(reference.code, QUARNEL_SFIT_OK);
    for (int s : {-1000, -300, -1, 1, 300, 1000}) {
        SCOPED_TRACE(s);
        matrix scaled = points;
        for (double& x : scaled) x = std::ldexp(x, s);
        default_fit f = fit(defaults(), scaled, n, d, k);
        ASSERT_EQ(f.code, QUARNEL_SFIT_OK);
        for (double& v : f.vertices) v = std::ldexp(v, -s);
        EXPECT_TRUE(same_bits(f.vertices, reference.vertices));
        EXPECT_TRUE(same_bits(f.coordinates, reference.coordinates));
        EXPECT_EQ(f.excluded, reference.excluded);
        EXPECT_EQ(f.report.passes, reference.report.passes);
        EXPECT_EQ(f.report.asymmetry, reference.report.asymmetry);
    }
}

TEST(SimplexFitDefault, CoordinatesBelongToTheFinalVertices) {
    // Every point's coordinates sum to 1 and rebuild its projection on the
    // hull of the returned vertices: the point minus that rebuild is
    // orthogonal to every edge (to rounding of values of size 1).
    const int n = 500, d = 5, k = 3;
    for (int anchor : {0, 2}) {
        SCOPED_TRACE(anchor);
        const matrix points = mixture(n, d, k, 0.02, 11);
        quarnel_simplex_default_settings settings = defaults();
        settings.anchor_mode = anchor;
        const default_fit f = fit(settings, points, n, d, k);
        ASSERT_EQ(f.code, QUARNEL_SFIT_OK);
        // Positions of the vertices, from vertex 0 and unit directions in
        // anchor mode (the coordinates then are 1 and lengths).
        matrix positions(static_cast<size_t>(k) * d);
        for (int c = 0; c < k; ++c)
            for (int j = 0; j < d; ++j)
                positions[c * d + j] = f.vertices[c + j * k];
        for (int i = 0; i < n; ++i) {
            matrix rebuilt(d, 0.0);
            double total = 0.0;
            for (int c = 0; c < k; ++c) {
                const double lambda = f.coordinates[i + static_cast<size_t>(c) * n];
                total += lambda;
                // In anchor mode: vertex 0 plus lengths times directions.
                for (int j = 0; j < d; ++j) rebuilt[j] += lambda * positions[c * d + j];
            }
            if (anchor)
                EXPECT_EQ(f.coordinates[i], 1.0);
            else
                EXPECT_NEAR(total, 1.0, 1e-12);
            for (int e = 1; e < k; ++e) {
                double dot = 0.0;
                for (int j = 0; j < d; ++j) {
                    const double edge = anchor ? positions[e * d + j]
                                               : positions[e * d + j] - positions[j];
                    dot += (points[i + static_cast<size_t>(j) * n] - rebuilt[j]) * edge;
                }
                EXPECT_NEAR(dot, 0.0, 1e-12) << "point " << i << " edge " << e;
            }
        }
    }
}

TEST(SimplexFitDefault, ReportCountsItsStagesAndItsExclusions) {
    // A cloud with points far outside one face and points far off its
    // plane: each group is left out for its reason.
    const int base = 600, d = 4, k = 3, far_out = 6, off_plane = 5, n = base + far_out + off_plane;
    const matrix cloud = mixture(base, d, k, 0.01, 3);
    matrix points(static_cast<size_t>(n) * d);
    for (int j = 0; j < d; ++j)
        for (int i = 0; i < n; ++i) {
            double x;
            if (i < base)
                x = cloud[i + static_cast<size_t>(j) * base];
            else if (i < base + far_out)
                x = 40.0 + i % 3;  // far along the diagonal
            else
                x = j == d - 1 ? 0.0 : 0.1 * (i % 3);  // and these off the plane
            points[i + static_cast<size_t>(j) * n] = x;
        }
    const default_fit f = fit(defaults(), points, n, d, k);
    ASSERT_EQ(f.code, QUARNEL_SFIT_OK);
    const quarnel_sfit_default_report& r = f.report;
    EXPECT_EQ(r.passes, r.passes_first + r.passes_falling + r.passes_rounds + r.passes_layer +
                            r.passes_settle + r.passes_anchor);
    EXPECT_GT(r.passes_first, 0);
    EXPECT_GE(r.rounds, 1);
    EXPECT_LE(r.rounds, 5);
    EXPECT_EQ(r.noise_measured, 1);
    EXPECT_GT(r.asymmetry, 0.0);
    EXPECT_LE(r.asymmetry, 0.02);
    int counts[5] = {0, 0, 0, 0, 0};
    for (int reason : f.excluded) {
        ASSERT_GE(reason, 0);
        ASSERT_LE(reason, QUARNEL_SFIT_EXCLUDED_LAYER);
        ++counts[reason];
    }
    EXPECT_EQ(counts[QUARNEL_SFIT_EXCLUDED_OUTSIDE], r.excluded_outside);
    EXPECT_EQ(counts[QUARNEL_SFIT_EXCLUDED_OFF_HULL], r.excluded_off_hull);
    EXPECT_EQ(counts[QUARNEL_SFIT_EXCLUDED_NOISE], r.excluded_noise);
    EXPECT_EQ(counts[QUARNEL_SFIT_EXCLUDED_LAYER], r.excluded_layer);
    EXPECT_EQ(r.excluded,
              r.excluded_outside + r.excluded_off_hull + r.excluded_noise + r.excluded_layer);
    for (int i = base; i < n; ++i) EXPECT_NE(f.excluded[i], QUARNEL_SFIT_KEPT) << "point " << i;
    EXPECT_EQ(r.ending, r.converged ? QUARNEL_SFIT_ENDED_CONVERGED : QUARNEL_SFIT_ENDED_MAX_PASSES);
}

TEST(SimplexFitDefault, EarlierStagesStopAtTheLooserOfTheCallersTestAndTheirOwn) {
    // The Huber stage and the falling asymmetries only start the next
    // stage: they end at 3e-4 and 1e-4 when the caller's tolerance is
    // tighter, so below 1e-4 their passes are those at 1e-4 and only the
    // last stages, which meet the caller's test, make more; a looser
    // tolerance is theirs too.
    const int n = 3000, d = 5, k = 3;
    const matrix points = mixture(n, d, k, 0.01, 11);
    quarnel_simplex_default_settings at_own = defaults();
    at_own.tolerance = 1e-4;
    const default_fit own = fit(at_own, points, n, d, k);
    ASSERT_EQ(own.code, QUARNEL_SFIT_OK);
    ASSERT_EQ(own.report.noise_measured, 1);
    ASSERT_GT(own.report.passes_falling, 0);
    ASSERT_LT(own.report.passes_first, at_own.max_iter);
    for (double tolerance : {1e-9, 1e-7, 1e-6, 1e-5}) {
        SCOPED_TRACE(tolerance);
        quarnel_simplex_default_settings settings = defaults();
        settings.tolerance = tolerance;
        const default_fit f = fit(settings, points, n, d, k);
        ASSERT_EQ(f.code, QUARNEL_SFIT_OK);
        EXPECT_EQ(f.report.passes_first, own.report.passes_first);
        EXPECT_EQ(f.report.passes_falling, own.report.passes_falling);
        EXPECT_EQ(f.report.converged, 1);
        EXPECT_LT(f.report.last_change, tolerance);
    }
    quarnel_simplex_default_settings looser = defaults();
    looser.tolerance = 1e-2;
    const default_fit loose = fit(looser, points, n, d, k);
    ASSERT_EQ(loose.code, QUARNEL_SFIT_OK);
    EXPECT_LT(loose.report.passes_first, own.report.passes_first);
    // With k = d + 1 no noise is measured: the Huber stage's vertices start
    // the last fit and go to the caller's tolerance.
    const int full = d + 1;
    const matrix full_points = mixture(n, d, full, 0.01, 11);
    const default_fit full_own = fit(at_own, full_points, n, d, full);
    quarnel_simplex_default_settings tight = defaults();
    tight.tolerance = 1e-9;
    const default_fit full_tight = fit(tight, full_points, n, d, full);
    ASSERT_EQ(full_tight.report.noise_measured, 0);
    ASSERT_LT(full_tight.report.passes_first, tight.max_iter);
    EXPECT_GT(full_tight.report.passes_first, full_own.report.passes_first);
}

TEST(SimplexFitDefault, WithoutDistancesOffTheHullMeasuresTheNoiseOutsideTheFaces) {
    // k = d + 1 leaves no distance to measure the noise by: a fit at the
    // fallback asymmetry, then fits at the asymmetry from the points outside
    // the faces of the fit before, until it stays the same (at most 4
    // times). The final coordinates then ask for nearly the asymmetry of
    // the last fit; a larger noise asks for a larger one; no point is left
    // out for its distance.
    struct noise_case {
        const char* what;
        int n, d;
        double noise;
        unsigned seed;
    };
    const noise_case cases[] = {
        {"triangle, small noise", 400, 2, 0.01, 5},
        {"triangle, 3x the noise", 400, 2, 0.03, 5},
        {"tetrahedron", 600, 3, 0.01, 7},
        {"tetrahedron, 3x the noise", 600, 3, 0.03, 7},
    };
    double previous = 0.0;
    for (const noise_case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = c.n, d = c.d, k = d + 1;
        const matrix points = mixture(n, d, k, c.noise, c.seed);
        const default_fit f = fit(defaults(), points, n, d, k);
        ASSERT_EQ(f.code, QUARNEL_SFIT_OK);
        EXPECT_EQ(f.report.noise_measured, 0);
        EXPECT_EQ(f.report.excluded_off_hull, 0);
        EXPECT_EQ(f.report.excluded_noise, 0);
        EXPECT_NE(f.report.asymmetry, 0.001);
        ASSERT_GE(f.report.rounds, 2);
        matrix rows(static_cast<size_t>(n) * k);
        matrix weights(n);
        for (int i = 0; i < n; ++i) {
            for (int v = 0; v < k; ++v)
                rows[static_cast<size_t>(i) * k + v] = f.coordinates[i + static_cast<size_t>(v) * n];
            weights[i] = f.excluded[i] == QUARNEL_SFIT_KEPT ? 1.0 : 0.0;
        }
        const double kk = k;
        const double again = std::min(
            kk * (kk - 1.0) / 4.0 *
                quarnel::outside_noise_square(n, k, rows.data(), k, weights.data()),
            0.02);
        EXPECT_LT(f.report.asymmetry, 1.5 * again);
        EXPECT_GT(f.report.asymmetry, again / 1.5);
        // Each pair of cases: the same points with 3x the noise.
        if (c.noise > 0.01) {
            EXPECT_GT(f.report.asymmetry, 4.0 * previous);
        }
        previous = f.report.asymmetry;
    }
}

TEST(OutsideNoiseSquare, AveragesTheFacesMeanSquaresOfTheOutsideAmounts) {
    // Rows of k = 3 coordinates with one more value each (the stride 4 of
    // compute_coordinates); the last column is never read.
    struct square_case {
        const char* what;
        std::vector<double> rows, weights;  // weights empty: null
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const square_case cases[] = {
        {"no point outside", {0.2, 0.3, 0.5, -9.0, 1.0, 0.0, 0.0, -9.0}, {}, nan},
        // Face 0: amounts 0.5 and 0.25 (mean square 0x1.4p-3); face 1:
        // 0.5 alone (0x1p-2); face 2 none: (0x1.4p-3 + 0x1p-2) / 2 x 3/2.
        {"two faces, one without",
         {-0.5, 0.75, 0.75, -9.0, -0.25, 0.5, 0.75, -9.0, 0.75, -0.5, 0.75, -9.0},
         {},
         1.5 * ((0x1.4p-3 + 0x1p-2) / 2.0)},
        // A weight 3 on the amount 0.5 of face 0, 1 on 0.25: (0.75 +
        // 0.0625) / 4; a point of weight 0 (outside by 4) does not count.
        {"weighted, weight 0 left out",
         {-0.5, 0.75, 0.75, -9.0, -0.25, 0.5, 0.75, -9.0, -4.0, 2.5, 2.5, -9.0},
         {3.0, 1.0, 0.0},
         1.5 * ((3.0 * 0.25 + 0.0625) / 4.0 / 1.0)},
        {"only weights 0 outside", {-0.5, 0.75, 0.75, -9.0, 0.5, 0.25, 0.25, -9.0}, {0.0, 1.0},
         nan},
    };
    for (const square_case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = static_cast<int>(c.rows.size() / 4);
        const double got = quarnel::outside_noise_square(
            n, 3, c.rows.data(), 4, c.weights.empty() ? nullptr : c.weights.data());
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(got, c.expected);
    }
}

// Mixtures of `truth` vertices fitted with k vertices: one more vertex
// than the points hold adds a direction in which they spread only by their
// noise, and the Huber stage stops after its first 20 passes (for k < d,
// which leaves two directions or more off the hull to measure the noise
// in); a fit with
// the vertices the points hold goes on, also when it takes long (a first
// stage beyond 20 passes and thousands of passes in all).
struct support_case {
    const char* what;
    int n, d, truth, k;
    unsigned seed;
    double noise;
    int anchor;
    bool stopped;
};

TEST(SimplexFitDefault, StopsWhereOneDirectionHoldsOnlyNoise) {
    const support_case cases[] = {
        {"a fourth vertex on three", 600, 5, 3, 4, 1, 0.01, 0, true},
        {"a third vertex on two", 600, 4, 2, 3, 2, 0.01, 0, true},
        {"a fourth vertex on three, more noise", 300, 5, 3, 4, 4, 0.03, 0, true},
        {"with k = d one direction off the hull cannot tell", 300, 4, 3, 4, 4, 0.03, 0, false},
        {"in anchor mode the fit goes on", 600, 5, 3, 4, 1, 0.01, 2, false},
        {"three on three, 2634 passes", 600, 5, 3, 3, 6, 0.01, 0, false},
        {"three on three, a first stage of 119", 300, 4, 3, 3, 4, 0.03, 0, false},
        {"three on three, a first stage of 24", 600, 5, 3, 3, 8, 0.01, 0, false},
    };
    for (const support_case& row : cases) {
        SCOPED_TRACE(row.what);
        const matrix points = mixture(row.n, row.d, row.truth, row.noise, row.seed);
        quarnel_simplex_default_settings settings = defaults();
        settings.anchor_mode = row.anchor;
        const default_fit f = fit(settings, points, row.n, row.d, row.k);
        ASSERT_EQ(f.code, QUARNEL_SFIT_OK);
        EXPECT_EQ(f.report.unsupported, row.stopped ? 1 : 0);
        EXPECT_EQ(f.report.ending == QUARNEL_SFIT_ENDED_UNSUPPORTED, row.stopped);
        if (row.stopped) {
            // The first stage's 20 passes and nothing after them; the
            // outputs are written for its vertices.
            EXPECT_EQ(f.report.passes, 20);
            EXPECT_EQ(f.report.passes_first, 20);
            EXPECT_EQ(f.report.rounds, 0);
            EXPECT_EQ(f.report.converged, 0);
            EXPECT_EQ(f.report.last_stage_passes, 20);
            EXPECT_EQ(f.report.last_changes[7], f.report.last_change);
            for (double v : f.vertices) EXPECT_TRUE(std::isfinite(v));
            for (int i = 0; i < row.n; ++i) {
                double total = 0.0;
                for (int c = 0; c < row.k; ++c)
                    total += f.coordinates[i + static_cast<size_t>(c) * row.n];
                EXPECT_NEAR(total, 1.0, 1e-12);
            }
        } else if (!row.anchor) {
            // The test ran (the first stage went past 20 passes) and the fit
            // went on through its rounds.
            EXPECT_GT(f.report.passes_first, 20);
            EXPECT_GE(f.report.rounds, 1);
        }
    }
}

struct stop_after {
    int calls;
    int limit;
    int last_done;
    bool monotone;
};

int count_and_stop(void* context, int done, int) {
    auto* s = static_cast<stop_after*>(context);
    if (done < s->last_done) s->monotone = false;
    s->last_done = done;
    return ++s->calls > s->limit ? 1 : 0;
}

TEST(SimplexFitDefault, AStopOfThePollWritesNothingButTheReport) {
    // Stops in the first stage, in the middle and near the end: the poll's
    // count of passes never goes back, and no output is written.
    const int n = 300, d = 4, k = 3;
    const matrix points = mixture(n, d, k, 0.01, 9);
    stop_after unlimited = {0, 1 << 30, 0, true};
    quarnel_simplex_default_settings settings = defaults();
    settings.poll = count_and_stop;
    settings.poll_context = &unlimited;
    const default_fit whole = fit(settings, points, n, d, k);
    ASSERT_EQ(whole.code, QUARNEL_SFIT_OK);
    EXPECT_TRUE(unlimited.monotone);
    EXPECT_EQ(unlimited.last_done + 1, whole.report.passes);
    for (int limit : {0, 3, unlimited.calls / 2, unlimited.calls - 1}) {
        SCOPED_TRACE(limit);
        stop_after stop = {0, limit, 0, true};
        settings.poll_context = &stop;
        const default_fit f = fit(settings, points, n, d, k);
        EXPECT_EQ(f.code, QUARNEL_SFIT_INTERRUPTED);
        EXPECT_EQ(f.report.ending, QUARNEL_SFIT_ENDED_INTERRUPTED);
        EXPECT_TRUE(same_bits(f.vertices, matrix(f.vertices.size(), 0.0)));
        EXPECT_TRUE(same_bits(f.coordinates, matrix(f.coordinates.size(), 0.0)));
        EXPECT_EQ(f.excluded, std::vector<int>(n, -1));
    }
}

// The exclusion rule on a fixed simplex: vertices 0, e1 and e2 in three
// dimensions, so that a point (a, b, z) has coordinates (1 - a - b, a, b)
// and lies z off the hull; every face's noise 0.01 and an asymmetry below
// the noise's, so that each face's limit is 3 noises, 0.03.
struct rule_case {
    const char* what;
    std::vector<std::array<double, 3>> points;  // after the 20 inner ones
    std::vector<int> reasons;                    // theirs
    bool priors;
    int kept_support, vertices_moved, kept_previous;
    std::array<double, 3> vertex1;  // vertex 1 afterwards
};

TEST(ChooseExcluded, KeepsAVertexsSupportAndMovesTheVertexToIt) {
    using quarnel::exclusion_counts;
    constexpr int noise = QUARNEL_SFIT_EXCLUDED_NOISE, kept = QUARNEL_SFIT_KEPT;
    // Five points beyond vertex 1 that lie together; their median is
    // (1.1, -0.05, 0.001).
    const std::vector<std::array<double, 3>> together = {{1.10, -0.05, 0.001},
                                                          {1.11, -0.06, -0.001},
                                                          {1.09, -0.04, 0.001},
                                                          {1.10, -0.05, -0.001},
                                                          {1.12, -0.05, 0.001}};
    auto with = [&](std::vector<std::array<double, 3>> more) {
        std::vector<std::array<double, 3>> all = together;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::vector<int> five(5, kept);
    auto reasons = [](std::vector<int> a, std::vector<int> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::array<double, 3> unmoved = {1.0, 0.0, 0.0};
    const std::array<double, 3> moved = {1.10, -0.05, 0.001};
    const rule_case table[] = {
        {"within the limit of one face; beyond it; far outside",
         {{0.3, -0.02, 0.001}, {0.3, -0.05, -0.001}, {0.3, -1.5, 0.001}},
         {kept, noise, QUARNEL_SFIT_EXCLUDED_OUTSIDE}, false, 0, 0, 0, unmoved},
        {"support beyond vertex 1 stays and the vertex moves to its median",
         together, five, false, 5, 1, 0, moved},
        {"a straggler beyond the same vertex goes, the support stays",
         with({{1.4, -0.1, -0.001}}), reasons(five, {noise}), false, 5, 1, 0, moved},
        {"beyond a vertex by its largest coordinate alone",
         with({{1.05, -0.025, 0.001}}), reasons(five, {kept}), false, 6, 1, 0, moved},
        {"points scattered beyond vertex 2 all go",
         {{-0.04, 1.44, 0.001}, {-0.4, 1.44, -0.001}, {-0.22, 1.44, 0.001}},
         {noise, noise, noise}, false, 0, 0, 0, unmoved},
        {"with priors nothing is support and no vertex moves",
         with({{1.05, -0.025, 0.001}}), reasons(std::vector<int>(5, noise), {kept}), true, 0, 0,
         0, unmoved},
        {"a choice leaving out more than half keeps the previous one",
         std::vector<std::array<double, 3>>(21, {0.3, -0.05, 0.001}),
         std::vector<int>(21, kept), false, 0, 0, 1, unmoved},
    };
    for (const rule_case& row : table) {
        SCOPED_TRACE(row.what);
        std::vector<std::array<double, 3>> rows;
        for (int a = 2; a <= 5; ++a)
            for (int b = 1; b <= 5; ++b)
                rows.push_back({a / 10.0, b / 10.0, (a + b) % 2 ? 0.001 : -0.001});
        const int inner = static_cast<int>(rows.size());
        rows.insert(rows.end(), row.points.begin(), row.points.end());
        const int n = static_cast<int>(rows.size()), d = 3, k = 3;
        matrix points;
        for (const auto& r : rows) points.insert(points.end(), r.begin(), r.end());
        matrix vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const matrix priors = vertices;
        const double prior_weights[3] = {1, 1, 1};
        matrix block(static_cast<size_t>(quarnel::fit_block_doubles(n, d, k)));
        const quarnel::fit_workspace work = quarnel::make_fit_workspace(block.data(), n, d, k);
        const quarnel::fit_problem problem{n, d, k, points.data(), nullptr, 1.0, 0.002, 0, 1.345,
                                           0, 0.0, row.priors ? prior_weights : nullptr,
                                           row.priors ? priors.data() : nullptr, nullptr, 1};
        const double face_noise[3] = {0.01, 0.01, 0.01};
        std::vector<unsigned char> previous(n, QUARNEL_SFIT_KEPT), keep(n, 0xff);
        matrix scratch(k * d + 2 * k + d + 1);
        std::vector<int> members(n);
        exclusion_counts counts{-1, -1, -1};
        ASSERT_TRUE(quarnel::choose_excluded(problem, work, vertices.data(), face_noise, 1e-4,
                                             previous.data(), keep.data(), scratch.data(),
                                             members.data(), &counts));
        for (int i = 0; i < inner; ++i) EXPECT_EQ(keep[i], QUARNEL_SFIT_KEPT) << "inner " << i;
        for (int i = inner; i < n; ++i)
            EXPECT_EQ(keep[i], row.reasons[i - inner]) << "point " << i - inner;
        EXPECT_EQ(counts.kept_support, row.kept_support);
        EXPECT_EQ(counts.vertices_moved, row.vertices_moved);
        EXPECT_EQ(counts.kept_previous, row.kept_previous);
        // The moved vertex is the supporters' median: values of the points.
        for (int j = 0; j < d; ++j) EXPECT_EQ(vertices[3 + j], row.vertex1[j]) << "entry " << j;
        for (int j = 0; j < d; ++j) EXPECT_EQ(vertices[j], 0.0);
        EXPECT_EQ(vertices[6], 0.0);
        EXPECT_EQ(vertices[7], 1.0);
    }
}

// Coordinates (k = 3, stride 4) for the layer test: runs of points whose
// coordinate `face` is spread evenly over [from, to), the other two sharing
// the rest in turns 0.3 : 0.7 and 0.7 : 0.3, so that both regions of the
// face get half of every run.
struct coordinate_run {
    double from, to;
    int count;
};

matrix layer_coordinates(const std::vector<coordinate_run>& runs, int face) {
    matrix rows;
    int turn = 0;
    for (const coordinate_run& run : runs)
        for (int e = 0; e < run.count; ++e) {
            const double x = run.from + (run.to - run.from) * (e + 0.5) / run.count;
            const double share = turn++ % 2 == 0 ? 0.3 : 0.7;
            double row[4] = {0.0, 0.0, 0.0, 0.0};
            row[face] = x;
            row[(face + 1) % 3] = (1.0 - x) * share;
            row[(face + 2) % 3] = (1.0 - x) * (1.0 - share);
            rows.insert(rows.end(), row, row + 4);
        }
    return rows;
}

TEST(SparseFaceLayer, FindsALevelLayerAlongAWholeFaceAndNothingElse) {
    // The bands at noise 0.001: w = 0.05, near [0, 0.05), deep [0.1, 0.15).
    // The deep points: 200 over [0.1, 0.3), 25 per region in the deep band.
    const coordinate_run deep = {0.1, 0.3, 200};
    const struct {
        const char* name;
        std::vector<coordinate_run> runs;
        int face;
        double noise;
        bool weigh_deep_zero;
        int expected;
        // Points along the next face ((face + 1) % 3): in its near band and
        // in its deep band (coordinate `face` 0.5, outside the face's own
        // bands).
        std::array<int, 2> next = {0, 0};
    } table[] = {
        // 10 per region near against 25 deep: 0.4.
        {"a level layer", {{0.0, 0.1, 40}, deep}, 0, 0.001, false, 0},
        {"a level layer along face 2", {{0.0, 0.1, 40}, deep}, 2, 0.001, false, 2},
        {"as dense at the face as farther in", {{0.0, 0.1, 200}, deep}, 0, 0.001, false, -1},
        // 22 or 23 per region near: above 0.8 of 25.
        {"a layer too dense to tell", {{0.0, 0.1, 90}, deep}, 0, 0.001, false, -1},
        // 17 or 18 per region near (0.7 of 25), as full at the face as
        // behind it: a dense level layer.
        {"a dense level layer", {{0.0, 0.1, 70}, deep}, 0, 0.001, false, 0},
        // The next face holds 1.2 of its deep band near it: 0.7 is sparser
        // by more than 0.7 times that.
        {"a dense level layer, the next face full", {{0.0, 0.1, 70}, deep}, 0, 0.001, false, 0,
         {60, 50}},
        // The next face holds 0.9: 0.7 is not sparser by 0.7 times that.
        {"a dense level layer as the next face is", {{0.0, 0.1, 70}, deep}, 0, 0.001, false, -1,
         {45, 50}},
        // A sparse layer needs no other face to compare with.
        {"a level layer beside a sparser face", {{0.0, 0.1, 40}, deep}, 0, 0.001, false, 0,
         {10, 50}},
        // 18 per region near, 12 in the band's outer half against 24 in
        // its inner half: too dense for a sparse layer, thinning out
        // towards the face too much for a dense one.
        {"a dense layer that thins towards the face",
         {{0.0, 0.025, 12}, {0.025, 0.05, 24}, {0.05, 0.1, 36}, deep}, 0, 0.001, false, -1},
        // 2 per region near: below 0.1 of 25.
        {"nearly nothing at the face", {{0.0, 0.05, 4}, deep}, 0, 0.001, false, -1},
        // 20 near, only 2 of them in the band's outer half: a cluster's edge.
        {"density rising within the near band", {{0.0, 0.025, 2}, {0.025, 0.05, 18}, deep},
         0, 0.001, false, -1},
        // 10 deep per region: too few to judge.
        {"too few points farther in", {{0.0, 0.1, 16}, {0.1, 0.3, 80}}, 0, 0.001, false, -1},
        // w = 0.17 (noise 0.17 / 6): a layer to 0.34 in bands that would
        // end at 0.51, beyond the reach of the test.
        {"noise too wide for the bands", {{0.0, 0.34, 68}, {0.34, 0.6, 260}}, 0, 0.17 / 6.0,
         false, -1},
        {"the deep points weigh nothing", {{0.0, 0.1, 40}, deep}, 0, 0.001, true, -1},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        matrix coords = layer_coordinates(row.runs, row.face);
        for (int band = 0; band < 2; ++band)
            for (int e = 0; e < row.next[band]; ++e) {
                const double v = (band == 0 ? 0.0 : 0.1) + 0.05 * (e + 0.5) / row.next[band];
                double point[4] = {0.0, 0.0, 0.0, 0.0};
                point[row.face] = 0.5;
                point[(row.face + 1) % 3] = v;
                point[(row.face + 2) % 3] = 0.5 - v;
                coords.insert(coords.end(), point, point + 4);
            }
        const int n = static_cast<int>(coords.size() / 4);
        matrix weights(n, 1.0);
        if (row.weigh_deep_zero)
            for (int i = 0; i < n; ++i)
                if (coords[i * 4 + row.face] >= 0.1) weights[i] = 0.0;
        const double noise[3] = {row.noise, row.noise, row.noise};
        std::vector<int> tallies(2 * 3 * 3 + 2 * 3, -7);
        EXPECT_EQ(quarnel::sparse_face_layer(n, 3, coords.data(), 4, weights.data(), noise,
                                             tallies.data()),
                  row.expected);
    }
}

TEST(SparseFaceLayer, NeedsTheLayerInEveryRegionOfTheFace) {
    // The layer of the level case in one region only (the points whose
    // larger other coordinate is vertex 2's): the edge of one group of
    // points, not a layer along the face.
    matrix coords = layer_coordinates({{0.0, 0.1, 40}, {0.1, 0.3, 200}}, 0);
    const int n = static_cast<int>(coords.size() / 4);
    matrix weights(n, 1.0);
    for (int i = 0; i < n; ++i)
        if (coords[i * 4] < 0.1 && coords[i * 4 + 1] > coords[i * 4 + 2]) weights[i] = 0.0;
    const double noise[3] = {0.001, 0.001, 0.001};
    std::vector<int> tallies(2 * 3 * 3 + 2 * 3);
    EXPECT_EQ(quarnel::sparse_face_layer(n, 3, coords.data(), 4, weights.data(), noise,
                                         tallies.data()),
              -1);
    // Without weights (null: 1) the same points make the layer.
    EXPECT_EQ(quarnel::sparse_face_layer(n, 3, coords.data(), 4, nullptr, noise, tallies.data()),
              0);
}

TEST(FaceLayerEdge, FindsWhereTheDenserPointsBegin) {
    // Noise 0.001: w = 0.05, bins of w / 16 over [0, 0.15). Runs of 3 points
    // per bin, then 10 per bin: the edge is the border of the first dense
    // bin, to the bit. Points outside [0, 3 w), near a vertex of the face
    // (another coordinate at 0.8 or more) or of weight 0 do not count.
    const double bin = 0.05 / 16.0;
    const struct {
        const char* name;
        std::vector<coordinate_run> runs;
        int face;
        int near_vertex;   // points at coordinate `face` 0.01 with another at 0.9
        bool weigh_dense_zero;
        double expected;
    } table[] = {
        {"a layer of 29 bins", {{0.0, 29 * bin, 87}, {29 * bin, 48 * bin, 190}}, 0, 0, false,
         29 * bin},
        {"a layer of 10 bins", {{0.0, 10 * bin, 30}, {10 * bin, 48 * bin, 380}}, 0, 0, false,
         10 * bin},
        {"along face 1", {{0.0, 29 * bin, 87}, {29 * bin, 48 * bin, 190}}, 1, 0, false, 29 * bin},
        {"with points outside and beyond the bins",
         {{-0.05, 0.0, 300}, {0.0, 29 * bin, 87}, {29 * bin, 48 * bin, 190}, {0.15, 0.5, 40}},
         0, 0, false, 29 * bin},
        {"points near a vertex in the layer left aside",
         {{0.0, 29 * bin, 87}, {29 * bin, 48 * bin, 190}}, 0, 400, false, 29 * bin},
        {"denser at the face than farther in", {{0.0, 29 * bin, 290}, {29 * bin, 48 * bin, 57}},
         0, 0, false, 0.0},
        {"the same density throughout", {{0.0, 48 * bin, 144}}, 0, 0, false, 0.0},
        {"the denser points weigh nothing", {{0.0, 29 * bin, 87}, {29 * bin, 48 * bin, 190}}, 0,
         0, true, 0.0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        matrix coords = layer_coordinates(row.runs, row.face);
        for (int e = 0; e < row.near_vertex; ++e) {
            double point[4] = {0.0, 0.0, 0.0, 0.0};
            point[row.face] = 0.01;
            point[(row.face + 1) % 3] = 0.9;
            point[(row.face + 2) % 3] = 0.09;
            coords.insert(coords.end(), point, point + 4);
        }
        const int n = static_cast<int>(coords.size() / 4);
        matrix weights(n, 1.0);
        if (row.weigh_dense_zero)
            for (int i = 0; i < n; ++i)
                if (coords[i * 4 + row.face] >= 29 * bin) weights[i] = 0.0;
        std::vector<int> bins(quarnel::layer_edge_bins, -7);
        EXPECT_EQ(quarnel::face_layer_edge(n, 3, coords.data(), 4, weights.data(), row.face, 0.05,
                                           bins.data()),
                  row.expected);
    }
}

TEST(LeaveOutFaceLayer, LeavesOutTheKeptPointsBeforeTheEdgeUnlessTooMany) {
    // Coordinate 1 of ten points (stride 2), some already left out.
    const double coords[20] = {0, 0.01, 0, 0.05, 0, 0.2, 0, -0.03, 0, 0.5,
                               0, 0.09, 0, 0.3, 0, 0.7, 0, 0.04, 0, 0.6};
    const unsigned char K = QUARNEL_SFIT_KEPT, N = QUARNEL_SFIT_EXCLUDED_NOISE,
                        L = QUARNEL_SFIT_EXCLUDED_LAYER, O = QUARNEL_SFIT_EXCLUDED_OUTSIDE;
    const struct {
        const char* name;
        double edge;
        std::array<unsigned char, 10> before, after;
        int left_out;
    } table[] = {
        {"three kept before the edge", 0.06, {K, K, K, N, K, K, K, K, K, K},
         {L, L, K, N, K, K, K, K, L, K}, 3},
        {"one kept point outside the face", 0.005, {K, K, K, K, K, K, K, K, K, K},
         {K, K, K, L, K, K, K, K, K, K}, 1},
        {"none before the edge", -0.05, {K, K, K, K, K, K, K, K, K, K},
         {K, K, K, K, K, K, K, K, K, K}, 0},
        // 2 excluded and 3 more: 5 of 10 kept, just enough.
        {"half kept", 0.06, {K, K, O, N, K, K, K, K, K, K}, {L, L, O, N, K, K, K, K, L, K}, 3},
        // 3 excluded and 3 more: 4 of 10 kept, too few: nothing changes.
        {"fewer than half kept", 0.06, {K, K, O, N, K, K, O, K, K, K},
         {K, K, O, N, K, K, O, K, K, K}, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        std::array<unsigned char, 10> keep = row.before;
        EXPECT_EQ(quarnel::leave_out_face_layer(10, coords, 2, 1, row.edge, keep.data()),
                  row.left_out);
        EXPECT_EQ(keep, row.after);
    }
}

// n points of a k-vertex simplex in d dimensions, column-major: Dirichlet(1)
// shares of uniform vertices with Gaussian noise of deviation `noise`, and
// the share `outside` of them just outside face 0 (coordinate 0 at -u, u
// uniform in (0, 0.1), the others Dirichlet(1) times 1 + u).
matrix slab_mixture(int n, int d, int k, double noise, double outside, unsigned seed,
                    matrix* vertices_out = nullptr) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::exponential_distribution<double> share(1.0);
    matrix vertices(static_cast<size_t>(k) * d);
    for (double& v : vertices) v = uniform(random);
    const int n_outside = static_cast<int>(outside * n);
    matrix points(static_cast<size_t>(n) * d);
    std::vector<double> w(k);
    for (int i = 0; i < n; ++i) {
        const bool slab = i < n_outside;
        const double u = slab ? 0.1 * uniform(random) : 0.0;
        double total = 0.0;
        for (int c = slab ? 1 : 0; c < k; ++c) total += (w[c] = share(random));
        for (int c = slab ? 1 : 0; c < k; ++c) w[c] = w[c] / total * (1.0 + u);
        if (slab) w[0] = -u;
        for (int j = 0; j < d; ++j) {
            double x = 0.0;
            for (int c = 0; c < k; ++c) x += w[c] * vertices[c * d + j];
            points[i + static_cast<size_t>(j) * n] = x + noise * normal(random);
        }
    }
    if (vertices_out) *vertices_out = vertices;
    return points;
}

// As slab_mixture without points outside, the shares clustered: 10 pure
// points per vertex, then 6 centres drawn Dirichlet(1) and each point
// Dirichlet(40 m) about one of them.
matrix clustered_mixture(int n, int d, int k, double noise, unsigned seed,
                         matrix* vertices_out = nullptr) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::exponential_distribution<double> share(1.0);
    matrix vertices(static_cast<size_t>(k) * d);
    for (double& v : vertices) v = uniform(random);
    matrix centres(static_cast<size_t>(6) * k);
    for (int m = 0; m < 6; ++m) {
        double total = 0.0;
        for (int c = 0; c < k; ++c) total += (centres[m * k + c] = share(random));
        for (int c = 0; c < k; ++c) centres[m * k + c] /= total;
    }
    matrix points(static_cast<size_t>(n) * d);
    std::vector<double> w(k);
    for (int i = 0; i < n; ++i) {
        double total = 0.0;
        if (i < 10 * k) {
            // 10 pure points per vertex.
            for (int c = 0; c < k; ++c) w[c] = c == i % k ? 1.0 : 0.0;
            total = 1.0;
        } else {
            const int m = static_cast<int>(6.0 * uniform(random)) % 6;
            for (int c = 0; c < k; ++c) {
                std::gamma_distribution<double> gamma(40.0 * centres[m * k + c], 1.0);
                total += (w[c] = gamma(random));
            }
        }
        for (int j = 0; j < d; ++j) {
            double x = 0.0;
            for (int c = 0; c < k; ++c) x += w[c] / total * vertices[c * d + j];
            points[i + static_cast<size_t>(j) * n] = x + noise * normal(random);
        }
    }
    if (vertices_out) *vertices_out = vertices;
    return points;
}

// The root mean square distance between the fitted and the true vertices
// (k x d, fitted column-major as the fit writes them, true row-major),
// matched in the best order, over the largest distance between true
// vertices.
double vertex_error(const matrix& fitted, const matrix& truth, int k, int d) {
    double diameter = 0.0;
    for (int a = 0; a < k; ++a)
        for (int b = 0; b < k; ++b) {
            double squared = 0.0;
            for (int j = 0; j < d; ++j) {
                const double gap = truth[a * d + j] - truth[b * d + j];
                squared += gap * gap;
            }
            diameter = std::max(diameter, std::sqrt(squared));
        }
    std::vector<int> order(k);
    for (int c = 0; c < k; ++c) order[c] = c;
    double best = INFINITY;
    do {
        double squared = 0.0;
        for (int c = 0; c < k; ++c)
            for (int j = 0; j < d; ++j) {
                const double gap = fitted[c + static_cast<size_t>(j) * k] - truth[order[c] * d + j];
                squared += gap * gap;
            }
        best = std::min(best, std::sqrt(squared / k));
    } while (std::next_permutation(order.begin(), order.end()));
    return best / diameter;
}

// The vertex c of a fit whose coordinate the first `count` points (those
// just outside face 0 of slab_mixture) hold smallest on average: the one
// opposite the face they lie along.
int face_of_slab(const default_fit& f, int n, int k, int count) {
    int farthest = 0;
    double smallest = INFINITY;
    for (int c = 0; c < k; ++c) {
        double mean = 0.0;
        for (int i = 0; i < count; ++i) mean += f.coordinates[i + static_cast<size_t>(c) * n];
        mean /= count;
        if (mean < smallest) {
            smallest = mean;
            farthest = c;
        }
    }
    return farthest;
}

TEST(SimplexFitDefault, LeavesOutALayerAlongAFaceAndFitsTheFaceBehindIt) {
    // 2000 points, k = 4 in d = 10, noise near 30 dB, 6 to 15 % just
    // outside face 0: the rounds put the fitted face at the layer's outer
    // edge (vertex errors 0.059 to 0.077 of the diameter); the layer left
    // out and the fit made again, the face goes back to the denser points
    // (errors 0.0066 to 0.012) and no layer is left to warn of. The edge
    // lies on a grid of w / 16 and the noise blurs the true face, so some
    // points just inside it go too.
    const int n = 2000, d = 10, k = 4;
    const struct {
        double outside;
        unsigned seed;
    } table[] = {{0.06, 3}, {0.08, 6}, {0.1, 1}, {0.1, 2}, {0.12, 7}, {0.15, 4}};
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << "seed " << row.seed << " outside " << row.outside);
        matrix truth;
        const matrix points = slab_mixture(n, d, k, 0.007, row.outside, row.seed, &truth);
        const default_fit f = fit(defaults(), points, n, d, k);
        ASSERT_EQ(f.code, QUARNEL_SFIT_OK);
        const quarnel_sfit_default_report& r = f.report;
        const int n_outside = static_cast<int>(row.outside * n);
        EXPECT_LT(vertex_error(f.vertices, truth, k, d), 0.015);
        EXPECT_EQ(r.layer_left_out, face_of_slab(f, n, k, n_outside));
        EXPECT_EQ(r.layer_face, -1);
        EXPECT_GT(r.passes_layer, 0);
        // Nearly every point left out as the layer's lies outside the face.
        int layer = 0, layer_outside = 0, outside_left_out = 0;
        for (int i = 0; i < n; ++i) {
            if (f.excluded[i] == QUARNEL_SFIT_EXCLUDED_LAYER) {
                ++layer;
                if (i < n_outside) ++layer_outside;
            }
            if (i < n_outside && f.excluded[i] != QUARNEL_SFIT_KEPT) ++outside_left_out;
        }
        EXPECT_EQ(layer, r.excluded_layer);
        EXPECT_GE(layer_outside, 0.7 * layer);
        EXPECT_GE(outside_left_out, 0.9 * n_outside);
    }
}

TEST(SimplexFitDefault, LeavesNoLayerOutOfCleanOrClusteredPoints) {
    // Mixtures without points outside, spread evenly or in clusters whose
    // edges thin out towards the faces: no layer is left out.
    const int n = 2000, d = 10, k = 4;
    const struct {
        const char* name;
        bool clustered;
        unsigned seed;
    } table[] = {{"even", false, 1}, {"even", false, 2},       {"clustered", true, 1},
                 {"clustered", true, 2}, {"clustered", true, 3}, {"clustered", true, 4}};
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << row.name << " seed " << row.seed);
        matrix truth;
        const matrix points = row.clustered ? clustered_mixture(n, d, k, 0.007, row.seed, &truth)
                                            : slab_mixture(n, d, k, 0.007, 0.0, row.seed, &truth);
        const default_fit f = fit(defaults(), points, n, d, k);
        ASSERT_EQ(f.code, QUARNEL_SFIT_OK);
        ASSERT_EQ(f.report.noise_measured, 1);
        EXPECT_EQ(f.report.layer_left_out, -1);
        EXPECT_EQ(f.report.excluded_layer, 0);
        EXPECT_EQ(f.report.passes_layer, 0);
        EXPECT_EQ(f.report.layer_face, -1);
        for (int i = 0; i < n; ++i) EXPECT_NE(f.excluded[i], QUARNEL_SFIT_EXCLUDED_LAYER) << i;
    }
}

TEST(SimplexFitDefault, ReportsASparseLayerAlongAFaceAndNoneWithoutOne) {
    // 2000 points, k = 4 in d = 10, noise near 30 dB: 10 % just outside
    // face 0 make the fitted face 0 sit at their outer edge, with the
    // denser points behind; the same mixture without them has no layer.
    // The layer found is left out (layer_left_out), and the refit resolves
    // it: no layer remains to warn of (layer_face).
    const int n = 2000, d = 10, k = 4;
    const struct {
        double outside;
        bool layer;
    } table[] = {{0.0, false}, {0.1, true}};
    for (unsigned seed : {1u, 2u}) {
        for (const auto& row : table) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " outside " << row.outside);
            const matrix points = slab_mixture(n, d, k, 0.007, row.outside, seed);
            const default_fit f = fit(defaults(), points, n, d, k);
            ASSERT_EQ(f.code, QUARNEL_SFIT_OK);
            ASSERT_EQ(f.report.noise_measured, 1);
            EXPECT_EQ(f.report.layer_face, -1);
            if (!row.layer) {
                EXPECT_EQ(f.report.layer_left_out, -1);
                continue;
            }
            // The face left out is the one the points outside lie along:
            // their mean coordinate for its vertex is the smallest.
            ASSERT_GE(f.report.layer_left_out, 0);
            ASSERT_LT(f.report.layer_left_out, k);
            EXPECT_EQ(f.report.layer_left_out, face_of_slab(f, n, k, n / 10));
        }
    }
}

TEST(SimplexFitDefault, ReportsNoLayerWithoutANoiseOrOnARefusal) {
    // k = d + 1 measures no noise; a refusal fits nothing.
    const int n = 400, d = 2, k = 3;
    const matrix points = slab_mixture(n, d, k, 0.007, 0.1, 3);
    const default_fit f = fit(defaults(), points, n, d, k);
    ASSERT_EQ(f.code, QUARNEL_SFIT_OK);
    EXPECT_EQ(f.report.noise_measured, 0);
    EXPECT_EQ(f.report.layer_face, -1);
    const default_fit refused = fit(defaults(), points, n, d, d + 2);
    EXPECT_EQ(refused.code, QUARNEL_SFIT_BAD_ARGUMENT);
    EXPECT_EQ(refused.report.layer_face, -1);
    EXPECT_EQ(refused.report.layer_left_out, -1);
    EXPECT_EQ(f.report.layer_left_out, -1);
}

TEST(SimplexFitDefault, ChiSquareMedianMatchesItsKnownValues) {
    // R's qchisq(0.5, df), to 17 digits. The regularized gamma function's
    // front factor exp(a log x - x - lgamma(a)) carries the rounding of
    // terms near a log a: about 1e-13 relative at 1000 degrees, which is
    // the tolerance (a wrong formula is off by far more).
    const struct {
        int degrees;
        double median;
    } table[] = {{1, 0.45493642311957283},
                 {2, 1.3862943611198906},
                 {3, 2.3659738843753377},
                 {8, 7.3441214977017921},
                 {50, 49.334936733976846},
                 {1000, 999.33341240338098}};
    for (const auto& row : table)
        EXPECT_NEAR(quarnel::chi_square_median(row.degrees), row.median, 1e-13 * row.median)
            << row.degrees;
}

}  // namespace

namespace {

// The row-major copy of column-major points, for the internal steps.
matrix rows_of(const matrix& columns, int n, int d) {
    matrix rows(columns.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < d; ++j)
            rows[static_cast<size_t>(i) * d + j] = columns[i + static_cast<size_t>(j) * n];
    return rows;
}

// The passes of one stage from the true vertices' first k rows, plain
// (run_passes) or with jumps.
struct stage_run {
    quarnel::pass_loop_end end;
    matrix vertices;
};

stage_run run_stage_passes(const matrix& points, int n, int d, int k, const matrix& start,
                           double asymmetry, int robust_type, double tolerance, int max_iter,
                           bool jumps) {
    matrix block(static_cast<size_t>(quarnel::fit_block_doubles(n, d, k)));
    const quarnel::fit_workspace work = quarnel::make_fit_workspace(block.data(), n, d, k);
    const quarnel::fit_problem problem{n, d, k, points.data(), nullptr, 1.0, asymmetry,
                                       robust_type, 1.345, 0, 0.0, nullptr, nullptr, nullptr, 1};
    stage_run run{{}, matrix(start.begin(), start.begin() + static_cast<size_t>(k) * d)};
    matrix guard_storage(2 * static_cast<size_t>(d));
    const quarnel::runaway_guard guard =
        quarnel::make_guard(problem, run.vertices.data(), 100.0, guard_storage.data());
    const quarnel::points_extent extent = quarnel::measure_extent(n, d, points.data());
    matrix moves(2 * static_cast<size_t>(k) * d);
    run.end = jumps ? quarnel::run_extrapolated_passes(problem, work, run.vertices.data(), &guard,
                                                       &extent, tolerance, max_iter, 0, nullptr,
                                                       0, moves.data())
                    : quarnel::run_passes(problem, work, run.vertices.data(), &guard, &extent,
                                          tolerance, max_iter, 0, nullptr, 0);
    return run;
}

}  // namespace

TEST(ExtrapolatedPasses, ReachTheFixedPointOfThePlainPassesInFewerPasses) {
    // Slow linear settling: two vertices for a mixture of three (the
    // moves shrink by about 0.9 a pass) and three for three at small
    // asymmetries, with and without Huber weights. Both runs stop within
    // about tolerance / (1 - r) extents (E about 2 here) of the same fixed
    // point, so their vertices agree to 1e-4; the jumps save at least 15 %
    // of the passes in every case and 40 % over the table (58 -> 28 and
    // 20 -> 12 passes for the first of each k; 347 -> 185 in all).
    struct slow_case {
        int k;
        int robust_type;
        double asymmetry;
    };
    const slow_case table[] = {{2, 0, 0.0025}, {2, 0, 0.0005}, {2, 1, 0.0025}, {2, 1, 0.0005},
                               {3, 0, 0.0025}, {3, 0, 0.0005}, {3, 1, 0.0025}, {3, 1, 0.0005}};
    const int n = 3000, d = 6;
    matrix truth;
    const matrix points = rows_of(mixture(n, d, 3, 0.02, 11, &truth), n, d);
    int fast_passes = 0, plain_passes = 0;
    for (const slow_case& row : table) {
        SCOPED_TRACE(testing::Message() << "k " << row.k << ", robust " << row.robust_type
                                        << ", asymmetry " << row.asymmetry);
        const stage_run plain = run_stage_passes(points, n, d, row.k, truth, row.asymmetry,
                                                 row.robust_type, 1e-6, 2000, false);
        const stage_run fast = run_stage_passes(points, n, d, row.k, truth, row.asymmetry,
                                                row.robust_type, 1e-6, 2000, true);
        ASSERT_EQ(plain.end.converged, 1);
        ASSERT_EQ(fast.end.converged, 1);
        EXPECT_FALSE(fast.end.ran_away);
        EXPECT_LE(fast.end.passes * 20, plain.end.passes * 17)
            << fast.end.passes << " against " << plain.end.passes;
        fast_passes += fast.end.passes;
        plain_passes += plain.end.passes;
        for (size_t e = 0; e < plain.vertices.size(); ++e)
            EXPECT_NEAR(fast.vertices[e], plain.vertices[e], 1e-4) << "entry " << e;
        // The tail holds the last changes, the last one the run's.
        EXPECT_EQ(fast.end.tail[std::min(fast.end.passes, 8) - 1], fast.end.last_change);
    }
    EXPECT_LE(fast_passes * 10, plain_passes * 6) << fast_passes << " against " << plain_passes;
}

TEST(ExtrapolatedPasses, MakeThePlainPassesBitForBitUntilTheyCanJump) {
    // A jump needs the moves of three passes and a pass after it: up to
    // three passes, and in a run that meets its test before a jump, the
    // passes, their changes and the vertices are run_passes's.
    struct short_case {
        const char* what;
        int k;
        double tolerance;
        int max_iter;
    };
    const short_case table[] = {{"one pass", 2, 1e-6, 1},
                                {"two passes", 2, 1e-6, 2},
                                {"three passes", 2, 1e-6, 3},
                                {"three passes of three vertices", 3, 1e-6, 3},
                                {"a loose test met before any jump", 3, 1e-1, 50}};
    const int n = 3000, d = 6;
    matrix truth;
    const matrix points = rows_of(mixture(n, d, 3, 0.02, 11, &truth), n, d);
    for (const short_case& row : table) {
        SCOPED_TRACE(row.what);
        const stage_run plain =
            run_stage_passes(points, n, d, row.k, truth, 0.0025, 1, row.tolerance, row.max_iter,
                             false);
        const stage_run fast =
            run_stage_passes(points, n, d, row.k, truth, 0.0025, 1, row.tolerance, row.max_iter,
                             true);
        ASSERT_LE(plain.end.passes, 3);
        EXPECT_TRUE(same_bits(fast.vertices, plain.vertices));
        EXPECT_EQ(fast.end.passes, plain.end.passes);
        EXPECT_EQ(fast.end.converged, plain.end.converged);
        EXPECT_EQ(fast.end.last_change, plain.end.last_change);
        for (int t = 0; t < plain.end.passes; ++t) EXPECT_EQ(fast.end.tail[t], plain.end.tail[t]);
    }
}

TEST(ExtrapolatedPasses, EndOnAPassNeverOnAJump) {
    // The first jump of a slow run follows pass J: the runs allowed J + 1
    // passes are the first whose last changes differ. Allowed J passes,
    // the run must not jump after its last one: it ends on run_passes's
    // vertices.
    const int n = 3000, d = 6, k = 2;
    matrix truth;
    const matrix points = rows_of(mixture(n, d, 3, 0.02, 11, &truth), n, d);
    auto run = [&](int passes, bool jumps) {
        return run_stage_passes(points, n, d, k, truth, 0.0025, 0, 1e-6, passes, jumps);
    };
    int passes = 1;
    while (passes < 200 && run(passes + 1, true).end.last_change ==
                               run(passes + 1, false).end.last_change)
        ++passes;
    ASSERT_LT(passes, 200) << "the fixture must jump";
    EXPECT_TRUE(same_bits(run(passes, true).vertices, run(passes, false).vertices))
        << passes << " passes";
    EXPECT_FALSE(same_bits(run(passes + 1, true).vertices, run(passes + 1, false).vertices));
}

TEST(PointSample, OneRowFromEveryBlockAtOffsetsWithoutAPeriod) {
    using quarnel::staged_constants;
    struct size_case {
        int n, stride, size;
    };
    // Below four blocks of sample_points, no sample.
    const size_case table[] = {{1, 0, 0},
                               {staged_constants::sample_points * 4 - 1, 0, 0},
                               {staged_constants::sample_points * 4, 4, 100000},
                               {1000000, 10, 100000},
                               {1000009, 10, 100000},
                               {2147483647, 21474, 100003}};
    for (const size_case& row : table) {
        SCOPED_TRACE(row.n);
        EXPECT_EQ(quarnel::point_sample_stride(row.n), row.stride);
        EXPECT_EQ(quarnel::point_sample_size(row.n), row.size);
        if (row.stride == 0) continue;
        // Every offset of the first 1000 blocks within its block; all
        // offsets of a block occur, as they would not for a fixed one.
        std::vector<int> seen(row.stride, 0);
        for (int b = 0; b < 1000; ++b) {
            const int i = quarnel::point_sample_row(row.stride, b);
            ASSERT_GE(i, b * row.stride);
            ASSERT_LT(i, (b + 1) * row.stride);
            ++seen[i - b * row.stride];
        }
        if (row.stride <= 10)
            for (int o = 0; o < row.stride; ++o) EXPECT_GT(seen[o], 0) << "offset " << o;
        const int last = quarnel::point_sample_row(row.stride, row.size - 1);
        EXPECT_LT(last, row.n);
    }
    // The rows and their weights, in block order.
    const int n = 400000, d = 2;
    matrix points(static_cast<size_t>(n) * d), weights(n);
    for (int i = 0; i < n; ++i) {
        points[static_cast<size_t>(i) * d] = i;
        points[static_cast<size_t>(i) * d + 1] = -i;
        weights[i] = 0.5 * i;
    }
    const int m = quarnel::point_sample_size(n);
    matrix sample(static_cast<size_t>(m) * d), sample_weights(m);
    quarnel::take_point_sample(n, d, points.data(), weights.data(), sample.data(),
                               sample_weights.data());
    for (int b = 0; b < m; b += 997) {
        const int i = quarnel::point_sample_row(4, b);
        EXPECT_EQ(sample[static_cast<size_t>(b) * d], i);
        EXPECT_EQ(sample[static_cast<size_t>(b) * d + 1], -i);
        EXPECT_EQ(sample_weights[b], 0.5 * i);
    }
}

TEST(SimplexFitDefault, ManyPointsFitTheSampleFirstAndJudgeEveryPoint) {
    // 4e5 points: the stages before the rounds fit a sample of every fourth
    // point. Outliers planted only in rows the sample leaves out must
    // still be left out, every point be judged and have coordinates, the
    // vertices those of the mixture, and 3 threads give the bits of 1; a
    // fourth vertex on three stops in stage 2, on the sample, and still
    // judges every point.
    const int n = 400000;
    struct many_case {
        const char* what;
        int d, k;
        double noise;
        bool stopped;
    };
    const many_case table[] = {{"three on three", 5, 3, 0.01, false},
                               {"four on three", 6, 4, 0.02, true}};
    for (const many_case& row : table) {
        SCOPED_TRACE(row.what);
        const int d = row.d;
        matrix truth;
        matrix points = mixture(n, d, 3, row.noise, 21, &truth);
        std::vector<int> planted;
        for (int b = 0; b < 100000; b += 1000) {
            const int i = b * 4 + (quarnel::point_sample_row(4, b) - b * 4 + 1) % 4;
            planted.push_back(i);
            // Far off the hull, by 0.4 in every coordinate but the first,
            // mostly within the columns' ranges (which set the frame).
            for (int j = 1; j < d; ++j) points[i + static_cast<size_t>(j) * n] += 0.4 * (j % 2 ? 1 : -1);
        }
        const default_fit f = fit(defaults(), points, n, d, row.k);
        ASSERT_EQ(f.code, QUARNEL_SFIT_OK);
        EXPECT_EQ(f.report.unsupported, row.stopped ? 1 : 0);
        // Off the hull of three vertices, not of four.
        if (!row.stopped)
            for (int i : planted) EXPECT_NE(f.excluded[i], QUARNEL_SFIT_KEPT) << i;
        int excluded = 0;
        for (int i = 0; i < n; ++i) {
            ASSERT_GE(f.excluded[i], QUARNEL_SFIT_KEPT) << i;
            excluded += f.excluded[i] != QUARNEL_SFIT_KEPT;
            double total = 0.0;
            for (int c = 0; c < row.k; ++c) total += f.coordinates[i + static_cast<size_t>(c) * n];
            ASSERT_NEAR(total, 1.0, 1e-12) << i;
        }
        EXPECT_EQ(f.report.excluded, excluded);
        if (!row.stopped) {
            // Each true vertex has a fitted one within 0.02 (the noise is
            // 0.01 per coordinate; the vertices about 1 apart).
            for (int t = 0; t < 3; ++t) {
                double nearest = 1e300;
                for (int c = 0; c < 3; ++c) {
                    double squared = 0.0;
                    for (int j = 0; j < d; ++j) {
                        const double e = f.vertices[c + static_cast<size_t>(j) * 3] -
                                         truth[static_cast<size_t>(t) * d + j];
                        squared += e * e;
                    }
                    nearest = std::min(nearest, std::sqrt(squared));
                }
                EXPECT_LT(nearest, 0.02) << "vertex " << t;
            }
            const default_fit threaded = fit(defaults(3), points, n, d, row.k);
            EXPECT_TRUE(same_bits(threaded.vertices, f.vertices));
            EXPECT_TRUE(same_bits(threaded.coordinates, f.coordinates));
            EXPECT_EQ(threaded.excluded, f.excluded);
        }
    }
}
