# sfit() and initial_simplex(): argument checks and their messages, results
# through the compiled fit, the methods, and the user's objects left alone.

# Mixture weights on a lattice: every k-part composition of m with parts in
# steps of 1/m, the pure vertices included. Deterministic, so that the tests
# need no random numbers.
lattice_weights <- function(k, m) {
  grid <- as.matrix(expand.grid(rep(list(0:m), k - 1L)))
  grid <- grid[rowSums(grid) <= m, , drop = FALSE]
  unname(cbind(m - rowSums(grid), grid) / m)
}

triangle <- rbind(c(1, 1), c(9, 2), c(3, 8))
triangle_in_4d <- rbind(c(1, 1, 0, 2), c(9, 2, 1, 0), c(3, 8, 4, 1))
mixture_2d <- lattice_weights(3, 8) %*% triangle
mixture_4d <- lattice_weights(3, 8) %*% triangle_in_4d

# A point cloud with some spread in every direction and a few points off the
# triangle of mixture_4d, for the tests that need a fit to do some work.
noisy_4d <- mixture_4d + 0.05 * sin(outer(seq_len(nrow(mixture_4d)), 1:4))

# Each fitted vertex's distance from the nearest true vertex.
vertex_errors <- function(fitted, true) {
  apply(fitted, 1L, function(v) min(sqrt(colSums((t(true) - v)^2))))
}

test_that("bad arguments stop before the C call with a message naming the argument", {
  x <- mixture_2d
  n <- nrow(x)
  bad <- function(argument, value, ...) list(argument = argument, value = value,
                                             message = paste0(...))
  # The stems shared by several messages.
  points <- "'x' must be a numeric matrix or a data frame with one point per row, not "
  columns <- "all columns of 'x' must be numeric; "
  finite <- "must contain only finite values; "
  count <- "'k' must be a single whole number from 1 to ncol(x) + 1 = 3"
  positive_weights <- "'weights' must not be negative (the first negative weight is at index 1)"
  between <- "single finite number between 0 and 1, not "
  choices <- "'robust' must be one of \"biweight\", \"huber\", \"none\", not "
  positive <- "must be NULL or a single finite number > 0, not "
  shape <- "'start' must be a numeric matrix of k x ncol(x) = 3 x 2 (one row per vertex), not "
  together <- "'prior_vertices' and 'prior_weights' must be given together"
  non_negative <- "must be a single finite number >= 0, not "
  whole <- "'max_iter' must be a single whole number >= 0, not "
  threads <- "'threads' must be a single whole number >= 1, not "
  cases <- list(
    bad("x", "a", points, "a character vector"),
    bad("x", 1:5, points, "an integer vector of length 5"),
    bad("x", list(1, 2), points, "a list"),
    bad("x", matrix("1", 3, 2), points, "a character matrix of dimensions 3 x 2"),
    bad("x", matrix(TRUE, 3, 2), points, "a logical matrix of dimensions 3 x 2"),
    bad("x", array(1, c(2, 2, 2)), points, "a matrix or array of dimensions 2 x 2 x 2"),
    bad("x", as.matrix(data.frame(a = 1:3, b = c("x", "y", "z"))), points,
        "a character matrix of dimensions 3 x 2"),
    bad("x", data.frame(a = 1:3, b = letters[1:3]), columns, "column 2 (b) is a character vector"),
    bad("x", data.frame(a = 1:3, b = factor(1:3)), columns, "column 2 (b) is a factor"),
    bad("x", matrix(0, 0, 2), "'x' must have at least one row and one column, not 0 x 2"),
    bad("x", matrix(0, 3, 0), "'x' must have at least one row and one column, not 3 x 0"),
    bad("x", rbind(x, c(1, NA), c(NA, 2)), "'x' ", finite,
        "2 found that are not (the first, NA, in row 47, column 1)"),
    bad("x", rbind(x, c(1, NaN)), "(the first, NaN, in row 46, column 2)"),
    bad("x", rbind(x, c(-Inf, 1)), "(the first, an infinite value, in row 46, column 1)"),
    bad("k", 0, count, ", not 0"),
    bad("k", 4, count, " (a simplex in 2 dimensions has at most 3 vertices), not 4"),
    bad("k", 2.5, count, ", not 2.5"),
    bad("k", NA, count, ", not NA"),
    bad("k", "3", count, ", not a character"),
    bad("k", c(2, 4), count, ", or a vector of such numbers; k[2] = 4 is not (a simplex in 2",
        " dimensions has at most 3 vertices)"),
    bad("weights", rep(1, n - 1), "'weights' must have one element per row of 'x' (45), not 44"),
    bad("weights", c(-1, rep(1, n - 1)), positive_weights),
    bad("weights", c(rep(1, n - 1), NA),
        "'weights' must not contain NA or NaN (1 found, the first at index 45)"),
    bad("weights", c(Inf, rep(1, n - 1)), "'weights' must not contain Inf or -Inf"),
    bad("weights", rep(0, n), "'weights' must not all be zero"),
    bad("weights", matrix(1, n, 1), "'weights' must be a numeric vector, not a matrix"),
    bad("exponent", -1, "'exponent' ", non_negative, "-1"),
    bad("exponent", Inf, "'exponent' ", non_negative, "Inf"),
    bad("exponent", NaN, "'exponent' ", non_negative, "NaN"),
    bad("asymmetry", -0.01, "'asymmetry' must be NULL or a ", between, "-0.01"),
    bad("asymmetry", 1.5, "'asymmetry' must be NULL or a ", between, "1.5"),
    bad("asymmetry", NA_real_, "'asymmetry' must be NULL or a ", between, "NA"),
    bad("robust", "tukey", choices, "\"tukey\""),
    bad("robust", 1, choices, "1"),
    bad("robust", c("huber", "biweight"), choices, "a character vector"),
    bad("robust_constant", 0, "'robust_constant' ", positive, "0"),
    bad("robust_constant", -1, "'robust_constant' ", positive, "-1"),
    bad("robust_constant", Inf, "'robust_constant' ", positive, "Inf"),
    bad("start", triangle[1:2, ], shape, "a matrix or array of dimensions 2 x 2"),
    bad("start", t(triangle), shape, "a matrix or array of dimensions 2 x 3"),
    bad("start", c(triangle), shape, "a double vector of length 6"),
    bad("start", replace(triangle, 4, NA), "'start' ", finite,
        "1 found that are not (the first, NA, in row 1, column 2)"),
    bad("start", replace(triangle, 6, Inf), "'start' ", finite),
    bad("prior_vertices", triangle, together, ", or both left NULL"),
    bad("prior_weights", c(1, 1, 1), together),
    bad("anchor", NA, "'anchor' must be TRUE or FALSE, not NA"),
    bad("anchor", 1, "'anchor' must be TRUE or FALSE, not 1"),
    bad("anchor", "yes", "'anchor' must be TRUE or FALSE"),
    bad("tolerance", -1e-9, "'tolerance' ", non_negative, "-1e-09"),
    bad("tolerance", Inf, "'tolerance' ", non_negative, "Inf"),
    bad("max_iter", -1, whole, "-1"),
    bad("max_iter", 2.5, whole, "2.5"),
    bad("max_iter", 2^31, whole, "2147483648"),
    bad("max_iter", NA_integer_, whole, "NA"),
    bad("singular_tolerance", -1, "'singular_tolerance' must be NULL or a single finite number",
        " >= 0, not -1"),
    bad("singular_tolerance", NaN, "'singular_tolerance' must be NULL or a single finite number",
        " >= 0, not NaN"),
    bad("verbose", NA, "'verbose' must be TRUE or FALSE, not NA"),
    bad("verbose", c(TRUE, FALSE), "'verbose' must be TRUE or FALSE, ",
        "not a logical vector of length 2"),
    bad("threads", 0, threads, "0"),
    bad("threads", 1.5, threads, "1.5"),
    bad("threads", NA, threads),
    bad("threads", c(1, 2), threads)
  )
  for (case in cases) {
    args <- list(x = x, k = 3)
    args[case$argument] <- list(case$value)
    expect_error(do.call(sfit, args), case$message, fixed = TRUE,
                 info = paste(case$argument, "=", deparse(case$value)[1L]))
  }
  expect_error(sfit(x), "'k', the number of vertices, is missing", fixed = TRUE)
})

test_that("prior arrays of the wrong shape or with bad values are refused", {
  bad <- function(prior_vertices, prior_weights, ...) {
    list(prior_vertices = prior_vertices, prior_weights = prior_weights, message = paste0(...))
  }
  shape <- "'prior_vertices' must be a numeric matrix of k x ncol(x) = 3 x 2 (one row per vertex)"
  negative <- "'prior_weights' must be >= 0 (Inf allowed); the first negative one is at index "
  cases <- list(
    bad(triangle[1:2, ], c(1, 1, 1), shape, ", not a matrix or array of dimensions 2 x 2"),
    bad(replace(triangle, 2, NaN), c(1, 1, 1), "'prior_vertices' must contain only finite values"),
    bad(triangle, c(1, 1), "'prior_weights' must have one element per vertex (k = 3), not 2"),
    bad(triangle, c(1, -1, 1), negative, "2"),
    bad(triangle, c(1, NA, 1), "'prior_weights' must not contain NA or NaN"),
    bad(triangle, c(-Inf, 1, 1), negative, "1"),
    bad(triangle, "1", "'prior_weights' must be a numeric vector, not a character vector")
  )
  for (case in cases) {
    expect_error(sfit(mixture_2d, 3, prior_vertices = case$prior_vertices,
                      prior_weights = case$prior_weights),
                 case$message, fixed = TRUE, info = case$message)
  }
})

test_that("k may exceed the number of points only with a given start", {
  x <- mixture_2d[1:2, ]
  expect_error(sfit(x, 3), paste("'k' (3) must not exceed the number of points, nrow(x) = 2,",
                                 "when the starting vertices are chosen from the data"),
               fixed = TRUE)
  expect_error(initial_simplex(x, 3), "'k' (3) must not exceed the number of points",
               fixed = TRUE)
  fit <- sfit(x, 3, start = triangle, max_iter = 0)
  expect_identical(unname(fit$vertices), triangle)
})

test_that("problems too large for the compiled code's 32-bit counts are refused", {
  # n x d values beyond 2^31 - 1 cannot be passed through .C at all.
  expect_error(quarnel:::check_fit_size(50000, 50000, 3),
               "'x' is too large: 50000 x 50000 = 2500000000 values", fixed = TRUE)
  # n = 3.1e8, d = 2, k = 3: the arrays can be passed; the working storage is
  # the compiled code's to refuse (see test-messages.R).
  expect_silent(quarnel:::check_fit_size(3.1e8, 2, 3))
  expect_silent(quarnel:::check_fit_size(3e8, 1, 1))
})

test_that("initial_simplex() checks its arguments", {
  expect_error(initial_simplex(mixture_2d, 4), "'k' must be a single whole number from 1 to",
               fixed = TRUE)
  expect_error(initial_simplex(mixture_2d, 3, shrink = 1),
               "'shrink' must be a single finite number in [0, 1), not 1", fixed = TRUE)
  expect_error(initial_simplex(mixture_2d, 3, shrink = -0.1),
               "'shrink' must be a single finite number in [0, 1), not -0.1", fixed = TRUE)
  expect_error(initial_simplex(mixture_2d, 3, shrink = NA), "not NA", fixed = TRUE)
  expect_error(initial_simplex(letters, 3), "'x' must be a numeric matrix", fixed = TRUE)
})

test_that("initial_simplex() stops on every bad argument with its own message", {
  x <- cbind(c(0, 4, 0, 1, 0.5), c(0, 0, 3, 1, 0.2))
  must_k <- "'k' must be a single whole number from 1 to ncol(x) + 1 = 3, not "
  must_shrink <- "'shrink' must be a single finite number in [0, 1), not "
  must_x <- "'x' must be a numeric matrix or a data frame with one point per row, not "
  cases <- list(
    list(list(x = "a", k = 2), paste0(must_x, "a character vector of length 1")),
    list(list(x = 1:5, k = 2), paste0(must_x, "an integer vector of length 5")),
    list(list(x = matrix(0, 0, 2), k = 1),
         "'x' must have at least one row and one column, not 0 x 2"),
    list(list(x = matrix(0, 3, 0), k = 1),
         "'x' must have at least one row and one column, not 3 x 0"),
    list(list(x = data.frame(a = 1:3, b = letters[1:3]), k = 2),
         "all columns of 'x' must be numeric; column 2 (b) is a character vector of length 3"),
    list(list(x = rbind(x, c(NA, 1)), k = 2),
         paste("'x' must contain only finite values; 1 found that are not (the first, NA, in",
               "row 6, column 1)")),
    list(list(x = rbind(x, c(Inf, 1)), k = 2),
         paste("'x' must contain only finite values; 1 found that are not (the first, an infinite",
               "value, in row 6, column 1)")),
    list(list(x = x, k = 0), paste0(must_k, "0")),
    list(list(x = x, k = NA), paste0(must_k, "NA")),
    list(list(x = x, k = 2.5), paste0(must_k, "2.5")),
    list(list(x = x, k = "2"), paste0(must_k, "a character vector of length 1")),
    list(list(x = x, k = 4),
         paste("'k' must be a single whole number from 1 to ncol(x) + 1 = 3 (a simplex in 2",
               "dimensions has at most 3 vertices), not 4")),
    list(list(x = x[1:2, ], k = 3),
         paste("'k' (3) must not exceed the number of points, nrow(x) = 2, since the vertices",
               "are chosen among the points")),
    list(list(x = x, k = 2, shrink = Inf), paste0(must_shrink, "Inf")),
    list(list(x = x, k = 2, shrink = NaN), paste0(must_shrink, "NaN")),
    list(list(x = x, k = 2, shrink = c(0.1, 0.2)),
         paste0(must_shrink, "a double vector of length 2")),
    list(list(x = x, k = 2, shrink = "0.1"), paste0(must_shrink, "a character vector of length 1"))
  )
  for (case in cases) {
    message <- tryCatch({
      do.call(initial_simplex, case[[1L]])
      "no error"
    }, error = conditionMessage)
    expect_identical(message, case[[2L]], info = deparse(case[[1L]])[1L])
  }
})

test_that("initial_simplex() gives the worked examples", {
  points <- rbind(c(0, 0), c(4, 0), c(0, 3), c(1, 1))
  expect_equal(unname(initial_simplex(points, 3, shrink = 0)), rbind(c(0, 3), c(4, 0), c(0, 0)),
               tolerance = 0)
  # The shrunk rows are v (1 - 0.1) + m 0.1 with the mean m = (1.25, 1),
  # rounded once per operation: equal to the decimal values within a few ulps.
  expect_equal(unname(initial_simplex(points, 3)),
               rbind(c(0.125, 2.8), c(3.725, 0.1), c(0.125, 0.1)), tolerance = 1e-15)
  more <- rbind(points, c(0.5, 0.5), c(0.2, 0.1))
  expect_identical(unname(initial_simplex(more, 3, shrink = 0)),
                   rbind(c(0, 0), c(0, 3), c(4, 0)))
})

test_that("initial_simplex() returns k distinct rows of x, named like a fit's vertices", {
  seed <- 20261222
  set.seed(seed)
  x <- matrix(rnorm(200 * 5), 200, 5, dimnames = list(NULL, paste0("band", 1:5)))
  for (k in 1:6) {
    vertices <- initial_simplex(x, k, shrink = 0)
    expect_identical(dim(vertices), c(k, 5L))
    expect_identical(dimnames(vertices), list(paste0("V", seq_len(k)), colnames(x)))
    rows <- match(data.frame(t(vertices)), data.frame(t(x)))
    expect_false(anyNA(rows), info = sprintf("seed %d, k = %d", seed, k))
    expect_identical(anyDuplicated(rows), 0L, info = sprintf("seed %d, k = %d", seed, k))
  }
})

test_that("a noiseless mixture gives back its vertices, with coordinates summing to 1", {
  cases <- list(list(x = mixture_2d, vertices = triangle, what = "k = d + 1"),
                list(x = mixture_4d, vertices = triangle_in_4d, what = "k < d + 1"))
  for (case in cases) {
    # With asymmetry 0 only points on or beyond a face weigh, and the lattice
    # holds the vertices themselves: the fit stops on them, to rounding
    # (vertex entries are below 10, so 1e-12 is a few thousand ulps).
    exact <- sfit(case$x, 3, asymmetry = 0)
    expect_lt(max(vertex_errors(exact$vertices, case$vertices)), 1e-12)
    expect_true(exact$converged, info = case$what)
    # The default asymmetry lets the inner points pull the vertices a little
    # inwards, by about 5 per cent of the simplex's size (its edges are 8 to 10
    # long).
    fit <- sfit(case$x, 3)
    expect_lt(max(vertex_errors(fit$vertices, case$vertices)), 0.6)
    expect_true(fit$converged, info = case$what)
    for (result in list(exact, fit)) {
      expect_identical(dim(result$coordinates), c(nrow(case$x), 3L))
      expect_equal(rowSums(result$coordinates), rep(1, nrow(case$x)), tolerance = 1e-12,
                   info = case$what)
    }
    # Recovered vertices reproduce the mixture weights as coordinates (up to
    # the order of the vertices).
    order <- apply(exact$vertices, 1L, function(v) which.min(colSums((t(case$vertices) - v)^2)))
    expect_equal(unname(predict(exact)), lattice_weights(3, 8)[, order], tolerance = 1e-10)
  }
})

test_that("absent weights and absent priors give the same bits as their neutral values", {
  x <- noisy_4d
  n <- nrow(x)
  for (robust in c("none", "huber", "biweight")) {
    plain <- sfit(x, 3, robust = robust, asymmetry = 0.1)
    expect_identical(unclass(sfit(x, 3, robust = robust, asymmetry = 0.1, weights = rep(1, n)))[
      c("vertices", "coordinates")], unclass(plain)[c("vertices", "coordinates")], info = robust)
    zero_priors <- sfit(x, 3, robust = robust, asymmetry = 0.1, prior_vertices = triangle_in_4d,
                        prior_weights = c(0, 0, 0))
    expect_identical(zero_priors$vertices, plain$vertices, info = robust)
    expect_identical(zero_priors$coordinates, plain$coordinates, info = robust)
  }
})

test_that("point weights count like repeated points", {
  # Weight 2 on a point and that point twice give the same sums in a
  # different order, so the results agree to rounding only.
  x <- noisy_4d
  w <- rep(1, nrow(x))
  w[c(3, 17)] <- 2
  weighted <- sfit(x, 3, weights = w, asymmetry = 0.1, tolerance = 1e-12)
  repeated <- sfit(x[c(seq_len(nrow(x)), 3, 17), ], 3, asymmetry = 0.1, tolerance = 1e-12,
                   start = weighted$start)
  expect_equal(weighted$vertices, repeated$vertices, tolerance = 1e-8)
})

test_that("an infinite prior weight pins its vertex, finite ones pull towards the prior", {
  # Priors belong to the fit's vertices in their order, which is that of the
  # start; so the priors here are the freely fitted vertices moved a little.
  free <- sfit(noisy_4d, 3)
  prior <- free$vertices + 0.5
  pinned <- sfit(noisy_4d, 3, prior_vertices = prior, prior_weights = c(0, Inf, 0))
  expect_identical(pinned$vertices[2L, ], prior[2L, ])
  pulled <- sfit(noisy_4d, 3, prior_vertices = prior, prior_weights = c(5, 5, 5))
  distance <- function(fit) sqrt(rowSums((fit$vertices - prior)^2))
  expect_true(all(distance(pulled) < distance(free)))
})

test_that("with no pass the result holds the start and the coordinates for it", {
  x <- noisy_4d
  fit <- sfit(x, 3, max_iter = 0)
  # The staged default starts from the points without the tenth farthest
  # from their coordinate-wise median; a given asymmetry from all of them.
  # The fit works in its own frame and returns the start in data units: the
  # selection of initial_simplex(), to rounding.
  far <- rowSums(sweep(x, 2L, apply(x, 2L, median))^2)
  inner <- x[far < quantile(far, 0.9, type = 1L), ]
  expect_identical(nrow(inner), 40L)
  expect_equal(fit$vertices, initial_simplex(inner, 3), tolerance = 1e-15)
  expect_equal(sfit(x, 3, max_iter = 0, asymmetry = 0.05)$vertices, initial_simplex(x, 3),
               tolerance = 1e-15)
  expect_equal(fit$start, fit$vertices, tolerance = 1e-15)
  expect_identical(fit$start_from_data, TRUE)
  expect_true(is.na(fit$converged))
  given <- sfit(x, 3, start = triangle_in_4d, max_iter = 0)
  expect_identical(unname(given$vertices), triangle_in_4d)
  expect_false(given$start_from_data)
  # Coordinates for the start: for a start on the true vertices those are
  # the mixture weights, up to the 0.05 of the added wiggle.
  expect_lt(max(abs(given$coordinates - lattice_weights(3, 8))), 0.1)
  # The start that a fit reports is the one it used.
  fitted <- sfit(x, 3)
  expect_identical(fitted$start, fit$start)
  expect_identical(sfit(x, 3, start = fitted$start)$vertices, fitted$vertices)
})

test_that("predict() gives the coordinates for the fitted vertices", {
  x <- noisy_4d
  fit <- sfit(x, 3, robust = "huber")
  at_fit <- sfit(x, 3, start = fit$vertices, max_iter = 0, robust = "huber")
  expect_identical(predict(fit), at_fit$coordinates)
  expect_identical(predict(fit, x), at_fit$coordinates)
  # Every point's coordinates are its own: a subset gives the same rows.
  some <- c(40, 2, 9)
  expect_identical(unname(predict(fit, x[some, ])), unname(at_fit$coordinates[some, ]))
  # Columns are matched by name when both sides have names.
  named <- x
  colnames(named) <- c("a", "b", "c", "d")
  named_fit <- sfit(named, 3, robust = "huber")
  newdata <- as.data.frame(named[some, c(4, 2, 3, 1)])
  newdata$extra <- 1
  expect_identical(predict(named_fit, newdata), predict(named_fit, named[some, ]))
  # Names that differ are refused rather than matched by position; without
  # names on one side the columns go by position.
  renamed <- newdata
  names(renamed)[1:2] <- c("A", "z")
  expect_error(predict(named_fit, renamed),
               paste("'newdata' must have the columns of the data of the fit, by name; 2 are",
                     "missing: 'b', 'd'"), fixed = TRUE)
  expect_error(predict(named_fit, setNames(newdata, c("d", "B", "c", "a", "extra"))),
               "1 is missing: 'b'", fixed = TRUE)
  expect_identical(predict(named_fit, unname(named[some, ])), predict(named_fit, named[some, ]))
  expect_identical(predict(fit, named[some, ]), predict(fit, x[some, ]))
  expect_error(predict(fit, x[, 1:3]),
               "'newdata' must have the 4 columns of the data of the fit, not 3", fixed = TRUE)
  expect_error(predict(fit, "a"), "'newdata' must be a numeric matrix", fixed = TRUE)
  expect_error(predict(fit, x > 1), paste("'newdata' must be a numeric matrix or a data frame",
                                          "with one point per row, not a logical matrix of",
                                          "dimensions 45 x 4"), fixed = TRUE)
})

test_that("type = \"simplex\" gives the nearest point of the simplex: the QP's solution", {
  skip_if_not_installed("quadprog")
  # The coordinates lambda >= 0, sum 1, that minimise |p - t(V) lambda|^2,
  # from quadprog in the edge form (lambda_1 = 1 - the rest), whose matrix
  # is positive definite for a simplex that is not flat.
  nearest <- function(points, vertices) {
    edges <- sweep(vertices[-1L, , drop = FALSE], 2L, vertices[1L, ])
    k <- nrow(vertices)
    t(apply(points, 1L, function(p) {
      mu <- quadprog::solve.QP(edges %*% t(edges), edges %*% (p - vertices[1L, ]),
                               cbind(-1, diag(k - 1L)), c(-1, rep(0, k - 1L)))$solution
      c(1 - sum(mu), mu)
    }))
  }
  set.seed(7)
  shares <- matrix(rexp(600), ncol = 3)
  cases <- list(list(x = (shares / rowSums(shares)) %*% rbind(c(0, 0, 1), c(5, 1, 0), c(1, 4, 2)) +
                       matrix(rnorm(600, sd = 0.2), ncol = 3), k = 3),
                list(x = 1e6 + noisy_4d, k = 3), list(x = iris[, 1:4], k = 4),
                list(x = mixture_2d, k = 3))
  for (case in cases) {
    fit <- sfit(case$x, case$k, robust = "biweight")
    what <- sprintf("%d x %d, k = %d", nrow(fit$x), ncol(fit$x), case$k)
    # New points around the fit's, many of them outside.
    spread <- sweep(fit$x, 2L, colMeans(fit$x))
    newdata <- rbind(fit$x, sweep(1.5 * spread, 2L, colMeans(fit$x), "+"))
    constrained <- predict(fit, newdata, type = "simplex")
    expect_identical(dimnames(constrained), list(rownames(newdata), rownames(fit$vertices)))
    expect_true(all(constrained >= 0), label = what)
    expect_equal(unname(rowSums(constrained)), rep(1, nrow(newdata)), tolerance = 1e-14)
    reference <- nearest(newdata, fit$vertices)
    # Distances to the simplex agree to rounding of the squares; the
    # coordinates too, the simplex being well shaped.
    distance <- function(lambda) sqrt(rowSums((newdata - lambda %*% fit$vertices)^2))
    size <- max(dist(fit$vertices))
    expect_lt(max(abs(distance(constrained) - distance(reference))) / size, 1e-9, label = what)
    expect_lt(max(abs(constrained - reference)), 1e-6, label = what)
    # Inside the simplex, the affine coordinates, bit for bit.
    affine <- predict(fit, newdata)
    inside <- apply(affine >= 0, 1L, all)
    expect_gt(sum(inside), 0)
    expect_lt(sum(inside), nrow(newdata))
    expect_identical(constrained[inside, ], affine[inside, ], label = what)
    expect_identical(predict(fit, type = "simplex"), constrained[seq_len(nrow(fit$x)), ])
    expect_identical(fitted(fit, type = "simplex"),
                     `dimnames<-`(predict(fit, type = "simplex") %*% fit$vertices,
                                  dimnames(fit$x)))
  }
  expect_error(predict(fit, type = "barycentric"),
               "'type' must be one of \"affine\", \"simplex\", not \"barycentric\"",
               fixed = TRUE)
  expect_error(predict(sfit(noisy_4d, 3, anchor = TRUE), type = "simplex"),
               "type = \"simplex\" needs the positions of the vertices", fixed = TRUE)
})

test_that("fitted() projects the points onto the hull of the vertices, residuals() is the rest", {
  x <- noisy_4d
  dimnames(x) <- list(paste0("p", seq_len(nrow(x))), c("a", "b", "c", "d"))
  for (anchor in c(FALSE, TRUE)) {
    fit <- sfit(x, 3, robust = "huber", anchor = anchor)
    reconstruction <- fitted(fit)
    expect_identical(dimnames(reconstruction), dimnames(x))
    expect_identical(unname(reconstruction), unname(predict(fit) %*% fit$vertices))
    expect_identical(residuals(fit), x - reconstruction)
    # Least squares: the residuals are orthogonal to the edges of the
    # simplex (in anchor mode, to the directions), and the projections lie
    # on the hull.
    edges <- if (anchor) fit$vertices[-1L, ] else sweep(fit$vertices[-1L, ], 2L, fit$vertices[1L, ])
    expect_lt(max(abs(residuals(fit) %*% t(edges))), 1e-12, label = paste("anchor", anchor))
    expect_lt(max(abs(residuals(fit))), 0.1)
  }
  # With k = d + 1 the simplex spans the space and reproduces every point.
  full <- sfit(mixture_2d, 3)
  expect_equal(fitted(full), mixture_2d, tolerance = 1e-14)
})

test_that("nobs() counts the points of positive weight", {
  expect_identical(nobs(sfit(noisy_4d, 3)), 45L)
  weights <- rep(c(0, 1, 2), 15)
  expect_identical(nobs(sfit(noisy_4d, 3, weights = weights)), 30L)
})

test_that("anchor mode returns the anchor, unit directions and lengths along them", {
  x <- noisy_4d
  fit <- sfit(x, 3, anchor = TRUE)
  expect_true(fit$anchor)
  expect_true(fit$converged)
  expect_equal(sqrt(rowSums(fit$vertices[-1L, ]^2)), c(V2 = 1, V3 = 1), tolerance = 1e-15)
  expect_identical(unname(fit$coordinates[, 1L]), rep(1, nrow(x)))
  # predict() describes each point as the anchor plus lengths along the
  # directions; for points in the plane of the fit that reproduces them (the
  # data lie within 0.05 of that plane).
  lengths <- predict(fit)
  expect_identical(unname(lengths[, 1L]), rep(1, nrow(x)))
  rebuilt <- sweep(lengths[, -1L] %*% fit$vertices[-1L, ], 2L, fit$vertices[1L, ], "+")
  expect_lt(max(abs(rebuilt - x)), 0.2)
  # A start with a vertex on vertex 1 leaves that direction undefined.
  expect_warning(bad <- sfit(x, 3, anchor = TRUE, max_iter = 0,
                             start = triangle_in_4d[c(1, 1, 3), ]),
                 "non-finite vertices.*coincides with vertex 1")
  expect_false(all(is.finite(bad$vertices)))
  expect_error(suppressWarnings(predict(bad)), "not all finite", fixed = TRUE)
})

test_that("the default singular tolerance follows the units of x", {
  # Scaling by a power of two is exact in every operation of the fit, so a
  # threshold relative to the data's range gives the scaled result bit for
  # bit; a fixed one would call every edge of these tiny data degenerate.
  x <- noisy_4d
  small <- x * 2^-60
  expect_identical(sfit(small, 3, robust = "huber")$vertices,
                   sfit(x, 3, robust = "huber")$vertices * 2^-60)
  largest_range <- max(apply(x, 2L, function(v) max(v) - min(v)))
  expect_identical(sfit(x, 3)$singular_tolerance, 1e-10 * largest_range)
  expect_identical(sfit(x, 3, singular_tolerance = 0)$singular_tolerance, 0)
})

test_that("the fit moves and scales with the data", {
  # Four vertices 7 apart in four dimensions, mixed, with noise. Shifted by
  # c, the data keep about 16 - log10(c) digits, so the fit of x + c can
  # agree with that of x to about 1e-16 c of the diameter; scaled, to
  # rounding.
  set.seed(10)
  true <- rbind(c(0, 0, 0, 0), c(7, 0, 1, 0), c(1, 6, 0, 2), c(2, 1, 7, 1))
  shares <- matrix(rexp(4 * 300), ncol = 4)
  x <- (shares / rowSums(shares)) %*% true + matrix(rnorm(4 * 300, sd = 0.1), ncol = 4)
  diameter <- max(dist(true))
  direction <- c(1, -0.5, 2, 0.3)
  cases <- list(list(robust = "none"), list(robust = "biweight"),
                list(robust = "huber", anchor = TRUE),
                list(robust = "none", prior_vertices = true + 0.3, prior_weights = c(1, 0, 2, 0)))
  moves <- c(lapply(c(1, 100, 1e4, 1e6, -1e6), function(c) list(shift = c * direction, scale = 1,
                                                                   tolerance = 1e-7)),
             lapply(10^c(-6, -3, -1, 1, 3, 6), function(s) list(shift = 0, scale = s,
                                                                 tolerance = 1e-9)))
  for (case in cases) {
    anchor <- isTRUE(case$anchor)
    fit_moved <- function(move) {
      place <- function(p) sweep(move$scale * p, 2L, move$shift, "+")
      args <- c(list(x = place(x), k = 4), case)
      if (!is.null(case$prior_vertices)) args$prior_vertices <- place(case$prior_vertices)
      do.call(sfit, args)
    }
    base <- fit_moved(list(shift = 0, scale = 1))
    expect_true(base$anchor || base$converged)
    for (move in moves) {
      what <- sprintf("%s, shift %g, scale %g", deparse(case)[1L], move$shift[1L], move$scale)
      fit <- fit_moved(move)
      expected <- base$vertices
      positions <- if (anchor) 1L else 1:4
      expected[positions, ] <- sweep(move$scale * expected[positions, , drop = FALSE], 2L,
                                     move$shift, "+")
      error <- abs(fit$vertices - expected)
      error[positions, ] <- error[positions, ] / move$scale
      expect_lt(max(error) / diameter, move$tolerance, label = what)
      # Barycentric coordinates have no units; lengths along the directions
      # of anchor mode scale with the data.
      for (coordinates in list(list(fit$coordinates, base$coordinates),
                               list(predict(fit), predict(base)))) {
        if (anchor) coordinates[[1L]][, -1L] <- coordinates[[1L]][, -1L] / move$scale
        error <- abs(coordinates[[1L]] - coordinates[[2L]])
        expect_lt(max(error), move$tolerance, label = what)
      }
      expect_identical(fit$converged, base$converged, label = what)
    }
  }
})

test_that("the status is the fit's own: its passes, its last change and its test", {
  # The progress lines print every pass's change: their number is the
  # passes, the last one the change, and the fit has converged when that is
  # below the tolerance.
  # Single fits, at the settings that were the defaults before the staged
  # fit (which prints the passes of several fits).
  old <- list(asymmetry = 0.05, robust = "none")
  cases <- list(list(), list(max_iter = 7), list(robust = "biweight"), list(anchor = TRUE),
                list(tolerance = 1e-3, asymmetry = 0.2))
  for (case in cases) {
    what <- deparse(case)
    lines <- capture.output(fit <- suppressWarnings(do.call(sfit, c(list(noisy_4d, 3,
                                                                         verbose = TRUE),
                                                                    modifyList(old, case)))),
                            type = "message")
    printed <- as.numeric(sub(".*= ", "", lines))
    expect_identical(fit$passes, length(lines), label = what)
    expect_identical(sub("^iter: +([0-9]+),.*", "\\1", lines),
                     as.character(seq_along(lines) - 1L), label = what)
    expect_equal(fit$change, printed[length(printed)], tolerance = 1e-5, label = what)
    tolerance <- if (is.null(case$tolerance)) 1e-6 else case$tolerance
    expect_identical(fit$converged, fit$change < tolerance, label = what)
    expect_identical(fit$status, if (fit$converged) "converged" else "max_iter", label = what)
    if (!fit$converged) expect_identical(fit$passes, as.integer(case$max_iter), label = what)
  }
  # A fit that runs out of passes makes its last ones one call at a time:
  # the same passes, bit for bit, as one call.
  short <- suppressWarnings(sfit(noisy_4d, 3, max_iter = 12, asymmetry = 0.05, robust = "none"))
  expect_length(short$trend, 8L)
  expect_warning(whole <- sfit(noisy_4d, 3, max_iter = 12, tolerance = 0, asymmetry = 0.05,
                               robust = "none"),
                 "^tolerance = 0 runs all max_iter = 12 passes$")
  expect_identical(short$vertices, whole$vertices)
  expect_identical(short$coordinates, whole$coordinates)
  expect_identical(short$change, whole$change)
  none <- sfit(noisy_4d, 3, max_iter = 0)
  expect_identical(none$passes, 0L)
  expect_true(is.na(none$converged) && is.na(none$change))
  expect_output(print(none), "Settled: no pass made", fixed = TRUE)
  expect_output(print(sfit(noisy_4d, 3)), "Settled: yes, after [0-9]+ passes \\(last change")
})

test_that("a diverging fit stops with the last sound vertices and says so", {
  # Mixtures of four vertices with 5 % far outliers: without damping the
  # vertices run away; the biweight keeps them, but its weights keep
  # switching.
  x <- running_away()
  # The single fit at the defaults before the staged fit.
  expect_warning(fit <- sfit(x, 4, asymmetry = 0.05, robust = "none"),
                 paste("the fit diverged: pass [0-9]+ would have moved a",
                       "vertex farther than 100 half-diagonals"))
  expect_identical(fit$status, "diverged")
  expect_false(fit$converged)
  # The vertices before the pass that ran away: the same as a fit that
  # stops there, with the coordinates for them, and within the guard's
  # reach.
  stopped <- suppressWarnings(sfit(x, 4, max_iter = fit$passes, tolerance = 0, asymmetry = 0.05,
                                   robust = "none"))
  expect_identical(fit$vertices, stopped$vertices)
  expect_equal(fit$coordinates, predict(stopped), tolerance = 1e-12)
  low <- apply(x, 2L, min)
  high <- apply(x, 2L, max)
  reach <- 100 * sqrt(sum(((high - low) / 2)^2))
  expect_true(all(sqrt(colSums((t(fit$vertices) - (low + high) / 2)^2)) <= reach))
  expect_output(print(fit), "diverged: stopped before pass", fixed = TRUE)
  # Warnings about settling never advise more passes for a fit that cycles.
  messages <- character(0)
  cycling <- withCallingHandlers(sfit(x, 4, robust = "biweight", asymmetry = 0.05),
                                 warning = function(w) {
    messages <<- c(messages, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_identical(cycling$status, "max_iter")
  expect_length(messages, 1L)
  expect_match(messages, "The change does not shrink from pass to pass", fixed = TRUE)
  expect_false(grepl("raise 'max_iter'", messages, fixed = TRUE))
  # A fit that settles slowly is told how many passes it needs, and that
  # is about right.
  expect_warning(slow <- sfit(noisy_4d, 3, max_iter = 10, asymmetry = 0.05, robust = "none"),
                 "raise 'max_iter' to about")
  needed <- as.numeric(sub(".*to about ([0-9]+).*", "\\1",
                           tryCatch(sfit(noisy_4d, 3, max_iter = 10, asymmetry = 0.05,
                                         robust = "none"), warning = conditionMessage)))
  enough <- sfit(noisy_4d, 3, max_iter = ceiling(1.2 * needed), asymmetry = 0.05,
                 robust = "none")
  expect_true(enough$converged)
  expect_gt(enough$passes, 0.8 * needed)
})

test_that("fewer distinct points than k give a warning", {
  # One column: the second vertex is the point farthest from the first.
  x <- matrix(c(10, 10, 0, 0, 0, 0, 0, 3, 7))
  expect_identical(sort(unname(initial_simplex(x, 2, shrink = 0)[, 1L])), c(0, 10))
  expect_silent(sfit(x, 2))
  two <- rbind(c(0, 0), c(0, 0), c(1, 2), c(1, 2))
  expect_warning(initial_simplex(two, 3), "the data hold fewer than k = 3 distinct points",
                 fixed = TRUE)
  expect_warning(fit <- sfit(two, 3), "the data hold fewer distinct points than k = 3",
                 fixed = TRUE)
  expect_true(fit$few_distinct)
  expect_false(sfit(noisy_4d, 3)$few_distinct)
  expect_warning(sfit(two, 1:3), "the data hold fewer distinct points than k = 3,", fixed = TRUE)
})

test_that("a fit cut short by max_iter warns, and the settings are kept", {
  expect_warning(fit <- sfit(noisy_4d, 3, max_iter = 1),
                 "the vertices have not settled within max_iter = 1 passes", fixed = TRUE)
  expect_false(fit$converged)
  expect_gt(fit$change, fit$tolerance)
  # tolerance 0 asks for exactly max_iter passes: a note, no advice.
  expect_warning(sfit(noisy_4d, 3, max_iter = 2, tolerance = 0),
                 "^tolerance = 0 runs all max_iter = 2 passes$")
  expect_warning(sfit(noisy_4d, 3, robust = "none", robust_constant = 2),
                 "'robust_constant' is ignored with robust = \"none\"", fixed = TRUE)
  huber <- sfit(noisy_4d, 3, robust = "hub")
  expect_identical(huber$robust, "huber")
  expect_identical(huber$robust_constant, 1.345)
  expect_identical(sfit(noisy_4d, 3, robust = "biweight")$robust_constant, 4.685)
  # The defaults are the constants the compiled fit picks for a NULL constant.
  expect_identical(sfit(noisy_4d, 3, robust = "huber", robust_constant = 1.345)$vertices,
                   huber$vertices)
  expect_identical(sfit(noisy_4d, 3, robust = "biweight", robust_constant = 4.685)$vertices,
                   sfit(noisy_4d, 3, robust = "biweight")$vertices)
})

test_that("names are kept and a data frame gives the same fit as its matrix", {
  x <- noisy_4d
  dimnames(x) <- list(paste0("p", seq_len(nrow(x))), c("a", "b", "c", "d"))
  fit <- sfit(as.data.frame(x), 3)
  expect_identical(fit$vertices, sfit(x, 3)$vertices)
  expect_identical(dimnames(fit$vertices), list(c("V1", "V2", "V3"), c("a", "b", "c", "d")))
  expect_identical(dimnames(fit$coordinates), list(rownames(x), c("V1", "V2", "V3")))
  expect_identical(coef(fit), fit$vertices)
  # k defaults to the rows of a given start.
  expect_identical(sfit(x, start = fit$start)$vertices, fit$vertices)
})

test_that("k = 1 fits one vertex at a weighted location of the points", {
  # Without robust weights the location is the mean.
  fit <- sfit(mixture_2d, 1, robust = "none")
  expect_identical(dim(fit$vertices), c(1L, 2L))
  expect_identical(unname(fit$coordinates[, 1L]), rep(1, nrow(mixture_2d)))
  expect_equal(unname(fit$vertices[1L, ]), colMeans(mixture_2d), tolerance = 1e-12)
})

test_that("verbose = TRUE prints one progress line per pass on the console's message stream", {
  messages <- capture.output(fit <- sfit(noisy_4d, 3, verbose = TRUE), type = "message")
  expect_gt(length(messages), 1L)
  expect_match(messages, "^iter: +[0-9]+, \\|Delta X\\|_F/\\(sqrt\\(k\\) E\\) = [0-9.e+-]+$")
  expect_identical(sub("^iter: +([0-9]+),.*", "\\1", messages),
                   as.character(seq_along(messages) - 1L))
  expect_identical(capture.output(quiet <- sfit(noisy_4d, 3), type = "message"), character(0))
  expect_identical(quiet$vertices, fit$vertices)
})

test_that("print() and plot() run", {
  free <- sfit(noisy_4d, 3, robust = "biweight", asymmetry = 0.05)
  fit <- sfit(noisy_4d, 3, robust = "biweight", asymmetry = 0.05,
              prior_vertices = free$vertices + 0.1, prior_weights = c(1, 0, 0))
  expect_output(print(fit), "3 vertices fitted to 45 points in 4 dimensions")
  expect_output(print(fit), "Tukey biweight, constant 4.685")
  expect_output(print(sfit(noisy_4d, 3, anchor = TRUE)), "Anchor mode")
  pdf(NULL)
  on.exit(dev.off())
  fits <- list(fit, sfit(mixture_2d, 3), sfit(mixture_2d, 1), sfit(noisy_4d, 3, anchor = TRUE),
               sfit(mixture_2d[, 1, drop = FALSE], 2))
  for (f in fits) {
    projection <- plot(f)
    expect_identical(nrow(projection$rotation), ncol(f$x))
  }
})

test_that("a fit on two threads, or on the option's count, has the bits of one thread", {
  # More than 4096 points, so that the second thread takes part.
  i <- seq_len(9000L)
  x <- cbind(sin(i), cos(3 * i), sin(7 * i) * cos(i)) + 0.1 * cos(11 * i)
  one <- sfit(x, 3, robust = "biweight", asymmetry = 0.1, tolerance = 0.01, threads = 1)
  two <- sfit(x, 3, robust = "biweight", asymmetry = 0.1, tolerance = 0.01, threads = 2)
  old <- options(quarnel.threads = 2)
  on.exit(options(old))
  by_option <- sfit(x, 3, robust = "biweight", asymmetry = 0.1, tolerance = 0.01)
  expect_gt(one$passes, 1L)
  for (fit in list(two, by_option)) {
    expect_identical(fit$vertices, one$vertices)
    expect_identical(fit$coordinates, one$coordinates)
    expect_identical(fit$passes, one$passes)
    expect_identical(fit$change, one$change)
  }
  options(quarnel.threads = 0)
  expect_error(sfit(x, 3), "'threads' must be a single whole number >= 1, not 0", fixed = TRUE)
})

test_that("vertices at the centre of the data settle, and one point or identical rows give no NaN", {
  symmetric <- rbind(c(1, 0), c(-1, 0), c(0, 2), c(0, -2), c(0.5, 0.25), c(-0.5, -0.25))
  cases <- list(
    list(name = "k = 1 on data symmetric about their centre", x = symmetric, k = 1),
    list(name = "k = 1 on data symmetric about their centre, Huber", x = symmetric, k = 1,
         robust = "huber"),
    list(name = "one point", x = matrix(c(3, -5), 1), k = 1),
    list(name = "identical rows, k = 1", x = matrix(rep(c(0.1, -7, 1e3), each = 5), 5), k = 1),
    list(name = "identical rows scaled by 2^500", x = matrix(rep(c(1, 2), each = 4), 4) * 2^500,
         k = 1))
  for (case in cases) {
    fit <- suppressWarnings(sfit(case$x, case$k,
                                 robust = if (is.null(case$robust)) "biweight" else case$robust,
                                 asymmetry = 0.5))
    expect_true(fit$converged, label = case$name)
    # The classic test, relative to the size of the vertices, ran all 500.
    expect_lte(fit$passes, 10L, label = case$name)
    expect_false(is.nan(fit$change), label = case$name)
    expect_lt(fit$change, 1e-6, label = case$name)
    # The centre, to within the tolerance times the extent of the data.
    expect_lt(max(abs(fit$vertices[1L, ] - colMeans(case$x))),
              1e-6 * max(1, sqrt(sum((apply(case$x, 2, max) - apply(case$x, 2, min))^2))),
              label = case$name)
  }
})

test_that("the compiled fit's refusal of values that are not finite has its own message", {
  # sfit() refuses them in 'x', 'weights', 'start' and the priors itself;
  # the compiled fit refuses them too, and run_sfit() says what it refused.
  settings <- list(exponent = 1, asymmetry = 0.3, robust = "biweight", robust_constant = 4.685,
                   anchor = FALSE, tolerance = 1e-9, max_iter = 5L, singular_tolerance = 1e-12,
                   progress = FALSE, threads = 1L)
  points <- c(0.1, 0.1, 0.9, 0.2, NaN, 0.8, 0.4, 0.3)
  start <- c(0, 0, 1, 0, 0, 1)
  expect_error(quarnel:::run_sfit(points, 4L, 2L, NULL, 3L, start, settings),
               "the compiled simplex fit refused a value that is not finite", fixed = TRUE)
  expect_error(quarnel:::run_sfit(c(points[-5], 0.2), 4L, 2L, c(1, 1, Inf, 1), 3L, start,
                                  settings),
               "refused a value that is not finite", fixed = TRUE)
  points[5] <- 0.2
  expect_identical(quarnel:::run_sfit(points, 4L, 2L, NULL, 3L, start, settings)$code, 0L)
})
