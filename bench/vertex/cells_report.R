# The table of the hard cells, from the file that bench/vertex/cells.R
# writes: per cell the median vertex error of every method, the best peer
# over the default (above 1: the default wins), the worst error, and the
# pure and near-face points that the default excluded (totals over the
# data sets of the cell), the fits that warned, those that left out a
# layer along a face, and those whose pure-point stage moved a vertex
# (with the vertices moved in brackets).
#
# Usage: Rscript bench/vertex/cells_report.R <results.csv> [chosen]
peer_names <- c("VCA", "SPA", "NFINDR", "PCHA")

cells_table <- function(results, chosen = "installed_default") {
  cells <- unique(results$cell)
  methods <- c(chosen, intersect(peer_names, unique(results$method)))
  rows <- lapply(cells, function(cell) {
    here <- results[results$cell == cell, ]
    med <- vapply(methods, function(m) median(here$vertex_error[here$method == m]), numeric(1))
    mine <- here[here$method == chosen, ]
    data.frame(cell = cell, t(med), best_peer_over_default = min(med[-1]) / med[1],
               worst = max(mine$vertex_error),
               pure_excluded = sprintf("%d of %d", sum(mine$pure_excluded), sum(mine$pure)),
               near_excluded = sprintf("%d of %d", sum(mine$near_excluded), sum(mine$near)),
               warned = sum(mine$warnings > 0),
               layer_left_out = if (is.null(mine$layer_excluded)) NA_integer_ else
                 sum(mine$layer_excluded > 0),
               # Fits whose pure-point stage moved a vertex, and the vertices.
               pure_fired = if (is.null(mine$pure_moved)) NA_integer_ else
                 sprintf("%d (%d)", sum(mine$pure_moved > 0), sum(mine$pure_moved)),
               check.names = FALSE, stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

format_table <- function(table) {
  formatted <- lapply(table, function(column) {
    if (is.numeric(column) && any(column != round(column), na.rm = TRUE))
      formatC(column, digits = 3, format = "g")
    else as.character(column)
  })
  c(paste("|", paste(names(table), collapse = " | "), "|"),
    paste("|", paste(rep("---", length(table)), collapse = " | "), "|"),
    paste("|", do.call(paste, c(formatted, sep = " | ")), "|"))
}

if (sys.nframe() == 0L) {
  args <- commandArgs(TRUE)
  results <- read.csv(args[1], stringsAsFactors = FALSE)
  chosen <- if (length(args) >= 2) args[2] else "installed_default"
  writeLines(format_table(cells_table(results, chosen)))
}
