# Starting vertices of the simplex fit chosen from the data, through the
# compiled selection that sfit() itself uses when it is given no start.

initial_simplex <- function(x, k, shrink = 0.1) {
  points <- check_points(x)
  n <- nrow(points)
  d <- ncol(points)
  check_vertex_count(k, d, n, from_data = TRUE,
                     hint = "since the vertices are chosen among the points")
  check_number(shrink, "shrink", lower = 0, upper = 1, upper_open = TRUE,
               what = "a single finite number in [0, 1)")
  check_fit_size(n, d, k)
  vertex_matrix(select_vertices(n, d, as.integer(k), as.double(shrink), as.double(t(points))),
                colnames(points))
}

# The k x d starting vertices of the compiled selection from the row-major
# points. The selection writes nothing when it cannot get its storage, and
# what it writes are data points moved towards their mean, never NA once the
# points are finite; so an NA left in the output means that it failed.
select_vertices <- function(n, d, k, shrink, point_array) {
  out <- .C(C_Rwrapper_initial_simplex,
            n_points = as.integer(n),
            n_dims = as.integer(d),
            points = point_array,
            n_vertices = as.integer(k),
            shrink = as.double(shrink),
            vertices = rep(NA_real_, k * d),
            NAOK = TRUE)
  if (is.na(out$vertices[1L]) && !is.nan(out$vertices[1L])) {
    stop("could not obtain working storage for the choice of starting vertices; ",
         "'x' is too large for the memory available", call. = FALSE)
  }
  matrix(out$vertices, nrow = k, ncol = d, byrow = TRUE)
}
