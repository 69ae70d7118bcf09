// Every computation of the library against the plain second implementation
// in reference_model.cpp, on many random inputs and a table of argument
// edges. The two implementations follow the same operation-by-operation
// description, so every output double must agree to the bit (a NaN matches any
// NaN, see same_bits), and so must the result codes, the caller's arrays
// that are rewritten in place, and the simplex fit's progress lines.
//
// The seed is printed; set QUARNEL_REFERENCE_SEED to rerun with another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernels/kernels.h"
#include "quarnel.h"
#include "reference_model.h"
#include "simplex/simplex.h"
#include "smooth/smooth.h"

namespace {

using vec = std::vector<double>;
namespace ref = quarnel_reference;

const double inf = std::numeric_limits<double>::infinity();
const double nan_value = std::numeric_limits<double>::quiet_NaN();

// The environment is read at each call, so the constructor's seeding and its printed line use the
// same value. Without the variable the seed is 20240611. Text that does not start with a decimal
// number makes strtoull return 0, so the run then uses seed 0 and prints it.
std::uint64_t base_seed() {
    const char* text = std::getenv("QUARNEL_REFERENCE_SEED");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 20240611u;
}

// Uniform doubles from the raw 64-bit engine, so that a seed gives the same
// inputs with every standard library.
class random_source {
   public:
    // Each test passes its own stream number, so a change in how many draws one test makes leaves
    // the inputs of the others as they were. The factor keeps neighbouring seeds apart: seed 2
    // with stream 5 starts the engine at 2 * 1000003 + 5 = 2000011, which seed 1 would reach only
    // with stream 1000008. The arithmetic is unsigned and may wrap.
    explicit random_source(std::uint64_t stream) : engine_(base_seed() * 1000003u + stream) {
        std::printf("reference comparison seed %llu, stream %llu\n",
                    static_cast<unsigned long long>(base_seed()),
                    static_cast<unsigned long long>(stream));
    }
    // Keeps the top 53 of the 64 bits, as many as a double holds exactly, and scales them by
    // 2^-53. The result lies in [0, 1), so 0 can occur and 1 cannot.
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    int integer(int lo, int hi) {  // inclusive
        // Needs lo <= hi: with hi = lo - 1 the divisor would be 0. For integer(-3, 3) the
        // remainder modulo 7 is 0 to 6 and the result -3 to 3. Callers that draw an index below a
        // count therefore check first that the count is positive.
        return lo + static_cast<int>(engine_() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // Because uniform() stays below 1, p = 1 is true on each call and p = 0 on none. One draw is
    // used up either way.
    bool chance(double p) { return uniform() < p; }
    template <typename T>
    T pick(std::initializer_list<T> options) {
        // Options are equally likely by position, so repeating one raises its share: {1.0, 1.0,
        // 0.5, 2.0, 0.0} gives 1.0 in two draws of five. The list must not be empty, since
        // integer(0, -1) would divide by zero.
        return options.begin()[integer(0, static_cast<int>(options.size()) - 1)];
    }
    // Box-Muller transform of two uniform draws, using the cosine half only, so each call takes
    // exactly two values from the engine. Taking 1 - uniform() puts u in (0, 1], which keeps the
    // logarithm finite; uniform() itself can be 0.
    double normal() {
        const double u = 1.0 - uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

   private:
    std::mt19937_64 engine_;
};

// Equal bits, or two NaNs. Which NaN an operation on NaNs returns is not
// fixed by the source: the compiler may commute the operands of a product or
// a sum, and the sign of the result then follows the other operand (the
// model itself gives differently signed NaNs at -O0, -O1 and -O2). Zeros,
// infinities and every finite value must agree to the bit.
bool same_bits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string show(double v) {
    char text[64];
    // The hexadecimal form is exact, so two doubles that differ in the last bit print differently;
    // 17 significant digits also suffice to read the decimal form back to the same double.
    std::snprintf(text, sizeof text, "%a (%.17g)", v, v);
    return text;
}

// Equal sizes and equal bits, or the first entry that differs.
testing::AssertionResult same_array(const char* what, const vec& library, const vec& model) {
    // The loop below runs over the library's size and indexes both vectors, so unequal sizes have
    // to end here. An optional output that was not requested is an empty vector on both sides and
    // compares equal.
    if (library.size() != model.size())
        return testing::AssertionFailure()
               << what << ": sizes " << library.size() << " vs " << model.size();
    for (std::size_t i = 0; i < library.size(); ++i)
        if (!same_bits(library[i], model[i]))
            return testing::AssertionFailure()
                   << what << " differs first at [" << i << "]: library " << show(library[i])
                   << ", model " << show(model[i]);
    return testing::AssertionSuccess();
}

// Goes through same_array to get the same NaN rule and the same message format; the index in the
// message is then 0.
testing::AssertionResult same_value(const char* what, double library, double model) {
    return same_array(what, vec{library}, vec{model});
}

// An empty vector stands for an optional argument left out. Calling data() on an empty vector may
// return a pointer that is not null, so the null has to be passed explicitly.
double* data_or_null(vec& v) {
    return v.empty() ? nullptr : v.data();
}

// Recognisable contents for arrays that a call may or may not write.
vec sentinel(std::size_t count) {
    vec v(count);
    // Each entry has its own value, -1234.5, -1235.5 and so on, so a write to the wrong place or a
    // swap of two entries shows up as well as a write that should not have happened.
    for (std::size_t i = 0; i < count; ++i) v[i] = -1234.5 - static_cast<double>(i);
    return v;
}

// ---------------------------------------------------------------------------
// Weighted median.

// The defining rule: the first value, in ascending order, at which the
// running total of the weights exceeds the target; the largest value when
// none does. Exact when the weights are small integers.
double median_by_sorting(vec values, vec weights, double target) {
    // Sorts indices instead of values so that each weight stays with its value and the arguments
    // keep their order.
    std::vector<std::size_t> order(values.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    double running = 0.0;
    // The comparison is strict, so a total that only reaches the target moves on to the next
    // value. Values 3, 1, 2 with weights 1, 1, 2 and target 2 give running totals 1 at value 1 and
    // 3 at value 2, so the answer is 2. With target 4 no total exceeds it and the last line
    // returns 3. The list must hold at least one value.
    for (std::size_t i : order) {
        running += weights[i];
        if (running > target) return values[i];
    }
    return values[order.back()];
}

// Compares the returned median and also the order in which both arrays are left, since the
// selection rearranges values and weights in place. That ties the library to the model's exact
// sequence of swaps, not just to its answer. Half of the trials use whole weights, for which the
// sorted definition gives an independent third answer.
TEST(ReferenceComparison, WeightedMedianSelectsAndRearrangesAsTheModel) {
    random_source random(1);
    for (int trial = 0; trial < 4000; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const int count = random.chance(0.1) ? random.integer(1, 3) : random.integer(1, 40);
        const bool integer_weights = random.chance(0.5);
        const bool tied_values = random.chance(0.5);
        vec values(count), weights(count);
        for (int i = 0; i < count; ++i) {
            values[i] = tied_values ? random.integer(-3, 3) : random.uniform(-5.0, 5.0);
            if (random.chance(0.05)) values[i] = 0.0;
            if (random.chance(0.2))
                weights[i] = 0.0;
            else
                weights[i] = integer_weights ? random.integer(1, 4) : random.uniform(0.0, 3.0);
        }
        // With all weights 0 the total is 0 and the half-total target is 0 too, so no running
        // total exceeds it and the fallback to the largest value is exercised.
        if (random.chance(0.05)) weights.assign(count, 0.0);
        double total = 0.0;
        for (double w : weights) total += w;
        double target = 0.5 * total;
        // Six kinds in ten keep half the total, the ordinary median. The others put the target at
        // the total, beyond it, at 0, and at an arbitrary point between, so the selection also has
        // to end at the extremes of the list.
        const int target_kind = random.integer(0, 9);
        if (target_kind == 0) target = total;
        if (target_kind == 1) target = 2.0 * total + 1.0;
        if (target_kind == 2) target = 0.0;
        if (target_kind == 3) target = random.uniform(0.0, total);

        // Both functions rearrange what they are given, so each works on its own copy; the
        // originals stay intact for median_by_sorting.
        vec lib_values = values, lib_weights = weights;
        vec ref_values = values, ref_weights = weights;
        const double lib =
            quarnel::weighted_median(count, lib_values.data(), lib_weights.data(), total, target);
        const double model =
            ref::weighted_median(count, ref_values.data(), ref_weights.data(), total, target);
        ASSERT_TRUE(same_value("median", lib, model));
        ASSERT_TRUE(same_array("values after", lib_values, ref_values));
        ASSERT_TRUE(same_array("weights after", lib_weights, ref_weights));
        // Integer weights add up exactly, so the partitioning must give the
        // rule's value; this keeps the model honest as well.
        if (integer_weights && target_kind != 3) {
            // With whole weights the admitted kinds give targets that are whole or half numbers: a
            // total of 7 gives 3.5, 7, 15 or 0. Sums and differences of these and the weights are
            // exact. Kind 3 is left out because its target is an arbitrary fraction, for which a
            // partitioning that carries partial sums may round differently from a plain running
            // total.
            ASSERT_TRUE(same_value("rule", model, median_by_sorting(values, weights, target)));
        }
    }
    // An empty list: NaN (of any bits) from both.
    EXPECT_TRUE(std::isnan(quarnel::weighted_median(0, nullptr, nullptr, 0.0, 0.0)));
    EXPECT_TRUE(std::isnan(ref::weighted_median(0, nullptr, nullptr, 0.0, 0.0)));
}

// ---------------------------------------------------------------------------
// Householder reflectors.

TEST(ReferenceComparison, HouseholderMakeAndApplyMatchTheModel) {
    random_source random(2);
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const int m = random.integer(1, 9);
        vec x(m);
        for (int j = 0; j < m; ++j) x[j] = random.uniform(-4.0, 4.0);
        // Kinds 0 to 6 each bend the vector towards one special case; kind 7, and kind 5 when the
        // length is 1, leave the uniform draw as it is.
        const int kind = random.integer(0, 7);
        if (kind == 0) x[0] = 0.0;
        if (kind == 1)
            for (int j = 1; j < m; ++j) x[j] = 0.0;
        // Entries near 1e-160 have squares near 1e-320, below the smallest normal double of about
        // 2.2e-308. The next kind, near 1e-150, has squares near 1e-300, which are still normal.
        // Together they lie on both sides of the point where the tail's sum of squares loses
        // precision.
        if (kind == 2)
            for (int j = 1; j < m; ++j) x[j] = random.uniform(-1.0, 1.0) * 1e-160;
        if (kind == 3)
            for (int j = 1; j < m; ++j) x[j] = random.uniform(-1.0, 1.0) * 1e-150;
        if (kind == 4) x[0] = -std::fabs(x[0]);
        if (kind == 5 && m > 1) x[random.integer(0, m - 1)] = random.chance(0.5) ? inf : nan_value;
        if (kind == 6)
            for (int j = 0; j < m; ++j) x[j] = std::round(x[j]);

        // Each side turns its own copy of x into a reflector in place, and the original x remains
        // available as a vector to reflect further down.
        vec lib_x = x, ref_x = x;
        const double lib_beta = quarnel::householder_make(m, lib_x.data());
        const double ref_beta = ref::householder_make(m, ref_x.data());
        ASSERT_TRUE(same_value("beta", lib_beta, ref_beta));
        ASSERT_TRUE(same_array("reflector", lib_x, ref_x));

        // Apply the reflector just made, and one with an arbitrary
        // coefficient (length 1 included, where y0 <- y0 - y0 beta).
        for (int round = 0; round < 2; ++round) {
            // The second round takes coefficients that householder_make need not produce: 0, a
            // subnormal 1e-310, the smallest normal double and a NaN. Any special treatment of
            // tiny or invalid coefficients must therefore begin at the same value in both
            // implementations.
            const double beta = round == 0
                                    ? ref_beta
                                    : random.pick({0.0, 1e-310, DBL_MIN, 0.3, 1.0, 2.0, nan_value});
            vec y(m);
            for (int j = 0; j < m; ++j) y[j] = random.uniform(-3.0, 3.0);
            // Sometimes the vector reflected is the one the reflector was made from, the case in
            // which a Householder reflection cancels the entries after the first and rounding is
            // most visible.
            if (random.chance(0.2)) y = x;
            vec lib_y = y, ref_y = y;
            // Both calls get the model's reflector and the same coefficient, so a difference here
            // comes from the application alone.
            quarnel::householder_apply(m, ref_x.data(), beta, lib_y.data());
            ref::householder_apply(m, ref_x.data(), beta, ref_y.data());
            ASSERT_TRUE(same_array("reflected", lib_y, ref_y)) << "beta " << show(beta);
        }
    }
}

// ---------------------------------------------------------------------------
// Coefficient row, row count and the two passes of the filter.

TEST(ReferenceComparison, FilterRowAndRowCountMatchTheModel) {
    random_source random(3);
    // The list puts values on and just beside whole and half numbers and around 283.5, and adds
    // negatives, both infinities, a negative zero and the smallest positive double. A change of
    // row at any of these must happen on the same side in both implementations.
    vec bandwidths = {0.0, 0.1,  0.125, 0.49,  0.5,   0.51,   1.0,   1.3,   1.5,   2.5,
                      3.5, 4.5,  10.0,  100.5, 282.5, 283.49, 283.5, 284.0, 300.0, 1e4,
                      1e6, -0.4, -0.5,  -0.6,  -3.0,  -1e6,   inf,   -inf,  -0.0,  0x1p-1074};
    for (int i = 0; i < 500; ++i) {
        bandwidths.push_back(random.uniform(0.0, 300.0));
        // A multiple of 0.5 hits whole and half bandwidths exactly, which the uniform draw above
        // would hardly ever do.
        bandwidths.push_back(random.integer(0, 600) * 0.5);
    }
    for (double bandwidth : bandwidths) {
        SCOPED_TRACE("bandwidth " + show(bandwidth));
        EXPECT_EQ(quarnel::filter_row(bandwidth), ref::filter_row(bandwidth));
        // The row count is defined for the bandwidths the smoother accepts:
        // finite and not negative (it refuses the others before sizing).
        if (!std::isfinite(bandwidth) || bandwidth < 0.0 || bandwidth > 1e7) continue;
        // Bandwidths above 1e7 were skipped above, so the row counts asked for here stay far
        // inside the int range even for the largest n.
        for (int n : {0, 1, 7, 100, 100000}) {
            EXPECT_EQ(quarnel::moment_buffer_rows(n, bandwidth),
                      ref::moment_buffer_rows(n, bandwidth))
                << "n " << n;
            // The wide variant is held to the same model value, which also makes the two library
            // functions agree with each other at these sizes.
            EXPECT_EQ(quarnel::moment_buffer_rows_wide(n, bandwidth),
                      ref::moment_buffer_rows(n, bandwidth))
                << "n " << n;
        }
    }
    // Any bandwidth selects some row.
    const int row = quarnel::filter_row(nan_value);
    // The model is not asked about a NaN; the only requirement is an index inside the table,
    // because callers use the result directly as filter_coefficients[row].
    EXPECT_GE(row, 0);
    EXPECT_LT(row, quarnel::filter_table_rows);
}

// Runs the filter alone on random buffers and compares the entire buffer afterwards, the three
// leading rows and the trailing rows included. Both sides read the library's coefficient table, so
// this checks the arithmetic of the passes and not the table's contents.
TEST(ReferenceComparison, SmoothMomentBufferMatchesTheModel) {
    random_source random(4);
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const int n = random.chance(0.3) ? random.integer(0, 6) : random.integer(7, 60);
        const double bandwidth = random.pick({0.0, 0.1, 0.5, 0.51, 1.3, 2.5, 3.5}) +
                                 (random.chance(0.5) ? random.integer(0, 40) : 0);
        // The buffer is sized from the model's row count and then handed to the library, so the
        // counts must agree before the call; otherwise the library could work with a size other
        // than the one it would have chosen.
        const int rows = ref::moment_buffer_rows(n, bandwidth);
        ASSERT_EQ(quarnel::moment_buffer_rows(n, bandwidth), rows);
        // In four trials of ten the coefficients come from an arbitrary row that need not belong
        // to the bandwidth, which pairs short buffers with coefficients meant for long ones and
        // the reverse.
        const int row = random.chance(0.6) ? ref::filter_row(bandwidth)
                                           : random.integer(0, quarnel::filter_table_rows - 1);
        vec buffer(8 * static_cast<std::size_t>(rows));
        // A row holds eight doubles and the first three rows are the zero start of the recursion,
        // so sample 0 begins at entry 24. The zeroing loop below writes all 24 entries and relies
        // on the buffer having at least three rows.
        for (std::size_t e = 24; e < buffer.size(); ++e) buffer[e] = random.uniform(-2.0, 2.0);
        for (int e = 0; e < 24; ++e) buffer[e] = 0.0;
        if (random.chance(0.1) && n > 0)
            buffer[8 * (3 + random.integer(0, n - 1)) + random.integer(0, 7)] =
                random.chance(0.5) ? inf : nan_value;
        // The trailing rows start with junk, which the smoothing must clear.
        vec lib = buffer, model = buffer;
        quarnel::smooth_moment_buffer(lib.data(), rows, n, quarnel::filter_coefficients[row]);
        ref::smooth_moment_buffer(model.data(), rows, n, quarnel::filter_coefficients[row]);
        ASSERT_TRUE(same_array("buffer", lib, model))
            << "n " << n << ", bandwidth " << bandwidth << ", row " << row;
    }
}

// Buffers of at most a few rows, where the passes start and stop: no
// forward pass at G <= 3, no backward pass at G <= 6, a single backward row
// at G = 7.
TEST(ReferenceComparison, SmoothMomentBufferOfFewRowsMatchesTheModel) {
    random_source random(10);
    for (int n = 0; n <= 8; ++n) {
        for (double bandwidth : {0.0, 0.1, 0.125, 0.25, 0.375, 0.5, 0.51, 1.0}) {
            const int rows = ref::moment_buffer_rows(n, bandwidth);
            // Fixed rows, independent of the bandwidth: here the bandwidth only determines how
            // long the buffer is, and the row only which coefficients are used.
            for (int row : {0, 1, 2, 283}) {
                SCOPED_TRACE("n " + std::to_string(n) + ", bandwidth " + show(bandwidth) +
                             ", row " + std::to_string(row));
                vec buffer(8 * static_cast<std::size_t>(rows), 0.0);
                for (std::size_t e = 24; e < buffer.size(); ++e)
                    buffer[e] = random.uniform(-2.0, 2.0);
                // Puts an infinity into one of the eight columns of sample 0, entries 24 to 31. It
                // spreads as an infinity or a NaN to whatever the recursion computes from it, so a
                // pass that starts or stops one row off becomes visible even in a very short
                // buffer.
                if (n > 0) buffer[24 + random.integer(0, 7)] = inf;
                vec lib = buffer, model = buffer;
                quarnel::smooth_moment_buffer(lib.data(), rows, n,
                                              quarnel::filter_coefficients[row]);
                ref::smooth_moment_buffer(model.data(), rows, n, quarnel::filter_coefficients[row]);
                EXPECT_TRUE(same_array("buffer", lib, model));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The smoother.

struct loexp_case {
    int n = 0;
    vec y, point_weights;  // empty point_weights: null
    int degree = 1;
    // A tolerance of 0 cannot be undercut, so a case that leaves it alone runs until max_iter or a
    // singular fit.
    double bandwidth = 0.0, asymmetry = 0.5, robust_constant = 4.685, tolerance = 0.0;
    int max_iter = 10;
    bool want_weights = true;
    // The arrays are then shorter than n_points claims, which is sound only for arguments that are
    // refused before any array is read or written.
    int n_arrays = -1;  // length of the output arrays when not n (huge n_points)
};

// Draws one series with its settings. Most draws are ordinary, while small probabilities mix in
// invalid degrees, odd iteration counts and out-of-range asymmetries. Every draw advances the
// shared engine, so adding or moving one changes all later cases of the same seed.
loexp_case random_loexp_case(random_source& random) {
    loexp_case c;
    c.n = random.chance(0.05) ? random.integer(0, 2) : random.integer(3, 60);
    // Shapes 1 to 3 alter the noisy sine as noted beside them; shapes 0, 4 and 5 leave it
    // unchanged, so half the series are plain.
    const int shape = random.integer(0, 5);
    const double phase = random.uniform(0.0, 6.0), noise = random.pick({0.0, 0.01, 0.3, 1.0});
    c.y.resize(c.n);
    for (int j = 0; j < c.n; ++j) {
        double v = std::sin(phase + 0.2 * j) + noise * random.normal();
        // Rounds to quarters, for example 0.37 to 1.48, then 1, then 0.25, so that several samples
        // share a value.
        if (shape == 1) v = std::round(4.0 * v) / 4.0;  // ties
        if (shape == 2) v = 3.0;                        // constant: exact zero residuals
        if (shape == 3 && random.chance(0.15)) v += random.pick({-8.0, 8.0, 30.0});
        if (random.chance(0.05)) v = 0.0;
        // A negative zero compares equal to 0.0 but has other bits, so it shows up differences in
        // the order or grouping of additions that ordinary values would hide.
        if (random.chance(0.02)) v = -0.0;
        c.y[j] = v;
    }
    if (random.chance(0.65)) {
        c.point_weights.resize(c.n);
        for (int j = 0; j < c.n; ++j) {
            // One draw in five gives weight 0 before the two lines below add further zeros and a
            // few negative weights. Negative weights can make a local weight sum zero or negative,
            // which is one way for a later iteration to become singular.
            double w = random.pick({1.0, 1.0, 0.5, 2.0, 0.0}) * random.uniform(0.5, 1.5);
            if (random.chance(0.15)) w = 0.0;
            if (random.chance(0.03)) w = -random.uniform(0.1, 1.0);
            c.point_weights[j] = w;
        }
    }
    c.degree = random.chance(0.06) ? random.pick({-1, 3}) : random.integer(0, 2);
    c.bandwidth = random.pick({0.0, 0.3, 0.5, 0.51, 1.0, 1.5, 2.5, 3.5, 7.0}) +
                  (random.chance(0.4) ? random.integer(0, 20) : 0);
    // These two lines replace the bandwidth chosen above. The first spreads it over the range up
    // to 300, the second puts it on an exact whole or half number, 0 and 300 included.
    if (random.chance(0.1)) c.bandwidth = random.uniform(0.0, 300.0);
    if (random.chance(0.05)) c.bandwidth = random.integer(0, 600) * 0.5;
    // One case in five draws from -0.3 to 1.3, so that values outside [0, 1] and their clamping
    // are covered; the next line adds the end points and the symmetric 0.5 exactly.
    c.asymmetry = random.chance(0.8) ? random.uniform(0.0, 1.0) : random.uniform(-0.3, 1.3);
    if (random.chance(0.1)) c.asymmetry = random.pick({0.0, 0.5, 1.0});
    // 0.6745 makes a cut-off equal to its median, so that residuals meet
    // their cut-off exactly.
    c.robust_constant = random.pick({4.685, 4.685, 2.0, 6.0, 1e6, 0.0, -1.0, 0.6745});
    c.tolerance = random.pick({0.0, 1e-10, 1e-6, 1e-3, 0.05, 0.5, -1e-3, nan_value});
    c.max_iter = random.chance(0.1) ? random.integer(-1, 1) : random.integer(1, 30);
    c.want_weights = random.chance(0.8);
    return c;
}

// Runs loexp and call_loexp of the library and loexp of the model on equal
// copies and compares every output, the untouched inputs included. Returns
// the model's code and fitted values.
std::pair<int, vec> compare_loexp(const loexp_case& c) {
    const int arrays = c.n_arrays >= 0 ? c.n_arrays : c.n;
    // At least one element is allocated even for an empty series, so the required arrays are real
    // pointers and not null.
    const std::size_t length = arrays > 0 ? static_cast<std::size_t>(arrays) : 1;
    const vec y = c.y.empty() ? vec(length, 0.0) : c.y;
    vec point_weights = c.point_weights;
    // All output arrays start with the same recognisable contents, so equality afterwards also
    // proves that both sides left the same entries unwritten.
    const vec start = sentinel(length);
    vec lib_fitted = start, ref_fitted = start, call_fitted = start;
    vec lib_weights = start, ref_weights = start, call_weights = start;
    // Clearing makes data_or_null pass a null pointer for weights_out, and the later comparisons
    // of empty arrays succeed.
    if (!c.want_weights) {
        lib_weights.clear();
        ref_weights.clear();
        call_weights.clear();
    }
    const int lib = loexp(c.n, y.data(), data_or_null(point_weights), c.degree, c.bandwidth,
                          c.asymmetry, c.robust_constant, c.tolerance, c.max_iter,
                          lib_fitted.data(), data_or_null(lib_weights));
    const int model = ref::loexp(c.n, y.data(), data_or_null(point_weights), c.degree, c.bandwidth,
                                 c.asymmetry, c.robust_constant, c.tolerance, c.max_iter,
                                 ref_fitted.data(), data_or_null(ref_weights));
    // The layout call_loexp expects: slot 0 receives the result code, followed by n_points, degree
    // and max_iter. The -77 shows whether slot 0 was written at all.
    int int_params[4] = {-77, c.n, c.degree, c.max_iter};
    const double double_params[4] = {c.bandwidth, c.asymmetry, c.robust_constant, c.tolerance};
    const int call = call_loexp(int_params, double_params, y.data(), data_or_null(point_weights),
                                call_fitted.data(), data_or_null(call_weights));
    // The checks are EXPECT_ and not ASSERT_ because the ASSERT_ macros return without a value and
    // cannot be used in a function that returns one. A caller that wants to stop at the first bad
    // case tests HasFailure() afterwards.
    EXPECT_EQ(lib, model);
    EXPECT_TRUE(same_array("fitted", lib_fitted, ref_fitted));
    EXPECT_TRUE(same_array("weights_out", lib_weights, ref_weights));
    EXPECT_EQ(call, model);
    EXPECT_EQ(int_params[0], model);
    EXPECT_EQ(int_params[1], c.n);
    EXPECT_TRUE(same_array("call_loexp fitted", call_fitted, ref_fitted));
    EXPECT_TRUE(same_array("call_loexp weights_out", call_weights, ref_weights));
    // One copy of the point weights is shared by all three calls, so a write by any of them would
    // also distort the ones after it; this check would reveal that.
    EXPECT_TRUE(same_array("point_weights", point_weights, c.point_weights));
    return {model, ref_fitted};
}

std::string describe(const loexp_case& c) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "loexp n %d, weights %s, degree %d, bandwidth %.17g, asymmetry %.17g, "
                  "robust_constant %.17g, tolerance %g, max_iter %d",
                  c.n, c.point_weights.empty() ? "null" : "given", c.degree, c.bandwidth,
                  c.asymmetry, c.robust_constant, c.tolerance, c.max_iter);
    return text;
}

TEST(ReferenceComparison, LoexpMatchesTheModelOnRandomSeries) {
    random_source random(5);
    // Indexed directly by the model's result code, so the array has to be longer than the largest
    // code loexp can return.
    int codes[6] = {};
    long finite_fits = 0, samples = 0;
    for (int trial = 0; trial < 600; ++trial) {
        const loexp_case c = random_loexp_case(random);
        SCOPED_TRACE("trial " + std::to_string(trial) + ": " + describe(c));
        const auto [code, fitted] = compare_loexp(c);
        ++codes[code];
        // Codes 0 and 1 are the endings that leave a complete fit. With max_iter below 1 nothing
        // is fitted and the array still holds its sentinels, which are finite and would inflate
        // the count.
        if (code <= 1 && c.max_iter >= 1) {
            for (int l = 0; l < c.n; ++l) finite_fits += std::isfinite(fitted[l]);
            samples += c.n;
        }
        // Stops at the first failing case, since its trace already contains the trial and the
        // arguments needed to repeat it.
        if (HasFailure()) break;
    }
    // The random cases must reach every ending that the arguments allow,
    // with finite fitted values nearly everywhere.
    for (int code = 0; code <= 3; ++code) EXPECT_GT(codes[code], 0) << "code " << code;
    EXPECT_GT(finite_fits, samples * 9 / 10);
}

// The convergence test sees S only through a strict comparison, so the
// tolerance is put exactly at the model's ratio of the second iteration (no
// convergence there) and one step above it (convergence there): a library
// whose S or ratio differs in the last bit ends differently.
TEST(ReferenceComparison, LoexpConvergesOnTheSameSideOfTheTolerance) {
    random_source random(8);
    int boundaries = 0;
    for (int trial = 0; trial < 300; ++trial) {
        loexp_case c = random_loexp_case(random);
        // The degree is drawn again from the valid ones, and max_iter is at least 3 so that an
        // iteration is left after the boundary. With the tolerance at 0 the model's run does not
        // stop by convergence and records S for each iteration it completes.
        c.degree = random.integer(0, 2);
        c.max_iter = random.integer(3, 12);
        c.tolerance = 0.0;
        std::vector<double> sums;
        vec fitted(c.n > 0 ? c.n : 1);
        ref::loexp(c.n, c.y.data(), c.point_weights.empty() ? nullptr : c.point_weights.data(),
                   c.degree, c.bandwidth, c.asymmetry, c.robust_constant, 0.0, c.max_iter,
                   fitted.data(), nullptr, &sums);
        // Fewer than two sums means that the run ended before the second iteration was complete,
        // for instance by a singular fit or for lack of samples, so there is no ratio to aim at.
        if (sums.size() < 2) continue;
        // The change in S relative to the mean of the two sums: S0 = 10 and S1 = 9 give 2 * 1 /
        // 19, about 0.105. The test works only if this yields exactly the bits of the ratio the
        // model compares, so the order of operations matters here.
        const double ratio = (2.0 * std::fabs(sums[1] - sums[0])) / std::fabs(sums[0] + sums[1]);
        // Written as a negation so that a NaN, as from 0 / 0, is skipped too.
        if (!(ratio > 0.0) || !std::isfinite(ratio)) continue;
        ++boundaries;
        for (double tolerance : {ratio, std::nextafter(ratio, inf)}) {
            c.tolerance = tolerance;
            SCOPED_TRACE("trial " + std::to_string(trial) + ": " + describe(c));
            const int code = compare_loexp(c).first;
            // Only the tolerance above the ratio has a known ending: the second iteration must
            // converge with code 0. At the ratio itself a later iteration may still converge,
            // become singular or reach max_iter, so there the agreement with the model is the
            // whole check.
            if (tolerance > ratio) {
                EXPECT_EQ(code, 0);
            }
        }
        if (HasFailure()) break;
    }
    // Trials without a usable ratio are skipped silently; this keeps the test from passing with
    // hardly any boundary examined.
    EXPECT_GT(boundaries, 100);
}

TEST(ReferenceComparison, LoexpArgumentEdgesMatchTheModel) {
    // A small valid case with one zero and one negative point weight. Each entry below changes
    // only what its name says, so a mismatch points to that argument.
    auto base = [] {
        loexp_case c;
        c.n = 6;
        c.y = {1.0, 2.0, 0.5, -1.0, 3.0, 2.5};
        c.point_weights = {1.0, 0.0, 2.0, 1.0, -0.5, 1.0};
        c.bandwidth = 1.5;
        c.max_iter = 5;
        return c;
    };
    std::vector<std::pair<const char*, loexp_case>> cases;
    // Applies the change to a fresh copy of the base, so that entries do not affect one another
    // and can be reordered or removed freely.
    auto add = [&](const char* name, auto change) {
        loexp_case c = base();
        change(c);
        cases.emplace_back(name, c);
    };
    add("negative n_points", [](loexp_case& c) { c.n = -1, c.n_arrays = 6; });
    add("negative bandwidth", [](loexp_case& c) { c.bandwidth = -0.5; });
    // The negative double closest to zero is still below 0, whereas the negative zero in the next
    // entry is not; the pair fixes the refusal at exactly the sign comparison.
    add("tiny negative bandwidth", [](loexp_case& c) { c.bandwidth = -0x1p-1074; });
    add("negative zero bandwidth", [](loexp_case& c) { c.bandwidth = -0.0; });
    add("NaN bandwidth", [](loexp_case& c) { c.bandwidth = nan_value; });
    add("infinite bandwidth", [](loexp_case& c) { c.bandwidth = inf; });
    add("minus infinite bandwidth", [](loexp_case& c) { c.bandwidth = -inf; });
    add("row count beyond int", [](loexp_case& c) { c.bandwidth = 3e8; });
    // 8 G + 3 n just past INT_MAX while G itself fits.
    add("workspace beyond int", [](loexp_case& c) { c.bandwidth = 33554431.0; });
    // With n_points at INT_MAX - 1, adding the three leading rows would overflow an int. The
    // arrays hold only six entries, so both implementations have to refuse before touching them.
    add("n_points + 3 beyond int", [](loexp_case& c) {
        c.n = INT_MAX - 1;
        c.n_arrays = 6;
        c.point_weights.clear();
        c.bandwidth = 0.0;
    });
    add("bad degree 3", [](loexp_case& c) { c.degree = 3; });
    add("bad degree -1", [](loexp_case& c) { c.degree = -1; });
    // The degree is examined only when an iteration is about to run, so with max_iter 0 the bad
    // degree does not decide the result code. The entry without samples below tests the same order
    // of checks.
    add("bad degree, no iteration", [](loexp_case& c) { c.degree = 7, c.max_iter = 0; });
    add("bad degree, no sample", [](loexp_case& c) {
        c.degree = 7, c.n = 0, c.y.clear(), c.point_weights.clear(), c.n_arrays = 0;
    });
    add("no sample", [](loexp_case& c) {
        c.n = 0, c.y.clear(), c.point_weights.clear(), c.n_arrays = 0, c.bandwidth = 3.0;
    });
    add("no sample, bandwidth below 1/8", [](loexp_case& c) {
        c.n = 0, c.y.clear(), c.point_weights.clear(), c.n_arrays = 0, c.bandwidth = 0.1;
    });
    add("negative max_iter", [](loexp_case& c) { c.max_iter = -3; });
    add("one iteration", [](loexp_case& c) { c.max_iter = 1; });
    add("bandwidth 0, degree 0",
        [](loexp_case& c) { c.bandwidth = 0.0, c.degree = 0, c.point_weights.clear(); });
    add("bandwidth 0, degree 0, one iteration", [](loexp_case& c) {
        c.bandwidth = 0.0, c.degree = 0, c.point_weights.clear(), c.max_iter = 1;
    });
    add("bandwidth 0, degree 1", [](loexp_case& c) { c.bandwidth = 0.0; });
    // At bandwidth 0 and degree 0 the fit reproduces the data, so the sign of each zero depends on
    // how the intermediate sums were started and added. Only the comparison by bits can tell.
    add("negative zeros, identity filter", [](loexp_case& c) {
        c.y = {-0.0, -0.0, 1.0, -0.0, 0.0, -0.0};
        c.bandwidth = 0.0, c.degree = 0, c.point_weights.clear(), c.max_iter = 1;
    });
    add("zero robust constant", [](loexp_case& c) { c.robust_constant = 0.0; });
    add("negative robust constant", [](loexp_case& c) { c.robust_constant = -4.0; });
    add("asymmetry below 0", [](loexp_case& c) { c.asymmetry = -0.2; });
    add("asymmetry above 1", [](loexp_case& c) { c.asymmetry = 1.5; });
    add("asymmetry NaN", [](loexp_case& c) { c.asymmetry = nan_value; });
    // The first iteration fits with unit weights and succeeds; the zero point weights enter the
    // weights used by the second, which then has nothing to fit. The case compares what is left in
    // the outputs after such an ending.
    add("every point weight 0", [](loexp_case& c) { c.point_weights.assign(6, 0.0); });
    add("negative point weights only", [](loexp_case& c) { c.point_weights.assign(6, -1.0); });
    add("constant series", [](loexp_case& c) { c.y.assign(6, 2.0), c.degree = 2; });
    add("tolerance 1", [](loexp_case& c) { c.tolerance = 1.0, c.max_iter = 30; });
    add("no weights_out", [](loexp_case& c) { c.want_weights = false; });
    add("half bandwidth 2.5", [](loexp_case& c) { c.bandwidth = 2.5, c.degree = 2; });
    add("bandwidth past the table", [](loexp_case& c) { c.bandwidth = 290.5, c.degree = 2; });
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(std::string(name) + ": " + describe(c));
        compare_loexp(c);
    }
}

// ---------------------------------------------------------------------------
// Starting vertices.

vec random_cloud(random_source& random, int n, int d) {
    vec points(static_cast<std::size_t>(n) * d);
    // The points are stored row by row, n rows of d coordinates. Kind 0 keeps the uniform cloud
    // and each other kind adds one degeneracy or extreme value to it.
    const int kind = random.integer(0, 7);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < d; ++j) points[i * d + j] = random.uniform(-3.0, 3.0);
    if (kind == 1)  // ties
        for (double& v : points) v = std::round(v);
    if (kind == 2)  // duplicated points
        for (int i = 1; i < n; ++i)
            if (random.chance(0.4))
                for (int j = 0; j < d; ++j)
                    points[i * d + j] = points[random.integer(0, i - 1) * d + j];
    if (kind == 3)  // all equal
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < d; ++j) points[i * d + j] = points[j];
    if (kind == 4) {  // on a line
        for (int i = 0; i < n; ++i) {
            // Only nine values of t occur, -2 to 2 in steps of 0.5, so points repeat. For d = 3, t
            // = 0.5 gives (1.5, 2, 2.5). After a second vertex on the line is chosen no distance
            // remains, up to rounding, so a third has to come from the tie rule.
            const double t = random.integer(-4, 4) * 0.5;
            for (int j = 0; j < d; ++j) points[i * d + j] = t * (j + 1) + 1.0;
        }
    }
    if (kind == 5 && n > 0)  // a projection that overflows
        points[random.integer(0, n - 1) * d + random.integer(0, d - 1)] =
            random.pick({1e300, -1e300});
    // The sign of a zero is lost in ordinary comparisons but kept by the bitwise one, so these
    // clouds show whether both sides copy and combine zeros in the same way.
    if (kind == 6)  // exact zeros of either sign
        for (double& v : points)
            if (random.chance(0.3)) v = random.pick({0.0, -0.0});
    if (kind == 7)  // a coordinate that is -0 in every point
        for (int i = 0; i < n; ++i) points[i * d + d - 1] = -0.0;
    return points;
}

TEST(ReferenceComparison, InitialSimplexMatchesTheModel) {
    random_source random(6);
    std::vector<std::pair<std::string, vec>> examples = {
        {"four points", {0, 0, 4, 0, 0, 3, 1, 1}},
        {"six points", {0, 0, 4, 0, 0, 3, 1, 1, 0.5, 0.5, 0.2, 0.1}}};
    for (int trial = 0; trial < 1500; ++trial) {
        int n, d;
        vec points;
        // The first twelve trials alternate between the two small examples, always with three
        // vertices in the plane but with varying shrink; the rest use random clouds.
        if (trial < 12) {
            const vec& example = examples[trial % 2].second;
            d = 2;
            n = static_cast<int>(example.size()) / 2;
            points = example;
        } else {
            n = random.integer(1, 30);
            d = random.integer(1, 5);
            points = random_cloud(random, n, d);
        }
        int k = random.integer(1, std::min(n, d + 1));
        // About one case in twelve asks for a vertex count outside the valid range: none, a
        // negative number, more than the points, or more than d + 1.
        if (random.chance(0.08)) k = random.pick({0, -1, n + 1, d + 2});
        if (trial < 12) k = 3;
        const double shrink = random.pick({0.0, 0.1, 0.1, 0.5, 1.0, -0.1, 1.5, nan_value});
        SCOPED_TRACE("trial " + std::to_string(trial) + ": n " + std::to_string(n) + ", d " +
                     std::to_string(d) + ", k " + std::to_string(k) + ", shrink " + show(shrink));
        // One row is kept even when k is 0 or negative, so the calls get a real array and a write
        // into it would be noticed.
        const std::size_t rows = k > 0 ? static_cast<std::size_t>(k) : 1;
        const vec start = sentinel(rows * d);
        vec lib = start, model = start;
        const vec points_before = points;
        // The two public entry points are chosen at random and held to the same model output, so
        // they must also agree with each other.
        if (random.chance(0.5)) {
            initial_simplex(n, d, points.data(), k, shrink, lib.data());
        } else {
            const quarnel_start_settings settings = {shrink};
            simplex_start(&settings, n, d, points.data(), k, lib.data(), nullptr);
        }
        ref::initial_simplex(n, d, points.data(), k, shrink, model.data());
        ASSERT_TRUE(same_array("vertices", lib, model));
        ASSERT_TRUE(same_array("points", points, points_before));
    }
}

TEST(ReferenceComparison, InitialSimplexOnThreadsMatchesTheModel) {
    // Enough points for the selection's loops to run in several stretches
    // on the workers. Whole coordinates, every point beside its mirror
    // image, make every sum exact and the mean 0: the two far rows +F and
    // -F, in different stretches, are equally far from it, and the earliest
    // must win; many points tie at every later step too. A NaN row never
    // wins; far rows in the last stretch.
    struct threaded_case {
        const char* name;
        int d, k;
        int far_first, far_second;  // rows +F and -F (-1: none)
        int nan_row;                // -1: none
    };
    // The count, 12366, is even, which the mirrored filling below needs: it writes rows i and i +
    // 1 together.
    const int n = 3 * 4096 + 78;
    const threaded_case cases[] = {
        {"a mirrored cloud", 5, 4, -1, -1, -1},
        {"equal farthest rows in two stretches", 5, 4, 1001, 9000, -1},
        {"equal farthest rows, the later first", 4, 5, 9000, 1001, -1},
        {"a NaN row", 4, 3, 3000, 7001, 5000},
        {"the farthest rows in the last stretch", 6, 7, n - 40, n - 11, -1},
    };
    for (const threaded_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The fixed seed makes this test independent of QUARNEL_REFERENCE_SEED, so its rows and
        // ties are chosen by the table alone.
        std::mt19937_64 rng(77);
        std::uniform_int_distribution<int> level(-4, 4);
        vec points(static_cast<std::size_t>(n) * tc.d);
        auto row = [&](int i) { return points.data() + static_cast<std::size_t>(i) * tc.d; };
        for (int i = 0; i < n; i += 2)
            for (int j = 0; j < tc.d; ++j) {
                row(i)[j] = level(rng);
                row(i + 1)[j] = -row(i)[j];
            }
        if (tc.far_first >= 0)
            for (int j = 0; j < tc.d; ++j) {
                // Each far row's mirror replaced too, so that the mean stays 0.
                const double f = 9.0 + j;
                // The far coordinates start at 9 while the others reach at most 4 in size, so
                // these rows are clearly the farthest: in five dimensions their squared length is
                // 81 + 100 + 121 + 144 + 169 = 615 against at most 80.
                row(tc.far_first)[j] = f;
                // Flipping the lowest bit of an index gives its partner in the pair, 1000 for 1001
                // and 9001 for 9000. Four rows are therefore equally far and the earliest is row
                // 1000, which holds -F when far_first is 1001 and +F when far_first is 9000.
                row(tc.far_first ^ 1)[j] = -f;
                row(tc.far_second)[j] = -f;
                row(tc.far_second ^ 1)[j] = f;
            }
        if (tc.nan_row >= 0) row(tc.nan_row)[1] = std::nan("");
        vec model(static_cast<std::size_t>(tc.k) * tc.d, -99.0);
        ref::initial_simplex(n, tc.d, points.data(), tc.k, 0.1, model.data());
        // The model runs once and serves all thread counts, so the result must not depend on how
        // the rows are divided among the workers.
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            vec lib(model.size(), -99.0);
            std::vector<int> order(n);
            // The caller supplies the workspace: n ints for the order and as many doubles as
            // selection_block_doubles asks for. Both are allocated anew for each thread count, so
            // no run can profit from what an earlier one left.
            vec block(static_cast<std::size_t>(quarnel::selection_block_doubles(n, tc.d)));
            quarnel::select_initial_simplex(n, tc.d, points.data(), tc.k, 0.1, lib.data(),
                                            order.data(), block.data(), nullptr, threads);
            EXPECT_TRUE(same_array("vertices", lib, model));
        }
    }
}

TEST(ReferenceComparison, InitialSimplexRefusesStorageBeyondTheIntRange) {
    // n d doubles of difference rows cannot be formed; the points are never
    // read, so a small array stands for them.
    const vec points(4, 1.0);
    const vec start = sentinel(2);
    vec lib = start, model = start;
    // 50000 * 50000 is 2.5e9, past the largest int of 2147483647. The function returns no code, so
    // the untouched sentinels are the evidence of the refusal.
    initial_simplex(50000, 50000, points.data(), 1, 0.1, lib.data());
    ref::initial_simplex(50000, 50000, points.data(), 1, 0.1, model.data());
    EXPECT_TRUE(same_array("vertices", lib, start));
    EXPECT_TRUE(same_array("model vertices", model, start));
}

// ---------------------------------------------------------------------------
// The simplex fit.

enum class sfit_entry { sfit0, sfit, rwrapper_sfit, rwrapper_sfit0 };

struct sfit_case {
    int n = 0, d = 0, k = 0;
    // Points and vertices are stored row by row, so coordinate j of vertex c is entry c * d + j.
    vec points, point_weights, vertices, prior_weights, prior_vertices;  // empty: null
    bool want_coordinates = true;
    // Set explicitly where n or k is negative, zero or huge, because their product would then not
    // give a usable array size.
    std::size_t coordinate_count = 0;  // 0: n k
    int init_vertices = 0;
    double exponent = 1.0, asymmetry = 0.5;
    int robust_type = 0;
    double robust_constant = -1.0;
    int anchor_mode = 0, verbose = 0;
    double tolerance = 1e-10;
    int max_iter = 20;
    double singular_tolerance = 1e-12;
    sfit_entry entry = sfit_entry::sfit0;
};

std::string describe(const sfit_case& c) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "sfit entry %d: n %d, d %d, k %d, point weights %s, init %d, priors %s/%s, "
                  "coordinates %d, exponent %.17g, asymmetry %.17g, robust %d/%.17g, anchor %d, "
                  "verbose %d, tolerance %g, max_iter %d, singular_tolerance %g",
                  static_cast<int>(c.entry), c.n, c.d, c.k,
                  c.point_weights.empty() ? "null" : "given", c.init_vertices,
                  c.prior_weights.empty() ? "null" : "given",
                  c.prior_vertices.empty() ? "null" : "given", c.want_coordinates ? 1 : 0,
                  c.exponent, c.asymmetry, c.robust_type, c.robust_constant, c.anchor_mode,
                  c.verbose, c.tolerance, c.max_iter, c.singular_tolerance);
    return text;
}

// Draws a fit with a known origin: points mixed from k true vertices, a start that lies near or
// far from them, optional weights and priors, and settings that include out-of-range and NaN
// values. The number of vertices stays within d + 1 here; the table of argument edges covers more.
sfit_case random_sfit_case(random_source& random) {
    sfit_case c;
    c.d = random.integer(1, 5);
    c.k = random.integer(1, c.d + 1);
    // One case in ten draws n from 1 to k + 1, so there can be fewer points than vertices; the
    // others have at least k.
    c.n = random.chance(0.1) ? random.integer(1, c.k + 1) : random.integer(c.k, 40);
    const int n = c.n, d = c.d, k = c.k;
    // Points: Dirichlet mixtures of k true vertices with noise and outliers,
    // some duplicated, rounded or set to zero.
    vec truth(static_cast<std::size_t>(k) * d);
    for (double& v : truth) v = random.uniform(-3.0, 3.0);
    const double noise = random.pick({0.0, 0.01, 0.1, 0.5});
    const bool rounded = random.chance(0.15);
    c.points.resize(static_cast<std::size_t>(n) * d);
    vec mix(k);
    for (int i = 0; i < n; ++i) {
        double total = 0.0;
        // Exponential draws divided by their total are shares spread evenly over the simplex:
        // draws of 1 and 3 give 0.25 and 0.75. Using 1 - uniform() keeps the logarithm finite.
        for (double& a : mix) total += (a = -std::log(1.0 - random.uniform()));
        // One point in twenty gets ten times the noise and so becomes an outlier, unless the noise
        // of this case is 0.
        const double spread = random.chance(0.05) ? 10.0 : 1.0;
        for (int j = 0; j < d; ++j) {
            double v = 0.0;
            for (int c2 = 0; c2 < k; ++c2) v += mix[c2] / total * truth[c2 * d + j];
            v += spread * noise * random.normal();
            if (rounded) v = std::round(4.0 * v) / 4.0;
            if (random.chance(0.03)) v = random.pick({0.0, -0.0});
            c.points[i * d + j] = v;
        }
        if (i > 0 && random.chance(0.08))
            for (int j = 0; j < d; ++j) c.points[i * d + j] = c.points[(i - 1) * d + j];
    }
    if (random.chance(0.5)) {
        c.point_weights.resize(n);
        for (double& w : c.point_weights)
            w = random.chance(0.15) ? 0.0 : random.pick({1.0, 0.5, 2.0}) * random.uniform(0.5, 1.5);
    }
    // Both alternatives to 0 are nonzero, one of them negative, so the library and the model must
    // read the flag in the same way for either sign.
    c.init_vertices = random.chance(0.4) ? random.pick({1, -3}) : 0;
    c.vertices.resize(static_cast<std::size_t>(k) * d);
    // Kind 0 starts anywhere in the cube and ignores the true vertices. Kind 1 moves each true
    // coordinate by up to 1, the others by up to 0.5, and kind 4 then also repeats a vertex.
    const int start = random.integer(0, 4);
    for (std::size_t e = 0; e < c.vertices.size(); ++e)
        c.vertices[e] = start == 0 ? random.uniform(-3.0, 3.0)
                                   : truth[e] + random.uniform(-0.5, 0.5) * (start == 1 ? 2 : 1);
    if (start == 4 && k >= 2)  // a vertex repeated: a singular edge
        for (int j = 0; j < d; ++j) c.vertices[(k - 1) * d + j] = c.vertices[j];
    if (random.chance(0.05)) c.vertices.assign(c.vertices.size(), 0.0);

    c.entry = random.pick({sfit_entry::sfit0, sfit_entry::sfit, sfit_entry::rwrapper_sfit,
                           sfit_entry::rwrapper_sfit0, sfit_entry::sfit0});
    // Only these two entry points accept priors, so the others would have no way to pass them on.
    const bool priors_allowed =
        c.entry == sfit_entry::sfit0 || c.entry == sfit_entry::rwrapper_sfit0;
    if (priors_allowed && random.chance(0.6)) {
        // Values 2 to 5 give both arrays, so two thirds of the cases with priors are complete and
        // the rest check that one array without the other is treated alike.
        const int given = random.integer(0, 5);  // 0: weights only, 1: vertices only
        if (given != 1) {
            c.prior_weights.resize(k);
            for (double& p : c.prior_weights)
                p = random.pick({0.0, -1.0, -0.0, 0.5, 2.0, 1e-3, 10.0, inf});
            if (random.chance(0.15)) c.prior_weights.assign(k, random.pick({0.0, -2.0}));
        }
        // Sometimes no vertex has a positive prior weight although the array is present, which is
        // a different input from a null pointer.
        if (given != 0) {
            c.prior_vertices.resize(static_cast<std::size_t>(k) * d);
            for (std::size_t e = 0; e < c.prior_vertices.size(); ++e)
                c.prior_vertices[e] = truth[e] + random.uniform(-1.0, 1.0);
        }
    }
    c.want_coordinates = random.chance(0.7);
    c.exponent = random.chance(0.8) ? random.pick({0.0, 0.5, 1.0, 2.0})
                                    : random.pick({random.uniform(0.0, 3.0), -1.0, nan_value});
    c.asymmetry = random.chance(0.8) ? random.uniform(0.0, 1.0) : random.uniform(-0.2, 1.2);
    if (random.chance(0.1)) c.asymmetry = 0.5;
    // -1 and 7 lie outside the types 0, 1 and 2, and check that both sides treat unknown types in
    // the same way.
    c.robust_type = random.pick({0, 1, 2, -1, 7});
    // 0.6745 makes a scale equal to its median, which some outside amount
    // or distance then meets exactly.
    c.robust_constant =
        random.chance(0.5) ? -1.0 : random.pick({0.0, 0.5, 0.6745, 0.6745, 1.345, 3.0, 4.685});
    c.anchor_mode = random.pick({0, 1, 2});
    c.verbose = random.pick({0, 0, 1, -1, 2});
    // A negative tolerance still has a positive square; a NaN one never
    // stops the fit.
    c.tolerance = random.pick({0.0, 1e-12, 1e-6, 1e-3, 0.1, -1e-3, nan_value});
    c.max_iter = random.chance(0.1) ? random.integer(-1, 0) : random.integer(1, 30);
    c.singular_tolerance = random.pick({0.0, 1e-12, 1e-8, 1e-3, 0.5, -1.0, nan_value});
    return c;
}

// What the model made of a case, for the coverage counts.
struct sfit_outcome {
    int result = 0;
    std::string progress;
    bool finite = true;  // every fitted vertex entry finite
};

// The library's entry point of the case and the model on equal copies;
// every array, the result and the progress text must agree.
sfit_outcome compare_sfit(const sfit_case& c) {
    // A negative n or k counts as 0 before the multiplication, since converting it to an unsigned
    // size would ask for an enormous array.
    const std::size_t coordinate_count =
        c.coordinate_count > 0 ? c.coordinate_count
                               : static_cast<std::size_t>(c.n > 0 ? c.n : 0) * (c.k > 0 ? c.k : 0);
    const vec coordinates0 = sentinel(coordinate_count > 0 ? coordinate_count : 1);
    vec points = c.points, point_weights = c.point_weights;
    // Vertices and priors may be rewritten in place, so each side gets its own copy. Points and
    // point weights are only read; both sides share one copy, which is compared with the case at
    // the end.
    vec lib_vertices = c.vertices, ref_vertices = c.vertices;
    vec lib_prior_w = c.prior_weights, ref_prior_w = c.prior_weights;
    vec lib_prior_v = c.prior_vertices, ref_prior_v = c.prior_vertices;
    vec lib_coords = coordinates0, ref_coords = coordinates0;
    if (!c.want_coordinates) lib_coords.clear(), ref_coords.clear();
    const bool with_priors = c.entry == sfit_entry::sfit0 || c.entry == sfit_entry::rwrapper_sfit0;
    // The entry points without priors are compared with the model run on null priors. The
    // library's copies are cleared as well so that the comparisons below see two empty arrays.
    if (!with_priors)
        ref_prior_w.clear(), ref_prior_v.clear(), lib_prior_w.clear(), lib_prior_v.clear();

    double* pw = data_or_null(point_weights);
    // The library prints its progress to standard error, while the model appends the same lines to
    // a string. Googletest allows one capture at a time, so this one has to be ended by
    // GetCapturedStderr before the next case begins.
    testing::internal::CaptureStderr();
    int lib = 99;
    switch (c.entry) {
        case sfit_entry::sfit0:
            lib = sfit0(c.n, c.d, points.data(), pw, c.k, c.init_vertices, lib_vertices.data(),
                        data_or_null(lib_prior_w), data_or_null(lib_prior_v),
                        data_or_null(lib_coords), c.exponent, c.asymmetry, c.robust_type,
                        c.robust_constant, c.anchor_mode, c.verbose, c.tolerance, c.max_iter,
                        c.singular_tolerance);
            break;
        case sfit_entry::sfit:
            lib = sfit(c.n, c.d, points.data(), pw, c.k, c.init_vertices, lib_vertices.data(),
                       data_or_null(lib_coords), c.exponent, c.asymmetry, c.robust_type,
                       c.robust_constant, c.anchor_mode, c.verbose, c.tolerance, c.max_iter,
                       c.singular_tolerance);
            break;
        case sfit_entry::rwrapper_sfit:
            // The wrappers take each scalar by address and in another order: the settings come
            // before the vertices and coordinates, and the priors come last.
            lib = Rwrapper_sfit(&c.n, &c.d, points.data(), pw, &c.k, &c.init_vertices, &c.exponent,
                                &c.asymmetry, &c.robust_type, &c.robust_constant, &c.anchor_mode,
                                &c.verbose, &c.tolerance, &c.max_iter, &c.singular_tolerance,
                                lib_vertices.data(), data_or_null(lib_coords));
            break;
        case sfit_entry::rwrapper_sfit0:
            lib = Rwrapper_sfit0(&c.n, &c.d, points.data(), pw, &c.k, &c.init_vertices, &c.exponent,
                                 &c.asymmetry, &c.robust_type, &c.robust_constant, &c.anchor_mode,
                                 &c.verbose, &c.tolerance, &c.max_iter, &c.singular_tolerance,
                                 lib_vertices.data(), data_or_null(lib_coords),
                                 data_or_null(lib_prior_w), data_or_null(lib_prior_v));
            break;
    }
    const std::string lib_text = testing::internal::GetCapturedStderr();
    std::string ref_text;
    const int model =
        ref::sfit0(c.n, c.d, points.data(), pw, c.k, c.init_vertices, ref_vertices.data(),
                   data_or_null(ref_prior_w), data_or_null(ref_prior_v), data_or_null(ref_coords),
                   c.exponent, c.asymmetry, c.robust_type, c.robust_constant, c.anchor_mode,
                   c.verbose, c.tolerance, c.max_iter, c.singular_tolerance, &ref_text);
    EXPECT_EQ(lib, model);
    EXPECT_TRUE(same_array("vertices", lib_vertices, ref_vertices));
    EXPECT_TRUE(same_array("coordinates", lib_coords, ref_coords));
    EXPECT_TRUE(same_array("prior_weights", lib_prior_w, ref_prior_w));
    EXPECT_TRUE(same_array("prior_vertices", lib_prior_v, ref_prior_v));
    // The text is compared character by character, so the number of lines, the formatting and the
    // printed digits must all agree.
    EXPECT_EQ(lib_text, ref_text);
    EXPECT_TRUE(same_array("points", points, c.points));
    EXPECT_TRUE(same_array("point_weights", point_weights, c.point_weights));
    sfit_outcome outcome;
    outcome.result = model;
    outcome.progress = ref_text;
    for (double v : ref_vertices) outcome.finite = outcome.finite && std::isfinite(v);
    return outcome;
}

TEST(ReferenceComparison, SimplexFitMatchesTheModelThroughEveryEntryPoint) {
    random_source random(7);
    const int trials = 700;
    int finite = 0, printed = 0, stopped_early = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const sfit_case c = random_sfit_case(random);
        SCOPED_TRACE("trial " + std::to_string(trial) + ": " + describe(c));
        const sfit_outcome outcome = compare_sfit(c);
        if (HasFailure()) break;
        finite += outcome.finite;
        if (!outcome.progress.empty()) {
            ++printed;
            // Progress has one line for each pass, so fewer lines than max_iter means that the fit
            // stopped before its limit.
            const auto lines = std::count(outcome.progress.begin(), outcome.progress.end(), '\n');
            stopped_early += lines < c.max_iter;
        }
    }
    // The comparisons mean something only if most fits stay finite, and
    // both the progress line and the convergence test are reached.
    EXPECT_GT(finite, trials * 8 / 10);
    // For 700 trials these limits are 70 cases that print and 14 that stop early; the one above
    // asks for more than 560 with finite vertices.
    EXPECT_GT(printed, trials / 10);
    EXPECT_GT(stopped_early, trials / 50);
}

// The same for the simplex fit: num / den is seen only through
// tolerance^2 > num / den (the progress line shows six digits), so the
// tolerance is set to the smallest double whose square exceeds the model's
// ratio of a pass, and to the double below it.
TEST(ReferenceComparison, SimplexFitStopsOnTheSameSideOfTheTolerance) {
    random_source random(9);
    int boundaries = 0;
    for (int trial = 0; trial < 300; ++trial) {
        sfit_case c = random_sfit_case(random);
        c.max_iter = random.integer(3, 15);
        // 0 > num / den cannot hold, so the model does not stop by convergence and records the
        // ratio of each pass it makes.
        c.tolerance = 0.0;
        c.verbose = 0;
        // The model rewrites these arrays, so it gets copies; the case itself must still hold the
        // original start when compare_sfit runs it twice.
        vec vertices = c.vertices, prior_w = c.prior_weights, prior_v = c.prior_vertices;
        const bool with_priors =
            c.entry == sfit_entry::sfit0 || c.entry == sfit_entry::rwrapper_sfit0;
        std::vector<double> ratios;
        ref::sfit0(c.n, c.d, c.points.data(),
                   c.point_weights.empty() ? nullptr : c.point_weights.data(), c.k, c.init_vertices,
                   vertices.data(), with_priors ? data_or_null(prior_w) : nullptr,
                   with_priors ? data_or_null(prior_v) : nullptr, nullptr, c.exponent, c.asymmetry,
                   c.robust_type, c.robust_constant, c.anchor_mode, 0, 0.0, c.max_iter,
                   c.singular_tolerance, nullptr, &ratios);
        // A zero-based index into the recorded ratios, from the second pass on. Varying it places
        // the boundary at different depths of the fit.
        const int pass = random.integer(1, c.max_iter - 1);
        if (static_cast<int>(ratios.size()) <= pass) continue;
        const double ratio = ratios[pass];
        if (!(ratio > 0.0) || !std::isfinite(ratio)) continue;
        // The rounded square root may lie on either side of the boundary, so the first loop steps
        // up until the square exceeds the ratio and the second steps down while the next lower
        // double still does. For ratio 0.25 the root 0.5 has the square 0.25, not above it, so the
        // result is the double after 0.5 and the lower tolerance tried is 0.5 itself.
        double above = std::sqrt(ratio);
        while (!(above * above > ratio)) above = std::nextafter(above, inf);
        while (std::nextafter(above, 0.0) * std::nextafter(above, 0.0) > ratio)
            above = std::nextafter(above, 0.0);
        ++boundaries;
        for (double tolerance : {std::nextafter(above, 0.0), above}) {
            c.tolerance = tolerance;
            // Progress lines are switched on so that their number shows at which pass each side
            // stopped.
            c.verbose = 1;
            SCOPED_TRACE("trial " + std::to_string(trial) + ", pass " + std::to_string(pass) +
                         ": " + describe(c));
            const sfit_outcome outcome = compare_sfit(c);
            const auto lines = std::count(outcome.progress.begin(), outcome.progress.end(), '\n');
            if (tolerance == above) {
                // The chosen pass has a zero-based index, so stopping there prints pass + 1 lines.
                // An earlier pass with a smaller ratio may end the fit sooner, hence at most. For
                // the lower tolerance no such bound holds and only the agreement with the model
                // counts.
                EXPECT_LE(lines, pass + 1);
            }
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(boundaries, 100);
}

TEST(ReferenceComparison, SimplexFitArgumentEdgesMatchTheModel) {
    // A valid fit of five points in the plane by three vertices, with one negative and two
    // positive prior weights, in anchor mode with progress printed. The entries below each depart
    // from it in the way their name says.
    auto base = [] {
        sfit_case c;
        c.n = 5;
        c.d = 2;
        c.k = 3;
        c.points = {0.1, 0.2, 2.0, 0.1, 0.3, 1.8, 0.9, 0.8, -0.2, -0.1};
        c.vertices = {0.0, 0.0, 2.0, 0.0, 0.0, 2.0};
        c.prior_weights = {-1.0, 0.5, 2.0};
        c.prior_vertices = {0.0, 0.0, 1.0, 0.0, 0.0, 1.0};
        c.anchor_mode = 1;
        c.robust_type = 2;
        c.verbose = 1;
        c.max_iter = 4;
        return c;
    };
    std::vector<std::pair<const char*, sfit_case>> cases;
    auto add = [&](const char* name, auto change) {
        sfit_case c = base();
        change(c);
        cases.emplace_back(name, c);
    };
    add("as given", [](sfit_case&) {});
    // With n negative the usual n k gives no size, so the array gets the 15 entries of the base
    // case, 5 points by 3 vertices, and any write into it would be seen.
    add("negative n_points", [](sfit_case& c) { c.n = -1, c.coordinate_count = 15; });
    add("negative n_dims", [](sfit_case& c) { c.d = -2, c.coordinate_count = 15; });
    add("negative n_vertices", [](sfit_case& c) { c.k = -1, c.coordinate_count = 15; });
    add("zero n_vertices, negative n_points",
        [](sfit_case& c) { c.k = 0, c.n = -1, c.coordinate_count = 15; });
    add("zero n_vertices", [](sfit_case& c) { c.k = 0, c.coordinate_count = 15; });
    add("zero n_points", [](sfit_case& c) { c.n = 0, c.coordinate_count = 15; });
    add("zero n_dims", [](sfit_case& c) { c.d = 0, c.coordinate_count = 15; });
    // In the plane at most three vertices can span a simplex, so the fourth has to be refused. The
    // start still has six entries, enough for three vertices only, and must not be read as four.
    add("n_vertices above n_dims + 1",
        [](sfit_case& c) { c.k = 4, c.prior_weights.push_back(1.0), c.coordinate_count = 20; });
    add("init_vertices with n_vertices above n_points",
        [](sfit_case& c) { c.n = 2, c.init_vertices = 1, c.points.resize(4); });
    // The same sizes as in the entry before, but the start is supplied and does not have to be
    // picked from the points, so the shortage of points has a different meaning here.
    add("n_vertices above n_points, own start", [](sfit_case& c) { c.n = 2, c.points.resize(4); });
    // n d alone is 2.5e9, beyond the int range. The arrays keep a few entries only, which works
    // because the sizes are rejected before the contents are examined.
    add("workspace beyond the int range", [](sfit_case& c) {
        c.n = 50000, c.d = 50000, c.k = 2, c.coordinate_count = 4;
        c.vertices.resize(4), c.prior_weights.resize(2), c.prior_vertices.resize(4);
    });
    add("k squared beyond the int range", [](sfit_case& c) {
        c.n = 1, c.d = 40000, c.k = 40001, c.coordinate_count = 4;
        c.vertices.resize(4), c.prior_weights.resize(2), c.prior_vertices.resize(4);
    });
    add("no pass, anchor mode", [](sfit_case& c) { c.max_iter = 0; });
    add("no pass, anchor mode, init", [](sfit_case& c) { c.max_iter = -1, c.init_vertices = 1; });
    add("no pass, no coordinates",
        [](sfit_case& c) { c.max_iter = 0, c.want_coordinates = false; });
    add("all-zero start", [](sfit_case& c) { c.vertices.assign(6, 0.0); });
    // The edge from vertex 0 to vertex 1 has length zero, so the simplex is degenerate from the
    // start; with no pass to move the vertices, only the work done outside the passes is compared.
    add("vertex equal to vertex 0 in anchor mode",
        [](sfit_case& c) { c.vertices = {0.0, 0.0, 0.0, 0.0, 0.0, 2.0}, c.max_iter = 0; });
    add("prior weights all zero or negative", [](sfit_case& c) {
        c.prior_weights = {0.0, -1.0, -0.0};
    });
    add("prior weight NaN", [](sfit_case& c) { c.prior_weights = {1.0, nan_value, 1.0}; });
    add("infinite prior weight", [](sfit_case& c) { c.prior_weights = {inf, 0.0, 1.0}; });
    add("anchor mode 2 priors", [](sfit_case& c) { c.anchor_mode = 2; });
    add("only prior weights", [](sfit_case& c) { c.prior_vertices.clear(); });
    add("only prior vertices", [](sfit_case& c) { c.prior_weights.clear(); });
    add("negative robust type keeps its constant",
        [](sfit_case& c) { c.robust_type = -1, c.robust_constant = -1.0; });
    add("Huber default", [](sfit_case& c) { c.robust_type = 1; });
    // One vertex has no edges, so nothing is left of the simplex but a point. The prior arrays
    // shrink with it, to one weight and one pair of coordinates.
    add("single vertex", [](sfit_case& c) {
        c.k = 1, c.vertices = {0.5, 0.5}, c.prior_weights = {0.0}, c.prior_vertices = {0, 0};
        c.robust_type = 1, c.max_iter = 30;
    });
    add("simplex spanning the space", [](sfit_case& c) { c.tolerance = 0.0, c.max_iter = 25; });
    add("infinite exponent", [](sfit_case& c) { c.exponent = inf; });
    add("huge singular tolerance", [](sfit_case& c) { c.singular_tolerance = 1e9; });
    add("verbose 0", [](sfit_case& c) { c.verbose = 0; });
    // An infinite edge gives a reflector coefficient that is not a number,
    // which must not reflect the later edges or the points. Vertices that
    // are not finite are refused, so the edge overflows from finite ones.
    add("edge that overflows", [](sfit_case& c) {
        c.d = 3, c.k = 3, c.n = 3, c.max_iter = 1, c.anchor_mode = 0;
        c.points = {0.1, 0.2, 0.3, 1.0, 0.5, 0.0, 0.2, 1.0, 0.4};
        // The second coordinates of vertices 0 and 1 are -DBL_MAX and DBL_MAX, both finite, but
        // their difference overflows to infinity.
        c.vertices = {0.0, -DBL_MAX, 0.0, 1.0, DBL_MAX, 0.0, 0.0, 1.0, 1.0};
        c.prior_weights.clear();
    });
    add("infinite vertex coordinate", [](sfit_case& c) {
        c.d = 3, c.k = 3, c.n = 3, c.max_iter = 1, c.anchor_mode = 0;
        c.points = {0.1, 0.2, 0.3, 1.0, 0.5, 0.0, 0.2, 1.0, 0.4};
        c.vertices = {0.0, 0.0, 0.0, 1.0, inf, 0.0, 0.0, 1.0, 1.0};
        c.prior_weights.clear();
    });
    add("point not a number", [](sfit_case& c) { c.points[3] = nan_value; });
    add("infinite point weight", [](sfit_case& c) { c.point_weights = {1, 1, inf, 1, 1}; });
    add("asymmetry not a number", [](sfit_case& c) { c.asymmetry = nan_value; });
    add("exponent minus infinity", [](sfit_case& c) { c.exponent = -inf; });
    // Entry 5 is the second coordinate of vertex 2, whose own prior weight is 0 both here and in
    // the next entry. What differs is that vertex 0 has a positive weight here, while no vertex
    // has one there.
    add("active prior vertex not a number", [](sfit_case& c) {
        c.prior_weights = {1.0, 0.0, 0.0};
        c.prior_vertices[5] = nan_value;
    });
    add("inactive prior vertex not a number", [](sfit_case& c) {
        c.prior_weights = {0.0, -1.0, 0.0};
        c.prior_vertices[5] = nan_value;
    });
    // The start of 9 and 9 is a placeholder lying outside the data; with init_vertices set the two
    // vertices are chosen from the points, which include a repeated value.
    add("one dimension, two vertices, init", [](sfit_case& c) {
        c.d = 1, c.k = 2, c.init_vertices = 1, c.points = {0.0, 1.0, 1.0, 3.0, 2.5};
        c.vertices = {9, 9}, c.prior_weights.clear(), c.prior_vertices.clear();
    });
    add("identical points, init", [](sfit_case& c) {
        c.points = {1.0, 2.0, 1.0, 2.0, 1.0, 2.0, 1.0, 2.0, 1.0, 2.0}, c.init_vertices = 1;
    });
    // With the vertices (0, 0), (2, 0), (0, 2) the coordinates are exact:
    // (-1, 4) has coordinates (-0.5, -0.5, 2) and (6, -2) has (-1, 3, -1),
    // so coordinate 0 ties for the most negative one and the point belongs
    // to the anchor list.
    for (int anchor : {0, 1}) {
        // The tie is run without and with anchor mode. Both entries carry the same name, and the
        // anchor number printed by describe tells them apart.
        sfit_case c = base();
        c.points = {-1.0, 4.0, 6.0, -2.0, 0.5, 0.5, 1.0, 0.25, 0.25, 1.0, 3.0, 3.0, -0.5, 0.5};
        c.n = 7;
        c.vertices = {0.0, 0.0, 2.0, 0.0, 0.0, 2.0};
        c.anchor_mode = anchor;
        c.robust_type = 2;
        c.robust_constant = 0.6745;
        c.max_iter = 1;
        c.prior_weights.clear();
        cases.emplace_back("equally most negative coordinates", c);
    }
    // There is no stop at the first failure here, unlike in the random tests: the entries are
    // independent, so one run reports all that disagree.
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(std::string(name) + ": " + describe(c));
        compare_sfit(c);
    }
}

}  // namespace
