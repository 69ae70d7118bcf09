# The vertex-recovery benchmark: sfit() at its defaults (and candidate
# settings) against VCA, SPA and N-FINDR on Dirichlet mixtures.
#
# Usage: Rscript bench/vertex/run.R [grid] [methods] [output.csv] [cores]
#   grid     "full" (the default: 312 data sets) or "quick" (one replicate
#            per cell, 78 data sets);
#   methods  comma-separated names from candidates.R and the peers, or
#            "report" (the default: the installed defaults, the old ones,
#            one biweight fit at asymmetry 0.002 from the trimmed start, and
#            the peers), or "all";
#   cores    parallel processes (default 6).
# Needs quarnel on the library path (R_LIBS=build/rlib after make
# r-install), clue, quadprog, MASS and pls.
#
# Every data set draws its shape from its own seed: k from 3 to 6, d from
# k - 1 to 50 and n from 1e3 to 2e4, log-uniformly. The cells cross the
# purity (one pure point per vertex, or every coordinate at most 0.8 or
# 0.7), the share of far outliers (0, 2, 5, 10 %), points just outside the
# simplex (none or 5 %) and the noise (20, 30, 40 dB), with 4 replicates;
# and real spectra as vertices, with pure points or coordinates at most 0.7,
# with 0 or 5 % outliers, at 30 dB, with 6 replicates.

suppressPackageStartupMessages({
  library(quarnel)
  library(parallel)
})
here <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  dir <- if (length(file)) dirname(normalizePath(file)) else ""
  if (file.exists(file.path(dir, "peers.R"))) dir else "bench/vertex"
})
source(file.path(here, "data.R"))
source(file.path(here, "peers.R"))
source(file.path(here, "candidates.R"))

peers <- list(VCA = vca, SPA = spa, NFINDR = nfindr)

make_grid <- function(replicates = 4L, spectra_replicates = 6L) {
  synthetic <- expand.grid(rep = seq_len(replicates), db = c(20, 30, 40),
                           outside = c(0, 0.05), outliers = c(0, 0.02, 0.05, 0.10),
                           cap = c(NA, 0.8, 0.7), vertex_kind = "random",
                           stringsAsFactors = FALSE)
  spectra <- expand.grid(rep = seq_len(spectra_replicates), db = 30, outside = 0,
                         outliers = c(0, 0.05), cap = c(NA, 0.7), vertex_kind = "spectra",
                         stringsAsFactors = FALSE)
  grid <- rbind(synthetic, spectra)
  grid$seed <- seq_len(nrow(grid)) + 1000L
  shapes <- t(vapply(grid$seed, function(seed) {
    set.seed(seed)
    k <- sample(3:6, 1)
    d <- round(exp(runif(1, log(k - 1), log(50))))
    n <- round(exp(runif(1, log(1e3), log(2e4))))
    c(k = k, d = d, n = n)
  }, numeric(3)))
  cbind(grid, shapes)
}

purity_label <- function(cap) ifelse(is.na(cap), "pure points", sprintf("max coordinate %.1f", cap))

run_case <- function(row, methods) {
  case <- make_case(row$k, row$d, row$n, cap = row$cap, db = row$db, outliers = row$outliers,
                    outside = row$outside, vertex_kind = row$vertex_kind, seed = row$seed)
  out <- lapply(names(methods), function(name) {
    set.seed(row$seed)
    time <- system.time(v <- tryCatch(methods[[name]](case$x, row$k),
                                      error = function(e) {
                                        message(name, " failed on seed ", row$seed, ": ",
                                                conditionMessage(e))
                                        matrix(NA_real_, row$k, row$d)
                                      }))[["elapsed"]]
    s <- score_vertices(v, case)
    w <- attr(v, "warnings")
    data.frame(row[c("seed", "vertex_kind", "k", "d", "n", "cap", "db", "outliers", "outside")],
               method = name, vertex_error = s$vertex_error,
               coordinate_rmse = s$coordinate_rmse, diverged = s$diverged,
               warnings = if (is.null(w)) NA_integer_ else w,
               layer_excluded = if (is.null(attr(v, "layer_excluded"))) NA_integer_ else
                 attr(v, "layer_excluded"),
               seconds = time,
               stringsAsFactors = FALSE)
  })
  do.call(rbind, out)
}

main <- function(args) {
  grid_name <- if (length(args) >= 1) args[1] else "full"
  method_names <- if (length(args) >= 2) args[2] else "report"
  output <- if (length(args) >= 3) args[3] else "build/bench/vertex.csv"
  cores <- if (length(args) >= 4) as.integer(args[4]) else 6L
  grid <- if (grid_name == "quick") make_grid(1L, 1L) else make_grid()
  everything <- c(candidates, peers)
  methods <- switch(method_names,
                    report = everything[c("installed_default", "old_default", "trim_bw_a0.002",
                                          names(peers))],
                    all = everything,
                    everything[strsplit(method_names, ",")[[1]]])
  if (any(vapply(methods, is.null, logical(1)))) stop("unknown method in ", method_names)
  # The largest cases first, so that the processes end together.
  order <- order(-grid$n * grid$d * grid$k)
  started <- Sys.time()
  results <- mclapply(order, function(i) run_case(grid[i, ], methods), mc.cores = cores,
                      mc.preschedule = FALSE)
  failed <- vapply(results, inherits, logical(1), "try-error")
  if (any(failed)) stop("cases failed: ", paste(unlist(results[failed]), collapse = "; "))
  results <- do.call(rbind, results)
  results$purity <- purity_label(results$cap)
  dir.create(dirname(output), showWarnings = FALSE, recursive = TRUE)
  write.csv(results, output, row.names = FALSE)
  cat(sprintf("%d data sets, %d methods, %.0f s; written to %s\n", nrow(grid), length(methods),
              as.numeric(difftime(Sys.time(), started, units = "secs")), output))
}

if (sys.nframe() == 0L) main(commandArgs(TRUE))
