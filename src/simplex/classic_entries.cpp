// The simplex fit's classic entry points and the start's, each a forward to
// its computation: sfit0 and sfit with their arguments by value, their
// wrappers for R's .C interface by pointer (sfit.cpp's fit with no guard,
// no poll, no report and one thread), initial_simplex and its wrapper
// (initial_simplex.cpp's choice).
#include "quarnel.h"
#include "simplex/simplex.h"

extern "C" {

// Exposes the simplex fit and its starting choice under unmangled C names, with no computation
// here. The four fit entries all end in one call to quarnel::fit_vertices with
// quarnel::classic_controls, and hand its int result back unchanged. They differ in two ways:
// whether scalars come by value or by pointer, and whether the caller supplies the two prior
// arrays or null goes in their place. The arrays are passed on as the caller's own pointers, so
// nothing is allocated, copied or kept between calls.
int sfit0(int n_points, int n_dims, const double* points, const double* point_weights,
          int n_vertices, int init_vertices, double* vertices, double* prior_weights,
          double* prior_vertices, double* coordinates, double exponent, double asymmetry,
          int robust_type, double robust_constant, int anchor_mode, int verbose, double tolerance,
          int max_iter, double singular_tolerance) {
    // Arguments are matched by position, and neighbours often share a type: exchanging exponent
    // and asymmetry, say, would still compile.
    return quarnel::fit_vertices(
        n_points, n_dims, points, point_weights, n_vertices, init_vertices, vertices, prior_weights,
        prior_vertices, coordinates, exponent, asymmetry, robust_type, robust_constant, anchor_mode,
        verbose, tolerance, max_iter, singular_tolerance, quarnel::classic_controls);
}

int sfit(int n_points, int n_dims, const double* points, const double* point_weights,
         int n_vertices, int init_vertices, double* vertices, double* coordinates, double exponent,
         double asymmetry, int robust_type, double robust_constant, int anchor_mode, int verbose,
         double tolerance, int max_iter, double singular_tolerance) {
    // The two nulls fill the prior_weights and prior_vertices places that sfit0 passes through.
    return quarnel::fit_vertices(n_points, n_dims, points, point_weights, n_vertices, init_vertices,
                                 vertices, nullptr, nullptr, coordinates, exponent, asymmetry,
                                 robust_type, robust_constant, anchor_mode, verbose, tolerance,
                                 max_iter, singular_tolerance, quarnel::classic_controls);
}

// The array arguments the fit fills come last here, unlike in sfit. Callers through .C match by
// position, so this order is part of the interface.
int Rwrapper_sfit(const int* n_points, const int* n_dims, const double* points,
                  const double* point_weights, const int* n_vertices, const int* init_vertices,
                  const double* exponent, const double* asymmetry, const int* robust_type,
                  const double* robust_constant, const int* anchor_mode, const int* verbose,
                  const double* tolerance, const int* max_iter, const double* singular_tolerance,
                  double* vertices, double* coordinates) {
    // Each scalar is read once, before the call, so its pointer must refer to at least one element
    // of exactly that type: int for counts and modes, double for the rest.
    return quarnel::fit_vertices(
        *n_points, *n_dims, points, point_weights, *n_vertices, *init_vertices, vertices, nullptr,
        nullptr, coordinates, *exponent, *asymmetry, *robust_type, *robust_constant, *anchor_mode,
        *verbose, *tolerance, *max_iter, *singular_tolerance, quarnel::classic_controls);
}

// The same order as Rwrapper_sfit, with the two prior arrays appended after coordinates.
int Rwrapper_sfit0(const int* n_points, const int* n_dims, const double* points,
                   const double* point_weights, const int* n_vertices, const int* init_vertices,
                   const double* exponent, const double* asymmetry, const int* robust_type,
                   const double* robust_constant, const int* anchor_mode, const int* verbose,
                   const double* tolerance, const int* max_iter, const double* singular_tolerance,
                   double* vertices, double* coordinates, double* prior_weights,
                   double* prior_vertices) {
    // The prior arrays move from the end of the list to between vertices and coordinates, where
    // fit_vertices takes them.
    return quarnel::fit_vertices(*n_points, *n_dims, points, point_weights, *n_vertices,
                                 *init_vertices, vertices, prior_weights, prior_vertices,
                                 coordinates, *exponent, *asymmetry, *robust_type, *robust_constant,
                                 *anchor_mode, *verbose, *tolerance, *max_iter, *singular_tolerance,
                                 quarnel::classic_controls);
}

// Returns void, so whatever initial_simplex_status reports goes no further; the caller sees only
// vertices.
void initial_simplex(int n_points, int n_dims, const double* points, int n_vertices, double shrink,
                     double* vertices) {
    quarnel::initial_simplex_status(n_points, n_dims, points, n_vertices, shrink, vertices);
}

}  // extern "C"
