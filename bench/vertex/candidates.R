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
