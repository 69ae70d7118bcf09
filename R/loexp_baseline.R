# loexp()'s default computation, method = "baseline": baselines and
# envelopes whose weights never reject the side the curve follows, scaled by
# a noise s.d. estimated once per series, with a bandwidth chosen per series
# when none is given. One compiled call (smooth_fit) does the whole
# computation on every series; R fills the missing samples, makes the call
# and builds the object.

# The arguments are loexp()'s, checked; `y_series` holds one series per
# column, `y_given` the matrix in the user's orientation (NULL for a
# vector), `weights` NULL, a vector or a matrix like `y_series`; `x` NULL
# (the sample index) or the checked axis, in whose units the bandwidth is.
loexp_baseline <- function(y_series, y_given, weights, bandwidth, degree, asymmetry,
                           robust_constant, tolerance, max_iter, threads, progress, several,
                           time_base, na.action, by, y, y_name, call, x = NULL) {
  n <- nrow(y_series)
  p <- ncol(y_series)
  missing_y <- is.na(y_series)
  unit <- if (several) by else NULL
  column_weights <- function(j) {
    if (is.null(weights)) NULL else if (is.matrix(weights)) weights[, j] else weights
  }
  filled <- y_series
  point_weights <- NULL
  if (!is.null(weights) || any(missing_y)) point_weights <- matrix(1, n, p)
  for (j in seq_len(p)) {
    check_observed_weights(column_weights(j), missing_y[, j], if (several) j,
                           if (several) by else "column")
    if (any(missing_y[, j])) filled[, j] <- fill_missing(y_series[, j], missing_y[, j])
    if (!is.null(point_weights)) {
      point_weights[, j] <- series_point_weights(column_weights(j), missing_y[, j])
    }
  }
  storage.mode(filled) <- "double"
  settings <- as.double(c(degree, if (is.null(bandwidth)) NaN else bandwidth, asymmetry,
                          robust_constant, tolerance, max_iter, threads))
  out <- .Call(C_call_smooth_fit, filled, point_weights, settings,
               compiled_progress(progress_shown(progress)), x)
  if (out$code == 6L) signal_interrupt()
  if (out$code == 5L) stop_for_failures(5L)
  if (!is.null(x) && out$code == 3L) {
    stop_argument(paste("the compiled smoother refused this 'x', or the bandwidth on it",
                        "(result code 3)"))
  }
  if (out$code != 0L) {
    stop(sprintf(paste("internal error in quarnel: the compiled smoother refused arguments",
                       "that passed the checks (result code %d); please report this"),
                 as.integer(out$code)), call. = FALSE)
  }
  status <- c("converged", "max_iter", "singular")[out$status + 1L]
  report_baseline(status, out$last_change, max_iter, tolerance, unit, p)
  fitted_values <- out$fitted
  final_weights <- out$weights
  dimnames(fitted_values) <- dimnames(final_weights) <- dimnames(y_series)
  code <- out$status
  iterations <- out$iterations
  chosen <- is.null(bandwidth)
  if (several) {
    y_values <- y_given
    if (by == "row") {
      fitted_values <- t(fitted_values)
      final_weights <- t(final_weights)
      missing_y <- t(missing_y)
    }
    names(code) <- names(status) <- names(iterations) <- names(out$bandwidth) <-
      names(out$noise) <- colnames(y_series)
  } else {
    y_values <- as.double(y)
    fitted_values <- as.vector(fitted_values)
    final_weights <- as.vector(final_weights)
    missing_y <- as.vector(missing_y)
    if (!is.null(names(y))) {
      names(fitted_values) <- names(final_weights) <- names(missing_y) <- names(y_values) <-
        names(y)
    }
  }
  if (!is.null(time_base)) {
    fitted_values <- like_time_series(fitted_values, time_base)
    final_weights <- like_time_series(final_weights, time_base)
    y_values <- like_time_series(y_values, time_base)
  }
  structure(list(fitted = fitted_values, weights = final_weights, code = code,
                 converged = code == 0L, status = status, iterations = iterations,
                 changes = unname(out$last_change), missing = missing_y,
                 na.action = na.action, by = by, method = "baseline",
                 bandwidth = out$bandwidth, bandwidth_chosen = chosen, noise = out$noise,
                 peak_width = if (chosen) unname(out$peak_width), fits = unname(out$fits),
                 degree = as.integer(degree), asymmetry = as.double(asymmetry),
                 robust_constant = as.double(robust_constant), tolerance = as.double(tolerance),
                 max_iter = as.integer(max_iter), y = y_values, y_name = y_name, call = call),
            class = "loexp")
}

# The default robust_constant of method "baseline", in noise s.d.: a lower
# curve cuts the peak side at 2.2, which the baseline benchmark preferred
# to 3 (tuned and default fits, on even and uneven axes). An upper curve
# keeps 3: over sparse narrow peaks it follows the tops at a bandwidth of a
# few samples, where at 2.2 the samples around each top cross the cut back
# and forth and the fits do not settle. The middle curve (asymmetry 0.5)
# weighs both sides by the biweight, where 2.2 would discard the noise's
# own tails, and keeps 3 too.
baseline_constant <- function(asymmetry) if (asymmetry < 0.5) 2.2 else 3

# One warning line (at most 300 characters) for the series that did not
# settle or stopped at a singular fit; the detail per series is in summary().
report_baseline <- function(status, last_change, max_iter, tolerance, unit, total) {
  parts <- character(0)
  where <- function(members) {
    if (is.null(unit)) "" else sprintf(" for %d of %d %ss", length(members), total, unit)
  }
  unsettled <- which(status == "max_iter")
  if (length(unsettled) > 0L) {
    moves <- last_change[unsettled]
    moves <- moves[is.finite(moves)]
    parts <- c(parts, sprintf("loexp() did not settle within max_iter = %d fits%s%s.",
                              as.integer(max_iter), where(unsettled),
                              if (length(moves) == 0L) "" else
                                sprintf(" (last move up to %s noise s.d., tolerance %s)",
                                        format(max(moves), digits = 2L), format(tolerance))))
  }
  singular <- which(status == "singular")
  if (length(singular) > 0L) {
    parts <- c(parts, sprintf(paste("loexp() stopped at a singular local fit%s: too few",
                                    "weighted samples for the degree."), where(singular)))
  }
  if (length(parts) == 0L) return(invisible())
  text <- paste(c(parts, "See summary()."), collapse = " ")
  warning(substr(text, 1L, 300L), call. = FALSE)
  invisible()
}

# "169", or "169 to 192 (chosen per series)"; "(chosen)" when chosen.
bandwidth_text <- function(bandwidth, chosen, digits) {
  values <- unique(as.double(bandwidth))
  text <- if (length(values) == 1L) format(values, digits = digits) else
    sprintf("%s to %s", format(min(values), digits = digits), format(max(values), digits = digits))
  if (isTRUE(chosen)) {
    paste(text, if (length(bandwidth) > 1L) "(chosen per series)" else "(chosen)")
  } else {
    text
  }
}
