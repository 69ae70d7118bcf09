// Calls on distinct arrays from several threads at once give the same bits
// as the same calls made one after another: the entry points keep no state
// between calls and share nothing but the constant filter table.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "quarnel.h"
#include "stable_call.h"

namespace {

constexpr int thread_count = 8;
constexpr int calls_per_thread = 3;

// Everything one call of each entry point produced.
struct outputs {
    int loexp_code = -99, sfit_code = -99, stable_code = -99, stable_polls = 0;
    std::vector<double> fitted, weights, selected, vertices, coordinates, prior_weights,
        prior_vertices, stable_fitted, stable_weights, convergence;
    // The simplex fit with its status and the constrained coordinates.
    int status_code = -99, few_distinct = -99, fcls_code = -99;
    quarnel_sfit_report report = {-1, -1, -1, 0.0};
    std::vector<double> status_vertices, status_coordinates, constrained;
    // The fit at a given asymmetry on the column-major points, with priors.
    int single_code = -99;
    quarnel_sfit_single_report single_report = {};
    std::vector<double> single_vertices, single_coordinates, single_start;
};

// Counts its calls in the caller's context, never stops.
int count_polls(void* context, int, int) {
    ++*static_cast<int*>(context);
    return 0;
}

// The inputs of one round; every round has its own data and settings.
struct inputs {
    int degree, max_iter, robust_type, anchor_mode, n_vertices;
    double bandwidth, stable_bandwidth, asymmetry;
    double runaway_factor;                    // tight in some rounds, so that the guard stops them
    std::vector<double> y, point_weights;     // smoother: n_series samples
    std::vector<double> points, fit_weights;  // simplex: n_points x n_dims
    std::vector<double> prior_weights, prior_vertices;
};

constexpr int n_series = 300;
constexpr int n_points = 240;
constexpr int n_dims = 3;

inputs make_inputs(std::uint64_t seed, int round) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    inputs in;
    in.degree = round % 3;
    in.max_iter = 15;
    in.bandwidth = 3.0 + round % 7;
    in.stable_bandwidth = round % 2 ? in.bandwidth : 300.0 + 40.0 * round;  // past the table
    in.asymmetry = 0.05 + 0.1 * (round % 5);
    in.robust_type = round % 3;
    in.anchor_mode = round % 2;
    in.n_vertices = 2 + round % 3;
    in.runaway_factor = round % 4 == 3 ? 0.3 : 100.0;
    for (int j = 0; j < n_series; ++j) {
        const double t = static_cast<double>(j) / n_series;
        in.y.push_back(1.0 + t + 4.0 * std::exp(-200.0 * (t - 0.3) * (t - 0.3)) + unit(rng));
        in.point_weights.push_back(unit(rng) < 0.1 ? 0.0 : 1.0);
    }
    // Points in a tetrahedron, a few outside it.
    const double corners[4][n_dims] = {{0, 0, 0}, {5, 0, 0}, {0, 4, 0}, {0, 0, 3}};
    for (int i = 0; i < n_points; ++i) {
        double mix[4], total = 0.0;
        for (double& m : mix) total += (m = -std::log(unit(rng) + 1e-12));
        for (int j = 0; j < n_dims; ++j) {
            double x = 0.2 * (unit(rng) - 0.5);
            for (int c = 0; c < 4; ++c) x += mix[c] / total * corners[c][j];
            in.points.push_back(x);
        }
        in.fit_weights.push_back(0.5 + unit(rng));
    }
    for (int c = 0; c < in.n_vertices; ++c) {
        in.prior_weights.push_back(c == 1 ? -1.0 : 0.5 * c);
        for (int j = 0; j < n_dims; ++j) in.prior_vertices.push_back(corners[c][j] + 0.1);
    }
    return in;
}

outputs run_calls(const inputs& in) {
    outputs out;
    out.fitted.assign(n_series, 0.0);
    out.weights.assign(n_series, 0.0);
    out.loexp_code =
        loexp(n_series, in.y.data(), in.point_weights.data(), in.degree, in.bandwidth, in.asymmetry,
              4.685, 1e-10, in.max_iter, out.fitted.data(), out.weights.data());

    out.stable_fitted.assign(n_series, 0.0);
    out.stable_weights.assign(n_series, 0.0);
    out.convergence.assign(stable_record_length, 0.0);
    out.stable_code = stable_series(n_series, in.y.data(), in.point_weights.data(), in.degree,
                                    in.stable_bandwidth, in.asymmetry, 4.685, 1e-10, in.max_iter,
                                    out.stable_fitted.data(), out.stable_weights.data(),
                                    out.convergence.data(), count_polls, &out.stable_polls);

    const int k = in.n_vertices;
    out.selected.assign(static_cast<size_t>(k) * n_dims, 0.0);
    initial_simplex(n_points, n_dims, in.points.data(), k, 0.1, out.selected.data());

    out.vertices.assign(static_cast<size_t>(k) * n_dims, 0.0);
    out.coordinates.assign(static_cast<size_t>(n_points) * k, 0.0);
    out.prior_weights = in.prior_weights;
    out.prior_vertices = in.prior_vertices;
    out.sfit_code =
        sfit0(n_points, n_dims, in.points.data(), in.fit_weights.data(), k, 1, out.vertices.data(),
              out.prior_weights.data(), out.prior_vertices.data(), out.coordinates.data(), 1.0,
              in.asymmetry, in.robust_type, -1.0, in.anchor_mode, 0, 1e-12, 40, 1e-9);

    // The fit with its status, from the data, with a guard tight enough to
    // stop some rounds; the constrained coordinates for the selected start.
    std::vector<double> start(static_cast<size_t>(k) * n_dims);
    const quarnel_start_settings start_settings = {0.1};
    quarnel_start_report start_report;
    simplex_start(&start_settings, n_points, n_dims, in.points.data(), k, start.data(),
                  &start_report);
    out.few_distinct = start_report.few_distinct;
    out.status_vertices.assign(start.size(), 0.0);
    out.status_coordinates.assign(static_cast<size_t>(n_points) * k, 0.0);
    const quarnel_simplex_settings status_settings = {1,
                                                      1.0,
                                                      in.asymmetry / 4.0,
                                                      in.robust_type,
                                                      -1.0,
                                                      in.anchor_mode,
                                                      0,
                                                      1e-12,
                                                      40,
                                                      1e-9,
                                                      in.runaway_factor,
                                                      1,
                                                      nullptr,
                                                      nullptr};
    out.status_code = simplex_fit(&status_settings, n_points, n_dims, in.points.data(),
                                  in.fit_weights.data(), k, out.status_vertices.data(), nullptr,
                                  nullptr, out.status_coordinates.data(), &out.report);
    out.constrained.assign(static_cast<size_t>(n_points) * k, 0.0);
    const quarnel_coordinates_settings coordinates_settings = {1e-9, 1, nullptr, nullptr};
    out.fcls_code = simplex_coordinates(&coordinates_settings, n_points, n_dims, in.points.data(),
                                        k, start.data(), out.constrained.data(), nullptr);

    std::vector<double> columns(in.points.size()), prior_columns(in.prior_vertices.size());
    for (int i = 0; i < n_points; ++i)
        for (int j = 0; j < n_dims; ++j)
            columns[i + static_cast<size_t>(j) * n_points] =
                in.points[static_cast<size_t>(i) * n_dims + j];
    for (int c = 0; c < k; ++c)
        for (int j = 0; j < n_dims; ++j)
            prior_columns[c + static_cast<size_t>(j) * k] =
                in.prior_vertices[static_cast<size_t>(c) * n_dims + j];
    const quarnel_simplex_single_settings single = {
        1.0, in.asymmetry, in.robust_type,    -1.0, in.anchor_mode, 0,      1e-12,
        40,  1e-9,         in.runaway_factor, 1,    nullptr,        nullptr};
    out.single_vertices.assign(start.size(), 0.0);
    out.single_coordinates.assign(static_cast<size_t>(n_points) * k, 0.0);
    out.single_start.assign(start.size(), 0.0);
    out.single_code = simplex_fit_single(
        &single, n_points, n_dims, columns.data(), in.fit_weights.data(), k, nullptr,
        in.prior_weights.data(), prior_columns.data(), out.single_vertices.data(),
        out.single_coordinates.data(), out.single_start.data(), &out.single_report);
    return out;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(Concurrency, ThreadsGiveTheBitsOfSerialCalls) {
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<inputs> cases;
    for (int r = 0; r < thread_count * calls_per_thread; ++r)
        cases.push_back(make_inputs(seed + static_cast<std::uint64_t>(r), r));

    std::vector<outputs> serial;
    for (const inputs& in : cases) serial.push_back(run_calls(in));

    // All threads start together, so that their calls overlap.
    std::vector<outputs> parallel(cases.size());
    std::atomic<int> waiting(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int r = 0; r < calls_per_thread; ++r) {
                const size_t index = static_cast<size_t>(r) * thread_count + t;
                parallel[index] = run_calls(cases[index]);
            }
        });
    for (std::thread& thread : threads) thread.join();

    for (size_t r = 0; r < cases.size(); ++r) {
        SCOPED_TRACE("call " + std::to_string(r));
        const outputs& a = serial[r];
        const outputs& b = parallel[r];
        EXPECT_EQ(a.loexp_code, b.loexp_code);
        EXPECT_EQ(a.sfit_code, b.sfit_code);
        EXPECT_EQ(a.stable_code, b.stable_code);
        EXPECT_EQ(a.stable_polls, b.stable_polls);
        EXPECT_TRUE(same_bits(a.stable_fitted, b.stable_fitted));
        EXPECT_TRUE(same_bits(a.stable_weights, b.stable_weights));
        EXPECT_TRUE(same_bits(a.convergence, b.convergence));
        EXPECT_TRUE(same_bits(a.fitted, b.fitted));
        EXPECT_TRUE(same_bits(a.weights, b.weights));
        EXPECT_TRUE(same_bits(a.selected, b.selected));
        EXPECT_TRUE(same_bits(a.vertices, b.vertices));
        EXPECT_TRUE(same_bits(a.coordinates, b.coordinates));
        EXPECT_TRUE(same_bits(a.prior_weights, b.prior_weights));
        EXPECT_TRUE(same_bits(a.prior_vertices, b.prior_vertices));
        EXPECT_EQ(a.status_code, b.status_code);
        EXPECT_EQ(a.few_distinct, b.few_distinct);
        EXPECT_EQ(a.fcls_code, b.fcls_code);
        EXPECT_EQ(a.report.passes, b.report.passes);
        EXPECT_EQ(a.report.converged, b.report.converged);
        EXPECT_TRUE(same_bits(std::vector<double>{a.report.last_change},
                              std::vector<double>{b.report.last_change}));
        EXPECT_TRUE(same_bits(a.status_vertices, b.status_vertices));
        EXPECT_TRUE(same_bits(a.status_coordinates, b.status_coordinates));
        EXPECT_TRUE(same_bits(a.constrained, b.constrained));
        EXPECT_EQ(a.single_code, b.single_code);
        EXPECT_EQ(a.single_report.passes, b.single_report.passes);
        EXPECT_EQ(a.single_report.ending, b.single_report.ending);
        EXPECT_TRUE(same_bits(std::vector<double>{a.single_report.last_change},
                              std::vector<double>{b.single_report.last_change}));
        EXPECT_TRUE(same_bits(a.single_vertices, b.single_vertices));
        EXPECT_TRUE(same_bits(a.single_coordinates, b.single_coordinates));
        EXPECT_TRUE(same_bits(a.single_start, b.single_start));
    }
    // The smoother's fits are real fits, not early failures.
    EXPECT_NE(serial[0].loexp_code, QUARNEL_LOEXP_SINGULAR);
    EXPECT_NE(serial[0].stable_code, QUARNEL_LOEXP_SINGULAR);
    EXPECT_GT(serial[0].stable_polls, 0);
    EXPECT_EQ(serial[0].sfit_code, QUARNEL_SFIT_OK);
    EXPECT_EQ(serial[0].status_code, QUARNEL_SFIT_OK);
    EXPECT_EQ(serial[0].fcls_code, QUARNEL_SIMPLEX_OK);
    EXPECT_GT(serial[0].single_report.passes, 0);
    // Some rounds ran into the guard.
    bool guard_stopped = false;
    for (const outputs& o : serial)
        guard_stopped = guard_stopped || o.status_code == QUARNEL_SFIT_RUNAWAY;
    EXPECT_TRUE(guard_stopped);
}

// One fit of simplex_fit on a given number of threads, with everything it
// writes.
struct threaded_fit {
    int code = -99;
    quarnel_sfit_report report = {-1, -1, -1, 0.0};
    std::vector<double> vertices, coordinates, prior_weights, prior_vertices;
};

struct threaded_case {
    const char* name;
    int n_dims, n_vertices, robust_type, anchor_mode, weighted, priors;
    double exponent;
};

// Points of a simplex in d dimensions, some outside it and off its hull,
// n not a multiple of the block of points that the threads share out.
constexpr int threaded_points = 8 * 4096 + 101;

threaded_fit fit_on_threads(const threaded_case& tc, const std::vector<double>& points,
                            const std::vector<double>& weights, int threads, quarnel_poll poll,
                            void* context) {
    const int d = tc.n_dims, k = tc.n_vertices;
    threaded_fit out;
    out.vertices.assign(static_cast<size_t>(k) * d, 0.0);
    out.coordinates.assign(static_cast<size_t>(threaded_points) * k, 0.0);
    for (int c = 0; c < k; ++c) {
        out.prior_weights.push_back(0.5 * c - 0.25);
        for (int j = 0; j < d; ++j) out.prior_vertices.push_back(j == c - 1 ? 1.1 : 0.05);
    }
    const double* fit_weights = tc.weighted ? weights.data() : nullptr;
    double* prior_weights = tc.priors ? out.prior_weights.data() : nullptr;
    double* prior_vertices = tc.priors ? out.prior_vertices.data() : nullptr;
    const quarnel_simplex_settings settings = {
        1,     tc.exponent, 0.1,  tc.robust_type, -1.0,    tc.anchor_mode, 0,
        1e-12, 8,           1e-9, INFINITY,       threads, poll,           context};
    out.code = simplex_fit(&settings, threaded_points, d, points.data(), fit_weights, k,
                           out.vertices.data(), prior_weights, prior_vertices,
                           out.coordinates.data(), &out.report);
    return out;
}

void expect_same_fit(const threaded_fit& a, const threaded_fit& b) {
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.report.passes, b.report.passes);
    EXPECT_EQ(a.report.converged, b.report.converged);
    EXPECT_TRUE(same_bits({a.report.last_change}, {b.report.last_change}));
    EXPECT_TRUE(same_bits(a.vertices, b.vertices));
    EXPECT_TRUE(same_bits(a.coordinates, b.coordinates));
    EXPECT_TRUE(same_bits(a.prior_weights, b.prior_weights));
    EXPECT_TRUE(same_bits(a.prior_vertices, b.prior_vertices));
}

std::vector<double> simplex_cloud(std::uint64_t seed, int d, std::vector<double>& weights) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> points;
    weights.clear();
    for (int i = 0; i < threaded_points; ++i) {
        // Barycentric mixture of the origin and the d unit vectors, pushed
        // past a face now and then, and a little off the hull.
        double total = 0.0;
        std::vector<double> mix(d + 1);
        for (double& m : mix) total += (m = -std::log(unit(rng) + 1e-12));
        for (int j = 0; j < d; ++j) {
            double x = mix[j + 1] / total + 0.05 * (unit(rng) - 0.5);
            if (unit(rng) < 0.05) x -= 0.3 * unit(rng);
            points.push_back(x);
        }
        weights.push_back(unit(rng) < 0.1 ? 0.0 : 0.5 + unit(rng));
    }
    return points;
}

// simplex_cloud's rows (threaded_points x d, row-major) column-major, as
// the fits that read R's matrices take them.
std::vector<double> cloud_columns(const std::vector<double>& rows, int d) {
    const int n = threaded_points;
    std::vector<double> points(rows.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < d; ++j)
            points[i + static_cast<size_t>(j) * n] = rows[static_cast<size_t>(i) * d + j];
    return points;
}

// Asks to stop at the start of the fourth pass, which the caller's thread
// meets whatever the thread count.
int stop_at_fourth_pass(void* context, int done, int) {
    ++*static_cast<int*>(context);
    return done >= 3;
}

TEST(Concurrency, ThreadedFitGivesTheBitsOfOneThread) {
    const threaded_case cases[] = {
        // name, d, k, robust, anchor, weighted, priors, exponent
        {"biweight off the hull", 6, 4, 2, 0, 0, 0, 1.0},
        {"huber, anchored, weighted", 5, 3, 1, 1, 1, 0, 1.5},
        {"no robust weights, priors", 4, 3, 0, 0, 1, 1, 2.0},
        {"full-dimensional, anchored priors", 3, 4, 2, 1, 0, 1, 1.0},
    };
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const threaded_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<double> weights;
        const std::vector<double> points = simplex_cloud(seed, tc.n_dims, weights);
        const threaded_fit one = fit_on_threads(tc, points, weights, 1, nullptr, nullptr);
        EXPECT_EQ(one.code, QUARNEL_SFIT_OK);
        EXPECT_GT(one.report.passes, 1);
        for (int threads : {2, 8}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            expect_same_fit(one, fit_on_threads(tc, points, weights, threads, nullptr, nullptr));
        }
        // A stop asked for on the caller's thread ends every thread's work.
        int polls_one = 0, polls_eight = 0;
        const threaded_fit stopped_one =
            fit_on_threads(tc, points, weights, 1, stop_at_fourth_pass, &polls_one);
        const threaded_fit stopped_eight =
            fit_on_threads(tc, points, weights, 8, stop_at_fourth_pass, &polls_eight);
        EXPECT_EQ(stopped_one.code, QUARNEL_SFIT_INTERRUPTED);
        EXPECT_EQ(stopped_one.report.passes, 3);
        expect_same_fit(stopped_one, stopped_eight);
        // At least the four asked before the passes; those within a pass
        // depend on the blocks that the caller's thread happens to take.
        EXPECT_GE(polls_eight, 4);
    }
}

// The stable smoother on the columns of a matrix: each column's code,
// outputs and convergence record are those of a call on it alone,
// for 1, 2 and 8 threads; a poll that says stop is asked on the caller's
// thread only and stops every column that is not done.
struct column_case {
    int n = 400, m = 40, degree = 2;
    double bandwidth = 12.0;
    std::vector<double> y, point_weights;
};

column_case make_columns(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    column_case c;
    for (int j = 0; j < c.m; ++j)
        for (int i = 0; i < c.n; ++i) {
            const double t = static_cast<double>(i) / c.n;
            c.y.push_back(j + t * (j % 3) +
                          3.0 * std::exp(-300.0 * (t - 0.1 * (j % 9)) * (t - 0.1 * (j % 9))) +
                          unit(rng));
            // Column 4 has no weight after the first iteration: a singular fit.
            c.point_weights.push_back(j == 4 ? 0.0 : unit(rng) < 0.1 ? 0.0 : 1.0);
        }
    return c;
}

struct column_outputs {
    std::vector<int> codes;
    std::vector<double> fitted, weights, convergence;
    int result = -99;
};

column_outputs allocate_outputs(const column_case& c) {
    column_outputs out;
    out.codes.assign(c.m, -1);
    out.fitted.assign(static_cast<size_t>(c.n) * c.m, -7.0);
    out.weights.assign(static_cast<size_t>(c.n) * c.m, -7.0);
    out.convergence.assign(static_cast<size_t>(stable_record_length) * c.m, -7.0);
    return out;
}

column_outputs one_call_per_column(const column_case& c) {
    column_outputs out = allocate_outputs(c);
    for (int j = 0; j < c.m; ++j) {
        const size_t at = static_cast<size_t>(c.n) * j;
        out.codes[j] =
            stable_series(c.n, c.y.data() + at, c.point_weights.data() + at, c.degree, c.bandwidth,
                          0.2, 4.685, 1e-9, 30, out.fitted.data() + at, out.weights.data() + at,
                          out.convergence.data() + stable_record_length * j, nullptr, nullptr);
    }
    return out;
}

column_outputs columns_call(const column_case& c, int threads, quarnel_poll poll = nullptr,
                            void* context = nullptr) {
    column_outputs out = allocate_outputs(c);
    out.result =
        stable_columns_call(c.n, c.m, c.y.data(), c.point_weights.data(), c.degree, c.bandwidth,
                            0.2, 4.685, 1e-9, 30, out.fitted.data(), out.weights.data(),
                            out.codes.data(), out.convergence.data(), threads, poll, context);
    return out;
}

// Stops at its stop_at-th call; notes whether any call came from another
// thread.
struct stopping_poll {
    int stop_at;
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> calls{0};
    std::atomic<bool> other_thread{false};
};

int stop_at_call(void* context, int, int) {
    auto* p = static_cast<stopping_poll*>(context);
    if (std::this_thread::get_id() != p->caller) p->other_thread = true;
    return ++p->calls >= p->stop_at ? 1 : 0;
}

// Stops once *context iterations are done.
int stop_after_iterations(void* context, int done, int) {
    return done >= *static_cast<const int*>(context);
}

// What a call on column j alone leaves when stopped after
// `iterations` iterations, in arrays of the layout of column_outputs.
column_outputs one_column_stopped(const column_case& c, int j, int iterations) {
    column_case one = c;
    one.m = 1;
    column_outputs out = allocate_outputs(one);
    const size_t at = static_cast<size_t>(c.n) * j;
    out.result =
        stable_series(c.n, c.y.data() + at, c.point_weights.data() + at, c.degree, c.bandwidth, 0.2,
                      4.685, 1e-9, 30, out.fitted.data(), out.weights.data(),
                      out.convergence.data(), stop_after_iterations, &iterations);
    return out;
}

std::vector<double> column(const std::vector<double>& a, size_t length, int j) {
    return std::vector<double>(a.begin() + length * j, a.begin() + length * (j + 1));
}

TEST(ConcurrencyColumns, EveryThreadCountGivesTheBitsOfOneCallPerColumn) {
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const column_case c = make_columns(seed);
    const column_outputs serial = one_call_per_column(c);
    EXPECT_EQ(serial.codes[4], QUARNEL_LOEXP_SINGULAR);
    EXPECT_NE(serial.codes[0], QUARNEL_LOEXP_SINGULAR);
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const column_outputs out = columns_call(c, threads);
        EXPECT_EQ(out.result, QUARNEL_LOEXP_CONVERGED);
        EXPECT_EQ(out.codes, serial.codes);
        EXPECT_TRUE(same_bits(out.fitted, serial.fitted));
        EXPECT_TRUE(same_bits(out.weights, serial.weights));
        EXPECT_TRUE(same_bits(out.convergence, serial.convergence));
    }
}

// A stop asked on the caller's thread: the poll's first call comes before
// any column is begun, and the caller smooths column 0 first, so the calls
// up to the stop fall at the same points whatever the scheduling. A stop on
// the first call must reach the helpers before they take a column (they
// are running, waiting for that answer); a stop on the third ends column 0
// after its first iteration, while the helpers are at work or done. Every
// column then holds one of three things, checked bit for bit: its own
// code and outputs, the outputs of a call on it alone stopped after the
// iterations its record counts, or nothing but the report of no iteration
// (not begun, or stopped before its first iteration ended).
TEST(ConcurrencyColumns, AStopFromTheCallerReachesEveryThread) {
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const column_case c = make_columns(seed);
    const column_outputs serial = one_call_per_column(c);
    ASSERT_NE(serial.codes[0], QUARNEL_LOEXP_SINGULAR);  // column 0 makes a second iteration
    const size_t n = static_cast<size_t>(c.n), record = stable_record_length;
    const std::vector<double> untouched_column(n, -7.0);
    std::vector<double> no_iteration(record, std::numeric_limits<double>::quiet_NaN());
    no_iteration[0] = 0.0;

    struct stop_case {
        const char* name;
        int threads, stop_at;
        int column0_iterations;  // -1: column 0 not begun
    };
    const stop_case cases[] = {
        {"1 thread, stop on the first call", 1, 1, -1},
        {"8 threads, stop on the first call", 8, 1, -1},
        {"1 thread, stop on the third call", 1, 3, 1},
        {"8 threads, stop on the third call", 8, 3, 1},
    };
    for (const stop_case& sc : cases) {
        SCOPED_TRACE(sc.name);
        stopping_poll poll{sc.stop_at};
        const column_outputs out = columns_call(c, sc.threads, stop_at_call, &poll);
        EXPECT_EQ(out.result, QUARNEL_LOEXP_INTERRUPTED);
        EXPECT_EQ(poll.calls.load(), sc.stop_at);
        EXPECT_FALSE(poll.other_thread.load());
        int begun = 0;
        for (int j = 0; j < c.m; ++j) {
            SCOPED_TRACE("column " + std::to_string(j));
            const std::vector<double> fitted = column(out.fitted, n, j),
                                      weights = column(out.weights, n, j),
                                      convergence = column(out.convergence, record, j);
            if (out.codes[j] != QUARNEL_LOEXP_INTERRUPTED) {
                ++begun;
                EXPECT_EQ(out.codes[j], serial.codes[j]);
                EXPECT_TRUE(same_bits(fitted, column(serial.fitted, n, j)));
                EXPECT_TRUE(same_bits(weights, column(serial.weights, n, j)));
                EXPECT_TRUE(same_bits(convergence, column(serial.convergence, record, j)));
            } else if (same_bits(convergence, no_iteration)) {
                EXPECT_TRUE(same_bits(fitted, untouched_column));
                EXPECT_TRUE(same_bits(weights, untouched_column));
                if (j == 0) {
                    EXPECT_EQ(sc.column0_iterations, -1);
                }
            } else {
                ++begun;
                const int iterations = static_cast<int>(convergence[0]);
                if (j == 0) {
                    EXPECT_EQ(iterations, sc.column0_iterations);
                }
                const column_outputs alone = one_column_stopped(c, j, iterations);
                EXPECT_EQ(alone.result, QUARNEL_LOEXP_INTERRUPTED);
                EXPECT_TRUE(same_bits(fitted, alone.fitted));
                EXPECT_TRUE(same_bits(weights, alone.weights));
                EXPECT_TRUE(same_bits(convergence, alone.convergence));
            }
        }
        EXPECT_EQ(out.codes[0], QUARNEL_LOEXP_INTERRUPTED);
        // A stop on the first call begins nothing; one thread alone stops
        // in its first column.
        if (sc.stop_at == 1) {
            EXPECT_EQ(begun, 0);
        }
        if (sc.threads == 1 && sc.stop_at > 1) {
            EXPECT_EQ(begun, 1);
        }
    }
}

}  // namespace

// The baseline computation on the columns of a matrix, on the samples'
// indices and on an axis: every thread count
// gives each series the bits of one thread, and a stop at the first poll
// leaves every series untouched however the helpers are scheduled (they
// wait for that answer before they take a series).
TEST(ConcurrencySmoothFit, ThreadsGiveTheBitsOfOneAndAStopAtTheFirstPollBeginsNoSeries) {
    const int n = 700, p = 9;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<double> y(static_cast<size_t>(n) * p);
    for (int j = 0; j < p; ++j)
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / n;
            const double peak = (t - 0.3 - 0.04 * j) / 0.01;
            y[static_cast<size_t>(j) * n + i] =
                1.0 + 0.5 * t * t + (j + 1) * std::exp(-0.5 * peak * peak) + noise(rng);
        }
    struct run_result {
        int code;
        std::vector<double> fitted, weights;
        std::vector<quarnel_smooth_report> reports;
    };
    // An axis whose spacing grows 3x, for smooth_fit_axis.
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / n;
        x[i] = 10.0 * (u + u * u);
    }
    const double sentinel = -1234.5;
    int on_axis = 0;
    auto run = [&](int threads, quarnel_poll poll, void* context) {
        const quarnel_smooth_settings s = {2, 0.0, 0.05, 3.0, 0.01, 50, threads, poll, context};
        run_result r{0, std::vector<double>(y.size(), sentinel),
                     std::vector<double>(y.size(), sentinel),
                     std::vector<quarnel_smooth_report>(p)};
        r.code = on_axis ? smooth_fit_axis(&s, n, p, x.data(), y.data(), nullptr, r.fitted.data(),
                                           r.weights.data(), r.reports.data())
                         : smooth_fit(&s, n, p, y.data(), nullptr, r.fitted.data(),
                                      r.weights.data(), r.reports.data());
        return r;
    };
    for (on_axis = 0; on_axis < 2; ++on_axis) {
        SCOPED_TRACE(on_axis ? "smooth_fit_axis" : "smooth_fit");
        const run_result one = run(1, nullptr, nullptr);
        ASSERT_EQ(one.code, QUARNEL_SMOOTH_CONVERGED);
        for (int threads : {2, 8}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const run_result many = run(threads, nullptr, nullptr);
            EXPECT_EQ(many.code, one.code);
            EXPECT_TRUE(same_bits(many.fitted, one.fitted));
            EXPECT_TRUE(same_bits(many.weights, one.weights));
            for (int j = 0; j < p; ++j) {
                EXPECT_EQ(many.reports[j].status, one.reports[j].status);
                EXPECT_EQ(many.reports[j].fits, one.reports[j].fits);
                EXPECT_TRUE(same_bits({many.reports[j].bandwidth}, {one.reports[j].bandwidth}));
            }
        }
        struct counted_stop {
            std::thread::id caller;
            int calls;
            bool other_thread;
        } stopper = {std::this_thread::get_id(), 0, false};
        auto stop_at_once = [](void* context, int, int) {
            counted_stop* c = static_cast<counted_stop*>(context);
            ++c->calls;
            if (std::this_thread::get_id() != c->caller) c->other_thread = true;
            return 1;
        };
        const run_result stopped = run(8, stop_at_once, &stopper);
        EXPECT_EQ(stopped.code, QUARNEL_SMOOTH_INTERRUPTED);
        EXPECT_EQ(stopper.calls, 1);
        EXPECT_FALSE(stopper.other_thread);
        for (double f : stopped.fitted) ASSERT_EQ(f, sentinel);
        for (double w : stopped.weights) ASSERT_EQ(w, sentinel);
        for (const quarnel_smooth_report& r : stopped.reports)
            EXPECT_EQ(r.status, QUARNEL_SMOOTH_INTERRUPTED);
    }
}

// The default fit on 8 threads: every stage's passes and measurements
// share out the points, so it gives the bits of one thread.
TEST(Concurrency, DefaultFitGivesTheBitsOfOneThread) {
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    struct default_case {
        const char* name;
        int d, k, robust_type, anchor_mode, weighted;
    };
    const default_case cases[] = {{"biweight off the hull", 6, 4, 2, 0, 0},
                                  {"huber, anchored, weighted", 5, 3, 1, 2, 1},
                                  {"full-dimensional", 3, 4, 2, 0, 1}};
    for (const default_case& dc : cases) {
        SCOPED_TRACE(dc.name);
        std::vector<double> weights;
        const std::vector<double> points =
            cloud_columns(simplex_cloud(seed, dc.d, weights), dc.d);
        const int n = threaded_points, d = dc.d, k = dc.k;
        struct run {
            int code;
            quarnel_sfit_default_report report;
            std::vector<double> vertices, coordinates;
            std::vector<int> excluded;
        };
        auto fit = [&](int threads) {
            run r;
            r.vertices.assign(static_cast<size_t>(k) * d, 0.0);
            r.coordinates.assign(static_cast<size_t>(n) * k, 0.0);
            r.excluded.assign(n, -1);
            const quarnel_simplex_default_settings settings = {
                // Few passes per stage: every stage still runs, and the
                // test stays short under the sanitizers.
                1.0, dc.robust_type, -1.0, dc.anchor_mode, 0, 1e-6, 12, 1e-9, 100.0, threads,
                nullptr, nullptr};
            r.code = simplex_fit_default(&settings, n, d, points.data(),
                                         dc.weighted ? weights.data() : nullptr, k, nullptr,
                                         nullptr, nullptr, r.vertices.data(),
                                         r.coordinates.data(), nullptr, r.excluded.data(),
                                         &r.report);
            return r;
        };
        const run one = fit(1);
        ASSERT_EQ(one.code, QUARNEL_SFIT_OK);
        EXPECT_GT(one.report.passes, 1);
        {
            const int threads = 8;
            SCOPED_TRACE("threads 8");
            const run many = fit(threads);
            EXPECT_EQ(many.code, one.code);
            const quarnel_sfit_default_report &a = many.report, &b = one.report;
            EXPECT_EQ(a.ending, b.ending);
            EXPECT_EQ(a.passes, b.passes);
            EXPECT_EQ(a.passes_rounds, b.passes_rounds);
            EXPECT_EQ(a.rounds, b.rounds);
            EXPECT_EQ(a.excluded, b.excluded);
            EXPECT_TRUE(same_bits({a.asymmetry, a.last_change}, {b.asymmetry, b.last_change}));
            EXPECT_TRUE(same_bits(many.vertices, one.vertices));
            EXPECT_TRUE(same_bits(many.coordinates, one.coordinates));
            EXPECT_EQ(many.excluded, one.excluded);
        }
    }
}

TEST(Concurrency, DefaultFitGivesTheBitsOfOneThreadOnEveryThreadCount) {
    // The steps between the passes (the exclusion rule, the medians that
    // are narrowed on the workers, the start's quantile and inner points)
    // on 2, 3 and 8 threads: the cloud is long enough for the lists to be
    // narrowed and splits into several tasks. Whole weights narrow too;
    // fractional ones go whole to one thread.
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    struct weights_case {
        const char* name;
        int kind;  // 0: none, 1: whole numbers, 2: simplex_cloud's fractions
    };
    const weights_case cases[] = {{"no weights", 0}, {"whole weights", 1}, {"fractions", 2}};
    const int n = threaded_points, d = 6, k = 4;
    std::vector<double> fractions;
    const std::vector<double> points = cloud_columns(simplex_cloud(seed, d, fractions), d);
    for (const weights_case& wc : cases) {
        SCOPED_TRACE(wc.name);
        std::vector<double> weights = fractions;
        if (wc.kind == 1)
            for (int i = 0; i < n; ++i) weights[i] = (i * 7) % 4;
        struct run {
            int code;
            quarnel_sfit_default_report report;
            std::vector<double> vertices, coordinates, start;
            std::vector<int> excluded;
        };
        auto fit = [&](int threads) {
            run r;
            r.vertices.assign(static_cast<size_t>(k) * d, 0.0);
            r.coordinates.assign(static_cast<size_t>(n) * k, 0.0);
            r.start.assign(static_cast<size_t>(k) * d, 0.0);
            r.excluded.assign(n, -1);
            const quarnel_simplex_default_settings settings = {
                1.0, 2, -1.0, 0, 0, 1e-6, 12, 1e-9, 100.0, threads, nullptr, nullptr};
            r.code = simplex_fit_default(&settings, n, d, points.data(),
                                         wc.kind == 0 ? nullptr : weights.data(), k, nullptr,
                                         nullptr, nullptr, r.vertices.data(), r.coordinates.data(),
                                         r.start.data(), r.excluded.data(), &r.report);
            return r;
        };
        const run one = fit(1);
        ASSERT_EQ(one.code, QUARNEL_SFIT_OK);
        EXPECT_GT(one.report.passes_falling + one.report.passes_rounds, 0);
        for (int threads : {2, 3, 8}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const run many = fit(threads);
            EXPECT_EQ(many.code, one.code);
            const quarnel_sfit_default_report &a = many.report, &b = one.report;
            EXPECT_EQ(a.ending, b.ending);
            EXPECT_EQ(a.passes, b.passes);
            EXPECT_EQ(a.passes_first, b.passes_first);
            EXPECT_EQ(a.passes_falling, b.passes_falling);
            EXPECT_EQ(a.passes_rounds, b.passes_rounds);
            EXPECT_EQ(a.rounds, b.rounds);
            EXPECT_EQ(a.excluded_outside, b.excluded_outside);
            EXPECT_EQ(a.excluded_off_hull, b.excluded_off_hull);
            EXPECT_EQ(a.excluded_noise, b.excluded_noise);
            EXPECT_EQ(a.kept_support, b.kept_support);
            EXPECT_EQ(a.vertex_moves, b.vertex_moves);
            EXPECT_TRUE(same_bits({a.asymmetry, a.last_change}, {b.asymmetry, b.last_change}));
            EXPECT_TRUE(same_bits(many.vertices, one.vertices));
            EXPECT_TRUE(same_bits(many.coordinates, one.coordinates));
            EXPECT_TRUE(same_bits(many.start, one.start));
            EXPECT_EQ(many.excluded, one.excluded);
        }
    }
}

TEST(Concurrency, SingleFitGivesTheBitsOfOneThread) {
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    struct single_case {
        const char* name;
        int d, k, robust_type, anchor_mode, weighted;
    };
    const single_case cases[] = {{"biweight off the hull", 6, 4, 2, 0, 0},
                                 {"huber, anchored, weighted", 5, 3, 1, 1, 1},
                                 {"full-dimensional", 3, 4, 2, 0, 1}};
    for (const single_case& sc : cases) {
        SCOPED_TRACE(sc.name);
        std::vector<double> weights;
        const std::vector<double> points =
            cloud_columns(simplex_cloud(seed, sc.d, weights), sc.d);
        const int n = threaded_points, d = sc.d, k = sc.k;
        struct run {
            int code;
            quarnel_sfit_single_report report;
            std::vector<double> vertices, coordinates;
        };
        auto fit = [&](int threads) {
            run r;
            r.vertices.assign(static_cast<size_t>(k) * d, 0.0);
            r.coordinates.assign(static_cast<size_t>(n) * k, 0.0);
            const quarnel_simplex_single_settings settings = {
                1.0, 0.05, sc.robust_type, -1.0,    sc.anchor_mode, 0,      1e-6,
                30,  1e-9, 100.0,          threads, nullptr,        nullptr};
            r.code = simplex_fit_single(
                &settings, n, d, points.data(), sc.weighted ? weights.data() : nullptr, k, nullptr,
                nullptr, nullptr, r.vertices.data(), r.coordinates.data(), nullptr, &r.report);
            return r;
        };
        const run one = fit(1);
        ASSERT_EQ(one.code, QUARNEL_SFIT_OK);
        EXPECT_GT(one.report.passes, 1);
        for (int threads : {2, 8}) {
            SCOPED_TRACE(threads);
            const run many = fit(threads);
            EXPECT_EQ(many.code, one.code);
            EXPECT_EQ(many.report.ending, one.report.ending);
            EXPECT_EQ(many.report.passes, one.report.passes);
            EXPECT_TRUE(same_bits({many.report.last_change}, {one.report.last_change}));
            EXPECT_TRUE(same_bits(many.vertices, one.vertices));
            EXPECT_TRUE(same_bits(many.coordinates, one.coordinates));
        }
    }
}
