# Runs the baseline benchmark: every method at every setting on every
# spectrum, the spectra shared out among forked processes.
#
# Usage: Rscript bench/baseline/run.R <output directory> [sizes] [spectra] [methods]
#   sizes    comma-separated series lengths (default 1e3,1e4,1e5)
#   spectra  random spectra per cell and size (default 10; at least 10 for
#            figures that are reported)
#   methods  comma-separated methods (default: all that the installed quarnel
#            has; see benchmark_methods() in common.R)
# The number of processes is BASELINE_CORES (default 6). Writes, in the
# output directory, runs/<method>_<n>.csv for every method and size (one row
# per setting and spectrum: score, time, warnings), replacing those of an
# earlier run, and meta/<method>.csv (what ran). Needs quarnel on the
# library path (R_LIBS=build/rlib after make r-install) and Matrix.

suppressPackageStartupMessages({
  library(quarnel)
  library(Matrix)
  library(parallel)
})

script_dir <- function() {
  file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  if (length(file_arg) == 0L) "bench/baseline" else dirname(sub("^--file=", "", file_arg[1L]))
}
source(file.path(script_dir(), "common.R"))

# Every method at every one of its settings on one spectrum.
run_spectrum <- function(n, cell, replicate, methods) {
  spectrum <- make_spectrum(n, cell, replicate)
  rows <- list()
  for (method in methods) {
    settings <- method_settings(method)
    for (s in seq_len(nrow(settings))) {
      setting <- settings[s, , drop = FALSE]
      start <- proc.time()[["elapsed"]]
      result <- run_method(method, setting, spectrum$y)
      seconds <- proc.time()[["elapsed"]] - start
      score <- if (is.null(result$estimate) || !all(is.finite(result$estimate))) NA_real_ else
        baseline_score(result$estimate, spectrum)
      rows[[length(rows) + 1L]] <- data.frame(
        n = n, cell = cell, replicate = replicate, method = method,
        setting = setting$setting, index = s, width = setting$width,
        asymmetry = if (is.null(setting$asymmetry)) NA_real_ else setting$asymmetry,
        score = score, seconds = seconds, warned = length(result$warnings) > 0L,
        warning_class = warning_class(result$warnings),
        warning = paste(unique(result$warnings), collapse = " | "),
        error = result$error, code = result$code, status = result$status,
        stringsAsFactors = FALSE)
    }
  }
  do.call(rbind, rows)
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1L) {
  stop("usage: Rscript bench/baseline/run.R <output directory> [sizes] [spectra] [methods]")
}
out_dir <- args[1L]
sizes <- if (length(args) >= 2L) as.numeric(strsplit(args[2L], ",")[[1L]]) else c(1e3, 1e4, 1e5)
spectra <- if (length(args) >= 3L) as.integer(args[3L]) else 10L
methods <- benchmark_methods()
if (length(args) >= 4L) {
  wanted <- strsplit(args[4L], ",")[[1L]]
  unknown <- setdiff(wanted, methods)
  if (length(unknown) > 0L) {
    stop(sprintf("unknown or unavailable method(s) %s; this quarnel has %s",
                 paste(unknown, collapse = ", "), paste(methods, collapse = ", ")))
  }
  methods <- wanted
}
cores <- as.integer(Sys.getenv("BASELINE_CORES", "6"))
for (sub_dir in c("runs", "meta")) {
  dir.create(file.path(out_dir, sub_dir), showWarnings = FALSE, recursive = TRUE)
}

file_name <- function(method, n = NULL) {
  paste0(gsub(" ", "_", method), if (!is.null(n)) sprintf("_%g", n), ".csv")
}
cells <- benchmark_cells()
commit <- tryCatch(system("git rev-parse --short HEAD", intern = TRUE), error = function(e) "")
for (n in sizes) {
  started <- Sys.time()
  jobs <- expand.grid(cell = seq_len(nrow(cells)), replicate = seq_len(spectra))
  t0 <- proc.time()[["elapsed"]]
  # One line per finished spectrum in progress.txt, to follow a long run.
  progress <- file.path(out_dir, "progress.txt")
  results <- mclapply(seq_len(nrow(jobs)), function(j) {
    table <- run_spectrum(n, jobs$cell[j], jobs$replicate[j], methods)
    cat(sprintf("n = %g, spectrum %d of %d\n", n, j, nrow(jobs)), file = progress, append = TRUE)
    table
  }, mc.cores = cores, mc.preschedule = FALSE)
  lost <- vapply(results, function(r) !is.data.frame(r), logical(1L))
  if (any(lost)) {
    stop(sprintf("%d of %d spectra at n = %g returned no result; first: %s", sum(lost),
                 length(lost), n, paste(format(results[[which(lost)[1L]]]), collapse = " ")))
  }
  table <- do.call(rbind, results)
  for (method in methods) {
    write.csv(table[table$method == method, ], file.path(out_dir, "runs", file_name(method, n)),
              row.names = FALSE)
    meta <- data.frame(method = method, n = n, spectra_per_cell = spectra, cores = cores,
                       started = format(started, "%Y-%m-%d %H:%M UTC", tz = "UTC"),
                       r_version = R.version.string,
                       quarnel_version = as.character(packageVersion("quarnel")),
                       commit = paste(commit, collapse = ""),
                       entry = if (startsWith(method, "loexp stable")) stable_entry() else
                         if (startsWith(method, "loexp")) "loexp" else "bench/baseline",
                       stringsAsFactors = FALSE)
    meta_file <- file.path(out_dir, "meta", file_name(method))
    if (file.exists(meta_file)) {
      old <- read.csv(meta_file, stringsAsFactors = FALSE)
      old[setdiff(names(meta), names(old))] <- NA  # a file of an older run.R
      meta <- rbind(old[old$n != n, names(meta)], meta)
    }
    write.csv(meta, meta_file, row.names = FALSE)
  }
  message(sprintf("n = %g: %d spectra x %d fits (%s) in %.0f s", n, nrow(jobs),
                  nrow(table) / nrow(jobs), paste(methods, collapse = ", "),
                  proc.time()[["elapsed"]] - t0))
}
