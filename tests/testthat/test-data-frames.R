# Data frames with a matrix column (the pls layout: a response beside the
# spectra) are refused by name instead of being flattened.

test_that("a matrix column is refused by loexp() and sfit() with its name", {
  spectra <- matrix(sin(1:200 / 7), 10, 20)
  pls_like <- data.frame(octane = seq(85, 89, length.out = 10))
  pls_like$NIR <- I(spectra)
  alone <- data.frame(row = 1:10)[, FALSE, drop = FALSE]
  alone$NIR <- I(spectra)
  message_for <- function(name, others) {
    sprintf(paste0("column %d of '%s' \\(NIR\\) is a matrix of dimensions 10 x 20, whose columns ",
                   "would be spliced in beside the other columns%s; give the matrix itself, ",
                   "%s\\$NIR, in place of '%s'"),
            if (others == "") 1L else 2L, name, others, name, name)
  }
  cases <- list(
    list(call = quote(loexp(pls_like, 5, by = "row")), text = message_for("y", " \\(octane\\)")),
    list(call = quote(loexp(pls_like, 5)), text = message_for("y", " \\(octane\\)")),
    list(call = quote(loexp(alone, 5, by = "row")), text = message_for("y", "")),
    list(call = quote(sfit(pls_like, 2)), text = message_for("x", " \\(octane\\)")))
  for (case in cases) expect_error(eval(case$call), case$text, info = deparse(case$call))
  # The matrix itself is smoothed as given.
  expect_identical(loexp(pls_like$NIR, 5, by = "row")$fitted, loexp(spectra, 5, by = "row")$fitted)
})

test_that("non-numeric columns are refused with their number and name", {
  frame <- data.frame(a = 1:30 / 3, label = rep(c("x", "y"), 15), stringsAsFactors = FALSE)
  expect_error(loexp(frame, 5), "column 2 \\(label\\) is a character vector of length 30")
  expect_error(sfit(frame, 2), "column 2 \\(label\\) is a character vector of length 30")
})
