# The methods of the "loexp" class: print, summary, fitted, residuals, nobs,
# coef and predict. plot(), lines() and points() are in loexp_plot.R.

# One field of a fit as a matrix with one column per series, whatever the
# orientation of the data: a single series gives one column, series in rows
# are turned into columns. Time-series attributes are dropped.
series_matrix <- function(x, field) {
  values <- x[[field]]
  if (!is.matrix(values)) return(matrix(as.vector(values), ncol = 1L))
  values <- matrix(as.vector(values), nrow(values), ncol(values), dimnames = dimnames(values))
  if (identical(x$by, "row")) t(values) else values
}

# How the fit calls its series: "column" or "row".
series_unit <- function(x) if (identical(x$by, "row")) "row" else "column"

# " in units of mz" after the bandwidth of a fit on an axis named mz; ""
# for a fit on the sample index.
bandwidth_unit <- function(x_name) {
  if (is.null(x_name)) "" else sprintf(" in units of %s", x_name)
}

# The statuses in the order in which print lists them.
status_order <- c("converged", "exact", "moving", "cycle", "unsettled", "max_iter", "singular")

# A status with its meaning: "cycle (the weights cycle; ...)".
status_label <- function(status, max_iter) {
  meaning <- status_meaning(status, max_iter)
  if (identical(meaning, status)) status else sprintf("%s (%s)", status, meaning)
}

# The status of every series; fits made before the field existed have only
# result codes.
fit_status <- function(x) if (is.null(x$status)) code_status(x$code) else x$status

print.loexp <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Asymmetric local polynomial smooth (loexp)\n")
  if (!is.null(x$call)) cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  several <- is.matrix(x$fitted)
  unit <- series_unit(x)
  n <- nrow(series_matrix(x, "y"))
  series <- if (several) {
    sprintf("%d series%s of ", ncol(series_matrix(x, "y")),
            if (unit == "row") " (one per row)" else "")
  } else {
    ""
  }
  cat(sprintf("%s%d sample%s, bandwidth %s%s, degree %d, asymmetry %s\n", series, n,
              if (n == 1L) "" else "s",
              bandwidth_text(x$bandwidth, x$bandwidth_chosen, digits), bandwidth_unit(x$x_name),
              x$degree, format(x$asymmetry, digits = digits)))
  zero <- sum(x$weights == 0)
  cat(sprintf("Final weights: %d of %d zero\n", zero, length(x$weights)))
  missing_count <- sum(x$missing)
  if (missing_count > 0L) {
    where <- if (several) {
      sprintf(" in %d of %d series", sum(colSums(series_matrix(x, "missing")) > 0),
              ncol(series_matrix(x, "missing")))
    } else {
      ""
    }
    cat(sprintf("Missing: %d sample%s%s, filled by interpolation for the fit\n", missing_count,
                if (missing_count == 1L) "" else "s", where))
  }
  status <- fit_status(x)
  if (!several) {
    after <- if (is.null(x$iterations) || is.na(x$iterations)) "" else
      sprintf(", %d iteration%s", x$iterations, if (x$iterations == 1L) "" else "s")
    cat(sprintf("Result: %s\nStatus: \"%s\" (code %d)%s\n", status_meaning(status, x$max_iter),
                status, x$code, after))
  } else {
    cat(sprintf("Results by %s:\n", unit))
    for (kind in unique(status[order(match(status, status_order))])) {
      members <- which(status == kind)
      count <- if (length(members) == length(status)) sprintf("all %ss", unit) else
        sub(" \\(of [0-9]+\\)$", "",
            describe_columns(members, names(x$code), length(x$code), unit))
      cat(sprintf("  %s: %s\n", status_label(kind, x$max_iter), count))
    }
  }
  invisible(x)
}

# Per series: the status, the iterations made, the residual scale (the root
# of the weighted mean square of the residuals with the final weights, over
# the observed samples with a positive weight) and the share of observed
# samples whose final weight is 0.
summary.loexp <- function(object, ...) {
  y <- series_matrix(object, "y")
  residuals <- y - series_matrix(object, "fitted")
  weights <- series_matrix(object, "weights")
  observed <- !series_matrix(object, "missing")
  scale <- vapply(seq_len(ncol(y)), function(j) {
    used <- observed[, j] & is.finite(residuals[, j]) & weights[, j] > 0
    if (!any(used)) return(NA_real_)
    sqrt(sum(weights[used, j] * residuals[used, j]^2) / sum(weights[used, j]))
  }, numeric(1L))
  zero <- vapply(seq_len(ncol(y)), function(j) mean(weights[observed[, j], j] == 0),
                 numeric(1L))
  iterations <- if (is.null(object$iterations)) rep(NA_integer_, ncol(y)) else
    unname(object$iterations)
  series <- data.frame(status = unname(fit_status(object)), iterations = iterations,
                       residual_scale = scale, zero_weight = zero, observed = colSums(observed),
                       stringsAsFactors = FALSE)
  if (identical(object$method, "baseline")) {
    series$bandwidth <- unname(object$bandwidth)
    series$noise <- unname(object$noise)
    series$last_change <- unname(object$changes)
  }
  row.names(series) <- if (is.matrix(object$fitted)) {
    if (is.null(colnames(y))) seq_len(ncol(y)) else make.unique(colnames(y))
  } else {
    if (is.null(object$y_name)) "y" else object$y_name
  }
  structure(list(call = object$call, several = is.matrix(object$fitted),
                 by = series_unit(object), samples = nrow(y), bandwidth = object$bandwidth,
                 bandwidth_chosen = object$bandwidth_chosen, x_name = object$x_name,
                 degree = object$degree, asymmetry = object$asymmetry, max_iter = object$max_iter,
                 series = series),
            class = "summary.loexp")
}

print.summary.loexp <- function(x, digits = max(3L, getOption("digits") - 3L),
                                max_series = 20L, ...) {
  cat("Asymmetric local polynomial smooth (loexp)\n")
  if (!is.null(x$call)) cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  count <- nrow(x$series)
  cat(sprintf("%s%d samples, bandwidth %s%s, degree %d, asymmetry %s\n",
              if (x$several) {
                sprintf("%d series%s of ", count, if (x$by == "row") " (one per row)" else "")
              } else {
                ""
              },
              x$samples, bandwidth_text(x$bandwidth, x$bandwidth_chosen, digits),
              bandwidth_unit(x$x_name), x$degree, format(x$asymmetry, digits = digits)))
  tally <- table(factor(x$series$status, levels = unique(x$series$status)))
  cat("Status:", paste(sprintf("%s %d", names(tally), as.integer(tally)), collapse = ", "),
      "\n")
  shown <- x$series[seq_len(min(count, max_series)), , drop = FALSE]
  table <- data.frame(status = shown$status,
                      iterations = ifelse(is.na(shown$iterations), "-",
                                          as.character(shown$iterations)),
                      "residual scale" = format(shown$residual_scale, digits = digits),
                      "weight 0" = sprintf("%.1f%%", 100 * shown$zero_weight),
                      check.names = FALSE, row.names = row.names(shown))
  if (!is.null(shown$bandwidth)) {
    table$bandwidth <- format(shown$bandwidth, digits = digits)
    table$noise <- format(shown$noise, digits = digits)
    table$"last move" <- ifelse(is.na(shown$last_change), "-",
                                format(shown$last_change, digits = 2L))
  }
  print(table, right = TRUE)
  if (count > max_series) {
    cat(sprintf("... and %d more series; all are in the component 'series'\n",
                count - max_series))
  }
  invisible(x)
}

# A series of the matrix `y` (one series per column), by number or by name;
# returns its index. `unit` says what the user calls a series.
check_column <- function(column, y, unit = "column") {
  p <- ncol(y)
  if (is.character(column) && length(column) == 1L && !is.na(column) &&
      !is.null(colnames(y)) && column %in% colnames(y)) {
    return(match(column, colnames(y)))
  }
  if (!is.numeric(column) || length(column) != 1L || !is.finite(column) ||
      column != trunc(column) || column < 1 || column > p) {
    stop_argument(sprintf("'column' must be a %s number from 1 to %d%s, not %s", unit, p,
                          if (is.null(colnames(y))) "" else sprintf(" or a %s name", unit),
                          if (is.character(column) && length(column) == 1L)
                            paste0("\"", column, "\"") else describe_value(column)))
  }
  as.integer(column)
}

fitted.loexp <- function(object, ...) object$fitted

# The observations minus the fitted values, with the attributes of the
# fitted values (names, dimensions, time base); the arithmetic of time
# series would rename the columns of several and recompute the time base.
residuals.loexp <- function(object, ...) {
  values <- as.vector(object$y) - as.vector(object$fitted)
  attributes(values) <- attributes(object$fitted)
  values
}

# The observed samples: a count for a single series, one per series
# (named like the series) for several.
nobs.loexp <- function(object, ...) {
  counts <- colSums(!series_matrix(object, "missing"))
  if (!is.matrix(object$fitted)) return(as.integer(counts))
  counts <- as.integer(counts)
  names(counts) <- names(object$code)
  counts
}

# The smooth has no coefficients to return: its local polynomial is fitted
# afresh at every sample. NULL, the default's answer, would read as "none
# estimated", so say what there is instead.
coef.loexp <- function(object, ...) {
  stop("a loexp smooth has no coefficients: a local polynomial is fitted at every sample ",
       "and only its value there is kept; use fitted() for the curve", call. = FALSE)
}

# The curve at new positions of the axis: at every new x inside the range of
# the fit's axis, the local fit there with the fit's final weights and
# bandwidth, computed by one compiled fit per series on the axis with the
# new positions merged in at weight 0 (so that they take no part in any fit);
# NA outside the range and at NA. `newdata` is a vector of positions or a
# data frame with the axis' column; missing, the fitted values.
predict.loexp <- function(object, newdata, ...) {
  if (missing(newdata) || is.null(newdata)) return(object$fitted)
  if (identical(object$method, "classic")) {
    stop_argument(paste("predict() computes the local fits of method = \"baseline\" or",
                        "\"stable\"; this fit was made with method = \"classic\""))
  }
  axis <- fit_axis(object)
  at <- new_positions(newdata, axis$name)
  y <- series_matrix(object, "y")
  weights <- series_matrix(object, "weights")
  missing_y <- series_matrix(object, "missing")
  n <- length(axis$x)
  inside <- !is.na(at) & at >= axis$x[1L] & at <= axis$x[n]
  wanted <- sort(unique(at[inside]))
  added <- wanted[!(wanted %in% axis$x)]
  merged <- c(axis$x, added)
  order_merged <- order(merged)
  x_merged <- merged[order_merged]
  where <- match(at[inside], x_merged)
  out <- matrix(NA_real_, length(at), ncol(y), dimnames = list(NULL, colnames(y)))
  for (j in seq_len(ncol(y))) {
    known <- fill_missing(y[, j], missing_y[, j])
    between <- if (length(added) > 0L) stats::approx(axis$x, known, added)$y else numeric(0)
    y_merged <- c(known, between)[order_merged]
    w_merged <- c(as.double(weights[, j]), rep(0, length(added)))[order_merged]
    if (!any(w_merged > 0)) next
    settings <- as.double(c(object$degree, axis$bandwidth[j], object$asymmetry,
                            object$robust_constant, 0, 1, 1))
    fit <- .Call(C_call_smooth_fit, matrix(y_merged, ncol = 1L), w_merged, settings,
                 compiled_progress(FALSE), x_merged)
    if (fit$code == 6L) signal_interrupt()
    if (fit$code == 5L) stop_for_failures(5L)
    if (fit$code != 0L) {
      stop_argument(sprintf(paste("predict(): the compiled smoother refused the axis with the",
                                  "new positions merged in (result code %d)"), fit$code))
    }
    values <- as.vector(fit$fitted)[where]
    values[!is.finite(values)] <- NA_real_
    out[inside, j] <- values
  }
  if (!is.matrix(object$fitted)) return(as.vector(out))
  if (identical(object$by, "row")) t(out) else out
}

# The new positions of predict(): a vector, or the column `name` of a data
# frame; Date and POSIXct as numbers, as the axis holds them.
new_positions <- function(newdata, name) {
  if (is.data.frame(newdata)) {
    if (!(name %in% names(newdata))) {
      stop_argument(sprintf("'newdata' must have a column '%s' (the axis of the fit)", name))
    }
    newdata <- newdata[[name]]
  }
  if (inherits(newdata, c("Date", "POSIXct"))) newdata <- as.numeric(newdata)
  if (!is.numeric(newdata) || !is.null(dim(newdata))) {
    stop_argument(sprintf(paste("'newdata' must be a numeric vector of positions on the axis,",
                                "or a data frame with a column '%s', not %s"), name,
                          describe_value(newdata)))
  }
  as.double(newdata)
}
