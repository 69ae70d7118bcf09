# Choosing k: sfit() with several values of k, the figures of merit behind
# its table and plot, and summary() of one fit.

# Mixture weights on a lattice: every k-part composition of m in steps of
# 1/m, the pure vertices included.
lattice_weights <- function(k, m) {
  grid <- as.matrix(expand.grid(rep(list(0:m), k - 1L)))
  grid <- grid[rowSums(grid) <= m, , drop = FALSE]
  unname(cbind(m - rowSums(grid), grid) / m)
}

# Three vertices in four dimensions with a small deterministic wiggle in
# every direction: the mixtures span a plane, so the elbow is at k = 3.
triangle_in_4d <- rbind(c(1, 1, 0, 2), c(9, 2, 1, 0), c(3, 8, 4, 1))
wiggly_4d <- lattice_weights(3, 8) %*% triangle_in_4d +
  0.05 * sin(outer(seq_len(45), 1:4))

# Every warning of `expr`, muffled, with its value.
collect_warnings <- function(expr) {
  warnings <- character(0)
  value <- withCallingHandlers(expr, warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warnings)
}

# The figures below are those of the single fit at asymmetry 0.05 without
# robust weights (the defaults before the staged fit); the staged default is
# checked against single calls in the first test.
old_settings <- list(asymmetry = 0.05, robust = "none")
path <- collect_warnings(do.call(sfit, c(list(wiggly_4d, 1:5), old_settings)))$value

test_that("a vector k fits every k as a single call would, in increasing order", {
  expect_s3_class(path, "sfit_path")
  expect_identical(path$k, 1:5)
  expect_identical(names(path$fits), as.character(1:5))
  expect_identical(path$criteria$k, 1:5)
  for (k in 1:5) {
    single <- collect_warnings(do.call(sfit, c(list(wiggly_4d, k), old_settings)))$value
    fit <- path$fits[[as.character(k)]]
    expect_identical(fit$vertices, single$vertices, info = paste("k =", k))
    expect_identical(fit$coordinates, single$coordinates, info = paste("k =", k))
    expect_identical(fit$change, single$change, info = paste("k =", k))
    expect_identical(fit$call$k, k)
  }
  expect_identical(path$criteria$converged, unname(vapply(path$fits, `[[`, NA, "converged")))
  # So does the staged fit of the defaults.
  staged <- collect_warnings(sfit(wiggly_4d, 1:3))$value
  for (k in 1:3) {
    single <- collect_warnings(sfit(wiggly_4d, k))$value
    fit <- staged$fits[[as.character(k)]]
    expect_identical(fit$vertices, single$vertices, info = paste("staged, k =", k))
    expect_identical(fit$excluded, single$excluded, info = paste("staged, k =", k))
  }
  # The order given does not matter.
  shuffled <- collect_warnings(sfit(wiggly_4d, c(3, 1, 2), robust = "huber"))$value
  expect_identical(shuffled$k, 1:3)
  expect_identical(shuffled$fits[["2"]]$vertices, sfit(wiggly_4d, 2, robust = "huber")$vertices)
})

test_that("the figures come from the coordinates for the fitted vertices", {
  # Against an independent formulation: the residuals of the least-squares
  # fit of each point minus V1 by the edges, from R's own QR. Equal to
  # rounding: the values are sums of squares of numbers below 10, computed
  # in a different order.
  for (k in 2:4) {
    fit <- path$fits[[as.character(k)]]
    v <- fit$vertices
    edges <- t(v[-1L, , drop = FALSE] - rep(v[1L, ], each = k - 1L))
    residuals <- qr.resid(qr(edges), t(sweep(wiggly_4d, 2L, v[1L, ])))
    squared <- colSums(residuals^2)
    criteria <- path$criteria[path$criteria$k == k, ]
    expect_equal(criteria$hull_distance, mean(squared), tolerance = 1e-10, info = paste("k =", k))
    # 45 points, an odd count: the lower weighted median is the median.
    expect_equal(criteria$hull_median, median(squared), tolerance = 1e-10, info = paste("k =", k))
    spread <- median(rowSums(sweep(wiggly_4d, 2L, colMeans(wiggly_4d))^2))
    expect_equal(criteria$unexplained, median(squared) / spread, tolerance = 1e-10)
    # The coordinates for the final vertices, not those the fit returns.
    # R's sum() and mean() accumulate in extended precision where there is
    # one (not under valgrind), and mean() refines its sum: equal to a few
    # ulps, not bit for bit.
    coordinates <- predict(fit)
    outside <- pmax(-apply(coordinates, 1L, min), 0)
    expect_equal(criteria$outside, mean(outside), tolerance = 1e-14, info = paste("k =", k))
    expect_identical(criteria$outside_share, mean(outside > 0), info = paste("k =", k))
  }
  # The row minima that the outside figures take, against apply() over the
  # rows: one column, ties, signed zeros, infinities and a missing value.
  row_minima <- quarnel:::row_minima
  minima_cases <- list(
    one_column = matrix(c(0.5, -1, 2), 3L),
    ties_and_zeros = rbind(c(-0, 0, 1), c(0.25, 0.25, 0.25), c(3, -2, -2)),
    infinite = rbind(c(-Inf, 1), c(Inf, 2), c(1, Inf)),
    missing = rbind(c(NA, 1, 2), c(1, 2, 0.5))
  )
  for (name in names(minima_cases)) {
    m <- minima_cases[[name]]
    expect_identical(row_minima(m), apply(m, 1L, min), info = name)
  }
  # The lower weighted median: at least half the weight at or below it;
  # weight 0 does not count.
  median_of <- quarnel:::lower_weighted_median
  expect_identical(median_of(c(3, 1, 2, 10), c(1, 1, 1, 1)), 2)
  expect_identical(median_of(c(100, 1, 2, 3), c(0, 5, 1, 1)), 1)
  expect_identical(median_of(c(100, 1, 2, 3), c(9, 1, 1, 1)), 100)
  expect_identical(median_of(c(4, 4, 1), c(1, 1, 1)), 4)

  # Point weights weigh the means.
  weights <- rep(c(1, 3), length.out = 45)
  weighted <- sfit(wiggly_4d, 3, weights = weights)
  outside <- pmax(-apply(predict(weighted), 1L, min), 0)
  expect_equal(summary(weighted)$criteria[["outside"]], sum(weights * outside) / sum(weights),
               tolerance = 1e-15)
})

test_that("on a clean mixture the distance from the hull falls to an elbow at the true k", {
  figures <- path$criteria
  expect_true(all(diff(figures$hull_distance) < 0))
  expect_true(all(diff(figures$hull_median) < 0))
  # One vertex, which without robust weights is the mean to rounding: all
  # the spread is off it.
  expect_equal(figures$unexplained[1L], 1, tolerance = 1e-10)
  # The plane of the mixtures leaves only the wiggle, of size 0.05, off the
  # hull; a line leaves much of the triangle; k = d + 1 leaves nothing.
  expect_gt(figures$unexplained[2L], 0.1)
  expect_lt(figures$unexplained[3L], 1e-3)
  expect_lt(figures$unexplained[5L], 1e-20)
  # No point is outside a single vertex; beyond the plane the extra
  # vertices are fitted to the wiggle, and more points fall outside.
  expect_identical(figures$outside[1L], 0)
  expect_true(all(diff(figures$outside) > 0))
})

test_that("a vector k refuses start and priors, repeated and bad values", {
  x <- wiggly_4d
  count <- paste("'k' must be a single whole number from 1 to ncol(x) + 1 = 5, or a vector of",
                 "such numbers")
  cases <- list(
    list(args = list(k = 2:3, start = triangle_in_4d),
         message = paste("'start' needs a single 'k': it holds the starting vertices of one fit,",
                         "and 'k' has 2 values")),
    list(args = list(k = 2:3, prior_vertices = triangle_in_4d, prior_weights = c(1, 1, 1)),
         message = paste("'prior_vertices' and 'prior_weights' need a single 'k': they belong to",
                         "the vertices of one fit, and 'k' has 2 values")),
    list(args = list(k = c(2, 3, 3)),
         message = "'k' must not repeat a value; 3 appears more than once"),
    list(args = list(k = c(2, 2.5)), message = paste0(count, "; k[2] = 2.5 is not")),
    list(args = list(k = c(0, 2)), message = paste0(count, "; k[1] = 0 is not")),
    list(args = list(k = c(2, NA)), message = paste0(count, "; k[2] = NA is not")),
    list(args = list(k = c(3, 6)),
         message = paste0(count, "; k[2] = 6 is not (a simplex in 4 dimensions has at most 5",
                          " vertices)")),
    list(args = list(k = c("2", "3")), message = paste0(count, ", not a character vector")),
    list(args = list(x = x[1:3, ], k = 2:4),
         message = "'k' (up to 4) must not exceed the number of points, nrow(x) = 3")
  )
  for (case in cases) {
    args <- list(x = x)
    args[names(case$args)] <- case$args
    expect_error(do.call(sfit, args), case$message, fixed = TRUE, info = case$message)
  }
})

test_that("fits that have not settled give one warning naming their k", {
  result <- collect_warnings(do.call(sfit, c(list(wiggly_4d, 1:4, max_iter = 1), old_settings)))
  expect_length(result$warnings, 1L)
  expect_match(result$warnings,
               paste("the vertices have not settled within max_iter = 1 passes for k = 1, 2, 3, 4:",
                     "the last pass changed them by"), fixed = TRUE)
  expect_match(result$warnings, "a larger 'max_iter' helps only while it shrinks", fixed = TRUE)
  expect_identical(result$value$criteria$converged, rep(FALSE, 4L))
  # With a few passes their changes tell that the fits still settle.
  result <- collect_warnings(do.call(sfit, c(list(wiggly_4d, 2:4, max_iter = 5), old_settings)))
  expect_length(result$warnings, 1L)
  expect_match(result$warnings, paste("for k = 2, 3, 4: .* The change still shrinks, by a factor",
                                      "of [0-9.]+ a pass: raise 'max_iter' to about [0-9]+\\.$"))
  result <- collect_warnings(do.call(sfit, c(list(wiggly_4d, 1:3, max_iter = 1, tolerance = 0),
                                             old_settings)))
  expect_identical(result$warnings, "tolerance = 0 runs all max_iter = 1 passes")
})

test_that("past the true k the default fit stops where a direction holds only noise, and says so", {
  # Three vertices in five dimensions: a fourth vertex can only span the
  # noise off their plane. Its fit stops after the first 20 passes of its
  # first stage; those for k = 2 and 3 go on to converge.
  set.seed(1)
  vertices <- matrix(rnorm(15, sd = 5), 3)
  shares <- matrix(rexp(1800), ncol = 3)
  x <- (shares / rowSums(shares)) %*% vertices + matrix(rnorm(3000, sd = 0.1), ncol = 5)
  result <- collect_warnings(sfit(x, 2:4))
  fits <- result$value$fits
  expect_identical(unname(vapply(fits, `[[`, "", "status")),
                   c("converged", "converged", "unsupported"))
  expect_identical(fits[["4"]]$passes, 20L)
  expect_identical(unname(fits[["4"]]$stage_passes), c(20L, 0L, 0L, 0L, 0L, 0L))
  expect_false(fits[["4"]]$converged)
  expect_identical(result$warnings,
                   paste("the fit for k = 4 stopped early: the points spread in one direction of",
                         "its simplex no more than the noise, so the data hold fewer vertices"))
  expect_identical(path_suggested_k(result$value), 3L)
  expect_output(print(summary(result$value)),
                "Stopped early for k = 4: one direction of the simplex holds only noise.",
                fixed = TRUE)
  expect_false(any(grepl("Not settled", capture.output(print(summary(result$value))))))
  # One fit alone: the same fit, the same warning without a k.
  single <- collect_warnings(sfit(x, 4))
  expect_identical(single$value$vertices, fits[["4"]]$vertices)
  expect_identical(single$warnings,
                   paste("the fit stopped early: the points spread in one direction of its",
                         "simplex no more than the noise, so the data hold fewer vertices"))
  expect_output(print(summary(single$value)),
                "Settled: no, stopped after 20 passes: one direction of the simplex holds only noise",
                fixed = TRUE)
})

test_that("print and plot of a path run and show the table", {
  expect_output(print(path), "k = 1, 2, 3, 4, 5, fitted to 45 points in 4 dimensions",
                fixed = TRUE)
  expect_output(print(path),
                "k hull_distance hull_median unexplained outside outside_share converged")
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(path), path$criteria)
  expect_silent(plot(path, criterion = "hull_distance", main = "elbow"))
  expect_silent(plot(path, criterion = c("outside", "outside_share", "unexplained")))
  expect_silent(plot(path, criterion = c("hull_median", "unexplained"), log_distances = FALSE))
  # The left margin grows to hold the y-axis title beyond wide horizontal
  # tick labels, and comes back afterwards, as do the panels.
  before <- par(las = 1L, cex.axis = 2, mar = c(4, 2, 3, 1))
  for (criterion in list("unexplained", c("unexplained", "outside"))) {
    plot(path, criterion = criterion)
    expect_identical(par("mar"), c(4, 2, 3, 1))
    expect_identical(par("mfrow"), c(1L, 1L))
  }
  par(before)
  expect_error(plot(path, log_distances = NA), "'log_distances' must be TRUE or FALSE",
               fixed = TRUE)
  expect_silent(plot(collect_warnings(sfit(wiggly_4d, 2:3, anchor = TRUE))$value))
  expect_error(plot(path, criterion = "elbow"),
               paste("'criterion' must hold some of \"hull_distance\", \"hull_median\",",
                     "\"unexplained\", \"outside\", \"outside_share\", not \"elbow\""),
               fixed = TRUE)
})

test_that("coef(), nobs() and summary() of a path", {
  vertices <- coef(path)
  expect_identical(names(vertices), as.character(1:5))
  expect_identical(vertices[["3"]], path$fits[["3"]]$vertices)
  expect_identical(nobs(path), 45L)
  expect_identical(nobs(sfit(wiggly_4d, 2:3, weights = rep(0:2, 15))), 30L)
  s <- summary(path)
  expect_s3_class(s, "summary.sfit_path")
  expect_identical(s$table[names(path$criteria)], path$criteria)
  for (k in c(2, 4)) {
    one <- summary(path$fits[[as.character(k)]])
    expect_identical(s$table$outside_max[k], one$criteria[["outside_max"]])
    expect_identical(s$table$smallest_share[k], min(one$vertex_shares))
  }
  expect_output(print(s), "k = 1, 2, 3, 4, 5, fitted to 45 points in 4 dimensions", fixed = TRUE)
  expect_output(print(s), "k hull_distance hull_median unexplained\n")
  expect_output(print(s), "k outside outside_share outside_max smallest_share passes converged")
  short <- collect_warnings(sfit(wiggly_4d, 2:3, max_iter = 1))$value
  expect_output(print(summary(short)), "Not settled for k = 2, 3", fixed = TRUE)
  anchored <- collect_warnings(sfit(wiggly_4d, 2:3, anchor = TRUE))$value
  expect_true(all(is.na(summary(anchored)$table$smallest_share)))
  expect_output(print(summary(anchored)), "Anchor mode", fixed = TRUE)
})

test_that("summary() reports the figures of one fit", {
  fit <- path$fits[["3"]]
  s <- summary(fit)
  expect_s3_class(s, "summary.sfit")
  shared <- c("hull_distance", "hull_median", "unexplained", "outside", "outside_share")
  expect_identical(s$criteria[shared], unlist(path$criteria[3L, shared]))
  expect_identical(s$criteria[["outside_max"]], max(pmax(-apply(predict(fit), 1L, min), 0)))
  expect_equal(sum(s$vertex_shares), 1, tolerance = 1e-14)
  expect_identical(names(s$vertex_shares), c("V1", "V2", "V3"))
  expect_output(print(s), "3 vertices fitted to 45 points in 4 dimensions\nSettled: yes",
                fixed = TRUE)
  expect_output(print(s), "mean squared distance from the affine hull: ", fixed = TRUE)
  expect_output(print(s), "share of the points outside the simplex:    53.33 %", fixed = TRUE)
  expect_output(expect_invisible(print(s)), "Summary of a simplex fit")

  anchored <- summary(sfit(wiggly_4d, 3, anchor = TRUE))
  expect_true(is.na(anchored$criteria[["outside"]]))
  expect_equal(anchored$criteria[["hull_distance"]], s$criteria[["hull_distance"]],
               tolerance = 1e-3)  # the same plane, fitted in its own way
  expect_output(print(anchored), "outside amounts: not available in anchor mode", fixed = TRUE)
  expect_output(print(summary(sfit(wiggly_4d, 1))), "1 vertex fitted to 45 points", fixed = TRUE)
  expect_output(print(summary(sfit(wiggly_4d, 3, max_iter = 0))), "Settled: no pass made",
                fixed = TRUE)
})

test_that("the suggested k follows its rule on tables of figures", {
  fake_path <- function(unexplained, k = seq_along(unexplained), d = 10L) {
    list(k = k, criteria = data.frame(k = k, unexplained = unexplained),
         fits = list(list(x = matrix(0, 2L, d))))
  }
  noise <- function(d, k) qchisq(0.5, d - k) / qchisq(0.5, d - k + 1)
  cases <- list(
    # The fall from 3 to 4 is what noise gives: 3.
    list(path = fake_path(c(1, 0.1, 0.01, 0.01 * noise(10, 3), 0.01 * noise(10, 3)^2)), k = 3L),
    # Within the factor 1.25 of the noise's fall still counts as noise; beyond, not.
    list(path = fake_path(c(1, 0.1, 0.01, 0.01 * noise(10, 3) / 1.24)), k = 3L),
    list(path = fake_path(c(1, 0.1, 0.01, 0.01 * noise(10, 3) / 1.3, 0.0069 * noise(10, 4))),
         k = 4L),
    # A share at the level of rounding is suggested at once.
    list(path = fake_path(c(1, 1e-13, 1e-14)), k = 2L),
    # The step to d + 1 is not used: the largest k, here at rounding.
    list(path = fake_path(c(1, 0.01, 1e-30), d = 2L), k = 3L),
    # No consecutive ks, or no step that qualifies: the largest k fitted.
    list(path = fake_path(c(1, 0.01, 0.009), k = c(1L, 3L, 5L)), k = 5L),
    list(path = fake_path(c(1, 0.1, 0.01, 0.001)), k = 4L),
    # Shares that are NA (points all equal) are passed over.
    list(path = fake_path(c(NA, NA, NA)), k = 3L))
  for (case in cases) {
    expect_identical(path_suggested_k(case$path), case$k,
                     info = paste(format(case$path$criteria$unexplained), collapse = " "))
  }
})

test_that("the suggested k is the true k of clear mixtures, and print() names it", {
  mixtures <- function(k, d, seed) {
    set.seed(seed)
    shares <- matrix(rexp(400 * k), ncol = k)
    clean <- (shares / rowSums(shares)) %*% matrix(runif(k * d), k)
    power <- mean(sweep(clean, 2, colMeans(clean))^2)
    clean + rnorm(400 * d, sd = sqrt(power / 1000))   # 30 dB
  }
  for (truth in list(c(k = 3, d = 12, seed = 1), c(k = 4, d = 8, seed = 2))) {
    path <- suppressWarnings(sfit(mixtures(truth[["k"]], truth[["d"]], truth[["seed"]]), 1:6))
    expect_identical(path_suggested_k(path), as.integer(truth[["k"]]))
    expect_output(print(path), sprintf("Suggested k = %d: the smallest k", truth[["k"]]))
  }
})
