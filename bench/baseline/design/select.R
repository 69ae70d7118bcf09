# Bandwidth criteria for the prototype of proto.R.

# Runs of consecutive TRUE in a logical vector: start and end indices.
true_runs <- function(x) {
  r <- rle(x)
  ends <- cumsum(r$lengths)
  starts <- ends - r$lengths + 1L
  keep <- r$values
  list(start = starts[keep], end = ends[keep])
}

# Peak standard deviation (samples) from the residuals over a lower curve:
# each run of residuals above `threshold` noise s.d. is one peak (or one
# group), its width area / (height sqrt(2 pi)); the median of those widths
# weighted by the runs' areas. NA when no run.
peak_width <- function(r, s, threshold = 3) {
  runs <- true_runs(r > threshold * s)
  if (length(runs$start) == 0L) return(NA_real_)
  widths <- areas <- numeric(length(runs$start))
  for (j in seq_along(runs$start)) {
    seg <- r[runs$start[j]:runs$end[j]]
    areas[j] <- sum(seg)
    widths[j] <- areas[j] / (max(seg) * sqrt(2 * pi))
  }
  o <- order(widths)
  cum <- cumsum(areas[o])
  widths[o][which(cum >= 0.5 * cum[length(cum)])[1L]]
}

# Criterion "peak": bandwidth = kappa x the peak width, the width measured
# over a preliminary curve at h0 = n / 40 and again over the curve at the
# first estimate (rounds), clamped to [2, n / 2].
select_peak_runs <- function(y, side = "lower", kappa = 10, rounds = 2L, h0 = NULL, ...) {
  n <- length(y)
  sgn <- if (side == "lower") 1 else -1
  h <- if (is.null(h0)) max(2, round(n / 40)) else h0
  trace <- numeric(0)
  for (k in seq_len(rounds)) {
    f <- fit_curve(y, h, side, max_iter = 15L, ...)
    w <- peak_width(sgn * (y - f$fitted), f$sigma)
    if (!is.finite(w)) break
    h <- min(max(2, round(kappa * w)), floor(n / 2))
    trace <- c(trace, w)
  }
  list(bandwidth = h, widths = trace)
}

# Criterion "extended": the asPLS literature's extended-range test. The
# series is extended at both ends by m = n / 4 samples continuing the end
# values (a line through the mean of the outer 5 % on each side), plus
# Gaussian noise of the estimated s.d. and, in each extension, one Gaussian
# peak of the estimated peak width and of the 90th percentile of the
# residual peaks' heights; the bandwidth of the candidates that fits the
# extensions' known baseline best (RMSE) is chosen.
select_extended <- function(y, candidates, side = "lower", ...) {
  n <- length(y)
  sgn <- if (side == "lower") 1 else -1
  pre <- select_peak(y, side)
  f <- fit_curve(y, pre$bandwidth, side, max_iter = 15L, ...)
  s <- f$sigma
  r <- sgn * (y - f$fitted)
  width <- pre$widths
  height <- max(stats::quantile(r[r > 3 * s], 0.9, names = FALSE), 10 * s, na.rm = TRUE)
  m <- max(10L, round(n / 4))
  edge <- max(3L, round(0.05 * n))
  left_level <- mean(f$fitted[seq_len(edge)])
  right_level <- mean(f$fitted[n - seq_len(edge) + 1L])
  set.seed(7)
  u <- seq_len(m)
  peak <- sgn * height * exp(-0.5 * ((u - m / 2) / width)^2)
  left_base <- rep(left_level, m)
  right_base <- rep(right_level, m)
  ext <- c(left_base + peak + rnorm(m, sd = s), y, right_base + peak + rnorm(m, sd = s))
  truth <- c(left_base, right_base)
  outside <- c(seq_len(m), m + n + seq_len(m))
  errors <- vapply(candidates, function(h) {
    g <- fit_curve(ext, h, side, max_iter = 30L, ...)
    sqrt(mean((g$fitted[outside] - truth)^2))
  }, numeric(1L))
  list(bandwidth = candidates[which.min(errors)], errors = errors)
}

# Criterion "blockcv": weights w* from the fit at the peak-width bandwidth
# (kappa_ref x the peak width) are frozen; each candidate bandwidth is scored
# by a K-fold cross-validation in which the folds are contiguous blocks of
# `block` x the peak width samples (block j in fold j mod K), so that the
# held-out points are predicted across gaps as wide as a peak, as the
# baseline under a peak is; the error is the w*-weighted mean square of the
# held-out residuals. Returns the candidate of the smallest error.
select_blockcv <- function(y, side = "lower", kappa_ref = 8, factors = 2^seq(-1.5, 2, 0.5),
                           folds = 5L, block = 2, ...) {
  n <- length(y)
  pre <- select_peak(y, side, kappa = kappa_ref)
  h_ref <- pre$bandwidth
  width <- pre$widths
  ref <- fit_curve(y, h_ref, side, ...)
  w <- ref$weights
  len <- max(1L, round(block * width))
  fold <- ((seq_len(n) - 1L) %/% len) %% folds
  candidates <- unique(pmin(pmax(2, round(h_ref * factors)), floor(n / 2)))
  errors <- vapply(candidates, function(h) {
    total <- 0
    for (k in 0:(folds - 1L)) {
      out <- fold == k
      wk <- w
      wk[out] <- 0
      f <- wfit(y, wk, h)
      if (anyNA(f)) return(Inf)
      total <- total + sum(w[out] * (y[out] - f[out])^2)
    }
    total / sum(w)
  }, numeric(1L))
  list(bandwidth = candidates[which.min(errors)], errors = errors, candidates = candidates,
       reference = h_ref, width = width)
}

# Peak standard deviation (samples) from the data alone, by scale-space blob
# detection: for kernel standard deviations t on a grid, L_t = -t^2 times
# the second difference of y smoothed at t (a Gaussian peak of s.d. s gives
# its largest L_t at t = sqrt(2) s, whatever the baseline does at scales far
# above s). Blobs are samples where L_t, maximal over the grid's interior
# scales, is also a local maximum over +-t samples and exceeds `level`
# noise s.d.; the width is the L-weighted median of the blobs' t / sqrt(2).
# For an upper envelope, sgn = -1 looks at dips instead.
peak_width_scales <- function(y, sgn = 1, level = 5, t_max = NULL) {
  n <- length(y)
  s <- noise_sd_diff(y)
  if (is.null(t_max)) t_max <- n / 8
  ts <- unique(round(exp(seq(log(1), log(max(2, t_max)), length.out = 24L))))
  ones <- rep(1, n)
  L <- vapply(ts, function(t) {
    g <- wfit(sgn * y, ones, t, 0L)
    c(0, -t^2 * diff(g, differences = 2L), 0)
  }, numeric(n))
  best <- max.col(L, ties.method = "first")
  value <- L[cbind(seq_len(n), best)]
  interior <- best > 1L & best < length(ts)
  keep <- logical(n)
  for (i in which(interior & value > level * s)) {
    half <- max(1L, round(ts[best[i]]))
    lo <- max(1L, i - half); hi <- min(n, i + half)
    keep[i] <- value[i] >= max(value[lo:hi])
  }
  if (!any(keep)) return(NA_real_)
  w <- ts[best[keep]] / sqrt(2)
  v <- value[keep]
  o <- order(w)
  w[o][which(cumsum(v[o]) >= 0.5 * sum(v))[1L]]
}

# Criterion "peak": bandwidth = kappa x the scale-space peak width.
select_peak <- function(y, side = "lower", kappa = 6, ...) {
  n <- length(y)
  w <- peak_width_scales(y, if (side == "lower") 1 else -1)
  if (!is.finite(w)) w <- n / 400
  list(bandwidth = min(max(2, round(kappa * w)), floor(n / 2)), widths = w)
}

# Criterion "scan": from kappa_lo peak widths, widen by `step` while the
# share of samples of weight below 1/2 rises by at most eps per step, up to
# kappa_hi peak widths; every fit starts from the previous fit's weights.
# Returns the bandwidth, its fit (no refit needed), the fits made and their
# iterations in all.
select_scan <- function(y, side = "lower", kappa_lo = 3.5, kappa_hi = 16, eps = 0.05,
                        step = 1.34, scan_iter = NULL, ...) {
  n <- length(y)
  w_peak <- peak_width_scales(y, if (side == "lower") 1 else -1)
  if (!is.finite(w_peak)) w_peak <- n / 400
  h <- min(max(2, round(kappa_lo * w_peak)), floor(n / 2))
  h_hi <- min(max(h, kappa_hi * w_peak), floor(n / 2), 10000)
  # With scan_iter, the scan's fits stop after scan_iter fits each, and the
  # chosen one is then iterated to convergence from its weights.
  limit <- if (is.null(scan_iter)) list() else list(max_iter = scan_iter)
  fit <- do.call(fit_curve, c(list(y, h, side), limit, list(...)))
  rejected <- mean(fit$weights < 0.5)
  fits <- 1L
  iterations <- fit$iterations
  repeat {
    h2 <- round(h * step)
    if (h2 > h_hi) break
    fit2 <- do.call(fit_curve, c(list(y, h2, side, init_weights = fit$weights), limit,
                                 list(...)))
    fits <- fits + 1L
    iterations <- iterations + fit2$iterations
    rejected2 <- mean(fit2$weights < 0.5)
    if (rejected2 - rejected > eps) break
    h <- h2; fit <- fit2; rejected <- rejected2
  }
  if (!is.null(scan_iter) && !fit$converged) {
    fit <- fit_curve(y, h, side, init_weights = fit$weights, ...)
    fits <- fits + 1L
    iterations <- iterations + fit$iterations
  }
  list(bandwidth = h, fit = fit, fits = fits, iterations = iterations, width = w_peak)
}
