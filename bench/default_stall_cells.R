# Whether the stall of the default fit's Huber stage fires where it should:
# on 48 cells of bench/vertex (3 replicates of 20 and 40 dB, 0 or 5 % of
# points just outside, 0 or 10 % far outliers, pure points or coordinates at
# most 0.7), the default fit at the true k and at k + 1, for the quarnel
# installed in the library given:
#   Rscript bench/default_stall_cells.R build/rlib [output.rds] [cores]
# Prints, per k, how the fits ended and their passes; the output keeps the
# vertices, so that two libraries can be compared bit for bit.
args <- commandArgs(TRUE)
lib <- args[1]
output <- if (length(args) > 1L) args[2] else NULL
cores <- if (length(args) > 2L) as.integer(args[3]) else 4L
suppressPackageStartupMessages({
  library(quarnel, lib.loc = lib)
  library(parallel)
})
here <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  dir <- if (length(file)) file.path(dirname(normalizePath(file)), "vertex") else ""
  if (file.exists(file.path(dir, "data.R"))) dir else "bench/vertex"
})
source(file.path(here, "data.R"))
grid <- expand.grid(rep = 1:3, db = c(20, 40), outside = c(0, 0.05), outliers = c(0, 0.10),
                    cap = c(NA, 0.7), stringsAsFactors = FALSE)
grid$seed <- seq_len(nrow(grid)) + 5000L
fits <- mclapply(seq_len(nrow(grid)), function(i) {
  cell <- grid[i, ]
  set.seed(cell$seed)
  k <- sample(3:6, 1)
  d <- round(exp(runif(1, log(k - 1), log(50))))
  n <- round(exp(runif(1, log(1e3), log(2e4))))
  case <- make_case(k, d, n, cap = cell$cap, db = cell$db, outliers = cell$outliers,
                    outside = cell$outside, vertex_kind = "random", seed = cell$seed)
  lapply(c(k, if (k + 1L <= d + 1L) k + 1L), function(kk) {
    fit <- suppressWarnings(sfit(case$x, kk, threads = 1L))
    list(seed = cell$seed, k = k, fitted_k = kk, status = fit$status, passes = fit$passes,
         first = fit$stage_passes[["first"]], vertices = fit$vertices)
  })
}, mc.cores = cores)
fits <- unlist(fits, recursive = FALSE)
table <- data.frame(seed = vapply(fits, `[[`, 0L, "seed"),
                    fitted = ifelse(vapply(fits, function(f) f$fitted_k > f$k, NA), "k + 1",
                                    "true k"),
                    status = vapply(fits, `[[`, "", "status"),
                    passes = vapply(fits, `[[`, 0L, "passes"),
                    first = vapply(fits, `[[`, 0L, "first"))
print(table(table$fitted, table$status))
for (which in c("true k", "k + 1")) {
  here <- table[table$fitted == which, ]
  cat(sprintf("%s: %d fits, %d passes in all, first stage %d to %d passes\n", which, nrow(here),
              sum(here$passes), min(here$first), max(here$first)))
}
if (!is.null(output)) saveRDS(fits, output)
