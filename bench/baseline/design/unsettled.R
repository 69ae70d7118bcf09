# Which fits of the benchmark's loexp grid (asymmetry 0.05, the 24
# bandwidths of "loexp tuned bandwidth") end at the fit limit, and why.
# Each fit is redone in R, fit by fit, with loexp(max_iter = 1) and the
# weights of the previous fit's residuals (the compiled iteration's rule:
# 1 at or below the curve, the biweight (1 - u^2)^2, u = r / (3 s), above),
# so that the whole sequence of curves is seen; the replica is checked
# against the compiled call's change at fit 100, bit for bit. A fit that
# does not settle within 100 fits is followed to --limit fits and classed:
#   settled    (later: the fit at which it would settle),
#   cycle      (the weights repeat exactly: the period),
#   wandering  (neither within the limit).
#
# Usage: R_LIBS=build/rlib Rscript bench/baseline/design/unsettled.R \
#          [--spectra=1e3:10,1e4:4,1e5:1] [--cores=3] [--limit=1000] [--out=build/unsettled.rds]
suppressPackageStartupMessages({
  library(quarnel)
  library(parallel)
})
here <- "bench/baseline"
for (f in c("common.R", "synthetic.R")) source(file.path(here, f))

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(sprintf("^--%s=", name), args, value = TRUE)
  if (length(hit) == 0L) default else sub(sprintf("^--%s=", name), "", hit[1L])
}
cores <- as.integer(option("cores", "3"))
out_file <- option("out", "build/unsettled.rds")
spectra <- do.call(rbind, lapply(strsplit(strsplit(option("spectra", "1e3:10,1e4:4,1e5:1"),
                                                   ",")[[1L]], ":"), function(p) {
  data.frame(n = as.numeric(p[1L]), replicates = as.integer(p[2L]))
}))
robust_constant <- 3
tolerance <- 0.01
limit <- as.integer(option("limit", "1000"))

peak_factor <- function(e, cutoff) {
  u <- e / cutoff
  t <- 1 - u * u
  ifelse(e > 0, ifelse(u < 1, t * t, 0), 1)
}

one_fit <- function(y, h, w) {
  suppressWarnings(loexp(y, bandwidth = h, asymmetry = 0.05, weights = w, max_iter = 1L))$fitted
}

# Follows one fit up to `limit` fits; s is the compiled call's noise.
trace_fit <- function(y, h, s) {
  n <- length(y)
  w <- rep(1, n)
  seen <- new.env()
  f_prev <- NULL
  changes <- numeric(0)
  rejected <- numeric(0)
  for (k in seq_len(limit)) {
    f <- one_fit(y, h, w)
    if (k >= 2L) {
      changes[k] <- max(abs(f - f_prev)) / s
      if (changes[k] <= tolerance) return(list(end = "settled", fits = k, changes = changes,
                                               rejected = rejected, f100 = NULL))
    }
    key <- weights_key(w)
    if (!is.null(seen[[key]])) {
      return(list(end = "cycle", fits = k, period = k - seen[[key]], changes = changes,
                  rejected = rejected))
    }
    seen[[key]] <- k
    w <- peak_factor(y - f, robust_constant * s)
    rejected[k] <- mean(w < 0.5)
    f_prev <- f
  }
  list(end = "wandering", fits = limit, changes = changes, rejected = rejected)
}

# A key for a weight vector: four exact sums in hex; equal weights give
# equal keys, and unequal ones equal keys only by a coincidence of all four.
weights_key <- function(w) {
  i <- seq_along(w)
  paste(sprintf("%a", c(sum(w), sum(w * i), sum(w * i * i), sum(w * w))), collapse = " ")
}

cells <- spectrum_cells()
jobs <- do.call(rbind, lapply(seq_len(nrow(spectra)), function(r) {
  expand.grid(n = spectra$n[r], cell = seq_len(nrow(cells)),
              replicate = seq_len(spectra$replicates[r]))
}))
rows <- mclapply(seq_len(nrow(jobs)), function(j) {
  n <- jobs$n[j]
  sp <- make_mixed_spectrum(n, jobs$cell[j], jobs$replicate[j])
  out <- list()
  for (width in fine_widths) {
    h <- loexp_bandwidth(width, n)
    fit <- suppressWarnings(loexp(sp$y, bandwidth = h, asymmetry = 0.05))
    row <- data.frame(n = n, cell = jobs$cell[j], replicate = jobs$replicate[j], width = width,
                      bandwidth = h, status = as.character(fit$status),
                      iterations = fit$iterations, last_change = fit$changes,
                      end = NA_character_, fits = NA_integer_, period = NA_integer_,
                      replica = NA, rejected_end = NA_real_, stringsAsFactors = FALSE)
    if (row$status != "converged") {
      tr <- trace_fit(sp$y, h, fit$noise)
      row$end <- tr$end
      row$fits <- tr$fits
      if (!is.null(tr$period)) row$period <- tr$period
      row$rejected_end <- tail(tr$rejected, 1L)
      # The replica's change at fit 100 against the compiled one's.
      row$replica <- length(tr$changes) >= 100L && identical(tr$changes[100L], fit$changes)
    }
    out[[length(out) + 1L]] <- row
  }
  do.call(rbind, out)
}, mc.cores = cores, mc.preschedule = FALSE)
d <- do.call(rbind, rows)
saveRDS(d, out_file)
d$cell_name <- with(cells, paste(baseline, width, noise))[d$cell]
cat(sprintf("fits %d, not settled %d (%.1f %%)\n", nrow(d), sum(d$status != "converged"),
            100 * mean(d$status != "converged")))
print(table(n = d$n, status = d$status))
u <- d[d$status != "converged", ]
print(table(n = u$n, end = u$end))
print(table(cell = u$cell_name, n = u$n))
print(table(width = signif(u$width, 3), n = u$n))
cat("replica matches the compiled change at fit 100:", sum(u$replica, na.rm = TRUE), "of",
    nrow(u), "\n")
print(summary(u$fits[u$end == "settled"]))
print(table(u$period))
