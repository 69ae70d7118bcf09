/*
 * quarnel: robust asymmetric simplex fitting and asymmetric local-polynomial
 * smoothing.
 *
 * Every function runs to completion on the caller's thread, keeps no state
 * between calls, allocates its working storage from the heap at entry and
 * frees it on every return. Calls on distinct arrays may run concurrently.
 *
 * Arrays are caller-owned. Matrices are row-major, point after point: element
 * (i, j) of an n x d point matrix is at index i * d + j. Optional arrays are
 * null pointers when absent. Nothing is printed except the simplex fit's
 * progress line, one per pass, when `verbose` is greater than 0.
 *
 * Arithmetic is IEEE 754 double precision, evaluated in a fixed order with no
 * fused multiply-add, so results are reproducible bit for bit across builds
 * on one platform.
 *
 * The entry points, by computation:
 *   classic (thin forwards, src/simplex/classic_entries.cpp and
 *   src/smooth/classic_entries.cpp): sfit0, sfit, Rwrapper_sfit,
 *   Rwrapper_sfit0, initial_simplex, loexp, call_loexp;
 *   the stable smoother: smooth_stable, with quarnel_stable_settings
 *   (poll, threads) and quarnel_stable_report (how each series ended, its
 *   last changes);
 *   baselines and envelopes: smooth_fit on the samples and smooth_fit_axis
 *   on an axis x, with quarnel_smooth_settings (poll, threads) and
 *   quarnel_smooth_report (bandwidth, noise, how each series ended);
 *   the simplex fit: simplex_fit, with quarnel_simplex_settings (guard,
 *   poll, threads) and quarnel_sfit_report (how it ended, its last change);
 *   the default simplex fit: simplex_fit_default, with
 *   quarnel_simplex_default_settings and quarnel_sfit_default_report;
 *   the simplex fit at a given asymmetry on R's matrices:
 *   simplex_fit_single, with quarnel_simplex_single_settings and
 *   quarnel_sfit_single_report;
 *   the coordinates: simplex_coordinates, with quarnel_coordinates_settings
 *   (poll) and quarnel_coordinates_report (rows written, points outside);
 *   the start: simplex_start, with quarnel_start_settings and
 *   quarnel_start_report (few distinct points).
 */
#ifndef QUARNEL_H
#define QUARNEL_H

#if defined(_WIN32)
#define QUARNEL_API __declspec(dllexport)
#else
#define QUARNEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Poll of the long-running entry points that take one (the classic entry points
 * take none). It is called on the caller's thread once per iteration or pass,
 * and every few thousand rows where one iteration is long, with the number of
 * iterations or passes done so far and the most that the call will make. A
 * non-zero return stops the call, which frees its storage and returns its
 * INTERRUPTED code. A null poll is never called.
 */
typedef int (*quarnel_poll)(void* context, int done, int total);

/* Result codes of loexp, call_loexp and smooth_stable. */
#define QUARNEL_LOEXP_CONVERGED                                           \
    0 /* the weighted residual sum of squares settled (also at once, with \
         nothing written, for n_points 0) */
#define QUARNEL_LOEXP_MAX_ITER 1   /* max_iter iterations made (also max_iter <= 0) */
#define QUARNEL_LOEXP_SINGULAR 2   /* a local fit was singular (S0 <= 0 or D <= 0) */
#define QUARNEL_LOEXP_BAD_DEGREE 3 /* degree not 0, 1 or 2; nothing written */
#define QUARNEL_LOEXP_BAD_ARGUMENT                                               \
    4 /* n_points < 0, bandwidth negative or not finite (smooth_stable: or above \
         QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH), or asymmetry, robust_constant or   \
         tolerance NaN; nothing written */
#define QUARNEL_LOEXP_NO_MEMORY                                                   \
    5 /* the workspace (8 G + 3 n_points doubles, G = n_points + 3 + 8 bandwidth; \
         smooth_stable above a bandwidth of 10000: G = n_points + 5) leaves the   \
         32-bit range or cannot be obtained; nothing written */
#define QUARNEL_LOEXP_INTERRUPTED 6 /* the poll asked to stop (smooth_stable only) */
#define QUARNEL_LOEXP_NOT_FINITE                                             \
    7 /* a sample of y, or a given point weight, is NaN or infinite; nothing \
         written */

/*
 * The smoother's refusals come in this order, each before anything is
 * obtained or written: code 4, code 3 (a bad degree, examined only when
 * n_points > 0 and max_iter > 0), code 5 for sizes beyond the 32-bit range,
 * then, with n_points 0, code 0 at once, and only then code 7, for which
 * the n_points samples and point weights are read once. Finite samples and
 * point weights, with numbers that are not NaN, give the results of earlier
 * versions, bit for bit.
 */

/* Result codes of the simplex fit (sfit0, sfit and their R wrappers). */
#define QUARNEL_SFIT_OK 0 /* fit done (also the early return on a zero count) */
#define QUARNEL_SFIT_BAD_ARGUMENT                         \
    (-1) /* a negative count, n_vertices > n_dims + 1, or \
            init_vertices with n_vertices > n_points;     \
            nothing written, not even the priors */
#define QUARNEL_SFIT_NO_MEMORY                                                          \
    (-2)                              /* workspace size beyond range or not obtainable; \
                                         nothing written */
#define QUARNEL_SFIT_INTERRUPTED (-3) /* the poll asked to stop */
#define QUARNEL_SFIT_NOT_FINITE                                     \
    (-4) /* a point, point weight, starting vertex or active prior  \
            vertex, or the asymmetry, not finite, or an exponent of \
            -Inf (see sfit0); nothing written, not even the priors */
#define QUARNEL_SFIT_DIVERGED                               \
    1 /* simplex_fit and the fits built on it only: a pass  \
         would have moved a vertex out of the guard's ball  \
         or to a non-finite value; the vertices before that \
         pass are returned (R's sfit() calls this status    \
         "diverged") */
#define QUARNEL_SFIT_RUNAWAY QUARNEL_SFIT_DIVERGED /* the earlier name, kept for callers */

/*
 * Asymmetric local polynomial smoother of n_points equally spaced samples y.
 *
 * At every sample a local polynomial of `degree` 0, 1 or 2 is fitted by
 * kernel-weighted least squares; the kernel is a bell whose standard
 * deviation in samples is, from a bandwidth of 2 on, within 3 per cent of
 * rint(bandwidth) (clamped to 283). The fit is repeated with asymmetric
 * Tukey biweights: `asymmetry` (clamped to [0, 1]) for residuals >= 0,
 * 1 - asymmetry for negative ones, with cut-offs robust_constant * (weighted
 * median of that side's residual sizes) / 0.6745, times point_weights.
 * The first iteration fits with unit weights whatever point_weights holds.
 * Iterations end when 2|S - S_prev| / |S + S_prev| < tolerance for the
 * weighted residual sum of squares S (from the second iteration on), after
 * max_iter iterations, or at a singular local fit.
 *
 * y, point_weights (may be null: all 1) are read only; fitted (n doubles) is
 * rewritten in every iteration; weights_out (n doubles, may be null) receives
 * the new weights at the end of every iteration that does not end the call.
 * A side whose residual list is empty has cut-off 0. Returns a
 * QUARNEL_LOEXP_* code, refusals in the order given with the codes; with
 * codes 3, 4, 5 and 7, and with n_points 0, nothing is written.
 */
QUARNEL_API int loexp(int n_points, const double* y, const double* point_weights, int degree,
                      double bandwidth, double asymmetry, double robust_constant, double tolerance,
                      int max_iter, double* fitted, double* weights_out);

/*
 * loexp for R's .C interface. int_params = {status (out), n_points, degree,
 * max_iter}; double_params = {bandwidth, asymmetry, robust_constant,
 * tolerance}. Stores the result code in int_params[0] and returns it.
 */
QUARNEL_API int call_loexp(int* int_params, const double* double_params, const double* y,
                           const double* point_weights, double* fitted, double* weights_out);

/* Largest bandwidth that smooth_stable and smooth_fit accept, in samples: the
   widest kernel whose precision (given with smooth_stable) was measured.
   Above a bandwidth of 10000 the workspace no longer grows with it. */
#define QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH 1.0e7

/*
 * The settings of smooth_stable: loexp's scalar arguments, with the threads
 * and the poll. A new setting is added at the end.
 */
typedef struct quarnel_stable_settings {
    int degree;             /* of the local polynomials: 0, 1 or 2 */
    double bandwidth;       /* in samples, >= 0 and at most QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH */
    double asymmetry;       /* clamped to [0, 1]: the weight of residuals >= 0 */
    double robust_constant; /* of the biweights' cut-offs */
    double tolerance;       /* of the convergence test */
    int max_iter;           /* the most iterations */
    int n_threads;          /* threads sharing the series; below 1 means 1 */
    quarnel_poll poll;      /* may be null */
    void* poll_context;
} quarnel_stable_settings;

/* Length of a report's last_changes: how many iterations' changes it keeps. */
#define QUARNEL_LOEXP_CONVERGENCE_HISTORY 8

/* What smooth_stable made of one series. */
typedef struct quarnel_stable_report {
    int status;     /* the series' QUARNEL_LOEXP_* code: 0, 1, 2, 6 or 7 */
    int iterations; /* completed (every local fit solved; the iteration that
                       converged counts, one that ended with code 2 or 6 does not) */
    double sum;     /* the weighted residual sum of squares S of the last of them */
    double last_changes[QUARNEL_LOEXP_CONVERGENCE_HISTORY];
    /* the signed relative changes 2 (S - S_prev) / |S_prev + S| of the last
       completed iterations, [0] the last one, whose magnitude is what the
       convergence test compares with tolerance; NaN where there is no such
       value (a first iteration, or before it), and sum NaN before the first */
} quarnel_stable_report;

/*
 * The smoother of loexp, computed stably and for kernels of any width up to
 * QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH, on each of the n_series columns of the
 * column-major n_points x n_series matrix y: the same iterations, weights,
 * medians, cut-offs, convergence test and result codes, with three
 * differences.
 *
 * - Moments about local origins, and a recursion that keeps its precision
 *   as the kernel widens: the local fits keep it at any n_points / bandwidth
 *   (loexp's degree 2 loses it as about 1e-16 (n_points / bandwidth)^6).
 *   The first iteration reproduces an exact line (degree 1) or quadratic
 *   (degree 2) at every bandwidth up to the widest: to about 1e-13 of the
 *   data's magnitude with kernels of up to a few thousand samples, to a few
 *   1e-12 with wider ones on long series (at most 2e-12 measured at 1e5 and
 *   1e6 samples and bandwidths from 1e4 to 1e7: the recursion's rounding,
 *   which such smooth inputs make coherent, grows with the kernel's reach).
 *   Below a bandwidth of 10000, whose results are those of earlier
 *   versions, the last samples also lose about 2e-14 (8 bandwidth /
 *   n_points)^4 (4e-12 at a bandwidth of n_points / 2). With degree 0 and a
 *   bandwidth up to 283.5 the results are loexp's, bit for bit (and so is
 *   its precision, 1e-9 at 283).
 * - Above a bandwidth of 283.5 the kernel keeps widening: its standard
 *   deviation stays within 3 per cent of rint(bandwidth) samples (loexp's
 *   stops at 287 samples). Above 10000 the series is followed by an endless
 *   run of zero weights, summed exactly, rather than by 8 bandwidth trailing
 *   rows, so the workspace is 8 (n_points + 5) + 3 n_points doubles whatever
 *   the width. A bandwidth above QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH is
 *   refused with code 4.
 * - Threads, a poll and a report per series (below).
 *
 * Column j of y, point_weights (may be null: all 1) and of fitted and
 * weights_out (n_points x n_series; weights_out may be null) are the
 * series, point weights and outputs of loexp's arguments of those names;
 * reports[j] (n_series, may be null) says how series j ended. y and
 * point_weights are read only. Every series gets the bits of a call on it
 * alone, whatever the number of threads.
 *
 * Threads: settings->n_threads, at most one per series; they are started
 * and joined within the call, each with one workspace of 8 G + 3 n_points
 * doubles (G = n_points + 3 + 8 bandwidth; above a bandwidth of 10000
 * G = n_points + 5), not one per series. When a thread or its workspace
 * cannot be had, fewer threads do the work; only when not even one
 * workspace can be had is the result QUARNEL_LOEXP_NO_MEMORY.
 *
 * The poll (may be null) is asked on the caller's thread only. With one
 * series, with the iterations completed and max_iter, once before every
 * iteration and every few thousand rows within one; a stop ends the call
 * with code 6, fitted, weights_out and the report holding what the last
 * completed iteration left (fitted and weights_out untouched when none
 * completed). With several series, with the series finished and n_series:
 * once before any series is begun, then as above on the series that the
 * caller's thread smooths (series 0 first among them), and on every wake-up
 * (about every millisecond) while it waits for the others; when it says
 * stop, no thread begins another series and every thread stops within a
 * few thousand rows: series smoothed to their end have their own codes,
 * the others code 6 with their outputs as a stopped single series leaves
 * them (untouched when not begun, as every series is when the first poll
 * says stop).
 *
 * Reports: once the shared arguments are accepted, every report is
 * written: a series not begun, or refused with code 7, has the report of
 * no iteration (iterations 0, sum and last_changes NaN), as has a series
 * of n_points 0 (code 0 at once).
 *
 * Returns QUARNEL_LOEXP_CONVERGED (0) when every series was smoothed, each
 * report's status saying how (QUARNEL_LOEXP_NOT_FINITE for a series whose
 * samples or point weights are not all finite, with nothing of it written
 * but its report), QUARNEL_LOEXP_INTERRUPTED as above, or, with nothing
 * written at all, reports included, the code that loexp would give every
 * series for the shared arguments (3 or 4, in loexp's order, or 5 for
 * sizes beyond the 32-bit range or a workspace that cannot be had), 4 also
 * for a null settings, n_series < 0 or a bandwidth above the maximum.
 */
QUARNEL_API int smooth_stable(const quarnel_stable_settings* settings, int n_points, int n_series,
                              const double* y, const double* point_weights, double* fitted,
                              double* weights_out, quarnel_stable_report* reports);

/* Result codes of smooth_fit, returned and in each series' report. */
#define QUARNEL_SMOOTH_CONVERGED 0 /* the curve settled: a fit moved it by at most tolerance s */
#define QUARNEL_SMOOTH_MAX_ITER 1  /* max_iter fits made at the final bandwidth, not settled */
#define QUARNEL_SMOOTH_SINGULAR 2  /* a local fit was singular (too few weighted samples) */
#define QUARNEL_SMOOTH_BAD_ARGUMENT 3 /* a setting or count out of range; nothing written */
#define QUARNEL_SMOOTH_NOT_FINITE 4   /* y or point_weights hold a value that is not finite; \
                                         nothing written */
#define QUARNEL_SMOOTH_NO_MEMORY 5    /* the workspace cannot be obtained; nothing written */
#define QUARNEL_SMOOTH_INTERRUPTED 6  /* the poll asked to stop */

/*
 * The settings of smooth_fit. A new setting is added at the end.
 */
typedef struct quarnel_smooth_settings {
    int degree;             /* of the local polynomials: 0, 1 or 2 (2 recommended) */
    double bandwidth;       /* in samples, as for smooth_stable; <= 0 or NaN: chosen per series */
    double asymmetry;       /* < 0.5 a lower curve, > 0.5 an upper one, 0.5 the middle */
    double robust_constant; /* c > 0: peak-side residuals of c noise s.d. or more get weight 0
                               (2.2 for a lower curve; 3 for an upper one and for
                               the middle curve, whose two sides are peak sides) */
    double tolerance;       /* >= 0, in noise s.d.: a fit that moves the curve by at most this
                               much anywhere ends the iteration (0.01) */
    int max_iter;           /* >= 1: the most fits at one bandwidth (100) */
    int n_threads;          /* threads sharing the series; below 1 means 1 */
    quarnel_poll poll;      /* may be null */
    void* poll_context;
} quarnel_smooth_settings;

/* What smooth_fit made of one series. */
typedef struct quarnel_smooth_report {
    int status;         /* QUARNEL_SMOOTH_CONVERGED, _MAX_ITER, _SINGULAR or _INTERRUPTED */
    int iterations;     /* fits made at the final bandwidth (the fit that settled counts) */
    int fits;           /* fits made for the series in all, the scan's included (not the
                           degree-0 smoothings of the peak-width estimate) */
    double bandwidth;   /* the bandwidth used: the one given, or the one chosen */
    double noise;       /* s, the noise standard deviation the weights are scaled by */
    double peak_width;  /* the peak-width estimate the scan started from; NaN when given */
    double last_change; /* max |f_k - f_(k-1)| / s of the last fit; NaN with one fit */
} quarnel_smooth_report;

/*
 * Baselines (a lower curve under the peaks of a spectrum) and envelopes (an
 * upper curve along the tops of the data) by iterated local-polynomial fits
 * with weights that never reject the side the curve follows, on each of the
 * n_series columns of the column-major n_points x n_series matrix y.
 *
 * For each series:
 * - The noise s.d. s, once, from the second differences of y:
 *   (1.4826 median |d - median d|) / sqrt(6) over the samples whose point
 *   weights (and their neighbours') are positive; where that is 0 (exact
 *   data), the median absolute first difference / (0.6745 sqrt 2), then
 *   2^-30 max |y|, then 1.
 * - Each fit is the stable computation's weighted local polynomial
 *   (smooth_stable's kernel, bandwidth and local origins) with weights w.
 *   Fit 1 has w = the point weights; fit k >= 2 w_i = point weight times
 *   the factor of the residual r_i = y_i - f_(k-1),i: 1 on the side the
 *   curve follows (r_i <= 0 under a lower curve, r_i >= 0 over an upper
 *   one), else (1 - u^2)^2 with u = |r_i| / (c s), 0 from u >= 1; with
 *   asymmetry exactly 0.5 both sides get the biweight. The rule is one
 *   fixed function of the residuals, s never re-estimated.
 * - The iteration ends when max_i |f_k,i - f_(k-1),i| <= tolerance s (from
 *   fit 2 on: QUARNEL_SMOOTH_CONVERGED), after max_iter fits (_MAX_ITER), or
 *   at a singular local fit (_SINGULAR).
 * - Bandwidth <= 0 or NaN: chosen per series. A peak width p from the data
 *   (scale-space blobs of y, or of -y for an upper curve); then from
 *   h = min(rint(3.5 p) at least 2, floor(n / 2), QUARNEL_LOEXP_STABLE_MAX_
 *   BANDWIDTH) the bandwidth widens by h' = rint(1.34 h) up to
 *   min(max(h, 16 p), floor(n / 2), the same maximum), each bandwidth
 *   iterated to its end from the previous one's final weights, and stops
 *   before the first step where the share of samples whose factor is below
 *   1/2 rises by more than 0.05 (or whose fit is singular). A curve too
 *   stiff for the baseline detaches, and the samples it leaves are rejected
 *   as a block. The result is the last bandwidth kept, with its fit.
 *   Before widening, a start whose share is above 1/2 is tested by
 *   narrowing: h_k = rint(h_(k-1) / 1.34) while h_k >= 8, for k = 1 .. 4
 *   and further while some k' >= k - 2 gave a drop, and while the share at
 *   h_(k-1) is above 1/2; each fitted to its end from the point weights (a
 *   singular one ends the narrowing). A drop is a share at h_k below the
 *   one at h_(k-1) by more than 0.08: the narrower curve has taken back a
 *   block of samples, the crests a detached start passed under. When there
 *   is a drop, the result is the h_k of the last one, with its fit, and
 *   there is no widening.
 *   The blobs of the other sign (of y for an upper curve, of -y for a
 *   lower one: the followed side's features), found the same way, have a
 *   width q. When the first sign has no blob and the other has some, p is
 *   q: the troughs of a seasonal series under an upper curve can hide under
 *   its noise scale. And where the features lie on the followed side: when
 *   the other sign's blobs are at least 2, sum to a larger L than the first and are
 *   on average more than 20 of their widths q apart (n / count > 20 q),
 *   the bandwidth is max(2, rint(q / 4)) (within the same bounds), with no
 *   scan, and the report's peak_width is q: an upper curve over sparse
 *   peaks lies on their tops and on the noise between them, where a
 *   bridging one would have nothing under it to hold it down.
 *
 * y (n_points x n_series, finite) and point_weights (the same, >= 0 and
 * finite; may be null: all 1) are read only. fitted and weights_out (the
 * same size; weights_out may be null) receive each series' curve and the
 * weights of its last fit; reports (n_series, may be null) each series'
 * report. A series is written once its work is done; on a singular fit,
 * fitted holds the last fit that completed (NaN where none did).
 *
 * Threads: n_threads (at most one per series) share the series, each with
 * its own workspace of 8 G + 5 n_points doubles, G = n_points + 3 + 8 h
 * (n_points + 5 for a bandwidth above 10000), h the bandwidth given or,
 * when it is chosen, max(2, min(floor(n_points / 2), 10000)); every series gets the bits of a call
 * on it alone, whatever the count. Where a thread or workspace cannot be had, fewer threads work.
 * The poll is asked on the caller's thread only, with the series finished and n_series: once before
 * any series is begun (the caller's thread then takes series 0 before the others may take any),
 * before every fit and every few thousand rows within the series that the
 * caller's thread fits, and on every wake-up (about every millisecond)
 * while it waits for the others. When it says stop, no thread begins
 * another series, every thread stops within a few thousand rows and the
 * result is QUARNEL_SMOOTH_INTERRUPTED: finished series are written, the
 * others untouched, with report status QUARNEL_SMOOTH_INTERRUPTED; a stop
 * at the first call leaves every series untouched.
 *
 * Returns QUARNEL_SMOOTH_CONVERGED (0) when every series was done (each
 * report says how), QUARNEL_SMOOTH_INTERRUPTED, or with nothing written at
 * all (reports included): QUARNEL_SMOOTH_BAD_ARGUMENT (null settings, a
 * negative count, a null y or fitted with n_points x n_series > 0, degree not 0..2, bandwidth
 * infinite or above QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH, asymmetry not in [0, 1], robust_constant
 * not > 0 and finite, tolerance negative or NaN, max_iter < 1, a negative point weight),
 * QUARNEL_SMOOTH_NOT_FINITE (a value of y or of point_weights not finite),
 * QUARNEL_SMOOTH_NO_MEMORY.
 */
QUARNEL_API int smooth_fit(const quarnel_smooth_settings* settings, int n_points, int n_series,
                           const double* y, const double* point_weights, double* fitted,
                           double* weights_out, quarnel_smooth_report* reports);

/*
 * smooth_fit on an axis: x (n_points doubles, finite, strictly increasing),
 * shared by every series, gives the positions of the samples; the local
 * polynomials are in x and settings->bandwidth (and the bandwidth chosen
 * when it is not given, and each report's bandwidth and peak_width) are in
 * units of x. Everything else is smooth_fit's.
 *
 * The kernel: with unit = the median of the n_points - 1 spacings of x (1
 * for a single sample), the kernel of smooth_fit at bandwidth / unit
 * samples (its table row, or the designed kernel above the table) written
 * as its two-sided sum of decaying modes K[m] = sum_k r_k p_k^|m| and
 * continued to real offsets, K(t) = sum_k r_k p_k^(|t| / unit): on an even x
 * of spacing unit it is smooth_fit's kernel, and its standard deviation is
 * that of smooth_fit's at bandwidth / unit samples, times unit, wherever
 * the spacing changes. Cost per fit linear in n_points whatever the
 * bandwidth. The bandwidth chosen when not given (peak width and scan) is
 * chosen in units of unit by smooth_fit's rules, the second differences of
 * the peak-width estimate taken between consecutive samples. An even x,
 * every x[i] within 1e-9 of a spacing of x[0] + i spacing with spacing =
 * (x[n_points - 1] - x[0]) / (n_points - 1) (an axis made as start + i step
 * is), is the samples' own axis: unit is that spacing and the call is
 * smooth_fit's at bandwidth / unit samples, bit for bit, with the reports in
 * units of x.
 *
 * With max_iter = 1 and a bandwidth given, the call is one weighted local
 * fit with weights = point_weights; a sample of weight 0 still gets the
 * local fit's value at its x.
 *
 * Workspace: 16 n_points doubles per thread. Returns what smooth_fit
 * returns, with, nothing written: QUARNEL_SMOOTH_BAD_ARGUMENT also for a
 * null x with n_points > 0, an x not strictly increasing, an x whose span
 * x[n_points - 1] - x[0] is not finite, or bandwidth / unit above
 * QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH; QUARNEL_SMOOTH_NOT_FINITE also for a
 * value of x not finite.
 */
QUARNEL_API int smooth_fit_axis(const quarnel_smooth_settings* settings, int n_points,
                                int n_series, const double* x, const double* y,
                                const double* point_weights, double* fitted,
                                double* weights_out, quarnel_smooth_report* reports);

/*
 * Robust asymmetric fit of n_vertices (k) vertices of a simplex to n_points
 * (n) points of n_dims (d) coordinates, 1 <= k <= d + 1.
 *
 * points (n x d) and point_weights (n, may be null: all 1) are read only.
 * vertices (k x d) holds the start (unless init_vertices is non-zero, when
 * the start is initial_simplex(points, k, shrink 0.1)) and receives the fit.
 * prior_weights (k) and prior_vertices (k x d), both or neither: a pull of
 * each vertex towards its prior; negative weights are set to 0 in place, and
 * with anchor_mode == 1 prior rows 1..k-1 are displacements from row 0 and are
 * rewritten as positions. coordinates (n x k, may be null) receives every
 * point's barycentric coordinates with respect to the vertices before the
 * last update; with max_iter <= 0, those with respect to the start.
 * robust_type: 0 none, 1 Huber, other biweight; a negative robust_constant
 * with robust_type > 0 selects 1.345 (Huber) or 4.685 (biweight). The scale
 * of an empty outside list is 0. A point whose clipped coordinate powers sum
 * to 0 or to a value that is not a number pulls on no vertex. anchor_mode
 * non-zero returns vertex 0 and unit directions to vertices 1..k-1 (a vertex
 * equal to vertex 0 gives non-finite directions), and coordinates as 1
 * followed by lengths along them. verbose > 0 prints one progress line per
 * pass. Returns a QUARNEL_SFIT_* code.
 *
 * Values that are not finite. The fit refuses with QUARNEL_SFIT_NOT_FINITE,
 * before it writes anything, when an entry of points or point_weights, of
 * the starting vertices (when init_vertices is 0; otherwise they are not
 * read) or of prior_vertices while the priors are active (both arrays given,
 * the clipped weights summing to more than 0) is NaN or infinite, when
 * asymmetry is, and when exponent is -Inf: each would make every vertex NaN.
 * The counts and the workspace's size are checked first (a zero count reads
 * nothing). Other values act as their comparisons make them: a NaN
 * tolerance meets no test (as 0); a NaN singular_tolerance zeroes every
 * coordinate that the triangular solve gives (as +Inf); a NaN
 * robust_constant turns the robust weighting off (as robust_type 0); -Inf
 * with robust_type > 0 selects the default; an exponent of +Inf gives
 * coordinates strictly between 0 and 1 no membership, and with a NaN one a
 * point with such a coordinate pulls on no vertex; a prior weight of +Inf
 * pins its vertex to its prior, and a NaN one leaves the priors inactive.
 */
QUARNEL_API int sfit0(int n_points, int n_dims, const double* points, const double* point_weights,
                      int n_vertices, int init_vertices, double* vertices, double* prior_weights,
                      double* prior_vertices, double* coordinates, double exponent,
                      double asymmetry, int robust_type, double robust_constant, int anchor_mode,
                      int verbose, double tolerance, int max_iter, double singular_tolerance);

/* sfit0 without priors. */
QUARNEL_API int sfit(int n_points, int n_dims, const double* points, const double* point_weights,
                     int n_vertices, int init_vertices, double* vertices, double* coordinates,
                     double exponent, double asymmetry, int robust_type, double robust_constant,
                     int anchor_mode, int verbose, double tolerance, int max_iter,
                     double singular_tolerance);

/* sfit for R's .C interface: scalars by pointer, vertices and coordinates last. */
QUARNEL_API int Rwrapper_sfit(const int* n_points, const int* n_dims, const double* points,
                              const double* point_weights, const int* n_vertices,
                              const int* init_vertices, const double* exponent,
                              const double* asymmetry, const int* robust_type,
                              const double* robust_constant, const int* anchor_mode,
                              const int* verbose, const double* tolerance, const int* max_iter,
                              const double* singular_tolerance, double* vertices,
                              double* coordinates);

/*
 * sfit0 for R's .C interface: as Rwrapper_sfit, then the two prior arrays.
 * Both wrappers return sfit0's code, which .C does not pass on: a caller
 * through .C sees a refusal (QUARNEL_SFIT_NOT_FINITE among them) only as
 * arrays left as they were; simplex_fit returns it with a report.
 */
QUARNEL_API int Rwrapper_sfit0(const int* n_points, const int* n_dims, const double* points,
                               const double* point_weights, const int* n_vertices,
                               const int* init_vertices, const double* exponent,
                               const double* asymmetry, const int* robust_type,
                               const double* robust_constant, const int* anchor_mode,
                               const int* verbose, const double* tolerance, const int* max_iter,
                               const double* singular_tolerance, double* vertices,
                               double* coordinates, double* prior_weights, double* prior_vertices);

/*
 * What simplex_fit says about the fit it made, written on every return.
 *   passes:       passes whose update was kept (0 on a refusal, at a zero
 *                 count and with max_iter <= 0);
 *   converged:    1 when the last kept pass met the convergence test (see
 *                 simplex_fit), else 0;
 *   few_distinct: 1 when the start was chosen from the data and they hold
 *                 fewer than k distinct points (simplex_start's flag),
 *                 else 0;
 *   last_change:  the relative change of the last kept pass that the test
 *                 compares with tolerance and the progress line prints;
 *                 NaN when no pass was kept.
 */
typedef struct quarnel_sfit_report {
    int passes;
    int converged;
    int few_distinct;
    double last_change;
} quarnel_sfit_report;

/*
 * The settings of simplex_fit: sfit0's arguments other than the arrays and
 * the counts, which mean what they mean there, with the guard, the threads
 * and the poll (see simplex_fit). A new setting is added at the end.
 */
typedef struct quarnel_simplex_settings {
    int init_vertices;         /* non-zero: the start is initial_simplex's (shrink 0.1) */
    double exponent;           /* power of the clipped coordinates in the memberships */
    double asymmetry;          /* weight of the inner side; the outer side gets 1 - it */
    int robust_type;           /* 0 none, 1 Huber, other biweight */
    double robust_constant;    /* negative with robust_type > 0: 1.345 or 4.685 */
    int anchor_mode;           /* non-zero: vertex 0 and unit directions out */
    int verbose;               /* > 0: one progress line per pass */
    double tolerance;          /* of the convergence test, see simplex_fit */
    int max_iter;              /* the most passes */
    double singular_tolerance; /* |R(l,l)| at or below it: coordinate l is 0 */
    double runaway_factor;     /* the guard, > 0 (may be +Inf) */
    int n_threads;             /* threads of each pass; below 1 means 1 */
    quarnel_poll poll;         /* may be null */
    void* poll_context;
} quarnel_simplex_settings;

/*
 * The simplex fit of sfit0 with a status, a guard against vertices that
 * run away, threads, a poll, a report, and a convergence test relative to
 * the extent of the data instead of the size of the vertex matrix. The
 * arrays and counts are sfit0's and mean what they mean there; while no
 * guard or poll stops it, the fit makes sfit0's passes and writes sfit0's
 * bits pass for pass: only the pass after which the fit stops can differ.
 * sfit0's test, relative to |X|_F, never passes when the vertices lie
 * about the origin (0/0 at a single vertex at the origin) and passes early
 * when they lie far from it; this one does not depend on where the origin
 * lies.
 *
 * settings->runaway_factor (> 0, may be +Inf): the guard. Let B be the box
 * that holds every point, the starting vertices and the active prior
 * vertices, c its centre and r the larger of its half diagonal and
 * 2^-26 |c|. A pass whose new vertices are not all finite, or put a vertex
 * farther than runaway_factor * r from c, is not kept: the fit stops and
 * returns QUARNEL_SFIT_DIVERGED with `vertices` holding the vertices before
 * that pass (the last sound ones) and `coordinates` those with respect to
 * them, both post-processed in anchor mode as usual. With +Inf only
 * non-finite vertices stop the fit. Vertices of a sound fit stay within a
 * few diameters of the data; 100 is generous.
 * settings->n_threads: the threads each pass runs on, the caller's among
 * them; values below 1 mean 1, and at most 64 and one per 4096 points are
 * used. The threads are started within the call and joined before it
 * returns; where one cannot be started the fit goes on with fewer. Every
 * count gives the same bits: the per-point work is shared out, every sum
 * is made in point order. On t > 1 threads the workspace holds up to 4 t
 * blocks of 4104 (4 k + d) doubles for the points' values (one such block
 * on one thread).
 * settings->poll, poll_context: the poll (may be null), asked on the
 * caller's thread only, before every pass and every 4096 points within
 * one, with the passes done and max_iter (on several threads: every 4096
 * points that the caller's thread computes itself). When it says stop the
 * fit returns QUARNEL_SFIT_INTERRUPTED: `vertices` hold those of the last
 * kept pass (or the start, which may have been chosen from the data),
 * `coordinates` are not written and no anchor post-processing is made;
 * the priors are as sfit0 leaves them.
 * report (may be null): written on every return, see quarnel_sfit_report.
 *
 * Returns QUARNEL_SFIT_OK (the fit met its test or made max_iter passes;
 * the report says which), QUARNEL_SFIT_DIVERGED, QUARNEL_SFIT_INTERRUPTED,
 * or with nothing written (the report is): QUARNEL_SFIT_BAD_ARGUMENT
 * (null settings, sfit0's refusals, or a runaway_factor that is not > 0,
 * checked first), QUARNEL_SFIT_NO_MEMORY and QUARNEL_SFIT_NOT_FINITE
 * (sfit0's refusal of values that are not finite). A zero count returns
 * QUARNEL_SFIT_OK at once, as sfit0 does.
 *
 * E is the half diagonal of the box that holds the finite coordinates of
 * the points (not the start or the priors), computed once per call: the
 * square root of the sum over the columns of (half the column's range)^2.
 * A pass meets the test when
 *     tolerance^2 > |Delta X|_F^2 / (k E^2),
 * |Delta X|_F the Frobenius norm of the pass's change of the k x d vertex
 * matrix (the prior blend included), and report->last_change is
 * |Delta X|_F / (sqrt(k) E), the root mean square move of a vertex in half
 * diagonals. A pass that moves nothing has change 0 and meets the test
 * whenever tolerance^2 > 0, also when E = 0 (one point, or identical rows);
 * with E = 0 any other pass has change +Inf. tolerance 0 (or NaN) never
 * passes (nor does one whose square underflows to 0), and neither does a
 * change that is not a number. Both sides are
 * computed in units of a power of 2 of the largest half range, so that the
 * squares neither overflow nor underflow and data scaled by a power of 2
 * (within the normal range) make the same passes with the same bits, scaled.
 * The progress line reads "iter: %3d, |Delta X|_F/(sqrt(k) E) = %g\n".
 */
QUARNEL_API int simplex_fit(const quarnel_simplex_settings* settings, int n_points, int n_dims,
                            const double* points, const double* point_weights, int n_vertices,
                            double* vertices, double* prior_weights, double* prior_vertices,
                            double* coordinates, quarnel_sfit_report* report);

/*
 * The settings of simplex_fit_default. They mean what simplex_fit's do,
 * with these differences: the asymmetry is the fit's own choice, the start
 * is given or chosen by the fit, and singular_tolerance is in the units of
 * the points (the fit divides it by the frame's scale).
 * A new setting is added at the end.
 */
typedef struct quarnel_simplex_default_settings {
    double exponent;           /* power of the clipped coordinates in the memberships */
    int robust_type;           /* of the stages at the last asymmetry: 0 none, 1 Huber, other biweight */
    double robust_constant;    /* negative with robust_type > 0: 1.345 or 4.685 */
    int anchor_mode;           /* non-zero: vertex 0 and unit directions out */
    int verbose;               /* > 0: one progress line per pass of the last stages */
    double tolerance;          /* of the last stages' test, relative to the extent (simplex_fit) */
    int max_iter;              /* the most passes of each stage */
    double singular_tolerance; /* in the units of the points, >= 0 */
    double runaway_factor;     /* the guard of every stage, > 0 (may be +Inf) */
    int n_threads;             /* threads of each pass; below 1 means 1 */
    quarnel_poll poll;         /* may be null */
    void* poll_context;
} quarnel_simplex_default_settings;

/* How simplex_fit_default ended (quarnel_sfit_default_report.ending). */
#define QUARNEL_SFIT_ENDED_CONVERGED 0   /* the last stage met its test */
#define QUARNEL_SFIT_ENDED_MAX_PASSES 1  /* the last stage made max_iter passes */
#define QUARNEL_SFIT_ENDED_RUNAWAY 2     /* the last stage's guard stopped it */
#define QUARNEL_SFIT_ENDED_INTERRUPTED 3 /* the poll asked to stop */
#define QUARNEL_SFIT_ENDED_REFUSED 4     /* a refusal: nothing was fitted */
#define QUARNEL_SFIT_ENDED_UNSUPPORTED 5 /* stopped in stage 2: k above what the points hold */

/* Why a point is left out (simplex_fit_default's `excluded`). */
#define QUARNEL_SFIT_KEPT 0
#define QUARNEL_SFIT_EXCLUDED_OUTSIDE 1 /* outside the simplex by more than 1 in coordinates */
#define QUARNEL_SFIT_EXCLUDED_OFF_HULL                                          \
    2 /* farther from the affine hull than 4.685 times the median distance \
         over 0.6745 */
#define QUARNEL_SFIT_EXCLUDED_NOISE                                             \
    3 /* beyond the noise: outside one face by more than it allows, or beyond a \
         vertex without being its support (see simplex_fit_default) */
#define QUARNEL_SFIT_EXCLUDED_LAYER                                             \
    4 /* in a sparse layer along a face, beyond where the denser points behind \
         it begin (see simplex_fit_default, stage 5) */

/*
 * What simplex_fit_default says about its fit, written on every return
 * (zeros, NaN and ending QUARNEL_SFIT_ENDED_REFUSED on a refusal).
 *   ending:          a QUARNEL_SFIT_ENDED_* value;
 *   passes:          the passes of all the stages;
 *   passes_first:    of the first stage (the Huber fit at the first asymmetry);
 *   passes_falling:  of the stages at falling asymmetries;
 *   passes_rounds:   of the rounds at the last asymmetry (or of the fit
 *                    at the fallback asymmetry and, with k = d + 1, those
 *                    at the asymmetries from the points outside the faces);
 *   passes_settle:   of the Huber fit that settles a biweight fit;
 *   passes_anchor:   of the final fit in anchor mode;
 *   rounds:          rounds made at the last asymmetry;
 *   converged:       1 when the last stage met its test;
 *   few_distinct:    1 when the start was chosen from points that hold fewer
 *                    than k distinct rows (one fit at the first asymmetry);
 *   noise_measured:  1 when the last asymmetry comes from the noise off the
 *                    hull, 0 when the fallback 0.001 started the last stage
 *                    (k > d or no distance off the hull above a millionth
 *                    of the extent; with k = d + 1 the last asymmetry is
 *                    then the one from the points outside the faces);
 *   asymmetry:       the last asymmetry;
 *   last_change:     the last stage's relative change (simplex_fit's);
 *   excluded_outside, excluded_off_hull, excluded_noise, excluded_layer: the
 *                    points left out by the last stage, per reason;
 *                    excluded: their sum;
 *   last_stage_passes: the passes of the last stage;
 *   last_changes:    the changes of its last min(8, last_stage_passes)
 *                    passes, oldest first, NaN after them;
 *   kept_support:    of the points the last stage kept, those beyond a
 *                    vertex by more than the noise that it kept as that
 *                    vertex's support (see stage 4; 0 without a noise);
 *   vertex_moves:    the moves of a vertex to its support over all stages;
 *   layer_face:      with a noise measured, the face c (0 to k - 1, the one
 *                    opposite vertex c) along which the kept points of the
 *                    final fit make a sparse layer in front of denser points
 *                    farther in, -1 when none does (or no noise was
 *                    measured): a layer that stage 5 did not resolve. Such
 *                    a layer is what points just outside a face, which the
 *                    fit took in, look like; the points alone cannot tell
 *                    it from a face of low density, and the face may lie
 *                    too far out. The test: see "The layer test" below.
 *   unsupported:     1 when the Huber fit of stage 2 stopped because the
 *                    points spread in some direction of the simplex by no
 *                    more than the noise (ending
 *                    QUARNEL_SFIT_ENDED_UNSUPPORTED; see stage 2);
 *   passes_layer:    of the fit of stage 5 (0 when it left no layer out);
 *   layer_left_out:  the face whose layer stage 5 left out (-1: none);
 *   pure_vertices:   the vertices that the pure-point stage (stage 7) moved
 *                    to the mean of their pure points;
 *   pure_points:     the points of those means.
 */
typedef struct quarnel_sfit_default_report {
    int ending;
    int passes;
    int passes_first;
    int passes_falling;
    int passes_rounds;
    int passes_settle;
    int passes_anchor;
    int rounds;
    int converged;
    int few_distinct;
    int noise_measured;
    double asymmetry;
    double last_change;
    int excluded_outside;
    int excluded_off_hull;
    int excluded_noise;
    int excluded;
    int last_stage_passes;
    double last_changes[8];
    int kept_support;
    int vertex_moves;
    int layer_face;
    int unsupported;
    int passes_layer;
    int excluded_layer;
    int layer_left_out;
    int pure_vertices;
    int pure_points;
} quarnel_sfit_default_report;

/*
 * The default simplex fit: the fit of simplex_fit made in stages whose last
 * asymmetry comes from the noise of the data, with the points beyond the
 * noise left out. Every matrix of this entry is COLUMN-major, as R holds
 * it (element (i, j) of an n x d matrix at i + j * n), so that R's matrices
 * are read and written in place.
 *
 * The frame: the fit works on (x - centre) / scale, centre the midpoint of
 * each column's range and scale the power of 2 nearest to the largest half
 * range (at most 2^1023; 1 for constant data), in one row-major copy of the points in the
 * workspace that every stage reads; no square of a value in the units of
 * the points is ever formed, so that the fit of s x is that of x scaled,
 * for any s within the range of doubles, up to rounding.
 * The stages (asymmetries: first 0.002, falling by 0.5, largest 0.02,
 * fallback 0.001; 20 passes per falling stage; 5 rounds):
 *   1. the start: `start` (k x d) when given, else initial_simplex (shrink
 *      0.1) of the points without the 10 % farthest from their
 *      coordinate-wise median (all points when fewer than k remain); when
 *      those hold fewer than k distinct rows, one fit at the first
 *      asymmetry from initial_simplex of all the points is the result;
 *   2. a Huber fit (constant 1.345, or the caller's with robust_type 1) at
 *      the first asymmetry with the outliers of the start left out: points
 *      outside it by more than 1 in coordinates, or farther from its affine
 *      hull than 4.685 median distances / 0.6745. After every 20 of its
 *      passes that neither met the test nor were its last (not with active
 *      priors, not in anchor mode, 2 <= k < d): when the kept
 *      points' weighted covariance within the affine hull of the vertices
 *      has an eigenvalue at most 1.25 sigma^2 (sigma^2 as in stage 3, from the
 *      kept points' hull distances), one direction of the simplex holds
 *      nothing but noise and the fit ends there (report.unsupported 1):
 *      its vertices, coordinates and exclusions are the result;
 *   3. the noise: sigma^2, the weighted lower median of the squared hull
 *      distances over the median of a chi-square of d - k + 1 degrees of
 *      freedom, s_c = sigma / h_c per face (h_c the height of vertex c over
 *      the opposite face) and the last asymmetry min(0.02,
 *      k (k - 1) / 4 mean(s_c^2)); with k > d, or sigma at or below a
 *      millionth of the largest column range, one fit at 0.001 instead,
 *      and with k = d + 1 then up to 4 fits more, each at the asymmetry
 *      that rule gives for s_c^2 = 3/2 times the mean square of the
 *      negative coordinates c of the kept points (the outside amounts e of
 *      a noise s behind a face of even density have E[e^2] = 2/3 s^2),
 *      measured on the fit before, until that asymmetry stays the same or
 *      no kept point lies outside a face;
 *   4. fits of 20 passes at the falling asymmetries, then up to 5 fits at
 *      the last one, until the points left out stay the same and the fit
 *      meets its test (and no vertex moved); before each, with the limit
 *      L_c = offset_c + 3 s_c of face c (offset_c how far inside the
 *      noise-free face the asymmetry of the fit before puts it, for its
 *      own noise s_c), the outliers as in stage 2 and the points with a
 *      coordinate below -L_c for exactly one face c are left out
 *      (QUARNEL_SFIT_EXCLUDED_NOISE). A point below the limits of two or
 *      more faces, or with its largest coordinate t above 1 + L_t, lies
 *      beyond vertex t: when more than half of the points beyond t lie
 *      within 6 s_l of their coordinate-wise median in every coordinate l,
 *      those are kept as the vertex's support, the others beyond t left
 *      out, and vertex t moves to the supporters' coordinate-wise median
 *      position when that position's coordinate t is above 1 + L_t;
 *      otherwise every point beyond t is left out. With active priors no
 *      point lies beyond a vertex and no vertex moves. A choice that would
 *      leave out more than half the points keeps the previous choice and
 *      the vertices;
 *   5. when the layer test (below) finds a layer along face c on the
 *      vertices of the rounds: its edge e, where the denser points behind
 *      it begin, is the border b w / 16 (1 <= b < 48) that best splits the
 *      counts of the test's points with coordinate c in [0, 3 w), in 48
 *      bins of w / 16, into a lower level before it and a higher one after
 *      it (least squares, the first of equals; none unless some border has
 *      the lower level first). Every kept point with coordinate c below e
 *      is left out (QUARNEL_SFIT_EXCLUDED_LAYER), unless that keeps fewer
 *      than half the points, and one more fit at the last asymmetry starts
 *      from the vertices of the rounds (report.layer_left_out,
 *      passes_layer): points just outside the true face end where the
 *      points of the simplex begin, and that is where the face goes;
 *   6. a biweight fit that has not met its test is followed by a Huber fit
 *      from its vertices; in anchor mode a last fit in anchor mode;
 *   7. pure points (with a noise measured; not in anchor mode, with
 *      active priors or after the guard stopped the last stage): sigma^2 as
 *      in stage 3, from the kept points' distances off the hull of the
 *      final vertices, and R = sigma (sqrt(d) + 3). For each vertex V_c:
 *      the kept points within sigma (sqrt(d) + 6) of V_c give a mean, then
 *      three times the kept points within R of the mean give the next one.
 *      When that last ball holds m >= 5 points whose weighted mean squared
 *      distance from its centre is at most 1.5 d sigma^2, more than twice
 *      as many as the same ball moved 2 R towards the mean of the vertices,
 *      and m |mean - V_c|^2 / sigma^2 is above the 0.999 quantile of a
 *      chi-square of d degrees of freedom, V_c becomes the mean (weighted
 *      by the point weights). A mixture thins out towards a vertex; points
 *      gathered at it are pure, and their mean holds about sigma / sqrt(m)
 *      of noise. Each vertex is judged from the vertices of stage 6.
 * The layer test, made with a noise measured, on the points kept, in their
 * coordinates for the vertices of the rounds (stage 5) and for the final
 * vertices (report.layer_face): with w = max(0.05, 6 max_c s_c) and
 * 3 w <= 0.5, the points whose largest coordinate other than c is below
 * 0.8 are counted by that coordinate's vertex t: n_ct with coordinate c in
 * [0, w), m_ct in [2 w, 3 w), and o_c, i_c those of all t in [0, w / 2) and
 * [w / 2, w). Face c has a layer when, for every t != c, m_ct >= 20 and
 * either 0.1 m_ct <= n_ct <= 0.6 m_ct and o_c >= 0.4 i_c, or
 * 0.4 m_ct <= n_ct <= 0.8 m_ct, o_c >= 0.7 i_c and N_c M_o <= 0.7 N_o M_c
 * for every other face o with M_o >= 20 (N, M the sums over t of n and
 * m); the first such face counts.
 * Each stage is simplex_fit with the caller's exponent, tolerance, guard,
 * threads and priors, at most max_iter passes (20 for a falling stage),
 * except that the fit of stage 2 ends at the looser of the caller's
 * tolerance and 3e-4 when k <= d, and the falling ones of stage 4 at the
 * looser of it and 1e-4 (their vertices only start the next stage),
 * with the caller's robust weights in the stages after stage 2. k = 1 or
 * max_iter 0: one fit at the first asymmetry.
 * Many points: with n at least 4 x 100000, stages 2 and 3 and the falling
 * fits of stage 4 fit a fixed sample of m = n / (n / 100000) points, one
 * from every block of n / 100000 consecutive rows at an offset that is a
 * fixed function of the block's index (the caller's weights go with
 * them); their exclusions, spread test and noise are the sample's. Then
 * every point takes part: the points left out are chosen anew as in stage
 * 2 for the vertices that the sample gave, and the rounds at the last
 * asymmetry (or the fit at the fallback asymmetry, or the end of a fit
 * stopped in stage 2, with those exclusions), the layer test and the
 * outputs are those of all n points. The passes on the sample count as
 * passes.
 * The rounds at the last asymmetry jump ahead where their passes settle
 * slowly: when the moves of the vertices (a pass's new
 * minus old k x d matrix) shrank twice in a row by ratios r and r' in
 * [0.5, 0.99) that differ by at most 0.1 r', the last two moves point the
 * same way (cosine at least 0.95) and the last pass changed the vertices by
 * at most 1e-3 (simplex_fit's relative change), the vertices go
 * min(r' / (1 - r'), 16) times the last move further, unless the guard
 * refuses that position, and the moves count anew; when the move of the
 * pass after a jump is not shorter than the one before it, the round makes
 * no more jumps. A jump is not a pass (passes and the poll do not count
 * it), never follows a round's last pass, and the test is met only by a
 * pass.
 *
 * points (n x d) and point_weights (n, may be null) are read only. start
 * (k x d, may be null: chosen as above), prior_weights (k) and
 * prior_vertices (k x d), both or neither, are read only; prior weights
 * below 0 count as 0, +Inf pins a vertex to its prior.
 * vertices_out (k x d) receives the fitted vertices in the units of the
 * points (anchor mode: vertex 0 and unit directions), coordinates_out
 * (n x k, may be null) every point's barycentric coordinates with respect
 * to those FINAL vertices (anchor mode: 1 and lengths along the directions,
 * in the units of the points), start_out (k x d, may be null) the start
 * of stage 1, excluded (n ints, may be null) why the last stage left each
 * point out (QUARNEL_SFIT_KEPT or a QUARNEL_SFIT_EXCLUDED_* value).
 * The poll is asked before every pass with the passes of all the stages so
 * far and max_iter; the threads, the bits (any count gives the bits of
 * one thread) and the workspace's rules are simplex_fit's. The workspace:
 * simplex_fit's block, the framed copy of the points (n d doubles), the
 * sample (m d doubles, and m weights with the caller's), and n + O(k d)
 * doubles and bytes more.
 *
 * Returns QUARNEL_SFIT_OK (the report says how the last stage ended),
 * QUARNEL_SFIT_RUNAWAY (the guard stopped the last stage: the outputs are
 * written for the vertices before that pass), QUARNEL_SFIT_INTERRUPTED
 * (nothing written but the report), or with nothing written:
 * QUARNEL_SFIT_BAD_ARGUMENT (null settings or vertices_out, n < 1, d < 1,
 * k < 1 or > d + 1, k > n without a start, a runaway_factor not > 0, a
 * tolerance or singular_tolerance negative or NaN, one prior array
 * without the other, a negative point weight), QUARNEL_SFIT_NOT_FINITE (a
 * point, point weight, start or active prior vertex not finite, or an
 * exponent of -Inf) and QUARNEL_SFIT_NO_MEMORY. Other values act as in
 * simplex_fit (a NaN robust_constant: no robust weights; a NaN exponent:
 * see sfit0).
 */
QUARNEL_API int simplex_fit_default(const quarnel_simplex_default_settings* settings,
                                    int n_points, int n_dims, const double* points,
                                    const double* point_weights, int n_vertices,
                                    const double* start, const double* prior_weights,
                                    const double* prior_vertices, double* vertices_out,
                                    double* coordinates_out, double* start_out, int* excluded,
                                    quarnel_sfit_default_report* report);

/*
 * The settings of simplex_fit_single. They mean what simplex_fit's do,
 * with these differences: the start is given or chosen by the fit (there
 * is no init_vertices) and singular_tolerance is in the units of the
 * points (the fit divides it by the frame's scale).
 * A new setting is added at the end.
 */
typedef struct quarnel_simplex_single_settings {
    double exponent;           /* power of the clipped coordinates in the memberships */
    double asymmetry;          /* weight of the inner side; the outer side gets 1 - it */
    int robust_type;           /* 0 none, 1 Huber, other biweight */
    double robust_constant;    /* negative with robust_type > 0: 1.345 or 4.685 */
    int anchor_mode;           /* non-zero: vertex 0 and unit directions out; prior rows are
                                  positions */
    int verbose;               /* > 0: one progress line per pass */
    double tolerance;          /* of the test, relative to the extent (simplex_fit), >= 0 */
    int max_iter;              /* the most passes; below 0 means 0 */
    double singular_tolerance; /* in the units of the points, >= 0 */
    double runaway_factor;     /* the guard, > 0 (may be +Inf) */
    int n_threads;             /* threads of each pass; below 1 means 1 */
    quarnel_poll poll;         /* may be null */
    void* poll_context;
} quarnel_simplex_single_settings;

/*
 * What simplex_fit_single says about its fit, written on every return
 * (zeros, NaN and ending QUARNEL_SFIT_ENDED_REFUSED on a refusal).
 *   ending:             a QUARNEL_SFIT_ENDED_* value (with max_iter 0:
 *                       QUARNEL_SFIT_ENDED_MAX_PASSES);
 *   passes:             the passes kept;
 *   converged:          1 when the last kept pass met the test;
 *   few_distinct:       1 when the start was chosen from points that hold
 *                       fewer than k distinct rows;
 *   last_change:        the last kept pass's relative change (simplex_fit's);
 *                       NaN when no pass was kept;
 *   coordinates_finite: 1 when every coordinate written is finite (also
 *                       when none is written), else 0;
 *   last_changes:       the changes of the last min(8, passes) kept passes,
 *                       oldest first, NaN after them.
 */
typedef struct quarnel_sfit_single_report {
    int ending;
    int passes;
    int converged;
    int few_distinct;
    double last_change;
    int coordinates_finite;
    double last_changes[8];
} quarnel_sfit_single_report;

/*
 * The simplex fit at a given asymmetry (simplex_fit's passes, test, guard,
 * threads and poll) on R's matrices in place: every matrix of this entry
 * is COLUMN-major (element (i, j) of an n x d matrix at i + j * n).
 *
 * The frame is simplex_fit_default's: the fit works on (x - centre) /
 * scale, in one row-major copy of the points; the start and the prior
 * vertices are moved into the same frame. The start: `start` (k x d) when
 * given, else initial_simplex (shrink 0.1) of the framed points, brought
 * to data units (start_out) and back into the frame, as a given start is:
 * so the start that a fit reports, given again, gives the same fit bit for
 * bit. Then up to max_iter passes of simplex_fit, with its guard made once
 * for the whole fit from the points, that start and the active prior
 * vertices (anchor_mode 2 when settings->anchor_mode is non-zero: the prior
 * rows are positions). The passes, their tests and their bits are those of
 * simplex_fit on the framed points.
 *
 * points (n x d) and point_weights (n, may be null) are read only. start
 * (k x d, may be null: chosen), prior_weights (k) and prior_vertices
 * (k x d), both or neither, are read only; prior weights below 0 count as
 * 0, +Inf pins a vertex to its prior.
 * vertices_out (k x d) receives the fitted vertices in the units of the
 * points (anchor mode: vertex 0 and unit directions); coordinates_out
 * (n x k, may be null) every point's barycentric coordinates with respect
 * to the vertices BEFORE the last kept pass (simplex_fit's: the start's
 * with max_iter 0; after the guard stopped the fit, those of the vertices
 * returned), in anchor mode 1 and the lengths along the directions, in the
 * units of the points; start_out (k x d, may be null) the start in data
 * units (a copy of `start` when given).
 * The poll is asked before every pass and every 4096 points within one
 * with the passes done and max_iter. The workspace: simplex_fit's block
 * (or initial_simplex's n + 2 d + n d doubles where that is larger, when
 * the start is chosen), the framed copy of the points (n d doubles), n
 * ints when the start is chosen, and 3 k d + k + 3 d doubles more.
 *
 * Returns QUARNEL_SFIT_OK (the report says how the fit ended),
 * QUARNEL_SFIT_RUNAWAY (the guard stopped it: the outputs are written for
 * the vertices before that pass), QUARNEL_SFIT_INTERRUPTED (nothing
 * written but the report), or with nothing written but the report:
 * QUARNEL_SFIT_BAD_ARGUMENT (null settings, points or vertices_out, n < 1,
 * d < 1, k < 1 or > d + 1, k > n without a start, a runaway_factor not
 * > 0, a tolerance or singular_tolerance negative or NaN, one prior array
 * without the other, a negative point weight), QUARNEL_SFIT_NOT_FINITE (a
 * point, point weight, start or active prior vertex not finite, an
 * asymmetry not finite, or an exponent of -Inf) and QUARNEL_SFIT_NO_MEMORY.
 * Other values act as in simplex_fit (a NaN robust_constant: no robust
 * weights; a NaN exponent: see sfit0).
 */
QUARNEL_API int simplex_fit_single(const quarnel_simplex_single_settings* settings, int n_points,
                                   int n_dims, const double* points, const double* point_weights,
                                   int n_vertices, const double* start, const double* prior_weights,
                                   const double* prior_vertices, double* vertices_out,
                                   double* coordinates_out, double* start_out,
                                   quarnel_sfit_single_report* report);

/*
 * k = n_vertices starting vertices chosen from the data: the point farthest
 * from the mean, then each time the point farthest from the affine hull of
 * those chosen; the row from which the data look most skewed goes first;
 * with 0 < shrink < 1 every vertex moves that fraction of the way to the
 * mean. Always k distinct data points, or nothing written: requires
 * n_points >= 1, n_dims >= 1 and 1 <= k <= min(n_points, n_dims + 1).
 * When no remaining point lies off the hull of the vertices chosen, the next
 * is the point whose smallest squared distance to them is largest (the
 * earliest of equals); only when none is at a positive distance (fewer than
 * k distinct points) the first remaining point in order. Points that are not
 * finite are accepted: a distance that is not a number never wins, so the
 * rows are still k distinct rows of points, but a shrink then moves them
 * towards a mean that may not be finite.
 */
QUARNEL_API void initial_simplex(int n_points, int n_dims, const double* points, int n_vertices,
                                 double shrink, double* vertices);

/* Result codes of simplex_coordinates and simplex_start. */
#define QUARNEL_SIMPLEX_OK 0
#define QUARNEL_SIMPLEX_BAD_ARGUMENT \
    (-1) /* counts out of range (simplex_coordinates: or a NaN tolerance); nothing written */
#define QUARNEL_SIMPLEX_NO_MEMORY (-2)   /* storage not obtainable; nothing written */
#define QUARNEL_SIMPLEX_INTERRUPTED (-3) /* the poll asked to stop (simplex_coordinates) */

/*
 * The settings of simplex_coordinates. A new setting is added at the end.
 */
typedef struct quarnel_coordinates_settings {
    double singular_tolerance; /* |R(l,l)| at or below it: affine coordinate l is 0; not NaN */
    int n_threads;             /* reserved for threads: any value is accepted, 1 is used */
    quarnel_poll poll;         /* may be null */
    void* poll_context;
} quarnel_coordinates_settings;

/* What simplex_coordinates made, written on every return. */
typedef struct quarnel_coordinates_report {
    int status;      /* the result code, as returned */
    int points_done; /* rows written: n_points on QUARNEL_SIMPLEX_OK, the rows
                        before the stop on QUARNEL_SIMPLEX_INTERRUPTED, 0 on a
                        refusal */
    int outside;     /* of those rows, the points whose affine coordinates
                        were not all >= 0: they got the nearest point of the
                        simplex, or NaN coordinates */
} quarnel_coordinates_report;

/*
 * Fully constrained coordinates: for each of the n_points points (n x d),
 * the k = n_vertices coordinates lambda >= 0 with sum 1 that minimise the
 * Euclidean distance |x - sum_c lambda_c V_c| in the data space, for the
 * vertices V (k x d, 1 <= k <= d + 1), written to coordinates (n x k).
 * vertices and points are read only.
 *
 * A point whose affine coordinates (those the fit's coordinate step
 * computes, with coordinate 0 where |R(l,l)| <= settings->
 * singular_tolerance) are all >= 0 gets exactly them, bit for bit. Any
 * other point gets the nearest point of the simplex by an active-set method
 * over the k coordinates (Wolfe's nearest-point method in the affine hull),
 * its coordinates >= 0 and summing to 1 within an ulp or two. When the
 * vertices are affinely dependent the nearest point is still found but its
 * coordinates are not unique. A point outside whose affine coordinates, or
 * whose image in the hull, are not all finite (a point or vertex that is
 * not finite) gets NaN coordinates; with entries so large that the method's
 * squares overflow, it stops at a point of the simplex that may not be the
 * nearest. O(n k d) plus a few O(k^3) steps per point outside the simplex.
 *
 * The poll (may be null) is asked on the caller's thread with the points
 * done and n_points, before the first point and every 4096 points after
 * it. When it says stop the call returns QUARNEL_SIMPLEX_INTERRUPTED with
 * the rows of the points before the stop written and the others untouched
 * (a stop at the first call writes nothing).
 * report (may be null): see quarnel_coordinates_report.
 *
 * Returns QUARNEL_SIMPLEX_OK (also for n_points 0, writing nothing),
 * QUARNEL_SIMPLEX_INTERRUPTED, or with nothing written but the report
 * QUARNEL_SIMPLEX_BAD_ARGUMENT (a null settings, n_points < 0, n_dims < 1,
 * n_vertices < 1 or > n_dims + 1, or singular_tolerance NaN) or
 * QUARNEL_SIMPLEX_NO_MEMORY.
 */
QUARNEL_API int simplex_coordinates(const quarnel_coordinates_settings* settings, int n_points,
                                    int n_dims, const double* points, int n_vertices,
                                    const double* vertices, double* coordinates,
                                    quarnel_coordinates_report* report);

/*
 * The settings of simplex_start. A new setting is added at the end.
 */
typedef struct quarnel_start_settings {
    double shrink; /* 0 < shrink < 1: every vertex moves that fraction of the way to the
                      mean (the fit's start uses 0.1); any other value, NaN too, moves none */
} quarnel_start_settings;

/* What simplex_start made, written on every return. */
typedef struct quarnel_start_report {
    int status;       /* the result code, as returned */
    int few_distinct; /* 1 when the points hold fewer than n_vertices distinct rows, so
                         that rows of vertices repeat a point; else 0 (also on a refusal) */
} quarnel_start_report;

/*
 * The starting vertices of initial_simplex (see there: the same choice and
 * the same bits) with a result code and a report. points (n_points x
 * n_dims) are read only; vertices (n_vertices x n_dims) receive the start.
 * Rows are compared coordinate by coordinate with == for few_distinct (-0
 * equals 0; a row with a NaN equals no row).
 *
 * Returns QUARNEL_SIMPLEX_OK, or with nothing written but the report
 * QUARNEL_SIMPLEX_BAD_ARGUMENT (a null settings, n_points < 1, n_dims < 1,
 * n_vertices < 1, n_vertices > n_points or n_vertices > n_dims + 1) or
 * QUARNEL_SIMPLEX_NO_MEMORY.
 */
QUARNEL_API int simplex_start(const quarnel_start_settings* settings, int n_points, int n_dims,
                              const double* points, int n_vertices, double* vertices,
                              quarnel_start_report* report);

#ifdef __cplusplus
}
#endif

#endif /* QUARNEL_H */
