# How well a simplex fit describes its points, for one fit (summary()) and
# for fits of several numbers of vertices (sfit() with a vector k, class
# "sfit_path"), to help choosing k.

# Figures of merit of one fit, from the coordinates of the points with
# respect to the fitted vertices (not those a fit with a given asymmetry
# returns, which belong to the vertices before the last update), weighted
# by the point weights:
#   hull_distance  the mean squared distance of the points from the affine
#                  hull of the vertices, in squared units of x;
#   hull_median    the median of those squared distances, which a few far
#                  outliers do not move;
#   unexplained    hull_median over the median squared distance of the
#                  points from their mean: the share of the spread that the
#                  hull leaves out, on a scale that depends neither on k nor
#                  on the units of x (NA for points that are all equal);
#   outside        the mean outside amount, minus a point's most negative
#                  coordinate (0 inside the simplex);
#   outside_share  the share of the points outside (a negative coordinate);
#   outside_max    the largest outside amount.
# A point p projects onto the hull at coordinates %*% vertices, also in
# anchor mode, where the vertices are the anchor and unit directions and the
# coordinates 1 and lengths along them. Anchor mode keeps no barycentric
# coordinates, so its outside figures are NA; so are all figures when the
# vertices are not finite.
fit_criteria <- function(fit, coordinates = NULL) {
  empty <- c(hull_distance = NA_real_, hull_median = NA_real_, unexplained = NA_real_,
             outside = NA_real_, outside_share = NA_real_, outside_max = NA_real_)
  if (!all(is.finite(fit$vertices))) return(empty)
  if (is.null(coordinates)) coordinates <- point_coordinates(fit)
  points <- fit$x
  weights <- if (is.null(fit$weights)) rep(1, nrow(points)) else fit$weights
  total <- sum(weights)
  weighted_mean <- function(values) sum(weights * values) / total
  off_hull <- rowSums((points - coordinates %*% fit$vertices)^2)
  center <- colSums(weights * points) / total
  spread <- lower_weighted_median(rowSums(sweep(points, 2L, center)^2), weights)
  criteria <- empty
  criteria[["hull_distance"]] <- weighted_mean(off_hull)
  criteria[["hull_median"]] <- lower_weighted_median(off_hull, weights)
  criteria[["unexplained"]] <- if (spread > 0) criteria[["hull_median"]] / spread else NA_real_
  if (!fit$anchor) {
    outside <- pmax(-row_minima(coordinates), 0)
    criteria[["outside"]] <- weighted_mean(outside)
    criteria[["outside_share"]] <- weighted_mean(outside > 0)
    criteria[["outside_max"]] <- max(outside)
  }
  criteria
}

# The smallest value of every row of a matrix, column by column (apply()
# over the rows costs a call per row).
row_minima <- function(m) {
  smallest <- m[, 1L]
  for (column in seq_len(ncol(m))[-1L]) smallest <- pmin(smallest, m[, column])
  smallest
}

# The smallest value at or below which lies at least half of the total
# weight (for equal weights and an even count, the lower of the two middle
# values). Points of weight 0 do not count.
lower_weighted_median <- function(values, weights) {
  counted <- weights > 0
  values <- values[counted]
  order <- order(values)
  cumulative <- cumsum(weights[counted][order])
  values[order][which(cumulative >= cumulative[length(cumulative)] / 2)[1L]]
}

# The fits for every k (increasing), from checked arguments, each started
# from the data, and the table of their figures of merit.
fit_path <- function(points, k, weights, settings, frame, verbose, call) {
  fits <- path_fits(points, k, weights, settings, frame, verbose, call)
  names(fits) <- as.character(k)
  change <- vapply(fits, function(fit) fit$change, double(1L))
  sfit_warnings(fits, settings)
  criteria <- t(vapply(fits, fit_criteria, double(6L)))
  table <- data.frame(k = k, criteria[, c("hull_distance", "hull_median", "unexplained",
                                          "outside", "outside_share"), drop = FALSE],
                      converged = vapply(fits, function(fit) fit$converged, logical(1L)),
                      change = change, row.names = NULL)
  structure(list(fits = fits, criteria = table, k = k, call = call), class = "sfit_path")
}

print.sfit_path <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Simplex fits for several numbers of vertices (sfit_path)\n")
  if (!is.null(x$call)) cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  first <- x$fits[[1L]]
  n <- nrow(first$x)
  d <- ncol(first$x)
  cat(sprintf("k = %s, fitted to %d point%s in %d dimension%s\n", paste(x$k, collapse = ", "), n,
              if (n == 1L) "" else "s", d, if (d == 1L) "" else "s"))
  # The change of each fit stays in the table but is left out here, which
  # keeps the lines short; `converged` says what it means.
  print(x$criteria[setdiff(names(x$criteria), "change")], digits = digits, row.names = FALSE,
        ...)
  cat(sprintf(paste("Suggested k = %d: the smallest k at which one more vertex reduces the",
                    "share off the hull no more than noise would (see ?sfit_path)\n"),
              path_suggested_k(x)))
  cat(sprintf(paste0("plot() draws the figures against k; $fits[[\"%d\"]] holds the fit with ",
                     "k = %d\n"), x$k[1L], x$k[1L]))
  invisible(x)
}

# The vertices of every fit, named by k.
coef.sfit_path <- function(object, ...) lapply(object$fits, coef)

nobs.sfit_path <- function(object, ...) nobs(object$fits[[1L]])

# The table of figures with what a choice of k also looks at: the largest
# outside amount and the smallest mean coordinate of a vertex (a vertex
# that few points are made of may be fitted to noise or to outliers).
summary.sfit_path <- function(object, ...) {
  summaries <- lapply(object$fits, summary)
  smallest_share <- vapply(summaries, function(s) {
    if (is.null(s$vertex_shares)) NA_real_ else min(s$vertex_shares)
  }, double(1L))
  outside_max <- vapply(summaries, function(s) s$criteria[["outside_max"]], double(1L))
  table <- object$criteria
  table <- cbind(table[c("k", "hull_distance", "hull_median", "unexplained", "outside",
                         "outside_share")],
                 outside_max = unname(outside_max), smallest_share = unname(smallest_share),
                 passes = vapply(object$fits, function(fit) fit$passes, 0L),
                 table[c("converged", "change")])
  row.names(table) <- NULL
  first <- object$fits[[1L]]
  stopped <- object$k[vapply(object$fits, function(fit) fit$status == "unsupported", NA)]
  structure(list(call = object$call, n = nrow(first$x), d = ncol(first$x), nobs = nobs(object),
                 k = object$k, anchor = first$anchor, table = table, stopped = stopped),
            class = "summary.sfit_path")
}

print.summary.sfit_path <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Summary of simplex fits for several numbers of vertices (sfit_path)\n")
  if (!is.null(x$call)) cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("k = %s, fitted to %d point%s in %d dimension%s\n", paste(x$k, collapse = ", "),
              x$n, if (x$n == 1L) "" else "s", x$d, if (x$d == 1L) "" else "s"))
  # Two blocks, which keeps each within a screen's width.
  cat("Distances from the affine hull of the vertices:\n")
  print(x$table[c("k", "hull_distance", "hull_median", "unexplained")], digits = digits,
        row.names = FALSE, ...)
  cat("Points outside the simplex, the smallest vertex share and the status of the fit:\n")
  print(x$table[c("k", "outside", "outside_share", "outside_max", "smallest_share", "passes",
                  "converged", "change")], digits = digits, row.names = FALSE, ...)
  unsettled <- setdiff(x$table$k[!is.na(x$table$converged) & !x$table$converged], x$stopped)
  if (length(x$stopped) > 0L) {
    cat(sprintf("Stopped early for k = %s: one direction of the simplex holds only noise.\n",
                paste(x$stopped, collapse = ", ")))
  }
  if (length(unsettled) > 0L) {
    cat(sprintf("Not settled for k = %s: their figures may lie a little off the curve.\n",
                paste(unsettled, collapse = ", ")))
  }
  if (x$anchor) cat("Anchor mode: the outside figures and vertex shares are not available.\n")
  invisible(x)
}

# Labels of the figures that plot.sfit_path() can draw.
path_criterion_labels <- c(hull_distance = "Mean squared distance from the hull",
                           hull_median = "Median squared distance from the hull",
                           unexplained = "Share of the spread off the hull",
                           outside = "Mean outside amount",
                           outside_share = "Share of the points outside")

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

summary.sfit <- function(object, ...) {
  coordinates <- if (all(is.finite(object$vertices))) point_coordinates(object) else NULL
  criteria <- fit_criteria(object, coordinates)
  shares <- NULL
  if (!is.null(coordinates) && !object$anchor) {
    weights <- if (is.null(object$weights)) rep(1, nrow(object$x)) else object$weights
    shares <- colSums(weights * coordinates) / sum(weights)
  }
  structure(list(call = object$call, n = nrow(object$x), d = ncol(object$x), k = object$k,
                 anchor = object$anchor, converged = object$converged, change = object$change,
                 passes = object$passes, status = object$status,
                 outcome = fit_outcome(object),
                 criteria = criteria, vertex_shares = shares, vertices = object$vertices,
                 excluded = object$excluded),
            class = "summary.sfit")
}

print.summary.sfit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Summary of a simplex fit (sfit)\n")
  if (!is.null(x$call)) cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("%d vert%s fitted to %d point%s in %d dimension%s\n", x$k,
              if (x$k == 1L) "ex" else "ices", x$n, if (x$n == 1L) "" else "s", x$d,
              if (x$d == 1L) "" else "s"))
  cat("Settled: ", x$outcome, "\n", sep = "")
  if (!is.null(x$excluded)) cat(excluded_line(x$excluded, digits), "\n", sep = "")
  figure <- function(value) if (is.na(value)) "NA" else format(value, digits = digits)
  percent <- function(value) if (is.na(value)) "NA" else
    paste0(format(100 * value, digits = digits), " %")
  figures <- x$criteria
  cat("With the coordinates for the fitted vertices:\n")
  cat(sprintf("  mean squared distance from the affine hull: %s (root: %s)\n",
              figure(figures[["hull_distance"]]), figure(sqrt(figures[["hull_distance"]]))))
  cat(sprintf("  median squared distance from the hull:      %s (root: %s)\n",
              figure(figures[["hull_median"]]), figure(sqrt(figures[["hull_median"]]))))
  cat(sprintf("  share of the spread off the hull:           %s\n",
              percent(figures[["unexplained"]])))
  if (x$anchor) {
    cat("  outside amounts: not available in anchor mode\n")
  } else {
    cat(sprintf("  mean outside amount:                        %s (largest %s)\n",
                figure(figures[["outside"]]), figure(figures[["outside_max"]])))
    cat(sprintf("  share of the points outside the simplex:    %s\n",
                percent(figures[["outside_share"]])))
  }
  if (!is.null(x$vertex_shares)) {
    cat("Mean coordinates (the share of each vertex in the points):\n")
    print(x$vertex_shares, digits = digits, ...)
  }
  cat(if (x$anchor) "Anchor and directions:\n" else "Vertices:\n")
  print(x$vertices, digits = digits, ...)
  invisible(x)
}

# The suggested number of vertices of a path: the smallest k at which one
# more vertex reduces the share of the spread off the hull ("unexplained")
# no more than noise alone would, within `factor`. While each vertex adds a
# direction in which the mixtures spread, the share falls far; once the
# hull holds the mixtures, what is left off it is noise in the d - k + 1
# directions off the hull, and one more vertex takes one of them away: for
# isotropic Gaussian noise the median squared distance then falls by
# qchisq(0.5, d - k) / qchisq(0.5, d - k + 1). k is suggested when
# unexplained(k + 1) * factor >= unexplained(k) * that ratio. A k whose
# share is at the level of rounding (1e-12) is suggested at once; the step
# to k = d + 1, whose hull holds every point whatever the data, is not
# used; only steps between consecutive ks of the path count; where no step
# qualifies, the largest k fitted is suggested.
path_suggested_k <- function(path, factor = path_k_factor) {
  k <- path$k
  unexplained <- path$criteria$unexplained
  d <- ncol(path$fits[[1L]]$x)
  for (i in seq_along(k)) {
    if (is.finite(unexplained[i]) && unexplained[i] <= 1e-12) return(k[i])
    following <- i + 1L
    if (following > length(k) || k[following] != k[i] + 1L || k[following] > d) next
    if (!is.finite(unexplained[i]) || !is.finite(unexplained[following])) next
    noise_ratio <- stats::qchisq(0.5, d - k[i]) / stats::qchisq(0.5, d - k[i] + 1)
    if (unexplained[following] * factor >= unexplained[i] * noise_ratio) return(k[i])
  }
  k[length(k)]
}

# The allowance of the suggested k's rule over the fall that noise alone
# gives (chosen and measured in bench/suggested_k.R:
# bench/results/suggested_k.md).
path_k_factor <- 1.25
