# Iterations to settle and scores for three ways to start the reweighting,
# at three bandwidths, on one spectrum per cell at n = 1e3 and 1e4.
source("bench/baseline/common.R"); source("bench/baseline/design/proto.R")
jobs <- expand.grid(cell = 1:16, n = c(1e3, 1e4), replicate = 1:2)
res <- mclapply(seq_len(nrow(jobs)), function(j) {
  sp <- make_spectrum(jobs$n[j], jobs$cell[j], jobs$replicate[j])
  out <- list()
  for (width in c(0.01, 0.0276, 0.06)) for (start in c("unit", "asym", "drop"))
    for (tol in c(1e-2, 1e-3)) for (damping in c(1)) {
      h <- loexp_bandwidth(width, jobs$n[j])
      f <- fit_curve(sp$y, h, "lower", 2L, 3, "biweight", "diff", start = start, tol = tol,
                     max_iter = 100L, damping = damping)
      out[[length(out) + 1L]] <- data.frame(jobs[j, ], width, start, tol, damping,
                                            it = f$iterations, conv = f$converged,
                                            score = baseline_score(f$fitted, sp))
    }
  do.call(rbind, out)
}, mc.cores = 6L)
d <- do.call(rbind, res)
saveRDS(d, "build/design/start.rds")
print(aggregate(cbind(it, conv, score) ~ start + tol + n, d,
                function(x) c(mean = mean(x), q90 = unname(quantile(x, 0.9)), max = max(x))))
