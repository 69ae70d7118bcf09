# The baseline benchmark: every method at every setting on the synthetic
# spectra, the default call's time against one arPLS fit, and the real data;
# then report.R writes bench/results/baseline.md and its pictures.
#
# Usage (from the repository root, quarnel on the library path, e.g.
# R_LIBS=build/rlib after make r-install):
#   Rscript bench/baseline/run.R --quick   # a few minutes: fewer spectra, no n = 1e5 grid
#   Rscript bench/baseline/run.R           # the full run
# Options: --cores=N (default BASELINE_CORES or 8), --out=DIR (default
# build/bench-baseline), --spectra=1e3:10,1e4:4,1e5:1 (spectra per cell and
# size), --results=DIR (default bench/results), --no-report, --reuse-grid
# (the grid saved by an earlier run in --out; only the later stages run).
# Needs Matrix, pls and MALDIquant (Debian r-cran-pls, r-cran-maldiquant).

suppressPackageStartupMessages({
  library(quarnel)
  library(Matrix)
  library(parallel)
})

script_dir <- function() {
  file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  if (length(file_arg) == 0L) "bench/baseline" else dirname(sub("^--file=", "", file_arg[1L]))
}
here <- script_dir()
for (f in c("common.R", "synthetic.R", "peers.R", "methods.R")) source(file.path(here, f))

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(sprintf("^--%s=", name), args, value = TRUE)
  if (length(hit) == 0L) default else sub(sprintf("^--%s=", name), "", hit[1L])
}
quick <- "--quick" %in% args
cores <- as.integer(option("cores", Sys.getenv("BASELINE_CORES", "8")))
out_dir <- option("out", "build/bench-baseline")
results_dir <- option("results", "bench/results")
spectra_text <- option("spectra", if (quick) "1e3:2,1e4:1" else "1e3:10,1e4:4,1e5:1")
spectra <- do.call(rbind, lapply(strsplit(strsplit(spectra_text, ",")[[1L]], ":"), function(p) {
  data.frame(n = as.numeric(p[1L]), replicates = as.integer(p[2L]))
}))
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
elapsed <- function() proc.time()[["elapsed"]]
started <- elapsed()
stage_seconds <- c()

# ---------------------------------------------------------------------------
# Synthetic grid

run_spectrum <- function(n, cell, replicate) {
  sp <- make_mixed_spectrum(n, cell, replicate)
  y <- sp$y
  sigma <- noise_sd(y)
  rows <- list()
  for (method in bench_methods) {
    settings <- settings_of(method)
    for (k in seq_len(nrow(settings))) {
      s <- settings[k, , drop = FALSE]
      t0 <- elapsed()
      fit <- tryCatch(run_fit(method, s, y, sigma), error = function(e) NULL)
      seconds <- elapsed() - t0
      ok <- !is.null(fit) && length(fit$z) == n && all(is.finite(fit$z))
      rows[[length(rows) + 1L]] <- data.frame(
        n = n, cell = cell, replicate = replicate, method = method, setting = s$setting,
        index = k, width = s$width, a = s$a, b = as.numeric(s$b),
        score = if (ok) baseline_score(fit$z, sp) else NA_real_, seconds = seconds,
        iterations = if (is.null(fit)) NA_integer_ else as.integer(fit$iterations[1L]),
        converged = if (is.null(fit)) FALSE else as.logical(fit$converged[1L]),
        status = if (is.null(fit)) "error" else fit$status[1L],
        bandwidth = if (is.null(fit)) NA_real_ else as.numeric(fit$bandwidth[1L]),
        stringsAsFactors = FALSE)
    }
  }
  do.call(rbind, rows)
}

cells <- spectrum_cells()
grid_rows <- list()
progress <- file.path(out_dir, "progress.txt")
cat("", file = progress)
# --reuse-grid: the grid of an earlier run in the same directory (saved as
# soon as it is done), to redo only the later stages.
reuse_grid <- "--reuse-grid" %in% args && file.exists(file.path(out_dir, "grid.rds"))
if (reuse_grid) {
  grid_rows[[1L]] <- readRDS(file.path(out_dir, "grid.rds"))
  spectra <- aggregate(replicate ~ n, grid_rows[[1L]], max)
  names(spectra)[2L] <- "replicates"
}
for (r in seq_len(if (reuse_grid) 0L else nrow(spectra))) {
  n <- spectra$n[r]
  jobs <- expand.grid(cell = seq_len(nrow(cells)), replicate = seq_len(spectra$replicates[r]))
  t0 <- elapsed()
  results <- mclapply(seq_len(nrow(jobs)), function(j) {
    out <- run_spectrum(n, jobs$cell[j], jobs$replicate[j])
    cat(sprintf("n = %g, spectrum %d of %d\n", n, j, nrow(jobs)), file = progress, append = TRUE)
    out
  }, mc.cores = cores, mc.preschedule = FALSE)
  lost <- !vapply(results, is.data.frame, logical(1L))
  if (any(lost)) stop(sprintf("%d spectra at n = %g returned no result: %s", sum(lost), n,
                              paste(format(results[[which(lost)[1L]]]), collapse = " ")))
  grid_rows[[r]] <- do.call(rbind, results)
  stage_seconds[sprintf("grid n = %g", n)] <- elapsed() - t0
  message(sprintf("n = %g: %d spectra in %.0f s", n, nrow(jobs), elapsed() - t0))
}
grid <- do.call(rbind, grid_rows)
saveRDS(grid, file.path(out_dir, "grid.rds"))

# ---------------------------------------------------------------------------
# Time of the default call against one arPLS fit at the default lambda, in
# turns on this process alone (the grid's workers have finished), the order
# swapped every round.

# At n = 1e6 the default width's lambda, about 1e17, is past what a
# Cholesky factor of the Whittaker system survives in double precision; the
# width is halved until one fit succeeds (untimed), and the lambda used is
# in the table.
arpls_lambda <- function(y) {
  n <- length(y)
  width <- default_width
  repeat {
    lambda <- whittaker_lambda(width, n)
    if (n < 1e6 || !is.null(tryCatch(arpls_fit(y, lambda, max_iter = 3L), error = function(e) NULL)))
      return(lambda)
    width <- width / 2
  }
}
time_pair <- function(n, rounds) {
  y <- make_mixed_spectrum(n, 1L, 1L)$y
  lambda <- arpls_lambda(y)
  out <- list()
  for (r in seq_len(rounds)) {
    order <- if (r %% 2L == 1L) c("loexp", "arPLS") else c("arPLS", "loexp")
    for (what in order) {
      gc(FALSE)
      t0 <- elapsed()
      fit <- tryCatch(if (what == "loexp") quarnel::loexp(y, asymmetry = 0.05) else
        arpls_fit(y, lambda), error = function(e) NULL)
      seconds <- elapsed() - t0
      if (is.null(fit)) next
      out[[length(out) + 1L]] <- data.frame(
        n = n, round = r, method = what, seconds = seconds,
        iterations = as.integer(fit$iterations[1L]),
        settled = if (what == "loexp") identical(unname(fit$status), "converged") else fit$converged,
        bandwidth = if (what == "loexp") fit$bandwidth[1L] else NA_real_,
        lambda = if (what == "loexp") NA_real_ else lambda)
    }
  }
  do.call(rbind, out)
}
t0 <- elapsed()
timing <- rbind(time_pair(1e5, if (quick) 2L else 5L), if (!quick) time_pair(1e6, 2L))
stage_seconds["timing"] <- elapsed() - t0

# ---------------------------------------------------------------------------
# Real data

t0 <- elapsed()
above_share <- function(y, z, idx = seq_along(y)) mean(z[idx] > y[idx] + 3 * noise_sd(y))
status_of <- function(fit) unname(as.character(fit$status))

suppressPackageStartupMessages(library(pls))
data(gasoline, package = "pls")
nir <- unclass(gasoline$NIR)
wavelength <- as.numeric(sub(" nm", "", colnames(nir)))
band <- which(wavelength >= 1500 & wavelength <= 1620)
gas_fit <- suppressWarnings(quarnel::loexp(nir, asymmetry = 0.05, by = "row"))
gasoline_rows <- data.frame(
  row = seq_len(nrow(nir)), status = status_of(gas_fit), bandwidth = unname(gas_fit$bandwidth),
  iterations = unname(gas_fit$iterations),
  band_above = vapply(seq_len(nrow(nir)), function(i) above_share(nir[i, ], gas_fit$fitted[i, ], band), 0),
  all_above = vapply(seq_len(nrow(nir)), function(i) above_share(nir[i, ], gas_fit$fitted[i, ]), 0))

suppressPackageStartupMessages(library(MALDIquant))
data(fiedler2009subset, package = "MALDIquant")
maldi_rows <- do.call(rbind, mclapply(seq_along(fiedler2009subset), function(i) {
  y <- intensity(fiedler2009subset[[i]])
  n <- length(y)
  t0 <- elapsed()
  f <- suppressWarnings(quarnel::loexp(y, asymmetry = 0.05))
  seconds <- elapsed() - t0
  snip <- snip_fit(y, snip_window(default_width, n))
  arpls <- arpls_fit(y, whittaker_lambda(default_width, n))
  data.frame(spectrum = i, n = n, status = status_of(f), bandwidth = f$bandwidth,
             iterations = f$iterations, seconds = seconds, above = above_share(y, f$fitted),
             snip_above = above_share(y, snip$z), arpls_above = above_share(y, arpls$z))
}, mc.cores = min(cores, 8L)))

series <- list(AirPassengers = AirPassengers, co2 = co2, nottem = nottem, Nile = Nile)
ts_rows <- do.call(rbind, lapply(names(series), function(name) {
  do.call(rbind, lapply(c(0.1, 0.9), function(a) {
    y <- as.double(series[[name]])
    f <- suppressWarnings(quarnel::loexp(y, asymmetry = a))
    sign <- if (a < 0.5) 1 else -1
    data.frame(series = name, asymmetry = a, n = length(y), status = status_of(f),
               bandwidth = f$bandwidth, iterations = f$iterations,
               crossing = above_share(sign * y, sign * f$fitted))
  }))
}))

# An AM carrier's upper envelope: 8 carriers of 2000 samples, period 25,
# amplitude 1 + 0.5 sin(...), noise s.d. 0.01 or 0.05. Error: RMSE against
# the true amplitude over the central 90 %, over the mean amplitude. The
# peer: a rolling maximum smoothed by a running mean, tuned on 24 settings
# (6 windows x 4 smoothing lengths) for the lowest mean error.
roll_max <- function(y, k) {
  n <- length(y); half <- k %/% 2L
  vapply(seq_len(n), function(i) max(y[max(1L, i - half):min(n, i + half)]), 0)
}
run_mean <- function(x, m) {
  if (m <= 1L) return(x)
  cs <- c(0, cumsum(x)); n <- length(x); half <- m %/% 2L
  lo <- pmax(1L, seq_len(n) - half); hi <- pmin(n, seq_len(n) + half)
  (cs[hi + 1L] - cs[lo]) / (hi - lo + 1L)
}
make_am <- function(k, n = 2000L, period = 25) {
  set.seed(900 + k)
  i <- seq_len(n); t <- (i - 0.5) / n
  amp <- 1 + 0.5 * sin(2 * pi * runif(1, 1, 2.5) * t + runif(1, 0, 2 * pi))
  noise <- c(0.01, 0.05)[1L + k %% 2L]
  list(y = amp * sin(2 * pi * i / period + runif(1, 0, 2 * pi)) + rnorm(n, sd = noise),
       amp = amp, noise = noise)
}
am_error <- function(e, am) {
  n <- length(e); mid <- round(0.05 * n):round(0.95 * n)
  sqrt(mean((e[mid] - am$amp[mid])^2)) / mean(am$amp)
}
am_rows <- do.call(rbind, mclapply(1:8, function(k) {
  am <- make_am(k)
  f <- quarnel::loexp(am$y, asymmetry = 0.95)
  out <- data.frame(carrier = k, noise = am$noise, method = "loexp(y, asymmetry = 0.95)",
                    setting = sprintf("bandwidth %g", f$bandwidth), status = status_of(f),
                    error = am_error(f$fitted, am))
  for (window in c(13, 19, 25, 38, 50, 75)) for (m in c(1, 13, 25, 50)) {
    out <- rbind(out, data.frame(carrier = k, noise = am$noise, method = "smoothed rolling max",
                                 setting = sprintf("window %d, mean %d", window, m), status = "",
                                 error = am_error(run_mean(roll_max(am$y, window), m), am)))
  }
  out
}, mc.cores = min(cores, 8L)))
stage_seconds["real data"] <- elapsed() - t0

# ---------------------------------------------------------------------------
# Curves for the pictures: two synthetic spectra at n = 1e4 (or the largest
# size run) with the default call and the best tuned peer of their cell, the
# gasoline row of median crossing, two MALDI spectra, AirPassengers' two
# curves and an AM carrier.

picture_n <- if (1e4 %in% spectra$n) 1e4 else max(spectra$n)
best_peer_setting <- function(cell) {
  d <- grid[grid$n == picture_n & grid$cell == cell & grid$replicate == 1L &
              grid$method %in% peer_methods & grid$setting == "grid", ]
  d[which.min(d$score), ]
}
synthetic_examples <- lapply(c(3L, 14L), function(cell) {
  sp <- make_mixed_spectrum(picture_n, cell, 1L)
  best <- best_peer_setting(cell)
  s <- settings_of(best$method)[best$index, , drop = FALSE]
  list(cell = cell, label = paste(cells[cell, ], collapse = ", "), y = sp$y,
       truth = sp$baseline, default = quarnel::loexp(sp$y, asymmetry = 0.05)$fitted,
       peer = run_fit(best$method, s, sp$y)$z, peer_name = best$method)
})
gas_row <- order(gasoline_rows$band_above)[ceiling(nrow(gasoline_rows) / 2)]
maldi_examples <- lapply(c(1L, which.max(maldi_rows$above)), function(i) {
  y <- intensity(fiedler2009subset[[i]])
  list(i = i, mass = mass(fiedler2009subset[[i]]), y = y,
       fit = suppressWarnings(quarnel::loexp(y, asymmetry = 0.05))$fitted)
})
air <- as.double(AirPassengers)
am1 <- make_am(2L)
pictures <- list(
  synthetic = synthetic_examples,
  gasoline = list(row = gas_row, wavelength = wavelength, y = nir[gas_row, ],
                  fit = gas_fit$fitted[gas_row, ], band = band),
  maldi = maldi_examples,
  air = list(y = air, lower = quarnel::loexp(air, asymmetry = 0.1)$fitted,
             upper = quarnel::loexp(air, asymmetry = 0.9)$fitted),
  am = list(y = am1$y, amp = am1$amp, fit = quarnel::loexp(am1$y, asymmetry = 0.95)$fitted))

commit <- tryCatch(system("git rev-parse --short HEAD", intern = TRUE), error = function(e) "")
stage_seconds["total"] <- elapsed() - started
saveRDS(list(grid = grid, timing = timing, gasoline = gasoline_rows, maldi = maldi_rows,
             ts = ts_rows, am = am_rows, pictures = pictures, spectra = spectra,
             quick = quick, cores = cores, stage_seconds = stage_seconds,
             commit = paste(commit, collapse = ""),
             quarnel_version = as.character(packageVersion("quarnel")),
             r_version = R.version.string,
             finished = format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
        file.path(out_dir, "results.rds"))
message(sprintf("done in %.0f s: %s", elapsed() - started,
                paste(sprintf("%s %.0f s", names(stage_seconds), stage_seconds), collapse = "; ")))
if (!("--no-report" %in% args)) {
  system2("Rscript", c(file.path(here, "report.R"), file.path(out_dir, "results.rds"), results_dir))
}
