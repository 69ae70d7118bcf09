# The tables and the picture of the vertex-recovery benchmark, from the file
# that bench/vertex/run.R writes.
#
# Usage: Rscript bench/vertex/report.R <results.csv> <output directory> [methods]
#   methods: comma-separated names to show, the first being the one the
#            targets are checked for (default: installed_default,
#            old_default, VCA, SPA, NFINDR).
# Writes vertex.md (the tables and the targets) and vertex.png.

peer_names <- c("VCA", "SPA", "NFINDR")

median_table <- function(results, methods, value, by) {
  cells <- unique(results[by])
  cells <- cells[do.call(order, cells), , drop = FALSE]
  rows <- lapply(seq_len(nrow(cells)), function(i) {
    here <- merge(results, cells[i, , drop = FALSE], by = by)
    figures <- vapply(methods, function(m) median(here[here$method == m, value]), numeric(1))
    c(cells[i, , drop = FALSE], as.list(figures),
      list(data_sets = length(unique(here$seed))))
  })
  do.call(rbind.data.frame, c(rows, stringsAsFactors = FALSE))
}

markdown_table <- function(table, digits = 3) {
  formatted <- lapply(table, function(column) {
    if (is.numeric(column) && any(column != round(column), na.rm = TRUE)) {
      formatC(column, digits = digits, format = "g")
    } else {
      as.character(column)
    }
  })
  header <- paste("|", paste(names(table), collapse = " | "), "|")
  rule <- paste("|", paste(rep("---", length(table)), collapse = " | "), "|")
  body <- do.call(paste, c(formatted, sep = " | "))
  c(header, rule, paste("|", body, "|"))
}

label_cells <- function(results) {
  results$outliers_pct <- sprintf("%g %%", 100 * results$outliers)
  results$outside_pct <- sprintf("%g %%", 100 * results$outside)
  results$purity <- ifelse(is.na(results$cap), "pure points",
                           sprintf("max coordinate %.1f", results$cap))
  results$vertices <- results$vertex_kind
  results
}

main <- function(args) {
  results <- label_cells(read.csv(args[1], stringsAsFactors = FALSE))
  out_dir <- args[2]
  methods <- if (length(args) >= 3) strsplit(args[3], ",")[[1]] else
    c("installed_default", "old_default", peer_names)
  methods <- intersect(methods, unique(results$method))
  chosen <- methods[1]
  dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
  synthetic <- results[results$vertex_kind == "random", ]
  spectra <- results[results$vertex_kind == "spectra", ]

  add_ratio <- function(table) {
    best <- do.call(pmin, table[intersect(peer_names, methods)])
    table$best_peer_over_chosen <- best / table[[chosen]]
    table
  }
  by_outliers <- add_ratio(median_table(synthetic, methods, "vertex_error",
                                        c("purity", "outliers_pct")))
  by_noise <- add_ratio(median_table(synthetic[synthetic$outliers == 0, ], methods,
                                     "vertex_error", c("purity", "db", "outside_pct")))
  by_spectra <- add_ratio(median_table(spectra, methods, "vertex_error",
                                       c("purity", "outliers_pct")))
  coords <- median_table(results, methods, "coordinate_rmse",
                         c("vertices", "purity", "outliers_pct"))

  worst <- vapply(methods, function(m) max(results$vertex_error[results$method == m]),
                  numeric(1))
  diverged <- vapply(methods, function(m) sum(results$diverged[results$method == m]),
                     numeric(1))
  unsettled <- vapply(methods, function(m) {
    w <- results$warnings[results$method == m]
    if (all(is.na(w))) NA_real_ else sum(w > 0, na.rm = TRUE)
  }, numeric(1))
  seconds <- vapply(methods, function(m) median(results$seconds[results$method == m]),
                    numeric(1))
  overall <- data.frame(method = methods, diverged = diverged, worst_error = worst,
                        unsettled_fits = unsettled, median_seconds = seconds,
                        row.names = NULL)

  # Targets for the chosen method, cell by cell.
  pure <- by_noise[by_noise$purity == "pure points", ]
  pure_ratio <- 1 / pure$best_peer_over_chosen
  no_pure <- by_outliers[by_outliers$purity != "pure points" & by_outliers$outliers_pct != "0 %", ]
  others <- intersect(c("old_default", peer_names), setdiff(methods, chosen))
  best_of_all <- no_pure[[chosen]] <= do.call(pmin, no_pure[others])
  targets <- c(
    sprintf("- No divergence: %d of %d fits diverged (worst vertex error %.3g).",
            diverged[[chosen]], sum(results$method == chosen), worst[[chosen]]),
    sprintf(paste("- Pure points, no outliers: %s over the best data-point method is %.2f to",
                  "%.2f over the %d cells of noise and points outside (target 1.5)."),
            chosen, min(pure_ratio), max(pure_ratio), length(pure_ratio)),
    sprintf(paste("- No pure points, 2 to 10 %% outliers: %s beats the old defaults and every",
                  "peer in %d of %d cells; by %.0f to %.0f times over the best of them."),
            chosen, sum(best_of_all), length(best_of_all),
            min(do.call(pmin, no_pure[others]) / no_pure[[chosen]]),
            max(do.call(pmin, no_pure[others]) / no_pure[[chosen]])))

  lines <- c(
    "# Vertex recovery",
    "",
    sprintf(paste("%d data sets (%d with random vertices, %d with gasoline NIR spectra as",
                  "vertices), k = 3 to 6, d = k - 1 to 50, n = 1e3 to 2e4. Figures are",
                  "medians of the vertex error: the root mean square distance between",
                  "matched true and fitted vertices over the diameter of the true simplex."),
            length(unique(results$seed)), length(unique(synthetic$seed)),
            length(unique(spectra$seed))),
    sprintf("`%s` is checked against the targets; best_peer_over_chosen > 1 means it wins.",
            chosen),
    "",
    "## Targets", "", targets, "",
    "## Random vertices, by purity and outliers (over noise and points outside)", "",
    markdown_table(by_outliers), "",
    "## Random vertices without outliers, by purity, noise (dB) and points outside", "",
    markdown_table(by_noise), "",
    "## Spectra as vertices, 30 dB", "",
    markdown_table(by_spectra), "",
    "## Coordinate RMSE (constrained coordinates of the regular points)", "",
    markdown_table(coords), "",
    "## Divergence, worst case, unsettled fits and time per fit", "",
    markdown_table(overall))
  writeLines(lines, file.path(out_dir, "vertex.md"))
  writeLines(targets)

  png(file.path(out_dir, "vertex.png"), width = 1400, height = 1100, res = 120)
  par(mfrow = c(2, 2), mar = c(4.2, 4.2, 2.5, 0.8))
  colours <- c("#0072B2", "#999999", "#E69F00", "#D55E00", "#009E73", "#CC79A7", "#56B4E9",
               "#000000")[seq_along(methods)]
  labels <- c(installed_default = "sfit() defaults", old_default = "old defaults",
              trim_bw_a0.002 = "biweight, asymmetry 0.002", VCA = "VCA", SPA = "SPA",
              NFINDR = "N-FINDR")
  legend_labels <- ifelse(methods %in% names(labels), labels[methods], methods)
  share <- sort(unique(synthetic$outliers))
  # Errors above 3 (diverged fits among them) are drawn at 3.
  top <- 3
  limits <- c(min(by_outliers[methods][by_outliers[methods] > 0]), top)
  for (purity in unique(by_outliers$purity)) {
    here <- by_outliers[by_outliers$purity == purity, ]
    matplot(100 * share, pmin(as.matrix(here[methods]), top), type = "b", log = "y", pch = 16,
            lty = 1, col = colours, lwd = 2, xlab = "far outliers (% of the points)",
            ylab = "median vertex error / diameter (capped at 3)", main = purity,
            ylim = limits)
  }
  # Pure points, no outliers: against the noise, with and without points
  # just outside.
  clean <- synthetic[synthetic$outliers == 0 & synthetic$outside == 0 & is.na(synthetic$cap), ]
  noise <- median_table(clean, methods, "vertex_error", "db")
  figures <- as.matrix(noise[methods])
  matplot(noise$db, figures, type = "b", log = "y", pch = 16, lty = 1, col = colours, lwd = 2,
          xlab = "signal to noise (dB)", ylab = "median vertex error / diameter",
          main = "pure points, no outliers, none just outside",
          ylim = c(min(figures), 10 * max(figures)))
  legend("topright", legend = legend_labels, col = colours, pch = 16, lwd = 2, bty = "n",
         cex = 0.85, ncol = 2)
  dev.off()
}

if (sys.nframe() == 0L) main(commandArgs(TRUE))
