# How often loexp() warns, and what about, over a grid of settings on
# realistic series: AirPassengers, NIR spectra of gasoline (pls), and
# synthetic spectra with peaks on baselines. Every series is smoothed by its
# own call, so a share is one of calls. Beside each share, a check of what
# the warnings say: every call that warned is run again with four times the
# iterations, and its new status is tallied.
#
#   R_LIBS=build/rlib Rscript bench/loexp_warnings.R [max_iter]
library(quarnel)
args <- commandArgs(trailingOnly = TRUE)
max_iter <- if (length(args) >= 1L) as.integer(args[1L]) else 50L

synthetic_spectra <- function(n, count, seed) {
  set.seed(seed)
  j <- seq_len(n) / n
  shapes <- list(function() 1 + 0.8 * exp(-2 * j), function() 0.5 + j - 0.7 * j^2,
                 function() 1 + 0.3 * sin(2 * pi * j * 1.5), function() 1 + 0.6 * exp(-((j - 0.5) / 0.25)^2))
  lapply(seq_len(count), function(s) {
    baseline <- shapes[[(s - 1L) %% 4L + 1L]]()
    centres <- sort(runif(8, 0.05, 0.95))
    widths <- runif(8, 0.002, 0.01)
    heights <- runif(8, 0.5, 2)
    peaks <- Reduce(`+`, lapply(1:8, function(k) {
      if (k %% 2L) heights[k] * exp(-0.5 * ((j - centres[k]) / widths[k])^2) else
        heights[k] / (1 + ((j - centres[k]) / widths[k])^2)
    }))
    baseline + peaks + rnorm(n, sd = if (s %% 2L) 0.01 else 0.05)
  })
}

nir <- unclass(pls::gasoline$NIR)
data_sets <- list(
  AirPassengers = list(series = list(as.vector(AirPassengers)), bandwidths = c(3, 6, 12, 24)),
  gasoline_NIR = list(series = lapply(seq(1, 60, by = 3), function(i) nir[i, ]),
                      bandwidths = c(10, 20, 40, 80)),
  synthetic_2000 = list(series = synthetic_spectra(2000, 8, 1), bandwidths = c(20, 80, 320, 1000)))
asymmetries <- c(0.05, 0.1, 0.5, 0.9)

rows <- list()
for (set in names(data_sets)) {
  for (method in c("stable", "classic")) for (degree in 0:2) {
    calls <- 0L
    warned <- 0L
    kinds <- character(0)
    again <- character(0)
    for (bandwidth in data_sets[[set]]$bandwidths) for (asymmetry in asymmetries) {
      for (y in data_sets[[set]]$series) {
        messages <- character(0)
        fit <- withCallingHandlers(
          loexp(y, bandwidth, degree = degree, asymmetry = asymmetry, max_iter = max_iter,
                method = method),
          warning = function(w) {
            messages <<- c(messages, conditionMessage(w))
            invokeRestart("muffleWarning")
          })
        calls <- calls + 1L
        if (length(messages) > 0L) {
          warned <- warned + 1L
          kind <- if (any(grepl("stops widening", messages))) "classic: wide" else
            if (any(grepl("loses precision", messages))) "classic: precision" else fit$status
          kinds <- c(kinds, kind)
          if (fit$status %in% c("moving", "cycle", "unsettled", "max_iter")) {
            longer <- suppressWarnings(loexp(y, bandwidth, degree = degree, asymmetry = asymmetry,
                                             max_iter = 4L * max_iter, method = method))
            again <- c(again, paste(fit$status, "->", longer$status))
          }
        }
      }
    }
    tally <- function(x) if (length(x) == 0L) "" else
      paste(sprintf("%s %d", names(table(x)), as.integer(table(x))), collapse = ", ")
    rows[[length(rows) + 1L]] <- data.frame(
      series = set, method = method, degree = degree, calls = calls, warned = warned,
      share = sprintf("%.1f%%", 100 * warned / calls), warnings = tally(kinds),
      `with 4x max_iter` = tally(again), check.names = FALSE)
  }
}
table <- do.call(rbind, rows)
cat(sprintf("max_iter = %d; asymmetry %s; bandwidths: %s\n", max_iter,
            paste(asymmetries, collapse = ", "),
            paste(sprintf("%s %s", names(data_sets),
                          vapply(data_sets, function(d) paste(d$bandwidths, collapse = "/"), "")),
                  collapse = "; ")))
for (i in seq_len(nrow(table))) {
  with(table[i, ], cat(sprintf("%-15s %-8s degree %d: %4d of %4d calls warn (%6s)  %s\n", series,
                               method, degree, warned, calls, share, warnings)))
  if (nzchar(table[i, "with 4x max_iter"])) {
    cat(sprintf("%45s with 4 x max_iter: %s\n", "", table[i, "with 4x max_iter"]))
  }
}
for (method in c("stable", "classic")) {
  part <- table[table$method == method, ]
  cat(sprintf("%s: %d of %d calls warn (%.1f%%)\n", method, sum(part$warned), sum(part$calls),
              100 * sum(part$warned) / sum(part$calls)))
}
