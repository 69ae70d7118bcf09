# Data shared by the tests of the simplex fits.

# Mixtures of four vertices with 5 % far outliers: without robust weights
# the fit runs away after some passes.
running_away <- function() {
  set.seed(5)
  true <- rbind(c(0, 0, 0, 0, 0), c(7, 0, 1, 0, 0), c(1, 6, 0, 2, 0), c(2, 1, 7, 1, 0))
  shares <- matrix(rexp(1600), ncol = 4)
  x <- (shares / rowSums(shares)) %*% true + matrix(rnorm(2000, sd = 0.05), ncol = 5)
  far <- sample(400, 20)
  x[far, ] <- x[far, ] + matrix(rnorm(100, sd = 30), ncol = 5)
  x
}
