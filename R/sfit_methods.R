# The methods of the "sfit" class: print, coef, fitted, residuals, nobs,
# predict and summary (with the figures of merit of sfit_path.R). plot() is
# in sfit_plot.R and the tidiers in tidiers.R.

print.sfit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Robust asymmetric simplex fit (sfit)\n")
  if (!is.null(x$call)) cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  n <- nrow(x$x)
  d <- ncol(x$x)
  cat(sprintf("%d vertices fitted to %d point%s in %d dimension%s\n", x$k, n,
              if (n == 1L) "" else "s", d, if (d == 1L) "" else "s"))
  robust <- switch(x$robust, none = "none",
                   huber = sprintf("Huber, constant %s",
                                   format(x$robust_constant, digits = digits)),
                   biweight = sprintf("Tukey biweight, constant %s",
                                      format(x$robust_constant, digits = digits)))
  cat(sprintf("Asymmetry %s, exponent %s, robust weights: %s\n",
              format(x$asymmetry, digits = digits), format(x$exponent, digits = digits), robust))
  # max_iter bounds each fit of the staged fit, not their sum.
  cat(sprintf("Start: %s; at most %d passes%s, tolerance %s\n",
              if (x$start_from_data) "chosen from the data" else "given",
              x$max_iter, if (is.null(x$stage_passes)) "" else " a stage",
              format(x$tolerance, digits = digits)))
  cat("Settled: ", fit_outcome(x, digits), "\n", sep = "")
  if (!is.null(x$excluded)) {
    cat(excluded_line(x$excluded, digits, x$exclusion, x$layer_left_out), "\n", sep = "")
  }
  if (!is.null(x$pure_points)) cat(pure_points_line(x$pure_points), "\n", sep = "")
  if (!is.null(x$prior_weights)) {
    cat("Prior weights:", format(x$prior_weights, digits = digits), "\n")
  }
  if (x$anchor) {
    cat("Anchor mode: V1 is the anchor, the other rows unit directions from it\n")
  }
  cat("Vertices:\n")
  print(x$vertices, digits = digits, ...)
  invisible(x)
}

# The staged fit's excluded points: how many and their share of the points,
# and of them those of a layer along a face that the fit left out
# (`exclusion`, the counts by reason, and `layer_left_out`, the vertex
# opposite that face; either may be NULL, as in fits made before them).
excluded_line <- function(excluded, digits, exclusion = NULL, layer_left_out = NULL) {
  count <- sum(excluded)
  line <- sprintf("Excluded by the staged fit: %d point%s (%s %%) of %d", count,
                  if (count == 1L) "" else "s",
                  format(100 * count / length(excluded), digits = digits), length(excluded))
  layer <- if (is.null(exclusion) || is.na(exclusion["layer"])) 0L else exclusion[["layer"]]
  if (layer > 0L && !is.null(layer_left_out) && !is.na(layer_left_out)) {
    line <- sprintf("%s, %d of them in a layer outside the face opposite V%d", line, layer,
                    layer_left_out)
  }
  line
}

# The staged fit's pure-point stage: the vertices it moved to the mean of
# the points gathered at them.
pure_points_line <- function(pure_points) {
  moved <- pure_points[["vertices"]]
  if (moved == 0L) return("Pure points: no vertex moved to them")
  sprintf("Pure points: %d vert%s moved to the mean of the %d point%s gathered at %s", moved,
          if (moved == 1L) "ex" else "ices", pure_points[["points"]],
          if (pure_points[["points"]] == 1L) "" else "s", if (moved == 1L) "it" else "them")
}

coef.sfit <- function(object, ...) object$vertices

# The points as the fit describes them: their coordinates for the fitted
# vertices times the vertices. With the affine coordinates, each point's
# projection onto the affine hull of the vertices (in anchor mode, the
# anchor plus the lengths times the directions, the same point); with the
# constrained ones, the nearest point of the simplex.
# With na.exclude, both have a row of NA for every row of the data left out.
fitted.sfit <- function(object, type = c("affine", "simplex"), ...) {
  stats::naresid(object$na.action, fitted_points(object, type))
}

fitted_points <- function(object, type) {
  reconstruction <- point_coordinates(object, type = type) %*% object$vertices
  dimnames(reconstruction) <- dimnames(object$x)
  reconstruction
}

residuals.sfit <- function(object, type = c("affine", "simplex"), ...) {
  stats::naresid(object$na.action, object$x - fitted_points(object, type))
}

# The points that take part in the fit: those of positive weight.
nobs.sfit <- function(object, ...) {
  if (is.null(object$weights)) nrow(object$x) else sum(object$weights != 0)
}

# Coordinates of new points with respect to the fitted vertices, in the
# fit's frame. The affine ones from one call of the compiled fit with no
# pass, which returns the coordinates for its start; the constrained ones
# (type "simplex") from the compiled constrained coordinates. In anchor mode the fit holds vertex 1 and unit
# directions; the start is then vertex 1 and the points at unit length
# along each direction (the frame's data span about 2), and the anchor
# post-processing turns the coordinates back into lengths along the
# directions.
predict.sfit <- function(object, newdata, type = c("affine", "simplex"), ...) {
  type <- check_choice(type, "type", c("affine", "simplex"))
  if (type == "simplex" && object$anchor) {
    stop_argument("type = \"simplex\" needs the positions of the vertices, which a fit in ",
                  "anchor mode does not keep (only vertex 1 and the directions from it); use ",
                  "type = \"affine\"")
  }
  points <- if (missing(newdata)) object$x else match_columns(check_points(newdata, "newdata"),
                                                               object$x)
  if (!all(is.finite(object$vertices))) {
    stop("the fitted vertices are not all finite, so coordinates cannot be computed",
         call. = FALSE)
  }
  frame <- object_frame(object)
  vertices <- object$vertices
  if (object$anchor && object$k > 1L) {
    anchor <- (vertices[1L, ] - frame$center) / frame$scale
    vertices <- rbind(anchor, sweep(vertices[-1L, , drop = FALSE], 2L, anchor, "+"))
    start <- as.double(t(vertices))
  } else {
    start <- to_frame(vertices, frame)
  }
  check_fit_size(nrow(points), ncol(points), object$k)
  internal <- unclass(object)
  internal$singular_tolerance <- object$singular_tolerance / frame$scale
  point_array <- to_frame(points, frame)
  coordinates <- if (type == "simplex") {
    nearest_coordinates(point_array, nrow(points), ncol(points), object$k, start,
                        internal$singular_tolerance)
  } else {
    fit <- run_sfit(point_array, nrow(points), ncol(points), NULL, object$k, start, internal,
                    max_iter = 0L)
    coordinates_from_frame(fit$coordinates, frame, object$anchor)
  }
  dimnames(coordinates) <- list(rownames(points), rownames(object$vertices))
  if (missing(newdata)) stats::napredict(object$na.action, coordinates) else coordinates
}

# New points with the fit's columns. When both have column names, by name:
# every column of the fit must be there (further columns are dropped).
# Otherwise by position, and the counts must agree.
match_columns <- function(points, fitted_points) {
  wanted <- colnames(fitted_points)
  given <- colnames(points)
  if (!is.null(wanted) && !is.null(given)) {
    missing_columns <- setdiff(wanted, given)
    if (length(missing_columns) > 0L) {
      shown <- if (length(missing_columns) > 5L) {
        paste0(paste0("'", missing_columns[1:5], "'", collapse = ", "), ", ...")
      } else {
        paste0("'", missing_columns, "'", collapse = ", ")
      }
      stop_argument(sprintf(paste("'newdata' must have the columns of the data of the fit, by",
                                  "name; %d %s missing: %s"), length(missing_columns),
                            if (length(missing_columns) == 1L) "is" else "are", shown))
    }
    return(points[, wanted, drop = FALSE])
  }
  if (ncol(points) != ncol(fitted_points)) {
    stop_argument(sprintf("'newdata' must have the %d columns of the data of the fit, not %d",
                          ncol(fitted_points), ncol(points)))
  }
  points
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
                 excluded = object$excluded, exclusion = object$exclusion,
                 layer_left_out = object$layer_left_out, pure_points = object$pure_points),
            class = "summary.sfit")
}

print.summary.sfit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Summary of a simplex fit (sfit)\n")
  if (!is.null(x$call)) cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("%d vert%s fitted to %d point%s in %d dimension%s\n", x$k,
              if (x$k == 1L) "ex" else "ices", x$n, if (x$n == 1L) "" else "s", x$d,
              if (x$d == 1L) "" else "s"))
  cat("Settled: ", x$outcome, "\n", sep = "")
  if (!is.null(x$excluded)) {
    cat(excluded_line(x$excluded, digits, x$exclusion, x$layer_left_out), "\n", sep = "")
  }
  if (!is.null(x$pure_points)) cat(pure_points_line(x$pure_points), "\n", sep = "")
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
