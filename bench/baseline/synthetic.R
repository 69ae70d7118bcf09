# The synthetic spectra of the baseline benchmark.
#
# Cells: 4 baseline shapes (exponential, cubic polynomial, sinusoid, broad
# hump; draw_baseline() in common.R) x 2 peak widths (narrow, broad) x 2
# noise levels. Every spectrum mixes Gaussian, Lorentzian and pseudo-Voigt
# peaks, each peak's shape drawn at random, so that no cell favours the
# methods that suit one shape. Widths are fractions of the series, so a
# spectrum at n = 1e5 is the one at n = 1e3 sampled 100 times finer.
#
# Score: RMSE of the estimated baseline over the height of the tallest peak;
# a cell scores the mean over its spectra, a size the geometric mean over its
# cells.

peak_widths <- list(
  # standard deviations 0.1 to 0.4 % of n (1 to 4 samples at n = 1e3), 20 peaks
  narrow = list(count = 20L, sd = c(0.001, 0.004)),
  # 0.6 to 1.5 % of n: peaks about as wide as the baseline's slowest
  # features are narrow, 8 of them
  broad = list(count = 8L, sd = c(0.006, 0.015)))

spectrum_cells <- function() {
  expand.grid(baseline = baseline_shapes, width = names(peak_widths),
              noise = names(noise_levels), stringsAsFactors = FALSE)
}

# The seed of spectrum `replicate` of a cell at length n; distinct from the
# seeds of common.R's spectrum_seed() (offset 5e6) so that old and new
# spectra are not the same draws.
mixed_seed <- function(n, cell, replicate) {
  5000000L + as.integer(round(log10(n))) * 100000L + as.integer(cell) * 1000L +
    as.integer(replicate)
}

# Peaks on t in [0, 1): each peak Gaussian, Lorentzian (same full width at
# half maximum) or pseudo-Voigt (a mix of the two of the same half width,
# Lorentzian share eta from 0.2 to 0.8), heights 0.1 to 1 of the tallest.
draw_mixed_peaks <- function(width, t) {
  widths <- peak_widths[[width]]
  count <- widths$count
  centres <- runif(count, 0.03, 0.97)
  heights <- runif(count, 0.1, 1)
  heights <- heights / max(heights)
  sds <- runif(count, widths$sd[1L], widths$sd[2L])
  shapes <- sample(c("gaussian", "lorentzian", "pseudo-voigt"), count, replace = TRUE)
  eta <- runif(count, 0.2, 0.8)
  half_width <- sqrt(2 * log(2)) * sds
  peaks <- numeric(length(t))
  for (p in seq_len(count)) {
    u <- t - centres[p]
    g <- exp(-0.5 * (u / sds[p])^2)
    l <- 1 / (1 + (u / half_width[p])^2)
    peaks <- peaks + heights[p] * switch(shapes[p], gaussian = g, lorentzian = l,
                                         "pseudo-voigt" = eta[p] * l + (1 - eta[p]) * g)
  }
  peaks
}

make_mixed_spectrum <- function(n, cell, replicate) {
  cells <- spectrum_cells()
  set.seed(mixed_seed(n, cell, replicate))
  t <- (seq_len(n) - 0.5) / n
  baseline <- draw_baseline(cells$baseline[cell], t)
  peaks <- draw_mixed_peaks(cells$width[cell], t)
  noise_sd <- noise_levels[[cells$noise[cell]]]
  y <- baseline + peaks + rnorm(n, sd = noise_sd)
  list(y = y, baseline = baseline, peaks = peaks, peak_height = max(peaks), noise = noise_sd)
}
