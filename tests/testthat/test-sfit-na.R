# sfit()'s na.action: the fit on the complete rows, bit for bit; with
# na.exclude, rows of NA where the data had them.

na_cloud <- function() {
  set.seed(8)
  m <- matrix(rexp(3 * 120), ncol = 3)
  x <- (m / rowSums(m)) %*% rbind(c(0, 0), c(1, 0), c(0, 1)) + rnorm(240, sd = 0.01)
  rownames(x) <- paste0("p", 1:120)
  holes <- x
  holes[c(4, 50), 1] <- NA
  holes[77, 2] <- NaN
  list(x = x, holes = holes, gone = c(4, 50, 77))
}

test_that("na.omit and na.exclude fit the complete rows, bit for bit", {
  data <- na_cloud()
  reference <- sfit(data$x[-data$gone, ], 3)
  weights <- seq_len(120) / 10
  weighted <- sfit(data$x[-data$gone, ], 3, weights = weights[-data$gone])
  for (action in list(na.omit, na.exclude, "na.omit")) {
    fit <- sfit(data$holes, 3, na.action = action)
    expect_identical(coef(fit), coef(reference))
    expect_identical(unname(as.integer(fit$na.action)), as.integer(data$gone))
    expect_identical(nobs(fit), 117L)
    expect_identical(coef(sfit(data$holes, 3, weights = weights, na.action = action)),
                     coef(weighted))
  }
})

test_that("na.exclude pads coordinates, fitted values and residuals with NA", {
  data <- na_cloud()
  reference <- sfit(data$x[-data$gone, ], 3)
  omitted <- sfit(data$holes, 3, na.action = na.omit)
  excluded <- sfit(data$holes, 3, na.action = na.exclude)
  expect_identical(nrow(predict(omitted)), 117L)
  expect_identical(nrow(fitted(omitted)), 117L)
  for (values in list(excluded$coordinates, predict(excluded), fitted(excluded),
                      residuals(excluded), fitted(excluded, type = "simplex"))) {
    expect_identical(nrow(values), 120L)
    expect_true(all(is.na(values[data$gone, ])))
    expect_false(anyNA(values[-data$gone, ]))
  }
  expect_identical(unname(fitted(excluded)[-data$gone, ]), unname(fitted(reference)))
  expect_identical(unname(predict(excluded)[-data$gone, ]), unname(predict(reference)))
  expect_identical(rownames(fitted(excluded)), rownames(data$x))
  # The figures of merit and the plot use the fitted points only.
  expect_identical(summary(excluded)$criteria, summary(reference)$criteria)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(excluded, colour_by = "coordinate"))
  path <- sfit(data$holes, 2:3, na.action = na.exclude)
  expect_identical(path$criteria, sfit(data$x[-data$gone, ], 2:3)$criteria)
  expect_identical(nrow(fitted(path$fits[["3"]])), 120L)
})

test_that("na.fail, the default, refuses missing values and names the way out", {
  data <- na_cloud()
  for (call in list(quote(sfit(data$holes, 3)), quote(sfit(data$holes, 3, na.action = na.fail)))) {
    expect_error(eval(call), paste("'x' must contain only finite values; 3 found that are not",
                                   "\\(the first, NA, in row 4, column 1\\)"))
  }
  infinite <- data$x
  infinite[9, 2] <- Inf
  expect_error(sfit(infinite, 3, na.action = na.omit), "'x' must contain only finite values")
  expect_error(sfit(data$holes, 3, na.action = "no_such_function"), "'na.action' must be a function")
  expect_error(sfit(data$holes, 3, na.action = identity), "'na.action' must leave out the rows")
})
