# The calls of the compiled smoother for loexp()'s stable and classic
# computations and what they need: the settings, the missing samples filled
# and weighted 0, and every series smoothed, one compiled call per series
# (in this process or forked ones) or all of them in one call on threads.
# And R's response to an interrupt that the compiled code saw, which the
# baseline computation and the simplex fit give too.

# The scalar settings of the compiled smoother, converted once for all the
# series of a call, and the computation that runs them.
smoother_settings <- function(bandwidth, degree, asymmetry, robust_constant, tolerance,
                              max_iter, method = "stable") {
  list(int_params = c(0L, 0L, as.integer(degree), as.integer(max_iter)),
       double_params = as.double(c(bandwidth, asymmetry, robust_constant, tolerance)),
       method = method)
}

# Every column of the checked double matrix `y` smoothed on its own, exactly
# as loexp() smooths one vector (`y` may be that vector itself for the
# stable computation); `weights` is NULL, one vector for every column, or a
# matrix like `y`. `by` says whether the columns of `y` were the
# user's columns or rows, for the messages; NULL for a single series. With
# cores > 1 the columns are shared out among forked R processes
# (parallel::mclapply), which run the same computation on the same values
# and so give the same bits; where R cannot fork (Windows) they run one after
# another, and a serial run stops at the first interrupted column. With
# threads > 1 and the stable computation, the compiled smoother takes all
# the columns at once and shares them among that many threads, with the
# same bits (cores then plays no part); a single series of the stable
# computation is one compiled call too. Returns
# the fitted values and final weights as matrices like `y`, the missing
# samples as a logical matrix, the result codes as an integer vector, and,
# for the stable computation, the convergence records: the iterations
# completed, the last weighted residual sum of squares and the signed
# relative changes of the last iterations, one column per series. The
# compiled call that takes all the columns at once also tells which fits
# are exact (is_exact_fit), as `exact`.
smooth_columns <- function(y, weights, settings, cores, by = "column", threads = 1L,
                           refuse_missing = FALSE) {
  n <- NROW(y)
  p <- NCOL(y)
  at_once <- settings$method == "stable" && (p == 1L || threads > 1L)
  column_weights <- function(j) {
    if (is.null(weights)) NULL else if (is.matrix(weights)) weights[, j] else weights
  }
  # Without weights there is nothing to check, and the call at once finds
  # the missing samples itself.
  if (!at_once || !is.null(weights)) {
    missing_y <- is.na(y)
    for (j in seq_len(p)) {
      check_observed_weights(column_weights(j), if (is.matrix(missing_y)) missing_y[, j] else
                               missing_y, if (!is.null(by)) j, if (is.null(by)) "column" else by)
    }
  }
  if (at_once) return(smooth_at_once(y, weights, settings, threads, refuse_missing))
  smooth_column <- function(j) {
    smooth_series(fill_missing(y[, j], missing_y[, j]),
                  series_point_weights(column_weights(j), missing_y[, j]), settings)
  }
  if (is.null(settings$local) && future_dispatch(cores, p)) {
    return(smooth_columns_future(y, weights, settings, by))
  }
  columns <- seq_len(p)
  if (cores > 1L && p > 1L && .Platform$OS.type != "windows") {
    results <- mclapply(columns, smooth_column, mc.cores = min(cores, p))
  } else {
    # One series shows the compiled bar of its iterations, several series a
    # bar of the series.
    shown <- isTRUE(settings$progress)
    settings$compiled_progress <- compiled_progress(shown && p == 1L)
    bar <- progress_bar(shown, p, "Smoothing series")
    on.exit(bar$done())
    results <- vector("list", p)
    for (j in columns) {
      results[[j]] <- smooth_column(j)
      if (results[[j]]$code == 6L) return(list(code = 6L))
      bar$update(j)
    }
  }
  lost <- vapply(results, function(r) is.null(r) || inherits(r, "try-error"), logical(1L))
  if (any(lost)) {
    stop(sprintf(paste("the parallel smoothing of %s %d did not return its result (%s);",
                       "run loexp() with cores = 1"), if (is.null(by)) "column" else by,
                 which(lost)[1L],
                 if (is.null(results[[which(lost)[1L]]])) "the process ended early" else
                   conditionMessage(attr(results[[which(lost)[1L]]], "condition"))),
         call. = FALSE)
  }
  gather <- function(field, rows = n, names = dimnames(y)) {
    matrix(unlist(lapply(results, `[[`, field), use.names = FALSE), nrow = rows, ncol = p,
           dimnames = names)
  }
  list(fitted = gather("fitted"), weights = gather("weights"),
       code = vapply(results, `[[`, integer(1L), "code"), missing = missing_y,
       convergence = if (settings$method == "stable") {
         gather("convergence", convergence_length, record_names(y))
       })
}

# The dimnames of the convergence records of the columns of `y`: the
# columns' names; the rows are the records' entries, not samples, even when
# there are as many.
record_names <- function(y) if (!is.null(colnames(y))) list(NULL, colnames(y))

# The length of the stable computation's convergence record: the iterations
# completed, the last weighted residual sum of squares, and the signed
# relative changes of the last 8 iterations, the last first.
convergence_length <- 10L

# One call of the compiled smoother on a series of finite values `y` (missing
# samples already filled) with its point weights, a double vector of the same
# length. Returns the fitted values, the final weights, the result code and,
# for the stable computation, its convergence record.
#
# `fitted` starts as NA so that samples a singular fit leaves unwritten stay
# recognisable; `weights` starts as the unit weights of the first iteration,
# which is what a singular first iteration leaves (the C code writes neither
# array in that case).
smooth_series <- function(y, point_weights, settings) {
  n <- length(y)
  int_params <- settings$int_params
  int_params[2L] <- as.integer(n)
  if (settings$method == "classic") {
    out <- .C(C_call_loexp,
              int_params = int_params,
              double_params = settings$double_params,
              y = y,
              point_weights = point_weights,
              fitted = rep(NA_real_, n),
              weights = rep(1, n),
              NAOK = TRUE)
    return(list(fitted = out$fitted, weights = out$weights, code = out$int_params[1L],
                convergence = out$convergence))
  }
  out <- .Call(C_call_smooth_stable, y, point_weights, c(0L, 1L), int_params,
               settings$double_params, 1L,
               if (is.null(settings$compiled_progress)) compiled_progress(FALSE) else
                 settings$compiled_progress, FALSE)
  list(fitted = out$fitted, weights = out$weights, code = out$codes,
       convergence = as.vector(out$convergence))
}

# All the columns of the double matrix `y` (or the double vector), NA or
# NaN where a sample is missing, with `weights` as smooth_columns() takes
# them, smoothed by the stable computation in one compiled call that reads
# them in place, fills the missing samples and shares the columns among
# `threads` threads; a single series shows the compiled bar of its
# iterations. The outputs start as smooth_series() starts them. The call
# scans the values first and smooths nothing when one is infinite, when all
# are missing, or with refuse_missing when one is missing. Returns
# smooth_columns()'s list, with `exact`; list(code = 6L) when interrupted;
# list(code = 7L, refused_scan) with the scan (as scan_series() gives it)
# when refused.
smooth_at_once <- function(y, weights, settings, threads, refuse_missing = FALSE) {
  p <- NCOL(y)
  if (!is.null(weights) && !is.double(weights)) weights <- as.double(weights)
  out <- .Call(C_call_smooth_stable, y, weights, c(0L, p), settings$int_params,
               settings$double_params, as.integer(threads),
               compiled_progress(isTRUE(settings$progress) && p == 1L), refuse_missing)
  if (out$status == 6L) return(list(code = 6L))
  if (out$status == 7L) return(list(code = 7L, refused_scan = out$scan))
  convergence <- out$convergence
  if (is.matrix(convergence)) dimnames(convergence) <- record_names(y)
  list(fitted = out$fitted, weights = out$weights, code = out$codes, missing = out$missing,
       convergence = convergence, exact = out$exact)
}

# R's own response to an interrupt that the compiled code saw and stopped
# for: the "interrupt" condition for the handlers that wait for it, then the
# return to the top level.
signal_interrupt <- function() {
  signalCondition(structure(class = c("interrupt", "condition"),
                            list(message = "interrupted", call = NULL)))
  invokeRestart("abort")
}

# The point weights passed to the compiled smoother: the user's weights, or
# ones when there are none (which gives the same bits as the null pointer of
# the C interface), with 0 at every missing sample, so that from the second
# iteration on the filled values carry no weight.
series_point_weights <- function(weights, missing_y) {
  point_weights <- if (is.null(weights)) rep(1, length(missing_y)) else as.double(weights)
  point_weights[missing_y] <- 0
  point_weights
}

# Missing samples filled by linear interpolation between the nearest observed
# samples on either side, in the sample index: at sample h between observed
# samples a < h < b, y[a] + (y[b] - y[a]) * ((h - a) / (b - a)). Before the
# first and after the last observed sample the value is held constant.
# Needs at least one observed sample.
fill_missing <- function(y, missing_y) {
  if (!any(missing_y)) return(y)
  known <- which(!missing_y)
  holes <- which(missing_y)
  left <- findInterval(holes, known)  # the observed samples before each hole
  inside <- left >= 1L & left < length(known)
  a <- known[left[inside]]
  b <- known[left[inside] + 1L]
  h <- holes[inside]
  y[h] <- y[a] + (y[b] - y[a]) * ((h - a) / (b - a))
  y[holes[left < 1L]] <- y[known[1L]]
  y[holes[left >= length(known)]] <- y[known[length(known)]]
  y
}
