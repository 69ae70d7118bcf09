# As scan_eval.R, with the scale-space peak width (peak_width_check.R), and
# the plain rule h = kappa x peak width (nearest grid width).
d <- readRDS("build/design/diagnose.rds")
ss <- readRDS("build/design/ss.rds")
d <- merge(d, ss, by = c("n", "cell", "replicate"))
d$peak_width <- d$ss * d$n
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
nearest <- function(x, kappa) x[which.min(abs(log(x$h / (kappa * x$peak_width)))), ]
res <- list()
score_of <- function(chosen, ...) {
  cell <- aggregate(score ~ n + cell, chosen, mean)
  out <- aggregate(score ~ n, cell, gm)
  data.frame(..., n = out$n, score = out$score)
}
groups <- split(d, list(d$n, d$cell, d$replicate))
for (kl in c(3, 4, 6)) for (kh in c(16, 30)) for (eps in c(0.01, 0.02, 0.03, 0.05))
  res[[length(res) + 1L]] <- score_of(do.call(rbind, lapply(groups, pick, kl, kh, eps)),
                                      rule = "scan", kappa_lo = kl, kappa_hi = kh, eps = eps)
for (k in c(4, 6, 8, 10, 12))
  res[[length(res) + 1L]] <- score_of(do.call(rbind, lapply(groups, nearest, k)),
                                      rule = "kappa", kappa_lo = k, kappa_hi = NA, eps = NA)
r <- do.call(rbind, res)
r$kappa_hi[is.na(r$kappa_hi)] <- 0; r$eps[is.na(r$eps)] <- 0
print(reshape(r, idvar = c("rule", "kappa_lo", "kappa_hi", "eps"), timevar = "n",
              direction = "wide"), digits = 3, row.names = FALSE)
