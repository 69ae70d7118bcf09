# The asymmetric local polynomial smoother: the entry loexp(), the checks of
# its arguments, and the shape of the result (time series, series in
# columns or in rows). The compiled smoother is called from loexp_run.R
# (loexp_baseline.R for the baseline computation) and the outcome of every
# series told by loexp_outcome.R; the methods are in loexp-methods.R, the
# plots in loexp_plot.R, and the formula and zoo methods in loexp_axis.R.

loexp <- function(y, ...) UseMethod("loexp")

loexp.default <- function(y, bandwidth = NULL, degree = 2, asymmetry = 0.5,
                          robust_constant = NULL, tolerance = NULL, max_iter = NULL,
                          weights = NULL, na.action = c("interpolate", "fail"),
                          by = c("column", "row"), method = c("baseline", "stable", "classic"),
                          cores = 1, progress = getOption("quarnel.progress"),
                          threads = default_threads(cores, progress), x = NULL, ...) {
  call <- generic_call(match.call(), exists(".Generic", inherits = FALSE))
  refuse_extra_arguments(...)
  y_name <- series_name(substitute(y))
  x_name <- if (!is.null(x)) series_name(substitute(x))
  na.action <- check_choice(na.action, "na.action", c("interpolate", "fail"))
  by_given <- !missing(by)
  by <- check_choice(by, "by", c("column", "row"))
  method <- check_choice(method, "method", c("baseline", "stable", "classic"))
  # The defaults of each computation: the baseline computation's constant,
  # tolerance (in noise s.d.) and fit limit were chosen on the baseline
  # benchmark and on MALDI-TOF spectra, whose fits settle within 40 to 75.
  # Its constant (set below, once asymmetry is checked) depends on the side.
  constant_given <- !is.null(robust_constant)
  if (!constant_given) robust_constant <- if (method == "baseline") NA_real_ else 4.685
  if (is.null(tolerance)) tolerance <- if (method == "baseline") 0.01 else 1e-6
  if (is.null(max_iter)) max_iter <- if (method == "baseline") 100 else 50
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
    # The stable computation of a double vector without weights scans it in
    # its compiled call, on the way to the missing samples, and the scan's
    # checks follow the call (check_series_scan).
    scan_in_call <- method == "stable" && is.double(y) && is.null(weights)
    check_series(y, na.action, in_call = scan_in_call)
    # The stable computation reads the vector itself; the classic one takes
    # its series as the columns of a matrix.
    y_series <- if (method == "stable") {
      if (is.double(y)) y else as.double(y)
    } else {
      matrix(as.double(y), ncol = 1L)
    }
  }
  n <- NROW(y_series)
  if (!is.null(x)) x <- check_axis(x, n, by, several)
  # The bandwidth in samples, for the checks of the computations that work
  # on samples: on an evenly spaced x, the bandwidth over the spacing.
  samples_bandwidth <- bandwidth
  if (!is.null(x) && !is.null(bandwidth)) {
    check_number(bandwidth, "bandwidth", lower = 0, lower_open = method == "baseline",
                 what = sprintf("a single finite number %s in units of 'x'",
                                if (method == "baseline") "> 0" else ">= 0"))
    spacing <- axis_spacing(x)
    if (method != "baseline" && is.na(spacing)) {
      stop_argument(sprintf(paste("'x' is not evenly spaced, and method = \"%s\" smooths on",
                                  "the sample index: use method = \"baseline\" (the default),",
                                  "which smooths on 'x'"), method))
    }
    samples_bandwidth <- bandwidth / if (is.na(spacing)) mean_spacing(x) else spacing
  }
  if (method == "baseline") {
    if (!is.null(bandwidth) && is.null(x)) check_bandwidth(bandwidth, method)
  } else {
    check_bandwidth(samples_bandwidth, method)
  }
  check_degree(degree)
  check_asymmetry(asymmetry)
  if (!constant_given && method == "baseline") robust_constant <- baseline_constant(asymmetry)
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
  # On an uneven axis the bandwidth in samples is a mean; the compiled
  # computation refuses one beyond its widest kernel itself.
  check_workspace(n, if (is.null(bandwidth)) min(floor(n / 2), stable_trailing_bandwidth) else
    if (is.null(x) || method != "baseline") samples_bandwidth else
      min(samples_bandwidth, stable_max_bandwidth), method)
  if (several && !by_given) hint_series_in_rows(dim(y_given), samples_bandwidth)
  if (method == "baseline") {
    # The baseline computation shares its series among threads of this
    # process; 'cores' asks for that many when 'threads' is left to its
    # default (which is 1 when cores > 1, for the forked computations).
    if (missing(threads) && cores > 1) threads <- as.integer(cores)
    fit <- loexp_baseline(y_series, y_given, weights, bandwidth, degree, asymmetry,
                          robust_constant, tolerance, max_iter, threads, progress, several,
                          time_base, na.action, by, y, y_name, call, x)
    return(with_axis(fit, x, x_name))
  }
  if (method == "classic") warn_classic_limits(n, samples_bandwidth, degree)
  settings <- smoother_settings(samples_bandwidth, degree, asymmetry, robust_constant, tolerance,
                                max_iter, method)
  settings$progress <- progress_shown(progress)
  out <- smooth_columns(y_series, weights, settings, as.integer(cores), if (several) by,
                        threads = as.integer(threads), refuse_missing = na.action == "fail")
  if (!is.null(out$refused_scan)) check_series_scan(y, na.action, out$refused_scan)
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
  fit <- structure(list(fitted = out$fitted, weights = out$weights, code = out$code,
                        converged = out$code == 0L, status = outcome$status,
                        iterations = outcome$iterations, changes = out$changes,
                        missing = out$missing, na.action = na.action, by = by, method = method,
                        bandwidth = as.double(bandwidth), degree = as.integer(degree),
                        asymmetry = as.double(asymmetry),
                        robust_constant = as.double(robust_constant),
                        tolerance = as.double(tolerance), max_iter = as.integer(max_iter),
                        y = y_values, y_name = y_name, call = call),
                   class = "loexp")
  with_axis(fit, x, x_name)
}

# The call as the user made it: match.call() in a method that loexp()
# dispatched to (`dispatched`: the method's frame holds .Generic) names the
# method, but the user called loexp().
generic_call <- function(matched, dispatched) {
  if (dispatched) matched[[1L]] <- quote(loexp)
  matched
}

# Arguments that no method of loexp() takes: refused, as a misspelt name
# would be by a function without '...'.
refuse_extra_arguments <- function(...) {
  extra <- list(...)
  if (length(extra) == 0L) return(invisible())
  labels <- names(extra)
  if (is.null(labels)) labels <- rep("", length(extra))
  first <- if (nzchar(labels[1L])) sprintf("'%s'", labels[1L]) else "an unnamed argument"
  stop_argument(sprintf("unused argument%s in loexp(): %s%s",
                        if (length(extra) == 1L) "" else "s", first,
                        if (length(extra) > 1L) sprintf(" and %d more", length(extra) - 1L)
                        else ""))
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

# "'y'", or "'y[, j]'" for column j of several series ("'y[j, ]'" for row j
# when the series are the rows); `name` instead of "y" for other matrices.
series_label <- function(column, by = "column", name = "y") {
  if (is.null(column)) return(sprintf("'%s'", name))
  sprintf(if (by == "row") "'%s[%d, ]'" else "'%s[, %d]'", name, as.integer(column))
}

# The series: a numeric vector without infinite values and with at least one
# observed value. NA and NaN mark missing samples, which na.action = "fail"
# refuses. With in_call, only its type and length: the compiled call that
# smooths it scans the values and refuses them itself, and
# check_series_scan() then gives the message.
check_series <- function(y, na.action, name = "y", in_call = FALSE) {
  if (is.logical(y) && is.null(dim(y)) && length(y) > 0L) check_observed(y, series_label(NULL))
  check_numeric_vector(y, name)
  if (!in_call) check_series_scan(y, na.action, scan_series(y), name)
}

# The checks of check_series() on the values, from `scan` as scan_series()
# gives it (NULL: R scans).
check_series_scan <- function(y, na.action, scan, name = "y") {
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
