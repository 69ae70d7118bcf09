# The methods of the baseline benchmark and their settings: loexp's default
# call, loexp tuned over its bandwidth only, and the peers of peers.R. Every
# tuned method has a grid of 24 settings and one documented default.
#
# Smoothing scales are kernel standard deviations in fractions of n
# (common.R: loexp_bandwidth(), whittaker_lambda()); no peer has a scale
# that holds at every length, so every peer's default takes the same one,
# 2 % of n (default_width), which puts lambda near 1e5 at n = 1e3.

bench_methods <- c("loexp default", "loexp tuned bandwidth", "ALS", "arPLS", "airPLS",
                   "psalsa", "asPLS", "modpoly", "imodpoly", "SNIP")
peer_methods <- bench_methods[-(1:2)]

# asPLS's penalty is scaled by alpha = |d| / max |d|, of the order of the
# noise over the tallest peak on the baseline, so its lambda grid reaches
# further: 0.4 % to 25 % of n.
aspls_widths <- exp(seq(log(0.004), log(0.25), length.out = grid_size))
poly_degrees <- c(2L, 3L, 4L, 5L, 6L, 8L, 10L, 12L)
psalsa_k <- c(1, 2, 4, 8)  # in noise s.d.

# SNIP's half window m in samples: half the kernel s.d. scale, so the grid
# spans 0.2 % to 5 % of n (a broad peak's half base is up to 4.5 % of n).
snip_window <- function(width, n) max(1L, as.integer(round(0.5 * width * n)))

# One data frame per method: `setting` ("grid" or "default") and the
# parameters (NA where a method has no such parameter).
settings_of <- function(method) {
  frame <- function(setting, width = NA_real_, a = NA_real_, b = NA) {
    data.frame(setting = setting, width = width, a = a, b = b, stringsAsFactors = FALSE)
  }
  switch(method,
    "loexp default" = frame("default"),
    "loexp tuned bandwidth" = frame("grid", fine_widths),
    ALS = {
      g <- expand.grid(width = grid_widths, a = als_asymmetries)
      rbind(frame("grid", g$width, g$a), frame("default", default_width, 0.01))
    },
    arPLS = rbind(frame("grid", fine_widths), frame("default", default_width)),
    airPLS = rbind(frame("grid", fine_widths), frame("default", default_width)),
    psalsa = {
      g <- expand.grid(width = grid_widths, a = psalsa_k)
      rbind(frame("grid", g$width, g$a), frame("default", default_width, 2))
    },
    asPLS = rbind(frame("grid", aspls_widths), frame("default", default_width)),
    modpoly = {
      g <- expand.grid(a = poly_degrees, b = c(1e-2, 1e-3, 1e-4))
      rbind(frame("grid", NA_real_, g$a, g$b), frame("default", NA_real_, 5, 1e-3))
    },
    imodpoly = {
      g <- expand.grid(a = poly_degrees, b = c(0.1, 0.05, 0.01))
      rbind(frame("grid", NA_real_, g$a, g$b), frame("default", NA_real_, 5, 0.05))
    },
    SNIP = {
      g <- expand.grid(width = grid_widths, a = c(1, 0), b = c(0, 1))  # a: LLS, b: smoothing
      rbind(frame("grid", g$width, g$a, g$b), frame("default", default_width, 1, 0))
    },
    stop("unknown method ", method))
}

# SNIP's optional smoothing: a running mean over 0.1 % of n either side (at
# least 1 sample), under the narrowest peaks' s.d.
snip_smoothing <- function(n) max(1L, as.integer(round(0.001 * n)))

noise_sd <- function(y) stats::mad(diff(y, differences = 2L)) / sqrt(6)

# One fit: list(z, iterations, converged, status, bandwidth). loexp's
# `converged` is its status "converged"; peers without a stopping rule give NA.
run_fit <- function(method, s, y, sigma = noise_sd(y)) {
  n <- length(y)
  lambda <- if (is.finite(s$width)) whittaker_lambda(s$width, n) else NA_real_
  if (startsWith(method, "loexp")) {
    fit <- if (method == "loexp default") {
      suppressWarnings(quarnel::loexp(y, asymmetry = 0.05))
    } else {
      suppressWarnings(quarnel::loexp(y, bandwidth = loexp_bandwidth(s$width, n),
                                      asymmetry = 0.05))
    }
    return(list(z = fit$fitted, iterations = fit$iterations,
                converged = identical(unname(as.character(fit$status)), "converged"),
                status = as.character(fit$status), bandwidth = fit$bandwidth))
  }
  fit <- switch(method,
    ALS = als_fit(y, lambda, s$a),
    arPLS = arpls_fit(y, lambda),
    airPLS = airpls_fit(y, lambda),
    psalsa = psalsa_fit(y, lambda, s$a * sigma),
    asPLS = aspls_fit(y, lambda),
    modpoly = modpoly_fit(y, as.integer(s$a), s$b),
    imodpoly = imodpoly_fit(y, as.integer(s$a), s$b),
    SNIP = snip_fit(y, snip_window(s$width, n), lls = s$a == 1,
                    smooth = if (s$b == 1) snip_smoothing(n) else 0L),
    stop("unknown method ", method))
  c(fit, list(status = "", bandwidth = NA_real_))
}
