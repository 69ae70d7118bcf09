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
  check_fit_size(n, d, k, coordinates = FALSE)
  chosen <- select_vertices(n, d, as.integer(k), as.double(shrink), as.double(t(points)))
  if (chosen$few_distinct) {
    warning(sprintf(paste("the data hold fewer than k = %d distinct points, so some of the",
                          "vertices repeat a point"), as.integer(k)), call. = FALSE)
  }
  vertex_matrix(chosen$vertices, colnames(points))
}

# The k x d starting vertices of the compiled selection from the row-major
# points, and whether the points hold fewer than k distinct rows (some
# vertices then repeat a point).
select_vertices <- function(n, d, k, shrink, point_array) {
  out <- .Call(C_call_simplex_start, as.double(point_array),
               c(as.integer(n), as.integer(d), as.integer(k)), as.double(shrink))
  code <- out$status
  if (code == -2L) {
    stop("could not obtain working storage for the choice of starting vertices; ",
         "'x' is too large for the memory available", call. = FALSE)
  }
  if (code != 0L) {
    stop(sprintf(paste("the compiled choice of starting vertices refused its arguments (code",
                       "%d), which the checks should have prevented: please report this"), code),
         call. = FALSE)
  }
  list(vertices = out$vertices, few_distinct = out$few_distinct)
}
