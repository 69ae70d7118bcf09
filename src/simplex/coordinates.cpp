// Barycentric coordinates, outside amounts and hull distances of all points
// with respect to the current simplex.
//
// The edges V_l - V_0 are factorised once per pass by Householder QR, stored
// in place: row l of edge_factors keeps beta_l in entry 0, column l of R in
// entries 1..l and the reflector's vector in entries l+1..d. Each point then
// costs one sweep of reflections and one back substitution, O(k d + k^2).
// The coordinates are the affine least-squares ones, lambda_0 = 1 - the
// others, with a coordinate set to 0 where the diagonal of R is at or below
// the singular tolerance.
#include <atomic>
#include <cmath>
#include <cstddef>

#include "kernels/kernels.h"
#include "simplex/pass_threads.h"
#include "simplex/simplex.h"

namespace quarnel {

void factor_edges(int n_dims, int n_vertices, const double* vertices, double* factors) {
    const int d = n_dims, k = n_vertices;
    const std::ptrdiff_t stride = d + 1;
    auto factor_row = [&](int l) { return factors + l * stride; };
    const double* v0 = vertices;
    // Edge l in entries 1..d of row l; row 0 is unused.
    for (int l = 1; l < k; ++l) {
        const double* vl = vertices + static_cast<std::ptrdiff_t>(l) * d;
        double* row = factor_row(l);
        for (int j = 0; j < d; ++j) row[j + 1] = vl[j] - v0[j];
    }
    // Column l is active in entries l..d. When no reflector is made the
    // diagonal R(l,l) is the entry as it stands and may be negative.
    for (int l = 1; l < k; ++l) {
        double* row = factor_row(l);
        const int active = d - l + 1;
        const double beta = householder_make(active, row + l);
        row[0] = beta;
        if (beta >= householder_threshold)
            for (int r = l + 1; r < k; ++r)
                householder_apply(active, row + l, beta, factor_row(r) + l);
    }
}

void reflect_point(int n_dims, int n_vertices, const double* factors, const double* x,
                   const double* v0, double* coords) {
    const int d = n_dims, k = n_vertices;
    const std::ptrdiff_t stride = d + 1;
    for (int j = 0; j < d; ++j) coords[j + 1] = x[j] - v0[j];
    for (int l = 1; l < k; ++l) {
        const double* row = factors + l * stride;
        if (row[0] >= householder_threshold)
            householder_apply(d - l + 1, row + l, row[0], coords + l);
    }
}

void solve_coordinates(int n_dims, int n_vertices, const double* factors, double singular_tolerance,
                       double* coords) {
    const int k = n_vertices;
    const std::ptrdiff_t stride = n_dims + 1;
    auto factor_row = [&](int l) { return factors + l * stride; };
    // R(l,c) is entry l of row c. A zeroed coordinate counts as 0 in the
    // rows above it.
    for (int l = k - 1; l >= 1; --l) {
        double y = coords[l];
        for (int c = l + 1; c < k; ++c) y -= factor_row(c)[l] * coords[c];
        const double diagonal = factor_row(l)[l];
        coords[l] = std::fabs(diagonal) > singular_tolerance ? y / diagonal : 0.0;
    }
    double lambda0 = 1.0;
    for (int c = 1; c < k; ++c) lambda0 -= coords[c];
    coords[0] = lambda0;
}

outside_lists compute_coordinates(const fit_problem& problem, const double* vertices,
                                  const fit_workspace& work) {
    const int n = problem.n_points, d = problem.n_dims, k = problem.n_vertices;
    const std::ptrdiff_t stride = d + 1;  // rows of point_coords
    const bool anchored = problem.anchor_mode != 0;
    factor_edges(d, k, vertices, work.edge_factors);

    // Each point's coordinates, distance and outside amount are its own
    // and are computed block by block on any thread; the lists and the
    // three totals are then made in point order in one lane. A point's
    // outside amount waits in the block's slot as a signed number: 0 for a
    // point that is not outside, minus its most negative coordinate (> 0)
    // for the main list, and that coordinate itself (< 0) for the anchor
    // list.
    outside_lists lists = {0, 0, 0.0, 0.0, 0.0, false};
    const int blocks = pass_blocks(n);
    const std::ptrdiff_t slot_size = scratch_rows(n) * scratch_width(d, k);
    auto compute = [&](int t, int b, int slot) {
        double* signed_amounts = work.scratch + slot * slot_size;
        const int first = b * pass_block;
        const int last = n - first < pass_block ? n : first + pass_block;
        for (int i = first; i < last; ++i) {
            if (t == 0 && poll_row(problem.poll, i)) return false;
            const double* x = problem.points + static_cast<std::ptrdiff_t>(i) * d;
            double* coords = work.point_coords + i * stride;
            reflect_point(d, k, work.edge_factors, x, vertices, coords);
            solve_coordinates(d, k, work.edge_factors, problem.singular_tolerance, coords);

            // The most negative coordinate, the lowest index among equals;
            // none when no coordinate is below 0.
            int most_negative = -1;
            double minimum = 0.0;
            for (int c = 0; c < k; ++c)
                if (coords[c] < minimum) {
                    minimum = coords[c];
                    most_negative = c;
                }
            signed_amounts[i - first] = most_negative < 0                    ? 0.0
                                        : (most_negative == 0 && anchored) ? minimum
                                                                           : -minimum;

            // Entries k..d of Q'(x - V_0) are the part outside the span of
            // the edges: their length is the distance from the affine hull.
            if (d >= k) {
                double squared = 0.0;
                for (int c = k; c <= d; ++c) squared += coords[c] * coords[c];
                const double distance = std::sqrt(squared);
                coords[k] = distance;
                work.distances[i] = distance;
                work.distance_weights[i] = point_weight(problem.point_weights, i);
            }
        }
        return true;
    };
    auto sum = [&](int, int b, int slot) {
        const double* signed_amounts = work.scratch + slot * slot_size;
        const int first = b * pass_block;
        const int last = n - first < pass_block ? n : first + pass_block;
        // In locals within the block, off the lines of the lane's flags.
        outside_lists sums = lists;
        for (int i = first; i < last; ++i) {
            const double w = point_weight(problem.point_weights, i);
            const double amount = signed_amounts[i - first];
            if (amount < 0.0) {
                ++sums.anchor_count;
                work.outside_amounts[n - sums.anchor_count] = -amount;
                work.outside_weights[n - sums.anchor_count] = w;
                sums.anchor_total += w;
            } else if (amount > 0.0) {
                work.outside_amounts[sums.main_count] = amount;
                work.outside_weights[sums.main_count] = w;
                ++sums.main_count;
                sums.main_total += w;
            }
            if (d >= k) sums.distance_total += w;
        }
        lists = sums;
    };
    lists.stopped = !run_blocks(work.threads, blocks, 1, compute, sum);
    return lists;
}

}  // namespace quarnel
