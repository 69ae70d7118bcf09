# The cost of one smoother iteration at a wide kernel against a narrow one:
# loexp() at bandwidths 10 and 5000 on a spectrum of 1e6 samples, each with
# max_iter = 1 and 2 (tolerance 0, so that both make every iteration), in
# rounds that run the four calls in a rotated order. One iteration's cost is
# the median over the rounds of the difference between the two calls; the
# ratio of those medians at the two bandwidths is the figure, taken in one
# run because the machine is shared.
#
# Usage: Rscript bench/baseline/iteration_cost.R <output directory> [rounds]
# Writes iteration_cost.csv there: per computation, degree and bandwidth,
# the median seconds of the calls and of one iteration. The stable
# computation is measured when the installed quarnel has it, the classic one
# (degree 1; its degree 2 is singular at this length) in any case.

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
if (length(args) < 1L) stop("usage: Rscript bench/baseline/iteration_cost.R <output directory> [rounds]")
out_dir <- args[1L]
rounds <- if (length(args) >= 2L) as.integer(args[2L]) else 9L
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)

n <- 1e6
y <- make_spectrum(n, 7L, 1L)$y  # a sinusoidal baseline under Gaussian peaks
bandwidths <- c(10, 5000)
computations <- if (nzchar(stable_entry())) {
  data.frame(method = c("stable", "stable", "stable", "classic"), degree = c(0L, 1L, 2L, 1L))
} else {
  data.frame(method = "classic", degree = 1L)
}

elapsed <- function() proc.time()[["elapsed"]]

time_call <- function(method, degree, bandwidth, iterations) {
  # y by name, not by value: loexp() deparses its first argument for a label.
  args <- list(as.name("y"), bandwidth = bandwidth, degree = degree, asymmetry = 0.1,
               tolerance = 0, max_iter = iterations)
  direct <- method == "stable" && !loexp_has_method()
  if (loexp_has_method()) args$method <- method
  gc(FALSE)
  start <- elapsed()
  fit <- suppressWarnings(do.call(if (direct) loexp_stable_direct else loexp, args))
  seconds <- elapsed() - start
  if (fit$code == 2L) NA_real_ else seconds
}

rows <- list()
for (k in seq_len(nrow(computations))) {
  method <- computations$method[k]
  degree <- computations$degree[k]
  calls <- expand.grid(iterations = 1:2, bandwidth = bandwidths)
  times <- matrix(NA_real_, rounds, nrow(calls))
  time_call(method, degree, bandwidths[1L], 1L)  # warm-up: fresh pages, loaded code
  for (r in seq_len(rounds)) {
    for (cl in (seq_len(nrow(calls)) + r - 2L) %% nrow(calls) + 1L) {
      times[r, cl] <- time_call(method, degree, calls$bandwidth[cl], calls$iterations[cl])
    }
  }
  for (b in bandwidths) {
    one <- times[, calls$bandwidth == b & calls$iterations == 1L]
    two <- times[, calls$bandwidth == b & calls$iterations == 2L]
    rows[[length(rows) + 1L]] <- data.frame(
      method = method, entry = if (method == "stable") stable_entry() else "loexp",
      degree = degree, n = n, bandwidth = b, rounds = rounds,
      call_1 = median(one), call_2 = median(two), iteration = median(two - one),
      stringsAsFactors = FALSE)
  }
}
table <- do.call(rbind, rows)
write.csv(table, file.path(out_dir, "iteration_cost.csv"), row.names = FALSE)
print(table, digits = 3)
