// Weighted median by quickselect that carries the weights along.
//
// The range [lo, hi] always holds the answer; `lower` is the weight of the
// pairs below lo and `upper` the weight of the pairs up to and including hi.
// Each round partitions the range as Hoare's two scans do (the k-th pair from
// the left whose value is >= the pivot trades places with the k-th pair from
// the right whose value is <= it, until the scans cross), and then forms the
// round's two sums from the arrangement that leaves: the weights below the
// crossing added to `lower` in increasing position, those from the crossing
// up to the pivot subtracted from `upper` in decreasing position. These are
// the additions and subtractions the scans would make, in the order they
// would meet the pairs; in tie cases the result depends on that order.
// O(count) expected time, no allocation.
#include <algorithm>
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

// Positions are collected this many at a time on each side.
constexpr int scan_block = 64;

// Partitions [lo, hi - 1] about `pivot`, the value at hi, into the
// arrangement of Hoare's scans, and returns the position i where the upward
// scan stops at the end: every value below i is <= pivot, every value from i
// to hi - 1 is >= pivot. Requires a value <= pivot at lo (order_three leaves
// one there). While both sides have two blocks of unread positions between
// them, the positions whose pairs must move are collected a block at a time
// without branches and traded in order; the scans cannot cross there, so
// these are exactly the scans' trades. The last stretch is read by the scans
// themselves, started where the blocks left off.
int hoare_partition(double* values, double* weights, int lo, int hi, double pivot) {
    unsigned char left_found[scan_block];
    unsigned char right_found[scan_block];
    int left = lo;       // first position of the left block
    int right = hi - 1;  // last position of the right block
    int left_count = 0, left_next = 0, right_count = 0, right_next = 0;
    while (right - left + 1 >= 2 * scan_block) {
        if (left_next == left_count) {
            left_count = 0;
            left_next = 0;
            for (int k = 0; k < scan_block; ++k) {
                left_found[left_count] = static_cast<unsigned char>(k);
                left_count += !(values[left + k] < pivot);
            }
        }
        if (right_next == right_count) {
            right_count = 0;
            right_next = 0;
            for (int k = 0; k < scan_block; ++k) {
                right_found[right_count] = static_cast<unsigned char>(k);
                right_count += !(values[right - k] > pivot);
            }
        }
        const int trades = std::min(left_count - left_next, right_count - right_next);
        for (int t = 0; t < trades; ++t)
            swap_pairs(values, weights, left + left_found[left_next + t],
                       right - right_found[right_next + t]);
        left_next += trades;
        right_next += trades;
        if (left_next == left_count) left += scan_block;
        if (right_next == right_count) right -= scan_block;
    }
    // The scans' state: i just before the next pair the upward scan stops
    // at, j just after the next the downward scan stops at.
    int i = left_next < left_count ? left + left_found[left_next] - 1 : left - 1;
    int j = right_next < right_count ? right - right_found[right_next] + 1 : right + 1;
    for (;;) {
        ++i;
        while (values[i] < pivot) ++i;
        --j;
        while (values[j] > pivot) --j;
        if (i < j)
            swap_pairs(values, weights, i, j);
        else
            return i;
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
        const int i = hoare_partition(values, weights, lo, hi, pivot);
        // Both chains in one loop, so that their additions overlap.
        double lower_part = lower;
        double upper_part = upper;
        int below = lo;
        int above = hi - 1;
        for (; below < i && above >= i; ++below, --above) {
            lower_part += weights[below];
            upper_part -= weights[above];
        }
        for (; below < i; ++below) lower_part += weights[below];
        for (; above >= i; --above) upper_part -= weights[above];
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
