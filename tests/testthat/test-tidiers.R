# tidy(), augment(), glance() and as.data.frame() against the fits' own
# fields: every row is the sample, series or point it claims to be.

mixture_cloud <- function(n = 150, sd = 0.01, seed = 3) {
  set.seed(seed)
  m <- matrix(rexp(3 * n), ncol = 3)
  m <- m / rowSums(m)
  m %*% rbind(c(0, 0), c(1, 0), c(0, 1)) + rnorm(2 * n, sd = sd)
}

test_that("augment() of a smooth has a row per sample of each series, in order", {
  set.seed(1)
  y <- matrix(sin(1:60 / 4) + rnorm(60, sd = 0.05), 20, 3,
              dimnames = list(NULL, c("a", "b", "c")))
  y[5, 2] <- NA
  # Whether the fits converge plays no part here.
  smooth <- function(...) suppressWarnings(loexp(...))
  cases <- list(list(fit = smooth(y[, 1], 5), series = NULL, values = y[, 1, drop = FALSE]),
                list(fit = smooth(y, 5), series = c("a", "b", "c"), values = y),
                list(fit = smooth(t(y), 5, by = "row"), series = c("a", "b", "c"), values = y))
  for (case in cases) {
    fit <- case$fit
    out <- augment(fit)
    expect_equal(nrow(out), length(case$values))
    expect_identical(out$series, if (!is.null(case$series)) rep(case$series, each = 20))
    expect_identical(out$index, rep(1:20, times = ncol(case$values)))
    expect_identical(out$y, as.vector(case$values))
    fitted_columns <- if (identical(fit$by, "row")) t(fit$fitted) else fit$fitted
    weight_columns <- if (identical(fit$by, "row")) t(fit$weights) else fit$weights
    expect_identical(out$.fitted, as.vector(fitted_columns))
    expect_identical(out$.weight, as.vector(weight_columns))
    expect_identical(out$.resid, out$y - out$.fitted)
    expect_identical(out$.missing, is.na(out$y))
    plain <- as.data.frame(fit)
    expect_identical(unname(as.list(plain)), unname(as.list(out)))
    expect_true(all(c("fitted", "residual", "weight", "missing") %in% names(plain)))
  }
})

test_that("a time series keeps its times in augment()", {
  out <- augment(loexp(AirPassengers, 6))
  expect_identical(out$time, as.vector(time(AirPassengers)))
  expect_identical(out$y, as.vector(AirPassengers))
})

test_that("tidy() and glance() of a smooth give one row per series and per fit", {
  set.seed(2)
  y <- cbind(a = rnorm(50), b = rnorm(50))
  fit <- suppressWarnings(loexp(y, 5, max_iter = 2))
  table <- tidy(fit)
  expect_identical(table$series, c("a", "b"))
  expect_identical(table$status, unname(fit$status))
  expect_identical(table$iterations, unname(fit$iterations))
  one <- glance(fit)
  expect_equal(nrow(one), 1L)
  expect_identical(one$n_series, 2L)
  expect_identical(one$n_samples, 50L)
  expect_identical(one$bandwidth, 5)
  expect_identical(one$status, unique(unname(fit$status)))
  expect_identical(one$iterations, max(fit$iterations))
  expect_identical(one$residual_scale, median(summary(fit)$series$residual_scale))
  mixed <- fit
  mixed$status[2] <- "moving"
  expect_identical(glance(mixed)$status, "mixed")
  expect_identical(glance(mixed)$converged, mean(mixed$status %in% c("converged", "exact")))
})

test_that("tidy() of a simplex fit holds its vertices in long and wide form", {
  x <- mixture_cloud()
  colnames(x) <- c("u", "v")
  fit <- sfit(x, 3)
  long <- tidy(fit)
  expect_identical(long$value, as.vector(coef(fit)))
  expect_identical(long$variable, rep(c("u", "v"), each = 3))
  expect_identical(long$index, rep(1:2, each = 3))
  expect_identical(long$vertex, rep(c("V1", "V2", "V3"), 2))
  wide <- tidy(fit, form = "wide")
  expect_identical(names(wide), c("vertex", "u", "v"))
  expect_identical(unname(as.matrix(wide[, -1])), unname(coef(fit)))
  expect_error(tidy(fit, form = "tall"), "'form' must be one of")
})

test_that("augment() of a simplex fit gives each point its coordinates and distance", {
  x <- mixture_cloud()
  fit <- sfit(x, 3, weights = rep(c(1, 2), 75))
  for (type in c("affine", "simplex")) {
    out <- augment(fit, type = type)
    coordinates <- predict(fit, type = type)
    expect_identical(unname(as.matrix(out[c(".V1", ".V2", ".V3")])), unname(coordinates))
    expect_equal(out$.resid, sqrt(rowSums(residuals(fit, type = type)^2)), tolerance = 1e-12)
    expect_identical(out$.outside, pmax(-apply(coordinates, 1, min), 0))
    expect_identical(out$.weight, rep(c(1, 2), 75))
  }
  with_data <- augment(fit, data = data.frame(group = rep(1:3, 50)))
  expect_identical(names(with_data)[1:2], c("group", "point"))
  expect_error(augment(fit, data = data.frame(group = 1:3)),
               "'data' must be a data frame with one row per point \\(150\\)")
})

test_that("glance() of a fit and tidy(), augment(), glance() of a path", {
  x <- mixture_cloud()
  fit <- sfit(x, 3)
  one <- glance(fit)
  expect_identical(one$k, 3L)
  expect_identical(one$status, fit$status)
  expect_identical(one$unexplained, summary(fit)$criteria[["unexplained"]])
  path <- sfit(x, 1:3)
  table <- tidy(path)
  expect_identical(table$k, 1:3)
  expect_identical(sum(table$suggested), 1L)
  expect_identical(glance(path)$suggested_k, table$k[table$suggested])
  expect_identical(augment(path, k = 2)$.V1, augment(path$fits[["2"]])$.V1)
  expect_error(augment(path, k = 5), "'k' must be one of the numbers of vertices fitted \\(1, 2, 3\\)")
})
