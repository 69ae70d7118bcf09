# Checks of the peers in peers.R on small cases whose answers are known
# (not part of make test; run with Rscript bench/baseline/check_peers.R).
# Each line of the table is a case; the script stops at the first failure.
suppressPackageStartupMessages(library(Matrix))
here <- local({
  file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  if (length(file_arg) == 0L) "bench/baseline" else dirname(sub("^--file=", "", file_arg[1L]))
})
for (f in c("common.R", "peers.R")) source(file.path(here, f))

set.seed(1)
n <- 60L
t <- seq_len(n) / n
line <- 0.3 + 0.5 * t
peaks <- exp(-0.5 * ((seq_len(n) - 20) / 2)^2) + 0.6 * exp(-0.5 * ((seq_len(n) - 38) / 3)^2)
noisy <- line + peaks + rnorm(n, sd = 0.01)
difference <- diff(diag(n), differences = 2L)

# The paper's asPLS system (W + lambda diag(alpha) D'D) z = W y, dense.
aspls_dense <- function(w, alpha, lambda, y) {
  solve(diag(w) + lambda * diag(alpha) %*% crossprod(difference), w * y)
}
w <- runif(n, 0.01, 1)
alpha <- runif(n, 0.001, 1)
solver <- whittaker_solver(n, 50)
cases <- list(
  # The banded Whittaker solve against the dense normal equations.
  list("Whittaker solve = dense solve",
       solver(w, noisy), solve(diag(w) + 50 * crossprod(difference), w * noisy), 1e-9),
  # Dividing each row by alpha gives the same solution as the paper's system.
  list("asPLS row scaling = paper's system",
       whittaker_solver(n, 50)(w / alpha, noisy), aspls_dense(w, alpha, 50, noisy), 1e-8),
  # A line is in the Whittaker penalty's null space and under no peak: every
  # reweighting method returns it.
  list("arPLS on a line", arpls_fit(line, 1e4)$z, line, 1e-9),
  list("asPLS on a line", aspls_fit(line, 1e4)$z, line, 1e-8),
  list("psalsa on a line", psalsa_fit(line, 1e4, 0.01)$z, line, 1e-9),
  # A line is its own polynomial fit and its own clipping (SNIP's mean of
  # the two ends of a window is the centre, so nothing is clipped).
  list("modpoly on a line", modpoly_fit(line, 3L)$z, line, 1e-12),
  list("imodpoly on a line", imodpoly_fit(line + c(rep(0, n - 1L), 1e-3), 3L)$z, line, 1e-3),
  list("SNIP (no LLS) on a line", snip_fit(line, 10L, lls = FALSE)$z, line, 1e-12),
  # The LLS transform is concave, so SNIP bends a line down there; it only
  # ever lowers a sample, so the curve stays under the data.
  list("SNIP (LLS) stays under the data",
       pmax(snip_fit(noisy, 10L, lls = TRUE)$z - noisy, 0), rep(0, n), 1e-12),
  # Peaks on a line without noise, kept more than a window from the ends
  # (SNIP cannot clip within p of an end): SNIP and modpoly remove them, SNIP
  # to within what its windows leave of the peaks' tails.
  list("SNIP removes peaks above a line", snip_fit(line + peaks, 15L, lls = FALSE)$z, line, 0.01),
  list("modpoly removes peaks above a line", modpoly_fit(line + peaks, 1L, 1e-8, 2000L)$z, line,
       1e-6))
for (case in cases) {
  error <- max(abs(case[[2L]] - case[[3L]]))
  cat(sprintf("%-40s max error %.2e (limit %.0e)\n", case[[1L]], error, case[[4L]]))
  if (!(error <= case[[4L]])) stop("failed: ", case[[1L]])
}
# Stopping rules report what they did: a method stopped at its limit says so.
stopifnot(!arpls_fit(noisy, 1e4, ratio = 0, max_iter = 3L)$converged,
          arpls_fit(noisy, 1e4, ratio = 0, max_iter = 3L)$iterations == 3L,
          is.na(snip_fit(noisy, 5L)$converged))
cat("all peer checks passed\n")
