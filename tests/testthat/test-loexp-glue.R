# The compiled routines behind loexp()'s stable computation: the .Call that
# reads R's vectors in place and fills the missing samples itself against
# the same .Call on the series that R fills and weighs (and, where the two
# computations agree, the classic .C routine), the compiled exact-fit test
# against is_exact_fit(), and the scan behind the series checks.

# A series with a peak, saw-tooth "noise" and missing samples at both ends
# and inside.
glue_series <- function(n = 240) {
  j <- seq_len(n) - 1
  y <- 1 + 0.5 * sin(j / 20) + 2 * exp(-0.5 * ((j - 0.3 * n) / 6)^2) +
    ((j * 37 + 11) %% 23 - 11) / 100
  y[c(1:2, 50:58, 61, n)] <- NA
  y[100] <- NaN
  y
}

stable_settings <- function(degree, max_iter, bandwidth = 12) {
  quarnel:::smoother_settings(bandwidth, degree, 0.3, 4.685, 1e-6, max_iter)
}

test_that("the series filled and weighed in R give loexp()'s bits", {
  y <- glue_series()
  missing_y <- is.na(y)
  filled <- quarnel:::fill_missing(y, missing_y)
  given <- rep(c(1, 0.5, 2), length.out = length(y))
  for (case in list(list(degree = 1, max_iter = 1, weights = NULL),
                    list(degree = 2, max_iter = 50, weights = given),
                    list(degree = 0, max_iter = 4, weights = given))) {
    label <- sprintf("degree %d, max_iter %d", case$degree, case$max_iter)
    fit <- suppressWarnings(loexp(y, 12, method = "stable", degree = case$degree, asymmetry = 0.3,
                                  max_iter = case$max_iter, weights = case$weights))
    point_weights <- quarnel:::series_point_weights(case$weights, missing_y)
    settings <- stable_settings(case$degree, case$max_iter)
    out <- .Call(quarnel:::C_call_smooth_stable, filled, point_weights, c(0L, 1L),
                 settings$int_params, settings$double_params, 1L, c(0L, 20L), FALSE)
    expect_identical(out$fitted, fit$fitted, info = label)
    expect_identical(out$weights, fit$weights, info = label)
    expect_identical(out$codes, fit$code, info = label)
    expect_identical(out$convergence[-(1:2), 1L], fit$changes, info = label)
    expect_false(any(out$missing), info = label)
    # Degree 0 at this bandwidth: the classic computation's bits.
    if (case$degree == 0) {
      int_params <- settings$int_params
      int_params[2L] <- length(y)
      classic <- .C(quarnel:::C_call_loexp, int_params = int_params,
                    double_params = settings$double_params, y = filled,
                    point_weights = point_weights, fitted = rep(NA_real_, length(y)),
                    weights = rep(1, length(y)), NAOK = TRUE)
      expect_identical(classic$fitted, fit$fitted, info = label)
      expect_identical(classic$weights, fit$weights, info = label)
    }
  }

  # Several series on threads.
  m <- cbind(y, rev(y), 2 * y + 1)
  fit <- suppressWarnings(loexp(m, 12, method = "stable", asymmetry = 0.3, max_iter = 6, threads = 2))
  settings <- stable_settings(2, 6)
  filled <- apply(m, 2L, function(column) quarnel:::fill_missing(column, is.na(column)))
  out <- .Call(quarnel:::C_call_smooth_stable, filled, as.double(!is.na(m)), c(0L, 3L),
               settings$int_params, settings$double_params, 2L, c(0L, 20L), FALSE)
  expect_identical(out$status, 0L)
  expect_identical(as.vector(out$fitted), as.vector(fit$fitted))
  expect_identical(as.vector(out$weights), as.vector(fit$weights))
  expect_identical(out$codes, unname(fit$code))
  expect_identical(out$convergence[-(1:2), ], unname(fit$changes))
})

test_that("the compiled exact-fit test tells every fit as is_exact_fit() does", {
  j <- 0:99
  line <- 2 + j / 50
  quadratic <- 1 + (j - 40)^2 / 1000
  noisy <- glue_series(100)
  holed <- replace(quadratic, c(1, 30:33, 100), NA)
  # A line that only degree 2 fits exactly, a series that is exact but for
  # a missing sample, noise, a constant whose second iteration is singular,
  # and a bandwidth too small for degree 2 (a singular first iteration,
  # with NA left in the fit).
  cases <- list(list(y = line, degree = 1, bandwidth = 8, max_iter = 3),
                list(y = quadratic, degree = 2, bandwidth = 8, max_iter = 1),
                list(y = quadratic, degree = 1, bandwidth = 8, max_iter = 3),
                list(y = holed, degree = 2, bandwidth = 8, max_iter = 4),
                list(y = noisy, degree = 2, bandwidth = 8, max_iter = 3),
                list(y = rep(3, 100), degree = 0, bandwidth = 5, max_iter = 5),
                list(y = noisy, degree = 2, bandwidth = 0.2, max_iter = 5))
  seen <- logical(0)
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    settings <- stable_settings(case$degree, case$max_iter, case$bandwidth)
    out <- .Call(quarnel:::C_call_smooth_stable, case$y, NULL, c(0L, 1L),
                 settings$int_params, settings$double_params, 1L, c(0L, 20L), FALSE)
    expect_true(out$codes %in% 1:2, info = sprintf("case %d", i))
    expected <- quarnel:::is_exact_fit(case$y, out$fitted, out$weights, is.na(case$y))
    expect_identical(out$exact, expected, info = sprintf("case %d", i))
    expect_identical(out$missing, is.na(case$y), info = sprintf("case %d", i))
    seen <- c(seen, expected)
  }
  # Both verdicts occur.
  expect_true(any(seen) && !all(seen))
})

test_that("the one-pass scan counts the missing and the infinite values", {
  scan <- function(y) .Call(quarnel:::C_scan_series, y)
  expect_identical(scan(c(1, NA, Inf, NaN, -Inf, 2)), c(2, 2, 2, 3))
  expect_identical(scan(c(1, 2)), c(0, 0, 0, 0))
  expect_identical(scan(double(0)), c(0, 0, 0, 0))
  expect_identical(scan(c(-Inf, NaN)), c(1, 2, 1, 1))
  expect_error(scan(1:3), "must be a double vector")
  # Integer series are checked in R, with the same messages.
  expect_error(loexp(c(1L, NA, 3L), 2, na.action = "fail"),
               "'y' must not contain NA or NaN (1 found, the first at index 2)", fixed = TRUE)
  expect_error(loexp(c(1, NA, Inf, 3, -Inf), 2),
               "'y' must not contain Inf or -Inf (2 found, the first at index 3)", fixed = TRUE)
})

test_that("the .Call scans the series first and smooths none that R refuses", {
  settings <- stable_settings(1, 2, bandwidth = 2)
  call <- function(y, refuse_missing) {
    .Call(quarnel:::C_call_smooth_stable, y, NULL, c(0L, 1L), settings$int_params,
          settings$double_params, 1L, c(0L, 20L), refuse_missing)
  }
  # y, refuse_missing, the status, the scan (as scan_series() gives it).
  cases <- list(
    list(c(1, 2, 4, 3), FALSE, 0L, c(0, 0, 0, 0)),
    list(c(1, NA, 4, NaN, 3), FALSE, 0L, c(2, 2, 0, 0)),
    list(c(1, NA, 4, NaN, 3), TRUE, 7L, c(2, 2, 0, 0)),
    list(c(1, 2, -Inf, 3, Inf), FALSE, 7L, c(0, 0, 2, 3)),
    list(c(NA, Inf, 3), FALSE, 7L, c(1, 1, 1, 2)),
    list(c(NaN, NA), FALSE, 7L, c(2, 1, 0, 0))
  )
  for (case in cases) {
    info <- paste(deparse(case[[1L]]), case[[2L]])
    out <- call(case[[1L]], case[[2L]])
    expect_identical(out$status, case[[3L]], info = info)
    expect_identical(out$scan, case[[4L]], info = info)
    if (case[[3L]] == 7L) {
      expect_identical(out$codes, 7L, info = info)
    } else {
      expect_identical(out$codes, 1L, info = info)
      expect_false(anyNA(out$fitted), info = info)
    }
  }
  # What R makes of a refusal: the message of its own scan, also when the
  # vector is long enough for the compiled call to matter.
  long <- replace(sin(seq_len(5000) / 50), 4321, -Inf)
  expect_error(loexp(long, 10, method = "stable"),
               "'y' must not contain Inf or -Inf (1 found, the first at index 4321)", fixed = TRUE)
  expect_error(loexp(replace(long, 4321, NA), 10, method = "stable", na.action = "fail"),
               "'y' must not contain NA or NaN (1 found, the first at index 4321)", fixed = TRUE)
})

test_that("the .Call refuses arguments of the wrong type or size", {
  settings <- stable_settings(2, 3)
  call <- function(y, weights = NULL, columns = c(0L, 1L)) {
    .Call(quarnel:::C_call_smooth_stable, y, weights, columns, settings$int_params,
          settings$double_params, 1L, c(0L, 20L), FALSE)
  }
  expect_error(call(1:10), "wrong type or length")
  expect_error(call(as.double(1:10), weights = 1:10), "'weights' of the wrong type or length")
  expect_error(call(as.double(1:10), weights = rep(1, 9)), "'weights' of the wrong type or length")
  expect_error(call(matrix(as.double(1:10), 5), columns = c(1L, 2L)), "columns out of range")
  # One column of several, read in place.
  m <- cbind(as.double(1:30), sqrt(1:30))
  expect_identical(call(m, columns = c(1L, 1L))$fitted, call(m[, 2L])$fitted)
})
