# What a one-iteration loexp() call costs beside one more iteration, at
# n = 1e6 and a bandwidth of 50, for degrees 1 and 2 (method "stable"):
# t(max_iter = 1) / (t(max_iter = 2) - t(max_iter = 1)), 1 being a call that
# costs no more than its iteration. The calls alternate (1, 2, 1, 2, ...) in
# rounds, each round a fresh R process per library, the libraries in turn;
# the times are medians over all the calls of a library, and the ratio is
# taken of the medians. Each call starts after a gc(), untimed, so that the
# garbage of the call before is not its cost. The machine may be shared:
# more rounds steady the medians. Beside the time elapsed, the same ratio
# of the process's processor time (user and system, so that the kernel's
# initialisation of fresh pages counts), which the time spent waiting for
# a processor on a busy machine does not disturb: the call runs on one
# thread, so on an idle machine the two agree.
#
#   Rscript bench/loexp_call_cost.R [ROUNDS] LIBRARY...
#
# e.g. Rscript bench/loexp_call_cost.R 7 /tmp/before build/rlib, the
# libraries holding the quarnel builds to compare.
args <- commandArgs(TRUE)
if (length(args) >= 2L && args[1L] == "--child") {
  library(quarnel, lib.loc = args[2L])
  calls <- as.integer(args[3L])
  set.seed(1)
  n <- 1e6
  y <- sin(seq_len(n) / 5e4) + rnorm(n)
  # The stable computation, whose iterations the ratio counts.
  for (degree in 1:2) {
    suppressWarnings(loexp(y, 50, degree = degree, max_iter = 2, method = "stable"))
  }
  for (degree in 1:2) {
    for (k in seq_len(calls)) {
      for (iterations in 1:2) {
        gc()
        t <- system.time(suppressWarnings(loexp(y, 50, degree = degree, method = "stable",
                                                max_iter = iterations)), gcFirst = FALSE)
        cat(degree, iterations, t[["elapsed"]], t[["user.self"]] + t[["sys.self"]], "\n")
      }
    }
  }
  quit(save = "no")
}
rounds <- if (length(args) > 1L && !is.na(suppressWarnings(as.integer(args[1L])))) {
  as.integer(args[1L])
} else {
  5L
}
libraries <- if (length(args) > 1L && !is.na(suppressWarnings(as.integer(args[1L])))) args[-1L] else
  args
if (length(libraries) == 0L) libraries <- "build/rlib"
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
rscript <- file.path(R.home("bin"), "Rscript")
times <- NULL
for (round in seq_len(rounds)) {
  for (lib in libraries) {
    lines <- system2(rscript, c(script, "--child", lib, "5"), stdout = TRUE)
    values <- read.table(text = lines, col.names = c("degree", "max_iter", "seconds", "cpu"))
    times <- rbind(times, cbind(library = lib, values))
  }
}
cat(sprintf("n = 1e6, bandwidth 50, method \"stable\"; %d rounds of 5 alternating pairs of calls\n", rounds))
for (measure in c("seconds", "cpu")) {
  cat(if (measure == "seconds") "time elapsed\n" else "processor time (user + system)\n")
  cat(sprintf("%-30s %6s %10s %10s %10s %7s\n", "library", "degree", "1 iter s", "2 iter s",
              "1 more s", "ratio"))
  for (lib in libraries) {
    for (degree in 1:2) {
      pick <- times$library == lib & times$degree == degree
      one <- median(times[[measure]][pick & times$max_iter == 1])
      two <- median(times[[measure]][pick & times$max_iter == 2])
      cat(sprintf("%-30s %6d %10.4f %10.4f %10.4f %7.2f\n", lib, degree, one, two, two - one,
                  one / (two - one)))
    }
  }
}
