# Would a step down from the chosen bandwidth mend the cells where the
# default call detaches (broad peaks on sinusoidal and humped baselines)?
# Tried here from outside the compiled scan: at the default's bandwidth,
# the share of samples whose weight is below 1/2; while it is above a
# threshold, the bandwidth shrinks by 1.34 (each fit from unit weights, not
# from the previous bandwidth's weights as the scan's are). Scores at
# n = 1e3 (10 spectra per cell, ratio to psalsa tuned, 0.0196), and the
# same share on gasoline and fiedler2009subset at their default fits, which
# any such threshold must leave alone.
#
# Usage: R_LIBS=build/rlib Rscript bench/baseline/design/scan_down.R
suppressPackageStartupMessages({
  library(quarnel)
  library(parallel)
  library(pls)
  library(MALDIquant)
})
for (f in c("common.R", "synthetic.R")) source(file.path("bench/baseline", f))
thresholds <- c(0.5, 0.6, 0.7)
rejected <- function(fit) mean(fit$weights < 0.5)
jobs <- expand.grid(cell = 1:16, replicate = 1:10)
rows <- mclapply(seq_len(nrow(jobs)), function(j) {
  sp <- make_mixed_spectrum(1000, jobs$cell[j], jobs$replicate[j])
  d <- suppressWarnings(loexp(sp$y, asymmetry = 0.05))
  stepped <- sapply(thresholds, function(limit) {
    h <- d$bandwidth
    f <- d
    while (rejected(f) > limit && h > 2) {
      h <- max(2, round(h / 1.34))
      f <- suppressWarnings(loexp(sp$y, bandwidth = h, asymmetry = 0.05))
    }
    baseline_score(f$fitted, sp)
  })
  data.frame(cell = jobs$cell[j], share = rejected(d), default = baseline_score(d$fitted, sp),
             t(setNames(stepped, sprintf("below_%g", thresholds))))
}, mc.cores = 3)
d <- do.call(rbind, rows)
gm <- function(x) exp(mean(log(x)))
cell_means <- aggregate(. ~ cell, d[, -2], mean)
cat("n = 1e3, ratio to the best tuned peer:\n")
print(round(sapply(cell_means[, -1], gm) / 0.0196, 3))
cat("share below 1/2 at the default, synthetic (per cell median):\n")
print(round(aggregate(share ~ cell, d, median)$share, 2))
data(gasoline)
g <- suppressWarnings(loexp(unclass(gasoline$NIR), asymmetry = 0.05, by = "row"))
cat("gasoline rows:", round(summary(rowMeans(g$weights < 0.5)), 3), "\n")
data(fiedler2009subset)
m <- sapply(fiedler2009subset, function(s) rejected(suppressWarnings(loexp(intensity(s), asymmetry = 0.05))))
cat("fiedler2009subset:", round(summary(m), 3), "\n")
