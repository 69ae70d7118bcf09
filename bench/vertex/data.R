# Test data of the vertex-recovery benchmark: Dirichlet mixtures of k
# vertices in d dimensions, with or without pure points, Gaussian noise at a
# given signal-to-noise ratio, far outliers and points just outside the
# simplex.

# The vertices: k points uniform in the unit cube of d dimensions, or k
# near-infrared spectra of gasoline from the pls package (60 spectra at 401
# wavelengths), read at d evenly spaced wavelengths.
make_vertices <- function(k, d, kind = c("random", "spectra")) {
  kind <- match.arg(kind)
  if (kind == "random") return(matrix(runif(k * d), k, d))
  env <- new.env()
  utils::data("gasoline", package = "pls", envir = env)
  spectra <- unclass(env$gasoline$NIR)
  columns <- round(seq(1, ncol(spectra), length.out = d))
  unname(spectra[sample(nrow(spectra), k), columns, drop = FALSE])
}

# n rows of Dirichlet(1) shares of k vertices. `cap` NA: plain Dirichlet
# shares with one pure point per vertex among them (the first k rows);
# otherwise shares drawn until every coordinate is at most `cap`, so that no
# point comes near a vertex.
make_shares <- function(n, k, cap = NA) {
  draw <- function(m) {
    g <- matrix(rexp(m * k), m, k)
    g / rowSums(g)
  }
  if (is.na(cap)) return(rbind(diag(k), draw(n - k)))
  out <- matrix(0, 0, k)
  while (nrow(out) < n) {
    s <- draw(2 * (n - nrow(out)) + 10)
    out <- rbind(out, s[apply(s, 1, max) <= cap, , drop = FALSE])
  }
  out[seq_len(n), , drop = FALSE]
}

# One data set. Arguments:
#   k, d, n        vertices, dimensions, points;
#   cap            NA for pure points, else the largest coordinate (0.8, 0.7);
#   db             signal-to-noise ratio in dB: the noise variance per
#                  dimension is the mean variance of the noise-free points'
#                  columns over 10^(db / 10) (about the centre of the cloud,
#                  so that the ratio does not depend on where it lies);
#   outliers       share of the points replaced by far outliers, each at
#                  three diameters of the simplex from the centre of the
#                  vertices in a uniformly random direction;
#   outside        share of the other points moved just outside the simplex:
#                  away from the centre of the vertices until their smallest
#                  coordinate is -u, u uniform in (0, 0.1);
#   vertex_kind    "random" or "spectra".
# Returns the points, the true vertices, the true coordinates and the roles
# of the points ("regular", "outside", "outlier").
make_case <- function(k, d, n, cap = NA, db = 30, outliers = 0, outside = 0,
                      vertex_kind = "random", seed = 1) {
  set.seed(seed)
  vertices <- make_vertices(k, d, vertex_kind)
  shares <- make_shares(n, k, cap)
  role <- rep("regular", n)
  # Pure points stay regular; the other roles go to the other points.
  movable <- if (is.na(cap)) seq.int(k + 1L, n) else seq_len(n)
  n_out <- round(outliers * n)
  out_rows <- if (n_out > 0) movable[sample(length(movable), n_out)] else integer()
  role[out_rows] <- "outlier"
  rest <- setdiff(movable, out_rows)
  n_edge <- round(outside * n)
  edge_rows <- if (n_edge > 0) rest[sample(length(rest), n_edge)] else integer()
  role[edge_rows] <- "outside"
  if (n_edge > 0) {
    centre <- rep(1 / k, k)
    s <- shares[edge_rows, , drop = FALSE]
    u <- runif(n_edge, 0, 0.1)
    lowest <- apply(s, 1, min)
    # s + t (s - centre) has smallest coordinate lowest + t (lowest - 1/k).
    t <- (lowest + u) / (1 / k - lowest)
    shares[edge_rows, ] <- s + t * sweep(s, 2, centre)
  }
  clean <- shares %*% vertices
  power <- mean(apply(clean[role != "outlier", , drop = FALSE], 2, var))
  sigma <- sqrt(power / 10^(db / 10))
  x <- clean + matrix(rnorm(n * d, sd = sigma), n, d)
  diameter <- max(dist(vertices))
  if (n_out > 0) {
    dir <- matrix(rnorm(n_out * d), n_out, d)
    dir <- dir / sqrt(rowSums(dir^2))
    x[out_rows, ] <- sweep(3 * diameter * dir, 2, colMeans(vertices), "+")
  }
  list(x = x, vertices = vertices, shares = shares, role = role, diameter = diameter,
       sigma = sigma)
}
