# The robust asymmetric simplex fit: argument checks, the call of the compiled
# fit through .C, and the methods of the "sfit" class.
#
# The compiled code stores matrices row by row (element (i, j) of an n x d
# matrix at i * d + j) and R column by column: matrices go in as t(m) and come
# back through matrix(..., byrow = TRUE).

sfit <- function(x, k, weights = NULL, exponent = 1, asymmetry = NULL,
                 robust = c("biweight", "huber", "none"), robust_constant = NULL,
                 start = NULL, prior_vertices = NULL, prior_weights = NULL, anchor = FALSE,
                 tolerance = 1e-6, max_iter = 500, singular_tolerance = NULL,
                 verbose = FALSE, progress = getOption("quarnel.progress"),
                 threads = default_threads(), na.action = na.fail) {
  call <- match.call()
  complete <- apply_na_action(x, weights, na.action)
  x <- complete$x
  weights <- complete$weights
  checked <- check_point_matrix(x)
  points <- checked$points
  n <- nrow(points)
  d <- ncol(points)
  if (missing(k)) {
    if (is.null(start)) stop_argument("'k', the number of vertices, is missing")
    k <- NROW(start)
  }
  path <- length(k) > 1L
  if (path) check_single_fit_arguments(k, start, prior_vertices, prior_weights)
  check_vertex_counts(k, d, n, from_data = is.null(start))
  k <- as.integer(k)
  if (!is.null(weights)) check_point_weights(weights, n, per = "row of 'x'")
  check_number(exponent, "exponent", lower = 0, what = "a single finite number >= 0")
  # NULL: the staged fit of sfit_start.R, which chooses the asymmetry.
  if (!is.null(asymmetry)) {
    check_number(asymmetry, "asymmetry", lower = 0, upper = 1,
                 what = "NULL or a single finite number between 0 and 1")
  }
  robust <- check_choice(robust, "robust", c("biweight", "huber", "none"))
  if (!is.null(robust_constant)) {
    check_number(robust_constant, "robust_constant", lower = 0, lower_open = TRUE,
                 what = "NULL or a single finite number > 0")
    if (robust == "none") {
      warning("'robust_constant' is ignored with robust = \"none\"", call. = FALSE)
    }
  }
  if (!is.null(start)) start <- check_vertex_matrix(start, "start", k, d)
  if (is.null(prior_vertices) != is.null(prior_weights)) {
    stop_argument("'prior_vertices' and 'prior_weights' must be given together, ",
                  "or both left NULL")
  }
  if (!is.null(prior_vertices)) {
    prior_vertices <- check_vertex_matrix(prior_vertices, "prior_vertices", k, d)
    check_prior_weights(prior_weights, k)
  }
  check_flag(anchor, "anchor")
  check_number(tolerance, "tolerance", lower = 0, what = "a single finite number >= 0")
  check_whole_number(max_iter, "max_iter", lower = 0, what = "a single whole number >= 0")
  if (is.null(singular_tolerance)) {
    singular_tolerance <- default_singular_tolerance(checked$ranges)
  } else {
    check_number(singular_tolerance, "singular_tolerance", lower = 0,
                 what = "NULL or a single finite number >= 0")
  }
  check_flag(verbose, "verbose")
  check_whole_number(threads, "threads", lower = 1, what = "a single whole number >= 1")
  # A bar and the per-pass lines of verbose would share the console.
  shown <- progress_shown(progress) && !verbose
  # The coordinates grow with k, so the largest k decides.
  check_fit_size(n, d, max(k))

  settings <- list(exponent = as.double(exponent),
                   asymmetry = if (is.null(asymmetry)) NA_real_ else as.double(asymmetry),
                   robust = robust,
                   robust_constant = effective_robust_constant(robust, robust_constant),
                   anchor = anchor, tolerance = as.double(tolerance),
                   max_iter = as.integer(max_iter),
                   singular_tolerance = as.double(singular_tolerance),
                   progress = shown, threads = as.integer(threads))
  frame <- fit_frame(checked$ranges)
  if (path) {
    return(with_na_action(fit_path(points, sort(k), weights, settings, frame, verbose, call),
                          complete$omitted))
  }
  fit_one <- function(start, weights, settings, verbose) {
    fit_simplex(points, k, weights, settings, frame, start, prior_vertices, prior_weights,
                verbose, call, "the fit")
  }
  fit <- if (is.na(settings$asymmetry)) {
    fit_staged(points, k, weights, settings, start, verbose, fit_one)
  } else {
    fit_one(start, weights, settings, verbose)
  }
  sfit_warnings(list(fit), settings)
  with_na_action(fit, complete$omitted)
}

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
       scale = if (half_range > 0) 2^round(log2(half_range)) else 1)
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

# One fit from checked arguments: the "sfit" object, without the warnings
# about its outcome (sfit_warnings() gives them, once for all the fits of a
# path). `what` names the fit in the warning about non-finite results.
fit_simplex <- function(points, k, weights, settings, frame, start, prior_vertices,
                        prior_weights, verbose, call, what) {
  # The compiled code's row-major copy of the points in the fit's frame,
  # made once for every call below, with the start, the priors and the
  # singular tolerance in that frame.
  point_array <- to_frame(points, frame)
  internal <- settings
  internal$singular_tolerance <- settings$singular_tolerance / frame$scale
  internal_priors <- if (is.null(prior_vertices)) NULL else to_frame(prior_vertices, frame)
  # A start from the data is chosen here, by the same compiled selection and
  # shrink that the fit would apply, in the fit's frame, and returned in
  # data units so that the user can see it. The fit starts from that start
  # brought back into the frame, as a given start would be: so the start
  # that a fit reports, given again, gives the same fit bit for bit.
  few_distinct <- FALSE
  start_vertices <- if (is.null(start)) {
    chosen <- select_vertices(nrow(points), ncol(points), k, 0.1, point_array)
    few_distinct <- chosen$few_distinct
    vertex_matrix(from_frame(chosen$vertices, frame), colnames(points))
  } else {
    start
  }
  fit <- run_passes(point_array, nrow(points), ncol(points), weights, k,
                    to_frame(start_vertices, frame), internal, internal_priors, prior_weights,
                    verbose)
  status <- if (fit$code == 1L) "diverged" else if (fit$converged) "converged" else "max_iter"
  trend <- if (status == "max_iter" && length(fit$tail) > 0L) fit$tail
  vertices <- vertex_matrix(from_frame(fit$vertices, frame, settings$anchor), colnames(points))
  coordinates <- coordinates_from_frame(fit$coordinates, frame, settings$anchor)
  # Dropped from the list, so that naming them does not copy them.
  fit$coordinates <- NULL
  # Anchor mode scales the coordinates: their check is made again.
  if (settings$anchor) {
    report_non_finite(vertices, coordinates, settings$anchor, what)
  } else {
    report_non_finite(vertices, coordinates, settings$anchor, what, fit$coordinates_finite)
  }

  dimnames(coordinates) <- list(rownames(points), paste0("V", seq_len(k)))
  structure(c(list(vertices = vertices, coordinates = coordinates,
                   start = start_vertices, start_from_data = is.null(start), k = k,
                   passes = fit$passes,
                   converged = if (settings$max_iter == 0L) NA else status == "converged",
                   status = status, change = fit$change, trend = trend,
                   few_distinct = few_distinct,
                   x = points, weights = if (is.null(weights)) NULL else as.double(weights),
                   prior_vertices = prior_vertices,
                   prior_weights = if (is.null(prior_weights)) NULL else as.double(prior_weights)),
              settings[!names(settings) %in% c("progress", "threads")],
              list(center = frame$center, scale = frame$scale, call = call)),
            class = "sfit")
}

# The passes of one fit, in two parts: all but the last few in one call,
# then, unless the fit has met its test by then, the last few in calls of
# one pass each, whose changes show whether a fit that runs out of passes
# was still settling (see settling_advice()). A pass depends on nothing but
# the vertices it starts from, so this makes the same passes, with the
# same bits, as a single call; the progress lines of the last passes are
# written here, with their numbers in the whole fit. Not in anchor mode,
# whose result holds directions rather than vertices to go on from, and
# not with tolerance 0, which asks for exactly max_iter passes. Returns
# what run_sfit() does, with the passes and the last change of the whole
# fit, and `tail`, the changes of the passes made one at a time.
run_passes <- function(point_array, n, d, weights, k, start, settings, prior_vertices,
                       prior_weights, verbose, last = 8L) {
  max_iter <- settings$max_iter
  one_at_a_time <- if (settings$anchor || settings$tolerance == 0) 0L else min(last, max_iter)
  first <- max_iter - one_at_a_time
  fit <- if (first > 0L || one_at_a_time == 0L) {
    run_sfit(point_array, n, d, weights, k, start, settings, prior_vertices, prior_weights,
             max_iter = first, verbose = verbose)
  } else {
    list(vertices = matrix(start, k, d, byrow = TRUE), code = 0L, passes = 0L,
         converged = FALSE, change = NA_real_)
  }
  fit$tail <- double(0)
  if (fit$converged || fit$code != 0L || one_at_a_time == 0L) return(fit)
  for (pass in seq_len(one_at_a_time)) {
    step <- run_sfit(point_array, n, d, weights, k, as.double(t(fit$vertices)), settings,
                     prior_vertices, prior_weights, max_iter = 1L)
    if (step$code != 0L) {
      # The pass ran away: the vertices before it, and the coordinates for
      # them.
      step$passes <- fit$passes
      step$change <- fit$change
      step$tail <- c(fit$tail, Inf)
      return(step)
    }
    if (verbose) {
      message(sprintf("iter: %3d, |Delta X|_F/(sqrt(k) E) = %g", fit$passes, step$change))
    }
    step$passes <- fit$passes + 1L
    step$tail <- c(fit$tail, step$change)
    fit <- step
    if (fit$converged) break
  }
  fit
}

# The warnings about the outcome of one or several fits (a path: one
# warning per kind, naming the k of the fits concerned): fewer distinct
# points than k, vertices that ran away, and vertices that had not settled
# when the passes ran out. The advice for the last depends on the passes
# that would follow: while the change shrinks steadily, more passes help,
# and the warning says about how many; when it does not, the weights keep
# switching between passes and more passes do not help. With tolerance 0,
# which no pass can meet, one short note instead of advice.
sfit_warnings <- function(fits, settings) {
  k <- vapply(fits, function(fit) fit$k, 0L)
  for_k <- function(which) {
    if (length(fits) > 1L) sprintf(" for k = %s", paste(k[which], collapse = ", ")) else ""
  }
  few <- vapply(fits, function(fit) isTRUE(fit$few_distinct), NA)
  if (any(few)) {
    warning(sprintf(paste("the data hold fewer distinct points than k = %s, so the start chosen",
                          "from them repeats a point and the fit cannot tell apart the",
                          "vertices that start on it"), paste(k[few], collapse = ", ")),
            call. = FALSE)
  }
  diverged <- vapply(fits, function(fit) fit$status == "diverged", NA)
  if (any(diverged)) {
    passes <- vapply(fits[diverged], function(fit) fit$passes, 0L)
    warning(sprintf(paste("the fit diverged%s: pass %s would have moved a vertex farther",
                          "than %s half-diagonals of the box around the data from its centre",
                          "(or to a non-finite value), so it stopped and returns the vertices",
                          "before that pass. More passes do not help; damp the points far",
                          "outside with robust = \"biweight\", or start elsewhere (see",
                          "'Convergence' in ?sfit)"),
                    for_k(diverged), paste(passes + 1L, collapse = ", "),
                    format(runaway_factor)),
            call. = FALSE)
  }
  unsettled <- vapply(fits, function(fit) fit$status == "max_iter" && fit$passes > 0L, NA)
  if (!any(unsettled)) return(invisible())
  if (settings$tolerance == 0) {
    warning(sprintf("tolerance = 0 runs all max_iter = %d passes", settings$max_iter),
            call. = FALSE)
    return(invisible())
  }
  advice <- lapply(fits[unsettled], settling_advice, tolerance = settings$tolerance)
  kinds <- vapply(advice, `[[`, "", "kind")
  changes <- vapply(fits[unsettled], function(fit) fit$change, 0)
  # One warning per kind of advice; for fits that settle slowly, the
  # largest max_iter that one of them needs.
  for (kind in unique(kinds)) {
    same <- kinds == kind
    text <- switch(kind,
                   slow = sprintf(paste("The change still shrinks, by a factor of %s a pass:",
                                        "raise 'max_iter' to about %d."),
                                  format(max(vapply(advice[same], `[[`, 0, "rate")),
                                         digits = 2),
                                  max(vapply(advice[same], `[[`, 0, "needed"))),
                   cycling = paste("The change does not shrink from pass to pass: the weights",
                                   "keep switching, and more passes do not settle them. Raise",
                                   "'tolerance' (see 'Convergence' in ?sfit)."),
                   unknown = paste("With verbose = TRUE every pass prints its change: a larger",
                                   "'max_iter' helps only while it shrinks (see 'Convergence'",
                                   "in ?sfit)."),
                   undefined = paste("The vertices were all at the centre of the data's range,",
                                     "where the relative change is not defined: give a 'start'",
                                     "elsewhere."))
    warning(sprintf(paste("the vertices have not settled within max_iter = %d passes%s: the",
                          "last pass changed them by %s (relative), not less than tolerance",
                          "= %s. %s"),
                    settings$max_iter, for_k(which(unsettled)[same]),
                    paste(format(changes[same], digits = 3), collapse = ", "),
                    format(settings$tolerance), text),
            call. = FALSE)
  }
}

# What to do about a fit that ran out of passes, from the changes of its
# last passes: a list with the kind ("slow", "cycling", "undefined", or
# "unknown" without enough of them), and for "slow" the factor by which the
# change shrank per pass and the max_iter that would settle the fit at that
# rate. A change that shrinks by less than 2 per cent a pass counts as not
# shrinking: it would need thousands more passes, if it settled at all.
# A kept pass has finite vertices inside the guard's ball, so its change is
# not finite only when the vertices it started from were all 0 in the fit's
# frame (at the centre of the data's range): x / 0 or 0 / 0. The trend is
# read from the changes after the last such pass; "undefined" when fewer
# than two are left.
settling_advice <- function(fit, tolerance) {
  changes <- fit$trend
  undefined <- which(!is.finite(changes))
  if (length(undefined) > 0L) {
    changes <- changes[-seq_len(max(undefined))]
    if (length(changes) < 2L) return(list(kind = "undefined"))
  }
  if (length(changes) < 2L) return(list(kind = "unknown"))
  last <- changes[length(changes)]
  rate <- (last / changes[1L])^(1 / (length(changes) - 1L))
  if (is.finite(rate) && rate < 0.98) {
    more <- max(1, ceiling(log(tolerance / last) / log(rate)))
    return(list(kind = "slow", rate = rate, needed = fit$passes + more))
  }
  list(kind = "cycling")
}

# The guard against vertices that run away: a pass may not put a vertex
# farther from the centre of the box that holds the points, the start and
# the priors than this many half-diagonals of the box. A sound fit keeps its
# vertices within a few diameters of the data.
runaway_factor <- 100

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
  robust_type <- match(settings$robust, c("none", "huber", "biweight")) - 1L
  int_settings <- c(n_points = as.integer(n), n_dims = as.integer(d), n_vertices = as.integer(k),
                    robust_type = robust_type, anchor_mode = if (settings$anchor) 2L else 0L,
                    verbose = as.integer(verbose), max_iter = as.integer(max_iter),
                    has_coordinates = as.integer(coordinates),
                    # predict() passes the fit itself, which keeps no thread count.
                    n_threads = if (is.null(settings$threads)) 1L else as.integer(settings$threads))
  double_settings <- c(exponent = settings$exponent, asymmetry = settings$asymmetry,
                       robust_constant = if (robust_type == 0L) -1 else settings$robust_constant,
                       tolerance = settings$tolerance,
                       singular_tolerance = settings$singular_tolerance,
                       runaway_factor = runaway_factor)
  # The points and their weights are read in place; the outputs are made
  # once, in the compiled code, as R matrices.
  out <- .Call(C_call_simplex_fit, as.double(point_array),
               if (is.null(weights)) NULL else as.double(weights), as.double(start),
               if (is.null(prior_vertices)) NULL else as.double(prior_weights),
               if (is.null(prior_vertices)) NULL else as.double(prior_vertices),
               int_settings, as.double(double_settings),
               compiled_progress(isTRUE(settings$progress)))
  code <- out$status
  # An interrupt: R's own condition (signal_interrupt() in loexp.R).
  if (code == -3L) signal_interrupt()
  if (code == -2L) {
    stop(sprintf(paste("'x' is too large for the simplex fit: its working storage for %.0f",
                       "points, %d dimensions and k = %d exceeds 2^31 - 1 values or the",
                       "memory available"), as.double(n), as.integer(d), as.integer(k)),
         call. = FALSE)
  }
  # Values that are not finite: sfit() refuses them in 'x', 'weights',
  # 'start' and the priors itself, so only a caller of run_sfit() that
  # skipped those checks sees this.
  if (code == -4L) {
    stop("the compiled simplex fit refused a value that is not finite (NA, NaN or Inf) in the ",
         "points, their weights, the start or the prior vertices", call. = FALSE)
  }
  if (!code %in% c(0L, 1L)) {
    stop(sprintf("the compiled simplex fit refused its arguments (code %d), which the checks of ",
                 code), "sfit() should have prevented: please report this", call. = FALSE)
  }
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

# The constants the compiled fit selects for a NULL constant: 1.345 for
# Huber, 4.685 for the biweight. NA when no robust weighting is done.
effective_robust_constant <- function(robust, robust_constant) {
  if (robust == "none") return(NA_real_)
  if (!is.null(robust_constant)) return(as.double(robust_constant))
  if (robust == "huber") 1.345 else 4.685
}

# The default threshold below which a diagonal entry of the edges' triangular
# factor counts as zero: 1e-10 of the largest range of a column of the data
# (`ranges`, as column_ranges() gives them), so that it follows the units of
# 'x' (a fixed threshold would treat every edge as degenerate for data
# measured in small units). 0 for constant data.
default_singular_tolerance <- function(ranges) 1e-10 * max(ranges[2L, ] - ranges[1L, ])

# Non-finite vertices or coordinates: possible with finite input only in
# degenerate cases, most often in anchor mode with a vertex on vertex 1.
# `coordinates_finite` may be given when already known (run_sfit() tells).
report_non_finite <- function(vertices, coordinates, anchor, what,
                              coordinates_finite = all(is.finite(coordinates))) {
  bad_vertices <- !all(is.finite(vertices))
  bad_coordinates <- !coordinates_finite
  if (!bad_vertices && !bad_coordinates) return(invisible())
  parts <- c(if (bad_vertices) "vertices", if (bad_coordinates) "coordinates")
  hint <- if (anchor) {
    paste("In anchor mode this happens when a vertex coincides with vertex 1, which leaves",
          "its direction undefined.")
  } else {
    "The start or the data may be degenerate (vertices on top of each other)."
  }
  warning(sprintf("%s gave non-finite %s. %s", what, paste(parts, collapse = " and "), hint),
          call. = FALSE)
}

# Argument checks of the simplex functions. They stop with a message that
# names the argument, like the shared helpers in utils.R.

# The points: a numeric matrix or a data frame of numeric columns, one point
# per row, at least one row and one column, every value finite. Returns a
# list: `points`, a double matrix with the dimnames of 'x', and `ranges`,
# the column ranges (as column_ranges() gives them).
check_point_matrix <- function(x, name = "x") {
  if (is.data.frame(x)) {
    refuse_matrix_columns(x, name)
    numeric_columns <- vapply(x, is.numeric, logical(1L))
    if (!all(numeric_columns)) {
      first <- which(!numeric_columns)[1L]
      stop_argument(sprintf("all columns of '%s' must be numeric; column %d (%s) is %s", name,
                            first, names(x)[first], describe_value(x[[first]])))
    }
    x <- as.matrix(x)
  } else if (!is.matrix(x) || !is.numeric(x)) {
    # A matrix of the wrong type is named by its type, which is what is
    # wrong with it.
    given <- if (is.matrix(x)) {
      sprintf("a %s matrix of dimensions %s", typeof(x), paste(dim(x), collapse = " x "))
    } else {
      describe_value(x)
    }
    stop_argument(sprintf(paste("'%s' must be a numeric matrix or a data frame with one point",
                                "per row, not %s"), name, given))
  }
  if (nrow(x) < 1L || ncol(x) < 1L) {
    stop_argument(sprintf("'%s' must have at least one row and one column, not %d x %d", name,
                          nrow(x), ncol(x)))
  }
  if (!is.double(x)) storage.mode(x) <- "double"
  # The ranges of finite columns are finite, and those of columns with an
  # NA, a NaN or an infinite value are not: one pass over the data for both.
  ranges <- column_ranges(x)
  if (!all(is.finite(ranges))) check_finite_matrix(x, name)
  list(points = x, ranges = ranges)
}

check_points <- function(x, name = "x") check_point_matrix(x, name)$points

# The smallest and the largest value of every column of a double matrix
# (rows 1 and 2), as min() and max() give them, in one compiled pass; NA
# for a column that holds a value that is not finite.
column_ranges <- function(x) .Call(C_call_column_ranges, x)

# No NA, NaN or infinite value; the message gives the first one's row and
# column.
check_finite_matrix <- function(x, name) {
  bad <- !is.finite(x)
  if (!any(bad)) return(invisible())
  where <- which(bad, arr.ind = TRUE)[1L, ]
  value <- x[where[1L], where[2L]]
  kind <- if (is.nan(value)) "NaN" else if (is.na(value)) "NA" else "an infinite value"
  stop_argument(sprintf(paste("'%s' must contain only finite values; %d found that are not",
                              "(the first, %s, in row %d, column %d)"),
                        name, sum(bad), kind, where[1L], where[2L]))
}

# k, the number of vertices: whole, from 1 to d + 1, and at most n when the
# vertices are chosen from the data points.
# `hint` ends the message for too few points: where else vertices can come
# from (sfit() takes them in 'start'; initial_simplex() has nowhere else).
check_vertex_count <- function(k, d, n, from_data,
                               hint = paste("when the starting vertices are chosen from the",
                                            "data; give them in 'start'")) {
  what <- sprintf("a single whole number from 1 to ncol(x) + 1 = %d", d + 1)
  check_whole_number(k, "k", lower = 1, what = what)
  if (k > d + 1) {
    stop_argument(sprintf(paste("'k' must be %s (a simplex in %d dimension%s has at most %d",
                                "vertices), not %s"), what, d, if (d == 1) "" else "s", d + 1,
                          describe_value(k)))
  }
  if (from_data && k > n) {
    stop_argument(sprintf("'k' (%s) must not exceed the number of points, nrow(x) = %d, %s",
                          describe_value(k), n, hint))
  }
}

# Several values of k: a numeric vector of distinct whole numbers, each a
# valid k; a single value is checked by check_vertex_count().
check_vertex_counts <- function(k, d, n, from_data) {
  if (length(k) <= 1L) return(check_vertex_count(k, d, n, from_data))
  what <- sprintf(paste("a single whole number from 1 to ncol(x) + 1 = %d, or a vector of",
                        "such numbers"), d + 1)
  if (!is.numeric(k) || !is.null(dim(k))) {
    stop_argument(sprintf("'k' must be %s, not %s", what, describe_value(k)))
  }
  bad <- which(!is.finite(k) | k != trunc(k) | k < 1 | k > d + 1)
  if (length(bad) > 0L) {
    i <- bad[1L]
    stop_argument(sprintf("'k' must be %s; k[%d] = %s is not%s", what, i, describe_value(k[i]),
                          if (is.finite(k[i]) && k[i] > d + 1) {
                            sprintf(" (a simplex in %d dimension%s has at most %d vertices)", d,
                                    if (d == 1) "" else "s", d + 1)
                          } else ""))
  }
  if (anyDuplicated(k)) {
    stop_argument(sprintf("'k' must not repeat a value; %s appears more than once",
                          describe_value(k[anyDuplicated(k)])))
  }
  if (from_data && max(k) > n) {
    stop_argument(sprintf(paste("'k' (up to %s) must not exceed the number of points,",
                                "nrow(x) = %d, when the starting vertices are chosen from the",
                                "data"), describe_value(max(k)), n))
  }
}

# A start and priors describe the vertices of one fit, so they cannot go
# with several values of k.
check_single_fit_arguments <- function(k, start, prior_vertices, prior_weights) {
  values <- sprintf("'k' has %d values", length(k))
  if (!is.null(start)) {
    stop_argument(sprintf(paste("'start' needs a single 'k': it holds the starting vertices of",
                                "one fit, and %s. Fit each k with its own call instead"), values))
  }
  if (!is.null(prior_vertices) || !is.null(prior_weights)) {
    stop_argument(sprintf(paste("'prior_vertices' and 'prior_weights' need a single 'k': they",
                                "belong to the vertices of one fit, and %s"), values))
  }
}

# A k x d matrix of finite vertices (a data frame of numeric columns is
# accepted too); returned as a double matrix.
check_vertex_matrix <- function(m, name, k, d) {
  if (is.data.frame(m) && all(vapply(m, is.numeric, logical(1L)))) m <- as.matrix(m)
  if (!is.matrix(m) || !is.numeric(m) || nrow(m) != k || ncol(m) != d) {
    stop_argument(sprintf(paste("'%s' must be a numeric matrix of k x ncol(x) = %d x %d",
                                "(one row per vertex), not %s"), name, k, d, describe_value(m)))
  }
  check_finite_matrix(m, name)
  storage.mode(m) <- "double"
  m
}

# Prior weights: one per vertex, >= 0; Inf pins a vertex to its prior.
check_prior_weights <- function(prior_weights, k) {
  check_numeric_vector(prior_weights, "prior_weights", min_length = 0L)
  if (length(prior_weights) != k) {
    stop_argument(sprintf("'prior_weights' must have one element per vertex (k = %d), not %d", k,
                          length(prior_weights)))
  }
  check_no_missing(prior_weights, "prior_weights")
  if (any(prior_weights < 0)) {
    stop_argument(sprintf(paste("'prior_weights' must be >= 0 (Inf allowed); the first negative",
                                "one is at index %d"), which(prior_weights < 0)[1L]))
  }
}

# .C passes every array as a vector indexed by an int: the n x d points
# and, when the call returns them, the n x k coordinates must each hold at
# most 2^31 - 1 values (a longer vector .C refuses after R has built it).
# The working storage is the compiled code's to size and refuse (code -2,
# told by run_sfit()); what R allocates before that refusal, at most n x k
# <= n (d + 1) values, is of the size of the data.
check_fit_size <- function(n, d, k, coordinates = TRUE) {
  limit <- .Machine$integer.max
  if (as.double(n) * d > limit) {
    stop_argument(sprintf(paste("'x' is too large: %.0f x %.0f = %.0f values, at most %.0f",
                                "can be passed to the compiled code"), n, d, as.double(n) * d,
                          limit))
  }
  if (coordinates && as.double(n) * k > limit) {
    stop_argument(sprintf(paste("'x' is too large for k = %d: its %.0f x %d coordinates exceed",
                                "the %.0f values that can be passed to the compiled code"),
                          as.integer(k), n, as.integer(k), limit))
  }
}

# Methods of the "sfit" class.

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
  cat(sprintf("Start: %s; at most %d passes, tolerance %s\n",
              if (x$start_from_data) "chosen from the data" else "given",
              x$max_iter, format(x$tolerance, digits = digits)))
  cat("Settled: ", fit_outcome(x, digits), "\n", sep = "")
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

# How a fit ended, in a few words: settled or not, after how many passes,
# and the last change.
fit_outcome <- function(fit, digits = 3L) {
  if (fit$passes == 0L) return("no pass made")
  passes <- sprintf("%d pass%s", fit$passes, if (fit$passes == 1L) "" else "es")
  change <- format(fit$change, digits = digits)
  switch(fit$status,
         converged = sprintf("yes, after %s (last change %s)", passes, change),
         max_iter = sprintf("no, max_iter = %s passes made (last change %s)", fit$passes, change),
         diverged = sprintf("no, diverged: stopped before pass %d, which ran away", fit$passes + 1L))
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
    simplex_coordinates(point_array, nrow(points), ncol(points), object$k, start,
                        internal$singular_tolerance)
  } else {
    fit <- run_sfit(point_array, nrow(points), ncol(points), NULL, object$k, start, internal,
                    max_iter = 0L)
    coordinates_from_frame(fit$coordinates, frame, object$anchor)
  }
  dimnames(coordinates) <- list(rownames(points), rownames(object$vertices))
  if (missing(newdata)) stats::napredict(object$na.action, coordinates) else coordinates
}

# The fully constrained coordinates of the row-major points for the
# row-major vertices, both in the fit's frame: nonnegative, summing to 1,
# and nearest to each point in the data space (the affine coordinates,
# bit for bit, for points inside the simplex). An n x k matrix.
simplex_coordinates <- function(point_array, n, d, k, vertices, singular_tolerance) {
  out <- .C(C_call_constrained_coordinates,
            int_params = c(status = 0L, n_points = as.integer(n), n_dims = as.integer(d),
                           n_vertices = as.integer(k), n_threads = 1L),
            double_params = as.double(singular_tolerance),
            points = point_array, vertices = as.double(vertices),
            coordinates = double(n * k), NAOK = TRUE)
  code <- out$int_params[["status"]]
  # An interrupt that the compiled poll saw: R's own condition.
  if (code == -3L) signal_interrupt()
  if (code == -2L) {
    stop("could not obtain working storage for the constrained coordinates; ",
         "'newdata' is too large for the memory available", call. = FALSE)
  }
  if (code != 0L) {
    stop(sprintf(paste("the compiled constrained coordinates refused their arguments (code",
                       "%d), which the checks should have prevented: please report this"), code),
         call. = FALSE)
  }
  matrix(out$coordinates, nrow = n, ncol = k, byrow = TRUE)
}

# The frame the fit was made in.
object_frame <- function(object) list(center = object$center, scale = object$scale)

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

# The points and the fitted simplex (solid, all edges) with the starting
# simplex (dashed), in the plane of the first two principal components of
# the data, or of its two columns when it has two. With one column the
# values are drawn against the point index and the vertices as vertical
# lines. In anchor mode the fit has directions rather than vertices: each is
# drawn as a ray from the anchor to the farthest point along it. With
# colour_by = "coordinate" every point takes the colour of the vertex of its
# largest coordinate (for the fitted vertices), and so do the vertices.
# Returns, invisibly, the projection: points p map to
# sweep(p, 2, center) %*% rotation, so that more can be added to the picture.
plot.sfit <- function(x, main = "Simplex fit", col = "#0072B2", start_col = "#D55E00",
                      point_col = gray(0.55), pch = 16, cex = 0.6, lwd = 2,
                      legend_position = "auto", colour_by = c("none", "coordinate"),
                      palette = NULL, type = c("simplex", "vertices"), at = NULL, ...) {
  colour_by <- check_choice(colour_by, "colour_by", c("none", "coordinate"))
  check_legend_position(legend_position)
  type <- check_choice(type, "type", c("simplex", "vertices"))
  if (type == "vertices") {
    return(plot_vertices(x, if (missing(main)) "Fitted vertices" else main,
                         if (missing(col)) palette else col, lwd, legend_position, at, ...))
  }
  groups <- if (colour_by == "coordinate") point_groups(x, palette) else NULL
  if (!is.null(groups)) point_col <- groups$point_colours
  points <- x$x
  d <- ncol(points)
  if (d == 1L) return(invisible(plot_sfit_line(x, main, col, start_col, point_col, pch, cex,
                                               lwd, legend_position, groups, ...)))
  if (d == 2L) {
    center <- c(0, 0)
    rotation <- diag(2)
    labels <- colnames(points)
    if (is.null(labels)) labels <- c("x[, 1]", "x[, 2]")
  } else {
    pca <- prcomp(points, center = TRUE, scale. = FALSE)
    center <- pca$center
    rotation <- pca$rotation[, 1:2, drop = FALSE]
    share <- pca$sdev^2 / sum(pca$sdev^2)
    labels <- sprintf("PC%d (%.0f%% of the variance)", 1:2, 100 * share[1:2])
  }
  project <- function(p) sweep(p, 2L, center) %*% rotation
  data_xy <- project(points)
  start_xy <- project(x$start)
  if (x$anchor) {
    anchor <- x$vertices[1L, , drop = FALSE]
    reach <- if (x$k > 1L) pmax(apply(x$coordinates[, -1L, drop = FALSE], 2L, max, na.rm = TRUE), 0) else 0
    ends <- anchor[rep(1L, x$k), , drop = FALSE]
    if (x$k > 1L) ends[-1L, ] <- ends[-1L, ] + reach * x$vertices[-1L, , drop = FALSE]
    fit_xy <- project(ends)
  } else {
    fit_xy <- project(x$vertices)
  }
  usable <- all(is.finite(fit_xy))
  span <- rbind(data_xy, start_xy, if (usable) fit_xy)
  fitted_label <- if (x$anchor) "fitted anchor and directions" else "fitted simplex"
  draw_legend <- function(position, ncol = 1L, plot = TRUE) {
    sfit_legend(position, fitted_label, col, start_col, point_col, pch, lwd, groups,
                ncol = ncol, plot = plot)
  }
  label_text <- if (usable && !x$anchor) rownames(x$vertices) else NULL
  label_pos <- if (is.null(label_text)) NULL else outward_position(fit_xy)
  layout <- plot_layout(range(span[, 1L]), range(span[, 2L]), asp = 1,
                        marks = if (usable) fit_xy, labels = label_text,
                        label_pos = label_pos, label_offset = 1.2, points = data_xy,
                        segments = if (usable) rbind(simplex_edges(start_xy),
                                                     simplex_edges(fit_xy, star = x$anchor))
                        else simplex_edges(start_xy),
                        legend = if (identical(legend_position, "auto")) draw_legend)
  plot(data_xy, xlim = layout$xlim, ylim = layout$ylim, col = point_col, pch = pch, cex = cex,
       xlab = labels[1L], ylab = labels[2L], main = main, asp = 1, ...)
  draw_simplex(start_xy, start_col, lty = 2, lwd = lwd)
  if (usable) {
    if (x$anchor) {
      others <- seq_len(x$k)[-1L]
      arrows(fit_xy[1L, 1L], fit_xy[1L, 2L], fit_xy[others, 1L], fit_xy[others, 2L], col = col,
             lwd = lwd, length = 0.1)
      points(fit_xy[1L, 1L], fit_xy[1L, 2L], pch = 19, col = col, cex = 1.4)
    } else {
      vertex_col <- if (is.null(groups)) col else groups$palette
      draw_simplex(fit_xy, col, lty = 1, lwd = lwd)
      points(fit_xy, pch = 19, col = vertex_col, cex = 1.4)
      text(fit_xy, labels = label_text, pos = label_pos, offset = 1.2, col = vertex_col,
           font = 2)
    }
  }
  drawn <- if (identical(legend_position, "auto")) {
    draw_legend(layout$legend, ncol = layout$ncol)
  } else if (!is.null(legend_position)) {
    draw_legend(legend_position)
  }
  invisible(list(center = center, rotation = rotation, legend = drawn))
}

# legend_position: NULL, "auto", or what legend() takes as its x: one of
# its keywords or a pair of coordinates.
check_legend_position <- function(position) {
  keywords <- c("auto", "bottomright", "bottom", "bottomleft", "left", "topleft", "top",
                "topright", "right", "center")
  if (is.null(position) || (is.character(position) && length(position) == 1L &&
                            position %in% keywords) ||
      (is.numeric(position) && length(position) %in% 1:2 && all(is.finite(position)))) {
    return(invisible())
  }
  stop_argument(sprintf(paste("'legend_position' must be NULL, \"auto\", one of legend()'s",
                              "keywords such as \"topright\", or coordinates, not %s"),
                        if (is.character(position) && length(position) == 1L) {
                          paste0("\"", position, "\"")
                        } else describe_value(position)))
}

# Plot limits that keep every mark (vertex) and its label inside the plot
# region, and the place of the legend. The sizes of labels and legend are
# in inches and the limits in user units, so they are measured on the
# plot's own region: a first plot.new() with plot.window() for the trial
# limits, which the plot proper then reuses (par(new = TRUE)), so that one
# page or panel is used. Labels sit as text() puts them with `pos` and
# `offset` (in character widths).
#
# `legend` is NULL, or a function of a legend() position, `ncol` and `plot`
# that returns legend()'s value. The legend goes to the first of the
# corners topright, topleft, bottomright and bottomleft where it covers no
# mark, no label, no line in `vertical` and no segment in `segments` (rows
# x0, y0, x1, y1), and the fewest points. When there is none, the limits
# grow upwards to leave an empty band at the top, where the legend lies in
# as many columns as fit. Returns xlim, ylim, the legend's position and
# ncol (NULL without a legend).
plot_layout <- function(xlim, ylim, asp = NA, marks = NULL, labels = NULL, label_pos = NULL,
                        label_offset = 0.5, points = NULL, segments = NULL, legend = NULL,
                        vertical = NULL) {
  plot.new()
  par(new = TRUE)
  set_window <- function() plot.window(xlim, ylim, asp = asp)
  set_window()
  label_boxes <- function() {
    if (is.null(labels)) return(NULL)
    width <- strwidth(labels, font = 2)
    height <- strheight(labels, font = 2)
    # The offset is in character widths, in both directions.
    gap_x <- label_offset * par("cxy")[1L]
    gap_y <- gap_x * diff(par("usr")[3:4]) / diff(par("usr")[1:2]) *
      par("pin")[1L] / par("pin")[2L]
    cx <- marks[, 1L] + ifelse(label_pos == 2L, -gap_x - width / 2,
                               ifelse(label_pos == 4L, gap_x + width / 2, 0))
    cy <- marks[, 2L] + ifelse(label_pos == 1L, -gap_y - height / 2,
                               ifelse(label_pos == 3L, gap_y + height / 2, 0))
    # A little room around the text, whose glyphs reach beyond the height
    # of a capital.
    cbind(left = cx - 0.6 * width, right = cx + 0.6 * width, bottom = cy - 0.8 * height,
          top = cy + 0.8 * height)
  }
  # Grow the limits until the labels fit; the units change with the limits,
  # so a few rounds.
  for (round in 1:4) {
    boxes <- label_boxes()
    if (is.null(boxes)) break
    grown_x <- range(xlim, boxes[, c("left", "right")])
    grown_y <- range(ylim, boxes[, c("bottom", "top")])
    if (all(grown_x == xlim) && all(grown_y == ylim)) break
    xlim <- grown_x
    ylim <- grown_y
    set_window()
  }
  if (is.null(legend)) return(list(xlim = xlim, ylim = ylim, legend = NULL, ncol = 1L))
  mark_radius <- 0.7 * par("cxy")
  along <- seq(0, 1, length.out = 101L)
  covers <- function(rect) {
    left <- rect$left
    right <- rect$left + rect$w
    top <- rect$top
    bottom <- rect$top - rect$h
    within <- function(px, py, dx = 0, dy = 0) {
      px > left - dx & px < right + dx & py > bottom - dy & py < top + dy
    }
    hit_mark <- !is.null(marks) && any(within(marks[, 1L], marks[, 2L], mark_radius[1L],
                                              mark_radius[2L]))
    boxes <- label_boxes()
    hit_label <- !is.null(boxes) && any(boxes[, "left"] < right & boxes[, "right"] > left &
                                          boxes[, "bottom"] < top & boxes[, "top"] > bottom)
    hit_line <- !is.null(vertical) && any(vertical > left & vertical < right)
    hit_segment <- !is.null(segments) && nrow(segments) > 0L &&
      any(within(outer(segments[, 1L], 1 - along) + outer(segments[, 3L], along),
                 outer(segments[, 2L], 1 - along) + outer(segments[, 4L], along)))
    inside <- if (is.null(points)) 0 else sum(within(points[, 1L], points[, 2L]))
    list(free = !hit_mark && !hit_label && !hit_line && !hit_segment, points = inside)
  }
  corners <- c("topright", "topleft", "bottomright", "bottomleft")
  tried <- lapply(corners, function(corner) covers(legend(corner, plot = FALSE)$rect))
  free <- vapply(tried, `[[`, NA, "free")
  if (any(free)) {
    crowding <- vapply(tried, `[[`, 0, "points")
    crowding[!free] <- Inf
    return(list(xlim = xlim, ylim = ylim, legend = corners[which.min(crowding)], ncol = 1L))
  }
  # A band at the top, as high as the legend and a little more, with the
  # legend in as many columns as the width takes (with a fixed aspect ratio
  # the width can grow with the height, so a few rounds).
  content_top <- ylim[2L]
  entries <- length(legend("top", plot = FALSE)$text$x)
  columns <- entries
  for (round in 1:4) {
    while (columns > 1L &&
           legend("top", ncol = columns, plot = FALSE)$rect$w > 0.96 * diff(par("usr")[1:2])) {
      columns <- columns - 1L
    }
    rect <- legend("top", ncol = columns, plot = FALSE)$rect
    needed <- content_top + 1.05 * rect$h + mark_radius[2L]
    if (ylim[2L] >= needed) break
    ylim[2L] <- needed
    set_window()
  }
  list(xlim = xlim, ylim = ylim, legend = "top", ncol = columns)
}

# The colour of every point by the vertex of its largest coordinate with
# respect to the fitted vertices (ties to the first), from a palette of one
# colour per vertex. Anchor mode keeps no barycentric coordinates to compare.
point_groups <- function(x, palette) {
  if (x$anchor) {
    stop_argument("colour_by = \"coordinate\" needs barycentric coordinates, which a fit in ",
                  "anchor mode does not keep; use colour_by = \"none\"")
  }
  if (!all(is.finite(x$vertices))) {
    stop_argument("colour_by = \"coordinate\" needs finite fitted vertices")
  }
  if (is.null(palette)) {
    palette <- if (x$k == 1L) "#0072B2" else hcl.colors(x$k, "Dark 3")
  } else if (!is.character(palette) || length(palette) != x$k || anyNA(palette)) {
    stop_argument(sprintf("'palette' must be NULL or %d colours, one per vertex, not %s", x$k,
                          describe_value(palette)))
  }
  largest <- max.col(point_coordinates(x), ties.method = "first")
  list(palette = palette, largest = largest, point_colours = palette[largest],
       names = rownames(x$vertices))
}

# The legend of plot.sfit(): the points (or one entry per vertex colour),
# the fit and the start.
sfit_legend <- function(position, fitted_label, col, start_col, point_col, pch, lwd, groups,
                        fitted_pch = 19, ncol = 1L, plot = TRUE) {
  if (is.null(groups)) {
    point_labels <- "points"
    point_colours <- point_col[1L]
  } else {
    point_labels <- sprintf("largest coordinate: %s", groups$names)
    point_colours <- groups$palette
  }
  m <- length(point_labels)
  legend(position, legend = c(point_labels, fitted_label, "start"),
         col = c(point_colours, col, start_col), pch = c(rep(pch, m), fitted_pch, NA),
         lty = c(rep(NA, m), 1, 2), lwd = c(rep(NA, m), lwd, lwd), bty = "n", ncol = ncol,
         plot = plot)
}

# The segments that draw_simplex() draws (or, with `star`, those from the
# first vertex to the others, the arrows of anchor mode), one row x0, y0,
# x1, y1 each.
simplex_edges <- function(xy, star = FALSE) {
  k <- nrow(xy)
  if (k == 1L) return(matrix(numeric(0), 0L, 4L))
  pairs <- if (star) cbind(1L, seq_len(k)[-1L]) else which(upper.tri(diag(k)), arr.ind = TRUE)
  cbind(xy[pairs[, 1L], 1L], xy[pairs[, 1L], 2L], xy[pairs[, 2L], 1L], xy[pairs[, 2L], 2L])
}

# Every edge between the k projected vertices (all pairs, so that a simplex
# of 4 or more vertices shows its inner edges too).
draw_simplex <- function(xy, col, lty, lwd) {
  k <- nrow(xy)
  if (k == 1L) {
    points(xy, pch = 4, col = col, cex = 1.4, lwd = lwd)
    return(invisible())
  }
  pairs <- which(upper.tri(diag(k)), arr.ind = TRUE)
  segments(xy[pairs[, 1L], 1L], xy[pairs[, 1L], 2L], xy[pairs[, 2L], 1L], xy[pairs[, 2L], 2L],
           col = col, lty = lty, lwd = lwd)
}

# Label positions (as `pos` of text()) pointing away from the centre of the
# projected vertices, so that the labels sit outside the simplex, clear of
# its edges.
outward_position <- function(xy) {
  away <- sweep(xy, 2L, colMeans(xy))
  ifelse(abs(away[, 1L]) > abs(away[, 2L]), ifelse(away[, 1L] > 0, 4L, 2L),
         ifelse(away[, 2L] > 0, 3L, 1L))
}

# One column: the values against the point index, the vertices as vertical
# lines over the points (below the legend's band when it needs one).
plot_sfit_line <- function(x, main, col, start_col, point_col, pch, cex, lwd, legend_position,
                           groups, ...) {
  values <- x$x[, 1L]
  n <- length(values)
  fitted <- if (x$anchor) x$vertices[1L, 1L] else x$vertices[, 1L]
  vertex_col <- if (is.null(groups) || x$anchor) col else groups$palette
  keep <- is.finite(fitted)
  fitted <- fitted[keep]
  span <- range(values, x$start[, 1L], fitted)
  label <- colnames(x$x)
  draw_legend <- function(position, ncol = 1L, plot = TRUE) {
    sfit_legend(position, "fitted vertices", col, start_col, point_col, pch, lwd, groups,
                fitted_pch = NA, ncol = ncol, plot = plot)
  }
  layout <- plot_layout(span, c(1, n), points = cbind(values, seq_len(n)),
                        vertical = c(x$start[, 1L], fitted),
                        legend = if (identical(legend_position, "auto")) draw_legend)
  plot(values, seq_len(n), xlim = layout$xlim, ylim = layout$ylim, col = point_col, pch = pch,
       cex = cex, xlab = if (is.null(label)) "x" else label[1L], ylab = "Point", main = main,
       ...)
  bottom <- par("usr")[3L]
  top <- if (layout$ylim[2L] > n) n + 0.02 * (n - 1) + 0.5 else par("usr")[4L]
  segments(x$start[, 1L], bottom, x$start[, 1L], top, col = start_col, lty = 2, lwd = lwd)
  segments(fitted, bottom, fitted, top,
           col = if (length(vertex_col) > 1L) vertex_col[keep] else vertex_col, lwd = lwd)
  drawn <- if (identical(legend_position, "auto")) {
    draw_legend(layout$legend, ncol = layout$ncol)
  } else if (!is.null(legend_position)) {
    draw_legend(legend_position)
  }
  list(center = 0, rotation = matrix(1), legend = drawn)
}
