// The selections narrowed on the workers give the bits of the one-thread
// selection on every thread count: lists that narrow (whole weights, plain
// values) and lists that must go whole to one thread (fractional weights,
// a NaN, -0 beside +0, a total other than the weights' sum, weights past
// 2^52), at targets in the middle and near either end. The lists come from
// fixed seeds: whether a window holds its answer depends on the sample
// (it misses about once in 3000 lists, and the list then goes whole to one
// thread with the same bits), so that the tests of which lists narrow
// have one verdict.
#include "simplex/threaded_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernels.h"

namespace quarnel {
namespace {

// Long enough to narrow (threaded_select_min) and to split into ten tasks.
constexpr int list_count = 40000;
// The narrowing cases rest on this: were the threshold in the header raised above 40000, the build
// would stop here, before any test could expect a narrowing that cannot happen.
static_assert(list_count >= threaded_select_min, "the lists narrow");

// One thread is the setting in which no list narrows; with 2, 3 and 8 the cases marked as
// narrowing must do so.
const int thread_counts[] = {1, 2, 3, 8};

// Comparing the representation is stricter than comparing doubles: +0 and -0 differ here though ==
// calls them equal, and a NaN matches a NaN with the same bits though == never does. The copy by
// memcpy is the defined way to read a double's bytes as an integer.
std::uint64_t bits_of(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

enum class values_kind {
    spread,
    tied,
    ascending,
    descending,
    with_nan,
    signed_zeros,
    constant,
    sampled_high,  // the sample's places far above the rest: its window lies above the answer
    sampled_low,   // and far below
};

// Tells whether index i is the middle, rounded down, of one of threaded_sample equal stretches of
// the list. Were the sample 4 places of 40000, they would be 5000, 15000, 25000 and 35000. The
// formula has to stay that of the selection's own sampling, or the two sampled kinds would shift
// the wrong elements.
bool sampled_place(int i, int count) {
    for (int m = 0; m < threaded_sample; ++m)
        if ((2 * static_cast<std::int64_t>(m) + 1) * count / (2 * threaded_sample) == i)
            return true;
    return false;
}
enum class weights_kind { ones, zero_or_one, whole, fractional, huge };
enum class target_kind { half, below_half, near_zero, near_total };

// Draws advance the caller's generator, so each list depends on the cases made before it: a case
// inserted in a table changes the random lists of those that follow. Kinds that need more than
// independent draws are finished after the loop.
std::vector<double> make_values(values_kind kind, std::mt19937_64& rng) {
    std::exponential_distribution<double> spread(1.0);
    std::uniform_int_distribution<int> level(0, 99);
    std::vector<double> v(list_count);
    for (int i = 0; i < list_count; ++i) {
        switch (kind) {
            case values_kind::tied:
                // A hundred levels from 0 to 12.375, exact in binary, so each value turns up about
                // 400 times in 40000.
                v[i] = level(rng) / 8.0;
                break;
            case values_kind::ascending:
            case values_kind::descending:
                v[i] = spread(rng);
                break;
            case values_kind::constant:
                v[i] = 0.75;
                break;
            // Zeros of both signs, most of them at the middle of the list.
            case values_kind::signed_zeros:
                // About two thirds of the list is zeros, 13333 of each sign, and the other draws
                // are not negative. Position 20000 in sorted order therefore falls among the
                // zeros, where only the bits tell which zero was returned.
                v[i] = i % 3 == 0 ? spread(rng) : (i % 3 == 1 ? 0.0 : -0.0);
                break;
            // Plain draws also serve the NaN and the two sampled kinds, which are altered below.
            default:
                v[i] = spread(rng);
        }
    }
    if (kind == values_kind::ascending) std::sort(v.begin(), v.end());
    // Sorting upwards through reverse iterators leaves the list descending when read forwards.
    if (kind == values_kind::descending) std::sort(v.rbegin(), v.rend());
    if (kind == values_kind::with_nan) v[list_count / 3] = std::nan("");
    // The unshifted median is near ln 2, about 0.69. Adding 10 puts each sampled value at 10 or
    // more, and taking 20 away puts practically all of them below 0, so a window taken from the
    // sample misses the answer and the list has to go whole to one thread.
    if (kind == values_kind::sampled_high || kind == values_kind::sampled_low)
        for (int i = 0; i < list_count; ++i)
            if (sampled_place(i, list_count)) v[i] += kind == values_kind::sampled_high ? 10 : -20;
    return v;
}

// The weights decide whether partial sums are exact. Whole weights with a small total add up to
// the same bits in whatever order or grouping they are taken, while fractional or very large ones
// may round differently.
std::vector<double> make_weights(weights_kind kind, std::mt19937_64& rng) {
    std::uniform_int_distribution<int> whole(0, 5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> w(list_count);
    for (int i = 0; i < list_count; ++i) {
        switch (kind) {
            case weights_kind::ones:
                w[i] = 1.0;
                break;
            case weights_kind::zero_or_one:
                // The zeros sit at every seventh place, 5715 of them, which leaves a total of
                // 34285.
                w[i] = i % 7 == 0 ? 0.0 : 1.0;
                break;
            case weights_kind::whole:
                w[i] = whole(rng);
                break;
            case weights_kind::fractional:
                w[i] = 0.25 + unit(rng);
                break;
            case weights_kind::huge:
                // Each weight is whole and exact by itself, but 40000 of them come to about
                // 4.4e16, well past 2^52 (about 4.5e15).
                w[i] = 0x1p40 + whole(rng);
                break;
        }
    }
    return w;
}

double total_of(const std::vector<double>& w) {
    double total = 0.0;
    for (double x : w) total += x;
    return total;
}

// The target is derived from the total handed to the selection, offset included, so the two stay
// consistent even where that total is not the weights' sum.
double target_of(target_kind kind, double total) {
    switch (kind) {
        case target_kind::below_half:
            // The largest double under half the total. A running sum of exactly half exceeds this
            // target but does not exceed half itself, so the strictness of the comparison can
            // decide the element.
            return std::nextafter(total / 2.0, -std::numeric_limits<double>::infinity());
        case target_kind::near_zero:
            return 0.01 * total;
        case target_kind::near_total:
            return 0.99 * total;
        default:
            return 0.5 * total;
    }
}

struct weighted_case {
    const char* name;
    values_kind values;
    weights_kind weights;
    target_kind target;
    double total_offset;  // added to the weights' sum to make the caller's total
    bool narrows;         // with two threads or more
};

// Each case makes one pair of lists, takes the answer of weighted_median as the reference, and
// asks threaded_weighted_medians for the same bits on each thread count. The selected count then
// shows which path was taken: under a quarter of the list after narrowing, the full length when it
// went whole to one thread.
TEST(ThreadedSelect, WeightedMedianHasTheBitsOfOneThread) {
    const weighted_case cases[] = {
        {"spread, unit weights", values_kind::spread, weights_kind::ones, target_kind::half, 0,
         true},
        {"spread, some weights 0", values_kind::spread, weights_kind::zero_or_one,
         target_kind::half, 0, true},
        {"ties, whole weights", values_kind::tied, weights_kind::whole, target_kind::half, 0, true},
        {"ties, just below half", values_kind::tied, weights_kind::zero_or_one,
         target_kind::below_half, 0, true},
        {"ascending, near 0", values_kind::ascending, weights_kind::whole, target_kind::near_zero,
         0, true},
        {"descending, near the total", values_kind::descending, weights_kind::whole,
         target_kind::near_total, 0, true},
        {"fractional weights", values_kind::spread, weights_kind::fractional, target_kind::half, 0,
         false},
        {"a NaN", values_kind::with_nan, weights_kind::ones, target_kind::half, 0, false},
        {"-0 beside +0", values_kind::signed_zeros, weights_kind::ones, target_kind::half, 0,
         false},
        {"a total other than the sum", values_kind::spread, weights_kind::ones, target_kind::half,
         1, false},
        {"weights past 2^52 in all", values_kind::spread, weights_kind::huge, target_kind::half, 0,
         false},
        {"one value", values_kind::constant, weights_kind::whole, target_kind::half, 0, false},
        {"a sample above the answer", values_kind::sampled_high, weights_kind::ones,
         target_kind::half, 0, false},
        {"a sample below the answer", values_kind::sampled_low, weights_kind::ones,
         target_kind::half, 0, false},
    };
    std::mt19937_64 rng(2026);
    for (const weighted_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> values = make_values(c.values, rng);
        const std::vector<double> weights = make_weights(c.weights, rng);
        // In the offset case the unit weights sum to 40000 but the total passed is 40001, with a
        // target of 20000.5.
        const double total = total_of(weights) + c.total_offset;
        const double target = target_of(c.target, total);
        // The selection rearranges the arrays it is given, so it works on copies and the originals
        // stay in list order for the runs that follow.
        std::vector<double> v = values, w = weights;
        const double expected = weighted_median(list_count, v.data(), w.data(), total, target);
        for (int threads : thread_counts) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            // Restored for each thread count; otherwise later runs would start from an arrangement
            // already partly ordered by the run before.
            v = values;
            w = weights;
            const weighted_list list = {list_count, v.data(), w.data(), total, target};
            double median = 0.0;
            int selected = -1;
            threaded_weighted_medians(1, &list, threads, &median, &selected);
            EXPECT_EQ(bits_of(median), bits_of(expected));
            // A quarter is 10000 of 40000. On one thread even a list that could narrow is expected
            // whole, hence the test of threads.
            if (c.narrows && threads > 1)
                EXPECT_LT(selected, list_count / 4);
            else
                EXPECT_EQ(selected, list_count);
        }
    }
}

// Three lists go through a single call, and each median has to equal the one computed for that
// list alone, so neither its neighbours nor the thread count may influence it.
TEST(ThreadedSelect, ListsNarrowedTogetherHaveTheBitsOfEachAlone) {
    // A long list beside a short one (which goes whole to one thread) and
    // a list of fractional weights: each median is that of one thread.
    std::mt19937_64 rng(1225);
    std::vector<std::vector<double>> values, weights;
    values.push_back(make_values(values_kind::tied, rng));
    weights.push_back(make_weights(weights_kind::whole, rng));
    values.push_back(make_values(values_kind::spread, rng));
    weights.push_back(make_weights(weights_kind::ones, rng));
    // Cutting both vectors to 1000 keeps values and weights paired; the total is summed after the
    // cut and is 1000.
    values[1].resize(1000);
    weights[1].resize(1000);
    values.push_back(make_values(values_kind::spread, rng));
    weights.push_back(make_weights(weights_kind::fractional, rng));
    double expected[3];
    for (int l = 0; l < 3; ++l) {
        std::vector<double> v = values[l], w = weights[l];
        // Summed before the selection moves the weights: for the fractional list another order of
        // addition could round to another total, and with it another target.
        const double total = total_of(w);
        expected[l] =
            weighted_median(static_cast<int>(v.size()), v.data(), w.data(), total, 0.5 * total);
    }
    for (int threads : thread_counts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        std::vector<std::vector<double>> v = values, w = weights;
        weighted_list lists[3];
        for (int l = 0; l < 3; ++l) {
            // Taken from the untouched originals, so that total and target have the same bits as
            // in the reference run.
            const double total = total_of(weights[l]);
            // The list holds pointers into v and w, which must neither be resized nor destroyed
            // before the call returns.
            lists[l] = {static_cast<int>(v[l].size()), v[l].data(), w[l].data(), total,
                        0.5 * total};
        }
        double medians[3];
        int selected[3];
        threaded_weighted_medians(3, lists, threads, medians, selected);
        for (int l = 0; l < 3; ++l) EXPECT_EQ(bits_of(medians[l]), bits_of(expected[l]));
        // Both sides are truth values: the long list narrows exactly when there is more than one
        // thread.
        EXPECT_EQ(selected[0]<list_count / 4, threads> 1);
        EXPECT_EQ(selected[1], 1000);
        EXPECT_EQ(selected[2], list_count);
    }
}

// The one-thread forms: R's median() by nth_element, and nth_element's
// order statistic.
double serial_median(std::vector<double> v) {
    // Needs at least one value. The argument is a copy, so the caller's list keeps its order.
    const int n = static_cast<int>(v.size()), half = n / 2;
    std::nth_element(v.begin(), v.begin() + half, v.end());
    const double upper = v[half];
    if (n % 2 == 1) return upper;
    // After nth_element nothing before position half exceeds v[half], so the largest of that front
    // part is the lower middle value. For 4, 1, 3, 2 the upper is 3, the front holds 1 and 2, and
    // the median is 2.5.
    return (*std::max_element(v.begin(), v.begin() + half) + upper) / 2.0;
}

// The rank counts from 0, so 0 asks for the smallest value and size - 1 for the largest.
double serial_rank(std::vector<double> v, int rank) {
    std::nth_element(v.begin(), v.begin() + rank, v.end());
    return v[rank];
}

// Unweighted counterpart of the tests above: threaded_median and threaded_order_statistic against
// the serial forms. Only the median reports how many values it selected among, so narrowing is
// checked there and the ranks are checked for their bits alone.
TEST(ThreadedSelect, MedianAndOrderStatisticHaveTheBitsOfOneThread) {
    struct plain_case {
        const char* name;
        values_kind values;
        int count;
        bool narrows;
    };
    const plain_case cases[] = {
        {"spread, even count", values_kind::spread, list_count, true},
        {"spread, odd count", values_kind::spread, list_count - 1, true},
        {"ties", values_kind::tied, list_count, true},
        {"ascending", values_kind::ascending, list_count, true},
        {"a NaN", values_kind::with_nan, list_count, false},
        {"-0 beside +0", values_kind::signed_zeros, list_count, false},
        {"one value", values_kind::constant, list_count, false},
        {"a sample above the answer", values_kind::sampled_high, list_count, false},
        {"a sample below the answer", values_kind::sampled_low, list_count, false},
    };
    std::mt19937_64 rng(15);
    for (const plain_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> values = make_values(c.values, rng);
        // Drops the last value in the odd case, giving 39999 values and a single middle element
        // instead of a mean of two.
        values.resize(c.count);
        // Both ends, the place next to the lower end, and the upper middle: at the ends a window
        // has no room on one side.
        const int ranks[] = {0, 1, c.count / 2, c.count - 1};
        for (int threads : thread_counts) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            std::vector<double> v = values;
            int selected = -1;
            EXPECT_EQ(bits_of(threaded_median(c.count, v.data(), threads, &selected)),
                      bits_of(serial_median(values)));
            EXPECT_EQ(selected < c.count / 4, c.narrows && threads > 1);
            for (int rank : ranks) {
                SCOPED_TRACE("rank " + std::to_string(rank));
                // The call before may have moved the values, so each rank starts again from list
                // order.
                v = values;
                EXPECT_EQ(bits_of(threaded_order_statistic(c.count, v.data(), rank, threads)),
                          bits_of(serial_rank(values, rank)));
            }
        }
    }
}

}  // namespace
}  // namespace quarnel
