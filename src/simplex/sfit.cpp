// The simplex fit: argument checks, priors, workspace, the pass loop with its
// convergence test and progress line, the coordinate output and the anchor
// post-processing; and its four entry points.
//
// Every pass computes the coordinates (coordinates.cpp), moves the vertices
// (vertex_update.cpp) and replaces the caller's vertices, measuring the
// relative Frobenius change. All storage is obtained before anything of the
// caller's is written, so a refused call leaves every array as it was.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kernels/storage.h"
#include "quarnel.h"
#include "simplex/progress.h"
#include "simplex/simplex.h"

namespace quarnel {

std::int64_t fit_block_doubles(int n_points, int n_dims, int n_vertices) {
    const std::int64_t n = n_points, d = n_dims, k = n_vertices;
    // Below 2^31 * 2^32 and 2^62: neither term can overflow, and once both
    // are checked against INT_MAX the sum cannot either.
    const std::int64_t rows = (d + 1) * (1 + k + n);
    const std::int64_t square = k * k;
    if (rows > INT_MAX || square > INT_MAX) return -1;
    // The last k doubles hold one point's membership vector.
    return rows + 2 * square + k + 4 * n + k;
}

fit_workspace make_fit_workspace(double* block, int n_points, int n_dims, int n_vertices) {
    const std::ptrdiff_t n = n_points, d = n_dims, k = n_vertices;
    fit_workspace work;
    work.residual = block;
    work.edge_factors = work.residual + (d + 1);
    work.point_coords = work.edge_factors + k * (d + 1);
    work.coord_means = work.point_coords + n * (d + 1);
    work.coord_weights = work.coord_means + k * k;
    work.residual_weights = work.coord_weights + k * k;
    work.outside_amounts = work.residual_weights + k;
    work.outside_weights = work.outside_amounts + n;
    work.distances = work.outside_weights + n;
    work.distance_weights = work.distances + n;
    work.membership = work.distance_weights + n;
    return work;
}

int fit_simplex(int n_points, int n_dims, const double* points, const double* point_weights,
                int n_vertices, int init_vertices, double* vertices, double* prior_weights,
                double* prior_vertices, double* coordinates, double exponent, double asymmetry,
                int robust_type, double robust_constant, int anchor_mode, int verbose,
                double tolerance, int max_iter, double singular_tolerance) {
    const int n = n_points, d = n_dims, k = n_vertices;
    if (n < 0 || d < 0 || k < 0) return QUARNEL_SFIT_BAD_ARGUMENT;
    if (k == 0 || n == 0 || d == 0) return QUARNEL_SFIT_OK;
    if (k - 1 > d || (init_vertices != 0 && k > n)) return QUARNEL_SFIT_BAD_ARGUMENT;

    // All storage first: nothing of the caller's may change on a refusal.
    const std::int64_t doubles = fit_block_doubles(n, d, k);
    if (doubles < 0 || doubles > INT_MAX) return QUARNEL_SFIT_NO_MEMORY;
    auto block = allocate_array<double>(doubles);
    if (!block) return QUARNEL_SFIT_NO_MEMORY;
    storage<int> selection_order;
    storage<double> selection_block;
    if (init_vertices != 0) {
        selection_order = allocate_array<int>(n);
        selection_block = allocate_array<double>(selection_block_doubles(n, d));
        if (!selection_order || !selection_block) return QUARNEL_SFIT_NO_MEMORY;
    }

    const std::ptrdiff_t row_length = d;
    const std::ptrdiff_t entries = static_cast<std::ptrdiff_t>(k) * d;
    bool priors_active = false;
    if (prior_vertices && prior_weights) {
        double total = 0.0;
        for (int c = 0; c < k; ++c) {
            if (prior_weights[c] < 0.0) prior_weights[c] = 0.0;
            total += prior_weights[c];
        }
        if (total > 0.0) {
            // Each displacement gets row 0 added once: not a running sum.
            if (anchor_mode == 1)
                for (int c = 1; c < k; ++c)
                    for (int j = 0; j < d; ++j)
                        prior_vertices[c * row_length + j] += prior_vertices[j];
            priors_active = true;
        }
    }

    if (robust_type > 0 && robust_constant < 0.0)
        robust_constant = robust_type == 1 ? 1.345 : 4.685;

    const fit_problem problem = {n,
                                 d,
                                 k,
                                 points,
                                 point_weights,
                                 exponent,
                                 asymmetry,
                                 robust_type,
                                 robust_constant,
                                 anchor_mode,
                                 singular_tolerance,
                                 priors_active ? prior_weights : nullptr,
                                 priors_active ? prior_vertices : nullptr};
    const fit_workspace work = make_fit_workspace(block.get(), n, d, k);

    if (init_vertices != 0)
        select_initial_simplex(n, d, points, k, 0.1, vertices, selection_order.get(),
                               selection_block.get());

    for (int pass = 0; pass < max_iter; ++pass) {
        const outside_lists lists = compute_coordinates(problem, vertices, work);
        update_vertices(problem, vertices, work, lists);
        const double* new_vertices = work.edge_factors;
        double num = 0.0, den = 0.0;
        for (std::ptrdiff_t e = 0; e < entries; ++e) {
            const double change = vertices[e] - new_vertices[e];
            num += change * change;
            den += vertices[e] * vertices[e];
            vertices[e] = new_vertices[e];
        }
        const double ratio = num / den;
        if (verbose > 0) print_progress(pass, std::sqrt(ratio));
        // A ratio that is not a number never passes.
        if (tolerance * tolerance > ratio) break;
    }

    // No pass: the coordinates with respect to the starting vertices.
    if (coordinates && max_iter <= 0) compute_coordinates(problem, vertices, work);
    if (coordinates)
        for (int i = 0; i < n; ++i) {
            const double* coords = work.point_coords + static_cast<std::ptrdiff_t>(i) * (d + 1);
            double* out = coordinates + static_cast<std::ptrdiff_t>(i) * k;
            for (int c = 0; c < k; ++c) out[c] = coords[c];
        }

    // Vertex 0 and unit directions to the others; the coordinates become 1
    // and lengths along those directions, which describes the same point
    // because the barycentric coordinates sum to 1. A vertex equal to vertex
    // 0 has length 0 and gives non-finite directions.
    if (anchor_mode != 0) {
        double* lengths = work.edge_factors;
        for (int c = 1; c < k; ++c) {
            double* v = vertices + c * row_length;
            double squared = 0.0;
            for (int j = 0; j < d; ++j) {
                v[j] -= vertices[j];
                squared += v[j] * v[j];
            }
            lengths[c] = std::sqrt(squared);
            for (int j = 0; j < d; ++j) v[j] /= lengths[c];
        }
        if (coordinates)
            for (int i = 0; i < n; ++i) {
                double* out = coordinates + static_cast<std::ptrdiff_t>(i) * k;
                out[0] = 1.0;
                for (int c = 1; c < k; ++c) out[c] *= lengths[c];
            }
    }
    return QUARNEL_SFIT_OK;
}

}  // namespace quarnel

extern "C" {

int sfit0(int n_points, int n_dims, const double* points, const double* point_weights,
          int n_vertices, int init_vertices, double* vertices, double* prior_weights,
          double* prior_vertices, double* coordinates, double exponent, double asymmetry,
          int robust_type, double robust_constant, int anchor_mode, int verbose, double tolerance,
          int max_iter, double singular_tolerance) {
    return quarnel::fit_simplex(n_points, n_dims, points, point_weights, n_vertices, init_vertices,
                                vertices, prior_weights, prior_vertices, coordinates, exponent,
                                asymmetry, robust_type, robust_constant, anchor_mode, verbose,
                                tolerance, max_iter, singular_tolerance);
}

int sfit(int n_points, int n_dims, const double* points, const double* point_weights,
         int n_vertices, int init_vertices, double* vertices, double* coordinates, double exponent,
         double asymmetry, int robust_type, double robust_constant, int anchor_mode, int verbose,
         double tolerance, int max_iter, double singular_tolerance) {
    return quarnel::fit_simplex(n_points, n_dims, points, point_weights, n_vertices, init_vertices,
                                vertices, nullptr, nullptr, coordinates, exponent, asymmetry,
                                robust_type, robust_constant, anchor_mode, verbose, tolerance,
                                max_iter, singular_tolerance);
}

int Rwrapper_sfit(const int* n_points, const int* n_dims, const double* points,
                  const double* point_weights, const int* n_vertices, const int* init_vertices,
                  const double* exponent, const double* asymmetry, const int* robust_type,
                  const double* robust_constant, const int* anchor_mode, const int* verbose,
                  const double* tolerance, const int* max_iter, const double* singular_tolerance,
                  double* vertices, double* coordinates) {
    return quarnel::fit_simplex(*n_points, *n_dims, points, point_weights, *n_vertices,
                                *init_vertices, vertices, nullptr, nullptr, coordinates, *exponent,
                                *asymmetry, *robust_type, *robust_constant, *anchor_mode, *verbose,
                                *tolerance, *max_iter, *singular_tolerance);
}

int Rwrapper_sfit0(const int* n_points, const int* n_dims, const double* points,
                   const double* point_weights, const int* n_vertices, const int* init_vertices,
                   const double* exponent, const double* asymmetry, const int* robust_type,
                   const double* robust_constant, const int* anchor_mode, const int* verbose,
                   const double* tolerance, const int* max_iter, const double* singular_tolerance,
                   double* vertices, double* coordinates, double* prior_weights,
                   double* prior_vertices) {
    return quarnel::fit_simplex(*n_points, *n_dims, points, point_weights, *n_vertices,
                                *init_vertices, vertices, prior_weights, prior_vertices,
                                coordinates, *exponent, *asymmetry, *robust_type, *robust_constant,
                                *anchor_mode, *verbose, *tolerance, *max_iter, *singular_tolerance);
}

}  // extern "C"
