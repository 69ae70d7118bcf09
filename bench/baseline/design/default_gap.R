# Where the default call loses to the best tuned peer, from a benchmark
# run's grid (build/bench-baseline/grid.rds). Per n, the best tuned peer is
# the report's: the one method whose per-cell best settings give the least
# geometric mean. Per cell: the default's score and median chosen
# bandwidth, loexp's best grid bandwidth and its score there, loexp's score
# at the grid bandwidth nearest the chosen one, the peer's score, and the
# grid fits that end at the fit limit (and how many lie within 1.5x of the
# cell's best bandwidth).
#
# Usage: R_LIBS=build/rlib Rscript bench/baseline/design/default_gap.R [grid.rds]
args <- commandArgs(trailingOnly = TRUE)
g <- readRDS(if (length(args)) args[1L] else "build/bench-baseline/grid.rds")
for (f in c("common.R", "synthetic.R")) source(file.path("bench/baseline", f))
cells <- spectrum_cells()
gm <- function(x) exp(mean(log(x)))
label <- with(cells, paste(baseline, width, noise))
for (n in sort(unique(g$n))) {
  e <- g[g$n == n & is.finite(g$score), ]
  peers <- e[!startsWith(e$method, "loexp") & e$setting == "grid", ]
  per_setting <- aggregate(score ~ method + cell + index, peers, mean)
  per_cell <- aggregate(score ~ method + cell, per_setting, min)
  by_method <- aggregate(score ~ method, per_cell, gm)
  peer <- by_method$method[which.min(by_method$score)]
  rows <- lapply(sort(unique(e$cell)), function(cell) {
    c1 <- e[e$cell == cell, ]
    def <- c1[c1$method == "loexp default", ]
    tb <- c1[c1$method == "loexp tuned bandwidth", ]
    by_bw <- aggregate(score ~ bandwidth, tb, mean)
    best <- by_bw[which.min(by_bw$score), ]
    chosen <- median(def$bandwidth)
    near <- by_bw[which.min(abs(log(by_bw$bandwidth / chosen))), ]
    unsettled <- tb[tb$status != "converged", ]
    data.frame(cell = label[cell], default = mean(def$score), chosen = chosen,
               best_bw = best$bandwidth, tuned = best$score, at_chosen = near$score,
               peer = per_cell$score[per_cell$method == peer & per_cell$cell == cell],
               def_over_peer = mean(def$score) / per_cell$score[per_cell$method == peer &
                                                                   per_cell$cell == cell],
               unsettled = nrow(unsettled),
               near_best = sum(abs(log(unsettled$bandwidth / best$bandwidth)) < log(1.5)),
               default_unsettled = sum(def$status != "converged"))
  })
  d <- do.call(rbind, rows)
  cat(sprintf("\nn = %g, best tuned peer %s\n", n, peer))
  print(d, digits = 3, row.names = FALSE)
  cat(sprintf(paste("default / peer %.3f; loexp at its best grid bandwidth in every cell %.3f;",
                    "at the grid bandwidth nearest the chosen one %.3f; chosen / best",
                    "bandwidth, median %.2f\n"),
              gm(d$default) / gm(d$peer), gm(d$tuned) / gm(d$peer),
              gm(d$at_chosen) / gm(d$peer), median(d$chosen / d$best_bw)))
  cat(sprintf("grid fits at the fit limit: %d, %d of them within 1.5x of the best bandwidth\n",
              sum(d$unsettled), sum(d$near_best)))
}
