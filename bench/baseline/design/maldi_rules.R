# MALDI: the peak-side rule and constant against settling, iterations and
# crossings of the default (scan) call, noise s.d. from second differences.
source("bench/baseline/common.R"); source("bench/baseline/design/proto.R")
source("bench/baseline/design/select.R")
suppressPackageStartupMessages(library(MALDIquant))
data(fiedler2009subset)
rules <- rbind(data.frame(rule = c("biweight", "biweight", "biweight", "logistic", "logistic"),
                          constant = c(3, 4.685, 6, 2, 3), tol = 0.01),
               data.frame(rule = c("biweight", "logistic"), constant = c(3, 2), tol = 0.1))
jobs <- expand.grid(spectrum = seq_along(fiedler2009subset), r = seq_len(nrow(rules)))
res <- mclapply(seq_len(nrow(jobs)), function(j) {
  y <- intensity(fiedler2009subset[[jobs$spectrum[j]]])
  ru <- rules[jobs$r[j], ]
  t0 <- proc.time()[["elapsed"]]
  f <- select_scan(y, "lower", degree = 2L, constant = ru$constant, rule = ru$rule, scale = "diff",
                   tol = ru$tol)
  data.frame(spectrum = jobs$spectrum[j], rule = ru$rule, constant = ru$constant, tol = ru$tol,
             bandwidth = f$bandwidth, settled = f$fit$converged, iterations = f$fit$iterations,
             scan_iterations = f$iterations, fits = f$fits,
             cross = mean(f$fit$fitted > y + 3 * noise_sd_diff(y)),
             above = mean(f$fit$fitted > y), seconds = proc.time()[["elapsed"]] - t0)
}, mc.cores = 6L, mc.preschedule = FALSE)
d <- do.call(rbind, res)
saveRDS(d, "build/design/maldi_rules.rds")
print(aggregate(cbind(settled) ~ rule + constant + tol, d, sum))
print(aggregate(cbind(bandwidth, iterations, scan_iterations, fits, cross, above, seconds) ~ rule + constant + tol, d, median), digits = 3)
