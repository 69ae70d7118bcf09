# Baseline peers written from their papers, each returning
# list(z = baseline, iterations, converged); `converged` is NA for methods
# that run a fixed number of iterations (ALS, SNIP) and FALSE when a method
# with a stopping rule reached its iteration limit. Needs common.R (the
# Whittaker solver) sourced first.

# ALS, arPLS and airPLS of common.R with their iteration counts. The three
# are restated here rather than wrapped so that the stopping rule is seen.
als_fit <- function(y, lambda, p, iterations = 10L) {
  solve_weighted <- whittaker_solver(length(y), lambda)
  weights <- rep(1, length(y))
  for (iteration in seq_len(iterations)) {
    z <- solve_weighted(weights, y)
    weights <- ifelse(y > z, p, 1 - p)
  }
  list(z = z, iterations = iterations, converged = NA)
}

arpls_fit <- function(y, lambda, ratio = 1e-6, max_iter = 50L) {
  solve_weighted <- whittaker_solver(length(y), lambda)
  weights <- rep(1, length(y))
  converged <- FALSE
  for (iteration in seq_len(max_iter)) {
    z <- solve_weighted(weights, y)
    d <- y - z
    negative <- d[d < 0]
    if (length(negative) < 2L) { converged <- TRUE; break }
    m <- mean(negative)
    s <- sd(negative)
    new_weights <- 1 / (1 + exp(2 * (d - (2 * s - m)) / s))
    change <- sqrt(sum((weights - new_weights)^2)) / sqrt(sum(weights^2))
    weights <- new_weights
    if (change < ratio) { converged <- TRUE; break }
  }
  list(z = z, iterations = iteration, converged = converged)
}

airpls_fit <- function(y, lambda, max_iter = 20L) {
  n <- length(y)
  solve_weighted <- whittaker_solver(n, lambda)
  weights <- rep(1, n)
  scale <- sum(abs(y))
  converged <- FALSE
  for (iteration in seq_len(max_iter)) {
    z <- solve_weighted(weights, y)
    d <- y - z
    below <- d < 0
    negative_sum <- sum(-d[below])
    if (negative_sum < 0.001 * scale || !any(below)) { converged <- TRUE; break }
    weights <- numeric(n)
    weights[below] <- exp(iteration * -d[below] / negative_sum)
    weights[c(1L, n)] <- exp(iteration * max(-d[below]) / negative_sum)
  }
  list(z = z, iterations = iteration, converged = converged)
}

# psalsa (Oller-Moreno, Pardo, Jimenez-Soto, Samitier and Marco, 2014):
# weight p exp(-d / k) above the baseline (d > 0), 1 - p below; k is the
# height above which a residual counts as a peak, here given in noise s.d.
# (estimated from the second differences). Stops when no weight changes by
# 1e-6 or more.
psalsa_fit <- function(y, lambda, k, p = 0.5, max_iter = 20L) {
  solve_weighted <- whittaker_solver(length(y), lambda)
  weights <- rep(1, length(y))
  converged <- FALSE
  for (iteration in seq_len(max_iter)) {
    z <- solve_weighted(weights, y)
    d <- y - z
    new_weights <- ifelse(d > 0, p * exp(-d / k), 1 - p)
    change <- max(abs(new_weights - weights))
    weights <- new_weights
    if (change < 1e-6) { converged <- TRUE; break }
  }
  list(z = z, iterations = iteration, converged = converged)
}

# asPLS (Zhang, Tang, Tong, Wang and Wang, 2020): the arPLS objective with
# an adaptive smoothness coefficient alpha = |d| / max |d| that stiffens the
# baseline where the residuals are large (under the peaks); each iteration
# solves the paper's (W + lambda diag(alpha) D'D) z = W y, with the weights
# 1 / (1 + exp(k (d - s) / s)), s the standard deviation of the negative
# residuals, k = 2. Dividing row i by alpha_i gives the symmetric
# (diag(w / alpha) + lambda D'D) z = diag(w / alpha) y, the same solution,
# solved as a Whittaker system with weights w / alpha (alpha floored at
# 2^-52: a residual of exactly 0 makes its row z_i = y_i, which a weight of
# 2^52 w_i enforces to rounding). Stops when the weights change by less than
# `ratio` relative (the paper: 1e-3), at most 100 solves.
aspls_fit <- function(y, lambda, k = 2, ratio = 1e-3, max_iter = 100L) {
  n <- length(y)
  solve_weighted <- whittaker_solver(n, lambda)
  weights <- rep(1, n)
  alpha <- rep(1, n)
  converged <- FALSE
  for (iteration in seq_len(max_iter)) {
    z <- solve_weighted(weights / alpha, y)
    d <- y - z
    negative <- d[d < 0]
    if (length(negative) < 2L) { converged <- TRUE; break }
    s <- sd(negative)
    new_weights <- 1 / (1 + exp(pmin(k * (d - s) / s, 700)))
    change <- sqrt(sum((weights - new_weights)^2)) / sqrt(sum(weights^2))
    weights <- new_weights
    alpha <- pmax(abs(d) / max(abs(d)), .Machine$double.eps)
    if (change < ratio) { converged <- TRUE; break }
  }
  list(z = z, iterations = iteration, converged = converged)
}

# Polynomial bases on t in [-1, 1] for the polynomial methods: orthogonal
# (stats::poly), so that degree 12 is as well conditioned as degree 2.
poly_basis <- function(n, degree) {
  t <- seq(-1, 1, length.out = n)
  cbind(1, stats::poly(t, degree))
}

# Modified polynomial fit, modpoly (Lieber and Mahadevan-Jansen, 2003): fit
# a polynomial, replace every sample above the fit by the fit, and refit
# until the fit changes by less than `tolerance` (relative, in the sum of
# squares), at most max_iter fits.
modpoly_fit <- function(y, degree, tolerance = 1e-3, max_iter = 250L) {
  x <- poly_basis(length(y), degree)
  q <- qr(x)
  work <- y
  previous <- qr.fitted(q, work)
  converged <- FALSE
  for (iteration in seq_len(max_iter)) {
    work <- pmin(work, previous)
    z <- qr.fitted(q, work)
    change <- sqrt(sum((z - previous)^2)) / sqrt(sum(previous^2))
    previous <- z
    if (change < tolerance) { converged <- TRUE; break }
  }
  list(z = z, iterations = iteration + 1L, converged = converged)
}

# Improved modified polynomial fit, imodpoly (Zhao, Lui, McLean and Zeng,
# 2007): the residual standard deviation DEV of each fit sets the level;
# after the first fit the samples above fit + DEV (the major peaks) leave the
# fit for good; then every sample above fit + DEV is replaced by fit + DEV,
# until DEV changes by less than `tolerance` relative (the paper: 0.05), at
# most max_iter fits.
imodpoly_fit <- function(y, degree, tolerance = 0.05, max_iter = 250L) {
  n <- length(y)
  x <- poly_basis(n, degree)
  q <- qr(x)
  fit <- qr.fitted(q, y)
  dev <- sd(y - fit)
  keep <- y <= fit + dev
  if (sum(keep) <= ncol(x)) keep <- rep(TRUE, n)
  xk <- x[keep, , drop = FALSE]
  qk <- qr(xk)
  work <- y[keep]
  fitted_kept <- fit[keep]
  converged <- FALSE
  for (iteration in seq_len(max_iter)) {
    work <- pmin(work, fitted_kept + dev)
    coefficients <- qr.coef(qk, work)
    fitted_kept <- as.vector(xk %*% coefficients)
    new_dev <- sd(work - fitted_kept)
    change <- abs(new_dev - dev) / new_dev
    dev <- new_dev
    if (!is.finite(change) || change < tolerance) { converged <- is.finite(change); break }
  }
  list(z = as.vector(x %*% coefficients), iterations = iteration + 1L, converged = converged)
}

# SNIP (Ryan, Clayton, Griffin, Sie and Cousens, 1988; Morhac's form): the
# clipping v_i <- min(v_i, (v_{i-p} + v_{i+p}) / 2) for windows p = 1..m,
# optionally on the LLS transform log(log(sqrt(y + 1) + 1) + 1) and back,
# and optionally on the data smoothed first by a running mean of `smooth`
# samples either side (Ryan et al. smooth before clipping: the clipping
# otherwise follows the bottom of the noise). Samples within p of an end are
# left as they are in that pass. The data are shifted to a minimum of 0 for
# the transform, which needs y > -1, and shifted back.
snip_fit <- function(y, m, lls = TRUE, smooth = 0L) {
  n <- length(y)
  if (smooth > 0L) {
    sums <- c(0, cumsum(y))
    lo <- pmax(1L, seq_len(n) - smooth)
    hi <- pmin(n, seq_len(n) + smooth)
    y <- (sums[hi + 1L] - sums[lo]) / (hi - lo + 1L)
  }
  shift <- min(y)
  v <- if (lls) log(log(sqrt(y - shift + 1) + 1) + 1) else y
  m <- min(as.integer(m), (n - 1L) %/% 2L)
  for (p in seq_len(m)) {
    inner <- (p + 1L):(n - p)
    v[inner] <- pmin(v[inner], 0.5 * (v[inner - p] + v[inner + p]))
  }
  z <- if (lls) (exp(exp(v) - 1) - 1)^2 - 1 + shift else v
  list(z = z, iterations = m, converged = NA)
}
