# Offline evaluation of the "scan" criterion on diagnose.R's output: from the
# first grid width at or above kappa_lo peak widths, widen while the share
# of down-weighted samples (weight < 0.5) rises by at most eps per step of
# the grid (a factor 1.34), stopping before the first larger rise, and at
# most at kappa_hi peak widths.
d <- readRDS("build/design/diagnose.rds")
gm <- function(x) exp(mean(log(x)))
pick <- function(x, kappa_lo, kappa_hi, eps) {
  x <- x[order(x$width), ]
  lo <- which(x$h >= kappa_lo * x$peak_width)[1L]
  if (is.na(lo)) lo <- nrow(x)
  hi <- max(lo, max(which(x$h <= kappa_hi * x$peak_width), lo))
  i <- lo
  while (i < hi && x$rejected[i + 1L] - x$rejected[i] <= eps) i <- i + 1L
  x[i, ]
}
res <- list()
for (kl in c(3, 4, 6)) for (kh in c(30, 1e9)) for (eps in c(0.01, 0.02, 0.03, 0.05)) {
  chosen <- do.call(rbind, lapply(split(d, list(d$n, d$cell, d$replicate)), pick, kl, kh, eps))
  cell <- aggregate(score ~ n + cell, chosen, mean)
  out <- aggregate(score ~ n, cell, gm)
  res[[length(res) + 1L]] <- data.frame(kappa_lo = kl, kappa_hi = kh, eps, n = out$n,
                                        score = out$score)
}
r <- do.call(rbind, res)
print(reshape(r, idvar = c("kappa_lo", "kappa_hi", "eps"), timevar = "n", direction = "wide"),
      digits = 3, row.names = FALSE)
chosen <- do.call(rbind, lapply(split(d, list(d$n, d$cell, d$replicate)), pick, 4, 30, 0.02))
best <- do.call(rbind, lapply(split(d, list(d$n, d$cell, d$replicate)), function(x) x[which.min(x$score), ]))
fixed <- d[abs(d$width - 0.02315) < 1e-4, ]
m <- merge(merge(chosen[, c("n", "cell", "replicate", "width", "score", "peak_width")],
                 best[, c("n", "cell", "replicate", "width", "score")], by = c("n", "cell", "replicate"),
                 suffixes = c("", ".best")), fixed[, c("n", "cell", "replicate", "score")],
           by = c("n", "cell", "replicate"), suffixes = c("", ".fixed"))
m$loss <- m$score / m$score.best
print(m[order(-m$loss), ][1:15, ], digits = 3, row.names = FALSE)
