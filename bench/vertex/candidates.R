# The candidate settings of sfit() tried by the vertex-recovery benchmark,
# built from sfit()'s own arguments (start, weights, asymmetry, robust).
# Every candidate takes the points and k and returns a k x d vertex matrix,
# with the number of warnings about unsettled vertices as an attribute.

quiet_sfit <- function(...) {
  warnings_seen <- 0L
  fit <- withCallingHandlers(sfit(...), warning = function(w) {
    warnings_seen <<- warnings_seen + 1L
    invokeRestart("muffleWarning")
  })
  attr(fit, "warnings") <- warnings_seen
  fit
}

# initial_simplex() on the points without the share `trim` farthest from
# their coordinate-wise median.
trimmed_start <- function(x, k, trim = 0.1) {
  if (trim <= 0) return(initial_simplex(x, k))
  centre <- apply(x, 2, median)
  far <- rowSums(sweep(x, 2, centre)^2)
  keep <- far <= quantile(far, 1 - trim, type = 1, names = FALSE)
  initial_simplex(x[keep, , drop = FALSE], k)
}

# Zero weight for the points that a biweight with the given constant gives
# no weight in the fit `fit`: those farther outside than the scale of the
# outside amounts, or farther off the affine hull than the scale of the
# distances (each scale the constant times the median over 0.6745).
outlier_weights <- function(fit, x, constant = 4.685) {
  v <- fit$vertices
  coords <- predict(fit, x)
  outside <- pmax(-apply(coords, 1, min), 0)
  keep <- rep(TRUE, nrow(x))
  if (any(outside > 0)) {
    s <- constant * median(outside[outside > 0]) / 0.6745
    keep <- keep & outside <= s
  }
  if (ncol(x) >= nrow(v)) {
    distance <- sqrt(rowSums((x - coords %*% v)^2))
    s <- constant * median(distance) / 0.6745
    keep <- keep & distance <= s
  }
  as.double(keep)
}

sfit_vertices <- function(fit, warnings = attr(fit, "warnings")) {
  v <- fit$vertices
  attr(v, "warnings") <- warnings
  # The points of a layer along a face that the default fit left out.
  attr(v, "layer_excluded") <- if (is.null(fit$exclusion)) NA_integer_ else
    if (is.na(fit$exclusion["layer"])) 0L else fit$exclusion[["layer"]]
  v
}

# A single fit from a given start rule.
single_fit <- function(asymmetry, robust = "biweight", exponent = 1, trim = 0,
                       robust_constant = NULL) {
  function(x, k) {
    start <- if (trim > 0) trimmed_start(x, k, trim) else NULL
    fit <- quiet_sfit(x, k, start = start, asymmetry = asymmetry, robust = robust,
                      exponent = exponent, robust_constant = robust_constant)
    sfit_vertices(fit)
  }
}

# Two stages: a biweight fit at asymmetry a1 from the trimmed start, then a
# biweight fit at asymmetry a2 from its vertices with zero weight for the
# points that the first fit's biweight cuts off.
staged_fit <- function(a1, a2, trim = 0.1, exponent = 1, constant = 4.685) {
  function(x, k) {
    first <- quiet_sfit(x, k, start = trimmed_start(x, k, trim), asymmetry = a1,
                        robust = "biweight", exponent = exponent)
    if (!all(is.finite(first$vertices))) return(sfit_vertices(first))
    w <- outlier_weights(first, x, constant)
    second <- quiet_sfit(x, k, start = first$vertices, weights = w, asymmetry = a2,
                         robust = "biweight", exponent = exponent)
    sfit_vertices(second, attr(first, "warnings") + attr(second, "warnings"))
  }
}

candidates <- list(
  old_default = single_fit(0.05, robust = "none"),
  installed_default = function(x, k) sfit_vertices(quiet_sfit(x, k)),
  bw_a0.01 = single_fit(0.01),
  bw_a0.002 = single_fit(0.002),
  trim_bw_a0.002 = single_fit(0.002, trim = 0.1),
  trim_bw_a0.005 = single_fit(0.005, trim = 0.1),
  trim_bw_a0 = single_fit(0, trim = 0.1),
  staged_0.002_0 = staged_fit(0.002, 0),
  staged_0.005_0 = staged_fit(0.005, 0),
  staged_0.002_0.0005 = staged_fit(0.002, 0.0005),
  staged_0.002_0_e2 = staged_fit(0.002, 0, exponent = 2)
)

# Outside amounts and distances from the affine hull of the points for the
# vertices of `fit`.
fit_residuals <- function(fit, x) {
  coords <- predict(fit, x)
  outside <- pmax(-apply(coords, 1, min), 0)
  distance <- if (ncol(x) >= nrow(fit$vertices)) {
    sqrt(rowSums((x - coords %*% fit$vertices)^2))
  } else {
    rep(0, nrow(x))
  }
  list(outside = outside, distance = distance)
}

# Weight 0 for the points farther outside than `far` (in units of the
# coordinates: 1 is as far beyond a face as the opposite vertex is before
# it) or farther off the hull than `cut` times the median distance over
# 0.6745.
far_weights <- function(r, far = 1, cut = 4.685) {
  keep <- r$outside <= far
  if (any(r$distance > 0)) keep <- keep & r$distance <= cut * median(r$distance) / 0.6745
  as.double(keep)
}

# Three fits: from the trimmed start, with the far points of the start at
# weight 0, a biweight fit at asymmetry a1; then, with the far points of
# that fit at weight 0, a biweight fit at an asymmetry from the noise:
# kappa times the square of the median outside amount of the points outside
# the first fit (their spread beyond the faces is the noise's).
adaptive_fit <- function(a1 = 0.002, kappa = 1, far = 1, trim = 0.1, exponent = 1,
                         a_max = a1) {
  function(x, k) {
    start <- trimmed_start(x, k, trim)
    probe <- list(vertices = start, x = x, k = k, anchor = FALSE)
    w0 <- far_weights(fit_residuals(quiet_sfit(x, k, start = start, max_iter = 0), x), far)
    first <- quiet_sfit(x, k, start = start, weights = w0, asymmetry = a1,
                        robust = "biweight", exponent = exponent)
    if (!all(is.finite(first$vertices))) return(sfit_vertices(first))
    r <- fit_residuals(first, x)
    w1 <- far_weights(r, far)
    out <- r$outside[r$outside > 0 & w1 > 0]
    a2 <- if (length(out)) min(a_max, kappa * median(out)^2) else 0
    second <- quiet_sfit(x, k, start = first$vertices, weights = w1, asymmetry = a2,
                         robust = "biweight", exponent = exponent)
    v <- sfit_vertices(second, attr(first, "warnings") + attr(second, "warnings"))
    attr(v, "a2") <- a2
    v
  }
}

candidates <- c(candidates, list(
  adaptive_k1 = adaptive_fit(kappa = 1),
  adaptive_k0.3 = adaptive_fit(kappa = 0.3),
  adaptive_k3 = adaptive_fit(kappa = 3),
  adaptive_k1_e2 = adaptive_fit(kappa = 1, exponent = 2),
  adaptive_k1_far0.5 = adaptive_fit(kappa = 1, far = 0.5),
  flagged_0.002 = function(x, k) {
    start <- trimmed_start(x, k, 0.1)
    w0 <- far_weights(fit_residuals(quiet_sfit(x, k, start = start, max_iter = 0), x))
    sfit_vertices(quiet_sfit(x, k, start = start, weights = w0, asymmetry = 0.002,
                             robust = "biweight"))
  }
))

# Heights of the simplex: the distance of every vertex from the affine hull
# of the others.
simplex_heights <- function(v) {
  k <- nrow(v)
  vapply(seq_len(k), function(c) {
    others <- v[-c, , drop = FALSE]
    gap <- v[c, ] - others[1, ]
    if (k > 2) {
      e <- t(sweep(others[-1, , drop = FALSE], 2, others[1, ]))
      q <- qr.Q(qr(e))
      gap <- gap - q %*% crossprod(q, gap)
    }
    sqrt(sum(gap^2))
  }, numeric(1))
}

# The asymmetry at which the faces of the fitted simplex sit, on average,
# where the noise-free ones would: kappa k (k - 1) / 4 times the mean
# squared noise in units of the coordinates, sigma^2 / h_c^2, with the noise
# variance per dimension sigma^2 from the median squared distance of the
# points from the affine hull (a chi-square with d - k + 1 degrees of
# freedom times sigma^2). NA when d < k, where there is no such distance.
noise_asymmetry <- function(fit, x, w, kappa = 1) {
  k <- nrow(fit$vertices)
  d <- ncol(x)
  if (d < k) return(NA_real_)
  r <- fit_residuals(fit, x)
  sigma2 <- median(r$distance[w > 0]^2) / qchisq(0.5, d - k + 1)
  h <- simplex_heights(fit$vertices)
  kappa * k * (k - 1) / 4 * mean(sigma2 / h^2)
}

noise_fit <- function(a1 = 0.002, kappa = 1, far = 1, trim = 0.1, exponent = 1,
                      fallback = 1e-3, a_max = a1) {
  function(x, k) {
    start <- trimmed_start(x, k, trim)
    w0 <- far_weights(fit_residuals(quiet_sfit(x, k, start = start, max_iter = 0), x), far)
    first <- quiet_sfit(x, k, start = start, weights = w0, asymmetry = a1,
                        robust = "biweight", exponent = exponent)
    if (!all(is.finite(first$vertices))) return(sfit_vertices(first))
    w1 <- far_weights(fit_residuals(first, x), far)
    a2 <- noise_asymmetry(first, x, w1, kappa)
    if (is.na(a2)) a2 <- fallback
    a2 <- min(a2, a_max)
    second <- quiet_sfit(x, k, start = first$vertices, weights = w1, asymmetry = a2,
                         robust = "biweight", exponent = exponent)
    v <- sfit_vertices(second, attr(first, "warnings") + attr(second, "warnings"))
    attr(v, "a2") <- a2
    v
  }
}

candidates <- c(candidates, list(
  noise_k1 = noise_fit(kappa = 1),
  noise_k0.5 = noise_fit(kappa = 0.5),
  noise_k2 = noise_fit(kappa = 2),
  noise_k1_e2 = noise_fit(kappa = 1, exponent = 2)
))

# The noise per coordinate of every face: sigma / h_c, with sigma^2 from
# the off-hull distances as in noise_asymmetry(); NULL when d < k.
face_noise <- function(fit, x, w) {
  k <- nrow(fit$vertices)
  d <- ncol(x)
  if (d < k) return(NULL)
  r <- fit_residuals(fit, x)
  sigma2 <- median(r$distance[w > 0]^2) / qchisq(0.5, d - k + 1)
  sqrt(sigma2) / simplex_heights(fit$vertices)
}

# Weight 0, besides the far points, for the points outside a face by more
# than `cut` times that face's noise.
noise_weights <- function(fit, x, w, s, cut = 3, far = 1, offset = 0) {
  coords <- predict(fit, x)
  lowest <- max.col(-coords, ties.method = "first")
  amount <- pmax(-coords[cbind(seq_len(nrow(x)), lowest)], 0)
  keep <- far_weights(fit_residuals(fit, x), far) > 0 & amount <= offset + cut * s[lowest]
  as.double(keep)
}

# As noise_fit(), then `rounds` more fits, each with the points outside the
# previous fit by more than `cut` times the noise at weight 0.
noise_cut_fit <- function(a1 = 0.002, kappa = 1, cut = 3, rounds = 1, far = 1, trim = 0.1,
                          exponent = 1, fallback = 1e-3) {
  function(x, k) {
    start <- trimmed_start(x, k, trim)
    w0 <- far_weights(fit_residuals(quiet_sfit(x, k, start = start, max_iter = 0), x), far)
    fit <- quiet_sfit(x, k, start = start, weights = w0, asymmetry = a1, robust = "biweight",
                      exponent = exponent)
    warned <- attr(fit, "warnings")
    if (!all(is.finite(fit$vertices))) return(sfit_vertices(fit))
    w <- far_weights(fit_residuals(fit, x), far)
    a2 <- noise_asymmetry(fit, x, w, kappa)
    a2 <- if (is.na(a2)) fallback else min(a2, a1)
    s <- face_noise(fit, x, w)
    for (round in seq_len(1 + if (is.null(s)) 0 else rounds)) {
      if (round > 1) w <- noise_weights(fit, x, w, s, cut, far)
      fit <- quiet_sfit(x, k, start = fit$vertices, weights = w, asymmetry = a2,
                        robust = "biweight", exponent = exponent)
      warned <- warned + attr(fit, "warnings")
      if (round > 1 && !is.null(s)) s <- face_noise(fit, x, w)
    }
    v <- sfit_vertices(fit, warned)
    attr(v, "a2") <- a2
    v
  }
}

candidates <- c(candidates, list(
  cut3 = noise_cut_fit(cut = 3),
  cut3_r2 = noise_cut_fit(cut = 3, rounds = 2),
  cut2_r2 = noise_cut_fit(cut = 2, rounds = 2),
  cut4_r2 = noise_cut_fit(cut = 4, rounds = 2)
))

# As noise_fit(), but the last fit runs in chunks of `chunk` passes from the
# first fit's vertices, and before each chunk the points outside the current
# vertices by more than `cut` times their face's noise get weight 0, so that
# points beyond the noise never pull the faces outwards. Ends when a chunk
# leaves the weights unchanged and settles, or after `chunks` chunks.
chunk_cut_fit <- function(a1 = 0.002, kappa = 1, cut = 3, chunk = 10L, chunks = 50L,
                          far = 1, trim = 0.1, exponent = 1, fallback = 1e-3) {
  function(x, k) {
    start <- trimmed_start(x, k, trim)
    w0 <- far_weights(fit_residuals(quiet_sfit(x, k, start = start, max_iter = 0), x), far)
    fit <- quiet_sfit(x, k, start = start, weights = w0, asymmetry = a1, robust = "biweight",
                      exponent = exponent)
    if (!all(is.finite(fit$vertices))) return(sfit_vertices(fit))
    w <- far_weights(fit_residuals(fit, x), far)
    a2 <- noise_asymmetry(fit, x, w, kappa)
    s <- face_noise(fit, x, w)
    if (is.null(s)) {
      fit <- quiet_sfit(x, k, start = fit$vertices, weights = w, asymmetry = fallback,
                        robust = "biweight", exponent = exponent)
      return(sfit_vertices(fit, 0L))
    }
    a2 <- min(a2, a1)
    settled <- FALSE
    for (i in seq_len(chunks)) {
      w_new <- noise_weights(fit, x, w, s, cut, far)
      same <- identical(w_new, w)
      w <- w_new
      fit <- quiet_sfit(x, k, start = fit$vertices, weights = w, asymmetry = a2,
                        robust = "biweight", exponent = exponent, max_iter = chunk)
      if (same && isTRUE(fit$converged)) { settled <- TRUE; break }
    }
    v <- sfit_vertices(fit, as.integer(!settled))
    attr(v, "a2") <- a2
    v
  }
}

candidates <- c(candidates, list(
  chunk3 = chunk_cut_fit(cut = 3),
  chunk4 = chunk_cut_fit(cut = 4),
  chunk3_c5 = chunk_cut_fit(cut = 3, chunk = 5L, chunks = 100L)
))

# As chunk_cut_fit(), but the asymmetry falls from a1 to the noise's in
# steps of `step` (a factor), one chunk each, the cut following the faces
# as they move out; then chunks at the noise's asymmetry until they settle.
anneal_fit <- function(a1 = 0.002, kappa = 1, cut = 3, step = 0.5, chunk = 20L, chunks = 30L,
                       far = 1, trim = 0.1, exponent = 1, fallback = 1e-3) {
  function(x, k) {
    start <- trimmed_start(x, k, trim)
    w0 <- far_weights(fit_residuals(quiet_sfit(x, k, start = start, max_iter = 0), x), far)
    fit <- quiet_sfit(x, k, start = start, weights = w0, asymmetry = a1, robust = "biweight",
                      exponent = exponent)
    if (!all(is.finite(fit$vertices))) return(sfit_vertices(fit))
    w <- far_weights(fit_residuals(fit, x), far)
    a2 <- noise_asymmetry(fit, x, w, kappa)
    s <- face_noise(fit, x, w)
    if (is.null(s)) {
      fit <- quiet_sfit(x, k, start = fit$vertices, weights = w, asymmetry = fallback,
                        robust = "biweight", exponent = exponent)
      return(sfit_vertices(fit, 0L))
    }
    a2 <- min(a2, a1)
    steps <- max(0L, ceiling(log(a2 / a1) / log(step)))
    schedule <- c(if (steps > 0) a1 * step^seq_len(steps - 1L), rep(a2, chunks))
    settled <- FALSE
    for (i in seq_along(schedule)) {
      w_new <- noise_weights(fit, x, w, s, cut, far)
      same <- identical(w_new, w)
      w <- w_new
      fit <- quiet_sfit(x, k, start = fit$vertices, weights = w, asymmetry = schedule[i],
                        robust = "biweight", exponent = exponent, max_iter = chunk)
      if (schedule[i] == a2 && same && isTRUE(fit$converged)) { settled <- TRUE; break }
    }
    v <- sfit_vertices(fit, as.integer(!settled))
    attr(v, "a2") <- a2
    v
  }
}

candidates <- c(candidates, list(
  anneal3 = anneal_fit(),
  anneal3_fast = anneal_fit(step = 0.25),
  anneal4 = anneal_fit(cut = 4)
))

# How far inside the noise-free faces a fit at asymmetry a puts them, in
# units of the coordinates, for points of uniform density near a face with
# noise s per coordinate: the expectile e of level a with (k - 1) (e^2 +
# s^2) / 2 = a / k, so sqrt(2 a / (k (k - 1)) - s^2), 0 when negative.
face_offset <- function(a, k, s) sqrt(pmax(0, 2 * a / (k * (k - 1)) - s^2))

# As anneal_fit(), with the cut of each chunk moved out by the offset of the
# asymmetry that gave the current vertices.
anneal_offset_fit <- function(a1 = 0.002, kappa = 1, cut = 3, step = 0.5, chunk = 20L,
                              chunks = 30L, far = 1, trim = 0.1, exponent = 1,
                              fallback = 1e-3) {
  function(x, k) {
    start <- trimmed_start(x, k, trim)
    w0 <- far_weights(fit_residuals(quiet_sfit(x, k, start = start, max_iter = 0), x), far)
    fit <- quiet_sfit(x, k, start = start, weights = w0, asymmetry = a1, robust = "biweight",
                      exponent = exponent)
    if (!all(is.finite(fit$vertices))) return(sfit_vertices(fit))
    w <- far_weights(fit_residuals(fit, x), far)
    a2 <- noise_asymmetry(fit, x, w, kappa)
    s <- face_noise(fit, x, w)
    if (is.null(s)) {
      fit <- quiet_sfit(x, k, start = fit$vertices, weights = w, asymmetry = fallback,
                        robust = "biweight", exponent = exponent)
      return(sfit_vertices(fit, 0L))
    }
    a2 <- min(a2, a1)
    steps <- max(0L, ceiling(log(a2 / a1) / log(step)))
    schedule <- c(if (steps > 0) a1 * step^seq_len(steps - 1L), rep(a2, chunks))
    settled <- FALSE
    previous <- a1
    for (i in seq_along(schedule)) {
      w_new <- noise_weights(fit, x, w, s, cut, far, face_offset(previous, k, mean(s)))
      same <- identical(w_new, w)
      w <- w_new
      fit <- quiet_sfit(x, k, start = fit$vertices, weights = w, asymmetry = schedule[i],
                        robust = "biweight", exponent = exponent, max_iter = chunk)
      previous <- schedule[i]
      if (schedule[i] == a2 && same && isTRUE(fit$converged)) { settled <- TRUE; break }
    }
    v <- sfit_vertices(fit, as.integer(!settled))
    attr(v, "a2") <- a2
    v
  }
}

candidates <- c(candidates, list(
  offset3 = anneal_offset_fit(),
  offset3_k2 = anneal_offset_fit(kappa = 2),
  offset3_fast = anneal_offset_fit(step = 0.25)
))

# The candidate for the defaults: anneal_offset_fit() with an asymmetry from
# the noise of at most a_max (when it exceeds a1 the fit goes there at
# once), then up to `rounds` full fits at that asymmetry, each with the
# weights cut from the fit before, until the weights stay the same.
final_fit <- function(a1 = 0.002, kappa = 1, cut = 3, step = 0.5, chunk = 20L, rounds = 5L,
                      far = 1, trim = 0.1, exponent = 1, fallback = 1e-3, a_max = 0.02) {
  function(x, k) {
    start <- trimmed_start(x, k, trim)
    w0 <- far_weights(fit_residuals(quiet_sfit(x, k, start = start, max_iter = 0), x), far)
    fit <- quiet_sfit(x, k, start = start, weights = w0, asymmetry = a1, robust = "biweight",
                      exponent = exponent)
    if (!all(is.finite(fit$vertices))) return(sfit_vertices(fit))
    w <- far_weights(fit_residuals(fit, x), far)
    s <- face_noise(fit, x, w)
    if (is.null(s)) {
      fit <- quiet_sfit(x, k, start = fit$vertices, weights = w, asymmetry = fallback,
                        robust = "biweight", exponent = exponent)
      return(sfit_vertices(fit))
    }
    a2 <- min(noise_asymmetry(fit, x, w, kappa), a_max)
    steps <- if (a2 < a1) ceiling(log(a2 / a1) / log(step)) else 0L
    schedule <- if (steps > 1) a1 * step^seq_len(steps - 1L) else numeric()
    previous <- a1
    for (a in schedule) {
      w <- noise_weights(fit, x, w, s, cut, far, face_offset(previous, k, mean(s)))
      fit <- quiet_sfit(x, k, start = fit$vertices, weights = w, asymmetry = a,
                        robust = "biweight", exponent = exponent, max_iter = chunk)
      previous <- a
    }
    for (round in seq_len(rounds)) {
      w_new <- noise_weights(fit, x, w, s, cut, far, face_offset(previous, k, mean(s)))
      if (round > 1 && identical(w_new, w)) break
      w <- w_new
      fit <- quiet_sfit(x, k, start = fit$vertices, weights = w, asymmetry = a2,
                        robust = "biweight", exponent = exponent)
      previous <- a2
    }
    v <- sfit_vertices(fit)
    attr(v, "a2") <- a2
    v
  }
}

candidates <- c(candidates, list(final = final_fit(), final_e2 = final_fit(exponent = 2),
                                 final_k2 = final_fit(kappa = 2)))
