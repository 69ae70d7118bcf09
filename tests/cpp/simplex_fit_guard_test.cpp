// simplex_fit's status: the bits of sfit0 pass for pass, a report that
// agrees with the passes it makes, the guard against runaway vertices, the
// poll, the refusals, the optional arrays and thread counts, and the flag
// for data with fewer distinct points than vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quarnel.h"

namespace {

using matrix = std::vector<double>;
const double nan_value = std::numeric_limits<double>::quiet_NaN();

bool same_bits(const matrix& a, const matrix& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

double* or_null(matrix& m) {
    return m.empty() ? nullptr : m.data();
}

// One fit's settings and inputs; empty arrays are passed as null pointers.
struct fit_case {
    std::string name;
    int n = 0, d = 0, k = 0;
    matrix points, point_weights, start, prior_weights, prior_vertices;
    int init_vertices = 0;
    double exponent = 1.0, asymmetry = 0.3;
    int robust_type = 0;
    double robust_constant = -1.0;
    int anchor_mode = 0;
    double tolerance = 1e-9;
    int max_iter = 60;
    double singular_tolerance = 1e-12;
};

struct fit_result {
    int code;
    matrix vertices, coordinates, prior_weights, prior_vertices;
    quarnel_sfit_report report;
};

// sfit0 with no convergence test: exactly max_iter passes, which simplex_fit
// makes pass for pass until its own test or guard stops it.
fit_result run_sfit0(fit_case c, int max_iter) {
    fit_result r;
    r.vertices = c.start;
    r.coordinates.assign(static_cast<size_t>(c.n) * c.k, -7.0);
    r.prior_weights = c.prior_weights;
    r.prior_vertices = c.prior_vertices;
    r.code = sfit0(c.n, c.d, c.points.data(), or_null(c.point_weights), c.k, c.init_vertices,
                   r.vertices.data(), or_null(r.prior_weights), or_null(r.prior_vertices),
                   r.coordinates.data(), c.exponent, c.asymmetry, c.robust_type, c.robust_constant,
                   c.anchor_mode, 0, 0.0, max_iter, c.singular_tolerance);
    return r;
}

fit_result run_status(fit_case c, double runaway_factor = 100.0, quarnel_poll poll = nullptr,
                      void* context = nullptr, int n_threads = 1) {
    fit_result r;
    r.vertices = c.start;
    r.coordinates.assign(static_cast<size_t>(c.n) * c.k, -7.0);
    r.prior_weights = c.prior_weights;
    r.prior_vertices = c.prior_vertices;
    r.report = {-9, -9, -9, -9.0};
    const quarnel_simplex_settings settings = {
        c.init_vertices, c.exponent, c.asymmetry, c.robust_type, c.robust_constant,
        c.anchor_mode,   0,          c.tolerance, c.max_iter,    c.singular_tolerance,
        runaway_factor,  n_threads,  poll,        context};
    r.code = simplex_fit(&settings, c.n, c.d, c.points.data(), or_null(c.point_weights), c.k,
                         r.vertices.data(), or_null(r.prior_weights), or_null(r.prior_vertices),
                         r.coordinates.data(), &r.report);
    return r;
}

// Points mixed from the corners of a simplex by a small linear congruential
// generator (the same on every platform), a little noise, every seventh
// point pushed outwards.
fit_case mixture(const std::string& name, int n, int d, int k, std::uint32_t seed) {
    fit_case c;
    c.name = name;
    c.n = n;
    c.d = d;
    c.k = k;
    std::uint32_t state = seed;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;
    };
    for (int i = 0; i < n; ++i) {
        matrix share(k);
        double total = 0.0;
        for (double& s : share) total += s = next() + 0.05;
        for (int j = 0; j < d; ++j) {
            double x = 0.02 * (next() - 0.5);
            for (int v = 0; v < k; ++v) x += share[v] / total * (v == j + 1 ? 3.0 : 0.0);
            c.points.push_back(i % 7 == 3 ? 1.3 * x : x);
        }
    }
    for (int e = 0; e < k * d; ++e) c.start.push_back(c.points[(e * 13) % c.points.size()]);
    return c;
}

std::vector<fit_case> fit_cases() {
    std::vector<fit_case> cases;
    cases.push_back(mixture("plain, caller's start", 120, 3, 3, 1));
    fit_case c = mixture("start from the data, biweight, anchor", 120, 3, 4, 2);
    c.init_vertices = 1;
    c.robust_type = 2;
    c.anchor_mode = 1;
    cases.push_back(c);
    c = mixture("Huber, weights, priors in anchor mode 1", 90, 4, 3, 3);
    c.robust_type = 1;
    c.anchor_mode = 1;
    for (int i = 0; i < c.n; ++i) c.point_weights.push_back(i % 5 == 0 ? 0.0 : 1.0 + 0.1 * i);
    c.prior_weights = {0.5, -1.0, 2.0};
    c.prior_vertices.assign(static_cast<size_t>(c.k) * c.d, 0.25);
    cases.push_back(c);
    c = mixture("too few passes to settle", 80, 2, 3, 4);
    c.max_iter = 3;
    cases.push_back(c);
    c = mixture("no pass", 40, 2, 2, 5);
    c.max_iter = 0;
    cases.push_back(c);
    c = mixture("one vertex, exponent 2", 50, 3, 1, 6);
    c.exponent = 2.0;
    c.robust_type = 2;
    cases.push_back(c);
    c = mixture("a vertex matrix of zeros: the ratio is not a number", 30, 2, 2, 7);
    c.start.assign(c.start.size(), 0.0);
    c.max_iter = 4;
    cases.push_back(c);
    return cases;
}

// sfit0 with max_iter = the passes made is the same fit, bit for bit.
TEST(SimplexFitStatus, BitsAndReportMatchTheClassicFit) {
    for (const fit_case& c : fit_cases()) {
        SCOPED_TRACE(c.name);
        const fit_result status = run_status(c);
        const quarnel_sfit_report& report = status.report;
        const int passes = report.passes;
        const fit_result classic = run_sfit0(c, passes);
        EXPECT_EQ(status.code, QUARNEL_SFIT_OK);
        EXPECT_TRUE(same_bits(status.vertices, classic.vertices));
        EXPECT_TRUE(same_bits(status.coordinates, classic.coordinates));
        EXPECT_TRUE(same_bits(status.prior_weights, classic.prior_weights));
        EXPECT_TRUE(same_bits(status.prior_vertices, classic.prior_vertices));
        EXPECT_EQ(report.few_distinct, 0);

        EXPECT_TRUE(passes >= 0 && passes <= (c.max_iter > 0 ? c.max_iter : 0));
        if (report.converged == 0) {
            EXPECT_EQ(passes, c.max_iter > 0 ? c.max_iter : 0);
        }
        EXPECT_TRUE(report.converged == 0 || report.converged == 1);
        if (passes == 0) {
            EXPECT_TRUE(std::isnan(report.last_change));
            continue;
        }
        // A converged fit stops by itself: more passes allowed change nothing.
        if (report.converged) {
            fit_case longer = c;
            longer.max_iter = c.max_iter + 10;
            EXPECT_TRUE(same_bits(run_status(longer).vertices, status.vertices));
        }
    }
}

// A guard so tight that an outward-moving fit trips it: the vertices are
// those of the passes kept, and the coordinates belong to them.
TEST(SimplexFitStatus, RunawayKeepsTheLastSoundVertices) {
    for (int anchor : {0, 2}) {
        SCOPED_TRACE("anchor mode " + std::to_string(anchor));
        fit_case c = mixture("outward", 150, 2, 3, 11);
        c.asymmetry = 0.02;
        c.anchor_mode = anchor;
        c.max_iter = 200;
        const fit_result status = run_status(c, 1.2);
        ASSERT_EQ(status.code, QUARNEL_SFIT_DIVERGED);
        // The earlier name is the same code, 1, which callers already hold.
        EXPECT_EQ(QUARNEL_SFIT_RUNAWAY, status.code);
        EXPECT_EQ(status.code, 1);
        EXPECT_EQ(status.report.converged, 0);
        const int passes = status.report.passes;
        ASSERT_LT(passes, c.max_iter);
        const fit_result kept = run_sfit0(c, passes);
        EXPECT_TRUE(same_bits(status.vertices, kept.vertices));
        // sfit0 one pass further reports the coordinates with respect to
        // the vertices before its last update: the kept ones (in anchor
        // mode scaled by the lengths of other edges, so only coefficient 0
        // is compared there).
        const fit_result one_more = run_sfit0(c, passes + 1);
        EXPECT_FALSE(same_bits(status.vertices, one_more.vertices));
        if (anchor == 0) {
            EXPECT_TRUE(same_bits(status.coordinates, one_more.coordinates));
        } else {
            for (int i = 0; i < c.n; ++i) EXPECT_EQ(status.coordinates[i * c.k], 1.0);
        }
    }
}

// Far outliers without robust weights drive sfit0's vertices to 1e17 and
// beyond; the guarded fit stops with finite vertices inside its ball.
TEST(SimplexFitStatus, DivergingFitStopsAndSaysSo) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    fit_case c;
    c.name = "outliers";
    c.n = 200;
    c.d = 3;
    c.k = 3;
    const double corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < c.n; ++i) {
        double share[3], total = 0.0;
        for (double& s : share) total += s = -std::log(uniform(rng));
        for (int j = 0; j < c.d; ++j) {
            double x = 0.0;
            for (int v = 0; v < 3; ++v) x += share[v] * corners[v][j] / total;
            c.points.push_back(x + 0.01 * (uniform(rng) - 0.5));
        }
        if (i % 20 == 0)
            for (int j = 0; j < c.d; ++j) c.points[i * c.d + j] = 10.0 * (uniform(rng) - 0.5);
    }
    c.start.assign(9, 0.0);
    c.init_vertices = 1;
    c.asymmetry = 0.05;
    c.max_iter = 1000;
    double largest = 0.0;
    for (double v : run_sfit0(c, c.max_iter).vertices) largest = std::fmax(largest, std::fabs(v));
    ASSERT_GT(largest, 1e6) << "premise: this fit diverges";

    const fit_result status = run_status(c, 100.0);
    EXPECT_EQ(status.code, QUARNEL_SFIT_RUNAWAY);
    EXPECT_EQ(status.report.converged, 0);
    // The box of the data reaches 5 from the origin: 100 half diagonals.
    for (double v : status.vertices) EXPECT_LT(std::fabs(v), 100.0 * 5.0 * std::sqrt(3.0) + 5.0);
    EXPECT_TRUE(same_bits(status.vertices, run_sfit0(c, status.report.passes).vertices));
    // An infinite factor stops only at a vertex that is not finite.
    const fit_result loose = run_status(c, std::numeric_limits<double>::infinity());
    EXPECT_EQ(loose.code, QUARNEL_SFIT_OK);
    EXPECT_TRUE(same_bits(loose.vertices, run_sfit0(c, loose.report.passes).vertices));
}

struct poll_log {
    int calls = 0;
    int stop_at = 0;  // the call that says stop, counting from 1
    std::vector<int> done, total;
};

int counting_poll(void* context, int done, int total) {
    poll_log* log = static_cast<poll_log*>(context);
    ++log->calls;
    log->done.push_back(done);
    log->total.push_back(total);
    return log->calls == log->stop_at ? 1 : 0;
}

TEST(SimplexFitStatus, PollStopsTheFitBetweenAndWithinPasses) {
    // Asked once before each pass: stopping at call p + 1 leaves the
    // vertices of p passes and the coordinates unwritten.
    const fit_case c = mixture("polled", 100, 3, 3, 21);
    for (int stop_at : {1, 2, 5}) {
        SCOPED_TRACE("stop at call " + std::to_string(stop_at));
        poll_log log;
        log.stop_at = stop_at;
        const fit_result r = run_status(c, 100.0, counting_poll, &log);
        EXPECT_EQ(r.code, QUARNEL_SFIT_INTERRUPTED);
        EXPECT_EQ(log.calls, stop_at);
        EXPECT_EQ(r.report.passes, stop_at - 1);
        EXPECT_EQ(r.report.converged, 0);
        EXPECT_TRUE(same_bits(r.vertices, run_sfit0(c, stop_at - 1).vertices));
        EXPECT_TRUE(same_bits(r.coordinates, matrix(r.coordinates.size(), -7.0)));
        for (int p = 0; p < log.calls; ++p) {
            EXPECT_EQ(log.done[p], p);
            EXPECT_EQ(log.total[p], c.max_iter);
        }
    }
    // A poll that never stops changes nothing.
    poll_log quiet;
    const fit_result r = run_status(c, 100.0, counting_poll, &quiet);
    EXPECT_EQ(r.code, QUARNEL_SFIT_OK);
    EXPECT_EQ(quiet.calls, r.report.passes);
    EXPECT_TRUE(same_bits(r.vertices, run_sfit0(c, r.report.passes).vertices));

    // 10000 points: the coordinate step asks at points 4096 and 8192, the
    // update at the same points, so one pass asks 5 times. Stopping at the
    // third call (inside the first pass) leaves the start.
    fit_case big = mixture("long passes", 10000, 2, 3, 22);
    big.max_iter = 2;
    big.tolerance = 0.0;
    poll_log all;
    run_status(big, 100.0, counting_poll, &all);
    EXPECT_EQ(all.calls, 2 * 5);
    poll_log inside;
    inside.stop_at = 3;
    const fit_result stopped = run_status(big, 100.0, counting_poll, &inside);
    EXPECT_EQ(stopped.code, QUARNEL_SFIT_INTERRUPTED);
    EXPECT_EQ(stopped.report.passes, 0);
    EXPECT_TRUE(same_bits(stopped.vertices, big.start));
    // Without a pass the coordinates of the start are computed, and the
    // poll is asked within that step too: a stop leaves them unwritten.
    big.max_iter = 0;
    poll_log no_pass;
    no_pass.stop_at = 1;
    const fit_result unwritten = run_status(big, 100.0, counting_poll, &no_pass);
    EXPECT_EQ(unwritten.code, QUARNEL_SFIT_INTERRUPTED);
    EXPECT_EQ(no_pass.calls, 1);
    EXPECT_TRUE(same_bits(unwritten.coordinates, matrix(unwritten.coordinates.size(), -7.0)));
}

TEST(SimplexFitStatus, RefusalsWriteNothingButTheReport) {
    const fit_case base = mixture("base", 20, 2, 3, 31);
    struct refusal {
        const char* name;
        void (*change)(fit_case&);
        double runaway_factor;
        int code;
    };
    const refusal refusals[] = {
        {"runaway factor 0", [](fit_case&) {}, 0.0, QUARNEL_SFIT_BAD_ARGUMENT},
        {"negative runaway factor", [](fit_case&) {}, -1.0, QUARNEL_SFIT_BAD_ARGUMENT},
        {"runaway factor not a number", [](fit_case&) {}, nan_value, QUARNEL_SFIT_BAD_ARGUMENT},
        {"negative count", [](fit_case& c) { c.n = -1; }, 100.0, QUARNEL_SFIT_BAD_ARGUMENT},
        {"k above d + 1", [](fit_case& c) { c.k = 4; }, 100.0, QUARNEL_SFIT_BAD_ARGUMENT},
        {"more vertices than points",
         [](fit_case& c) {
             c.n = 2;
             c.init_vertices = 1;
         },
         100.0, QUARNEL_SFIT_BAD_ARGUMENT},
        {"block beyond the int range", [](fit_case& c) { c.n = 1 << 30; }, 100.0,
         QUARNEL_SFIT_NO_MEMORY},
        {"zero count returns at once", [](fit_case& c) { c.d = 0; }, 100.0, QUARNEL_SFIT_OK},
        {"no settings", [](fit_case&) {}, -2.0, QUARNEL_SFIT_BAD_ARGUMENT},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        fit_case c = base;
        c.prior_weights = {-1.0, 1.0, 1.0};
        c.prior_vertices.assign(6, 1.0);
        c.anchor_mode = 1;
        r.change(c);
        matrix vertices = c.start, coordinates(60, -7.0), prior_weights = c.prior_weights,
               prior_vertices = c.prior_vertices;
        quarnel_sfit_report report = {-9, -9, -9, -9.0};
        const quarnel_simplex_settings settings = {c.init_vertices,  1.0, 0.3,     0,      -1.0,
                                                   c.anchor_mode,    0,   1e-9,    10,     1e-12,
                                                   r.runaway_factor, 1,   nullptr, nullptr};
        // A runaway factor of -2 stands for a null settings pointer.
        const int code =
            simplex_fit(r.runaway_factor == -2.0 ? nullptr : &settings, c.n, c.d, c.points.data(),
                        nullptr, c.k, vertices.data(), prior_weights.data(), prior_vertices.data(),
                        coordinates.data(), &report);
        EXPECT_EQ(code, r.code);
        EXPECT_TRUE(same_bits(vertices, c.start));
        EXPECT_TRUE(same_bits(coordinates, matrix(60, -7.0)));
        EXPECT_TRUE(same_bits(prior_weights, c.prior_weights));
        EXPECT_TRUE(same_bits(prior_vertices, c.prior_vertices));
        EXPECT_EQ(report.passes, 0);
        EXPECT_EQ(report.converged, 0);
        EXPECT_EQ(report.few_distinct, 0);
        EXPECT_TRUE(std::isnan(report.last_change));
    }
}

// The optional arrays given or not, on any thread count: the fit of one
// thread with the same arrays, and what is not given is not written.
TEST(SimplexFitStatus, OptionalArraysAndThreadCountsGiveTheSameFit) {
    const fit_case c = fit_cases()[2];  // weights, priors, anchor mode 1
    for (int flags = 0; flags < 8; ++flags) {
        const bool weights = flags & 1, priors = flags & 2, coords = flags & 4;
        fit_case given = c;
        if (!weights) given.point_weights.clear();
        if (!priors) given.prior_weights.clear(), given.prior_vertices.clear();
        const fit_result one = run_status(given, 50.0);
        for (int threads : {0, 4}) {
            SCOPED_TRACE("flags " + std::to_string(flags) + " threads " + std::to_string(threads));
            matrix vertices = c.start, coordinates(static_cast<size_t>(c.n) * c.k, -7.0),
                   prior_weights = c.prior_weights, prior_vertices = c.prior_vertices;
            const quarnel_simplex_settings settings = {c.init_vertices,
                                                       c.exponent,
                                                       c.asymmetry,
                                                       c.robust_type,
                                                       c.robust_constant,
                                                       c.anchor_mode,
                                                       0,
                                                       c.tolerance,
                                                       c.max_iter,
                                                       c.singular_tolerance,
                                                       50.0,
                                                       threads,
                                                       nullptr,
                                                       nullptr};
            quarnel_sfit_report report = {-9, -9, -9, -9.0};
            const int code = simplex_fit(&settings, c.n, c.d, c.points.data(),
                                         weights ? c.point_weights.data() : nullptr, c.k,
                                         vertices.data(), priors ? prior_weights.data() : nullptr,
                                         priors ? prior_vertices.data() : nullptr,
                                         coords ? coordinates.data() : nullptr, &report);
            EXPECT_EQ(code, one.code);
            EXPECT_EQ(report.passes, one.report.passes);
            EXPECT_EQ(report.converged, one.report.converged);
            EXPECT_EQ(report.few_distinct, one.report.few_distinct);
            EXPECT_TRUE(same_bits(report.last_change, one.report.last_change));
            EXPECT_TRUE(same_bits(vertices, one.vertices));
            EXPECT_TRUE(same_bits(coordinates,
                                  coords ? one.coordinates : matrix(coordinates.size(), -7.0)));
            if (priors) {
                EXPECT_TRUE(same_bits(prior_weights, one.prior_weights));
                EXPECT_TRUE(same_bits(prior_vertices, one.prior_vertices));
            } else {
                EXPECT_TRUE(same_bits(prior_weights, c.prior_weights));
                EXPECT_TRUE(same_bits(prior_vertices, c.prior_vertices));
            }
        }
    }
}

}  // namespace
