// The weighted median's selection against the scans it replaced, written out
// below as they were: on every input of the table the same element comes
// back, and the arrays are left in the same arrangement, bit for bit (the
// arrangement fixes the order in which the sums meet the weights, and so the
// element chosen in near-ties).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernels/kernels.h"

namespace quarnel {
namespace {

// A value and its weight always move together; a swap of one array alone would attach weights to
// the wrong values.
void swap_pairs(double* values, double* weights, int a, int b) {
    std::swap(values[a], values[b]);
    std::swap(weights[a], weights[b]);
}

// Leaves the median of the first, middle and last value at hi, the smallest at lo and the largest
// at mid. Values 3, 1, 2 at lo, mid, hi become 2, 1, 3 after the first swap and 1, 3, 2 after the
// rest, so the pivot is 2. The strict comparisons move nothing on ties or NaN.
void order_three(double* values, double* weights, int lo, int hi) {
    if (values[lo] > values[hi]) swap_pairs(values, weights, lo, hi);
    const int mid = lo + (hi - lo) / 2;
    if (values[hi] > values[mid]) {
        const double kept_value = values[mid];
        const double kept_weight = weights[mid];
        values[mid] = values[hi];
        weights[mid] = weights[hi];
        // With two pairs mid is lo, and this reads the value just written there. For 1, 2 the
        // place lo holds 2 by now, which exceeds the kept 1, so hi gets 2, lo gets 1 back, and the
        // pair ends in order.
        if (values[lo] > kept_value) {
            values[hi] = values[lo];
            weights[hi] = weights[lo];
            values[lo] = kept_value;
            weights[lo] = kept_weight;
        } else {
            values[hi] = kept_value;
            weights[hi] = kept_weight;
        }
    }
}

// Hoare's scans, the sums carried along as they meet the pairs.
double scanning_median(int count, double* values, double* weights, double total_weight,
                       double target_weight) {
    if (count < 1) return std::numeric_limits<double>::quiet_NaN();
    if (count == 1) return values[0];
    int lo = 0;
    int hi = count - 1;
    // While the search runs, lower is the weight of the pairs before lo and upper the weight of
    // the pairs up to and including hi. Both are carried from pass to pass, never summed afresh,
    // so their rounding depends on the order in which pairs were met.
    double lower = 0.0;
    double upper = total_weight;
    while (hi > lo) {
        order_three(values, weights, lo, hi);
        const double pivot = values[hi];
        double lower_part = lower;
        double upper_part = upper;
        int i = lo - 1;
        int j = hi;
        for (;;) {
            ++i;
            // Needs no bounds check: the pivot itself stands at hi and is not below itself. A NaN
            // pivot stops the scan at once.
            while (values[i] < pivot) {
                lower_part += weights[i];
                ++i;
            }
            --j;
            // Stops at lo at the latest, since order_three never leaves values[lo] above the
            // pivot.
            while (values[j] > pivot) {
                upper_part -= weights[j];
                --j;
            }
            if (i < j) {
                swap_pairs(values, weights, i, j);
                // Read after the swap: place j now holds the pair that belongs on the right, place
                // i the one that belongs on the left.
                upper_part -= weights[j];
                lower_part += weights[i];
            } else {
                // Both scans stopped on the same pair, equal to the pivot. It goes to hi in the
                // swap below, to the right of the pivot, so its weight has to leave the sum that
                // ends at the pivot.
                if (i == j) upper_part -= weights[i];
                break;
            }
        }
        swap_pairs(values, weights, i, hi);
        // lower_part is now the weight before the pivot and upper_part the weight through it. Take
        // values 4, 1, 3, 2 with unit weights and target 2: the first pivot 2 has sums 1 and 2,
        // neither above the target, so the search goes right; the next pivot 4 has 3 before it, so
        // hi drops to the place of 3, which is returned.
        if (lower_part > target_weight) {
            hi = i - 1;
            upper = lower_part;
        } else if (target_weight < upper_part) {
            return pivot;
        } else {
            lo = i + 1;
            lower = upper_part;
        }
    }
    // A negative target can send hi to -1, when even the empty sum before the first pair exceeds
    // it; the smallest value is returned then. A target no sum exceeds ends with hi at the last
    // place, the largest value.
    return values[hi < 0 ? 0 : hi];
}

std::uint64_t bits_of(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Stricter than comparing the vectors with ==: zeros of different sign count as different, and
// NaNs with the same bits as equal.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct list_case {
    std::string name;
    // The vectors arrive with n elements each; the function overwrites both and takes its random
    // draws from the generator passed in.
    std::function<void(int n, std::mt19937_64& rng, std::vector<double>& v, std::vector<double>& w)>
        fill;
};

// The total as a caller forms it: the weights added in list order.
double list_total(const std::vector<double>& w) {
    double total = 0.0;
    for (double x : w) total += x;
    return total;
}

// Both selections start from copies of one list with the same total and target. First the returned
// element is compared, then the two arrays, so a change in the order of swaps is caught even where
// the median happens to agree.
TEST(WeightedMedianArrangement, SameElementAndSameArrangementAsTheScans) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<list_case> cases = {
        {"random values, random weights",
         [&](int n, std::mt19937_64& r, auto& v, auto& w) {
             // The comma operator finishes the value's draw before the weight's, which keeps the
             // sequence of draws the same under every compiler.
             for (int i = 0; i < n; ++i) v[i] = unit(r), w[i] = unit(r);
         }},
        {"few distinct values (ties), weights in tenths",
         [&](int n, std::mt19937_64& r, auto& v, auto& w) {
             // Five values make long runs of ties, and tenths are inexact in binary, so sums taken
             // in different orders may differ in the last bits.
             for (int i = 0; i < n; ++i)
                 v[i] = static_cast<double>(r() % 5), w[i] = 0.1 * static_cast<double>(r() % 7);
         }},
        {"all values equal, equal weights",
         [&](int n, std::mt19937_64&, auto& v, auto& w) {
             for (int i = 0; i < n; ++i) v[i] = 2.5, w[i] = 1.0;
         }},
        {"equal weights",
         [&](int n, std::mt19937_64& r, auto& v, auto& w) {
             for (int i = 0; i < n; ++i) v[i] = unit(r), w[i] = 0.3;
         }},
        {"zero weights mixed in",
         [&](int n, std::mt19937_64& r, auto& v, auto& w) {
             for (int i = 0; i < n; ++i) v[i] = unit(r), w[i] = r() % 3 ? 0.0 : unit(r);
         }},
        {"all weights zero",
         [&](int n, std::mt19937_64& r, auto& v, auto& w) {
             // The total and all four targets are 0, no sum ever exceeds them, and the search runs
             // to the largest value.
             for (int i = 0; i < n; ++i) v[i] = unit(r), w[i] = 0.0;
         }},
        {"sorted",
         [&](int n, std::mt19937_64& r, auto& v, auto& w) {
             for (int i = 0; i < n; ++i) v[i] = i, w[i] = unit(r);
         }},
        {"reversed",
         [&](int n, std::mt19937_64& r, auto& v, auto& w) {
             for (int i = 0; i < n; ++i) v[i] = n - i, w[i] = unit(r);
         }},
        {"organ pipe",
         [&](int n, std::mt19937_64&, auto& v, auto& w) {
             // Rises, then falls: for n = 5 the values are 0, 1, 3, 2, 1.
             for (int i = 0; i < n; ++i) v[i] = i < n / 2 ? i : n - i, w[i] = 1.0;
         }},
        {"two values alternating",
         [&](int n, std::mt19937_64&, auto& v, auto& w) {
             for (int i = 0; i < n; ++i) v[i] = i % 2, w[i] = 1.0 + (i % 3);
         }},
        {"one large weight",
         [&](int n, std::mt19937_64& r, auto& v, auto& w) {
             for (int i = 0; i < n; ++i) v[i] = unit(r), w[i] = 1e-3;
             // Beside 1e6 the other weights of 0.001 lose low bits in each addition or
             // subtraction, so the sums reveal the order in which the pairs were met.
             w[r() % n] = 1e6;
         }},
        {"magnitudes of residuals, point weights (the smoother's lists)",
         [&](int n, std::mt19937_64& r, auto& v, auto& w) {
             std::normal_distribution<double> e(0.0, 0.1);
             for (int i = 0; i < n; ++i) v[i] = std::fabs(e(r)), w[i] = 0.5 + unit(r);
         }},
        {"signed zeros and infinities",
         [&](int n, std::mt19937_64& r, auto& v, auto& w) {
             // The two zeros compare equal but differ in bits, so the check sees which of them
             // came back and where each one lies.
             const double picks[] = {0.0, -0.0, 1.0, -1.0, HUGE_VAL, -HUGE_VAL};
             for (int i = 0; i < n; ++i) v[i] = picks[r() % 6], w[i] = unit(r);
         }},
        {"values that are not numbers",
         [&](int n, std::mt19937_64& r, auto& v, auto& w) {
             for (int i = 0; i < n; ++i) v[i] = r() % 4 ? unit(r) : nan, w[i] = unit(r);
         }},
        {"negative and not-a-number weights",
         [&](int n, std::mt19937_64& r, auto& v, auto& w) {
             // One NaN makes the total NaN, and with it every target formed from the total. Both
             // comparisons with the target are then false, and the search moves right to its end.
             for (int i = 0; i < n; ++i)
                 v[i] = unit(r), w[i] = r() % 5 == 0 ? nan : (r() % 2 ? -unit(r) : unit(r));
         }},
    };
    // Sizes below, at and above the block lengths, and one large list.
    const int sizes[] = {1, 2, 3, 5, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1000, 4099, 300001};
    const std::uint64_t seed = 20261225;
    std::mt19937_64 rng(seed);
    for (const auto& c : cases) {
        for (int n : sizes) {
            // The list of 300001 is run once per kind, the shorter ones six times with new draws.
            const int trials = n > 10000 ? 1 : 6;
            for (int trial = 0; trial < trials; ++trial) {
                std::vector<double> v(n), w(n);
                c.fill(n, rng, v, w);
                const double total = list_total(w);
                // Besides the middle and the lower quarter, the two limits: the total, which sums
                // might exceed only through rounding, and 0, which the first positive weight
                // exceeds.
                for (double target : {0.5 * total, 0.25 * total, total, 0.0}) {
                    std::vector<double> v_old = v, w_old = w, v_new = v, w_new = w;
                    const double expected =
                        scanning_median(n, v_old.data(), w_old.data(), total, target);
                    const double got =
                        weighted_median(n, v_new.data(), w_new.data(), total, target);
                    ASSERT_EQ(bits_of(got), bits_of(expected))
                        << c.name << ", n " << n << ", trial " << trial << ", seed " << seed;
                    // Equal medians are not enough here: callers that reuse the arrays would meet
                    // the weights in another order.
                    ASSERT_TRUE(same_bits(v_new, v_old) && same_bits(w_new, w_old))
                        << c.name << ", n " << n << ", trial " << trial << ", seed " << seed;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quarnel
