// Starting vertices chosen from the data.
//
// Greedy and spreading: the point farthest from the mean, then the point
// farthest from the line through it and the mean, then each time the point
// farthest from the affine hull of the points chosen so far. The hull
// distances come from a pivoted QR factorization of the differences to the
// first vertex, made with Householder reflectors in place, and the squared
// residual norms are downdated by one square per step rather than recomputed:
// O(n d k) time. The row from which the data look most skewed then goes
// first, and every row may be pulled part of the way to the mean.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "kernels/kernels.h"
#include "kernels/storage.h"
#include "quarnel.h"
#include "simplex/point_tasks.h"
#include "simplex/simplex.h"

namespace quarnel {

namespace {

// The loops over the points that keep a running maximum run as stretches
// of positions, split by the count alone, on the workers; each stretch
// keeps its own maximum from the same start, and the stretches' maxima
// are taken in order with the same strict test, so that the earliest of
// equal values wins and a NaN never does, as in one loop.
constexpr int max_stretches = 256;
constexpr int stretch_min_rows = 4096;

struct running_max {
    double best;
    int position;  // -1: no value above the start
};

inline void take_larger(running_max& into, double value, int position) {
    if (value > into.best) {
        into.best = value;
        into.position = position;
    }
}

// visit(p, maxima) for every position p of first..last-1, in order within
// each stretch, with `count` running maxima from `start`; the maxima of all
// the positions into result[0 .. count-1].
template <int count, typename Visit>
void largest_over(int first, int last, double start, int threads, const Visit& visit,
                  running_max* result) {
    const std::int64_t length = last > first ? last - first : 0;
    std::int64_t stretches = (length + stretch_min_rows - 1) / stretch_min_rows;
    if (stretches > max_stretches) stretches = max_stretches;
    if (stretches < 1) stretches = 1;
    const std::int64_t per_stretch = (length + stretches - 1) / stretches;
    running_max found[max_stretches][count];
    run_tasks(threads, static_cast<int>(stretches), [&](int t) {
        running_max* own = found[t];
        for (int q = 0; q < count; ++q) own[q] = {start, -1};
        const std::int64_t from = first + t * per_stretch;
        const std::int64_t to = from + per_stretch < last ? from + per_stretch : last;
        for (std::int64_t p = from; p < to; ++p) visit(static_cast<int>(p), own);
    });
    for (int q = 0; q < count; ++q) {
        result[q] = {start, -1};
        for (int t = 0; t < stretches; ++t)
            if (found[t][q].position >= 0)
                take_larger(result[q], found[t][q].best, found[t][q].position);
    }
}

// Skewness of the projections t_i = <x_i, z_s> of all points on each of the
// k directions z_s (rows of z, k x d), into skewness[s], by a one-pass
// update of the first three central moments; points whose projection is
// not finite are left out of that direction's moments. The directions are
// taken `group` at a time in one pass over the points: each one's moments
// are updated in point order, as in a pass of its own, so each skewness has
// the same bits, while the groups' independent updates overlap. Every
// product is formed left to right as written, which fixes the rounding.
void projection_skewnesses(int n_points, int n_dims, const double* points, int k, const double* z,
                           double* skewness) {
    constexpr int group = 8;
    for (int first = 0; first < k; first += group) {
        const int count = k - first < group ? k - first : group;
        double w[group] = {}, mu[group] = {}, m2[group] = {}, m3[group] = {};
        for (int i = 0; i < n_points; ++i) {
            const double* x = points + static_cast<std::ptrdiff_t>(i) * n_dims;
            for (int s = 0; s < count; ++s) {
                const double* zs = z + static_cast<std::ptrdiff_t>(first + s) * n_dims;
                double t = 0.0;
                for (int j = 0; j < n_dims; ++j) t += x[j] * zs[j];
                if (!std::isfinite(t)) continue;
                w[s] += 1.0;
                const double delta = (t - mu[s]) / w[s];
                const double q = (w[s] - 1.0) * w[s];
                mu[s] += delta;
                // m3 uses m2 from before this point, so it is updated first.
                m3[s] += (w[s] - 2.0) * q * delta * delta * delta;
                m3[s] -= m2[s] * 3.0 * delta;
                m2[s] += delta * q * delta;
            }
        }
        for (int s = 0; s < count; ++s) {
            const double v = m2[s] / (w[s] - 1.0);
            skewness[first + s] = (m3[s] / w[s]) / std::sqrt(v * v * v);
        }
    }
}

// The degenerate case of the greedy choice: no remaining candidate lies at a
// positive distance from the hull of the vertices chosen so far. Takes the
// candidate at positions first..n-1 of the order whose smallest squared
// distance to the vertices at positions 0..first-1 is strictly largest (the
// earliest wins ties); a candidate with a distance that is not a number never
// wins. Returns its position, or -1 when no such distance is positive.
int farthest_from_chosen(int n_dims, const double* points, const int* order, int first,
                         int n_points) {
    const int d = n_dims;
    int best_position = -1;
    double best = 0.0;
    for (int p = first; p < n_points; ++p) {
        const double* x = points + static_cast<std::ptrdiff_t>(order[p]) * d;
        double nearest = std::numeric_limits<double>::infinity();
        for (int s = 0; s < first; ++s) {
            const double* v = points + static_cast<std::ptrdiff_t>(order[s]) * d;
            double squared = 0.0;
            for (int j = 0; j < d; ++j) {
                const double diff = x[j] - v[j];
                squared += diff * diff;
            }
            if (!(squared >= nearest)) nearest = squared;  // a NaN stays
            if (std::isnan(nearest)) break;
        }
        if (nearest > best) {
            best = nearest;
            best_position = p;
        }
    }
    return best_position;
}

// Whether the points hold fewer than `wanted` distinct rows, comparing
// coordinates with == (so -0 equals 0 and a row with a NaN equals no row).
// Uses distinct[0 .. wanted-1] for the first distinct rows found. O(n d
// wanted) at most.
bool fewer_distinct_points(int n_points, int n_dims, const double* points, int wanted,
                           int* distinct) {
    const std::ptrdiff_t d = n_dims;
    int found = 0;
    for (int i = 0; i < n_points && found < wanted; ++i) {
        const double* x = points + i * d;
        bool repeated = false;
        for (int s = 0; s < found && !repeated; ++s) {
            const double* y = points + distinct[s] * d;
            int j = 0;
            while (j < n_dims && x[j] == y[j]) ++j;
            repeated = j == n_dims;
        }
        if (!repeated) distinct[found++] = i;
    }
    return found < wanted;
}

}  // namespace

std::int64_t selection_block_doubles(int n_points, int n_dims) {
    const std::int64_t n = n_points, d = n_dims;
    return n + 2 * d + n * d;
}

bool select_initial_simplex(int n_points, int n_dims, const double* points, int n_vertices,
                            double shrink, double* vertices, int* order, double* block,
                            const double* column_sums, int threads) {
    const int n = n_points, d = n_dims, k = n_vertices;
    const std::ptrdiff_t row_length = d;
    // Block layout: mean (d), unit direction from the first vertex to the mean
    // (d), difference rows r_i = x_i - x_e (n x d, rewritten by the
    // reflections), squared residual norms g_i (n, by point).
    double* mean = block;
    double* direction = mean + d;
    double* rows = direction + d;
    double* residual_norms = rows + static_cast<std::ptrdiff_t>(n) * d;
    auto point = [&](int i) { return points + i * row_length; };
    auto row = [&](int i) { return rows + i * row_length; };

    // The points are added in index order, then each sum is divided once.
    if (column_sums) {
        for (int j = 0; j < d; ++j) mean[j] = column_sums[j];
    } else {
        for (int j = 0; j < d; ++j) mean[j] = 0.0;
        for (int i = 0; i < n; ++i) {
            const double* x = point(i);
            for (int j = 0; j < d; ++j) mean[j] += x[j];
        }
    }
    for (int j = 0; j < d; ++j) mean[j] /= static_cast<double>(n);

    // Every running maximum below starts at 0 (or minus infinity) and takes
    // only strictly greater values: the earliest of equal values wins and a
    // NaN never does. With no positive residual the next vertex is the
    // candidate farthest from those chosen; only when none is at a positive
    // distance is it the first eligible point (fewer than k distinct points),
    // so the rows are always k different points of the data.
    running_max from_mean;
    largest_over<1>(
        0, n, 0.0, threads,
        [&](int i, running_max* maxima) {
            const double* x = point(i);
            double squared = 0.0;
            for (int j = 0; j < d; ++j) {
                const double diff = x[j] - mean[j];
                squared += diff * diff;
            }
            take_larger(maxima[0], squared, i);
            order[i] = i;
        },
        &from_mean);
    const int first = from_mean.position >= 0 ? from_mean.position : 0;
    order[0] = first;
    order[first] = 0;

    if (k >= 2) {
        const double* xe = point(first);
        double length = 0.0;
        for (int j = 0; j < d; ++j) {
            const double diff = mean[j] - xe[j];
            length += diff * diff;
        }
        length = std::sqrt(length);
        for (int j = 0; j < d; ++j) direction[j] = (mean[j] - xe[j]) / length;

        // Squared distances from the line through the first vertex and the
        // mean; g_i keeps the full squared distance from the first vertex.
        running_max line_maxima[2];  // off the line, from the first vertex
        largest_over<2>(
            0, n, 0.0, threads,
            [&](int i, running_max* maxima) {
                const double* x = point(i);
                double* r = row(i);
                double squared = 0.0, projection = 0.0;
                for (int j = 0; j < d; ++j) {
                    r[j] = x[j] - xe[j];
                    squared += r[j] * r[j];
                    projection += r[j] * direction[j];
                }
                residual_norms[i] = squared;
                const double off_line = squared - projection * projection;
                take_larger(maxima[0], off_line, i);
                take_larger(maxima[1], squared, i);
            },
            line_maxima);
        int next = line_maxima[0].position;
        const int farthest = line_maxima[1].position;
        // On the line: the point farthest from the first vertex, by the
        // squared distance g_i already formed.
        if (next < 0) next = farthest;
        if (next < 0) next = first == 0 ? 1 : 0;
        // Step 3 exchanged only positions 0 and first.
        int next_position = next == 0 ? first : next;

        // Step l fills position l + 1; the candidates are at l + 2 .. n - 1.
        for (int l = 0; l <= k - 2; ++l) {
            std::swap(order[l + 1], order[next_position]);
            if (l == k - 2) break;
            double* reflector = row(order[l + 1]) + l;
            const int length_l = d - l;
            const double beta = householder_make(length_l, reflector);
            running_max off_hull;
            largest_over<1>(
                l + 2, n, 0.0, threads,
                [&](int p, running_max* maxima) {
                    const int i = order[p];
                    double* r = row(i) + l;
                    householder_apply(length_l, reflector, beta, r);
                    // r[0] is the component along the newest edge,
                    // orthogonal to the earlier ones.
                    residual_norms[i] -= r[0] * r[0];
                    take_larger(maxima[0], residual_norms[i], p);
                },
                &off_hull);
            next_position = off_hull.position;
            if (next_position < 0) next_position = farthest_from_chosen(d, points, order, l + 2, n);
            if (next_position < 0) next_position = l + 2;
        }
    }

    for (int s = 0; s < k; ++s) {
        const double* x = point(order[s]);
        double* v = vertices + s * row_length;
        for (int j = 0; j < d; ++j) v[j] = x[j];
    }
    // The point order is no longer needed: it lists the distinct points.
    const bool few_distinct = fewer_distinct_points(n, d, points, k, order);

    // The directions of the rows reuse the first k difference rows, their
    // skewness the first k residual norms (k <= n).
    double* z = rows;
    for (int s = 0; s < k; ++s) {
        const double* v = vertices + s * row_length;
        for (int j = 0; j < d; ++j) z[s * row_length + j] = mean[j] - v[j];
    }
    double* skewness = residual_norms;
    projection_skewnesses(n, d, points, k, z, skewness);
    int skewed = 0;
    double best_skewness = -std::numeric_limits<double>::infinity();
    for (int s = 0; s < k; ++s)
        if (skewness[s] > best_skewness) {
            best_skewness = skewness[s];
            skewed = s;
        }
    if (skewed != 0) {
        double* v0 = vertices;
        double* vf = vertices + skewed * row_length;
        for (int j = 0; j < d; ++j) std::swap(v0[j], vf[j]);
    }

    if (shrink > 0.0 && shrink < 1.0) {
        const double keep = 1.0 - shrink;
        for (int s = 0; s < k; ++s) {
            double* v = vertices + s * row_length;
            for (int j = 0; j < d; ++j) v[j] = v[j] * keep + mean[j] * shrink;
        }
    }
    return few_distinct;
}

int initial_simplex_status(int n_points, int n_dims, const double* points, int n_vertices,
                           double shrink, double* vertices, int* few_distinct) {
    if (n_points < 1 || n_dims < 1 || n_vertices < 1 || n_vertices > n_points ||
        n_vertices - 1 > n_dims)
        return simplex_bad_argument;
    // The block's count is checked before either allocation, so that a refused
    // call never first obtains the n ints of the point order.
    const std::int64_t block_doubles = selection_block_doubles(n_points, n_dims);
    if (block_doubles > INT_MAX) return simplex_no_memory;
    auto order = allocate_array<int>(n_points);
    auto block = allocate_array<double>(block_doubles);
    if (!order || !block) return simplex_no_memory;
    const bool few = select_initial_simplex(n_points, n_dims, points, n_vertices, shrink, vertices,
                                            order.get(), block.get());
    if (few_distinct) *few_distinct = few ? 1 : 0;
    return simplex_ok;
}

}  // namespace quarnel

extern "C" {

int simplex_start(const quarnel_start_settings* settings, int n_points, int n_dims,
                  const double* points, int n_vertices, double* vertices,
                  quarnel_start_report* report) {
    int few = 0;
    const int code = settings
                         ? quarnel::initial_simplex_status(n_points, n_dims, points, n_vertices,
                                                           settings->shrink, vertices, &few)
                         : quarnel::simplex_bad_argument;
    if (report) {
        report->status = code;
        report->few_distinct = code == quarnel::simplex_ok ? few : 0;
    }
    return code;
}

}  // extern "C"
