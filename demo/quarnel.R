## quarnel demo: the baseline and the upper envelope of a synthetic spectrum.
##
##   Rscript demo/quarnel.R [OUTPUT_DIRECTORY]       (default: demo-output)
##   demo("quarnel", package = "quarnel")            (writes to demo-output)
##
## Writes OUTPUT_DIRECTORY/quarnel-smoothing.png and prints what it did.

library(quarnel)

arguments <- commandArgs(trailingOnly = TRUE)
output_dir <- if (length(arguments) >= 1L && nzchar(arguments[1L])) arguments[1L] else "demo-output"
dir.create(output_dir, showWarnings = FALSE, recursive = TRUE)

## ---- A synthetic spectrum ----------------------------------------------
## Six peaks, Gaussian and Lorentzian, on a slowly curving baseline, plus
## normal noise.
set.seed(20240611)
n <- 2000
j <- seq_len(n)
t <- (j - 1) / (n - 1)
true_baseline <- 1.5 + 1.2 * t - 0.9 * t^2 + 0.4 * sin(2 * pi * 0.8 * t)
gaussian <- function(centre, sd, height) height * exp(-0.5 * ((j - centre) / sd)^2)
lorentzian <- function(centre, hwhm, height) height / (1 + ((j - centre) / hwhm)^2)
peaks <- gaussian(250, 12, 4) + gaussian(520, 20, 2.5) + lorentzian(800, 8, 5) +
  gaussian(1150, 15, 3) + lorentzian(1400, 10, 2) + gaussian(1700, 25, 3.5)
noise_sd <- 0.08
y <- true_baseline + peaks + rnorm(n, sd = noise_sd)

## ---- Lower and upper envelopes ------------------------------------------
## The baseline: a local quadratic with a kernel wider than the widest peak
## (standard deviation 25 samples), weighted towards the lower part of the
## data. The biweight gives the peaks weight 0.
lower_settings <- list(bandwidth = 80, degree = 2, asymmetry = 0.1)
## The upper envelope follows the peaks, so its kernel is narrow. A local
## line, because a local quadratic loses precision when the series is
## hundreds of bandwidths long (see ?loexp), and a large robust constant, so
## that the tops of the peaks are not cut off as outliers.
upper_settings <- list(bandwidth = 5, degree = 1, asymmetry = 0.9, robust_constant = 30)

started <- proc.time()[["elapsed"]]
lower <- do.call(loexp, c(list(y), lower_settings))
upper <- do.call(loexp, c(list(y), upper_settings))
elapsed <- proc.time()[["elapsed"]] - started

baseline_rms <- sqrt(mean((fitted(lower) - true_baseline)^2))

## ---- The picture ---------------------------------------------------------
picture <- file.path(output_dir, "quarnel-smoothing.png")
if (capabilities("cairo")) {
  png(picture, width = 2000, height = 1250, res = 200, type = "cairo")
} else {
  png(picture, width = 2000, height = 1250, res = 200)
}
colours <- c(data = "grey60", lower = "#0072B2", upper = "#D55E00", truth = "black")
layout(matrix(1:2, ncol = 1), heights = c(3, 1.3))
par(mar = c(0.5, 5, 3, 1), mgp = c(2.4, 0.8, 0), las = 1, cex.axis = 0.9)
plot(j, y, pch = 16, cex = 0.35, col = colours[["data"]], xaxt = "n", xlab = "",
     ylab = "", main = "Baseline and upper envelope with loexp()",
     ylim = range(y, fitted(upper)) + c(-0.1, 0.4))
title(ylab = "Signal", line = 2.6)
lines(j, fitted(upper), col = colours[["upper"]], lwd = 1.6)
lines(j, fitted(lower), col = colours[["lower"]], lwd = 2.4)
lines(j, true_baseline, col = colours[["truth"]], lwd = 1.2, lty = 2)
legend("topright", bty = "n", cex = 0.85, inset = c(0.01, 0),
       legend = c("data", sprintf("upper envelope (bandwidth %g, degree %d, asymmetry %g)",
                                  upper$bandwidth, upper$degree, upper$asymmetry),
                  sprintf("baseline (bandwidth %g, degree %d, asymmetry %g)",
                          lower$bandwidth, lower$degree, lower$asymmetry),
                  "true baseline"),
       col = colours[c("data", "upper", "lower", "truth")], pch = c(16, NA, NA, NA),
       pt.cex = 0.8, lty = c(NA, 1, 1, 2), lwd = c(NA, 1.6, 2.4, 1.2))
par(mar = c(4, 5, 0.5, 1))
error <- fitted(lower) - true_baseline
plot(j, error, type = "l", col = colours[["lower"]], lwd = 1.5, xlab = "Sample", ylab = "",
     yaxt = "n", ylim = range(error, -2 * noise_sd, 2.6 * noise_sd))
axis(2, at = c(-0.1, 0, 0.1))
title(ylab = "Baseline error", line = 3.2)
abline(h = 0, lty = 2)
abline(h = c(-1, 1) * noise_sd, lty = 3, col = "grey50")
legend("top", bty = "n", cex = 0.8, horiz = TRUE,
       legend = c("estimated - true baseline", "+- noise standard deviation"),
       col = c(colours[["lower"]], "grey50"), lty = c(1, 3), lwd = c(1.5, 1))
invisible(dev.off())

## ---- Report --------------------------------------------------------------
describe <- function(fit) {
  sprintf("bandwidth %g, degree %d, asymmetry %g, robust_constant %g: code %d (%s)",
          fit$bandwidth, fit$degree, fit$asymmetry, fit$robust_constant, fit$code,
          if (fit$converged) "converged" else "not converged")
}
cat("quarnel demo: asymmetric local polynomial smoothing\n")
cat(sprintf("  series:          %d samples, 6 peaks on a curved baseline, noise sd %g\n",
            n, noise_sd))
cat("  baseline:        ", describe(lower), "\n", sep = "")
cat("  upper envelope:  ", describe(upper), "\n", sep = "")
cat(sprintf("  baseline RMS error against the true baseline: %.4f\n", baseline_rms))
cat(sprintf("  both smooths took %.3f s\n", elapsed))
cat("  picture:         ", normalizePath(picture), "\n", sep = "")

## ---- Simplex fit -----------------------------------------------------------
## [simplex section: to be added here]
