# plot() of an "sfit_path" object: the figures of merit of its fits against k.

# Each chosen figure against k, side by side, so that the elbow shows. The
# distances from the hull fall by orders of magnitude, from the spread of
# the data to that of the noise, so they are drawn on a log scale unless
# log_distances is FALSE; values at the level of rounding (at or below
# 1e-12 of the largest, as at k = d + 1, where the hull holds every point)
# have no place on it and are left out. The other figures are drawn from 0.
plot.sfit_path <- function(x, criterion = c("unexplained", "outside"), main = NULL,
                           col = "#0072B2", pch = 19, lwd = 2, log_distances = TRUE, ...) {
  if (!is.character(criterion) || length(criterion) < 1L || anyNA(criterion) ||
      !all(criterion %in% names(path_criterion_labels))) {
    stop_argument(sprintf("'criterion' must hold some of %s, not %s",
                          paste0("\"", names(path_criterion_labels), "\"", collapse = ", "),
                          if (is.character(criterion)) {
                            paste0("\"", criterion, "\"", collapse = ", ")
                          } else describe_value(criterion)))
  }
  check_flag(log_distances, "log_distances")
  criterion <- unique(criterion)
  old <- par(no.readonly = TRUE)[c("mfrow", "mar")]
  on.exit(par(old))
  if (length(criterion) > 1L) par(mfrow = c(1L, length(criterion)))
  # The y-axis title goes beyond the widest tick label, so that it overlaps
  # none whatever the font and par("las"); the left margin grows to hold it.
  margin <- par("mar")
  horizontal <- par("las") %in% c(1L, 2L)
  for (name in criterion) {
    values <- x$criteria[[name]]
    logarithmic <- log_distances && name %in% c("hull_distance", "hull_median", "unexplained")
    shown <- is.finite(values)
    if (logarithmic && any(shown)) shown <- shown & values > 1e-12 * max(values[shown])
    span <- if (!any(shown)) c(0, 1) else if (logarithmic) range(values[shown]) else
      range(0, values[shown])
    ticks <- axisTicks(if (logarithmic) log10(span) else span, log = logarithmic)
    label_lines <- if (horizontal) {
      max(strwidth(format(ticks), units = "inches", cex = par("cex.axis") * par("cex"))) /
        (par("csi") * par("cex"))
    } else 1
    title_line <- par("mgp")[2L] + label_lines + 0.5
    par(mar = c(margin[1L], max(margin[2L], title_line + 1.2), margin[3L:4L]))
    plot(x$k[shown], values[shown], type = "b", col = col, pch = pch, lwd = lwd,
         xlim = range(x$k), ylim = span, xaxt = "n", xlab = "k (vertices)", ylab = "",
         main = if (is.null(main)) path_criterion_labels[[name]] else main,
         log = if (logarithmic) "y" else "", ...)
    title(ylab = if (logarithmic) paste(name, "(log scale)") else name, line = title_line)
    axis(1L, at = x$k)
  }
  invisible(x$criteria)
}
