# Long work: progress bars, and the dispatch of many series or fits to the
# workers of a future plan.
#
# Progress has two levels, and a call shows one of them. Work made of several
# compiled calls (the columns of a matrix, the fits of a k path) shows a bar
# of those calls, drawn by R between them with utils::txtProgressBar. One long compiled call (a single series,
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

# A bar over `total` steps (utils::txtProgressBar on the console's error
# stream, which keeps printed results apart), or a bar that does nothing
# when not shown or for a single step. It appears at the first update after
# progress_delay() seconds. Returns update(done) and done(); done() ends the
# bar's line. `what` is not drawn by this bar; it names the work for the
# reader of the code.
progress_bar <- function(shown, total, what) {
  quiet <- list(shown = FALSE, update = function(done) invisible(),
                done = function() invisible())
  if (!shown || total < 2L) return(quiet)
  started <- Sys.time()
  bar <- NULL
  list(shown = TRUE, update = function(done) {
    if (is.null(bar)) {
      if (difftime(Sys.time(), started, units = "secs") < progress_delay()) return()
      bar <<- utils::txtProgressBar(min = 0, max = total, style = 3, file = stderr())
    }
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
# they are a matrix) and the settings, smooths the chunk as a serial call
# would (the same compiled calls on the same values, so the same bits) and
# sends back the fitted values, the weights, the codes and the records.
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
              code = unlist(lapply(results, `[[`, "code")), missing = is.na(y),
              convergence = if (settings$method == "stable") combine("convergence"))
  dimnames(out$fitted) <- dimnames(out$weights) <- dimnames(out$missing) <- dimnames(y)
  out
}

# What a worker runs: one chunk of columns, smoothed in this process. The
# missing samples stay behind: the caller has them.
smooth_chunk <- function(piece, settings, by) {
  out <- smooth_columns(piece$y, piece$weights, settings, 1L, by)
  out$missing <- NULL
  out
}

# The fits of a k path, in this process or, under a future plan, one future
# per k on the plan's workers, each receiving the points, the weights, the
# settings and the call: the same fits, bit for bit. A bar shows the fits
# (a fit's own bar of passes only when it is alone).
path_fits <- function(points, k, weights, settings, frame, verbose, call) {
  bar <- progress_bar(isTRUE(settings$progress), length(k), "Fitting k")
  on.exit(bar$done())
  single <- settings
  single$progress <- FALSE
  if (future_dispatch(1L, length(k))) {
    # The shared arguments go as one list: an argument that is a call
    # itself (`call`) would be evaluated on its way to the function.
    job <- list(points = points, weights = weights, settings = single, frame = frame,
                verbose = verbose, call = call)
    return(future_map(as.list(k), path_job, job = job, bar = bar))
  }
  fits <- vector("list", length(k))
  for (i in seq_along(k)) {
    fits[[i]] <- path_fit(k[[i]], points, weights, single, frame, verbose, call)
    bar$update(i)
  }
  fits
}

path_job <- function(k, job) {
  path_fit(k, job$points, job$weights, job$settings, job$frame, job$verbose, job$call)
}

# The fit with k vertices of a path, started from the data; it carries the
# call that makes it alone.
path_fit <- function(k, points, weights, settings, frame, verbose, call) {
  single_call <- call
  single_call$k <- k
  fit_one <- function(start, weights, settings, verbose) {
    fit_one_k(points, k, weights, settings, frame, start, NULL, NULL, verbose, single_call,
              sprintf("the fit with k = %d", k))
  }
  # asymmetry NULL: the staged fit of sfit_start.R.
  if (is.na(settings$asymmetry)) {
    fit_default_k(points, k, weights, settings, frame, NULL, NULL, NULL, verbose, single_call,
                  sprintf("the fit with k = %d", k))
  } else {
    fit_one(NULL, weights, settings, verbose)
  }
}
