# The reweighting variants of proto.R over bandwidths on the benchmark's
# synthetic spectra, and the peers (ALS, arPLS, airPLS, psalsa) tuned on
# grids of 24 settings on the same spectra.
#
# Usage: Rscript bench/baseline/design/grid.R <out.rds> <sizes> <spectra per cell>
source("bench/baseline/common.R")
source("bench/baseline/design/proto.R")

args <- commandArgs(trailingOnly = TRUE)
out_file <- args[1L]
sizes <- as.numeric(strsplit(args[2L], ",")[[1L]])
spectra <- as.integer(args[3L])

# Twelve kernel widths from 0.4 to 10 % of n, as in common.R's grid.
design_widths <- exp(seq(log(0.004), log(0.1), length.out = 12L))
variants <- expand.grid(scale = c("diff", "resid"), rule = c("biweight", "logistic"),
                        constant = c(2, 3, 4.685), degree = c(1L, 2L),
                        stringsAsFactors = FALSE)
# The logistic's constant is the offset in noise s.d. (arPLS: about 2).
variants$constant[variants$rule == "logistic"] <-
  c(1, 2, 3)[match(variants$constant[variants$rule == "logistic"], c(2, 3, 4.685))]

# psalsa (Oller-Moreno, Pardo, Jimenez-Soto, Samitier and Marco, 2014): the
# Whittaker smoother with weight p exp(-d / k) above the baseline (d > 0)
# and 1 - p below; k sets the height of a peak, here in noise s.d.
psalsa_baseline <- function(y, lambda, k, p = 0.5, iterations = 20L) {
  solve_weighted <- whittaker_solver(length(y), lambda)
  weights <- rep(1, length(y))
  for (iteration in seq_len(iterations)) {
    z <- solve_weighted(weights, y)
    d <- y - z
    new_weights <- ifelse(d > 0, p * exp(-d / k), 1 - p)
    if (max(abs(new_weights - weights)) < 1e-6) break
    weights <- new_weights
  }
  z
}

run_one <- function(n, cell, replicate) {
  sp <- make_spectrum(n, cell, replicate)
  rows <- list()
  add <- function(...) rows[[length(rows) + 1L]] <<- data.frame(n = n, cell = cell,
                                                               replicate = replicate, ...,
                                                               stringsAsFactors = FALSE)
  for (v in seq_len(nrow(variants))) {
    for (width in design_widths) {
      h <- loexp_bandwidth(width, n)
      t0 <- proc.time()[["elapsed"]]
      fit <- fit_curve(sp$y, h, "lower", variants$degree[v], variants$constant[v],
                       variants$rule[v], variants$scale[v])
      add(method = "proto", variant = v, scale = variants$scale[v], rule = variants$rule[v],
          constant = variants$constant[v], degree = variants$degree[v], width = width,
          bandwidth = h, score = baseline_score(fit$fitted, sp),
          iterations = fit$iterations, converged = fit$converged,
          seconds = proc.time()[["elapsed"]] - t0)
    }
  }
  sigma <- noise_sd_diff(sp$y)
  peer_grid <- list(
    ALS = expand.grid(width = grid_widths, q = als_asymmetries),
    arPLS = data.frame(width = fine_widths, q = NA),
    airPLS = data.frame(width = fine_widths, q = NA),
    psalsa = expand.grid(width = grid_widths, q = c(1, 2, 4, 8)))
  for (m in names(peer_grid)) {
    g <- peer_grid[[m]]
    for (i in seq_len(nrow(g))) {
      lambda <- whittaker_lambda(g$width[i], n)
      t0 <- proc.time()[["elapsed"]]
      z <- tryCatch(switch(m,
        ALS = als_baseline(sp$y, lambda, g$q[i]),
        arPLS = arpls_baseline(sp$y, lambda),
        airPLS = airpls_baseline(sp$y, lambda),
        psalsa = psalsa_baseline(sp$y, lambda, g$q[i] * sigma)), error = function(e) NULL)
      add(method = m, variant = i, scale = "", rule = "", constant = g$q[i], degree = NA,
          width = g$width[i], bandwidth = NA,
          score = if (is.null(z)) NA else baseline_score(z, sp), iterations = NA,
          converged = NA, seconds = proc.time()[["elapsed"]] - t0)
    }
  }
  do.call(rbind, rows)
}

jobs <- expand.grid(n = sizes, cell = seq_len(16L), replicate = seq_len(spectra))
res <- mclapply(seq_len(nrow(jobs)), function(j) run_one(jobs$n[j], jobs$cell[j],
                                                         jobs$replicate[j]),
                mc.cores = 6L, mc.preschedule = FALSE)
bad <- !vapply(res, is.data.frame, TRUE)
if (any(bad)) stop(format(res[[which(bad)[1L]]]))
saveRDS(do.call(rbind, res), out_file)
