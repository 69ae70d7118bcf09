// The measure of simplex_fit's convergence test: the extent of the points,
// and a pass's change relative to it.
//
// The test compares |Delta X|_F with sqrt(k) E, E the half diagonal of the
// box around the points, so that it does not depend on where the origin
// lies: vertices at the origin (the centre of R's frame) settle as fast as
// vertices anywhere else. Both sides are kept in units of 2^exponent, a
// power of 2 near the largest half range, so that every square stays far
// from overflow and underflow and data scaled by a power of 2 give the same
// bits at every step.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>

#include "simplex/pass_threads.h"
#include "simplex/simplex.h"

namespace quarnel {

namespace {

// Half the range of the finite entries of column j, 0 when it has none.
// The halves keep the difference finite up to the largest doubles.
double half_range(int n_points, int n_dims, const double* points, int j) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int i = 0; i < n_points; ++i) {
        const double x = points[static_cast<std::ptrdiff_t>(i) * n_dims + j];
        if (!std::isfinite(x)) continue;
        if (x < low) low = x;
        if (x > high) high = x;
    }
    return low <= high ? high / 2.0 - low / 2.0 : 0.0;
}

// The extent from the half range of every column, half(j): the largest
// sets the exponent, then the scaled squares are summed in column order.
template <typename half_of_column>
points_extent extent_of_half_ranges(int n_dims, half_of_column half) {
    double largest = 0.0;
    for (int j = 0; j < n_dims; ++j) {
        const double h = half(j);
        if (h > largest) largest = h;
    }
    if (!(largest > 0.0)) return {0, 0.0};
    int exponent = 0;
    std::frexp(largest, &exponent);
    double squares = 0.0;
    for (int j = 0; j < n_dims; ++j) {
        const double h = std::ldexp(half(j), -exponent);
        squares += h * h;
    }
    return {exponent, std::sqrt(squares)};
}

}  // namespace

// O(n d), twice: once for the largest half range, once for the scaled sum.
points_extent measure_extent(int n_points, int n_dims, const double* points) {
    return extent_of_half_ranges(
        n_dims, [&](int j) { return half_range(n_points, n_dims, points, j); });
}

// The same extent, the half ranges found once, column by column on the
// workers, into `halves` (n_dims doubles).
points_extent measure_extent(int n_points, int n_dims, const double* points, int threads,
                             double* halves) {
    std::atomic<int> next{0};
    auto worker = [&](int) {
        for (int j; (j = next.fetch_add(1, std::memory_order_relaxed)) < n_dims;)
            halves[j] = half_range(n_points, n_dims, points, j);
    };
    int workers = threads < n_dims ? threads : n_dims;
    if (workers < 1) workers = 1;
    run_workers(workers, worker);
    return extent_of_half_ranges(n_dims, [&](int j) { return halves[j]; });
}

points_extent extent_of_box(int n_dims, const double* low, const double* high) {
    return extent_of_half_ranges(n_dims,
                                 [&](int j) { return high[j] / 2.0 - low[j] / 2.0; });
}

double extent_change_ratio(double num, int n_vertices, const points_extent& extent) {
    // Not greater than 0: nothing moved (0, whatever the extent) or NaN.
    if (!(num > 0.0)) return num;
    return num / (static_cast<double>(n_vertices) * (extent.scaled * extent.scaled));
}

}  // namespace quarnel
