# The asymmetric local polynomial smoother: argument checks, the call of the
# compiled smoother through .C, and the shape of the result (time series,
# series in columns or in rows). The methods are in loexp-methods.R.

loexp <- function(y, bandwidth, degree = 1, asymmetry = 0.5, robust_constant = 4.685,
                  tolerance = 1e-6, max_iter = 50, weights = NULL,
                  na.action = c("interpolate", "fail"), by = c("column", "row"), cores = 1) {
  call <- match.call()
  y_name <- series_name(substitute(y))
  na.action <- check_choice(na.action, "na.action", c("interpolate", "fail"))
  by_given <- !missing(by)
  by <- check_choice(by, "by", c("column", "row"))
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
    check_series(y, na.action)
  }
  n <- NROW(if (several) y_series else y)
  check_number(bandwidth, "bandwidth", lower = 0, what = "a single finite number >= 0")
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
  check_workspace(n, bandwidth)
  if (several && !by_given) hint_series_in_rows(dim(y_given), bandwidth)
  if (degree == 2) warn_quadratic_precision(n, bandwidth)
  settings <- smoother_settings(bandwidth, degree, asymmetry, robust_constant, tolerance,
                                max_iter)
  if (several) {
    out <- smooth_columns(y_series, weights, settings, as.integer(cores), by)
    report_column_codes(out$code, max_iter, out$weights, colnames(y_series), by)
    if (by == "row") {
      out[c("fitted", "weights", "missing")] <- lapply(out[c("fitted", "weights", "missing")], t)
    }
    y_values <- y_given
  } else {
    missing_y <- is.na(y)
    y_values <- as.double(y)
    check_observed_weights(weights, missing_y, NULL)
    out <- smooth_series(fill_missing(y_values, missing_y),
                         series_point_weights(weights, missing_y), settings)
    report_loexp_code(out$code, max_iter, out$weights)
    out$missing <- missing_y
    if (!is.null(names(y))) {
      names(out$fitted) <- names(out$weights) <- names(y_values) <- names(y)
    }
  }
  if (!is.null(time_base)) {
    out$fitted <- like_time_series(out$fitted, time_base)
    out$weights <- like_time_series(out$weights, time_base)
    y_values <- like_time_series(y_values, time_base)
  }
  structure(list(fitted = out$fitted, weights = out$weights, code = out$code,
                 converged = out$code == 0L, status = code_status(out$code),
                 iterations = rep_like(NA_integer_, out$code), missing = out$missing,
                 na.action = na.action, by = by, bandwidth = as.double(bandwidth),
                 degree = as.integer(degree), asymmetry = as.double(asymmetry),
                 robust_constant = as.double(robust_constant), tolerance = as.double(tolerance),
                 max_iter = as.integer(max_iter), y = y_values, y_name = y_name, call = call),
            class = "loexp")
}

# The name of the series for labels: the expression given as 'y' when it is
# short, otherwise "y".
series_name <- function(expression) {
  text <- paste(deparse(expression, width.cutoff = 60L), collapse = " ")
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
# series of a call.
smoother_settings <- function(bandwidth, degree, asymmetry, robust_constant, tolerance,
                              max_iter) {
  list(int_params = c(0L, 0L, as.integer(degree), as.integer(max_iter)),
       double_params = as.double(c(bandwidth, asymmetry, robust_constant, tolerance)))
}

# Every column of the checked double matrix `y` smoothed on its own, exactly
# as loexp() smooths one vector; `weights` is NULL, one vector for every
# column, or a matrix like `y`. `by` says whether the columns of `y` were the
# user's columns or rows, for the messages. With cores > 1 the columns are shared out
# among forked R processes (parallel::mclapply), which run the same
# computation on the same values and so give the same bits; where R cannot
# fork (Windows) they run one after another. Returns the fitted values and
# final weights as matrices like `y`, the missing samples as a logical
# matrix, and the result codes as an integer vector named like the columns.
smooth_columns <- function(y, weights, settings, cores, by = "column") {
  n <- nrow(y)
  p <- ncol(y)
  missing_y <- is.na(y)
  column_weights <- function(j) {
    if (is.null(weights)) NULL else if (is.matrix(weights)) weights[, j] else weights
  }
  for (j in seq_len(p)) check_observed_weights(column_weights(j), missing_y[, j], j, by)
  smooth_column <- function(j) {
    smooth_series(fill_missing(y[, j], missing_y[, j]),
                  series_point_weights(column_weights(j), missing_y[, j]), settings)
  }
  columns <- seq_len(p)
  results <- if (cores > 1L && p > 1L && .Platform$OS.type != "windows") {
    mclapply(columns, smooth_column, mc.cores = min(cores, p))
  } else {
    lapply(columns, smooth_column)
  }
  lost <- vapply(results, function(r) is.null(r) || inherits(r, "try-error"), logical(1L))
  if (any(lost)) {
    stop(sprintf(paste("the parallel smoothing of %s %d did not return its result (%s);",
                       "run loexp() with cores = 1"), by, which(lost)[1L],
                 if (is.null(results[[which(lost)[1L]]])) "the process ended early" else
                   conditionMessage(attr(results[[which(lost)[1L]]], "condition"))),
         call. = FALSE)
  }
  gather <- function(field) {
    matrix(unlist(lapply(results, `[[`, field), use.names = FALSE), nrow = n, ncol = p,
           dimnames = dimnames(y))
  }
  code <- vapply(results, `[[`, integer(1L), "code")
  names(code) <- colnames(y)
  list(fitted = gather("fitted"), weights = gather("weights"), code = code,
       missing = missing_y)
}

# One call of the compiled smoother on a series of finite values `y` (missing
# samples already filled) with its point weights, a double vector of the same
# length. Returns the fitted values, the final weights and the result code.
#
# `fitted` starts as NA so that samples a singular fit leaves unwritten stay
# recognisable; `weights` starts as the unit weights of the first iteration,
# which is what a singular first iteration leaves (the C code writes neither
# array in that case).
smooth_series <- function(y, point_weights, settings) {
  n <- length(y)
  int_params <- settings$int_params
  int_params[2L] <- as.integer(n)
  out <- .C(C_call_loexp,
            int_params = int_params,
            double_params = settings$double_params,
            y = y,
            point_weights = point_weights,
            fitted = rep(NA_real_, n),
            weights = rep(1, n),
            NAOK = TRUE)
  list(fitted = out$fitted, weights = out$weights, code = out$int_params[1L])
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
  check_observed(y, series_label(NULL))
  if (na.action == "fail") {
    check_no_missing(y, name, hint = "or use na.action = \"interpolate\" to fill them")
  }
  check_no_infinite(y, name)
}

# Several series, one per column (or per row, with by = "row"): a numeric
# matrix, or a data frame of numeric columns, with at least one row and one
# column; every series checked like a single series. A column of a data
# frame that is all NA counts as numeric, so that it is reported as
# unobserved. Returns a plain double matrix with the dimnames of
# as.matrix(y), in the orientation given.
check_series_matrix <- function(y, na.action, by = "column") {
  if (is.data.frame(y)) {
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
    check_observed(series, label)
    if (na.action == "fail") {
      check_no_missing(series, gsub("'", "", label),
                       hint = "or use na.action = \"interpolate\" to fill them")
    }
    check_no_infinite(series, gsub("'", "", label))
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

# At least one sample that is not NA or NaN; `label` names the series.
check_observed <- function(y, label) {
  if (all(is.na(y))) {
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
# row count trunc((n + 3) + 8 * bandwidth) of its moment buffer, and counts it
# in a 32-bit int. The sums are exact in double for every size that passes.
check_workspace <- function(n, bandwidth) {
  limit <- .Machine$integer.max
  if (8 * (n + 3) + 3 * n > limit) {
    stop_argument(sprintf("'y' is too long: %.0f samples, at most %.0f can be smoothed", n,
                          floor((limit - 24) / 11)))
  }
  rows <- trunc((n + 3) + 8 * bandwidth)
  if (8 * rows + 3 * n > limit) {
    largest <- ((limit - 3 * n) / 8 - (n + 3)) / 8
    stop_argument(sprintf(paste("'bandwidth' is too large for a series of %.0f samples:",
                                "the working storage would exceed %.0f values;",
                                "use a bandwidth below about %s"),
                          n, limit, format(floor(largest), big.mark = "", scientific = FALSE)))
  }
}

# The local fits are solved from moments about the fixed abscissae in
# [-2, 2), so the local quadratic loses precision as about 1e-16 times
# (n / width)^6, the width being the kernel's standard deviation in samples
# (the bandwidth rounded, at most 283): 1e-4 at a ratio of 100, 1e-2 at 200.
warn_quadratic_precision <- function(n, bandwidth) {
  width <- min(round(bandwidth), 283)
  if (width < 1) return(invisible())  # every sample alone: singular, reported by code 2
  ratio <- n / width
  if (ratio > 100) {
    warning(sprintf(paste("with degree = 2, a series of %.0f samples is long for a bandwidth of",
                          "%s: the local quadratic loses precision (relative error about %.0e).",
                          "Use degree = 1, or a bandwidth of at least %.0f",
                          "(see ?loexp, 'Precision of the local quadratic')."),
                    n, format(bandwidth), 1e-16 * ratio^6, ceiling(n / 100)),
            call. = FALSE)
  }
  invisible()
}

# The status of each series from its result code alone: "converged",
# "max_iter" (max_iter iterations made) or "singular"; named like the codes.
code_status <- function(codes) {
  status <- c("converged", "max_iter", "singular")[codes + 1L]
  names(status) <- names(codes)
  status
}

# What each result code of the compiled smoother means, in the user's words.
loexp_code_meaning <- function(code, max_iter) {
  switch(as.character(code),
         "0" = "converged",
         "1" = sprintf("did not converge within max_iter = %d iterations", as.integer(max_iter)),
         "2" = "stopped at a singular local fit; the result is incomplete",
         sprintf("unknown result code %d", as.integer(code)))
}

# Warnings for the codes that return a result, errors for those that cannot
# or must not happen once the arguments have been checked.
# `used_weights` are the final weights, which after code 2 are those with
# which the failing iteration filled the moment buffer.
report_loexp_code <- function(code, max_iter, used_weights) {
  if (code == 0L) return(invisible())
  if (code == 1L) {
    warning(sprintf(paste("loexp() did not converge within max_iter = %d iterations;",
                          "the result is that of the last iteration.",
                          "Raise 'max_iter' or 'tolerance'."), as.integer(max_iter)),
            call. = FALSE)
  } else if (code == 2L) {
    text <- paste("loexp() stopped at a singular local fit: around some sample there were too",
                  "few samples with non-zero weight to fit a polynomial of this degree.")
    if (all(used_weights == 0)) {
      text <- paste(text, "Every sample had weight 0 in the last iteration: more than half of",
                    "the samples on or above the curve lay exactly on it (as with a constant",
                    "or straight series, or bandwidth 0), which makes their cut-off 0.",
                    "The fitted values are those of the iteration before.")
    } else {
      text <- paste(text, "The bandwidth is too small for the degree, or too many samples",
                    "near that sample have zero weight. The result is incomplete",
                    "(see ?loexp, section 'Value').",
                    "Use a larger 'bandwidth' or a lower 'degree'.")
    }
    warning(text, call. = FALSE)
  } else if (code == 5L) {
    stop("could not obtain working storage for the smoother; ",
         "the series or the bandwidth is too large for the memory available", call. = FALSE)
  } else {
    stop(sprintf(paste("internal error in quarnel: the compiled smoother refused arguments",
                       "that passed the checks (result code %d); please report this"),
                 as.integer(code)), call. = FALSE)
  }
}

# One warning for all the columns whose result code calls for one, naming
# them, instead of one per column; errors as for a single series.
report_column_codes <- function(codes, max_iter, final_weights, column_names,
                                by = "column") {
  failed <- which(!codes %in% 0:2)
  if (length(failed) > 0L) {
    j <- failed[1L]
    report_loexp_code(codes[[j]], max_iter, final_weights[, j])
  }
  parts <- character(0)
  stalled <- which(codes == 1L)
  if (length(stalled) > 0L) {
    parts <- c(parts, sprintf(paste("loexp() did not converge within max_iter = %d iterations",
                                    "for %s; %s of the last iteration.",
                                    "Raise 'max_iter' or 'tolerance'."),
                              as.integer(max_iter),
                              describe_columns(stalled, column_names, length(codes), by),
                              if (length(stalled) == 1L) "its result is that" else
                                "their results are those"))
  }
  singular <- which(codes == 2L)
  if (length(singular) > 0L) {
    parts <- c(parts, sprintf(paste("loexp() stopped at a singular local fit for %s: around",
                                    "some sample there were too few samples with non-zero",
                                    "weight to fit a polynomial of this degree (a bandwidth",
                                    "too small for the degree, or a series that the curve",
                                    "fits exactly, such as a constant one); %s",
                                    "incomplete (see ?loexp, 'Result codes')."),
                              describe_columns(singular, column_names, length(codes), by),
                              if (length(singular) == 1L) "its result is" else
                                "their results are"))
  }
  if (length(parts) > 0L) warning(paste(parts, collapse = " "), call. = FALSE)
  invisible()
}

# "column 2 (of 8)", "columns 2, 5 (of 8)", by name when the columns have
# names; at most ten are listed. `by` "row" says "row" instead.
describe_columns <- function(which_columns, column_names, total, by = "column") {
  labels <- if (is.null(column_names)) as.character(which_columns) else
    column_names[which_columns]
  shown <- paste(labels[seq_len(min(length(labels), 10L))], collapse = ", ")
  if (length(labels) > 10L) shown <- sprintf("%s and %d more", shown, length(labels) - 10L)
  sprintf("%s%s %s (of %d)", by, if (length(labels) == 1L) "" else "s", shown,
          as.integer(total))
}

