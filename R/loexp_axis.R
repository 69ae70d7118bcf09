# loexp() on an axis: the checks of 'x' and the entries that take one, the
# formula and zoo methods. predict() at new positions is in
# loexp-methods.R, lines() and points() in loexp_plot.R.

# The axis of the samples: a numeric vector (a Date or POSIXct vector as its
# number of days or seconds), one finite value per sample of each series,
# strictly increasing. `several` and `by` say what a sample of 'y' is, for
# the message. Returns the values as a plain double vector.
check_axis <- function(x, n, by = "column", several = FALSE) {
  if (inherits(x, "Date") || inherits(x, "POSIXct")) x <- as.numeric(x)
  check_numeric_vector(x, "x")
  per <- if (!several) "sample of 'y'" else if (by == "row") "column of 'y'" else "row of 'y'"
  if (length(x) != n) {
    stop_argument(sprintf("'x' must have one value per %s (%d), not %d", per, n, length(x)))
  }
  check_no_missing(x, "x")
  check_no_infinite(x, "x")
  not_rising <- which(!(diff(x) > 0))
  if (length(not_rising) > 0L) {
    i <- not_rising[1L]
    stop_argument(sprintf("'x' must be strictly increasing, but x[%d] = %s is not above x[%d] = %s",
                          i + 1L, format(x[i + 1L], digits = 15L), i,
                          format(x[i], digits = 15L)))
  }
  as.double(x)
}

# The spacing of an evenly spaced axis (every step equal to the first within
# 1e-12 of it), or NA; 1 for a single sample, which has no spacing.
axis_spacing <- function(x) {
  if (length(x) < 2L) return(1)
  step <- x[2L] - x[1L]
  if (all(abs(diff(x) - step) <= 1e-12 * step)) step else NA_real_
}

# The mean spacing: the width of the axis over its steps.
mean_spacing <- function(x) {
  n <- length(x)
  if (n < 2L) 1 else (x[n] - x[1L]) / (n - 1L)
}

# The fit with its axis and the axis' name, when it has one.
with_axis <- function(fit, x, x_name) {
  if (is.null(x)) return(fit)
  fit$x <- x
  fit$x_name <- x_name
  fit
}

# The positions of a fit's samples and the bandwidth of every series in
# their units: 'x', or for a fit without it the time of a time series (the
# bandwidth times its sampling interval) or the sample index.
fit_axis <- function(fit) {
  n <- nrow(series_matrix(fit, "y"))
  p <- ncol(series_matrix(fit, "y"))
  bandwidth <- rep_len(as.double(fit$bandwidth), p)
  if (!is.null(fit$x)) return(list(x = fit$x, bandwidth = bandwidth, name = fit$x_name))
  if (stats::is.ts(fit$y)) {
    return(list(x = as.vector(stats::time(fit$y)), bandwidth = bandwidth * stats::deltat(fit$y),
                name = "Time"))
  }
  list(x = as.double(seq_len(n)), bandwidth = bandwidth, name = "Sample")
}

# The formula method: loexp(y ~ x, data) is loexp(y, x = x) with the
# variables looked up in `data` and then in the formula's environment.
# `. ~ x` takes every other column of `data` as a series.
loexp.formula <- function(y, data = NULL, ...) {
  call <- generic_call(match.call(), exists(".Generic", inherits = FALSE))
  # The formula is shown as it was given, not as 'y = '.
  names(call)[2L] <- ""
  formula <- y
  if (length(formula) != 3L) {
    stop_argument(paste("the formula must name the series and the axis, as in",
                        "loexp(intensity ~ mass, data)"))
  }
  if ("x" %in% names(list(...))) {
    stop_argument("'x' is given by the formula; do not give it as an argument too")
  }
  if (!is.null(data) && !is.data.frame(data) && !is.list(data)) {
    stop_argument(sprintf("'data' must be a data frame or a list, not %s", describe_value(data)))
  }
  lhs <- formula[[2L]]
  rhs <- formula[[3L]]
  if (is.call(rhs) && as.character(rhs[[1L]]) %in% c("+", "*", ":", "|", "-", "/", "^") ||
      identical(rhs, quote(.))) {
    stop_argument(sprintf(paste("the right side of the formula must be the one variable of",
                                "the axis, not %s"), paste(deparse(rhs), collapse = " ")))
  }
  everything <- identical(lhs, quote(.))
  if (everything && !is.data.frame(data)) {
    stop_argument("'. ~ x' takes its series from the columns of 'data', which must be a data frame")
  }
  if (is.data.frame(data)) {
    used <- if (everything) names(data) else intersect(all.vars(formula), names(data))
    for (name in used) {
      column <- data[[name]]
      if (!is.numeric(column) && !(is.logical(column) && all(is.na(column))) &&
          !inherits(column, c("Date", "POSIXct"))) {
        stop_argument(sprintf("column '%s' of 'data' must be numeric, not %s", name,
                              describe_value(column)))
      }
    }
  }
  env <- environment(formula)
  x_value <- eval(rhs, data, env)
  x_name <- paste(deparse(rhs, width.cutoff = 500L), collapse = " ")
  y_value <- if (everything) data[setdiff(names(data), all.vars(rhs))] else eval(lhs, data, env)
  fit <- loexp.default(y_value, ..., x = x_value)
  fit$call <- call
  fit$y_name <- if (everything) "y" else series_name(lhs)
  fit$x_name <- x_name
  fit
}

# A zoo series (xts is one) smoothed on its index: a numeric index as it is,
# a Date or POSIXct index as days or seconds, so that the bandwidth is in
# the index's units. The index must be strictly increasing.
loexp.zoo <- function(y, ...) {
  call <- generic_call(match.call(), exists(".Generic", inherits = FALSE))
  if ("x" %in% names(list(...))) {
    stop_argument("a zoo series is smoothed on its index; do not give 'x' as well")
  }
  index <- zoo::index(y)
  if (inherits(index, "POSIXlt")) index <- as.POSIXct(index)
  x_value <- if (inherits(index, c("Date", "POSIXct"))) as.numeric(index) else {
    if (!is.numeric(index)) {
      stop_argument(sprintf(paste("'y' is a zoo series whose index is %s; loexp() smooths on a",
                                  "numeric, Date or POSIXct index"), class(index)[1L]))
    }
    as.double(unclass(index))
  }
  fit <- loexp.default(zoo::coredata(y), ..., x = x_value)
  fit$call <- call
  fit$y_name <- series_name(substitute(y))
  fit$x_name <- "Index"
  fit
}
