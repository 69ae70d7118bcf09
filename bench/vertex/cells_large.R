# Some hard cells of bench/vertex/cells.R with many points, where the
# default fit runs its early stages on a sample of the points: near face
# 5 %, far outliers 30 %, bulk far from 10 pure points per vertex, no pure
# points (max 0.8), and the cell without any of these, at n points. The
# default fit alone (the peers are the small cells' business), so that an
# older and a newer quarnel can be run in turn on the same data.
#
# Usage: R_LIBS=<lib> Rscript bench/vertex/cells_large.R [replicates] [n] [output.csv] [cores]
#   replicates  data sets per cell (default 3; seeds 7000 + row of the grid);
#   n           points per data set (default 4e5: a sample of every fourth).
# Prints per cell the median and worst vertex error over the diameter,
# the pure points excluded and the median seconds of a fit.
suppressPackageStartupMessages(library(parallel))
options(quarnel.threads = 1L)  # one thread a fit: the cores go to the data sets
here <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  dir <- if (length(file)) dirname(normalizePath(file)) else ""
  if (file.exists(file.path(dir, "cells.R"))) dir else "bench/vertex"
})
source(file.path(here, "cells.R"))

args <- commandArgs(TRUE)
replicates <- if (length(args) >= 1) as.integer(args[1]) else 3L
n <- if (length(args) >= 2) as.integer(as.numeric(args[2])) else 400000L
output <- if (length(args) >= 3) args[3] else "build/bench/vertex_cells_large.csv"
cores <- if (length(args) >= 4) as.integer(args[4]) else 4L
wanted <- c("near face 0 %", "near face 5 %", "far outliers 30 %", "bulk far, 10 pure per vertex",
            "no pure points (max 0.8)")
grid <- cells()
grid <- grid[grid$cell %in% wanted, ]
grid$n <- n
grid <- grid[rep(seq_len(nrow(grid)), each = replicates), ]
grid$seed <- 7000L + seq_len(nrow(grid))
results <- mclapply(seq_len(nrow(grid)), function(i) run_one(grid[i, ], list(default = default_fit)),
                    mc.cores = cores, mc.preschedule = FALSE)
results <- do.call(rbind, results)
dir.create(dirname(output), showWarnings = FALSE, recursive = TRUE)
write.csv(results, output, row.names = FALSE)
summary <- do.call(rbind, lapply(split(results, results$cell), function(r) {
  data.frame(cell = r$cell[1], median = median(r$vertex_error), worst = max(r$vertex_error),
             pure_excluded = sprintf("%d of %d", sum(r$pure_excluded), sum(r$pure)),
             seconds = median(r$seconds))
}))
print(summary[match(wanted, summary$cell), ], row.names = FALSE, digits = 3)
