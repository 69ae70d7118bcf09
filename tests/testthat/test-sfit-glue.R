# The .Call routines of sfit() against the classic .C routines and the R
# code they replace: the same bits, the caller's vectors untouched, R's own
# constants untouched.

# The fit of run_sfit() made by the classic .C routines with exactly
# `max_iter` passes (tolerance 0: no test), which make the passes of the
# compiled fit bit for bit: the vertices after max_iter passes and the
# coordinates with respect to those before the last.
fit_by_classic <- function(point_array, n, d, weights, k, start, settings, prior_vertices = NULL,
                           prior_weights = NULL, max_iter = settings$max_iter) {
  robust_type <- match(settings$robust, c("none", "huber", "biweight")) - 1L
  args <- list(n, d, point_array, if (is.null(weights)) rep(1, n) else weights, k, 0L,
               settings$exponent, settings$asymmetry, robust_type,
               if (robust_type == 0L) -1 else settings$robust_constant,
               if (settings$anchor) 2L else 0L, 0L, 0, as.integer(max_iter),
               settings$singular_tolerance, vertices = start, coordinates = double(n * k))
  out <- if (is.null(prior_vertices)) {
    do.call(.C, c(list(quarnel:::C_Rwrapper_sfit), args, NAOK = TRUE))
  } else {
    do.call(.C, c(list(quarnel:::C_Rwrapper_sfit0), args,
                  list(prior_weights = prior_weights, prior_vertices = prior_vertices),
                  NAOK = TRUE))
  }
  list(vertices = matrix(out$vertices, k, d, byrow = TRUE),
       coordinates = matrix(out$coordinates, n, k, byrow = TRUE))
}

glue_settings <- function(...) {
  modifyList(list(exponent = 1, asymmetry = 0.2, robust = "biweight", robust_constant = 4.685,
                  anchor = FALSE, tolerance = 1e-9, max_iter = 6L, singular_tolerance = 1e-12,
                  progress = FALSE, threads = 1L), list(...))
}

test_that("run_sfit() gives the bits of the classic fit's passes and leaves its arguments as they were", {
  set.seed(20261225)
  n <- 150L; d <- 3L; k <- 4L
  shares <- matrix(rexp(n * k), n, k)
  x <- (shares / rowSums(shares)) %*% matrix(rnorm(k * d, sd = 3), k, d) +
    matrix(rnorm(n * d, sd = 0.1), n, d)
  points <- as.double(t(x))
  start <- as.double(t(x[c(3, 40, 77, 120), ]))
  weights <- runif(n, 0.5, 2)
  # A negative prior weight, which the compiled fit sets to 0 in its copy.
  prior_weights <- c(2, -1, 0.5, 1)
  prior_vertices <- start + 0.25
  cases <- list(
    list(label = "plain", settings = glue_settings()),
    list(label = "weights", settings = glue_settings(robust = "huber", robust_constant = 1.345),
         weights = weights),
    list(label = "priors", settings = glue_settings(robust = "none"), priors = TRUE),
    list(label = "anchor", settings = glue_settings(anchor = TRUE)),
    list(label = "no pass", settings = glue_settings(max_iter = 0L)),
    list(label = "no coordinates", settings = glue_settings(), coordinates = FALSE),
    list(label = "converged", settings = glue_settings(tolerance = 0.5, max_iter = 50L)),
    list(label = "threads", settings = glue_settings(threads = 3L)))
  for (case in cases) {
    case_start <- if (is.null(case$start)) start else case$start
    coordinates <- !identical(case$coordinates, FALSE)
    pv <- if (isTRUE(case$priors)) prior_vertices
    pw <- if (isTRUE(case$priors)) prior_weights
    kept <- list(points, case$weights, case_start, pv, pw)
    got <- quarnel:::run_sfit(points, n, d, case$weights, k, case_start, case$settings, pv, pw,
                              coordinates = coordinates)
    want <- fit_by_classic(points, n, d, case$weights, k, case_start, case$settings, pv, pw,
                           max_iter = got$passes)
    expect_identical(got$code, 0L, info = case$label)
    expect_identical(got$vertices, want$vertices, info = paste(case$label, "vertices"))
    if (coordinates) {
      expect_identical(got$coordinates, want$coordinates, info = paste(case$label, "coordinates"))
    } else {
      expect_null(got$coordinates, info = case$label)
    }
    # A fit that stops before max_iter has met its test.
    expect_identical(got$converged, got$passes < case$settings$max_iter, info = case$label)
    expect_identical(is.na(got$change), got$passes == 0L, info = case$label)
    expect_identical(got$coordinates_finite,
                     if (coordinates) all(is.finite(want$coordinates)) else TRUE,
                     info = case$label)
    expect_identical(list(points, case$weights, case_start, pv, pw), kept, info = case$label)
  }

  # Far outliers without damping: the vertices run away, and the fit returns
  # those before the pass that would move them out, with their coordinates
  # (the classic fit's one pass further, with respect to the vertices
  # before its last).
  x <- running_away()
  settings <- glue_settings(robust = "none", asymmetry = 0.05, max_iter = 500L)
  start <- as.double(t(initial_simplex(x, 4)))
  got <- quarnel:::run_sfit(as.double(t(x)), 400L, 5L, NULL, 4L, start, settings)
  expect_identical(got$code, 1L)
  expect_false(got$converged)
  kept <- fit_by_classic(as.double(t(x)), 400L, 5L, NULL, 4L, start, settings,
                         max_iter = got$passes)
  further <- fit_by_classic(as.double(t(x)), 400L, 5L, NULL, 4L, start, settings,
                            max_iter = got$passes + 1L)
  expect_identical(got$vertices, kept$vertices)
  expect_identical(got$coordinates, further$coordinates)
})

test_that("the compiled frame and ranges give the bits of the R expressions they replace", {
  set.seed(20261226)
  x <- matrix(c(rnorm(40, 1e6, 3), -0, 0, 0, -0, 5, 5), ncol = 2)
  x[3, 1] <- 0
  x[5, 1] <- -0
  naive_ranges <- vapply(seq_len(ncol(x)), function(j) c(min(x[, j]), max(x[, j])), double(2L))
  ranges <- quarnel:::column_ranges(x)
  expect_identical(ranges, naive_ranges)
  # -0 against 0: the first of equal values, as min() and max() keep it.
  zeros <- matrix(c(-0, 0, 0, -0), ncol = 2)
  expect_identical(1 / quarnel:::column_ranges(zeros), matrix(c(-Inf, -Inf, Inf, Inf), 2))
  frame <- quarnel:::fit_frame(ranges)
  expect_identical(quarnel:::to_frame(x, frame), as.double((t(x) - frame$center) / frame$scale))
  odd <- list(center = c(0.1, -3), scale = 0.375)
  expect_identical(quarnel:::to_frame(x, odd), as.double((t(x) - odd$center) / odd$scale))
  whole <- matrix(1:6, 3)
  expect_identical(quarnel:::to_frame(whole, odd), as.double((t(whole) - odd$center) / odd$scale))
  # A column that holds a value that is not finite has no finite range.
  for (bad in c(NA, NaN, Inf, -Inf)) {
    y <- x
    y[7, 2] <- bad
    got <- quarnel:::column_ranges(y)
    expect_identical(got[, 1], naive_ranges[, 1], info = format(bad))
    expect_false(any(is.finite(got[, 2])), info = format(bad))
  }
})

test_that("the flags the compiled routines return are their own, not R's TRUE and FALSE", {
  # Writing a flag into R's shared logical constants would change what
  # every later TRUE or FALSE of R's internals means.
  repeated <- matrix(c(1, 1, 1, 2, 2, 2), 3)
  few <- quarnel:::select_vertices(3L, 2L, 3L, 0.1, as.double(t(repeated)))
  expect_true(few$few_distinct)
  expect_true(is.null(NULL))
  expect_false(is.null(1))
  distinct <- quarnel:::select_vertices(3L, 2L, 3L, 0.1, c(0, 0, 1, 0, 0, 1))
  expect_false(distinct$few_distinct)
  expect_true(is.null(NULL))
  expect_false(is.null(1))
  # Two vertices on one point and no tolerance for the singular edge: the
  # coordinates are not finite.
  fit <- quarnel:::run_sfit(c(0, 0, 1, 0, 0, 1), 3L, 2L, NULL, 2L, c(0, 0, 0, 0),
                            glue_settings(robust = "none", max_iter = 0L,
                                          singular_tolerance = -1))
  expect_false(fit$coordinates_finite)
  expect_false(fit$converged)
  expect_true(is.null(NULL))
  expect_false(is.null(1))
})

test_that("the choice of the start gives the bits of the classic selection", {
  set.seed(20261227)
  cases <- list(list(n = 50L, d = 3L, k = 4L, shrink = 0.1),
                list(n = 9L, d = 2L, k = 2L, shrink = 0),
                list(n = 4L, d = 5L, k = 4L, shrink = 0.5))
  for (case in cases) {
    points <- rnorm(case$n * case$d)
    kept <- points
    got <- quarnel:::select_vertices(case$n, case$d, case$k, case$shrink, points)
    # The classic fit with no pass returns its start, chosen with shrink 0.1.
    classic <- .C(quarnel:::C_Rwrapper_sfit, case$n, case$d, points, rep(1, case$n), case$k, 1L,
                  1, 0.5, 0L, -1, 0L, 0L, 0, 0L, 1e-12, vertices = double(case$k * case$d),
                  coordinates = double(case$n * case$k))
    rows <- matrix(points, case$n, case$d, byrow = TRUE)
    chosen <- quarnel:::select_vertices(case$n, case$d, case$k, 0, points)$vertices
    # Without a shrink the rows are data points themselves.
    expect_true(all(apply(chosen, 1, function(v) any(apply(rows, 1, identical, v)))))
    if (case$shrink == 0.1) {
      expect_identical(got$vertices, matrix(classic$vertices, case$k, case$d, byrow = TRUE))
    } else {
      # The same rows moved towards the mean, to rounding.
      moved <- chosen * (1 - case$shrink) + rep(colMeans(rows), each = case$k) * case$shrink
      expect_equal(got$vertices, moved, tolerance = 1e-12)
    }
    expect_false(got$few_distinct)
    expect_identical(points, kept)
  }
})

test_that("the .Call routines of the default and the single fit refuse malformed arguments", {
  x <- matrix(c(0, 1, 0, 0.3, 0, 0, 1, 0.3, 0.1, 0.2, 0.3, 0.9), 4, 3)
  ints <- c(2L, 2L, 0L, 0L, 10L, 1L, 1L)
  # Each fit: its routine, its name in the messages and its double settings.
  fits <- list(
    default = list(routine = quarnel:::C_call_simplex_fit_default, name = "the default simplex fit",
                   doubles = c(1, 1.5, 1e-6, 1e-12, 100)),
    single = list(routine = quarnel:::C_call_simplex_fit_single, name = "the simplex fit",
                  doubles = c(1, 0.05, 1.5, 1e-6, 1e-12, 100)))
  for (fit in fits) {
    call <- function(points = x, weights = NULL, start = NULL, prior_weights = NULL,
                     prior_vertices = NULL, int_settings = ints, double_settings = fit$doubles,
                     progress = c(0L, 20L)) {
      .Call(fit$routine, points, weights, start, prior_weights, prior_vertices, int_settings,
            double_settings, progress)
    }
    n_doubles <- length(fit$doubles)
    settings <- sprintf("%s needs 7 integer and %d double settings and 2 progress values",
                        fit$name, n_doubles)
    arrays <- paste0(fit$name, "'s arrays have the wrong type or length")
    cases <- list(
      list(list(points = as.double(1:12)), paste(fit$name, "needs a double matrix")),
      list(list(points = matrix(1:12, 4, 3)), paste(fit$name, "needs a double matrix")),
      list(list(int_settings = ints[-7]), settings),
      list(list(double_settings = fit$doubles[-1]), settings),
      list(list(progress = 0L), settings),
      list(list(int_settings = replace(ints, 1L, 5L)), paste(fit$name, "needs 1 <= k <= d + 1")),
      list(list(int_settings = replace(ints, 1L, 0L)), paste(fit$name, "needs 1 <= k <= d + 1")),
      list(list(weights = rep(1, 3)), arrays),
      list(list(start = double(5)), arrays),
      list(list(prior_weights = c(1, 1)), arrays),
      list(list(prior_weights = c(1, 1), prior_vertices = double(5)), arrays))
    for (case in cases) {
      expect_error(do.call(call, case[[1]]), case[[2]], fixed = TRUE)
    }
    # The well-formed call fits.
    expect_identical(call()$status, 0L)
  }
})
