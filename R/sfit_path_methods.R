# The methods of the "sfit_path" class: print, coef, nobs and summary;
# plot() is in sfit_path_plot.R.

print.sfit_path <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Simplex fits for several numbers of vertices (sfit_path)\n")
  if (!is.null(x$call)) cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  first <- x$fits[[1L]]
  n <- nrow(first$x)
  d <- ncol(first$x)
  cat(sprintf("k = %s, fitted to %d point%s in %d dimension%s\n", paste(x$k, collapse = ", "), n,
              if (n == 1L) "" else "s", d, if (d == 1L) "" else "s"))
  # The change of each fit stays in the table but is left out here, which
  # keeps the lines short; `converged` says what it means.
  print(x$criteria[setdiff(names(x$criteria), "change")], digits = digits, row.names = FALSE,
        ...)
  cat(sprintf(paste("Suggested k = %d: the smallest k at which one more vertex reduces the",
                    "share off the hull no more than noise would (see ?sfit_path)\n"),
              path_suggested_k(x)))
  cat(sprintf(paste0("plot() draws the figures against k; $fits[[\"%d\"]] holds the fit with ",
                     "k = %d\n"), x$k[1L], x$k[1L]))
  invisible(x)
}

# The vertices of every fit, named by k.
coef.sfit_path <- function(object, ...) lapply(object$fits, coef)

nobs.sfit_path <- function(object, ...) nobs(object$fits[[1L]])

# The table of figures with what a choice of k also looks at: the largest
# outside amount and the smallest mean coordinate of a vertex (a vertex
# that few points are made of may be fitted to noise or to outliers).
summary.sfit_path <- function(object, ...) {
  summaries <- lapply(object$fits, summary)
  smallest_share <- vapply(summaries, function(s) {
    if (is.null(s$vertex_shares)) NA_real_ else min(s$vertex_shares)
  }, double(1L))
  outside_max <- vapply(summaries, function(s) s$criteria[["outside_max"]], double(1L))
  table <- object$criteria
  table <- cbind(table[c("k", "hull_distance", "hull_median", "unexplained", "outside",
                         "outside_share")],
                 outside_max = unname(outside_max), smallest_share = unname(smallest_share),
                 passes = vapply(object$fits, function(fit) fit$passes, 0L),
                 table[c("converged", "change")])
  row.names(table) <- NULL
  first <- object$fits[[1L]]
  stopped <- object$k[vapply(object$fits, function(fit) fit$status == "unsupported", NA)]
  structure(list(call = object$call, n = nrow(first$x), d = ncol(first$x), nobs = nobs(object),
                 k = object$k, anchor = first$anchor, table = table, stopped = stopped),
            class = "summary.sfit_path")
}

print.summary.sfit_path <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Summary of simplex fits for several numbers of vertices (sfit_path)\n")
  if (!is.null(x$call)) cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("k = %s, fitted to %d point%s in %d dimension%s\n", paste(x$k, collapse = ", "),
              x$n, if (x$n == 1L) "" else "s", x$d, if (x$d == 1L) "" else "s"))
  # Two blocks, which keeps each within a screen's width.
  cat("Distances from the affine hull of the vertices:\n")
  print(x$table[c("k", "hull_distance", "hull_median", "unexplained")], digits = digits,
        row.names = FALSE, ...)
  cat("Points outside the simplex, the smallest vertex share and the status of the fit:\n")
  print(x$table[c("k", "outside", "outside_share", "outside_max", "smallest_share", "passes",
                  "converged", "change")], digits = digits, row.names = FALSE, ...)
  unsettled <- setdiff(x$table$k[!is.na(x$table$converged) & !x$table$converged], x$stopped)
  if (length(x$stopped) > 0L) {
    cat(sprintf("Stopped early for k = %s: one direction of the simplex holds only noise.\n",
                paste(x$stopped, collapse = ", ")))
  }
  if (length(unsettled) > 0L) {
    cat(sprintf("Not settled for k = %s: their figures may lie a little off the curve.\n",
                paste(unsettled, collapse = ", ")))
  }
  if (x$anchor) cat("Anchor mode: the outside figures and vertex shares are not available.\n")
  invisible(x)
}
