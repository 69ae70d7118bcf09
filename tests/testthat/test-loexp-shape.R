# loexp() and the shape of its data: time series keep their time base,
# series stored in rows, and the methods that describe a fit (summary,
# nobs, coef, print and plot).

# Every warning of `expr`, muffled, with its value.
collect_warnings <- function(expr) {
  warnings <- character(0)
  value <- withCallingHandlers(expr, warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warnings)
}

# Four series of 200 samples with a deterministic saw-tooth "noise"; with
# max_iter = 5 their codes are 1, 2, 1, 0 (as in test-loexp-matrix.R).
four_series <- function() {
  j <- 0:199
  cbind(a = 1 + sin(j / 25) + ((j * 37 + 11) %% 23 - 11) / 120,
        b = rep(2, 200),
        c = cos(j / 30) + ((j * 17 + 5) %% 19 - 9) / 100,
        d = j / 100 + 0.001 * sin(j))
}

# The title and the plot window that `expr` draws: main, sub, xlab and
# ylab; the x and y limits.
drawn <- function(expr) {
  pdf(NULL)
  on.exit(dev.off())
  dev.control("enable")
  force(expr)
  entries <- recordPlot()[[1]]
  arguments <- function(routine) {
    for (entry in entries) {
      call <- as.list(entry[[2]])
      if (identical(call[[1]]$name, routine)) return(call[-1])
    }
    NULL
  }
  list(title = unlist(arguments("C_title")[1:4]), window = arguments("C_plot_window")[1:2])
}

test_that("a time series gives time series, with the bits of the plain values", {
  gappy <- replace(AirPassengers, c(30, 31, 100), NA)
  for (y in list(AirPassengers, gappy)) {
    fit <- collect_warnings(loexp(y, 6, asymmetry = 0.2, method = "stable"))$value
    plain <- collect_warnings(loexp(as.vector(y), 6, asymmetry = 0.2, method = "stable"))$value
    for (part in list(fitted(fit), residuals(fit), fit$weights, fit$y)) {
      expect_identical(class(part), "ts")
      expect_identical(tsp(part), tsp(AirPassengers))
    }
    expect_identical(as.vector(fitted(fit)), plain$fitted)
    expect_identical(as.vector(fit$weights), plain$weights)
    expect_identical(as.vector(residuals(fit)), residuals(plain))
    expect_identical(fit$missing, plain$missing)
  }

  both <- cbind(ldeaths, mdeaths)
  fit <- loexp(both, 6, asymmetry = 0.2, method = "stable")
  for (part in list(fitted(fit), residuals(fit), fit$weights, fit$y)) {
    expect_identical(class(part), class(both))
    expect_identical(tsp(part), tsp(both))
    expect_identical(colnames(part), c("ldeaths", "mdeaths"))
  }
  expect_identical(as.vector(fitted(fit)[, "mdeaths"]),
                   as.vector(fitted(loexp(mdeaths, 6, asymmetry = 0.2, method = "stable"))))
  expect_identical(as.vector(fitted(fit)[, "ldeaths"]),
                   as.vector(fitted(loexp(ldeaths, 6, asymmetry = 0.2, method = "stable"))))
})

test_that("plot draws against time for a time series, labelled with the series' name", {
  ts_plot <- drawn(plot(loexp(AirPassengers, 6, method = "stable")))
  expect_identical(ts_plot$title, c("loexp smooth", "Time", "AirPassengers"))
  expect_identical(ts_plot$window[[1]], range(time(AirPassengers)))

  y <- sin(1:100 / 10)
  vector_plot <- drawn(plot(loexp(y, 6, method = "stable")))
  expect_identical(vector_plot$title, c("loexp smooth", "Sample", "y"))
  expect_identical(vector_plot$window[[1]], c(1, 100))
  columns <- drawn(plot(loexp(cbind(ldeaths, mdeaths), 6,
                              method = "stable"), column = 2, xlab = "Year"))
  expect_identical(columns$title, c("loexp smooth, mdeaths", "Year", "mdeaths"))
  rows <- drawn(plot(loexp(unname(rbind(y, -y)), 6, by = "row", method = "stable"), column = 2))
  expect_identical(rows$title, c("loexp smooth, row 2", "Sample", "row 2"))
  expect_identical(rows$window[[2]], range(-y))
})

test_that("series in rows give the transposes of the same series in columns", {
  y <- four_series()
  y[10:15, "c"] <- NA
  weights <- matrix(rep(c(1, 0.5, 2), length.out = 800), 200, 4)
  cases <- list(list(label = "no weights", weights = NULL),
                list(label = "one weight vector", weights = weights[, 1]),
                list(label = "a weight matrix", weights = weights))
  for (case in cases) {
    row_weights <- if (is.matrix(case$weights)) t(case$weights) else case$weights
    by_column <- collect_warnings(loexp(y, 10, max_iter = 5, weights = case$weights,
                                        method = "stable"))
    by_row <- collect_warnings(loexp(t(y), 10, max_iter = 5, weights = row_weights,
                                     by = "row", method = "stable"))
    for (part in c("fitted", "weights", "missing", "y")) {
      expect_identical(by_row$value[[part]], t(by_column$value[[part]]), info = case$label)
    }
    expect_identical(by_row$value$code, by_column$value$code, info = case$label)
    expect_identical(by_row$value$by, "row")
    expect_identical(by_row$warnings, gsub("columns", "rows",
                                           gsub("column", "row", by_column$warnings)),
                     info = case$label)
  }
  expect_identical(residuals(by_row$value), t(residuals(by_column$value)))
  expect_output(print(by_row$value), "4 series (one per row) of 200 samples", fixed = TRUE)
  expect_output(print(by_row$value), "Results by row:", fixed = TRUE)
  expect_output(print(by_row$value), "): row b", fixed = TRUE)
  skip_on_os("windows")
  expect_identical(suppressWarnings(loexp(t(y), 10, by = "row", cores = 2,
                                          method = "stable"))$fitted,
                   suppressWarnings(loexp(t(y), 10, by = "row", method = "stable"))$fitted)
})

test_that("a matrix whose columns are too short for the bandwidth gives a hint naming 'by'", {
  expect_match(collect_warnings(loexp(matrix(1:4, 1), 2, method = "stable"))$warnings,
                 paste("'y' has 1 row and 4 columns, and loexp() smooths each column: 4 series",
                       "of 1 sample, fewer than 5 bandwidths each. If the series are the rows",
                       "(one spectrum per row), use by = \"row\""), fixed = TRUE, all = FALSE)
  expect_identical(dim(loexp(matrix(c(1, 3, 2, 5, 4, 6), 1), 2, by = "row",
                             method = "stable")$fitted), c(1L, 6L))
  spectra <- t(four_series())
  hinted <- collect_warnings(loexp(spectra, 1, method = "stable"))$warnings
  expect_match(hinted, "'y' has 4 rows and 200 columns", fixed = TRUE, all = FALSE)
  # No hint when the columns are long enough, or when 'by' is given.
  expect_silent(loexp(four_series()[1:60, -2], 10, method = "stable"))
  expect_identical(collect_warnings(loexp(spectra, 1, by = "column", method = "stable"))$warnings,
                   setdiff(hinted, hinted[grepl("'y' has 4 rows", hinted)]))
})

test_that("summary gives each series' status, iterations, residual scale and weight-0 share", {
  y <- four_series()
  y[1:20, "a"] <- NA
  fit <- collect_warnings(loexp(y, 10, max_iter = 5, method = "stable"))$value
  table <- summary(fit)$series
  expect_identical(row.names(table), c("a", "b", "c", "d"))
  expect_identical(table$status, unname(fit$status))
  expect_identical(table$status, c("moving", "exact", "moving", "converged"))
  expect_identical(table$iterations, c(5L, 5L, 5L, 5L))
  expect_identical(table$observed, c(180, 200, 200, 200))
  expect_identical(table$zero_weight[1], mean(fit$weights[21:200, "a"] == 0))
  expect_lt(table$residual_scale[2], 1e-12)  # the constant series
  classic <- collect_warnings(loexp(y, 10, degree = 1, max_iter = 5, method = "classic"))$value
  expect_identical(summary(classic)$series$status, c("max_iter", "exact", "max_iter", "converged"))
  expect_identical(summary(classic)$series$zero_weight[2], 1)  # every residual 0: weight 0
  expect_true(is.na(summary(classic)$series$residual_scale[2]))
  expect_identical(summary(classic)$series$iterations, rep(NA_integer_, 4))
  # The residual scale of a line with noise of known size.
  j <- 1:2000
  noisy <- j / 100 + ((j * 37 + 11) %% 23 - 11) / 11  # uniform-like on [-1, 1]
  scale <- summary(loexp(noisy, 50, method = "stable"))$series$residual_scale
  expect_gt(scale, 0.5)
  expect_lt(scale, 0.65)  # sd of the saw-tooth is 0.60

  expect_output(print(summary(fit)), "Status: moving 2, exact 1, converged 1", fixed = TRUE)
  many <- collect_warnings(loexp(y[, rep(1:4, 25)], 10, max_iter = 5, method = "stable"))$value
  printed <- capture.output(print(summary(many)))
  expect_lte(length(printed), 30L)
  expect_match(printed[length(printed)], "... and 80 more series", fixed = TRUE)
  expect_lte(length(capture.output(print(many))), 12L)
  expect_output(print(summary(loexp(AirPassengers, 6,
                                    method = "stable"))), "AirPassengers converged")
})

test_that("nobs counts the observed samples; coef says there are no coefficients", {
  y <- four_series()
  y[1:20, "d"] <- NA
  fit <- collect_warnings(loexp(y, 10, method = "stable"))$value
  expect_identical(nobs(fit), c(a = 200L, b = 200L, c = 200L, d = 180L))
  expect_identical(nobs(loexp(y[, "d"], 10, method = "stable")), 180L)
  expect_identical(nobs(loexp(t(y[, -2]), 10, by = "row",
                              method = "stable")), c(a = 200L, c = 200L, d = 180L))
  expect_error(coef(fit), "a loexp smooth has no coefficients", fixed = TRUE)
})

test_that("the label is the short expression given as 'y', and \"y\" for a long value", {
  y <- sin(1:300 / 10)
  a_series_whose_name_is_longer_than_forty_chars <- y
  long <- rep(pi, 2e6)
  cases <- list(
    list(fit = loexp(y, 6, method = "stable"), label = "y"),
    list(fit = loexp(y + 1, 6, method = "stable"), label = "y + 1"),
    list(fit = loexp(a_series_whose_name_is_longer_than_forty_chars, 6,
                     method = "stable"), label = "y"),
    list(fit = do.call(loexp, list(y = y, bandwidth = 6, method = "stable")), label = "y"),
    list(fit = do.call(loexp, list(y = c(1, 3, 2, 5, 4, 6, 5, 8), bandwidth = 2, method = "stable")),
         label = "c(1, 3, 2, 5, 4, 6, 5, 8)"))
  for (case in cases) expect_identical(case$fit$y_name, case$label)
  # A value of millions of samples would take seconds to deparse in full.
  expect_lt(system.time(label <- quarnel:::series_name(long))[["elapsed"]], 1)
  expect_identical(label, "y")
  expect_identical(quarnel:::series_name(quote(f(x, {
    a
  }))), "f(x, {     a })")
})
