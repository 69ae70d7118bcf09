# The default call (no bandwidth) under each bandwidth criterion on the
# synthetic spectra: score, chosen bandwidth, settling and iterations.
# Usage: Rscript bench/baseline/design/criteria.R <out.rds> <sizes> <spectra per cell>
source("bench/baseline/common.R"); source("bench/baseline/design/proto.R")
source("bench/baseline/design/select.R")
args <- commandArgs(trailingOnly = TRUE)
sizes <- as.numeric(strsplit(args[2L], ",")[[1L]])
jobs <- expand.grid(cell = 1:16, n = sizes, replicate = seq_len(as.integer(args[3L])))
opts <- list(degree = 2L, constant = 3, rule = "biweight", scale = "diff")
res <- mclapply(seq_len(nrow(jobs)), function(j) {
  sp <- make_spectrum(jobs$n[j], jobs$cell[j], jobs$replicate[j])
  n <- jobs$n[j]
  out <- list()
  run <- function(criterion, pick) {
    t0 <- proc.time()[["elapsed"]]
    h <- pick()
    if (is.list(h)) { f <- h$fit; f$iterations <- h$iterations; h <- h$bandwidth } else
      f <- do.call(fit_curve, c(list(sp$y, h, "lower"), opts))
    out[[length(out) + 1L]] <<- data.frame(jobs[j, ], criterion, bandwidth = h,
                                           width = h * 1.011 / n,
                                           score = baseline_score(f$fitted, sp),
                                           settled = f$converged, iterations = f$iterations,
                                           seconds = proc.time()[["elapsed"]] - t0)
  }
  for (kappa in c(6, 8))
    run(sprintf("peak kappa %g", kappa),
        function() select_peak(sp$y, "lower", kappa = kappa)$bandwidth)
  for (eps in c(0.03, 0.05))
    run(sprintf("scan eps %g", eps),
        function() do.call(select_scan, c(list(sp$y, "lower", eps = eps), opts)))
  run("scan eps 0.05, 4 fits per step",
      function() do.call(select_scan, c(list(sp$y, "lower", eps = 0.05, scan_iter = 4L), opts)))
  for (blk in c(2, 4))
    run(sprintf("blockcv block %g", blk),
        function() do.call(select_blockcv, c(list(sp$y, "lower", block = blk), opts))$bandwidth)
  run("extended", function() {
    pre <- select_peak(sp$y, "lower", kappa = 8)$bandwidth
    do.call(select_extended, c(list(sp$y, round(pre * 2^seq(-1.5, 2, 0.5)), "lower"),
                               opts))$bandwidth
  })
  run("fixed 2.5 % of n", function() loexp_bandwidth(0.025, n))
  do.call(rbind, out)
}, mc.cores = 6L, mc.preschedule = FALSE)
bad <- !vapply(res, is.data.frame, TRUE)
if (any(bad)) stop(format(res[[which(bad)[1L]]]))
d <- do.call(rbind, res)
saveRDS(d, args[1L])
gm <- function(x) exp(mean(log(x)))
cell <- aggregate(cbind(score, settled, iterations, seconds, width) ~ criterion + n + cell, d, mean)
print(aggregate(cbind(score, settled, iterations, seconds, width) ~ criterion + n, cell,
                function(x) if (all(x > 0)) gm(x) else mean(x)), digits = 3)
