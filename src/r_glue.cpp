// The R side of the library: registration of the .C and .Call entry points
// and the progress line on R's console. The only file that includes R's
// headers.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "kernels/storage.h"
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
                                const double* point_weights, double* vertices, double* coordinates,
                                double* prior_weights, double* prior_vertices, int* progress) {
    console_bar bar = make_bar("sfit", "pass", progress);
    const int code = quarnel::unpack_sfit_status(int_params, double_params, points, point_weights,
                                                 vertices, coordinates, prior_weights,
                                                 prior_vertices, poll_r_with_bar, &bar);
    finish_bar(&bar);
    return code;
}

// simplex_fit on the .C slots of call_sfit_status, with R's interrupt and
// a progress bar of its passes: the fit that R's sfit() makes.
int r_call_simplex_fit_progress(int* int_params, double* double_params, const double* points,
                                const double* point_weights, double* vertices, double* coordinates,
                                double* prior_weights, double* prior_vertices, int* progress) {
    console_bar bar = make_bar("sfit", "pass", progress);
    const int code = quarnel::unpack_sfit_status(int_params, double_params, points, point_weights,
                                                 vertices, coordinates, prior_weights,
                                                 prior_vertices, poll_r_with_bar, &bar, true);
    finish_bar(&bar);
    return code;
}

// call_constrained_coordinates with R's interrupt as its poll: predict()
// with type "simplex" on many points.
int r_call_constrained_coordinates(int* int_params, double* double_params, double* points,
                                   double* vertices, double* coordinates) {
    return quarnel::call_constrained_coordinates_polled(int_params, double_params, points, vertices,
                                                        coordinates, poll_r_interrupt, nullptr);
}

R_NativePrimitiveArgType call_sfit_status_progress_types[] = {
    INTSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, INTSXP};

R_NativePrimitiveArgType call_sfit_status_types[] = {INTSXP,  REALSXP, REALSXP, REALSXP,
                                                     REALSXP, REALSXP, REALSXP, REALSXP};

R_NativePrimitiveArgType call_initial_simplex_report_types[] = {INTSXP, REALSXP, REALSXP, REALSXP};

R_NativePrimitiveArgType call_constrained_coordinates_types[] = {INTSXP, REALSXP, REALSXP, REALSXP,
                                                                 REALSXP};

// --- simplex fit: the .Call routines ----------------------------------------
//
// These read R's vectors in place and write their results straight into R
// vectors. Every R object is allocated before any storage of the core's
// kind is taken, and no object with a destructor is kept, so that an
// error of R's, which jumps, leaves nothing behind; while that storage is
// held R is called only by the poll, whose R_ToplevelExec keeps an
// interrupt from jumping out of it. Arguments are checked by the R code
// that calls them; the types and lengths are checked here again, as a wrong
// one would read out of bounds.

constexpr int fit_frame_block = 256;  // rows per block of the transposition

// A logical vector of length 1 that may be written: Rf_ScalarLogical gives
// R's shared TRUE and FALSE, which must never change.
SEXP writable_logical(int value) {
    SEXP flag = Rf_allocVector(LGLSXP, 1);
    LOGICAL(flag)[0] = value;
    return flag;
}

// Storage of the core's kind for `count` doubles, or null; given back with
// quarnel::release_storage. Held by a plain pointer, not by a storage<>:
// these functions keep no object with a destructor, so nothing is left to
// unwind whatever they call.
double* obtain_doubles(std::int64_t count) {
    if (count < 0 || count > INT_MAX) return nullptr;
    const std::size_t elements = count > 0 ? static_cast<std::size_t>(count) : 1;
    return static_cast<double*>(quarnel::obtain_storage(elements * sizeof(double)));
}

bool is_double(SEXP value, R_xlen_t length) {
    return TYPEOF(value) == REALSXP && XLENGTH(value) == length;
}

// The smallest and the largest value of every column of the n x d double
// matrix x (a 2 x d matrix); NA for both in a column that holds a value that
// is not finite. Of equal values the first is kept, as R's min() and max()
// keep it (-0 and 0). One pass over x, in place.
SEXP r_call_column_ranges(SEXP x) {
    SEXP dims = Rf_getAttrib(x, R_DimSymbol);
    if (TYPEOF(x) != REALSXP || TYPEOF(dims) != INTSXP || XLENGTH(dims) != 2)
        Rf_error("column ranges need a double matrix");
    const R_xlen_t n = INTEGER(dims)[0];
    const int d = INTEGER(dims)[1];
    SEXP ranges = PROTECT(Rf_allocMatrix(REALSXP, 2, d));
    const double* values = REAL(x);
    double* out = REAL(ranges);
    for (int j = 0; j < d; ++j) {
        const double* column = values + n * j;
        double low = n > 0 ? column[0] : R_NaReal, high = low;
        // value - value is 0 for a finite value and NaN for any other, so
        // the sum is 0 exactly when the column is finite: no branch.
        double finite_test = 0.0;
        for (R_xlen_t i = 0; i < n; ++i) {
            const double value = column[i];
            finite_test += value - value;
            if (value < low) low = value;
            if (value > high) high = value;
        }
        const bool finite = n > 0 && finite_test == 0.0;
        out[2 * j] = finite ? low : R_NaReal;
        out[2 * j + 1] = finite ? high : R_NaReal;
    }
    UNPROTECT(1);
    return ranges;
}

// The rows of the n x d double matrix x in the fit's frame, as the core's
// row-major vector: element i * d + j is (x[i, j] - center[j]) / scale, the
// operations and their order of R's (t(x) - center) / scale. One pass over
// x, by blocks of rows so that the strided writes stay in cache.
SEXP r_call_point_frame(SEXP x, SEXP center, SEXP scale) {
    SEXP dims = Rf_getAttrib(x, R_DimSymbol);
    if (TYPEOF(x) != REALSXP || TYPEOF(dims) != INTSXP || XLENGTH(dims) != 2)
        Rf_error("the frame needs a double matrix");
    const R_xlen_t n = INTEGER(dims)[0];
    const int d = INTEGER(dims)[1];
    if (!is_double(center, d) || !is_double(scale, 1))
        Rf_error("the frame needs one centre per column and one scale");
    SEXP framed = PROTECT(Rf_allocVector(REALSXP, n * d));
    const double* values = REAL(x);
    const double* centre = REAL(center);
    const double divisor = REAL(scale)[0];
    double* out = REAL(framed);
    quarnel::advise_huge_pages(out, static_cast<std::size_t>(n) * d * sizeof(double));
    for (R_xlen_t first = 0; first < n; first += fit_frame_block) {
        const R_xlen_t last = first + fit_frame_block < n ? first + fit_frame_block : n;
        for (int j = 0; j < d; ++j) {
            const double* column = values + n * j;
            const double c = centre[j];
            for (R_xlen_t i = first; i < last; ++i) out[i * d + j] = (column[i] - c) / divisor;
        }
    }
    UNPROTECT(1);
    return framed;
}

// initial_simplex_report on the row-major points, read in place: a list of
// the status, the flag few_distinct and the k x d vertices (an R matrix).
SEXP r_call_select_vertices(SEXP points, SEXP counts, SEXP shrink) {
    if (TYPEOF(counts) != INTSXP || XLENGTH(counts) != 3 || !is_double(shrink, 1))
        Rf_error("the selection needs three counts and a shrink");
    const int n = INTEGER(counts)[0], d = INTEGER(counts)[1], k = INTEGER(counts)[2];
    const char* names[] = {"status", "few_distinct", "vertices", ""};
    SEXP result = PROTECT(Rf_mkNamed(VECSXP, names));
    const bool sized = n >= 0 && d >= 0 && k >= 0 && k <= d + 1;
    SEXP status = PROTECT(Rf_ScalarInteger(QUARNEL_SIMPLEX_BAD_ARGUMENT));
    SEXP few = PROTECT(writable_logical(FALSE));
    SEXP vertices = PROTECT(Rf_allocMatrix(REALSXP, sized ? k : 0, sized ? d : 0));
    SET_VECTOR_ELT(result, 0, status);
    SET_VECTOR_ELT(result, 1, few);
    SET_VECTOR_ELT(result, 2, vertices);
    if (sized && is_double(points, static_cast<R_xlen_t>(n) * d)) {
        const double* point_rows = REAL(points);
        const double fraction = REAL(shrink)[0];
        double* out = REAL(vertices);
        // The core's vertices are row-major, R's matrix column-major.
        double* rows = obtain_doubles(static_cast<std::int64_t>(k) * d);
        int few_distinct = 0;
        int code = QUARNEL_SIMPLEX_NO_MEMORY;
        if (rows) code = initial_simplex_report(n, d, point_rows, k, fraction, rows, &few_distinct);
        if (code == QUARNEL_SIMPLEX_OK)
            for (int c = 0; c < k; ++c)
                for (int j = 0; j < d; ++j)
                    out[c + static_cast<std::ptrdiff_t>(j) * k] =
                        rows[static_cast<std::ptrdiff_t>(c) * d + j];
        quarnel::release_storage(rows);
        if (code == QUARNEL_SIMPLEX_OK) LOGICAL(few)[0] = few_distinct;
        INTEGER(status)[0] = code;
    }
    UNPROTECT(4);
    return result;
}

// simplex_fit on R's vectors with R's interrupt and a progress bar of its
// passes: the fit that R's sfit() makes.
//   points:        the n x d row-major points in the fit's frame, read in place;
//   point_weights: NULL or n weights, read in place;
//   start:         the k x d row-major starting vertices (copied, not changed);
//   prior_weights, prior_vertices: NULL, or k weights and k x d row-major
//                  vertices (copied: the core may change its arrays);
//   int_settings:  {n_points, n_dims, n_vertices, robust_type, anchor_mode,
//                   verbose, max_iter, has_coordinates, n_threads};
//   double_settings: {exponent, asymmetry, robust_constant, tolerance,
//                     singular_tolerance, runaway_factor};
//   progress:      as make_bar reads it.
// Returns a list: status (a QUARNEL_SFIT_* code), passes, converged, the
// last change (NaN when no pass was kept), the vertices (k x d R matrix,
// the start's where nothing was written), the coordinates (n x k R
// matrix, or NULL when not asked for or not written) and whether they are
// all finite (TRUE without them). The size of the
// core's storage is checked before any array is read or allocated, as
// the core checks it.
SEXP r_call_simplex_fit(SEXP points, SEXP point_weights, SEXP start, SEXP prior_weights,
                        SEXP prior_vertices, SEXP int_settings, SEXP double_settings,
                        SEXP progress) {
    if (TYPEOF(int_settings) != INTSXP || XLENGTH(int_settings) != 9 ||
        !is_double(double_settings, 6) || TYPEOF(progress) != INTSXP || XLENGTH(progress) != 2)
        Rf_error("the simplex fit needs 9 integer and 6 double settings and 2 progress values");
    const int* in = INTEGER(int_settings);
    const double* real = REAL(double_settings);
    const int n = in[0], d = in[1], k = in[2];
    const bool want_coordinates = in[7] != 0;
    const char* names[] = {"status",   "passes",      "converged",          "change",
                           "vertices", "coordinates", "coordinates_finite", ""};
    SEXP result = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP status = PROTECT(Rf_ScalarInteger(QUARNEL_SFIT_BAD_ARGUMENT));
    SET_VECTOR_ELT(result, 0, status);
    SET_VECTOR_ELT(result, 1, Rf_ScalarInteger(0));
    SET_VECTOR_ELT(result, 2, writable_logical(FALSE));
    SET_VECTOR_ELT(result, 3, Rf_ScalarReal(R_NaN));
    SEXP coordinates_finite = PROTECT(writable_logical(TRUE));
    SET_VECTOR_ELT(result, 6, coordinates_finite);
    const bool counts_valid = n >= 0 && d >= 0 && k >= 0 && k <= d + 1;
    const std::int64_t block = counts_valid ? quarnel::fit_block_doubles(n, d, k, in[8]) : 0;
    if (counts_valid && (block < 0 || block > INT_MAX)) {
        INTEGER(status)[0] = QUARNEL_SFIT_NO_MEMORY;
        UNPROTECT(3);
        return result;
    }
    const std::int64_t entries = static_cast<std::int64_t>(k) * d;
    const bool priors = !Rf_isNull(prior_weights) || !Rf_isNull(prior_vertices);
    if (!counts_valid || !is_double(points, static_cast<R_xlen_t>(n) * d) ||
        !(Rf_isNull(point_weights) || is_double(point_weights, n)) || !is_double(start, entries) ||
        (priors && !(is_double(prior_weights, k) && is_double(prior_vertices, entries)))) {
        UNPROTECT(3);
        return result;
    }
    // n x k fits in an R vector: the core's check bounds (d + 1) (k + n).
    SEXP vertices = PROTECT(Rf_allocMatrix(REALSXP, k, d));
    SET_VECTOR_ELT(result, 4, vertices);
    SEXP coordinates = R_NilValue;
    if (want_coordinates) coordinates = PROTECT(Rf_allocMatrix(REALSXP, n, k));

    // Every pointer into R's vectors is taken before the core's storage.
    const double* point_rows = REAL(points);
    const double* weights = Rf_isNull(point_weights) ? nullptr : REAL(point_weights);
    const double* given = REAL(start);
    const double* given_prior_weights = priors ? REAL(prior_weights) : nullptr;
    const double* given_prior_vertices = priors ? REAL(prior_vertices) : nullptr;
    const int* shown = INTEGER(progress);
    double* vertex_out = REAL(vertices);
    double* out = want_coordinates ? REAL(coordinates) : nullptr;
    const std::int64_t coordinate_count = want_coordinates ? static_cast<std::int64_t>(n) * k : 0;
    double* rows = obtain_doubles(entries + coordinate_count + (priors ? k + entries : 0));
    int code = QUARNEL_SFIT_NO_MEMORY;
    quarnel_sfit_report report = {0, 0, 0, R_NaN};
    bool all_finite = true;
    if (rows) {
        double* vertex_rows = rows;
        double* coordinate_rows = vertex_rows + entries;
        double* prior_weight_copy = priors ? coordinate_rows + coordinate_count : nullptr;
        double* prior_vertex_copy = priors ? prior_weight_copy + k : nullptr;
        for (std::int64_t e = 0; e < entries; ++e) vertex_rows[e] = given[e];
        if (priors) {
            for (int c = 0; c < k; ++c) prior_weight_copy[c] = given_prior_weights[c];
            for (std::int64_t e = 0; e < entries; ++e)
                prior_vertex_copy[e] = given_prior_vertices[e];
        }
        console_bar bar = make_bar("sfit", "pass", shown);
        const quarnel_simplex_settings settings = {
            0,       real[0], real[1], in[3],   real[2], in[4],           in[5],
            real[3], in[6],   real[4], real[5], in[8],   poll_r_with_bar, &bar};
        code =
            simplex_fit(&settings, n, d, point_rows, weights, k, vertex_rows, prior_weight_copy,
                        prior_vertex_copy, want_coordinates ? coordinate_rows : nullptr, &report);
        finish_bar(&bar);
        // The vertices are written on every code but the refusals; where
        // they are not, they are still the start.
        for (int c = 0; c < k; ++c)
            for (int j = 0; j < d; ++j)
                vertex_out[c + static_cast<std::ptrdiff_t>(j) * k] =
                    vertex_rows[static_cast<std::ptrdiff_t>(c) * d + j];
        if (want_coordinates && (code == QUARNEL_SFIT_OK || code == QUARNEL_SFIT_RUNAWAY)) {
            quarnel::advise_huge_pages(out,
                                       static_cast<std::size_t>(coordinate_count) * sizeof(double));
            // A zero count returns at once with nothing written: .C's zeros.
            const bool written = n > 0 && d > 0 && k > 0;
            if (!written)
                for (std::int64_t e = 0; e < coordinate_count; ++e) out[e] = 0.0;
            const std::ptrdiff_t rows_n = written ? n : 0;
            double finite_test = 0.0;  // as in r_call_column_ranges
            for (std::ptrdiff_t first = 0; first < rows_n; first += fit_frame_block) {
                const std::ptrdiff_t last =
                    first + fit_frame_block < rows_n ? first + fit_frame_block : rows_n;
                for (int c = 0; c < k; ++c)
                    for (std::ptrdiff_t i = first; i < last; ++i) {
                        const double value = coordinate_rows[i * k + c];
                        finite_test += value - value;
                        out[i + c * rows_n] = value;
                    }
            }
            all_finite = finite_test == 0.0;
        }
    }
    quarnel::release_storage(rows);
    if (want_coordinates && (code == QUARNEL_SFIT_OK || code == QUARNEL_SFIT_RUNAWAY)) {
        LOGICAL(coordinates_finite)[0] = all_finite;
        SET_VECTOR_ELT(result, 5, coordinates);
    }
    INTEGER(status)[0] = code;
    INTEGER(VECTOR_ELT(result, 1))[0] = report.passes;
    LOGICAL(VECTOR_ELT(result, 2))[0] = report.converged;
    REAL(VECTOR_ELT(result, 3))[0] = report.last_change;
    UNPROTECT(want_coordinates ? 5 : 4);
    return result;
}

const R_CallMethodDef call_methods[] = {
    {"call_column_ranges", reinterpret_cast<DL_FUNC>(&r_call_column_ranges), 1},
    {"call_point_frame", reinterpret_cast<DL_FUNC>(&r_call_point_frame), 3},
    {"call_select_vertices", reinterpret_cast<DL_FUNC>(&r_call_select_vertices), 3},
    {"call_simplex_fit", reinterpret_cast<DL_FUNC>(&r_call_simplex_fit), 8},
    {nullptr, nullptr, 0}};

// --- end of the simplex fit's section ----------------------------------------

R_NativePrimitiveArgType call_loexp_types[] = {INTSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP};

// call_loexp's six, then the convergence array.
R_NativePrimitiveArgType call_loexp_stable_types[] = {INTSXP,  REALSXP, REALSXP, REALSXP,
                                                      REALSXP, REALSXP, REALSXP};

// call_loexp_stable's seven, then the progress settings.
R_NativePrimitiveArgType call_loexp_stable_progress_types[] = {INTSXP,  REALSXP, REALSXP, REALSXP,
                                                               REALSXP, REALSXP, REALSXP, INTSXP};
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
    {"call_constrained_coordinates", reinterpret_cast<DL_FUNC>(&r_call_constrained_coordinates), 5,
     call_constrained_coordinates_types},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

extern "C" attribute_visible void R_init_quarnel(DllInfo* dll) {
    R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
