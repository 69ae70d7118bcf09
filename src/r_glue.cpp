// The R side of the library: registration of the .C entry points and the
// progress line on R's console. The only file that includes R's headers.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include <chrono>
#include <climits>

#include "quarnel.h"
#include "simplex/progress.h"
#include "simplex/simplex.h"
#include "smooth/stable.h"

namespace quarnel {

void print_progress(int pass, const char* label, double relative_change) {
    REprintf("iter: %3d, %s = %g\n", pass, label, relative_change);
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

// A progress bar for one long call, drawn on R's console (stderr) by the
// poll, on the main thread, with REprintf, which cannot jump. Nothing is
// drawn during the first `delay` seconds, so that short calls stay silent,
// and the bar is redrawn at most every 0.2 s. `unit` names what the poll
// counts ("iteration", "pass"); `done` and `total` are the poll's. The
// caller clears the line when the call returns (finish). Which calls show a
// bar is the R code's decision: it passes show = 0 in non-interactive runs.
using steady = std::chrono::steady_clock;

struct console_bar {
    const char* label;
    const char* unit;
    double delay;
    steady::time_point started;
    steady::time_point drawn_at;
    bool drawn;
};

console_bar make_bar(const char* label, const char* unit, const int* progress) {
    // progress = {show (0 or 1), delay in tenths of a second}
    const double delay = progress[0] != 0 ? progress[1] / 10.0 : -1.0;
    const steady::time_point now = steady::now();
    return console_bar{label, unit, delay, now, now, false};
}

void draw_bar(console_bar* bar, int done, int total) {
    if (bar->delay < 0) return;
    const steady::time_point now = steady::now();
    const double elapsed = std::chrono::duration<double>(now - bar->started).count();
    if (elapsed < bar->delay) return;
    if (bar->drawn && std::chrono::duration<double>(now - bar->drawn_at).count() < 0.2) return;
    constexpr int width = 30;
    const int filled = total > 0 ? static_cast<int>(static_cast<double>(done) / total * width) : 0;
    char cells[width + 1];
    for (int i = 0; i < width; ++i) cells[i] = i < filled ? '=' : ' ';
    cells[width] = '\0';
    REprintf("\r%s [%s] %s %d of at most %d, %.0f s ", bar->label, cells, bar->unit,
             done < total ? done + 1 : total, total, elapsed);
    bar->drawn = true;
    bar->drawn_at = now;
}

// Clears the bar's line, if one was drawn.
void finish_bar(const console_bar* bar) {
    if (bar->drawn) REprintf("\r%*s\r", 72, "");
}

// The poll with a bar: the interrupt first, then the bar.
int poll_r_with_bar(void* context, int done, int total) {
    if (poll_r_interrupt(nullptr, done, total) != 0) return 1;
    draw_bar(static_cast<console_bar*>(context), done, total);
    return 0;
}

// call_loexp_stable with R's interrupt as its poll.
void r_call_loexp_stable(int* int_params, double* double_params, double* y, double* point_weights,
                         double* fitted, double* weights_out, double* convergence) {
    quarnel::call_loexp_stable_polled(int_params, double_params, y, point_weights, fitted,
                                      weights_out, convergence, poll_r_interrupt, nullptr);
}

// The same with a progress bar of its iterations; progress as make_bar reads it.
void r_call_loexp_stable_progress(int* int_params, double* double_params, double* y,
                                  double* point_weights, double* fitted, double* weights_out,
                                  double* convergence, int* progress) {
    console_bar bar = make_bar("loexp", "iteration", progress);
    quarnel::call_loexp_stable_polled(int_params, double_params, y, point_weights, fitted,
                                      weights_out, convergence, poll_r_with_bar, &bar);
    finish_bar(&bar);
}

// call_loexp_stable_columns with R's interrupt as its poll, which only the
// caller's thread calls.
void r_call_loexp_stable_columns(int* int_params, double* double_params, double* y,
                                 double* point_weights, double* fitted, double* weights_out,
                                 int* codes, double* convergence) {
    quarnel::call_loexp_stable_columns_polled(int_params, double_params, y, point_weights, fitted,
                                              weights_out, codes, convergence, poll_r_interrupt,
                                              nullptr);
}

// --- baselines and envelopes: smooth_fit through .Call --------------------

// smooth_fit on the columns of the double matrix y (n x p), read in place,
// with point weights (NULL, or a double vector of n p values), the settings
// {degree, bandwidth, asymmetry, robust_constant, tolerance, max_iter,
// n_threads} and progress as make_bar reads it; R's interrupt is the poll,
// with a bar of the series. Every R object is allocated before the call
// and filled after it, so that no allocation can jump over the core's
// frames; R checks the arguments first, and the core refuses anything else
// with its code. Returns list(code, fitted, weights, status, iterations,
// fits, bandwidth, noise, peak_width, last_change), the last seven one per
// series.
SEXP r_call_smooth_fit(SEXP y, SEXP point_weights, SEXP settings, SEXP progress) {
    if (!Rf_isReal(y) || !Rf_isReal(settings) || XLENGTH(settings) < 7 || !Rf_isInteger(progress) ||
        XLENGTH(progress) < 2 ||
        (point_weights != R_NilValue &&
         (!Rf_isReal(point_weights) || XLENGTH(point_weights) != XLENGTH(y))))
        Rf_error("internal error in quarnel: call_smooth_fit got arguments of the wrong type");
    int n = 0, p = 1;
    SEXP dims = Rf_getAttrib(y, R_DimSymbol);
    if (dims != R_NilValue && XLENGTH(dims) == 2) {
        n = INTEGER(dims)[0];
        p = INTEGER(dims)[1];
    } else {
        if (XLENGTH(y) > INT_MAX) Rf_error("internal error in quarnel: the series is too long");
        n = static_cast<int>(XLENGTH(y));
    }
    const double* s = REAL(settings);
    const char* names[] = {"code",       "fitted",      "weights",   "status",
                           "iterations", "fits",        "bandwidth", "noise",
                           "peak_width", "last_change", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP code = PROTECT(Rf_allocVector(INTSXP, 1));
    SEXP fitted = PROTECT(Rf_allocMatrix(REALSXP, n, p));
    SEXP weights = PROTECT(Rf_allocMatrix(REALSXP, n, p));
    SEXP status = PROTECT(Rf_allocVector(INTSXP, p));
    SEXP iterations = PROTECT(Rf_allocVector(INTSXP, p));
    SEXP fits = PROTECT(Rf_allocVector(INTSXP, p));
    SEXP bandwidth = PROTECT(Rf_allocVector(REALSXP, p));
    SEXP noise = PROTECT(Rf_allocVector(REALSXP, p));
    SEXP width = PROTECT(Rf_allocVector(REALSXP, p));
    SEXP change = PROTECT(Rf_allocVector(REALSXP, p));
    quarnel_smooth_report* reports = reinterpret_cast<quarnel_smooth_report*>(
        R_alloc(static_cast<size_t>(p > 0 ? p : 1), sizeof(quarnel_smooth_report)));
    for (R_xlen_t i = 0; i < XLENGTH(fitted); ++i) REAL(fitted)[i] = NA_REAL;
    for (R_xlen_t i = 0; i < XLENGTH(weights); ++i) REAL(weights)[i] = NA_REAL;
    const double nan = R_NaN;
    for (int j = 0; j < p; ++j) reports[j] = {QUARNEL_SMOOTH_INTERRUPTED, 0, 0, nan, nan, nan, nan};

    console_bar bar = make_bar("loexp", "series", INTEGER(progress));
    const quarnel_smooth_settings settings_c = {static_cast<int>(s[0]),
                                                s[1],
                                                s[2],
                                                s[3],
                                                s[4],
                                                static_cast<int>(s[5]),
                                                static_cast<int>(s[6]),
                                                poll_r_with_bar,
                                                &bar};
    INTEGER(code)
    [0] = smooth_fit(&settings_c, n, p, REAL(y),
                     point_weights == R_NilValue ? nullptr : REAL(point_weights), REAL(fitted),
                     REAL(weights), reports);
    finish_bar(&bar);
    for (int j = 0; j < p; ++j) {
        INTEGER(status)[j] = reports[j].status;
        INTEGER(iterations)[j] = reports[j].iterations;
        INTEGER(fits)[j] = reports[j].fits;
        REAL(bandwidth)[j] = reports[j].bandwidth;
        REAL(noise)[j] = reports[j].noise;
        REAL(width)[j] = reports[j].peak_width;
        REAL(change)[j] = reports[j].last_change;
    }
    SEXP parts[] = {code, fitted,    weights, status, iterations,
                    fits, bandwidth, noise,   width,  change};
    for (int k = 0; k < 10; ++k) SET_VECTOR_ELT(out, k, parts[k]);
    UNPROTECT(11);
    return out;
}

const R_CallMethodDef call_methods[] = {
    {"call_smooth_fit", reinterpret_cast<DL_FUNC>(&r_call_smooth_fit), 4}, {nullptr, nullptr, 0}};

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

// The same with a progress bar of its passes; progress as make_bar reads it.
int r_call_sfit_status_progress(int* int_params, double* double_params, const double* points,
                                const double* point_weights, double* vertices,
                                double* coordinates, double* prior_weights,
                                double* prior_vertices, int* progress) {
    console_bar bar = make_bar("sfit", "pass", progress);
    const int code = quarnel::unpack_sfit_status(int_params, double_params, points,
                                                 point_weights, vertices, coordinates,
                                                 prior_weights, prior_vertices, poll_r_with_bar,
                                                 &bar);
    finish_bar(&bar);
    return code;
}

// simplex_fit on the .C slots of call_sfit_status, with R's interrupt and
// a progress bar of its passes: the fit that R's sfit() makes.
int r_call_simplex_fit_progress(int* int_params, double* double_params, const double* points,
                                const double* point_weights, double* vertices,
                                double* coordinates, double* prior_weights,
                                double* prior_vertices, int* progress) {
    console_bar bar = make_bar("sfit", "pass", progress);
    const int code = quarnel::unpack_sfit_status(int_params, double_params, points,
                                                 point_weights, vertices, coordinates,
                                                 prior_weights, prior_vertices, poll_r_with_bar,
                                                 &bar, true);
    finish_bar(&bar);
    return code;
}

R_NativePrimitiveArgType call_sfit_status_progress_types[] = {
    INTSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, INTSXP};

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

// call_loexp_stable's seven, then the progress settings.
R_NativePrimitiveArgType call_loexp_stable_progress_types[] = {
    INTSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, INTSXP};
// call_loexp_stable's six, then the codes and the convergence records.
R_NativePrimitiveArgType call_loexp_stable_columns_types[] = {INTSXP,  REALSXP, REALSXP, REALSXP,
                                                              REALSXP, REALSXP, INTSXP,  REALSXP};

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
    {"call_loexp_stable_progress", reinterpret_cast<DL_FUNC>(&r_call_loexp_stable_progress), 8,
     call_loexp_stable_progress_types},
    {"call_loexp_stable_columns", reinterpret_cast<DL_FUNC>(&r_call_loexp_stable_columns), 8,
     call_loexp_stable_columns_types},
    {"Rwrapper_sfit", reinterpret_cast<DL_FUNC>(&Rwrapper_sfit), 17, sfit_types},
    {"Rwrapper_sfit0", reinterpret_cast<DL_FUNC>(&Rwrapper_sfit0), 19, sfit_types},
    {"Rwrapper_initial_simplex", reinterpret_cast<DL_FUNC>(&Rwrapper_initial_simplex), 6,
     initial_simplex_types},
    {"call_sfit_status", reinterpret_cast<DL_FUNC>(&r_call_sfit_status), 8, call_sfit_status_types},
    {"call_sfit_status_progress", reinterpret_cast<DL_FUNC>(&r_call_sfit_status_progress), 9,
     call_sfit_status_progress_types},
    {"call_simplex_fit_progress", reinterpret_cast<DL_FUNC>(&r_call_simplex_fit_progress), 9,
     call_sfit_status_progress_types},
    {"call_initial_simplex_report", reinterpret_cast<DL_FUNC>(&call_initial_simplex_report), 4,
     call_initial_simplex_report_types},
    {"call_constrained_coordinates", reinterpret_cast<DL_FUNC>(&call_constrained_coordinates), 5,
     call_constrained_coordinates_types},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

extern "C" attribute_visible void R_init_quarnel(DllInfo* dll) {
    R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
