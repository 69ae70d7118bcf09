# The peers at their defaults (common.R: kernel width 2 % of n; ALS p =
# 0.01; psalsa k = 2 noise s.d., p = 0.5) on the spectra of grid.R, and at
# n = 1e5 the prototype's default call timed against one arPLS fit, in
# turns, on one process.
source("bench/baseline/common.R"); source("bench/baseline/design/proto.R")
source("bench/baseline/design/select.R")
source_lines <- readLines("bench/baseline/design/grid.R")
eval(parse(text = source_lines[grep("^psalsa_baseline", source_lines):
                                 (grep("^run_one", source_lines) - 1L)]))
jobs <- expand.grid(cell = 1:16, n = c(1e3, 1e4), replicate = 1:2)
res <- mclapply(seq_len(nrow(jobs)), function(j) {
  sp <- make_spectrum(jobs$n[j], jobs$cell[j], jobs$replicate[j])
  lambda <- whittaker_lambda(default_width, jobs$n[j])
  s <- noise_sd_diff(sp$y)
  data.frame(jobs[j, ], method = c("ALS", "arPLS", "airPLS", "psalsa"),
             score = c(baseline_score(als_baseline(sp$y, lambda, 0.01), sp),
                       baseline_score(arpls_baseline(sp$y, lambda), sp),
                       baseline_score(airpls_baseline(sp$y, lambda), sp),
                       baseline_score(psalsa_baseline(sp$y, lambda, 2 * s), sp)))
}, mc.cores = 6L)
d <- do.call(rbind, res)
gm <- function(x) exp(mean(log(x)))
print(aggregate(score ~ method + n, aggregate(score ~ method + n + cell, d, mean), gm), digits = 3)
timing <- do.call(rbind, lapply(c(1L, 6L), function(cell) {
  sp <- make_spectrum(1e5, cell, 1L)
  t1 <- system.time(f <- select_scan(sp$y, "lower", degree = 2L, constant = 3, scale = "diff"))[["elapsed"]]
  t2 <- system.time(z <- arpls_baseline(sp$y, whittaker_lambda(default_width, 1e5)))[["elapsed"]]
  t3 <- system.time(g <- fit_curve(sp$y, f$bandwidth, "lower", 2L, 3, "biweight", "diff"))[["elapsed"]]
  t4 <- system.time(q <- select_scan(sp$y, "lower", degree = 2L, constant = 3, scale = "diff",
                                     scan_iter = 4L))[["elapsed"]]
  data.frame(cell, default_seconds = t1, arpls_seconds = t2, one_fit_seconds = t3,
             bandwidth = f$bandwidth, fits = f$fits, scan_iterations = f$iterations,
             settled = f$fit$converged, default_score = baseline_score(f$fit$fitted, sp),
             arpls_default_score = baseline_score(z, sp), cheap_seconds = t4,
             cheap_bandwidth = q$bandwidth, cheap_iterations = q$iterations,
             cheap_settled = q$fit$converged, cheap_score = baseline_score(q$fit$fitted, sp))
}))
print(timing, digits = 3)
saveRDS(list(defaults = d, timing = timing), "build/design/defaults_timing.rds")
