# Baselines on an uneven axis: loexp on the axis itself against loexp after
# resampling to an even grid, on synthetic spectra whose spacing grows 3x
# along the axis (as a TOF spectrum's m/z spacing does), with peaks of
# constant width in x and the baselines of synthetic.R. Writes
# bench/results/baseline_uneven.md.
#
# Usage (from the repository root, quarnel on the library path, e.g.
# R_LIBS=build/rlib after make r-install):
#   Rscript bench/baseline/uneven.R            # n = 1e3 and 1e4, a few minutes
# Options: --cores=N (default 4), --spectra=1e3:10,1e4:4 (spectra per cell
# and size), --results=DIR (default bench/results; "none" writes nothing).
#
# Methods, every one with asymmetry 0.05 as in the main benchmark:
#   on x             loexp(y, bandwidth, x = x): bandwidth in x units
#   resampled        y linearly interpolated to n even points over the range
#                    of x, loexp(y_even, bandwidth / spacing) on the samples,
#                    the baseline linearly interpolated back to x
#   resampled, raw noise   resampled with robust_constant scaled so that
#                    the cutoff is in the raw data's noise (see uneven_fit())
#   on the index     loexp(y, bandwidth / mean spacing): the axis ignored
#   on x, constant 3 on x with robust_constant = 3, the default before 2.2
# Every method but the last uses loexp's default robust_constant.
# Tuned: the best of the 24 widths of the main benchmark (0.4 % to 10 % of
# the axis' range as a kernel s.d., over 1.011 as loexp_bandwidth() does),
# per cell; default: the call without a bandwidth, which chooses it.
# Score: RMSE of the baseline at the samples over the tallest peak's height;
# a cell's score is the mean over its spectra, a size's the geometric mean
# over the 16 cells.

suppressPackageStartupMessages({
  library(quarnel)
  library(parallel)
})

script_dir <- function() {
  file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  if (length(file_arg) == 0L) "bench/baseline" else dirname(sub("^--file=", "", file_arg[1L]))
}
here <- script_dir()
for (f in c("common.R", "synthetic.R")) source(file.path(here, f))

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(sprintf("^--%s=", name), args, value = TRUE)
  if (length(hit) == 0L) default else sub(sprintf("^--%s=", name), "", hit[length(hit)])
}
cores <- as.integer(option("cores", "4"))
results_dir <- option("results", "bench/results")
spectra_spec <- option("spectra", "1e3:10,1e4:4")
sizes <- lapply(strsplit(strsplit(spectra_spec, ",")[[1L]], ":"), function(p) {
  list(n = as.integer(as.numeric(p[1L])), count = as.integer(p[2L]))
})

# The axis: u = (i - 0.5) / n even on [0, 1), x = (u + u^2) / 2, so that
# the spacing dx/du = (1 + 2 u) / 2 grows from 0.5 / n to 1.5 / n, 3x, and x
# spans about [0, 1) as the even spectra's t does.
uneven_axis <- function(n) {
  u <- (seq_len(n) - 0.5) / n
  (u + u * u) / 2
}

# Seeds apart from those of synthetic.R's mixed_seed() (offset 5e6).
uneven_seed <- function(n, cell, replicate) {
  7000000L + as.integer(round(log10(n))) * 100000L + as.integer(cell) * 1000L +
    as.integer(replicate)
}

# A spectrum of synthetic.R's cell `cell` drawn on the uneven axis: baseline
# and peaks are functions of x, so a peak's width in x does not depend on
# where it lies, and it spans 3x fewer samples at the end than at the start.
make_uneven_spectrum <- function(n, cell, replicate) {
  cells <- spectrum_cells()
  set.seed(uneven_seed(n, cell, replicate))
  x <- uneven_axis(n)
  baseline <- draw_baseline(cells$baseline[cell], x)
  peaks <- draw_mixed_peaks(cells$width[cell], x)
  noise_sd <- noise_levels[[cells$noise[cell]]]
  y <- baseline + peaks + rnorm(n, sd = noise_sd)
  list(x = x, y = y, baseline = baseline, peak_height = max(peaks))
}

uneven_methods <- c("on x", "resampled", "resampled, raw noise", "on the index",
                    "on x, constant 3")

noise_sd <- function(y) stats::mad(diff(y, differences = 2L)) / sqrt(6)

# loexp's robust_constant for method "baseline" when none is given.
default_constant <- loexp(sin(seq_len(20)), bandwidth = 4, asymmetry = 0.05)$robust_constant

# The baseline of one method at one bandwidth in x units (NULL: chosen by
# loexp), with the fit's status and the bandwidth it used in x units.
# Linear interpolation to the even grid averages neighbouring samples, which
# lowers the second differences and so loexp's noise estimate (to about
# 0.55 of the raw data's here), and with it the cutoff of its peak-side
# weights, robust_constant times that estimate. "resampled, raw noise"
# scales robust_constant by the ratio of the two estimates (the formula of
# loexp's own), so that its cutoff is the default constant times the raw
# data's noise as on x; "on x, constant 3" is on x at the constant that was
# the default before 2.2.
uneven_fit <- function(method, spectrum, bandwidth) {
  x <- spectrum$x
  y <- spectrum$y
  n <- length(y)
  range <- x[n] - x[1L]
  fit_of <- function(values, samples_bandwidth, robust_constant = default_constant, ...) {
    suppressWarnings(if (is.null(samples_bandwidth)) {
      loexp(values, asymmetry = 0.05, robust_constant = robust_constant, ...)
    } else {
      loexp(values, bandwidth = samples_bandwidth, asymmetry = 0.05,
            robust_constant = robust_constant, ...)
    })
  }
  if (method %in% c("on x", "on x, constant 3")) {
    fit <- fit_of(y, bandwidth, if (method == "on x") default_constant else 3, x = x)
    return(list(z = fit$fitted, status = as.character(fit$status), bandwidth = fit$bandwidth))
  }
  spacing <- range / (n - 1L)
  if (method == "on the index") {
    fit <- fit_of(y, if (!is.null(bandwidth)) bandwidth / spacing)
    return(list(z = fit$fitted, status = as.character(fit$status),
                bandwidth = fit$bandwidth * spacing))
  }
  even <- x[1L] + spacing * (seq_len(n) - 1L)
  even[n] <- x[n]
  y_even <- stats::approx(x, y, xout = even)$y
  constant <- switch(method, "resampled" = default_constant,
                     "resampled, raw noise" = default_constant * noise_sd(y) / noise_sd(y_even),
                     stop("unknown method ", method))
  fit <- fit_of(y_even, if (!is.null(bandwidth)) bandwidth / spacing, constant)
  list(z = stats::approx(even, fit$fitted, xout = x)$y, status = as.character(fit$status),
       bandwidth = fit$bandwidth * spacing)
}

# Every method at every width and at its default on one spectrum: a data
# frame of scores.
run_spectrum <- function(n, cell, replicate) {
  spectrum <- make_uneven_spectrum(n, cell, replicate)
  range <- spectrum$x[n] - spectrum$x[1L]
  spacing <- range / (n - 1L)
  even <- spectrum$x[1L] + spacing * (seq_len(n) - 1L)
  even[n] <- spectrum$x[n]
  noise_ratio <- noise_sd(stats::approx(spectrum$x, spectrum$y, xout = even)$y) /
    noise_sd(spectrum$y)
  rows <- list()
  for (method in uneven_methods) {
    for (w in c(fine_widths, NA)) {
      bandwidth <- if (is.na(w)) NULL else w * range / 1.011
      fit <- uneven_fit(method, spectrum, bandwidth)
      rows[[length(rows) + 1L]] <- data.frame(
        n = n, cell = cell, replicate = replicate, method = method,
        setting = if (is.na(w)) "default" else "grid", width = w,
        bandwidth = fit$bandwidth, status = fit$status,
        score = baseline_score(fit$z, spectrum), noise_ratio = noise_ratio,
        stringsAsFactors = FALSE)
    }
  }
  do.call(rbind, rows)
}

started <- Sys.time()
jobs <- do.call(rbind, lapply(sizes, function(s) {
  expand.grid(n = s$n, cell = seq_len(nrow(spectrum_cells())), replicate = seq_len(s$count))
}))
stage_seconds <- numeric(0)
scores <- do.call(rbind, lapply(unique(jobs$n), function(n) {
  at <- jobs[jobs$n == n, ]
  t0 <- Sys.time()
  out <- mclapply(seq_len(nrow(at)), function(k) run_spectrum(at$n[k], at$cell[k], at$replicate[k]),
                  mc.cores = cores, mc.preschedule = FALSE)
  failed <- vapply(out, inherits, logical(1), "try-error")
  if (any(failed)) stop("a spectrum failed: ", as.character(out[[which(failed)[1L]]]))
  stage_seconds[[format(n, scientific = TRUE)]] <<- as.numeric(difftime(Sys.time(), t0,
                                                                        units = "secs"))
  do.call(rbind, out)
}))

# ---------------------------------------------------------------------------
# Report

geometric_mean <- function(v) exp(mean(log(v)))
cells <- spectrum_cells()
cell_label <- function(cell) {
  sprintf("%s, %s peaks, %s noise", cells$baseline[cell], cells$width[cell], cells$noise[cell])
}

# Per size, method and setting ("tuned": the best width per cell; "default"):
# the score of every cell.
cell_scores <- function(n, method, setting) {
  s <- scores[scores$n == n & scores$method == method, ]
  vapply(seq_len(nrow(cells)), function(cell) {
    c <- s[s$cell == cell, ]
    if (setting == "default") return(mean(c$score[c$setting == "default"]))
    g <- c[c$setting == "grid", ]
    min(tapply(g$score, g$width, mean))
  }, numeric(1))
}

fmt <- function(v) formatC(v, digits = 3L, format = "fg", flag = "#")
lines_out <- character(0)
emit <- function(...) lines_out <<- c(lines_out, sprintf(...))

commit <- tryCatch(system2("git", c("rev-parse", "--short", "HEAD"), stdout = TRUE,
                           stderr = FALSE), error = function(e) "unknown", warning = function(w)
                             "unknown")
emit("# Baselines on an uneven axis")
emit("")
emit(paste("Run finished %s at commit %s (quarnel %s), %s, %d processes; written by",
           "`bench/baseline/uneven.R`:"),
     format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), commit[1L],
     as.character(utils::packageVersion("quarnel")), R.version.string, cores)
emit("")
emit("```")
emit("R_LIBS=build/rlib Rscript bench/baseline/uneven.R --cores=%d --spectra=%s", cores,
     spectra_spec)
emit("```")
emit("")
emit(paste("Synthetic spectra on an axis whose spacing grows 3x from the first sample to the",
           "last (x = (u + u^2) / 2 for u even on [0, 1)), the 16 cells of",
           "`bench/baseline/synthetic.R` (4 baseline shapes x narrow or broad peaks x low or high",
           "noise) with baseline and peaks drawn as functions of x, so every peak has the same",
           "width in x wherever it lies; seeded. Spectra per cell: %s."),
     paste(vapply(sizes, function(s) sprintf("%d at n = %s", s$count,
                                             format(s$n, scientific = TRUE)), ""),
           collapse = ", "))
emit("")
emit(paste("Methods (asymmetry 0.05 and loexp's default `robust_constant` %g throughout",
           "but the last): **on x**, `loexp(y, bandwidth, x = x)` with",
           "the bandwidth in x units; **resampled**, y interpolated linearly to n even points",
           "over the range of x, loexp on those samples at the same bandwidth in x units, and",
           "its baseline interpolated back to x; **resampled, raw noise**, the same with",
           "`robust_constant` %g times the ratio of the raw data's noise estimate to the",
           "resampled data's (loexp's estimate, from second differences: interpolation",
           "averages neighbours and lowers it to about 0.55 of the raw one, and with it the",
           "cutoff of the peak-side weights, `robust_constant` times the estimate), so that",
           "the cutoff is %g noise s.d. of the data as on x; **on the index**, loexp on the",
           "samples with the axis ignored (the bandwidth over the mean spacing); **on x,",
           "constant 3**, on x with `robust_constant = 3`, the default before. Tuned: the best of 24",
           "bandwidths per cell (kernel s.d. 0.4 %% to 10 %% of the range of x); default: the",
           "call without a bandwidth. Score: RMSE of the baseline at the samples over the",
           "tallest peak's height; a cell scores the mean over its spectra, a size the",
           "geometric mean over its 16 cells."), default_constant, default_constant,
     default_constant)
emit("")
emit("Stage times: %s; total %.0f s.",
     paste(sprintf("n = %s %.0f s", names(stage_seconds), stage_seconds), collapse = ", "),
     as.numeric(difftime(Sys.time(), started, units = "secs")))
emit("")
emit("## Target")
emit("")
emit(paste("Tuned on x against tuned resampled as called (both `robust_constant = %g`, the",
           "default), and against resampled at the same cutoff in the data's noise."),
     default_constant)
emit("")
emit("| n | tuned on x | against | tuned | ratio | target | met |")
emit("|---|---|---|---|---|---|---|")
for (n in unique(jobs$n)) {
  on_x <- geometric_mean(cell_scores(n, "on x", "tuned"))
  for (other in c("resampled", "resampled, raw noise")) {
    value <- geometric_mean(cell_scores(n, other, "tuned"))
    emit("| %s | %s | %s | %s | %.3f | <= 1 | %s |", format(n, scientific = TRUE), fmt(on_x),
         other, fmt(value), on_x / value, if (on_x <= value) "yes" else "no")
  }
}
emit("")
ratio <- scores$noise_ratio[scores$method == "on x" & scores$setting == "default"]
emit(paste("loexp's noise estimate of the resampled data over that of the raw data: median",
           "%.2f (range %.2f to %.2f) over the spectra. The resampled fits as called weight",
           "the peak side at a cutoff of about %.1f noise s.d. of the data, the fits on x at",
           "%g: the row \"resampled, raw noise\" separates the axis from that cutoff."),
     stats::median(ratio), min(ratio), max(ratio), default_constant * stats::median(ratio),
     default_constant)
emit("")
emit("## Scores per n")
emit("")
emit(paste("Geometric mean over the cells, and its ratio to tuned resampled; settle: the",
           "share of fits with status \"converged\"; the default call's chosen bandwidth in x",
           "units (median and range)."))
emit("")
emit("| n | method | tuned | default | settle (grid) | settle (default) | default bandwidth |")
emit("|---|---|---|---|---|---|---|")
for (n in unique(jobs$n)) {
  reference <- geometric_mean(cell_scores(n, "resampled", "tuned"))
  for (method in uneven_methods) {
    s <- scores[scores$n == n & scores$method == method, ]
    tuned <- geometric_mean(cell_scores(n, method, "tuned"))
    default <- geometric_mean(cell_scores(n, method, "default"))
    d <- s[s$setting == "default", ]
    emit("| %s | %s | %s (%.2fx) | %s (%.2fx) | %.1f %% | %.1f %% | %.4f (%.4f–%.4f) |",
         format(n, scientific = TRUE), method, fmt(tuned), tuned / reference, fmt(default),
         default / reference, 100 * mean(s$status[s$setting == "grid"] == "converged"),
         100 * mean(d$status == "converged"), stats::median(d$bandwidth), min(d$bandwidth),
         max(d$bandwidth))
  }
}
emit("")
emit("## Per cell")
emit("")
for (n in unique(jobs$n)) {
  emit("### n = %s", format(n, scientific = TRUE))
  emit("")
  emit(paste("| cell | tuned on x | tuned resampled | tuned resampled, raw noise |",
             "tuned on the index | default on x | default resampled |"))
  emit("|---|---|---|---|---|---|---|")
  v <- lapply(list(c("on x", "tuned"), c("resampled", "tuned"),
                   c("resampled, raw noise", "tuned"), c("on the index", "tuned"),
                   c("on x", "default"), c("resampled", "default")),
              function(m) cell_scores(n, m[1L], m[2L]))
  for (cell in seq_len(nrow(cells))) {
    emit("| %s | %s |", cell_label(cell),
         paste(vapply(v, function(col) fmt(col[cell]), ""), collapse = " | "))
  }
  emit("")
}

cat(lines_out, sep = "\n")
if (results_dir != "none") {
  dir.create(results_dir, showWarnings = FALSE, recursive = TRUE)
  writeLines(lines_out, file.path(results_dir, "baseline_uneven.md"))
}
