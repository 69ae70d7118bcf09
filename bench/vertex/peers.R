# The peers of the vertex-recovery benchmark, written from their papers, and
# the scores. Every method takes the n x d points and k and returns a k x d
# matrix of vertices.

# Principal axes of the centred points: the mean, the first m axes (d x m)
# and the scores (n x m).
pca_scores <- function(x, m) {
  centre <- colMeans(x)
  centred <- sweep(x, 2, centre)
  axes <- svd(centred, nu = 0, nv = m)$v[, seq_len(m), drop = FALSE]
  list(centre = centre, axes = axes, scores = centred %*% axes)
}

# Vertex component analysis: J. M. P. Nascimento and J. M. Bioucas-Dias,
# "Vertex component analysis: a fast algorithm to unmix hyperspectral data",
# IEEE Trans. Geosci. Remote Sens. 43 (2005) 898-910. The signal-to-noise
# ratio estimated from the k-dimensional projection decides between the
# projective projection onto the k principal directions of the uncentred
# data (high ratio) and the centred projection onto k - 1 directions with a
# constant added (low ratio); then k times the point with the largest
# projection onto a random direction orthogonal to those chosen. Returns the
# chosen points in the projection's subspace, as the paper does.
vca <- function(x, k) {
  r <- t(x)
  l <- nrow(r)
  n <- ncol(r)
  r_mean <- rowMeans(r)
  centred <- r - r_mean
  m <- min(k, l)
  ud <- svd(centred %*% t(centred) / n, nu = m, nv = 0)$u
  x_p <- t(ud) %*% centred
  p_y <- sum(r^2) / n
  p_x <- sum(x_p^2) / n + sum(r_mean^2)
  snr <- 10 * log10((p_x - k / l * p_y) / (p_y - p_x))
  if (!is.finite(snr)) snr <- Inf
  if (snr < 15 + 10 * log10(k) || k > l) {
    dd <- k - 1
    ud <- ud[, seq_len(dd), drop = FALSE]
    xr <- x_p[seq_len(dd), , drop = FALSE]
    projected <- ud %*% xr + r_mean
    c0 <- max(sqrt(colSums(xr^2)))
    y <- rbind(xr, c0)
  } else {
    ud <- svd(r %*% t(r) / n, nu = k, nv = 0)$u
    xr <- t(ud) %*% r
    projected <- ud %*% xr
    u <- rowMeans(xr)
    y <- xr / rep(colSums(xr * u), each = k)
  }
  chosen <- integer(k)
  a <- matrix(0, k, k)
  a[k, 1] <- 1
  for (i in seq_len(k)) {
    w <- rnorm(k)
    f <- w - a %*% (MASS::ginv(a) %*% w)
    f <- f / sqrt(sum(f^2))
    v <- crossprod(f, y)
    chosen[i] <- which.max(abs(v))
    a[, i] <- y[, chosen[i]]
  }
  t(projected[, chosen, drop = FALSE])
}

# The successive projection algorithm: M. C. U. Araujo et al., "The
# successive projections algorithm for variable selection in spectroscopic
# multicomponent analysis", Chemometr. Intell. Lab. 57 (2001) 65-73, in the
# form of N. Gillis and S. A. Vavasis, "Fast and robust recursive algorithms
# for separable nonnegative matrix factorization", IEEE TPAMI 36 (2014)
# 698-714: take the column of largest norm, project every column onto the
# orthogonal complement of it, repeat k times. The points are first reduced
# to their k - 1 principal coordinates and given a constant k-th coordinate
# (the largest norm of the reduced points), so that the vertices become
# linearly independent for any d, including d = k - 1. Returns data points.
spa <- function(x, k) {
  p <- pca_scores(x, k - 1)
  scores <- p$scores
  z <- t(cbind(scores, max(sqrt(rowSums(scores^2)))))
  chosen <- integer(k)
  for (i in seq_len(k)) {
    norms <- colSums(z^2)
    chosen[i] <- which.max(norms)
    u <- z[, chosen[i]] / sqrt(norms[chosen[i]])
    z <- z - u %*% crossprod(u, z)
  }
  x[chosen, , drop = FALSE]
}

# N-FINDR: M. E. Winter, "N-FINDR: an algorithm for fast autonomous spectral
# end-member determination in hyperspectral data", Proc. SPIE 3753 (1999)
# 266-275. In the k - 1 principal coordinates, start from k random points
# and replace a vertex by a point while that enlarges the volume of the
# simplex. The volume with vertex j replaced by point y is |det M| times
# |(M^-1 (1, y))_j|, with M the k x k matrix of the columns (1, vertex), so
# every swap is rated at once; the largest gain is taken each time. Returns
# data points.
nfindr <- function(x, k, max_swaps = 10000L) {
  p <- pca_scores(x, k - 1)
  b <- rbind(1, t(p$scores))
  chosen <- sample(nrow(x), k)
  for (swap in seq_len(max_swaps)) {
    m <- b[, chosen, drop = FALSE]
    inverse <- tryCatch(solve(m), error = function(e) NULL)
    if (is.null(inverse)) {
      chosen <- sample(nrow(x), k)
      next
    }
    gain <- abs(inverse %*% b)
    best <- which.max(gain)
    if (!(gain[best] > 1 + 1e-9)) break
    chosen[(best - 1L) %% k + 1L] <- (best - 1L) %/% k + 1L
  }
  x[chosen, , drop = FALSE]
}

# Fully constrained least squares: for every point the coordinates that are
# nonnegative, sum to 1 and minimise the distance in the data space from the
# point to the combination of the vertices. With b = coordinates 2..k and
# E the edges V_c - V_1, minimise |x - V_1 - E^T b|^2 subject to b >= 0 and
# sum(b) <= 1. Points whose affine coordinates are already nonnegative keep
# them; the others are solved with quadprog.
fcls <- function(x, vertices) {
  k <- nrow(vertices)
  if (k == 1L) return(matrix(1, nrow(x), 1))
  e <- sweep(vertices[-1, , drop = FALSE], 2, vertices[1, ])
  # Scaled to a unit trace, which changes no solution.
  size <- sum(e^2)
  gram <- e %*% t(e) / size
  gram <- gram + diag(1e-12, k - 1)
  rhs <- sweep(x, 2, vertices[1, ]) %*% t(e) / size
  b <- t(solve(gram, t(rhs)))
  coords <- cbind(1 - rowSums(b), b)
  bad <- which(apply(coords, 1, min) < 0)
  if (length(bad)) {
    amat <- cbind(diag(k - 1), -1)
    bvec <- c(rep(0, k - 1), -1)
    for (i in bad) {
      s <- tryCatch(quadprog::solve.QP(gram, rhs[i, ], amat, bvec)$solution,
                    error = function(e) pmax(coords[i, -1], 0))
      s <- pmax(s, 0)
      if (sum(s) > 1) s <- s / sum(s)
      coords[i, ] <- c(max(0, 1 - sum(s)), s)
    }
  }
  coords
}

# The scores of estimated vertices against the true ones: vertices matched
# by the assignment that minimises the sum of distances; the vertex error is
# the root mean square distance of matched vertices over the diameter of the
# true simplex; the coordinate error the root mean square difference between
# the true coordinates of the regular points and their constrained
# coordinates for the estimated vertices. Non-finite vertices, or vertices
# more than ten diameters from the true ones, count as diverged.
score_vertices <- function(estimate, case) {
  truth <- case$vertices
  k <- nrow(truth)
  if (!all(is.finite(estimate))) {
    return(list(vertex_error = Inf, coordinate_rmse = NA_real_, diverged = TRUE))
  }
  distance <- as.matrix(dist(rbind(estimate, truth)))[seq_len(k), k + seq_len(k)]
  match <- as.integer(clue::solve_LSAP(distance))
  error <- sqrt(mean(distance[cbind(seq_len(k), match)]^2)) / case$diameter
  if (error > 10) return(list(vertex_error = error, coordinate_rmse = NA_real_, diverged = TRUE))
  regular <- case$role == "regular"
  coords <- fcls(case$x[regular, , drop = FALSE], estimate)
  # Estimated vertex j is true vertex match[j].
  ordered <- matrix(0, nrow(coords), k)
  ordered[, match] <- coords
  rmse <- sqrt(mean((ordered - case$shares[regular, , drop = FALSE])^2))
  list(vertex_error = error, coordinate_rmse = rmse, diverged = error > 10)
}

# The Euclidean projection of every row of `v` onto the unit simplex
# (Held, Wolfe and Crowder's sort-and-threshold rule): with the row sorted
# in decreasing order u and its cumulative sums c, the threshold is
# (c_r - 1) / r for the largest r with u_r > (c_r - 1) / r.
project_rows <- function(v) {
  m <- nrow(v)
  p <- ncol(v)
  if (m == 1L) {
    u <- sort(v[1, ], decreasing = TRUE)
    cs <- cumsum(u)
    r <- max(which(u > (cs - 1) / seq_len(p)))
    return(matrix(pmax(v[1, ] - (cs[r] - 1) / r, 0), 1))
  }
  if (p > 50L) return(t(apply(v, 1, function(row) project_rows(matrix(row, 1))[1, ])))
  order_in_rows <- order(rep(seq_len(m), p), -as.vector(v))
  u <- matrix(as.vector(v)[order_in_rows], m, p, byrow = TRUE)
  cs <- u %*% upper.tri(diag(p), diag = TRUE)
  ok <- u > sweep(cs - 1, 2, seq_len(p), "/")
  r <- max.col(ok * rep(seq_len(p), each = m), ties.method = "last")
  tau <- (cs[cbind(seq_len(m), r)] - 1) / r
  pmax(v - tau, 0)
}

# FurthestSum, the start of PCHA: from a random point, repeatedly the point
# with the largest sum of distances to those chosen; the random one is then
# replaced by the next such point.
furthest_sum <- function(x, k) {
  n <- nrow(x)
  chosen <- sample(n, 1)
  total <- numeric(n)
  for (i in seq_len(k + 1L)) {
    total <- total + sqrt(rowSums(sweep(x, 2, x[chosen[i], ])^2))
    total[chosen] <- -Inf
    chosen <- c(chosen, which.max(total))
  }
  chosen[2:(k + 1L)]
}

# Principal convex hull analysis (archetypal analysis): M. Morup and L. K.
# Hansen, "Archetypal analysis for machine learning and data mining",
# Neurocomputing 80 (2012) 54-63. Archetypes A = C X with the rows of C
# (k x n) on the simplex, the points X ~ S A with the rows of S (n x k) on
# the simplex; minimise |X - S C X|^2 by alternating projected gradient
# steps on S and on C, each step length halved until the cost falls and
# grown by 1.2 after a success, from FurthestSum. The projection is the
# exact Euclidean one onto the simplex. Ends when the cost falls by less
# than 1e-6 of itself or after `max_iter` alternations. Returns the
# archetypes.
pcha <- function(x, k, max_iter = 300L) {
  n <- nrow(x)
  scale <- max(abs(x))
  x <- x / scale
  cmat <- matrix(0, k, n)
  cmat[cbind(seq_len(k), furthest_sum(x, k))] <- 1
  a <- cmat %*% x
  s <- project_rows(x %*% t(a) %*% solve(a %*% t(a) + diag(1e-9, k)))
  cost <- function(s, a) sum((x - s %*% a)^2)
  current <- cost(s, a)
  mu_s <- 1
  mu_c <- 1
  for (iter in seq_len(max_iter)) {
    before <- current
    # S step: gradient 2 (S A A' - X A').
    aat <- a %*% t(a)
    g <- 2 * (s %*% aat - x %*% t(a))
    g <- g / (sqrt(sum(g^2)) / sqrt(n) + 1e-300)
    repeat {
      s_new <- project_rows(s - mu_s * g / n * 10)
      c_new <- cost(s_new, a)
      if (c_new <= current || mu_s < 1e-12) break
      mu_s <- mu_s / 2
    }
    if (c_new <= current) { s <- s_new; current <- c_new; mu_s <- mu_s * 1.2 }
    # C step: gradient with respect to C of |X - S C X|^2 is
    # 2 S' (S C X - X) X'.
    r <- s %*% a - x
    g <- 2 * (t(s) %*% r) %*% t(x)
    g <- g / (sqrt(sum(g^2)) / sqrt(k) + 1e-300)
    repeat {
      c_try <- project_rows(cmat - mu_c * g)
      a_try <- c_try %*% x
      c_new <- cost(s, a_try)
      if (c_new <= current || mu_c < 1e-12) break
      mu_c <- mu_c / 2
    }
    if (c_new <= current) { cmat <- c_try; a <- a_try; current <- c_new; mu_c <- mu_c * 1.2 }
    if (before - current < 1e-6 * before) break
  }
  attr(a, "iterations") <- iter
  a * scale
}
