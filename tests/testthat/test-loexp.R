# loexp(): argument checks and their messages, results through the compiled
# smoother, the methods, and bit identity with the C++ build.

# Two peaks on a curved baseline plus a deterministic saw-tooth "noise", so
# that the tests need no random numbers.
peaks_on_baseline <- function(n = 300) {
  j <- seq_len(n) - 1
  baseline <- 1 + 0.5 * sin(j / 70) + 1e-5 * (j - n / 2)^2
  peaks <- 4 * exp(-0.5 * ((j - 0.3 * n) / 6)^2) + 2.5 * exp(-0.5 * ((j - 0.7 * n) / 4)^2)
  noise <- ((j * 37 + 11) %% 23 - 11) / 110
  list(y = baseline + peaks + noise, baseline = baseline)
}

series <- peaks_on_baseline()$y

test_that("bad arguments stop before the C call with a message naming the argument", {
  n <- length(series)
  # `extra`: further arguments of the call, such as the na.action that makes
  # missing values an error.
  bad <- function(argument, value, message, extra = list()) {
    list(argument = argument, value = value, message = message, extra = extra)
  }
  fail <- list(na.action = "fail")
  cases <- list(
    bad("y", "a", "'y' must be a numeric vector, not a character vector"),
    bad("y", list(1, 2), "'y' must be a numeric vector, not a list of length 2"),
    bad("y", factor(1:3), "'y' must be a numeric vector, not a factor"),
    bad("y", array(1, c(2, 2, 2)), "'y' must be a numeric vector, not a matrix"),
    bad("y", c(TRUE, FALSE), "'y' must be a numeric vector, not a logical vector"),
    bad("y", c(NA, NA), "'y' has no observed value: all 2 samples are NA or NaN"),
    bad("y", numeric(0), "'y' must have at least 1 element, not 0"),
    bad("y", c(1, NA, 3, NA), "'y' must not contain NA or NaN (2 found, the first at index 2)",
        fail),
    bad("y", c(1, 2, NaN), "'y' must not contain NA or NaN", fail),
    bad("y", c(1, -Inf), "'y' must not contain Inf or -Inf (1 found, the first at index 2)"),
    bad("bandwidth", -0.5, "'bandwidth' must be a single finite number >= 0, not -0.5"),
    bad("bandwidth", NA_real_, "'bandwidth' must be a single finite number >= 0, not NA"),
    bad("bandwidth", Inf, "'bandwidth' must be a single finite number >= 0, not Inf"),
    bad("bandwidth", c(1, 2), "'bandwidth' must be a single finite number >= 0, not a double"),
    bad("bandwidth", "10", "'bandwidth' must be a single finite number >= 0, not a character"),
    bad("degree", 3, "'degree' must be 0, 1 or 2, not 3"),
    bad("degree", -1, "'degree' must be 0, 1 or 2, not -1"),
    bad("degree", 1.5, "'degree' must be 0, 1 or 2, not 1.5"),
    bad("degree", NA, "'degree' must be 0, 1 or 2, not NA"),
    bad("degree", "2", "'degree' must be 0, 1 or 2, not a character"),
    bad("degree", 0:1, "'degree' must be 0, 1 or 2, not an integer"),
    bad("asymmetry", -0.01,
        "'asymmetry' must be a single number strictly between 0 and 1, not -0.01"),
    bad("asymmetry", 1.5, "'asymmetry' must be a single number strictly between 0 and 1, not 1.5"),
    bad("asymmetry", NaN, "'asymmetry' must be a single number strictly between 0 and 1, not NaN"),
    bad("asymmetry", 0, paste("'asymmetry' must lie strictly between 0 and 1, not 0: with 0 every",
                              "sample on or above the curve gets weight 0 after the first fit")),
    bad("asymmetry", 1L, paste("'asymmetry' must lie strictly between 0 and 1, not 1: with 1 every",
                               "sample below the curve gets weight 0")),
    bad("robust_constant", 0, "'robust_constant' must be a single finite number > 0, not 0"),
    bad("robust_constant", -4.685, "'robust_constant' must be a single finite number > 0"),
    bad("robust_constant", Inf, "'robust_constant' must be a single finite number > 0, not Inf"),
    bad("tolerance", -1e-9, "'tolerance' must be a single finite number >= 0, not -1e-09"),
    bad("tolerance", NA, "'tolerance' must be a single finite number >= 0, not NA"),
    bad("max_iter", 0, "'max_iter' must be a single whole number >= 1, not 0"),
    bad("max_iter", 2.5, "'max_iter' must be a single whole number >= 1, not 2.5"),
    bad("max_iter", NA_integer_, "'max_iter' must be a single whole number >= 1, not NA"),
    bad("max_iter", Inf, "'max_iter' must be a single whole number >= 1, not Inf"),
    bad("max_iter", 2^31, "'max_iter' must be a single whole number >= 1, not 2147483648"),
    bad("weights", rep(1, n - 1),
        "'weights' must have one element per sample of 'y' (300), not 299"),
    bad("weights", c(1, -1, rep(1, n - 2)),
        "'weights' must not be negative (the first negative weight is at index 2)"),
    bad("weights", c(NA, rep(1, n - 1)), "'weights' must not contain NA or NaN"),
    bad("weights", c(Inf, rep(1, n - 1)), "'weights' must not contain Inf or -Inf"),
    bad("weights", rep(0, n), "'weights' must not all be zero"),
    bad("weights", rep("1", n), "'weights' must be a numeric vector, not a character vector"),
    bad("weights", matrix(1, n, 1), "'weights' must be a numeric vector, not a matrix"),
    bad("weights", rep(1e308, n),
        paste("the largest of 'weights' must lie between 1e-60 and 1e60, not 1e+308: the local",
              "fits multiply weights, and the products would overflow")),
    bad("weights", c(1e-300, rep(0, n - 1)),
        "the largest of 'weights' must lie between 1e-60 and 1e60, not 1e-300"),
    bad("weights", c(1e-300, rep(0, n - 1)), "the products would underflow"),
    bad("by", "diagonal", "'by' must be one of \"column\", \"row\", not \"diagonal\"")
  )
  for (case in cases) {
    args <- c(list(y = series, bandwidth = 10), case$extra)
    args[case$argument] <- list(case$value)
    expect_error(do.call(loexp, args), case$message, fixed = TRUE,
                 info = paste(case$argument, "=", deparse(case$value)[1L]))
  }
  expect_error(loexp(series), "argument \"bandwidth\" is missing", fixed = TRUE)
})

test_that("a bandwidth whose working storage would pass the 32-bit range is refused", {
  # n = 10: the storage 8 * trunc(13 + 8 * bandwidth) + 30 doubles reaches
  # 2^31 - 1 first at bandwidth 33554430, by 7 values.
  expect_error(loexp(1:10, 33554430), paste("'bandwidth' is too large for a series of 10",
                                             "samples"), fixed = TRUE)
  expect_error(loexp(1:10, 1e300), "'bandwidth' is too large", fixed = TRUE)
})

test_that("a constant series is reproduced", {
  # For a power of two c, the moments of weight times y are exactly c times
  # those of the weights, so local constant and linear fits return c bit for
  # bit. Every residual is then 0, which makes the cut-off of the upper side
  # 0 and every new weight 0: the second iteration meets a singular fit and
  # leaves the first iteration's values in place.
  y <- rep(2, 40)
  for (degree in 0:1) {
    expect_warning(fit <- loexp(y, 5, degree = degree), "Every sample had weight 0",
                   info = paste("degree", degree))
    expect_identical(fit$fitted, y)
    expect_identical(fit$code, 2L)
    expect_identical(fit$weights, rep(0, 40))
  }
  # Other constants, and the quadratic (whose numerators are not grouped
  # like its determinant), agree to rounding: the residuals seen are below
  # 1e-12 relative, the bound leaves a margin of 100 for the few hundred
  # roundings of the filter and of Cramer's rule. One iteration: the first
  # fit with unit weights.
  for (value in c(2, 3.25, -0.7)) {
    for (degree in 0:2) {
      y <- rep(value, 60)
      expect_warning(fit <- loexp(y, 10, degree = degree, max_iter = 1), "did not converge")
      expect_lt(max(abs(fit$fitted - value)), 1e-10 * abs(value))
    }
  }
})

test_that("the asymmetry moves the curve below or above most of the data", {
  low <- loexp(series, 10, degree = 2, asymmetry = 0.05)
  middle <- loexp(series, 10, degree = 2, asymmetry = 0.5)
  high <- loexp(series, 10, degree = 2, asymmetry = 0.9)
  # Away from the peaks, which the biweight leaves out of the upper envelope.
  away <- abs(seq_along(series) - 90) > 25 & abs(seq_along(series) - 210) > 20
  expect_gt(mean(series > low$fitted), 0.8)
  expect_gt(mean(series[away] < high$fitted[away]), 0.7)
  expect_gt(mean(low$fitted < middle$fitted), 0.9)
  expect_gt(mean(middle$fitted < high$fitted), 0.9)
  # The baseline is found, away from the peaks, to within the noise, which
  # spans +-0.1.
  truth <- peaks_on_baseline()$baseline
  expect_lt(max(abs(low$fitted - truth)[away]), 0.1)
})

test_that("absent point weights give the bits of unit weights", {
  n <- length(series)
  for (degree in 0:2) {
    none <- loexp(series, 7.5, degree = degree, asymmetry = 0.2)
    ones <- loexp(series, 7.5, degree = degree, asymmetry = 0.2, weights = rep(1, n))
    ones_integer <- loexp(series, 7.5, degree = degree, asymmetry = 0.2, weights = rep(1L, n))
    expect_identical(none$fitted, ones$fitted)
    expect_identical(none$weights, ones$weights)
    expect_identical(none$fitted, ones_integer$fitted)
  }
})

test_that("point weights enter from the second iteration on", {
  weights <- rep(c(1, 0, 2), length.out = length(series))
  first <- suppressWarnings(loexp(series, 10, max_iter = 1, weights = weights))
  unweighted <- suppressWarnings(loexp(series, 10, max_iter = 1))
  expect_identical(first$fitted, unweighted$fitted)
  fit <- loexp(series, 10, weights = weights)
  expect_true(all(fit$weights[weights == 0] == 0))
  expect_false(identical(fit$fitted, loexp(series, 10)$fitted))
})

test_that("result codes 1 and 2 give warnings and what there is", {
  expect_warning(fit <- loexp(series, 10, max_iter = 1),
                 "did not converge within max_iter = 1 iterations", fixed = TRUE)
  expect_identical(fit$code, 1L)
  expect_false(fit$converged)
  expect_true(all(is.finite(fit$fitted)))

  # A local line through one sample is singular at the first sample of the
  # first iteration: nothing is fitted, the weights are the unit weights of
  # that iteration.
  expect_warning(fit <- loexp(series, 0, degree = 1), "singular local fit", fixed = TRUE)
  expect_identical(fit$code, 2L)
  expect_false(fit$converged)
  expect_true(all(is.na(fit$fitted)))
  expect_identical(fit$weights, rep(1, length(series)))

  # Bandwidth 0 with a local constant: each sample is its own fit, exactly.
  expect_warning(fit <- loexp(series, 0, degree = 0), "Every sample had weight 0")
  expect_identical(fit$fitted, series)

  expect_silent(fit <- loexp(series, 10))
  expect_identical(fit$code, 0L)
  expect_true(fit$converged)
})

test_that("the result holds the settings and the methods return fit and residuals", {
  y <- setNames(series, paste0("t", seq_along(series)))
  fit <- loexp(y, bandwidth = 12L, degree = 1L, asymmetry = 0.3, robust_constant = 6,
               tolerance = 1e-8, max_iter = 80)
  expect_s3_class(fit, "loexp")
  expect_identical(fit[c("bandwidth", "degree", "asymmetry", "robust_constant", "tolerance",
                         "max_iter")],
                   list(bandwidth = 12, degree = 1L, asymmetry = 0.3, robust_constant = 6,
                        tolerance = 1e-8, max_iter = 80L))
  expect_identical(fit$call, quote(loexp(y = y, bandwidth = 12L, degree = 1L, asymmetry = 0.3,
                                         robust_constant = 6, tolerance = 1e-8, max_iter = 80)))
  expect_identical(fitted(fit), fit$fitted)
  expect_identical(residuals(fit), y - fit$fitted)
  expect_identical(names(fitted(fit)), names(y))
  expect_identical(unname(fit$y), series)
})

test_that("print and plot run and describe the fit", {
  fit <- loexp(series, 10, asymmetry = 0.1)
  expect_output(print(fit), "300 samples, bandwidth 10, degree 1, asymmetry 0.1", fixed = TRUE)
  expect_output(print(fit), "Result: converged (code 0)", fixed = TRUE)
  expect_invisible(print(fit))
  stalled <- suppressWarnings(loexp(series, 10, max_iter = 1))
  expect_output(print(stalled), "did not converge within max_iter = 1 iterations (code 1)",
                fixed = TRUE)

  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(fit))
  expect_silent(plot(stalled, main = "one iteration", legend_position = NULL))
  expect_silent(plot(suppressWarnings(loexp(series, 0, degree = 1))))  # all fitted NA
})

# The fixture is written by the C++ test tests/cpp/loexp_reference_test.cpp
# (see there): whitespace-separated tokens, '#' comments; "series n" and the
# vector fields "point_weights", "fitted" and "weights_out" are followed by
# their count and that many numbers, every scalar field by one number; doubles
# are hex floats; "case label" starts the settings and results of one call.
read_loexp_reference <- function(path) {
  tokens <- scan(path, what = "", comment.char = "#", quiet = TRUE)
  vector_fields <- c("series", "point_weights", "fitted", "weights_out")
  position <- 1L
  take <- function(count = 1L) {
    values <- tokens[position + seq_len(count) - 1L]
    position <<- position + count
    values
  }
  series <- NULL
  cases <- list()
  while (position <= length(tokens)) {
    field <- take()
    if (field == "case") {
      cases[[length(cases) + 1L]] <- list(label = take())
    } else if (field %in% vector_fields) {
      count <- as.integer(take())
      values <- as.numeric(take(count))
      if (field == "series") series <- values else cases[[length(cases)]][[field]] <- values
    } else {
      cases[[length(cases)]][[field]] <- as.numeric(take())
    }
  }
  list(series = series, cases = cases)
}

test_that("results are bit for bit those of the C++ build", {
  reference <- read_loexp_reference(test_path("fixtures", "loexp_reference.txt"))
  expect_length(reference$series, 300L)
  expect_length(reference$cases, 3L)
  for (case in reference$cases) {
    fit <- withCallingHandlers(
      loexp(reference$series, bandwidth = case$bandwidth, degree = case$degree,
            asymmetry = case$asymmetry, robust_constant = case$robust_constant,
            tolerance = case$tolerance, max_iter = case$max_iter,
            weights = if (length(case$point_weights) > 0L) case$point_weights),
      warning = function(w) invokeRestart("muffleWarning"))
    expect_identical(fit$code, as.integer(case$code), info = case$label)
    expect_identical(fit$fitted, case$fitted, info = case$label)
    expect_identical(fit$weights, case$weights_out, info = case$label)
  }
})

test_that("a local quadratic on a series long for its bandwidth warns about precision", {
  y <- sin(seq(0, 6, length.out = 2000)) + 0.1 * cos(seq_len(2000) * 2.3)
  expect_warning(expect_warning(loexp(y, 10, degree = 2, max_iter = 1), "loses precision"),
                 "did not converge")
  # One warning only: that it stopped after one iteration.
  expect_warning(loexp(y, 20, degree = 2, max_iter = 1), "did not converge")
  expect_warning(loexp(y, 2, degree = 1, max_iter = 1), "did not converge")
})
