# Long work: progress bars, and the dispatch of many series or fits to the
# workers of a future plan.
#
# Progress has two levels, and a call shows one of them. Work made of several
# compiled calls (the columns of a matrix, the fits of a k path) shows a bar
# of those calls, drawn by R between them (cli's bar where cli is installed,
# utils::txtProgressBar otherwise). One long compiled call (a single series,
# a single fit) shows a bar of its iterations or passes, which the compiled
# glue draws from its poll on R's console. Either appears only after about two
# seconds, and only where progress_shown() says so.

# Whether a call shows progress: `progress` TRUE or FALSE says so; NULL (the
# default of the functions, unless the option quarnel.progress is set) shows
# it in interactive sessions only, and never while knitr renders a document.
# Tests, R CMD check and Rscript are not interactive.
progress_shown <- function(progress, session_interactive = interactive()) {
  if (is.null(progress)) {
    return(session_interactive && !isTRUE(getOption("knitr.in.progress")))
  }
  check_flag(progress, "progress")
  progress
}

# Seconds of work before a bar appears (the option is for tests).
progress_delay <- function() getOption("quarnel.progress_delay", 2)

# The progress settings the compiled glue reads: {show, delay in tenths of a
# second}.
compiled_progress <- function(shown) c(as.integer(shown), as.integer(10 * progress_delay()))

# A bar over `total` steps named `what`, or a bar that does nothing when not
# shown. Returns update(done) and done(); done() clears the bar.
progress_bar <- function(shown, total, what) {
  quiet <- list(shown = FALSE, update = function(done) invisible(),
                done = function() invisible())
  if (!shown || total < 2L) return(quiet)
  if (requireNamespace("cli", quietly = TRUE)) {
    holder <- environment()
    options_before <- options(cli.progress_show_after = progress_delay())
    on.exit(options(options_before))
    id <- cli::cli_progress_bar(name = what, total = total, clear = TRUE, .envir = holder,
                                .auto_close = FALSE)
    return(list(shown = TRUE, update = function(done) cli::cli_progress_update(id = id, set = done,
                                                                 .envir = holder),
                done = function() cli::cli_progress_done(id = id, .envir = holder)))
  }
  started <- Sys.time()
  bar <- NULL
  list(shown = TRUE, update = function(done) {
    if (is.null(bar) && difftime(Sys.time(), started, units = "secs") < progress_delay()) return()
    if (is.null(bar)) bar <<- utils::txtProgressBar(min = 0, max = total, style = 3,
                                                     file = stderr())
    utils::setTxtProgressBar(bar, done)
  }, done = function() if (!is.null(bar)) close(bar))
}

# Whether the user has set a future plan that runs futures elsewhere than in
# this R process, one after another: then work that splits dispatches there.
# future is only needed, and only loaded, when the user has attached it and
# set a plan, which loads it.
future_plan_set <- function() {
  if (!isNamespaceLoaded("future")) return(FALSE)
  !inherits(future::plan(), "sequential")
}

# Whether the many series or fits of a call go to the workers of the future
# plan: a plan is set, there are at least two pieces of work, and `cores`
# (forked processes on this machine) was left at 1.
future_dispatch <- function(cores, pieces) {
  cores == 1L && pieces > 1L && future_plan_set() &&
    requireNamespace("future.apply", quietly = TRUE)
}

# The columns 1..p in consecutive chunks, about `per_worker` chunks for each
# worker of the plan (so that a slow chunk does not hold the others up), and
# none smaller than `smallest` columns, so that many small series do not pay
# the cost of one future each.
column_chunks <- function(p, workers, per_worker = 4L, smallest = 8L) {
  count <- max(1L, min(as.integer(workers) * per_worker, p %/% smallest))
  unname(split(seq_len(p), ceiling(seq_len(p) * count / p)))
}

# `fun(piece)` for every element of `pieces` on the workers of the plan,
# through future.apply, one future per element; the results in order. With
# a bar shown, the pieces go in rounds of one per worker and the bar moves
# after each round. Only the piece and `fun`'s arguments travel: `fun` must
# be a function of the package (or take all it needs as arguments), so that
# the workers load quarnel and nothing of the caller's environment is sent.
future_map <- function(pieces, fun, ..., bar = progress_bar(FALSE, 0L, "")) {
  workers <- max(1L, as.integer(future::nbrOfWorkers()))
  rounds <- if (bar$shown) split(seq_along(pieces), ceiling(seq_along(pieces) / workers)) else
    list(seq_along(pieces))
  results <- vector("list", length(pieces))
  for (round in rounds) {
    results[round] <- future.apply::future_lapply(pieces[round], fun, ...,
                                                  future.seed = NULL, future.chunk.size = 1L,
                                                  future.packages = "quarnel")
    bar$update(max(round))
  }
  results
}

# smooth_columns() with the columns in chunks on the workers of the plan.
# Each worker receives its chunk of the series (and of the weights, when
# they are a matrix) and the settings, and smooths the chunk as a serial
# call would: the same compiled calls on the same values, so the same bits.
smooth_columns_future <- function(y, weights, settings, by) {
  chunks <- column_chunks(ncol(y), future::nbrOfWorkers())
  pieces <- lapply(chunks, function(columns) {
    list(y = y[, columns, drop = FALSE],
         weights = if (is.matrix(weights)) weights[, columns, drop = FALSE] else weights)
  })
  local <- settings
  local$local <- TRUE
  local$progress <- FALSE
  bar <- progress_bar(isTRUE(settings$progress), length(pieces), "Smoothing chunks of series")
  on.exit(bar$done())
  results <- future_map(pieces, smooth_chunk, settings = local, by = by, bar = bar)
  combine <- function(field) do.call(cbind, lapply(results, `[[`, field))
  out <- list(fitted = combine("fitted"), weights = combine("weights"),
              code = unlist(lapply(results, `[[`, "code")), missing = combine("missing"),
              convergence = if (settings$method == "stable") combine("convergence"))
  dimnames(out$fitted) <- dimnames(out$weights) <- dimnames(out$missing) <- dimnames(y)
  out
}

# What a worker runs: one chunk of columns, smoothed in this process.
smooth_chunk <- function(piece, settings, by) {
  smooth_columns(piece$y, piece$weights, settings, 1L, by)
}
