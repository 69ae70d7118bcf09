# The results table of the benchmarks: reads the C++ suite's Google
# Benchmark output and the CSV files of bench/peers.R, writes results.md (the
# headline ratios with their targets, then every timing) and two plots, and
# prints the headline table.
#
# Usage: Rscript bench/report.R <benchmark directory> <results directory>
# The benchmark directory holds cpp.csv (bench_quarnel --benchmark_format=csv;
# cpp.json, the default JSON format, is read when there is no CSV) and
# peers.csv, matching.csv, agreement.csv, memory.csv and overhead.csv.
#
# Every figure is a ratio of two timings of one run: the C++ ratios come from
# one run of the suite, the others from one run of peers.R.

# ---------------------------------------------------------------------------
# Google Benchmark output

seconds_per_unit <- c(ns = 1e-9, us = 1e-6, ms = 1e-3, s = 1)

# Repeated runs (--benchmark_repetitions) give one row per repetition plus
# rows named <name>_mean, _median, _stddev and _cv: the median row is used
# when there is one, otherwise the median of the plain rows. Returns a named
# vector of real time in seconds, by benchmark name.
benchmark_seconds <- function(name, real_time, time_unit, error = rep(FALSE, length(name))) {
  keep <- !error & !is.na(real_time)
  name <- name[keep]
  seconds <- real_time[keep] * seconds_per_unit[time_unit[keep]]
  aggregate <- sub("^.*_(mean|median|stddev|cv)$", "\\1", name)
  is_aggregate <- grepl("_(mean|median|stddev|cv)$", name)
  base <- ifelse(is_aggregate, sub("_(mean|median|stddev|cv)$", "", name), name)
  # Options of a benchmark that Google Benchmark appends to its name
  # (UseManualTime(), MinTime(), Threads(), ...) are not part of its identity.
  base <- gsub("/(manual_time|real_time|process_time|(min_time|min_warmup_time|iterations|repeats|threads):[^/]*)", "", base)
  result <- c()
  for (b in unique(base)) {
    median_row <- which(base == b & is_aggregate & aggregate == "median")
    plain <- which(base == b & !is_aggregate)
    result[b] <- if (length(median_row)) seconds[median_row[1L]] else median(seconds[plain])
  }
  result
}

read_benchmark_csv <- function(path) {
  lines <- readLines(path)
  header <- grep("^name,", lines)[1L]
  table <- read.csv(text = lines[header:length(lines)], stringsAsFactors = FALSE)
  error <- if ("error_occurred" %in% names(table)) {
    !is.na(table$error_occurred) & table$error_occurred %in% c(TRUE, "true")
  } else {
    rep(FALSE, nrow(table))
  }
  benchmark_seconds(table$name, as.numeric(table$real_time), table$time_unit, error)
}

# The JSON output: the flat objects of the "benchmarks" array, read with
# regular expressions (no JSON package is at hand; the objects hold no nested
# braces).
read_benchmark_json <- function(path) {
  text <- paste(readLines(path), collapse = "\n")
  body <- sub("^.*\"benchmarks\"[[:space:]]*:[[:space:]]*\\[", "", text)
  objects <- regmatches(body, gregexpr("\\{[^{}]*\\}", body))[[1L]]
  field <- function(object, key, string) {
    pattern <- if (string) {
      sprintf("\"%s\"[[:space:]]*:[[:space:]]*\"([^\"]*)\"", key)
    } else {
      sprintf("\"%s\"[[:space:]]*:[[:space:]]*([-+0-9.eE]+)", key)
    }
    hit <- regmatches(object, regexec(pattern, object))[[1L]]
    if (length(hit) == 2L) hit[2L] else NA
  }
  name <- vapply(objects, field, "", key = "name", string = TRUE, USE.NAMES = FALSE)
  real_time <- as.numeric(vapply(objects, field, "", key = "real_time", string = FALSE,
                                 USE.NAMES = FALSE))
  time_unit <- vapply(objects, field, "", key = "time_unit", string = TRUE, USE.NAMES = FALSE)
  error <- grepl("\"error_occurred\"[[:space:]]*:[[:space:]]*true", objects)
  benchmark_seconds(name, real_time, time_unit, error)
}

read_cpp <- function(dir) {
  csv <- file.path(dir, "cpp.csv")
  json <- file.path(dir, "cpp.json")
  if (file.exists(csv)) return(read_benchmark_csv(csv))
  if (file.exists(json)) return(read_benchmark_json(json))
  warning("no C++ benchmark results (cpp.csv or cpp.json) in ", dir, call. = FALSE)
  c()
}

read_optional <- function(dir, file) {
  path <- file.path(dir, file)
  if (!file.exists(path)) {
    warning("missing ", path, call. = FALSE)
    return(NULL)
  }
  read.csv(path, stringsAsFactors = FALSE)
}

# ---------------------------------------------------------------------------
# Formatting

format_ratio <- function(x) {
  ifelse(is.na(x), "n/a", ifelse(abs(x) >= 100, sprintf("%.0f", x),
                                 ifelse(abs(x) >= 10, sprintf("%.1f", x), sprintf("%.2f", x))))
}

format_seconds <- function(x) {
  ifelse(is.na(x), "–",
         ifelse(x >= 1, sprintf("%.2f s", x),
                ifelse(x >= 1e-3, sprintf("%.3g ms", 1e3 * x), sprintf("%.3g µs", 1e6 * x))))
}

format_n <- function(n) sprintf("1e%d", as.integer(round(log10(n))))

markdown_table <- function(frame) {
  header <- paste0("| ", paste(names(frame), collapse = " | "), " |")
  rule <- paste0("|", paste(rep("---", ncol(frame)), collapse = "|"), "|")
  body <- apply(frame, 1L, function(row) paste0("| ", paste(row, collapse = " | "), " |"))
  c(header, rule, body)
}

# ---------------------------------------------------------------------------
# The headline figures

# One row of the headline table. `check` turns the value into TRUE/FALSE;
# a missing value is "not measured".
headline <- function(figure, value, target, check, detail = "") {
  met <- if (length(value) == 0L || is.na(value)) "not measured" else if (check(value)) "yes" else "no"
  data.frame(Figure = figure, Measured = if (length(value) == 0L) "n/a" else format_ratio(value),
             Target = target, Met = met, Detail = detail, stringsAsFactors = FALSE)
}

at_most <- function(limit) function(x) x <= limit
at_least <- function(limit) function(x) x >= limit
above <- function(limit) function(x) x > limit
between <- function(low, high) function(x) x >= low && x <= high

# The ratio of two named C++ benchmarks, NA when either is absent.
cpp_ratio <- function(cpp, top, bottom) {
  if (!(top %in% names(cpp)) || !(bottom %in% names(cpp))) return(NA_real_)
  cpp[[top]] / cpp[[bottom]]
}

# Ratios over the bandwidths of the suite: the worst one becomes the
# figure and all of them the detail.
bandwidth_ratios <- function(cpp, top, bottom, worst = max) {
  bandwidths <- c(2, 10, 100, 283)
  ratios <- vapply(bandwidths, function(b) cpp_ratio(cpp, sprintf(top, b), sprintf(bottom, b)),
                   numeric(1))
  present <- !is.na(ratios)
  list(value = if (any(present)) worst(ratios[present]) else NA_real_,
       detail = if (any(present)) {
         paste(sprintf("bw %g: %s", bandwidths[present], format_ratio(ratios[present])),
               collapse = ", ")
       } else {
         "benchmark not in the C++ results"
       })
}

peer_seconds <- function(peers, method, n, bandwidth, per_iteration = FALSE) {
  row <- peers[peers$method == method & peers$n == n & peers$bandwidth == bandwidth, ]
  if (nrow(row) == 0L) return(NA_real_)
  if (per_iteration) row$seconds_per_iteration[1L] else row$seconds[1L]
}

peer_note <- function(peers, method, n, bandwidth) {
  row <- peers[peers$method == method & peers$n == n & peers$bandwidth == bandwidth, ]
  if (nrow(row) == 0L) "not in peers.csv" else row$note[1L]
}

headline_table <- function(cpp, peers, memory, overhead) {
  rows <- list()
  add <- function(row) rows[[length(rows) + 1L]] <<- row

  # (a) an iteration of the smoother over the bare recursion, n = 1e6
  a <- bandwidth_ratios(cpp, "BM_loexp_iteration/1000000/%g", "BM_recursion_floor/1000000/%g")
  add(headline("(a) loexp call with max_iter = 1 / recursion floor, n = 1e6 (worst bandwidth)",
               a$value, "<= 1.5", at_most(1.5), a$detail))
  a <- bandwidth_ratios(cpp, "BM_loexp_marginal/1000000/%g", "BM_recursion_floor/1000000/%g")
  add(headline("(a) loexp marginal iteration / recursion floor, n = 1e6 (worst bandwidth)",
               a$value, "<= 1.5", at_most(1.5), a$detail))

  # (b) independence of the bandwidth
  for (bench in c("BM_loexp_iteration", "BM_loexp_marginal")) {
    value <- cpp_ratio(cpp, paste0(bench, "/1000000/283"), paste0(bench, "/1000000/2"))
    add(headline(sprintf("(b) %s, bandwidth 283 / bandwidth 2, n = 1e6",
                         if (bench == "BM_loexp_iteration") "loexp call (max_iter = 1)"
                         else "loexp marginal iteration"),
                 value, "<= 1.05", at_most(1.05),
                 if (is.na(value)) "benchmark not in the C++ results" else ""))
  }

  # (c) linear scaling
  for (bench in c("BM_loexp_iteration", "BM_loexp_marginal")) {
    ratios <- bandwidth_ratios(cpp, paste0(bench, "/1000000/%g"), paste0(bench, "/100000/%g"),
                               worst = function(r) r[which.max(abs(log(r / 10)))])
    add(headline(sprintf("(c) %s, n = 1e6 / n = 1e5 (farthest from 10 over the bandwidths)",
                         if (bench == "BM_loexp_iteration") "loexp call (max_iter = 1)"
                         else "loexp marginal iteration"),
                 ratios$value, "9 to 11", between(9, 11), ratios$detail))
  }
  add(headline("(c) sfit call with one pass (d = 10, k = 4), n = 1e6 / n = 1e5",
               cpp_ratio(cpp, "BM_sfit_pass/1000000", "BM_sfit_pass/100000"), "9 to 11",
               between(9, 11)))
  add(headline("(c) sfit marginal pass (d = 10, k = 4), n = 1e6 / n = 1e5",
               cpp_ratio(cpp, "BM_sfit_marginal/1000000", "BM_sfit_marginal/100000"),
               "9 to 11", between(9, 11)))

  # (d) the weighted median
  add(headline("(d) weighted median / std::nth_element, n = 1e6",
               cpp_ratio(cpp, "BM_weighted_median/1000000", "BM_nth_element/1000000"),
               "<= 1.5", at_most(1.5)))
  add(headline("(d) sort-based weighted median / weighted median, n = 1e6",
               cpp_ratio(cpp, "BM_sorted_weighted_median/1000000", "BM_weighted_median/1000000"),
               ">= 5", at_least(5)))

  # (e) the peers
  if (!is.null(peers)) {
    add(headline("(e) locpoly / loexp (1 iteration), bandwidth 100, n = 1e6",
                 peer_seconds(peers, "locpoly", 1e6, 100) / peer_seconds(peers, "loexp_1", 1e6, 100),
                 ">= 50", at_least(50), "both one local-line fit"))
    for (b in c(10, 100)) {
      value <- peer_seconds(peers, "loess", 1e5, b) / peer_seconds(peers, "loexp_4", 1e5, b)
      add(headline(sprintf("(e) loess (symmetric) / loexp (4 iterations), bandwidth %g, n = 1e5", b),
                   value, ">= 100", at_least(100),
                   if (is.na(value)) peer_note(peers, "loess", 1e5, b) else "both 4 robust fits"))
    }
    for (b in c(10, 100)) {
      add(headline(sprintf("(e) Whittaker ALS / loexp, per iteration, bandwidth %g, n = 1e6", b),
                   peer_seconds(peers, "whittaker_4", 1e6, b, TRUE) /
                     peer_seconds(peers, "loexp_4", 1e6, b, TRUE),
                   "> 1", above(1), "4 iterations each, call time / 4"))
    }
  }

  # (f) memory
  if (!is.null(memory)) {
    for (i in seq_len(nrow(memory))) {
      m <- memory[i, ]
      add(headline(sprintf("(f) %s() peak memory over the inputs, measured / expected, n = 1e6",
                           m$call),
                   m$call_ratio, "<= 1.1", at_most(1.1),
                   sprintf(paste("%.0f MB over %.0f MB; with the inputs, over R's size before",
                                 "them: %.0f MB over %.0f MB (%s)"),
                           m$call_measured_mb, m$call_expected_mb, m$whole_measured_mb,
                           m$whole_expected_mb, format_ratio(m$whole_ratio))))
    }
  }

  # (g) the R layer
  if (!is.null(overhead)) {
    for (i in seq_len(nrow(overhead))) {
      o <- overhead[i, ]
      add(headline(sprintf("(g) R overhead: %s() / bare .C, %d %s, n = 1e6", o$call, o$iterations,
                           if (o$call == "loexp") "iteration(s)" else "pass(es)"),
                   o$ratio, "<= 1.3", at_most(1.3),
                   sprintf("%s over %s", format_seconds(o$r_seconds), format_seconds(o$bare_seconds))))
    }
  }
  do.call(rbind, rows)
}

# ---------------------------------------------------------------------------
# Plots

method_labels <- c(
  loexp_1 = "loexp, 1 iteration",
  loexp_4 = "loexp, 4 iterations",
  loexp_converged = "loexp, to convergence",
  locpoly = "KernSmooth::locpoly",
  loess = "loess, symmetric (4 fits)",
  lowess = "lowess (4 fits)",
  smooth_spline = "smooth.spline",
  whittaker_1 = "Whittaker ALS, 1 solve",
  whittaker_4 = "Whittaker ALS, 4 solves"
)
method_colours <- c(loexp_1 = "#000000", loexp_4 = "#555555", loexp_converged = "#999999",
                    locpoly = "#E69F00", loess = "#D55E00", lowess = "#CC79A7",
                    smooth_spline = "#009E73", whittaker_1 = "#56B4E9", whittaker_4 = "#0072B2")
method_symbols <- c(loexp_1 = 16, loexp_4 = 17, loexp_converged = 15, locpoly = 1, loess = 2,
                    lowess = 6, smooth_spline = 0, whittaker_1 = 5, whittaker_4 = 18)

open_png <- function(path, width = 1100, height = 750) {
  type <- if (isTRUE(capabilities("cairo"))) "cairo" else NULL
  if (is.null(type)) png(path, width = width, height = height, res = 110)
  else png(path, width = width, height = height, res = 110, type = type)
}

# Powers of ten (and 2 and 5 between them) for log axes.
log_ticks <- function(range) {
  decades <- floor(log10(range[1])):ceiling(log10(range[2]))
  ticks <- sort(as.vector(outer(c(1, 2, 5), 10^decades)))
  ticks[ticks >= range[1] / 1.001 & ticks <= range[2] * 1.001]
}

label_seconds <- function(s) {
  plain <- function(x) formatC(x, format = "fg", digits = 3)
  vapply(s, function(x) {
    if (x >= 1) paste(plain(x), "s") else if (x >= 1e-3) paste(plain(1e3 * x), "ms")
    else paste(plain(1e6 * x), "µs")
  }, "")
}

# Time per fit against `xvar` for every method: measured points joined by
# lines; skipped cases as open circles at their predicted time, joined by
# dotted lines.
plot_times <- function(rows, xvar, xlab, main, xlabels) {
  methods <- intersect(names(method_labels), unique(rows$method))
  measured <- rows$seconds
  predicted <- ifelse(is.na(measured), rows$predicted_seconds, NA)
  ylim <- range(c(measured, predicted), na.rm = TRUE) * c(0.7, 1.4)
  xlim <- range(rows[[xvar]]) * c(0.85, 1.15)
  plot(NA, xlim = xlim, ylim = ylim, log = "xy", axes = FALSE, xlab = xlab, ylab = "",
       main = main)
  mtext("time per fit (log scale)", side = 2, line = 4.2)
  yt <- log_ticks(ylim)
  abline(h = yt, col = "grey90")
  axis(2, at = yt, labels = label_seconds(yt), las = 1, cex.axis = 0.8)
  xt <- sort(unique(rows[[xvar]]))
  abline(v = xt, col = "grey90")
  axis(1, at = xt, labels = xlabels(xt), cex.axis = 0.85)
  box()
  for (m in methods) {
    r <- rows[rows$method == m, ]
    r <- r[order(r[[xvar]]), ]
    lines(r[[xvar]], r$seconds, col = method_colours[m], lwd = 2)
    points(r[[xvar]], r$seconds, col = method_colours[m], pch = method_symbols[m], cex = 1.2)
    skipped <- is.na(r$seconds) & !is.na(r$predicted_seconds)
    if (any(skipped)) {
      guess <- ifelse(is.na(r$seconds), r$predicted_seconds, r$seconds)
      lines(r[[xvar]], guess, col = method_colours[m], lty = 3, lwd = 1.5)
      points(r[[xvar]][skipped], r$predicted_seconds[skipped], col = method_colours[m],
             pch = 21, bg = "white", cex = 1.6)
    }
  }
  methods
}

add_legend <- function(methods, any_skipped) {
  par(mar = c(0, 0, 0, 0))
  plot.new()
  legend("center", legend = c(method_labels[methods], if (any_skipped) "predicted, not run"),
         col = c(method_colours[methods], if (any_skipped) "grey30"),
         pch = c(method_symbols[methods], if (any_skipped) 21),
         lty = c(rep(1, length(methods)), if (any_skipped) 3),
         lwd = c(rep(2, length(methods)), if (any_skipped) 1.5), bty = "n", cex = 0.9,
         y.intersp = 1.3)
}

plot_bandwidth <- function(peers, path) {
  rows <- peers[peers$n == 1e5, ]
  if (length(unique(rows$bandwidth)) < 2L) return(invisible(FALSE))
  open_png(path)
  on.exit(dev.off())
  layout(matrix(1:2, 1L), widths = c(3, 1.15))
  par(cex = 1)
  par(mar = c(4.5, 5.5, 3, 1))
  methods <- plot_times(rows, "bandwidth", "bandwidth (samples; log scale)",
                        "Time per fit against bandwidth, n = 1e5", function(x) format(x))
  add_legend(methods, any(is.na(rows$seconds) & !is.na(rows$predicted_seconds)))
  invisible(TRUE)
}

plot_length <- function(peers, path) {
  bandwidths <- intersect(c(10, 100), unique(peers$bandwidth))
  open_png(path, width = 1600, height = 760)
  on.exit(dev.off())
  layout(matrix(seq_len(length(bandwidths) + 1L), 1L), widths = c(rep(3, length(bandwidths)), 1.3))
  par(cex = 1)  # layout shrinks the text of three panels
  any_skipped <- FALSE
  for (b in bandwidths) {
    rows <- peers[peers$bandwidth == b, ]
    par(mar = c(4.5, 5.5, 3, 1))
    methods <- plot_times(rows, "n", "series length n (log scale)",
                          sprintf("Time per fit against n, bandwidth %g", b), format_n)
    any_skipped <- any_skipped || any(is.na(rows$seconds) & !is.na(rows$predicted_seconds))
  }
  add_legend(methods, any_skipped)
  invisible(TRUE)
}

# ---------------------------------------------------------------------------
# The report

main <- function(bench_dir, results_dir) {
  dir.create(results_dir, showWarnings = FALSE, recursive = TRUE)
  cpp <- read_cpp(bench_dir)
  peers <- read_optional(bench_dir, "peers.csv")
  matching <- read_optional(bench_dir, "matching.csv")
  agreement <- read_optional(bench_dir, "agreement.csv")
  memory <- read_optional(bench_dir, "memory.csv")
  overhead <- read_optional(bench_dir, "overhead.csv")

  heads <- headline_table(cpp, peers, memory, overhead)
  cpu <- tryCatch(sub("^[^:]*:[[:space:]]*", "",
                      grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1L]),
                  error = function(e) NA_character_)
  out <- c("# Benchmark results", "",
           sprintf("Report of %s; %s; %s, %d cores.", format(Sys.time(), "%Y-%m-%d %H:%M %Z"),
                   R.version.string, if (is.na(cpu)) "unknown CPU" else cpu,
                   parallel::detectCores()), "",
           "Every figure is a ratio of two timings from the same run (the machine is shared).",
           "The C++ figures come from one run of `bench_quarnel`, the others from one run of",
           "`bench/peers.R`; each timing is a median over repetitions, alternated between the",
           "methods compared.", "", "## Headline ratios", "", markdown_table(heads), "")

  if (length(cpp)) {
    out <- c(out, "## C++ benchmarks", "",
             markdown_table(data.frame(Benchmark = paste0("`", names(cpp), "`"),
                                       `Real time` = format_seconds(unname(cpp)),
                                       check.names = FALSE)), "")
  }

  if (!is.null(peers)) {
    peers <- peers[order(peers$n, peers$bandwidth, match(peers$method, names(method_labels))), ]
    per_iteration <- ifelse(peers$iterations > 1, format_seconds(peers$seconds_per_iteration), "")
    out <- c(out, "## Time per fit, by method, n and bandwidth", "",
             "Bandwidth in samples (loexp's argument); every peer is matched to it as described",
             "below. Rounds: repetitions of which the median is shown (quick calls are timed",
             "in batches per round).", "",
             markdown_table(data.frame(
               n = format_n(peers$n), Bandwidth = peers$bandwidth,
               Method = method_labels[peers$method], `Time per fit` = format_seconds(peers$seconds),
               `Per iteration` = per_iteration, Rounds = peers$rounds, Note = peers$note,
               check.names = FALSE)), "")
  }

  if (!is.null(matching)) {
    out <- c(out, "## How the peers are matched to loexp's bandwidth", "",
             paste("- loexp: degree 1, asymmetry 0.5. Its kernel's standard deviation is about",
                   "1.011 * round(bandwidth) samples; the sample index is every peer's abscissa."),
             paste("- locpoly: degree 1, Gaussian kernel with that standard deviation, evaluated",
                   "on the n samples (gridsize = n, range.x = the sample range; binned)."),
             paste("- loess (degree 2, family \"symmetric\", trace.hat \"approximate\") and lowess",
                   "(iter 3, delta 0: every sample fitted): a tricube has standard deviation",
                   "0.3795 half-widths, so span = 2 * (sd / 0.3795) / n covers the same kernel",
                   "width. loess's local quadratic smooths less than a local line at the same",
                   "width."),
             paste("- smooth.spline (a knot at every sample) and the Whittaker baseline: the same",
                   "equivalent degrees of freedom per sample as loexp's first iteration, whose",
                   "hat diagonal away from the ends is measured on a unit impulse. The spline's",
                   "lambda is found once per case by smooth.spline(df = n * hat) and passed to",
                   "the timed calls; the Whittaker lambda solves",
                   "Re(1 / sqrt(1 + 4i sqrt(lambda))) = hat (its hat diagonal away from the",
                   "ends). The Whittaker baseline (W + lambda D'D) z = W y with second",
                   "differences, weights 0.05 above z and 0.95 below, is written with Matrix:",
                   "the band is built once and refactored (CHOLMOD, no permutation) per",
                   "iteration."), "",
             markdown_table(data.frame(
               n = format_n(matching$n), Bandwidth = matching$bandwidth,
               `Kernel sd` = sprintf("%.2f", matching$kernel_sd),
               `loexp hat diagonal` = sprintf("%.5f", matching$loexp_hat_diagonal),
               `Gaussian hat diagonal` = sprintf("%.5f", 1 / (matching$kernel_sd * sqrt(2 * pi))),
               `loess/lowess span` = sprintf("%.3g", matching$span),
               `spline df` = sprintf("%.0f", matching$spline_df),
               `spline lambda` = sprintf("%.3g", matching$spline_lambda),
               `Whittaker lambda` = sprintf("%.3g", matching$whittaker_lambda),
               check.names = FALSE)), "")
  }

  if (!is.null(agreement)) {
    out <- c(out, "## Agreement: loexp's first iteration against locpoly", "",
             paste("loexp with max_iter = 1 (unit weights: a plain local line) against locpoly",
                   "degree 1 with a Gaussian kernel of the same standard deviation, on the",
                   "benchmark series. Differences relative to the range of the noise-free signal;",
                   "\"at the ends\" is within 4 kernel standard deviations of either end. The",
                   "kernels differ (loexp's is bell-shaped but more peaked than a Gaussian), so",
                   "the agreement is approximate: the largest differences sit on the narrow",
                   "peaks."), "",
             markdown_table(data.frame(
               n = format_n(agreement$n), Bandwidth = agreement$bandwidth,
               Region = agreement$region, Samples = agreement$samples,
               `Max difference` = sprintf("%.2e", agreement$max_relative),
               `RMS difference` = sprintf("%.2e", agreement$rms_relative),
               check.names = FALSE)), "")
  }

  if (!is.null(memory)) {
    out <- c(out, "## Memory", "",
             paste("Peak resident memory (VmHWM) of one call at n = 1e6, each in a fresh Rscript",
                   "process: loexp(y, 10, degree = 1, max_iter = 1) and",
                   "sfit(x, 4, max_iter = 1) with d = 10. \"Whole\" is the peak over the",
                   "resident size before the inputs were made, against inputs + outputs +",
                   "compiled workspace + R's copies; \"call\" is the peak over the baseline",
                   "taken after the inputs were made (VmHWM reset there through clear_refs",
                   "when the kernel allows it), against the same sum without the inputs.",
                   "The child runs with MALLOC_MMAP_THRESHOLD_=131072, so that the",
                   "temporaries freed after making the inputs go back to the system instead",
                   "of staying resident for the call to reuse unseen.",
                   "R's copies are counted from loexp() and sfit() at the compiled call,",
                   "where the peak is: every vector argument prepared for .C and the scratch",
                   "copy .C makes of it (the copies that receive the results are the outputs);",
                   "for sfit, the first compiled call, whose workspace also holds the start",
                   "selection's two blocks, and the copy of x that storage.mode(x) <- \"double\"",
                   "makes in the argument checks."), "",
             markdown_table(data.frame(
               Call = memory$call,
               `Inputs MB` = sprintf("%.0f", memory$inputs_mb),
               `Outputs MB` = sprintf("%.0f", memory$outputs_mb),
               `Workspace MB` = sprintf("%.0f", memory$workspace_mb),
               `R copies MB` = sprintf("%.0f", memory$r_copies_mb),
               `Whole: measured / expected MB` = sprintf("%.0f / %.0f", memory$whole_measured_mb,
                                                         memory$whole_expected_mb),
               `Whole ratio` = format_ratio(memory$whole_ratio),
               `Call: measured / expected MB` = sprintf("%.0f / %.0f", memory$call_measured_mb,
                                                        memory$call_expected_mb),
               `Call ratio` = format_ratio(memory$call_ratio),
               `Peak reset` = ifelse(memory$peak_reset, "yes", "no"),
               check.names = FALSE)), "")
  }

  if (!is.null(overhead)) {
    out <- c(out, "## R overhead", "",
             paste("The R function against the bare .C call doing the same work, with the",
                   "vectors prepared beforehand as loexp() and sfit() prepare them",
                   "(bandwidth 10, degree 1, tolerance 0 for loexp; d = 10, k = 4, start chosen",
                   "by the fit, tolerance 0 for sfit). sfit() also selects the start in R to",
                   "report it and runs one more pass to tell whether the vertices have settled."),
             "",
             markdown_table(data.frame(
               Call = overhead$call, n = format_n(overhead$n), Iterations = overhead$iterations,
               `R function` = format_seconds(overhead$r_seconds),
               `Bare .C` = format_seconds(overhead$bare_seconds),
               Ratio = format_ratio(overhead$ratio), Rounds = overhead$rounds,
               check.names = FALSE)), "")
  }

  # The speed-ups, measured against the library before them in the same run
  # (bench/before_after.sh).
  before_after <- file.path(bench_dir, "before_after.txt")
  if (file.exists(before_after)) {
    out <- c(out, "## Before and after the speed-ups", "",
             paste("Marginal cost of one smoother iteration (n = 1e6, bandwidth 10, degree 1)",
                   "and of one simplex pass (n = 1e6, d = 10, k = 4, biweight, exponent 1),",
                   "medians of 5, the two builds run alternately (`sh bench/before_after.sh`);",
                   "every result bit is the same."),
             "", "```", readLines(before_after), "```", "")
  }

  plots <- character(0)
  if (!is.null(peers)) {
    if (plot_bandwidth(peers, file.path(results_dir, "time_vs_bandwidth.png"))) {
      plots <- c(plots, "![Time per fit against bandwidth](time_vs_bandwidth.png)")
    }
    plot_length(peers, file.path(results_dir, "time_vs_n.png"))
    plots <- c(plots, "![Time per fit against n](time_vs_n.png)")
  }
  if (length(plots)) out <- c(out, "## Plots", "", rbind(plots, ""))

  writeLines(out, file.path(results_dir, "results.md"))
  writeLines(markdown_table(heads))
}

args <- commandArgs(trailingOnly = TRUE)
main(if (length(args) >= 1L) args[1L] else "build/bench",
     if (length(args) >= 2L) args[2L] else "bench/results")
