# Offline evaluation of discrepancy-type criteria on diagnose.R's output:
# scanning the widths upwards, stop before the first width whose followed
# side's rms (relative to the narrowest width's) exceeds 1 + delta.
d <- readRDS("build/design/diagnose.rds")
gm <- function(x) exp(mean(log(x)))
pick <- function(x, stat, delta, relative = TRUE) {
  x <- x[order(x$width), ]
  ref <- if (relative) x[[stat]][1L] else 1
  bad <- which(x[[stat]] > ref * (1 + delta))
  i <- if (length(bad)) max(1L, bad[1L] - 1L) else nrow(x)
  x[i, ]
}
summarise <- function(stat, delta, relative = TRUE) {
  chosen <- do.call(rbind, lapply(split(d, list(d$n, d$cell, d$replicate)), pick, stat, delta,
                                  relative))
  cell <- aggregate(score ~ n + cell, chosen, mean)
  out <- aggregate(score ~ n, cell, gm)
  data.frame(stat, delta, relative, n = out$n, score = out$score,
             median_width = tapply(chosen$width, chosen$n, median))
}
best <- aggregate(score ~ n + cell, aggregate(score ~ n + cell + width, d, mean), min)
print(aggregate(score ~ n, best, gm))
res <- rbind(do.call(rbind, lapply(c(0.01, 0.02, 0.03, 0.05, 0.08), function(k) summarise("rms_follow", k))),
             do.call(rbind, lapply(c(0.98, 1, 1.02), function(k) summarise("rms_follow", k - 1, FALSE))))
print(res, digits = 3)
# fixed widths, for reference
print(reshape(aggregate(score ~ n + width, aggregate(score ~ n + cell + width, d, mean), gm),
              idvar = "width", timevar = "n", direction = "wide"), digits = 3)
