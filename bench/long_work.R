# Long work, measured: how soon a SIGINT stops a child R process's long
# calls, and the speed-up of loexp() over the columns of a matrix on 2, 4
# and 8 local workers of a cluster plan, against as many forked processes
# (cores). The timings alternate within one run; every figure is a ratio to
# the serial time of the same run.
#
# Usage: Rscript bench/long_work.R OUTPUT.md [ROWS COLUMNS ROUNDS]
# (defaults 1e4 samples, 1000 series, 2 rounds). Needs future, future.apply
# and quarnel installed in the library path.
args <- commandArgs(trailingOnly = TRUE)
output <- if (length(args) >= 1L) args[[1L]] else "bench/results/long_work.md"
rows <- if (length(args) >= 2L) as.numeric(args[[2L]]) else 1e4
columns <- if (length(args) >= 3L) as.numeric(args[[3L]]) else 1000
rounds <- if (length(args) >= 4L) as.integer(args[[4L]]) else 2L
suppressPackageStartupMessages({
  library(quarnel)
  library(future)
})

# --- interrupt latency -------------------------------------------------------

rscript <- file.path(R.home("bin"), "Rscript")
libs <- paste(.libPaths(), collapse = .Platform$path.sep)

# Seconds from SIGINT to the child's interrupt handler, for `call`.
latency <- function(call) {
  ready <- tempfile()
  log <- tempfile()
  script <- tempfile(fileext = ".R")
  writeLines(c("library(quarnel)", "set.seed(1)", sprintf("work <- function() %s", call),
               sprintf("writeLines('ready', '%s')", ready),
               "outcome <- tryCatch({ work(); 'finished' }, interrupt = function(e)",
               "  sprintf('interrupted %.3f', as.numeric(Sys.time())))", "cat(outcome, '\\n')"),
             script)
  pid <- as.integer(system2("sh", c("-c", shQuote(sprintf("R_LIBS='%s' '%s' '%s' > '%s' 2>&1 & echo $!",
                                                         libs, rscript, script, log))),
                            stdout = TRUE))
  while (!file.exists(ready)) Sys.sleep(0.05)
  Sys.sleep(1)
  signalled <- as.numeric(Sys.time())
  tools::pskill(pid, tools::SIGINT)
  while (isTRUE(tools::pskill(pid, 0L))) Sys.sleep(0.01)
  line <- grep("^interrupted", readLines(log), value = TRUE)
  if (length(line) != 1L) return(NA_real_)
  as.numeric(sub("interrupted ", "", line)) - signalled
}

latency_cases <- c(
  "loexp, one series of 2e6" = "loexp(rnorm(2e6), 50, tolerance = 0, max_iter = 5000)",
  "loexp, 400 series of 2e4" =
    "loexp(matrix(rnorm(2e4 * 400), 2e4), 30, tolerance = 0, max_iter = 100)",
  "sfit, 2e5 x 10, k = 5" = "sfit(matrix(rnorm(2e6), 2e5, 10), 5, tolerance = 0, max_iter = 5000)",
  "sfit, 2e5 x 10, k = 2:6" =
    "sfit(matrix(rnorm(2e6), 2e5, 10), 2:6, tolerance = 0, max_iter = 5000)")
repeats <- 5L
latencies <- sapply(latency_cases, function(call) vapply(seq_len(repeats), function(i)
  latency(call), double(1L)))

# --- speed-up on workers -------------------------------------------------------

set.seed(1)
y <- matrix(rnorm(rows * columns), rows)
smooth <- function(cores = 1L) loexp(y, 30, asymmetry = 0.1, cores = cores, progress = FALSE)
worker_counts <- c(2L, 4L, 8L)
clusters <- lapply(worker_counts, function(n) parallelly::makeClusterPSOCK(n, verbose = FALSE))
names(clusters) <- worker_counts
# Workers load quarnel with their first future: once, before the timings.
for (cl in clusters) {
  plan(cluster, workers = cl)
  invisible(suppressWarnings(loexp(y[1:200, 1:64], 10, progress = FALSE)))
}
timed <- function(expr) system.time(expr)[["elapsed"]]
times <- list()
add <- function(name, value) times[[name]] <<- c(times[[name]], value)
reference <- NULL
for (round in seq_len(rounds)) {
  plan(sequential)
  add("serial", timed(serial <- suppressWarnings(smooth())))
  if (is.null(reference)) reference <- serial$fitted
  for (n in as.character(worker_counts)) {
    plan(cluster, workers = clusters[[n]])
    add(sprintf("cluster plan, %s workers", n), timed(spread <- suppressWarnings(smooth())))
    stopifnot(identical(spread$fitted, reference))
    plan(sequential)
    add(sprintf("cores = %s", n), timed(forked <- suppressWarnings(smooth(as.integer(n)))))
    stopifnot(identical(forked$fitted, reference))
  }
}
plan(sequential)
for (cl in clusters) parallel::stopCluster(cl)

serial_time <- median(times$serial)
speed <- vapply(times, function(t) serial_time / median(t), double(1L))
load <- tryCatch(readLines("/proc/loadavg"), error = function(e) "unknown")
lines <- c(
  "# Long work: interrupt latency and speed-up on workers",
  "",
  sprintf("Machine: %d cores (parallel::detectCores()), load average at the end: %s.",
          parallel::detectCores(), load),
  "The machine is shared: other work ran beside these timings.",
  "",
  "## Interrupt latency",
  "",
  sprintf(paste("Seconds from `kill -INT` to the interrupt handler of a child Rscript, one",
                "second into the call; %d runs each."), repeats),
  "",
  "| call | median | largest |",
  "|---|---|---|",
  sprintf("| %s | %.3f | %.3f |", colnames(latencies), apply(latencies, 2L, median),
          apply(latencies, 2L, max)),
  "",
  "## Speed-up over serial",
  "",
  sprintf(paste("`loexp(y, 30, asymmetry = 0.1)` on %g series of %g samples: the median",
                "serial time (%.1f s) over the median time of each way of spreading the",
                "series, %d rounds alternating. Every result identical to the serial one."),
          columns, rows, serial_time, rounds),
  "",
  "| how | workers | median time (s) | speed-up |",
  "|---|---|---|---|",
  sprintf("| %s | %s | %.2f | %.2f |", names(times),
          ifelse(names(times) == "serial", "1", sub("\\D*(\\d+).*", "\\1", names(times))),
          vapply(times, median, double(1L)), speed),
  "")
writeLines(lines, output)
cat(lines, sep = "\n")
