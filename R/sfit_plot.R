# plot() of an "sfit" object: the points with the fitted and the starting
# simplex, and the layout that keeps vertices, labels and legend apart.
# type = "vertices" is drawn by sfit_vertices_plot.R.

# The points and the fitted simplex (solid, all edges) with the starting
# simplex (dashed), in the plane of the first two principal components of
# the data, or of its two columns when it has two. With one column the
# values are drawn against the point index and the vertices as vertical
# lines. In anchor mode the fit has directions rather than vertices: each is
# drawn as a ray from the anchor to the farthest point along it. With
# colour_by = "coordinate" every point takes the colour of the vertex of its
# largest coordinate (for the fitted vertices), and so do the vertices.
# Returns, invisibly, the projection: points p map to
# sweep(p, 2, center) %*% rotation, so that more can be added to the picture.
plot.sfit <- function(x, main = "Simplex fit", col = "#0072B2", start_col = "#D55E00",
                      point_col = gray(0.55), pch = 16, cex = 0.6, lwd = 2,
                      legend_position = "auto", colour_by = c("none", "coordinate"),
                      palette = NULL, type = c("simplex", "vertices"), at = NULL, ...) {
  colour_by <- check_choice(colour_by, "colour_by", c("none", "coordinate"))
  check_legend_position(legend_position)
  type <- check_choice(type, "type", c("simplex", "vertices"))
  if (type == "vertices") {
    return(plot_vertices(x, if (missing(main)) "Fitted vertices" else main,
                         if (missing(col)) palette else col, lwd, legend_position, at, ...))
  }
  groups <- if (colour_by == "coordinate") point_groups(x, palette) else NULL
  if (!is.null(groups)) point_col <- groups$point_colours
  points <- x$x
  d <- ncol(points)
  if (d == 1L) return(invisible(plot_sfit_line(x, main, col, start_col, point_col, pch, cex,
                                               lwd, legend_position, groups, ...)))
  if (d == 2L) {
    center <- c(0, 0)
    rotation <- diag(2)
    labels <- colnames(points)
    if (is.null(labels)) labels <- c("x[, 1]", "x[, 2]")
  } else {
    pca <- prcomp(points, center = TRUE, scale. = FALSE)
    center <- pca$center
    rotation <- pca$rotation[, 1:2, drop = FALSE]
    share <- pca$sdev^2 / sum(pca$sdev^2)
    labels <- sprintf("PC%d (%.0f%% of the variance)", 1:2, 100 * share[1:2])
  }
  project <- function(p) sweep(p, 2L, center) %*% rotation
  data_xy <- project(points)
  start_xy <- project(x$start)
  if (x$anchor) {
    anchor <- x$vertices[1L, , drop = FALSE]
    reach <- if (x$k > 1L) pmax(apply(x$coordinates[, -1L, drop = FALSE], 2L, max, na.rm = TRUE), 0) else 0
    ends <- anchor[rep(1L, x$k), , drop = FALSE]
    if (x$k > 1L) ends[-1L, ] <- ends[-1L, ] + reach * x$vertices[-1L, , drop = FALSE]
    fit_xy <- project(ends)
  } else {
    fit_xy <- project(x$vertices)
  }
  usable <- all(is.finite(fit_xy))
  span <- rbind(data_xy, start_xy, if (usable) fit_xy)
  fitted_label <- if (x$anchor) "fitted anchor and directions" else "fitted simplex"
  draw_legend <- function(position, ncol = 1L, plot = TRUE) {
    sfit_legend(position, fitted_label, col, start_col, point_col, pch, lwd, groups,
                ncol = ncol, plot = plot)
  }
  label_text <- if (usable && !x$anchor) rownames(x$vertices) else NULL
  label_pos <- if (is.null(label_text)) NULL else outward_position(fit_xy)
  layout <- plot_layout(range(span[, 1L]), range(span[, 2L]), asp = 1,
                        marks = if (usable) fit_xy, labels = label_text,
                        label_pos = label_pos, label_offset = 1.2, points = data_xy,
                        segments = if (usable) rbind(simplex_edges(start_xy),
                                                     simplex_edges(fit_xy, star = x$anchor))
                        else simplex_edges(start_xy),
                        legend = if (identical(legend_position, "auto")) draw_legend)
  plot(data_xy, xlim = layout$xlim, ylim = layout$ylim, col = point_col, pch = pch, cex = cex,
       xlab = labels[1L], ylab = labels[2L], main = main, asp = 1, ...)
  draw_simplex(start_xy, start_col, lty = 2, lwd = lwd)
  if (usable) {
    if (x$anchor) {
      others <- seq_len(x$k)[-1L]
      arrows(fit_xy[1L, 1L], fit_xy[1L, 2L], fit_xy[others, 1L], fit_xy[others, 2L], col = col,
             lwd = lwd, length = 0.1)
      points(fit_xy[1L, 1L], fit_xy[1L, 2L], pch = 19, col = col, cex = 1.4)
    } else {
      vertex_col <- if (is.null(groups)) col else groups$palette
      draw_simplex(fit_xy, col, lty = 1, lwd = lwd)
      points(fit_xy, pch = 19, col = vertex_col, cex = 1.4)
      text(fit_xy, labels = label_text, pos = label_pos, offset = 1.2, col = vertex_col,
           font = 2)
    }
  }
  drawn <- if (identical(legend_position, "auto")) {
    draw_legend(layout$legend, ncol = layout$ncol)
  } else if (!is.null(legend_position)) {
    draw_legend(legend_position)
  }
  invisible(list(center = center, rotation = rotation, legend = drawn))
}

# legend_position: NULL, "auto", or what legend() takes as its x: one of
# its keywords or a pair of coordinates.
check_legend_position <- function(position) {
  keywords <- c("auto", "bottomright", "bottom", "bottomleft", "left", "topleft", "top",
                "topright", "right", "center")
  if (is.null(position) || (is.character(position) && length(position) == 1L &&
                            position %in% keywords) ||
      (is.numeric(position) && length(position) %in% 1:2 && all(is.finite(position)))) {
    return(invisible())
  }
  stop_argument(sprintf(paste("'legend_position' must be NULL, \"auto\", one of legend()'s",
                              "keywords such as \"topright\", or coordinates, not %s"),
                        if (is.character(position) && length(position) == 1L) {
                          paste0("\"", position, "\"")
                        } else describe_value(position)))
}

# Plot limits that keep every mark (vertex) and its label inside the plot
# region, and the place of the legend. The sizes of labels and legend are
# in inches and the limits in user units, so they are measured on the
# plot's own region: a first plot.new() with plot.window() for the trial
# limits, which the plot proper then reuses (par(new = TRUE)), so that one
# page or panel is used. Labels sit as text() puts them with `pos` and
# `offset` (in character widths).
#
# `legend` is NULL, or a function of a legend() position, `ncol` and `plot`
# that returns legend()'s value. The legend goes to the first of the
# corners topright, topleft, bottomright and bottomleft where it covers no
# mark, no label, no line in `vertical` and no segment in `segments` (rows
# x0, y0, x1, y1), and the fewest points. When there is none, the limits
# grow upwards to leave an empty band at the top, where the legend lies in
# as many columns as fit. Returns xlim, ylim, the legend's position and
# ncol (NULL without a legend).
plot_layout <- function(xlim, ylim, asp = NA, marks = NULL, labels = NULL, label_pos = NULL,
                        label_offset = 0.5, points = NULL, segments = NULL, legend = NULL,
                        vertical = NULL) {
  plot.new()
  par(new = TRUE)
  set_window <- function() plot.window(xlim, ylim, asp = asp)
  set_window()
  label_boxes <- function() {
    if (is.null(labels)) return(NULL)
    width <- strwidth(labels, font = 2)
    height <- strheight(labels, font = 2)
    # The offset is in character widths, in both directions.
    gap_x <- label_offset * par("cxy")[1L]
    gap_y <- gap_x * diff(par("usr")[3:4]) / diff(par("usr")[1:2]) *
      par("pin")[1L] / par("pin")[2L]
    cx <- marks[, 1L] + ifelse(label_pos == 2L, -gap_x - width / 2,
                               ifelse(label_pos == 4L, gap_x + width / 2, 0))
    cy <- marks[, 2L] + ifelse(label_pos == 1L, -gap_y - height / 2,
                               ifelse(label_pos == 3L, gap_y + height / 2, 0))
    # A little room around the text, whose glyphs reach beyond the height
    # of a capital.
    cbind(left = cx - 0.6 * width, right = cx + 0.6 * width, bottom = cy - 0.8 * height,
          top = cy + 0.8 * height)
  }
  # Grow the limits until the labels fit; the units change with the limits,
  # so a few rounds.
  for (round in 1:4) {
    boxes <- label_boxes()
    if (is.null(boxes)) break
    grown_x <- range(xlim, boxes[, c("left", "right")])
    grown_y <- range(ylim, boxes[, c("bottom", "top")])
    if (all(grown_x == xlim) && all(grown_y == ylim)) break
    xlim <- grown_x
    ylim <- grown_y
    set_window()
  }
  if (is.null(legend)) return(list(xlim = xlim, ylim = ylim, legend = NULL, ncol = 1L))
  mark_radius <- 0.7 * par("cxy")
  along <- seq(0, 1, length.out = 101L)
  covers <- function(rect) {
    left <- rect$left
    right <- rect$left + rect$w
    top <- rect$top
    bottom <- rect$top - rect$h
    within <- function(px, py, dx = 0, dy = 0) {
      px > left - dx & px < right + dx & py > bottom - dy & py < top + dy
    }
    hit_mark <- !is.null(marks) && any(within(marks[, 1L], marks[, 2L], mark_radius[1L],
                                              mark_radius[2L]))
    boxes <- label_boxes()
    hit_label <- !is.null(boxes) && any(boxes[, "left"] < right & boxes[, "right"] > left &
                                          boxes[, "bottom"] < top & boxes[, "top"] > bottom)
    hit_line <- !is.null(vertical) && any(vertical > left & vertical < right)
    hit_segment <- !is.null(segments) && nrow(segments) > 0L &&
      any(within(outer(segments[, 1L], 1 - along) + outer(segments[, 3L], along),
                 outer(segments[, 2L], 1 - along) + outer(segments[, 4L], along)))
    inside <- if (is.null(points)) 0 else sum(within(points[, 1L], points[, 2L]))
    list(free = !hit_mark && !hit_label && !hit_line && !hit_segment, points = inside)
  }
  corners <- c("topright", "topleft", "bottomright", "bottomleft")
  tried <- lapply(corners, function(corner) covers(legend(corner, plot = FALSE)$rect))
  free <- vapply(tried, `[[`, NA, "free")
  if (any(free)) {
    crowding <- vapply(tried, `[[`, 0, "points")
    crowding[!free] <- Inf
    return(list(xlim = xlim, ylim = ylim, legend = corners[which.min(crowding)], ncol = 1L))
  }
  # A band at the top, as high as the legend and a little more, with the
  # legend in as many columns as the width takes (with a fixed aspect ratio
  # the width can grow with the height, so a few rounds).
  content_top <- ylim[2L]
  entries <- length(legend("top", plot = FALSE)$text$x)
  columns <- entries
  for (round in 1:4) {
    while (columns > 1L &&
           legend("top", ncol = columns, plot = FALSE)$rect$w > 0.96 * diff(par("usr")[1:2])) {
      columns <- columns - 1L
    }
    rect <- legend("top", ncol = columns, plot = FALSE)$rect
    needed <- content_top + 1.05 * rect$h + mark_radius[2L]
    if (ylim[2L] >= needed) break
    ylim[2L] <- needed
    set_window()
  }
  list(xlim = xlim, ylim = ylim, legend = "top", ncol = columns)
}

# The colour of every point by the vertex of its largest coordinate with
# respect to the fitted vertices (ties to the first), from a palette of one
# colour per vertex. Anchor mode keeps no barycentric coordinates to compare.
point_groups <- function(x, palette) {
  if (x$anchor) {
    stop_argument("colour_by = \"coordinate\" needs barycentric coordinates, which a fit in ",
                  "anchor mode does not keep; use colour_by = \"none\"")
  }
  if (!all(is.finite(x$vertices))) {
    stop_argument("colour_by = \"coordinate\" needs finite fitted vertices")
  }
  if (is.null(palette)) {
    palette <- if (x$k == 1L) "#0072B2" else hcl.colors(x$k, "Dark 3")
  } else if (!is.character(palette) || length(palette) != x$k || anyNA(palette)) {
    stop_argument(sprintf("'palette' must be NULL or %d colours, one per vertex, not %s", x$k,
                          describe_value(palette)))
  }
  largest <- max.col(point_coordinates(x), ties.method = "first")
  list(palette = palette, largest = largest, point_colours = palette[largest],
       names = rownames(x$vertices))
}

# The legend of plot.sfit(): the points (or one entry per vertex colour),
# the fit and the start.
sfit_legend <- function(position, fitted_label, col, start_col, point_col, pch, lwd, groups,
                        fitted_pch = 19, ncol = 1L, plot = TRUE) {
  if (is.null(groups)) {
    point_labels <- "points"
    point_colours <- point_col[1L]
  } else {
    point_labels <- sprintf("largest coordinate: %s", groups$names)
    point_colours <- groups$palette
  }
  m <- length(point_labels)
  legend(position, legend = c(point_labels, fitted_label, "start"),
         col = c(point_colours, col, start_col), pch = c(rep(pch, m), fitted_pch, NA),
         lty = c(rep(NA, m), 1, 2), lwd = c(rep(NA, m), lwd, lwd), bty = "n", ncol = ncol,
         plot = plot)
}

# The segments that draw_simplex() draws (or, with `star`, those from the
# first vertex to the others, the arrows of anchor mode), one row x0, y0,
# x1, y1 each.
simplex_edges <- function(xy, star = FALSE) {
  k <- nrow(xy)
  if (k == 1L) return(matrix(numeric(0), 0L, 4L))
  pairs <- if (star) cbind(1L, seq_len(k)[-1L]) else which(upper.tri(diag(k)), arr.ind = TRUE)
  cbind(xy[pairs[, 1L], 1L], xy[pairs[, 1L], 2L], xy[pairs[, 2L], 1L], xy[pairs[, 2L], 2L])
}

# Every edge between the k projected vertices (all pairs, so that a simplex
# of 4 or more vertices shows its inner edges too).
draw_simplex <- function(xy, col, lty, lwd) {
  k <- nrow(xy)
  if (k == 1L) {
    points(xy, pch = 4, col = col, cex = 1.4, lwd = lwd)
    return(invisible())
  }
  pairs <- which(upper.tri(diag(k)), arr.ind = TRUE)
  segments(xy[pairs[, 1L], 1L], xy[pairs[, 1L], 2L], xy[pairs[, 2L], 1L], xy[pairs[, 2L], 2L],
           col = col, lty = lty, lwd = lwd)
}

# Label positions (as `pos` of text()) pointing away from the centre of the
# projected vertices, so that the labels sit outside the simplex, clear of
# its edges.
outward_position <- function(xy) {
  away <- sweep(xy, 2L, colMeans(xy))
  ifelse(abs(away[, 1L]) > abs(away[, 2L]), ifelse(away[, 1L] > 0, 4L, 2L),
         ifelse(away[, 2L] > 0, 3L, 1L))
}

# One column: the values against the point index, the vertices as vertical
# lines over the points (below the legend's band when it needs one).
plot_sfit_line <- function(x, main, col, start_col, point_col, pch, cex, lwd, legend_position,
                           groups, ...) {
  values <- x$x[, 1L]
  n <- length(values)
  fitted <- if (x$anchor) x$vertices[1L, 1L] else x$vertices[, 1L]
  vertex_col <- if (is.null(groups) || x$anchor) col else groups$palette
  keep <- is.finite(fitted)
  fitted <- fitted[keep]
  span <- range(values, x$start[, 1L], fitted)
  label <- colnames(x$x)
  draw_legend <- function(position, ncol = 1L, plot = TRUE) {
    sfit_legend(position, "fitted vertices", col, start_col, point_col, pch, lwd, groups,
                fitted_pch = NA, ncol = ncol, plot = plot)
  }
  layout <- plot_layout(span, c(1, n), points = cbind(values, seq_len(n)),
                        vertical = c(x$start[, 1L], fitted),
                        legend = if (identical(legend_position, "auto")) draw_legend)
  plot(values, seq_len(n), xlim = layout$xlim, ylim = layout$ylim, col = point_col, pch = pch,
       cex = cex, xlab = if (is.null(label)) "x" else label[1L], ylab = "Point", main = main,
       ...)
  bottom <- par("usr")[3L]
  top <- if (layout$ylim[2L] > n) n + 0.02 * (n - 1) + 0.5 else par("usr")[4L]
  segments(x$start[, 1L], bottom, x$start[, 1L], top, col = start_col, lty = 2, lwd = lwd)
  segments(fitted, bottom, fitted, top,
           col = if (length(vertex_col) > 1L) vertex_col[keep] else vertex_col, lwd = lwd)
  drawn <- if (identical(legend_position, "auto")) {
    draw_legend(layout$legend, ncol = layout$ncol)
  } else if (!is.null(legend_position)) {
    draw_legend(legend_position)
  }
  list(center = 0, rotation = matrix(1), legend = drawn)
}
