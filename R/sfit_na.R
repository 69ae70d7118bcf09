# Missing values in the points of sfit(): the na.action of model functions.
# The fit is made on the complete rows; with na.exclude, coordinates,
# fitted values and residuals get a row of NA for every row left out.

# The points and weights that the fit uses, and the "na.action" record of
# the rows left out (NULL when none was). `na.action` is a function or its
# name; with na.fail (the default of sfit()) the checks of the points
# refuse a missing value. Infinite values are not missing: those checks
# refuse them whatever the na.action.
apply_na_action <- function(x, weights, na.action) {
  if (is.character(na.action) && length(na.action) == 1L && !is.na(na.action)) {
    na.action <- get0(na.action, mode = "function")
  }
  if (!is.function(na.action)) {
    stop_argument(sprintf("'na.action' must be a function such as na.omit, na.exclude or na.fail, not %s",
                          describe_value(na.action)))
  }
  if (!(is.matrix(x) || is.data.frame(x))) return(list(x = x, weights = weights, omitted = NULL))
  # With na.fail the checks of the points refuse a missing value, naming the
  # first one's row and column: nothing to look for here.
  if (identical(na.action, stats::na.fail)) return(list(x = x, weights = weights, omitted = NULL))
  # One pass that stops at the first NA and allocates nothing, before the
  # row-wise search.
  if (is.matrix(x) && !anyNA(x)) return(list(x = x, weights = weights, omitted = NULL))
  missing_rows <- which(rowSums(is.na(as.matrix(x))) > 0)
  if (length(missing_rows) == 0L) return(list(x = x, weights = weights, omitted = NULL))
  complete <- na.action(x)
  omitted <- attr(complete, "na.action")
  if (anyNA(as.matrix(complete)) || is.null(omitted)) {
    stop_argument("'na.action' must leave out the rows of 'x' with missing values ",
                  "(as na.omit and na.exclude do), or refuse them (na.fail)")
  }
  if (!is.null(weights) && length(weights) == nrow(x)) weights <- weights[-as.integer(omitted)]
  list(x = complete, weights = weights, omitted = omitted)
}

# The fit, or every fit of a path, with the record of the rows left out;
# with na.exclude the coordinates get their rows of NA.
with_na_action <- function(fit, omitted) {
  if (is.null(omitted)) return(fit)
  if (inherits(fit, "sfit_path")) {
    fit$fits <- lapply(fit$fits, with_na_action, omitted)
    fit$na.action <- omitted
    return(fit)
  }
  fit$na.action <- omitted
  fit$coordinates <- stats::naresid(omitted, fit$coordinates)
  fit
}

# The coordinates of the points of the fit (the complete rows), whatever
# its na.action.
point_coordinates <- function(fit, type = "affine") {
  fit$na.action <- NULL
  predict(fit, type = type)
}
