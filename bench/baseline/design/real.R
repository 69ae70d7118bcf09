# The prototype's default call (scan criterion, biweight c = 3 on the peak
# side, noise s.d. from the second differences, tolerance 0.01 noise s.d.)
# on real data: gasoline NIR rows, the 16 MALDI-TOF spectra of MALDIquant's
# fiedler2009subset, and four R time series as lower and upper curves.
# Settling, iterations, bandwidths and crossings (share of samples where a
# lower curve lies more than 3 noise s.d. above the data), beside the
# current loexp() at the README's gasoline call; pictures in build/design.
source("bench/baseline/common.R"); source("bench/baseline/design/proto.R")
source("bench/baseline/design/select.R")
suppressPackageStartupMessages({ library(pls); library(MALDIquant) })
opts <- list(degree = 2L, constant = 3, rule = "biweight", scale = "diff")
default_fit <- function(y, side) do.call(select_scan, c(list(as.double(y), side), opts))
crossing <- function(y, f, idx = seq_along(y)) {
  s <- noise_sd_diff(y)
  mean(f[idx] > y[idx] + 3 * s)
}
data(gasoline)
nir <- unclass(gasoline$NIR)
wl <- as.numeric(sub(" nm", "", colnames(nir)))
band <- which(wl >= 1500 & wl <= 1620)
gas <- mclapply(seq_len(nrow(nir)), function(i) {
  y <- nir[i, ]
  f <- default_fit(y, "lower")
  data.frame(row = i, bandwidth = f$bandwidth, settled = f$fit$converged,
             iterations = f$fit$iterations, scan_iterations = f$iterations,
             cross_band = crossing(y, f$fit$fitted, band), cross_all = crossing(y, f$fit$fitted))
}, mc.cores = 6L)
gas <- do.call(rbind, gas)
# The current loexp at the README's call, for comparison.
old <- suppressWarnings(quarnel::loexp(nir, bandwidth = 40, degree = 2, asymmetry = 0.05,
                                       by = "row"))
old_fit <- old$fitted
gas$old_cross_band <- vapply(seq_len(nrow(nir)), function(i) crossing(nir[i, ], old_fit[i, ], band), 0)
gas$old_cross_all <- vapply(seq_len(nrow(nir)), function(i) crossing(nir[i, ], old_fit[i, ]), 0)
gas$old_settled <- old$status == "converged"

data(fiedler2009subset)
maldi <- mclapply(seq_along(fiedler2009subset), function(i) {
  y <- intensity(fiedler2009subset[[i]])
  t0 <- proc.time()[["elapsed"]]
  f <- default_fit(y, "lower")
  data.frame(spectrum = i, bandwidth = f$bandwidth, settled = f$fit$converged,
             iterations = f$fit$iterations, scan_iterations = f$iterations,
             cross_all = crossing(y, f$fit$fitted),
             above_data = mean(f$fit$fitted > y), seconds = proc.time()[["elapsed"]] - t0)
}, mc.cores = 6L)
maldi <- do.call(rbind, maldi)

series <- list(AirPassengers = AirPassengers, co2 = co2, nottem = nottem, Nile = Nile)
ts_rows <- do.call(rbind, lapply(names(series), function(nm) do.call(rbind, lapply(c("lower", "upper"),
  function(side) {
    y <- as.double(series[[nm]])
    f <- default_fit(y, side)
    sgn <- if (side == "lower") 1 else -1
    data.frame(series = nm, side = side, n = length(y), bandwidth = f$bandwidth,
               settled = f$fit$converged, iterations = f$fit$iterations,
               scan_iterations = f$iterations,
               cross = crossing(sgn * y, sgn * f$fit$fitted))
  }))))
saveRDS(list(gasoline = gas, maldi = maldi, ts = ts_rows), "build/design/real.rds")
cat("gasoline:\n"); print(summary(gas))
cat("MALDI:\n"); print(maldi, digits = 3)
print(ts_rows, digits = 3)

# Pictures: the gasoline row of median crossing in the band (new and old
# curves), a MALDI spectrum (whole, and the low-intensity part), and
# AirPassengers with both curves.
dir.create("build/design", showWarnings = FALSE)
i <- order(gas$old_cross_band)[ceiling(nrow(gas) / 2)]
f <- default_fit(nir[i, ], "lower")
png("build/design/gasoline.png", 1000, 700)
par(mfrow = c(2, 1), mar = c(4, 4, 2, 1))
plot(wl, nir[i, ], type = "l", main = sprintf("gasoline row %d: new default (red, h = %g) and README call (blue)", i, f$bandwidth),
     xlab = "nm", ylab = "absorbance")
lines(wl, f$fit$fitted, col = "red", lwd = 2); lines(wl, old_fit[i, ], col = "blue", lty = 2)
plot(wl[band], nir[i, band], type = "l", main = "1500-1620 nm", xlab = "nm", ylab = "absorbance",
     ylim = range(nir[i, band], f$fit$fitted[band], old_fit[i, band]))
lines(wl[band], f$fit$fitted[band], col = "red", lwd = 2); lines(wl[band], old_fit[i, band], col = "blue", lty = 2)
dev.off()
y <- intensity(fiedler2009subset[[1]]); m <- mass(fiedler2009subset[[1]])
f <- default_fit(y, "lower")
png("build/design/maldi.png", 1000, 900)
par(mfrow = c(3, 1), mar = c(4, 4, 2, 1))
plot(m, y, type = "l", main = sprintf("fiedler2009subset[[1]], baseline h = %g", f$bandwidth), xlab = "m/z", ylab = "intensity")
lines(m, f$fit$fitted, col = "red", lwd = 2)
plot(m, y, type = "l", ylim = c(0, quantile(y, 0.9)), main = "lower part", xlab = "m/z", ylab = "intensity")
lines(m, f$fit$fitted, col = "red", lwd = 2)
z <- m > 3000 & m < 4000
plot(m[z], y[z], type = "l", ylim = c(0, quantile(y[z], 0.8)), main = "m/z 3000-4000", xlab = "m/z", ylab = "intensity")
lines(m[z], f$fit$fitted[z], col = "red", lwd = 2)
dev.off()
y <- as.double(AirPassengers)
lo <- default_fit(y, "lower"); up <- default_fit(y, "upper")
png("build/design/airpassengers.png", 900, 500)
plot(y, type = "l", main = sprintf("AirPassengers: lower h = %g, upper h = %g", lo$bandwidth, up$bandwidth))
lines(lo$fit$fitted, col = "blue", lwd = 2); lines(up$fit$fitted, col = "red", lwd = 2)
dev.off()
