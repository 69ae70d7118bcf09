# The fit at a given asymmetry as one compiled call (simplex_fit_single):
# the object that sfit() builds from it, against the same fit assembled in
# R from one compiled call per step.

# The fit assembled in R: the points framed by one call, the start chosen
# by another and brought through data units and back, the passes by
# run_sfit() in two parts (the last min(8, max_iter) one call each, with
# the changes of those calls kept), and the object.
single_fit_by_steps <- function(x, k, weights = NULL, exponent = 1, asymmetry,
                                robust = "biweight", robust_constant = NULL, start = NULL,
                                prior_vertices = NULL, prior_weights = NULL, anchor = FALSE,
                                tolerance = 1e-6, max_iter = 500, threads = 1L,
                                singular_tolerance = NULL) {
  checked <- check_point_matrix(x)
  points <- checked$points
  n <- nrow(points)
  d <- ncol(points)
  if (!is.null(start)) start <- check_vertex_matrix(start, "start", k, d)
  if (!is.null(prior_vertices)) {
    prior_vertices <- check_vertex_matrix(prior_vertices, "prior_vertices", k, d)
  }
  if (is.null(singular_tolerance)) singular_tolerance <- default_singular_tolerance(checked$ranges)
  settings <- list(exponent = as.double(exponent), asymmetry = as.double(asymmetry),
                   robust = robust,
                   robust_constant = effective_robust_constant(robust, robust_constant),
                   anchor = anchor, tolerance = as.double(tolerance),
                   max_iter = as.integer(max_iter),
                   singular_tolerance = as.double(singular_tolerance), progress = FALSE,
                   threads = as.integer(threads))
  frame <- fit_frame(checked$ranges)
  point_array <- to_frame(points, frame)
  internal <- settings
  internal$singular_tolerance <- settings$singular_tolerance / frame$scale
  internal_priors <- if (is.null(prior_vertices)) NULL else to_frame(prior_vertices, frame)
  few_distinct <- FALSE
  start_vertices <- if (is.null(start)) {
    chosen <- select_vertices(n, d, as.integer(k), 0.1, point_array)
    few_distinct <- chosen$few_distinct
    vertex_matrix(from_frame(chosen$vertices, frame), colnames(points))
  } else {
    start
  }
  start_rows <- to_frame(start_vertices, frame)
  one_at_a_time <- if (anchor || tolerance == 0) 0L else min(8L, settings$max_iter)
  first <- settings$max_iter - one_at_a_time
  fit <- if (first > 0L || one_at_a_time == 0L) {
    run_sfit(point_array, n, d, weights, k, start_rows, internal, internal_priors, prior_weights,
             max_iter = first)
  } else {
    list(vertices = matrix(start_rows, k, d, byrow = TRUE), code = 0L, passes = 0L,
         converged = FALSE, change = NA_real_)
  }
  fit$tail <- double(0)
  if (!fit$converged && fit$code == 0L && one_at_a_time > 0L) {
    for (pass in seq_len(one_at_a_time)) {
      step <- run_sfit(point_array, n, d, weights, k, as.double(t(fit$vertices)), internal,
                       internal_priors, prior_weights, max_iter = 1L)
      if (step$code != 0L) {
        step$passes <- fit$passes
        step$change <- fit$change
        step$tail <- c(fit$tail, Inf)
        fit <- step
        break
      }
      step$passes <- fit$passes + 1L
      step$tail <- c(fit$tail, step$change)
      fit <- step
      if (fit$converged) break
    }
  }
  status <- if (fit$code == 1L) "diverged" else if (fit$converged) "converged" else "max_iter"
  coordinates <- coordinates_from_frame(fit$coordinates, frame, anchor)
  dimnames(coordinates) <- list(rownames(points), paste0("V", seq_len(k)))
  structure(c(list(vertices = vertex_matrix(from_frame(fit$vertices, frame, anchor),
                                            colnames(points)),
                   coordinates = coordinates, start = start_vertices,
                   start_from_data = is.null(start), k = as.integer(k), passes = fit$passes,
                   converged = if (settings$max_iter == 0L) NA else status == "converged",
                   status = status, change = fit$change,
                   trend = if (status == "max_iter" && length(fit$tail) > 0L) fit$tail,
                   few_distinct = few_distinct, x = points,
                   weights = if (is.null(weights)) NULL else as.double(weights),
                   prior_vertices = prior_vertices,
                   prior_weights = if (is.null(prior_weights)) NULL else as.double(prior_weights)),
              settings[!names(settings) %in% c("progress", "threads")],
              list(center = frame$center, scale = frame$scale)),
            class = "sfit")
}

single_mixture <- function(n, d, k, seed, sd = 0.05) {
  set.seed(seed)
  vertices <- matrix(rnorm(k * d, sd = 3), k)
  shares <- matrix(rexp(n * k), ncol = k)
  (shares / rowSums(shares)) %*% vertices + matrix(rnorm(n * d, sd = sd), ncol = d)
}

test_that("the single fit gives the object, bit for bit, of the fit made in steps", {
  far <- single_mixture(600, 5, 3, 3) * 1000 + 5e4
  colnames(far) <- paste0("c", 1:5)
  rownames(far) <- paste0("p", seq_len(nrow(far)))
  wide <- single_mixture(300, 3, 4, 4)
  start <- initial_simplex(far, 3) * 1.01
  cases <- list(
    plain = list(far, 3),
    one_pass = list(far, 3, max_iter = 1),
    no_pass = list(far, 3, max_iter = 0),
    five_passes = list(far, 3, asymmetry = 0.05, max_iter = 5),
    twelve_passes = list(far, 3, asymmetry = 0.05, max_iter = 12, tolerance = 1e-12),
    tolerance_0 = list(far, 3, asymmetry = 0.05, max_iter = 12, tolerance = 0),
    start = list(far, 3, start = start),
    start_unnamed = list(far, 3, start = unname(start)),
    weights = list(far, 3, asymmetry = 0.2, weights = rep(c(1, 0.5, 0, 2), 150)),
    priors = list(far, 3, prior_vertices = start, prior_weights = c(1, 0, 3)),
    priors_anchor = list(far, 3, prior_vertices = start, prior_weights = c(1, 0, 3),
                         anchor = TRUE),
    exponent = list(far, 3, exponent = 2),
    anchor = list(far, 3, anchor = TRUE),
    anchor_no_pass = list(far, 3, anchor = TRUE, max_iter = 0),
    huber = list(far, 3, asymmetry = 0.3, robust = "huber", robust_constant = 2),
    none = list(far, 3, asymmetry = 0.3, robust = "none"),
    k_1 = list(far, 1),
    k_d_plus_1 = list(wide, 4),
    threads = list(far, 3, threads = 3L),
    singular_tolerance = list(far, 3, singular_tolerance = 1e-3),
    few_distinct = list(rbind(c(0, 0), c(1, 2), c(0, 0), c(1, 2)), 3, max_iter = 3),
    diverged = list(running_away(), 4, asymmetry = 0.05, robust = "none"),
    diverged_anchor = list(running_away(), 4, asymmetry = 0.05, robust = "none", anchor = TRUE),
    settling = list(running_away(), 4, asymmetry = 0.05, max_iter = 40))
  for (name in names(cases)) {
    arguments <- cases[[name]]
    if (is.null(arguments$asymmetry)) arguments$asymmetry <- 0.1
    got <- suppressWarnings(do.call(sfit, arguments))
    got$call <- NULL
    expected <- suppressWarnings(do.call(single_fit_by_steps, arguments))
    expect_identical(names(got), names(expected), label = name)
    for (field in names(expected)) {
      expect_identical(got[[field]], expected[[field]], label = paste(name, field))
    }
  }
})

test_that("the guard holds the last passes of the single fit as it holds the others", {
  # However many passes it is allowed past the pass that runs away, the fit
  # stops there with the same vertices: its last passes are guarded by the
  # box of the points and the start, not by one widened by their own
  # starting vertices.
  x <- running_away()
  long <- suppressWarnings(sfit(x, 4, asymmetry = 0.05, robust = "none"))
  expect_identical(long$status, "diverged")
  low <- apply(x, 2L, min)
  high <- apply(x, 2L, max)
  reach <- 100 * sqrt(sum(((high - low) / 2)^2))
  for (more in c(1L, 3L, 8L)) {
    expect_warning(fit <- sfit(x, 4, asymmetry = 0.05, robust = "none",
                               max_iter = long$passes + more),
                   "the fit diverged", label = more)
    expect_identical(fit$status, "diverged", label = more)
    expect_identical(fit$passes, long$passes, label = more)
    expect_identical(fit$vertices, long$vertices, label = more)
    expect_identical(fit$coordinates, long$coordinates, label = more)
    expect_true(all(sqrt(colSums((t(fit$vertices) - (low + high) / 2)^2)) <= reach),
                label = more)
  }
})

test_that("the single fit reads the points in place and leaves them as they were", {
  x <- single_mixture(200, 3, 3, 6)
  copy <- x + 0
  weights <- rep(c(1, 2), 100)
  fit <- sfit(x, 3, asymmetry = 0.1, weights = weights)
  expect_identical(x, copy)
  expect_identical(weights, rep(c(1, 2), 100))
  expect_identical(fit$x, x)
})

test_that("the single fit's own refusal of a value that is not finite gives R's message", {
  # The call finds the value in its pass over the points; R then names the
  # first one as the checks of the other fits do.
  x <- single_mixture(200, 3, 3, 3)
  cases <- list(
    list(replace(x, 1, NA), "1 found that are not (the first, NA, in row 1, column 1)"),
    list(replace(x, c(600, 7), c(NaN, Inf)),
         "2 found that are not (the first, an infinite value, in row 7, column 1)"),
    list(replace(x, 600, -Inf), "1 found that are not (the first, an infinite value, in row 200"),
    list(replace(x, 401, NaN), "1 found that are not (the first, NaN, in row 1, column 3)")
  )
  for (case in cases) {
    for (asymmetry in list(0.1, NULL)) {
      expect_error(sfit(case[[1L]], 3, asymmetry = asymmetry),
                   paste0("'x' must contain only finite values; ", case[[2L]]), fixed = TRUE)
    }
  }
  # With a start given, which the call does not choose from the points.
  expect_error(sfit(replace(x, 5, Inf), 3, asymmetry = 0.1, start = initial_simplex(x, 3)),
               "(the first, an infinite value, in row 5, column 1)", fixed = TRUE)
})
