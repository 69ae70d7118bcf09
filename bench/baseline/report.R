# Writes bench/results/baseline.md and its pictures from a run of run.R.
# Usage: Rscript bench/baseline/report.R <results.rds> <results directory>

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2L) stop("usage: Rscript bench/baseline/report.R <results.rds> <results directory>")
res <- readRDS(args[1L])
results_dir <- args[2L]
dir.create(results_dir, showWarnings = FALSE, recursive = TRUE)
script_dir <- function() {
  file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  if (length(file_arg) == 0L) "bench/baseline" else dirname(sub("^--file=", "", file_arg[1L]))
}
here <- script_dir()
for (f in c("common.R", "synthetic.R", "methods.R")) source(file.path(here, f))

grid <- res$grid
sizes <- sort(unique(grid$n))
size_label <- function(n) sprintf("1e%d", as.integer(round(log10(n))))
gm <- function(x) exp(mean(log(x)))
fmt <- function(x, digits = 3) ifelse(is.na(x), "–", formatC(x, digits = digits, format = "g"))
pct <- function(x) ifelse(is.na(x), "–", sprintf("%.1f %%", 100 * x))
md_table <- function(header, rows) {
  c(paste0("| ", paste(header, collapse = " | "), " |"),
    paste0("|", paste(rep("---", length(header)), collapse = "|"), "|"),
    vapply(rows, function(r) paste0("| ", paste(r, collapse = " | "), " |"), ""))
}
cells <- spectrum_cells()

# Cell means per setting (a setting with a failed fit in a cell has no mean
# there and cannot be that cell's tuned setting).
cell_means <- aggregate(score ~ n + method + setting + index + cell, grid,
                        function(s) mean(s), na.action = na.pass)
# Score of a method at n: "tuned" (best grid setting per cell) or
# "default"; over a subset of cells when given.
score_of <- function(method, n, how, cell_subset = seq_len(nrow(cells))) {
  d <- cell_means[cell_means$method == method & cell_means$n == n &
                    cell_means$cell %in% cell_subset, ]
  d <- d[d$setting == if (how == "tuned") "grid" else "default", ]
  if (nrow(d) == 0L) return(NA_real_)
  best <- tapply(d$score, d$cell, function(s) if (all(is.na(s))) NA_real_ else min(s, na.rm = TRUE))
  if (anyNA(best) || length(best) < length(cell_subset)) return(NA_real_)
  gm(best)
}
best_peer <- function(n, how, cell_subset = seq_len(nrow(cells))) {
  s <- vapply(peer_methods, score_of, 0, n = n, how = how, cell_subset = cell_subset)
  list(score = min(s, na.rm = TRUE), method = peer_methods[which.min(s)])
}
fits_of <- function(method, n, setting) grid[grid$method == method & grid$n == n &
                                               grid$setting == setting, ]
# Failed fits count as not settled, except for the methods without a
# stopping rule (ALS, SNIP), which have no share.
settle_share <- function(d) {
  ran <- d[d$status != "error", ]
  if (nrow(ran) == 0L || all(is.na(ran$converged))) NA_real_ else mean(d$converged, na.rm = TRUE)
}

# ---------------------------------------------------------------------------
# Tables per n

method_rows <- function(n) {
  ref <- best_peer(n, "tuned")$score
  lapply(bench_methods, function(m) {
    tuned <- score_of(m, n, "tuned")
    default <- score_of(m, n, "default")
    g <- fits_of(m, n, "grid")
    d <- fits_of(m, n, "default")
    both <- rbind(g, d)
    c(paste0("`", m, "`"),
      if (is.na(tuned)) "–" else sprintf("%s (%.2fx)", fmt(tuned), tuned / ref),
      if (is.na(default)) "–" else sprintf("%s (%.2fx)", fmt(default), default / ref),
      pct(settle_share(g)), pct(settle_share(d)),
      fmt(median(both$iterations, na.rm = TRUE), 3), sprintf("%.3g", median(both$seconds)),
      sprintf("%d of %d", sum(is.na(both$score)), nrow(both)))
  })
}
class_rows <- function(n) {
  groups <- unique(cells[c("width", "noise")])
  lapply(seq_len(nrow(groups)), function(k) {
    subset <- which(cells$width == groups$width[k] & cells$noise == groups$noise[k])
    peer <- best_peer(n, "tuned", subset)
    peer_default <- best_peer(n, "default", subset)
    default <- score_of("loexp default", n, "default", subset)
    tuned <- score_of("loexp tuned bandwidth", n, "tuned", subset)
    c(sprintf("%s peaks, %s noise", groups$width[k], groups$noise[k]),
      sprintf("%s (%.2fx)", fmt(default), default / peer$score),
      sprintf("%s (%.2fx)", fmt(tuned), tuned / peer$score),
      sprintf("`%s` %s", peer$method, fmt(peer$score)),
      sprintf("`%s` %s", peer_default$method, fmt(peer_default$score)))
  })
}

# ---------------------------------------------------------------------------
# Targets

targets <- list()
add_target <- function(figure, measured, target, met) {
  targets[[length(targets) + 1L]] <<- c(figure, measured, target, if (isTRUE(met)) "yes" else "no")
}
for (n in sizes) {
  default <- score_of("loexp default", n, "default")
  peer <- best_peer(n, "tuned")
  add_target(sprintf("n = %s: default call / best tuned peer", size_label(n)),
             sprintf("%.2f (%s against `%s` %s)", default / peer$score, fmt(default),
                     peer$method, fmt(peer$score)), "<= 1.25", default / peer$score <= 1.25)
  peer_default <- best_peer(n, "default")
  add_target(sprintf("n = %s: default call / best peer at its defaults", size_label(n)),
             sprintf("%.2f (`%s` %s)", default / peer_default$score, peer_default$method,
                     fmt(peer_default$score)), "< 1", default / peer_default$score < 1)
  tuned <- score_of("loexp tuned bandwidth", n, "tuned")
  add_target(sprintf("n = %s: loexp tuned over its bandwidth / best tuned peer", size_label(n)),
             sprintf("%.2f", tuned / peer$score), "< 1 (first)", tuned / peer$score < 1)
}
loexp_fits <- grid[startsWith(grid$method, "loexp"), ]
unsettled <- 1 - mean(loexp_fits$converged)
add_target("loexp fits over the grids that do not settle (default and tuned bandwidth, every n)",
           sprintf("%s of %d", pct(unsettled), nrow(loexp_fits)), "<= 5 %", unsettled <= 0.05)
gas <- res$gasoline
gas_settled <- mean(gas$status == "converged")
add_target("gasoline rows that settle", sprintf("%d of %d", sum(gas$status == "converged"), nrow(gas)),
           ">= 95 %", gas_settled >= 0.95)
add_target("gasoline: share of 1500-1620 nm > 3 s.d. above the data (median row)",
           pct(median(gas$band_above)), "<= 5 %", median(gas$band_above) <= 0.05)
maldi <- res$maldi
add_target("fiedler2009subset spectra that settle",
           sprintf("%d of %d", sum(maldi$status == "converged"), nrow(maldi)), "16 of 16",
           all(maldi$status == "converged"))
add_target("fiedler2009subset: share of samples > 3 s.d. above the data (median)",
           pct(median(maldi$above)), "<= 1 %", median(maldi$above) <= 0.01)
ts <- res$ts
add_target("AirPassengers, co2, nottem, Nile at asymmetry 0.1 and 0.9 that settle",
           sprintf("%d of %d", sum(ts$status == "converged"), nrow(ts)), "8 of 8",
           all(ts$status == "converged"))
am <- res$am
am_default <- mean(am$error[am$method != "smoothed rolling max"])
am_tuned <- aggregate(error ~ setting, am[am$method == "smoothed rolling max", ], mean)
am_best <- am_tuned[which.min(am_tuned$error), ]
add_target("AM carrier: loexp(y, asymmetry = 0.95) / tuned smoothed rolling maximum",
           sprintf("%.2f (%s against %s, %s)", am_default / am_best$error, fmt(am_default),
                   fmt(am_best$error), am_best$setting), "<= 2", am_default / am_best$error <= 2)
timing <- res$timing
for (n in sort(unique(timing$n))) {
  d <- timing[timing$n == n, ]
  lo <- median(d$seconds[d$method == "loexp"])
  ar <- median(d$seconds[d$method == "arPLS"])
  add_target(sprintf("n = %s: default call / one arPLS fit, seconds (median of %d rounds in turns)",
                     size_label(n), max(d$round)),
             sprintf("%.2f (%.3g s against %.3g s)", lo / ar, lo, ar), "<= 1", lo / ar <= 1)
}

# ---------------------------------------------------------------------------
# Pictures

# Scores against n: every method tuned (solid) and at its defaults (dashed),
# the default call in bold.
palette <- c("loexp default" = "#D55E00", "loexp tuned bandwidth" = "#E69F00",
             ALS = "#009E73", arPLS = "#CC79A7", airPLS = "#999999", psalsa = "#0072B2",
             asPLS = "#56B4E9", modpoly = "#6A3D9A", imodpoly = "#B15928", SNIP = "#000000")
png(file.path(results_dir, "baseline.png"), width = 1100, height = 700, res = 110)
par(mar = c(4.2, 4.4, 2.5, 1))
curves <- lapply(bench_methods, function(m) {
  list(tuned = vapply(sizes, function(n) score_of(m, n, "tuned"), 0),
       default = vapply(sizes, function(n) score_of(m, n, "default"), 0))
})
all_scores <- unlist(curves)
all_scores <- all_scores[is.finite(all_scores)]
plot(NA, xlim = range(sizes) * c(0.8, 1.25), ylim = range(all_scores) * c(0.9, 1.6), log = "xy",
     xaxt = "n", xlab = "series length n", ylab = "baseline RMSE / tallest peak (geometric mean)",
     main = "Baseline error: tuned per cell (solid), at the defaults (dashed)", cex.main = 1)
axis(1, at = sizes, labels = size_label(sizes))
for (k in seq_along(bench_methods)) {
  m <- bench_methods[k]
  bold <- if (m == "loexp default") 3.5 else 1.8
  if (any(is.finite(curves[[k]]$tuned)))
    lines(sizes, curves[[k]]$tuned, col = palette[m], lwd = bold, type = "o", pch = 16)
  if (any(is.finite(curves[[k]]$default)))
    lines(sizes, curves[[k]]$default, col = palette[m], lwd = bold, lty = if (m == "loexp default") 1 else 2,
          type = "o", pch = if (m == "loexp default") 16 else 1)
}
legend("top", legend = bench_methods, col = palette[bench_methods], lwd = 2, bty = "n",
       ncol = 5, cex = 0.75)
invisible(dev.off())

pic <- res$pictures
png(file.path(results_dir, "baseline_synthetic.png"), width = 1500, height = 900, res = 110)
par(mfrow = c(2, 2), mar = c(4, 4, 2.5, 1))
for (ex in pic$synthetic) {
  x <- seq_along(ex$y)
  plot(x, ex$y, type = "l", col = "grey60", xlab = "sample", ylab = "y",
       main = ex$label, cex.main = 1)
  lines(x, ex$truth, lwd = 3)
  lines(x, ex$default, col = "#D55E00", lwd = 2)
  lines(x, ex$peer, col = "#0072B2", lwd = 2, lty = 2)
  legend("topright", c("true baseline", "loexp(y, asymmetry = 0.05)", paste(ex$peer_name, "tuned")),
         col = c("black", "#D55E00", "#0072B2"), lwd = c(3, 2, 2), lty = c(1, 1, 2),
         bty = "n", cex = 0.8)
  # The errors against the truth, with the noise s.d. as dotted lines.
  noise <- noise_levels[[cells$noise[ex$cell]]]
  errors <- cbind(ex$default - ex$truth, ex$peer - ex$truth)
  plot(x, errors[, 1L], type = "l", col = "#D55E00", lwd = 2, xlab = "sample",
       ylab = "estimate - true baseline", ylim = range(errors, -noise, noise),
       main = paste(ex$label, "(errors; dotted: noise s.d.)"), cex.main = 1)
  lines(x, errors[, 2L], col = "#0072B2", lwd = 2, lty = 2)
  abline(h = c(-noise, 0, noise), lty = c(3, 1, 3), col = "grey40")
}
invisible(dev.off())

png(file.path(results_dir, "baseline_real.png"), width = 1500, height = 1350, res = 110)
par(mfrow = c(3, 2), mar = c(4, 4, 2.5, 1))
g <- pic$gasoline
plot(g$wavelength, g$y, type = "l", col = "grey40", xlab = "nm", ylab = "absorbance",
     main = sprintf("gasoline row %d (median crossing in 1500-1620 nm)", g$row), cex.main = 1)
lines(g$wavelength, g$fit, col = "#D55E00", lwd = 2)
b <- g$band
plot(g$wavelength[b], g$y[b], type = "l", col = "grey40", xlab = "nm", ylab = "absorbance",
     ylim = range(g$y[b], g$fit[b]), main = "the same row, 1500-1620 nm", cex.main = 1)
lines(g$wavelength[b], g$fit[b], col = "#D55E00", lwd = 2)
for (m in pic$maldi) {
  top <- quantile(m$y, 0.9)
  plot(m$mass, m$y, type = "l", col = "grey40", ylim = c(0, top), xlab = "m/z",
       ylab = "intensity", main = sprintf("fiedler2009subset[[%d]] (lower 90 %% of intensities)", m$i),
       cex.main = 1)
  lines(m$mass, m$fit, col = "#D55E00", lwd = 2)
}
a <- pic$air
plot(a$y, type = "l", col = "grey40", xlab = "month", ylab = "passengers",
     main = "AirPassengers: asymmetry 0.1 and 0.9", cex.main = 1)
lines(a$lower, col = "#0072B2", lwd = 2); lines(a$upper, col = "#D55E00", lwd = 2)
w <- 1:600
plot(w, pic$am$y[w], type = "l", col = "grey50", xlab = "sample", ylab = "y",
     main = "AM carrier: loexp(y, asymmetry = 0.95) and the true amplitude", cex.main = 1)
lines(w, pic$am$amp[w], lwd = 3); lines(w, pic$am$fit[w], col = "#D55E00", lwd = 2)
invisible(dev.off())

# ---------------------------------------------------------------------------
# The report

spectra <- res$spectra
stage <- res$stage_seconds
lines_out <- c(
  "# Baseline benchmark",
  "",
  sprintf("Run finished %s at commit %s (quarnel %s), %s, %d processes%s; written by `bench/baseline/report.R`.",
          res$finished, res$commit, res$quarnel_version, res$r_version, res$cores,
          if (res$quick) ", **quick run** (`--quick`): too few spectra for conclusions" else ""),
  "",
  paste("Synthetic spectra with a known baseline (`bench/baseline/synthetic.R`): 16 cells,",
        "4 baseline shapes (exponential, cubic polynomial, sinusoid of 1 to 3 periods, broad",
        "Gaussian hump) x 2 peak widths (narrow: 20 peaks of s.d. 0.1 to 0.4 % of n; broad:",
        "8 peaks of 0.6 to 1.5 % of n) x 2 noise levels (s.d. 0.01 and 0.05 of the tallest",
        "peak); every spectrum mixes Gaussian, Lorentzian and pseudo-Voigt peaks (each",
        "peak's shape at random), seeded. Score: RMSE of the baseline over the tallest",
        "peak's height; a cell's score is the mean over its spectra, a size's the geometric",
        "mean over the 16 cells. Tuned: the best of 24 settings per cell. Peers written from",
        "their papers (`bench/baseline/peers.R`); settings in `bench/baseline/methods.R`."),
  "",
  sprintf("Spectra per cell: %s. Stage times on this machine: %s.",
          paste(sprintf("%d at n = %s", spectra$replicates, size_label(spectra$n)), collapse = ", "),
          paste(sprintf("%s %.0f s", names(stage), stage), collapse = ", ")),
  "",
  "## Targets",
  "",
  md_table(c("figure", "measured", "target", "met"), targets),
  "",
  "## Scores per n",
  "",
  paste("Score tuned per cell and at the defaults, each with its ratio to the best tuned",
        "peer; the share of fits that settle (loexp: status \"converged\"; peers: their own",
        "stopping rule met; – for ALS and SNIP, which run a fixed number of iterations) over",
        "the grid and at the defaults; median iterations (loexp: reweighted fits after the",
        "bandwidth is chosen; SNIP: its window) and median seconds per fit, grid and",
        "default together, on a loaded machine (the timing target below is the careful one);",
        "fits that failed (an error, such as a Cholesky factor that fails at a very large",
        "lambda, or values that are not finite), which then cannot be a cell's tuned setting."),
  "")
for (n in sizes) {
  lines_out <- c(lines_out, sprintf("### n = %s", size_label(n)), "",
                 md_table(c("method", "tuned", "defaults", "settle (grid)", "settle (default)",
                            "iterations", "s per fit", "failed"), method_rows(n)),
                 "", "By peak width and noise (geometric means over the 4 baseline shapes):", "",
                 md_table(c("cells", "default call", "loexp tuned bandwidth", "best tuned peer",
                            "best peer at defaults"), class_rows(n)), "")
  d <- fits_of("loexp default", n, "default")
  lines_out <- c(lines_out, sprintf(paste("Default call: bandwidth chosen %s (median, range %s–%s);",
                                          "statuses %s."), fmt(median(d$bandwidth)),
                                    fmt(min(d$bandwidth)), fmt(max(d$bandwidth)),
                                    paste(sprintf("%s %d", names(table(d$status)), table(d$status)),
                                          collapse = ", ")), "")
}
lines_out <- c(lines_out,
  paste("Defaults: loexp(y, asymmetry = 0.05) with no bandwidth. The peers' smoothing",
        "scale has no default that holds at every n, so each takes a kernel s.d. of 2 % of",
        "n (lambda = (0.8862 x 0.02 n)^4, about 1e5 at n = 1e3; SNIP half window 1 % of n);",
        "ALS p = 0.01, 10 iterations; arPLS ratio 1e-6, at most 50; airPLS at most 20;",
        "psalsa p = 0.5, k = 2 noise s.d., at most 20; asPLS k = 2, ratio 1e-3, at most 100;",
        "modpoly degree 5, tolerance 1e-3; imodpoly degree 5, tolerance 0.05 (at most 250",
        "fits each); SNIP with the LLS transform, unsmoothed."),
  "",
  paste("Grids (24 settings each): loexp tuned over 24 bandwidths (kernel s.d. 0.4 to 10 %",
        "of n) at asymmetry 0.05; ALS 6 scales x p in {0.002, 0.01, 0.05, 0.2}; arPLS and",
        "airPLS 24 lambdas over the same scales; psalsa 6 scales x k in {1, 2, 4, 8} noise",
        "s.d.; asPLS 24 lambdas over 0.4 to 25 % (its penalty is scaled by |d| / max |d|);",
        "modpoly degrees {2, 3, 4, 5, 6, 8, 10, 12} x tolerance {1e-2, 1e-3, 1e-4};",
        "imodpoly the same degrees x {0.1, 0.05, 0.01}; SNIP 6 half windows (0.2 to 5 % of",
        "n) x LLS or not x smoothed first (running mean over 0.1 % of n either side) or not."),
  "",
  "## Time per fit",
  "",
  paste("The default call against one arPLS fit at the default lambda on one spectrum",
        "(narrow peaks, exponential baseline), in turns on one process with nothing else of",
        "the benchmark running, the order swapped every round:"),
  "",
  md_table(c("n", "method", "rounds", "median s", "min s", "max s", "iterations", "settled",
             "bandwidth or lambda"),
           lapply(split(timing, list(timing$n, timing$method), drop = TRUE), function(d) {
             c(size_label(d$n[1L]), d$method[1L], nrow(d), sprintf("%.3g", median(d$seconds)),
               sprintf("%.3g", min(d$seconds)), sprintf("%.3g", max(d$seconds)),
               fmt(median(d$iterations)), sprintf("%d of %d", sum(d$settled), nrow(d)),
               if (d$method[1L] == "loexp") fmt(median(d$bandwidth)) else
                 sprintf("%.3g", d$lambda[1L]))
           })),
  "",
  "## Real data",
  "",
  paste("Crossing: the share of samples where the curve lies more than 3 noise s.d. above",
        "the data (below, for an upper curve), the noise s.d. from the MAD of the second",
        "differences / sqrt(6) of each series."),
  "",
  md_table(c("data", "settle", "crossing (median)", "crossing (max)", "bandwidth (median)",
             "iterations (median)"), list(
    c("gasoline (pls), 60 rows, by = \"row\", 1500-1620 nm", sprintf("%d of %d", sum(gas$status == "converged"), nrow(gas)),
      pct(median(gas$band_above)), pct(max(gas$band_above)), fmt(median(gas$bandwidth)),
      fmt(median(gas$iterations))),
    c("gasoline, all wavelengths", "", pct(median(gas$all_above)), pct(max(gas$all_above)), "", ""),
    c("fiedler2009subset (MALDIquant), 16 spectra", sprintf("%d of %d", sum(maldi$status == "converged"), nrow(maldi)),
      pct(median(maldi$above)), pct(max(maldi$above)), fmt(median(maldi$bandwidth)),
      fmt(median(maldi$iterations))),
    c("fiedler2009subset: SNIP at its defaults", "", pct(median(maldi$snip_above)),
      pct(max(maldi$snip_above)), "", ""),
    c("fiedler2009subset: arPLS at its defaults", "", pct(median(maldi$arpls_above)),
      pct(max(maldi$arpls_above)), "", ""))),
  "",
  "Time series, `loexp(y, asymmetry = a)`:",
  "",
  md_table(c("series", "asymmetry", "n", "status", "bandwidth", "iterations", "crossing"),
           lapply(seq_len(nrow(ts)), function(i) {
             d <- ts[i, ]
             c(d$series, d$asymmetry, d$n, d$status, fmt(d$bandwidth), d$iterations, pct(d$crossing))
           })),
  "",
  sprintf(paste("AM carrier (8 carriers, 2000 samples, period 25): `loexp(y, asymmetry = 0.95)`",
                "error %s (per carrier %s; statuses %s); the smoothed rolling maximum tuned",
                "on 24 settings: %s at %s."), fmt(am_default),
          paste(fmt(am$error[am$method != "smoothed rolling max"]), collapse = ", "),
          paste(unique(am$status[am$method != "smoothed rolling max"]), collapse = ", "),
          fmt(am_best$error), am_best$setting),
  "",
  "![Baseline error against n](baseline.png)",
  "",
  "![Synthetic fits](baseline_synthetic.png)",
  "",
  "![Real data](baseline_real.png)")
writeLines(lines_out, file.path(results_dir, "baseline.md"))
cat(md_table(c("figure", "measured", "target", "met"), targets), sep = "\n")
