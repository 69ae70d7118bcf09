# Tables from grid.R's output: per n, each variant tuned over its bandwidth
# per cell (geometric mean over the 16 cells of the cell means), the peers
# tuned per cell over their 24 settings, the share of fits that settle and
# the iterations.
args <- commandArgs(trailingOnly = TRUE)
d <- readRDS(args[1L])
gm <- function(x) exp(mean(log(x)))
d$key <- ifelse(d$method == "proto",
                sprintf("proto %s %s c=%g deg %d", d$scale, d$rule, d$constant, d$degree),
                d$method)
d$score[!is.finite(d$score)] <- Inf
cell <- aggregate(score ~ key + n + cell + variant + width, d, mean)
tuned <- aggregate(score ~ key + n + cell, cell, min)
size <- aggregate(score ~ key + n, tuned, gm)
wide <- reshape(size, idvar = "key", timevar = "n", direction = "wide")
best_peer <- sapply(split(size[!startsWith(size$key, "proto"), ], size$n[!startsWith(size$key, "proto")]),
                    function(s) min(s$score))
for (j in 2:ncol(wide)) wide[[paste0("ratio", j)]] <- wide[[j]] / best_peer[j - 1L]
p <- d[d$method == "proto", ]
conv <- aggregate(cbind(settled = converged, iterations) ~ key, p, mean)
q90 <- aggregate(iterations ~ key, p, function(x) quantile(x, 0.9))
names(q90)[2] <- "iter_q90"
out <- merge(merge(wide, conv, all.x = TRUE), q90, all.x = TRUE)
print(out[order(out[[2]]), ], digits = 3, row.names = FALSE)
# Best width per cell for the chosen variant(s).
if (length(args) >= 2L) {
  ch <- cell[cell$key == args[2L], ]
  bw <- do.call(rbind, lapply(split(ch, list(ch$n, ch$cell)), function(x) x[which.min(x$score), ]))
  print(reshape(bw[, c("n", "cell", "width")], idvar = "cell", timevar = "n", direction = "wide"))
  # Score against width, per n (geometric mean over cells).
  print(reshape(aggregate(score ~ n + width, ch, gm), idvar = "width", timevar = "n",
                direction = "wide"), digits = 3)
}
