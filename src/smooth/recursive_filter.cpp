// Forward and backward third-order recursion over the eight moment channels.
//
// Each row of the buffer holds eight independent channels; one step reads the
// current row and the three before it (after it, going backward), 32
// consecutive doubles. Every product is rounded before it is subtracted, in
// the order B x - a1 y1 - a2 y2 - a3 y3. Cost: two passes over G rows, the
// same for every kernel width.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "smooth/smooth.h"

namespace quarnel {

std::int64_t moment_buffer_rows_wide(int n_points, double bandwidth) {
    const double rows =
        static_cast<double>(static_cast<std::int64_t>(n_points) + 3) + 8.0 * bandwidth;
    if (!(rows > -1.0)) return -1;           // negative, or not a number
    if (rows >= 9.0e18) return INT64_MAX;    // far past any int
    return static_cast<std::int64_t>(rows);  // truncation toward zero
}

std::int64_t stable_buffer_rows(int n_points, double bandwidth) {
    if (bandwidth > widest_trailing_bandwidth)
        return static_cast<std::int64_t>(n_points) + leading_rows + tail_rows;
    return moment_buffer_rows_wide(n_points, bandwidth);
}

int moment_buffer_rows(int n_points, double bandwidth) {
    return static_cast<int>(moment_buffer_rows_wide(n_points, bandwidth));
}

int filter_row(double bandwidth) {
    const double rounded = std::nearbyint(bandwidth);
    if (!(rounded >= 0.0)) return 0;
    if (rounded >= filter_table_rows) return filter_table_rows - 1;
    return static_cast<int>(rounded);
}

namespace {

template <bool Differences>
void smooth_in_place(double* buffer, int rows, int n_points, const double* coefficients,
                     const block_layout& blocks, const double* tail = nullptr) {
    // The forward pass takes the data rows' own values as inputs and zeros in
    // the trailing rows.
    forward_pass<Differences>(
        buffer, rows, n_points, coefficients, blocks,
        [buffer](std::int64_t j, std::int64_t, double* in) {
            const double* row = buffer + (j + leading_rows) * moment_channels;
            for (int ch = 0; ch < moment_channels; ++ch) in[ch] = row[ch];
        },
        never_stop(), tail);
    backward_pass<Differences>(
        buffer, rows, n_points, coefficients, blocks,
        [](std::int64_t, std::int64_t, const double*) {}, never_stop(), tail);
}

}  // namespace

void smooth_moment_buffer(double* buffer, int rows, int n_points, const double* coefficients,
                          const block_layout& blocks) {
    smooth_in_place<false>(buffer, rows, n_points, coefficients, blocks);
}

void smooth_moment_buffer(double* buffer, int rows, int n_points, const kernel_filter& kernel,
                          const block_layout& blocks) {
    if (kernel.differences)
        smooth_in_place<true>(buffer, rows, n_points, kernel.coefficients, blocks,
                              kernel.exact_tail ? &kernel.tail[0][0] : nullptr);
    else
        smooth_in_place<false>(buffer, rows, n_points, kernel.coefficients, blocks);
}

}  // namespace quarnel
