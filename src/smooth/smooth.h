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

// One step of the recursion for the eight channels of a row:
// out = ((B in - a1 p1) - a2 p2) - a3 p3, every product rounded before it is
// subtracted, in this order; p1, p2, p3 are the three previous outputs in the
// direction of the pass. `in` may be `out`.
inline void recursion_step(const double* coefficients, const double* in, const double* p1,
                           const double* p2, const double* p3, double* out) {
    const double b = coefficients[0], a1 = coefficients[1], a2 = coefficients[2],
                 a3 = coefficients[3];
    for (int ch = 0; ch < moment_channels; ++ch) {
        double v = b * in[ch];
        v = v - a1 * p1[ch];
        v = v - a2 * p2[ch];
        v = v - a3 * p3[ch];
        out[ch] = v;
    }
}

// The backward pass over rows G - 4 .. 3, starting from the forward values of
// the last three rows. Nothing happens when G <= 6.
void backward_pass(double* buffer, int rows, const double* coefficients);

// The forward pass with the data rows' inputs produced on the way:
// fill(j, channels) writes the eight inputs of sample j, which go straight
// into the recursion, and the trailing rows take zeros as inputs. The result
// is that of writing the inputs into the data rows, zeroing the trailing rows
// and running the forward pass, without the round trip through memory. The
// leading rows must hold zeros and G must be at least n_points + 3.
template <typename Fill>
void forward_pass_filled(double* buffer, int rows, int n_points, const double* coefficients,
                         Fill&& fill) {
    constexpr int w = moment_channels;
    double* row = buffer + leading_rows * w;
    for (int j = 0; j < n_points; ++j, row += w) {
        double in[moment_channels];
        fill(j, in);
        recursion_step(coefficients, in, row - w, row - 2 * w, row - 3 * w, row);
    }
    const double zeros[moment_channels] = {};
    for (std::int64_t r = static_cast<std::int64_t>(n_points) + leading_rows; r < rows;
         ++r, row += w)
        recursion_step(coefficients, zeros, row - w, row - 2 * w, row - 3 * w, row);
}

}  // namespace quarnel

#endif
