# The cost of the default fit (asymmetry = NULL, one compiled call) for the
# quarnel installed in the library given:
#   Rscript bench/default_fit_cost.R build/rlib [rounds]
# On a mixture of 4 vertices plus noise, 1e6 points in 10 dimensions
# (as bench/sfit_r_overhead.R), in turns within each round, so that the
# load of a shared machine falls on every variant alike:
#   - the default fit on 1 thread and on 8 threads;
#   - the single fit (asymmetry = 0.1, the fit the default replaces) on 1
#     thread.
# Prints every time, the median ratios default/single (1 thread) and
# 1 thread/8 threads, and whether 8 threads gave the bits of 1.
args <- commandArgs(TRUE)
lib <- args[1]
rounds <- if (length(args) > 1L) as.integer(args[2]) else 3L
library(quarnel, lib.loc = lib)
set.seed(1)
n <- 1000000L; d <- 10L; k <- 4L
V <- matrix(rnorm(k * d, sd = 5), k)
w <- matrix(rexp(n * k), ncol = k); w <- w / rowSums(w)
x <- w %*% V + matrix(rnorm(n * d, sd = 0.1), ncol = d)
timed <- function(f) {
  gc()
  start <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(f())
  list(seconds = proc.time()[["elapsed"]] - start, fit = fit)
}
variants <- list(default_1 = function() sfit(x, k, threads = 1L),
                 default_8 = function() sfit(x, k, threads = 8L),
                 single_1 = function() sfit(x, k, asymmetry = 0.1, threads = 1L))
times <- matrix(NA_real_, rounds, length(variants), dimnames = list(NULL, names(variants)))
same_bits <- TRUE
for (r in seq_len(rounds)) {
  fits <- list()
  for (v in names(variants)) {
    got <- timed(variants[[v]])
    times[r, v] <- got$seconds
    fits[[v]] <- got$fit
  }
  same_bits <- same_bits && identical(fits$default_1$vertices, fits$default_8$vertices) &&
    identical(fits$default_1$coordinates, fits$default_8$coordinates)
  cat(sprintf("round %d: %s; default passes %d (stages %s), single passes %d\n", r,
              paste(sprintf("%s %.2f s", names(variants), times[r, ]), collapse = ", "),
              fits$default_1$passes, paste(fits$default_1$stage_passes, collapse = "/"),
              fits$single_1$passes))
}
ratio <- function(a, b) stats::median(times[, a] / times[, b])
cat(sprintf("median default/single on 1 thread: %.2f\n", ratio("default_1", "single_1")))
cat(sprintf("median 1 thread / 8 threads (default): %.2f\n", ratio("default_1", "default_8")))
cat(sprintf("8 threads give the bits of 1: %s\n", same_bits))
