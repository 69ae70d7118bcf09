# MALDI: the global noise s.d. against the local one (noise_sd_local), for
# settling, iterations and crossings of the default (scan) call.
source("bench/baseline/common.R"); source("bench/baseline/design/proto.R")
source("bench/baseline/design/select.R")
suppressPackageStartupMessages(library(MALDIquant))
data(fiedler2009subset)
res <- mclapply(seq_along(fiedler2009subset), function(i) {
  y <- intensity(fiedler2009subset[[i]])
  do.call(rbind, lapply(c("diff", "resid", "max"), function(sc) {
    t0 <- proc.time()[["elapsed"]]
    f <- select_scan(y, "lower", degree = 2L, constant = 3, scale = sc)
    s_local <- noise_sd_local(y, f$bandwidth)
    data.frame(spectrum = i, scale = sc, bandwidth = f$bandwidth, settled = f$fit$converged,
               iterations = f$fit$iterations, scan_iterations = f$iterations,
               cross_global = mean(f$fit$fitted > y + 3 * noise_sd_diff(y)),
               cross_local = mean(f$fit$fitted > y + 3 * s_local),
               below_local = mean(f$fit$fitted < y - 3 * s_local),
               seconds = proc.time()[["elapsed"]] - t0)
  }))
}, mc.cores = 6L)
d <- do.call(rbind, res)
saveRDS(d, "build/design/maldi_scale.rds")
print(aggregate(cbind(bandwidth, settled, iterations, scan_iterations, cross_global, cross_local,
                      below_local, seconds) ~ scale, d, median), digits = 3)
print(aggregate(cbind(settled) ~ scale, d, sum))
y <- intensity(fiedler2009subset[[1]]); m <- mass(fiedler2009subset[[1]])
f <- select_scan(y, "lower", degree = 2L, constant = 3, scale = "max")
png("build/design/maldi_local.png", 1000, 600)
par(mfrow = c(2, 1), mar = c(4, 4, 2, 1))
plot(m, y, type = "l", ylim = c(0, quantile(y, 0.9)), main = sprintf("fiedler2009subset[[1]], noise s.d. max(diff, resid), h = %g", f$bandwidth), xlab = "m/z", ylab = "intensity")
lines(m, f$fit$fitted, col = "red", lwd = 2)
z <- m > 3000 & m < 4000
plot(m[z], y[z], type = "l", ylim = c(0, quantile(y[z], 0.8)), main = "m/z 3000-4000", xlab = "m/z", ylab = "intensity")
lines(m[z], f$fit$fitted[z], col = "red", lwd = 2)
dev.off()
