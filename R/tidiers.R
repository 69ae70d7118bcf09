# Tidy data frames from the fits: tidy(), augment() and glance() (the
# generics of the generics package, which broom's users know), and
# as.data.frame() for smooths. Plain data frames, so that no tibble is
# needed; every column is a plain vector.

# A smooth in long form, one row per sample of each series: `series` (the
# column or row name, or its number; only for several series), `index`
# (the sample's position in its series), `time` (for a time series), `x`
# (the sample's position on the axis of a fit on one), the data `y`, and the fit's `fitted`, `residual`, `weight` and `missing`.
# Series follow one another, each in sample order.
loexp_long <- function(x) {
  y <- series_matrix(x, "y")
  n <- nrow(y)
  p <- ncol(y)
  out <- list()
  if (is.matrix(x$fitted)) {
    labels <- if (is.null(colnames(y))) as.character(seq_len(p)) else colnames(y)
    out$series <- rep(labels, each = n)
  }
  out$index <- rep(seq_len(n), times = p)
  if (stats::is.ts(x$y)) out$time <- rep(as.vector(stats::time(x$y)), times = p)
  if (!is.null(x$x)) out$x <- rep(x$x, times = p)
  out$y <- as.vector(y)
  out$fitted <- as.vector(series_matrix(x, "fitted"))
  out$residual <- out$y - out$fitted
  out$weight <- as.vector(series_matrix(x, "weights"))
  out$missing <- as.vector(series_matrix(x, "missing"))
  as.data.frame(out, stringsAsFactors = FALSE)
}

as.data.frame.loexp <- function(x, row.names = NULL, optional = FALSE, ...) {
  out <- loexp_long(x)
  if (!is.null(row.names)) row.names(out) <- row.names
  out
}

# One row per series: the table of summary().
tidy.loexp <- function(x, ...) {
  table <- summary(x)$series
  data.frame(series = row.names(table), table, row.names = NULL, stringsAsFactors = FALSE)
}

augment.loexp <- function(x, ...) {
  out <- loexp_long(x)
  names(out)[match(c("fitted", "residual", "weight", "missing"), names(out))] <-
    c(".fitted", ".resid", ".weight", ".missing")
  out
}

# The one value that every series shares (a bandwidth chosen per series
# may differ between them: NA then, and tidy() gives each its own).
shared_value <- function(values) {
  if (length(values) >= 1L && isTRUE(all(values == values[1L]))) values[1L] else NA_real_
}

# One row for the whole smooth. With several series, `status` is the one
# status they share or "mixed", `converged` the share of series that
# converged or were fitted exactly, `iterations` the most any series made
# and `residual_scale` the median of the series' scales.
glance.loexp <- function(x, ...) {
  table <- summary(x)$series
  status <- unique(table$status)
  data.frame(n_series = nrow(table), n_samples = nrow(series_matrix(x, "y")),
             method = if (is.null(x$method)) NA_character_ else x$method,
             bandwidth = shared_value(x$bandwidth), degree = x$degree,
             asymmetry = x$asymmetry,
             status = if (length(status) == 1L) status else "mixed",
             converged = mean(table$status %in% c("converged", "exact")),
             iterations = if (all(is.na(table$iterations))) NA_integer_ else
               max(table$iterations, na.rm = TRUE),
             residual_scale = stats::median(table$residual_scale),
             stringsAsFactors = FALSE)
}

# The vertices: in long form one row per vertex and variable (`vertex`,
# `variable`, the variable's column number `index`, `value`), the form for
# drawing vertices that are spectra; in wide form one row per vertex with
# the columns of the data.
tidy.sfit <- function(x, form = c("long", "wide"), ...) {
  form <- check_choice(form, "form", c("long", "wide"))
  vertices <- x$vertices
  k <- nrow(vertices)
  d <- ncol(vertices)
  vertex_names <- if (is.null(rownames(vertices))) paste0("V", seq_len(k)) else
    rownames(vertices)
  variables <- if (is.null(colnames(vertices))) paste0("x", seq_len(d)) else colnames(vertices)
  if (form == "wide") {
    wide <- as.data.frame(matrix(as.vector(vertices), k, d, dimnames = list(NULL, variables)),
                          optional = TRUE)
    return(data.frame(vertex = vertex_names, wide, row.names = NULL, check.names = FALSE,
                      stringsAsFactors = FALSE))
  }
  data.frame(vertex = rep(vertex_names, times = d), variable = rep(variables, each = k),
             index = rep(seq_len(d), each = k), value = as.vector(vertices),
             stringsAsFactors = FALSE)
}

# One row per point: `point` (the row name or number), the point's
# coordinates for the fitted vertices (`.V1`, ...; `type` as in predict()),
# `.outside` (minus its most negative coordinate, 0 inside the simplex),
# `.resid` (its distance from the affine hull of the vertices, or from the
# simplex with type = "simplex") and `.weight`. `data`, when given, is a
# data frame with a row per point put in front.
augment.sfit <- function(x, data = NULL, type = c("affine", "simplex"), ...) {
  type <- check_choice(type, "type", c("affine", "simplex"))
  n <- nrow(x$x)   # the points fitted: rows left out by na.action are not among them
  if (!is.null(data) && (!is.data.frame(data) || nrow(data) != n)) {
    stop_argument(sprintf("'data' must be a data frame with one row per point (%d), not %s",
                          n, describe_value(data)))
  }
  coordinates <- point_coordinates(x, type = type)
  colnames(coordinates) <- paste0(".V", seq_len(ncol(coordinates)))
  residual <- x$x - coordinates %*% x$vertices
  out <- data.frame(point = if (is.null(rownames(x$x))) seq_len(n) else rownames(x$x),
                    coordinates, check.names = FALSE, stringsAsFactors = FALSE)
  out$.outside <- if (x$anchor) NA_real_ else pmax(-apply(coordinates, 1L, min), 0)
  out$.resid <- sqrt(rowSums(residual^2))
  out$.weight <- if (is.null(x$weights)) rep(1, n) else x$weights
  row.names(out) <- NULL
  if (is.null(data)) out else cbind(data, out)
}

# One row for the fit: its size, how it ended and the figures of summary().
glance.sfit <- function(x, ...) {
  criteria <- if (all(is.finite(x$vertices))) fit_criteria(x) else fit_criteria(x, NULL)
  data.frame(k = x$k, n_points = nrow(x$x), n_dims = ncol(x$x), nobs = nobs(x),
             status = x$status, converged = x$converged, passes = x$passes,
             change = x$change, asymmetry = x$asymmetry, robust = x$robust,
             as.list(criteria), stringsAsFactors = FALSE)
}

# The table of figures per k, with a column that marks the suggested k.
tidy.sfit_path <- function(x, ...) {
  table <- x$criteria
  table$suggested <- table$k == path_suggested_k(x)
  table
}

# The fit of one k of the path (by default the suggested one).
augment.sfit_path <- function(x, k = NULL, ...) {
  if (is.null(k)) k <- path_suggested_k(x)
  augment.sfit(path_member(x, k), ...)
}

# One row for the path: the ks fitted, the suggested k and its fit's row.
glance.sfit_path <- function(x, ...) {
  suggested <- path_suggested_k(x)
  data.frame(k_fitted = paste(x$k, collapse = ","), suggested_k = suggested,
             glance.sfit(path_member(x, suggested)), check.names = FALSE,
             stringsAsFactors = FALSE)
}

# The fit for `k` in a path, refused with the ks it holds when it has none.
path_member <- function(path, k) {
  if (!is.numeric(k) || length(k) != 1L || !(k %in% path$k)) {
    stop_argument(sprintf("'k' must be one of the numbers of vertices fitted (%s), not %s",
                          paste(path$k, collapse = ", "), describe_value(k)))
  }
  path$fits[[as.character(k)]]
}
