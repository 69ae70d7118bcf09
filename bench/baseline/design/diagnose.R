# Along the bandwidth grid, the followed side's residuals against the noise
# estimate, beside the score: for a discrepancy-type bandwidth criterion.
source("bench/baseline/common.R"); source("bench/baseline/design/proto.R")
source("bench/baseline/design/select.R")
design_widths <- exp(seq(log(0.004), log(0.1), length.out = 12L))
jobs <- expand.grid(cell = 1:16, n = c(1e3, 1e4), replicate = 1:2)
res <- mclapply(seq_len(nrow(jobs)), function(j) {
  sp <- make_spectrum(jobs$n[j], jobs$cell[j], jobs$replicate[j])
  s <- noise_sd_diff(sp$y)
  pw <- select_peak(sp$y, "lower", kappa = 8, constant = 3, scale = "diff")$widths
  # Running mean over a centred window of m samples (ends: shorter windows).
  run_mean <- function(x, m) {
    m <- max(1L, as.integer(m)); cs <- c(0, cumsum(x)); n <- length(x)
    lo <- pmax(1L, seq_len(n) - m %/% 2L); hi <- pmin(n, lo + m - 1L); lo <- pmax(1L, hi - m + 1L)
    (cs[hi + 1L] - cs[lo]) / (hi - lo + 1L)
  }
  do.call(rbind, lapply(design_widths, function(width) {
    h <- loexp_bandwidth(width, jobs$n[j])
    f <- fit_curve(sp$y, h, "lower", 2L, 3, "biweight", "diff")
    r <- sp$y - f$fitted
    below <- r <= 0
    data.frame(jobs[j, ], width, h, score = baseline_score(f$fitted, sp),
               rms_follow = sqrt(mean(r[below]^2)) / s,
               q01 = -quantile(r, 0.01, names = FALSE) / s,
               share_below = mean(below), rejected = mean(f$weights < 0.5),
               peak_width = pw[length(pw)],
               share_min_2h = min(run_mean(as.numeric(below), 2 * h)),
               share_min_4h = min(run_mean(as.numeric(below), 4 * h)),
               deep_2h = max(-run_mean(pmin(r, 0), 2 * h) / run_mean(as.numeric(below), 2 * h)) /
                 (s * sqrt(2 / pi)),
               bridge_h = max(-run_mean(pmin(r, 0), h)) / (s / sqrt(2 * pi)),
               bridge_2h = max(-run_mean(pmin(r, 0), 2 * h)) / (s / sqrt(2 * pi)),
               long_runs = { rr <- rle(f$weights < 0.5); lens <- rr$lengths[rr$values];
                             sum(lens[lens > 8 * pw[length(pw)]]) / length(r) },
               sigma_ratio = s / noise_levels[[benchmark_cells()$noise[jobs$cell[j]]]])
  }))
}, mc.cores = 6L)
d <- do.call(rbind, res)
saveRDS(d, "build/design/diagnose.rds")
