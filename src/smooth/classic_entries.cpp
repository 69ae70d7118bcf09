// The smoother's classic entry points, each a forward to its computation
// (loexp.cpp): loexp with its arguments by value, call_loexp with the .C
// layout of quarnel.h.
#include "quarnel.h"
#include "smooth/classic.h"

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
