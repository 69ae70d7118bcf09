// The fits' frame (fit_frame.h): the column ranges, the centre and the
// power-of-2 scale, and the moves into and out of the frame.
#include "simplex/fit_frame.h"

#include <cmath>
#include <cstddef>

namespace quarnel {

namespace {

// The bounds by one chain each, in index order: a bound changes only to a
// value strictly beyond it, so of equal values the first is kept.
void bounds_in_order(int n, const double* column, double* low, double* high) {
    double lo = column[0], hi = column[0];
    for (int i = 0; i < n; ++i) {
        const double value = column[i];
        if (value < lo) lo = value;
        if (value > hi) hi = value;
    }
    *low = lo;
    *high = hi;
}

}  // namespace

// Four chains of each bound and of the finiteness test, which overlap where
// one chain would wait on the last comparison. Of finite values only +0
// and -0 compare equal with different bits, so the chains' bounds are those
// of one chain in index order unless a bound is zero, whose sign that
// chain then gives.
bool column_bounds(int n, const double* column, double* low, double* high) {
    constexpr int chains = 4;
    double lo[chains], hi[chains];
    double finite_test[chains] = {};  // value - value: 0 when finite, NaN otherwise
    for (int c = 0; c < chains; ++c) lo[c] = hi[c] = column[0];
    int i = 0;
    for (; i + chains <= n; i += chains)
        for (int c = 0; c < chains; ++c) {
            const double value = column[i + c];
            finite_test[c] += value - value;
            if (value < lo[c]) lo[c] = value;
            if (value > hi[c]) hi[c] = value;
        }
    for (; i < n; ++i) {
        const double value = column[i];
        finite_test[0] += value - value;
        if (value < lo[0]) lo[0] = value;
        if (value > hi[0]) hi[0] = value;
    }
    for (int c = 1; c < chains; ++c) {
        finite_test[0] += finite_test[c];
        if (lo[c] < lo[0]) lo[0] = lo[c];
        if (hi[c] > hi[0]) hi[0] = hi[c];
    }
    *low = lo[0];
    *high = hi[0];
    if (*low == 0.0 || *high == 0.0 || !(finite_test[0] == 0.0))
        bounds_in_order(n, column, low, high);
    return finite_test[0] == 0.0;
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

namespace {

// frame_points with the division by the scale made by rescale(x, factor).
template <typename Rescale>
void frame_points_by(int n, int d, const double* points, const point_frame& frame, double factor,
                     double* out, double* column_sums, Rescale rescale) {
    if (column_sums)
        for (int j = 0; j < d; ++j) column_sums[j] = 0.0;
    for (int i = 0; i < n; ++i) {
        double* row = out + static_cast<std::ptrdiff_t>(i) * d;
        for (int j = 0; j < d; ++j) {
            const double framed =
                rescale(points[static_cast<std::ptrdiff_t>(j) * n + i] - frame.centre[j], factor);
            row[j] = framed;
            if (column_sums) column_sums[j] += framed;
        }
    }
}

}  // namespace

// A row at a time, its columns side by side (d streams read, the row
// written whole): each column's sum takes the rows in index order, and the
// d sums' chains overlap. The scale is a power of 2: where its inverse is a double too, a product
// by the inverse is the quotient (both are x 2^-e rounded once), at the cost of a product.
void frame_points(int n, int d, const double* points, const point_frame& frame, double* out,
                  double* column_sums) {
    if (frame.scale >= 0x1p-1023) {
        frame_points_by(n, d, points, frame, 1.0 / frame.scale, out, column_sums,
                        [](double x, double inverse) { return x * inverse; });
    } else {
        frame_points_by(n, d, points, frame, frame.scale, out, column_sums,
                        [](double x, double scale) { return x / scale; });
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
