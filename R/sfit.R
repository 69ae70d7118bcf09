# The robust asymmetric simplex fit: the entry sfit(), the defaults it
# derives from its arguments, and the checks of those arguments. The
# compiled fit is called from sfit_run.R and its outcome told by
# sfit_outcome.R; the methods of the "sfit" class are in sfit_methods.R and
# its plot in sfit_plot.R.

sfit <- function(x, k, weights = NULL, exponent = 1, asymmetry = NULL,
                 robust = c("biweight", "huber", "none"), robust_constant = NULL,
                 start = NULL, prior_vertices = NULL, prior_weights = NULL, anchor = FALSE,
                 tolerance = 1e-6, max_iter = 500, singular_tolerance = NULL,
                 verbose = FALSE, progress = getOption("quarnel.progress"),
                 threads = default_threads(), na.action = na.fail) {
  call <- match.call()
  complete <- apply_na_action(x, weights, na.action)
  x <- complete$x
  weights <- complete$weights
  # A single fit at a given asymmetry makes its frame, and finds a value
  # that is not finite, in its own pass over the points: R makes none (the
  # message follows the call, fit_one_k()).
  framed_in_call <- (missing(k) || length(k) == 1L) && !is.null(asymmetry)
  checked <- check_point_matrix(x, in_call = framed_in_call)
  points <- checked$points
  n <- nrow(points)
  d <- ncol(points)
  if (missing(k)) {
    if (is.null(start)) stop_argument("'k', the number of vertices, is missing")
    k <- NROW(start)
  }
  path <- length(k) > 1L
  if (path) check_single_fit_arguments(k, start, prior_vertices, prior_weights)
  check_vertex_counts(k, d, n, from_data = is.null(start))
  k <- as.integer(k)
  if (!is.null(weights)) check_point_weights(weights, n, per = "row of 'x'")
  check_number(exponent, "exponent", lower = 0, what = "a single finite number >= 0")
  # NULL: the staged fit, which chooses the asymmetry: one compiled call
  # (simplex_fit_default; fit_staged() in sfit_start.R is its prototype in R).
  if (!is.null(asymmetry)) {
    check_number(asymmetry, "asymmetry", lower = 0, upper = 1,
                 what = "NULL or a single finite number between 0 and 1")
  }
  robust <- check_choice(robust, "robust", c("biweight", "huber", "none"))
  if (!is.null(robust_constant)) {
    check_number(robust_constant, "robust_constant", lower = 0, lower_open = TRUE,
                 what = "NULL or a single finite number > 0")
    if (robust == "none") {
      warning("'robust_constant' is ignored with robust = \"none\"", call. = FALSE)
    }
  }
  if (!is.null(start)) start <- check_vertex_matrix(start, "start", k, d)
  if (is.null(prior_vertices) != is.null(prior_weights)) {
    stop_argument("'prior_vertices' and 'prior_weights' must be given together, ",
                  "or both left NULL")
  }
  if (!is.null(prior_vertices)) {
    prior_vertices <- check_vertex_matrix(prior_vertices, "prior_vertices", k, d)
    check_prior_weights(prior_weights, k)
  }
  check_flag(anchor, "anchor")
  check_number(tolerance, "tolerance", lower = 0, what = "a single finite number >= 0")
  check_whole_number(max_iter, "max_iter", lower = 0, what = "a single whole number >= 0")
  if (is.null(singular_tolerance)) {
    # NA: the call's own, from the column ranges it finds.
    singular_tolerance <- if (framed_in_call) NA_real_ else
      default_singular_tolerance(checked$ranges)
  } else {
    check_number(singular_tolerance, "singular_tolerance", lower = 0,
                 what = "NULL or a single finite number >= 0")
  }
  check_flag(verbose, "verbose")
  check_whole_number(threads, "threads", lower = 1, what = "a single whole number >= 1")
  # A bar and the per-pass lines of verbose would share the console.
  shown <- progress_shown(progress) && !verbose
  # The coordinates grow with k, so the largest k decides.
  check_fit_size(n, d, max(k))

  settings <- list(exponent = as.double(exponent),
                   asymmetry = if (is.null(asymmetry)) NA_real_ else as.double(asymmetry),
                   robust = robust,
                   robust_constant = effective_robust_constant(robust, robust_constant),
                   anchor = anchor, tolerance = as.double(tolerance),
                   max_iter = as.integer(max_iter),
                   singular_tolerance = as.double(singular_tolerance),
                   progress = shown, threads = as.integer(threads))
  frame <- if (!framed_in_call) fit_frame(checked$ranges)
  if (path) {
    return(with_na_action(fit_path(points, sort(k), weights, settings, frame, verbose, call),
                          complete$omitted))
  }
  fit_one <- function(start, weights, settings, verbose) {
    fit_one_k(points, k, weights, settings, frame, start, prior_vertices, prior_weights,
              verbose, call, "the fit")
  }
  fit <- if (is.na(settings$asymmetry)) {
    fit_default_k(points, k, weights, settings, frame, start, prior_vertices, prior_weights,
                  verbose, call, "the fit")
  } else {
    fit_one(start, weights, settings, verbose)
  }
  sfit_warnings(list(fit), settings)
  with_na_action(fit, complete$omitted)
}

# The constants the compiled fit selects for a NULL constant: 1.345 for
# Huber, 4.685 for the biweight. NA when no robust weighting is done.
effective_robust_constant <- function(robust, robust_constant) {
  if (robust == "none") return(NA_real_)
  if (!is.null(robust_constant)) return(as.double(robust_constant))
  if (robust == "huber") 1.345 else 4.685
}

# The default threshold below which a diagonal entry of the edges' triangular
# factor counts as zero: 1e-10 of the largest range of a column of the data
# (`ranges`, as column_ranges() gives them), so that it follows the units of
# 'x' (a fixed threshold would treat every edge as degenerate for data
# measured in small units). 0 for constant data.
default_singular_tolerance <- function(ranges) 1e-10 * max(ranges[2L, ] - ranges[1L, ])

# Argument checks of the simplex functions. They stop with a message that
# names the argument, like the shared helpers in utils.R.

# The points: a numeric matrix or a data frame of numeric columns, one point
# per row, at least one row and one column, every value finite. Returns a
# list: `points`, a double matrix with the dimnames of 'x', and `ranges`,
# the column ranges (as column_ranges() gives them). With in_call, the
# values are left to the compiled fit, which makes the ranges in its pass
# over them and refuses a value that is not finite (check_finite_matrix()
# then tells which), and `ranges` is NULL.
check_point_matrix <- function(x, name = "x", in_call = FALSE) {
  if (is.data.frame(x)) {
    refuse_matrix_columns(x, name)
    numeric_columns <- vapply(x, is.numeric, logical(1L))
    if (!all(numeric_columns)) {
      first <- which(!numeric_columns)[1L]
      stop_argument(sprintf("all columns of '%s' must be numeric; column %d (%s) is %s", name,
                            first, names(x)[first], describe_value(x[[first]])))
    }
    x <- as.matrix(x)
  } else if (!is.matrix(x) || !is.numeric(x)) {
    # A matrix of the wrong type is named by its type, which is what is
    # wrong with it.
    given <- if (is.matrix(x)) {
      sprintf("a %s matrix of dimensions %s", typeof(x), paste(dim(x), collapse = " x "))
    } else {
      describe_value(x)
    }
    stop_argument(sprintf(paste("'%s' must be a numeric matrix or a data frame with one point",
                                "per row, not %s"), name, given))
  }
  if (nrow(x) < 1L || ncol(x) < 1L) {
    stop_argument(sprintf("'%s' must have at least one row and one column, not %d x %d", name,
                          nrow(x), ncol(x)))
  }
  if (!is.double(x)) storage.mode(x) <- "double"
  if (in_call) return(list(points = x, ranges = NULL))
  # The ranges of finite columns are finite, and those of columns with an
  # NA, a NaN or an infinite value are not: one pass over the data for both.
  ranges <- column_ranges(x)
  if (!all(is.finite(ranges))) check_finite_matrix(x, name)
  list(points = x, ranges = ranges)
}

check_points <- function(x, name = "x") check_point_matrix(x, name)$points

# The smallest and the largest value of every column of a double matrix
# (rows 1 and 2), as min() and max() give them, in one compiled pass; NA
# for a column that holds a value that is not finite.
column_ranges <- function(x) .Call(C_call_column_ranges, x)

# No NA, NaN or infinite value; the message gives the first one's row and
# column.
check_finite_matrix <- function(x, name) {
  bad <- !is.finite(x)
  if (!any(bad)) return(invisible())
  where <- which(bad, arr.ind = TRUE)[1L, ]
  value <- x[where[1L], where[2L]]
  kind <- if (is.nan(value)) "NaN" else if (is.na(value)) "NA" else "an infinite value"
  stop_argument(sprintf(paste("'%s' must contain only finite values; %d found that are not",
                              "(the first, %s, in row %d, column %d)"),
                        name, sum(bad), kind, where[1L], where[2L]))
}

# k, the number of vertices: whole, from 1 to d + 1, and at most n when the
# vertices are chosen from the data points.
# `hint` ends the message for too few points: where else vertices can come
# from (sfit() takes them in 'start'; initial_simplex() has nowhere else).
check_vertex_count <- function(k, d, n, from_data,
                               hint = paste("when the starting vertices are chosen from the",
                                            "data; give them in 'start'")) {
  what <- sprintf("a single whole number from 1 to ncol(x) + 1 = %d", d + 1)
  check_whole_number(k, "k", lower = 1, what = what)
  if (k > d + 1) {
    stop_argument(sprintf(paste("'k' must be %s (a simplex in %d dimension%s has at most %d",
                                "vertices), not %s"), what, d, if (d == 1) "" else "s", d + 1,
                          describe_value(k)))
  }
  if (from_data && k > n) {
    stop_argument(sprintf("'k' (%s) must not exceed the number of points, nrow(x) = %d, %s",
                          describe_value(k), n, hint))
  }
}

# Several values of k: a numeric vector of distinct whole numbers, each a
# valid k; a single value is checked by check_vertex_count().
check_vertex_counts <- function(k, d, n, from_data) {
  if (length(k) <= 1L) return(check_vertex_count(k, d, n, from_data))
  what <- sprintf(paste("a single whole number from 1 to ncol(x) + 1 = %d, or a vector of",
                        "such numbers"), d + 1)
  if (!is.numeric(k) || !is.null(dim(k))) {
    stop_argument(sprintf("'k' must be %s, not %s", what, describe_value(k)))
  }
  bad <- which(!is.finite(k) | k != trunc(k) | k < 1 | k > d + 1)
  if (length(bad) > 0L) {
    i <- bad[1L]
    stop_argument(sprintf("'k' must be %s; k[%d] = %s is not%s", what, i, describe_value(k[i]),
                          if (is.finite(k[i]) && k[i] > d + 1) {
                            sprintf(" (a simplex in %d dimension%s has at most %d vertices)", d,
                                    if (d == 1) "" else "s", d + 1)
                          } else ""))
  }
  if (anyDuplicated(k)) {
    stop_argument(sprintf("'k' must not repeat a value; %s appears more than once",
                          describe_value(k[anyDuplicated(k)])))
  }
  if (from_data && max(k) > n) {
    stop_argument(sprintf(paste("'k' (up to %s) must not exceed the number of points,",
                                "nrow(x) = %d, when the starting vertices are chosen from the",
                                "data"), describe_value(max(k)), n))
  }
}

# A start and priors describe the vertices of one fit, so they cannot go
# with several values of k.
check_single_fit_arguments <- function(k, start, prior_vertices, prior_weights) {
  values <- sprintf("'k' has %d values", length(k))
  if (!is.null(start)) {
    stop_argument(sprintf(paste("'start' needs a single 'k': it holds the starting vertices of",
                                "one fit, and %s. Fit each k with its own call instead"), values))
  }
  if (!is.null(prior_vertices) || !is.null(prior_weights)) {
    stop_argument(sprintf(paste("'prior_vertices' and 'prior_weights' need a single 'k': they",
                                "belong to the vertices of one fit, and %s"), values))
  }
}

# A k x d matrix of finite vertices (a data frame of numeric columns is
# accepted too); returned as a double matrix.
check_vertex_matrix <- function(m, name, k, d) {
  if (is.data.frame(m) && all(vapply(m, is.numeric, logical(1L)))) m <- as.matrix(m)
  if (!is.matrix(m) || !is.numeric(m) || nrow(m) != k || ncol(m) != d) {
    stop_argument(sprintf(paste("'%s' must be a numeric matrix of k x ncol(x) = %d x %d",
                                "(one row per vertex), not %s"), name, k, d, describe_value(m)))
  }
  check_finite_matrix(m, name)
  storage.mode(m) <- "double"
  m
}

# Prior weights: one per vertex, >= 0; Inf pins a vertex to its prior.
check_prior_weights <- function(prior_weights, k) {
  check_numeric_vector(prior_weights, "prior_weights", min_length = 0L)
  if (length(prior_weights) != k) {
    stop_argument(sprintf("'prior_weights' must have one element per vertex (k = %d), not %d", k,
                          length(prior_weights)))
  }
  check_no_missing(prior_weights, "prior_weights")
  if (any(prior_weights < 0)) {
    stop_argument(sprintf(paste("'prior_weights' must be >= 0 (Inf allowed); the first negative",
                                "one is at index %d"), which(prior_weights < 0)[1L]))
  }
}

# .C passes every array as a vector indexed by an int: the n x d points
# and, when the call returns them, the n x k coordinates must each hold at
# most 2^31 - 1 values (a longer vector .C refuses after R has built it).
# The working storage is the compiled code's to size and refuse (code -2,
# told by run_sfit()); what R allocates before that refusal, at most n x k
# <= n (d + 1) values, is of the size of the data.
check_fit_size <- function(n, d, k, coordinates = TRUE) {
  limit <- .Machine$integer.max
  if (as.double(n) * d > limit) {
    stop_argument(sprintf(paste("'x' is too large: %.0f x %.0f = %.0f values, at most %.0f",
                                "can be passed to the compiled code"), n, d, as.double(n) * d,
                          limit))
  }
  if (coordinates && as.double(n) * k > limit) {
    stop_argument(sprintf(paste("'x' is too large for k = %d: its %.0f x %d coordinates exceed",
                                "the %.0f values that can be passed to the compiled code"),
                          as.integer(k), n, as.integer(k), limit))
  }
}
