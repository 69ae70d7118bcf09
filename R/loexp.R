loexp <- function(y, bandwidth, degree = 2, asymmetry = 0.5, robust_constant = 4.685,
                  tolerance = 1e-6, max_iter = 50, weights = NULL) {
  n <- length(y)
  int_params <- c(0L, n, as.integer(degree), as.integer(max_iter))
  double_params <- c(bandwidth, asymmetry, robust_constant, tolerance)
  w <- if (is.null(weights)) rep(1, n) else as.double(weights)
  out <- .C(C_call_loexp, int_params = int_params, double_params = as.double(double_params),
            y = as.double(y), point_weights = w, fitted = double(n), weights = double(n))
  structure(list(fitted = out$fitted, weights = out$weights, code = out$int_params[1L],
                 y = y), class = "loexp")
}
print.loexp <- function(x, ...) invisible(x)
plot.loexp <- function(x, ...) invisible(x)
fitted.loexp <- function(object, ...) object$fitted
residuals.loexp <- function(object, ...) object$y - object$fitted
