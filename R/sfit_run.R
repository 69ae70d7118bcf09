# The calls of the compiled simplex fit and what they need: the fit's frame,
# one fit of one k from checked arguments (its start, its passes, the
# "sfit" object) and the compiled fit through .Call.
#
# The compiled code stores matrices row by row (element (i, j) of an n x d
# matrix at i * d + j) and R column by column: matrices go in as t(m) and come
# back through matrix(..., byrow = TRUE).

# The compiled fit works on the points moved by `center`, the midpoint of
# each column's range, and divided by `scale`, the power of 2 nearest to
# the largest half-range: one positive factor for every column, so that
# distances keep their proportions. Its convergence test (relative to the
# extent of the points) and the robust scales come from the points, so the
# fit of x + c and of s * x is that of x moved and scaled, to rounding;
# the frame keeps the digits of data far from the origin. Near the midrange the centring subtracts numbers
# within a factor of 2 of each other, which is exact, and a power of 2
# scales without rounding: data that are already centred and scaled by a
# power of 2 lose no bit. The halves keep the arithmetic finite up to the
# largest doubles.
fit_frame <- function(ranges) {
  lows <- ranges[1L, ]
  highs <- ranges[2L, ]
  half_range <- max(highs / 2 - lows / 2)
  list(center = lows / 2 + highs / 2,
       # At most 2^1023: a half range near the largest double would round
       # to 2^1024, which is not a double.
       scale = if (half_range > 0) 2^min(round(log2(half_range)), 1023) else 1)
}

# Positions (rows of a matrix in data units) in the fit's frame, as the
# compiled code's row-major vector: (t(positions) - center) / scale, made
# in one compiled pass that reads the matrix in place.
to_frame <- function(positions, frame) {
  if (!is.double(positions)) storage.mode(positions) <- "double"
  .Call(C_call_point_frame, positions, as.double(frame$center), as.double(frame$scale))
}

# Vertices from the fit's frame back to data units: positions are scaled
# and moved; in anchor mode the rows after the anchor are unit directions,
# which neither changes.
from_frame <- function(vertices, frame, anchor = FALSE) {
  rows <- if (anchor) 1L else seq_len(nrow(vertices))
  vertices[rows, ] <- sweep(vertices[rows, , drop = FALSE] * frame$scale, 2L, frame$center, "+")
  vertices
}

# Coordinates from the fit's frame: barycentric ones have no units; in
# anchor mode the lengths along the directions scale with the data.
coordinates_from_frame <- function(coordinates, frame, anchor) {
  if (anchor && ncol(coordinates) > 1L) coordinates[, -1L] <- coordinates[, -1L] * frame$scale
  coordinates
}

# The frame the fit was made in.
object_frame <- function(object) list(center = object$center, scale = object$scale)

# One fit for one k (a path makes one per k) from checked arguments at a
# given asymmetry: one call of the compiled fit (simplex_fit_single), which
# reads the points in place, frames them, chooses the start when none is
# given and makes every pass, and the "sfit" object, without the warnings
# about its outcome (sfit_warnings() gives them, once for all the fits of a
# path). A start chosen from the data is returned in data units, so that
# the user can see it, and the fit starts from it brought back into the
# frame, as a given start would be: the start that a fit reports, given
# again, gives the same fit bit for bit. `what` names the fit in the
# warning about non-finite results. A NULL frame is the call's own (the
# same, from its pass over the points), as is a singular_tolerance of NA,
# and a value of the points that is not finite is refused by the call,
# which check_finite_matrix() then names.
fit_one_k <- function(points, k, weights, settings, frame, start, prior_vertices,
                      prior_weights, verbose, call, what) {
  compiled <- compiled_settings(settings, k, verbose)
  out <- .Call(C_call_simplex_fit_single, points,
               if (is.null(weights)) NULL else as.double(weights), start,
               if (is.null(prior_vertices)) NULL else as.double(prior_weights), prior_vertices,
               compiled$int, compiled$double,
               compiled_progress(isTRUE(settings$progress)))
  code <- out$status
  if (code == -4L && is.null(frame)) check_finite_matrix(points, "x")
  stop_unless_fitted(code, nrow(points), ncol(points), k, "simplex fit")
  if (is.null(frame)) frame <- list(center = out$center, scale = out$scale)
  if (is.na(settings$singular_tolerance)) settings$singular_tolerance <- out$singular_tolerance
  status <- if (code == 1L) "diverged" else if (out$converged) "converged" else "max_iter"
  # The changes of the last passes, which tell whether a fit that ran out of
  # passes was still settling (settling_advice()): not in anchor mode, whose
  # result holds directions rather than vertices to go on from, and not
  # with tolerance 0, which asks for exactly max_iter passes.
  trend <- if (status == "max_iter" && !settings$anchor && settings$tolerance != 0 &&
                 length(out$last_changes) > 0L) out$last_changes
  vertices <- vertex_matrix(out$vertices, colnames(points))
  coordinates <- out$coordinates
  # Dropped from the list, so that naming them does not copy them.
  out$coordinates <- NULL
  report_non_finite(vertices, coordinates, settings$anchor, what, out$coordinates_finite)
  dimnames(coordinates) <- list(rownames(points), paste0("V", seq_len(k)))
  structure(c(list(vertices = vertices, coordinates = coordinates,
                   start = if (is.null(start)) vertex_matrix(out$start, colnames(points)) else start,
                   start_from_data = is.null(start), k = k,
                   passes = out$passes,
                   converged = if (settings$max_iter == 0L) NA else status == "converged",
                   status = status,
                   change = if (out$passes > 0L) out$change else NA_real_, trend = trend,
                   few_distinct = out$few_distinct,
                   x = points, weights = if (is.null(weights)) NULL else as.double(weights),
                   prior_vertices = prior_vertices,
                   prior_weights = if (is.null(prior_weights)) NULL else as.double(prior_weights)),
              settings[!names(settings) %in% c("progress", "threads")],
              list(center = frame$center, scale = frame$scale, call = call)),
            class = "sfit")
}

# The guard against vertices that run away: a pass may not put a vertex
# farther from the centre of the box that holds the points, the start and
# the priors than this many half-diagonals of the box. A sound fit keeps its
# vertices within a few diameters of the data.
runaway_factor <- 100

# The settings of the compiled fits from a fit's settings, as the glue reads
# them: int {n_vertices, robust_type, anchor_mode, verbose, max_iter,
# has_coordinates, n_threads} and double {exponent, asymmetry (unless
# with_asymmetry is FALSE: the default fit chooses its own),
# robust_constant (-1 without robust weights), tolerance,
# singular_tolerance, runaway_factor}. A fit object given back (predict())
# keeps no thread count: one thread.
compiled_settings <- function(settings, k, verbose, max_iter = settings$max_iter,
                              coordinates = TRUE, with_asymmetry = TRUE) {
  robust_type <- match(settings$robust, c("none", "huber", "biweight")) - 1L
  list(int = c(n_vertices = as.integer(k), robust_type = robust_type,
               anchor_mode = if (settings$anchor) 2L else 0L, verbose = as.integer(verbose),
               max_iter = as.integer(max_iter), has_coordinates = as.integer(coordinates),
               n_threads = if (is.null(settings$threads)) 1L else as.integer(settings$threads)),
       double = as.double(c(exponent = settings$exponent,
                            if (with_asymmetry) c(asymmetry = settings$asymmetry),
                            robust_constant = if (robust_type == 0L) -1 else
                              settings$robust_constant,
                            tolerance = settings$tolerance,
                            singular_tolerance = settings$singular_tolerance,
                            runaway_factor = runaway_factor)))
}

# One call of the compiled fit (simplex_fit, whose test is relative to the
# half diagonal E of the box around the points, so that vertices at the
# frame's centre settle) on points, start and priors already in the fit's
# frame as row-major vectors. Returns the vertices (k x d), the n x k
# coordinates (unless `coordinates` is FALSE) and whether they are all
# finite, the result code (0, or 1 when the vertices ran away), the passes
# kept, whether the last met the test, and its relative change (NA when no
# pass was kept). Stops on the other codes: an interrupt is signalled as
# R's own.
run_sfit <- function(point_array, n, d, weights, k, start, settings, prior_vertices = NULL,
                     prior_weights = NULL, max_iter = settings$max_iter, verbose = FALSE,
                     coordinates = TRUE) {
  compiled <- compiled_settings(settings, k, verbose, max_iter, coordinates)
  # The points and their weights are read in place; the outputs are made
  # once, in the compiled code, as R matrices.
  out <- .Call(C_call_simplex_fit, as.double(point_array),
               if (is.null(weights)) NULL else as.double(weights), as.double(start),
               if (is.null(prior_vertices)) NULL else as.double(prior_weights),
               if (is.null(prior_vertices)) NULL else as.double(prior_vertices),
               c(n_points = as.integer(n), n_dims = as.integer(d), compiled$int), compiled$double,
               compiled_progress(isTRUE(settings$progress)))
  code <- out$status
  # Values that are not finite: sfit() refuses them in 'x', 'weights',
  # 'start' and the priors itself, so only a caller of run_sfit() that
  # skipped those checks sees this.
  if (code == -4L) {
    stop("the compiled simplex fit refused a value that is not finite (NA, NaN or Inf) in the ",
         "points, their weights, the start or the prior vertices", call. = FALSE)
  }
  stop_unless_fitted(code, n, d, k, "simplex fit")
  passes <- out$passes
  list(vertices = out$vertices, coordinates = out$coordinates,
       coordinates_finite = out$coordinates_finite, code = code, passes = passes,
       converged = out$converged, change = if (passes > 0L) out$change else NA_real_)
}

# A k x d vertex matrix with rows named V1..Vk and columns named like those
# of the data.
vertex_matrix <- function(vertices, column_names) {
  dimnames(vertices) <- list(paste0("V", seq_len(nrow(vertices))), column_names)
  vertices
}

# Acts on the status of a compiled simplex fit of n points in d dimensions
# with k vertices: an interrupt (-3) becomes R's own condition
# (signal_interrupt() in loexp_run.R), -2 the error that the storage is too
# large, and any status but 0 (fitted) or 1 (ran away) an error that names
# the compiled `fit` and asks for a report, as sfit()'s checks should have
# prevented it.
stop_unless_fitted <- function(code, n, d, k, fit) {
  if (code == -3L) signal_interrupt()
  if (code == -2L) {
    stop(sprintf(paste("'x' is too large for the simplex fit: its working storage for %.0f",
                       "points, %d dimensions and k = %d exceeds 2^31 - 1 values or the",
                       "memory available"), as.double(n), as.integer(d), as.integer(k)),
         call. = FALSE)
  }
  if (!code %in% c(0L, 1L)) {
    stop(sprintf("the compiled %s refused its arguments (code %d), which the checks of ",
                 fit, code), "sfit() should have prevented: please report this", call. = FALSE)
  }
}

# The default fit (asymmetry NULL) for one k from checked arguments: one
# call of the compiled default fit (simplex_fit_default), which reads the
# points in place and makes every stage, the frame and the exclusions
# itself, and the "sfit" object. The coordinates are those of the final
# vertices. `what` names the fit in the warning about non-finite results.
fit_default_k <- function(points, k, weights, settings, frame, start, prior_vertices,
                          prior_weights, verbose, call, what) {
  compiled <- compiled_settings(settings, k, verbose, with_asymmetry = FALSE)
  out <- .Call(C_call_simplex_fit_default, points,
               if (is.null(weights)) NULL else as.double(weights), start,
               if (is.null(prior_vertices)) NULL else as.double(prior_weights), prior_vertices,
               compiled$int, compiled$double,
               compiled_progress(isTRUE(settings$progress)))
  code <- out$status
  stop_unless_fitted(code, nrow(points), ncol(points), k, "default simplex fit")
  # "unsupported": the fit stopped in its first stage, where the points
  # spread in some direction of the simplex no more than the noise.
  status <- if (code == 1L) "diverged" else if (out$converged) "converged" else
    if (out$unsupported) "unsupported" else "max_iter"
  # The changes of the last passes, which tell whether a fit that ran out of
  # passes was still settling (settling_advice()); as fit_one_k() keeps
  # them: not in anchor mode, not with tolerance 0.
  tail <- utils::tail(out$last_changes, min(8L, settings$max_iter))
  trend <- if (status == "max_iter" && !settings$anchor && settings$tolerance != 0 &&
                 length(tail) > 0L) tail
  vertices <- vertex_matrix(out$vertices, colnames(points))
  coordinates <- out$coordinates
  # Dropped from the list, so that naming them does not copy them.
  out$coordinates <- NULL
  report_non_finite(vertices, coordinates, settings$anchor, what)
  dimnames(coordinates) <- list(rownames(points), paste0("V", seq_len(k)))
  # A biweight fit that did not settle is ended by Huber weights, which the
  # object then names (as the last fit made).
  final <- settings
  final$asymmetry <- out$asymmetry
  if (out$passes_settle > 0L && !settings$anchor) {
    final$robust <- "huber"
    final$robust_constant <- effective_robust_constant("huber", NULL)
  }
  stage_passes <- c(first = out$passes_first, falling = out$passes_falling,
                    rounds = out$passes_rounds, layer = out$passes_layer,
                    settle = out$passes_settle, anchor = out$passes_anchor)
  exclusion <- c(outside = out$excluded_outside, off_hull = out$excluded_off_hull,
                 noise = out$excluded_noise, layer = out$excluded_layer)
  structure(c(list(vertices = vertices, coordinates = coordinates,
                   start = if (is.null(start)) vertex_matrix(out$start, colnames(points)) else start,
                   start_from_data = is.null(start), k = k,
                   passes = out$passes,
                   converged = if (settings$max_iter == 0L) NA else status == "converged",
                   status = status, change = out$change, trend = trend,
                   few_distinct = out$few_distinct,
                   x = points, weights = if (is.null(weights)) NULL else as.double(weights),
                   prior_vertices = prior_vertices,
                   prior_weights = if (is.null(prior_weights)) NULL else as.double(prior_weights),
                   excluded = out$excluded != 0L, exclusion = exclusion,
                   stage_passes = stage_passes, rounds = out$rounds,
                   noise_measured = out$noise_measured,
                   # The vertex opposite the face with a sparse layer in
                   # front of it (see sfit_warnings()), NA without one.
                   layer_face = if (out$layer_face >= 0L) out$layer_face + 1L else NA_integer_,
                   # The vertex opposite the face whose layer the fit left
                   # out (exclusion["layer"] points), NA when it left none.
                   layer_left_out = if (out$layer_left_out >= 0L) out$layer_left_out + 1L else
                     NA_integer_,
                   # The vertices moved to the mean of the pure points
                   # gathered at them, and those points.
                   pure_points = c(vertices = out$pure_vertices, points = out$pure_points)),
              final[!names(final) %in% c("progress", "threads")],
              list(center = frame$center, scale = frame$scale, call = call)),
            class = "sfit")
}
