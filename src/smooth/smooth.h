// The recursive kernel behind the smoother: the moment buffer, the constant
// coefficient table and the forward-backward passes.
#ifndef QUARNEL_SMOOTH_H
#define QUARNEL_SMOOTH_H

#include <cstdint>

namespace quarnel {

constexpr int filter_table_rows = 284;

// Row i: B, a1, a2, a3 of y[r] = B x[r] - a1 y[r-1] - a2 y[r-2] - a3 y[r-3].
// Row 0 is the identity; from row 2 on the forward-backward kernel of row i
// has a standard deviation of 1.000 i to 1.031 i samples.
extern const double filter_coefficients[filter_table_rows][4];

// Channels per row of the moment buffer, and its three leading zero rows.
constexpr int moment_channels = 8;
constexpr int leading_rows = 3;

// Row count G of the moment buffer, formed in 64 bits so that the caller can
// check it: trunc((double)(n_points + 3) + 8.0 * bandwidth). Only meaningful
// for a finite bandwidth and n_points + 3 within the int range.
std::int64_t moment_buffer_rows_wide(int n_points, double bandwidth);

// The same, as the int that the smoother uses; the caller has checked that it
// fits.
int moment_buffer_rows(int n_points, double bandwidth);

// Table row for a bandwidth: rint(bandwidth) (ties to even), below 0 row 0,
// 284 or more row 283. Any double, NaN included, selects some row.
int filter_row(double bandwidth);

// Zeroes the trailing rows n_points + 3 .. G - 1, then runs the forward pass
// over rows 3 .. G - 1 and the backward pass over rows G - 4 .. 3, every
// channel alike. The leading rows must hold zeros.
void smooth_moment_buffer(double* buffer, int rows, int n_points, const double* coefficients);

}  // namespace quarnel

#endif
