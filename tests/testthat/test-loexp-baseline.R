# loexp()'s default computation, method = "baseline": no bandwidth needed,
# the chosen bandwidth and noise scale in the object, print() and summary(),
# series in columns and rows, and one short warning.

# Gaussian peaks on a slow curve with a deterministic saw-tooth noise.
peaky <- function(n = 600, shift = 0) {
  j <- seq_len(n) - 1
  baseline <- 1 + 0.6 * exp(-j / (0.3 * n)) + 0.3 * (j / n)^2
  peaks <- 3 * exp(-0.5 * ((j - 0.25 * n - shift) / 5)^2) +
    2 * exp(-0.5 * ((j - 0.6 * n + shift) / 8)^2) + 1.5 * exp(-0.5 * ((j - 0.8 * n) / 4)^2)
  noise <- ((j * 37 + 11) %% 23 - 11) / 400
  list(y = baseline + peaks + noise, baseline = baseline)
}

test_that("the untuned call chooses the bandwidth, stays under the data and settles", {
  data <- peaky()
  fit <- expect_silent(loexp(data$y, asymmetry = 0.05))
  expect_identical(fit$method, "baseline")
  expect_true(fit$bandwidth_chosen)
  expect_length(fit$bandwidth, 1L)
  expect_gte(fit$bandwidth, 2)
  expect_lte(fit$bandwidth, 300)
  expect_gt(fit$noise, 0)
  expect_identical(fit$status, "converged")
  expect_true(fit$converged)
  expect_lte(fit$iterations, 30L)
  expect_identical(fit$robust_constant, 2.2)
  expect_identical(fit$tolerance, 0.01)
  expect_lte(mean(fit$fitted > data$y + 3 * fit$noise), 0.01)
  expect_lt(sqrt(mean((fit$fitted - data$baseline)^2)), 0.05)
  expect_output(print(fit), sprintf("bandwidth %s (chosen)", format(fit$bandwidth)),
                fixed = TRUE)
  s <- summary(fit)
  expect_identical(s$series$bandwidth, fit$bandwidth)
  expect_identical(s$series$noise, fit$noise)
  expect_output(print(s), "bandwidth", fixed = TRUE)
  # An upper curve runs over most of the data.
  upper <- expect_silent(loexp(data$y, asymmetry = 0.95))
  expect_identical(upper$status, "converged")
  expect_gt(mean(upper$fitted >= data$y - 3 * upper$noise), 0.95)
  # The stable computation keeps its own defaults and still needs a bandwidth.
  stable <- suppressWarnings(loexp(data$y, 20, method = "stable"))
  expect_identical(stable$robust_constant, 4.685)
  expect_identical(stable$tolerance, 1e-6)
  expect_error(loexp(data$y, method = "classic"), "argument \"bandwidth\" is missing",
               fixed = TRUE)
})

test_that("series in rows and columns get one bandwidth each, the bits of single calls", {
  rows <- rbind(first = peaky()$y, second = rev(peaky(shift = 20)$y), third = peaky()$y * 2)
  by_row <- loexp(rows, asymmetry = 0.05, by = "row")
  by_column <- loexp(t(rows), asymmetry = 0.05, threads = 2)
  expect_identical(names(by_row$bandwidth), rownames(rows))
  expect_identical(by_row$fitted, t(by_column$fitted))
  expect_identical(unname(by_row$bandwidth), unname(by_column$bandwidth))
  for (i in seq_len(nrow(rows))) {
    single <- loexp(rows[i, ], asymmetry = 0.05)
    expect_identical(unname(by_row$fitted[i, ]), single$fitted, info = i)
    expect_identical(unname(by_row$weights[i, ]), single$weights, info = i)
    expect_identical(unname(by_row$bandwidth[i]), single$bandwidth, info = i)
    expect_identical(unname(by_row$noise[i]), single$noise, info = i)
  }
  # 'cores' gives the baseline computation, which runs in this process, its
  # threads when 'threads' is not given; the bits stay those of one thread.
  here <- environment()
  record <- bquote(assign("seen_threads", threads, envir = .(here)))
  suppressMessages(trace("loexp_baseline", tracer = record, where = asNamespace("quarnel"),
                         print = FALSE))
  on.exit(suppressMessages(untrace("loexp_baseline", where = asNamespace("quarnel"))), add = TRUE)
  by_cores <- loexp(t(rows), asymmetry = 0.05, cores = 2)
  expect_identical(seen_threads, 2L)
  expect_identical(by_cores$fitted, by_column$fitted)
  # Scaling a series by 2 scales its noise and keeps its bandwidth.
  expect_identical(unname(by_row$noise[3]), 2 * unname(by_row$noise[1]))
  expect_identical(unname(by_row$bandwidth[3]), unname(by_row$bandwidth[1]))
})

test_that("a given bandwidth is used as given; zero, too wide and missing samples", {
  y <- peaky()$y
  fit <- loexp(y, 30, asymmetry = 0.05)
  expect_false(fit$bandwidth_chosen)
  expect_identical(fit$bandwidth, 30)
  expect_null(fit$peak_width)
  expect_error(loexp(y, 0, asymmetry = 0.05),
               paste("'bandwidth' must be NULL (chosen from the data) or a single finite",
                     "number > 0, not 0"), fixed = TRUE)
  expect_error(loexp(y, 2e7), "at most 10000000 with method = \"baseline\"", fixed = TRUE)
  gap <- replace(y, 100:110, NA)
  filled <- loexp(gap, asymmetry = 0.05)
  expect_true(all(is.finite(filled$fitted)))
  expect_true(all(filled$weights[100:110] == 0))
  expect_identical(filled$missing, is.na(gap))
})

test_that("the default constant depends on the side: 2.2 for a lower curve, 3 from the middle up", {
  data <- peaky()
  cases <- list(list(asymmetry = 0.05, constant = 2.2), list(asymmetry = 0.3, constant = 2.2),
                list(asymmetry = 0.95, constant = 3), list(asymmetry = 0.5, constant = 3),
                list(asymmetry = 0.55, constant = 3))
  for (case in cases) {
    info <- sprintf("asymmetry %g", case$asymmetry)
    fit <- suppressWarnings(loexp(data$y, 30, asymmetry = case$asymmetry))
    expect_identical(fit$robust_constant, case$constant, info = info)
    given <- suppressWarnings(loexp(data$y, 30, asymmetry = case$asymmetry,
                                    robust_constant = case$constant))
    expect_identical(fit$fitted, given$fitted, info = info)
    expect_identical(fit$weights, given$weights, info = info)
  }
  # A constant given is kept on either side.
  expect_identical(loexp(data$y, 30, asymmetry = 0.05, robust_constant = 3)$robust_constant, 3)
  expect_identical(suppressWarnings(loexp(data$y, 30, robust_constant = 2.2))$robust_constant, 2.2)
})

test_that("the default cut follows the baseline closer than 3 under the flanks of broad peaks", {
  # Lorentzian peaks (their flanks a few noise s.d. above the baseline for
  # many widths) on a sinusoid, noise s.d. 0.05 of peaks 0.3 to 1 tall: the
  # flanks weigh less at the default cut, and the curve sinks less into them.
  flanked <- function(seed) {
    set.seed(seed)
    n <- 1000
    j <- seq_len(n)
    baseline <- 1 + 0.5 * sin(2 * pi * j / n)
    centres <- runif(8, 0.05, 0.95) * n
    heights <- runif(8, 0.3, 1)
    peaks <- rowSums(sapply(1:8, function(q) heights[q] / (1 + ((j - centres[q]) / 8)^2)))
    list(y = baseline + peaks + rnorm(n, sd = 0.05), baseline = baseline)
  }
  for (seed in 1:4) {
    data <- flanked(seed)
    error <- function(fit) sqrt(mean((fit$fitted - data$baseline)^2))
    default <- loexp(data$y, 60, asymmetry = 0.05)
    former <- loexp(data$y, 60, asymmetry = 0.05, robust_constant = 3)
    expect_lt(error(default), error(former), label = sprintf("seed %d", seed))
  }
})

test_that("slow fits under dense clusters of tall peaks settle within the default limit", {
  # 150 peaks up to 1e4 times the noise, half of them in one cluster, on a
  # decaying background, with correlated noise: each fit descends slowly
  # from the first, lifted by the peaks, and these take 50 to 100 fits
  # (more than the stable computation's 50).
  set.seed(3)
  n <- 8000
  j <- seq_len(n)
  k <- 150
  centres <- c(rnorm(k / 2, 1500, 300), runif(k / 2, 200, 7800))
  heights <- exp(rnorm(k, 6, 1.5))
  sds <- runif(k, 2, 6)
  peaks <- numeric(n)
  for (q in seq_len(k)) {
    r <- max(1, round(centres[q] - 8 * sds[q])):min(n, round(centres[q] + 8 * sds[q]))
    peaks[r] <- peaks[r] + heights[q] * exp(-0.5 * ((r - centres[q]) / sds[q])^2)
  }
  noise <- stats::filter(rnorm(n + 10, sd = 8), rep(1 / 4, 4))[5:(n + 4)]
  y <- 2000 * exp(-j / 1500) + 300 * exp(-0.5 * ((j - 1500) / 400)^2) + peaks + noise
  # At robust_constant 3 (the default before 2.2), whose fits here descend
  # slowest.
  fit <- expect_silent(loexp(y, bandwidth = 200, asymmetry = 0.05, robust_constant = 3))
  expect_identical(fit$max_iter, 100L)
  expect_true(fit$converged)
  expect_gt(fit$iterations, 50L)
  expect_lte(mean(fit$fitted > y + 3 * fit$noise), 0.01)
  # The other computations keep their limit.
  expect_identical(suppressWarnings(loexp(y[1:500], 20, method = "stable"))$max_iter, 50L)
})

test_that("upper curves of seasonal series bridge the troughs from top to top", {
  # Monthly series whose troughs leave no blob under their noise scale: the
  # scan takes its bounds from the tops, and the curve runs over each year's
  # maximum instead of following the cycle (bandwidth 2 before).
  cases <- list(list(name = "AirPassengers", y = as.numeric(datasets::AirPassengers)),
                list(name = "nottem", y = as.numeric(datasets::nottem)))
  for (case in cases) {
    y <- case$y
    upper <- expect_silent(loexp(y, asymmetry = 0.9))
    f <- fitted(upper)
    year <- rep(seq_len(length(y) / 12), each = 12)
    tops <- tapply(seq_along(y), year, function(i) i[which.max(y[i])])
    lows <- tapply(seq_along(y), year, function(i) i[which.min(y[i])])
    span <- tapply(y, year, function(v) diff(range(v)))
    expect_true(upper$converged, label = case$name)
    expect_gte(min((f[lows] - y[lows]) / span), 0.2, label = case$name)
    expect_lte(max(abs(f[tops] - y[tops]) / span), 0.5, label = case$name)
    expect_lte(mean(y > f + 3 * upper$noise), 0.01, label = case$name)
    # The lower curve of -y is the upper curve of y at the same constant
    # (the defaults differ: 2.2 below the middle, 3 above).
    lower <- loexp(-y, asymmetry = 0.1, robust_constant = upper$robust_constant)
    expect_identical(-fitted(lower), f, label = case$name)
  }
})

test_that("fits that do not settle give one warning line for the whole call", {
  y <- sapply(1:40, function(k) peaky(shift = k)$y)
  messages <- character(0)
  fit <- withCallingHandlers(loexp(y, asymmetry = 0.05, max_iter = 1),
                             warning = function(w) {
                               messages <<- c(messages, conditionMessage(w))
                               invokeRestart("muffleWarning")
                             })
  expect_length(messages, 1L)
  expect_lte(nchar(messages), 300L)
  expect_match(messages, "did not settle within max_iter = 1 fits for 40 of 40 columns",
               fixed = TRUE)
  expect_false(grepl("\n", messages, fixed = TRUE))
  expect_true(all(fit$status == "max_iter"))
  expect_output(print(summary(fit)), "last move", fixed = TRUE)
})
