# The asymmetric local polynomial smoother: argument checks, the call of the
# compiled smoother through .C, and the methods of the "loexp" class.

loexp <- function(y, bandwidth, degree = 1, asymmetry = 0.5, robust_constant = 4.685,
                  tolerance = 1e-6, max_iter = 50, weights = NULL,
                  na.action = c("interpolate", "fail"), cores = 1) {
  call <- match.call()
  na.action <- check_choice(na.action, "na.action", c("interpolate", "fail"))
  several <- is.matrix(y) || is.data.frame(y)
  if (several) y <- check_series_matrix(y, na.action) else check_series(y, na.action)
  n <- NROW(y)
  check_number(bandwidth, "bandwidth", lower = 0, what = "a single finite number >= 0")
  check_degree(degree)
  check_number(asymmetry, "asymmetry", lower = 0, upper = 1,
               what = "a single finite number between 0 and 1")
  check_number(robust_constant, "robust_constant", lower = 0, lower_open = TRUE,
               what = "a single finite number > 0")
  check_number(tolerance, "tolerance", lower = 0, what = "a single finite number >= 0")
  check_whole_number(max_iter, "max_iter", lower = 1, what = "a single whole number >= 1")
  if (!is.null(weights)) {
    if (several) check_series_matrix_weights(weights, dim(y)) else check_point_weights(weights, n)
  }
  check_whole_number(cores, "cores", lower = 1, what = "a single whole number >= 1")
  check_workspace(n, bandwidth)
  if (degree == 2) warn_quadratic_precision(n, bandwidth)
  settings <- smoother_settings(bandwidth, degree, asymmetry, robust_constant, tolerance,
                                max_iter)
  if (several) {
    out <- smooth_columns(y, weights, settings, as.integer(cores))
    report_column_codes(out$code, max_iter, out$weights, colnames(y))
    y_values <- y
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
  structure(list(fitted = out$fitted, weights = out$weights, code = out$code,
                 converged = out$code == 0L, missing = out$missing, na.action = na.action,
                 bandwidth = as.double(bandwidth), degree = as.integer(degree),
                 asymmetry = as.double(asymmetry), robust_constant = as.double(robust_constant),
                 tolerance = as.double(tolerance), max_iter = as.integer(max_iter),
                 y = y_values, call = call),
            class = "loexp")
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
# column, or a matrix like `y`. With cores > 1 the columns are shared out
# among forked R processes (parallel::mclapply), which run the same
# computation on the same values and so give the same bits; where R cannot
# fork (Windows) they run one after another. Returns the fitted values and
# final weights as matrices like `y`, the missing samples as a logical
# matrix, and the result codes as an integer vector named like the columns.
smooth_columns <- function(y, weights, settings, cores) {
  n <- nrow(y)
  p <- ncol(y)
  missing_y <- is.na(y)
  column_weights <- function(j) {
    if (is.null(weights)) NULL else if (is.matrix(weights)) weights[, j] else weights
  }
  for (j in seq_len(p)) check_observed_weights(column_weights(j), missing_y[, j], j)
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
    stop(sprintf(paste("the parallel smoothing of column %d did not return its result (%s);",
                       "run loexp() with cores = 1"), which(lost)[1L],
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
check_observed_weights <- function(weights, missing_y, column) {
  if (is.null(weights) || !any(missing_y)) return(invisible())
  if (all(weights[!missing_y] == 0)) {
    stop_argument(sprintf(paste("'weights' are 0 at every observed sample of %s: after the",
                                "first iteration nothing would be left to fit"),
                          series_label(column)))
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

# "'y'", or "'y[, j]'" for column j of several series.
series_label <- function(column) {
  if (is.null(column)) "'y'" else sprintf("'y[, %d]'", as.integer(column))
}

# The series: a numeric vector without infinite values and with at least one
# observed value. NA and NaN mark missing samples, which na.action = "fail"
# refuses.
check_series <- function(y, na.action, name = "y") {
  check_numeric_vector(y, name)
  check_observed(y, series_label(NULL))
  if (na.action == "fail") {
    check_no_missing(y, name, hint = "or use na.action = \"interpolate\" to fill them")
  }
  check_no_infinite(y, name)
}

# Several series, one per column: a numeric matrix, or a data frame of
# numeric columns, with at least one row and one column; every column
# checked like a single series. Returns a double matrix with the dimnames of
# as.matrix(y).
check_series_matrix <- function(y, na.action) {
  if (is.data.frame(y)) {
    numeric_columns <- vapply(y, is.numeric, logical(1L))
    if (!all(numeric_columns)) {
      first <- which(!numeric_columns)[1L]
      stop_argument(sprintf("all columns of 'y' must be numeric; column %d (%s) is %s", first,
                            names(y)[first], describe_value(y[[first]])))
    }
    y <- as.matrix(y)
  } else if (!is.numeric(y)) {
    stop_argument(sprintf(paste("'y' must be a numeric vector, or a numeric matrix with one",
                                "series per column, not a %s matrix of dimensions %s"),
                          typeof(y), paste(dim(y), collapse = " x ")))
  }
  if (nrow(y) < 1L || ncol(y) < 1L) {
    stop_argument(sprintf("'y' must have at least one row and one column, not %d x %d",
                          nrow(y), ncol(y)))
  }
  for (j in seq_len(ncol(y))) {
    column <- y[, j]
    check_observed(column, series_label(j))
    if (na.action == "fail") {
      check_no_missing(column, sprintf("y[, %d]", j),
                       hint = "or use na.action = \"interpolate\" to fill them")
    }
    check_no_infinite(column, sprintf("y[, %d]", j))
  }
  storage.mode(y) <- "double"
  y
}

# Point weights for several series: one vector for every column, or a
# matrix of the dimensions of 'y' with one column of weights per series.
check_series_matrix_weights <- function(weights, dims) {
  if (!is.matrix(weights)) {
    check_point_weights(weights, dims[1L])
    return(invisible())
  }
  if (!is.numeric(weights) || !identical(dim(weights), dims)) {
    stop_argument(sprintf(paste("'weights' must be a numeric vector of one weight per row of",
                                "'y' (%d), or a numeric matrix of the dimensions of 'y'",
                                "(%d x %d), not %s"), dims[1L], dims[1L], dims[2L],
                          describe_value(weights)))
  }
  for (j in seq_len(dims[2L])) {
    check_point_weights(as.vector(weights[, j]), dims[1L], sprintf("weights[, %d]", j))
  }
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
report_column_codes <- function(codes, max_iter, final_weights, column_names) {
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
                              describe_columns(stalled, column_names, length(codes)),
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
                              describe_columns(singular, column_names, length(codes)),
                              if (length(singular) == 1L) "its result is" else
                                "their results are"))
  }
  if (length(parts) > 0L) warning(paste(parts, collapse = " "), call. = FALSE)
  invisible()
}

# "column 2 (of 8)", "columns 2, 5 (of 8)", by name when the columns have
# names; at most ten are listed.
describe_columns <- function(which_columns, column_names, total) {
  labels <- if (is.null(column_names)) as.character(which_columns) else
    column_names[which_columns]
  shown <- paste(labels[seq_len(min(length(labels), 10L))], collapse = ", ")
  if (length(labels) > 10L) shown <- sprintf("%s and %d more", shown, length(labels) - 10L)
  sprintf("%s %s (of %d)", if (length(labels) == 1L) "column" else "columns", shown,
          as.integer(total))
}

print.loexp <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Asymmetric local polynomial smooth (loexp)\n")
  if (!is.null(x$call)) cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  several <- is.matrix(x$fitted)
  n <- NROW(x$y)
  series <- if (several) sprintf("%d series of ", ncol(x$y)) else ""
  cat(sprintf("%s%d sample%s, bandwidth %s, degree %d, asymmetry %s\n", series, n,
              if (n == 1L) "" else "s", format(x$bandwidth, digits = digits), x$degree,
              format(x$asymmetry, digits = digits)))
  zero <- sum(x$weights == 0)
  cat(sprintf("Final weights: %d of %d zero\n", zero, length(x$weights)))
  missing_count <- sum(x$missing)
  if (missing_count > 0L) {
    where <- if (several) sprintf(" in %d of %d series", sum(colSums(x$missing) > 0),
                                  ncol(x$missing)) else ""
    cat(sprintf("Missing: %d sample%s%s, filled by interpolation for the fit\n", missing_count,
                if (missing_count == 1L) "" else "s", where))
  }
  if (!several) {
    cat(sprintf("Result: %s (code %d)\n", loexp_code_meaning(x$code, x$max_iter), x$code))
  } else {
    cat("Results by column:\n")
    for (code in sort(unique(x$code))) {
      columns <- which(x$code == code)
      count <- if (length(columns) == length(x$code)) "all columns" else
        sub(" \\(of [0-9]+\\)$", "", describe_columns(columns, names(x$code), length(x$code)))
      cat(sprintf("  %s (code %d): %s\n", loexp_code_meaning(code, x$max_iter), code, count))
    }
  }
  invisible(x)
}

# The data as points shaded by their final weight (darker: larger weight,
# lightest: weight 0) and the fitted curve as a line, against the sample
# index; missing samples, which have no point, as ticks along the bottom.
# For several series, those of one column.
plot.loexp <- function(x, xlab = "Sample", ylab = "y", main = "loexp smooth",
                       col = "#D55E00", lwd = 2, pch = 16, cex = 0.6,
                       legend_position = "topleft", column = 1, ...) {
  if (is.matrix(x$fitted)) {
    j <- check_column(column, x$y)
    if (missing(main)) {
      label <- if (is.null(colnames(x$y))) sprintf("column %d", j) else colnames(x$y)[j]
      main <- sprintf("loexp smooth, %s", label)
    }
    series <- list(y = x$y[, j], fitted = x$fitted[, j], weights = x$weights[, j],
                   missing = x$missing[, j])
  } else {
    if (!identical(column, 1) && !identical(column, 1L)) {
      stop_argument(sprintf("'column' must be 1 for a smooth of a single series, not %s",
                            describe_value(column)))
    }
    series <- x
  }
  n <- length(series$y)
  index <- seq_len(n)
  top <- max(series$weights, na.rm = TRUE)
  relative <- if (is.finite(top) && top > 0) pmax(series$weights, 0) / top else rep(1, n)
  relative[is.na(relative)] <- 0
  plot(index, series$y, col = gray(0.85 - 0.75 * relative), pch = pch, cex = cex, xlab = xlab,
       ylab = ylab, main = main, ...)
  lines(index, series$fitted, col = col, lwd = lwd)
  missing_y <- !is.null(series$missing) && any(series$missing)
  if (missing_y) rug(index[series$missing], col = gray(0.3), lwd = 1)
  if (!is.null(legend_position)) {
    legend(legend_position,
           legend = c("data (darker: larger final weight)", "fitted",
                      if (missing_y) "missing (filled for the fit)"),
           col = c(gray(0.1), col, if (missing_y) gray(0.3)),
           pch = c(pch, NA, if (missing_y) 124L), lty = c(NA, 1, if (missing_y) NA),
           lwd = c(NA, lwd, if (missing_y) NA), bty = "n")
  }
  invisible(x)
}

# A column of the series matrix `y`, by number or by name; returns its index.
check_column <- function(column, y) {
  p <- ncol(y)
  if (is.character(column) && length(column) == 1L && !is.na(column) &&
      !is.null(colnames(y)) && column %in% colnames(y)) {
    return(match(column, colnames(y)))
  }
  if (!is.numeric(column) || length(column) != 1L || !is.finite(column) ||
      column != trunc(column) || column < 1 || column > p) {
    stop_argument(sprintf("'column' must be a column number from 1 to %d%s, not %s", p,
                          if (is.null(colnames(y))) "" else " or a column name",
                          if (is.character(column) && length(column) == 1L)
                            paste0("\"", column, "\"") else describe_value(column)))
  }
  as.integer(column)
}

fitted.loexp <- function(object, ...) object$fitted

residuals.loexp <- function(object, ...) object$y - object$fitted
