# The default call, loexp(y, asymmetry = 0.05) with no bandwidth, under two
# builds of quarnel on the benchmark's synthetic spectra (the same seeds as
# run.R's grid, so each build's mean per cell is the report's default
# score): per n, the geometric mean over the cells for each build, the
# spectra whose chosen bandwidth moved, and the cells whose score moved.
#
# Usage: Rscript bench/baseline/design/default_compare.R OLD_LIB NEW_LIB \
#          [spectra, e.g. 1e3:10,1e4:4,1e5:1] [cores, at most 4]
# with OLD_LIB and NEW_LIB two R libraries holding quarnel (for example a
# copy of build/rlib made before `make r-install`).
args <- commandArgs(trailingOnly = TRUE)
libs <- c(old = args[1L], new = args[2L])
spectra <- if (length(args) >= 3L) args[3L] else "1e3:10,1e4:4,1e5:1"
cores <- if (length(args) >= 4L) min(4L, as.integer(args[4L])) else 2L
sizes <- do.call(rbind, lapply(strsplit(strsplit(spectra, ",")[[1L]], ":"), function(p)
  data.frame(n = as.numeric(p[1L]), replicates = as.integer(p[2L]))))
suppressPackageStartupMessages(library(parallel))
for (f in c("common.R", "synthetic.R")) source(file.path("bench/baseline", f))
gm <- function(x) exp(mean(log(x)))
default_calls <- function(lib, n, replicates) {
  suppressPackageStartupMessages(library(quarnel, lib.loc = lib))
  on.exit(unloadNamespace("quarnel"))
  jobs <- expand.grid(cell = 1:16, replicate = seq_len(replicates))
  rows <- mclapply(seq_len(nrow(jobs)), function(j) {
    sp <- make_mixed_spectrum(n, jobs$cell[j], jobs$replicate[j])
    d <- suppressWarnings(loexp(sp$y, asymmetry = 0.05))
    data.frame(cell = jobs$cell[j], replicate = jobs$replicate[j],
               score = baseline_score(d$fitted, sp), bandwidth = d$bandwidth,
               status = d$status, fits = d$fits)
  }, mc.cores = cores)
  do.call(rbind, rows)
}
label <- with(spectrum_cells(), paste(baseline, width, noise))
options(width = 160)
for (k in seq_len(nrow(sizes))) {
  n <- sizes$n[k]
  runs <- lapply(libs, default_calls, n = n, replicates = sizes$replicates[k])
  per_cell <- lapply(runs, function(r) tapply(r$score, r$cell, mean))
  cat(sprintf("\nn = %g: geometric mean old %.5f, new %.5f (new / old %.3f); settled %d and %d of %d; mean fits %.1f and %.1f\n",
              n, gm(per_cell$old), gm(per_cell$new), gm(per_cell$new) / gm(per_cell$old),
              sum(runs$old$status == "converged"), sum(runs$new$status == "converged"),
              nrow(runs$old), mean(runs$old$fits), mean(runs$new$fits)))
  m <- merge(runs$old, runs$new, by = c("cell", "replicate"), suffixes = c(".old", ".new"))
  moved <- m[m$bandwidth.old != m$bandwidth.new, ]
  moved$cell <- label[moved$cell]
  print(moved[, c("cell", "replicate", "bandwidth.old", "bandwidth.new", "score.old",
                  "score.new", "status.new")], digits = 3, row.names = FALSE)
  changed <- which(per_cell$old != per_cell$new)
  if (length(changed)) {
    print(data.frame(cell = label[changed], old = per_cell$old[changed],
                     new = per_cell$new[changed]), digits = 3, row.names = FALSE)
  }
}
