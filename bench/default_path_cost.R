# The cost of the k path of the default fit on data with 3 vertices, for
# the quarnel installed in the library given:
#   Rscript bench/default_path_cost.R build/rlib [rounds]
# A 2e5 x 6 mixture of 3 vertices plus noise; in turns: sfit(x, 3) and
# sfit(x, 2:4) on one thread, with the passes of every stage of each fit
# of the path and the warnings the path gives.
args <- commandArgs(TRUE)
lib <- args[1]
rounds <- if (length(args) > 1L) as.integer(args[2]) else 2L
library(quarnel, lib.loc = lib)
set.seed(2)
n <- 200000L; d <- 6L; k <- 3L
V <- matrix(rnorm(k * d, sd = 5), k)
w <- matrix(rexp(n * k), ncol = k); w <- w / rowSums(w)
x <- w %*% V + matrix(rnorm(n * d, sd = 0.1), ncol = d)
times <- matrix(NA_real_, rounds, 2L, dimnames = list(NULL, c("k3", "path")))
for (r in seq_len(rounds)) {
  gc()
  times[r, "k3"] <- system.time(single <- sfit(x, 3L, threads = 1L))[["elapsed"]]
  gc()
  warned <- character()
  times[r, "path"] <- system.time(path <- withCallingHandlers(sfit(x, 2:4, threads = 1L),
    warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    }))[["elapsed"]]
  cat(sprintf("round %d: sfit(x, 3) %.2f s (%d passes), sfit(x, 2:4) %.2f s\n", r,
              times[r, "k3"], single$passes, times[r, "path"]))
  for (fit in path$fits) {
    cat(sprintf("  k = %d: %d passes (%s), status %s\n", fit$k, fit$passes,
                paste(names(fit$stage_passes), fit$stage_passes, sep = " ", collapse = ", "),
                fit$status))
  }
  if (length(warned)) cat(paste0("  warning: ", unique(warned), "\n"), sep = "")
}
cat(sprintf("median path / k = 3: %.2f\n", stats::median(times[, "path"] / times[, "k3"])))
