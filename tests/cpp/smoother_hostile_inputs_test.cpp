// The smoother's entry points on inputs that have no meaning: a NaN or
// infinite sample or point weight, a NaN asymmetry, robust constant or
// tolerance, and the series without samples. One table of such calls with
// the code each must give; every entry point is run on every row, and the
// caller's arrays must come back with the bits they went in with (the
// convergence record excepted where a series without samples writes the
// record of no iteration). The columns entry gets the row's series beside a
// sound one: a refusal of the series is that column's code alone, a refusal
// of a shared number the call's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "quarnel.h"
#include "stable_call.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// A signalling NaN that no computation yields: an entry holding it was not
// written.
double unwritten() {
    const std::uint64_t bits = 0x7ff4deadbeef0042ull;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool all_unwritten(const std::vector<double>& v) {
    return same_bits(v, std::vector<double>(v.size(), unwritten()));
}

constexpr int samples = 40;
constexpr double bandwidth = 4.0;

std::vector<double> sound_series(int n) {
    std::vector<double> y(n);
    for (int j = 0; j < n; ++j) y[j] = std::sin(0.3 * j) + 0.01 * ((j * 37) % 11);
    return y;
}

struct hostile_case {
    const char* what;
    int n;
    int y_index;  // the sample given y_value, or -1
    double y_value;
    bool point_weights;  // given (all 1 but at weight_index), or null
    int weight_index;    // the sample given weight_value, or -1
    double weight_value;
    int degree;
    double asymmetry, robust_constant, tolerance;
    int max_iter;
    int code;
    bool shared;  // refused for the call's numbers, not for the series
};

const hostile_case cases[] = {
    // Samples and point weights that are not finite: refused, whatever else.
    {"NaN first sample", samples, 0, nan, false, -1, 0, 2, 0.5, 4.685, 1e-6, 10,
     QUARNEL_LOEXP_NOT_FINITE, false},
    {"NaN last sample", samples, samples - 1, nan, false, -1, 0, 1, 0.5, 4.685, 1e-6, 10,
     QUARNEL_LOEXP_NOT_FINITE, false},
    {"+Inf sample", samples, 17, inf, false, -1, 0, 0, 0.5, 4.685, 1e-6, 10,
     QUARNEL_LOEXP_NOT_FINITE, false},
    {"-Inf sample", samples, 17, -inf, true, -1, 0, 2, 0.3, 4.685, 1e-6, 10,
     QUARNEL_LOEXP_NOT_FINITE, false},
    // The first iteration fits every sample with weight 1, so a point
    // weight of 0 does not hide it.
    {"NaN sample of point weight 0", samples, 5, nan, true, 5, 0.0, 2, 0.5, 4.685, 1e-6, 10,
     QUARNEL_LOEXP_NOT_FINITE, false},
    {"NaN sample, no iteration", samples, 3, nan, false, -1, 0, 2, 0.5, 4.685, 1e-6, 0,
     QUARNEL_LOEXP_NOT_FINITE, false},
    {"NaN point weight", samples, -1, 0, true, 9, nan, 2, 0.5, 4.685, 1e-6, 10,
     QUARNEL_LOEXP_NOT_FINITE, false},
    {"+Inf point weight", samples, -1, 0, true, 0, inf, 1, 0.5, 4.685, 1e-6, 10,
     QUARNEL_LOEXP_NOT_FINITE, false},
    {"-Inf point weight", samples, -1, 0, true, samples - 1, -inf, 1, 0.5, 4.685, 1e-6, 10,
     QUARNEL_LOEXP_NOT_FINITE, false},
    // Numbers without meaning: refused before the degree and the series.
    {"NaN asymmetry", samples, -1, 0, false, -1, 0, 2, nan, 4.685, 1e-6, 10,
     QUARNEL_LOEXP_BAD_ARGUMENT, true},
    {"NaN robust constant", samples, -1, 0, true, -1, 0, 1, 0.5, nan, 1e-6, 10,
     QUARNEL_LOEXP_BAD_ARGUMENT, true},
    {"NaN tolerance", samples, -1, 0, false, -1, 0, 0, 0.5, 4.685, nan, 10,
     QUARNEL_LOEXP_BAD_ARGUMENT, true},
    {"NaN asymmetry and a bad degree", samples, -1, 0, false, -1, 0, 5, nan, 4.685, 1e-6, 10,
     QUARNEL_LOEXP_BAD_ARGUMENT, true},
    {"NaN tolerance and a NaN sample", samples, 2, nan, false, -1, 0, 2, 0.5, 4.685, nan, 10,
     QUARNEL_LOEXP_BAD_ARGUMENT, true},
    {"NaN asymmetry, no samples", 0, -1, 0, false, -1, 0, 2, nan, 4.685, 1e-6, 10,
     QUARNEL_LOEXP_BAD_ARGUMENT, true},
    // A bad degree is the call's, and comes before the series is read.
    {"bad degree and a NaN sample", samples, 2, nan, false, -1, 0, 3, 0.5, 4.685, 1e-6, 10,
     QUARNEL_LOEXP_BAD_DEGREE, true},
    // No samples: nothing to fit, done at once.
    {"no samples", 0, -1, 0, false, -1, 0, 2, 0.5, 4.685, 1e-6, 50, QUARNEL_LOEXP_CONVERGED, false},
    {"no samples, point weights given", 0, -1, 0, true, -1, 0, 1, 0.5, 4.685, 1e-6, 50,
     QUARNEL_LOEXP_CONVERGED, false},
    {"no samples, no iteration", 0, -1, 0, false, -1, 0, 2, 0.5, 4.685, 1e-6, 0,
     QUARNEL_LOEXP_CONVERGED, false},
};

// The inputs of one row, and output arrays one entry longer than the
// series, all unwritten.
struct arrays {
    std::vector<double> y, point_weights;
    bool has_weights;
    std::vector<double> fitted, weights_out, convergence;
    explicit arrays(const hostile_case& c)
        : y(sound_series(c.n)),
          point_weights(c.point_weights ? c.n : 0, 1.0),
          has_weights(c.point_weights),
          fitted(c.n + 1, unwritten()),
          weights_out(c.n + 1, unwritten()),
          convergence(stable_record_length, unwritten()) {
        if (c.y_index >= 0) y[c.y_index] = c.y_value;
        if (c.weight_index >= 0) point_weights[c.weight_index] = c.weight_value;
    }
    const double* weights_or_null() const { return has_weights ? point_weights.data() : nullptr; }
};

// The record of no iteration: 0 iterations, the rest NaN.
bool record_of_no_iteration(const std::vector<double>& convergence) {
    if (convergence[0] != 0.0) return false;
    for (int i = 1; i < stable_record_length; ++i)
        if (!std::isnan(convergence[i])) return false;
    return true;
}

// One entry point on one row's arrays; returns its code.
using entry = int (*)(const hostile_case& c, arrays& a);

int by_loexp(const hostile_case& c, arrays& a) {
    return loexp(c.n, a.y.data(), a.weights_or_null(), c.degree, bandwidth, c.asymmetry,
                 c.robust_constant, c.tolerance, c.max_iter, a.fitted.data(), a.weights_out.data());
}

int by_smooth_stable(const hostile_case& c, arrays& a) {
    return stable_series(c.n, a.y.data(), a.weights_or_null(), c.degree, bandwidth, c.asymmetry,
                         c.robust_constant, c.tolerance, c.max_iter, a.fitted.data(),
                         a.weights_out.data(), a.convergence.data(), nullptr, nullptr);
}

// The .C layout: the code must also be in int_params[0], and no other
// parameter written.
int by_parameter_arrays(const hostile_case& c, arrays& a) {
    int int_params[4] = {-99, c.n, c.degree, c.max_iter};
    const double double_params[4] = {bandwidth, c.asymmetry, c.robust_constant, c.tolerance};
    const int code = call_loexp(int_params, double_params, a.y.data(), a.weights_or_null(),
                                a.fitted.data(), a.weights_out.data());
    EXPECT_EQ(int_params[0], code);
    EXPECT_EQ(int_params[1], c.n);
    EXPECT_EQ(int_params[2], c.degree);
    EXPECT_EQ(int_params[3], c.max_iter);
    return code;
}

const struct {
    const char* name;
    entry call;
    bool stable;
} entries[] = {
    {"loexp", by_loexp, false},
    {"call_loexp", by_parameter_arrays, false},
    {"smooth_stable", by_smooth_stable, true},
};

TEST(SmootherHostileInputs, EachEntryRefusesWithItsCodeAndLeavesTheArrays) {
    for (const hostile_case& c : cases) {
        for (const auto& e : entries) {
            SCOPED_TRACE(std::string(c.what) + ", " + e.name);
            arrays a(c);
            const std::vector<double> y = a.y, point_weights = a.point_weights;
            EXPECT_EQ(e.call(c, a), c.code);
            EXPECT_TRUE(same_bits(a.y, y));
            EXPECT_TRUE(same_bits(a.point_weights, point_weights));
            EXPECT_TRUE(all_unwritten(a.fitted));
            EXPECT_TRUE(all_unwritten(a.weights_out));
            // The stable entry's report of a series it refuses for its
            // values, or has no samples of, is that of no iteration.
            if (e.stable && (c.code == QUARNEL_LOEXP_CONVERGED || !c.shared))
                EXPECT_TRUE(record_of_no_iteration(a.convergence));
            else
                EXPECT_TRUE(all_unwritten(a.convergence));
        }
    }
}

// Column 0 is the row's series, column 1 a sound one, each of n + 1
// entries in the matrix so that a write past a column shows; without point
// weights and with weights of 1 (which give the bits of none), on one and
// on two threads.
TEST(SmootherHostileInputs, ColumnsRefuseTheSeriesOrTheCall) {
    for (const hostile_case& c : cases) {
        for (int ones = 0; ones < 2; ++ones) {
            for (int threads = 1; threads <= 2; ++threads) {
                SCOPED_TRACE(std::string(c.what) + (ones ? ", weights of 1" : "") + ", threads " +
                             std::to_string(threads));
                arrays hostile(c);
                const int rows = c.n;  // one column's length
                std::vector<double> y(2 * static_cast<std::size_t>(rows)),
                    point_weights(2 * static_cast<std::size_t>(rows), 1.0);
                const std::vector<double> sound = sound_series(rows);
                for (int j = 0; j < rows; ++j) {
                    y[j] = hostile.y[j];
                    y[rows + j] = sound[j];
                    if (c.point_weights) point_weights[j] = hostile.point_weights[j];
                }
                const std::vector<double> y_before = y, point_weights_before = point_weights;
                std::vector<double> fitted(2 * rows + 1, unwritten()),
                    weights_out(2 * rows + 1, unwritten()),
                    convergence(2 * stable_record_length + 1, unwritten());
                int codes[3] = {-99, -99, -99};
                const double* weights = c.point_weights || ones ? point_weights.data() : nullptr;
                const int code = stable_columns_call(
                    c.n, 2, y.data(), weights, c.degree, bandwidth, c.asymmetry, c.robust_constant,
                    c.tolerance, c.max_iter, fitted.data(), weights_out.data(), codes,
                    convergence.data(), threads, nullptr, nullptr);
                EXPECT_TRUE(same_bits(y, y_before));
                EXPECT_TRUE(same_bits(point_weights, point_weights_before));
                EXPECT_EQ(codes[2], -99);
                EXPECT_TRUE(
                    all_unwritten(std::vector<double>(fitted.begin() + 2 * rows, fitted.end())));
                if (c.shared) {
                    EXPECT_EQ(code, c.code);
                    EXPECT_EQ(codes[0], -99);
                    EXPECT_EQ(codes[1], -99);
                    EXPECT_TRUE(all_unwritten(fitted));
                    EXPECT_TRUE(all_unwritten(weights_out));
                    EXPECT_TRUE(all_unwritten(convergence));
                    continue;
                }
                EXPECT_EQ(code, QUARNEL_LOEXP_CONVERGED);
                EXPECT_EQ(codes[0], c.code);
                // Column 0 untouched but for its report, that of no
                // iteration; column 1 as a call on it alone makes it.
                const std::vector<double> record0(convergence.begin(),
                                                  convergence.begin() + stable_record_length);
                EXPECT_TRUE(record_of_no_iteration(record0));
                EXPECT_TRUE(
                    all_unwritten(std::vector<double>(fitted.begin(), fitted.begin() + rows)));
                EXPECT_TRUE(all_unwritten(
                    std::vector<double>(weights_out.begin(), weights_out.begin() + rows)));
                std::vector<double> f(rows + 1, unwritten()), w(rows + 1, unwritten()),
                    r(stable_record_length, unwritten());
                const double* sound_weights =
                    c.point_weights || ones ? point_weights.data() + rows : nullptr;
                const int single =
                    stable_series(c.n, sound.data(), sound_weights, c.degree, bandwidth,
                                  c.asymmetry, c.robust_constant, c.tolerance, c.max_iter, f.data(),
                                  w.data(), r.data(), nullptr, nullptr);
                EXPECT_EQ(codes[1], single);
                EXPECT_TRUE(same_bits(
                    std::vector<double>(fitted.begin() + rows, fitted.begin() + 2 * rows + 1), f));
                EXPECT_TRUE(same_bits(std::vector<double>(weights_out.begin() + rows,
                                                          weights_out.begin() + 2 * rows + 1),
                                      w));
                EXPECT_TRUE(
                    same_bits(std::vector<double>(convergence.begin() + stable_record_length,
                                                  convergence.end() - 1),
                              r));
            }
        }
    }
}

// Infinite numbers keep their meaning and are not refused: an asymmetry
// beyond [0, 1] is clamped, so +Inf gives the bits of 1 and -Inf those of 0.
TEST(SmootherHostileInputs, InfiniteAsymmetryIsClampedNotRefused) {
    const std::vector<double> y = sound_series(samples);
    for (const auto& [infinite, clamped] : {std::pair<double, double>{inf, 1.0}, {-inf, 0.0}}) {
        for (int stable = 0; stable < 2; ++stable) {
            SCOPED_TRACE(std::string(stable ? "smooth_stable" : "loexp") + ", asymmetry " +
                         std::to_string(infinite));
            std::vector<double> f1(samples), w1(samples), f2(samples), w2(samples);
            auto run = [&](double asymmetry, std::vector<double>& f, std::vector<double>& w) {
                return stable ? stable_series(samples, y.data(), nullptr, 2, bandwidth, asymmetry,
                                              4.685, 1e-6, 3, f.data(), w.data(), nullptr, nullptr,
                                              nullptr)
                              : loexp(samples, y.data(), nullptr, 2, bandwidth, asymmetry, 4.685,
                                      1e-6, 3, f.data(), w.data());
            };
            const int code = run(infinite, f1, w1);
            EXPECT_EQ(code, run(clamped, f2, w2));
            EXPECT_NE(code, QUARNEL_LOEXP_BAD_ARGUMENT);
            EXPECT_TRUE(same_bits(f1, f2));
            EXPECT_TRUE(same_bits(w1, w2));
        }
    }
}

}  // namespace

namespace {

// smooth_fit and smooth_fit_axis on one table: the series' and settings'
// rows give both entries the same code; the axis's rows are smooth_fit_axis's
// alone (smooth_fit has no axis and fits the series). Every refusal leaves
// fitted, weights_out and the reports as they were.
struct hostile_axis_case {
    const char* what;
    int x_index;  // the position given x_value (after the even axis 0, 1, ...), or -1
    double x_value;
    bool null_x;
    int y_index;
    double y_value;
    int weight_index;  // point weights given (all 1) when >= 0 or -2; -1 none
    double weight_value;
    double bandwidth, asymmetry;
    int code_fit, code_axis;
};

const hostile_axis_case axis_cases[] = {
    {"NaN position", 7, nan, false, -1, 0, -1, 0, 4.0, 0.5, QUARNEL_SMOOTH_CONVERGED,
     QUARNEL_SMOOTH_NOT_FINITE},
    {"+Inf last position", samples - 1, inf, false, -1, 0, -1, 0, 4.0, 0.5,
     QUARNEL_SMOOTH_CONVERGED, QUARNEL_SMOOTH_NOT_FINITE},
    {"-Inf first position", 0, -inf, false, -1, 0, -1, 0, 4.0, 0.5, QUARNEL_SMOOTH_CONVERGED,
     QUARNEL_SMOOTH_NOT_FINITE},
    {"repeated position", 8, 7.0, false, -1, 0, -1, 0, 4.0, 0.5, QUARNEL_SMOOTH_CONVERGED,
     QUARNEL_SMOOTH_BAD_ARGUMENT},
    {"decreasing position", 8, 6.5, false, -1, 0, -1, 0, 4.0, 0.5, QUARNEL_SMOOTH_CONVERGED,
     QUARNEL_SMOOTH_BAD_ARGUMENT},
    {"a last gap of 1.7e308", samples - 1, 1.7e308, false, -1, 0, -1, 0, 4.0, 0.5,
     QUARNEL_SMOOTH_CONVERGED, QUARNEL_SMOOTH_CONVERGED},
    {"null axis", -1, 0, true, -1, 0, -1, 0, 4.0, 0.5, QUARNEL_SMOOTH_CONVERGED,
     QUARNEL_SMOOTH_BAD_ARGUMENT},
    {"NaN position and NaN sample", 3, nan, false, 5, nan, -1, 0, 4.0, 0.5,
     QUARNEL_SMOOTH_NOT_FINITE, QUARNEL_SMOOTH_NOT_FINITE},
    {"NaN sample", -1, 0, false, 5, nan, -1, 0, 4.0, 0.5, QUARNEL_SMOOTH_NOT_FINITE,
     QUARNEL_SMOOTH_NOT_FINITE},
    {"-Inf point weight", -1, 0, false, -1, 0, 3, -inf, 4.0, 0.5, QUARNEL_SMOOTH_NOT_FINITE,
     QUARNEL_SMOOTH_NOT_FINITE},
    {"negative point weight", -1, 0, false, -1, 0, 3, -1.0, 4.0, 0.5, QUARNEL_SMOOTH_BAD_ARGUMENT,
     QUARNEL_SMOOTH_BAD_ARGUMENT},
    {"NaN asymmetry", -1, 0, false, -1, 0, -1, 0, 4.0, nan, QUARNEL_SMOOTH_BAD_ARGUMENT,
     QUARNEL_SMOOTH_BAD_ARGUMENT},
    {"infinite bandwidth", -1, 0, false, -1, 0, -1, 0, inf, 0.5, QUARNEL_SMOOTH_BAD_ARGUMENT,
     QUARNEL_SMOOTH_BAD_ARGUMENT},
    {"bandwidth above the widest", -1, 0, false, -1, 0, -1, 0, 2e7, 0.5,
     QUARNEL_SMOOTH_BAD_ARGUMENT, QUARNEL_SMOOTH_BAD_ARGUMENT},
    {"NaN bandwidth: chosen", -1, 0, false, -1, 0, -2, 0, nan, 0.05, QUARNEL_SMOOTH_CONVERGED,
     QUARNEL_SMOOTH_CONVERGED},
};

TEST(SmootherHostileInputs, SmoothFitOnAndOffAnAxis) {
    for (const hostile_axis_case& c : axis_cases) {
        for (int on_axis = 0; on_axis < 2; ++on_axis) {
            SCOPED_TRACE(std::string(c.what) + (on_axis ? ", smooth_fit_axis" : ", smooth_fit"));
            std::vector<double> x(samples), y = sound_series(samples), point_weights(samples, 1.0);
            for (int i = 0; i < samples; ++i) x[i] = i;
            if (c.x_index >= 0) x[c.x_index] = c.x_value;
            if (c.y_index >= 0) y[c.y_index] = c.y_value;
            if (c.weight_index >= 0) point_weights[c.weight_index] = c.weight_value;
            const std::vector<double> x_before = x, y_before = y, w_before = point_weights;
            std::vector<double> fitted(samples + 1, unwritten()),
                weights_out(samples + 1, unwritten());
            quarnel_smooth_report reports[2] = {{-9, -9, -9, 0.25, 0.25, 0.25, 0.25},
                                                {-9, -9, -9, 0.25, 0.25, 0.25, 0.25}};
            const quarnel_smooth_settings s = {2,  c.bandwidth, c.asymmetry, 3.0,    0.01,
                                               20, 1,           nullptr,     nullptr};
            const double* w = c.weight_index != -1 ? point_weights.data() : nullptr;
            const int code =
                on_axis ? smooth_fit_axis(&s, samples, 1, c.null_x ? nullptr : x.data(), y.data(),
                                          w, fitted.data(), weights_out.data(), reports)
                        : smooth_fit(&s, samples, 1, y.data(), w, fitted.data(), weights_out.data(),
                                     reports);
            const int expected = on_axis ? c.code_axis : c.code_fit;
            EXPECT_EQ(code, expected);
            EXPECT_TRUE(same_bits(x, x_before));
            EXPECT_TRUE(same_bits(y, y_before));
            EXPECT_TRUE(same_bits(point_weights, w_before));
            EXPECT_EQ(reports[1].status, -9);
            EXPECT_TRUE(std::isnan(fitted[samples]) && all_unwritten({fitted[samples]}));
            if (expected == QUARNEL_SMOOTH_CONVERGED) {
                EXPECT_LE(reports[0].status, QUARNEL_SMOOTH_SINGULAR);
                continue;
            }
            EXPECT_TRUE(all_unwritten(fitted));
            EXPECT_TRUE(all_unwritten(weights_out));
            EXPECT_EQ(reports[0].status, -9);
        }
    }
}

}  // namespace
