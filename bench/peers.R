# quarnel's R functions against the R tools that users pick instead for the
# same jobs, on the same data and in the same run:
#
# - time per fit of loexp() (degree 1, asymmetry 0.5) and of KernSmooth's
#   locpoly, stats' loess, lowess and smooth.spline, and an asymmetric least
#   squares (Whittaker) baseline written here with the Matrix package, for
#   n = 1e4, 1e5, 1e6 at bandwidths 10 and 100 samples and for bandwidths 2 to
#   283 at n = 1e5;
# - how closely the first iteration of loexp() follows locpoly's local line
#   with a Gaussian kernel of the same standard deviation;
# - the peak resident memory of one loexp() and one sfit() call at n = 1e6,
#   each in a fresh R process, against what the R code and the compiled
#   workspace account for;
# - the time of loexp() and sfit() over that of the bare .C call doing the
#   same work, at n = 1e6.
#
# Usage: Rscript bench/peers.R <output directory>
# Writes peers.csv, matching.csv, agreement.csv, memory.csv and overhead.csv
# there; bench/report.R turns them into the results table. Needs quarnel on
# the library path (R_LIBS=build/rlib after make r-install), KernSmooth and
# Matrix. Takes about ten minutes: the slowest peer cases are skipped, with
# the predicted time written in the note of their row.
#
# The machine is shared and noisy, so every figure that the report draws from
# these files is a ratio of two timings of the same run: in each
# configuration the methods are timed in rounds, one call (or one batch of
# quick calls) of each method per round in a rotated order, and each method's
# figure is the median of its rounds.

suppressPackageStartupMessages({
  library(quarnel)
  library(KernSmooth)
  library(Matrix)
})

# ---------------------------------------------------------------------------
# Data

# A spectrum-like series of n samples: 40 Gaussian peaks (heights about 1.5,
# widths 0.05 to 0.3 per cent of the series) on a curved baseline, plus
# Gaussian noise of standard deviation 0.05. The shape is the same for every
# n: the peaks scale with the series. Returns the noise-free signal and the
# observations.
make_series <- function(n, seed = 20261222) {
  set.seed(seed)
  t <- (seq_len(n) - 0.5) / n
  signal <- 1 + 1.5 * t - 2 * t^2 + 0.3 * sin(3 * pi * t)
  centres <- runif(40, 0.02, 0.98)
  heights <- rexp(40, rate = 1 / 1.5)
  widths <- runif(40, 0.0005, 0.003)
  for (p in seq_along(centres)) {
    near <- which(abs(t - centres[p]) < 8 * widths[p])
    signal[near] <- signal[near] + heights[p] * exp(-0.5 * ((t[near] - centres[p]) / widths[p])^2)
  }
  list(signal = signal, y = signal + rnorm(n, sd = 0.05))
}

# n points in 10 dimensions, mixtures of 4 corners with Dirichlet(1) shares
# plus noise of standard deviation 0.02: the data of the simplex fit.
make_mixtures <- function(n, d = 10L, k = 4L, seed = 3) {
  set.seed(seed)
  corners <- matrix(0.1 * rep(seq_len(d) - 1, each = k), k, d)
  corners[cbind(seq_len(k), seq_len(k))] <- 1
  shares <- matrix(rgamma(n * k, 1), n, k)
  shares <- shares / rowSums(shares)
  shares %*% corners + rnorm(n * d, sd = 0.02)
}

# ---------------------------------------------------------------------------
# Matching the peers' smoothing parameters to loexp's bandwidth
#
# loexp's kernel has a standard deviation of about 1.011 * rint(bandwidth)
# samples. The sample index 1..n is the abscissa of every peer, so widths in
# samples are widths in x units.

kernel_sd <- function(bandwidth) 1.011 * round(bandwidth)

# loess and lowess weigh the span * n nearest samples with the tricube
# (1 - |u|^3)^3, u in [-1, 1], whose standard deviation is sqrt(140 / 972) =
# 0.3795 half-widths. On equally spaced samples the nearest span * n reach
# span * n / 2 on each side, so a tricube of standard deviation `sd` needs
# span = 2 * (sd / 0.3795) / n. (loess fits local quadratics, whose
# equivalent kernel is narrower than that of a local line: at the same span
# it smooths somewhat less than loexp.)
tricube_span <- function(sd, n) min(1, 2 * (sd / sqrt(140 / 972)) / n)

# The hat diagonal of loexp's first iteration (a linear smoother) away from
# the ends: the fitted value at the centre of a unit impulse. For a local
# line with a symmetric kernel it is the kernel's peak over its sum, which
# is the smoothness measure matched below.
loexp_hat_diagonal <- function(bandwidth) {
  m <- 2L * ceiling(30 * max(kernel_sd(bandwidth), 2)) + 1L
  impulse <- numeric(m)
  centre <- (m + 1L) %/% 2L
  impulse[centre] <- 1
  suppressWarnings(loexp(impulse, bandwidth, degree = 1, max_iter = 1))$fitted[centre]
}

# The Whittaker smoother (I + lambda D'D)^-1 with second differences D has,
# away from the ends, the hat diagonal (1/pi) * integral over [0, pi] of
# 1 / (1 + lambda (2 - 2 cos w)^2) dw; splitting 1 / (1 + a s^4) into two
# terms in s^2 gives it in closed form as Re(1 / sqrt(1 + 4i sqrt(lambda))).
# lambda is chosen to make it loexp's.
whittaker_hat_diagonal <- function(lambda) {
  Re(1 / sqrt(complex(real = 1, imaginary = 4 * sqrt(lambda))))
}

whittaker_lambda <- function(hat_diagonal) {
  exp(uniroot(function(log_lambda) whittaker_hat_diagonal(exp(log_lambda)) - hat_diagonal,
              c(-20, 60), tol = 1e-12)$root)
}

# smooth.spline: a cubic smoothing spline with a knot at every sample (the
# default of about 200 knots for large n cannot follow peaks a few kernel
# widths wide), with the equivalent degrees of freedom of loexp's first
# iteration, n times its hat diagonal. The search for the smoothing
# parameter that gives those degrees of freedom runs once, untimed; the
# timed calls pass the smoothing parameter it found, as a user smoothing many
# series alike would.
spline_lambda <- function(x, y, df) {
  smooth.spline(x, y, df = df, all.knots = TRUE)$lambda
}

# ---------------------------------------------------------------------------
# The asymmetric least squares (Whittaker) baseline
#
# Each iteration solves (W + lambda D'D) z = W y, W the diagonal of the
# weights, D the (n - 2) x n second-difference matrix, and gives the samples
# above z the weight p and the others 1 - p; the first solve has unit
# weights. The pentadiagonal matrix is built once with its upper triangle;
# each iteration writes the new diagonal and refactors it with CHOLMOD
# without permutation, so the factor keeps the band and the symbolic
# analysis is done once. (Matrix caches factorisations inside the object,
# so solve(A, b) after changing A@x in place could use a stale factor; the
# factor is therefore kept and updated explicitly.)
whittaker_baseline <- function(y, lambda, p, iterations) {
  n <- length(y)
  # D'D: diagonal 1, 5, 6, ..., 6, 5, 1; first off-diagonal -2, -4, ..., -4, -2;
  # second off-diagonal 1.
  penalty_diagonal <- lambda * c(1, 5, rep(6, n - 4), 5, 1)
  first_off <- lambda * c(-2, rep(-4, n - 3), -2)
  system <- sparseMatrix(i = c(seq_len(n), seq_len(n - 1), seq_len(n - 2)),
                         j = c(seq_len(n), 2:n, 3:n),
                         x = c(penalty_diagonal + 1, first_off, rep(lambda, n - 2)),
                         symmetric = TRUE)
  # In each column of the upper triangle the diagonal entry comes last.
  diagonal_at <- system@p[-1L]
  factor <- Cholesky(system, perm = FALSE, LDL = FALSE, super = FALSE)
  weights <- rep(1, n)
  for (iteration in seq_len(iterations)) {
    if (iteration > 1L) {
      system@x[diagonal_at] <- penalty_diagonal + weights
      factor <- update(factor, system)
    }
    z <- as.vector(solve(factor, weights * y, system = "A"))
    weights <- ifelse(y > z, p, 1 - p)
  }
  z
}

# ---------------------------------------------------------------------------
# Timing

elapsed <- function() proc.time()[["elapsed"]]

# Seconds per call of `f` over a batch of `calls` calls.
time_batch <- function(f, calls) {
  start <- elapsed()
  for (i in seq_len(calls)) f()
  (elapsed() - start) / calls
}

# Calls shorter than this are timed in batches that last about this long:
# the clock ticks in milliseconds.
batch_seconds <- 0.2

# Times the methods of one configuration, `fns` a named list of functions of
# no argument. A first call of each sizes its batch; it is a warm-up for
# quick methods and counts as the first round for those of a second or more,
# which get 3 rounds in all, the others `rounds`. Each round runs every
# method once, starting one method later than the round before. Returns,
# per method, the median seconds per call and the number of rounds.
time_methods <- function(fns, rounds = 5L) {
  count <- length(fns)
  first <- vapply(fns, function(f) time_batch(f, 1L), numeric(1))
  batch <- ifelse(first >= batch_seconds, 1L, as.integer(ceiling(batch_seconds / pmax(first, 1e-4))))
  slow <- first >= 1
  wanted <- ifelse(slow, 3L, rounds)
  samples <- lapply(seq_len(count), function(m) if (slow[m]) first[m] else numeric(0))
  for (r in seq_len(max(wanted))) {
    for (m in (seq_len(count) + r - 2L) %% count + 1L) {
      if (length(samples[[m]]) >= wanted[m]) next
      samples[[m]] <- c(samples[[m]], time_batch(fns[[m]], batch[m]))
    }
  }
  data.frame(method = names(fns), seconds = vapply(samples, median, numeric(1)),
             rounds = lengths(samples), calls_per_round = batch, stringsAsFactors = FALSE)
}

# Predicted seconds of a method at (n, bandwidth) from an earlier timing of
# it: loess refines its interpolation grid as the span shrinks, so its cost
# grows as n^2 / bandwidth; lowess (every sample fitted) and locpoly as
# n * bandwidth; the others as n. NA when nothing comparable was measured.
predict_seconds <- function(done, method, n, bandwidth) {
  rows <- done[done$method == method & !is.na(done$seconds), ]
  if (nrow(rows) == 0L) return(NA_real_)
  # The largest n measured, and at that n the nearest bandwidth.
  pick <- rows[order(-rows$n, abs(log(rows$bandwidth / bandwidth)))[1L], ]
  growth <- switch(method,
                   loess = (n / pick$n)^2 * pick$bandwidth / bandwidth,
                   lowess = , locpoly = (n / pick$n) * bandwidth / pick$bandwidth,
                   n / pick$n)
  pick$seconds * growth
}

# A fit predicted to take longer than this is not run.
skip_seconds <- 30

# ---------------------------------------------------------------------------
# Agreement of loexp's first iteration with locpoly

# Both are local lines (loexp's first iteration has unit weights); the
# kernels differ (loexp's is a bell somewhat more peaked than a Gaussian of
# the same standard deviation), so the agreement is approximate. Differences
# are relative to the range of the noise-free signal, split into the samples
# within 4 kernel standard deviations of either end and the others.
agreement <- function(first_iteration, local_line, signal, bandwidth) {
  n <- length(signal)
  edge <- ceiling(4 * kernel_sd(bandwidth))
  at_end <- seq_len(n) <= edge | seq_len(n) > n - edge
  scale <- diff(range(signal))
  difference <- (first_iteration - local_line) / scale
  do.call(rbind, lapply(c("away from the ends", "at the ends"), function(region) {
    keep <- if (region == "at the ends") at_end else !at_end
    data.frame(region = region, samples = sum(keep), max_relative = max(abs(difference[keep])),
               rms_relative = sqrt(mean(difference[keep]^2)), stringsAsFactors = FALSE)
  }))
}

# ---------------------------------------------------------------------------
# Memory: one call in a fresh R process

# VmHWM and VmRSS of this process, in bytes.
memory_status <- function() {
  status <- readLines("/proc/self/status")
  field <- function(name) {
    line <- grep(paste0("^", name, ":"), status, value = TRUE)
    1024 * as.numeric(sub("^[^0-9]*([0-9]+) kB.*$", "\\1", line))
  }
  c(hwm = field("VmHWM"), rss = field("VmRSS"))
}

# Resets VmHWM to the current resident size (Linux: 5 to clear_refs), so
# that the peak measured afterwards is not that of making the inputs.
# FALSE where the kernel refuses it.
reset_peak <- function() {
  tryCatch({
    cat("5", file = "/proc/self/clear_refs")
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
}

# The body of the child process: makes the inputs of one call, collects the
# garbage, takes the baseline, makes the call and prints the figures as
# "name value" lines.
memory_child <- function(what, n) {
  start <- memory_status()
  if (what == "loexp") {
    y <- make_series(n)$y
    run <- function() suppressWarnings(loexp(y, 10, degree = 1, max_iter = 1))
  } else {
    x <- make_mixtures(n)
    run <- function() suppressWarnings(sfit(x, 4, max_iter = 1))
  }
  invisible(gc())
  reset <- reset_peak()
  baseline <- memory_status()
  result <- run()
  after <- memory_status()
  cat("start_rss", start[["rss"]], "\n")
  cat("baseline_hwm", baseline[["hwm"]], "\n")
  cat("baseline_rss", baseline[["rss"]], "\n")
  cat("peak_hwm", after[["hwm"]], "\n")
  cat("peak_reset", as.integer(reset), "\n")
}

# What one call should hold at its peak, in doubles, counted from the R code
# of loexp() and sfit() and from the compiled workspace. .C copies every
# vector argument into scratch storage that the compiled code works on, and
# copies that into the vectors of its result list after the call, when the
# workspace is gone: the peak is during the compiled call, and the outputs
# counted are the scratch copies that receive them. Temporaries of the
# argument checks that are garbage by then are not counted.
expected_memory <- function(what, n) {
  if (what == "loexp") {
    bandwidth <- 10
    rows <- trunc((n + 3) + 8 * bandwidth)
    parts <- c(inputs = n,                        # y (as.double keeps the same vector)
               outputs = 2 * n + n / 2,           # .C's copies receiving fitted and weights;
                                                  # the missing flags (logical)
               workspace = 8 * rows + 3 * n,      # moment buffer, weights, magnitudes, list weights
               r_copies = 3 * n + 2 * n)          # point weights, fitted and weights to start,
                                                  # .C's duplicates of y and the point weights
  } else {
    d <- 10
    k <- 4
    # sfit() makes two compiled calls: the fit, which chooses its start
    # itself, and one pass from the fitted vertices to see whether they have
    # settled. The first is the peak: its workspace holds the fit's block and
    # the two blocks of the start selection (n point indices, stored as n / 2
    # doubles, and n + 2d + n d doubles).
    parts <- c(inputs = n * d,                                            # x
               outputs = n * k,                   # .C's duplicate that receives the coordinates
               workspace = (d + 1) * (1 + k + n) + 2 * k^2 + 2 * k + 4 * n +
                 n / 2 + n + 2 * d + n * d,
               r_copies = n * d +                 # storage.mode(x) <- "double" in the checks
                                                  # duplicates the caller's matrix
                 n * d + n + n * k +              # t(x), point weights, coordinates to start
                 n * d + n)                       # .C's duplicates of t(x) and the weights
  }
  parts
}

measure_memory <- function(what, n, script) {
  rscript <- file.path(R.home("bin"), "Rscript")
  # A fixed mmap threshold keeps glibc from serving large vectors out of its
  # heap, where the freed temporaries of making the inputs would stay
  # resident and be reused by the call without raising its peak.
  lines <- system2(rscript, c(shQuote(script), "--memory-child", what, format(n, scientific = FALSE)),
                   stdout = TRUE, env = "MALLOC_MMAP_THRESHOLD_=131072")
  values <- strsplit(trimws(lines), " +")
  figures <- setNames(as.numeric(vapply(values, `[`, "", 2L)), vapply(values, `[`, "", 1L))
  parts <- expected_memory(what, n) * 8
  whole_measured <- figures[["peak_hwm"]] - figures[["start_rss"]]
  call_measured <- figures[["peak_hwm"]] - figures[["baseline_hwm"]]
  whole_expected <- sum(parts)
  call_expected <- sum(parts[names(parts) != "inputs"])
  data.frame(call = what, n = n,
             inputs_mb = parts[["inputs"]] / 2^20, outputs_mb = parts[["outputs"]] / 2^20,
             workspace_mb = parts[["workspace"]] / 2^20, r_copies_mb = parts[["r_copies"]] / 2^20,
             start_rss_mb = figures[["start_rss"]] / 2^20,
             baseline_mb = figures[["baseline_hwm"]] / 2^20, peak_mb = figures[["peak_hwm"]] / 2^20,
             peak_reset = figures[["peak_reset"]] == 1,
             whole_measured_mb = whole_measured / 2^20, whole_expected_mb = whole_expected / 2^20,
             whole_ratio = whole_measured / whole_expected,
             call_measured_mb = call_measured / 2^20, call_expected_mb = call_expected / 2^20,
             call_ratio = call_measured / call_expected, stringsAsFactors = FALSE)
}

# ---------------------------------------------------------------------------
# The benchmarks

# The timed calls of one configuration. `outcome` is an environment that
# receives the result code of the converged loexp() fit.
smoother_methods <- function(x, y, bandwidth, settings, outcome) {
  n <- length(y)
  sd <- kernel_sd(bandwidth)
  data <- data.frame(x = x, y = y)
  list(
    loexp_1 = function() suppressWarnings(loexp(y, bandwidth, degree = 1, asymmetry = 0.5,
                                                max_iter = 1)),
    loexp_4 = function() suppressWarnings(loexp(y, bandwidth, degree = 1, asymmetry = 0.5,
                                                tolerance = 0, max_iter = 4)),
    loexp_converged = function() {
      fit <- suppressWarnings(loexp(y, bandwidth, degree = 1, asymmetry = 0.5))
      outcome$code <- fit$code
      fit
    },
    locpoly = function() locpoly(x, y, degree = 1, kernel = "normal", bandwidth = sd,
                                 gridsize = n, range.x = c(1, n)),
    loess = function() loess(y ~ x, data = data, span = settings$span, degree = 2,
                             family = "symmetric",
                             control = loess.control(trace.hat = "approximate")),
    lowess = function() lowess(x, y, f = settings$span, iter = 3L, delta = 0),
    smooth_spline = function() smooth.spline(x, y, lambda = settings$spline_lambda,
                                             all.knots = TRUE),
    whittaker_1 = function() whittaker_baseline(y, settings$whittaker_lambda, 0.05, 1L),
    whittaker_4 = function() whittaker_baseline(y, settings$whittaker_lambda, 0.05, 4L)
  )
}

# What each row means, for the report.
method_notes <- c(
  loexp_1 = "one iteration (max_iter = 1): a local line, unit weights",
  loexp_4 = "4 iterations, tolerance 0",
  loexp_converged = "default tolerance 1e-6, max_iter 50",
  locpoly = "degree 1, Gaussian kernel, gridsize n",
  loess = "degree 2, family symmetric (4 fits), trace.hat approximate",
  lowess = "iter 3 (4 fits), delta 0",
  smooth_spline = "all knots, lambda for loexp's degrees of freedom",
  whittaker_1 = "1 solve (Matrix, CHOLMOD)",
  whittaker_4 = "4 solves, p = 0.05"
)
iterations_of <- c(loexp_4 = 4, whittaker_4 = 4)

run_smoothers <- function(configurations) {
  done <- data.frame()
  matching <- data.frame()
  agreeing <- data.frame()
  for (i in seq_len(nrow(configurations))) {
    n <- configurations$n[i]
    bandwidth <- configurations$bandwidth[i]
    series <- make_series(n)
    x <- as.double(seq_len(n))
    hat <- loexp_hat_diagonal(bandwidth)
    settings <- list(span = tricube_span(kernel_sd(bandwidth), n),
                  spline_lambda = spline_lambda(x, series$y, df = n * hat),
                  whittaker_lambda = whittaker_lambda(hat))
    matching <- rbind(matching, data.frame(
      n = n, bandwidth = bandwidth, kernel_sd = kernel_sd(bandwidth), loexp_hat_diagonal = hat,
      span = settings$span, spline_df = n * hat, spline_lambda = settings$spline_lambda,
      whittaker_lambda = settings$whittaker_lambda,
      whittaker_hat_diagonal = whittaker_hat_diagonal(settings$whittaker_lambda)))

    outcome <- new.env()
    fns <- smoother_methods(x, series$y, bandwidth, settings, outcome)
    predicted <- vapply(names(fns), function(m) predict_seconds(done, m, n, bandwidth), numeric(1))
    skip <- !is.na(predicted) & predicted > skip_seconds
    invisible(gc())
    timed <- time_methods(fns[!skip])
    skipped <- data.frame(method = names(fns)[skip], seconds = rep(NA_real_, sum(skip)),
                          rounds = rep(0L, sum(skip)), calls_per_round = rep(0L, sum(skip)),
                          stringsAsFactors = FALSE)
    rows <- rbind(timed, skipped)
    rows <- rows[match(names(fns), rows$method), ]
    rows$n <- n
    rows$bandwidth <- bandwidth
    rows$iterations <- ifelse(rows$method %in% names(iterations_of),
                              iterations_of[rows$method], 1)
    rows$seconds_per_iteration <- rows$seconds / rows$iterations
    rows$predicted_seconds <- predicted[rows$method]
    rows$note <- ifelse(rows$method %in% names(fns)[skip],
                        sprintf("skipped: predicted %.0f s per fit (over %.0f s)",
                                predicted[rows$method], skip_seconds),
                        method_notes[rows$method])
    if (!is.null(outcome$code)) {
      converged <- rows$method == "loexp_converged"
      rows$note[converged] <- paste0(rows$note[converged], if (outcome$code == 0L) {
        ": converged"
      } else {
        sprintf(": stopped with code %d (50 iterations without converging)", outcome$code)
      })
    }
    done <- rbind(done, rows)
    cat(sprintf("n = %7.0f, bandwidth %3.0f: %s\n", n, bandwidth,
                paste(sprintf("%s %.3g s", rows$method, rows$seconds), collapse = ", ")))

    first <- suppressWarnings(loexp(series$y, bandwidth, degree = 1, max_iter = 1))$fitted
    line <- locpoly(x, series$y, degree = 1, kernel = "normal", bandwidth = kernel_sd(bandwidth),
                    gridsize = n, range.x = c(1, n))$y
    agreeing <- rbind(agreeing, cbind(data.frame(n = n, bandwidth = bandwidth),
                                      agreement(first, line, series$signal, bandwidth)))
  }
  rownames(done) <- NULL
  list(times = done, matching = matching, agreement = agreeing)
}

# The R functions over the bare .C calls that do the same work, at n = 1e6:
# loexp() with 1 and 4 iterations, sfit() with 1 and 10 passes from the
# start it chooses itself. The bare calls get their vectors prepared as
# loexp() and sfit() prepare them; .C still duplicates them, as it does
# for the R functions.
run_overhead <- function(n) {
  y <- make_series(n)$y
  ones <- rep(1, n)
  start_fitted <- rep(NA_real_, n)
  bare_loexp <- function(max_iter) {
    int_params <- c(0L, as.integer(n), 1L, as.integer(max_iter))
    double_params <- c(10, 0.5, 4.685, 0)
    function() .C(quarnel:::C_call_loexp, int_params = int_params, double_params = double_params,
                  y = y, point_weights = ones, fitted = start_fitted, weights = ones, NAOK = TRUE)
  }
  r_loexp <- function(max_iter) {
    function() suppressWarnings(loexp(y, 10, degree = 1, asymmetry = 0.5, tolerance = 0,
                                      max_iter = max_iter))
  }

  x <- make_mixtures(n)
  d <- ncol(x)
  k <- 4L
  points <- as.double(t(x))
  start_coordinates <- rep(NA_real_, n * k)
  # sfit()'s default threshold: 1e-10 of the largest range of a column.
  singular_tolerance <- 1e-10 * max(apply(x, 2L, function(column) diff(range(column))))
  bare_sfit <- function(max_iter) {
    function() .C(quarnel:::C_Rwrapper_sfit, n_points = as.integer(n), n_dims = as.integer(d),
                  points = points, point_weights = ones, n_vertices = k, init_vertices = 1L,
                  exponent = 1, asymmetry = 0.05, robust_type = 0L, robust_constant = -1,
                  anchor_mode = 0L, verbose = 0L, tolerance = 0, max_iter = as.integer(max_iter),
                  singular_tolerance = singular_tolerance, vertices = double(k * d),
                  coordinates = start_coordinates, NAOK = TRUE)
  }
  r_sfit <- function(max_iter) {
    function() suppressWarnings(sfit(x, k, tolerance = 0, max_iter = max_iter))
  }

  rows <- list()
  for (case in list(list("loexp", 1L, r_loexp, bare_loexp), list("loexp", 4L, r_loexp, bare_loexp),
                    list("sfit", 1L, r_sfit, bare_sfit), list("sfit", 10L, r_sfit, bare_sfit))) {
    invisible(gc())
    timed <- time_methods(list(r = case[[3]](case[[2]]), bare = case[[4]](case[[2]])))
    rows[[length(rows) + 1L]] <- data.frame(
      call = case[[1]], n = n, iterations = case[[2]], r_seconds = timed$seconds[1],
      bare_seconds = timed$seconds[2], ratio = timed$seconds[1] / timed$seconds[2],
      rounds = min(timed$rounds), stringsAsFactors = FALSE)
    cat(sprintf("overhead %s, %d: %.3f s over %.3f s\n", case[[1]], case[[2]],
                timed$seconds[1], timed$seconds[2]))
  }
  do.call(rbind, rows)
}

main <- function(out_dir, script) {
  dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
  started <- elapsed()
  # n ascending and, at each n, bandwidth descending, so that the predicted
  # time of a slow method comes from a cheaper case measured just before.
  configurations <- rbind(
    data.frame(n = 1e4, bandwidth = c(100, 10)),
    data.frame(n = 1e5, bandwidth = c(283, 100, 30, 10, 5, 2)),
    data.frame(n = 1e6, bandwidth = c(100, 10)))
  smoothers <- run_smoothers(configurations)
  write.csv(smoothers$times, file.path(out_dir, "peers.csv"), row.names = FALSE)
  write.csv(smoothers$matching, file.path(out_dir, "matching.csv"), row.names = FALSE)
  write.csv(smoothers$agreement, file.path(out_dir, "agreement.csv"), row.names = FALSE)

  memory <- rbind(measure_memory("loexp", 1e6, script), measure_memory("sfit", 1e6, script))
  write.csv(memory, file.path(out_dir, "memory.csv"), row.names = FALSE)
  print(memory[, c("call", "whole_measured_mb", "whole_expected_mb", "whole_ratio",
                   "call_measured_mb", "call_expected_mb", "call_ratio")])

  overhead <- run_overhead(1e6)
  write.csv(overhead, file.path(out_dir, "overhead.csv"), row.names = FALSE)
  cat(sprintf("peers.R took %.0f s; results in %s\n", elapsed() - started, out_dir))
}

script_path <- function() {
  file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  sub("^--file=", "", file_arg[1L])
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1L && args[1L] == "--memory-child") {
  memory_child(args[2L], as.numeric(args[3L]))
} else {
  main(if (length(args) >= 1L) args[1L] else "build/bench", script_path())
}
