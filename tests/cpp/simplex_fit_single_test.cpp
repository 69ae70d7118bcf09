// The fit at a given asymmetry on column-major matrices: simplex_fit's
// passes on the points framed by hand, bit for bit, over a table of
// settings; the start it chooses and reports; the stop of the poll; the
// guard over the whole fit; the flag for coordinates that are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "quarnel.h"
#include "simplex/fit_frame.h"

namespace {

using matrix = std::vector<double>;

// n mixtures of k random vertices in d dimensions with exponential shares
// and Gaussian noise, column-major, moved by `offset` and multiplied by
// `size`.
matrix mixture(int n, int d, int k, double noise, unsigned seed, double size = 1.0,
               double offset = 0.0) {
    // The standard fixes the engine's number sequence but not the algorithms of the distributions,
    // so one seed can give other points with another standard library. Expected values are
    // therefore better computed in the test than written in as constants.
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::exponential_distribution<double> share(1.0);
    // The vertices are stored row by row (entry c * d + j), unlike the returned points, which are
    // stored column by column (entry i + j * n).
    matrix vertices(static_cast<size_t>(k) * d);
    for (double& v : vertices) v = normal(random);
    matrix points(static_cast<size_t>(n) * d);
    std::vector<double> w(k);
    for (int i = 0; i < n; ++i) {
        double total = 0.0;
        // Exponential draws divided by their sum are spread uniformly over the simplex. The shares
        // of a point are drawn before its noise, and changing that order would change the data of
        // each test that uses this function.
        for (int c = 0; c < k; ++c) total += (w[c] = share(random));
        for (int j = 0; j < d; ++j) {
            double x = 0.0;
            for (int c = 0; c < k; ++c) x += w[c] / total * vertices[c * d + j];
            // The noise is multiplied by size together with the mixture, and neither size nor
            // offset uses up a random draw. Calls that differ only in these two give the same
            // cloud in other units or at another place.
            points[i + static_cast<size_t>(j) * n] = (x + noise * normal(random)) * size + offset;
        }
    }
    return points;
}

// Compares bit patterns rather than values: +0 and -0 differ, and a NaN equals a NaN of the same
// bits. An untouched fill of -7.0 can be checked the same way.
bool same_bits(const matrix& a, const matrix& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// EXPECT_EQ would fail on two NaNs, and the last change is a NaN when no pass was made, so such
// fields are compared by their bits.
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The initialiser is positional and has to follow the field order of the struct. It gives exponent
// 1, asymmetry 0.1, robust type 2, robust constant -1, no anchor mode, tolerance 1e-9, at most 200
// passes, singular tolerance 1e-10, runaway factor 100, one thread and no poll. Tests change
// single fields afterwards.
quarnel_simplex_single_settings single_settings() {
    return {1.0, 0.1, 2, -1.0, 0, 0, 1e-9, 200, 1e-10, 100.0, 1, nullptr, nullptr};
}

// The outcome of one fit in the caller's layout: vertices and start are k by d, coordinates n by
// k, all column-major and in data units. The code begins at -99 so that a fit that was never run
// is not taken for a finished one.
struct single_fit {
    int code = -99;
    quarnel_sfit_single_report report;
    matrix vertices, coordinates, start;
};

// Fills the three output arrays with -7.0 before the call, which lets a test tell an unwritten
// output from a written one. A null start leaves the choice of the start to the library, and null
// weights or priors mean that none are given.
single_fit run_single(const quarnel_simplex_single_settings& settings, const matrix& points, int n,
                      int d, int k, const double* weights, const double* start,
                      const double* prior_weights, const double* prior_vertices) {
    single_fit f;
    f.vertices.assign(static_cast<size_t>(k) * d, -7.0);
    f.coordinates.assign(static_cast<size_t>(n) * k, -7.0);
    f.start.assign(static_cast<size_t>(k) * d, -7.0);
    f.code = simplex_fit_single(&settings, n, d, points.data(), weights, k, start, prior_weights,
                                prior_vertices, f.vertices.data(), f.coordinates.data(),
                                f.start.data(), &f.report);
    return f;
}

// The same fit assembled from the row-major entries: the frame computed
// here from the column ranges, the points, the start and the priors moved
// into it, a chosen start through data units and back, simplex_fit, and
// the outputs back in data units and column-major.
single_fit by_hand(const quarnel_simplex_single_settings& settings, const matrix& points, int n,
                   int d, int k, const double* weights, const double* start,
                   const double* prior_weights, const double* prior_vertices) {
    // Both bounds are halved before they are added or subtracted, because the sum or difference of
    // two values near the largest double would overflow. Columns from -1.5e308 to 1.5e308 give
    // centre 0 and half range 1.5e308.
    std::vector<double> centre(d);
    double largest_half = 0.0;
    for (int j = 0; j < d; ++j) {
        double low = points[static_cast<size_t>(j) * n], high = low;
        for (int i = 0; i < n; ++i) {
            const double v = points[i + static_cast<size_t>(j) * n];
            low = v < low ? v : low;
            high = v > high ? v : high;
        }
        centre[j] = low / 2.0 + high / 2.0;
        largest_half = std::fmax(largest_half, high / 2.0 - low / 2.0);
    }
    // The scale is the power of two nearest, in the logarithm, to the largest half range, so
    // dividing by it does not round except among subnormal results. A half range of 5 has log2 of
    // about 2.32 and gives scale 4. The cap at 1023 keeps the scale finite when log2 rounds to
    // 1024, and points without any spread get scale 1 instead of log2(0).
    const double scale =
        largest_half > 0.0
            ? std::ldexp(
                  1.0, static_cast<int>(std::fmin(std::nearbyint(std::log2(largest_half)), 1023.0)))
            : 1.0;
    // Moves column-major rows into the frame and transposes them to the row-major layout of
    // simplex_fit. Points, start and prior vertices all go through it, so they share one centre
    // and one scale.
    auto into = [&](const double* column_major, int rows, matrix* out) {
        out->assign(static_cast<size_t>(rows) * d, 0.0);
        for (int r = 0; r < rows; ++r)
            for (int j = 0; j < d; ++j)
                (*out)[static_cast<size_t>(r) * d + j] =
                    (column_major[r + static_cast<size_t>(j) * rows] - centre[j]) / scale;
    };
    // The way back to data units. Rows before first_direction are positions and get the scale and
    // the centre; later rows are directions, which moving or scaling the points does not change,
    // and are copied as they are.
    auto out_of = [&](const matrix& rows, int first_direction) {
        matrix out(static_cast<size_t>(k) * d);
        for (int c = 0; c < k; ++c)
            for (int j = 0; j < d; ++j) {
                const double v = rows[static_cast<size_t>(c) * d + j];
                out[c + static_cast<size_t>(j) * k] =
                    c < first_direction ? v * scale + centre[j] : v;
            }
        return out;
    };
    matrix framed, vertices, framed_priors;
    into(points.data(), n, &framed);
    single_fit f;
    if (start) {
        f.start.assign(start, start + static_cast<size_t>(k) * d);
    } else {
        matrix chosen(static_cast<size_t>(k) * d);
        // The 0.1 is fixed here and does not follow settings.asymmetry: the table's rows with
        // asymmetry 0.3 and 0.01 are still expected to begin from the start computed with 0.1.
        initial_simplex(n, d, framed.data(), k, 0.1, chosen.data());
        f.start = out_of(chosen, k);
    }
    // The fit begins from the start as reported, moved back into the frame, and not from the
    // chosen rows directly. Adding the centre rounds, so the two can differ in their last bits,
    // and only this path gives the bits of a fit that is handed the reported start.
    into(f.start.data(), k, &vertices);
    if (prior_vertices) into(prior_vertices, k, &framed_priors);
    // simplex_fit takes the priors through writable pointers, so it gets copies and the caller's
    // arrays stay as they were for other fits.
    matrix prior_copy;
    if (prior_weights) prior_copy.assign(prior_weights, prior_weights + k);
    // The leading 0 makes simplex_fit use the vertices passed in. Anchor mode is on or off in the
    // single settings, and on becomes mode 2 here, not 1. The singular tolerance is a length in
    // data units and is divided by the scale like the points: 1e-10 at scale 4 becomes 2.5e-11.
    // The poll is left out, so this fit runs without being interrupted.
    quarnel_simplex_settings fit_settings = {0,
                                             settings.exponent,
                                             settings.asymmetry,
                                             settings.robust_type,
                                             settings.robust_constant,
                                             settings.anchor_mode != 0 ? 2 : 0,
                                             settings.verbose,
                                             settings.tolerance,
                                             settings.max_iter,
                                             settings.singular_tolerance / scale,
                                             settings.runaway_factor,
                                             settings.n_threads,
                                             nullptr,
                                             nullptr};
    matrix rows(static_cast<size_t>(n) * k);
    quarnel_sfit_report report;
    f.code = simplex_fit(&fit_settings, n, d, framed.data(), weights, k, vertices.data(),
                         prior_weights ? prior_copy.data() : nullptr,
                         prior_vertices ? framed_priors.data() : nullptr, rows.data(), &report);
    // Only passes, converged and last_change are carried over; the other fields stay zero and are
    // no reference. The test derives the ending and the kept changes from these three and the
    // return code.
    f.report = {};
    f.report.passes = report.passes;
    f.report.converged = report.converged;
    f.report.last_change = report.last_change;
    const bool anchor = settings.anchor_mode != 0;
    // In anchor mode row 0 is a position and the other rows are directions, so only row 0 is moved
    // back to data units.
    f.vertices = out_of(vertices, anchor ? 1 : k);
    f.coordinates.assign(static_cast<size_t>(n) * k, 0.0);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < k; ++c) {
            // Shares are free of units and are copied. In anchor mode the coefficients from column
            // 1 on are lengths along directions measured in the frame, so they are multiplied by
            // the scale, while column 0 is not.
            const double v = rows[static_cast<size_t>(i) * k + c];
            f.coordinates[i + static_cast<size_t>(c) * n] = anchor && c > 0 ? v * scale : v;
        }
    return f;
}

// Each row runs the same input through simplex_fit_single and through by_hand and asks for equal
// bits. The flags start, weights and priors say which optional arrays are passed instead of null,
// and change adjusts the default settings.
TEST(SimplexFitSingle, GivesSimplexFitsBitsOnThePointsFramedByHand) {
    const int n = 500;
    struct fit_case {
        const char* name;
        int d, k;
        double size, offset;
        bool start, weights, priors;
        void (*change)(quarnel_simplex_single_settings&);
    };
    const fit_case table[] = {
        {"chosen start", 4, 3, 1.0, 0.0, false, false, false,
         [](quarnel_simplex_single_settings&) {}},
        {"given start", 4, 3, 1.0, 0.0, true, false, false,
         [](quarnel_simplex_single_settings&) {}},
        {"far from the origin, large", 4, 3, 1e3, 5e4, false, false, false,
         [](quarnel_simplex_single_settings&) {}},
        {"small units", 4, 3, 1e-7, 0.0, false, false, false,
         [](quarnel_simplex_single_settings&) {}},
        {"weights", 4, 3, 1.0, 0.0, false, true, false, [](quarnel_simplex_single_settings&) {}},
        {"priors", 4, 3, 1.0, 3.0, false, false, true, [](quarnel_simplex_single_settings&) {}},
        {"priors in anchor mode", 4, 3, 1.0, 3.0, false, false, true,
         [](quarnel_simplex_single_settings& s) { s.anchor_mode = 1; }},
        {"anchor mode", 4, 3, 2.0, 1.0, true, false, false,
         [](quarnel_simplex_single_settings& s) { s.anchor_mode = 1; }},
        {"no pass", 4, 3, 1.0, 0.0, false, false, false,
         [](quarnel_simplex_single_settings& s) { s.max_iter = 0; }},
        {"no pass, anchor mode", 4, 3, 1.0, 0.0, false, false, false,
         [](quarnel_simplex_single_settings& s) {
             s.max_iter = 0;
             s.anchor_mode = 1;
         }},
        {"one pass", 4, 3, 1.0, 0.0, false, false, false,
         [](quarnel_simplex_single_settings& s) { s.max_iter = 1; }},
        {"tolerance 0", 4, 3, 1.0, 0.0, false, false, false,
         [](quarnel_simplex_single_settings& s) {
             // Eleven passes are more than the 8 changes the report can hold. If all are made, the
             // last entry has to be the change of pass 11 and not that of pass 8.
             s.tolerance = 0.0;
             s.max_iter = 11;
         }},
        {"Huber, own constant, exponent 2", 4, 3, 1.0, 0.0, false, true, false,
         [](quarnel_simplex_single_settings& s) {
             s.robust_type = 1;
             s.robust_constant = 2.0;
             s.exponent = 2.0;
         }},
        {"no robust weights", 4, 3, 1.0, 0.0, false, false, false,
         [](quarnel_simplex_single_settings& s) {
             s.robust_type = 0;
             s.asymmetry = 0.3;
         }},
        {"k = 1", 4, 1, 1.0, 0.0, false, false, false, [](quarnel_simplex_single_settings&) {}},
        {"k = d + 1", 3, 4, 1.0, 0.0, false, true, false, [](quarnel_simplex_single_settings&) {}},
        {"three threads", 4, 3, 1.0, 0.0, false, false, false,
         [](quarnel_simplex_single_settings& s) { s.n_threads = 3; }},
        {"large singular tolerance", 4, 3, 1.0, 0.0, false, false, false,
         [](quarnel_simplex_single_settings& s) { s.singular_tolerance = 0.5; }},
        {"near the largest doubles", 4, 3, 0x1p1020, 0.0, false, false, false,
         [](quarnel_simplex_single_settings&) {}},
        {"a tight guard", 4, 3, 1.0, 0.0, false, false, false,
         [](quarnel_simplex_single_settings& s) {
             // These values, on the points of this row, make the fit end as a runaway.
             // TheTightGuardOfTheTableStopsTheFit asserts this with its own copy of the settings
             // and of the points, so the two have to be changed together.
             s.runaway_factor = 0.3;
             s.robust_type = 0;
             s.asymmetry = 0.01;
         }},
    };
    for (const fit_case& c : table) {
        SCOPED_TRACE(c.name);
        // The seed is the same for the whole table, so rows with equal d and k work on one cloud
        // that differs only by size and offset.
        const matrix points = mixture(n, c.d, c.k, 0.02, 11, c.size, c.offset);
        quarnel_simplex_single_settings settings = single_settings();
        c.change(settings);
        matrix weights(n), start(static_cast<size_t>(c.k) * c.d), prior_vertices, prior_weights;
        // The weights repeat 0, 0.5, 1 and 1.5, so a quarter of the points has weight zero.
        for (int i = 0; i < n; ++i) weights[i] = (i % 4) * 0.5;
        // Entry e belongs to vertex e % k and column e / k, and vertex c is point 37 * c times
        // 1.01. With k = 3, e = 4 is vertex 1 in column 1, taken from points[37 + n]. The factor
        // moves the start off the data points.
        for (size_t e = 0; e < start.size(); ++e)
            start[e] = points[(e % c.k) * 37 + (e / c.k) * n] * 1.01;
        if (c.priors) {
            prior_vertices = start;
            // There are three entries, one for each vertex, so a table row with priors needs k =
            // 3. One weight is zero, so a vertex with no weight on its prior is covered too.
            prior_weights = {1.0, 0.0, 3.0};
        }
        const double* w = c.weights ? weights.data() : nullptr;
        const double* s = c.start ? start.data() : nullptr;
        const double* pw = c.priors ? prior_weights.data() : nullptr;
        const double* pv = c.priors ? prior_vertices.data() : nullptr;
        const single_fit got = run_single(settings, points, n, c.d, c.k, w, s, pw, pv);
        const single_fit expected = by_hand(settings, points, n, c.d, c.k, w, s, pw, pv);
        // Without this a row that both sides refuse would be compared on outputs that no fit has
        // written. A runaway is allowed because its vertices and coordinates are written and can
        // be compared.
        ASSERT_TRUE(expected.code == QUARNEL_SFIT_OK || expected.code == QUARNEL_SFIT_RUNAWAY);
        ASSERT_EQ(got.code, expected.code);
        EXPECT_TRUE(same_bits(got.vertices, expected.vertices));
        EXPECT_TRUE(same_bits(got.coordinates, expected.coordinates));
        EXPECT_TRUE(same_bits(got.start, expected.start));
        EXPECT_EQ(got.report.passes, expected.report.passes);
        EXPECT_EQ(got.report.converged, expected.report.converged);
        EXPECT_TRUE(same_bits(got.report.last_change, expected.report.last_change));
        EXPECT_EQ(got.report.coordinates_finite, 1);
        // The runaway code is looked at first, then the pass limit, and only a fit that made
        // passes and met its tolerance counts as converged. With max_iter 0 the ending is the pass
        // limit whatever the converged flag says.
        EXPECT_EQ(got.report.ending, expected.code == QUARNEL_SFIT_RUNAWAY
                                         ? QUARNEL_SFIT_ENDED_RUNAWAY
                                     : settings.max_iter == 0 || !expected.report.converged
                                         ? QUARNEL_SFIT_ENDED_MAX_PASSES
                                         : QUARNEL_SFIT_ENDED_CONVERGED);
        // The last changes: those of the last passes, the last one the
        // report's change, NaN after them.
        const int kept = got.report.passes < 8 ? got.report.passes : 8;
        if (kept > 0) {
            EXPECT_TRUE(same_bits(got.report.last_changes[kept - 1], got.report.last_change));
        }
        for (int t = kept; t < 8; ++t) EXPECT_TRUE(std::isnan(got.report.last_changes[t]));
    }
}

TEST(SimplexFitSingle, ItsReportedStartGivenAgainGivesTheSameFit) {
    const int n = 400, d = 5, k = 4;
    // The size of 3 and the offset of -20 put the centre away from the origin, so converting the
    // start to data units and back can round. The test holds only if the chosen start takes that
    // same way before the first pass.
    const matrix points = mixture(n, d, k, 0.05, 3, 3.0, -20.0);
    const quarnel_simplex_single_settings settings = single_settings();
    const single_fit chosen =
        run_single(settings, points, n, d, k, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(chosen.code, QUARNEL_SFIT_OK);
    const single_fit given =
        run_single(settings, points, n, d, k, nullptr, chosen.start.data(), nullptr, nullptr);
    ASSERT_EQ(given.code, QUARNEL_SFIT_OK);
    EXPECT_TRUE(same_bits(given.vertices, chosen.vertices));
    EXPECT_TRUE(same_bits(given.coordinates, chosen.coordinates));
    EXPECT_TRUE(same_bits(given.start, chosen.start));
}

TEST(SimplexFitSingle, FewDistinctPointsAreReported) {
    // Six points on two places: a start of three vertices repeats a point.
    const int n = 6, d = 2, k = 3;
    // Column by column, the first coordinates are 0, 1, 0, 1, 0, 1 and the second 0, 2, 0, 2, 0,
    // 2, so the points alternate between (0, 0) and (1, 2). No pass is allowed, so the flag has to
    // be set without any.
    const matrix points = {0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 2.0, 0.0, 2.0, 0.0, 2.0};
    quarnel_simplex_single_settings settings = single_settings();
    settings.max_iter = 0;
    const single_fit f = run_single(settings, points, n, d, k, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(f.code, QUARNEL_SFIT_OK);
    EXPECT_EQ(f.report.few_distinct, 1);
    const matrix spread = mixture(50, d, k, 0.01, 2);
    EXPECT_EQ(run_single(settings, spread, 50, d, k, nullptr, nullptr, nullptr, nullptr)
                  .report.few_distinct,
              0);
}

// calls_left is the number of polls still to be answered with "go on".
struct stop_after {
    int calls_left;
};

int stop_poll(void* context, int, int) {
    stop_after* s = static_cast<stop_after*>(context);
    // The count is tested before it is lowered. With calls_left = 3 the first three calls return 0
    // and the fourth returns 1; with 0 the first call already stops the fit.
    return s->calls_left-- <= 0 ? 1 : 0;
}

TEST(SimplexFitSingle, APollThatSaysStopLeavesTheOutputsUnwritten) {
    const int n = 300, d = 3, k = 3;
    const matrix points = mixture(n, d, k, 0.05, 5);
    // With only 300 points the poll is asked once before each pass and not within one, so the
    // number of polls allowed is the number of passes made. Tolerance 0 and a limit of 20 keep the
    // fit from ending by itself before the poll stops it.
    for (int allowed : {0, 1, 3}) {
        SCOPED_TRACE(allowed);
        stop_after stop = {allowed};
        quarnel_simplex_single_settings settings = single_settings();
        settings.tolerance = 0.0;
        settings.max_iter = 20;
        settings.poll = stop_poll;
        settings.poll_context = &stop;
        const single_fit f =
            run_single(settings, points, n, d, k, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(f.code, QUARNEL_SFIT_INTERRUPTED);
        EXPECT_EQ(f.report.ending, QUARNEL_SFIT_ENDED_INTERRUPTED);
        EXPECT_EQ(f.report.passes, allowed);
        // This differs from simplex_fit, which on a stop leaves the vertices of the passes made in
        // its array. Here vertices, coordinates and start all keep their fill, and only the report
        // tells how far the fit came.
        EXPECT_TRUE(same_bits(f.vertices, matrix(f.vertices.size(), -7.0)));
        EXPECT_TRUE(same_bits(f.coordinates, matrix(f.coordinates.size(), -7.0)));
        EXPECT_TRUE(same_bits(f.start, matrix(f.start.size(), -7.0)));
    }
}

TEST(SimplexFitSingle, OneGuardHoldsTheWholeFitItsLastPassesIncluded) {
    // Four vertices with 5 % far outliers and no robust weights: the fit
    // runs away after some passes. However many passes it is allowed past
    // that, it stops at the same pass with the same vertices, within the
    // guard's ball about the box of the points and the start: the box is
    // not widened by the vertices of the last passes.
    const int n = 400, d = 5, k = 4;
    matrix points = mixture(n, d, k, 0.05, 8, 3.0);
    std::mt19937_64 random(8);
    std::normal_distribution<double> far(0.0, 30.0);
    // Every twentieth point, 20 of the 400, is moved by Gaussian steps with standard deviation 30
    // in each column, far beyond the spread of the other points.
    for (int i = 0; i < n; i += 20)
        for (int j = 0; j < d; ++j) points[i + static_cast<size_t>(j) * n] += far(random);
    quarnel_simplex_single_settings settings = single_settings();
    settings.robust_type = 0;
    settings.asymmetry = 0.05;
    settings.max_iter = 500;
    const single_fit long_fit =
        run_single(settings, points, n, d, k, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(long_fit.code, QUARNEL_SFIT_RUNAWAY);
    ASSERT_GT(long_fit.report.passes, 0);
    EXPECT_EQ(long_fit.report.ending, QUARNEL_SFIT_ENDED_RUNAWAY);
    // The guard trips in the pass after the last one kept. With 1 more pass allowed that is the
    // very last pass, and with 8 more it is the first of the last eight, as many as the report
    // keeps changes for. The stop must not depend on where it falls among them.
    for (int more : {1, 3, 8}) {
        SCOPED_TRACE(more);
        settings.max_iter = long_fit.report.passes + more;
        const single_fit f =
            run_single(settings, points, n, d, k, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(f.code, QUARNEL_SFIT_RUNAWAY);
        EXPECT_EQ(f.report.passes, long_fit.report.passes);
        EXPECT_TRUE(same_bits(f.vertices, long_fit.vertices));
        EXPECT_TRUE(same_bits(f.coordinates, long_fit.coordinates));
    }
}

TEST(SimplexFitSingle, CoordinatesBeyondTheDoublesAreFlagged) {
    // In anchor mode the lengths along the directions are in the units of
    // the points: at the ends of the double range they overflow.
    const int n = 3, d = 1, k = 2;
    // The half range of 1.5e308 has a log2 of about 1023.7, so the scale is capped at 2^1023 and
    // the framed points are about -1.67, 0 and 1.67. The third point lies about 3.34 from the
    // first vertex in the frame, which is 3e308 in data units and more than the largest double,
    // about 1.8e308.
    const matrix points = {-1.5e308, 0.0, 1.5e308};
    const matrix start = {-1.5e308, 1.5e308};
    quarnel_simplex_single_settings settings = single_settings();
    settings.max_iter = 0;
    settings.anchor_mode = 1;
    const single_fit anchored =
        run_single(settings, points, n, d, k, nullptr, start.data(), nullptr, nullptr);
    ASSERT_EQ(anchored.code, QUARNEL_SFIT_OK);
    EXPECT_EQ(anchored.report.coordinates_finite, 0);
    // Entry n + 2 is the third point in column 1, its length along the only direction. The
    // overflow is reported by the flag while the code stays OK.
    EXPECT_EQ(anchored.coordinates[n + 2], std::numeric_limits<double>::infinity());
    settings.anchor_mode = 0;
    const single_fit plain =
        run_single(settings, points, n, d, k, nullptr, start.data(), nullptr, nullptr);
    ASSERT_EQ(plain.code, QUARNEL_SFIT_OK);
    EXPECT_EQ(plain.report.coordinates_finite, 1);
    // The third point is the second vertex itself, so its share of that vertex is 1, which has no
    // units and cannot overflow.
    EXPECT_EQ(plain.coordinates[n + 2], 1.0);
}

TEST(SimplexFitSingle, TheTightGuardOfTheTableStopsTheFit) {
    // The table's tight guard is a runaway case, so that the guard made
    // from the frame's box is compared with simplex_fit's on a stop.
    const int n = 500, d = 4, k = 3;
    // The same call as for the table's rows with default size and offset; another seed or noise
    // here would no longer speak for the table's row.
    const matrix points = mixture(n, d, k, 0.02, 11);
    quarnel_simplex_single_settings settings = single_settings();
    settings.runaway_factor = 0.3;
    settings.robust_type = 0;
    settings.asymmetry = 0.01;
    const single_fit f = run_single(settings, points, n, d, k, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(f.code, QUARNEL_SFIT_RUNAWAY);
    EXPECT_EQ(f.report.ending, QUARNEL_SFIT_ENDED_RUNAWAY);
}

}  // namespace

#include "simplex/simplex.h"

namespace {

// The extent of a box is that of the points that reach its corners, bit
// for bit: constant columns, signed zeros, tiny and huge ranges, one point.
TEST(SimplexFitSingle, TheExtentOfTheBoxIsThatOfItsPoints) {
    struct box_case {
        const char* name;
        int n, d;
        matrix rows;  // row-major
    };
    // The entries of the tiny row other than zero are subnormal. In the huge row the first column
    // spans 1.9375 * 2^1024, which no double can hold, so a plain high - low would overflow there.
    const box_case table[] = {
        {"spread", 3, 2, {0.5, -3.0, 2.25, 7.0, -1.0, 0.125}},
        {"a constant column", 3, 2, {1.0, 4.0, 2.0, 4.0, 3.0, 4.0}},
        {"signed zeros", 2, 2, {-0.0, 0.0, 0.0, -0.0}},
        {"one point", 1, 3, {1.0, -2.0, 3.0}},
        {"tiny", 2, 2, {0x1p-1060, 0.0, -0x1p-1070, 0x1p-1050}},
        {"huge", 2, 2, {-0x1.fp1023, 0x1p1000, 0x1.fp1023, -0x1p1000}},
    };
    for (const box_case& c : table) {
        SCOPED_TRACE(c.name);
        matrix low(c.d), high(c.d);
        for (int j = 0; j < c.d; ++j) {
            low[j] = high[j] = c.rows[j];
            for (int i = 0; i < c.n; ++i) {
                // For +0 and -0 fmin and fmax may return either one, so in the row of signed zeros
                // the extent must come out the same whatever sign the bounds have.
                low[j] = std::fmin(low[j], c.rows[static_cast<size_t>(i) * c.d + j]);
                high[j] = std::fmax(high[j], c.rows[static_cast<size_t>(i) * c.d + j]);
            }
        }
        const quarnel::points_extent from_points = quarnel::measure_extent(c.n, c.d, c.rows.data());
        const quarnel::points_extent from_box =
            quarnel::extent_of_box(c.d, low.data(), high.data());
        EXPECT_EQ(from_box.exponent, from_points.exponent);
        EXPECT_TRUE(same_bits(from_box.scaled, from_points.scaled));
    }
}

}  // namespace

namespace {

// What a host that made no pass over the points gets: the frame's centre
// and scale as the column ranges give them, and with the default tolerance
// the fit of 1e-10 times the largest column range given explicitly, bit for
// bit; a value that is not finite is refused with nothing written, the
// frame's outputs included.
TEST(SimplexFitSingle, HostFrameAndDefaultTolerance) {
    struct frame_case {
        const char* name;
        matrix points;
        int n, d, k;
    };
    matrix constant_column = mixture(120, 3, 3, 0.05, 11, 3.0, 40.0);
    // Column 2 of the 120 points begins at index 240. Setting it to 2.5 gives it range zero, so it
    // adds nothing to the scale or the tolerance, and its centre is 2.5.
    for (int i = 0; i < 120; ++i) constant_column[i + 240] = 2.5;
    const std::vector<frame_case> cases = {
        {"near the origin", mixture(150, 3, 3, 0.05, 7), 150, 3, 3},
        {"far and wide", mixture(200, 4, 3, 0.1, 8, 1e3, -5e5), 200, 4, 3},
        {"small units", mixture(90, 2, 3, 0.02, 9, 1e-7, 3e-6), 90, 2, 3},
        {"a constant column", constant_column, 120, 3, 3},
    };
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.name);
        double widest = 0.0;
        double largest_half = 0.0;
        matrix centre(c.d);
        for (int j = 0; j < c.d; ++j) {
            const double* column = c.points.data() + static_cast<size_t>(j) * c.n;
            double low = column[0], high = column[0];
            for (int i = 0; i < c.n; ++i)
                low = std::fmin(low, column[i]), high = std::fmax(high, column[i]);
            widest = std::fmax(widest, high - low);
            largest_half = std::fmax(largest_half, high / 2 - low / 2);
            centre[j] = low / 2 + high / 2;
        }
        quarnel_simplex_single_settings settings = single_settings();
        // The tolerance is a length in data units: a widest column range of 6 gives 6e-10. The
        // first fit receives it explicitly and serves as the reference for the fit that works it
        // out itself.
        settings.singular_tolerance = 1e-10 * widest;
        const single_fit expected =
            run_single(settings, c.points, c.n, c.d, c.k, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(expected.code, QUARNEL_SFIT_OK);
        // If the framed call used this NaN, its results could not be expected to match. The
        // tolerance it used instead comes back in host.singular_tolerance.
        settings.singular_tolerance = std::numeric_limits<double>::quiet_NaN();  // not read
        single_fit got;
        got.vertices.assign(expected.vertices.size(), -7.0);
        got.coordinates.assign(expected.coordinates.size(), -7.0);
        got.start.assign(expected.start.size(), -7.0);
        matrix host_centre(c.d, -7.0);
        // The centre is written into the caller's array, which needs d entries. The fill of -7.0
        // in the centre, scale and tolerance shows below whether the call has set them.
        quarnel::single_fit_frame host = {true, host_centre.data(), -7.0, -7.0};
        got.code = quarnel::simplex_fit_single_framed(
            &settings, c.n, c.d, c.points.data(), nullptr, c.k, nullptr, nullptr, nullptr,
            got.vertices.data(), got.coordinates.data(), got.start.data(), &got.report, &host);
        EXPECT_EQ(got.code, QUARNEL_SFIT_OK);
        EXPECT_TRUE(same_bits(got.vertices, expected.vertices));
        EXPECT_TRUE(same_bits(got.coordinates, expected.coordinates));
        EXPECT_TRUE(same_bits(got.start, expected.start));
        EXPECT_EQ(got.report.passes, expected.report.passes);
        EXPECT_TRUE(same_bits(got.report.last_change, expected.report.last_change));
        EXPECT_TRUE(same_bits(host_centre, centre));
        // This is the rule of by_hand without its cap and its case for a zero range, since the
        // ranges in this table are neither zero nor near the largest double.
        EXPECT_EQ(host.scale,
                  std::ldexp(1.0, static_cast<int>(std::nearbyint(std::log2(largest_half)))));
        EXPECT_TRUE(same_bits(host.singular_tolerance, 1e-10 * widest));

        matrix bad = c.points;
        // The infinity is the last point's value in the last column. Columns before it are finite,
        // so the test also shows that their centres are not handed out before the whole matrix has
        // been accepted.
        bad[bad.size() - 1] = std::numeric_limits<double>::infinity();
        matrix untouched_centre(c.d, -7.0);
        quarnel::single_fit_frame refused = {true, untouched_centre.data(), -7.0, -7.0};
        matrix vertices(expected.vertices.size(), -7.0);
        EXPECT_EQ(quarnel::simplex_fit_single_framed(&settings, c.n, c.d, bad.data(), nullptr, c.k,
                                                     nullptr, nullptr, nullptr, vertices.data(),
                                                     nullptr, nullptr, nullptr, &refused),
                  QUARNEL_SFIT_NOT_FINITE);
        EXPECT_TRUE(same_bits(untouched_centre, matrix(c.d, -7.0)));
        EXPECT_EQ(refused.scale, -7.0);
        EXPECT_EQ(refused.singular_tolerance, -7.0);
        EXPECT_TRUE(same_bits(vertices, matrix(expected.vertices.size(), -7.0)));
    }
}

}  // namespace

namespace {

// The column bounds of one chain in index order, as the frame had them:
// of values that compare equal the first is kept, which for +0 and -0
// decides the sign of the bound.
TEST(ColumnBounds, TheBitsOfOneChainInIndexOrder) {
    const double inf = std::numeric_limits<double>::infinity();
    const double na = std::numeric_limits<double>::quiet_NaN();
    struct bounds_case {
        const char* name;
        std::vector<double> column;
        bool finite;
    };
    std::vector<double> long_mixed(37);
    // Each fifth value from index 3 on becomes a zero that keeps the sign of its sine: sin(5.1) is
    // negative and gives -0 at index 3, sin(13.6) is positive and gives +0 at index 8.
    for (int i = 0; i < 37; ++i) long_mixed[i] = std::sin(1.7 * i) * (i % 5 == 3 ? 0.0 : 1.0);
    const std::vector<bounds_case> cases = {
        {"one value", {3.5}, true},
        {"three values", {2.0, -1.0, 4.0}, true},
        {"+0 before -0 in other chains", {5.0, 0.0, -0.0, 3.0, 7.0}, true},
        {"-0 before +0", {-0.0, 1.0, 2.0, 3.0, 0.0, 4.0}, true},
        {"the first zero in a later chain", {5.0, 0.0, 3.0, 4.0, -0.0, 6.0}, true},
        {"the first zero of the high bound in a later chain",
         {-5.0, -0.0, -3.0, -4.0, 0.0, -6.0},
         true},
        {"zeros only", {0.0, -0.0, 0.0, -0.0, -0.0}, true},
        {"-0 highest", {-1.0, -2.0, -3.0, -4.0, -0.0, 0.0, -5.0, -6.0, -7.0}, true},
        {"zeros among many", long_mixed, true},
        {"the extremes in the tail", {1, 2, 3, 4, 5, 6, 7, 8, -9, 10}, true},
        {"a NaN", {1.0, 2.0, na, 4.0, 0.5}, false},
        {"an infinity", {1.0, 2.0, 3.0, 4.0, -inf}, false},
    };
    for (const bounds_case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.column.size());
        double lo = c.column[0], hi = c.column[0];
        // The strict comparisons keep the first of equal values: in 5, +0, -0, 3, 7 the low bound
        // stays +0. Comparisons with a NaN are false, so it is passed over: 1, 2, NaN, 4, 0.5
        // gives the bounds 0.5 and 4.
        for (double v : c.column) {
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
        double low = -7.0, high = -7.0;
        // The return value tells whether the column is finite, but the bounds are expected in both
        // cases, so a column with a NaN or an infinity still has to give those of the plain loop.
        EXPECT_EQ(quarnel::column_bounds(n, c.column.data(), &low, &high), c.finite);
        EXPECT_TRUE(same_bits(low, lo));
        EXPECT_TRUE(same_bits(high, hi));
    }
}

}  // namespace

namespace {

// The framed points and column sums are the quotients by the scale, added
// in row order, whether the scale's inverse is a double (a product) or not.
TEST(FramePoints, QuotientsByTheScaleAtEveryScale) {
    // The inverse of 2^1023 is the subnormal 2^-1023, still exact, and that of 2^-1023 is 2^1023,
    // so a product gives the same bits as the quotient. For 2^-1040 and 2^-1074 the inverse would
    // overflow, and only a division is right.
    const double scales[] = {1.0, 0x1p-30, 0x1p+1023, 0x1p-1023, 0x1p-1040, 0x1p-1074};
    for (double scale : scales) {
        SCOPED_TRACE(scale);
        const int n = 7, d = 3;
        matrix points(n * d);
        // The exponents run from two below that of the scale to two above it, so the points are of
        // the scale's own order. At 2^-1074 they are rounded to whole multiples of the smallest
        // double.
        for (int e = 0; e < n * d; ++e)
            points[e] = std::ldexp(std::sin(3.1 * e + 0.2), std::ilogb(scale) + (e % 5) - 2);
        matrix centre = {points[0] / 2, 0.0, -points[4]};
        const quarnel::point_frame frame = {centre.data(), scale, 0.0};
        matrix framed(n * d, -7.0), sums(d, -7.0);
        quarnel::frame_points(n, d, points.data(), frame, framed.data(), sums.data());
        for (int j = 0; j < d; ++j) {
            double sum = 0.0;
            for (int i = 0; i < n; ++i) {
                // The points are read column by column and the framed ones row by row, so this
                // also checks the transposition.
                const double expected = (points[i + j * n] - centre[j]) / scale;
                EXPECT_TRUE(same_bits(framed[i * d + j], expected)) << i << ", " << j;
                // Floating-point addition depends on its order, so the sum is built from row 0
                // upwards; adding the rows in blocks could change the last bits.
                sum += expected;
            }
            EXPECT_TRUE(same_bits(sums[j], sum)) << j;
        }
    }
}

}  // namespace
