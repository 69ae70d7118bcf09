// The smoother's recursive kernel: the stored coefficient rows (gain, signs,
// poles, kernel widths and shape), the row lookup and buffer size, and the
// forward-backward passes, against a one-channel transcription of the
// recursion and on the impulse and constant series.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "smooth/smooth.h"

namespace quarnel {
namespace {

constexpr int w = moment_channels;

// One channel as its own array of `rows` values, the first three zero: the
// trailing rows zeroed, then the forward and the backward pass, each step
// B x - a1 y1 - a2 y2 - a3 y3 with every product rounded before it is
// subtracted, in that order.
void smooth_column(std::vector<double>& y, int n_points, const double* c) {
    const int rows = static_cast<int>(y.size());
    for (int r = n_points + 3; r < rows; ++r) y[r] = 0.0;
    for (int r = 3; r < rows; ++r) {
        double v = c[0] * y[r];
        v = v - c[1] * y[r - 1];
        v = v - c[2] * y[r - 2];
        v = v - c[3] * y[r - 3];
        y[r] = v;
    }
    for (int r = rows - 4; r >= 3; --r) {
        double v = c[0] * y[r];
        v = v - c[1] * y[r + 1];
        v = v - c[2] * y[r + 2];
        v = v - c[3] * y[r + 3];
        y[r] = v;
    }
}

// K(-half) .. K(half), the forward-backward kernel of a row, at index half +
// m: the response to a unit sample in the middle of 2 half + 1 samples.
std::vector<double> kernel_of(const double* c, int half) {
    std::vector<double> y(3 + 2 * half + 1, 0.0);
    y[3 + half] = 1.0;
    smooth_column(y, 2 * half + 1, c);
    return std::vector<double>(y.begin() + 3, y.end());
}

// Half width of a kernel long enough that its tails are below 1e-30 of its
// centre: every row has i ln(1/|pole|) > 0.79, so 50 i + 100 samples are
// more than 39 decay lengths.
int kernel_half_width(int row) {
    return 50 * row + 100;
}

// Roots of z^3 + a1 z^2 + a2 z + a3 by Durand-Kerner iteration; the caller
// checks them against the coefficients.
std::array<std::complex<double>, 3> roots_of(const double* c) {
    std::array<std::complex<double>, 3> z = {1.0, {0.4, 0.9}, {-0.65, 0.72}};
    for (int iteration = 0; iteration < 1000; ++iteration) {
        std::array<std::complex<double>, 3> next;
        for (int k = 0; k < 3; ++k) {
            const std::complex<double> value = ((z[k] + c[1]) * z[k] + c[2]) * z[k] + c[3];
            std::complex<double> spread = 1.0;
            for (int j = 0; j < 3; ++j)
                if (j != k) spread *= z[k] - z[j];
            next[k] = z[k] - value / spread;
        }
        z = next;
    }
    return z;
}

// Sample moments of a kernel centred at index half.
struct kernel_shape {
    double sum, sd, excess_kurtosis;
};

kernel_shape shape_of(const std::vector<double>& k, int half) {
    double s0 = 0, s2 = 0, s4 = 0;
    for (int m = -half; m <= half; ++m) {
        const double dm = m;
        s0 += k[half + m];
        s2 += k[half + m] * dm * dm;
        s4 += k[half + m] * dm * dm * dm * dm;
    }
    const double variance = s2 / s0;
    return {s0, std::sqrt(variance), s4 / s0 / (variance * variance) - 3.0};
}

// A buffer of G rows with the leading rows zero, channel ch of data row 3 + j
// from fill(j, ch), trailing rows and `guard` doubles past the end holding
// values that must not survive or be touched.
constexpr double garbage = 7.25;
constexpr double sentinel = -1234.5;
constexpr int guard = 16;

template <typename Fill>
std::vector<double> make_buffer(int rows, int n_points, Fill fill) {
    std::vector<double> buffer(static_cast<size_t>(rows) * w + guard, garbage);
    for (int i = 0; i < 3 * w && i < rows * w; ++i) buffer[i] = 0.0;
    for (int j = 0; j < n_points; ++j)
        for (int ch = 0; ch < w; ++ch) buffer[(3 + j) * w + ch] = fill(j, ch);
    for (int i = rows * w; i < rows * w + guard; ++i) buffer[i] = sentinel;
    return buffer;
}

void expect_guard_untouched(const std::vector<double>& buffer, int rows) {
    for (int i = rows * w; i < rows * w + guard; ++i) EXPECT_EQ(buffer[i], sentinel) << i;
}

double channel(const std::vector<double>& buffer, int row, int ch) {
    return buffer[row * w + ch];
}

// --- The stored table --------------------------------------------------------

TEST(FilterTable, RowZeroIsTheIdentity) {
    EXPECT_EQ(filter_coefficients[0][0], 1.0);
    EXPECT_EQ(filter_coefficients[0][1], 0.0);
    EXPECT_EQ(filter_coefficients[0][2], 0.0);
    EXPECT_EQ(filter_coefficients[0][3], 0.0);
}

TEST(FilterTable, UnitGainAndSignPattern) {
    for (int i = 0; i < filter_table_rows; ++i) {
        const double* c = filter_coefficients[i];
        // B is kept to 13 significant digits and the a's to 12 decimal
        // places, from a design that was not rounded: 1.4e-12 covers both.
        EXPECT_LE(std::fabs(c[0] - (((1.0 + c[1]) + c[2]) + c[3])), 1.4e-12) << "row " << i;
        if (i == 0) continue;
        EXPECT_GT(c[0], 0.0) << "row " << i;
        EXPECT_LT(c[1], 0.0) << "row " << i;
        EXPECT_GT(c[2], 0.0) << "row " << i;
        EXPECT_LT(c[3], 0.0) << "row " << i;
    }
}

TEST(FilterTable, PolesInsideTheUnitCircleInTheirPattern) {
    double largest = 0.0;
    int largest_row = 0;
    for (int i = 1; i < filter_table_rows; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const double* c = filter_coefficients[i];
        auto z = roots_of(c);
        // The roots reproduce the coefficients. The pole cluster of the wide
        // rows makes roots sensitive to rounding: a relative 1e-16 in the
        // coefficients moves them by up to about 1e-16 * 8 / |A'(z)|, some
        // 5e-11 for row 283, so 1e-9 here and for the real root's imaginary
        // part, far inside the 5.5e-3 margin to the unit circle.
        EXPECT_NEAR((-(z[0] + z[1] + z[2])).real(), c[1], 1e-9);
        EXPECT_NEAR((z[0] * z[1] + z[0] * z[2] + z[1] * z[2]).real(), c[2], 1e-9);
        EXPECT_NEAR((-(z[0] * z[1] * z[2])).real(), c[3], 1e-9);
        for (const auto& root : z) {
            EXPECT_LT(std::abs(root), 1.0);
            if (std::abs(root) > largest) largest = std::abs(root), largest_row = i;
        }
        // One real root and a conjugate pair above and below the axis.
        std::sort(z.begin(), z.end(), [](auto a, auto b) { return a.imag() < b.imag(); });
        EXPECT_LT(z[0].imag(), -1e-3);
        EXPECT_NEAR(z[1].imag(), 0.0, 1e-9);
        EXPECT_GT(z[2].imag(), 1e-3);
        EXPECT_NEAR(z[0].real(), z[2].real(), 1e-9);
        EXPECT_NEAR(z[0].imag(), -z[2].imag(), 1e-9);
        const double rho = z[1].real();
        const double decay = std::log(1.0 / rho);
        EXPECT_GT(rho, 0.0);
        EXPECT_NEAR(std::log(std::abs(z[2])) / std::log(rho), 1.0, 0.01);
        if (i >= 2) {
            EXPECT_GE(i * decay, 1.45);
            EXPECT_LE(i * decay, 1.71);
            EXPECT_GE(std::arg(z[2]) / decay, 0.69);
            EXPECT_LE(std::arg(z[2]) / decay, 0.87);
        }
    }
    EXPECT_EQ(largest_row, 283);
    EXPECT_NEAR(largest, 0.99447, 5e-6);
}

// Every row's forward-backward kernel, from the stored recursion over a long
// zero-padded series. The widths and lobes are the stated properties; the
// tolerances on them are the rounding of the stated figures.
TEST(FilterTable, KernelWidthsAndShape) {
    double previous_sd = -1.0;
    for (int i = 1; i < filter_table_rows; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const int half = kernel_half_width(i);
        const std::vector<double> k = kernel_of(filter_coefficients[i], half);
        const double centre = k[half];
        const kernel_shape shape = shape_of(k, half);

        for (int m = 1; m <= half; ++m) {
            // The two passes round differently on either side of the centre;
            // the recursion amplifies that as the poles near 1, up to 7e-11
            // of the centre in the widest rows.
            ASSERT_NEAR(k[half + m], k[half - m], 1e-9 * centre) << "m " << m;
            ASSERT_GT(k[half + m], -1e-8 * centre) << "m " << m;
        }
        if (i == 1) {
            EXPECT_NEAR(shape.sd, 1.401, 5e-4);
        } else {
            EXPECT_GE(shape.sd, 1.000 * i);
            EXPECT_LE(shape.sd, 1.031 * i);
        }
        EXPECT_GT(shape.sd, previous_sd);
        previous_sd = shape.sd;

        // The first side lobe: the first local maximum after the first local
        // minimum, about 5 i samples out.
        int m = 0;
        while (m < half && k[half + m + 1] <= k[half + m]) ++m;
        while (m < half && k[half + m + 1] >= k[half + m]) ++m;
        const double lobe = std::fabs(k[half + m]) / centre;
        if (i == 1) {
            EXPECT_NEAR(lobe, 0.012, 5e-4);
        } else {
            EXPECT_LT(lobe, 0.0008);
            EXPECT_GE(m, 4.8 * i);
            EXPECT_LE(m, 5.5 * i);
        }

        // Peak and tails against a normal density of the same width.
        const double normal_centre = 1.0 / (std::sqrt(2.0 * std::acos(-1.0)) * shape.sd);
        const double centre_excess = centre / shape.sum / normal_centre - 1.0;
        if (i == 1) {
            EXPECT_NEAR(centre_excess, 0.29, 0.005);
            EXPECT_NEAR(shape.excess_kurtosis, 6.7, 0.05);
        } else {
            EXPECT_GE(centre_excess, 0.057);
            EXPECT_LE(centre_excess, 0.088);
            EXPECT_GE(shape.excess_kurtosis, 0.40);
            EXPECT_LE(shape.excess_kurtosis, 0.85);
        }
    }
}

// --- Buffer size and row lookup ----------------------------------------------

TEST(MomentBuffer, RowSelectionAndTrailingRows) {
    struct lookup_case {
        double bandwidth;
        int row, trailing;
    };
    const lookup_case cases[] = {
        {0.0, 0, 0},    {0.1, 0, 0},        {0.5, 0, 4},        {0.51, 1, 4},
        {1.3, 1, 10},   {1.5, 2, 12},       {2.5, 2, 20},       {3.5, 4, 28},
        {10.0, 10, 80}, {282.5, 282, 2260}, {283.5, 283, 2268}, {10000.0, 283, 80000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter_row(c.bandwidth), c.row) << c.bandwidth;
        for (int n_points : {0, 1, 400}) {
            EXPECT_EQ(moment_buffer_rows(n_points, c.bandwidth), n_points + 3 + c.trailing)
                << c.bandwidth << " " << n_points;
            EXPECT_EQ(moment_buffer_rows_wide(n_points, c.bandwidth), n_points + 3 + c.trailing);
        }
    }
    // A row count past the int range comes back whole for the caller to refuse.
    EXPECT_EQ(moment_buffer_rows_wide(10, 1.0e9), INT64_C(8000000013));
}

TEST(MomentBuffer, AnyBandwidthSelectsARow) {
    const double inf = std::numeric_limits<double>::infinity();
    const double below_zero[] = {-0.3, -0.5, -0.7, -1.0, -283.0, -1e300, -inf, std::nan("")};
    for (double b : below_zero) EXPECT_EQ(filter_row(b), 0) << b;
    const double past_the_end[] = {283.49, 284.0, 1e9, 1e300, inf};
    for (double b : past_the_end) EXPECT_EQ(filter_row(b), 283) << b;
    EXPECT_EQ(filter_row(std::nextafter(0.5, 1.0)), 1);
    EXPECT_EQ(filter_row(std::nextafter(1.5, 0.0)), 1);
}

// --- The passes --------------------------------------------------------------

// Every channel of smooth_moment_buffer is the one-channel recursion of that
// channel, bit for bit, with garbage in the trailing rows beforehand and
// nothing touched past row G - 1; the small row counts run one pass or none.
TEST(SmoothMomentBuffer, EachChannelIsTheRecursionOfThatChannel) {
    struct pass_case {
        int row, n_points, rows;
    };
    const pass_case cases[] = {
        {1, 0, 3},   {1, 1, 4},       {1, 2, 6},         {1, 3, 7},      {2, 4, 7},
        {1, 30, 37}, {2, 50, 65},     {3, 50, 77},       {10, 120, 203}, {57, 300, 759},
        {0, 40, 47}, {283, 50, 2321}, {100, 2000, 2803},
    };
    const unsigned seed = 20260517;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-2.0, 5.0);
    for (const auto& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " row " + std::to_string(c.row) +
                     " n_points " + std::to_string(c.n_points));
        const double* coefficients = filter_coefficients[c.row];
        std::vector<double> buffer =
            make_buffer(c.rows, c.n_points, [&](int, int) { return value(rng); });
        std::vector<std::vector<double>> columns(w, std::vector<double>(c.rows));
        for (int ch = 0; ch < w; ++ch)
            for (int r = 0; r < c.rows; ++r) columns[ch][r] = channel(buffer, r, ch);

        smooth_moment_buffer(buffer.data(), c.rows, c.n_points, coefficients);
        for (int ch = 0; ch < w; ++ch) {
            smooth_column(columns[ch], c.n_points, coefficients);
            for (int r = 0; r < c.rows; ++r)
                ASSERT_EQ(channel(buffer, r, ch), columns[ch][r]) << "row " << r << " ch " << ch;
        }
        expect_guard_untouched(buffer, c.rows);
    }
}

TEST(SmoothMomentBuffer, IdentityRowLeavesDataRowsAsWritten) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> value(-1e3, 1e3);
    for (double bandwidth : {0.0, 0.1, 0.5}) {
        for (int n_points : {0, 1, 3, 4, 25}) {
            const int rows = moment_buffer_rows(n_points, bandwidth);
            const std::vector<double> before =
                make_buffer(rows, n_points, [&](int, int) { return value(rng); });
            std::vector<double> buffer = before;
            smooth_moment_buffer(buffer.data(), rows, n_points,
                                 filter_coefficients[filter_row(bandwidth)]);
            for (int i = 0; i < (3 + n_points) * w; ++i)
                EXPECT_EQ(buffer[i], before[i]) << bandwidth << " " << n_points << " " << i;
            for (int i = (3 + n_points) * w; i < rows * w; ++i) EXPECT_EQ(buffer[i], 0.0);
            expect_guard_untouched(buffer, rows);
        }
    }
}

TEST(SmoothMomentBuffer, NoSamplesLeaveZeros) {
    for (double bandwidth : {0.1, 0.51, 2.5, 40.0}) {
        const int rows = moment_buffer_rows(0, bandwidth);
        std::vector<double> buffer = make_buffer(rows, 0, [](int, int) { return 0.0; });
        smooth_moment_buffer(buffer.data(), rows, 0, filter_coefficients[filter_row(bandwidth)]);
        for (int i = 0; i < rows * w; ++i) EXPECT_EQ(buffer[i], 0.0) << bandwidth << " " << i;
        expect_guard_untouched(buffer, rows);
    }
}

// Bandwidth 10 over 400 samples: row 10 with 80 trailing rows, far more than
// the kernel needs, so these are properties of the kernel itself.
TEST(SmoothMomentBuffer, ImpulseGivesTheKernel) {
    const int n_points = 400, spike = 200, ch_spike = 2;
    const int rows = moment_buffer_rows(n_points, 10.0);
    ASSERT_EQ(filter_row(10.0), 10);
    std::vector<double> buffer = make_buffer(
        rows, n_points, [&](int j, int ch) { return j == spike && ch == ch_spike ? 1.0 : 0.0; });
    smooth_moment_buffer(buffer.data(), rows, n_points, filter_coefficients[10]);

    auto k = [&](int j) { return channel(buffer, 3 + j, ch_spike); };
    double sum = 0, s2 = 0;
    for (int j = 0; j < n_points; ++j) {
        sum += k(j);
        s2 += k(j) * (j - spike) * static_cast<double>(j - spike);
        for (int ch = 0; ch < w; ++ch)
            if (ch != ch_spike) {
                EXPECT_EQ(channel(buffer, 3 + j, ch), 0.0);
            }
    }
    // Mirror images differ only by the rounding of the two passes, which run
    // in opposite directions from the spike: 1.5e-16 at most, measured.
    for (int m = 1; m < spike; ++m) EXPECT_NEAR(k(spike + m), k(spike - m), 1e-14 * k(spike)) << m;
    // The gain of the stored row, squared by the two passes, is 1 - 1.9e-10.
    EXPECT_NEAR(sum, 1.0, 1e-9);
    EXPECT_NEAR(std::sqrt(s2 / sum), 10.103, 5e-4);
    EXPECT_NEAR(k(spike), 0.0419716, 5e-8);
}

TEST(SmoothMomentBuffer, ConstantChannelsAndTheirEnds) {
    const int n_points = 400;
    const int rows = moment_buffer_rows(n_points, 10.0);
    std::vector<double> buffer = make_buffer(
        rows, n_points, [](int, int ch) { return ch == 0 ? 1.0 : (ch == 5 ? 3.0 : 0.0); });
    smooth_moment_buffer(buffer.data(), rows, n_points, filter_coefficients[10]);

    const double first = channel(buffer, 3, 0), last = channel(buffer, 3 + n_points - 1, 0);
    // Each end sees half the kernel and its centre: (1 + K(0)) / 2.
    EXPECT_NEAR(first, 0.520986, 5e-7);
    EXPECT_NEAR(last, 0.520986, 5e-7);
    // The left end is exact; the right end is cut after 80 trailing rows,
    // where the forward response has fallen far below 1e-9.
    EXPECT_NEAR(first, last, 1e-9);
    EXPECT_NEAR(channel(buffer, 3 + 200, 0), 1.0, 1e-9);
    for (int j = 0; j < n_points; ++j) {
        const double one = channel(buffer, 3 + j, 0), three = channel(buffer, 3 + j, 5);
        // The same recursion on three times the input: only rounding apart.
        EXPECT_NEAR(three, 3.0 * one, 1e-12 * (3.0 * one)) << j;
    }
}

TEST(SmoothMomentBuffer, LeadingRowsStayZeroOverRepeatedSmoothings) {
    const int n_points = 60;
    const double bandwidth = 3.2;
    const int rows = moment_buffer_rows(n_points, bandwidth);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    std::vector<double> buffer = make_buffer(rows, n_points, [&](int, int) { return value(rng); });
    for (int smoothing = 0; smoothing < 4; ++smoothing) {
        for (int j = 0; j < n_points; ++j)
            for (int ch = 0; ch < w; ++ch) buffer[(3 + j) * w + ch] = value(rng);
        smooth_moment_buffer(buffer.data(), rows, n_points, filter_coefficients[3]);
        for (int i = 0; i < 3 * w; ++i) ASSERT_EQ(buffer[i], 0.0) << smoothing << " " << i;
    }
    expect_guard_untouched(buffer, rows);
}

// A NaN or an infinity spreads through its own channel, even with the
// identity row (0 times infinity is NaN), and leaves the others as they would
// be without it.
TEST(SmoothMomentBuffer, NonFiniteValueStaysInItsChannel) {
    const double inf = std::numeric_limits<double>::infinity();
    const int n_points = 120, bad_sample = 50, bad_ch = 3;
    for (int row : {0, 1, 10}) {
        for (double bad : {std::nan(""), inf, -inf}) {
            SCOPED_TRACE("row " + std::to_string(row) + " value " + std::to_string(bad));
            const int rows = n_points + 3 + 8 * row;
            std::mt19937 rng(row);
            std::uniform_real_distribution<double> value(0.0, 1.0);
            std::vector<double> buffer = make_buffer(rows, n_points, [&](int j, int ch) {
                return j == bad_sample && ch == bad_ch ? bad : value(rng);
            });
            std::vector<std::vector<double>> columns(w, std::vector<double>(rows));
            for (int ch = 0; ch < w; ++ch)
                for (int r = 0; r < rows; ++r) columns[ch][r] = channel(buffer, r, ch);
            smooth_moment_buffer(buffer.data(), rows, n_points, filter_coefficients[row]);
            for (int ch = 0; ch < w; ++ch) {
                if (ch == bad_ch) {
                    for (int j = 0; j < n_points; ++j)
                        EXPECT_FALSE(std::isfinite(channel(buffer, 3 + j, ch))) << j;
                    continue;
                }
                smooth_column(columns[ch], n_points, filter_coefficients[row]);
                for (int r = 0; r < rows; ++r) {
                    ASSERT_TRUE(std::isfinite(channel(buffer, r, ch))) << r << " " << ch;
                    ASSERT_EQ(channel(buffer, r, ch), columns[ch][r]) << r << " " << ch;
                }
            }
        }
    }
}

// At the bandwidth equal to its index, every row's right end is cut short of
// the exact convolution by less than 1e-7 of the input: a unit sample at the
// last position against the full kernel.
TEST(SmoothMomentBuffer, RightEndIsCloseToTheFullConvolution) {
    for (int i = 2; i < filter_table_rows; ++i) {
        const int n_points = 4 * i;
        const int rows = moment_buffer_rows(n_points, static_cast<double>(i));
        ASSERT_EQ(filter_row(static_cast<double>(i)), i);
        std::vector<double> column(rows, 0.0);
        column[3 + n_points - 1] = 1.0;
        smooth_column(column, n_points, filter_coefficients[i]);
        const int half = kernel_half_width(i);
        const std::vector<double> k = kernel_of(filter_coefficients[i], half);
        double worst = 0.0;
        for (int j = 0; j < n_points; ++j)
            worst = std::fmax(worst, std::fabs(column[3 + j] - k[half + j - (n_points - 1)]));
        EXPECT_LT(worst, 1e-7) << "row " << i;
    }
}

// The backward pass that leaves its rows in a ring visits the rows that the
// in-place pass visits, bit for bit and in the same order, and leaves the
// buffer as the forward pass left it: in both forms, over one block and
// over blocks whose later starts take their three rows after from the ring,
// with trailing rows and with an exact tail, and with data rows above the
// recursion's first (G - 4 below the last data row).
TEST(BackwardPass, RingVisitsTheRowsOfTheInPlacePass) {
    struct ring_case {
        const char* name;
        double bandwidth;  // of stable_kernel, degree 2 (difference form) unless direct
        bool direct;       // the table's row of the bandwidth instead
        int n_points;
        int rows;  // 0: stable_buffer_rows
        block_layout blocks;
    };
    const ring_case cases[] = {
        {"direct, one block", 3.0, true, 40, 0, single_block},
        {"direct, blocks of 5", 3.0, true, 40, 0, {2, 5}},
        {"direct, blocks of 3", 10.0, true, 61, 0, {1, 3}},
        {"differences, blocks of 20", 10.0, false, 90, 0, {20, 20}},
        {"differences, blocks of 3", 2.0, false, 30, 0, {1, 3}},
        {"differences, exact tail", 12000.0, false, 70, 0, {16, 16}},
        {"direct, data rows above the first", 0.0, true, 9, 9 + 3, {1, 3}},
        {"differences, data rows above the first", 0.0, false, 9, 9 + 5, {2, 4}},
    };
    const unsigned seed = 20261225;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-2.0, 5.0);
    for (const ring_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
        const kernel_filter kernel =
            c.direct ? kernel_filter{{filter_coefficients[filter_row(c.bandwidth)][0],
                                      filter_coefficients[filter_row(c.bandwidth)][1],
                                      filter_coefficients[filter_row(c.bandwidth)][2],
                                      filter_coefficients[filter_row(c.bandwidth)][3]},
                                     false,
                                     false,
                                     {}}
                     : stable_kernel(c.bandwidth, 2);
        const double* tail = kernel.exact_tail ? &kernel.tail[0][0] : nullptr;
        const int rows =
            c.rows > 0 ? c.rows : static_cast<int>(stable_buffer_rows(c.n_points, c.bandwidth));
        std::vector<double> buffer =
            make_buffer(rows, c.n_points, [&](int, int) { return value(rng); });
        const auto fill = [&](std::int64_t j, std::int64_t, double* in) {
            const std::vector<double> row(buffer.begin() + (j + 3) * w,
                                          buffer.begin() + (j + 4) * w);
            std::copy(row.begin(), row.end(), in);
        };
        if (c.direct)
            forward_pass<false>(buffer.data(), rows, c.n_points, kernel.coefficients, c.blocks,
                                fill, never_stop(), tail);
        else
            forward_pass<true>(buffer.data(), rows, c.n_points, kernel.coefficients, c.blocks, fill,
                               never_stop(), tail);
        const std::vector<double> forward = buffer;

        // (sample, origin, whether the row is where the pass says, the
        // row's eight values) as each pass visits them: row 3 + l of the
        // buffer, or of the ring mod its rows.
        typedef std::vector<std::array<double, w + 3>> visits;
        const auto record = [](visits* v, const double* rows_at, int ring_rows) {
            return [=](std::int64_t l, std::int64_t origin, const double* row) {
                const std::int64_t r = ring_rows > 0 ? (l + 3) % ring_rows : l + 3;
                std::array<double, w + 3> entry;
                entry[0] = static_cast<double>(l);
                entry[1] = static_cast<double>(origin);
                entry[2] = row == rows_at + r * w;
                std::copy(row, row + w, entry.begin() + 3);
                v->push_back(entry);
            };
        };
        visits in_place, ring4, ring8;
        std::vector<double> in_place_buffer = forward, ring4_buffer = forward,
                            ring8_buffer = forward;
        double ring_of_4[4 * w], ring_of_8[8 * w];
        const auto in_place_visit = record(&in_place, in_place_buffer.data(), 0);
        const auto ring4_visit = record(&ring4, ring_of_4, 4);
        const auto ring8_visit = record(&ring8, ring_of_8, 8);
        if (c.direct) {
            backward_pass<false>(in_place_buffer.data(), rows, c.n_points, kernel.coefficients,
                                 c.blocks, in_place_visit, never_stop(), tail);
            backward_pass<false, 4>(ring4_buffer.data(), rows, c.n_points, kernel.coefficients,
                                    c.blocks, ring4_visit, never_stop(), tail, ring_of_4);
            backward_pass<false, 8>(ring8_buffer.data(), rows, c.n_points, kernel.coefficients,
                                    c.blocks, ring8_visit, never_stop(), tail, ring_of_8);
        } else {
            backward_pass<true>(in_place_buffer.data(), rows, c.n_points, kernel.coefficients,
                                c.blocks, in_place_visit, never_stop(), tail);
            backward_pass<true, 4>(ring4_buffer.data(), rows, c.n_points, kernel.coefficients,
                                   c.blocks, ring4_visit, never_stop(), tail, ring_of_4);
            backward_pass<true, 8>(ring8_buffer.data(), rows, c.n_points, kernel.coefficients,
                                   c.blocks, ring8_visit, never_stop(), tail, ring_of_8);
        }
        ASSERT_EQ(in_place.size(), static_cast<size_t>(c.n_points));
        for (size_t i = 0; i < in_place.size(); ++i) ASSERT_EQ(in_place[i][2], 1.0) << i;
        for (const visits* v : {&ring4, &ring8}) {
            ASSERT_EQ(v->size(), in_place.size());
            for (size_t i = 0; i < in_place.size(); ++i)
                for (int k = 0; k < w + 3; ++k)
                    ASSERT_EQ((*v)[i][k], in_place[i][k]) << "visit " << i << " entry " << k;
        }
        for (size_t i = 0; i < forward.size(); ++i) {
            ASSERT_EQ(ring4_buffer[i], forward[i]) << i;
            ASSERT_EQ(ring8_buffer[i], forward[i]) << i;
        }
    }
}

}  // namespace
}  // namespace quarnel
