# loexp() on an axis: the checks of 'x', the formula and zoo methods (the
# same computation as 'x ='), predict() at new positions from the local
# fits, and lines(), points() and plot() on the axis.

# TRUE while the compiled axis computation smooths on evenly spaced axes
# only (it refuses an uneven one with result code 3): the tests that need an
# uneven axis wait for the computation that takes one.
uneven_axis_refused <- function() {
  result <- tryCatch(suppressWarnings(loexp(c(1, 3, 2, 5, 4, 6, 8, 7), 3, degree = 1,
                                            x = c(0, 1, 3, 4, 7, 8, 12, 13), max_iter = 1)),
                     error = function(e) e)
  inherits(result, "error") && grepl("result code 3", conditionMessage(result), fixed = TRUE)
}

# A smooth series with noise (rounded to 0.001, from a fixed seed) on an
# even axis of 101 positions, spacing 2: a fit on it with bandwidth 2 h in x
# units is the fit in samples with bandwidth h.
even_mz <- seq(100, 300, by = 2)
ripple <- local({
  set.seed(3)
  sin(even_mz / 17) + round(rnorm(101, sd = 0.05), 3)
})

# The value of `expr` without its warnings, for fits whose settling is not
# what a test is about.
quiet <- function(expr) suppressWarnings(expr)

# An axis whose spacing grows 3 times from its first step to its last.
uneven_axis <- function(n = 120) {
  steps <- 1 + 2 * (seq_len(n - 1) - 1) / (n - 2)
  cumsum(c(50, steps))
}

# What `expr` draws: the title's texts and the coordinates of every
# points() and lines() call, in order.
drawn_on_axis <- function(expr) {
  pdf(NULL)
  on.exit(dev.off())
  dev.control("enable")
  force(expr)
  entries <- lapply(recordPlot()[[1]], function(entry) as.list(entry[[2]]))
  routine <- vapply(entries, function(call) call[[1]]$name, character(1))
  list(title = entries[[which(routine == "C_title")[1]]][2:5],
       xy = lapply(entries[routine == "C_plotXY"], function(call) call[[2]][1:2]))
}

test_that("an 'x' that is not one finite, strictly increasing value per sample is refused", {
  y <- ripple
  two <- cbind(a = ripple, b = rev(ripple))
  cases <- list(
    list(quote(loexp(y, 10, x = rev(even_mz))), "'x' must be strictly increasing.*x\\[2\\]"),
    list(quote(loexp(y, 10, x = replace(even_mz, 5, even_mz[4]))),
         "'x' must be strictly increasing, but x\\[5\\] = 106 is not above x\\[4\\] = 106"),
    list(quote(loexp(y, 10, x = even_mz[-1])), "'x' must have one value per sample of 'y' \\(101\\), not 100"),
    list(quote(loexp(y, 10, x = replace(even_mz, 7, NA))), "'x' must not contain NA or NaN"),
    list(quote(loexp(y, 10, x = replace(even_mz, 101, Inf))), "'x' must not contain Inf"),
    list(quote(loexp(y, 10, x = as.character(even_mz))), "'x' must be a numeric vector"),
    list(quote(loexp(y, 10, x = cbind(even_mz))), "'x' must be a numeric vector"),
    list(quote(loexp(t(two), 10, x = even_mz[1:2], by = "row")),
         "'x' must have one value per column of 'y' \\(101\\), not 2"),
    list(quote(loexp(two, 10, x = even_mz[1:2])),
         "'x' must have one value per row of 'y' \\(101\\), not 2"),
    list(quote(loexp(y, -1, x = even_mz)), "'bandwidth' must be .* in units of 'x'"),
    list(quote(loexp(y, 10, x = even_mz^2, method = "stable")),
         "'x' is not evenly spaced, and method = \"stable\""),
    list(quote(loexp(y, 10, x = even_mz^2, method = "classic")),
         "'x' is not evenly spaced, and method = \"classic\""),
    list(quote(loexp(y, 10, x = even_mz, bandwith = 3)), "unused argument in loexp\\(\\): 'bandwith'")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("the formula and zoo methods refuse what they cannot smooth, naming it", {
  frame <- data.frame(mz = even_mz, intensity = ripple, label = "a", other = ripple)
  cases <- list(
    list(quote(loexp(intensity ~ label, frame, bandwidth = 10)),
         "column 'label' of 'data' must be numeric"),
    list(quote(loexp(label ~ mz, frame, bandwidth = 10)), "column 'label' of 'data' must be numeric"),
    list(quote(loexp(. ~ mz, frame, bandwidth = 10)), "column 'label' of 'data' must be numeric"),
    list(quote(loexp(intensity ~ mz + other, frame, bandwidth = 10)),
         "right side of the formula must be the one variable"),
    list(quote(loexp(~mz, frame, bandwidth = 10)), "must name the series and the axis"),
    list(quote(loexp(intensity ~ mz, frame, bandwidth = 10, x = even_mz)), "'x' is given by the formula"),
    list(quote(loexp(intensity ~ mz, frame[c(1:3, 3:101), ], bandwidth = 10)),
         "'x' must be strictly increasing")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
  skip_if_not_installed("zoo")
  series <- zoo::zoo(ripple, even_mz)
  expect_error(loexp(series, 10, x = even_mz), "smoothed on its index; do not give 'x'")
})

# The fit on an even axis and the fit in samples agree within 1e-12 of the
# range of the curve: the axis computation may order its sums otherwise.
expect_within_even <- function(on_x, on_samples, info = NULL) {
  expect_lte(max(abs(on_x - on_samples)), 1e-12 * diff(range(on_samples)), label = info)
}

test_that("an even 'x' gives the fit in samples, with the bandwidth in units of x", {
  for (case in list(list(degree = 2, bandwidth = 6), list(degree = 1, bandwidth = 15),
                    list(degree = 0, bandwidth = 3.5))) {
    on_x <- loexp(ripple, 2 * case$bandwidth, degree = case$degree, x = even_mz)
    on_samples <- loexp(ripple, case$bandwidth, degree = case$degree)
    expect_within_even(on_x$fitted, on_samples$fitted, info = case$degree)
    expect_identical(on_x$bandwidth, 2 * case$bandwidth)
    expect_identical(on_x$x, even_mz)
    for (method in c("stable", "classic")) {
      sampled <- quiet(loexp(ripple, 2 * case$bandwidth, degree = case$degree, x = even_mz,
                             method = method))
      in_samples <- quiet(loexp(ripple, case$bandwidth, degree = case$degree, method = method))
      # These two work on samples: the bandwidth over the spacing, the same bits.
      expect_identical(sampled$fitted, in_samples$fitted, info = method)
      expect_identical(sampled$bandwidth, 2 * case$bandwidth)
    }
  }
  chosen <- loexp(ripple, x = even_mz)
  expect_identical(chosen$bandwidth, 2 * loexp(ripple)$bandwidth)
  expect_output(print(chosen), "bandwidth [0-9.]+ \\(chosen\\) in units of even_mz")
  expect_output(print(summary(chosen)), "in units of even_mz")
  gappy <- replace(ripple, c(4, 50, 51), NA)
  with_gaps <- quiet(loexp(gappy, 12, x = even_mz))
  expect_identical(with_gaps$weights[c(4, 50, 51)], c(0, 0, 0))
  expect_within_even(with_gaps$fitted, quiet(loexp(gappy, 6))$fitted)
})

# Each case: a call by formula, the call with x = that it must equal bit for
# bit, and the names of the series and of the axis the formula gives.
expect_same_fits <- function(cases, env = parent.frame()) {
  for (case in cases) {
    by_formula <- eval(case[[1]], env)
    direct <- eval(case[[2]], env)
    info <- deparse(case[[1]])
    expect_identical(by_formula$fitted, direct$fitted, info = info)
    expect_identical(by_formula$weights, direct$weights, info = info)
    expect_identical(by_formula$x, direct$x, info = info)
    expect_identical(by_formula$y_name, case[[3]], info = info)
    expect_identical(by_formula$x_name, case[[4]], info = info)
    expect_identical(by_formula$call[[1]], quote(loexp), info = info)
  }
}

test_that("the formula method is the computation of x =", {
  frame <- data.frame(mz = even_mz, intensity = ripple, second = rev(ripple))
  both <- cbind(intensity = ripple, second = rev(ripple))
  weights <- rep(c(1, 0.5), length.out = 101)
  cases <- list(
    list(quote(loexp(intensity ~ mz, frame, bandwidth = 8)),
         quote(loexp(ripple, 8, x = even_mz)), "intensity", "mz"),
    list(quote(loexp(intensity ~ mz, data = frame, bandwidth = 8, degree = 1, asymmetry = 0.1,
                     weights = weights)),
         quote(loexp(ripple, 8, degree = 1, asymmetry = 0.1, weights = weights, x = even_mz)),
         "intensity", "mz"),
    list(quote(loexp(ripple ~ even_mz, bandwidth = 8)), quote(loexp(ripple, 8, x = even_mz)),
         "ripple", "even_mz"),
    list(quote(loexp(cbind(intensity, second) ~ mz, frame, bandwidth = 8)),
         quote(loexp(both, 8, x = even_mz)), "cbind(intensity, second)", "mz"),
    list(quote(loexp(. ~ mz, frame, bandwidth = 8)), quote(loexp(both, 8, x = even_mz)), "y", "mz"),
    list(quote(loexp(intensity ~ I(mz / 2), frame, bandwidth = 4)),
         quote(loexp(ripple, 4, x = even_mz / 2)), "intensity", "I(mz/2)")
  )
  expect_same_fits(cases)
})

test_that("the formula method is the computation of x = on an uneven axis", {
  skip_if(uneven_axis_refused(), "the compiled axis computation takes an even axis only")
  frame <- data.frame(mz = even_mz, squared = even_mz^2, intensity = ripple)
  expect_same_fits(list(list(quote(loexp(intensity ~ squared, frame, bandwidth = 4000)),
                             quote(loexp(ripple, 4000, x = even_mz^2)), "intensity", "squared"),
                        list(quote(loexp(intensity ~ sqrt(mz), frame)),
                             quote(loexp(ripple, x = sqrt(even_mz))), "intensity", "sqrt(mz)")))
})

test_that("zoo and xts series are smoothed on their index; ts keeps the sample index", {
  skip_if_not_installed("zoo")
  direct <- loexp(ripple, 10, x = even_mz)
  by_index <- loexp(zoo::zoo(ripple, even_mz), 10)
  expect_identical(by_index$fitted, direct$fitted)
  expect_identical(by_index$x, even_mz)
  expect_identical(by_index$x_name, "Index")
  days <- as.Date("2024-03-01") + seq(0, 200, by = 2)
  dated <- loexp(zoo::zoo(ripple, days), 10)
  expect_identical(dated$x, as.numeric(days))
  expect_identical(dated$fitted, direct$fitted)
  seconds <- as.POSIXct("2024-03-01 00:00:00", tz = "UTC") + 60 * seq(0, 200, by = 2)
  timed <- loexp(zoo::zoo(ripple, seconds), 600)
  expect_identical(timed$fitted, direct$fitted)
  # An irregular index is the axis, never silently the sample index.
  irregular <- zoo::zoo(ripple, even_mz^2)
  result <- tryCatch(loexp(irregular, 4000), error = function(e) e)
  if (inherits(result, "error")) {
    expect_match(conditionMessage(result), "'x'")
  } else {
    expect_identical(result$x, even_mz^2)
    expect_false(identical(result$fitted, loexp(ripple, 40)$fitted))
  }
  skip_if_not_installed("xts")
  both <- xts::xts(cbind(a = ripple, b = rev(ripple)), days)
  on_xts <- loexp(both, 10)
  expect_identical(on_xts$fitted[, "b"], loexp(rev(ripple), 10, x = even_mz)$fitted)
  expect_identical(on_xts$x, as.numeric(days))

  monthly <- ts(ripple, start = c(2000, 1), frequency = 12)
  on_ts <- loexp(monthly, 5)
  expect_identical(as.vector(on_ts$fitted), loexp(ripple, 5)$fitted)
  expect_identical(tsp(on_ts$fitted), tsp(monthly))
  expect_identical(on_ts$bandwidth, 5)
  expect_null(on_ts$x)
})

# An exact quadratic (a line with degree 1): every local fit reproduces it,
# whatever its weights, to rounding.
quadratic <- function(x) 4 - 0.03 * (x - 180) + 2e-4 * (x - 180)^2
line <- function(x) 2 + 0.01 * x

# predict() between the samples of `x` and on them, against the curve and
# the fitted values, within 1e-9 of the curve's range, at bandwidths up to
# `widest` x units. The robust constant is large because the noise of exact
# data is rounding, which would reject every residual of rounding size; the
# iterations then do not settle by its measure, and that warning is not
# the point here.
expect_exact_predictions <- function(x, widest) {
  n <- length(x)
  between <- (x[-1] + x[-n]) / 2
  for (case in list(list(degree = 2, curve = quadratic, bandwidths = c(5, 40, widest)),
                    list(degree = 1, curve = line, bandwidths = c(5, widest)))) {
    y <- case$curve(x)
    scale <- diff(range(y))
    for (bandwidth in case$bandwidths) {
      info <- sprintf("degree %d, bandwidth %g", case$degree, bandwidth)
      fit <- quiet(loexp(y, bandwidth, degree = case$degree, robust_constant = 1e10, x = x))
      expect_lt(max(abs(predict(fit, between) - case$curve(between))), 1e-9 * scale,
                label = info)
      expect_lt(max(abs(predict(fit, x) - fit$fitted)), 1e-9 * scale, label = info)
      framed <- predict(fit, data.frame(x = rev(between)))
      expect_identical(framed, rev(predict(fit, between)), info = info)
    }
  }
}

test_that("predict() reproduces a quadratic between the samples of an even axis", {
  # Every midpoint of the axis, so that the merged axis is even again
  # (spacing 1). The computation in samples keeps a quadratic within 1e-9
  # of the range up to a kernel of about 1.5 times the series (3.5e-9 at
  # 1000 samples on these 201): 300 x units here.
  expect_exact_predictions(even_mz, 300)
})

test_that("predict() reproduces a quadratic between the samples of an uneven axis", {
  skip_if(uneven_axis_refused(), "the compiled axis computation takes an even axis only")
  expect_exact_predictions(uneven_axis(), 1000)
})

test_that("predict() is NA outside the range and refuses what it cannot place", {
  fit <- suppressWarnings(loexp(quadratic(even_mz), 30, robust_constant = 1e10, x = even_mz))
  outside <- c(99, 300.5, -Inf, Inf, NA, NaN)
  expect_identical(predict(fit, outside), rep(NA_real_, 6))
  midpoints <- even_mz[-1] - 1
  mixed <- predict(fit, c(99, midpoints, NA, 301))
  expect_identical(is.na(mixed), c(TRUE, rep(FALSE, 100), TRUE, TRUE))
  expect_identical(mixed[2:101], predict(fit, midpoints))
  expect_identical(predict(fit), fit$fitted)
  expect_error(predict(fit, data.frame(mass = 101)), "'newdata' must have a column 'even_mz'")
  expect_error(predict(fit, "101"), "'newdata' must be a numeric vector")
  classic <- loexp(ripple, 10, x = even_mz, method = "classic")
  expect_error(predict(classic, 101), "method = \"classic\"")
})

test_that("predict() keeps the series of a fit apart and in their orientation", {
  both <- cbind(a = ripple, b = 3 * rev(ripple))
  between <- even_mz[-1] - 1
  fit <- loexp(both, 12, x = even_mz)
  predicted <- predict(fit, between)
  expect_identical(dim(predicted), c(100L, 2L))
  expect_identical(colnames(predicted), c("a", "b"))
  for (j in 1:2) {
    alone <- loexp(both[, j], 12, x = even_mz)
    expect_identical(predicted[, j], predict(alone, between))
  }
  by_row <- loexp(t(both), 12, x = even_mz, by = "row")
  expect_identical(predict(by_row, between), t(predicted))
  # A missing sample has weight 0 and still gets the local fit's value.
  gappy <- loexp(replace(ripple, 40, NA), 12, x = even_mz)
  expect_true(is.finite(predict(gappy, even_mz[40])))
  expect_lt(abs(predict(gappy, even_mz[40]) - gappy$fitted[40]), 1e-9)
})

test_that("plot(), lines() and points() draw on the axis, named after it", {
  fit <- loexp(ripple, 10, x = even_mz)
  shown <- drawn_on_axis(plot(fit))
  expect_identical(shown$title[[3]], "even_mz")
  expect_identical(shown$xy[[1]]$x, even_mz)
  expect_identical(shown$xy[[2]]$y, fit$fitted)
  frame <- data.frame(mass = even_mz, intensity = ripple)
  expect_identical(drawn_on_axis(plot(loexp(intensity ~ mass, frame, bandwidth = 10)))$title[[3]],
                   "mass")
  expect_identical(drawn_on_axis(plot(fit, xlab = "m/z"))$title[[3]], "m/z")
  # col is a graphical parameter for both, never an abbreviation of column.
  added <- drawn_on_axis({
    plot(even_mz, ripple, type = "n")
    lines(fit, col = 2)
    points(fit, col = "red")
  })
  expect_identical(added$xy[[2]], list(x = even_mz, y = fit$fitted))
  expect_identical(added$xy[[3]], list(x = even_mz, y = ripple))
  two <- loexp(cbind(a = ripple, b = -ripple), 10, x = even_mz)
  # The legend draws points too: the lines added come last.
  last <- drawn_on_axis({
    plot(two, column = "b")
    lines(two, column = "b")
  })$xy
  expect_identical(last[[length(last)]]$y, two$fitted[, "b"])
  expect_identical(drawn_on_axis(plot(loexp(ripple, 5)))$title[[3]], "Sample")
})

test_that("the long form of a fit on an axis holds the positions", {
  two <- loexp(cbind(a = ripple, b = -ripple), 10, x = even_mz)
  long <- as.data.frame(two)
  expect_identical(long$x, rep(even_mz, 2))
  expect_identical(names(long)[1:3], c("series", "index", "x"))
  expect_null(as.data.frame(loexp(ripple, 5))$x)
})
