# loexp() with missing samples: filling by interpolation, weight 0 from the
# second iteration on, the record of what was missing, and the errors.

# A smooth curve with one peak and a deterministic saw-tooth "noise".
wavy <- function(n = 200) {
  j <- seq_len(n) - 1
  1 + 0.4 * sin(j / 25) + 3 * exp(-0.5 * ((j - 0.6 * n) / 5)^2) + ((j * 37 + 11) %% 23 - 11) / 120
}

# `y` with NA at `holes`, NaN at `nan_holes`.
punch <- function(y, holes, nan_holes = integer(0)) {
  y[holes] <- NA
  y[nan_holes] <- NaN
  y
}

test_that("missing samples are filled by linear interpolation, held constant beyond the ends", {
  # Gaps of 4 between the observed samples make every fraction exact.
  y <- c(NA, 2, NA, NA, NA, 6, NA, NA)
  expect_identical(quarnel:::fill_missing(y, is.na(y)), c(2, 2, 3, 4, 5, 6, 6, 6))
  expect_identical(quarnel:::fill_missing(c(NaN, 7, NA), c(TRUE, FALSE, TRUE)), c(7, 7, 7))
  expect_identical(quarnel:::fill_missing(c(1, 5), c(FALSE, FALSE)), c(1, 5))

  # Against stats::approx, an independent formulation of the same line:
  # equal to rounding (two roundings apart at most, relative to the values,
  # which lie between 0 and 1).
  seed <- 7351
  set.seed(seed)
  for (trial in 1:20) {
    values <- runif(50)
    missing_y <- runif(50) < 0.4
    missing_y[sample(50, 1)] <- FALSE
    known <- which(!missing_y)
    expected <- if (length(known) == 1L) rep(values[known], 50) else
      stats::approx(known, values[known], xout = seq_len(50), rule = 2)$y
    filled <- quarnel:::fill_missing(replace(values, missing_y, NA), missing_y)
    expect_equal(filled, ifelse(missing_y, expected, values), tolerance = 1e-15,
                 info = sprintf("seed %d, trial %d", seed, trial))
  }
})

test_that("a series with missing samples is fitted as the filled series with point weight 0", {
  y <- wavy()
  holes <- c(1:3, 40, 41, 118:125, 199, 200)
  punched <- punch(y, holes, nan_holes = 60)
  missing_y <- is.na(punched)
  filled <- quarnel:::fill_missing(punched, missing_y)
  cases <- list(list(degree = 0, asymmetry = 0.5, weights = NULL),
                list(degree = 1, asymmetry = 0.1, weights = NULL),
                list(degree = 2, asymmetry = 0.9, weights = rep(c(1, 2, 0.5), length.out = 200)))
  for (case in cases) {
    label <- sprintf("degree %d, asymmetry %g", case$degree, case$asymmetry)
    fit <- loexp(punched, 15, degree = case$degree, asymmetry = case$asymmetry,
                 weights = case$weights, method = "stable")
    # The user's weights with 0 multiplied in at the missing samples.
    weights <- if (is.null(case$weights)) rep(1, 200) else case$weights
    reference <- loexp(filled, 15, degree = case$degree, asymmetry = case$asymmetry,
                       weights = weights * !missing_y, method = "stable")
    expect_identical(fit$fitted, reference$fitted, info = label)
    expect_identical(fit$weights, reference$weights, info = label)
    expect_identical(fit$code, reference$code, info = label)
    expect_identical(fit$weights[missing_y], rep(0, length(holes) + 1L), info = label)
    expect_true(all(is.finite(fit$fitted)), info = label)
  }
  # The first iteration fits with unit weights, so there the filled values
  # count like observations.
  first <- suppressWarnings(loexp(punched, 15, max_iter = 1, method = "stable"))
  expect_identical(first$fitted, suppressWarnings(loexp(filled, 15, max_iter = 1,
                                                        method = "stable"))$fitted)
})

test_that("the result records the missing samples; their residuals are NA", {
  y <- setNames(punch(wavy(), c(5, 90:92), nan_holes = 150), paste0("t", 1:200))
  fit <- loexp(y, 12, asymmetry = 0.2, method = "stable")
  expect_identical(fit$missing, is.na(y))
  expect_identical(which(fit$missing), c(t5 = 5L, t90 = 90L, t91 = 91L, t92 = 92L, t150 = 150L))
  expect_identical(fit$na.action, "interpolate")
  expect_identical(fit$y, y)  # the observations as given, NA and NaN kept
  expect_identical(which(is.na(residuals(fit))), which(fit$missing))
  expect_identical(names(fit$weights), names(y))

  # A complete series gives the same bits with either action.
  complete <- wavy()
  expect_identical(loexp(complete, 12, method = "stable")$fitted, loexp(complete, 12, na.action = "fail", method = "stable")$fitted)
  expect_identical(loexp(complete, 12, method = "stable")$missing, rep(FALSE, 200))
})

test_that("na.action = \"fail\", a series without observations and bad choices stop", {
  y <- punch(wavy(), c(7, 30))
  expect_error(loexp(y, 10, na.action = "fail", method = "stable"),
               paste("'y' must not contain NA or NaN (2 found, the first at index 7);",
                     "or use na.action = \"interpolate\" to fill them"), fixed = TRUE)
  expect_identical(loexp(y, 10, na.action = "int", method = "stable")$na.action, "interpolate")
  for (action in c("interpolate", "fail")) {
    expect_error(loexp(rep(NA_real_, 20), 5, na.action = action, method = "stable"),
                 "'y' has no observed value: all 20 samples are NA or NaN", fixed = TRUE)
    expect_error(loexp(c(NaN, NA), 5, na.action = action,
                       method = "stable"), "'y' has no observed value",
                 fixed = TRUE)
  }
  expect_error(loexp(replace(y, 50, Inf), 10,
                     method = "stable"), "'y' must not contain Inf or -Inf", fixed = TRUE)
  expect_error(loexp(y, 10, na.action = "omit", method = "stable"),
               "'na.action' must be one of \"interpolate\", \"fail\", not \"omit\"", fixed = TRUE)
  expect_error(loexp(y, 10, na.action = NA,
                     method = "stable"), "'na.action' must be one of", fixed = TRUE)
  # Weights that leave no observed sample with a positive weight.
  expect_error(loexp(c(1, NA, 3, NA), 1, weights = c(0, 1, 0, 1), method = "stable"),
               "'weights' are 0 at every observed sample of 'y'", fixed = TRUE)
})

test_that("print and plot show the missing samples", {
  fit <- loexp(punch(wavy(), c(1, 100:103)), 10, method = "stable")
  expect_output(print(fit), "Missing: 5 samples, filled by interpolation for the fit",
                fixed = TRUE)
  one <- loexp(punch(wavy(), 100), 10, method = "stable")
  expect_output(print(one), "Missing: 1 sample,", fixed = TRUE)
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(fit))
  expect_silent(plot(fit, legend_position = NULL))
})
