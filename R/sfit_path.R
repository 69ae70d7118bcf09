# How well a simplex fit describes its points (the figures of merit of
# summary() and of a path), and the fits of several numbers of vertices
# (sfit() with a vector k, class "sfit_path") with the k they suggest. The
# path's methods are in sfit_path_methods.R, its plot in sfit_path_plot.R.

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

# Labels of the figures that plot.sfit_path() can draw.
path_criterion_labels <- c(hull_distance = "Mean squared distance from the hull",
                           hull_median = "Median squared distance from the hull",
                           unexplained = "Share of the spread off the hull",
                           outside = "Mean outside amount",
                           outside_share = "Share of the points outside")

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
