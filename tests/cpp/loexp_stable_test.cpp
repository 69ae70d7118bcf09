// The stable computation of the smoother: loexp's bits where they must be
// the same, exact polynomials, the block boundaries, the wide kernels, the
// poll, the convergence record and the result codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "quarnel.h"
#include "smooth/iterations.h"
#include "smooth/smooth.h"
#include "smooth/stable.h"
#include "stable_call.h"

namespace {

using quarnel::block_layout;

const double sentinel = -12345.678;
const double nan = std::numeric_limits<double>::quiet_NaN();

// A peaky series on a curved baseline with deterministic pseudo-noise that
// is nowhere locally a polynomial (so that no residual is zero but for
// rounding, whose sign would then decide a weight).
std::vector<double> test_series(int n) {
    std::vector<double> y(n);
    std::uint32_t state = 2463534242u;
    for (int j = 0; j < n; ++j) {
        const double t = static_cast<double>(j) / n;
        const double peak = std::exp(-0.5 * std::pow((t - 0.4) / 0.02, 2));
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        const double noise = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        y[j] = 2.0 + t * t + 3.0 * peak + 0.2 * noise;
    }
    return y;
}

struct result {
    int code;
    std::vector<double> fitted, weights, convergence;
};

struct settings {
    int degree;
    double bandwidth;
    double asymmetry = 0.5;
    int max_iter = 10;
    double tolerance = 1e-9;
    const double* point_weights = nullptr;
    const block_layout* blocks = nullptr;  // null: the entry point's own
    quarnel_poll poll = nullptr;
    void* poll_context = nullptr;
};

result run_stable(const std::vector<double>& y, const settings& s) {
    const int n = static_cast<int>(y.size());
    result r;
    r.fitted.assign(n + 1, sentinel);
    r.weights.assign(n + 1, sentinel);
    r.convergence.assign(stable_record_length + 1, sentinel);
    if (s.blocks) {
        quarnel_stable_report report;
        report.status = stable_report_unwritten;
        r.code = quarnel::stable_series_with_blocks(n, y.data(), s.point_weights, s.degree,
                                                    s.bandwidth, s.asymmetry, 4.685, s.tolerance,
                                                    s.max_iter, r.fitted.data(), r.weights.data(),
                                                    &report, s.poll, s.poll_context, *s.blocks);
        if (report.status != stable_report_unwritten) {
            EXPECT_EQ(report.status, r.code);
            stable_record_of(report, r.convergence.data());
        }
    } else
        r.code = stable_series(n, y.data(), s.point_weights, s.degree, s.bandwidth, s.asymmetry,
                               4.685, s.tolerance, s.max_iter, r.fitted.data(), r.weights.data(),
                               r.convergence.data(), s.poll, s.poll_context);
    return r;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool untouched(const std::vector<double>& v) {
    for (double x : v)
        if (std::memcmp(&x, &sentinel, sizeof x) != 0) return false;
    return true;
}

// Largest difference relative to the largest magnitude of `expected`.
double relative_difference(const std::vector<double>& got, const std::vector<double>& expected,
                           std::size_t count) {
    double worst = 0.0, scale = 0.0;
    for (std::size_t l = 0; l < count; ++l) {
        worst = std::fmax(worst, std::fabs(got[l] - expected[l]));
        scale = std::fmax(scale, std::fabs(expected[l]));
    }
    return worst / scale;
}

// S0 and T0 do not depend on the origin, and a constant fit is solved from
// them alone: with the table's rows, every iteration is loexp's.
TEST(LoexpStable, DegreeZeroGivesTheBitsOfLoexpUpToTheTable) {
    const int n = 700;
    const std::vector<double> y = test_series(n);
    std::vector<double> pw(n);
    for (int j = 0; j < n; ++j) pw[j] = (j % 17 == 0) ? 0.0 : 1.0 + (j % 5) * 0.25;
    for (double bandwidth : {0.0, 0.7, 3.0, 10.0, 57.5, 150.0, 283.5})
        for (double asymmetry : {0.05, 0.5, 0.95})
            for (const double* point_weights :
                 {static_cast<const double*>(nullptr), static_cast<const double*>(pw.data())}) {
                SCOPED_TRACE("bandwidth " + std::to_string(bandwidth) + " asymmetry " +
                             std::to_string(asymmetry) + (point_weights ? " weighted" : ""));
                settings s{0, bandwidth, asymmetry, 25, 1e-8, point_weights};
                const result stable = run_stable(y, s);
                std::vector<double> fitted(n + 1, sentinel), weights(n + 1, sentinel);
                const int code = loexp(n, y.data(), point_weights, 0, bandwidth, asymmetry, 4.685,
                                       1e-8, 25, fitted.data(), weights.data());
                EXPECT_EQ(stable.code, code);
                EXPECT_TRUE(same_bits(stable.fitted, fitted));
                EXPECT_TRUE(same_bits(stable.weights, weights));
            }
}

// Local fits of an exact polynomial of their degree reproduce it; the series
// are long for their bandwidths (n / bandwidth up to 1e5), where loexp's
// quadratic is singular.
TEST(LoexpStable, ExactPolynomialsAreReproduced) {
    struct poly_case {
        int degree, n;
        double bandwidth;
    };
    const poly_case cases[] = {{1, 200000, 2},    {2, 200000, 2},   {1, 100000, 25},
                               {2, 100000, 25},   {2, 20000, 283},  {1, 5000, 5},
                               {2, 5000, 0.7},    {1, 30000, 1000}, {2, 30000, 1000},
                               {1, 60000, 10000}, {2, 60000, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE("degree " + std::to_string(c.degree) + " n " + std::to_string(c.n) +
                     " bandwidth " + std::to_string(c.bandwidth));
        std::vector<double> y(c.n);
        for (int j = 0; j < c.n; ++j) {
            const double t = static_cast<double>(j) / c.n;
            y[j] = c.degree == 1 ? 3.0 - 2.0 * t : (1.0 + 2.0 * t) - 5.0 * t * t;
        }
        const result r = run_stable(y, {c.degree, c.bandwidth, 0.5, 1});
        ASSERT_EQ(r.code, QUARNEL_LOEXP_MAX_ITER);
        EXPECT_LT(relative_difference(r.fitted, y, y.size()), 1e-9);
    }
}

// Kernels up to the length of the series and past it (to the widest), at
// full precision: the first iteration reproduces an exact line or quadratic
// to the bounds measured (bench/smoother_precision), which the ends of the
// series set, where a local quadratic much wider than the series is a
// one-sided fit of the whole series (its moments' rounding amplified about
// 1000 times). Trailing rows up to 8 bandwidths past the data, whose moments
// were carried to origins far from it, cost the last samples 1e-10 at a
// bandwidth of n.
TEST(LoexpStable, ExactPolynomialsAtAnyWidth) {
    struct width_case {
        int n;
        double bandwidth;
        double line_bound, quadratic_bound;
    };
    const width_case cases[] = {
        {100000, 10000.5, 1e-13, 2e-12},  {100000, 20000, 1e-13, 2e-12},
        {100000, 50000, 1e-13, 2e-12},    {100000, 100000, 5e-13, 3e-12},
        {30000, 1e6, 5e-13, 3e-12},       {1000, QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH, 1e-13, 1e-12},
        {20, QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH, 1e-13, 1e-12}};
    for (const auto& c : cases)
        for (int degree = 1; degree <= 2; ++degree) {
            SCOPED_TRACE("degree " + std::to_string(degree) + " n " + std::to_string(c.n) +
                         " bandwidth " + std::to_string(c.bandwidth));
            std::vector<double> y(c.n);
            for (int j = 0; j < c.n; ++j) {
                const double t = static_cast<double>(j) / c.n;
                y[j] = degree == 1 ? 3.0 - 2.0 * t : (1.0 + 2.0 * t) - 5.0 * t * t;
            }
            const result r = run_stable(y, {degree, c.bandwidth, 0.5, 1});
            ASSERT_EQ(r.code, QUARNEL_LOEXP_MAX_ITER);
            EXPECT_LT(relative_difference(r.fitted, y, y.size()),
                      degree == 1 ? c.line_bound : c.quadratic_bound);
        }
}

// The exact tail is the limit of an ever longer run of zeros after the data:
// the kernel's tail map against 40 bandwidths of explicit trailing rows
// (e^-63 of the forward pass left at their end) on one origin, for kernels
// wider and narrower than the series, on every channel. They agree to the
// rounding of the long run, about 1e-14 of the largest value.
TEST(LoexpStable, ExactTailIsTheEndlessRunOfZeros) {
    for (double bandwidth : {10000.5, 20000.0}) {
        for (int n : {500, 40000}) {
            SCOPED_TRACE("bandwidth " + std::to_string(bandwidth) + " n " + std::to_string(n));
            const quarnel::kernel_filter exact = quarnel::stable_kernel(bandwidth, 2);
            ASSERT_TRUE(exact.exact_tail);
            quarnel::kernel_filter trailing = exact;
            trailing.exact_tail = false;
            const int short_rows = static_cast<int>(quarnel::stable_buffer_rows(n, bandwidth));
            EXPECT_EQ(short_rows, n + 5);
            const int long_rows = n + 3 + static_cast<int>(40 * bandwidth);
            std::vector<double> a(8 * static_cast<std::size_t>(short_rows), 0.0);
            std::vector<double> b(8 * static_cast<std::size_t>(long_rows), 0.0);
            std::uint64_t state = 7;
            for (int j = 0; j < n; ++j)
                for (int ch = 0; ch < 8; ++ch) {
                    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                    const double v = static_cast<double>(state >> 11) * 0x1p-53 - 0.25 * (ch % 3);
                    a[8 * (3 + static_cast<std::size_t>(j)) + ch] = v;
                    b[8 * (3 + static_cast<std::size_t>(j)) + ch] = v;
                }
            quarnel::smooth_moment_buffer(a.data(), short_rows, n, exact);
            quarnel::smooth_moment_buffer(b.data(), long_rows, n, trailing);
            for (int ch = 0; ch < 8; ++ch) {
                double worst = 0.0, top = 0.0;
                for (int j = 0; j < n; ++j) {
                    const std::size_t at = 8 * (3 + static_cast<std::size_t>(j)) + ch;
                    worst = std::fmax(worst, std::fabs(a[at] - b[at]));
                    top = std::fmax(top, std::fabs(b[at]));
                }
                EXPECT_LT(worst, 1e-12 * top) << "channel " << ch;
            }
        }
    }
}

// The first iteration against direct kernel-weighted least squares at
// sample l: sums over the samples within `reach` of l, in powers of m - l,
// with the kernel taken from the filter's own impulse response, and the
// normal equations solved by elimination. The filter stops the kernel's zero
// continuation after the trailing rows, which moves the fits within a few
// kernel widths of the right end by up to about 1e-7 of the data; elsewhere
// they agree to rounding.
double direct_fit(const std::vector<double>& y, int degree, const std::vector<double>& kernel,
                  int reach, int l) {
    const int n = static_cast<int>(y.size());
    double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
    for (int m = std::max(0, l - reach); m <= std::min(n - 1, l + reach); ++m) {
        const double x = m - l, k = kernel[reach + m - l];
        double xp = 1.0;
        for (int p = 0; p < 5; ++p, xp *= x) {
            s[p] += k * xp;
            if (p < 3) t[p] += k * xp * y[m];
        }
    }
    const int size = degree + 1;
    double a[3][4];
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) a[r][c] = s[r + c];
        a[r][size] = t[r];
    }
    for (int c = 0; c < size; ++c)
        for (int r = c + 1; r < size; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int q = c; q <= size; ++q) a[r][q] -= f * a[c][q];
        }
    double beta[3] = {0, 0, 0};
    for (int r = size - 1; r >= 0; --r) {
        double v = a[r][size];
        for (int c = r + 1; c < size; ++c) v -= a[r][c] * beta[c];
        beta[r] = v / a[r][r];
    }
    return beta[0];
}

TEST(LoexpStable, FirstIterationMatchesDirectKernelLeastSquares) {
    struct fit_case {
        int degree, n;
        double bandwidth;
    };
    // n / bandwidth from 1e5 down to about 7.
    const fit_case cases[] = {{2, 200000, 2},  {1, 100000, 1},   {2, 50000, 40},
                              {1, 20000, 700}, {2, 20000, 3000}, {0, 20000, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE("degree " + std::to_string(c.degree) + " n " + std::to_string(c.n) +
                     " bandwidth " + std::to_string(c.bandwidth));
        const std::vector<double> y = test_series(c.n);
        const result r = run_stable(y, {c.degree, c.bandwidth, 0.5, 1});
        ASSERT_EQ(r.code, QUARNEL_LOEXP_MAX_ITER);
        // The kernel out to where it has fallen below 1e-25 of its centre.
        const int reach = static_cast<int>(40.0 * c.bandwidth) + 50;
        const int m = 2 * reach + 1;
        const int rows = quarnel::moment_buffer_rows(m, c.bandwidth);
        std::vector<double> buffer(8 * static_cast<std::size_t>(rows), 0.0);
        buffer[8 * (3 + reach)] = 1.0;
        quarnel::smooth_moment_buffer(buffer.data(), rows, m,
                                      quarnel::stable_kernel(c.bandwidth, c.degree));
        std::vector<double> kernel(m);
        for (int d = 0; d < m; ++d) kernel[d] = buffer[8 * (3 + d)];
        const int right_end = c.n - static_cast<int>(10.0 * c.bandwidth) - 10;
        for (int l = 0; l < c.n; l += (l < 30 || l > c.n - 30) ? 1 : c.n / 97) {
            const double expected = direct_fit(y, c.degree, kernel, reach, l);
            EXPECT_NEAR(r.fitted[l], expected, (l < right_end ? 1e-11 : 1e-7) * 5.0)
                << "sample " << l;
        }
    }
}

// The boundaries are a device of the computation: wherever they fall, the
// results agree to rounding, through several iterations.
TEST(LoexpStable, MovingTheBlockBoundariesChangesOnlyRounding) {
    const int n = 3000;
    const std::vector<double> y = test_series(n);
    for (int degree = 0; degree <= 2; ++degree)
        for (double bandwidth : {3.0, 40.0, 283.0, 700.0}) {
            SCOPED_TRACE("degree " + std::to_string(degree) + " bandwidth " +
                         std::to_string(bandwidth));
            const result own = run_stable(y, {degree, bandwidth, 0.3, 4});
            ASSERT_NE(own.code, QUARNEL_LOEXP_SINGULAR);
            const std::int64_t length = quarnel::stable_blocks(bandwidth, n).length;
            const block_layout layouts[] = {
                {1, 3}, {7, 37}, {length / 2 + 1, length}, {5, 3 * length}};
            for (const block_layout& blocks : layouts) {
                SCOPED_TRACE("blocks " + std::to_string(blocks.first) + " " +
                             std::to_string(blocks.length));
                settings s{degree, bandwidth, 0.3, 4};
                s.blocks = &blocks;
                const result moved = run_stable(y, s);
                EXPECT_EQ(moved.code, own.code);
                EXPECT_LT(relative_difference(moved.fitted, own.fitted, n), 1e-12);
                // A weight moves by about 10 times its residual's change over
                // the cut-off, here about 0.3.
                EXPECT_LT(relative_difference(moved.weights, own.weights, n), 1e-10);
            }
        }
}

// Every sample's quadratic fit for the weights w, solved one sample after
// another in sample order from the moments that smooth_moment_buffer gives
// with the stable computation's kernel and blocks, each moved to its sample;
// `singular` marks the fits whose determinant is not positive.
struct one_by_one {
    std::vector<double> value;
    std::vector<bool> singular;
};

one_by_one quadratic_fits_one_by_one(const std::vector<double>& y, const std::vector<double>& w,
                                     double bandwidth) {
    const int n = static_cast<int>(y.size());
    const block_layout blocks = quarnel::stable_blocks(bandwidth, n);
    const int rows = quarnel::moment_buffer_rows(n, bandwidth);
    std::vector<double> buffer(8 * static_cast<std::size_t>(rows), 0.0);
    auto abscissa = [&](int j) {
        return static_cast<double>(j - quarnel::block_origin(blocks, quarnel::block_of(blocks, j)));
    };
    for (int j = 0; j < n; ++j) {
        double* row = &buffer[8 * static_cast<std::size_t>(j + 3)];
        const double x = abscissa(j);
        const double wx = w[j] * x, wxx = wx * x, wxxx = wxx * x, wy = w[j] * y[j], wyx = wy * x;
        const double channels[8] = {w[j], wx, wxx, wxxx, wxxx * x, wy, wyx, wyx * x};
        std::copy(channels, channels + 8, row);
    }
    quarnel::smooth_moment_buffer(buffer.data(), rows, n, quarnel::stable_kernel(bandwidth, 2),
                                  blocks);
    one_by_one fits{std::vector<double>(n), std::vector<bool>(n)};
    for (int l = 0; l < n; ++l) {
        double centred[8];
        quarnel::shift_moments(&buffer[8 * static_cast<std::size_t>(l + 3)], -abscissa(l), centred);
        quarnel::local_fit<double> f;
        fits.singular[l] = quarnel::solve_local_fit<2>(centred, &f) <= 0.0;
        fits.value[l] = quarnel::evaluate_fit(f, 0.0);
    }
    return fits;
}

// The quadratic fits are solved in groups, two samples at a time: each
// sample gets the bits of its own fit solved alone, in every position of a
// group, in groups cut short by the end of the series, and around singular
// fits, which end the call at the lowest of them (code 2, the samples from it
// on keeping the previous iteration's values).
TEST(LoexpStable, QuadraticFitsInGroupsAreEachSamplesOwn) {
    struct group_case {
        int n;
        double bandwidth;
        int zero_from, zero_count;  // point weights 0 there, 1 elsewhere
    };
    std::vector<group_case> cases = {{1, 3, 0, 0},     {2, 3, 0, 0},     {3, 3, 0, 0},
                                     {5, 1, 0, 0},     {8, 3, 0, 0},     {9, 3, 0, 0},
                                     {15, 2, 0, 0},    {16, 3, 0, 0},    {17, 10, 0, 0},
                                     {1001, 10, 0, 0}, {2003, 300, 0, 0}};
    // A long stretch of zero weights makes the second iteration's moments in
    // its middle underflow, so that its determinants are 0; its start moves
    // through the eight positions of a group.
    for (int shift = 0; shift < 8; ++shift) cases.push_back({1500, 1, 400 + shift, 900});
    int singular_cases = 0;
    for (const auto& c : cases)
        for (int iterations = 1; iterations <= 2; ++iterations) {
            SCOPED_TRACE("n " + std::to_string(c.n) + " bandwidth " + std::to_string(c.bandwidth) +
                         " zeros from " + std::to_string(c.zero_from) + " iterations " +
                         std::to_string(iterations));
            const std::vector<double> y = test_series(c.n);
            std::vector<double> pw(c.n, 1.0);
            for (int j = c.zero_from; j < c.zero_from + c.zero_count; ++j) pw[j] = 0.0;
            settings s{2, c.bandwidth, 0.5, iterations, 0.0, pw.data()};
            // The weights this iteration fills with, and the values a
            // singular fit leaves from its sample on.
            std::vector<double> w(c.n, 1.0), before(c.n + 1, sentinel);
            if (iterations == 2) {
                settings first = s;
                first.max_iter = 1;
                const result r1 = run_stable(y, first);
                if (r1.code != QUARNEL_LOEXP_MAX_ITER) continue;  // singular from the start
                std::copy(r1.weights.begin(), r1.weights.begin() + c.n, w.begin());
                before = r1.fitted;
            }
            const one_by_one expected = quadratic_fits_one_by_one(y, w, c.bandwidth);
            int lowest_singular = c.n;
            for (int l = c.n - 1; l >= 0; --l)
                if (expected.singular[l]) lowest_singular = l;
            if (c.zero_count > 0 && iterations == 2) {
                ASSERT_GT(lowest_singular, 0);
                ASSERT_LT(lowest_singular, c.n);
                ++singular_cases;
            }
            const result r = run_stable(y, s);
            EXPECT_EQ(r.code,
                      lowest_singular < c.n ? QUARNEL_LOEXP_SINGULAR : QUARNEL_LOEXP_MAX_ITER);
            for (int l = 0; l < c.n; ++l) {
                const double want = l < lowest_singular ? expected.value[l] : before[l];
                EXPECT_EQ(std::memcmp(&r.fitted[l], &want, sizeof want), 0)
                    << "sample " << l << ": " << r.fitted[l] << " against " << want;
            }
            EXPECT_EQ(std::memcmp(&r.fitted[c.n], &sentinel, sizeof sentinel), 0);
        }
    EXPECT_EQ(singular_cases, 8);
}

// The quadratic fits in four lanes (AVX2) and in two give the same bits:
// every case runs both paths in this binary, through the iterations, with
// the group boundaries and the partial last group at every offset (n from 1
// up past two groups), the designed kernels and the exact tail, point
// weights of 0 and below 0, a singular stretch, a singular first iteration,
// and a stop in the middle of a pass of the first iteration or a later one.
// Each case runs as a plain call and as a host's (fitted holding nothing,
// *unfitted where the first iteration leaves no fit, the exact-fit maxima
// of the last reweighting), on a workspace that holds garbage, so that a
// first iteration that read its weights, or kept fitted values it must not,
// shows in the sums of squares or the outputs.
TEST(LoexpStable, FourLaneFitsGiveTheBitsOfTwoLanes) {
    if (!quarnel::four_lane_fits_available())
        GTEST_SKIP() << "this processor (or build) has no four-lane fits; nothing to compare";
    struct lanes_case {
        int n;
        double bandwidth;
        int weights;  // 0 none, 1 with zeros and negatives, 2 a long stretch of zeros
        int stop_at;  // the poll that stops the call, 0 for none
    };
    std::vector<lanes_case> cases;
    for (int n = 1; n <= 37; ++n) cases.push_back({n, 3.0, n % 3 == 0 ? 1 : 0, 0});
    const lanes_case more[] = {{1001, 10.0, 0, 0},    {1001, 10.0, 1, 0},  {2003, 300.0, 1, 0},
                               {4099, 12000.0, 0, 0}, {1500, 1.0, 2, 0},   {1503, 0.0, 0, 0},
                               {3000, 0.2, 0, 0},     {20000, 30.0, 0, 8}, {20000, 30.0, 1, 15},
                               {20000, 30.0, 0, 7},   {20000, 30.0, 1, 7}};
    cases.insert(cases.end(), std::begin(more), std::end(more));
    // The polls and the sums of squares of the iterations, bit for bit.
    struct stop_after {
        int calls, stop_at;
        std::vector<double> sums;
        bool stop(int) { return ++calls == stop_at; }
        void phase(quarnel::smoother_phase) const {}
        void record(int done, double sum, double previous_sum) {
            sums.insert(sums.end(), {static_cast<double>(done), sum, previous_sum});
        }
    };
    double unfitted;
    const std::uint64_t payload = 0x7ff00000000007a2ull;
    std::memcpy(&unfitted, &payload, sizeof unfitted);
    std::map<int, int> codes;
    int first_iteration_endings = 0;  // host calls that end in their first iteration
    for (const auto& c : cases)
        for (int host = 0; host < 2; ++host) {
            SCOPED_TRACE("n " + std::to_string(c.n) + " bandwidth " +
                         std::to_string(c.bandwidth) + " weights " + std::to_string(c.weights) +
                         " stop " + std::to_string(c.stop_at) + " host " + std::to_string(host));
            const std::vector<double> y = test_series(c.n);
            std::vector<double> pw(c.n, 1.0);
            for (int j = 0; j < c.n; ++j) {
                if (c.weights == 1) pw[j] = j % 7 == 3 ? 0.0 : j % 11 == 5 ? -0.5 : 1.0 + 0.01 * j;
                if (c.weights == 2 && j >= 400 && j < 1300) pw[j] = 0.0;
            }
            quarnel::stable_settings s;
            ASSERT_EQ(quarnel::check_stable_call(c.n, 2, c.bandwidth, 0.3, 4.685, 0.0, 4,
                                                 quarnel::stable_layout(c.bandwidth, c.n), &s),
                      -1);
            result r[2];
            std::vector<double> sums[2];
            quarnel::exact_maxima maxima[2];
            for (int four = 0; four < 2; ++four) {
                std::vector<double> workspace(quarnel::stable_workspace_doubles(s), sentinel);
                r[four].fitted.assign(c.n + 1, sentinel);
                r[four].weights.assign(c.n + 1, sentinel);
                maxima[four].y = 1.5;
                quarnel::smoother_call call = {
                    s.n,
                    y.data(),
                    c.weights ? pw.data() : nullptr,
                    s.degree,
                    s.asymmetry,
                    s.robust_constant,
                    s.tolerance,
                    s.max_iter,
                    r[four].fitted.data(),
                    r[four].weights.data(),
                    s.kernel.coefficients,
                    s.kernel.differences,
                    s.rows,
                    s.blocks,
                    workspace.data(),
                    s.kernel.exact_tail ? &s.kernel.tail[0][0] : nullptr,
                    four == 1,
                    host ? &unfitted : nullptr,
                    host ? &maxima[four] : nullptr};
                stop_after monitor = {0, c.stop_at, {}};
                r[four].code = quarnel::run_iterations(call, quarnel::stable_geometry(), monitor);
                sums[four] = monitor.sums;
            }
            EXPECT_EQ(r[1].code, r[0].code);
            ++codes[r[0].code];
            if (host && r[0].code != QUARNEL_LOEXP_MAX_ITER && sums[0].empty())
                ++first_iteration_endings;
            EXPECT_TRUE(same_bits(r[1].fitted, r[0].fitted));
            EXPECT_TRUE(same_bits(r[1].weights, r[0].weights));
            EXPECT_TRUE(same_bits(sums[1], sums[0]));
            EXPECT_EQ(maxima[1].not_finite, maxima[0].not_finite);
            EXPECT_EQ(maxima[1].used, maxima[0].used);
            for (const auto field : {&quarnel::exact_maxima::y, &quarnel::exact_maxima::residual,
                                     &quarnel::exact_maxima::weight, &quarnel::exact_maxima::term})
                EXPECT_EQ(std::memcmp(&(maxima[1].*field), &(maxima[0].*field), sizeof(double)),
                          0);
        }
    // The table reaches every ending of the fits: all iterations made, a
    // singular fit, and a stop; and a host's call that ends within its
    // first iteration (a singular fit, stops in each of its passes).
    EXPECT_GT(codes[QUARNEL_LOEXP_MAX_ITER], 0);
    EXPECT_GT(codes[QUARNEL_LOEXP_SINGULAR], 0);
    EXPECT_EQ(codes[QUARNEL_LOEXP_INTERRUPTED], 8);
    EXPECT_GE(first_iteration_endings, 3);
}

// Above the table the kernel keeps widening: its standard deviation is
// 1.000 to 1.031 times rint(bandwidth), and it sums to 1, with the trailing
// rows up to a bandwidth of 10000 and with the exact tail above it.
TEST(LoexpStable, WideKernelsHaveTheirWidth) {
    for (double bandwidth : {283.6, 300.0, 1000.0, 5000.0, 10000.0, 10000.5, 30000.0}) {
        SCOPED_TRACE("bandwidth " + std::to_string(bandwidth));
        const quarnel::kernel_filter kernel = quarnel::stable_kernel(bandwidth, 2);
        EXPECT_TRUE(kernel.differences);
        EXPECT_EQ(kernel.exact_tail, bandwidth > 10000.0);
        // An impulse at sample 0, before which the leading rows stand for
        // endless zeros, gives the kernel's half from its centre on; the
        // series is long enough that the tail (e^-(1.5 m / bandwidth) at m
        // samples) plays no part.
        const int n = static_cast<int>(25 * bandwidth) + 1;
        const int rows = static_cast<int>(quarnel::stable_buffer_rows(n, bandwidth));
        std::vector<double> buffer(8 * static_cast<std::size_t>(rows), 0.0);
        buffer[8 * 3] = 1.0;
        quarnel::smooth_moment_buffer(buffer.data(), rows, n, kernel);
        double s0 = buffer[8 * 3], s2 = 0.0;
        for (int m = 1; m < n; ++m) {
            const double k = buffer[8 * (3 + static_cast<std::size_t>(m))];
            s0 += 2.0 * k;
            s2 += 2.0 * (k * m * static_cast<double>(m));
        }
        const double sd = std::sqrt(s2 / s0) / std::nearbyint(bandwidth);
        EXPECT_GE(sd, 1.000);
        EXPECT_LE(sd, 1.031);
        EXPECT_NEAR(s0, 1.0, 1e-12);
    }
    // The table's last row up to 283.5, in the direct form for degree 0; the
    // design above.
    const quarnel::kernel_filter last = quarnel::stable_kernel(283.5, 0);
    EXPECT_FALSE(last.differences);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(last.coefficients[i], quarnel::filter_coefficients[283][i]);
    EXPECT_TRUE(quarnel::stable_kernel(283.5, 1).differences);
    EXPECT_TRUE(quarnel::stable_kernel(std::nextafter(283.5, 300.0), 0).differences);
}

// Counts the polls and asks to stop at a chosen one.
struct poll_log {
    int calls = 0, stop_at = -1, last_done = -1, last_total = -1;
    bool done_decreased = false;
};

int logging_poll(void* context, int done, int total) {
    poll_log* log = static_cast<poll_log*>(context);
    if (done < log->last_done) log->done_decreased = true;
    log->last_done = done;
    log->last_total = total;
    return ++log->calls == log->stop_at ? 1 : 0;
}

TEST(LoexpStable, PollIsAskedAndStopsTheCall) {
    const int n = 20000;
    const std::vector<double> y = test_series(n);
    poll_log counting;
    settings s{2, 30.0, 0.2, 6, 0.0};  // tolerance 0: all six iterations
    s.poll = logging_poll;
    s.poll_context = &counting;
    const result full = run_stable(y, s);
    ASSERT_EQ(full.code, QUARNEL_LOEXP_MAX_ITER);
    // Before every iteration, and at least every 4096 + block rows within
    // one: two passes over n + 243 rows.
    EXPECT_GE(counting.calls, 6 * (1 + 2 * (n / (4096 + 60))));
    // Within the long blocks of a wide kernel too: one iteration over the
    // 2003 + 40000 rows of bandwidth 5000.
    poll_log wide;
    settings w{1, 5000.0, 0.2, 1, 0.0};
    w.poll = logging_poll;
    w.poll_context = &wide;
    const std::vector<double> short_series = test_series(2000);
    ASSERT_EQ(run_stable(short_series, w).code, QUARNEL_LOEXP_MAX_ITER);
    EXPECT_GE(wide.calls, 1 + 2 * (42003 / 4096));
    EXPECT_FALSE(counting.done_decreased);
    EXPECT_EQ(counting.last_done, 5);
    EXPECT_EQ(counting.last_total, 6);

    // A stop at each of the polls: what the iterations completed before it
    // left, exactly; here the third iteration's polls.
    const settings plain{2, 30.0, 0.2, 6, 0.0};
    const int per_iteration = counting.calls / 6;
    for (int stop_at = 2 * per_iteration + 1; stop_at <= 3 * per_iteration; ++stop_at) {
        SCOPED_TRACE("stop at poll " + std::to_string(stop_at));
        poll_log stopping;
        stopping.stop_at = stop_at;
        settings t = s;
        t.poll_context = &stopping;
        const result stopped = run_stable(y, t);
        EXPECT_EQ(stopped.code, QUARNEL_LOEXP_INTERRUPTED);
        EXPECT_EQ(stopping.calls, stop_at);
        settings two = plain;
        two.max_iter = 2;
        const result after_two = run_stable(y, two);
        EXPECT_TRUE(same_bits(stopped.fitted, after_two.fitted));
        EXPECT_TRUE(same_bits(stopped.weights, after_two.weights));
        EXPECT_TRUE(same_bits(stopped.convergence, after_two.convergence));
    }
    // A stop before the first iteration writes nothing but the record.
    poll_log first;
    first.stop_at = 1;
    settings u = s;
    u.poll_context = &first;
    const result none = run_stable(y, u);
    EXPECT_EQ(none.code, QUARNEL_LOEXP_INTERRUPTED);
    EXPECT_TRUE(untouched(none.fitted));
    EXPECT_TRUE(untouched(none.weights));
    EXPECT_EQ(none.convergence[0], 0.0);
}

// The record: iterations, the last sum, the signed changes, newest first,
// NaN where there are none; the converging change is below the tolerance.
TEST(LoexpStable, ConvergenceRecord) {
    const std::vector<double> y = test_series(400);
    const result conv = run_stable(y, {2, 8.0, 0.5, 60, 1e-6});
    ASSERT_EQ(conv.code, QUARNEL_LOEXP_CONVERGED);
    const int iterations = static_cast<int>(conv.convergence[0]);
    ASSERT_GE(iterations, 2);
    EXPECT_LT(std::fabs(conv.convergence[2]), 1e-6);
    for (int i = 1; i < QUARNEL_LOEXP_CONVERGENCE_HISTORY; ++i) {
        if (i < iterations - 1) {
            EXPECT_GE(std::fabs(conv.convergence[2 + i]), 1e-6) << i;
        } else {
            EXPECT_TRUE(std::isnan(conv.convergence[2 + i])) << i;
        }
    }
    EXPECT_EQ(conv.convergence[stable_record_length], sentinel);

    // The record of a shorter call is the tail of the longer one's: the sums
    // and changes of the same iterations.
    const int cut = iterations - 1;
    const result shorter = run_stable(y, {2, 8.0, 0.5, cut, 1e-6});
    ASSERT_EQ(shorter.code, QUARNEL_LOEXP_MAX_ITER);
    EXPECT_EQ(shorter.convergence[0], cut);
    for (int i = 0; i + 1 < QUARNEL_LOEXP_CONVERGENCE_HISTORY; ++i)
        if (!std::isnan(shorter.convergence[2 + i])) {
            EXPECT_EQ(shorter.convergence[2 + i], conv.convergence[3 + i]) << i;
        }
    // The newest change is signed, from the last two sums.
    const double s_prev = shorter.convergence[1], s_last = conv.convergence[1];
    EXPECT_EQ(conv.convergence[2], (2.0 * (s_last - s_prev)) / std::fabs(s_prev + s_last));

    // No iteration: zero iterations, the rest NaN.
    const result none = run_stable(y, {2, 8.0, 0.5, 0});
    EXPECT_EQ(none.code, QUARNEL_LOEXP_MAX_ITER);
    EXPECT_EQ(none.convergence[0], 0.0);
    for (int i = 1; i < stable_record_length; ++i) EXPECT_TRUE(std::isnan(none.convergence[i]));
}

TEST(LoexpStable, CodesThatWriteNothing) {
    const std::vector<double> y = test_series(50);
    struct code_case {
        const char* what;
        int n, degree;
        double bandwidth;
        int code;
    };
    const double widest = QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH;
    const code_case cases[] = {
        {"degree 3", 50, 3, 5, QUARNEL_LOEXP_BAD_DEGREE},
        {"negative count", -1, 2, 5, QUARNEL_LOEXP_BAD_ARGUMENT},
        {"negative bandwidth", 50, 2, -0.5, QUARNEL_LOEXP_BAD_ARGUMENT},
        {"bandwidth NaN", 50, 2, nan, QUARNEL_LOEXP_BAD_ARGUMENT},
        {"bandwidth above the widest", 50, 2, std::nextafter(widest, 2 * widest),
         QUARNEL_LOEXP_BAD_ARGUMENT},
        {"count at int limit", INT_MAX, 2, 0, QUARNEL_LOEXP_NO_MEMORY},
        {"workspace past int range", INT_MAX / 9, 2, widest, QUARNEL_LOEXP_NO_MEMORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> fitted(51, sentinel), weights(51, sentinel),
            convergence(stable_record_length, sentinel);
        EXPECT_EQ(
            stable_series(c.n, y.data(), nullptr, c.degree, c.bandwidth, 0.5, 4.685, 1e-6, 3,
                          fitted.data(), weights.data(), convergence.data(), nullptr, nullptr),
            c.code);
        EXPECT_TRUE(untouched(fitted));
        EXPECT_TRUE(untouched(weights));
        EXPECT_TRUE(untouched(convergence));
    }
    // The widest bandwidth itself is accepted.
    std::vector<double> fitted(50), convergence(stable_record_length);
    EXPECT_EQ(stable_series(50, y.data(), nullptr, 1, widest, 0.5, 4.685, 1e-6, 2, fitted.data(),
                            nullptr, convergence.data(), nullptr, nullptr),
              QUARNEL_LOEXP_MAX_ITER);
}

// Without a report, and with threads to spare for its one series, the
// entry writes the same bits.
TEST(LoexpStable, ReportAndThreadsLeaveTheSeriesBits) {
    const std::vector<double> y = test_series(120);
    std::vector<double> pw(120, 1.0);
    pw[7] = 0.0;
    settings s{1, 6.4, 0.3, 20, 1e-9, pw.data()};
    const result direct = run_stable(y, s);
    ASSERT_TRUE(direct.code == QUARNEL_LOEXP_CONVERGED || direct.code == QUARNEL_LOEXP_MAX_ITER);
    for (int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const quarnel_stable_settings settings = {1,  6.4,     0.3,     4.685,  1e-9,
                                                  20, threads, nullptr, nullptr};
        std::vector<double> fitted(121, sentinel), weights(121, sentinel);
        EXPECT_EQ(smooth_stable(&settings, 120, 1, y.data(), pw.data(), fitted.data(),
                                weights.data(), nullptr),
                  QUARNEL_LOEXP_CONVERGED);
        EXPECT_TRUE(same_bits(fitted, direct.fitted));
        EXPECT_TRUE(same_bits(weights, direct.weights));
    }
}

}  // namespace

namespace {

// A host's call: fitted holding nothing (garbage), with *unfitted for the
// samples left without a fit, and the maxima of the exact-fit test.
struct host_result {
    result r;
    quarnel::exact_maxima maxima;
};

host_result run_for_host(const std::vector<double>& y, const settings& s, const double* unfitted,
                         bool measure) {
    const int n = static_cast<int>(y.size());
    host_result h;
    h.r.fitted.assign(n + 1, sentinel);
    h.r.weights.assign(n + 1, sentinel);
    h.r.convergence.assign(stable_record_length + 1, sentinel);
    h.maxima.y = 0.0;
    for (double v : y) h.maxima.y = std::fmax(h.maxima.y, std::fabs(v));
    const quarnel::stable_host host = {unfitted, measure ? &h.maxima : nullptr, true};
    quarnel_stable_report report;
    report.status = stable_report_unwritten;
    h.r.code = quarnel::stable_series_with_blocks(
        n, y.data(), s.point_weights, s.degree, s.bandwidth, s.asymmetry, 4.685, s.tolerance,
        s.max_iter, h.r.fitted.data(), h.r.weights.data(), &report, s.poll, s.poll_context,
        quarnel::stable_layout(s.bandwidth, n), &host);
    if (report.status != stable_report_unwritten) {
        EXPECT_EQ(report.status, h.r.code);
        stable_record_of(report, h.r.convergence.data());
    }
    return h;
}

// The same call on fitted values that start as *unfitted, as a host that
// fills them first makes it.
result run_prefilled(const std::vector<double>& y, const settings& s, double unfitted) {
    const int n = static_cast<int>(y.size());
    result r;
    r.fitted.assign(n + 1, sentinel);
    std::fill(r.fitted.begin(), r.fitted.begin() + n, unfitted);
    r.weights.assign(n + 1, sentinel);
    r.convergence.assign(stable_record_length + 1, sentinel);
    r.code = stable_series(n, y.data(), s.point_weights, s.degree, s.bandwidth, s.asymmetry, 4.685,
                           s.tolerance, s.max_iter, r.fitted.data(), r.weights.data(),
                           r.convergence.data(), s.poll, s.poll_context);
    return r;
}

// A first iteration that does not read the caller's fitted values writes
// exactly what one that starts from *unfitted leaves, on every way a call
// ends: at max_iter, converged, at a singular fit in the first iteration
// or a later one, stopped before it, within it or after it. A NaN with a
// payload (R's NA) shows that the value itself is written. And a call that
// ends at max_iter gathers the exact-fit test's maxima of its outputs, whose
// verdict, where they give one, is is_exact_fit's.
TEST(LoexpStable, UnwrittenFittedValuesAndTheExactFitMaxima) {
    double unfitted;
    const std::uint64_t payload = 0x7ff00000000007a2ull;
    std::memcpy(&unfitted, &payload, sizeof unfitted);
    const std::vector<double> noisy = test_series(3000);
    // Long enough for polls within the passes (every 4096 rows).
    const std::vector<double> long_noisy = test_series(20000);
    std::vector<double> line(400), zeros(100, 0.0);
    for (int j = 0; j < 400; ++j) line[j] = 2.0 + j / 64.0;
    struct host_case {
        const char* name;
        const std::vector<double>* y;
        int degree;
        double bandwidth;
        int max_iter;
        double tolerance;
        int stop_at;  // the poll that says stop, 0 for none
        int code;
        double asymmetry = 0.3;
    };
    const std::vector<host_case> cases = {
        {"one iteration, degree 0", &noisy, 0, 20.0, 1, 0.0, 0, QUARNEL_LOEXP_MAX_ITER},
        {"one iteration, degree 1", &noisy, 1, 20.0, 1, 0.0, 0, QUARNEL_LOEXP_MAX_ITER},
        {"one iteration, degree 2", &noisy, 2, 20.0, 1, 0.0, 0, QUARNEL_LOEXP_MAX_ITER},
        {"three iterations, wide kernel", &noisy, 2, 400.0, 3, 0.0, 0, QUARNEL_LOEXP_MAX_ITER},
        {"an exact line", &line, 1, 10.0, 2, 0.0, 0, QUARNEL_LOEXP_MAX_ITER},
        {"converged", &noisy, 1, 20.0, 60, 1e-3, 0, QUARNEL_LOEXP_CONVERGED},
        {"singular first iteration", &noisy, 2, 0.2, 3, 0.0, 0, QUARNEL_LOEXP_SINGULAR},
        {"singular second iteration", &zeros, 0, 5.0, 5, 0.0, 0, QUARNEL_LOEXP_SINGULAR, 0.5},
        {"stopped before the first", &noisy, 2, 20.0, 3, 0.0, 1, QUARNEL_LOEXP_INTERRUPTED},
        {"stopped in the first forward pass", &long_noisy, 1, 20.0, 3, 0.0, 2,
         QUARNEL_LOEXP_INTERRUPTED},
        {"stopped in the first backward pass", &long_noisy, 2, 20.0, 3, 0.0, 7,
         QUARNEL_LOEXP_INTERRUPTED},
        {"stopped in the second", &long_noisy, 2, 20.0, 3, 0.0, 13, QUARNEL_LOEXP_INTERRUPTED},
    };
    int verdicts[2] = {0, 0};
    for (const host_case& c : cases) {
        SCOPED_TRACE(c.name);
        poll_log polls[2];
        settings s{c.degree, c.bandwidth, c.asymmetry, c.max_iter, c.tolerance};
        s.poll = logging_poll;
        polls[0].stop_at = polls[1].stop_at = c.stop_at;
        s.poll_context = &polls[0];
        const result expected = run_prefilled(*c.y, s, unfitted);
        s.poll_context = &polls[1];
        const host_result got = run_for_host(*c.y, s, &unfitted, true);
        ASSERT_EQ(expected.code, c.code);
        EXPECT_EQ(got.r.code, c.code);
        EXPECT_TRUE(same_bits(got.r.fitted, expected.fitted));
        EXPECT_TRUE(same_bits(got.r.weights, expected.weights));
        EXPECT_TRUE(same_bits(got.r.convergence, expected.convergence));
        if (c.code != QUARNEL_LOEXP_MAX_ITER) continue;
        // The maxima by their definition, from the outputs.
        const std::vector<double>& y = *c.y;
        quarnel::exact_maxima m;
        for (std::size_t l = 0; l < y.size(); ++l) {
            const double e = y[l] - got.r.fitted[l], w = got.r.weights[l];
            m.not_finite = m.not_finite || !std::isfinite(e);
            m.residual = std::fmax(m.residual, std::fabs(e));
            if (w > 0.0) {
                ++m.used;
                m.weight = std::fmax(m.weight, w);
                m.term = std::fmax(m.term, w * (e * e));
            }
        }
        EXPECT_EQ(got.maxima.not_finite, m.not_finite);
        EXPECT_EQ(got.maxima.residual, m.residual);
        EXPECT_EQ(got.maxima.weight, m.weight);
        EXPECT_EQ(got.maxima.term, m.term);
        EXPECT_EQ(got.maxima.used, m.used);
        const bool exact = quarnel::is_exact_fit(static_cast<std::int64_t>(y.size()), y.data(),
                                                 got.r.fitted.data(), got.r.weights.data());
        const int verdict = quarnel::exact_verdict(got.maxima);
        ASSERT_GE(verdict, 0);
        EXPECT_EQ(verdict == 1, exact);
        ++verdicts[verdict];
    }
    EXPECT_GT(verdicts[0], 0);
    EXPECT_GT(verdicts[1], 0);
}

}  // namespace

namespace {

// A host that has checked its samples is spared only their check: point
// weights that are not finite are refused as ever, with nothing written.
TEST(LoexpStable, AHostsCheckedSamplesLeaveThePointWeightsChecked) {
    const std::vector<double> y = test_series(500);
    const double bad_values[] = {nan, HUGE_VAL, -HUGE_VAL};
    for (double bad : bad_values) {
        std::vector<double> point_weights(500, 1.0);
        point_weights[321] = bad;
        settings s{1, 10.0};
        s.point_weights = point_weights.data();
        const double unfitted = -1.0;
        const host_result got = run_for_host(y, s, &unfitted, true);
        EXPECT_EQ(got.r.code, QUARNEL_LOEXP_NOT_FINITE);
        EXPECT_TRUE(untouched(got.r.fitted));
        EXPECT_TRUE(untouched(got.r.weights));
        // The report of no iteration, as smooth_stable writes it.
        const result plain = run_prefilled(y, s, unfitted);
        EXPECT_EQ(plain.code, QUARNEL_LOEXP_NOT_FINITE);
        EXPECT_TRUE(same_bits(got.r.convergence, plain.convergence));
        EXPECT_EQ(got.r.convergence[0], 0.0);
    }
}

}  // namespace
