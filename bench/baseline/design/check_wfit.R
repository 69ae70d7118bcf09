# Checks that wfit() is one weighted local-polynomial fit: the kernel is read
# off a degree-0 smooth of a unit impulse, and the weighted local quadratic
# at interior points is solved explicitly with it.
source("bench/baseline/design/proto.R")
set.seed(1)
n <- 400L; h <- 12
y <- sin(seq_len(n) / 30) + rnorm(n, sd = 0.1)
w <- runif(n)^2
w[150:170] <- 0
fit <- wfit(y, w, h, 2L)
x <- (0:(n - 1)) * (4 / n) - 2
impulse <- numeric(n); impulse[200] <- 1
k0 <- wfit(impulse, rep(1, n), h, 0L)   # K(l - 200) / sum K, interior
kernel <- function(l) k0[pmin(pmax(200 + (seq_len(n) - l), 1), n)]
worst <- 0
for (l in c(100L, 160L, 200L, 250L, 300L)) {
  K <- kernel(l) * w
  X <- cbind(1, x - x[l], (x - x[l])^2)
  beta <- solve(crossprod(X, K * X), crossprod(X, K * y))
  worst <- max(worst, abs(beta[1] - fit[l]))
}
# The fit with weights w equals the fit with weights 4 w (scale free) and
# the built-in second iteration of a call with weights w.
fit4 <- wfit(y, 4 * w, h, 2L)
cat(sprintf("explicit local quadratic vs wfit: max |difference| %.2e\n", worst))
cat(sprintf("wfit(w) vs wfit(4 w): identical %s, max diff %.2e\n", identical(fit, fit4),
            max(abs(fit - fit4))))
for (l in c(100L, 160L, 200L, 250L, 300L)) {
  K <- kernel(l) * w
  X <- cbind(1, x - x[l], (x - x[l])^2)
  beta <- solve(crossprod(X, K * X), crossprod(X, K * y))
  cat(sprintf("l = %d: explicit %.10f wfit %.10f\n", l, beta[1], fit[l]))
}
# The unweighted case: the first iteration of an ordinary call.
ones <- rep(1, n)
plain <- .C(stable_routine, int_params = c(0L, n, 2L, 1L), double_params = c(h, 0.5, 4.685, 0),
            y = y, point_weights = ones, fitted = rep(NA_real_, n), weights = ones,
            convergence = rep(NA_real_, 10L), NAOK = TRUE)$fitted
cat(sprintf("wfit(1) vs first iteration with unit weights: max diff %.2e\n",
            max(abs(wfit(y, ones, h, 2L) - plain))))
