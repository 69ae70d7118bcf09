# The compiled default, loexp(y, asymmetry = 0.05) with no bandwidth, on the
# 16 MALDI-TOF spectra of MALDIquant's fiedler2009subset (Debian
# r-cran-maldiquant): settling, fits, the chosen bandwidth, and the share of
# samples where the curve lies more than 3 noise s.d. above the data (the
# computation's own noise estimate) or above the data at all.
# Usage: R_LIBS=build/rlib Rscript bench/baseline/design/maldi_eval.R
suppressPackageStartupMessages({ library(quarnel); library(MALDIquant); library(parallel) })
data(fiedler2009subset)
d <- do.call(rbind, mclapply(seq_along(fiedler2009subset), function(i) {
  y <- intensity(fiedler2009subset[[i]])
  t0 <- proc.time()[["elapsed"]]
  f <- suppressWarnings(loexp(y, asymmetry = 0.05))
  data.frame(spectrum = i, bandwidth = f$bandwidth, settled = f$converged,
             iterations = f$iterations, fits = f$fits, noise = f$noise,
             cross = mean(f$fitted > y + 3 * f$noise), above = mean(f$fitted > y),
             seconds = proc.time()[["elapsed"]] - t0)
}, mc.cores = 4L, mc.preschedule = FALSE))
print(d, digits = 3)
cat(sprintf("settled %d of %d; crossing > 3 s: median %.2f %%, max %.2f %%; above: median %.1f %%\n",
            sum(d$settled), nrow(d), 100 * median(d$cross), 100 * max(d$cross),
            100 * median(d$above)))

# gasoline (pls), rows as series: settling and the share of 1500-1620 nm
# where the curve lies more than 3 noise s.d. above the data.
if (requireNamespace("pls", quietly = TRUE)) {
  data(gasoline, package = "pls")
  nir <- unclass(gasoline$NIR)
  wl <- as.numeric(sub(" nm", "", colnames(nir)))
  band <- which(wl >= 1500 & wl <= 1620)
  g <- suppressWarnings(loexp(nir, asymmetry = 0.05, by = "row"))
  cross <- vapply(seq_len(nrow(nir)), function(i)
    mean(g$fitted[i, band] > nir[i, band] + 3 * g$noise[i]), 0)
  cat(sprintf("gasoline: settled %d of %d rows; bandwidths %s; crossing in 1500-1620 nm: median %.1f %%, max %.1f %%\n",
              sum(g$converged), nrow(nir), paste(names(table(g$bandwidth)), table(g$bandwidth), sep = " x", collapse = ", "),
              100 * median(cross), 100 * max(cross)))
}
