# The baseline benchmark's shared pieces: the Whittaker solver and the
# smoothing-scale rules (used by peers.R, methods.R and run.R), and the
# first benchmark's spectra and method runners, which the design study
# (design/) and iteration_cost.R still use.
#
# The first benchmark's synthetic spectra of n samples with a known
# baseline: four baseline shapes (exponential, polynomial, sinusoidal, broad
# hump) x two peak shapes (Gaussian, Lorentzian) x two noise levels, every
# shape drawn at random from a seed, the peaks as wide in fractions of the
# series at every n. synthetic.R draws the current benchmark's spectra from the
# same baseline shapes.

# ---------------------------------------------------------------------------
# Data

baseline_shapes <- c("exponential", "polynomial", "sinusoidal", "hump")
peak_shapes <- c("gaussian", "lorentzian")
noise_levels <- c(low = 0.01, high = 0.05)  # standard deviation over the tallest peak

# The cells of the benchmark: every combination of the three factors.
benchmark_cells <- function() {
  expand.grid(baseline = baseline_shapes, peak = peak_shapes, noise = names(noise_levels),
              stringsAsFactors = FALSE)
}

# The seed of spectrum `replicate` of a cell at length n: different for every
# n, cell and replicate, and the same in every run.
spectrum_seed <- function(n, cell, replicate) {
  as.integer(round(log10(n))) * 100000L + as.integer(cell) * 1000L + as.integer(replicate)
}

# The baseline on t in [0, 1), of a range of about 1 (the tallest peak's
# height), drawn with the current seed.
draw_baseline <- function(shape, t) {
  switch(shape,
         exponential = runif(1, 0, 0.3) + runif(1, 0.8, 1.5) * exp(-t / runif(1, 0.15, 0.5)),
         # A cubic in Legendre polynomials of 2t - 1.
         polynomial = {
           u <- 2 * t - 1
           c1 <- rnorm(3, sd = c(0.5, 0.35, 0.25))
           0.5 + c1[1] * u + c1[2] * (1.5 * u^2 - 0.5) + c1[3] * (2.5 * u^3 - 1.5 * u)
         },
         sinusoidal = 0.5 + runif(1, 0.3, 0.6) * sin(2 * pi * runif(1, 1, 3) * t +
                                                       runif(1, 0, 2 * pi)),
         hump = runif(1, 0, 0.3) + runif(1, 0.6, 1.2) *
           exp(-0.5 * ((t - runif(1, 0.3, 0.7)) / runif(1, 0.08, 0.2))^2),
         stop("unknown baseline shape ", shape))
}

# 20 peaks with centres in [0.03, 0.97], heights from 0.1 to 1 times the
# tallest (which is 1), and standard deviations from 0.1 to 0.4 per cent of
# the series: 1 to 4 samples at n = 1e3, 100 to 400 at n = 1e5. A
# Lorentzian peak has the full width at half maximum of the Gaussian of that
# standard deviation, and much longer tails.
draw_peaks <- function(shape, t) {
  count <- 20L
  centres <- runif(count, 0.03, 0.97)
  heights <- runif(count, 0.1, 1)
  heights <- heights / max(heights)
  widths <- runif(count, 0.001, 0.004)
  half_width <- sqrt(2 * log(2)) * widths  # half width at half maximum
  peaks <- numeric(length(t))
  for (p in seq_len(count)) {
    u <- t - centres[p]
    peaks <- peaks + heights[p] * switch(shape,
                                         gaussian = exp(-0.5 * (u / widths[p])^2),
                                         lorentzian = 1 / (1 + (u / half_width[p])^2),
                                         stop("unknown peak shape ", shape))
  }
  peaks
}

# One spectrum of cell `cell` (a row number of benchmark_cells()): the true
# baseline, the noise-free peaks and the observations.
make_spectrum <- function(n, cell, replicate) {
  cells <- benchmark_cells()
  set.seed(spectrum_seed(n, cell, replicate))
  t <- (seq_len(n) - 0.5) / n
  baseline <- draw_baseline(cells$baseline[cell], t)
  peaks <- draw_peaks(cells$peak[cell], t)
  y <- baseline + peaks + rnorm(n, sd = noise_levels[[cells$noise[cell]]])
  list(y = y, baseline = baseline, peak_height = max(peaks))
}

baseline_score <- function(estimate, spectrum) {
  sqrt(mean((estimate - spectrum$baseline)^2)) / spectrum$peak_height
}

# ---------------------------------------------------------------------------
# Penalised least squares (Whittaker) baselines
#
# Every method below solves (W + lambda D'D) z = W y in each iteration, W the
# diagonal of the current weights and D the (n - 2) x n second-difference
# matrix. The pentadiagonal system is built once with its upper triangle; each
# iteration writes the new diagonal and refactors it with CHOLMOD without
# permutation, so the factor keeps the band and the symbolic analysis is done
# once. (Matrix caches factorisations inside the object, so the factor is
# kept and updated explicitly rather than by solve(A, b).)
whittaker_solver <- function(n, lambda) {
  penalty_diagonal <- lambda * c(1, 5, rep(6, n - 4), 5, 1)
  first_off <- lambda * c(-2, rep(-4, n - 3), -2)
  system <- Matrix::sparseMatrix(i = c(seq_len(n), seq_len(n - 1), seq_len(n - 2)),
                                 j = c(seq_len(n), 2:n, 3:n),
                                 x = c(penalty_diagonal + 1, first_off, rep(lambda, n - 2)),
                                 symmetric = TRUE)
  # In each column of the upper triangle the diagonal entry comes last.
  diagonal_at <- system@p[-1L]
  factor <- NULL
  function(weights, y) {
    system@x[diagonal_at] <<- penalty_diagonal + weights
    factor <<- if (is.null(factor)) {
      Matrix::Cholesky(system, perm = FALSE, LDL = FALSE, super = FALSE)
    } else {
      update(factor, system)
    }
    as.vector(Matrix::solve(factor, weights * y, system = "A"))
  }
}

# Asymmetric least squares (Eilers and Boelens, 2005): weight p for the
# samples above the current baseline and 1 - p for the others, a fixed number
# of iterations (the paper: 5 to 10 suffice); the first solve has unit
# weights.
als_baseline <- function(y, lambda, p, iterations = 10L) {
  solve_weighted <- whittaker_solver(length(y), lambda)
  weights <- rep(1, length(y))
  for (iteration in seq_len(iterations)) {
    z <- solve_weighted(weights, y)
    weights <- ifelse(y > z, p, 1 - p)
  }
  z
}

# Asymmetrically reweighted penalised least squares, arPLS (Baek, Park, Ahn
# and Choo, 2015): from the residuals d = y - z, with m and s the mean and
# standard deviation of the negative ones, every sample gets the logistic
# weight 1 / (1 + exp(2 (d - (2 s - m)) / s)); the iterations end when the
# weights change by less than `ratio` relative (Euclidean norms), or after
# max_iter solves.
arpls_baseline <- function(y, lambda, ratio = 1e-6, max_iter = 50L) {
  solve_weighted <- whittaker_solver(length(y), lambda)
  weights <- rep(1, length(y))
  for (iteration in seq_len(max_iter)) {
    z <- solve_weighted(weights, y)
    d <- y - z
    negative <- d[d < 0]
    if (length(negative) < 2L) break
    m <- mean(negative)
    s <- sd(negative)
    new_weights <- 1 / (1 + exp(2 * (d - (2 * s - m)) / s))
    change <- sqrt(sum((weights - new_weights)^2)) / sqrt(sum(weights^2))
    weights <- new_weights
    if (change < ratio) break
  }
  z
}

# Adaptive iteratively reweighted penalised least squares, airPLS (Zhang, Chen
# and Liang, 2010): in iteration t the samples on or above the baseline get
# weight 0 and those below it exp(t |d| / |d-|), |d-| the sum of the sizes of
# the negative residuals; the two end samples get the largest weight of the
# iteration, which holds the baseline at the ends. The iterations end when
# |d-| falls below 0.001 times the sum of |y|, or after max_iter solves.
airpls_baseline <- function(y, lambda, max_iter = 20L) {
  n <- length(y)
  solve_weighted <- whittaker_solver(n, lambda)
  weights <- rep(1, n)
  scale <- sum(abs(y))
  for (iteration in seq_len(max_iter)) {
    z <- solve_weighted(weights, y)
    d <- y - z
    below <- d < 0
    negative_sum <- sum(-d[below])
    if (negative_sum < 0.001 * scale || !any(below)) break
    weights <- numeric(n)
    weights[below] <- exp(iteration * -d[below] / negative_sum)
    weights[c(1L, n)] <- exp(iteration * max(-d[below]) / negative_sum)
  }
  z
}

# ---------------------------------------------------------------------------
# Smoothing scales
#
# Every method's smoothing scale is set as a kernel standard deviation in
# fractions of the series, since the peaks scale with the series. loexp's
# kernel has a standard deviation of about 1.011 rint(bandwidth) samples. The
# Whittaker smoother with second differences has, away from the ends, the hat
# diagonal Re(1 / sqrt(1 + 4i sqrt(lambda))), about 0.3536 lambda^(-1/4),
# and a kernel of standard deviation sigma has the hat diagonal (its peak over
# its sum) 1 / (sigma sqrt(2 pi)); the two agree for lambda = (0.8862
# sigma)^4. The rule puts lambda near 1e5, the value most often quoted for
# asymmetric least squares, for a kernel of 20 samples.

# Kernel standard deviations of the tuning grid, in fractions of n: six
# values from 0.4 to 10 per cent, evenly spaced in the logarithm (10 per
# cent of 1e5 samples is a bandwidth of 9891).
grid_widths <- exp(seq(log(0.004), log(0.1), length.out = 6L))

# The width of the default settings: 2 per cent of the series, about eight
# times the peaks' mean standard deviation.
default_width <- 0.02

loexp_bandwidth <- function(width, n) round(width * n / 1.011)
whittaker_lambda <- function(width, n) (0.8862 * width * n)^4

# ---------------------------------------------------------------------------
# The methods and their settings
#
# Every method is tuned over a grid of the same size, 24 settings: for those
# with two parameters, 6 smoothing scales x 4 values of the other; for arPLS
# and airPLS, whose only parameter is lambda, 24 values of lambda over the
# same range of scales. Each also runs once at its documented defaults, with
# the default smoothing scale above where the method has no scale-free
# default (none does).

# The biweight already cuts off the peaks, so loexp can do well up to the
# symmetric 0.5, where the curve follows the middle of the noise; the
# asymmetric least squares weights are linear in the residuals, so p must
# stay small.
loexp_asymmetries <- c(0.02, 0.06, 0.2, 0.5)
als_asymmetries <- c(0.002, 0.01, 0.05, 0.2)
grid_size <- length(grid_widths) * length(loexp_asymmetries)
fine_widths <- exp(seq(log(min(grid_widths)), log(max(grid_widths)), length.out = grid_size))

# The methods that the benchmark runs: loexp's stable computation at degrees
# 0, 1 and 2 when the installed quarnel has it, and its classic computation
# at the default degree 1 in any case. loexp() reaches the stable
# computation through its `method` argument; a quarnel whose compiled code
# has the stable entry but whose loexp() has no such argument yet is called
# at that entry directly, through .C as loexp() would call it (the scores are
# those of loexp(), but such a run has no R warnings to count).
loexp_has_method <- function() "method" %in% names(formals(quarnel::loexp))

stable_entry <- function() {
  if (loexp_has_method()) "loexp" else
    if (exists("C_call_loexp_stable", envir = asNamespace("quarnel"))) "direct .C" else ""
}

benchmark_methods <- function() {
  stable <- if (nzchar(stable_entry())) c("loexp stable 0", "loexp stable 1", "loexp stable 2")
  c(stable, "loexp classic", "ALS", "arPLS", "airPLS")
}

# The stable entry called directly with loexp()'s defaults for the other
# settings; returns the fitted values and the result code.
loexp_stable_direct <- function(y, bandwidth, degree, asymmetry, robust_constant = 4.685,
                                tolerance = 1e-6, max_iter = 50L) {
  n <- length(y)
  out <- .C(get("C_call_loexp_stable", envir = asNamespace("quarnel")),
            int_params = c(0L, as.integer(n), as.integer(degree), as.integer(max_iter)),
            double_params = as.double(c(bandwidth, asymmetry, robust_constant, tolerance)),
            y = as.double(y), point_weights = rep(1, n), fitted = rep(NA_real_, n),
            weights = rep(1, n), convergence = rep(NA_real_, 10L), NAOK = TRUE)
  list(fitted = out$fitted, code = out$int_params[1L])
}

# The settings of one method: a data frame with one row per setting, the
# column `setting` ("grid" or "default") and the method's parameters.
method_settings <- function(method) {
  if (startsWith(method, "loexp")) {
    degree <- if (method == "loexp classic") 1L else as.integer(sub("^.* ", "", method))
    grid <- expand.grid(width = grid_widths, asymmetry = loexp_asymmetries)
    rbind(data.frame(setting = "grid", grid, degree = degree),
          # The help page: asymmetry about 0.05 to 0.1 for a baseline (the
          # README's example takes 0.1); robust_constant, tolerance and
          # max_iter at their defaults in every setting.
          data.frame(setting = "default", width = default_width, asymmetry = 0.1,
                     degree = degree))
  } else if (method == "ALS") {
    grid <- expand.grid(width = grid_widths, asymmetry = als_asymmetries)
    # Eilers and Boelens: p from 0.001 to 0.1, 10 iterations.
    rbind(data.frame(setting = "grid", grid),
          data.frame(setting = "default", width = default_width, asymmetry = 0.01))
  } else {
    data.frame(setting = c(rep("grid", grid_size), "default"),
               width = c(fine_widths, default_width))
  }
}

# The conditions that a loexp() call raised, in classes: convergence
# (iteration limit), cycle, singular fit, precision of the quadratic, a
# bandwidth the classic kernel cannot reach, or other.
warning_class <- function(message) {
  if (length(message) == 0L) return("")
  classes <- vapply(message, function(m) {
    if (grepl("cycl", m, ignore.case = TRUE)) "cycle"
    else if (grepl("converge|still (moving|changing)", m, ignore.case = TRUE)) "iteration limit"
    else if (grepl("singular", m, ignore.case = TRUE)) "singular"
    else if (grepl("precision", m, ignore.case = TRUE)) "precision"
    else if (grepl("283|widen", m, ignore.case = TRUE)) "kernel width"
    else "other"
  }, character(1L))
  paste(unique(classes), collapse = "+")
}

# Runs one method at one setting (a one-row data frame) on spectrum `y` of n
# samples. Returns the estimate (NULL when the method stopped with an error),
# the warning messages and the error message, and the loexp result code and
# status when there is one.
run_method <- function(method, setting, y) {
  n <- length(y)
  warnings <- character(0)
  error <- ""
  code <- NA_integer_
  status <- ""
  estimate <- tryCatch(withCallingHandlers({
    if (startsWith(method, "loexp")) {
      # y by name, not by value: loexp() deparses its first argument for a label,
      # which for a long series costs more than the fit.
      args <- list(as.name("y"), bandwidth = loexp_bandwidth(setting$width, n),
                   degree = setting$degree, asymmetry = setting$asymmetry)
      stable <- method != "loexp classic"
      if (loexp_has_method()) args$method <- if (stable) "stable" else "classic"
      fit <- if (stable && !loexp_has_method()) do.call(loexp_stable_direct, args) else
        do.call(quarnel::loexp, args)
      code <- fit$code
      if (!is.null(fit$status)) status <- as.character(fit$status)[1L]
      fit$fitted
    } else if (method == "ALS") {
      als_baseline(y, whittaker_lambda(setting$width, n), setting$asymmetry)
    } else if (method == "arPLS") {
      arpls_baseline(y, whittaker_lambda(setting$width, n))
    } else if (method == "airPLS") {
      airpls_baseline(y, whittaker_lambda(setting$width, n))
    } else {
      stop("unknown method ", method)
    }
  }, warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  }), error = function(e) {
    error <<- conditionMessage(e)
    NULL
  })
  list(estimate = estimate, warnings = warnings, error = error, code = code, status = status)
}
