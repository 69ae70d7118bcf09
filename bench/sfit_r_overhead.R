# The R overhead of one pass of sfit() over the bare .C call of the classic
# entry point (medians of 5, in turns), for the quarnel installed in the
# library given: Rscript bench/sfit_r_overhead.R build/rlib
lib <- commandArgs(TRUE)[1]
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
tb <- tf <- numeric(0)
for (r in 1:5) {
  tb <- c(tb, system.time(bare())[["elapsed"]])
  tf <- c(tf, system.time(full())[["elapsed"]])
}
cat(sprintf("%s: bare %.3f s, sfit %.3f s, ratio %.2f\n", lib, median(tb), median(tf), median(tf) / median(tb)))
