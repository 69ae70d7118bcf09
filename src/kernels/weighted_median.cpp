// Weighted median by quickselect that carries the weights along.
//
// The range [lo, hi] always holds the answer; `lower` is the weight of the
// pairs below lo and `upper` the weight of the pairs up to and including hi.
// The sums change only by the additions and subtractions the scans make, in
// the order they meet the pairs: in tie cases the result depends on it.
// O(count) expected time, no allocation.
#include <cmath>
#include <limits>
#include <utility>

#include "kernels/kernels.h"

namespace quarnel {

namespace {

inline void swap_pairs(double* values, double* weights, int a, int b) {
    std::swap(values[a], values[b]);
    std::swap(weights[a], weights[b]);
}

// Median of three with strict comparisons, so that ties never move a pair:
// afterwards the smallest of the three values is at lo, the largest at mid and
// the middle one at hi, where it serves as the pivot. The value at lo then
// stops the downward scan and the pivot at hi the upward one.
inline void order_three(double* values, double* weights, int lo, int hi) {
    if (values[lo] > values[hi]) swap_pairs(values, weights, lo, hi);
    const int mid = lo + (hi - lo) / 2;
    if (values[hi] > values[mid]) {
        const double kept_value = values[mid];
        const double kept_weight = weights[mid];
        values[mid] = values[hi];
        weights[mid] = weights[hi];
        // With two positions mid is lo, and this reads the value just copied.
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

}  // namespace

double weighted_median(int count, double* values, double* weights, double total_weight,
                       double target_weight) {
    if (count < 1) return std::numeric_limits<double>::quiet_NaN();
    if (count == 1) return values[0];

    int lo = 0;
    int hi = count - 1;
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
            while (values[i] < pivot) {
                lower_part += weights[i];
                ++i;
            }
            --j;
            while (values[j] > pivot) {
                upper_part -= weights[j];
                --j;
            }
            if (i < j) {
                swap_pairs(values, weights, i, j);
                upper_part -= weights[j];
                lower_part += weights[i];
            } else {
                // The pair at i equals the pivot and is about to move above it.
                if (i == j) upper_part -= weights[i];
                break;
            }
        }
        swap_pairs(values, weights, i, hi);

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
    // hi falls below 0 only when the weights are outside the design (a
    // negative total puts the answer below position 0); stay in the list.
    return values[hi < 0 ? 0 : hi];
}

}  // namespace quarnel
