# The change of the curve (in noise s.d.) per iteration, on a few spectra.
source("bench/baseline/common.R"); source("bench/baseline/design/proto.R")
for (cell in c(1, 6, 11, 16)) {
  sp <- make_spectrum(1000, cell, 1)
  for (h in c(10, 27, 60)) {
    f <- fit_curve(sp$y, h, "lower", 2L, 3, "biweight", "diff", max_iter = 60)
    cat(cell, h, f$iterations, f$converged, sprintf("%.1e", f$changes[unique(c(1:5, seq(5, max(5,length(f$changes)), 5)))]), "\n")
  }
}
