// The R side of the library: registration of the .C entry points and the
// progress line on R's console. The only file that includes R's headers.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include "quarnel.h"
#include "simplex/progress.h"
#include "simplex/simplex.h"
#include "smooth/stable.h"

namespace quarnel {

void print_progress(int pass, double relative_change) {
    REprintf("iter: %3d, |Delta X|_F/|X|_F = %g\n", pass, relative_change);
}

}  // namespace quarnel

namespace {

void check_interrupt(void*) {
    R_CheckUserInterrupt();
}

// The poll of the long-running entry points under R: non-zero when the user
// has asked to interrupt. R_CheckUserInterrupt runs under R_ToplevelExec, so
// the interrupt ends there instead of jumping over the C++ frames of the
// call; the entry then frees its storage and returns its INTERRUPTED code,
// and the R code that called it signals the interrupt.
int poll_r_interrupt(void*, int, int) {
    return R_ToplevelExec(check_interrupt, nullptr) ? 0 : 1;
}

// call_loexp_stable with R's interrupt as its poll.
void r_call_loexp_stable(int* int_params, double* double_params, double* y, double* point_weights,
                         double* fitted, double* weights_out, double* convergence) {
    quarnel::call_loexp_stable_polled(int_params, double_params, y, point_weights, fitted,
                                      weights_out, convergence, poll_r_interrupt, nullptr);
}

// --- simplex fit: the .C routines with a status ---------------------------

// What R's registration calls call_sfit_status: the .C layout of quarnel.h,
// polling for an interrupt.
int r_call_sfit_status(int* int_params, double* double_params, const double* points,
                       const double* point_weights, double* vertices, double* coordinates,
                       double* prior_weights, double* prior_vertices) {
    return quarnel::unpack_sfit_status(int_params, double_params, points, point_weights, vertices,
                                       coordinates, prior_weights, prior_vertices, poll_r_interrupt,
                                       nullptr);
}

R_NativePrimitiveArgType call_sfit_status_types[] = {INTSXP,  REALSXP, REALSXP, REALSXP,
                                                     REALSXP, REALSXP, REALSXP, REALSXP};

R_NativePrimitiveArgType call_initial_simplex_report_types[] = {INTSXP, REALSXP, REALSXP, REALSXP};

R_NativePrimitiveArgType call_constrained_coordinates_types[] = {INTSXP, REALSXP, REALSXP, REALSXP,
                                                                 REALSXP};

// --- end of the simplex fit's section ----------------------------------------

R_NativePrimitiveArgType call_loexp_types[] = {INTSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP};

// call_loexp's six, then the convergence array.
R_NativePrimitiveArgType call_loexp_stable_types[] = {INTSXP,  REALSXP, REALSXP, REALSXP,
                                                      REALSXP, REALSXP, REALSXP};

// Rwrapper_sfit0 takes the 17 arguments of Rwrapper_sfit, then the prior
// weights and the prior vertices.
R_NativePrimitiveArgType sfit_types[] = {
    INTSXP, INTSXP, REALSXP, REALSXP, INTSXP,  INTSXP,  REALSXP, REALSXP, INTSXP, REALSXP,
    INTSXP, INTSXP, REALSXP, INTSXP,  REALSXP, REALSXP, REALSXP, REALSXP, REALSXP};

R_NativePrimitiveArgType initial_simplex_types[] = {INTSXP, INTSXP,  REALSXP,
                                                    INTSXP, REALSXP, REALSXP};

const R_CMethodDef c_methods[] = {
    {"call_loexp", reinterpret_cast<DL_FUNC>(&call_loexp), 6, call_loexp_types},
    {"call_loexp_stable", reinterpret_cast<DL_FUNC>(&r_call_loexp_stable), 7,
     call_loexp_stable_types},
    {"Rwrapper_sfit", reinterpret_cast<DL_FUNC>(&Rwrapper_sfit), 17, sfit_types},
    {"Rwrapper_sfit0", reinterpret_cast<DL_FUNC>(&Rwrapper_sfit0), 19, sfit_types},
    {"Rwrapper_initial_simplex", reinterpret_cast<DL_FUNC>(&Rwrapper_initial_simplex), 6,
     initial_simplex_types},
    {"call_sfit_status", reinterpret_cast<DL_FUNC>(&r_call_sfit_status), 8, call_sfit_status_types},
    {"call_initial_simplex_report", reinterpret_cast<DL_FUNC>(&call_initial_simplex_report), 4,
     call_initial_simplex_report_types},
    {"call_constrained_coordinates", reinterpret_cast<DL_FUNC>(&call_constrained_coordinates), 5,
     call_constrained_coordinates_types},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

extern "C" attribute_visible void R_init_quarnel(DllInfo* dll) {
    R_registerRoutines(dll, c_methods, nullptr, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
