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

int moment_buffer_rows(int n_points, double bandwidth) {
    return static_cast<int>(moment_buffer_rows_wide(n_points, bandwidth));
}

int filter_row(double bandwidth) {
    const double rounded = std::nearbyint(bandwidth);
    if (!(rounded >= 0.0)) return 0;
    if (rounded >= filter_table_rows) return filter_table_rows - 1;
    return static_cast<int>(rounded);
}

void backward_pass(double* buffer, int rows, const double* coefficients) {
    constexpr int w = moment_channels;
    if (rows <= 2 * leading_rows) return;
    for (std::ptrdiff_t r = static_cast<std::ptrdiff_t>(rows) - 4; r >= leading_rows; --r) {
        double* row = buffer + r * w;
        recursion_step(coefficients, row, row + w, row + 2 * w, row + 3 * w, row);
    }
}

void smooth_moment_buffer(double* buffer, int rows, int n_points, const double* coefficients) {
    constexpr int w = moment_channels;
    for (std::ptrdiff_t r = static_cast<std::ptrdiff_t>(n_points) + leading_rows; r < rows; ++r)
        for (int ch = 0; ch < w; ++ch) buffer[r * w + ch] = 0.0;
    if (rows > leading_rows)
        for (std::ptrdiff_t r = leading_rows; r < rows; ++r) {
            double* row = buffer + r * w;
            recursion_step(coefficients, row, row - w, row - 2 * w, row - 3 * w, row);
        }
    backward_pass(buffer, rows, coefficients);
}

}  // namespace quarnel
