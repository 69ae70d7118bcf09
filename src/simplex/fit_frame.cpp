// The fits' frame (fit_frame.h): the column ranges, the centre and the
// power-of-2 scale, and the moves into and out of the frame.
#include "simplex/fit_frame.h"

#include <cmath>
#include <cstddef>

namespace quarnel {

bool column_bounds(int n, const double* column, double* low, double* high) {
    double lo = column[0], hi = column[0];
    double finite_test = 0.0;  // value - value: 0 when finite, NaN otherwise
    for (int i = 0; i < n; ++i) {
        const double value = column[i];
        finite_test += value - value;
        if (value < lo) lo = value;
        if (value > hi) hi = value;
    }
    *low = lo;
    *high = hi;
    return finite_test == 0.0;
}

void scale_frame(double largest_half, point_frame* frame) {
    // The exponent stops at 1023: a half range near the largest double
    // rounds to 2^1024, which is not a double.
    const double exponent = largest_half > 0.0 ? std::nearbyint(std::log2(largest_half)) : 0.0;
    frame->scale = std::ldexp(1.0, static_cast<int>(exponent < 1023.0 ? exponent : 1023.0));
    // The range in the frame: 2 largest_half / scale, exact.
    frame->extent = 2.0 * (largest_half / frame->scale);
}

bool make_frame(int n, int d, const double* points, double* centre, point_frame* frame,
                double* framed_box, double* largest_range) {
    double largest_half = 0.0, widest = 0.0;
    for (int j = 0; j < d; ++j) {
        double low = 0.0, high = 0.0;
        if (!column_bounds(n, points + static_cast<std::ptrdiff_t>(j) * n, &low, &high))
            return false;
        if (framed_box) {
            framed_box[j] = low;
            framed_box[d + j] = high;
        }
        centre[j] = low / 2.0 + high / 2.0;
        const double half = high / 2.0 - low / 2.0;
        if (half > largest_half) largest_half = half;
        const double range = high - low;
        if (range > widest) widest = range;
    }
    frame->centre = centre;
    scale_frame(largest_half, frame);
    if (largest_range) *largest_range = widest;
    // The operations of frame_points.
    if (framed_box)
        for (int j = 0; j < d; ++j) {
            framed_box[j] = (framed_box[j] - centre[j]) / frame->scale;
            framed_box[d + j] = (framed_box[d + j] - centre[j]) / frame->scale;
        }
    return true;
}

// By blocks of rows, so that the strided reads stay in cache.
void frame_points(int n, int d, const double* points, const point_frame& frame, double* out,
                  double* column_sums) {
    constexpr int block = 256;
    if (column_sums)
        for (int j = 0; j < d; ++j) column_sums[j] = 0.0;
    for (int first = 0; first < n; first += block) {
        const int last = first + block < n ? first + block : n;
        for (int j = 0; j < d; ++j) {
            const double* column = points + static_cast<std::ptrdiff_t>(j) * n;
            const double c = frame.centre[j];
            if (column_sums) {
                // Within column j the rows come in index order, block after
                // block.
                double sum = column_sums[j];
                for (int i = first; i < last; ++i) {
                    const double framed = (column[i] - c) / frame.scale;
                    out[static_cast<std::ptrdiff_t>(i) * d + j] = framed;
                    sum += framed;
                }
                column_sums[j] = sum;
            } else {
                for (int i = first; i < last; ++i)
                    out[static_cast<std::ptrdiff_t>(i) * d + j] = (column[i] - c) / frame.scale;
            }
        }
    }
}

void vertices_to_frame(int k, int d, const double* given, const point_frame& frame, double* out) {
    for (int c = 0; c < k; ++c)
        for (int j = 0; j < d; ++j)
            out[static_cast<std::ptrdiff_t>(c) * d + j] =
                (given[c + static_cast<std::ptrdiff_t>(j) * k] - frame.centre[j]) / frame.scale;
}

void vertices_from_frame(int k, int d, const double* rows, const point_frame& frame, double* out) {
    for (int c = 0; c < k; ++c)
        for (int j = 0; j < d; ++j)
            out[c + static_cast<std::ptrdiff_t>(j) * k] =
                rows[static_cast<std::ptrdiff_t>(c) * d + j] * frame.scale + frame.centre[j];
}

void anchored_vertices_from_frame(int k, int d, const double* rows, const point_frame& frame,
                                  double* out) {
    for (int j = 0; j < d; ++j)
        out[static_cast<std::ptrdiff_t>(j) * k] = rows[j] * frame.scale + frame.centre[j];
    for (int c = 1; c < k; ++c)
        for (int j = 0; j < d; ++j)
            out[c + static_cast<std::ptrdiff_t>(j) * k] =
                rows[static_cast<std::ptrdiff_t>(c) * d + j];
}

}  // namespace quarnel
