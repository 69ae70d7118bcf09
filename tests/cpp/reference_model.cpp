// The plain second implementation; see reference_model.h. Every expression
// keeps the order and grouping of its description: the comparison is bit for
// bit, so a reordered sum here would be a false alarm there.
#include "reference_model.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "smooth/smooth.h"

namespace quarnel_reference {

namespace {

// Two iterative fits are computed here: loexp smooths an evenly spaced series with a local
// polynomial, and sfit0 fits a simplex of k corners to n points in d dimensions. Both alternate a
// fit with a reweighting whose cut-offs come from weighted_median. In loexp one pass builds
// moments, runs them through smooth_moment_buffer, solves a small system per sample and turns the
// residuals into the next weights. In sfit0, coordinate_step hands a coordinate_result to
// update_step, which returns the moved corners. Nothing is kept between calls, but several caller
// arrays are changed in place.
const double nan_value = std::numeric_limits<double>::quiet_NaN();

void swap_pairs(double* values, double* weights, int a, int b) {
    std::swap(values[a], values[b]);
    std::swap(weights[a], weights[b]);
}

// (median * robust_constant) / 0.6745.
double robust_scale(double median, double robust_constant) {
    return (median * robust_constant) / 0.6745;
}

}  // namespace

// Weighted quickselect: each round partitions around one pivot and keeps the side where the
// running weight crosses target_weight. Both arrays are reordered in place, so callers must not
// rely on their order afterwards. An empty list gives NaN. With values 3, 1, 2, weights of 1 and
// target 1.5, the pivot 2 ends with below = 1 and through = 2, and is returned at once.
double weighted_median(int count, double* values, double* weights, double total_weight,
                       double target_weight) {
    if (count < 1) return nan_value;
    if (count == 1) return values[0];
    int lo = 0, hi = count - 1;
    // lower_sum is the weight left of lo and upper_sum the weight up to and including hi. Both
    // must follow every change of lo or hi, because the side to keep is chosen from them without
    // summing again.
    double lower_sum = 0.0, upper_sum = total_weight;
    for (;;) {
        // Median of three: smallest at lo, largest at mid, middle at hi.
        if (values[lo] > values[hi]) swap_pairs(values, weights, lo, hi);
        const int mid = (lo + hi) / 2;
        // After this step values[lo] <= values[hi] <= values[mid]. The two outer values act as
        // sentinels, so the partition scans below need no bounds check.
        if (values[hi] > values[mid]) {
            const double kept_value = values[mid], kept_weight = weights[mid];
            values[mid] = values[hi];
            weights[mid] = weights[hi];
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
        // Partition around the pivot at hi, carrying the two sums.
        const double pivot = values[hi];
        // below grows to the weight in front of the pivot's final place; through shrinks to the
        // weight up to and including it.
        double below = lower_sum, through = upper_sum;
        int i = lo - 1, j = hi;
        for (;;) {
            ++i;
            while (values[i] < pivot) {
                below += weights[i];
                ++i;
            }
            --j;
            while (values[j] > pivot) {
                through -= weights[j];
                --j;
            }
            if (i < j) {
                swap_pairs(values, weights, i, j);
                // The pair has already been swapped, so weights[j] now belongs to the upper side
                // and weights[i] to the lower one. Doing this before the swap would book each
                // weight on the wrong side.
                through -= weights[j];
                below += weights[i];
                continue;
            }
            // Both scans stopped on the same entry, equal to the pivot. The swap below sends it to
            // the right of the pivot, so its weight has to leave through.
            if (i == j) through -= weights[i];
            break;
        }
        swap_pairs(values, weights, i, hi);
        if (below > target_weight) {
            hi = i - 1;
            upper_sum = below;
        } else if (target_weight < through) {
            return pivot;
        } else {
            lo = i + 1;
            lower_sum = through;
        }
        // The range can be empty here as well as down to one entry. With two entries and a target
        // not below through, lo becomes hi + 1, and values[hi] is the pivot just tested.
        if (!(hi > lo)) return values[hi];
    }
}

// Builds a reflection that turns x into (mu, 0, ...), mu being its length. On return x[0] holds mu
// and x[1..] the reflection vector scaled so that its first element is 1, which is not stored. For
// x = (3, 4): sigma = 16, mu = 5, v0 = -2, beta = 0.4, and x becomes (5, -2).
double householder_make(int m, double* x) {
    if (m <= 1) return 0.0;
    double sigma = 0.0;
    for (int j = 1; j < m; ++j) sigma = sigma + x[j] * x[j];
    // The tail is already zero or vanishingly small. x stays as it is, so x[0] may be negative
    // here, and the returned 0 tells householder_apply to do nothing.
    if (sigma < DBL_MIN) return 0.0;
    const double mu = std::sqrt(x[0] * x[0] + sigma);
    double v0;
    // For positive x[0] the difference x[0] - mu would cancel nearly equal numbers; -sigma / (x[0]
    // + mu) is the same quantity without that loss.
    if (x[0] > 0.0)
        v0 = -sigma / (x[0] + mu);
    else
        v0 = x[0] - mu;
    x[0] = mu;
    const double beta = ((v0 + v0) * v0) / (v0 * v0 + sigma);
    for (int j = 1; j < m; ++j) x[j] = x[j] / v0;
    return beta;
}

// Applies the reflection left in x by householder_make to y. x[0] is not read, since it holds the
// length and the vector's first element is an implied 1; y[0] is therefore used unscaled. With x =
// (5, -2), beta = 0.4 and y = (3, 4), s is -2 and y becomes (5, 0).
void householder_apply(int m, const double* x, double beta, double* y) {
    if (m < 1) return;
    if (beta < DBL_MIN) return;
    double f = y[0];
    for (int j = 1; j < m; ++j) f = f + x[j] * y[j];
    const double s = f * beta;
    y[0] = y[0] - s;
    for (int j = 1; j < m; ++j) y[j] = y[j] - x[j] * s;
}

// Three lead-in rows, one row per sample, and a tail of eight bandwidths, cut down to a whole
// number: 10 samples and bandwidth 2.5 give 33 rows. The cast needs a sum within int range, which
// loexp checks before calling.
int moment_buffer_rows(int n_points, double bandwidth) {
    const int rows_before = n_points + 3;
    return static_cast<int>(static_cast<double>(rows_before) + 8.0 * bandwidth);
}

// Nearest whole bandwidth, limited to the row indices 0 to 283 of the coefficient table. In the
// default rounding mode halves go to the even neighbour, so 2.5 selects row 2.
int filter_row(double bandwidth) {
    const double rounded = std::nearbyint(bandwidth);
    if (rounded < 0.0) return 0;
    if (rounded >= 284.0) return 283;
    return static_cast<int>(rounded);
}

// Runs a third-order recursive filter down the rows and then back up, in place, separately for
// each of the 8 channels. Rows 0 to 2 are never written; they are the history for the first
// filtered row and must be zero on entry.
void smooth_moment_buffer(double* buffer, int rows, int n_points, const double* coefficients) {
    const double b = coefficients[0], a1 = coefficients[1], a2 = coefficients[2],
                 a3 = coefficients[3];
    // The tail rows still hold output of the previous loexp pass. They must start at zero so that
    // the forward filter can ring out into them; the backward run then picks up that decay.
    for (int r = n_points + 3; r < rows; ++r)
        for (int ch = 0; ch < 8; ++ch) buffer[8 * r + ch] = 0.0;
    if (rows > 3) {
        for (int r = 3; r < rows; ++r) {
            for (int ch = 0; ch < 8; ++ch) {
                double v = b * buffer[8 * r + ch];
                v = v - a1 * buffer[8 * (r - 1) + ch];
                v = v - a2 * buffer[8 * (r - 2) + ch];
                v = v - a3 * buffer[8 * (r - 3) + ch];
                buffer[8 * r + ch] = v;
            }
        }
    }
    if (rows > 6) {
        // The last three rows keep their forward values and serve as the starting history for the
        // way back, hence the start at rows - 4. With fewer than seven rows there is no backward
        // run.
        for (int r = rows - 4; r >= 3; --r) {
            for (int ch = 0; ch < 8; ++ch) {
                double v = b * buffer[8 * r + ch];
                v = v - a1 * buffer[8 * (r + 1) + ch];
                v = v - a2 * buffer[8 * (r + 2) + ch];
                v = v - a3 * buffer[8 * (r + 3) + ch];
                buffer[8 * r + ch] = v;
            }
        }
    }
}

// Returns 0 when converged or when there is nothing to fit, 1 when max_iter passes ran without
// convergence, 2 for a local system that is not positive, 3 for a bad degree, 4 for a bad
// parameter, 5 for a size beyond int and 7 for non-finite data. point_weights, weights_out and
// sums may be null. After code 2, fitted can mix values of two passes.
int loexp(int n_points, const double* y, const double* point_weights, int degree, double bandwidth,
          double asymmetry, double robust_constant, double tolerance, int max_iter, double* fitted,
          double* weights_out, std::vector<double>* sums) {
    // The order of these checks decides which code wins when several things are wrong. An empty
    // series with a negative bandwidth returns 4, not 0, because the size test for nothing to fit
    // comes later.
    const int n = n_points;
    if (n < 0) return 4;
    if (std::isnan(bandwidth) || std::isinf(bandwidth) || bandwidth < 0.0) return 4;
    // A number without meaning: NaN asymmetry, robust constant or tolerance.
    if (std::isnan(asymmetry) || std::isnan(robust_constant) || std::isnan(tolerance)) return 4;
    // A degree that an iteration would examine is refused before the sizes;
    // work beyond the int range is "no memory".
    if (n > 0 && max_iter > 0 && degree != 0 && degree != 1 && degree != 2) return 3;
    if (static_cast<std::int64_t>(n) + 3 > INT_MAX) return 5;
    const double rows_real = static_cast<double>(n + 3) + 8.0 * bandwidth;
    // Compared as a double before the cast, because converting a value outside the target's range
    // is undefined.
    if (rows_real >= 2147483648.0) return 5;
    const std::int64_t rows_wide = static_cast<std::int64_t>(rows_real);
    if (8 * rows_wide + 3 * static_cast<std::int64_t>(n) > INT_MAX) return 5;
    // Nothing to fit; then a sample or point weight that is NaN or infinite.
    if (n == 0) return 0;
    for (int j = 0; j < n; ++j) {
        if (!std::isfinite(y[j])) return 7;
        if (point_weights && !std::isfinite(point_weights[j])) return 7;
    }

    const int rows = moment_buffer_rows(n, bandwidth);
    std::vector<double> buffer(8 * static_cast<std::size_t>(rows), 0.0);
    if (asymmetry < 0.0)
        asymmetry = 0.0;
    else if (asymmetry > 1.0)
        asymmetry = 1.0;
    const double* coefficients = quarnel::filter_coefficients[filter_row(bandwidth)];

    // The first pass gives every sample weight 1. point_weights enter through the medians and
    // through the weights rebuilt at the end of each pass.
    std::vector<double> weights(n, 1.0), magnitudes(n), list_weights(n);
    double previous_sum = 0.0;
    for (int p = 0; p < max_iter; ++p) {
        for (int j = 0; j < n; ++j) {
            const double w = weights[j];
            // Samples lie evenly on [-2, 2), which keeps the powers up to x^4 small. With n = 8, j
            // = 0 gives -2 and j = 7 gives 1.5. The evaluation further down must use the same
            // formula, or the polynomial would be read at the wrong place.
            const double x = (j * (4.0 / n)) - 2.0;
            const double yj = y[j];
            double* row = &buffer[8 * (3 + j)];
            // Channels 0 to 4 hold w times x^0 to x^4, channels 5 to 7 hold w * y times x^0 to
            // x^2. After filtering they are the locally weighted sums of the normal equations
            // around each row.
            row[0] = w;
            row[1] = w * x;
            row[2] = (w * x) * x;
            row[3] = ((w * x) * x) * x;
            row[4] = (((w * x) * x) * x) * x;
            row[5] = w * yj;
            row[6] = (w * yj) * x;
            row[7] = ((w * yj) * x) * x;
        }
        smooth_moment_buffer(buffer.data(), rows, n, coefficients);

        double sum = 0.0;
        int lower_count = 0, upper_count = 0;
        double lower_total = 0.0, upper_total = 0.0;
        for (int l = 0; l < n; ++l) {
            const double* row = &buffer[8 * (3 + l)];
            const double S0 = row[0], S1 = row[1], S2 = row[2], S3 = row[3], S4 = row[4];
            const double T0 = row[5], T1 = row[6], T2 = row[7];
            double b0, b1, b2;
            if (degree == 0) {
                if (S0 <= 0.0) return 2;
                b0 = T0 / S0;
                b1 = 0.0;
                b2 = 0.0;
            } else if (degree == 1) {
                // D is the determinant of the normal equations, and b0 and b1 follow by Cramer's
                // rule. It falls to zero when the local weight sits on a single x, where no slope
                // can be found.
                const double D = S0 * S2 - S1 * S1;
                if (D <= 0.0) return 2;
                b0 = (S2 * T0 - S1 * T1) / D;
                b1 = (S0 * T1 - S1 * T0) / D;
                b2 = 0.0;
            } else if (degree == 2) {
                // Determinant of the symmetric matrix with rows (S0, S1, S2), (S1, S2, S3), (S2,
                // S3, S4); the three numerators below replace one column each with (T0, T1, T2).
                const double D =
                    ((((S1 + S1) * S3 + S0 * S4) - S2 * S2) * S2 - (S0 * S3) * S3) - (S1 * S1) * S4;
                if (D <= 0.0) return 2;
                b0 = ((((S3 * T1 + S4 * T0) - S2 * T2) * S2 + (S3 * T2 - S4 * T1) * S1) -
                      (S3 * S3) * T0) /
                     D;
                b1 = ((((S1 * T2 + S3 * T0) - S2 * T1) * S2 + (S0 * T1 - S1 * T0) * S4) -
                      (S0 * S3) * T2) /
                     D;
                b2 = ((((S0 * T2 + S1 * T1) - S2 * T0) * S2 + (S3 * T0 - S1 * T2) * S1) -
                      (S0 * S3) * T1) /
                     D;
            } else {
                return 3;
            }
            const double x = (l * (4.0 / n)) - 2.0;
            const double fit = (b1 * x + b0) + (b2 * x) * x;
            fitted[l] = fit;
            const double e = y[l] - fit;
            sum = sum + (weights[l] * e) * e;
            // From here to the end of the pass weights[l] holds the residual, not a weight. The
            // sum above must take the old weight first, and the last loop of the pass reads the
            // residual back before storing the new weight.
            weights[l] = e;
            const double q = point_weights != nullptr ? point_weights[l] : 1.0;
            // Samples with no positive weight stay out of the medians, but they still get a fitted
            // value and a residual.
            if (point_weights != nullptr && q <= 0.0) continue;
            if (e < 0.0) {
                magnitudes[lower_count] = std::fabs(e);
                list_weights[lower_count] = q;
                ++lower_count;
                lower_total = lower_total + q;
            } else {
                // Negative residuals fill the two lists from the front, the others from the back.
                // Each sample takes at most one slot, so the two parts cannot meet within n
                // entries.
                ++upper_count;
                magnitudes[n - upper_count] = e;
                list_weights[n - upper_count] = q;
                upper_total = upper_total + q;
            }
        }
        if (sums != nullptr) sums->push_back(sum);
        // Relative change of the weighted square sum: 10 followed by 9.9 gives 0.2 / 19.9, about
        // 0.01. Two zero sums give NaN, the test fails and the loop goes on. Returning here leaves
        // weights_out with the weights this last fit used, whereas after code 1 it holds weights
        // computed from the last fit.
        if (p >= 1 &&
            tolerance > (2.0 * std::fabs(sum - previous_sum)) / std::fabs(previous_sum + sum))
            return 0;

        double lower_cut = 0.0, upper_cut = 0.0;
        if (lower_count > 0) {
            const double median =
                weighted_median(lower_count, magnitudes.data(), list_weights.data(), lower_total,
                                0.5 * lower_total);
            lower_cut = (robust_constant * median) / 0.6745;
        }
        if (upper_count > 0) {
            const double median = weighted_median(
                upper_count, magnitudes.data() + (n - upper_count),
                list_weights.data() + (n - upper_count), upper_total, 0.5 * upper_total);
            upper_cut = (median * robust_constant) / 0.6745;
        }
        // Residuals inside their side's cut get (1 - u^2)^2 times the side's share; the rest get
        // 0. For asymmetry 0.1, e = -1 and lower_cut = 2: t = 0.75 and the factor is 0.9 * 0.5625
        // = 0.50625. A cut of 0 gives its whole side weight 0.
        for (int l = 0; l < n; ++l) {
            const double e = weights[l];
            double factor;
            if (e < 0.0) {
                if (lower_cut > -e) {
                    const double u = e / lower_cut;
                    const double t = 1.0 - u * u;
                    factor = ((1.0 - asymmetry) * t) * t;
                } else {
                    factor = 0.0;
                }
            } else {
                if (upper_cut > e) {
                    const double u = e / upper_cut;
                    const double t = 1.0 - u * u;
                    factor = (asymmetry * t) * t;
                } else {
                    factor = 0.0;
                }
            }
            const double w = point_weights != nullptr ? factor * point_weights[l] : factor;
            weights[l] = w;
            if (weights_out != nullptr) weights_out[l] = w;
        }
        previous_sum = sum;
    }
    return 1;
}

namespace {

// What the coordinate step leaves for the update step.
struct coordinate_result {
    // Elements 0 to k - 1 of a row are the barycentric coordinates. If d >= k, element k is the
    // distance from the simplex's plane, and later elements are leftovers of the reduction.
    std::vector<double> point_coords;  // n rows of d + 1
    // One list for two groups, main entries from the front and anchor entries from the back. A
    // point adds at most one entry, so n slots are enough.
    std::vector<double> outside_amounts, outside_weights;
    int main_count = 0, anchor_count = 0;
    double main_total = 0.0, anchor_total = 0.0;
    std::vector<double> distances, distance_weights;
    double distance_total = 0.0;
};

double point_weight(const double* point_weights, int i) {
    return point_weights != nullptr ? point_weights[i] : 1.0;
}

// Expresses each point in coordinates of the simplex by a QR reduction of the edge vectors, and
// gathers the sizes from which update_step derives its robust scales. Needs k <= d + 1, so that
// every reflection has at least one element.
coordinate_result coordinate_step(int n, int d, int k, const double* points,
                                  const double* point_weights, const double* vertices,
                                  double singular_tolerance, int anchor_mode) {
    const int width = d + 1;
    // Row l holds the edge from vertex 0 to vertex l in columns 1 to d; column 0 is kept free for
    // that row's beta. Row 0 is unused.
    std::vector<double> edges(static_cast<std::size_t>(k) * width, 0.0);
    if (k >= 2) {
        for (int l = 1; l < k; ++l)
            for (int j = 0; j < d; ++j)
                edges[l * width + j + 1] = vertices[l * d + j] - vertices[j];
        // Reflection l clears row l beyond column l and is then applied to the later rows.
        // Afterwards edges[c * width + l] with c >= l is the triangular factor, and the reflection
        // vector sits to the right of the diagonal in its own row.
        for (int l = 1; l < k; ++l) {
            double* row = &edges[l * width];
            const int length = d - l + 1;
            const double beta = householder_make(length, row + l);
            row[0] = beta;
            if (beta >= DBL_MIN)
                for (int r = l + 1; r < k; ++r)
                    householder_apply(length, row + l, beta, &edges[r * width + l]);
        }
    }
    coordinate_result out;
    out.point_coords.assign(static_cast<std::size_t>(n) * width, 0.0);
    out.outside_amounts.assign(n, 0.0);
    out.outside_weights.assign(n, 0.0);
    out.distances.assign(n, 0.0);
    out.distance_weights.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        double* pc = &out.point_coords[static_cast<std::size_t>(i) * width];
        for (int j = 0; j < d; ++j) pc[j + 1] = points[i * d + j] - vertices[j];
        // The point must pass through the same reflections in the same order as the edges,
        // otherwise it would not be in the basis of the triangular factor.
        for (int l = 1; l < k; ++l) {
            const double* row = &edges[l * width];
            if (row[0] >= DBL_MIN) householder_apply(d - l + 1, row + l, row[0], pc + l);
        }
        // Back substitution from the last edge to the first; each step uses the coordinates
        // already solved above it.
        for (int l = k - 1; l >= 1; --l) {
            double y = pc[l];
            for (int c = l + 1; c < k; ++c) y = y - edges[c * width + l] * pc[c];
            const double diagonal = edges[l * width + l];
            // An edge that adds no direction of its own has a diagonal near zero. Its coordinate
            // is set to 0 instead of dividing by it.
            pc[l] = std::fabs(diagonal) > singular_tolerance ? y / diagonal : 0.0;
        }
        // The coordinates sum to 1 by construction. For the corners (0,0), (1,0), (0,1) the point
        // (2,2) gets 2 and 2 and therefore -3 for vertex 0.
        double lambda0 = 1.0;
        for (int c = 1; c < k; ++c) lambda0 = lambda0 - pc[c];
        pc[0] = lambda0;

        const double w = point_weight(point_weights, i);
        // Only the most negative coordinate counts as the point's outside amount; a tie goes to
        // the lower index, and a point inside adds nothing.
        double most_negative = 0.0;
        int chosen = -1;
        for (int c = 0; c < k; ++c) {
            if (pc[c] < 0.0 && pc[c] < most_negative) {
                most_negative = pc[c];
                chosen = c;
            }
        }
        if (chosen >= 0) {
            if (chosen == 0 && anchor_mode != 0) {
                ++out.anchor_count;
                out.outside_amounts[n - out.anchor_count] = -most_negative;
                out.outside_weights[n - out.anchor_count] = w;
                out.anchor_total = out.anchor_total + w;
            } else {
                out.outside_amounts[out.main_count] = -most_negative;
                out.outside_weights[out.main_count] = w;
                ++out.main_count;
                out.main_total = out.main_total + w;
            }
        }
        // The reflections keep lengths, so the components beyond the k - 1 edge directions measure
        // the distance to the simplex's plane. With k = d + 1 none remain. The squares are summed
        // first because pc[k] is then overwritten by the distance.
        if (d >= k) {
            double squares = 0.0;
            for (int c = k; c <= d; ++c) squares = squares + pc[c] * pc[c];
            const double dist = std::sqrt(squares);
            pc[k] = dist;
            out.distances[i] = dist;
            out.distance_weights[i] = w;
            out.distance_total = out.distance_total + w;
        }
    }
    return out;
}

// rho for a size a against a scale s (the caller has checked s > 0 and a
// robust type other than 0).
double robust_factor(int robust_type, double a, double s) {
    // Type 1 keeps full weight up to s and then falls as s / a; other types fall smoothly to 0 at
    // s. With s = 2, a = 1 gives 1 and 0.5625, while a = 4 gives 0.5 and 0.
    if (robust_type == 1) return s > a ? 1.0 : s / a;
    if (a > s) return 0.0;
    const double q = a / s;
    const double t = 1.0 - q * q;
    return t * t;
}

struct fit_settings {
    // The pointers are borrowed from the caller of sfit0. The prior arrays are read only while
    // priors_active is set, and by then sfit0 has clipped the weights and shifted the vertices
    // where needed.
    int n, d, k;
    const double* points;
    const double* point_weights;
    double exponent, asymmetry;
    int robust_type;
    double robust_constant;
    int anchor_mode;
    bool priors_active;
    const double* prior_weights;
    const double* prior_vertices;
};

// Computes the moved vertices without touching the current ones, which are still needed for every
// row. The lists in cs are reordered by the medians, while point_coords stays intact for the final
// output.
std::vector<double> update_step(const fit_settings& f, coordinate_result& cs,
                                const double* vertices) {
    const int n = f.n, d = f.d, k = f.k, width = d + 1;
    double outside_scale = 0.0, anchor_scale = 0.0, distance_scale = 0.0;
    if (f.robust_type != 0) {
        if (cs.main_count > 0)
            outside_scale = robust_scale(
                weighted_median(cs.main_count, cs.outside_amounts.data(), cs.outside_weights.data(),
                                cs.main_total, 0.5 * cs.main_total),
                f.robust_constant);
        if (f.anchor_mode != 0 && cs.anchor_count > 0)
            anchor_scale = robust_scale(
                weighted_median(cs.anchor_count, cs.outside_amounts.data() + (n - cs.anchor_count),
                                cs.outside_weights.data() + (n - cs.anchor_count), cs.anchor_total,
                                0.5 * cs.anchor_total),
                f.robust_constant);
        if (d >= k)
            distance_scale =
                robust_scale(weighted_median(n, cs.distances.data(), cs.distance_weights.data(),
                                             cs.distance_total, 0.5 * cs.distance_total),
                             f.robust_constant);
    }
    std::vector<double> coord_means(k * k, 0.0), coord_weights(k * k, 0.0);
    std::vector<double> residual_weights(k, 0.0);
    std::vector<double> new_vertices(static_cast<std::size_t>(k) * d, 0.0);
    std::vector<double> membership(k), residual(d);
    for (int i = 0; i < n; ++i) {
        const double* lambda = &cs.point_coords[static_cast<std::size_t>(i) * width];
        const double w = point_weight(f.point_weights, i);
        // Membership shares a point among the vertices, from its coordinates raised to the
        // exponent and divided by their total. Coordinates at or below 0 give none. A total of 0
        // or NaN makes all shares 0, so the point moves no vertex.
        for (int c = 0; c < k; ++c) {
            if (lambda[c] >= 1.0)
                membership[c] = 1.0;
            else if (lambda[c] <= 0.0)
                membership[c] = 0.0;
            else
                membership[c] = std::pow(lambda[c], f.exponent);
        }
        double total = 0.0;
        for (int c = 0; c < k; ++c) total = total + membership[c];
        for (int c = 0; c < k; ++c)
            membership[c] = (total == 0.0 || std::isnan(total)) ? 0.0 : membership[c] / total;

        for (int c = 0; c < k; ++c) {
            const double s = (c == 0 && f.anchor_mode != 0) ? anchor_scale : outside_scale;
            double rho = 1.0;
            if (lambda[c] < 0.0 && s > 0.0 && f.robust_type != 0)
                rho = robust_factor(f.robust_type, -lambda[c], s);
            // With asymmetry 0.1 a negative coordinate counts nine times as much as a positive
            // one, before rho reduces the far outliers. rho applies to negative coordinates only.
            const double alpha = lambda[c] > 0.0 ? f.asymmetry : 1.0 - f.asymmetry;
            const double factor = rho * alpha * w;
            for (int m = 0; m < k; ++m) {
                // The diagonal is left out because it is derived afterwards from the other entries
                // of the row.
                if (m == c) continue;
                coord_weights[m * k + c] = coord_weights[m * k + c] + membership[m] * factor;
                coord_means[m * k + c] =
                    coord_means[m * k + c] + lambda[c] * membership[m] * factor;
            }
        }
        if (d >= k) {
            for (int j = 0; j < d; ++j) {
                // What remains of the point after subtracting its place in the simplex's plane;
                // this part lets the vertices move out of that plane.
                double r = f.points[i * d + j];
                for (int c = 0; c < k; ++c) r = r - lambda[c] * vertices[c * d + j];
                residual[j] = r;
            }
            const double delta = lambda[k];
            double rho = 1.0;
            if (distance_scale > 0.0 && f.robust_type != 0)
                rho = robust_factor(f.robust_type, delta, distance_scale);
            const double g = rho * w;
            for (int c = 0; c < k; ++c) {
                residual_weights[c] = residual_weights[c] + membership[c] * g;
                for (int j = 0; j < d; ++j)
                    new_vertices[c * d + j] =
                        new_vertices[c * d + j] + membership[c] * g * residual[j];
            }
        }
    }
    for (int m = 0; m < k; ++m) {
        // Entry (m, c) becomes the mean coordinate c of the points that belong to vertex m.
        // Without weight it stays 0.
        for (int c = 0; c < k; ++c)
            if (c != m && coord_weights[m * k + c] > 0.0)
                coord_means[m * k + c] = coord_means[m * k + c] / coord_weights[m * k + c];
        double others = 0.0;
        for (int c = 0; c < k; ++c)
            if (c != m) others = others + coord_means[m * k + c];
        // Makes row m sum to 1, so the new vertex is an affine combination of the old ones. If no
        // point belongs to m, the row is 1 on the diagonal and 0 elsewhere, and the vertex stays
        // where it was.
        coord_means[m * k + m] = 1.0 - others;
    }
    if (d >= k)
        for (int c = 0; c < k; ++c)
            if (residual_weights[c] > 0.0)
                for (int j = 0; j < d; ++j)
                    new_vertices[c * d + j] = new_vertices[c * d + j] / residual_weights[c];
    // new_vertices already holds the mean residual of each vertex; the in-plane position is added
    // to it.
    for (int m = 0; m < k; ++m)
        for (int j = 0; j < d; ++j)
            for (int c = 0; c < k; ++c)
                new_vertices[m * d + j] =
                    new_vertices[m * d + j] + coord_means[m * k + c] * vertices[c * d + j];
    if (f.priors_active) {
        for (int c = 0; c < k; ++c) {
            const double p = f.prior_weights[c];
            // The prior counts p times against one for the fitted position: p = 3, prior 4 and fit
            // 0 give 3. Infinity is handled apart, since the formula would yield NaN, and pins the
            // vertex to its prior.
            if (p > 0.0 && p <= DBL_MAX) {
                for (int j = 0; j < d; ++j)
                    new_vertices[c * d + j] =
                        (p * f.prior_vertices[c * d + j] + new_vertices[c * d + j]) / (p + 1.0);
            } else if (p == std::numeric_limits<double>::infinity()) {
                for (int j = 0; j < d; ++j) new_vertices[c * d + j] = f.prior_vertices[c * d + j];
            }
        }
    }
    return new_vertices;
}

}  // namespace

// Returns 0 when done, -1 for sizes that do not fit together, -2 for a size beyond int and -4 for
// refused values. If max_iter runs out the result is still 0. Vertices are read as the start when
// init_vertices is 0 and overwritten in any fit; point_weights, the priors, coordinates, progress
// and change_ratios may be null.
int sfit0(int n_points, int n_dims, const double* points, const double* point_weights,
          int n_vertices, int init_vertices, double* vertices, double* prior_weights,
          double* prior_vertices, double* coordinates, double exponent, double asymmetry,
          int robust_type, double robust_constant, int anchor_mode, int verbose, double tolerance,
          int max_iter, double singular_tolerance, std::string* progress,
          std::vector<double>* change_ratios) {
    const int n = n_points, d = n_dims, k = n_vertices;
    if (n < 0 || d < 0 || k < 0) return -1;
    if (k == 0 || n == 0 || d == 0) return 0;
    // k corners need k - 1 independent edges, which d dimensions can hold only up to k = d + 1.
    // Picking the start from the data also needs k distinct points.
    if (static_cast<std::int64_t>(k) > static_cast<std::int64_t>(d) + 1) return -1;
    if (init_vertices != 0 && k > n) return -1;
    const std::int64_t n64 = n, d64 = d, k64 = k;
    // Computed in 64 bits. The bound also keeps the int products n * d and k * d used below within
    // range.
    const std::int64_t workspace = (d64 + 1) * (1 + k64 + n64) + 2 * k64 * k64 + k64 + 4 * n64;
    if (workspace > INT_MAX) return -2;

    // Values that are not finite, before anything is written: the points,
    // the point weights, the caller's start, the prior vertices when the
    // clipped prior weights sum to more than 0, the asymmetry, and an
    // exponent of minus infinity.
    bool refused = !std::isfinite(asymmetry) || exponent == -HUGE_VAL;
    for (int e = 0; e < n * d; ++e) refused = refused || !std::isfinite(points[e]);
    if (point_weights != nullptr)
        for (int i = 0; i < n; ++i) refused = refused || !std::isfinite(point_weights[i]);
    if (init_vertices == 0)
        for (int e = 0; e < k * d; ++e) refused = refused || !std::isfinite(vertices[e]);
    if (prior_weights != nullptr && prior_vertices != nullptr) {
        // The clipping is only imitated here, so that a refusal leaves prior_weights unchanged. A
        // NaN weight makes the sum NaN and the test false, here and below, which turns the priors
        // off altogether.
        double clipped_sum = 0.0;
        for (int c = 0; c < k; ++c)
            clipped_sum = clipped_sum + (prior_weights[c] < 0.0 ? 0.0 : prior_weights[c]);
        if (clipped_sum > 0.0)
            for (int e = 0; e < k * d; ++e) refused = refused || !std::isfinite(prior_vertices[e]);
    }
    if (refused) return -4;

    bool priors_active = false;
    if (prior_weights != nullptr && prior_vertices != nullptr) {
        double sum = 0.0;
        for (int c = 0; c < k; ++c) {
            if (prior_weights[c] < 0.0) prior_weights[c] = 0.0;
            sum = sum + prior_weights[c];
        }
        if (sum > 0.0) {
            // In this mode prior rows 1 and up are offsets from row 0 and are made absolute in the
            // caller's array. Passing the same array again would add row 0 a second time.
            if (anchor_mode == 1)
                for (int c = 1; c < k; ++c)
                    for (int j = 0; j < d; ++j)
                        prior_vertices[c * d + j] = prior_vertices[c * d + j] + prior_vertices[j];
            priors_active = true;
        }
    }
    // A negative constant asks for the default that belongs to the robust type.
    if (robust_type > 0 && robust_constant < 0.0)
        robust_constant = robust_type == 1 ? 1.345 : 4.685;
    if (init_vertices != 0) initial_simplex(n, d, points, k, 0.1, vertices);

    const fit_settings settings{n,
                                d,
                                k,
                                points,
                                point_weights,
                                exponent,
                                asymmetry,
                                robust_type,
                                robust_constant,
                                anchor_mode,
                                priors_active,
                                prior_weights,
                                prior_vertices};
    coordinate_result last;
    bool have_coordinates = false;
    for (int p = 0; p < max_iter; ++p) {
        last = coordinate_step(n, d, k, points, point_weights, vertices, singular_tolerance,
                               anchor_mode);
        have_coordinates = true;
        const std::vector<double> new_vertices = update_step(settings, last, vertices);
        // Squared relative change of all vertex elements, gathered while the old values are being
        // replaced. change_ratios receives the square and the progress line its root.
        double num = 0.0, den = 0.0;
        for (int e = 0; e < k * d; ++e) {
            const double old_value = vertices[e], new_value = new_vertices[e];
            const double change = old_value - new_value;
            num = num + change * change;
            den = den + old_value * old_value;
            vertices[e] = new_value;
        }
        if (change_ratios != nullptr) change_ratios->push_back(num / den);
        if (verbose > 0 && progress != nullptr) {
            char line[128];
            std::snprintf(line, sizeof line, "iter: %3d, |Delta X|_F/|X|_F = %g\n", p,
                          std::sqrt(num / den));
            *progress += line;
        }
        // Both sides are squared: a tolerance of 0.001 stops below 0.000001. The new vertices are
        // already stored at this point. If all old elements were 0 the ratio is infinite or NaN,
        // and the loop continues.
        if (tolerance * tolerance > num / den) break;
    }
    if (coordinates != nullptr) {
        // After at least one pass the coordinates refer to the vertices before the last update. A
        // fresh step runs only if the loop never did.
        if (!have_coordinates)
            last = coordinate_step(n, d, k, points, point_weights, vertices, singular_tolerance,
                                   anchor_mode);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < k; ++c)
                coordinates[i * k + c] =
                    last.point_coords[static_cast<std::size_t>(i) * (d + 1) + c];
    }
    // Anchor modes report vertex 0 as a position and the others as unit directions from it. Such
    // vertices are therefore not in the form that a start with init_vertices = 0 expects.
    if (anchor_mode != 0) {
        std::vector<double> lengths(k, 0.0);
        for (int c = 1; c < k; ++c) {
            for (int j = 0; j < d; ++j) vertices[c * d + j] = vertices[c * d + j] - vertices[j];
            double squares = 0.0;
            for (int j = 0; j < d; ++j)
                squares = squares + vertices[c * d + j] * vertices[c * d + j];
            lengths[c] = std::sqrt(squares);
            for (int j = 0; j < d; ++j) vertices[c * d + j] = vertices[c * d + j] / lengths[c];
        }
        if (coordinates != nullptr) {
            for (int i = 0; i < n; ++i) {
                // The coordinates are multiplied by the edge lengths to match the unit directions,
                // and the anchor's column becomes 1, so that a point reads as anchor plus amounts
                // along the directions.
                coordinates[i * k] = 1.0;
                for (int c = 1; c < k; ++c)
                    coordinates[i * k + c] = coordinates[i * k + c] * lengths[c];
            }
        }
    }
    return 0;
}

// Picks k data points as corners, each far from the span of those before it, moves the one with
// the most skewed view of the data to row 0 and pulls all of them towards the mean. Unsuitable
// sizes return without writing vertices.
void initial_simplex(int n_points, int n_dims, const double* points, int n_vertices, double shrink,
                     double* vertices) {
    const int n = n_points, d = n_dims, k = n_vertices;
    if (n < 1 || d < 1 || k < 1 || k > n) return;
    if (static_cast<std::int64_t>(k) > static_cast<std::int64_t>(d) + 1) return;
    const std::int64_t block = static_cast<std::int64_t>(n) + 2 * static_cast<std::int64_t>(d) +
                               static_cast<std::int64_t>(n) * d;
    if (block > INT_MAX) return;
    const double* x = points;

    std::vector<double> mean(d);
    for (int j = 0; j < d; ++j) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s = s + x[i * d + j];
        mean[j] = s / n;
    }
    // The first corner is the point farthest from the mean; if no distance exceeds 0, point 0
    // stays.
    int first = 0;
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        double dist = 0.0;
        for (int j = 0; j < d; ++j) {
            const double t = x[i * d + j] - mean[j];
            dist = dist + t * t;
        }
        if (dist > largest) {
            largest = dist;
            first = i;
        }
    }
    // A permutation of the point indices: the chosen corners stand in front, the candidates behind
    // them.
    std::vector<int> order(n);
    for (int p = 0; p < n; ++p) order[p] = p;
    std::swap(order[0], order[first]);

    if (k > 1) {
        std::vector<double> u(d), r(static_cast<std::size_t>(n) * d), g(n);
        const double* xe = &x[first * d];
        double norm_squared = 0.0;
        for (int j = 0; j < d; ++j) {
            const double t = mean[j] - xe[j];
            norm_squared = norm_squared + t * t;
        }
        const double norm = std::sqrt(norm_squared);
        for (int j = 0; j < d; ++j) u[j] = (mean[j] - xe[j]) / norm;
        int next = -1;
        double best = 0.0;
        for (int i = 0; i < n; ++i) {
            double squares = 0.0, projection = 0.0;
            for (int j = 0; j < d; ++j) r[i * d + j] = x[i * d + j] - xe[j];
            for (int j = 0; j < d; ++j) squares = squares + r[i * d + j] * r[i * d + j];
            for (int j = 0; j < d; ++j) projection = projection + r[i * d + j] * u[j];
            g[i] = squares;
            // Squared distance from the line through the first corner and the mean, by Pythagoras.
            // If all points coincide, norm is 0, u is NaN and this test fails for each point,
            // leaving the choice to the fallbacks.
            const double off_line = squares - projection * projection;
            if (off_line > best) {
                best = off_line;
                next = i;
            }
        }
        if (next < 0) {
            // On the line: the point farthest from the first vertex.
            double farthest = 0.0;
            for (int i = 0; i < n; ++i)
                if (g[i] > farthest) {
                    farthest = g[i];
                    next = i;
                }
        }
        // Every point equals the first corner, so any other index will do. It exists because k > 1
        // and k <= n.
        if (next < 0) next = first == 0 ? 1 : 0;
        for (int l = 0; l <= k - 2; ++l) {
            int at = 0;
            while (order[at] != next) ++at;
            std::swap(order[l + 1], order[at]);
            if (l == k - 2) break;
            double* reflector = &r[next * d + l];
            // Turns the new corner's remaining offset onto axis l. After the same reflection,
            // element l of a candidate is its part along that new direction; taking its square
            // from g leaves the squared distance to the span of the chosen corners.
            const double beta = householder_make(d - l, reflector);
            for (int p = l + 2; p < n; ++p) {
                const int i = order[p];
                householder_apply(d - l, reflector, beta, &r[i * d + l]);
                g[i] = g[i] - r[i * d + l] * r[i * d + l];
            }
            next = -1;
            best = 0.0;
            for (int p = l + 2; p < n; ++p) {
                const int i = order[p];
                if (g[i] > best) {
                    best = g[i];
                    next = i;
                }
            }
            if (next < 0) {
                // In the hull: the candidate whose nearest chosen vertex is
                // farthest; a distance that is not a number disqualifies.
                double farthest = 0.0;
                for (int p = l + 2; p < n; ++p) {
                    const int i = order[p];
                    double nearest = std::numeric_limits<double>::infinity();
                    bool unordered = false;
                    for (int s = 0; s <= l + 1; ++s) {
                        double squares = 0.0;
                        for (int j = 0; j < d; ++j) {
                            const double t = x[i * d + j] - x[order[s] * d + j];
                            squares = squares + t * t;
                        }
                        if (std::isnan(squares)) unordered = true;
                        nearest = std::min(nearest, squares);
                    }
                    if (!unordered && nearest > farthest) {
                        farthest = nearest;
                        next = i;
                    }
                }
            }
            // Reached when each candidate duplicates a chosen corner or has no usable distance.
            // Position l + 2 is at most k - 1 here, so it lies inside order.
            if (next < 0) next = order[l + 2];
        }
    }
    for (int s = 0; s < k; ++s)
        for (int j = 0; j < d; ++j) vertices[s * d + j] = x[order[s] * d + j];

    int most_skewed = 0;
    double largest_skewness = -std::numeric_limits<double>::infinity();
    std::vector<double> z(d);
    for (int s = 0; s < k; ++s) {
        // Points are projected on the direction from the corner to the mean. Positive skewness
        // means that the bulk lies on the corner's side with a long tail away from it, which suits
        // an anchor.
        for (int j = 0; j < d; ++j) z[j] = mean[j] - vertices[s * d + j];
        double w = 0.0, mu = 0.0, m2 = 0.0, m3 = 0.0;
        for (int i = 0; i < n; ++i) {
            double t = 0.0;
            for (int j = 0; j < d; ++j) t = t + x[i * d + j] * z[j];
            if (!std::isfinite(t)) continue;
            w = w + 1.0;
            const double delta = (t - mu) / w;
            const double q = (w - 1.0) * w;
            mu = mu + delta;
            // Running central moments in one pass. m3 must be updated before m2, because it needs
            // m2 without the current point. The values 0, 0, 3 end with mu = 1, m2 = 6 and m3 = 6.
            m3 = m3 + (w - 2.0) * q * delta * delta * delta;
            m3 = m3 - m2 * 3.0 * delta;
            m2 = m2 + delta * q * delta;
        }
        const double v = m2 / (w - 1.0);
        const double skewness = (m3 / w) / std::sqrt(v * v * v);
        // A NaN skewness, as from projections without spread, fails this test, so corner 0 keeps
        // its place if no corner has a usable value.
        if (skewness > largest_skewness) {
            largest_skewness = skewness;
            most_skewed = s;
        }
    }
    if (most_skewed != 0)
        for (int j = 0; j < d; ++j) std::swap(vertices[j], vertices[most_skewed * d + j]);
    // With shrink 0.1 a corner at 10 and a mean of 0 give 9. Values outside the open range from 0
    // to 1 leave the corners on the data points.
    if (shrink > 0.0 && shrink < 1.0)
        for (int s = 0; s < k; ++s)
            for (int j = 0; j < d; ++j)
                vertices[s * d + j] = vertices[s * d + j] * (1.0 - shrink) + mean[j] * shrink;
}

}  // namespace quarnel_reference
