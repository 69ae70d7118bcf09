# The plots of a "loexp" fit: plot(), and lines() and points(), which add a
# fit to a plot, all on the fit's axis.

# The data as points shaded by their final weight (darker: larger weight,
# lightest: weight 0) and the fitted curve as a line, against the fit's
# axis (fit_axis(): 'x', the time of a time series, or the sample index); missing samples, which have no
# point, as ticks along the bottom. For several series, that of one column
# (or row).
plot.loexp <- function(x, xlab = NULL, ylab = NULL, main = "loexp smooth",
                       col = "#D55E00", lwd = 2, pch = 16, cex = 0.6,
                       legend_position = "topleft", column = 1, ...) {
  y <- series_matrix(x, "y")
  if (is.matrix(x$fitted)) {
    unit <- series_unit(x)
    j <- check_column(column, y, unit)
    label <- if (is.null(colnames(y))) sprintf("%s %d", unit, j) else colnames(y)[j]
    if (missing(main)) main <- sprintf("loexp smooth, %s", label)
  } else {
    if (!identical(column, 1) && !identical(column, 1L)) {
      stop_argument(sprintf("'column' must be 1 for a smooth of a single series, not %s",
                            describe_value(column)))
    }
    j <- 1L
    label <- if (is.null(x$y_name)) "y" else x$y_name
  }
  series <- list(y = y[, j], fitted = series_matrix(x, "fitted")[, j],
                 weights = series_matrix(x, "weights")[, j],
                 missing = series_matrix(x, "missing")[, j])
  n <- length(series$y)
  axis <- fit_axis(x)
  at <- axis$x
  if (is.null(xlab)) xlab <- axis$name
  if (is.null(ylab)) ylab <- label
  top <- max(series$weights, na.rm = TRUE)
  relative <- if (is.finite(top) && top > 0) pmax(series$weights, 0) / top else rep(1, n)
  relative[is.na(relative)] <- 0
  plot(at, series$y, col = gray(0.85 - 0.75 * relative), pch = pch, cex = cex, xlab = xlab,
       ylab = ylab, main = main, ...)
  lines(at, series$fitted, col = col, lwd = lwd)
  missing_y <- any(series$missing)
  if (missing_y) rug(at[series$missing], col = gray(0.3), lwd = 1)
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

# The fitted curve of one series added to a plot, on the fit's axis.
lines.loexp <- function(x, column = 1, col = "#D55E00", lwd = 2, ...) {
  j <- check_column(column, series_matrix(x, "y"), series_unit(x))
  graphics::lines(fit_axis(x)$x, series_matrix(x, "fitted")[, j], col = col, lwd = lwd, ...)
  invisible(x)
}

# The data of one series added to a plot, on the fit's axis; missing
# samples have no point. `col` is named so that it is not taken for an
# abbreviation of `column`.
points.loexp <- function(x, column = 1, col = par("col"), pch = 16, cex = 0.6, ...) {
  j <- check_column(column, series_matrix(x, "y"), series_unit(x))
  graphics::points(fit_axis(x)$x, series_matrix(x, "y")[, j], col = col, pch = pch, cex = cex,
                   ...)
  invisible(x)
}
