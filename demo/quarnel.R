## quarnel demo: the baseline of a synthetic spectrum and the upper envelope
## of a synthetic reflectance spectrum, both untuned, and a simplex fitted to
## a noisy mixture with outliers.
##
##   Rscript demo/quarnel.R [OUTPUT_DIRECTORY]   (make demo gives demo-output)
##   demo("quarnel", package = "quarnel")        (writes into tempdir())
##
## The pictures go to the directory given as the script's argument, or to
## options(quarnel.demo_dir = ...), and otherwise to a directory of the
## session's tempdir(), so that a demo never leaves files behind in the
## working directory; the demo says where they went.
##
## Writes OUTPUT_DIRECTORY/quarnel-smoothing.png, quarnel-simplex.png and
## quarnel-choosing-k.png and prints what it did.

library(quarnel)

arguments <- commandArgs(trailingOnly = TRUE)
output_dir <- if (!is.null(getOption("quarnel.demo_dir"))) {
  getOption("quarnel.demo_dir")
} else if (length(arguments) >= 1L && nzchar(arguments[1L])) {
  arguments[1L]
} else {
  file.path(tempdir(), "quarnel-demo")
}
dir.create(output_dir, showWarnings = FALSE, recursive = TRUE)
cat("quarnel demo: the pictures go to ", normalizePath(output_dir), "\n", sep = "")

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

## ---- A baseline and an upper envelope, untuned ----------------------------
## The default computation chooses the bandwidth of each series from the
## data and scales its weights by the noise, so neither call is tuned. The
## baseline: a lower curve (asymmetry below 0.5) under the peaks.
## The upper envelope of a reflectance spectrum: four absorption dips under
## a smooth continuum, the curve over the tops of the data (asymmetry above
## 0.5).
continuum <- 0.6 + 0.25 * t - 0.15 * t^2
dips <- gaussian(300, 15, 0.20) + gaussian(700, 30, 0.15) + gaussian(1250, 20, 0.25) +
  gaussian(1600, 12, 0.10)
reflectance_noise_sd <- 0.01
reflectance <- continuum - dips + rnorm(n, sd = reflectance_noise_sd)

started <- proc.time()[["elapsed"]]
upper <- loexp(reflectance, asymmetry = 0.95)
elapsed_upper <- proc.time()[["elapsed"]] - started
started <- proc.time()[["elapsed"]]
lower <- loexp(y, asymmetry = 0.05)
elapsed <- proc.time()[["elapsed"]] - started + elapsed_upper

baseline_rms <- sqrt(mean((fitted(lower) - true_baseline)^2))
continuum_rms <- sqrt(mean((fitted(upper) - continuum)^2))

## ---- The picture ---------------------------------------------------------
picture <- file.path(output_dir, "quarnel-smoothing.png")
if (capabilities("cairo")) {
  png(picture, width = 2000, height = 1500, res = 200, type = "cairo")
} else {
  png(picture, width = 2000, height = 1500, res = 200)
}
colours <- c(data = "grey60", lower = "#0072B2", upper = "#D55E00", truth = "black")
chosen <- function(fit) sprintf("chosen bandwidth %g", fit$bandwidth)
layout(matrix(1:3, ncol = 1), heights = c(3, 1.25, 2.3))
## layout() shrinks the text of three rows to 0.66; a little larger reads
## better where the README shows the picture at a third of its width.
par(cex = 0.9, mar = c(0.5, 5, 3, 1), mgp = c(2.4, 0.8, 0), las = 1, cex.axis = 0.9)
plot(j, y, pch = 16, cex = 0.35, col = colours[["data"]], xaxt = "n", xlab = "",
     ylab = "", main = "Baseline and upper envelope with loexp(), untuned",
     ylim = range(y) + c(-0.1, 0.4))
title(ylab = "Signal", line = 2.6)
lines(j, fitted(lower), col = colours[["lower"]], lwd = 2.4)
lines(j, true_baseline, col = colours[["truth"]], lwd = 1.2, lty = 2)
legend("topright", bty = "n", cex = 0.85, inset = c(0.01, 0),
       legend = c("data", sprintf("baseline: loexp(y, asymmetry = 0.05), %s", chosen(lower)),
                  "true baseline"),
       col = colours[c("data", "lower", "truth")], pch = c(16, NA, NA),
       pt.cex = 0.8, lty = c(NA, 1, 2), lwd = c(NA, 2.4, 1.2))
par(mar = c(2.2, 5, 0.3, 1))
error <- fitted(lower) - true_baseline
plot(j, error, type = "l", col = colours[["lower"]], lwd = 1.5, xlab = "", ylab = "",
     yaxt = "n", ylim = range(error, -1.6 * noise_sd, 2.4 * noise_sd))
axis(2, at = c(-0.1, 0, 0.1))
title(ylab = "Baseline error", line = 3.2)
abline(h = 0, lty = 2)
abline(h = c(-1, 1) * noise_sd, lty = 3, col = "grey50")
legend("top", bty = "n", cex = 0.8, horiz = TRUE,
       legend = c("estimated - true baseline", "+- noise standard deviation"),
       col = c(colours[["lower"]], "grey50"), lty = c(1, 3), lwd = c(1.5, 1))
par(mar = c(4, 5, 1.6, 1))
plot(j, reflectance, pch = 16, cex = 0.35, col = colours[["data"]], xlab = "Sample",
     ylab = "", ylim = range(reflectance) + c(-0.09, 0.01))
title(ylab = "Reflectance", line = 3.2)
lines(j, fitted(upper), col = colours[["upper"]], lwd = 2.4)
lines(j, continuum, col = colours[["truth"]], lwd = 1.2, lty = 2)
legend("bottomright", bty = "n", cex = 0.85, inset = c(0.01, 0.02),
       legend = c(sprintf("upper envelope: loexp(y, asymmetry = 0.95), %s", chosen(upper)),
                  "true continuum"),
       col = colours[c("upper", "truth")], lty = c(1, 2), lwd = c(2.4, 1.2))
invisible(dev.off())

## ---- Report --------------------------------------------------------------
describe <- function(fit) {
  sprintf("bandwidth %g (%s), noise s.d. %.4f, %d fits: %s",
          fit$bandwidth, if (isTRUE(fit$bandwidth_chosen)) "chosen" else "given",
          fit$noise, fit$fits, fit$status)
}
cat("quarnel demo: asymmetric local polynomial smoothing, untuned\n")
cat(sprintf("  series:          %d samples, 6 peaks on a curved baseline, noise sd %g\n",
            n, noise_sd))
cat("  baseline:        loexp(y, asymmetry = 0.05): ", describe(lower), "\n", sep = "")
cat(sprintf("  baseline RMS error against the true baseline: %.4f (%.2f noise s.d.)\n",
            baseline_rms, baseline_rms / noise_sd))
cat(sprintf("  reflectance:     %d samples, 4 dips under a continuum, noise sd %g\n",
            n, reflectance_noise_sd))
cat("  upper envelope:  loexp(y, asymmetry = 0.95): ", describe(upper), "\n", sep = "")
cat(sprintf("  envelope RMS error against the true continuum: %.4f (%.2f noise s.d.)\n",
            continuum_rms, continuum_rms / reflectance_noise_sd))
cat(sprintf("  both smooths took %.3f s\n", elapsed))
cat("  picture:         ", normalizePath(picture), "\n", sep = "")

## ---- A gap, and many series at once ---------------------------------------
## 120 samples of the record lost (NA): they are filled by interpolation for
## the fit and have weight 0 from the second iteration on, so the baseline
## runs on through the gap from the data on either side.
gap <- 900:1019
gappy <- replace(y, gap, NA)
bridged <- loexp(gappy, asymmetry = 0.05)
gap_rms <- sqrt(mean((fitted(bridged)[gap] - true_baseline[gap])^2))

## 200 spectra with peaks of other heights and fresh noise, one per column
## of a matrix, smoothed in one call, each with its own chosen bandwidth: on
## one thread, and shared out among two threads of the compiled smoother.
## Every column is smoothed exactly as on its own, so both give the same bits.
n_spectra <- 200
spectra <- vapply(seq_len(n_spectra), function(i) {
  true_baseline + runif(1, 0.5, 1.5) * peaks + rnorm(n, sd = noise_sd)
}, numeric(n))
started <- proc.time()[["elapsed"]]
serial <- loexp(spectra, asymmetry = 0.05, threads = 1)
serial_elapsed <- proc.time()[["elapsed"]] - started
started <- proc.time()[["elapsed"]]
shared <- loexp(spectra, asymmetry = 0.05, threads = 2)
shared_elapsed <- proc.time()[["elapsed"]] - started
spectra_rms <- sqrt(mean((fitted(serial) - true_baseline)^2))

cat(sprintf("  gap:             samples %d to %d missing; baseline RMS error over the gap %.4f\n",
            min(gap), max(gap), gap_rms))
cat(sprintf(paste("  many series:     %d spectra in one call: %.3f s on one thread, %.3f s on",
                  "two; identical: %s\n"), n_spectra, serial_elapsed, shared_elapsed,
            identical(serial$fitted, shared$fitted)))
cat(sprintf("                   %d of %d converged; chosen bandwidths %d to %d; baseline RMS error %.4f\n",
            sum(serial$converged), n_spectra, min(serial$bandwidth), max(serial$bandwidth),
            spectra_rms))

## ---- Simplex fit -----------------------------------------------------------
## Points mixed from four known vertices in six dimensions (as the spectra of
## mixtures of four pure substances at six wavelengths would be), with
## Dirichlet-distributed shares, normal noise and a few per cent of gross
## outliers. A robust fit with a small asymmetry finds the vertices again.
## Writes OUTPUT_DIRECTORY/quarnel-simplex.png: the fit in the plane of the
## data's first two principal components, with the true vertices marked.
set.seed(20240612)
true_vertices <- rbind(c(8.0, 6.5, 3.0, 1.0, 0.5, 0.2),
                       c(1.0, 3.5, 7.5, 5.0, 1.5, 0.5),
                       c(0.5, 1.0, 2.0, 4.5, 8.0, 6.0),
                       c(2.5, 2.0, 1.5, 1.5, 2.5, 7.5))
colnames(true_vertices) <- paste0("band", seq_len(ncol(true_vertices)))
n_mixtures <- 800
## Dirichlet shares: independent gamma variables divided by their sum. A
## shape below 1 puts many points near the edges and vertices.
rdirichlet <- function(n, shape) {
  g <- matrix(rgamma(n * length(shape), shape = shape), nrow = n, byrow = TRUE)
  g / rowSums(g)
}
shares <- rdirichlet(n_mixtures, rep(0.6, nrow(true_vertices)))
simplex_noise_sd <- 0.15
mixtures <- shares %*% true_vertices +
  matrix(rnorm(n_mixtures * ncol(true_vertices), sd = simplex_noise_sd), nrow = n_mixtures)
n_outliers <- round(0.03 * n_mixtures)
outlying <- sample(n_mixtures, n_outliers)
mixtures[outlying, ] <- mixtures[outlying, ] +
  matrix(rnorm(n_outliers * ncol(true_vertices), sd = 4), nrow = n_outliers)
colnames(mixtures) <- colnames(true_vertices)

## RMS over the true vertices of the distance to the nearest of `vertices`.
vertex_rms <- function(vertices) {
  nearest <- apply(true_vertices, 1L, function(v) min(rowSums(sweep(vertices, 2L, v)^2)))
  sqrt(mean(nearest))
}

## The small asymmetry gives the points beyond a face 49 times the weight
## of those inside, which moves the vertices out to the hull of the mixtures;
## the Huber weights keep the outliers, which lie farther out still, from
## dragging them beyond it (compare the fit without them in the report).
simplex_settings <- list(robust = "huber", asymmetry = 0.02)
started <- proc.time()[["elapsed"]]
simplex <- do.call(sfit, c(list(mixtures, nrow(true_vertices)), simplex_settings))
simplex_elapsed <- proc.time()[["elapsed"]] - started
plain <- sfit(mixtures, nrow(true_vertices), asymmetry = simplex_settings$asymmetry,
              robust = "none")

simplex_picture <- file.path(output_dir, "quarnel-simplex.png")
if (capabilities("cairo")) {
  png(simplex_picture, width = 1600, height = 1500, res = 200, type = "cairo")
} else {
  png(simplex_picture, width = 1600, height = 1500, res = 200)
}
par(mar = c(4.2, 4.2, 3, 1), las = 1, cex.axis = 0.9)
projection <- plot(simplex, main = "Simplex fit with sfit(): four vertices in six dimensions",
                   legend_position = NULL, cex = 0.5, cex.main = 0.95,
                   colour_by = "coordinate")
true_xy <- sweep(true_vertices, 2L, projection$center) %*% projection$rotation
points(true_xy, pch = 4, cex = 2.2, lwd = 2.5)
outlier_xy <- sweep(mixtures[outlying, ], 2L, projection$center) %*% projection$rotation
points(outlier_xy, pch = 1, cex = 0.8, col = "grey35")
legend("bottomleft", bty = "n", cex = 0.75,
       legend = c("mixtures (colour: largest coordinate)", "outliers",
                  sprintf("fit (Huber weights, asymmetry %g)", simplex$asymmetry),
                  "start (from the data)", "true vertices"),
       col = c("grey40", "grey35", "#0072B2", "#D55E00", "black"),
       pch = c(16, 1, 19, NA, 4), lty = c(NA, NA, 1, 2, NA), lwd = c(NA, 1, 2, 2, 2.5))
invisible(dev.off())

cat("\nquarnel demo: robust asymmetric simplex fit\n")
cat(sprintf(paste("  data:            %d mixtures of %d vertices in %d dimensions,",
                  "noise sd %g, %d outliers\n"), n_mixtures, nrow(true_vertices),
            ncol(true_vertices), simplex_noise_sd, n_outliers))
cat(sprintf("  fit:             Huber weights, asymmetry %g; %s\n", simplex$asymmetry,
            if (isTRUE(simplex$converged)) "settled" else "not settled"))
cat("  RMS distance from the true vertices (each to the nearest fitted one):\n")
cat(sprintf("    starting vertices:             %.3f\n", vertex_rms(simplex$start)))
cat(sprintf("    fitted vertices:               %.3f\n", vertex_rms(simplex$vertices)))
cat(sprintf("    fitted without robust weights: %.3f\n", vertex_rms(plain$vertices)))
cat(sprintf("  the fit took %.3f s\n", simplex_elapsed))
cat("  picture:         ", normalizePath(simplex_picture), "\n", sep = "")

## ---- Choosing k --------------------------------------------------------------
## Fits for every k from 1 to 6 with the same settings. The share of the
## spread of the mixtures that lies off the affine hull of the vertices falls
## steeply up to the true k = 4 and hardly after it: the elbow. The mean
## outside amount jumps once vertices are fitted to noise.
## Writes OUTPUT_DIRECTORY/quarnel-choosing-k.png.
## Fits with more vertices than the data support need not settle, since
## their extra vertices chase the noise; the table says which did, so their
## warning is not repeated here.
path <- suppressWarnings(do.call(sfit, c(list(mixtures, 1:6), simplex_settings)))
path_picture <- file.path(output_dir, "quarnel-choosing-k.png")
if (capabilities("cairo")) {
  png(path_picture, width = 2000, height = 900, res = 200, type = "cairo")
} else {
  png(path_picture, width = 2000, height = 900, res = 200)
}
par(mar = c(4.2, 4.6, 3, 1), las = 1, cex.axis = 0.9)
plot(path)
invisible(dev.off())

cat("\nquarnel demo: choosing the number of vertices\n")
table <- path$criteria
cat("     k   share of the spread off the hull   mean outside amount   settled\n")
cat(sprintf("  %4d   %32.5f   %19.4f   %7s\n", table$k, table$unexplained, table$outside,
            ifelse(table$converged, "yes", "no")), sep = "")
cat("  picture:         ", normalizePath(path_picture), "\n", sep = "")
