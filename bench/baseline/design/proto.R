# Prototype of a baseline / envelope iteration for loexp, built on the
# compiled stable smoother: every weighted local-polynomial fit is one call
# of the stable entry with max_iter = 2, asymmetry 0.5 and a robust constant
# of 1e100, so that the second iteration fits with exactly 0.5 w (every
# biweight factor is 1), which gives the fit with weights w.

suppressPackageStartupMessages({
  library(quarnel)
  library(Matrix)
  library(parallel)
})

stable_routine <- get("C_call_loexp_stable", envir = asNamespace("quarnel"))

# One local-polynomial fit of y with point weights w at bandwidth h.
wfit <- function(y, w, h, degree = 2L) {
  n <- length(y)
  out <- .C(stable_routine,
            int_params = c(0L, as.integer(n), as.integer(degree), 2L),
            double_params = as.double(c(h, 0.5, 1e100, 0)),
            y = as.double(y), point_weights = as.double(w), fitted = rep(NA_real_, n),
            weights = rep(1, n), convergence = rep(NA_real_, 10L), NAOK = TRUE)
  if (out$int_params[1L] > 1L) return(rep(NA_real_, n))
  out$fitted
}

# Noise standard deviation from the median absolute deviation of the second
# differences: for white noise of s.d. sigma they have s.d. sigma sqrt(6).
noise_sd_diff <- function(y) {
  d2 <- diff(y, differences = 2L)
  stats::mad(d2) / sqrt(6)
}

# The reweighting loop.
#   side      "lower" (peaks above are down-weighted) or "upper" (dips below)
#   constant  c: peak-side residuals r get the biweight (1 - (r / (c s))^2)^2,
#             0 from r >= c s; the followed side (r <= 0) weight 1.
#   rule      "biweight" or "logistic" (arPLS-like: 1 / (1 + exp(2 (r - c s) / s)))
#   scale     "diff": s from noise_sd_diff(y), fixed from the start;
#             "resid": s = rms of the followed side's residuals, re-estimated
#             after each of the first `freeze` fits, then frozen.
#   tol       converged when max |f_k - f_{k-1}| <= tol * s (s frozen).
fit_curve <- function(y, h, side = "lower", degree = 2L, constant = 3, rule = "biweight",
                      scale = "resid", freeze = 3L, tol = 1e-2, max_iter = 50L,
                      damping = 1, start = "unit", asymmetry = 0.05, start_iter = 2L,
                      init_weights = NULL) {
  n <- length(y)
  sgn <- if (side == "lower") 1 else -1
  w <- if (is.null(init_weights)) rep(1, n) else init_weights
  f_prev <- NULL
  s <- if (scale == "diff") noise_sd_diff(y) else
    if (scale == "local") noise_sd_local(y, h) else NA_real_
  converged <- FALSE
  changes <- numeric(0)
  for (k in seq_len(max_iter)) {
    f <- wfit(y, w, h, degree)
    if (anyNA(f)) return(list(fitted = f, iterations = k, converged = FALSE, sigma = s,
                              changes = changes, weights = w))
    r <- sgn * (y - f)
    if (scale %in% c("resid", "max") && k <= freeze) {
      follow <- r[r <= 0]
      s <- sqrt(mean(follow^2))
      if (!is.finite(s) || s <= 0) s <- noise_sd_diff(y)
      # "max": never below the second differences' estimate.
      if (scale == "max") s <- max(s, noise_sd_diff(y))
    }
    if (!is.null(f_prev)) {
      change <- max(abs(f - f_prev) / s)
      changes <- c(changes, change)
      if (k > max(freeze, if (start == "unit") 0L else start_iter) && change <= tol) { converged <- TRUE; break }
    }
    f_prev <- f
    w_new <- peak_weights(r, s, constant, rule)
    # Start phases that bring the first, peak-lifted curve down faster: for
    # the first start_iter reweightings the peak side is scaled by the
    # asymmetry ("asym") or dropped entirely ("drop").
    if (k <= start_iter && start != "unit") {
      w_new[r > 0] <- if (start == "asym") asymmetry * w_new[r > 0] else 0
    }
    w <- if (damping < 1 && k > 1) damping * w_new + (1 - damping) * w else w_new
  }
  list(fitted = f, iterations = k, converged = converged, sigma = s, changes = changes,
       weights = w)
}

peak_weights <- function(r, s, constant, rule = "biweight") {
  w <- rep(1, length(r))
  up <- r > 0
  if (rule == "biweight") {
    u <- r[up] / (constant * s)
    w[up] <- ifelse(u < 1, (1 - u * u)^2, 0)
  } else {
    w[up] <- 1 / (1 + exp(pmin(2 * (r[up] - constant * s) / s, 700)))
  }
  w
}

# Noise s.d. per sample, for heteroscedastic data (counts): the running
# median of |second differences| over 2 h + 1 samples (at least 31), times
# 1.4826 / sqrt(6), floored at a tenth of the global estimate.
noise_sd_local <- function(y, h) {
  d2 <- abs(c(0, diff(y, differences = 2L), 0))
  k <- max(31L, 2L * as.integer(round(h)) + 1L)
  if (k %% 2L == 0L) k <- k + 1L
  k <- min(k, length(y) - (1L - length(y) %% 2L))
  s <- stats::runmed(d2, k, endrule = "median") * 1.4826 / sqrt(6)
  pmax(s, 0.1 * noise_sd_diff(y))
}

# The same fixed point, f = fit(weights(f)), accelerated by SQUAREM
# (Varadhan and Roland, 2008, scheme S3): two plain steps r = G(f) - f,
# v = G(G(f)) - 2 G(f) + f, a step length alpha = -|r| / |v| (at most -1),
# the extrapolation f - 2 alpha r + alpha^2 v, and one plain step from it.
# Scale s as "diff". Counts every fit as an iteration.
fit_curve_squarem <- function(y, h, side = "lower", degree = 2L, constant = 3,
                              rule = "biweight", tol = 1e-2, max_iter = 50L,
                              init_weights = NULL, ...) {
  n <- length(y)
  sgn <- if (side == "lower") 1 else -1
  s <- noise_sd_diff(y)
  fits <- 0L
  G <- function(f) {
    fits <<- fits + 1L
    wfit(y, peak_weights(sgn * (y - f), s, constant, rule), h, degree)
  }
  w0 <- if (is.null(init_weights)) rep(1, n) else init_weights
  f0 <- wfit(y, w0, h, degree); fits <- 1L
  converged <- FALSE
  changes <- numeric(0)
  while (fits + 3L <= max_iter) {
    f1 <- G(f0)
    c1 <- max(abs(f1 - f0)) / s
    changes <- c(changes, c1)
    if (c1 <= tol) { f0 <- f1; converged <- TRUE; break }
    f2 <- G(f1)
    r <- f1 - f0
    v <- f2 - 2 * f1 + f0
    alpha <- -sqrt(sum(r^2) / max(sum(v^2), .Machine$double.xmin))
    alpha <- min(alpha, -1)
    fx <- f0 - 2 * alpha * r + alpha^2 * v
    if (anyNA(fx)) fx <- f2
    f3 <- G(fx)
    if (anyNA(f3)) { f3 <- f2 }
    f0 <- f3
  }
  list(fitted = f0, iterations = fits, converged = converged, sigma = s, changes = changes,
       weights = peak_weights(sgn * (y - f0), s, constant, rule))
}
