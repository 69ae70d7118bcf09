// One reweighting move of every vertex.
//
// Vertex m goes to the point whose barycentric coordinates with respect to
// the current simplex are the means mu(m,c) of the points' coordinates c,
// each point weighted by its membership of m times the asymmetric, robust
// weight of its coordinate c (and 1 minus the others for itself); when the
// simplex does not span the space (d >= k) the vertex is also shifted by the
// membership-weighted mean of the points' offsets from the affine hull.
// Then the prior blend. O(n k (k + d)) plus O(k^2 d).
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>

#include "kernels/kernels.h"
#include "simplex/pass_threads.h"
#include "simplex/simplex.h"
#include "simplex/threaded_select.h"

namespace quarnel {

namespace {

// pow(l, exponent) for 0 < l < 1. Two exponents need no call: pow(x, 0) is 1
// for every x, and for an exponent of 1 the exact result l is a double, which
// any pow accurate to better than one unit in the last place (glibc's is
// within 0.52) returns exactly. The default exponent is 1, and pow is a large
// part of a pass otherwise.
inline double clipped_power(double l, double exponent) {
    if (exponent == 1.0) return l;
    if (exponent == 0.0) return 1.0;
    return std::pow(l, exponent);
}

}  // namespace

bool update_vertices(const fit_problem& problem, const double* vertices, const fit_workspace& work,
                     const outside_lists& lists) {
    const int n = problem.n_points, d = problem.n_dims, k = problem.n_vertices;
    const std::ptrdiff_t stride = d + 1;
    const bool off_hull = d >= k;
    const bool anchored = problem.anchor_mode != 0;
    const int robust_type = problem.robust_type;
    const double exponent = problem.exponent;

    // The three medians work on separate lists (the anchor list is the tail
    // of the main list's arrays), narrowed together on the pass's workers.
    // An empty list has scale 0, which turns the robust factor off for the
    // coordinates that use it.
    double outside_scale = 0.0, anchor_scale = 0.0, distance_scale = 0.0;
    if (robust_type != 0) {
        weighted_list lists_of[3];
        double* scale_of[3];
        int n_lists = 0;
        auto add_list = [&](int count, double* amounts, double* weights, double total,
                            double* scale) {
            if (count < 1) return;
            lists_of[n_lists] = {count, amounts, weights, total, 0.5 * total};
            scale_of[n_lists++] = scale;
        };
        if (off_hull)
            add_list(n, work.distances, work.distance_weights, lists.distance_total,
                     &distance_scale);
        add_list(lists.main_count, work.outside_amounts, work.outside_weights, lists.main_total,
                 &outside_scale);
        if (anchored) {
            const int first = n - lists.anchor_count;
            add_list(lists.anchor_count, work.outside_amounts + first, work.outside_weights + first,
                     lists.anchor_total, &anchor_scale);
        }
        double medians[3];
        threaded_weighted_medians(n_lists, lists_of, work.threads, medians);
        for (int l = 0; l < n_lists; ++l)
            *scale_of[l] = robust_scale(medians[l], problem.robust_constant);
    }

    // The edge factors are no longer needed: their storage becomes the k x d
    // accumulator of the new vertices.
    double* new_vertices = work.edge_factors;
    double* coord_means = work.coord_means;
    double* coord_weights = work.coord_weights;
    double* residual_weights = work.residual_weights;
    for (int e = 0; e < k * k; ++e) coord_means[e] = coord_weights[e] = 0.0;
    for (int c = 0; c < k; ++c) residual_weights[c] = 0.0;
    for (std::ptrdiff_t e = 0; e < static_cast<std::ptrdiff_t>(k) * d; ++e) new_vertices[e] = 0.0;

    // A point's weights and residual are its own and are computed block by
    // block on any thread, into one scratch row per point: membership u,
    // coordinate factors f, u times the residual factor g, and the residual.
    // Their products are added to the sums in point order, the coordinate
    // sums in one lane and the residual sums in another, which can work at
    // the same time.
    const int blocks = pass_blocks(n);
    const std::ptrdiff_t capacity = scratch_rows(n);
    const std::ptrdiff_t slot_size = scratch_rows(n) * scratch_width(d, k);
    // A slot holds its block column by column: the coordinates, the
    // memberships, the coordinate factors, the memberships times the
    // residual factor (k columns each) and the residuals (d columns).
    auto columns = [&](int slot) { return work.scratch + slot * slot_size; };
    auto compute = [&](int t, int b, int slot) {
        double* lambdas = columns(slot);
        double* memberships = lambdas + k * capacity;
        double* factors = memberships + k * capacity;
        double* pulls = factors + k * capacity;
        double* residuals = pulls + k * capacity;
        const int first = b * pass_block;
        const int last = n - first < pass_block ? n : first + pass_block;
        for (int i = first; i < last; ++i) {
            if (t == 0 && poll_row(problem.poll, i)) return false;
            const std::ptrdiff_t r = i - first;
            const double* lambda = work.point_coords + i * stride;
            const double w = point_weight(problem.point_weights, i);

            double sum = 0.0;
            for (int c = 0; c < k; ++c) {
                const double l = lambda[c];
                lambdas[c * capacity + r] = l;
                const double u = l >= 1.0 ? 1.0 : (l <= 0.0 ? 0.0 : clipped_power(l, exponent));
                memberships[c * capacity + r] = u;
                sum += u;
            }
            // A sum of 0 or NaN would spread NaN: such a point pulls on no
            // vertex.
            for (int c = 0; c < k; ++c) {
                double& u = memberships[c * capacity + r];
                u = sum > 0.0 ? u / sum : 0.0;
            }

            for (int c = 0; c < k; ++c) {
                const double l = lambda[c];
                const double s = (c == 0 && anchored) ? anchor_scale : outside_scale;
                const double rho = (l < 0.0 && s > 0.0 && robust_type != 0)
                                       ? robust_factor(robust_type, -l, s)
                                       : 1.0;
                const double alpha = l > 0.0 ? problem.asymmetry : 1.0 - problem.asymmetry;
                factors[c * capacity + r] = rho * alpha * w;
            }

            if (off_hull) {
                const double* x = problem.points + static_cast<std::ptrdiff_t>(i) * d;
                for (int j = 0; j < d; ++j) {
                    double e = x[j];
                    for (int c = 0; c < k; ++c)
                        e -= lambda[c] * vertices[static_cast<std::ptrdiff_t>(c) * d + j];
                    residuals[j * capacity + r] = e;
                }
                const double delta = lambda[k];
                const double rho = (distance_scale > 0.0 && robust_type != 0)
                                       ? robust_factor(robust_type, delta, distance_scale)
                                       : 1.0;
                const double g = rho * w;
                for (int c = 0; c < k; ++c)
                    pulls[c * capacity + r] = memberships[c * capacity + r] * g;
            }
        }
        return true;
    };
    // The lanes add a few sums at a time, each over the block's rows. The
    // diagonal entries (m = c) of coord_weights and coord_means are summed
    // too, to keep the columns whole; neither is read (the diagonal mean is
    // set from the others).
    auto add = [&](int lane, int b, int slot) {
        const double* lambdas = columns(slot);
        const double* memberships = lambdas + k * capacity;
        const double* factors = memberships + k * capacity;
        const double* pulls = factors + k * capacity;
        const double* residuals = pulls + k * capacity;
        const int first = b * pass_block;
        const int rows = (n - first < pass_block ? n : first + pass_block) - first;
        // Lanes 0 and 1: the coordinate sums of columns c below and from
        // k/2; lanes 2 and 3: the residual sums of coordinates j below and
        // from d/2 of every vertex, and the residual weights with the first.
        if (lane < 2) {
            const int half = k / 2;
            for (int c = lane == 0 ? 0 : half; c < (lane == 0 ? half : k); ++c) {
                const double* l = lambdas + c * capacity;
                const double* f = factors + c * capacity;
                add_chains(rows, k, coord_weights + c, k,
                           [&](int r, int m) { return memberships[m * capacity + r] * f[r]; });
                add_chains(rows, k, coord_means + c, k, [&](int r, int m) {
                    return l[r] * memberships[m * capacity + r] * f[r];
                });
            }
            return;
        }
        const int half = d / 2;
        const int j0 = lane == 2 ? 0 : half;
        const int count = lane == 2 ? half : d - half;
        if (lane == 2)
            add_chains(rows, k, residual_weights, 1,
                       [&](int r, int c) { return pulls[c * capacity + r]; });
        for (int c = 0; c < k; ++c) {
            const double* g = pulls + c * capacity;
            add_chains(rows, count, new_vertices + static_cast<std::ptrdiff_t>(c) * d + j0, 1,
                       [&](int r, int j) { return g[r] * residuals[(j0 + j) * capacity + r]; });
        }
    };
    if (!run_blocks(work.threads, blocks, off_hull ? 4 : 2, compute, add)) return false;

    // Means off the diagonal; the diagonal is 1 minus the row's other means,
    // summed from 0 in increasing c.
    for (int m = 0; m < k; ++m) {
        double* means = coord_means + m * k;
        const double* weights = coord_weights + m * k;
        double others = 0.0;
        for (int c = 0; c < k; ++c) {
            if (c == m) continue;
            if (weights[c] > 0.0) means[c] /= weights[c];
            others += means[c];
        }
        means[m] = 1.0 - others;
    }

    if (off_hull)
        for (int c = 0; c < k; ++c) {
            if (!(residual_weights[c] > 0.0)) continue;
            double* row = new_vertices + static_cast<std::ptrdiff_t>(c) * d;
            for (int j = 0; j < d; ++j) row[j] /= residual_weights[c];
        }

    // The combination terms are added to the entry one at a time, in
    // increasing c: that order fixes the rounding.
    for (int m = 0; m < k; ++m) {
        double* row = new_vertices + static_cast<std::ptrdiff_t>(m) * d;
        const double* means = coord_means + m * k;
        for (int c = 0; c < k; ++c) {
            const double* vc = vertices + static_cast<std::ptrdiff_t>(c) * d;
            for (int j = 0; j < d; ++j) row[j] += means[c] * vc[j];
        }
    }

    if (problem.prior_weights && problem.prior_vertices)
        for (int c = 0; c < k; ++c) {
            const double p = problem.prior_weights[c];
            double* row = new_vertices + static_cast<std::ptrdiff_t>(c) * d;
            const double* prior = problem.prior_vertices + static_cast<std::ptrdiff_t>(c) * d;
            if (p > 0.0 && p <= DBL_MAX) {
                for (int j = 0; j < d; ++j) row[j] = (p * prior[j] + row[j]) / (p + 1.0);
            } else if (p == std::numeric_limits<double>::infinity()) {
                for (int j = 0; j < d; ++j) row[j] = prior[j];
            }
        }
    return true;
}

}  // namespace quarnel
