# How a simplex fit ended, told to the user: the warnings about the outcome
# of one fit or of the fits of a path, the advice for a fit that ran out of
# passes, the warning about non-finite results, and the few words on how a
# fit ended that print() and summary() give.

# The warnings about the outcome of one or several fits (a path: one
# warning per kind, naming the k of the fits concerned): fewer distinct
# points than k, a sparse layer along a face, vertices that ran away, a
# default fit stopped because one direction of its simplex holds only
# noise, and vertices that had not settled when the passes ran out. The advice for the last depends on the passes
# that would follow: while the change shrinks steadily, more passes help,
# and the warning says about how many; when it does not, the weights keep
# switching between passes and more passes do not help. With tolerance 0,
# which no pass can meet, one short note instead of advice.
sfit_warnings <- function(fits, settings) {
  k <- vapply(fits, function(fit) fit$k, 0L)
  for_k <- function(which) {
    if (length(fits) > 1L) sprintf(" for k = %s", paste(k[which], collapse = ", ")) else ""
  }
  few <- vapply(fits, function(fit) isTRUE(fit$few_distinct), NA)
  if (any(few)) {
    warning(sprintf(paste("the data hold fewer distinct points than k = %s, so the start chosen",
                          "from them repeats a point and the fit cannot tell apart the",
                          "vertices that start on it"), paste(k[few], collapse = ", ")),
            call. = FALSE)
  }
  # A default fit whose kept points thin out towards one face and are denser
  # farther in: points just outside that face look so once the fit has
  # taken them in, and the points alone cannot tell them from a face of low
  # density.
  layer <- vapply(fits, function(fit) {
    face <- fit$layer_face
    if (is.null(face) || is.na(face)) NA_integer_ else as.integer(face)
  }, 0L)
  if (any(!is.na(layer))) {
    warning(sprintf(paste("the points thin out towards the face opposite vertex %s%s, as points",
                          "just outside a face would: the data cannot tell which they are, and",
                          "that face may lie too far out"),
                    paste(layer[!is.na(layer)], collapse = ", "), for_k(!is.na(layer))),
            call. = FALSE)
  }
  diverged <- vapply(fits, function(fit) fit$status == "diverged", NA)
  if (any(diverged)) {
    passes <- vapply(fits[diverged], function(fit) fit$passes, 0L)
    warning(sprintf(paste("the fit diverged%s: pass %s would have moved a vertex farther",
                          "than %s half-diagonals of the box around the data from its centre",
                          "(or to a non-finite value), so it stopped and returns the vertices",
                          "before that pass. More passes do not help; damp the points far",
                          "outside with robust = \"biweight\", or start elsewhere (see",
                          "'Convergence' in ?sfit)"),
                    for_k(diverged), paste(passes + 1L, collapse = ", "),
                    format(runaway_factor)),
            call. = FALSE)
  }
  unsupported <- vapply(fits, function(fit) fit$status == "unsupported", NA)
  if (any(unsupported)) {
    warning(sprintf(paste("the fit%s stopped early: the points spread in one direction of its",
                          "simplex no more than the noise, so the data hold fewer vertices"),
                    for_k(unsupported)),
            call. = FALSE)
  }
  unsettled <- vapply(fits, function(fit) fit$status == "max_iter" && fit$passes > 0L, NA)
  if (!any(unsettled)) return(invisible())
  if (settings$tolerance == 0) {
    warning(sprintf("tolerance = 0 runs all max_iter = %d passes", settings$max_iter),
            call. = FALSE)
    return(invisible())
  }
  advice <- lapply(fits[unsettled], settling_advice, tolerance = settings$tolerance)
  kinds <- vapply(advice, `[[`, "", "kind")
  changes <- vapply(fits[unsettled], function(fit) fit$change, 0)
  # One warning per kind of advice; for fits that settle slowly, the
  # largest max_iter that one of them needs.
  for (kind in unique(kinds)) {
    same <- kinds == kind
    text <- switch(kind,
                   slow = sprintf(paste("The change still shrinks, by a factor of %s a pass:",
                                        "raise 'max_iter' to about %d."),
                                  format(max(vapply(advice[same], `[[`, 0, "rate")),
                                         digits = 2),
                                  max(vapply(advice[same], `[[`, 0, "needed"))),
                   cycling = paste("The change does not shrink from pass to pass: the weights",
                                   "keep switching, and more passes do not settle them. Raise",
                                   "'tolerance' (see 'Convergence' in ?sfit)."),
                   unknown = paste("With verbose = TRUE every pass prints its change: a larger",
                                   "'max_iter' helps only while it shrinks (see 'Convergence'",
                                   "in ?sfit)."),
                   undefined = paste("The vertices were all at the centre of the data's range,",
                                     "where the relative change is not defined: give a 'start'",
                                     "elsewhere."))
    warning(sprintf(paste("the vertices have not settled within max_iter = %d passes%s: the",
                          "last pass changed them by %s (relative), not less than tolerance",
                          "= %s. %s"),
                    settings$max_iter, for_k(which(unsettled)[same]),
                    paste(format(changes[same], digits = 3), collapse = ", "),
                    format(settings$tolerance), text),
            call. = FALSE)
  }
}

# What to do about a fit that ran out of passes, from the changes of its
# last passes: a list with the kind ("slow", "cycling", "undefined", or
# "unknown" without enough of them), and for "slow" the factor by which the
# change shrank per pass and the max_iter that would settle the fit at that
# rate. A change that shrinks by less than 2 per cent a pass counts as not
# shrinking: it would need thousands more passes, if it settled at all.
# A kept pass has finite vertices inside the guard's ball, so its change is
# not finite only when the vertices it started from were all 0 in the fit's
# frame (at the centre of the data's range): x / 0 or 0 / 0. The trend is
# read from the changes after the last such pass; "undefined" when fewer
# than two are left.
settling_advice <- function(fit, tolerance) {
  changes <- fit$trend
  undefined <- which(!is.finite(changes))
  if (length(undefined) > 0L) {
    changes <- changes[-seq_len(max(undefined))]
    if (length(changes) < 2L) return(list(kind = "undefined"))
  }
  if (length(changes) < 2L) return(list(kind = "unknown"))
  last <- changes[length(changes)]
  rate <- (last / changes[1L])^(1 / (length(changes) - 1L))
  if (is.finite(rate) && rate < 0.98) {
    more <- max(1, ceiling(log(tolerance / last) / log(rate)))
    return(list(kind = "slow", rate = rate, needed = fit$passes + more))
  }
  list(kind = "cycling")
}

# Non-finite vertices or coordinates: possible with finite input only in
# degenerate cases, most often in anchor mode with a vertex on vertex 1.
# `coordinates_finite` may be given when already known (run_sfit() tells).
report_non_finite <- function(vertices, coordinates, anchor, what,
                              coordinates_finite = all(is.finite(coordinates))) {
  bad_vertices <- !all(is.finite(vertices))
  bad_coordinates <- !coordinates_finite
  if (!bad_vertices && !bad_coordinates) return(invisible())
  parts <- c(if (bad_vertices) "vertices", if (bad_coordinates) "coordinates")
  hint <- if (anchor) {
    paste("In anchor mode this happens when a vertex coincides with vertex 1, which leaves",
          "its direction undefined.")
  } else {
    "The start or the data may be degenerate (vertices on top of each other)."
  }
  warning(sprintf("%s gave non-finite %s. %s", what, paste(parts, collapse = " and "), hint),
          call. = FALSE)
}

# How a fit ended, in a few words: settled or not, after how many passes,
# and the last change.
fit_outcome <- function(fit, digits = 3L) {
  if (fit$passes == 0L) return("no pass made")
  passes <- sprintf("%d pass%s", fit$passes, if (fit$passes == 1L) "" else "es")
  change <- format(fit$change, digits = digits)
  switch(fit$status,
         converged = sprintf("yes, after %s (last change %s)", passes, change),
         max_iter = sprintf("no, max_iter = %s passes made (last change %s)", fit$passes, change),
         diverged = sprintf("no, diverged: stopped before pass %d, which ran away", fit$passes + 1L),
         unsupported = sprintf(paste("no, stopped after %s: one direction of the simplex holds",
                                     "only noise (fewer vertices suffice)"), passes))
}
