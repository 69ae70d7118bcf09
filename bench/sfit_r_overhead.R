# The R overhead of sfit() for the quarnel installed in the library given:
# Rscript bench/sfit_r_overhead.R build/rlib
# On a mixture of 4 vertices plus noise, 1e6 points in 10 dimensions, on
# one thread, the variants in turns within each round (medians over the
# rounds, every ratio taken within this one run; the single fits in user
# time):
#   - one pass of sfit() (the staged default) over the bare .C call of the
#     classic entry point;
#   - the single fit (a given asymmetry) with max_iter = 1 over what one
#     more pass adds to it (max_iter = 2 minus max_iter = 1), both through
#     sfit(): the cost of a one-pass call against one pass. Issue 18's
#     target is a ratio of at most 1.5;
#   - the same single fit over one more pass within one compiled call
#     (run_sfit() with max_iter = 2 minus max_iter = 1, on the points in
#     the fit's frame): what a pass of the core costs.
lib <- commandArgs(TRUE)[1]
rounds <- 15L
library(quarnel, lib.loc = lib)
set.seed(1)
n <- 1000000L; d <- 10L; k <- 4L
V <- matrix(rnorm(k * d, sd = 5), k)
w <- matrix(rexp(n * k), ncol = k); w <- w / rowSums(w)
x <- w %*% V + matrix(rnorm(n * d, sd = 0.1), ncol = d)
start <- initial_simplex(x, k)
xt <- as.double(t(x))
bare <- function() .C(quarnel:::C_Rwrapper_sfit, n, d, xt, rep(1, n), k, 0L,
   1, 0.05, 0L, -1, 0L, 0L, 1e-6, 1L, 1e-10, as.double(t(start)), double(n * k), NAOK = TRUE)
full <- function() suppressWarnings(sfit(x, k, start = start, max_iter = 1))
single <- function(passes) {
  suppressWarnings(sfit(x, k, asymmetry = 0.1, max_iter = passes, threads = 1L))
}
elapsed <- function(f) {
  gc()
  system.time(f())[["elapsed"]]
}
# The single fits run on one thread, whose user time a busy machine
# disturbs far less than the time elapsed. (Its system time, mostly the
# kernel finding huge pages for fresh storage, jumps from 0 to 0.6 s from
# call to call with the state of the machine's memory.)
processor <- function(f) {
  gc()
  system.time(f())[["user.self"]]
}
ns <- asNamespace("quarnel")
frame <- ns$fit_frame(ns$column_ranges(x))
point_array <- ns$to_frame(x, frame)
chosen <- ns$to_frame(ns$select_vertices(n, d, k, 0.1, point_array)$vertices, frame)
core_settings <- list(exponent = 1, asymmetry = 0.1, robust = "biweight", robust_constant = 4.685,
                      anchor = FALSE, tolerance = 1e-12, max_iter = 2L,
                      singular_tolerance = 1e-10 / frame$scale, progress = FALSE, threads = 1L)
core <- function(passes) {
  ns$run_sfit(point_array, n, d, NULL, k, chosen, core_settings, max_iter = passes)
}
tb <- tf <- t1 <- t2 <- c1 <- c2 <- numeric(0)
for (r in seq_len(5L)) {
  tb <- c(tb, elapsed(bare))
  tf <- c(tf, elapsed(full))
}
# The order within a round alternates, so that neither variant always runs
# after the other.
for (r in seq_len(rounds)) {
  if (r %% 2L == 1L) {
    t1 <- c(t1, processor(function() single(1)))
    t2 <- c(t2, processor(function() single(2)))
  } else {
    t2 <- c(t2, processor(function() single(2)))
    t1 <- c(t1, processor(function() single(1)))
  }
  c1 <- c(c1, processor(function() core(1L)))
  c2 <- c(c2, processor(function() core(2L)))
}
cat(sprintf("%s: bare %.3f s, sfit %.3f s, ratio %.2f\n", lib, median(tb), median(tf),
            median(tf) / median(tb)))
cat(sprintf(paste("%s: single fit, max_iter = 1 %.3f s, max_iter = 2 %.3f s, one more pass",
                  "%.3f s, ratio %.2f\n"), lib, median(t1), median(t2), median(t2) - median(t1),
            median(t1) / (median(t2) - median(t1))))
# On a busy machine a difference of medians is at the mercy of the load:
# the same ratio from the fastest round of each variant, which the load
# slows least.
cat(sprintf(paste("%s: the same from the fastest rounds: max_iter = 1 %.3f s, one more pass",
                  "%.3f s, ratio %.2f\n"), lib, min(t1), min(t2) - min(t1),
            min(t1) / (min(t2) - min(t1))))
cat(sprintf(paste("%s: one more pass within one compiled call %.3f s, single fit with",
                  "max_iter = 1 over it %.2f\n"), lib, median(c2) - median(c1),
            median(t1) / (median(c2) - median(c1))))
