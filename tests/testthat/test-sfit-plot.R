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

test_that("the legend covers no vertex and the vertex labels stay inside the plot", {
  # The data of the help pages and iris, whose legend used to sit on a
  # vertex and whose leftmost label was clipped.
  set.seed(2)
  corners <- rbind(c(0, 0, 0), c(6, 1, 0), c(1, 5, 2), c(2, 2, 7))
  shares <- matrix(rexp(4 * 200), ncol = 4)
  tetrahedron <- (shares / rowSums(shares)) %*% corners + matrix(rnorm(600, sd = 0.1), ncol = 3)
  set.seed(1)
  shares <- matrix(rexp(900), ncol = 3)
  triangle <- (shares / rowSums(shares)) %*% rbind(c(1, 1, 0, 2), c(9, 2, 1, 0), c(3, 8, 4, 1)) +
    matrix(rnorm(1200, sd = 0.05), ncol = 4)
  fits <- list(sfit(tetrahedron, 4), sfit(triangle, 3, robust = "huber"), sfit(iris[, 1:4], 3),
               sfit(mixture_2d, 3))
  pdf(NULL, width = 7, height = 6)
  on.exit(dev.off())
  for (fit in fits) {
    for (colour_by in c("none", "coordinate")) {
      what <- paste(nrow(fit$x), "points,", colour_by)
      drawn <- plot(fit, colour_by = colour_by)
      xy <- sweep(fit$vertices, 2L, drawn$center) %*% drawn$rotation
      rect <- drawn$legend$rect
      usr <- par("usr")
      expect_true(rect$left >= usr[1L] && rect$left + rect$w <= usr[2L] &&
                    rect$top - rect$h >= usr[3L] && rect$top <= usr[4L], label = what)
      covered <- xy[, 1L] > rect$left & xy[, 1L] < rect$left + rect$w &
        xy[, 2L] > rect$top - rect$h & xy[, 2L] < rect$top
      expect_false(any(covered), label = what)
      # Each label, as text() places it beside its vertex, within the plot
      # region.
      gap <- 1.2 * par("cxy")[1L]
      width <- strwidth(rownames(fit$vertices), font = 2)
      height <- strheight(rownames(fit$vertices), font = 2)
      pos <- quarnel:::outward_position(xy)
      left <- ifelse(pos == 2L, xy[, 1L] - gap - width,
                     ifelse(pos == 4L, xy[, 1L] + gap, xy[, 1L] - width / 2))
      right <- left + width
      expect_true(all(left > usr[1L] & right < usr[2L]), label = what)
      expect_true(all(xy[, 2L] - height > usr[3L] & xy[, 2L] + height < usr[4L]), label = what)
    }
  }
  # One column: no fitted or starting line crosses the legend.
  line_fit <- sfit(cbind(c(1:20, 31:50)), 2)
  drawn <- plot(line_fit)
  rect <- drawn$legend$rect
  lines_x <- c(line_fit$start[, 1L], line_fit$vertices[, 1L])
  expect_false(any(lines_x > rect$left & lines_x < rect$left + rect$w) &&
                 rect$top - rect$h < 40)
  # A position given is used as it is; NULL draws none.
  expect_identical(plot(fits[[1L]], legend_position = "bottomleft")$legend$rect$left, par("usr")[1L])
  expect_null(plot(fits[[1L]], legend_position = NULL)$legend)
  expect_error(plot(fits[[1L]], legend_position = "corner"),
               paste("'legend_position' must be NULL, \"auto\", one of legend()'s keywords such",
                     "as \"topright\", or coordinates, not \"corner\""), fixed = TRUE)
})

test_that("type = \"vertices\" draws each vertex as a line over its variables", {
  set.seed(4)
  nm <- seq(1000, 1600, by = 50)
  pure <- rbind(exp(-((nm - 1150) / 60)^2), exp(-((nm - 1400) / 80)^2), 0.5 + 0 * nm)
  m <- matrix(rexp(3 * 200), ncol = 3)
  x <- (m / rowSums(m)) %*% pure + rnorm(200 * length(nm), sd = 0.005)
  colnames(x) <- paste(nm, "nm")
  fit <- sfit(x, 3)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  drawn <- plot(fit, type = "vertices")
  expect_identical(drawn$at, rep(nm + 0, each = 3))
  expect_identical(drawn$value, as.vector(coef(fit)))
  expect_identical(par("usr")[1:2] , range(nm) + c(-1, 1) * 0.04 * diff(range(nm)))
  # Names without numbers, or numbers out of order, give the column numbers.
  axes <- list(list(names = NULL, at = seq_along(nm)),
               list(names = letters[seq_along(nm)], at = seq_along(nm)),
               list(names = rev(paste0("X", nm)), at = rev(nm) + 0),
               list(names = paste0("w", c(3, 1, 2, seq(4, length(nm) - 0))[seq_along(nm)]),
                    at = seq_along(nm)))
  for (case in axes) {
    expect_identical(variable_axis(case$names, length(nm))$at, case$at + 0,
                     info = paste(case$names, collapse = " "))
  }
  expect_identical(plot(fit, type = "vertices", at = nm / 1000, legend_position = NULL)$at,
                   rep(nm / 1000, each = 3))
  expect_error(plot(fit, type = "vertices", at = 1:3), "'at' must be NULL or 13 finite numbers")
  # The legend goes to the corner that the curves cross least.
  at <- 1:20
  rising <- rbind(at / 20, at / 20 - 0.1)
  corners <- list(list(values = rising, corner = "topleft"),
                  list(values = -rising, corner = "topright"),
                  list(values = rbind(rep(1, 20), rep(0.9, 20), rep(0, 20)),
                       corner = "bottomright"))
  for (case in corners) {
    expect_identical(emptiest_corner(at, case$values, range(case$values)), case$corner)
  }
  expect_error(plot(fit, type = "lines"), "'type' must be one of \"simplex\", \"vertices\"")
  anchored <- sfit(x, 3, anchor = TRUE, asymmetry = 0.1)
  expect_error(plot(anchored, type = "vertices"), "anchor mode")
})
