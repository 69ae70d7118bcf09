# The fully constrained coordinates of new points, from the compiled
# computation that reads R's vectors in place.

# The coordinates of the row-major points for the row-major vertices, both
# in the fit's frame: nonnegative, summing to 1, and nearest to each point in
# the data space (the affine coordinates, bit for bit, for points inside the
# simplex). An n x k matrix.
nearest_coordinates <- function(point_array, n, d, k, vertices, singular_tolerance) {
  out <- .Call(C_call_simplex_coordinates, as.double(point_array), as.double(vertices),
               c(as.integer(n), as.integer(d), as.integer(k)), as.double(singular_tolerance))
  code <- out$status
  # An interrupt that the compiled poll saw: R's own condition.
  if (code == -3L) signal_interrupt()
  if (code == -2L) {
    stop("could not obtain working storage for the constrained coordinates; ",
         "'newdata' is too large for the memory available", call. = FALSE)
  }
  if (code != 0L) {
    stop(sprintf(paste("the compiled constrained coordinates refused their arguments (code",
                       "%d), which the checks should have prevented: please report this"), code),
         call. = FALSE)
  }
  out$coordinates
}
