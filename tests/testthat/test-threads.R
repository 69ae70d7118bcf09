# The default thread count: the pinned option, the machine's cores, the
# limit of R CMD check, and 1 where processes share the work already.

test_that("default_threads() follows the option, the cores and the check's limit", {
  old <- options(quarnel.threads = NULL)
  on.exit(options(old))
  cases <- list(
    list(args = list(detected = 16L, limit = ""), expected = 16L),
    list(args = list(detected = 16L, limit = "TRUE"), expected = 2L),
    list(args = list(detected = 16L, limit = "true"), expected = 2L),
    list(args = list(detected = 16L, limit = "false"), expected = 16L),
    list(args = list(detected = 16L, limit = "FALSE"), expected = 16L),
    list(args = list(detected = 1L, limit = "TRUE"), expected = 1L),
    list(args = list(detected = NA_integer_, limit = ""), expected = 1L),
    list(args = list(cores = 4, detected = 16L, limit = ""), expected = 1L),
    list(args = list(progress = TRUE, detected = 16L, limit = ""), expected = 1L),
    list(args = list(progress = FALSE, detected = 16L, limit = ""), expected = 16L))
  for (case in cases) {
    expect_identical(do.call(default_threads, case$args), case$expected,
                     info = paste(deparse(case$args), collapse = ""))
  }
  options(quarnel.threads = 3L)
  expect_identical(default_threads(detected = 16L, limit = "TRUE"), 3L)
  expect_identical(default_threads(cores = 4, detected = 16L), 3L)
})

test_that("the default threads of loexp() and sfit() give the bits of one thread", {
  set.seed(5)
  y <- matrix(cumsum(rnorm(4000)), 400, 10)
  old <- options(quarnel.threads = NULL)
  on.exit(options(old))
  expect_gt(default_threads(), 1L)  # the machines that run the tests have 2 cores or more
  # Whether every series converges plays no part here.
  smooth <- function(...) suppressWarnings(loexp(y, 20, asymmetry = 0.2, ...))
  expect_identical(smooth()$fitted, smooth(threads = 1)$fitted)
  m <- matrix(rexp(3 * 9000), ncol = 3)
  x <- (m / rowSums(m)) %*% rbind(c(0, 0), c(1, 0), c(0, 1)) + rnorm(18000, sd = 0.01)
  expect_identical(coef(sfit(x, 3, asymmetry = 0.05)),
                   coef(sfit(x, 3, asymmetry = 0.05, threads = 1)))
})

test_that("a pinned option is checked as a given count", {
  old <- options(quarnel.threads = 0)
  on.exit(options(old))
  expect_error(loexp(1:20, 3), "'threads' must be a single whole number >= 1, not 0")
  expect_error(sfit(matrix(rnorm(20), 10), 2), "'threads' must be a single whole number >= 1")
})
