# The loexp grid's fits (asymmetry 0.05, the 24 bandwidths of "loexp tuned
# bandwidth") redone in R fit by fit, as unsettled.R does, with the
# compiled rule and with damped weights: from fit `from` on, the weights of
# the next fit are the mean of the previous fit's weights and the new
# residuals' factors. A damped fixed point is a fixed point of the compiled
# rule (w = (w + T(w)) / 2 gives w = T(w)), and a fit that settles before
# `from` is the same fit. Reports per n: the share that settles within 100
# fits, the fits, and the score of the final curve against the compiled
# rule's.
#
# Usage: R_LIBS=build/rlib Rscript bench/baseline/design/damping.R \
#          [--spectra=1e3:4] [--cores=3] [--from=20] [--factor=0.5]
suppressPackageStartupMessages({
  library(quarnel)
  library(parallel)
})
here <- "bench/baseline"
for (f in c("common.R", "synthetic.R")) source(file.path(here, f))
args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(sprintf("^--%s=", name), args, value = TRUE)
  if (length(hit) == 0L) default else sub(sprintf("^--%s=", name), "", hit[1L])
}
cores <- as.integer(option("cores", "3"))
from <- as.integer(option("from", "20"))
keep <- as.numeric(option("factor", "0.5"))  # share of the previous weights kept
spectra <- do.call(rbind, lapply(strsplit(strsplit(option("spectra", "1e3:4"), ",")[[1L]], ":"),
                                 function(p) data.frame(n = as.numeric(p[1L]),
                                                        replicates = as.integer(p[2L]))))
max_iter <- 100L

peak_factor <- function(e, cutoff) {
  u <- e / cutoff
  t <- 1 - u * u
  ifelse(e > 0, ifelse(u < 1, t * t, 0), 1)
}

# from = Inf: the compiled rule.
iterate <- function(y, h, s, from) {
  w <- rep(1, length(y))
  f_prev <- NULL
  for (k in seq_len(max_iter)) {
    f <- suppressWarnings(loexp(y, bandwidth = h, asymmetry = 0.05, weights = w,
                                max_iter = 1L))$fitted
    if (k >= 2L && max(abs(f - f_prev)) / s <= 0.01) return(list(f = f, fits = k, settled = TRUE))
    t <- peak_factor(y - f, 3 * s)
    w <- if (k >= from) keep * w + (1 - keep) * t else t
    f_prev <- f
  }
  list(f = f, fits = max_iter, settled = FALSE)
}

cells <- spectrum_cells()
jobs <- do.call(rbind, lapply(seq_len(nrow(spectra)), function(r) {
  expand.grid(n = spectra$n[r], cell = seq_len(nrow(cells)),
              replicate = seq_len(spectra$replicates[r]))
}))
rows <- mclapply(seq_len(nrow(jobs)), function(j) {
  n <- jobs$n[j]
  sp <- make_mixed_spectrum(n, jobs$cell[j], jobs$replicate[j])
  do.call(rbind, lapply(fine_widths, function(width) {
    h <- loexp_bandwidth(width, n)
    fit <- suppressWarnings(loexp(sp$y, bandwidth = h, asymmetry = 0.05))
    d <- iterate(sp$y, h, fit$noise, from)
    data.frame(n = n, cell = jobs$cell[j], replicate = jobs$replicate[j], width = width,
               settled = fit$status == "converged", fits = fit$iterations,
               score = baseline_score(fit$fitted, sp),
               settled_damped = d$settled, fits_damped = d$fits,
               score_damped = baseline_score(d$f, sp),
               same = identical(d$f, as.vector(fit$fitted)))
  }))
}, mc.cores = cores, mc.preschedule = FALSE)
d <- do.call(rbind, rows)
saveRDS(d, sprintf("build/damping_from%d_keep%g.rds", from, keep))
gm <- function(x) exp(mean(log(x)))
for (n in unique(d$n)) {
  e <- d[d$n == n, ]
  cell_score <- function(col) {
    m <- aggregate(e[[col]], list(cell = e$cell, width = e$width), mean)
    gm(aggregate(x ~ cell, m, min)$x)
  }
  cat(sprintf(paste("n = %g (%d fits), from %d, keep %g: unsettled %.1f %% -> %.1f %%;",
                    "median fits %g -> %g; same curve %d; tuned score %.5g -> %.5g;",
                    "unsettled fits' mean score %.4g -> %.4g\n"),
              n, nrow(e), from, keep, 100 * mean(!e$settled), 100 * mean(!e$settled_damped),
              median(e$fits), median(e$fits_damped), sum(e$same), cell_score("score"),
              cell_score("score_damped"), mean(e$score[!e$settled]),
              mean(e$score_damped[!e$settled])))
}
