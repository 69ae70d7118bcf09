# Upper envelope of an AM carrier: the prototype (upper side, default scan
# and tuned over its bandwidth) against a smoothed rolling maximum tuned on
# a grid of 24 settings (6 window lengths x 4 smoothing lengths). Error:
# RMSE against the true amplitude over the central 90 %, over the mean
# amplitude; 8 carriers of random phase and noise s.d. 0.01 or 0.05.
source("bench/baseline/common.R"); source("bench/baseline/design/proto.R")
source("bench/baseline/design/select.R")
roll_max <- function(y, k) {
  n <- length(y); half <- k %/% 2L
  vapply(seq_len(n), function(i) max(y[max(1L, i - half):min(n, i + half)]), 0)
}
run_mean <- function(x, m) {
  if (m <= 1L) return(x)
  cs <- c(0, cumsum(x)); n <- length(x); half <- m %/% 2L
  lo <- pmax(1L, seq_len(n) - half); hi <- pmin(n, seq_len(n) + half)
  (cs[hi + 1L] - cs[lo]) / (hi - lo + 1L)
}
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
res <- mclapply(1:8, function(k) {
  am <- make_am(k)
  out <- list()
  for (win in c(13, 19, 25, 38, 50, 75)) for (m in c(1, 13, 25, 50)) {
    out[[length(out) + 1L]] <- data.frame(k, noise = am$noise, method = "rolling max",
                                          setting = sprintf("%d/%d", win, m),
                                          error = err(run_mean(roll_max(am$y, win), m), am))
  }
  for (sc in c("diff", "resid")) {
    f <- select_scan(am$y, "upper", degree = 2L, constant = 3, scale = sc)
    out[[length(out) + 1L]] <- data.frame(k, noise = am$noise, method = paste("proto default", sc),
                                          setting = sprintf("h = %d, %s", f$bandwidth,
                                                            if (f$fit$converged) "settled" else "not settled"),
                                          error = err(f$fit$fitted, am))
    for (h in c(10, 15, 20, 30, 45, 70)) {
      g <- fit_curve(am$y, h, "upper", 2L, 3, "biweight", sc)
      out[[length(out) + 1L]] <- data.frame(k, noise = am$noise, method = paste("proto tuned", sc),
                                            setting = as.character(h), error = err(g$fitted, am))
    }
  }
  do.call(rbind, out)
}, mc.cores = 6L)
d <- do.call(rbind, res)
saveRDS(d, "build/design/am.rds")
# Tuned: the setting with the lowest mean error over the 8 carriers.
tuned <- aggregate(error ~ method + setting, d, mean)
best <- do.call(rbind, lapply(split(tuned, tuned$method), function(x) x[which.min(x$error), ]))
print(best, digits = 3, row.names = FALSE)
print(d[d$method == "proto default diff", ], digits = 3, row.names = FALSE)
am <- make_am(1)
f <- select_scan(am$y, "upper", degree = 2L, constant = 3, scale = "diff")
png("build/design/am.png", 1000, 450)
plot(am$y[1:600], type = "l", col = "grey40", main = sprintf("AM carrier: true amplitude (black), proto envelope h = %d (red), rolling max 25/25 (blue)", f$bandwidth), ylab = "y")
lines(am$amp[1:600], lwd = 2); lines(f$fit$fitted[1:600], col = "red", lwd = 2)
lines(run_mean(roll_max(am$y, 25), 25)[1:600], col = "blue", lwd = 2, lty = 2)
dev.off()
