// Numerical kernels shared by the simplex fit and the smoother.
#ifndef QUARNEL_KERNELS_H
#define QUARNEL_KERNELS_H

#include <cfloat>

namespace quarnel {

// Smallest positive normal double: squared tails and reflector coefficients
// below it make no reflection.
constexpr double householder_threshold = DBL_MIN;

// The value at which the cumulative weight of the (value, weight) pairs, taken
// in ascending order of value, first exceeds target_weight; the largest value
// when no running total exceeds it. Selection in place (expected O(count)):
// both arrays are rearranged together. total_weight must be the sum of the
// weights as the caller accumulated it. count < 1 returns a NaN and reads
// nothing. Values or weights that are not numbers give an unspecified element
// of the list, never a read outside it.
double weighted_median(int count, double* values, double* weights, double total_weight,
                       double target_weight);

// Turns x[0..m-1] into a Householder reflector in place: x[0] becomes the
// length mu of the segment, x[1..m-1] the tail of u = (1, x[1], ...), and the
// coefficient beta of H = I - beta u u' is returned. Returns 0 and leaves x
// untouched when m <= 1 or the squared tail is below DBL_MIN.
double householder_make(int m, double* x);

// y[0..m-1] <- H y for the reflector (x, beta) made by householder_make;
// nothing happens when m < 1 or beta < DBL_MIN. Inline: the coordinate step
// applies it to every point, k - 1 times.
inline void householder_apply(int m, const double* x, double beta, double* y) {
    // An empty segment has no entry 0 to reflect.
    if (m < 1 || beta < householder_threshold) return;
    double f = y[0];
    for (int j = 1; j < m; ++j) f += x[j] * y[j];
    const double s = f * beta;
    y[0] -= s;
    for (int j = 1; j < m; ++j) y[j] -= x[j] * s;
}

// A robust scale from a weighted median: (median * robust_constant) / 0.6745,
// 0.6745 being the ratio of the median absolute deviation to the standard
// deviation of a normal distribution.
inline double robust_scale(double median, double robust_constant) {
    return (median * robust_constant) / 0.6745;
}

}  // namespace quarnel

#endif
