# plot.sfit() with the points coloured by the vertex of their largest
# coordinate, on a null device.

# A triangle of mixtures on a lattice in two dimensions, and the same
# mixtures lifted into three with a small deterministic wiggle.
lattice_weights <- function(k, m) {
  grid <- as.matrix(expand.grid(rep(list(0:m), k - 1L)))
  grid <- grid[rowSums(grid) <= m, , drop = FALSE]
  unname(cbind(m - rowSums(grid), grid) / m)
}
mixture_2d <- lattice_weights(3, 6) %*% rbind(c(1, 1), c(9, 2), c(3, 8))
mixture_3d <- lattice_weights(3, 6) %*% rbind(c(1, 1, 0), c(9, 2, 1), c(3, 8, 4)) +
  0.05 * sin(outer(seq_len(28), 1:3))

test_that("each point takes the colour of the vertex of its largest final coordinate", {
  fit <- sfit(mixture_3d, 3)
  groups <- quarnel:::point_groups(fit, NULL)
  expect_identical(groups$largest, max.col(predict(fit), ties.method = "first"))
  expect_identical(groups$point_colours, groups$palette[groups$largest])
  expect_length(unique(groups$palette), 3L)
  own <- quarnel:::point_groups(fit, c("red", "green", "blue"))
  expect_identical(own$point_colours, c("red", "green", "blue")[groups$largest])
})

test_that("plot() draws coloured points for every shape of fit", {
  pdf(NULL)
  on.exit(dev.off())
  fits <- list(sfit(mixture_2d, 3), sfit(mixture_3d, 3), sfit(mixture_3d, 2),
               sfit(mixture_3d, 1), sfit(mixture_2d[, 1, drop = FALSE], 2))
  for (fit in fits) {
    expect_silent(projection <- plot(fit, colour_by = "coordinate"))
    expect_identical(nrow(projection$rotation), ncol(fit$x))
    expect_silent(plot(fit, colour_by = "coord", legend_position = NULL,
                       palette = rep("black", fit$k)))
  }
  # The default draws as before.
  expect_identical(plot(fits[[2L]]), plot(fits[[2L]], colour_by = "none"))
})

test_that("colour_by and palette are checked", {
  fit <- sfit(mixture_3d, 3)
  pdf(NULL)
  on.exit(dev.off())
  expect_error(plot(fit, colour_by = "weight"),
               "'colour_by' must be one of \"none\", \"coordinate\", not \"weight\"", fixed = TRUE)
  expect_error(plot(fit, colour_by = "coordinate", palette = c("red", "blue")),
               "'palette' must be NULL or 3 colours, one per vertex", fixed = TRUE)
  expect_error(plot(sfit(mixture_3d, 3, anchor = TRUE), colour_by = "coordinate"),
               "a fit in anchor mode does not keep", fixed = TRUE)
  expect_silent(plot(sfit(mixture_3d, 3, anchor = TRUE)))
})
