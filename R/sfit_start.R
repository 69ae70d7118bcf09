# The default fit of sfit() (asymmetry = NULL): a robust start and a fit in
# stages whose last asymmetry comes from the noise of the data, with the
# points beyond the noise left out. See 'Defaults' in ?sfit for why, and
# bench/vertex/ for the measurements behind every constant here.

# The constants of the staged fit.
staged_constants <- list(
  trim = 0.1,          # share of the points left out of the start: the farthest from the median
  first = 0.002,       # asymmetry of the first fit, small enough to reach the hull
  first_robust = "huber", # its damping: biweights can cycle from a start far inside
  far = 1,             # outside by more than this (in coordinates) is an outlier
  noise_cut = 3,       # outside the faces by more than this many noise deviations: left out
  support = 6,         # points beyond a vertex within this many noise deviations of their
                       # median (in every coordinate) lie together: support for it when most do
  step = 0.5,          # factor by which the asymmetry falls from one stage to the next
  chunk = 20L,         # passes per stage while the asymmetry falls
  rounds = 5L,         # fits at the last asymmetry, each with the points left out anew,
                       # until the points left out stay the same and the fit settles
  largest = 0.02,      # the largest asymmetry taken from the noise
  fallback = 0.001,    # the last asymmetry when k > d leaves no distances to measure the noise
  huber_tolerance = 3e-4,  # the test of stage 2's fit, when the caller's is not looser
  falling_tolerance = 1e-4, # the test of stage 4's falling fits, likewise: the next stage
                           # moves their vertices on
  # The pure points of a vertex (pure_point_vertices()), in noise deviations
  # sigma: the first ball's radius sigma (sqrt(d) + pure_reach), the
  # cluster's sigma (sqrt(d) + pure_radius), made pure_rounds times, at
  # least pure_fewest points spread at most pure_spread d sigma^2, more
  # than pure_inner times the ball 2 radii farther in, off the vertex at
  # the chi-square level pure_level.
  pure_reach = 6, pure_radius = 3, pure_rounds = 3L, pure_fewest = 5L, pure_spread = 1.5,
  pure_inner = 2, pure_level = 0.999,
  # The jumps of the rounds at the last asymmetry (see
  # jumping_fit()): moves that shrank twice by ratios in [least, most)
  # within `agreement` of each other, with a cosine of at least `cosine`,
  # after a pass that changed the vertices by at most `largest_change`,
  # send the vertices min(r / (1 - r), `factor`) moves further.
  jump = list(least = 0.5, most = 0.99, agreement = 0.1, cosine = 0.95, factor = 16,
              largest_change = 1e-3)
)

# Up to s$max_iter passes from `vertices` as the compiled default fit makes
# them in the rounds, one pass per fit_one() call: after a
# pass that did not meet the test and was not the last, when the moves of
# the vertices (new minus old) of the last three passes shrank by ratios r
# and r' that agree and point the same way, and the pass's change was
# small, the vertices jump min(r' / (1 - r'), factor) moves further; the
# moves then count anew, and a jump after which the move grew ends the
# jumps. (The guard, which jumps of at most 16e-3 extents never reach in the
# tests, is left to the passes.) Returns the last pass's fit with the
# passes of all.
jumping_fit <- function(fit_one, vertices, weights, s, verbose) {
  jump <- staged_constants$jump
  one <- s
  one$max_iter <- 1L
  passes <- 0L
  fit <- NULL
  last_move <- 0 * vertices
  last_length <- 0
  last_ratio <- 0
  before_jump <- 0
  jumps <- TRUE
  for (pass in seq_len(s$max_iter) - 1L) {
    fit <- fit_one(vertices, weights, one, verbose)
    passes <- passes + 1L
    if (fit$status == "diverged") break
    move <- fit$vertices - vertices
    vertices <- fit$vertices
    if (isTRUE(fit$converged)) break
    length <- sqrt(sum(move^2))
    if (before_jump > 0) {
      if (!(length < before_jump)) jumps <- FALSE
      before_jump <- 0
    }
    shrink <- if (last_length > 0) length / last_length else 0
    cosine <- if (last_length > 0 && length > 0) sum(move * last_move) / length / last_length else 0
    jumped <- jumps && pass + 1L < s$max_iter && fit$change <= jump$largest_change &&
      last_ratio > 0 && shrink >= jump$least && shrink < jump$most &&
      abs(shrink - last_ratio) <= jump$agreement * shrink && cosine >= jump$cosine
    if (jumped) {
      vertices <- vertices + min(shrink / (1 - shrink), jump$factor) * move
      before_jump <- length
      last_length <- 0
      last_ratio <- 0
      last_move <- 0 * move
    } else {
      last_ratio <- shrink
      last_length <- length
      last_move <- move
    }
  }
  fit$passes <- passes
  fit
}

# The staged fit. `fit_one(start, weights, settings, verbose)` makes one fit
# of the caller's points and k with the caller's priors, as sfit() does for
# a given asymmetry; `weights` are the caller's point weights or NULL;
# `start` the caller's start or NULL. The rounds at the last asymmetry
# make their passes with jumps (jumping_fit()). Stages:
#   1. the start: initial_simplex() on the points without the share `trim`
#      farthest from their coordinate-wise median, unless a start is given;
#   2. a fit at asymmetry `first` with Huber weights, with weight 0 for the
#      outliers of the start (outside it by more than `far`, or farther from its affine hull
#      than the biweight cut of the distances, 4.685 times their median
#      over 0.6745);
#   3. the noise: sigma^2 from the median squared distance of the points from
#      the affine hull of that fit (sigma^2 times a chi-square with d - k + 1
#      degrees of freedom), s_c = sigma / h_c per face (h_c the height of
#      vertex c over the opposite face), and the last asymmetry
#      k (k - 1) / 4 mean(s_c^2), at which a face sits where the noise-free
#      face would for points of uniform density near it; at most `largest`;
#   4. fits of `chunk` passes at asymmetries falling by `step` from `first`
#      to the last one, and then up to `rounds` full fits at the last one
#      (until one settles with the same points left out as the one before),
#      each with weight 0 for the outliers of the fit before and for the
#      points outside a face c by more than offset_c + noise_cut s_c,
#      offset_c being how far inside the noise-free face the asymmetry of
#      the fit before puts it, for that face's own noise s_c (one mean
#      noise for every face would move the cuts of the faces with little
#      noise inwards when another face's noise is large, as in a flat
#      simplex); see noise_keep() for the points kept beyond a vertex,
#      and the vertex moved to them. Points just outside one face beyond
#      the noise then never pull it outwards. A biweight fit that has not settled
#      then (its weights keep switching) is followed by a Huber fit from
#      its vertices.
# The fits of stage 2 and the falling ones of stage 4 end at the looser of
# the caller's tolerance and `huber_tolerance` or `falling_tolerance`: only
# the last stage needs the caller's.
# When k > d no distances measure the noise: the last stage is one fit at
# asymmetry `fallback` with the outliers of stage 2 left out (and a Huber
# fit after it when its biweights keep switching).
# Returns the last fit, whose asymmetry is the last one, with the first
# start, the caller's weights, and `excluded`, the points that the last
# stage gave weight 0.
fit_staged <- function(points, k, weights, settings, start, verbose, fit_one, held = FALSE) {
  constants <- staged_constants
  n <- nrow(points)
  user <- if (is.null(weights)) rep(1, n) else as.double(weights)
  first_start <- if (is.null(start)) trimmed_start(points, k, constants$trim) else start
  # Data with fewer than k distinct points (in their inner part) have no
  # simplex to fit in stages: one fit at the first asymmetry, from the
  # compiled choice of start, which reports them.
  if (is.null(first_start)) {
    fit <- fit_one(NULL, weights, at_first(settings, constants), verbose)
    fit$excluded <- rep(FALSE, n)
    return(fit)
  }
  plain <- settings
  plain$anchor <- FALSE
  at <- function(asymmetry, max_iter = settings$max_iter, robust = settings$robust,
                 tolerance = settings$tolerance) {
    s <- plain
    s$asymmetry <- asymmetry
    s$tolerance <- tolerance
    if (robust != s$robust) {
      s$robust <- robust
      s$robust_constant <- effective_robust_constant(robust, NULL)
    }
    s$max_iter <- as.integer(min(max_iter, settings$max_iter))
    s
  }
  finish <- function(fit, last_weights, asymmetry, from) {
    if (settings$anchor) {
      final <- settings
      final$asymmetry <- asymmetry
      fit <- fit_one(from, user * last_weights, final, verbose)
    }
    fit$start <- first_start
    fit$start_from_data <- is.null(start)
    fit$weights <- if (is.null(weights)) NULL else as.double(weights)
    fit$excluded <- last_weights == 0
    fit
  }
  # One vertex has no faces: a robust location, whatever the asymmetry.
  if (settings$max_iter == 0L || k == 1L) {
    fit <- fit_one(first_start, weights, at(constants$first), verbose)
    return(finish(fit, rep(1, n), constants$first, first_start))
  }

  # Stage 2.
  probe <- fit_one(first_start, weights, at(constants$first, 0L), FALSE)
  keep <- outlier_keep(probe, points, constants$far, NULL)
  # With k > d no noise is measured: the Huber fit starts the last fit.
  loose <- if (k <= ncol(points)) max(settings$tolerance, constants$huber_tolerance) else
    settings$tolerance
  fit <- fit_one(first_start, user * keep,
                 at(constants$first, robust = constants$first_robust, tolerance = loose), FALSE)
  if (!all(is.finite(fit$vertices))) return(finish(fit, keep, constants$first, first_start))
  keep <- outlier_keep(fit, points, constants$far, keep)

  # Stage 3.
  noise <- face_noise(fit, points, user * keep)
  # Biweights can keep switching from pass to pass; Huber weights, which
  # switch gently, then end the fit from where it stopped.
  settle <- function(fit, keep, asymmetry, from) {
    if (settings$robust == "biweight" && isFALSE(fit$converged)) {
      from <- fit$vertices
      fit <- fit_one(from, user * keep, at(asymmetry, robust = "huber"),
                     verbose && !settings$anchor)
    }
    # The pure-point stage, with a noise measured, not in anchor mode nor with priors.
    if (!is.null(noise) && !settings$anchor && !held && all(is.finite(fit$vertices))) {
      distance <- point_residuals(fit, points)$distance
      sigma2 <- lower_weighted_median(distance^2, user * keep) /
        stats::qchisq(0.5, ncol(points) - k + 1)
      moved <- pure_point_vertices(points, fit$vertices, user * keep, sigma2, constants)
      if (moved$moved > 0L) {
        fit <- fit_one(moved$vertices, user * keep, at(asymmetry, 0L), FALSE)
        fit$vertices <- moved$vertices
      }
    }
    finish(fit, keep, asymmetry, from)
  }
  if (is.null(noise)) {
    from <- fit$vertices
    fit <- fit_one(from, user * keep, at(constants$fallback), verbose && !settings$anchor)
    return(settle(fit, keep, constants$fallback, from))
  }
  last <- min(k * (k - 1) / 4 * mean(noise^2), constants$largest)

  # Stage 4.
  steps <- if (last < constants$first) ceiling(log(last / constants$first) / log(constants$step)) else 0
  falling <- if (steps > 1) constants$first * constants$step^seq_len(steps - 1) else numeric()
  previous <- constants$first
  falling_at <- max(settings$tolerance, constants$falling_tolerance)
  cut <- function(fit, keep, asymmetry) {
    offset <- vapply(noise, function(s) face_offset(asymmetry, k, s), numeric(1L))
    noise_keep(fit, points, noise, constants$noise_cut, offset, constants$far, keep,
               constants$support)
  }
  for (asymmetry in falling) {
    rule <- cut(fit, keep, previous)
    keep <- rule$keep
    fit <- fit_one(rule$vertices, user * keep, at(asymmetry, constants$chunk, tolerance = falling_at),
                   FALSE)
    previous <- asymmetry
    if (!all(is.finite(fit$vertices))) return(finish(fit, keep, asymmetry, first_start))
  }
  for (round in seq_len(constants$rounds)) {
    rule <- cut(fit, keep, previous)
    if (round > 1L && identical(rule$keep, keep) && identical(rule$vertices, fit$vertices) &&
        isTRUE(fit$converged)) break
    keep <- rule$keep
    from <- rule$vertices
    fit <- jumping_fit(fit_one, from, user * keep, at(last), verbose && !settings$anchor)
    previous <- last
    if (!all(is.finite(fit$vertices))) break
  }
  settle(fit, keep, last, from)
}

# The pure-point stage: each vertex (row of `vertices`) with a cluster of
# points gathered at it moves to their weighted mean. With sigma^2 the noise
# variance per dimension and R = sigma (sqrt(d) + pure_radius): the points
# of positive weight within sigma (sqrt(d) + pure_reach) of the vertex give
# a mean, then pure_rounds times those within R of the mean the next one;
# that last ball's m points are pure when m >= pure_fewest, their mean
# squared distance from its centre is at most pure_spread d sigma^2, m is
# more than pure_inner times the count of the ball moved 2 R towards the
# mean of the vertices, and m |mean - vertex|^2 / sigma^2 is above the
# chi-square quantile pure_level with d degrees of freedom. Each vertex is
# judged from the vertices as given. Returns the vertices and the count
# moved.
pure_point_vertices <- function(points, vertices, weights, sigma2, constants) {
  d <- ncol(points)
  counted <- weights > 0
  x <- points[counted, , drop = FALSE]
  w <- weights[counted]
  sigma <- sqrt(sigma2)
  radius <- sigma * (sqrt(d) + constants$pure_radius)
  ball <- function(centre, r) {
    squared <- colSums((t(x) - centre)^2)
    inside <- squared <= r^2
    list(count = sum(inside),
         mean = if (any(inside)) colSums(w[inside] * x[inside, , drop = FALSE]) / sum(w[inside]),
         spread = if (any(inside)) sum(w[inside] * squared[inside]) / sum(w[inside]))
  }
  middle <- colMeans(vertices)
  out <- vertices
  moved <- 0L
  for (c in seq_len(nrow(vertices))) {
    b <- ball(vertices[c, ], sigma * (sqrt(d) + constants$pure_reach))
    for (round in seq_len(constants$pure_rounds)) {
      if (b$count < constants$pure_fewest) break
      b <- ball(b$mean, radius)
    }
    if (b$count < constants$pure_fewest || b$spread > constants$pure_spread * d * sigma2) next
    towards <- middle - b$mean
    if (!(sum(towards^2) > 0)) next
    inner <- ball(b$mean + 2 * radius * towards / sqrt(sum(towards^2)), radius)$count
    if (!(b$count > constants$pure_inner * inner)) next
    if (!(b$count * sum((b$mean - vertices[c, ])^2) / sigma2 >
          stats::qchisq(constants$pure_level, d))) next
    out[c, ] <- b$mean
    moved <- moved + 1L
  }
  list(vertices = out, moved = moved)
}

# The settings of a single fit at the first asymmetry, not in anchor mode.
at_first <- function(settings, constants) {
  settings$asymmetry <- constants$first
  settings$anchor <- FALSE
  settings
}

# initial_simplex() (shrink 0.1) on the points without the share `trim`
# farthest (in Euclidean distance) from their coordinate-wise median, and
# without the point at that quantile; all the points when fewer than k
# would remain. NULL when those hold fewer than k distinct points.
trimmed_start <- function(points, k, trim) {
  center <- apply(points, 2L, stats::median)
  far <- rowSums(sweep(points, 2L, center)^2)
  # Strictly below the quantile, so that at least the share `trim` goes,
  # however the distances tie.
  keep <- far < stats::quantile(far, 1 - trim, type = 1L, names = FALSE)
  if (sum(keep) < k) keep <- rep(TRUE, nrow(points))
  inner <- points[keep, , drop = FALSE]
  chosen <- select_vertices(nrow(inner), ncol(inner), as.integer(k), 0.1, as.double(t(inner)))
  # Fewer than k distinct points among them: no start of k distinct points.
  if (chosen$few_distinct) return(NULL)
  vertex_matrix(chosen$vertices, colnames(points))
}

# Every point's outside amount (minus its most negative coordinate, 0
# inside), the face it is outside of (that coordinate's vertex), and its
# distance from the affine hull of the vertices (0 when k > d), for the
# vertices of a fit.
point_residuals <- function(fit, points) {
  coordinates <- predict(fit, points)
  lowest <- max.col(-coordinates, ties.method = "first")
  amount <- pmax(-coordinates[cbind(seq_len(nrow(points)), lowest)], 0)
  distance <- if (ncol(points) >= fit$k) {
    sqrt(rowSums((points - coordinates %*% fit$vertices)^2))
  } else {
    rep(0, nrow(points))
  }
  list(amount = amount, face = lowest, distance = distance, coordinates = coordinates)
}

# 1 for the points to keep, 0 for the outliers of a fit: outside it by more
# than `far`, or farther off its affine hull than 4.685 times the median
# distance over 0.6745. When that would leave fewer than half the points,
# `previous` (or every point) is kept instead.
outlier_keep <- function(fit, points, far, previous, r = point_residuals(fit, points)) {
  keep <- r$amount <= far
  if (any(r$distance > 0)) keep <- keep & r$distance <= 4.685 * stats::median(r$distance) / 0.6745
  settle_keep(as.double(keep), previous)
}

# The exclusion rule of the staged fit, for its current vertices: which
# points to keep (1) and which to leave out (0), and the vertices to go on
# from. `offset` and `noise` have one value per face. Left out: the far
# outliers of outlier_keep(), and the points outside some face c by more
# than offset[c] + cut * noise[c] (beyond where the asymmetry puts the
# face, and beyond the noise) for that one face only: they would only push
# the face outwards. A point beyond that limit for two or more faces at
# once, or beyond its largest coordinate's vertex c by more than the limit
# of face c, lies beyond vertex c (a point beyond vertex c is outside every
# face through c). When most of the points beyond vertex c lie together
# (within `support` noises of their median in every coordinate) the data
# support them as that vertex, as pure points are: they are kept, the
# others beyond c left out, and vertex c moves to their coordinate-wise
# median (the pure-point candidate that SPA or VCA would choose there) when
# that lies beyond it by more than the limit, so that the next fit starts
# with them on its vertex rather than far outside, where its robust
# weights would drop them. Points scattered beyond a vertex all go. A fit
# with priors (a positive prior weight) has its vertices from the caller:
# there every point beyond the limit of a face goes and no vertex moves.
# When fewer than half the points would be kept, `previous` is kept and
# the vertices stay. O(n d k) beyond the coordinates.
noise_keep <- function(fit, points, noise, cut, offset, far, previous, support) {
  r <- point_residuals(fit, points)
  n <- nrow(points)
  limit <- offset + cut * noise
  faces <- rowSums(-r$coordinates > rep(limit, each = n))
  top <- max.col(r$coordinates, ties.method = "first")
  past <- r$coordinates[cbind(seq_len(n), top)] - 1 > limit[top]
  outlier <- outlier_keep(fit, points, far, NULL, r) == 0
  held <- !is.null(fit$prior_weights) && any(fit$prior_weights > 0)
  corner <- !outlier & (faces >= 2L | past) & !held
  keep <- !outlier & (faces == 0L | corner)
  vertices <- fit$vertices
  for (c in unique(top[corner])) {
    beyond <- which(corner & top == c)
    # A vertex's points lie together, within the noise of their median
    # (`support` is twice the cut: the median has its own error, and the
    # test takes the largest of k coordinates); points scattered beyond it
    # (points pushed out all round) do not, and all go unless most of them
    # agree on one place.
    own <- r$coordinates[beyond, , drop = FALSE]
    centre <- apply(own, 2L, stats::median)
    spread <- abs(own - rep(centre, each = length(beyond))) / rep(noise, each = length(beyond))
    together <- apply(spread, 1L, max) <= support
    if (2 * sum(together) <= length(beyond)) {
      keep[beyond] <- FALSE
      next
    }
    keep[beyond[!together]] <- FALSE
    # Only a candidate itself beyond the vertex by more than the noise
    # moves it: one within the noise is the vertex already.
    candidate <- apply(points[beyond[together], , drop = FALSE], 2L, stats::median)
    lambda <- predict(fit, matrix(candidate, 1L, dimnames = list(NULL, colnames(points))))
    if (lambda[c] - 1 > limit[c]) vertices[c, ] <- candidate
  }
  kept <- settle_keep(as.double(keep), previous)
  list(keep = kept, vertices = if (identical(kept, as.double(keep))) vertices else fit$vertices)
}

settle_keep <- function(keep, previous) {
  if (sum(keep) >= length(keep) / 2) return(keep)
  if (is.null(previous)) rep(1, length(keep)) else previous
}

# The noise per face in units of the coordinates, sigma / h_c, with
# sigma^2 from the weighted median squared distance of the points from the
# affine hull; NULL when k > d, where no such distance exists, or when the
# distances are all 0.
face_noise <- function(fit, points, weights) {
  k <- fit$k
  d <- ncol(points)
  if (d < k) return(NULL)
  distance <- point_residuals(fit, points)$distance
  sigma2 <- lower_weighted_median(distance^2, weights) / stats::qchisq(0.5, d - k + 1)
  heights <- simplex_heights(fit$vertices)
  # Distances below a millionth of the data's extent mean no noise to measure.
  extent <- max(apply(points, 2L, function(column) max(column) - min(column)))
  floor <- (1e-6 * extent)^2
  if (!(sigma2 > floor) || !all(heights > 0)) return(NULL)
  sqrt(sigma2) / heights
}

# The distance of every vertex from the affine hull of the others.
simplex_heights <- function(vertices) {
  k <- nrow(vertices)
  vapply(seq_len(k), function(c) {
    others <- vertices[-c, , drop = FALSE]
    gap <- vertices[c, ] - others[1L, ]
    if (k > 2L) {
      edges <- t(sweep(others[-1L, , drop = FALSE], 2L, others[1L, ]))
      q <- qr.Q(qr(edges))
      gap <- gap - q %*% crossprod(q, gap)
    }
    sqrt(sum(gap^2))
  }, numeric(1L))
}

# How far inside the noise-free faces a fit at the given asymmetry puts
# them, in units of the coordinates, for points of uniform density near a
# face with noise s per coordinate: the expectile e of that level, from
# (k - 1) (e^2 + s^2) / 2 = asymmetry / k; 0 when the asymmetry is at or
# below the noise's.
face_offset <- function(asymmetry, k, s) sqrt(max(0, 2 * asymmetry / (k * (k - 1)) - s^2))
