// What the steps of the simplex fit share: the fixed description of a fit,
// the views into its one workspace block, the outside lists that a coordinate
// step leaves for the update, and the starting-vertex selection on storage
// that the caller has already obtained.
//
// Index conventions: points, vertices and coordinates are row-major (element
// (i, j) of an n x d matrix at i * d + j); n = n_points, d = n_dims,
// k = n_vertices, 1 <= k <= d + 1.
#ifndef QUARNEL_SIMPLEX_H
#define QUARNEL_SIMPLEX_H

#include <cstdint>

namespace quarnel {

// Status of the internal routines, matching the fit's result codes.
constexpr int simplex_ok = 0;
constexpr int simplex_bad_argument = -1;
constexpr int simplex_no_memory = -2;

// A point's weight: entry i of point_weights, or 1 when the array is absent.
inline double point_weight(const double* point_weights, int i) {
    return point_weights ? point_weights[i] : 1.0;
}

// The robust factor of a residual of size a against a scale s > 0: Huber
// (robust_type 1) 1 below the scale and s/a from it on; any other type the
// Tukey biweight (1 - (a/s)^2)^2 up to the scale and 0 beyond it. The caller
// decides whether the factor applies at all (non-zero type, positive scale).
inline double robust_factor(int robust_type, double a, double s) {
    if (robust_type == 1) return s > a ? 1.0 : s / a;
    if (a > s) return 0.0;
    const double t = a / s;
    const double v = 1.0 - t * t;
    return v * v;
}

// Everything about a fit that stays fixed over its passes.
struct fit_problem {
    int n_points;
    int n_dims;
    int n_vertices;
    const double* points;         // n x d, read only
    const double* point_weights;  // n, null: 1 for every point
    double exponent;
    double asymmetry;
    int robust_type;
    double robust_constant;  // after the default for a negative constant
    int anchor_mode;
    double singular_tolerance;
    const double* prior_weights;   // k, null unless the priors are active
    const double* prior_vertices;  // k x d positions, null unless the priors are active
};

// Views into the fit's single block, in the order they are laid out. The
// block holds (d+1)(1+k+n) + 2k^2 + k + 4n doubles for the arrays below,
// plus k more at its end for one point's membership vector, so that the pass
// loop allocates nothing although k is a runtime value.
struct fit_workspace {
    double* residual;          // d + 1: a point's offset from the affine hull
    double* edge_factors;      // k rows of d + 1: edges and their factors;
                               // reused as new_vertices (k x d) in the update
                               // and for the edge lengths in anchor mode
    double* point_coords;      // n rows of d + 1: coordinates 0..k-1, distance at k
    double* coord_means;       // k x k
    double* coord_weights;     // k x k
    double* residual_weights;  // k
    double* outside_amounts;   // n: main list from the front, anchor list from the back
    double* outside_weights;   // n, parallel to outside_amounts
    double* distances;         // n, by point
    double* distance_weights;  // n, by point
    double* membership;        // k, one point at a time
};

// The block's element count in 64 bits, or -1 when one of its terms alone
// already exceeds INT_MAX (so the sum cannot overflow). Counts must be >= 0.
std::int64_t fit_block_doubles(int n_points, int n_dims, int n_vertices);

// Carves a block of fit_block_doubles(n, d, k) doubles into its views.
fit_workspace make_fit_workspace(double* block, int n_points, int n_dims, int n_vertices);

// Counts and weight totals of the lists left by a coordinate step. The main
// list is outside_amounts[0 .. main_count-1], the anchor list
// outside_amounts[n - anchor_count .. n-1]; distances are indexed by point
// and present only when d >= k.
struct outside_lists {
    int main_count;
    int anchor_count;
    double main_total;
    double anchor_total;
    double distance_total;
};

// Coordinate step of one pass: factorises the edges V_c - V_0, then gives
// every point its barycentric coordinates, its outside amount and, when
// d >= k, its distance from the affine hull. O(n k (k + d)).
outside_lists compute_coordinates(const fit_problem& problem, const double* vertices,
                                  const fit_workspace& work);

// Update step of one pass: robust scales from the lists (which it reorders),
// weights, and the new vertices, prior blend included, in work.new_vertices
// (the storage of edge_factors, k x d). vertices are those the coordinates
// were computed from.
void update_vertices(const fit_problem& problem, const double* vertices, const fit_workspace& work,
                     const outside_lists& lists);

// Storage of the starting-vertex selection: the point order (n ints) and a
// block of n + 2d + n d doubles, whose count this returns in 64 bits for
// counts >= 0 (allocate_array refuses it beyond INT_MAX).
std::int64_t selection_block_doubles(int n_points, int n_dims);

// initial_simplex on caller-provided storage (order: n ints; block:
// selection_block_doubles doubles). Requires n >= 1, d >= 1 and
// 1 <= k <= min(n, d + 1); writes the k rows of vertices.
void select_initial_simplex(int n_points, int n_dims, const double* points, int n_vertices,
                            double shrink, double* vertices, int* order, double* block);

// initial_simplex with a status: simplex_ok with the vertices written,
// simplex_bad_argument or simplex_no_memory with nothing written.
int initial_simplex_status(int n_points, int n_dims, const double* points, int n_vertices,
                           double shrink, double* vertices);

// sfit0's body; returns QUARNEL_SFIT_*.
int fit_simplex(int n_points, int n_dims, const double* points, const double* point_weights,
                int n_vertices, int init_vertices, double* vertices, double* prior_weights,
                double* prior_vertices, double* coordinates, double exponent, double asymmetry,
                int robust_type, double robust_constant, int anchor_mode, int verbose,
                double tolerance, int max_iter, double singular_tolerance);

}  // namespace quarnel

#endif
