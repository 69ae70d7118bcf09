# Noise s.d. from second differences at lags 1 to 64: white noise gives the
# same value at every lag, correlated noise (MALDI) a rising one.
source("bench/baseline/common.R"); source("bench/baseline/design/proto.R"); source("bench/baseline/design/select.R")
suppressPackageStartupMessages(library(MALDIquant)); data(fiedler2009subset)
lagged <- function(y, L) { n <- length(y); i <- (L + 1):(n - L); stats::mad(y[i + L] - 2 * y[i] + y[i - L]) / sqrt(6) }
Ls <- c(1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64)
y <- intensity(fiedler2009subset[[1]]); cat("MALDI w =", peak_width_scales(y), "\n"); print(round(sapply(Ls, lagged, y = y), 1))
for (cell in c(1, 7, 13)) { sp <- make_spectrum(1e4, cell, 1); cat("synthetic", cell, "w =", peak_width_scales(sp$y), "\n"); print(signif(sapply(Ls, lagged, y = sp$y), 3)) }
library(pls); data(gasoline); y <- unclass(gasoline$NIR)[1, ]; cat("gasoline w =", peak_width_scales(y), "\n"); print(signif(sapply(Ls[1:8], lagged, y = y), 3))
