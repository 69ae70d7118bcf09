# plot(fit, type = "vertices"): each fitted vertex drawn as a line over the
# variables, for data whose columns are a spectral (or any ordered) axis.

# The positions of the variables on the horizontal axis: `at` when given,
# else the numbers in the column names when every name holds one and they
# are strictly monotone ("900 nm", "1000", "X1200"), else the column
# numbers. Returns the positions and the axis title.
variable_axis <- function(column_names, d, at = NULL) {
  if (!is.null(at)) {
    if (!is.numeric(at) || length(at) != d || !all(is.finite(at))) {
      stop_argument(sprintf("'at' must be NULL or %d finite numbers, one per column of 'x', not %s",
                            d, describe_value(at)))
    }
    return(list(at = as.double(at), label = "variable"))
  }
  if (!is.null(column_names)) {
    numbers <- suppressWarnings(as.numeric(sub("^[^0-9.+-]*([-+]?[0-9.]+([eE][-+]?[0-9]+)?).*$",
                                               "\\1", column_names)))
    steps <- diff(numbers)
    if (d > 1L && all(is.finite(numbers)) && (all(steps > 0) || all(steps < 0))) {
      unit <- trimws(sub("^[^0-9.+-]*[-+]?[0-9.]+([eE][-+]?[0-9]+)?", "", column_names[1L]))
      return(list(at = numbers, label = if (nzchar(unit)) sprintf("variable (%s)", unit) else
        "variable"))
    }
  }
  list(at = as.double(seq_len(d)), label = "variable (column of x)")
}

plot_vertices <- function(x, main, col, lwd, legend_position, at, ...) {
  if (x$anchor) {
    stop_argument("type = \"vertices\" needs the positions of the vertices, which a fit in ",
                  "anchor mode does not keep (only vertex 1 and the directions from it)")
  }
  vertices <- x$vertices
  k <- nrow(vertices)
  axis_values <- variable_axis(colnames(x$x), ncol(vertices), at)
  # One colour per vertex: those given when there are enough, else a
  # qualitative palette.
  colours <- if (length(col) >= k) col[seq_len(k)] else hcl.colors(max(k, 2L), "Dark 3")[seq_len(k)]
  shown <- is.finite(vertices)
  ylim <- if (any(shown)) range(vertices[shown]) else c(0, 1)
  plot(range(axis_values$at), ylim, type = "n", xlab = axis_values$label, ylab = "vertex",
       main = main, ...)
  for (c in seq_len(k)) lines(axis_values$at, vertices[c, ], col = colours[c], lwd = lwd)
  # NULL draws no legend; "auto" puts it in the corner that the curves
  # cross least.
  if (!is.null(legend_position)) {
    place <- if (identical(legend_position, "auto")) {
      list(emptiest_corner(axis_values$at, vertices, ylim))
    } else {
      as.list(legend_position)
    }
    do.call(legend, c(place, list(legend = rownames(vertices), col = colours, lwd = lwd,
                                  bty = "n")))
  }
  invisible(data.frame(at = rep(axis_values$at, each = k),
                       vertex = rep(rownames(vertices), times = ncol(vertices)),
                       value = as.vector(vertices), stringsAsFactors = FALSE))
}

# The corner of the plot ("topright", "topleft", "bottomright" or
# "bottomleft", in that order of preference) whose box of a quarter of the
# width and a third of the height holds the fewest points of the curves
# (rows of `values` over the positions `at`).
emptiest_corner <- function(at, values, ylim) {
  xr <- range(at)
  width <- (xr[2L] - xr[1L]) / 4
  height <- (ylim[2L] - ylim[1L]) / 3
  x <- rep(at, each = nrow(values))
  y <- as.vector(values)
  inside <- function(right, top) {
    across <- if (right) x >= xr[2L] - width else x <= xr[1L] + width
    up <- if (top) y >= ylim[2L] - height else y <= ylim[1L] + height
    sum(across & up, na.rm = TRUE)
  }
  corners <- c(topright = inside(TRUE, TRUE), topleft = inside(FALSE, TRUE),
               bottomright = inside(TRUE, FALSE), bottomleft = inside(FALSE, FALSE))
  names(corners)[which.min(corners)]
}
