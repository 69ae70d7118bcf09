// One reweighting move of every vertex.
//
// Vertex m goes to the point whose barycentric coordinates with respect to
// the current simplex are the means mu(m,c) of the points' coordinates c,
// each point weighted by its membership of m times the asymmetric, robust
// weight of its coordinate c (and 1 minus the others for itself); when the
// simplex does not span the space (d >= k) the vertex is also shifted by the
// membership-weighted mean of the points' offsets from the affine hull.
// Then the prior blend. O(n k (k + d)) plus O(k^2 d).
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>

#include "kernels/kernels.h"
#include "simplex/simplex.h"

namespace quarnel {

namespace {

// The scale of one list; an empty list has scale 0, which turns the robust
// factor off for the coordinates that use it.
double list_scale(int count, double* amounts, double* weights, double total,
                  double robust_constant) {
    if (count < 1) return 0.0;
    return robust_scale(weighted_median(count, amounts, weights, total, 0.5 * total),
                        robust_constant);
}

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

    double outside_scale = 0.0, anchor_scale = 0.0, distance_scale = 0.0;
    if (robust_type != 0) {
        outside_scale = list_scale(lists.main_count, work.outside_amounts, work.outside_weights,
                                   lists.main_total, problem.robust_constant);
        if (anchored) {
            const int first = n - lists.anchor_count;
            anchor_scale = list_scale(lists.anchor_count, work.outside_amounts + first,
                                      work.outside_weights + first, lists.anchor_total,
                                      problem.robust_constant);
        }
        if (off_hull)
            distance_scale = list_scale(n, work.distances, work.distance_weights,
                                        lists.distance_total, problem.robust_constant);
    }

    // The edge factors are no longer needed: their storage becomes the k x d
    // accumulator of the new vertices.
    double* new_vertices = work.edge_factors;
    double* coord_means = work.coord_means;
    double* coord_weights = work.coord_weights;
    double* residual_weights = work.residual_weights;
    double* residual = work.residual;
    double* membership = work.membership;
    for (int e = 0; e < k * k; ++e) coord_means[e] = coord_weights[e] = 0.0;
    for (int c = 0; c < k; ++c) residual_weights[c] = 0.0;
    for (std::ptrdiff_t e = 0; e < static_cast<std::ptrdiff_t>(k) * d; ++e) new_vertices[e] = 0.0;

    for (int i = 0; i < n; ++i) {
        if (poll_row(problem.poll, i)) return false;
        const double* lambda = work.point_coords + i * stride;
        const double w = point_weight(problem.point_weights, i);

        double sum = 0.0;
        for (int c = 0; c < k; ++c) {
            const double l = lambda[c];
            membership[c] = l >= 1.0 ? 1.0 : (l <= 0.0 ? 0.0 : clipped_power(l, exponent));
            sum += membership[c];
        }
        // A sum of 0 or NaN would spread NaN: such a point pulls on no vertex.
        for (int c = 0; c < k; ++c) membership[c] = sum > 0.0 ? membership[c] / sum : 0.0;

        for (int c = 0; c < k; ++c) {
            const double l = lambda[c];
            const double s = (c == 0 && anchored) ? anchor_scale : outside_scale;
            const double rho =
                (l < 0.0 && s > 0.0 && robust_type != 0) ? robust_factor(robust_type, -l, s) : 1.0;
            const double alpha = l > 0.0 ? problem.asymmetry : 1.0 - problem.asymmetry;
            const double f = rho * alpha * w;
            for (int m = 0; m < k; ++m) {
                if (m == c) continue;
                coord_weights[m * k + c] += membership[m] * f;
                coord_means[m * k + c] += l * membership[m] * f;
            }
        }

        if (off_hull) {
            const double* x = problem.points + static_cast<std::ptrdiff_t>(i) * d;
            for (int j = 0; j < d; ++j) {
                double r = x[j];
                for (int c = 0; c < k; ++c)
                    r -= lambda[c] * vertices[static_cast<std::ptrdiff_t>(c) * d + j];
                residual[j] = r;
            }
            const double delta = lambda[k];
            const double rho = (distance_scale > 0.0 && robust_type != 0)
                                   ? robust_factor(robust_type, delta, distance_scale)
                                   : 1.0;
            const double g = rho * w;
            for (int c = 0; c < k; ++c) {
                const double ug = membership[c] * g;
                residual_weights[c] += ug;
                double* row = new_vertices + static_cast<std::ptrdiff_t>(c) * d;
                for (int j = 0; j < d; ++j) row[j] += ug * residual[j];
            }
        }
    }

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
