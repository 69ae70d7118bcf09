# The fully constrained coordinates of the .Call routine against a QP solver:
# quadprog's solve.QP minimises |x - t(V) lambda|^2 subject to sum(lambda) = 1
# and lambda >= 0. Points inside the simplex get their affine coordinates.

constrained_by_c <- function(x, vertices, singular_tolerance = 1e-12) {
  n <- nrow(x); d <- ncol(x); k <- nrow(vertices)
  out <- .Call(quarnel:::C_call_simplex_coordinates, as.double(t(x)), as.double(t(vertices)),
               c(n, d, k), singular_tolerance)
  expect_identical(out$status, 0L)
  out$coordinates
}

constrained_by_qp <- function(x, vertices) {
  k <- nrow(vertices)
  # A tiny ridge keeps the matrix positive definite when d < k - 1 does not
  # hold exactly; it moves the optimum by about 1e-12.
  dmat <- vertices %*% t(vertices) + diag(1e-12, k)
  amat <- cbind(rep(1, k), diag(k))
  t(apply(x, 1, function(p) {
    quadprog::solve.QP(dmat, as.vector(vertices %*% p), amat, c(1, rep(0, k)), meq = 1)$solution
  }))
}

test_that("constrained coordinates solve the QP and keep the affine ones inside", {
  skip_if_not_installed("quadprog")
  set.seed(20261222)
  for (case in 1:12) {
    k <- 2L + case %% 4L
    d <- k - 1L + case %% 3L
    vertices <- matrix(rnorm(k * d, sd = 2), k, d)
    shares <- matrix(rexp(60 * k), 60, k)
    shares <- shares / rowSums(shares)
    shares[1:40, ] <- 2.2 * shares[1:40, ] - 0.6 / k
    x <- shares %*% vertices + matrix(rnorm(60 * d, sd = 0.05), 60, d)
    got <- constrained_by_c(x, vertices)
    expect_true(all(got >= 0))
    expect_equal(rowSums(got), rep(1, 60), tolerance = 1e-14)
    want <- constrained_by_qp(x, vertices)
    expect_equal(got, want, tolerance = 1e-6)
    # The affine coordinates of the fit with no pass, where all are >= 0.
    fit <- .C(quarnel:::C_Rwrapper_sfit, nrow(x), ncol(x), as.double(t(x)), rep(1, 60), k, 0L, 1, 0.5,
              0L, -1, 0L, 0L, 1e-9, 0L, 1e-12, as.double(t(vertices)),
              coordinates = double(60 * k))
    affine <- matrix(fit$coordinates, 60, k, byrow = TRUE)
    inside <- apply(affine >= 0, 1, all)
    expect_identical(got[inside, , drop = FALSE], affine[inside, , drop = FALSE])
  }
})

test_that("the routine R calls, which polls for interrupts, gives the bits of calls too short to poll", {
  # It asks for an interrupt before the first point and every 4096 points;
  # 9000 points in one call are asked three times, in pieces of 1000 once.
  set.seed(20261225)
  vertices <- matrix(c(0, 0, 1, 0, 0, 1), 3, 2, byrow = TRUE)
  x <- matrix(runif(2 * 9000, -0.5, 1.5), ncol = 2)
  pieces <- split(seq_len(9000), ceiling(seq_len(9000) / 1000))
  whole <- constrained_by_c(x, vertices)
  expect_identical(whole, do.call(rbind, lapply(pieces, function(rows) {
    constrained_by_c(x[rows, , drop = FALSE], vertices)
  })))
  expect_true(any(whole == 0))  # points outside the triangle among them

  # predict(type = "simplex") goes through it, with the same bits.
  fit <- sfit(x[1:300, ], k = 3, asymmetry = 0.3, robust = "none")
  predicted <- predict(fit, newdata = x, type = "simplex")
  expect_identical(unname(predicted), unname(do.call(rbind, lapply(pieces, function(rows) {
    predict(fit, newdata = x[rows, , drop = FALSE], type = "simplex")
  }))))
})

test_that("the .Call routine that predict() uses counts the points outside, and its refusals", {
  set.seed(20261226)
  cases <- list(
    list(name = "triangle, points in and out", k = 3L, d = 2L, n = 50L, spread = 1.5),
    list(name = "one vertex", k = 1L, d = 3L, n = 7L, spread = 1),
    list(name = "segment in 3-D", k = 2L, d = 3L, n = 20L, spread = 2),
    list(name = "tetrahedron", k = 4L, d = 3L, n = 40L, spread = 3),
    list(name = "simplex of lower dimension", k = 3L, d = 5L, n = 30L, spread = 1),
    list(name = "no points", k = 3L, d = 2L, n = 0L, spread = 1)
  )
  for (case in cases) {
    vertices <- matrix(rnorm(case$k * case$d), case$k, case$d)
    x <- matrix(rnorm(case$n * case$d, sd = case$spread), case$n, case$d)
    out <- .Call(quarnel:::C_call_simplex_coordinates, as.double(t(x)), as.double(t(vertices)),
                 c(case$n, case$d, case$k), 1e-12)
    expect_identical(out$status, 0L, info = case$name)
    expect_identical(dim(out$coordinates), c(case$n, case$k), info = case$name)
    affine <- .C(quarnel:::C_Rwrapper_sfit, case$n, case$d, as.double(t(x)), rep(1, case$n),
                 case$k, 0L, 1, 0.5, 0L, -1, 0L, 0L, 1e-9, 0L, 1e-12, as.double(t(vertices)),
                 coordinates = double(case$n * case$k))$coordinates
    outside <- sum(!apply(matrix(affine, case$n, case$k, byrow = TRUE) >= 0, 1, all))
    expect_identical(out$outside, as.integer(outside), info = case$name)
  }
  refusals <- list(
    list(name = "NaN tolerance", counts = c(2L, 2L, 3L), tolerance = NaN, code = -1L),
    list(name = "too many vertices", counts = c(2L, 2L, 4L), tolerance = 1e-12, code = -1L),
    list(name = "arrays shorter than the counts", counts = c(3L, 2L, 3L), tolerance = 1e-12,
         code = -1L)
  )
  for (r in refusals) {
    out <- .Call(quarnel:::C_call_simplex_coordinates, c(0.2, 0.2, 2, 2), c(0, 0, 1, 0, 0, 1),
                 r$counts, r$tolerance)
    expect_identical(out$status, r$code, info = r$name)
    expect_identical(out$outside, 0L, info = r$name)
  }
})
