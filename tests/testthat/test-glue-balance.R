# Every .Call routine leaves R's protection stack as it found it. R tells an
# imbalance only on the console, and only for a call that the interpreter
# evaluates (not one in byte-compiled code, as the package's own are), so
# each routine is called here through eval() of a call object, one routine
# per row with the arguments its R caller gives it, and the console's
# messages are searched.

# .Call(routine, ...) evaluated by the interpreter; returns its messages.
messages_of_call <- function(routine, arguments) {
  call <- as.call(c(list(base::.Call, routine), arguments))
  capture.output(invisible(eval(call)), type = "message")
}

test_that("the compiled routines leave R's protection stack balanced", {
  set.seed(20261225)
  n <- 200
  y <- sin(seq(0, 6, length.out = n)) + rnorm(n, sd = 0.05)
  several <- cbind(y, rev(y), y + 1)
  axis <- cumsum(runif(n, 0.5, 1.5))
  shares <- matrix(rexp(3 * 150), 150, 3)
  points <- (shares / rowSums(shares)) %*% rbind(c(0, 0, 0), c(4, 0, 1), c(0, 3, 1)) +
    matrix(rnorm(450, sd = 0.05), 150, 3)
  rows <- as.double(t(points))
  start <- as.double(t(points[c(3, 60, 120), ]))
  stable <- quarnel:::smoother_settings(10, 2, 0.1, 4.685, 1e-6, 5)
  baseline <- as.double(c(2, 10, 0.05, 2.2, 0.01, 20, 1))
  fit <- list(robust = "biweight", anchor = FALSE, threads = 1L, exponent = 1, asymmetry = 0.1,
              robust_constant = 4.685, tolerance = 1e-6, singular_tolerance = 1e-12,
              max_iter = 20L)
  single <- quarnel:::compiled_settings(fit, 3L, FALSE)
  staged <- quarnel:::compiled_settings(fit, 3L, FALSE, with_asymmetry = FALSE)
  quiet <- c(0L, 20L)
  rows_of_calls <- list(
    list("call_smooth_stable, one series", quarnel:::C_call_smooth_stable,
         list(y, NULL, c(0L, 1L), stable$int_params, stable$double_params, 1L, quiet, FALSE)),
    list("call_smooth_stable, several series", quarnel:::C_call_smooth_stable,
         list(several, NULL, c(0L, 3L), stable$int_params, stable$double_params, 2L, quiet,
              FALSE)),
    list("call_smooth_fit", quarnel:::C_call_smooth_fit,
         list(matrix(y, ncol = 1L), NULL, baseline, quiet, NULL)),
    list("call_smooth_fit on an axis", quarnel:::C_call_smooth_fit,
         list(matrix(y, ncol = 1L), rep(1, n), baseline, quiet, axis)),
    list("scan_series", quarnel:::C_scan_series, list(replace(y, 5, NA))),
    list("call_column_ranges", quarnel:::C_call_column_ranges, list(points)),
    list("call_point_frame", quarnel:::C_call_point_frame, list(points, c(1, 1, 0.5), 2)),
    list("call_simplex_start", quarnel:::C_call_simplex_start, list(rows, c(150L, 3L, 3L), 0.1)),
    list("call_simplex_coordinates", quarnel:::C_call_simplex_coordinates,
         list(rows, start, c(150L, 3L, 3L), 1e-12)),
    list("call_simplex_fit", quarnel:::C_call_simplex_fit,
         list(rows, NULL, start, NULL, NULL, c(n_points = 150L, n_dims = 3L, single$int),
              single$double, quiet)),
    list("call_simplex_fit_default", quarnel:::C_call_simplex_fit_default,
         list(points, NULL, NULL, NULL, NULL, staged$int, staged$double, quiet)),
    list("call_simplex_fit_single", quarnel:::C_call_simplex_fit_single,
         list(points, NULL, NULL, NULL, NULL, single$int, single$double, quiet)))
  for (row in rows_of_calls) {
    said <- messages_of_call(row[[2L]], row[[3L]])
    expect_false(any(grepl("stack imbalance", said)), info = row[[1L]])
  }
})
