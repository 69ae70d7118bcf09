# How often the suggested k of a path (path_suggested_k()) is the true k:
# Dirichlet mixtures of k random vertices in d dimensions with Gaussian
# noise at a signal-to-noise ratio, some with far outliers, each fitted by
# sfit() at its defaults for k = 1 to min(d + 1, 8), and the suggestion
# scored for several values of the rule's factor. The factor was chosen on
# the first set of data sets; the second, with other seeds, sizes, shapes
# of the mixing and a k of 6, measures it.
#
#   Rscript bench/suggested_k.R [OUTPUT.md] [CORES]
# (about 4 minutes on 4 cores; not part of make test)

library(quarnel)
arguments <- commandArgs(trailingOnly = TRUE)
output <- if (length(arguments) >= 1L) arguments[1L] else "bench/results/suggested_k.md"
cores <- if (length(arguments) >= 2L) as.integer(arguments[2L]) else 4L

factors <- c(1.1, 1.25, 1.5, 2, 4)
tuning <- expand.grid(k = 2:5, d = c(NA, 10, 30), db = c(20, 30, 40), outliers = c(0, 0.05),
                      replicate = 1:2, n = 600L, shape = 1)
tuning$seed <- seq_len(nrow(tuning))
held_out <- expand.grid(k = 2:6, d = c(NA, 15, 50), db = c(20, 30, 40), outliers = c(0, 0.1),
                        n = c(300L, 1500L), shape = c(0.5, 2))
held_out <- held_out[seq(1L, nrow(held_out), by = 2L), ]
held_out$seed <- 10000L + seq_len(nrow(held_out))
for (name in c("tuning", "held_out")) {
  set <- get(name)
  set$d <- ifelse(is.na(set$d), set$k + 2L, set$d)
  assign(name, set)
}

one_case <- function(case) {
  set.seed(case$seed)
  n <- case$n
  vertices <- matrix(runif(case$k * case$d), case$k)
  shares <- matrix(rgamma(n * case$k, shape = case$shape), n)
  shares <- shares / rowSums(shares)
  clean <- shares %*% vertices
  power <- mean(sweep(clean, 2L, colMeans(clean))^2)
  x <- clean + rnorm(n * case$d, sd = sqrt(power / 10^(case$db / 10)))
  far <- round(case$outliers * n)
  if (far > 0L) x[seq_len(far), ] <- x[seq_len(far), ] + matrix(rnorm(far * case$d, sd = 3), far)
  path <- suppressWarnings(sfit(x, k = seq_len(min(case$d + 1L, 8L)), threads = 1))
  setNames(vapply(factors, function(f) quarnel:::path_suggested_k(path, f), numeric(1L)),
           paste("factor", factors))
}

run_set <- function(set) {
  rows <- lapply(seq_len(nrow(set)), function(i) set[i, ])
  do.call(rbind, parallel::mclapply(rows, one_case, mc.cores = cores))
}

format_table <- function(m, label) {
  header <- paste0("| ", label, " | ", paste(colnames(m), collapse = " | "), " |")
  rule <- paste0("|", paste(rep("---", ncol(m) + 1L), collapse = "|"), "|")
  rows <- vapply(seq_len(nrow(m)), function(r) {
    paste0("| ", rownames(m)[r], " | ", paste(sprintf("%.2f", m[r, ]), collapse = " | "), " |")
  }, character(1L))
  c(header, rule, rows, "")
}

report_set <- function(set, suggested, title) {
  right <- suggested == set$k
  by <- function(column) {
    t(vapply(split(seq_len(nrow(set)), set[[column]]),
             function(rows) colMeans(right[rows, , drop = FALSE]), numeric(length(factors))))
  }
  chosen <- suggested[, paste("factor", quarnel:::path_k_factor)] - set$k
  c(sprintf("## %s: %d data sets", title, nrow(set)), "",
    "Share of data sets where the suggested k is the true k:", "",
    format_table(rbind(all = colMeans(right)), "data sets"),
    format_table(by("k"), "true k"), format_table(by("d"), "d"),
    format_table(by("db"), "dB"), format_table(by("outliers"), "far outliers"),
    format_table(by("n"), "n"), format_table(by("shape"), "Dirichlet shape"),
    sprintf("Suggested minus true k at the factor used (%s): %s.", quarnel:::path_k_factor,
            paste(sprintf("%+d: %d", as.integer(names(table(chosen))), as.vector(table(chosen))),
                  collapse = ", ")),
    "")
}

lines <- c("# The suggested k of a path, on data with a known k", "",
           paste("The rule (`?sfit_path`, \"Suggested k\"): the smallest k at which one more",
                 "vertex reduces the share of the spread off the hull no more than isotropic",
                 "noise alone would, within a factor: unexplained(k + 1) * factor >=",
                 "unexplained(k) * qchisq(0.5, d - k) / qchisq(0.5, d - k + 1). Data:",
                 "mixtures of k random vertices in [0, 1]^d with Dirichlet shares, Gaussian",
                 "noise at a signal-to-noise ratio (the spread of the noise-free points over",
                 "the noise's variance), some with far outliers (noise of s.d. 3 added), fitted",
                 "by sfit() at its defaults for k = 1 to min(d + 1, 8). The factor",
                 sprintf("%s was chosen on the first set and measured on the second.",
                         quarnel:::path_k_factor)), "",
           report_set(tuning, run_set(tuning),
                      "Tuning set (n = 600, Dirichlet shape 1, k = 2 to 5, d = k + 2, 10, 30, 0 or 5 % outliers)"),
           report_set(held_out, run_set(held_out),
                      "Held-out set (other seeds; n = 300 or 1500, shape 0.5 or 2, k = 2 to 6, d = k + 2, 15, 50, 0 or 10 % outliers)"))
writeLines(lines, output)
cat(lines, sep = "\n")
