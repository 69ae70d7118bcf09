# loexp() on several series at once: one series per column of a matrix or
# data frame, each smoothed exactly as on its own, serially or in forked
# processes, with one warning for all the columns that need one.

# Four series of 200 samples with deterministic saw-tooth "noise": a wave, a
# constant (which the curve fits exactly, so its second iteration is
# singular), a slower wave and a nearly straight line. With max_iter = 5 the
# codes are 1, 2, 1, 0.
four_series <- function() {
  j <- 0:199
  cbind(a = 1 + sin(j / 25) + ((j * 37 + 11) %% 23 - 11) / 120,
        b = rep(2, 200),
        c = cos(j / 30) + ((j * 17 + 5) %% 19 - 9) / 100,
        d = j / 100 + 0.001 * sin(j))
}
waves <- four_series()[, c("a", "c")]

# Every warning of `expr`, muffled, with its value.
collect_warnings <- function(expr) {
  warnings <- character(0)
  value <- withCallingHandlers(expr, warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warnings)
}

# The parts of a fit that hold results (the call differs between calls).
results_of <- function(fit) unclass(fit)[setdiff(names(fit), "call")]

test_that("every column gives the bits of the single-series call on that column", {
  y <- four_series()
  y[c(1:4, 90), 1L] <- NA
  y[150:160, 3L] <- NaN
  rownames(y) <- paste0("t", 1:200)
  weights <- matrix(rep(c(1, 0.5, 2, 1), length.out = 800), 200, 4)
  cases <- list(
    list(label = "defaults", args = list(bandwidth = 10)),
    list(label = "degree 0, low asymmetry", args = list(bandwidth = 6, degree = 0,
                                                        asymmetry = 0.1)),
    list(label = "degree 2, one weight vector", args = list(bandwidth = 15, degree = 2,
                                                            asymmetry = 0.9,
                                                            weights = weights[, 2L])),
    list(label = "a weight matrix", args = list(bandwidth = 8, weights = weights)),
    list(label = "max_iter 5", args = list(bandwidth = 10, max_iter = 5)),
    list(label = "classic", args = list(bandwidth = 10, degree = 1, method = "classic")),
    list(label = "classic, degree 2, max_iter 5",
         args = list(bandwidth = 10, max_iter = 5, method = "classic")))
  for (case in cases) {
    # The stable computation unless the case names one.
    if (is.null(case$args$method)) case$args$method <- "stable"
    fit <- collect_warnings(do.call(loexp, c(list(y), case$args)))$value
    expect_identical(dim(fit$fitted), dim(y), info = case$label)
    expect_identical(dimnames(fit$fitted), dimnames(y), info = case$label)
    expect_identical(dimnames(fit$weights), dimnames(y), info = case$label)
    expect_identical(fit$missing, is.na(y), info = case$label)
    expect_identical(fit$y, y, info = case$label)
    for (j in seq_len(ncol(y))) {
      args <- case$args
      if (is.matrix(args$weights)) args$weights <- args$weights[, j]
      single <- collect_warnings(do.call(loexp, c(list(y[, j]), args)))$value
      label <- sprintf("%s, column %d", case$label, j)
      expect_identical(fit$fitted[, j], single$fitted, info = label)
      expect_identical(fit$weights[, j], single$weights, info = label)
      expect_identical(fit$missing[, j], single$missing, info = label)
      expect_identical(fit$code[[j]], single$code, info = label)
      expect_identical(fit$status[[j]], single$status, info = label)
      expect_identical(fit$iterations[[j]], single$iterations, info = label)
      expect_identical(fit$changes[, j], single$changes, info = label)
    }
    expect_identical(names(fit$code), colnames(y), info = case$label)
    expect_identical(fit$converged, fit$code == 0L, info = case$label)
  }
})

test_that("a data frame, a matrix without names and a single column work alike", {
  y <- four_series()
  from_frame <- collect_warnings(loexp(as.data.frame(y), 10, method = "stable"))$value
  from_matrix <- collect_warnings(loexp(y, 10, method = "stable"))$value
  expect_identical(from_frame$fitted, from_matrix$fitted)
  expect_identical(from_frame$code, from_matrix$code)
  unnamed <- collect_warnings(loexp(unname(y), 10, method = "stable"))$value
  expect_null(dimnames(unnamed$fitted))
  expect_null(names(unnamed$code))
  expect_identical(unnamed$fitted, unname(from_matrix$fitted))
  integers <- loexp(matrix(c((1:50 * 7L) %% 11L, (1:50)^2 %% 7L), 50, 2), 5, method = "stable")
  expect_identical(integers$fitted[, 2L], loexp((1:50)^2 %% 7L, 5, method = "stable")$fitted)
  one <- loexp(y[, "a", drop = FALSE], 10, method = "stable")
  expect_identical(dim(one$fitted), c(200L, 1L))
  expect_identical(one$code, c(a = 0L))
  expect_identical(one$fitted[, 1L], loexp(y[, "a"], 10, method = "stable")$fitted)
})

test_that("cores = 2 gives the bits of cores = 1", {
  skip_on_os("windows")  # no forking there: cores > 1 runs serially anyway
  y <- cbind(four_series(), -four_series())
  y[30:40, 2L] <- NA
  serial <- collect_warnings(loexp(y, 12, asymmetry = 0.2, max_iter = 5, method = "stable"))
  parallel <- collect_warnings(loexp(y, 12, asymmetry = 0.2, max_iter = 5, cores = 2,
                                     method = "stable"))
  expect_identical(results_of(parallel$value), results_of(serial$value))
  expect_identical(parallel$warnings, serial$warnings)
  # More cores than columns, and a single vector, which has nothing to share.
  expect_identical(results_of(loexp(waves, 10, cores = 3, method = "stable")), results_of(loexp(waves, 10, method = "stable")))
  expect_identical(results_of(loexp(waves[, 1L], 10, cores = 2, method = "stable")),
                   results_of(loexp(waves[, 1L], 10, method = "stable")))
})

test_that("threads = 2 gives the bits of one thread, on every platform", {
  y <- cbind(four_series(), -four_series(), four_series() * 3)
  y[30:40, 2L] <- NA
  w <- matrix(rep(c(1, 0.5, 2), length.out = length(y)), nrow(y))
  serial <- collect_warnings(loexp(y, 12, asymmetry = 0.2, max_iter = 5, weights = w,
                                   method = "stable"))
  threaded <- collect_warnings(loexp(y, 12, asymmetry = 0.2, max_iter = 5, weights = w,
                                     threads = 2, method = "stable"))
  expect_identical(results_of(threaded$value), results_of(serial$value))
  expect_identical(threaded$value$changes, serial$value$changes)
  expect_identical(threaded$warnings, serial$warnings)
  # The option sets the default; the classic computation stays serial.
  old <- options(quarnel.threads = 2L)
  on.exit(options(old))
  expect_identical(results_of(loexp(waves, 10, method = "stable")), results_of(loexp(waves, 10, threads = 1, method = "stable")))
  expect_identical(results_of(loexp(waves, 10, method = "classic")),
                   results_of(loexp(waves, 10, method = "classic", threads = 1)))
})

test_that("the statuses of all columns give one warning that names the columns", {
  result <- collect_warnings(loexp(four_series(), 10, max_iter = 5, method = "stable"))
  expect_identical(result$value$status,
                   c(a = "moving", b = "exact", c = "moving", d = "converged"))
  expect_identical(result$value$code, c(a = 1L, b = 1L, c = 1L, d = 0L))
  expect_identical(result$value$iterations, c(a = 5L, b = 5L, c = 5L, d = 5L))
  expect_identical(dim(result$value$changes), c(8L, 4L))
  expect_length(result$warnings, 1L)
  expect_match(result$warnings,
               paste("loexp() was still converging at max_iter = 5 iterations for columns a, c",
                     "(of 4) (last relative change up to"), fixed = TRUE)
  expect_match(result$warnings, "tolerance 1e-06): raise 'max_iter'.", fixed = TRUE)

  cycling <- collect_warnings(loexp(four_series(), 20, asymmetry = 0.8, method = "stable"))
  expect_identical(cycling$value$status,
                   c(a = "cycle", b = "exact", c = "converged", d = "converged"))
  expect_identical(cycling$warnings,
                   paste("loexp() did not converge for column a (of 4): the weights cycle",
                         "(period 4), so more iterations will not help (see ?loexp,",
                         "'Convergence')."))
  singular <- collect_warnings(loexp(four_series(), 0, degree = 1, method = "stable"))
  expect_match(singular$warnings,
               "stopped at a singular local fit for columns a, b, c and 1 more (of 4): ",
               fixed = TRUE)
  expect_match(singular$warnings, ", the results are incomplete;", fixed = TRUE)

  # Without column names the columns are numbered; long lists are cut short.
  stalled <- collect_warnings(loexp(unname(four_series()[, c(1, 3, 4)]), 10, max_iter = 5,
                                    method = "stable"))
  expect_match(stalled$warnings,
               "was still converging at max_iter = 5 iterations for columns 1, 2 (of 3)",
               fixed = TRUE)
  many <- collect_warnings(loexp(waves[, rep(1:2, 7)], 10, max_iter = 1, method = "stable"))
  expect_length(many$warnings, 1L)
  expect_match(many$warnings, "for columns a, c, a and 11 more (of 14)", fixed = TRUE)
  # Several statuses over many series: one line of counts, the detail in
  # summary().
  noise <- matrix(sin(seq_len(200 * 60) * 0.37) + cos(seq_len(200 * 60)^1.3), 200, 60,
                  dimnames = list(NULL, paste0("a_long_series_name_", 1:60)))
  mixed <- collect_warnings(loexp(noise, 5, asymmetry = 0.1, max_iter = 6, method = "stable"))
  expect_length(mixed$warnings, 1L)
  expect_lte(nchar(mixed$warnings), 300L)
  expect_match(mixed$warnings,
               "^loexp\\(\\) did not converge for [0-9]+ of 60 columns \\([0-9]+ [a-z_]+(, [0-9]+ [a-z_]+)*\\): .*summary\\(\\) gives each column and why\\.$")
  expect_silent(loexp(waves, 10, method = "stable"))
})

test_that("bad matrices, weights and cores stop with a message naming them", {
  y <- four_series()
  cases <- list(
    list(args = list(y = matrix("1", 3, 2)),
         message = paste("'y' must be a numeric vector, or a numeric matrix with one series per",
                         "column, not a character matrix of dimensions 3 x 2")),
    list(args = list(y = data.frame(a = 1:3, b = letters[1:3])),
         message = "all columns of 'y' must be numeric; column 2 (b) is a character vector"),
    list(args = list(y = matrix(0, 3, 0)),
         message = "'y' must have at least one row and one column, not 3 x 0"),
    list(args = list(y = matrix(NA, 3, 2)),
         message = "'y' has no observed value: all 6 samples are NA or NaN"),
    list(args = list(y = data.frame(a = 1:3, b = NA)),
         message = "'y[, 2]' has no observed value: all 3 samples are NA or NaN"),
    list(args = list(y = cbind(ldeaths, mdeaths), by = "row"),
         message = "'by' must be \"column\" for a multivariate time series"),
    list(args = list(y = replace(y, 201:400, NA)),
         message = "'y[, 2]' has no observed value: all 200 samples are NA or NaN"),
    list(args = list(y = replace(y, 405, NA), na.action = "fail"),
         message = paste("'y[, 3]' must not contain NA or NaN (1 found, the first at index 5);",
                         "or use na.action = \"interpolate\"")),
    list(args = list(y = replace(y, 610, -Inf)),
         message = "'y[, 4]' must not contain Inf or -Inf (1 found, the first at index 10)"),
    list(args = list(y = y, weights = rep(1, 199)),
         message = "'weights' must have one element per sample of 'y' (200), not 199"),
    list(args = list(y = y, weights = matrix(1, 200, 3)),
         message = paste("'weights' must be a numeric vector of one weight per row of 'y' (200),",
                         "or a numeric matrix of the dimensions of 'y' (200 x 4), not a matrix",
                         "or array of dimensions 200 x 3")),
    list(args = list(y = y, weights = cbind(1, 1, 0, 1)[rep(1, 200), ]),
         message = "'weights[, 3]' must not all be zero"),
    list(args = list(y = y, weights = cbind(1, 1, 1, -1)[rep(1, 200), ]),
         message = "'weights[, 4]' must not be negative"),
    list(args = list(y = replace(y, 1:199, NA), weights = rep(c(1, 0), c(199, 1))),
         message = "'weights' are 0 at every observed sample of 'y[, 1]'"),
    list(args = list(y = y, weights = cbind(1, 1e100, 1, 1)[rep(1, 200), ]),
         message = "the largest of 'weights[, 2]' must lie between 1e-60 and 1e60, not 1e+100"),
    # Series in rows: the rows are named.
    list(args = list(y = t(replace(y, 201:400, NA)), by = "row"),
         message = "'y[2, ]' has no observed value: all 200 samples are NA or NaN"),
    list(args = list(y = t(replace(y, 405, NA)), na.action = "fail", by = "row"),
         message = "'y[3, ]' must not contain NA or NaN (1 found, the first at index 5)"),
    list(args = list(y = t(y), weights = rep(1, 4), by = "row"),
         message = "'weights' must have one element per sample of 'y' (200), not 4"),
    list(args = list(y = t(y), weights = matrix(1, 200, 4), by = "row"),
         message = paste("'weights' must be a numeric vector of one weight per column of 'y'",
                         "(200), or a numeric matrix of the dimensions of 'y' (4 x 200)")),
    list(args = list(y = t(y), weights = rbind(1, 1, 1, -1)[, rep(1, 200)], by = "row"),
         message = "'weights[4, ]' must not be negative"),
    list(args = list(y = t(replace(y, 1:199, NA)), weights = rep(c(1, 0), c(199, 1)),
                     by = "row"),
         message = "'weights' are 0 at every observed sample of 'y[1, ]'"),
    list(args = list(y = y, cores = 0), message = "'cores' must be a single whole number >= 1"),
    list(args = list(y = y, cores = 1.5),
         message = "'cores' must be a single whole number >= 1, not 1.5"),
    list(args = list(y = y, cores = NA), message = "'cores' must be a single whole number >= 1"),
    list(args = list(y = y, threads = 0),
         message = "'threads' must be a single whole number >= 1"),
    list(args = list(y = y, threads = "2"),
         message = "'threads' must be a single whole number >= 1")
  )
  for (case in cases) {
    expect_error(do.call(loexp, c(case$args, bandwidth = 10, method = "stable")), case$message,
                 fixed = TRUE,
                 info = case$message)
  }
})

test_that("print, fitted, residuals and plot handle several series", {
  y <- four_series()
  y[10:12, "c"] <- NA
  fit <- collect_warnings(loexp(y, 10, max_iter = 5, method = "stable"))$value
  expect_output(print(fit), "4 series of 200 samples, bandwidth 10, degree 2", fixed = TRUE)
  expect_output(print(fit), "Missing: 3 samples in 1 of 4 series", fixed = TRUE)
  expect_output(print(fit), paste0("Results by column:\n",
                                   "  converged: column d\n",
                                   "  exact (exact fit: the curve passes through the samples it",
                                   " weights): column b\n",
                                   "  moving (still converging at max_iter = 5): columns a, c"),
                fixed = TRUE)
  expect_output(print(loexp(waves, 10,
                            method = "stable")), "  converged: all columns", fixed = TRUE)
  expect_identical(fitted(fit), fit$fitted)
  expect_identical(residuals(fit), y - fit$fitted)

  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(fit))
  expect_silent(plot(fit, column = 3))
  expect_silent(plot(fit, column = "d", main = "d"))
  expect_error(plot(fit, column = 5),
               "'column' must be a column number from 1 to 4 or a column name, not 5", fixed = TRUE)
  expect_error(plot(fit, column = "e"), "not \"e\"", fixed = TRUE)
  expect_error(plot(loexp(y[, 1], 10, method = "stable"), column = 2),
               "'column' must be 1 for a smooth of a single series, not 2", fixed = TRUE)
})
