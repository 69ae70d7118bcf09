# Upper curves (and their mirror, lower curves of inverted data) with the
# compiled default, loexp(y, asymmetry = 0.95) and no bandwidth: the AM
# carriers of am.R against the tuned smoothed rolling maximum (0.0203 there),
# the bulge of the upper curve over sparse narrow peaks (the demo's spectrum
# and ?loexp's three peaks: the largest height of the curve over the
# noise-free signal, in noise s.d.), and the time series at 0.1 and 0.9.
# Usage: R_LIBS=build/rlib Rscript bench/baseline/design/upper_eval.R
suppressPackageStartupMessages(library(quarnel))
make_am <- function(k, n = 2000L, period = 25) {
  set.seed(900 + k)
  i <- seq_len(n); t <- (i - 0.5) / n
  amp <- 1 + 0.5 * sin(2 * pi * runif(1, 1, 2.5) * t + runif(1, 0, 2 * pi))
  noise <- c(0.01, 0.05)[1L + k %% 2L]
  list(y = amp * sin(2 * pi * i / period + runif(1, 0, 2 * pi)) + rnorm(n, sd = noise),
       amp = amp, noise = noise)
}
err <- function(e, am) {
  n <- length(e); mid <- round(0.05 * n):round(0.95 * n)
  sqrt(mean((e[mid] - am$amp[mid])^2)) / mean(am$amp)
}
am <- do.call(rbind, lapply(1:8, function(k) {
  a <- make_am(k); f <- suppressWarnings(loexp(a$y, asymmetry = 0.95))
  g <- suppressWarnings(loexp(-a$y, asymmetry = 0.05))
  data.frame(k, bandwidth = f$bandwidth, settled = f$converged, error = err(f$fitted, a),
             mirror_same = identical(-g$fitted, f$fitted))
}))
print(am, digits = 3)
cat(sprintf("AM: mean error %.4f = %.2fx the tuned rolling maximum (0.0203)\n",
            mean(am$error), mean(am$error) / 0.0203))

# The demo's spectrum.
set.seed(20240611)
n <- 2000; j <- seq_len(n); t <- (j - 1) / (n - 1)
tb <- 1.5 + 1.2 * t - 0.9 * t^2 + 0.4 * sin(2 * pi * 0.8 * t)
gaussian <- function(centre, sd, height) height * exp(-0.5 * ((j - centre) / sd)^2)
lorentzian <- function(centre, hwhm, height) height / (1 + ((j - centre) / hwhm)^2)
peaks <- gaussian(250, 12, 4) + gaussian(520, 20, 2.5) + lorentzian(800, 8, 5) +
  gaussian(1150, 15, 3) + lorentzian(1400, 10, 2) + gaussian(1700, 25, 3.5)
demo <- list(y = tb + peaks + rnorm(n, sd = 0.08), signal = tb + peaks, sd = 0.08, name = "demo")
set.seed(1)
n <- 1000; j <- seq_len(n)
b3 <- 2 + sin(j / 200) + (j / n)^2
p3 <- 5 * exp(-0.5 * ((j - 300) / 8)^2) + 3 * exp(-0.5 * ((j - 650) / 12)^2) + 4 / (1 + ((j - 820) / 5)^2)
three <- list(y = b3 + p3 + rnorm(n, sd = 0.1), signal = b3 + p3, sd = 0.1, name = "?loexp")
for (s in list(demo, three)) {
  f <- suppressWarnings(loexp(s$y, asymmetry = 0.95))
  g <- suppressWarnings(loexp(-s$y, asymmetry = 0.05))
  d <- (f$fitted - s$signal) / s$sd
  cat(sprintf("%s upper: bandwidth %g, %s, bulge %.2f s.d. (below the signal at most %.2f), rms %.2f s.d., mirror identical %s\n",
              s$name, f$bandwidth, if (f$converged) "settled" else "NOT settled", max(d), -min(d),
              sqrt(mean(d^2)), identical(-g$fitted, f$fitted)))
}
for (nm in c("AirPassengers", "co2", "nottem", "Nile")) {
  y <- as.numeric(get(nm))
  for (a in c(0.1, 0.9)) {
    f <- suppressWarnings(loexp(y, asymmetry = a))
    cat(sprintf("%-13s %.1f bandwidth %5g %s fits %d\n", nm, a, f$bandwidth,
                if (f$converged) "settled" else "NOT settled", sum(f$fits)))
  }
}
