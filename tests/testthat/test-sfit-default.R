# The default fit (asymmetry = NULL) as one compiled call: what it gives
# for the same numbers under other names and other units, the coordinates
# of its final vertices, its exclusions, and its agreement with the staged
# fit written in R (R/sfit_start.R), which it ports.

# Mixtures of k random vertices with exponential weights and a little
# Gaussian noise: clouds whose fits settle in a few hundred passes.
default_mixture <- function(n, d, k, noise = 0.01, seed = 1) {
  set.seed(seed)
  vertices <- matrix(rnorm(k * d), k, d)
  shares <- matrix(rexp(n * k), n, k)
  (shares / rowSums(shares)) %*% vertices + matrix(rnorm(n * d, sd = noise), n, d)
}

iris_values <- unname(as.matrix(iris[, 1:4]))
default_sets <- list(iris = list(x = iris_values, k = 3L),
                     mixture = list(x = default_mixture(600, 5, 3), k = 3L),
                     tall = list(x = default_mixture(400, 6, 4, seed = 2), k = 4L))

diameter <- function(vertices) max(dist(vertices))

test_that("column names do not change the fit: repeated, empty or none", {
  # The staged fit in R matched columns by name between its stages: a
  # repeated name fitted other numbers, an empty one stopped.
  names_table <- list(repeated = c("a", "a", "b", "c"), empty = c("a", "", "b", "c"),
                      all_empty = rep("", 4), distinct = c("w", "x", "y", "z"))
  reference <- sfit(iris_values, 3)
  for (case in names(names_table)) {
    x <- iris_values
    colnames(x) <- names_table[[case]]
    fit <- sfit(x, 3)
    expect_identical(unname(fit$vertices), unname(reference$vertices), info = case)
    expect_identical(unname(fit$coordinates), unname(reference$coordinates), info = case)
    expect_identical(colnames(fit$vertices), names_table[[case]], info = case)
  }
})

test_that("the fit of scaled data is the fit scaled, from 1e-300 to 1e300", {
  # The R stages squared values in data units: 1e155 stopped and 1e160 or
  # 1e-155 gave another fit. Scales that are not powers of 2 round every
  # value, so the fits agree to within a rounding-sized tolerance of the
  # diameter (1e-9, far above the 1e-15 seen, far below a different fit).
  scales <- c(1e-300, 1e-155, 1e-20, 3, 1e20, 1e155, 1e160, 1e300)
  for (set in names(default_sets)) {
    data <- default_sets[[set]]
    reference <- sfit(data$x, data$k)
    size <- diameter(reference$vertices)
    for (s in scales) {
      fit <- sfit(data$x * s, data$k)
      info <- paste(set, "scaled by", s)
      expect_true(all(is.finite(fit$vertices)), info = info)
      expect_lt(max(abs(fit$vertices / s - reference$vertices)), 1e-9 * size)
      expect_identical(fit$excluded, reference$excluded, info = info)
    }
    # A power of 2 scales every value exactly: the same fit, bit for bit.
    for (s in c(2^-900, 2^-40, 2^40, 2^900)) {
      fit <- sfit(data$x * s, data$k)
      expect_identical(fit$vertices / s, reference$vertices, info = paste(set, s))
      expect_identical(fit$coordinates, reference$coordinates, info = paste(set, s))
    }
  }
})

test_that("the coordinates are those of the final vertices", {
  # They were those of the vertices before the last update: 7e-7 of the
  # values off fitted().
  for (set in names(default_sets)) {
    data <- default_sets[[set]]
    for (anchor in c(FALSE, TRUE)) {
      # Iris in anchor mode does not settle within 500 passes (as with the
      # stages in R): its warning is not what this test is about.
      fit <- suppressWarnings(sfit(data$x, data$k, anchor = anchor))
      info <- paste(set, "anchor", anchor)
      scale <- max(abs(data$x))
      expect_lt(max(abs(fit$coordinates %*% fit$vertices - fitted(fit))), 1e-12 * scale)
      expect_lt(max(abs(fit$coordinates - predict(fit))), 1e-12 * max(1, abs(fit$coordinates)))
    }
  }
})

test_that("the exclusions are reported, by reason", {
  x <- default_sets$mixture$x
  # Far points outside one face, and points far off the plane of the cloud.
  outliers <- rbind(matrix(rep(10, 5 * 5), 5, 5), cbind(matrix(0, 4, 4), 50))
  fit <- sfit(rbind(x, outliers), 3)
  expect_type(fit$excluded, "logical")
  expect_length(fit$excluded, nrow(x) + nrow(outliers))
  expect_true(all(fit$excluded[nrow(x) + seq_len(nrow(outliers))]))
  expect_identical(sum(fit$exclusion), sum(fit$excluded))
  expect_named(fit$exclusion, c("outside", "off_hull", "noise"))
  expect_identical(sum(fit$stage_passes), fit$passes)
  expect_gt(fit$stage_passes[["first"]], 0L)
})

test_that("the compiled stages agree with the staged fit in R", {
  # The R stages (fit_staged, one compiled call per pass batch) with the
  # defaults of sfit(); the compiled default makes the same stages with the
  # same constants, its frame and medians computed in the frame rather than
  # in data units, so the vertices agree to rounding (1e-15 of the diameter
  # seen) rather than bit for bit.
  for (set in names(default_sets)) {
    data <- default_sets[[set]]
    checked <- check_point_matrix(data$x)
    settings <- list(exponent = 1, asymmetry = NA_real_, robust = "biweight",
                     robust_constant = 4.685, anchor = FALSE, tolerance = 1e-6, max_iter = 500L,
                     singular_tolerance = default_singular_tolerance(checked$ranges),
                     progress = FALSE, threads = 1L)
    frame <- fit_frame(checked$ranges)
    fit_one <- function(start, weights, settings, verbose) {
      fit_one_k(checked$points, data$k, weights, settings, frame, start, NULL, NULL, verbose,
                NULL, "the fit")
    }
    staged <- fit_staged(checked$points, data$k, NULL, settings, NULL, FALSE, fit_one)
    compiled <- sfit(data$x, data$k)
    size <- diameter(staged$vertices)
    expect_lt(max(abs(compiled$vertices - staged$vertices)), 1e-9 * size)
    expect_identical(compiled$excluded, staged$excluded, info = set)
    expect_equal(compiled$asymmetry, staged$asymmetry, tolerance = 1e-12, info = set)
  }
})

test_that("the compiled stages agree with R's with weights, a start, priors, other weights", {
  x <- default_mixture(800, 5, 3)
  start <- initial_simplex(x, 3)
  options_table <- list(
    start = list(start = start),
    priors = list(prior_vertices = start * 1.1, prior_weights = c(0.5, 0, 2)),
    weights = list(weights = rep(c(1, 0.5, 2, 0), length.out = nrow(x))),
    huber = list(robust = "huber"), none = list(robust = "none"), anchor = list(anchor = TRUE))
  checked <- check_point_matrix(x)
  frame <- fit_frame(checked$ranges)
  for (case in names(options_table)) {
    o <- options_table[[case]]
    robust <- if (is.null(o$robust)) "biweight" else o$robust
    settings <- list(exponent = 1, asymmetry = NA_real_, robust = robust,
                     robust_constant = effective_robust_constant(robust, NULL),
                     anchor = isTRUE(o$anchor), tolerance = 1e-6, max_iter = 500L,
                     singular_tolerance = default_singular_tolerance(checked$ranges),
                     progress = FALSE, threads = 1L)
    fit_one <- function(start, weights, settings, verbose) {
      fit_one_k(checked$points, 3L, weights, settings, frame, start, o$prior_vertices,
                o$prior_weights, verbose, NULL, "the fit")
    }
    staged <- fit_staged(checked$points, 3L, o$weights, settings, o$start, FALSE, fit_one)
    compiled <- do.call(sfit, c(list(x, 3), o))
    expect_lt(max(abs(compiled$vertices - staged$vertices)), 1e-9, label = case)
    expect_identical(compiled$excluded, staged$excluded, info = case)
    expect_identical(compiled$robust, staged$robust, info = case)
  }
})

test_that("the default fit gives the bits of one thread on several", {
  x <- default_mixture(9000, 4, 3)
  one <- sfit(x, 3, threads = 1)
  several <- sfit(x, 3, threads = 4)
  expect_identical(several$vertices, one$vertices)
  expect_identical(several$coordinates, one$coordinates)
  expect_identical(several$excluded, one$excluded)
})

test_that("a sparse layer of points just outside one face is told, a clean face is not", {
  # 2000 Dirichlet(1) mixtures of 4 vertices in 10 dimensions, noise near
  # 30 dB; with `outside` of them just outside the face opposite vertex 1
  # (share 1 at -u, u uniform in (0, 0.1)) the fit takes them in and the
  # face sits at their outer edge, which the points cannot tell from a face
  # of low density: the fit says so, and a path names the k concerned.
  layer_mixture <- function(outside, seed) {
    set.seed(seed)
    n <- 2000L
    vertices <- matrix(runif(4 * 10), 4, 10)
    shares <- matrix(rexp(n * 4), n, 4)
    shares <- shares / rowSums(shares)
    m <- round(outside * n)
    u <- runif(m, 0, 0.1)
    other <- matrix(rexp(m * 3), m, 3)
    shares[seq_len(m), ] <- cbind(-u, other / rowSums(other) * (1 + u))
    shares %*% vertices + matrix(rnorm(n * 10, sd = 0.007), n, 10)
  }
  message_pattern <- "thin out towards the face opposite vertex [1-4], as points just outside"
  for (seed in 1:2) {
    expect_no_warning(clean <- sfit(layer_mixture(0, seed), 4))
    expect_true(is.na(clean$layer_face), info = seed)
    x <- layer_mixture(0.1, seed)
    expect_warning(fit <- sfit(x, 4), message_pattern)
    # The face named is the one the points outside lie along.
    face <- unname(which.min(colMeans(fit$coordinates[1:200, ])))
    expect_identical(fit$layer_face, face, info = seed)
  }
  expect_warning(sfit(layer_mixture(0.1, 1), 3:4),
                 "opposite vertex [1-4] for k = 4, as points just outside")
})
