// Weighted median: the worked cases, and a randomized comparison against the
// definition on sorted pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "kernels/kernels.h"

namespace quarnel {
namespace {

struct median_case {
    std::vector<double> values, weights;
    double total, target, expected;
};

double median_of(std::vector<double> v, std::vector<double> w, double total, double target) {
    const double result =
        weighted_median(static_cast<int>(v.size()), v.data(), w.data(), total, target);
    return result;
}

TEST(WeightedMedian, WorkedCases) {
    const std::vector<median_case> cases = {
        {{7.5}, {0.0}, 0.0, 3.0, 7.5},                  // one pair: whatever weight and target
        {{1, 2}, {1, 1}, 2, 1, 2},                      // exactly half below: the upper value
        {{4, 1, 3, 2}, {1, 1, 1, 1}, 4, 2, 3},          // upper of the two middle values
        {{5, 1, 4, 2, 3}, {1, 1, 1, 1, 1}, 5, 2.5, 3},  // odd count: the middle
        {{3, 1, 2}, {1, 5, 1}, 7, 3.5, 1},              // heavy smallest value
        {{1, 1, 3}, {2, 0, 3}, 5, 2.5, 3},              // ties act as one value
        {{2, 9, 4}, {0, 0, 0}, 0, 0, 9},                // all weights 0: the largest
        {{2, 9, 4}, {1, 1, 1}, 3, 3, 9},                // target at the total: the largest
        {{2, 9, 4}, {1, 1, 1}, 3, 7, 9},                // target above the total
    };
    for (const auto& c : cases)
        EXPECT_EQ(median_of(c.values, c.weights, c.total, c.target), c.expected);
}

TEST(WeightedMedian, OnePairMovesNothingAndEmptyListIsNaN) {
    double v = 3.0, w = 2.0;
    EXPECT_EQ(weighted_median(1, &v, &w, 2.0, 1.0), 3.0);
    EXPECT_EQ(w, 2.0);
    EXPECT_TRUE(std::isnan(weighted_median(0, nullptr, nullptr, 0.0, 0.0)));
    EXPECT_TRUE(std::isnan(weighted_median(-3, nullptr, nullptr, 0.0, 0.0)));
}

// The definition: sort the pairs by value, accumulate the weights in that
// order, return the first value whose running total exceeds the target. Equal
// values are merged first, so that the order among them does not matter.
double sorted_definition(std::vector<double> v, std::vector<double> w, double target) {
    std::vector<int> order(v.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return v[a] < v[b]; });
    double running = 0.0;
    for (size_t p = 0; p < order.size(); ++p) {
        running += w[order[p]];
        const bool last_of_value = p + 1 == order.size() || v[order[p + 1]] != v[order[p]];
        if (last_of_value && running > target) return v[order[p]];
    }
    return v[order.back()];
}

TEST(WeightedMedian, MatchesSortedDefinitionWithTiesAndZeroWeights) {
    const unsigned seed = 20261222;
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 3000; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 40);
        std::vector<double> v(n), w(n);
        // Small integers make ties common; integer weights keep sums exact,
        // so that the sorted definition and the selection agree bit for bit.
        for (int i = 0; i < n; ++i) {
            v[i] = static_cast<double>(rng() % 12);
            w[i] = (rng() % 4 == 0) ? 0.0 : static_cast<double>(rng() % 5);
        }
        const double total = std::accumulate(w.begin(), w.end(), 0.0);
        std::vector<double> vs = v, ws = w;
        const double got = weighted_median(n, vs.data(), ws.data(), total, 0.5 * total);
        ASSERT_EQ(got, sorted_definition(v, w, 0.5 * total))
            << "seed " << seed << " trial " << trial;
        // The same pairs come back, in some order.
        std::vector<std::pair<double, double>> before, after;
        for (int i = 0; i < n; ++i)
            before.emplace_back(v[i], w[i]), after.emplace_back(vs[i], ws[i]);
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        ASSERT_EQ(before, after) << "seed " << seed << " trial " << trial;
    }
}

TEST(WeightedMedian, NonNumbersAndNegativeWeightsStayInsideTheList) {
    const double nan = std::nan("");
    std::mt19937 rng(7);
    for (int trial = 0; trial < 2000; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 9);
        std::vector<double> v(n), w(n);
        for (int i = 0; i < n; ++i) {
            const unsigned r = rng() % 6;
            v[i] = r == 0 ? nan : static_cast<double>(rng() % 4);
            w[i] = r == 1 ? nan : (r == 2 ? -1.0 : 1.0);
        }
        const double total = rng() % 2 ? nan : -static_cast<double>(rng() % 3);
        std::vector<double> copy = v;
        const double got = weighted_median(n, v.data(), w.data(), total, 0.5 * total);
        const bool member = std::isnan(got) ? std::any_of(copy.begin(), copy.end(),
                                                          [](double x) { return std::isnan(x); })
                                            : std::count(copy.begin(), copy.end(), got) > 0;
        ASSERT_TRUE(member) << "trial " << trial;
    }
}

}  // namespace
}  // namespace quarnel
