// simplex_fit: sfit0's passes with a convergence test relative to the
// extent of the points. Fits whose vertices lie at the origin settle (where
// sfit0's test, relative to |X|_F, runs every pass), one point and
// identical rows settle without a change that is not a number, data scaled
// by a power of 2 give the scaled bits, and every pass is sfit0's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "quarnel.h"
#include "simplex/simplex.h"

namespace {

using matrix = std::vector<double>;

bool same_bits(const matrix& a, const matrix& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

matrix scaled(const matrix& m, int power) {
    matrix out(m);
    for (double& x : out) x = std::ldexp(x, power);
    return out;
}

struct fit_case {
    std::string name;
    int n = 0, d = 0, k = 0;
    matrix points, start;
    int init_vertices = 0;
    double asymmetry = 0.5;
    int robust_type = 0;
    double tolerance = 1e-6;
    int max_iter = 500;
    int lowest_power = -500;            // of the scaled fits that keep the bits
    double singular_tolerance = 1e-12;  // a length: scaled with the data
};

struct fit_result {
    int code = -99;
    matrix vertices, coordinates;
    quarnel_sfit_report report = {-9, -9, -9, -9.0};
};

quarnel_simplex_settings settings_of(const fit_case& c) {
    return {
        c.init_vertices, 1.0,        c.asymmetry,          c.robust_type, -1.0, 0,       0,
        c.tolerance,     c.max_iter, c.singular_tolerance, 100.0,         1,    nullptr, nullptr};
}

fit_result run_extent(const fit_case& c) {
    fit_result r;
    r.vertices = c.start;
    r.coordinates.assign(static_cast<size_t>(c.n) * c.k, -7.0);
    const quarnel_simplex_settings s = settings_of(c);
    r.code = simplex_fit(&s, c.n, c.d, c.points.data(), nullptr, c.k, r.vertices.data(), nullptr,
                         nullptr, r.coordinates.data(), &r.report);
    return r;
}

fit_result run_classic(const fit_case& c, int max_iter, double tolerance) {
    fit_result r;
    r.vertices = c.start;
    r.coordinates.assign(static_cast<size_t>(c.n) * c.k, -7.0);
    r.code = sfit0(c.n, c.d, c.points.data(), nullptr, c.k, c.init_vertices, r.vertices.data(),
                   nullptr, nullptr, r.coordinates.data(), 1.0, c.asymmetry, c.robust_type, -1.0, 0,
                   0, tolerance, max_iter, 1e-12);
    return r;
}

// Points mixed from the corners of a simplex about the origin by a small
// linear congruential generator, with a little noise.
matrix mixture(int n, int d, int corners, std::uint32_t seed) {
    std::uint32_t state = seed;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;
    };
    matrix points;
    for (int i = 0; i < n; ++i) {
        matrix share(corners);
        double total = 0.0;
        for (double& s : share) total += s = next() + 0.05;
        for (int j = 0; j < d; ++j) {
            double x = 0.02 * (next() - 0.5) - 1.0;
            for (int v = 0; v < corners; ++v) x += share[v] / total * (v == j + 1 ? 3.0 : 0.0);
            points.push_back(x);
        }
    }
    return points;
}

// Each case with the passes simplex_fit makes and its last change, and the
// passes sfit0 makes with the same settings: the cases where the
// vertices settle at the origin run every pass there.
struct expected {
    fit_case c;
    int passes;
    double last_change;  // NaN: not pinned, only finite and below tolerance
    int classic_passes;
    int classic_converged;
};

std::vector<expected> cases() {
    std::vector<expected> all;
    fit_case c;
    c.name = "k = 1 on points symmetric about the origin, from elsewhere";
    c.n = 6;
    c.d = 2;
    c.k = 1;
    c.points = {1, 0, -1, 0, 0, 2, 0, -2, 0.5, 0.25, -0.5, -0.25};
    c.start = {0.75, -0.5};
    all.push_back({c, 2, 0.0, 500, 0});
    c.name = "k = 1 on points symmetric about the origin, from the data";
    c.init_vertices = 1;
    c.start.assign(2, 0.0);
    all.push_back({c, 2, 0.0, 500, 0});
    c = fit_case();
    c.name = "one point at the origin, the start on it";
    c.n = 1;
    c.d = 2;
    c.k = 1;
    c.points = {0, 0};
    c.start = {0, 0};
    all.push_back({c, 1, 0.0, 500, 0});
    c.name = "one point away from the origin, from elsewhere";
    c.points = {3, -5};
    c.start = {1, 1};
    all.push_back({c, 2, 0.0, 2, 1});
    c = fit_case();
    c.name = "identical rows at the origin, k = 2 from the data";
    c.n = 5;
    c.d = 3;
    c.k = 2;
    c.points.assign(15, 0.0);
    c.start.assign(6, 0.0);
    c.init_vertices = 1;
    all.push_back({c, 1, 0.0, 500, 0});
    c.name = "identical rows away from the origin, k = 1 from elsewhere, biweight";
    c.k = 1;
    c.init_vertices = 0;
    for (int i = 0; i < c.n; ++i) {
        c.points[3 * i] = 0.1;
        c.points[3 * i + 1] = -7.0;
        c.points[3 * i + 2] = 1e3;
    }
    c.start = {0, 0, 0};
    c.robust_type = 2;
    c.lowest_power = -400;
    all.push_back({c, 3, 0.0, 2, 1});
    c = fit_case();
    c.name = "a triangle about the origin, asymmetry 0.1, biweight";
    c.n = 200;
    c.d = 2;
    c.k = 3;
    c.points = mixture(c.n, c.d, c.k, 7);
    c.init_vertices = 1;
    c.start.assign(6, 0.0);
    c.asymmetry = 0.1;
    c.robust_type = 2;
    c.tolerance = 1e-5;
    all.push_back({c, 72, 0x1.4d4cb8d46428fp-17, 78, 1});
    return all;
}

TEST(SimplexFit, SettlesWhereTheVerticesLieAndWithoutAnExtent) {
    for (const expected& e : cases()) {
        SCOPED_TRACE(e.c.name);
        const fit_result r = run_extent(e.c);
        ASSERT_EQ(r.code, QUARNEL_SFIT_OK);
        EXPECT_EQ(r.report.converged, 1);
        EXPECT_FALSE(std::isnan(r.report.last_change));
        EXPECT_LT(r.report.last_change, e.c.tolerance);
        if (e.passes >= 0) {
            EXPECT_EQ(r.report.passes, e.passes);
        }
        if (!std::isnan(e.last_change)) {
            EXPECT_TRUE(same_bits(r.report.last_change, e.last_change)) << r.report.last_change;
        }

        // sfit0 makes the same passes, bit for bit, and stops where its own
        // test says: its fit is that of classic_passes passes without a test
        // (all of them when it does not converge).
        const fit_result same = run_classic(e.c, r.report.passes, 0.0);
        EXPECT_TRUE(same_bits(same.vertices, r.vertices));
        EXPECT_TRUE(same_bits(same.coordinates, r.coordinates));
        const fit_result classic = run_classic(e.c, e.c.max_iter, e.c.tolerance);
        if (e.classic_passes >= 0) {
            EXPECT_EQ(e.classic_converged == 0, e.classic_passes == e.c.max_iter);
            const fit_result untested = run_classic(e.c, e.classic_passes, 0.0);
            EXPECT_TRUE(same_bits(classic.vertices, untested.vertices));
            EXPECT_TRUE(same_bits(classic.coordinates, untested.coordinates));
        }
    }
}

// A fit of data scaled by 2^s is the fit of the data scaled by 2^s, bit
// for bit, with the same passes and changes, although the squares of the
// changes at 2^-500 would underflow: the test measures them in units of the
// extent. (Where the vertices settle on the data to an ulp, the squares of
// the fit's own ulp-sized distances underflow below 2^-450 or so, which
// changes its passes: that case goes to 2^-400 only.)
TEST(SimplexFit, DataScaledByAPowerOfTwoGiveTheScaledBits) {
    for (const expected& e : cases())
        for (int power : {500, -500, 400, -400}) {
            if (power < e.c.lowest_power) continue;
            SCOPED_TRACE(e.c.name + ", scaled by 2^" + std::to_string(power));
            fit_case c = e.c;
            c.points = scaled(c.points, power);
            c.start = scaled(c.start, power);
            c.singular_tolerance = std::ldexp(c.singular_tolerance, power);
            const fit_result unit = run_extent(e.c);
            const fit_result big = run_extent(c);
            ASSERT_EQ(big.code, QUARNEL_SFIT_OK);
            EXPECT_EQ(big.report.passes, unit.report.passes);
            EXPECT_EQ(big.report.converged, 1);
            EXPECT_TRUE(same_bits(big.report.last_change, unit.report.last_change));
            EXPECT_TRUE(same_bits(big.vertices, scaled(unit.vertices, power)));
            EXPECT_TRUE(same_bits(big.coordinates, unit.coordinates));
        }
}

// The test and the reported change on a tiny fixed problem: two points
// 2 apart in the first column, so E = 1, and a pass that moves the one
// vertex by 2^-10 changes it by 2^-10 half diagonals.
TEST(SimplexFit, TheChangeIsTheRootMeanSquareMoveInHalfDiagonals) {
    const matrix points = {-1, 5, 1, 5};
    struct row {
        const char* name;
        matrix start;
        double tolerance;
        int max_iter;
        int passes, converged;
        double last_change;
    };
    const row rows[] = {
        {"a move of 2^-10 against tolerance 2^-9", {0x1p-10, 5}, 0x1p-9, 5, 1, 1, 0x1p-10},
        {"a move of 2^-10 against tolerance 2^-10", {0x1p-10, 5}, 0x1p-10, 1, 1, 0, 0x1p-10},
        {"a move of 3 and 4: 5 half diagonals", {3, 9}, 1e-6, 1, 1, 0, 5.0},
        {"nothing moves, tolerance 0: every pass", {0, 5}, 0.0, 7, 7, 0, 0.0},
        {"nothing moves, tolerance 1e-150", {0, 5}, 1e-150, 7, 1, 1, 0.0},
        {"nothing moves, tolerance 1e-170: its square is 0", {0, 5}, 1e-170, 7, 7, 0, 0.0},
        {"no pass", {3, 9}, 1e-6, 0, 0, 0, std::numeric_limits<double>::quiet_NaN()},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.name);
        matrix vertices = t.start;
        quarnel_sfit_report report = {-9, -9, -9, -9.0};
        quarnel_simplex_settings s = {0,          1.0,   0.5,   0, -1.0,    0,      0, t.tolerance,
                                      t.max_iter, 1e-12, 100.0, 1, nullptr, nullptr};
        ASSERT_EQ(simplex_fit(&s, 2, 2, points.data(), nullptr, 1, vertices.data(), nullptr,
                              nullptr, nullptr, &report),
                  QUARNEL_SFIT_OK);
        EXPECT_EQ(report.passes, t.passes);
        EXPECT_EQ(report.converged, t.converged);
        EXPECT_TRUE(same_bits(report.last_change, t.last_change)) << report.last_change;
    }
}

TEST(SimplexFit, TheExtentLeavesOutNonFiniteEntriesAndSurvivesScaling) {
    struct row {
        const char* name;
        int n, d;
        matrix points;
        int exponent;
        double scaled;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const row rows[] = {
        {"a 3-4 box: half ranges 1.5 and 2", 2, 2, {0, 0, 3, 4}, 2, 0x1.4p-1},
        {"one point", 1, 3, {1, 2, 3}, 0, 0.0},
        {"non-finite entries left out", 3, 2, {nan, 0, 3, inf, -inf, 4}, 2, 0.5},
        {"no finite entry", 2, 1, {nan, inf}, 0, 0.0},
        {"the largest doubles",
         2,
         1,
         {-0x1.fffffffffffffp+1023, 0x1.fffffffffffffp+1023},
         1024,
         0x1.fffffffffffffp-1},
        {"the smallest subnormal apart", 2, 1, {0, 0x1p-1074}, 0, 0.0},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.name);
        const quarnel::points_extent e = quarnel::measure_extent(t.n, t.d, t.points.data());
        EXPECT_EQ(e.exponent, t.exponent);
        EXPECT_TRUE(same_bits(e.scaled, t.scaled)) << e.scaled;
        // The columns shared out to workers: the same extent.
        for (int threads : {0, 1, 2, 8}) {
            SCOPED_TRACE(threads);
            matrix halves(t.d, -1.0);
            const quarnel::points_extent shared =
                quarnel::measure_extent(t.n, t.d, t.points.data(), threads, halves.data());
            EXPECT_EQ(shared.exponent, t.exponent);
            EXPECT_TRUE(same_bits(shared.scaled, t.scaled)) << shared.scaled;
        }
    }
}

TEST(SimplexFit, RefusesWithNothingWritten) {
    const matrix points = {0, 0, 1, 0, 0, 1};
    quarnel_simplex_settings good = {0,    1.0, 0.5,   0,     -1.0, 0,       0,
                                     1e-6, 10,  1e-12, 100.0, 1,    nullptr, nullptr};
    struct row {
        const char* name;
        bool null_settings;
        double runaway_factor;
        int k;
        int code;
    };
    const row rows[] = {
        {"null settings", true, 100.0, 2, QUARNEL_SFIT_BAD_ARGUMENT},
        {"a guard of 0", false, 0.0, 2, QUARNEL_SFIT_BAD_ARGUMENT},
        {"a guard that is not a number", false, std::nan(""), 2, QUARNEL_SFIT_BAD_ARGUMENT},
        {"k > d + 1", false, 100.0, 4, QUARNEL_SFIT_BAD_ARGUMENT},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.name);
        quarnel_simplex_settings s = good;
        s.runaway_factor = t.runaway_factor;
        matrix vertices(static_cast<size_t>(t.k) * 2, 0.25), coordinates(3 * t.k, -7.0);
        quarnel_sfit_report report = {-9, -9, -9, -9.0};
        EXPECT_EQ(simplex_fit(t.null_settings ? nullptr : &s, 3, 2, points.data(), nullptr, t.k,
                              vertices.data(), nullptr, nullptr, coordinates.data(), &report),
                  t.code);
        EXPECT_EQ(vertices, matrix(static_cast<size_t>(t.k) * 2, 0.25));
        EXPECT_EQ(coordinates, matrix(3 * t.k, -7.0));
        EXPECT_EQ(report.passes, 0);
        EXPECT_EQ(report.converged, 0);
        EXPECT_TRUE(std::isnan(report.last_change));
    }
}

TEST(SimplexFit, TheProgressLineNamesTheExtent) {
    const matrix points = {-1, 5, 1, 5};
    matrix vertices = {0x1p-10, 5};
    quarnel_simplex_settings s = {0,    1.0, 0.5,   0,     -1.0, 0,       1,
                                  1e-6, 1,   1e-12, 100.0, 1,    nullptr, nullptr};
    testing::internal::CaptureStderr();
    simplex_fit(&s, 2, 2, points.data(), nullptr, 1, vertices.data(), nullptr, nullptr, nullptr,
                nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "iter:   0, |Delta X|_F/(sqrt(k) E) = 0.000976562\n");
}

}  // namespace
