// The R side of the library: registration of the .C and .Call entry points
// and the progress line on R's console. The only file that includes R's
// headers.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rallocators.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "kernels/storage.h"
#include "quarnel.h"
#include "simplex/fit_frame.h"
#include "simplex/progress.h"
#include "simplex/simplex.h"
#include "smooth/series.h"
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

// --- the stable smoother through .Call -------------------------------------
//
// These routines read R's vectors in place and allocate each result once.
// They hold no C++ object with a destructor, so that an R error (a failed
// allocation) leaves nothing behind, and they call R only before and after
// the core, apart from the poll.

// A result vector of n elements in the core's storage, which a large one
// takes in huge pages where the system has them: R's own large vectors are
// fresh pages on every call, and their first touch (a fault for every
// 4 KiB) costs about a tenth of an iteration of the smoother at n = 1e6.
// R keeps a copy of the allocator with the block and calls release_result
// when it collects the vector.
void* obtain_result(R_allocator_t*, size_t bytes) {
    return quarnel::obtain_storage(bytes);
}
void release_result(R_allocator_t*, void* block) {
    quarnel::release_storage(block);
}

SEXP allocate_result(SEXPTYPE type, R_xlen_t n) {
    R_allocator_t allocator = {obtain_result, release_result, nullptr, nullptr};
    return Rf_allocVector3(type, n, &allocator);
}

// The length of x in samples: its rows when it has a dim attribute.
R_xlen_t series_length(SEXP x) {
    return Rf_isMatrix(x) ? static_cast<R_xlen_t>(Rf_nrows(x)) : XLENGTH(x);
}

// The missing (NaN, NA among them) and infinite values of the double vector
// y: c(missing count, index of the first, infinite count, index of the
// first), indices from 1, 0 when there is none; doubles, as counts of a long
// vector may pass the int range.
SEXP r_scan_series(SEXP y) {
    if (TYPEOF(y) != REALSXP) Rf_error("scan_series: 'y' must be a double vector");
    const double* values = REAL(y);
    const R_xlen_t n = XLENGTH(y);
    R_xlen_t missing = 0, first_missing = 0, infinite = 0, first_infinite = 0;
    for (R_xlen_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (v - v == 0.0) continue;  // finite
        if (std::isnan(v)) {
            if (missing++ == 0) first_missing = i + 1;
        } else if (infinite++ == 0) {
            first_infinite = i + 1;
        }
    }
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 4));
    REAL(out)[0] = static_cast<double>(missing);
    REAL(out)[1] = static_cast<double>(first_missing);
    REAL(out)[2] = static_cast<double>(infinite);
    REAL(out)[3] = static_cast<double>(first_infinite);
    UNPROTECT(1);
    return out;
}

// The stable smoother on `count` columns of the series y from column `first`
// (0-based): y a double vector (one series) or matrix of n rows, NaN where a
// sample is missing, read in place. weights: NULL, n doubles for every
// column, or a double matrix like y. columns = c(first, count); int_params
// and double_params as for call_loexp (its status and n_points are not
// read: n comes from y); threads: the threads for several columns;
// progress as make_bar reads it, for a single column (several show no
// bar); refuse_missing: TRUE to refuse missing samples.
//
// The values are scanned once, on the way to the missing flags; the call
// smooths nothing, with status QUARNEL_LOEXP_NOT_FINITE, when one is
// infinite, when every one is missing, or when one is missing and
// refuse_missing is TRUE. The scan is returned either way, as scan_series
// gives it, so that R tells why with its own messages. Several columns go
// through smooth_stable; a single one through the same computation with
// the glue as its host (stable_host), which has scanned it.
//
// Each column is smoothed as loexp() smooths a series: the missing samples
// filled by fill_missing_samples and given point weight 0, the point
// weights those given or 1 (a null pointer where none is given and none is
// missing, which gives the same bits), fitted starting as NA and the
// weights as 1 (set after the call, where the core wrote none), so that
// what a singular fit leaves unwritten shows.
//
// Returns list(status, fitted, weights, codes, convergence, missing,
// exact, scan): status 0, QUARNEL_LOEXP_INTERRUPTED or the refusal above;
// fitted, weights (n x count
// doubles) and missing (n x count logicals) with the dim and dimnames of y
// when every column of a matrix is smoothed, else plain vectors; codes, one
// per column (a refusal of the shared arguments is every column's code);
// convergence, a 10 x count matrix of each column's report (iterations,
// sum, last_changes), NA where none was written or the column was refused
// for values that are not finite; exact,
// one per column, is_exact_fit of its observed samples for codes 1 and 2,
// FALSE otherwise.
SEXP r_call_smooth_stable(SEXP y, SEXP weights, SEXP columns, SEXP int_params, SEXP double_params,
                          SEXP threads, SEXP progress, SEXP refuse_missing) {
    if (TYPEOF(y) != REALSXP || TYPEOF(columns) != INTSXP || XLENGTH(columns) != 2 ||
        TYPEOF(int_params) != INTSXP || XLENGTH(int_params) != 4 ||
        TYPEOF(double_params) != REALSXP || XLENGTH(double_params) != 4 ||
        TYPEOF(threads) != INTSXP || XLENGTH(threads) != 1 || TYPEOF(progress) != INTSXP ||
        XLENGTH(progress) != 2 || TYPEOF(refuse_missing) != LGLSXP || XLENGTH(refuse_missing) != 1)
        Rf_error("call_smooth_stable: arguments of the wrong type or length");
    const R_xlen_t n = series_length(y);
    const R_xlen_t series = n > 0 ? XLENGTH(y) / n : 0;
    const int first = INTEGER(columns)[0];
    const int count = INTEGER(columns)[1];
    if (n > INT_MAX || first < 0 || count < 1 || first + static_cast<R_xlen_t>(count) > series)
        Rf_error("call_smooth_stable: columns out of range");
    const bool shared_weights = !Rf_isNull(weights) && XLENGTH(weights) == n;
    if (!Rf_isNull(weights) &&
        (TYPEOF(weights) != REALSXP || (!shared_weights && XLENGTH(weights) != XLENGTH(y))))
        Rf_error("call_smooth_stable: 'weights' of the wrong type or length");
    const R_xlen_t cells = n * count;
    const R_xlen_t offset = n * first;
    const double* values = REAL(y) + offset;

    // Every result, allocated once.
    SEXP fitted = PROTECT(allocate_result(REALSXP, cells));
    SEXP weights_out = PROTECT(allocate_result(REALSXP, cells));
    SEXP missing = PROTECT(allocate_result(LGLSXP, cells));
    SEXP codes = PROTECT(Rf_allocVector(INTSXP, count));
    constexpr int record_length = 2 + QUARNEL_LOEXP_CONVERGENCE_HISTORY;
    SEXP convergence = PROTECT(Rf_allocMatrix(REALSXP, record_length, count));
    // The core's reports, in R's memory so that nothing is left to free.
    SEXP report_block = PROTECT(
        Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(count) * sizeof(quarnel_stable_report)));
    SEXP exact = PROTECT(Rf_allocVector(LGLSXP, count));
    SEXP status = PROTECT(Rf_ScalarInteger(0));
    SEXP scan = PROTECT(Rf_allocVector(REALSXP, 4));
    double* fitted_values = REAL(fitted);
    double* weight_values = REAL(weights_out);
    int* missing_flags = LOGICAL(missing);
    // The scan, which also finds the largest observed |y| for the exact-fit
    // test: counts and maxima in four chains without a branch, the first
    // indices after it, where there are any.
    R_xlen_t missing_count = 0, first_missing = 0, infinite_count = 0, first_infinite = 0;
    double largest_y = 0.0;
    {
        constexpr int chains = 4;
        R_xlen_t absent_in[chains] = {}, infinite_in[chains] = {};
        double largest_in[chains] = {};
        R_xlen_t i = 0;
        const auto scan_one = [&](int c, R_xlen_t at) {
            const double v = values[at];
            const bool absent = v != v;
            const bool finite = v - v == 0.0;
            missing_flags[at] = absent;
            absent_in[c] += absent;
            infinite_in[c] += !finite && !absent;
            const double size = finite ? std::fabs(v) : 0.0;
            largest_in[c] = largest_in[c] < size ? size : largest_in[c];
        };
        for (; i + chains <= cells; i += chains)
            for (int c = 0; c < chains; ++c) scan_one(c, i + c);
        for (; i < cells; ++i) scan_one(0, i);
        for (int c = 0; c < chains; ++c) {
            missing_count += absent_in[c];
            infinite_count += infinite_in[c];
            largest_y = largest_y < largest_in[c] ? largest_in[c] : largest_y;
        }
        for (R_xlen_t l = 0; missing_count > 0 && first_missing == 0; ++l)
            if (missing_flags[l]) first_missing = l + 1;
        for (R_xlen_t l = 0; infinite_count > 0 && first_infinite == 0; ++l)
            if (std::isinf(values[l])) first_infinite = l + 1;
    }
    REAL(scan)[0] = static_cast<double>(missing_count);
    REAL(scan)[1] = static_cast<double>(first_missing);
    REAL(scan)[2] = static_cast<double>(infinite_count);
    REAL(scan)[3] = static_cast<double>(first_infinite);
    const bool refused = infinite_count > 0 || missing_count == cells ||
                         (LOGICAL(refuse_missing)[0] == TRUE && missing_count > 0);
    // A single series' fitted values start as NA in the core, which writes
    // them all in its first iteration; several columns' start so here.
    const double unfitted = NA_REAL;
    if (count > 1 && !refused)
        for (R_xlen_t i = 0; i < cells; ++i) fitted_values[i] = NA_REAL;
    for (int j = 0; j < count; ++j) LOGICAL(exact)[j] = FALSE;
    for (R_xlen_t i = 0; i < XLENGTH(convergence); ++i) REAL(convergence)[i] = NA_REAL;

    // The series and point weights that the core reads: in place where they
    // can be, else built here.
    const double* filled = values;
    if (missing_count > 0 && !refused) {
        SEXP copy = PROTECT(allocate_result(REALSXP, cells));
        for (int j = 0; j < count; ++j)
            quarnel::fill_missing_samples(n, values + n * j, REAL(copy) + n * j);
        filled = REAL(copy);
    } else {
        PROTECT(R_NilValue);
    }
    const double* point_weights = nullptr;
    if (refused) {
        PROTECT(R_NilValue);
    } else if (!Rf_isNull(weights) && missing_count == 0 && (!shared_weights || count == 1)) {
        point_weights = shared_weights ? REAL(weights) : REAL(weights) + offset;
        PROTECT(R_NilValue);
    } else if (!Rf_isNull(weights) || missing_count > 0) {
        SEXP built = PROTECT(allocate_result(REALSXP, cells));
        double* w = REAL(built);
        for (R_xlen_t i = 0; i < cells; ++i) {
            const double given = Rf_isNull(weights) ? 1.0
                                                    : (shared_weights ? REAL(weights)[i % n]
                                                                      : REAL(weights)[offset + i]);
            w[i] = missing_flags[i] ? 0.0 : given;
        }
        point_weights = w;
    } else {
        PROTECT(R_NilValue);
    }
    if (Rf_isMatrix(y) && first == 0 && count == series) {
        SEXP dims = Rf_getAttrib(y, R_DimSymbol);
        SEXP names = Rf_getAttrib(y, R_DimNamesSymbol);
        for (SEXP result : {fitted, weights_out, missing}) {
            Rf_setAttrib(result, R_DimSymbol, dims);
            if (!Rf_isNull(names)) Rf_setAttrib(result, R_DimNamesSymbol, names);
        }
    }
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 8));
    SEXP labels = PROTECT(Rf_allocVector(STRSXP, 8));
    const char* const fields[] = {"status",      "fitted",  "weights", "codes",
                                  "convergence", "missing", "exact",   "scan"};
    for (int i = 0; i < 8; ++i) SET_STRING_ELT(labels, i, Rf_mkChar(fields[i]));
    Rf_setAttrib(out, R_NamesSymbol, labels);
    const SEXP parts[] = {status, fitted, weights_out, codes, convergence, missing, exact, scan};
    for (int i = 0; i < 8; ++i) SET_VECTOR_ELT(out, i, parts[i]);
    if (refused) {
        INTEGER(status)[0] = QUARNEL_LOEXP_NOT_FINITE;
        for (int j = 0; j < count; ++j) INTEGER(codes)[j] = QUARNEL_LOEXP_NOT_FINITE;
        UNPROTECT(13);
        return out;
    }

    // The core; nothing of R's is called from here on but the poll.
    const int* ip = INTEGER(int_params);
    const double* dp = REAL(double_params);
    int* code_values = INTEGER(codes);
    quarnel_stable_report* reports = reinterpret_cast<quarnel_stable_report*>(RAW(report_block));
    const int untouched = -1;  // a report the core did not write
    for (int j = 0; j < count; ++j) reports[j].status = untouched;
    // Without missing samples every sample is observed, and the core's last
    // reweighting gathers the exact-fit test's maxima.
    quarnel::exact_maxima maxima;
    maxima.y = largest_y;
    quarnel::exact_maxima* measured = missing_count == 0 ? &maxima : nullptr;
    int result;
    if (count == 1) {
        console_bar bar = make_bar("loexp", "iteration", INTEGER(progress));
        // The scan found every sample finite or missing, and the missing
        // ones are filled.
        const quarnel::stable_host host = {&unfitted, measured, true};
        result = quarnel::stable_series_with_blocks(
            static_cast<int>(n), filled, point_weights, ip[2], dp[0], dp[1], dp[2], dp[3], ip[3],
            fitted_values, weight_values, reports, poll_r_with_bar, &bar,
            quarnel::stable_layout(dp[0], n), &host);
        finish_bar(&bar);
        // A refusal of the arguments writes nothing, the NA included.
        if (result != QUARNEL_LOEXP_CONVERGED && result != QUARNEL_LOEXP_MAX_ITER &&
            result != QUARNEL_LOEXP_SINGULAR && result != QUARNEL_LOEXP_INTERRUPTED)
            for (R_xlen_t i = 0; i < cells; ++i) fitted_values[i] = NA_REAL;
    } else {
        // Several series poll with the series finished, and show no bar.
        quarnel_stable_settings settings = {ip[2], dp[0], dp[1], dp[2], dp[3], ip[3],
                                            INTEGER(threads)[0], poll_r_interrupt, nullptr};
        result = smooth_stable(&settings, static_cast<int>(n), count, filled, point_weights,
                               fitted_values, weight_values, reports);
    }
    if (result == QUARNEL_LOEXP_INTERRUPTED) INTEGER(status)[0] = result;
    double* records = REAL(convergence);
    for (int j = 0; j < count; ++j) {
        const quarnel_stable_report& r = reports[j];
        code_values[j] = r.status == untouched ? result : r.status;
        if (r.status == untouched || r.status == QUARNEL_LOEXP_NOT_FINITE) continue;
        double* record = records + static_cast<R_xlen_t>(record_length) * j;
        record[0] = r.iterations;
        record[1] = r.sum;
        for (int i = 0; i < QUARNEL_LOEXP_CONVERGENCE_HISTORY; ++i)
            record[2 + i] = r.last_changes[i];
    }
    // The weights start as 1 where the core wrote none: where no iteration
    // was completed (its convergence record says 0, or is NA where the
    // column was not begun or the call refused), every code leaves them
    // untouched, and after a completed iteration every code has written them.
    for (int j = 0; j < count; ++j) {
        const double completed = REAL(convergence)[record_length * j];
        if (!(completed >= 1.0)) {
            double* w = weight_values + n * j;
            for (R_xlen_t l = 0; l < n; ++l) w[l] = 1.0;
        }
    }
    for (int j = 0; j < count; ++j) {
        if (code_values[j] != QUARNEL_LOEXP_MAX_ITER && code_values[j] != QUARNEL_LOEXP_SINGULAR)
            continue;
        const int verdict = count == 1 && measured && code_values[j] == QUARNEL_LOEXP_MAX_ITER
                                ? quarnel::exact_verdict(maxima)
                                : -1;
        const bool exact_fit = verdict >= 0
                                   ? verdict == 1
                                   : quarnel::is_exact_fit(n, values + n * j, fitted_values + n * j,
                                                           weight_values + n * j);
        LOGICAL(exact)[j] = exact_fit;
    }
    UNPROTECT(13);
    return out;
}

// --- baselines and envelopes: smooth_fit through .Call --------------------

// smooth_fit on the columns of the double matrix y (n x p), read in place,
// with point weights (NULL, or a double vector of n p values), the settings
// {degree, bandwidth, asymmetry, robust_constant, tolerance, max_iter,
// n_threads} and progress as make_bar reads it; R's interrupt is the poll,
// with a bar of the series; x, NULL or a double vector of n positions, puts
// the samples on that axis (smooth_fit_axis). Every R object is allocated before the call
// and filled after it, so that no allocation can jump over the core's
// frames; R checks the arguments first, and the core refuses anything else
// with its code. Returns list(code, fitted, weights, status, iterations,
// fits, bandwidth, noise, peak_width, last_change), the last seven one per
// series. x NULL smooths on the sample index (smooth_fit), else x (n
// doubles) is the axis (smooth_fit_axis) and the bandwidths are in its units.
SEXP r_call_smooth_fit(SEXP y, SEXP point_weights, SEXP settings, SEXP progress, SEXP x) {
    if (!Rf_isReal(y) || !Rf_isReal(settings) || XLENGTH(settings) < 7 || !Rf_isInteger(progress) ||
        XLENGTH(progress) < 2 || (x != R_NilValue && !Rf_isReal(x)) ||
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
    if (x != R_NilValue && XLENGTH(x) != n)
        Rf_error("internal error in quarnel: call_smooth_fit got an axis of the wrong length");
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
    const double* pw = point_weights == R_NilValue ? nullptr : REAL(point_weights);
    INTEGER(code)
    [0] = x == R_NilValue
              ? smooth_fit(&settings_c, n, p, REAL(y), pw, REAL(fitted), REAL(weights), reports)
              : smooth_fit_axis(&settings_c, n, p, REAL(x), REAL(y), pw, REAL(fitted),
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

// simplex_start on the row-major points, read in place: a list of
// the status, the flag few_distinct and the k x d vertices (an R matrix).
SEXP r_call_simplex_start(SEXP points, SEXP counts, SEXP shrink) {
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
        const quarnel_start_settings settings = {fraction};
        quarnel_start_report report = {QUARNEL_SIMPLEX_NO_MEMORY, 0};
        if (rows) simplex_start(&settings, n, d, point_rows, k, rows, &report);
        const int code = report.status;
        const int few_distinct = report.few_distinct;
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

// simplex_coordinates on R's vectors with R's interrupt as its poll: the
// constrained coordinates of predict(type = "simplex").
//   points:   the n x d row-major points, read in place;
//   vertices: the k x d row-major vertices, read in place;
//   counts:   n, d, k;
//   singular_tolerance: one double.
// A list: status (the result code), outside (the points outside the
// simplex), coordinates (the n x k matrix, column-major as R keeps it; 0 x 0
// when the counts are out of range, and unwritten after a refusal or a stop).
SEXP r_call_simplex_coordinates(SEXP points, SEXP vertices, SEXP counts, SEXP singular_tolerance) {
    if (TYPEOF(counts) != INTSXP || XLENGTH(counts) != 3 || !is_double(singular_tolerance, 1))
        Rf_error("the coordinates need three counts and a singular tolerance");
    const int n = INTEGER(counts)[0], d = INTEGER(counts)[1], k = INTEGER(counts)[2];
    const char* names[] = {"status", "outside", "coordinates", ""};
    SEXP result = PROTECT(Rf_mkNamed(VECSXP, names));
    const bool sized = n >= 0 && d >= 1 && k >= 1 && k <= d + 1;
    SEXP status = PROTECT(Rf_ScalarInteger(QUARNEL_SIMPLEX_BAD_ARGUMENT));
    SEXP outside = PROTECT(Rf_ScalarInteger(0));
    SEXP coordinates = PROTECT(Rf_allocMatrix(REALSXP, sized ? n : 0, sized ? k : 0));
    SET_VECTOR_ELT(result, 0, status);
    SET_VECTOR_ELT(result, 1, outside);
    SET_VECTOR_ELT(result, 2, coordinates);
    if (sized && is_double(points, static_cast<R_xlen_t>(n) * d) &&
        is_double(vertices, static_cast<R_xlen_t>(k) * d)) {
        // The core's rows are row-major, R's matrix column-major.
        double* rows = obtain_doubles(static_cast<std::int64_t>(n) * k);
        quarnel_coordinates_report report = {QUARNEL_SIMPLEX_NO_MEMORY, 0, 0};
        if (rows) {
            const quarnel_coordinates_settings settings = {REAL(singular_tolerance)[0], 1,
                                                           poll_r_interrupt, nullptr};
            simplex_coordinates(&settings, n, d, REAL(points), k, REAL(vertices), rows, &report);
        }
        if (report.status == QUARNEL_SIMPLEX_OK) {
            double* out = REAL(coordinates);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < k; ++c)
                    out[i + static_cast<std::ptrdiff_t>(c) * n] =
                        rows[static_cast<std::ptrdiff_t>(i) * k + c];
        }
        quarnel::release_storage(rows);
        INTEGER(status)[0] = report.status;
        INTEGER(outside)[0] = report.outside;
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

// The checks of the calls of the fits that read R's matrix in place (the
// arguments of r_call_simplex_fit_default and r_call_simplex_fit_single,
// with n_doubles double settings): an R error that starts with `fit`
// unless points is a double matrix, the settings and progress have their
// lengths, 1 <= k <= d + 1 and the arrays match the shape. Keeps no object
// with a destructor, so the error leaves nothing to unwind.
struct fit_call_shape {
    int n, d, k;
    bool priors;  // prior weights and vertices given
};

fit_call_shape check_fit_call(const char* fit, R_xlen_t n_doubles, SEXP points,
                              SEXP point_weights, SEXP start, SEXP prior_weights,
                              SEXP prior_vertices, SEXP int_settings, SEXP double_settings,
                              SEXP progress) {
    SEXP dims = Rf_getAttrib(points, R_DimSymbol);
    if (TYPEOF(points) != REALSXP || TYPEOF(dims) != INTSXP || XLENGTH(dims) != 2)
        Rf_error("%s needs a double matrix", fit);
    if (TYPEOF(int_settings) != INTSXP || XLENGTH(int_settings) != 7 ||
        !is_double(double_settings, n_doubles) || TYPEOF(progress) != INTSXP ||
        XLENGTH(progress) != 2)
        Rf_error("%s needs 7 integer and %d double settings and 2 progress values", fit,
                 static_cast<int>(n_doubles));
    const int n = INTEGER(dims)[0], d = INTEGER(dims)[1];
    const int k = INTEGER(int_settings)[0];
    if (k < 1 || k > d + 1) Rf_error("%s needs 1 <= k <= d + 1", fit);
    const std::int64_t entries = static_cast<std::int64_t>(k) * d;
    const bool priors = !Rf_isNull(prior_weights) || !Rf_isNull(prior_vertices);
    if (!(Rf_isNull(point_weights) || is_double(point_weights, n)) ||
        !(Rf_isNull(start) || is_double(start, entries)) ||
        (priors && !(is_double(prior_weights, k) && is_double(prior_vertices, entries))))
        Rf_error("%s's arrays have the wrong type or length", fit);
    return {n, d, k, priors};
}

// simplex_fit_default on R's matrix in place, with R's interrupt and a
// progress bar of its passes: the default fit that R's sfit() makes.
//   points:        the n x d double matrix of the data (column-major, as R
//                  holds it), read in place;
//   point_weights: NULL or n weights, read in place;
//   start:         NULL or the k x d starting vertices (an R matrix);
//   prior_weights, prior_vertices: NULL, or k weights and the k x d vertices;
//   int_settings:  {n_vertices, robust_type, anchor_mode, verbose, max_iter,
//                   has_coordinates, n_threads};
//   double_settings: {exponent, robust_constant, tolerance,
//                     singular_tolerance, runaway_factor};
//   progress:      as make_bar reads it.
// Returns a list: status, the report's fields (ending, passes, passes per
// stage, rounds, converged, few_distinct, noise_measured, asymmetry,
// change, excluded counts), vertices (k x d), coordinates (n x k or NULL),
// start (k x d), excluded (n integers: the reasons) and last_changes (the
// changes of the last stage's last passes, at most 8), kept_support,
// vertex_moves, layer_face (-1: none), unsupported, passes_layer,
// excluded_layer, layer_left_out (-1: none), pure_vertices and
// pure_points; the matrices are written by the core in place.
SEXP r_call_simplex_fit_default(SEXP points, SEXP point_weights, SEXP start, SEXP prior_weights,
                                SEXP prior_vertices, SEXP int_settings, SEXP double_settings,
                                SEXP progress) {
    const fit_call_shape shape =
        check_fit_call("the default simplex fit", 5, points, point_weights, start, prior_weights,
                       prior_vertices, int_settings, double_settings, progress);
    const int n = shape.n, d = shape.d, k = shape.k;
    const int* in = INTEGER(int_settings);
    const double* real = REAL(double_settings);
    const bool priors = shape.priors;
    const bool want_coordinates = in[5] != 0;
    const char* names[] = {"status",        "ending",         "passes",        "passes_first",
                           "passes_falling", "passes_rounds", "passes_settle", "passes_anchor",
                           "rounds",        "converged",      "few_distinct",  "noise_measured",
                           "asymmetry",     "change",         "excluded_outside",
                           "excluded_off_hull", "excluded_noise", "vertices", "coordinates",
                           "start",         "excluded",       "last_changes",  "kept_support",
                           "vertex_moves",  "layer_face",
                           "unsupported",   "passes_layer",   "excluded_layer", "layer_left_out",
                           "pure_vertices", "pure_points",    ""};
    SEXP result = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP vertices = PROTECT(Rf_allocMatrix(REALSXP, k, d));
    SEXP coordinates = want_coordinates ? Rf_allocMatrix(REALSXP, n, k) : R_NilValue;
    PROTECT(coordinates);
    SEXP start_used = PROTECT(Rf_allocMatrix(REALSXP, k, d));
    SEXP excluded = PROTECT(Rf_allocVector(INTSXP, n));
    const int* shown = INTEGER(progress);
    console_bar bar = make_bar("sfit", "pass", shown);
    const quarnel_simplex_default_settings settings = {
        real[0], in[1],   real[1], in[2], in[3],           real[2],
        in[4],   real[3], real[4], in[6], poll_r_with_bar, &bar};
    quarnel_sfit_default_report report;
    const int code = simplex_fit_default(
        &settings, n, d, REAL(points), Rf_isNull(point_weights) ? nullptr : REAL(point_weights), k,
        Rf_isNull(start) ? nullptr : REAL(start), priors ? REAL(prior_weights) : nullptr,
        priors ? REAL(prior_vertices) : nullptr, REAL(vertices),
        want_coordinates ? REAL(coordinates) : nullptr, REAL(start_used), INTEGER(excluded),
        &report);
    finish_bar(&bar);
    const int counts[] = {code,
                          report.ending,
                          report.passes,
                          report.passes_first,
                          report.passes_falling,
                          report.passes_rounds,
                          report.passes_settle,
                          report.passes_anchor,
                          report.rounds};
    for (int e = 0; e < 9; ++e) SET_VECTOR_ELT(result, e, Rf_ScalarInteger(counts[e]));
    SET_VECTOR_ELT(result, 9, writable_logical(report.converged));
    SET_VECTOR_ELT(result, 10, writable_logical(report.few_distinct));
    SET_VECTOR_ELT(result, 11, writable_logical(report.noise_measured));
    SET_VECTOR_ELT(result, 12, Rf_ScalarReal(report.asymmetry));
    SET_VECTOR_ELT(result, 13, Rf_ScalarReal(report.last_change));
    SET_VECTOR_ELT(result, 14, Rf_ScalarInteger(report.excluded_outside));
    SET_VECTOR_ELT(result, 15, Rf_ScalarInteger(report.excluded_off_hull));
    SET_VECTOR_ELT(result, 16, Rf_ScalarInteger(report.excluded_noise));
    SET_VECTOR_ELT(result, 22, Rf_ScalarInteger(report.kept_support));
    SET_VECTOR_ELT(result, 23, Rf_ScalarInteger(report.vertex_moves));
    SET_VECTOR_ELT(result, 24, Rf_ScalarInteger(report.layer_face));
    SET_VECTOR_ELT(result, 25, writable_logical(report.unsupported));
    SET_VECTOR_ELT(result, 26, Rf_ScalarInteger(report.passes_layer));
    SET_VECTOR_ELT(result, 27, Rf_ScalarInteger(report.excluded_layer));
    SET_VECTOR_ELT(result, 28, Rf_ScalarInteger(report.layer_left_out));
    SET_VECTOR_ELT(result, 29, Rf_ScalarInteger(report.pure_vertices));
    SET_VECTOR_ELT(result, 30, Rf_ScalarInteger(report.pure_points));
    const bool written = code == QUARNEL_SFIT_OK || code == QUARNEL_SFIT_RUNAWAY;
    if (written) {
        SET_VECTOR_ELT(result, 17, vertices);
        SET_VECTOR_ELT(result, 18, coordinates);
        SET_VECTOR_ELT(result, 19, start_used);
        SET_VECTOR_ELT(result, 20, excluded);
        const int tail = report.last_stage_passes < 8 ? report.last_stage_passes : 8;
        SEXP changes = PROTECT(Rf_allocVector(REALSXP, tail));
        for (int t = 0; t < tail; ++t) REAL(changes)[t] = report.last_changes[t];
        SET_VECTOR_ELT(result, 21, changes);
        UNPROTECT(1);
    }
    UNPROTECT(5);
    return result;
}

// simplex_fit_single on R's matrix in place, with R's interrupt and a
// progress bar of its passes: the fit at a given asymmetry that R's sfit()
// makes.
//   points:        the n x d double matrix of the data (column-major, as R
//                  holds it), read in place;
//   point_weights: NULL or n weights, read in place;
//   start:         NULL or the k x d starting vertices (an R matrix);
//   prior_weights, prior_vertices: NULL, or k weights and the k x d vertices;
//   int_settings:  {n_vertices, robust_type, anchor_mode, verbose, max_iter,
//                   has_coordinates, n_threads};
//   double_settings: {exponent, asymmetry, robust_constant, tolerance,
//                     singular_tolerance, runaway_factor}; a singular_tolerance
//                     that is NA: 1e-10 of the largest column range, which
//                     the fit finds in its pass over the points;
//   progress:      as make_bar reads it.
// Returns a list: status, the report's fields (ending, passes, converged,
// few_distinct, change, coordinates_finite), vertices (k x d), coordinates
// (n x k, or NULL when not asked for), start (k x d), last_changes (the
// changes of the last passes, at most 8), and the fit's frame: center (d),
// scale and the singular_tolerance used; the matrices are written by the
// core in place, and all but the first seven are NULL unless the status is
// 0 or 1.
SEXP r_call_simplex_fit_single(SEXP points, SEXP point_weights, SEXP start, SEXP prior_weights,
                               SEXP prior_vertices, SEXP int_settings, SEXP double_settings,
                               SEXP progress) {
    const fit_call_shape shape =
        check_fit_call("the simplex fit", 6, points, point_weights, start, prior_weights,
                       prior_vertices, int_settings, double_settings, progress);
    const int n = shape.n, d = shape.d, k = shape.k;
    const int* in = INTEGER(int_settings);
    const double* real = REAL(double_settings);
    const bool priors = shape.priors;
    const bool want_coordinates = in[5] != 0;
    const char* names[] = {"status",
                           "ending",
                           "passes",
                           "converged",
                           "few_distinct",
                           "change",
                           "coordinates_finite",
                           "vertices",
                           "coordinates",
                           "start",
                           "last_changes",
                           "center",
                           "scale",
                           "singular_tolerance",
                           ""};
    SEXP result = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP vertices = PROTECT(Rf_allocMatrix(REALSXP, k, d));
    SEXP centre = PROTECT(Rf_allocVector(REALSXP, d));
    // The coordinates in the core's storage, which takes huge pages where
    // the system has them (see allocate_result).
    SEXP coordinates = R_NilValue;
    if (want_coordinates) {
        coordinates = allocate_result(REALSXP, static_cast<R_xlen_t>(n) * k);
        PROTECT(coordinates);
        SEXP coordinate_dims = PROTECT(Rf_allocVector(INTSXP, 2));
        INTEGER(coordinate_dims)[0] = n;
        INTEGER(coordinate_dims)[1] = k;
        Rf_setAttrib(coordinates, R_DimSymbol, coordinate_dims);
        UNPROTECT(1);
    } else {
        PROTECT(coordinates);
    }
    SEXP start_used = PROTECT(Rf_allocMatrix(REALSXP, k, d));
    const int* shown = INTEGER(progress);
    console_bar bar = make_bar("sfit", "pass", shown);
    const quarnel_simplex_single_settings settings = {
        real[0], real[1], in[1],   real[2], in[2],           in[3], real[3],
        in[4],   real[4], real[5], in[6],   poll_r_with_bar, &bar};
    quarnel_sfit_single_report report;
    quarnel::single_fit_frame frame = {static_cast<bool>(ISNAN(real[4])), REAL(centre), 1.0, 0.0};
    const int code = quarnel::simplex_fit_single_framed(
        &settings, n, d, REAL(points), Rf_isNull(point_weights) ? nullptr : REAL(point_weights), k,
        Rf_isNull(start) ? nullptr : REAL(start), priors ? REAL(prior_weights) : nullptr,
        priors ? REAL(prior_vertices) : nullptr, REAL(vertices),
        want_coordinates ? REAL(coordinates) : nullptr, REAL(start_used), &report, &frame);
    finish_bar(&bar);
    SET_VECTOR_ELT(result, 0, Rf_ScalarInteger(code));
    SET_VECTOR_ELT(result, 1, Rf_ScalarInteger(report.ending));
    SET_VECTOR_ELT(result, 2, Rf_ScalarInteger(report.passes));
    SET_VECTOR_ELT(result, 3, writable_logical(report.converged));
    SET_VECTOR_ELT(result, 4, writable_logical(report.few_distinct));
    SET_VECTOR_ELT(result, 5, Rf_ScalarReal(report.last_change));
    SET_VECTOR_ELT(result, 6, writable_logical(report.coordinates_finite));
    if (code == QUARNEL_SFIT_OK || code == QUARNEL_SFIT_RUNAWAY) {
        SET_VECTOR_ELT(result, 7, vertices);
        SET_VECTOR_ELT(result, 8, coordinates);
        SET_VECTOR_ELT(result, 9, start_used);
        const int tail = report.passes < 8 ? report.passes : 8;
        SEXP changes = PROTECT(Rf_allocVector(REALSXP, tail));
        for (int t = 0; t < tail; ++t) REAL(changes)[t] = report.last_changes[t];
        SET_VECTOR_ELT(result, 10, changes);
        SET_VECTOR_ELT(result, 11, centre);
        SET_VECTOR_ELT(result, 12, Rf_ScalarReal(frame.scale));
        SET_VECTOR_ELT(result, 13, Rf_ScalarReal(frame.singular_tolerance));
        UNPROTECT(1);
    }
    UNPROTECT(5);
    return result;
}

// --- end of the simplex fit's section ----------------------------------------

R_NativePrimitiveArgType call_loexp_types[] = {INTSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP};

// Rwrapper_sfit0 takes the 17 arguments of Rwrapper_sfit, then the prior
// weights and the prior vertices.
R_NativePrimitiveArgType sfit_types[] = {
    INTSXP, INTSXP, REALSXP, REALSXP, INTSXP,  INTSXP,  REALSXP, REALSXP, INTSXP, REALSXP,
    INTSXP, INTSXP, REALSXP, INTSXP,  REALSXP, REALSXP, REALSXP, REALSXP, REALSXP};

const R_CMethodDef c_methods[] = {
    {"call_loexp", reinterpret_cast<DL_FUNC>(&call_loexp), 6, call_loexp_types},
    {"Rwrapper_sfit", reinterpret_cast<DL_FUNC>(&Rwrapper_sfit), 17, sfit_types},
    {"Rwrapper_sfit0", reinterpret_cast<DL_FUNC>(&Rwrapper_sfit0), 19, sfit_types},
    {nullptr, nullptr, 0, nullptr}};

const R_CallMethodDef call_methods[] = {
    {"scan_series", reinterpret_cast<DL_FUNC>(&r_scan_series), 1},
    {"call_smooth_stable", reinterpret_cast<DL_FUNC>(&r_call_smooth_stable), 8},
    {"call_smooth_fit", reinterpret_cast<DL_FUNC>(&r_call_smooth_fit), 5},
    {"call_column_ranges", reinterpret_cast<DL_FUNC>(&r_call_column_ranges), 1},
    {"call_point_frame", reinterpret_cast<DL_FUNC>(&r_call_point_frame), 3},
    {"call_simplex_start", reinterpret_cast<DL_FUNC>(&r_call_simplex_start), 3},
    {"call_simplex_coordinates", reinterpret_cast<DL_FUNC>(&r_call_simplex_coordinates), 4},
    {"call_simplex_fit", reinterpret_cast<DL_FUNC>(&r_call_simplex_fit), 8},
    {"call_simplex_fit_default", reinterpret_cast<DL_FUNC>(&r_call_simplex_fit_default), 8},
    {"call_simplex_fit_single", reinterpret_cast<DL_FUNC>(&r_call_simplex_fit_single), 8},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" attribute_visible void R_init_quarnel(DllInfo* dll) {
    R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
