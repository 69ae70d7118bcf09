# The results of the baseline benchmark: reads what run.R and
# iteration_cost.R wrote, and writes baseline.md (the tables) and
# baseline.png (the scores against n, and an example) to the results
# directory, and prints the headline table.
#
# Usage: Rscript bench/baseline/report.R <benchmark directory> <results directory>
#
# The score of a method on a spectrum is the RMSE of its baseline over the
# height of the tallest peak. A cell (baseline shape x peak shape x noise
# level at one n) scores the mean over its spectra; a size scores the
# geometric mean over its 16 cells, so that every cell counts alike whatever
# its difficulty. Three ways to set a method up:
# - tuned per cell: the grid setting with the lowest cell score, in every
#   cell (the best a user could do knowing the answer);
# - tuned per size: the one grid setting with the lowest size score, for all
#   the cells of a size (a user tuning once for a kind of data);
# - defaults: the method's documented settings.

suppressPackageStartupMessages({
  library(quarnel)
  library(Matrix)
})

script_dir <- function() {
  file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  if (length(file_arg) == 0L) "bench/baseline" else dirname(sub("^--file=", "", file_arg[1L]))
}
source(file.path(script_dir(), "common.R"))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2L) {
  stop("usage: Rscript bench/baseline/report.R <benchmark directory> <results directory>")
}
bench_dir <- args[1L]
results_dir <- args[2L]
dir.create(results_dir, showWarnings = FALSE, recursive = TRUE)

read_all <- function(dir) {
  files <- list.files(dir, pattern = "\\.csv$", full.names = TRUE)
  if (length(files) == 0L) stop("no results in ", dir, "; run bench/baseline/run.R first")
  tables <- lapply(files, read.csv, stringsAsFactors = FALSE)
  # Files written by different versions of run.R may differ in columns.
  columns <- unique(unlist(lapply(tables, names)))
  do.call(rbind, lapply(tables, function(t) {
    t[setdiff(columns, names(t))] <- NA
    t[columns]
  }))
}
runs <- read_all(file.path(bench_dir, "runs"))
meta <- read_all(file.path(bench_dir, "meta"))
runs$warning[is.na(runs$warning)] <- ""
runs$warning_class[is.na(runs$warning_class)] <- ""

method_order <- c("loexp stable 0", "loexp stable 1", "loexp stable 2", "loexp classic", "ALS",
                  "arPLS", "airPLS")
methods <- intersect(method_order, unique(runs$method))
sizes <- sort(unique(runs$n))
cells <- benchmark_cells()
cell_label <- function(cell) {
  sprintf("%s, %s, %s noise", cells$baseline[cell], cells$peak[cell], cells$noise[cell])
}
geometric_mean <- function(x) exp(mean(log(x)))
size_label <- function(n) ifelse(n == 10^round(log10(n)), sprintf("1e%d", as.integer(round(log10(n)))),
                                 format(n))
# A failed fit (an error, or values that are not finite) scores infinity in
# its cell, so that a setting that fails is never the tuned one.
runs$score[is.na(runs$score)] <- Inf

# Cell scores: one row per method, size, setting and cell.
cell_scores <- aggregate(score ~ method + n + setting + index + cell, runs, mean)
grid_scores <- cell_scores[cell_scores$setting == "grid", ]
default_scores <- cell_scores[cell_scores$setting == "default", ]

tuned_cell <- aggregate(score ~ method + n + cell, grid_scores, min)
size_scores <- aggregate(score ~ method + n + index, grid_scores, geometric_mean)
tuned_size <- do.call(rbind, lapply(split(size_scores, list(size_scores$method, size_scores$n),
                                          drop = TRUE),
                                    function(d) d[which.min(d$score), ]))

summary_of <- function(table, how) {
  out <- aggregate(score ~ method + n, table, geometric_mean)
  out$how <- how
  out
}
tuned_cell_summary <- summary_of(tuned_cell, "tuned per cell")
default_summary <- summary_of(default_scores, "defaults")
tuned_size_summary <- tuned_size[, c("method", "n", "score")]
tuned_size_summary$how <- "tuned per size"
summary <- rbind(tuned_cell_summary, tuned_size_summary, default_summary)

score_of <- function(method, n, how) {
  s <- summary$score[summary$method == method & summary$n == n & summary$how == how]
  if (length(s) == 0L) NA_real_ else s
}

# ---------------------------------------------------------------------------
# Tables

fmt <- function(x, digits = 3) {
  ifelse(is.na(x), "–", ifelse(is.infinite(x), "fails", formatC(x, digits = digits, format = "g")))
}
md_table <- function(header, rows) {
  c(paste0("| ", paste(header, collapse = " | "), " |"),
    paste0("|", paste(rep("---", length(header)), collapse = "|"), "|"),
    vapply(rows, function(r) paste0("| ", paste(r, collapse = " | "), " |"), character(1L)))
}

# Score, rank and ratio to the best method, for each way of setting up and
# each size.
ranking_table <- function(how) {
  header <- c("method", sprintf("n = %s", size_label(sizes)))
  rows <- lapply(methods, function(m) {
    c(paste0("`", m, "`"), vapply(sizes, function(n) {
      s <- score_of(m, n, how)
      all_scores <- vapply(methods, score_of, numeric(1L), n = n, how = how)
      if (is.na(s)) return("–")
      sprintf("%s (#%d, %.2fx)", fmt(s), rank(all_scores, ties.method = "min")[m],
              s / min(all_scores, na.rm = TRUE))
    }, character(1L)))
  })
  md_table(header, rows)
}

# The settings chosen when tuning per size.
describe_setting <- function(method, n, index) {
  setting <- method_settings(method)[index, ]
  scale <- if (startsWith(method, "loexp")) {
    sprintf("bandwidth %d", as.integer(loexp_bandwidth(setting$width, n)))
  } else {
    sprintf("lambda %.2g", whittaker_lambda(setting$width, n))
  }
  other <- if (!is.null(setting$asymmetry)) {
    sprintf(", %s %g", if (startsWith(method, "loexp")) "asymmetry" else "p", setting$asymmetry)
  } else ""
  sprintf("width %.3g n: %s%s", setting$width, scale, other)
}
chosen_table <- function() {
  header <- c("method", sprintf("n = %s", size_label(sizes)))
  rows <- lapply(methods, function(m) {
    c(paste0("`", m, "`"), vapply(sizes, function(n) {
      row <- tuned_size[tuned_size$method == m & tuned_size$n == n, ]
      if (nrow(row) == 0L) "–" else describe_setting(m, n, row$index)
    }, character(1L)))
  })
  md_table(header, rows)
}

# How often the tuned-per-cell setting lies at the smallest or largest
# smoothing scale of the grid (the grid may then be too narrow).
edge_table <- function() {
  best <- do.call(rbind, lapply(split(grid_scores, list(grid_scores$method, grid_scores$n,
                                                         grid_scores$cell), drop = TRUE),
                                function(d) d[which.min(d$score), ]))
  widths <- mapply(function(m, i) method_settings(m)$width[i], best$method, best$index)
  best$edge <- widths <= min(grid_widths) * 1.0001 | widths >= max(grid_widths) * 0.9999
  header <- c("method", sprintf("n = %s", size_label(sizes)))
  rows <- lapply(methods, function(m) {
    c(paste0("`", m, "`"), vapply(sizes, function(n) {
      d <- best[best$method == m & best$n == n, ]
      if (nrow(d) == 0L) "–" else sprintf("%d of %d", sum(d$edge), nrow(d))
    }, character(1L)))
  })
  md_table(header, rows)
}

# The kinds of warning of one call: the status that loexp() gives a fit
# that did not converge (cycle, moving, unsettled; max_iter for the classic
# computation), and the kinds of its other warnings.
warning_kinds <- function(row) {
  classes <- strsplit(row$warning_class, "+", fixed = TRUE)[[1L]]
  status <- if (is.na(row$status)) "" else row$status
  if (nzchar(status)) {
    classes <- setdiff(classes, c("iteration limit", "cycle"))
    if (status != "converged") classes <- c(status, classes)
  }
  unique(classes)
}

# Share of the grid's loexp calls that warned, with the kinds of warning.
warning_table <- function() {
  loexp_methods <- warned_methods
  header <- c("method", sprintf("n = %s", size_label(sizes)), "all sizes",
              "kinds (all sizes)")
  rows <- lapply(loexp_methods, function(m) {
    g <- runs[runs$method == m & runs$setting == "grid", ]
    by_size <- vapply(sizes, function(n) {
      d <- g[g$n == n, ]
      if (nrow(d) == 0L) "–" else sprintf("%.1f %%", 100 * mean(d$warned))
    }, character(1L))
    kinds <- table(unlist(lapply(which(g$warned), function(i) warning_kinds(g[i, ]))))
    kinds <- if (length(kinds) == 0L) "none" else
      paste(sprintf("%s %.1f %%", names(kinds), 100 * as.vector(kinds) / nrow(g)),
            collapse = ", ")
    c(paste0("`", m, "`"), by_size, sprintf("%.1f %% of %d", 100 * mean(g$warned), nrow(g)),
      kinds)
  })
  md_table(header, rows)
}

cell_table <- function(n) {
  header <- c("cell", paste0("`", methods, "`"))
  rows <- lapply(seq_len(nrow(cells)), function(cell) {
    scores <- vapply(methods, function(m) {
      s <- tuned_cell$score[tuned_cell$method == m & tuned_cell$n == n & tuned_cell$cell == cell]
      if (length(s) == 0L) NA_real_ else s
    }, numeric(1L))
    best <- which(scores == min(scores, na.rm = TRUE))
    shown <- fmt(scores)
    shown[best] <- paste0("**", shown[best], "**")
    c(cell_label(cell), shown)
  })
  md_table(header, rows)
}

# Share of the fits that stopped with an error (for the Whittaker methods,
# CHOLMOD finding the system not positive definite in rounding, at the
# largest lambdas of the largest n), over the grid and the defaults.
failure_table <- function() {
  header <- c("method", sprintf("n = %s", size_label(sizes)))
  rows <- lapply(methods, function(m) {
    c(paste0("`", m, "`"), vapply(sizes, function(n) {
      d <- runs[runs$method == m & runs$n == n, ]
      if (nrow(d) == 0L) return("–")
      failed <- !is.finite(d$score)
      if (!any(failed)) return("0")
      g <- d[d$setting == "grid" & !failed, ]
      lenient <- aggregate(score ~ cell + index, g, mean)
      lenient <- geometric_mean(aggregate(score ~ cell, lenient, min)$score)
      sprintf("%.1f %% at widths %s n (%s)", 100 * mean(failed),
              paste(formatC(sort(unique(d$width[failed])), digits = 2, format = "g"),
                    collapse = ", "), fmt(lenient))
    }, character(1L)))
  })
  md_table(header, rows)
}

time_table <- function() {
  times <- aggregate(seconds ~ method + n, runs[runs$setting == "grid", ], median)
  header <- c("method", sprintf("n = %s", size_label(sizes)))
  rows <- lapply(methods, function(m) {
    c(paste0("`", m, "`"), vapply(sizes, function(n) {
      s <- times$seconds[times$method == m & times$n == n]
      if (length(s) == 0L) "–" else sprintf("%.3g s", s)
    }, character(1L)))
  })
  md_table(header, rows)
}

# ---------------------------------------------------------------------------
# Targets

stable_methods <- methods[startsWith(methods, "loexp stable")]
# The default degree to recommend: the stable degree with the best tuned
# per-cell score summed in the logarithm over the sizes.
degree_pick <- if (length(stable_methods) > 0L) {
  totals <- vapply(stable_methods, function(m) {
    sum(log(vapply(sizes, score_of, numeric(1L), method = m, how = "tuned per cell")),
        na.rm = TRUE)
  }, numeric(1L))
  names(totals)[which.min(totals)]
} else NA_character_

target_rows <- list()
add_target <- function(figure, measured, target, met, detail = "") {
  target_rows[[length(target_rows) + 1L]] <<- c(figure, measured, target, met, detail)
}
others_best <- function(n, exclude, how = "tuned per cell") {
  others <- setdiff(methods, exclude)
  s <- vapply(others, score_of, numeric(1L), n = n, how = how)
  list(score = min(s, na.rm = TRUE), method = others[which.min(s)])
}
if (!is.na(degree_pick)) {
  for (n in sizes) {
    s <- score_of(degree_pick, n, "tuned per cell")
    if (is.na(s)) next
    best <- others_best(n, stable_methods)
    ratio <- s / best$score
    add_target(sprintf("tuned `%s` / best other method, n = %s", degree_pick,
                       size_label(n)),
               sprintf("%.2f", ratio), if (n >= 1e4) "< 1 (first)" else "<= 1.10",
               if (n >= 1e4) if (ratio < 1) "yes" else "no" else if (ratio <= 1.1) "yes" else "no",
               sprintf("%s against `%s` %s", fmt(s), best$method, fmt(best$score)))
  }
} else {
  add_target("tuned loexp stable within 10 % of the best, first at n >= 1e4",
             "not measured", "", "–", "the installed quarnel has no stable computation")
}

cost_file <- file.path(bench_dir, "iteration_cost.csv")
cost <- if (file.exists(cost_file)) read.csv(cost_file, stringsAsFactors = FALSE) else NULL
if (!is.null(cost)) {
  for (key in unique(paste(cost$method, cost$degree))) {
    d <- cost[paste(cost$method, cost$degree) == key, ]
    wide <- d$iteration[d$bandwidth == 5000]
    narrow <- d$iteration[d$bandwidth == 10]
    ratio <- wide / narrow
    add_target(sprintf("one iteration, bandwidth 5000 / bandwidth 10, n = 1e6, `%s` degree %d",
                       d$method[1L], d$degree[1L]),
               sprintf("%.2f", ratio), "<= 1.10", if (ratio <= 1.1) "yes" else "no",
               sprintf("%.1f ms / %.1f ms, median of %d rounds%s", 1e3 * wide, 1e3 * narrow,
                       d$rounds[1L],
                       if (d$method[1L] == "classic") "; the classic kernel stops at 283" else ""))
  }
}
# loexp's warnings are counted only where loexp() made the calls.
direct_methods <- unique(meta$method[!is.na(meta$entry) & meta$entry == "direct .C"])
warned_methods <- setdiff(methods[startsWith(methods, "loexp")], direct_methods)
warn_share <- function(m) {
  g <- runs[runs$method == m & runs$setting == "grid", ]
  mean(g$warned)
}
for (m in warned_methods) {
  share <- warn_share(m)
  add_target(sprintf("share of grid calls that warn, `%s`", m), sprintf("%.1f %%", 100 * share),
             "< 10 %", if (share < 0.1) "yes" else "no")
}

# ---------------------------------------------------------------------------
# The picture

palette <- c("loexp stable 0" = "#56B4E9", "loexp stable 1" = "#0072B2",
             "loexp stable 2" = "#D55E00", "loexp classic" = "#999999", "ALS" = "#009E73",
             "arPLS" = "#CC79A7", "airPLS" = "#E69F00")

# The example: one spectrum at the largest n, with the baselines of the
# tuned-per-cell settings of three methods.
example_cell <- 15L  # sinusoidal baseline, Lorentzian peaks, high noise
example_n <- max(sizes)
example_methods <- unique(c(if (!is.na(degree_pick)) degree_pick, "loexp classic",
                            others_best(example_n, stable_methods)$method))
best_index <- function(m, n, cell) {
  d <- grid_scores[grid_scores$method == m & grid_scores$n == n & grid_scores$cell == cell, ]
  d$index[which.min(d$score)]
}
spectrum <- make_spectrum(example_n, example_cell, 1L)
estimates <- lapply(example_methods, function(m) {
  run_method(m, method_settings(m)[best_index(m, example_n, example_cell), , drop = FALSE],
             spectrum$y)$estimate
})

png(file.path(results_dir, "baseline.png"), width = 1500, height = 620, res = 110)
par(mfrow = c(1, 2), mar = c(4.2, 4.4, 2.5, 1), mgp = c(3, 0.8, 0))
tuned <- summary[summary$how == "tuned per cell", ]
defaults <- summary[summary$how == "defaults", ]
finite <- c(tuned$score, defaults$score)
finite <- finite[is.finite(finite)]
# Room above the curves (the axis is logarithmic) for the legend, so that it
# covers none of them.
plot(NA, xlim = range(sizes), ylim = range(finite) * c(0.9, 3.2), log = "xy", xaxt = "n",
     xlab = "series length n", ylab = "baseline RMSE / peak height (geometric mean of cells)",
     main = "Baseline error: tuned (solid), defaults (dashed)", cex.main = 1.05)
axis(1, at = sizes, labels = size_label(sizes))
for (m in methods) {
  d <- tuned[tuned$method == m, ]
  d <- d[order(d$n), ]
  lines(d$n, d$score, col = palette[m], lwd = 2.5, type = "o", pch = 16)
  d <- defaults[defaults$method == m & is.finite(defaults$score), ]
  d <- d[order(d$n), ]
  lines(d$n, d$score, col = palette[m], lwd = 1.5, lty = 2, type = "o", pch = 1)
}
legend("top", legend = methods, col = palette[methods], lwd = 2.5, bty = "n", cex = 0.85,
       ncol = 3)
index <- seq_len(example_n)
# The cell's name as a title: peak shapes are named after people.
picture_cell_label <- function(cell) {
  sprintf("%s, %s, %s noise", cells$baseline[cell],
          sub("^lorentzian$", "Lorentzian", sub("^gaussian$", "Gaussian", cells$peak[cell])),
          cells$noise[cell])
}
plot(index, spectrum$y, type = "l", col = "grey75", xlab = "sample", xaxt = "n",
     ylab = "y", main = sprintf("Example at n = %s: %s", size_label(example_n),
                                picture_cell_label(example_cell)), cex.main = 1.05)
ticks <- axTicks(1)
axis(1, at = ticks, labels = format(ticks, big.mark = ",", scientific = FALSE, trim = TRUE))
lines(index, spectrum$baseline, col = "black", lwd = 3)
for (k in seq_along(example_methods)) {
  if (!is.null(estimates[[k]])) {
    lines(index, estimates[[k]], col = palette[example_methods[k]], lwd = 2)
  }
}
legend("topright", legend = c("true baseline", paste(example_methods, "(tuned)")),
       col = c("black", palette[example_methods]), lwd = c(3, rep(2, length(example_methods))),
       bty = "n", cex = 0.85, bg = "white")
invisible(dev.off())

# ---------------------------------------------------------------------------
# The report

meta_line <- function() {
  meta <- meta[order(match(meta$method, method_order), meta$n), ]
  paste0("- ", vapply(seq_len(nrow(meta)), function(i) {
    d <- meta[i, ]
    sprintf("`%s` at n = %s: %s, quarnel %s at %s, %d spectra per cell, %s", d$method,
            size_label(d$n), d$started, d$quarnel_version, d$commit, d$spectra_per_cell,
            if (!startsWith(d$method, "loexp")) "written in bench/baseline" else
              if (is.na(d$entry)) "through loexp() without a `method` argument" else
              switch(d$entry, "direct .C" = "at the compiled entry", loexp = "through loexp()",
                     "written in bench/baseline"))
  }, character(1L)))
}

spectra_counts <- aggregate(replicate ~ method + n + cell, runs,
                            function(r) length(unique(r)))
spectra_counts <- aggregate(replicate ~ n, spectra_counts, min)
lines_out <- c(
  "# Baseline benchmark",
  "",
  sprintf("Report of %s; %s.", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
          R.version.string),
  "",
  paste("Synthetic spectra with a known baseline: 4 baseline shapes (exponential, cubic",
        "polynomial, sinusoid of 1 to 3 periods, broad Gaussian hump) x 2 peak shapes",
        "(Gaussian, Lorentzian of the same half width) x 2 noise levels (standard deviation",
        "0.01 and 0.05 of the tallest peak), 20 peaks per spectrum with standard deviations",
        "0.1 to 0.4 % of n, every draw seeded. Score: RMSE of the estimated baseline over the",
        "height of the tallest peak; a cell scores the mean over its spectra, a size the",
        "geometric mean over its 16 cells. Every method is tuned over a grid of 24 settings",
        "(6 smoothing scales x 4 asymmetries, or 24 values of lambda where lambda is the only",
        "parameter) and also run at its documented defaults; see `bench/baseline/common.R`."),
  "",
  sprintf("Spectra per cell: %s.", paste(unique(sprintf("%d at n = %s",
                                                         spectra_counts$replicate,
                                                         size_label(spectra_counts$n))),
                                           collapse = ", ")),
  "",
  "Runs:",
  meta_line(),
  "",
  "## Targets",
  "",
  md_table(c("figure", "measured", "target", "met", "detail"), target_rows),
  "",
  if (!is.na(degree_pick)) c(
    sprintf(paste("Default degree: `%s` has the best tuned score summed (in the logarithm)",
                  "over the sizes. Tuned per cell, and the ratio to it tuned and at the",
                  "defaults:"), degree_pick), ""),
  if (!is.na(degree_pick)) md_table(
    c("degree", sprintf("n = %s", size_label(sizes))),
    lapply(stable_methods, function(m) {
      c(paste0("`", m, "`"), vapply(sizes, function(n) {
        if (is.na(score_of(m, n, "tuned per cell"))) return("–")
        sprintf("%s (%.2fx; defaults %.2fx)", fmt(score_of(m, n, "tuned per cell")),
                score_of(m, n, "tuned per cell") / score_of(degree_pick, n, "tuned per cell"),
                score_of(m, n, "defaults") / score_of(degree_pick, n, "defaults"))
      }, character(1L)))
    })),
  if (!is.na(degree_pick)) "",
  "## Scores",
  "",
  "Tuned per cell (score, rank, ratio to the best):",
  "",
  ranking_table("tuned per cell"),
  "",
  "Tuned per size, one setting for all 16 cells of a size:",
  "",
  ranking_table("tuned per size"),
  "",
  "At the documented defaults:",
  "",
  ranking_table("defaults"),
  "",
  paste("Defaults: loexp at its defaults (robust_constant 4.685, tolerance 1e-6, max_iter",
        "50) with asymmetry 0.1, the help page's baseline value; ALS with p = 0.01 and",
        "10 iterations (Eilers and Boelens); arPLS with a stopping ratio of 1e-6 and at most",
        "50 iterations; airPLS with its stopping rule and at most 20 iterations. No method",
        "has a smoothing scale that holds at every n, so every method gets the same one: a",
        "kernel standard deviation of 2 % of n (loexp bandwidth round(0.02 n / 1.011),",
        "lambda (0.8862 x 0.02 n)^4 with equal hat diagonals, about 1e5 at n = 1e3)."),
  "",
  "Settings chosen when tuning per size:",
  "",
  chosen_table(),
  "",
  paste("Cells whose best setting lies at the smallest or largest smoothing scale of the",
        "grid:"),
  "",
  edge_table(),
  "",
  paste("Fits that failed (an error, or values that are not finite). A failed fit makes",
        "its setting fail in its cell, so it is never the tuned one. In brackets, the tuned",
        "per cell score with the failed fits left out of their cells' means instead:"),
  "",
  failure_table(),
  "",
  "## Warnings",
  "",
  paste("Share of the tuning grid's loexp calls that warned (every setting, spectrum and",
        "size), with the kinds of warning as shares of the calls:"),
  "",
  warning_table(),
  "",
  "## Every cell, tuned per cell",
  "",
  unlist(lapply(sizes, function(n) {
    c(sprintf("n = %s:", size_label(n)), "", cell_table(n), "")
  })),
  "## Time per fit",
  "",
  paste("Median seconds of one fit over the grid, with up to 6 fits running at once on a",
        "shared machine (a rough guide only; the iteration cost above is the measured ratio):"),
  "",
  time_table(),
  "",
  "![Baseline error against n, and an example](baseline.png)"
)
writeLines(lines_out, file.path(results_dir, "baseline.md"))
cat(md_table(c("figure", "measured", "target", "met", "detail"), target_rows), sep = "\n")
cat("\n")
cat(ranking_table("tuned per cell"), sep = "\n")
