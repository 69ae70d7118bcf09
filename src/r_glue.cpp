// The R side of the library: registration of the .C entry points and the
// progress line on R's console. The only file that includes R's headers.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include "quarnel.h"
#include "simplex/progress.h"

namespace quarnel {

void print_progress(int pass, double relative_change) {
    REprintf("iter: %3d, |Delta X|_F/|X|_F = %g\n", pass, relative_change);
}

}  // namespace quarnel

namespace {

R_NativePrimitiveArgType call_loexp_types[] = {INTSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP};

const R_CMethodDef c_methods[] = {
    {"call_loexp", reinterpret_cast<DL_FUNC>(&call_loexp), 6, call_loexp_types},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

extern "C" attribute_visible void R_init_quarnel(DllInfo* dll) {
    R_registerRoutines(dll, c_methods, nullptr, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
