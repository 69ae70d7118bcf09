# The asymmetric local polynomial smoother: argument checks, the call of the
# compiled smoother through .C, and the shape of the result (time series,
# series in columns or in rows). The methods are in loexp-methods.R.

loexp <- function(y, bandwidth = NULL, degree = 2, asymmetry = 0.5, robust_constant = NULL,
                  tolerance = NULL, max_iter = 50, weights = NULL,
                  na.action = c("interpolate", "fail"), by = c("column", "row"),
                  method = c("baseline", "stable", "classic"), cores = 1,
                  progress = getOption("quarnel.progress"),
                  threads = default_threads(cores, progress)) {
  call <- match.call()
  y_name <- series_name(substitute(y))
  na.action <- check_choice(na.action, "na.action", c("interpolate", "fail"))
  by_given <- !missing(by)
  by <- check_choice(by, "by", c("column", "row"))
  method <- check_choice(method, "method", c("baseline", "stable", "classic"))
  # The defaults of each computation: the baseline computation's constant
  # and tolerance (in noise s.d.) were chosen on the baseline benchmark.
  if (is.null(robust_constant)) robust_constant <- if (method == "baseline") 3 else 4.685
  if (is.null(tolerance)) tolerance <- if (method == "baseline") 0.01 else 1e-6
  if (is.null(bandwidth) && method != "baseline") {
    stop_argument(sprintf(paste("argument \"bandwidth\" is missing, with no default:",
                                "method = \"%s\" needs one (method = \"baseline\" chooses it",
                                "from the data)"), method))
  }
  several <- is.matrix(y) || is.data.frame(y)
  time_base <- if (stats::is.ts(y)) y else NULL
  if (several) {
    if (by == "row" && !is.null(time_base)) {
      stop_argument(paste("'by' must be \"column\" for a multivariate time series, which",
                          "holds one series per column"))
    }
    y_given <- check_series_matrix(y, na.action, by)
    y_series <- if (by == "row") t(y_given) else y_given
  } else {
    if (by == "row") {
      stop_argument("'by' must be \"column\" for a vector, which holds one series")
    }
    check_series(y, na.action)
    # The stable computation reads the vector itself; the classic one takes
    # its series as the columns of a matrix.
    y_series <- if (method == "stable") {
      if (is.double(y)) y else as.double(y)
    } else {
      matrix(as.double(y), ncol = 1L)
    }
  }
  n <- NROW(y_series)
  if (method == "baseline") {
    if (!is.null(bandwidth)) check_bandwidth(bandwidth, method)
  } else {
    check_bandwidth(bandwidth, method)
  }
  check_degree(degree)
  check_asymmetry(asymmetry)
  check_number(robust_constant, "robust_constant", lower = 0, lower_open = TRUE,
               what = "a single finite number > 0")
  check_number(tolerance, "tolerance", lower = 0, what = "a single finite number >= 0")
  check_whole_number(max_iter, "max_iter", lower = 1, what = "a single whole number >= 1")
  if (!is.null(weights)) {
    if (several) {
      weights <- check_series_matrix_weights(weights, dim(y_given), by)
    } else {
      check_point_weights(weights, n)
      check_weight_range(weights, "weights")
    }
  }
  check_whole_number(cores, "cores", lower = 1, what = "a single whole number >= 1")
  check_whole_number(threads, "threads", lower = 1, what = "a single whole number >= 1")
  check_workspace(n, if (is.null(bandwidth)) min(floor(n / 2), stable_trailing_bandwidth) else
    bandwidth, method)
  if (several && !by_given) hint_series_in_rows(dim(y_given), bandwidth)
  if (method == "baseline") {
    return(loexp_baseline(y_series, y_given, weights, bandwidth, degree, asymmetry,
                          robust_constant, tolerance, max_iter, threads, progress, several,
                          time_base, na.action, by, y, y_name, call))
  }
  if (method == "classic") warn_classic_limits(n, bandwidth, degree)
  settings <- smoother_settings(bandwidth, degree, asymmetry, robust_constant, tolerance,
                                max_iter, method)
  settings$progress <- progress_shown(progress)
  out <- smooth_columns(y_series, weights, settings, as.integer(cores), if (several) by,
                        threads = as.integer(threads))
  if (any(out$code == 6L)) signal_interrupt()
  stop_for_failures(out$code)
  outcome <- fit_outcomes(y_series, out, method)
  report_outcomes(outcome, out$weights, max_iter, tolerance, colnames(y_series),
                  if (several) by)
  if (!is.null(out$convergence)) out$changes <- out$convergence[-(1:2), , drop = FALSE]
  if (several) {
    y_values <- y_given
    fields <- c("fitted", "weights", "missing")
    if (by == "row") out[fields] <- lapply(out[fields], t)
    names(out$code) <- names(outcome$status) <- names(outcome$iterations) <-
      colnames(y_series)
    if (!is.null(out$changes)) colnames(out$changes) <- colnames(y_series)
  } else {
    y_values <- as.double(y)
    out[c("fitted", "weights", "missing")] <- lapply(out[c("fitted", "weights", "missing")],
                                                     as.vector)
    out$code <- unname(out$code)
    if (!is.null(out$changes)) out$changes <- as.vector(out$changes)
    if (!is.null(names(y))) {
      names(out$fitted) <- names(out$weights) <- names(out$missing) <- names(y_values) <-
        names(y)
    }
  }
  if (!is.null(time_base)) {
    out$fitted <- like_time_series(out$fitted, time_base)
    out$weights <- like_time_series(out$weights, time_base)
    y_values <- like_time_series(y_values, time_base)
  }
  structure(list(fitted = out$fitted, weights = out$weights, code = out$code,
                 converged = out$code == 0L, status = outcome$status,
                 iterations = outcome$iterations, changes = out$changes,
                 missing = out$missing, na.action = na.action, by = by, method = method,
                 bandwidth = as.double(bandwidth), degree = as.integer(degree),
                 asymmetry = as.double(asymmetry), robust_constant = as.double(robust_constant),
                 tolerance = as.double(tolerance), max_iter = as.integer(max_iter),
                 y = y_values, y_name = y_name, call = call),
            class = "loexp")
}

# The name of the series for labels: the expression given as 'y' when it is
# short, otherwise "y". A value passed itself (do.call(loexp, list(y = x)))
# is its own expression, and deparsing a long one would cost more than the
# fit: the deparse stops after 41 lines, whose text joined with spaces is
# longer than 40 characters however short the lines, so the label is the
# one the whole deparse would give.
series_name <- function(expression) {
  text <- paste(deparse(expression, width.cutoff = 60L, nlines = 41L), collapse = " ")
  if (nchar(text) > 40L) "y" else text
}

# `values` (a vector or a matrix of the same shape as the time series
# `like`) with the time base and class of `like`.
like_time_series <- function(values, like) {
  attr(values, "tsp") <- stats::tsp(like)
  class(values) <- class(like)
  values
}

# `value` repeated once per result code, with the codes' names.
rep_like <- function(value, codes) {
  out <- rep(value, length(codes))
  names(out) <- names(codes)
  out
}

# When the rows of a matrix are too few for its columns to be series at
# this bandwidth, they may well be the series: chemometric data hold one
# spectrum per row. Says so, naming the argument that smooths the rows.
hint_series_in_rows <- function(dims, bandwidth) {
  # A bandwidth chosen from the data is at most half the series.
  if (is.null(bandwidth)) bandwidth <- dims[1L] / 2
  if (dims[1L] < dims[2L] && dims[1L] < 5 * max(bandwidth, 1)) {
    plural <- if (dims[1L] == 1L) "" else "s"
    warning(sprintf(paste("'y' has %d row%s and %d columns, and loexp() smooths each column:",
                          "%d series of %d sample%s, fewer than 5 bandwidths each.",
                          "If the series are the rows (one spectrum per row), use",
                          "by = \"row\"; give by = \"column\" to smooth the columns without",
                          "this warning."),
                    dims[1L], plural, dims[2L], dims[2L], dims[1L], plural),
            call. = FALSE)
  }
  invisible()
}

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
smooth_columns <- function(y, weights, settings, cores, by = "column", threads = 1L) {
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
  if (at_once) return(smooth_at_once(y, weights, settings, threads))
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
  out <- .Call(C_loexp_stable_series, y, point_weights, c(0L, 1L), int_params,
               settings$double_params, 1L,
               if (is.null(settings$compiled_progress)) compiled_progress(FALSE) else
                 settings$compiled_progress)
  list(fitted = out$fitted, weights = out$weights, code = out$codes,
       convergence = as.vector(out$convergence))
}

# All the columns of the double matrix `y` (or the double vector), NA or
# NaN where a sample is missing, with `weights` as smooth_columns() takes
# them, smoothed by the stable computation in one compiled call that reads
# them in place, fills the missing samples and shares the columns among
# `threads` threads; a single series shows the compiled bar of its
# iterations. The outputs start as smooth_series() starts them. Returns
# smooth_columns()'s list, with `exact`, or list(code = 6L) when
# interrupted.
smooth_at_once <- function(y, weights, settings, threads) {
  p <- NCOL(y)
  if (!is.null(weights) && !is.double(weights)) weights <- as.double(weights)
  out <- .Call(C_loexp_stable_series, y, weights, c(0L, p), settings$int_params,
               settings$double_params, as.integer(threads),
               compiled_progress(isTRUE(settings$progress) && p == 1L))
  if (out$status == 6L) return(list(code = 6L))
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

# Some observed sample with a positive point weight, so that the iterations
# after the first have something to fit. `column` NULL for a single series.
check_observed_weights <- function(weights, missing_y, column, by = "column") {
  if (is.null(weights) || !any(missing_y)) return(invisible())
  if (all(weights[!missing_y] == 0)) {
    stop_argument(sprintf(paste("'weights' are 0 at every observed sample of %s: after the",
                                "first iteration nothing would be left to fit"),
                          series_label(column, by)))
  }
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

# "'y'", or "'y[, j]'" for column j of several series ("'y[j, ]'" for row j
# when the series are the rows); `name` instead of "y" for other matrices.
series_label <- function(column, by = "column", name = "y") {
  if (is.null(column)) return(sprintf("'%s'", name))
  sprintf(if (by == "row") "'%s[%d, ]'" else "'%s[, %d]'", name, as.integer(column))
}

# The series: a numeric vector without infinite values and with at least one
# observed value. NA and NaN mark missing samples, which na.action = "fail"
# refuses.
check_series <- function(y, na.action, name = "y") {
  if (is.logical(y) && is.null(dim(y)) && length(y) > 0L) check_observed(y, series_label(NULL))
  check_numeric_vector(y, name)
  scan <- scan_series(y)
  check_observed(y, series_label(NULL), scan)
  if (na.action == "fail") {
    check_no_missing(y, name, hint = "or use na.action = \"interpolate\" to fill them",
                     scan = scan)
  }
  check_no_infinite(y, name, scan)
}

# For a double vector: c(NA or NaN count, first index, Inf count, first
# index), from one compiled pass (0 for an index of nothing found); NULL for
# other vectors, which the checks scan in R.
scan_series <- function(y) if (is.double(y)) .Call(C_scan_series, y)

# Several series, one per column (or per row, with by = "row"): a numeric
# matrix, or a data frame of numeric columns, with at least one row and one
# column; every series checked like a single series. A column of a data
# frame that is all NA counts as numeric, so that it is reported as
# unobserved. Returns a plain double matrix with the dimnames of
# as.matrix(y), in the orientation given.
check_series_matrix <- function(y, na.action, by = "column") {
  if (is.data.frame(y)) {
    refuse_matrix_columns(y, "y")
    unobserved <- vapply(y, function(column) is.logical(column) && all(is.na(column)),
                         logical(1L))
    y[unobserved] <- lapply(y[unobserved], as.double)
    numeric_columns <- vapply(y, is.numeric, logical(1L))
    if (!all(numeric_columns)) {
      first <- which(!numeric_columns)[1L]
      stop_argument(sprintf("all columns of 'y' must be numeric; column %d (%s) is %s", first,
                            names(y)[first], describe_value(y[[first]])))
    }
    y <- as.matrix(y)
  } else if (!is.numeric(y)) {
    if (is.logical(y) && length(y) > 0L) check_observed(y, "'y'")
    stop_argument(sprintf(paste("'y' must be a numeric vector, or a numeric matrix with one",
                                "series per %s, not a %s matrix of dimensions %s"), by,
                          typeof(y), paste(dim(y), collapse = " x ")))
  }
  if (nrow(y) < 1L || ncol(y) < 1L) {
    stop_argument(sprintf("'y' must have at least one row and one column, not %d x %d",
                          nrow(y), ncol(y)))
  }
  for (j in seq_len(if (by == "row") nrow(y) else ncol(y))) {
    series <- if (by == "row") y[j, ] else y[, j]
    label <- series_label(j, by)
    scan <- scan_series(series)
    check_observed(series, label, scan)
    if (na.action == "fail") {
      check_no_missing(series, gsub("'", "", label),
                       hint = "or use na.action = \"interpolate\" to fill them", scan = scan)
    }
    check_no_infinite(series, gsub("'", "", label), scan)
  }
  matrix(as.double(y), nrow(y), ncol(y), dimnames = dimnames(y))
}

# Point weights for several series: one vector for every series, or a
# matrix of the dimensions of 'y' (`dims`) with the weights of each series
# where its samples are. Returns NULL, the vector, or a double matrix with
# one column per series.
check_series_matrix_weights <- function(weights, dims, by = "column") {
  n <- if (by == "row") dims[2L] else dims[1L]
  if (!is.matrix(weights)) {
    check_point_weights(weights, n)
    check_weight_range(weights, "weights")
    return(weights)
  }
  if (!is.numeric(weights) || !identical(dim(weights), dims)) {
    stop_argument(sprintf(paste("'weights' must be a numeric vector of one weight per %s of",
                                "'y' (%d), or a numeric matrix of the dimensions of 'y'",
                                "(%d x %d), not %s"), if (by == "row") "column" else "row", n,
                          dims[1L], dims[2L], describe_value(weights)))
  }
  weights <- matrix(as.double(weights), dims[1L], dims[2L])
  if (by == "row") weights <- t(weights)
  for (j in seq_len(ncol(weights))) {
    name <- gsub("'", "", series_label(j, by, "weights"))
    check_point_weights(weights[, j], n, name)
    check_weight_range(weights[, j], name)
  }
  weights
}

# The local fits multiply up to three weights, and their sums with the
# powers of the abscissa, so the largest point weight must keep those
# products far from overflow and underflow. Only the ratios of the weights
# matter to the fit (they enter from the second iteration on, where a common
# factor cancels), so weights outside the range can be rescaled.
check_weight_range <- function(weights, name) {
  largest <- max(weights)
  if (largest > 1e60 || largest < 1e-60) {
    stop_argument(sprintf(paste("the largest of '%s' must lie between 1e-60 and 1e60, not %s:",
                                "the local fits multiply weights, and the products would",
                                "%s. Only the ratios of the weights matter; divide them by",
                                "their largest"),
                          name, format(largest, digits = 3L),
                          if (largest > 1) "overflow" else "underflow"))
  }
}

# A number strictly between 0 and 1. With 0 (or 1) every sample on or above
# (or below) the curve gets weight 0 after the first fit, so that the
# curve is pushed off the data until a local fit is singular.
check_asymmetry <- function(asymmetry) {
  if (is.numeric(asymmetry) && length(asymmetry) == 1L && is.null(dim(asymmetry)) &&
      !is.na(asymmetry) && asymmetry %in% c(0, 1)) {
    stop_argument(sprintf(paste("'asymmetry' must lie strictly between 0 and 1, not %d: with %d",
                                "every sample %s the curve gets weight 0 after the first fit,",
                                "which ends in a singular fit. For a curve %s the data use a",
                                "value such as %s"),
                          as.integer(asymmetry), as.integer(asymmetry),
                          if (asymmetry == 0) "on or above" else "below",
                          if (asymmetry == 0) "under" else "over",
                          if (asymmetry == 0) "0.01" else "0.99"))
  }
  check_number(asymmetry, "asymmetry", lower = 0, upper = 1, lower_open = TRUE,
               upper_open = TRUE, what = "a single number strictly between 0 and 1")
}

# At least one sample that is not NA or NaN; `label` names the series;
# `scan` as check_no_missing() takes it.
check_observed <- function(y, label, scan = NULL) {
  if (if (is.null(scan)) all(is.na(y)) else scan[1L] == length(y)) {
    stop_argument(sprintf("%s has no observed value: all %d samples are NA or NaN", label,
                          length(y)))
  }
}

check_degree <- function(degree) {
  if (!is.numeric(degree) || length(degree) != 1L || !is.null(dim(degree)) ||
      is.na(degree) || !(degree %in% 0:2)) {
    stop_argument(sprintf("'degree' must be 0, 1 or 2, not %s", describe_value(degree)))
  }
}

# The compiled smoother takes one block of 8 * G + 3 * n doubles, G being the
# row count trunc((n + 3) + 8 * bandwidth) of its moment buffer (n + 5 for
# the stable computations above stable_trailing_bandwidth), and counts it
# in a 32-bit int. The sums are exact in double for every size that passes.
check_workspace <- function(n, bandwidth, method) {
  limit <- .Machine$integer.max
  if (8 * (n + 3) + 3 * n > limit) {
    stop_argument(sprintf("'y' is too long: %.0f samples, at most %.0f can be smoothed", n,
                          floor((limit - 24) / 11)))
  }
  rows <- if (method != "classic" && bandwidth > stable_trailing_bandwidth) n + 5 else
    trunc((n + 3) + 8 * bandwidth)
  if (8 * rows + 3 * n > limit) {
    largest <- ((limit - 3 * n) / 8 - (n + 3)) / 8
    stop_argument(sprintf(paste("'bandwidth' is too large for a series of %.0f samples:",
                                "the working storage would exceed %.0f values;",
                                "use a bandwidth below about %s"),
                          n, limit, format(floor(largest), big.mark = "", scientific = FALSE)))
  }
}

# A bandwidth the computation supports: the stable one designs kernels up
# to a standard deviation of 1e7 samples (QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH)
# and refuses wider ones. Above stable_trailing_bandwidth its working storage
# no longer grows with the bandwidth (8 (n + 5) + 3 n values).
stable_max_bandwidth <- 1e7
stable_trailing_bandwidth <- 10000

check_bandwidth <- function(bandwidth, method) {
  if (method == "baseline") {
    check_number(bandwidth, "bandwidth", lower = 0, lower_open = TRUE,
                 what = "NULL (chosen from the data) or a single finite number > 0")
  } else {
    check_number(bandwidth, "bandwidth", lower = 0, what = "a single finite number >= 0")
  }
  if (method != "classic" && bandwidth > stable_max_bandwidth) {
    stop_argument(sprintf(paste("'bandwidth' must be at most %d with method = \"%s\",",
                                "the widest kernel it designs, not %s"),
                          as.integer(stable_max_bandwidth), method, describe_value(bandwidth)))
  }
}

# The two limits of the classic computation. Its kernels come from a table
# that ends at a bandwidth of 283.5: wider bandwidths select the last row
# and only lengthen the run beyond the last sample. And it solves the local
# fits from moments about the fixed abscissae in [-2, 2), so the local
# quadratic loses precision as about 1e-16 times (n / width)^6, the width
# being the kernel's standard deviation in samples (the bandwidth rounded,
# at most 283): 1e-4 at a ratio of 100, 1e-2 at 200.
warn_classic_limits <- function(n, bandwidth, degree) {
  if (bandwidth > 283.5) {
    warning(sprintf(paste("with method = \"classic\" the kernel stops widening at a bandwidth",
                          "of 283.5: a bandwidth of %s gives the kernel of 283 (a standard",
                          "deviation of about 287 samples). Use method = \"stable\" for wider",
                          "kernels."), format(bandwidth)),
            call. = FALSE)
  }
  width <- min(round(bandwidth), 283)
  if (degree != 2 || width < 1) return(invisible())  # width 0: singular, told by code 2
  ratio <- n / width
  if (ratio > 100) {
    warning(sprintf(paste("with degree = 2 and method = \"classic\", a series of %.0f samples",
                          "is long for a bandwidth of %s: the local quadratic loses precision",
                          "(relative error about %.0e). Use method = \"stable\", degree = 1,",
                          "or a bandwidth of at least %.0f (see ?loexp, 'The two",
                          "computations')."),
                    n, format(bandwidth), 1e-16 * ratio^6, ceiling(n / 100)),
            call. = FALSE)
  }
  invisible()
}

# Result codes that give no result: errors. Codes 3 and 4 cannot happen
# once the arguments have been checked.
stop_for_failures <- function(codes) {
  if (any(codes == 5L)) {
    stop("could not obtain working storage for the smoother; ",
         "the series or the bandwidth is too large for the memory available", call. = FALSE)
  }
  failed <- codes[!codes %in% 0:2]
  if (length(failed) > 0L) {
    stop(sprintf(paste("internal error in quarnel: the compiled smoother refused arguments",
                       "that passed the checks (result code %d); please report this"),
                 as.integer(failed[1L])), call. = FALSE)
  }
}

# The status of every series (one per column of `y`), from its result code,
# its data and fit, and, for the stable computation, its convergence record:
#   "converged"  the convergence test was met (code 0);
#   "exact"      the curve passes through the data it weights, to rounding
#                (codes 1 and 2): nothing is left to converge;
#   "singular"   a local fit was singular (code 2);
#   "moving"     max_iter was reached while the fit was still settling;
#   "cycle"      the weights cycle: the relative changes repeat;
#   "unsettled"  the weights were still changing, without a pattern;
#   "max_iter"   max_iter was reached, with no record (classic) or too short
#                a one to tell more.
# Returns the statuses, the iterations completed (NA for classic), the
# cycle periods and the largest and last relative changes (NA where they
# do not apply).
fit_outcomes <- function(y, out, method) {
  p <- NCOL(y)
  status <- character(p)
  period <- iterations <- rep(NA_integer_, p)
  largest <- last <- rep(NA_real_, p)
  for (j in seq_len(p)) {
    code <- out$code[[j]]
    record <- if (is.null(out$convergence)) NULL else out$convergence[, j]
    if (!is.null(record)) iterations[j] <- as.integer(record[1L])
    if (code == 0L) {
      status[j] <- "converged"
    } else if (if (is.null(out$exact)) {
      is_exact_fit(y[, j], out$fitted[, j], out$weights[, j], out$missing[, j])
    } else {
      out$exact[[j]]
    }) {
      status[j] <- "exact"
    } else if (code == 2L) {
      status[j] <- "singular"
    } else if (is.null(record)) {
      status[j] <- "max_iter"
    } else {
      changes <- record[-(1:2)]
      changes <- changes[!is.na(changes)]
      settling <- settling_status(changes)
      status[j] <- settling$status
      period[j] <- settling$period
      if (length(changes) > 0L) {
        largest[j] <- max(abs(changes))
        last[j] <- abs(changes[1L])
      }
    }
  }
  list(status = status, iterations = iterations, period = period, largest = largest,
       last = last, method = method)
}

# Whether the curve passes through the data, to rounding (quarnel::is_exact_fit
# of the compiled code makes the same test in one call): every observed
# residual, or the weighted root mean square of the residuals with the
# final weights, within 1e-10 of the largest value that it concerns. Such a
# fit ends with code 2 (every cut-off 0) or code 1 (the weighted residual
# sum of squares is rounding, whose relative changes never settle).
is_exact_fit <- function(y, fitted, weights, missing_y) {
  level <- 1e-10
  residuals <- y - fitted
  observed <- !missing_y
  if (!all(is.finite(residuals[observed]))) return(FALSE)
  if (max(abs(residuals[observed])) <= level * max(abs(y[observed]))) return(TRUE)
  used <- observed & weights > 0
  if (!any(used)) return(FALSE)
  sqrt(sum(weights[used] * residuals[used]^2) / sum(weights[used])) <=
    level * max(abs(y[used]))
}

# How a fit that reached max_iter was settling, from the signed relative
# changes of the weighted residual sum of squares over its last iterations,
# the last first. When the weights cycle, the fits come back and so do the
# changes, to within the drift of the weights that the biweight moves
# continuously (1e-8 relative and shrinking, as seen): a cycle is a period
# from 2 up to one less than the changes recorded, every change equal to the
# one a period before it within 1e-6 of the largest. A sum that moved the
# same way in every iteration, or changes that only shrank, mean a fit still
# settling; anything else is a fit whose weights still change.
settling_status <- function(changes) {
  count <- length(changes)
  if (count < 4L) return(list(status = "max_iter", period = NA_integer_))
  close <- 1e-6 * max(abs(changes))
  if (any(abs(diff(changes)) > close)) {
    for (period in 2:(count - 1L)) {
      if (all(abs(changes[seq_len(count - period)] - changes[-seq_len(period)]) <= close)) {
        return(list(status = "cycle", period = period))
      }
    }
  }
  if (all(changes > 0) || all(changes < 0) || all(diff(abs(changes)) >= 0)) {
    return(list(status = "moving", period = NA_integer_))
  }
  list(status = "unsettled", period = NA_integer_)
}

# The status of each series from its result code alone, for fits made
# before the status was recorded; named like the codes.
code_status <- function(codes) {
  status <- c("converged", "max_iter", "singular")[codes + 1L]
  names(status) <- names(codes)
  status
}

# What each status means, in the user's words.
status_meaning <- function(status, max_iter) {
  switch(status,
         converged = "converged",
         exact = "exact fit: the curve passes through the samples it weights",
         singular = "stopped at a singular local fit; the result is incomplete",
         moving = sprintf("still converging at max_iter = %d", as.integer(max_iter)),
         cycle = "the weights cycle; more iterations will not help",
         unsettled = sprintf("the weights were still changing at max_iter = %d",
                             as.integer(max_iter)),
         max_iter = sprintf("did not converge within max_iter = %d iterations",
                            as.integer(max_iter)),
         sprintf("status \"%s\"", status))
}

# One warning for all the series whose status calls for one, with a sentence
# per status that names the series. `by` is NULL for a single series, whose
# sentences name none; `names` are the series' names (NULL without).
# `final_weights` (one column per series, or the vector of the single
# series) tell the two kinds of singular fit apart.
report_outcomes <- function(outcome, final_weights, max_iter, tolerance, names, by) {
  parts <- character(0)
  unsettled <- c("moving", "cycle", "unsettled", "max_iter")
  # No count of iterations meets a zero tolerance: one note instead of
  # advice on how to converge.
  if (tolerance == 0 && any(outcome$status %in% unsettled)) {
    parts <- sprintf("tolerance = 0 runs all max_iter = %d iterations.", as.integer(max_iter))
    unsettled <- character(0)
  }
  for (status in c(unsettled, "singular")) {
    members <- which(outcome$status == status)
    if (length(members) == 0L) next
    where <- if (is.null(by)) "" else
      paste0(" for ", describe_columns(members, names, length(outcome$status), by))
    one <- length(members) == 1L
    parts <- c(parts, switch(status,
      moving = sprintf(paste("loexp() was still converging at max_iter = %d iterations%s",
                             "(last relative change %s, tolerance %s): raise 'max_iter'."),
                       as.integer(max_iter), where, size_of(outcome$last[members]),
                       format(tolerance)),
      cycle = sprintf(paste("loexp() did not converge%s: the weights cycle (period %s), so",
                            "more iterations will not help (see ?loexp, 'Convergence')."),
                      where, range_of(outcome$period[members])),
      unsettled = sprintf(paste("loexp() did not converge within max_iter = %d iterations%s:",
                                "the weights were still changing, in no pattern that repeats",
                                "(see ?loexp, 'Convergence')."),
                          as.integer(max_iter), where),
      max_iter = if (outcome$method == "classic") {
        sprintf(paste("loexp() did not converge within max_iter = %d iterations%s;",
                      "method = \"classic\" does not tell whether the weights were still",
                      "settling, method = \"stable\" does."),
                as.integer(max_iter), where)
      } else {
        sprintf(paste("loexp() did not converge within max_iter = %d iterations%s, too few",
                      "to tell how the weights were settling: raise 'max_iter'."),
                as.integer(max_iter), where)
      },
      singular = singular_sentence(where, one, is.null(by) && all(final_weights == 0))))
  }
  if (length(parts) == 0L) return(invisible())
  text <- paste(parts, collapse = " ")
  # One short line: past 300 characters, the counts of each status, and the
  # detail per series in summary().
  if (nchar(text) > 300L) text <- count_outcomes(outcome$status, by)
  warning(text, call. = FALSE)
  invisible()
}

# The sentence for singular fits; `unweighted` when the single series ended
# with every weight 0.
singular_sentence <- function(where, one, unweighted) {
  if (unweighted) {
    sprintf(paste("loexp() stopped at a singular local fit%s: every sample had weight 0 in the",
                  "last iteration (more than half lay exactly on the curve); the fitted values",
                  "are those of the iteration before."), where)
  } else {
    sprintf(paste("loexp() stopped at a singular local fit%s: too few samples with non-zero",
                  "weight around some sample for this degree, %s incomplete; use a larger",
                  "'bandwidth' or a lower 'degree'."), where,
            if (one) "the result is" else "the results are")
  }
}

# The warning of many series in one line: how many ended with each status
# that calls for one.
count_outcomes <- function(status, by) {
  flagged <- c("moving", "cycle", "unsettled", "max_iter", "singular")
  counts <- table(factor(status[status %in% flagged], levels = flagged))
  counts <- counts[counts > 0L]
  unit <- if (is.null(by)) "series" else by
  advice <- if (all(names(counts) %in% c("moving", "max_iter"))) "raise 'max_iter'; " else ""
  sprintf("loexp() did not converge for %d of %d %s (%s): %ssummary() gives each %s and why.",
          sum(counts), length(status), if (is.null(by)) "series" else paste0(by, "s"),
          paste(counts, names(counts), collapse = ", "), advice, unit)
}

# "3e-04", or "up to 3e-04" for several values.
size_of <- function(x) {
  text <- format(max(x), digits = 2L, scientific = TRUE)
  if (length(x) > 1L) paste("up to", text) else text
}

# "4", or "2 to 5".
range_of <- function(x) {
  if (min(x) == max(x)) as.character(x[1L]) else sprintf("%d to %d", min(x), max(x))
}

# "column 2 (of 8)", "columns 2, 5 (of 8)", by name when the columns have
# names; at most three are listed. `by` "row" says "row" instead.
describe_columns <- function(which_columns, column_names, total, by = "column") {
  labels <- if (is.null(column_names)) as.character(which_columns) else
    column_names[which_columns]
  shown <- paste(labels[seq_len(min(length(labels), 3L))], collapse = ", ")
  if (length(labels) > 3L) shown <- sprintf("%s and %d more", shown, length(labels) - 3L)
  sprintf("%s%s %s (of %d)", by, if (length(labels) == 1L) "" else "s", shown,
          as.integer(total))
}

