# SQUAREM against the plain iteration on MALDI and synthetic spectra.
source("bench/baseline/common.R"); source("bench/baseline/design/proto.R"); source("bench/baseline/design/select.R")
suppressPackageStartupMessages(library(MALDIquant)); data(fiedler2009subset)
for (i in c(1, 4, 8, 12)) {
  y <- intensity(fiedler2009subset[[i]])
  a <- fit_curve(y, 311, "lower", 2L, 3, "biweight", "diff", max_iter = 150)
  b <- fit_curve_squarem(y, 311, "lower", 2L, 3, "biweight", max_iter = 150)
  cat(i, "plain", a$iterations, a$converged, " squarem", b$iterations, b$converged, " max diff/s", signif(max(abs(a$fitted - b$fitted)) / a$sigma, 3), "\n")
}
for (cell in c(1, 6, 11)) { sp <- make_spectrum(1e4, cell, 1); for (h in c(150, 300)) {
  a <- fit_curve(sp$y, h, "lower", 2L, 3, "biweight", "diff", max_iter = 150)
  b <- fit_curve_squarem(sp$y, h, "lower", 2L, 3, "biweight", max_iter = 150)
  cat("synthetic", cell, h, "plain", a$iterations, " squarem", b$iterations, b$converged, " scores", signif(baseline_score(a$fitted, sp), 3), signif(baseline_score(b$fitted, sp), 3), "\n") } }
