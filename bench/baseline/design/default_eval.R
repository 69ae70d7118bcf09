# The compiled default call, loexp(y, asymmetry = 0.05) with no bandwidth,
# on the design study's synthetic spectra (16 cells x 2 spectra, n = 1e3 and
# 1e4): score, settling, fits; and at n = 1e5 its time against one arPLS fit
# at the default width, in turns on one process.
# Usage: R_LIBS=build/rlib Rscript bench/baseline/design/default_eval.R
source("bench/baseline/common.R")
suppressPackageStartupMessages({ library(quarnel); library(Matrix); library(parallel) })
jobs <- expand.grid(cell = 1:16, n = c(1e3, 1e4), replicate = 1:2)
res <- mclapply(seq_len(nrow(jobs)), function(j) {
  sp <- make_spectrum(jobs$n[j], jobs$cell[j], jobs$replicate[j])
  f <- loexp(sp$y, asymmetry = 0.05)
  data.frame(jobs[j, ], score = baseline_score(f$fitted, sp), settled = f$converged,
             iterations = f$iterations, fits = f$fits, bandwidth = f$bandwidth)
}, mc.cores = 4L)
d <- do.call(rbind, res)
gm <- function(x) exp(mean(log(x)))
cell <- aggregate(score ~ n + cell, d, mean)
print(aggregate(score ~ n, cell, gm), digits = 4)
print(aggregate(cbind(settled, iterations, fits) ~ n, d, mean), digits = 3)
timing <- do.call(rbind, lapply(c(1L, 6L), function(cell) {
  sp <- make_spectrum(1e5, cell, 1L)
  t1 <- system.time(f <- loexp(sp$y, asymmetry = 0.05))[["elapsed"]]
  t2 <- system.time(z <- arpls_baseline(sp$y, whittaker_lambda(default_width, 1e5)))[["elapsed"]]
  data.frame(cell, default_seconds = t1, arpls_seconds = t2, bandwidth = f$bandwidth,
             fits = f$fits, settled = f$converged, score = baseline_score(f$fitted, sp),
             arpls_score = baseline_score(z, sp))
}))
print(timing, digits = 3)
