# How the smoothing of every series ended: the errors for the result codes
# that give no result, the status of each series (converged, exact,
# singular, still moving, cycling...), and the one warning that names the
# series whose status calls for one.

# Result codes that give no result: errors. Codes 3 and 4 cannot happen
# once the arguments have been checked.
stop_for_failures <- function(codes) {
  if (any(codes == 5L)) {
    stop("could not obtain working storage for the smoother; ",
         "the series or the bandwidth is too large for the memory available", call. = FALSE)
  }
  failed <- codes[!codes %in% 0:2]
  if (length(failed) > 0L) {
    stop(sprintf(paste("internal error in quarnel: the compiled smoother refused arguments",
                       "that passed the checks (result code %d); please report this"),
                 as.integer(failed[1L])), call. = FALSE)
  }
}

# The status of every series (one per column of `y`), from its result code,
# its data and fit, and, for the stable computation, its convergence record:
#   "converged"  the convergence test was met (code 0);
#   "exact"      the curve passes through the data it weights, to rounding
#                (codes 1 and 2): nothing is left to converge;
#   "singular"   a local fit was singular (code 2);
#   "moving"     max_iter was reached while the fit was still settling;
#   "cycle"      the weights cycle: the relative changes repeat;
#   "unsettled"  the weights were still changing, without a pattern;
#   "max_iter"   max_iter was reached, with no record (classic) or too short
#                a one to tell more.
# Returns the statuses, the iterations completed (NA for classic), the
# cycle periods and the largest and last relative changes (NA where they
# do not apply).
fit_outcomes <- function(y, out, method) {
  p <- NCOL(y)
  status <- character(p)
  period <- iterations <- rep(NA_integer_, p)
  largest <- last <- rep(NA_real_, p)
  for (j in seq_len(p)) {
    code <- out$code[[j]]
    record <- if (is.null(out$convergence)) NULL else out$convergence[, j]
    if (!is.null(record)) iterations[j] <- as.integer(record[1L])
    if (code == 0L) {
      status[j] <- "converged"
    } else if (if (is.null(out$exact)) {
      is_exact_fit(y[, j], out$fitted[, j], out$weights[, j], out$missing[, j])
    } else {
      out$exact[[j]]
    }) {
      status[j] <- "exact"
    } else if (code == 2L) {
      status[j] <- "singular"
    } else if (is.null(record)) {
      status[j] <- "max_iter"
    } else {
      changes <- record[-(1:2)]
      changes <- changes[!is.na(changes)]
      settling <- settling_status(changes)
      status[j] <- settling$status
      period[j] <- settling$period
      if (length(changes) > 0L) {
        largest[j] <- max(abs(changes))
        last[j] <- abs(changes[1L])
      }
    }
  }
  list(status = status, iterations = iterations, period = period, largest = largest,
       last = last, method = method)
}

# Whether the curve passes through the data, to rounding (quarnel::is_exact_fit
# of the compiled code makes the same test in one call): every observed
# residual, or the weighted root mean square of the residuals with the
# final weights, within 1e-10 of the largest value that it concerns. Such a
# fit ends with code 2 (every cut-off 0) or code 1 (the weighted residual
# sum of squares is rounding, whose relative changes never settle).
is_exact_fit <- function(y, fitted, weights, missing_y) {
  level <- 1e-10
  residuals <- y - fitted
  observed <- !missing_y
  if (!all(is.finite(residuals[observed]))) return(FALSE)
  if (max(abs(residuals[observed])) <= level * max(abs(y[observed]))) return(TRUE)
  used <- observed & weights > 0
  if (!any(used)) return(FALSE)
  sqrt(sum(weights[used] * residuals[used]^2) / sum(weights[used])) <=
    level * max(abs(y[used]))
}

# How a fit that reached max_iter was settling, from the signed relative
# changes of the weighted residual sum of squares over its last iterations,
# the last first. When the weights cycle, the fits come back and so do the
# changes, to within the drift of the weights that the biweight moves
# continuously (1e-8 relative and shrinking, as seen): a cycle is a period
# from 2 up to one less than the changes recorded, every change equal to the
# one a period before it within 1e-6 of the largest. A sum that moved the
# same way in every iteration, or changes that only shrank, mean a fit still
# settling; anything else is a fit whose weights still change.
settling_status <- function(changes) {
  count <- length(changes)
  if (count < 4L) return(list(status = "max_iter", period = NA_integer_))
  close <- 1e-6 * max(abs(changes))
  if (any(abs(diff(changes)) > close)) {
    for (period in 2:(count - 1L)) {
      if (all(abs(changes[seq_len(count - period)] - changes[-seq_len(period)]) <= close)) {
        return(list(status = "cycle", period = period))
      }
    }
  }
  if (all(changes > 0) || all(changes < 0) || all(diff(abs(changes)) >= 0)) {
    return(list(status = "moving", period = NA_integer_))
  }
  list(status = "unsettled", period = NA_integer_)
}

# The status of each series from its result code alone, for fits made
# before the status was recorded; named like the codes.
code_status <- function(codes) {
  status <- c("converged", "max_iter", "singular")[codes + 1L]
  names(status) <- names(codes)
  status
}

# What each status means, in the user's words.
status_meaning <- function(status, max_iter) {
  switch(status,
         converged = "converged",
         exact = "exact fit: the curve passes through the samples it weights",
         singular = "stopped at a singular local fit; the result is incomplete",
         moving = sprintf("still converging at max_iter = %d", as.integer(max_iter)),
         cycle = "the weights cycle; more iterations will not help",
         unsettled = sprintf("the weights were still changing at max_iter = %d",
                             as.integer(max_iter)),
         max_iter = sprintf("did not converge within max_iter = %d iterations",
                            as.integer(max_iter)),
         sprintf("status \"%s\"", status))
}

# One warning for all the series whose status calls for one, with a sentence
# per status that names the series. `by` is NULL for a single series, whose
# sentences name none; `names` are the series' names (NULL without).
# `final_weights` (one column per series, or the vector of the single
# series) tell the two kinds of singular fit apart.
report_outcomes <- function(outcome, final_weights, max_iter, tolerance, names, by) {
  parts <- character(0)
  unsettled <- c("moving", "cycle", "unsettled", "max_iter")
  # No count of iterations meets a zero tolerance: one note instead of
  # advice on how to converge.
  if (tolerance == 0 && any(outcome$status %in% unsettled)) {
    parts <- sprintf("tolerance = 0 runs all max_iter = %d iterations.", as.integer(max_iter))
    unsettled <- character(0)
  }
  for (status in c(unsettled, "singular")) {
    members <- which(outcome$status == status)
    if (length(members) == 0L) next
    where <- if (is.null(by)) "" else
      paste0(" for ", describe_columns(members, names, length(outcome$status), by))
    one <- length(members) == 1L
    parts <- c(parts, switch(status,
      moving = sprintf(paste("loexp() was still converging at max_iter = %d iterations%s",
                             "(last relative change %s, tolerance %s): raise 'max_iter'."),
                       as.integer(max_iter), where, size_of(outcome$last[members]),
                       format(tolerance)),
      cycle = sprintf(paste("loexp() did not converge%s: the weights cycle (period %s), so",
                            "more iterations will not help (see ?loexp, 'Convergence')."),
                      where, range_of(outcome$period[members])),
      unsettled = sprintf(paste("loexp() did not converge within max_iter = %d iterations%s:",
                                "the weights were still changing, in no pattern that repeats",
                                "(see ?loexp, 'Convergence')."),
                          as.integer(max_iter), where),
      max_iter = if (outcome$method == "classic") {
        sprintf(paste("loexp() did not converge within max_iter = %d iterations%s;",
                      "method = \"classic\" does not tell whether the weights were still",
                      "settling, method = \"stable\" does."),
                as.integer(max_iter), where)
      } else {
        sprintf(paste("loexp() did not converge within max_iter = %d iterations%s, too few",
                      "to tell how the weights were settling: raise 'max_iter'."),
                as.integer(max_iter), where)
      },
      singular = singular_sentence(where, one, is.null(by) && all(final_weights == 0))))
  }
  if (length(parts) == 0L) return(invisible())
  text <- paste(parts, collapse = " ")
  # One short line: past 300 characters, the counts of each status, and the
  # detail per series in summary().
  if (nchar(text) > 300L) text <- count_outcomes(outcome$status, by)
  warning(text, call. = FALSE)
  invisible()
}

# The sentence for singular fits; `unweighted` when the single series ended
# with every weight 0.
singular_sentence <- function(where, one, unweighted) {
  if (unweighted) {
    sprintf(paste("loexp() stopped at a singular local fit%s: every sample had weight 0 in the",
                  "last iteration (more than half lay exactly on the curve); the fitted values",
                  "are those of the iteration before."), where)
  } else {
    sprintf(paste("loexp() stopped at a singular local fit%s: too few samples with non-zero",
                  "weight around some sample for this degree, %s incomplete; use a larger",
                  "'bandwidth' or a lower 'degree'."), where,
            if (one) "the result is" else "the results are")
  }
}

# The warning of many series in one line: how many ended with each status
# that calls for one.
count_outcomes <- function(status, by) {
  flagged <- c("moving", "cycle", "unsettled", "max_iter", "singular")
  counts <- table(factor(status[status %in% flagged], levels = flagged))
  counts <- counts[counts > 0L]
  unit <- if (is.null(by)) "series" else by
  advice <- if (all(names(counts) %in% c("moving", "max_iter"))) "raise 'max_iter'; " else ""
  sprintf("loexp() did not converge for %d of %d %s (%s): %ssummary() gives each %s and why.",
          sum(counts), length(status), if (is.null(by)) "series" else paste0(by, "s"),
          paste(counts, names(counts), collapse = ", "), advice, unit)
}

# "3e-04", or "up to 3e-04" for several values.
size_of <- function(x) {
  text <- format(max(x), digits = 2L, scientific = TRUE)
  if (length(x) > 1L) paste("up to", text) else text
}

# "4", or "2 to 5".
range_of <- function(x) {
  if (min(x) == max(x)) as.character(x[1L]) else sprintf("%d to %d", min(x), max(x))
}

# "column 2 (of 8)", "columns 2, 5 (of 8)", by name when the columns have
# names; at most three are listed. `by` "row" says "row" instead.
describe_columns <- function(which_columns, column_names, total, by = "column") {
  labels <- if (is.null(column_names)) as.character(which_columns) else
    column_names[which_columns]
  shown <- paste(labels[seq_len(min(length(labels), 3L))], collapse = ", ")
  if (length(labels) > 3L) shown <- sprintf("%s and %d more", shown, length(labels) - 3L)
  sprintf("%s%s %s (of %d)", by, if (length(labels) == 1L) "" else "s", shown,
          as.integer(total))
}
