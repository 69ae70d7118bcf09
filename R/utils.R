# Argument checks shared by the R functions of the package. Each check stops
# with a message that names the argument and says what was given, and returns
# nothing; the callers convert the values themselves. All errors are raised
# with call. = FALSE, since the call of a helper would only mislead.

stop_argument <- function(...) stop(..., call. = FALSE)

# A short description of a value for an error message: the value itself when
# it is a single number, NA or NaN, otherwise its type and length.
describe_value <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.atomic(x) && length(x) == 1L && is.null(dim(x)) && !is.factor(x)) {
    if (is.na(x)) return(if (is.nan(x)) "NaN" else "NA")
    if (is.numeric(x)) return(format(x, digits = 15L))
  }
  if (is.factor(x)) return(sprintf("a factor of length %d", length(x)))
  if (!is.null(dim(x))) {
    kind <- if (is.data.frame(x)) "data frame" else "matrix or array"
    return(sprintf("a %s of dimensions %s", kind, paste(dim(x), collapse = " x ")))
  }
  if (is.list(x)) return(sprintf("a list of length %d", length(x)))
  type <- typeof(x)
  sprintf("%s %s vector of length %d", if (type %in% c("integer", "S4")) "an" else "a", type,
          length(x))
}

# A plain numeric vector: integer or double, no dimensions, at least
# `min_length` elements. Factors, logicals, characters, lists and matrices are
# refused (is.numeric() is FALSE for factors).
check_numeric_vector <- function(x, name, min_length = 1L) {
  if (!is.numeric(x) || !is.null(dim(x))) {
    stop_argument(sprintf("'%s' must be a numeric vector, not %s", name, describe_value(x)))
  }
  if (length(x) < min_length) {
    stop_argument(sprintf("'%s' must have at least %d element%s, not %d", name, min_length,
                          if (min_length == 1L) "" else "s", length(x)))
  }
}

# No NA or NaN. Kept apart from the check for infinite values, since in a
# series NA and NaN mark missing samples. `hint`, when given, is appended to
# the message after a semicolon.
# `scan`, when given, is scan_series(x) (loexp.R): the counts and first
# indices of both checks, found in one compiled pass over a double vector.
check_no_missing <- function(x, name, hint = NULL, scan = NULL) {
  found <- if (is.null(scan)) {
    if (anyNA(x)) c(sum(is.na(x)), which(is.na(x))[1L]) else 0
  } else {
    scan[1:2]
  }
  if (found[1L] > 0) {
    stop_argument(sprintf("'%s' must not contain NA or NaN (%d found, the first at index %d)%s",
                          name, found[1L], found[2L],
                          if (is.null(hint)) "" else paste0("; ", hint)))
  }
}

check_no_infinite <- function(x, name, scan = NULL) {
  found <- if (is.null(scan)) {
    if (any(is.infinite(x))) c(sum(is.infinite(x)), which(is.infinite(x))[1L]) else 0
  } else {
    scan[3:4]
  }
  if (found[1L] > 0) {
    stop_argument(sprintf("'%s' must not contain Inf or -Inf (%d found, the first at index %d)",
                          name, found[1L], found[2L]))
  }
}

# A single finite number, optionally bounded. `lower_open` and `upper_open`
# exclude the bound itself; `what` describes the range in the message.
check_number <- function(x, name, lower = -Inf, upper = Inf, lower_open = FALSE,
                         upper_open = FALSE, what = "a single finite number") {
  if (!is.numeric(x) || length(x) != 1L || !is.null(dim(x)) ||
      !is.finite(x) || (if (lower_open) x <= lower else x < lower) ||
      (if (upper_open) x >= upper else x > upper)) {
    stop_argument(sprintf("'%s' must be %s, not %s", name, what, describe_value(x)))
  }
}

# A single whole number in [lower, .Machine$integer.max], given as integer or
# as a double without fractional part.
check_whole_number <- function(x, name, lower, what) {
  check_number(x, name, lower = lower, upper = .Machine$integer.max, what = what)
  if (x != trunc(x)) {
    stop_argument(sprintf("'%s' must be %s, not %s", name, what, describe_value(x)))
  }
}

# Non-negative finite weights, one per sample (or row: `per`), not all zero.
check_point_weights <- function(weights, n, name = "weights", per = "sample of 'y'") {
  check_numeric_vector(weights, name, min_length = 0L)
  if (length(weights) != n) {
    stop_argument(sprintf("'%s' must have one element per %s (%d), not %d", name, per, n,
                          length(weights)))
  }
  check_no_missing(weights, name)
  check_no_infinite(weights, name)
  if (any(weights < 0)) {
    stop_argument(sprintf("'%s' must not be negative (the first negative weight is at index %d)",
                          name, which(weights < 0)[1L]))
  }
  if (all(weights == 0)) stop_argument(sprintf("'%s' must not all be zero", name))
}

check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop_argument(sprintf("'%s' must be TRUE or FALSE, not %s", name, describe_value(x)))
  }
}

# One of `choices`, or a unique abbreviation; the whole vector of choices
# (the default in the signature) selects the first.
check_choice <- function(x, name, choices) {
  if (identical(x, choices)) return(choices[1L])
  if (!is.character(x) || length(x) != 1L || is.na(x) ||
      is.na(match <- pmatch(x, choices))) {
    stop_argument(sprintf("'%s' must be one of %s, not %s", name,
                          paste0("\"", choices, "\"", collapse = ", "),
                          if (is.character(x) && length(x) == 1L) paste0("\"", x, "\"")
                          else describe_value(x)))
  }
  choices[match]
}
