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
    bad("by", "diagonal", "'by' must be one of \"column\", \"row\", not \"diagonal\""),
    bad("method", "fast",
        "'method' must be one of \"baseline\", \"stable\", \"classic\", not \"fast\""),
    bad("bandwidth", 10000000.5,
        paste("'bandwidth' must be at most 10000000 with method = \"stable\", the widest kernel",
              "it designs, not 10000000.5"))
  )
  for (case in cases) {
    args <- c(list(y = series, bandwidth = 10, method = "stable"), case$extra)
    args[case$argument] <- list(case$value)
    expect_error(do.call(loexp, args), case$message, fixed = TRUE,
                 info = paste(case$argument, "=", deparse(case$value)[1L]))
  }
  expect_error(loexp(series, method = "stable"), "argument \"bandwidth\" is missing", fixed = TRUE)
})

test_that("a bandwidth whose working storage would pass the 32-bit range is refused", {
  # n = 10: the storage 8 * trunc(13 + 8 * bandwidth) + 30 doubles reaches
  # 2^31 - 1 first at bandwidth 33554430, by 7 values.
  expect_error(loexp(1:10, 33554430, method = "classic"),
               "'bandwidth' is too large for a series of 10 samples", fixed = TRUE)
  expect_error(loexp(1:10, 1e300, method = "classic"), "'bandwidth' is too large", fixed = TRUE)
})

test_that("kernels wider than 10000 keep exact polynomials, their storage bounded by the series", {
  # Above a bandwidth of 10000 the storage is 8 (n + 5) + 3 n values whatever
  # the bandwidth, so 1e7 on 10 samples passes where the classic storage
  # would not; an exact quadratic comes back to about 1e-12 at the ends.
  y <- (1:3000)^2 / 3000
  for (bandwidth in c(20000, 1e7)) {
    expect_silent(fit <- loexp(y, bandwidth, degree = 2, method = "stable"))
    expect_identical(fit$bandwidth, bandwidth)
    expect_lt(max(abs(fit$fitted - y)), 1e-11 * max(abs(y)))
  }
  expect_silent(fit <- loexp(1:10, 1e7, degree = 1, method = "stable"))
  expect_lt(max(abs(fit$fitted - 1:10)), 1e-11)
  wavy <- y + sin(seq_along(y) / 7)
  expect_silent(fit <- loexp(wavy, 20000, method = "baseline"))
  expect_identical(fit$bandwidth, 20000)
  expect_true(all(is.finite(fit$fitted)))
})

test_that("an exact fit ends silently with status \"exact\"", {
  # For a power of two c, the classic moments of weight times y are exactly
  # c times those of the weights, so local constant and linear fits return c
  # bit for bit. Every residual is then 0, which makes the cut-off of the
  # upper side 0 and every new weight 0: the second iteration meets a
  # singular fit (code 2) and leaves the first iteration's values in place.
  y <- rep(2, 40)
  for (degree in 0:1) {
    expect_silent(fit <- loexp(y, 5, degree = degree, method = "classic"))
    expect_identical(fit$fitted, y)
    expect_identical(fit$code, 2L)
    expect_identical(fit$status, "exact")
    expect_identical(fit$weights, rep(0, 40))
  }
  # Elsewhere the residuals are rounding, whose relative changes never meet
  # the tolerance (code 1), or exact zeros (code 2); either way nothing is
  # left to converge. The stable computation reproduces polynomials of its
  # degree to about 1e-13 relative, the classic one lines and constants.
  cases <- list(list(y = rep(3, 50), degree = 2), list(y = rep(-0.7, 60), degree = 0),
                list(y = 1:50, degree = 1), list(y = 1:50, degree = 2),
                list(y = (1:50)^2 / 7, degree = 2), list(y = rep(0, 30), degree = 1),
                list(y = 1:50, degree = 1, method = "classic"),
                list(y = rep(3.25, 60), degree = 2, method = "classic"))
  for (case in cases) {
    method <- if (is.null(case$method)) "stable" else case$method
    label <- sprintf("%s, degree %d, %s", deparse(case$y)[1L], case$degree, method)
    expect_silent(fit <- loexp(case$y, 5, degree = case$degree, method = method))
    expect_identical(fit$status, "exact", info = label)
    expect_lt(max(abs(fit$fitted - case$y)), 1e-10 * max(1, abs(case$y)))
  }
  # Through every sample that keeps a weight: an outlier given weight 0.
  expect_silent(fit <- loexp(c(1:49, 60), 5, degree = 1, method = "stable"))
  expect_identical(fit$status, "exact")
  expect_identical(fit$weights[50], 0)
  expect_equal(residuals(fit)[50], 10)
})

test_that("the asymmetry moves the curve below or above most of the data", {
  low <- loexp(series, 10, degree = 2, asymmetry = 0.05, method = "stable")
  middle <- loexp(series, 10, degree = 2, asymmetry = 0.5, method = "stable")
  high <- loexp(series, 10, degree = 2, asymmetry = 0.9, method = "stable")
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
    none <- loexp(series, 7.5, degree = degree, asymmetry = 0.2, method = "stable")
    ones <- loexp(series, 7.5, degree = degree, asymmetry = 0.2, weights = rep(1, n),
                  method = "stable")
    ones_integer <- loexp(series, 7.5, degree = degree, asymmetry = 0.2, weights = rep(1L, n),
                          method = "stable")
    expect_identical(none$fitted, ones$fitted)
    expect_identical(none$weights, ones$weights)
    expect_identical(none$fitted, ones_integer$fitted)
  }
})

test_that("point weights enter from the second iteration on", {
  weights <- rep(c(1, 0, 2), length.out = length(series))
  first <- suppressWarnings(loexp(series, 10, max_iter = 1, weights = weights, method = "stable"))
  unweighted <- suppressWarnings(loexp(series, 10, max_iter = 1, method = "stable"))
  expect_identical(first$fitted, unweighted$fitted)
  fit <- loexp(series, 10, weights = weights, method = "stable")
  expect_true(all(fit$weights[weights == 0] == 0))
  expect_false(identical(fit$fitted, loexp(series, 10, method = "stable")$fitted))
})

test_that("a fit tells whether it converged, was still converging, cycles or was singular", {
  fit <- expect_silent(loexp(series, 10, asymmetry = 0.1, method = "stable"))
  expect_identical(fit[c("code", "converged", "status")],
                   list(code = 0L, converged = TRUE, status = "converged"))
  expect_true(fit$iterations >= 2L && fit$iterations < 50L)
  expect_lt(abs(fit$changes[1L]), 1e-6)  # the change that met the tolerance
  expect_length(fit$changes, 8L)

  # Stopped early: the changes still shrink, so more iterations help.
  expect_warning(early <- loexp(series, 10, asymmetry = 0.1, max_iter = 8, method = "stable"),
                 "was still converging at max_iter = 8 iterations (last relative change",
                 fixed = TRUE)
  expect_identical(early[c("code", "status", "iterations")],
                   list(code = 1L, status = "moving", iterations = 8L))

  # The weights of this baseline cycle through four patterns: the same
  # changes come back every four iterations, at 50 iterations as at 400.
  for (max_iter in c(50, 400)) {
    messages <- character(0)
    cycling <- withCallingHandlers(loexp(series, 15, asymmetry = 0.1, max_iter = max_iter,
                                         method = "stable"),
                                   warning = function(w) {
                                     messages <<- c(messages, conditionMessage(w))
                                     invokeRestart("muffleWarning")
                                   })
    expect_identical(cycling$status, "cycle")
    expect_identical(cycling$code, 1L)
    expect_length(messages, 1L)
    expect_match(messages, "did not converge: the weights cycle (period 4)", fixed = TRUE)
    expect_match(messages, "so more iterations will not help", fixed = TRUE)
    expect_false(grepl("Raise 'max_iter'", messages, fixed = TRUE))
    expect_equal(cycling$changes[1:4], cycling$changes[5:8], tolerance = 1e-6)
  }

  # One iteration has no change to judge by.
  expect_warning(fit <- loexp(series, 10, max_iter = 1, method = "stable"),
                 paste("did not converge within max_iter = 1 iterations, too few to tell how the",
                       "weights were settling"), fixed = TRUE)
  expect_identical(fit[c("code", "status", "iterations")],
                   list(code = 1L, status = "max_iter", iterations = 1L))
  expect_true(all(is.finite(fit$fitted)))
  # The classic computation keeps no record of its iterations.
  expect_warning(classic <- loexp(series, 15, asymmetry = 0.1, method = "classic"),
                 "method = \"classic\" does not tell whether the weights were still settling",
                 fixed = TRUE)
  expect_identical(classic[c("status", "iterations", "changes")],
                   list(status = "max_iter", iterations = NA_integer_, changes = NULL))

  # A local line through one sample is singular at the first sample of the
  # first iteration: nothing is fitted, the weights are the unit weights of
  # that iteration.
  for (method in c("stable", "classic")) {
    expect_warning(fit <- loexp(series, 0, degree = 1, method = method), "singular local fit",
                   fixed = TRUE)
    expect_identical(fit[c("code", "converged", "status")],
                     list(code = 2L, converged = FALSE, status = "singular"))
    expect_true(all(is.na(fit$fitted)))
    expect_identical(fit$weights, rep(1, length(series)))
    # Bandwidth 0 with a local constant: each sample is its own fit, exactly.
    expect_silent(fit <- loexp(series, 0, degree = 0, method = method))
    expect_identical(fit$fitted, series)
    expect_identical(fit$status, "exact")
  }
  expect_identical(suppressWarnings(loexp(series, 0, degree = 1, method = "stable"))$iterations, 0L)
})

test_that("the cycle, shrinking and steady changes are told apart", {
  # Changes as the compiled smoother records them: the last first.
  cases <- list(
    list(changes = c(4e-3, -2e-3, 4e-3, -2e-3, 4e-3, -2e-3, 4e-3, -2e-3), status = "cycle",
         period = 2L),
    list(changes = rep(c(2.4e-3, -4.1e-3, -5.5e-4, 2.2e-3), 2) * (1 + 1e-8 * (1:8)),
         status = "cycle", period = 4L),
    list(changes = c(-8.5e-3, 2.1e-3, 1.8e-2, -3.9e-3, -5e-3, -3e-3, -8.5e-3, 2.1e-3),
         status = "cycle", period = 6L),
    list(changes = -7e-4 * 0.96^(7:0), status = "moving", period = NA_integer_),
    list(changes = rep(-1.5e-3, 8), status = "moving", period = NA_integer_),
    list(changes = 1e-4 * (-0.8)^(7:0), status = "moving", period = NA_integer_),
    list(changes = c(-2.9e-3, -9.3e-3, -1.3e-3, -2.9e-3, 1.4e-3, -3.2e-2, -3.6e-2, -1.2e-2),
         status = "unsettled", period = NA_integer_),
    list(changes = c(4e-3 * (1 + 1e-4), -2e-3, 4e-3, -2e-3, 4e-3, -2e-3, 4e-3, -2e-3),
         status = "unsettled", period = NA_integer_),
    list(changes = c(1e-3, -1e-3, 1e-3), status = "max_iter", period = NA_integer_))
  for (case in cases) {
    expect_identical(quarnel:::settling_status(case$changes),
                     case[c("status", "period")], info = paste(case$changes, collapse = " "))
  }
})

test_that("an interrupt the compiled code stopped for reaches R's handlers", {
  expect_identical(tryCatch(quarnel:::signal_interrupt(), interrupt = function(e) "caught"),
                   "caught")
})

test_that("the result holds the settings and the methods return fit and residuals", {
  y <- setNames(series, paste0("t", seq_along(series)))
  fit <- loexp(y, bandwidth = 12L, degree = 1L, asymmetry = 0.3, robust_constant = 6,
               tolerance = 1e-8, max_iter = 80, method = "stable")
  expect_s3_class(fit, "loexp")
  expect_identical(fit[c("bandwidth", "degree", "asymmetry", "robust_constant", "tolerance",
                         "max_iter")],
                   list(bandwidth = 12, degree = 1L, asymmetry = 0.3, robust_constant = 6,
                        tolerance = 1e-8, max_iter = 80L))
  expect_identical(fit$call, quote(loexp(y = y, bandwidth = 12L, degree = 1L, asymmetry = 0.3,
                                         robust_constant = 6, tolerance = 1e-8, max_iter = 80, method = "stable")))
  expect_identical(fit$method, "stable")
  expect_identical(loexp(y, 12, method = "cl")$method, "classic")
  expect_identical(fitted(fit), fit$fitted)
  expect_identical(residuals(fit), y - fit$fitted)
  expect_identical(names(fitted(fit)), names(y))
  expect_identical(unname(fit$y), series)
})

test_that("print and plot run and describe the fit", {
  fit <- loexp(series, 10, asymmetry = 0.1, method = "stable")
  expect_output(print(fit), "300 samples, bandwidth 10, degree 2, asymmetry 0.1", fixed = TRUE)
  expect_output(print(fit), sprintf("Result: converged\nStatus: \"converged\" (code 0), %d %s",
                                    fit$iterations, "iterations"), fixed = TRUE)
  expect_invisible(print(fit))
  stalled <- suppressWarnings(loexp(series, 10, max_iter = 1, method = "stable"))
  expect_output(print(stalled), "Result: did not converge within max_iter = 1 iterations",
                fixed = TRUE)
  cycling <- suppressWarnings(loexp(series, 15, asymmetry = 0.1, method = "stable"))
  expect_output(print(cycling),
                paste0("Result: the weights cycle; more iterations will not help\n",
                       "Status: \"cycle\" (code 1), 50 iterations"), fixed = TRUE)

  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(fit))
  expect_silent(plot(stalled, main = "one iteration", legend_position = NULL))
  expect_silent(plot(suppressWarnings(loexp(series, 0, degree = 1,
                                            method = "stable"))))  # all fitted NA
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
            weights = if (length(case$point_weights) > 0L) case$point_weights,
            method = "classic"),
      warning = function(w) invokeRestart("muffleWarning"))
    expect_identical(fit$code, as.integer(case$code), info = case$label)
    expect_identical(fit$fitted, case$fitted, info = case$label)
    expect_identical(fit$weights, case$weights_out, info = case$label)
  }
})

test_that("the classic computation warns where its kernel or its quadratic reach their limits", {
  y <- sin(seq(0, 6, length.out = 2000)) + 0.1 * cos(seq_len(2000) * 2.3)
  # Two warnings, precision first, then that it stopped after one iteration.
  expect_warning(expect_warning(loexp(y, 10, max_iter = 1, method = "classic"),
                                "loses precision"), "did not converge")
  expect_warning(loexp(y, 20, max_iter = 1, method = "classic"), "did not converge")
  expect_warning(loexp(y, 2, degree = 1, max_iter = 1, method = "classic"), "did not converge")
  expect_silent(loexp(y, 10, tolerance = 0.5, method = "stable"))  # the stable quadratic holds
  expect_warning(loexp(y, 283.5, degree = 1, tolerance = 0.5, method = "classic"), NA)
  expect_warning(loexp(y, 300, degree = 1, tolerance = 0.5, method = "classic"),
                 paste("with method = \"classic\" the kernel stops widening at a bandwidth of",
                       "283.5: a bandwidth of 300 gives the kernel of 283"), fixed = TRUE)
  expect_silent(loexp(y, 300, degree = 1, tolerance = 0.5, method = "stable"))
})

test_that("the stable local constant gives the classic bits up to a bandwidth of 283.5", {
  weights <- rep(c(1, 0.5, 2), length.out = length(series))
  for (bandwidth in c(0, 3, 10.5, 60, 283.5)) {
    for (asymmetry in c(0.1, 0.5)) {
      label <- sprintf("bandwidth %g, asymmetry %g", bandwidth, asymmetry)
      stable <- suppressWarnings(loexp(series, bandwidth, degree = 0, asymmetry = asymmetry,
                                       weights = weights, method = "stable"))
      classic <- suppressWarnings(loexp(series, bandwidth, degree = 0, asymmetry = asymmetry,
                                        weights = weights, method = "classic"))
      expect_identical(stable[c("fitted", "weights", "code")],
                       classic[c("fitted", "weights", "code")], info = label)
    }
  }
  # Beyond, the stable kernel keeps widening and the classic one does not.
  long <- sin(seq_len(3000) / 300) + ((seq_len(3000) * 37) %% 23) / 100
  wide <- suppressWarnings(loexp(long, 600, degree = 0, max_iter = 1, method = "stable"))
  stopped <- suppressWarnings(loexp(long, 600, degree = 0, max_iter = 1, method = "classic"))
  expect_false(isTRUE(all.equal(wide$fitted, stopped$fitted)))
})
