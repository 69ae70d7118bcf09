// Asymmetric local polynomial smoother.
//
// Every iteration writes eight weighted moments of each sample into the
// moment buffer, smooths them all at once with the recursive filter, solves
// each sample's local constant, linear or quadratic fit in closed form from
// its own row, and reweights the samples with asymmetric Tukey biweights whose
// cut-offs come from the weighted medians of the negative and non-negative
// residual sizes. Cost per iteration: linear in the rows of the buffer,
// whatever the bandwidth. One allocation per call.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "kernels/kernels.h"
#include "kernels/storage.h"
#include "quarnel.h"
#include "smooth/smooth.h"

namespace quarnel {

namespace {

struct local_fit {
    double b0, b1, b2;
};

// Solves the fit of one sample from its smoothed moments S0..S4, T0..T2, in
// the grouping that fixes the rounding. False when the fit is singular.
template <int Degree>
inline bool solve_local_fit(const double* m, local_fit* fit) {
    const double s0 = m[0], s1 = m[1], s2 = m[2], s3 = m[3], s4 = m[4];
    const double t0 = m[5], t1 = m[6], t2 = m[7];
    if (Degree == 0) {
        if (s0 <= 0.0) return false;
        fit->b0 = t0 / s0;
        fit->b1 = 0.0;
        fit->b2 = 0.0;
    } else if (Degree == 1) {
        const double d = s0 * s2 - s1 * s1;
        if (d <= 0.0) return false;
        fit->b0 = (s2 * t0 - s1 * t1) / d;
        fit->b1 = (s0 * t1 - s1 * t0) / d;
        fit->b2 = 0.0;
    } else {
        // Determinant of the moment matrix with rows (S0 S1 S2), (S1 S2 S3),
        // (S2 S3 S4); the solution by Cramer's rule.
        const double d =
            ((((s1 + s1) * s3 + s0 * s4) - s2 * s2) * s2 - (s0 * s3) * s3) - (s1 * s1) * s4;
        if (d <= 0.0) return false;
        fit->b0 =
            ((((s3 * t1 + s4 * t0) - s2 * t2) * s2 + (s3 * t2 - s4 * t1) * s1) - (s3 * s3) * t0) /
            d;
        fit->b1 =
            ((((s1 * t2 + s3 * t0) - s2 * t1) * s2 + (s0 * t1 - s1 * t0) * s4) - (s0 * s3) * t2) /
            d;
        fit->b2 =
            ((((s0 * t2 + s1 * t1) - s2 * t0) * s2 + (s3 * t0 - s1 * t2) * s1) - (s0 * s3) * t1) /
            d;
    }
    return true;
}

// The arrays of the samples that the local fits read and write.
struct sample_arrays {
    std::int64_t n;
    double step;  // the abscissa of sample l is (l * step) - 2
    const double* y;
    double* fitted;
    double* weights;   // in: the weights of this iteration; out: the residuals
    double* terms;     // out: (w e) e, each sample's term of the sum of squares
    double* previous;  // out: the fitted values before this iteration
};

// The backward pass, with each sample's local fit solved as soon as its row
// is final. The fits come in decreasing order, so whatever depends on the
// order waits for an increasing sweep: the sum of squares and the residual
// lists. Each sample's previous fitted value is kept, from where a singular
// fit restores the samples from the failing one on. Returns the first
// (lowest) singular sample, or -1.
template <int Degree>
std::int64_t backward_pass_with_fits(double* buffer, std::int64_t rows, const double* coefficients,
                                     const sample_arrays& a) {
    std::int64_t first_singular = -1;
    auto fit_sample = [&](std::int64_t l, const double* moments) {
        a.previous[l] = a.fitted[l];
        local_fit fit;
        if (!solve_local_fit<Degree>(moments, &fit)) {
            first_singular = l;
            return;
        }
        const double x = static_cast<double>(l) * a.step - 2.0;
        const double value = (fit.b1 * x + fit.b0) + (fit.b2 * x) * x;
        a.fitted[l] = value;
        const double e = a.y[l] - value;
        a.terms[l] = (a.weights[l] * e) * e;
        a.weights[l] = e;
    };
    constexpr int w = moment_channels;
    const std::int64_t last_data_row = a.n + leading_rows - 1;
    // Rows above G - 4 keep their forward values (all rows when G <= 6).
    const std::int64_t last_rewritten = rows > 2 * leading_rows ? rows - 4 : leading_rows - 1;
    for (std::int64_t r = last_data_row; r > last_rewritten; --r)
        fit_sample(r - leading_rows, buffer + r * w);
    for (std::int64_t r = last_rewritten; r > last_data_row; --r) {
        double* row = buffer + r * w;
        recursion_step(coefficients, row, row + w, row + 2 * w, row + 3 * w, row);
    }
    for (std::int64_t r = std::min(last_rewritten, last_data_row); r >= leading_rows; --r) {
        double* row = buffer + r * w;
        recursion_step(coefficients, row, row + w, row + 2 * w, row + 3 * w, row);
        fit_sample(r - leading_rows, row);
    }
    return first_singular;
}

// Biweight factor of one side: ((side weight * t) * t) with t = 1 - (e/s)^2
// for |e| below the side's cut-off s, 0 at or beyond it.
inline double side_factor(double e, double magnitude, double cutoff, double side_weight) {
    if (!(cutoff > magnitude)) return 0.0;
    const double u = e / cutoff;
    const double t = 1.0 - u * u;
    return (side_weight * t) * t;
}

// Cut-off of one residual list; an empty list has cut-off 0.
inline double side_cutoff(int count, double* magnitudes, double* list_weights, double total,
                          double robust_constant) {
    if (count < 1) return 0.0;
    return robust_scale(weighted_median(count, magnitudes, list_weights, total, 0.5 * total),
                        robust_constant);
}

}  // namespace

int loexp_run(int n_points, const double* y, const double* point_weights, int degree,
              double bandwidth, double asymmetry, double robust_constant, double tolerance,
              int max_iter, double* fitted, double* weights_out) {
    if (n_points < 0 || !std::isfinite(bandwidth) || bandwidth < 0.0 ||
        n_points > INT_MAX - leading_rows)
        return QUARNEL_LOEXP_BAD_ARGUMENT;
    const std::int64_t rows = moment_buffer_rows_wide(n_points, bandwidth);
    if (rows > INT_MAX) return QUARNEL_LOEXP_BAD_ARGUMENT;
    const std::int64_t n = n_points;
    const std::int64_t elements = moment_channels * rows + 3 * n;
    if (elements > INT_MAX) return QUARNEL_LOEXP_BAD_ARGUMENT;

    auto workspace = allocate_array<double>(elements);
    if (!workspace) return QUARNEL_LOEXP_NO_MEMORY;
    double* buffer = workspace.get();
    double* weights = buffer + moment_channels * rows;
    double* magnitudes = weights + n;
    double* list_weights = magnitudes + n;
    const int g = static_cast<int>(rows);
    for (int c = 0; c < moment_channels * leading_rows; ++c) buffer[c] = 0.0;

    if (asymmetry < 0.0) asymmetry = 0.0;
    if (asymmetry > 1.0) asymmetry = 1.0;
    const double* coefficients = filter_coefficients[filter_row(bandwidth)];
    for (std::int64_t j = 0; j < n; ++j) weights[j] = 1.0;

    if (n_points > 0 && max_iter > 0 && (degree < 0 || degree > 2)) return QUARNEL_LOEXP_BAD_DEGREE;

    const double step = n_points > 0 ? 4.0 / static_cast<double>(n_points) : 0.0;
    // The sum of squares' terms go to the magnitude array and the previous
    // fitted values to the list-weight array until the lists are built.
    const sample_arrays samples = {n, step, y, fitted, weights, magnitudes, list_weights};
    double previous_sum = 0.0;
    for (int p = 0; p < max_iter; ++p) {
        // The eight weighted moments of every sample go straight into the
        // forward pass; each product is formed left to right.
        forward_pass_filled(buffer, g, n_points, coefficients, [&](int j, double* channels) {
            const double w = weights[j];
            const double x = static_cast<double>(j) * step - 2.0;
            const double wx = w * x;
            const double wxx = wx * x;
            const double wxxx = wxx * x;
            const double wy = w * y[j];
            const double wyx = wy * x;
            channels[0] = w;
            channels[1] = wx;
            channels[2] = wxx;
            channels[3] = wxxx;
            channels[4] = wxxx * x;
            channels[5] = wy;
            channels[6] = wyx;
            channels[7] = wyx * x;
        });
        const std::int64_t first_singular =
            degree == 0   ? backward_pass_with_fits<0>(buffer, rows, coefficients, samples)
            : degree == 1 ? backward_pass_with_fits<1>(buffer, rows, coefficients, samples)
                          : backward_pass_with_fits<2>(buffer, rows, coefficients, samples);
        if (first_singular >= 0) {
            for (std::int64_t l = first_singular; l < n; ++l) fitted[l] = list_weights[l];
            return QUARNEL_LOEXP_SINGULAR;
        }

        double sum = 0.0;
        for (std::int64_t l = 0; l < n; ++l) sum += magnitudes[l];
        if (p >= 1 &&
            tolerance > (2.0 * std::fabs(sum - previous_sum)) / std::fabs(previous_sum + sum))
            return QUARNEL_LOEXP_CONVERGED;

        // The residual lists, in sample order: sizes of negative residuals
        // from index 0 up, of the others from index n - 1 down.
        int lower_count = 0;
        int upper_count = 0;
        double lower_total = 0.0;
        double upper_total = 0.0;
        for (std::int64_t l = 0; l < n; ++l) {
            const double e = weights[l];
            const double q = point_weights ? point_weights[l] : 1.0;
            if (point_weights && q <= 0.0) continue;
            if (e < 0.0) {
                magnitudes[lower_count] = -e;
                list_weights[lower_count] = q;
                ++lower_count;
                lower_total += q;
            } else {
                ++upper_count;
                magnitudes[n - upper_count] = e;
                list_weights[n - upper_count] = q;
                upper_total += q;
            }
        }

        const double lower_cutoff =
            side_cutoff(lower_count, magnitudes, list_weights, lower_total, robust_constant);
        const double upper_cutoff =
            side_cutoff(upper_count, magnitudes + (n - upper_count),
                        list_weights + (n - upper_count), upper_total, robust_constant);

        const double lower_side = 1.0 - asymmetry;
        for (std::int64_t l = 0; l < n; ++l) {
            const double e = weights[l];
            const double factor = e < 0.0 ? side_factor(e, -e, lower_cutoff, lower_side)
                                          : side_factor(e, e, upper_cutoff, asymmetry);
            const double w = point_weights ? factor * point_weights[l] : factor;
            weights[l] = w;
            if (weights_out) weights_out[l] = w;
        }
        previous_sum = sum;
    }
    return QUARNEL_LOEXP_MAX_ITER;
}

}  // namespace quarnel

extern "C" {

int loexp(int n_points, const double* y, const double* point_weights, int degree, double bandwidth,
          double asymmetry, double robust_constant, double tolerance, int max_iter, double* fitted,
          double* weights_out) {
    return quarnel::loexp_run(n_points, y, point_weights, degree, bandwidth, asymmetry,
                              robust_constant, tolerance, max_iter, fitted, weights_out);
}

int call_loexp(int* int_params, const double* double_params, const double* y,
               const double* point_weights, double* fitted, double* weights_out) {
    const int code = quarnel::loexp_run(int_params[1], y, point_weights, int_params[2],
                                        double_params[0], double_params[1], double_params[2],
                                        double_params[3], int_params[3], fitted, weights_out);
    int_params[0] = code;
    return code;
}

}  // extern "C"
