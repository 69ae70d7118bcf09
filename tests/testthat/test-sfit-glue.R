# The .Call routines of sfit() against the .C routines and the R code they
# replace: the same bits, the caller's vectors untouched, R's own constants
# untouched.

# The fit of run_sfit() through the .C routine that sfit() called before.
fit_by_dotc <- function(point_array, n, d, weights, k, start, settings, prior_vertices = NULL,
                        prior_weights = NULL, max_iter = settings$max_iter,
                        coordinates = TRUE) {
  robust_type <- match(settings$robust, c("none", "huber", "biweight")) - 1L
  out <- .C(quarnel:::C_call_simplex_fit_progress,
            int_params = c(0L, 0L, 0L, 0L, n, d, k, 0L, robust_type,
                           if (settings$anchor) 2L else 0L, 0L, as.integer(max_iter),
                           as.integer(!is.null(weights)), as.integer(!is.null(prior_vertices)),
                           as.integer(coordinates), settings$threads),
            double_params = c(0, settings$exponent, settings$asymmetry,
                              if (robust_type == 0L) -1 else settings$robust_constant,
                              settings$tolerance, settings$singular_tolerance, 100),
            points = point_array, point_weights = if (is.null(weights)) 0 else weights,
            vertices = start, coordinates = if (coordinates) double(n * k) else 0,
            prior_weights = if (is.null(prior_weights)) 0 else prior_weights,
            prior_vertices = if (is.null(prior_vertices)) 0 else prior_vertices,
            progress = c(0L, 0L), NAOK = TRUE)
  passes <- out$int_params[2]
  list(vertices = matrix(out$vertices, k, d, byrow = TRUE),
       coordinates = if (coordinates) matrix(out$coordinates, n, k, byrow = TRUE),
       code = out$int_params[1], passes = passes, converged = out$int_params[3] == 1L,
       change = if (passes > 0L) out$double_params[1] else NA_real_)
}

glue_settings <- function(...) {
  modifyList(list(exponent = 1, asymmetry = 0.2, robust = "biweight", robust_constant = 4.685,
                  anchor = FALSE, tolerance = 1e-9, max_iter = 6L, singular_tolerance = 1e-12,
                  progress = FALSE, threads = 1L), list(...))
}

test_that("run_sfit() gives the bits of the .C routine and leaves its arguments as they were", {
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
    want <- fit_by_dotc(points, n, d, case$weights, k, case_start, case$settings, pv, pw,
                        coordinates = coordinates)
    for (part in c("vertices", "coordinates", "code", "passes", "converged", "change")) {
      expect_identical(got[[part]], want[[part]], info = paste(case$label, part))
    }
    expect_identical(got$coordinates_finite,
                     if (coordinates) all(is.finite(want$coordinates)) else TRUE,
                     info = case$label)
    expect_identical(list(points, case$weights, case_start, pv, pw), kept, info = case$label)
  }

  # Far outliers without damping: the vertices run away, and both return
  # those before the pass that would move them out, with their coordinates.
  x <- running_away()
  settings <- glue_settings(robust = "none", asymmetry = 0.05, max_iter = 500L)
  start <- as.double(t(initial_simplex(x, 4)))
  got <- quarnel:::run_sfit(as.double(t(x)), 400L, 5L, NULL, 4L, start, settings)
  want <- fit_by_dotc(as.double(t(x)), 400L, 5L, NULL, 4L, start, settings)
  expect_identical(want$code, 1L)
  for (part in c("vertices", "coordinates", "code", "passes", "converged", "change")) {
    expect_identical(got[[part]], want[[part]], info = paste("runaway", part))
  }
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

test_that("the choice of the start gives the bits of the .C routine", {
  set.seed(20261227)
  cases <- list(list(n = 50L, d = 3L, k = 4L, shrink = 0.1),
                list(n = 9L, d = 2L, k = 2L, shrink = 0),
                list(n = 4L, d = 5L, k = 4L, shrink = 0.5))
  for (case in cases) {
    points <- rnorm(case$n * case$d)
    kept <- points
    got <- quarnel:::select_vertices(case$n, case$d, case$k, case$shrink, points)
    out <- .C(quarnel:::C_call_initial_simplex_report,
              int_params = c(-9L, -9L, case$n, case$d, case$k), case$shrink, points,
              vertices = double(case$k * case$d))
    expect_identical(out$int_params[1:2], c(0L, 0L))
    expect_identical(got$vertices, matrix(out$vertices, case$k, case$d, byrow = TRUE))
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
