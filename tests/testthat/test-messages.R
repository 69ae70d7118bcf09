# The messages of the R functions, in one table: each case an expression,
# the kind of condition it must give exactly once ("error" or "warning"),
# and a pattern for the whole text of that message.

series <- sin(seq_len(80) / 4) + 0.3 * cos(seq_len(80) * 1.7)
series_matrix <- cbind(a = series, b = rev(series), c = series^2)
points_2d <- cbind(sin(seq_len(50)), cos(seq_len(50) * 1.3))

# The settings of one call of the compiled fit, as sfit() makes them.
fit_settings <- list(exponent = 1, asymmetry = 0.5, robust = "none", robust_constant = NA_real_,
                     anchor = FALSE, tolerance = 1e-6, max_iter = 1L, singular_tolerance = 0,
                     progress = FALSE, threads = 1L)

# The errors and the warnings that evaluating `expr` gives.
conditions_of <- function(expr) {
  warnings <- character(0)
  error <- tryCatch({
    withCallingHandlers(eval(expr), warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    character(0)
  }, error = conditionMessage)
  list(error = error, warning = warnings)
}

message_cases <- list(
  # A vector is one series: by = "row" cannot apply to it.
  list(quote(loexp(series, 3, by = "row", method = "stable")), "error",
       "^'by' must be \"column\" for a vector, which holds one series$"),
  list(quote(loexp(ts(series), 3, by = "row", method = "stable")), "error",
       "^'by' must be \"column\" for a vector, which holds one series$"),
  # No count of iterations or passes meets tolerance 0: one short note, no
  # advice to raise max_iter, for one series or fit and for several.
  list(quote(loexp(series, 3, tolerance = 0, max_iter = 3, method = "stable")), "warning",
       "^tolerance = 0 runs all max_iter = 3 iterations\\.$"),
  list(quote(loexp(series, 3, tolerance = 0, max_iter = 12, method = "stable")), "warning",
       "^tolerance = 0 runs all max_iter = 12 iterations\\.$"),
  list(quote(loexp(series, 3, tolerance = 0, max_iter = 3, method = "classic")), "warning",
       "^tolerance = 0 runs all max_iter = 3 iterations\\.$"),
  list(quote(loexp(series_matrix, 3, tolerance = 0, max_iter = 3, method = "stable")), "warning",
       "^tolerance = 0 runs all max_iter = 3 iterations\\.$"),
  list(quote(sfit(points_2d, 2, tolerance = 0, max_iter = 3)), "warning",
       "^tolerance = 0 runs all max_iter = 3 passes$"),
  list(quote(sfit(points_2d, 1:3, tolerance = 0, max_iter = 3)), "warning",
       "^tolerance = 0 runs all max_iter = 3 passes$"),
  # A start at the centre of the data's range (0 in the fit's frame) makes
  # the first relative change Inf; the passes after it still tell the trend.
  list(quote(sfit(matrix(c(0, 1, 2, 10)), 1, start = matrix(5), max_iter = 3)), "warning",
       paste0("^the vertices have not settled within max_iter = 3 passes: .* The change still ",
              "shrinks, by a factor of [0-9.]+ a pass: raise 'max_iter' to about [0-9]+\\.$")),
  # The compiled fit sizes its storage before it reads a point, so the
  # counts alone show its refusal: n = 306783372, d = 2 and k = 3 take
  # 7 n + 30 doubles and the scratch of the passes, beyond 2^31 - 1.
  list(quote(quarnel:::run_sfit(0, 306783372, 2L, NULL, 3L, double(6), fit_settings,
                                coordinates = FALSE)), "error",
       paste0("^'x' is too large for the simplex fit: its working storage for 306783372 ",
              "points, 2 dimensions and k = 3 exceeds 2\\^31 - 1 values or the memory ",
              "available$")),
  # What .C itself cannot pass is refused before R builds it.
  list(quote(quarnel:::check_fit_size(1e9, 2, 3)), "error",
       paste0("^'x' is too large for k = 3: its 1000000000 x 3 coordinates exceed the ",
              "2147483647 values that can be passed to the compiled code$"))
)

test_that("each message is given once, with its text", {
  for (case in message_cases) {
    label <- paste(deparse(case[[1L]]), collapse = " ")
    got <- conditions_of(case[[1L]])
    kind <- case[[2L]]
    other <- setdiff(c("error", "warning"), kind)
    expect_identical(length(got[[kind]]), 1L, info = label)
    expect_identical(got[[other]], character(0), info = label)
    if (length(got[[kind]]) == 1L) expect_match(got[[kind]], case[[3L]], info = label)
  }
})

test_that("a vertex that stays at the centre of the data's range settles", {
  # Its change is measured against the data's extent, not against the
  # vertices' distance from the centre, which is 0 here.
  fit <- expect_silent(sfit(matrix(c(-1, 1)), 1, start = matrix(0), max_iter = 3))
  expect_identical(fit$status, "converged")
})

test_that("the rows of the convergence records are never named after the samples", {
  # Ten samples, as many as a record's entries: the series' names go to the
  # columns of $changes, and its rows, the last iterations, have none.
  samples <- outer(seq_len(10), seq_len(10), function(i, j) sin(i * j / 7) + i / 10)
  dimnames(samples) <- list(paste0("t", 1:10), paste0("s", 1:10))
  cases <- list(list(y = samples, by = "column"),
                list(y = samples, by = "column", threads = 2),
                list(y = samples, by = "column", cores = 2),
                list(y = t(samples), by = "row"),
                list(y = t(samples), by = "row", threads = 2))
  for (case in cases) {
    fit <- suppressWarnings(do.call(loexp, c(case, bandwidth = 2, method = "stable")))
    label <- paste(names(case)[-1L], unlist(case[-1L]), collapse = ", ")
    expect_null(rownames(fit$changes), info = label)
    expect_identical(colnames(fit$changes), paste0("s", 1:10), info = label)
  }
})
