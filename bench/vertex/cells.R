# The hard cells of the vertex-recovery benchmark: the cases where a fit
# must keep true pure points (bulk far from the vertices, clustered
# mixtures, k = 10 in d = 20, 40 dB), resist points just outside one face
# (0 to 15 % of them), cope with k = d + 1 and a flat simplex, and stay as
# good as before where it was strong (no pure points, 30 % far outliers,
# t-distributed noise). sfit() at its defaults against VCA, SPA, N-FINDR
# and PCHA.
#
# Usage: Rscript bench/vertex/cells.R [replicates] [output.csv] [cores] [methods]
#   replicates  data sets per cell (default 5; seeds 5000 + row of the grid);
#   methods     comma-separated names from candidates.R and the peers
#               (default: installed_default and the four peers).
# Needs quarnel on the library path (R_LIBS=build/rlib after make
# r-install), clue and MASS. 17 cells of 5 data sets (85, seeded) with the
# default and the four peers take about 40 s on 6 cores.

suppressPackageStartupMessages({
  library(quarnel)
  library(parallel)
})
here <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  dir <- if (length(file)) dirname(normalizePath(file)) else ""
  if (file.exists(file.path(dir, "peers.R"))) dir else "bench/vertex"
})
source(file.path(here, "data.R"))
source(file.path(here, "peers.R"))
source(file.path(here, "candidates.R"))

peers <- list(VCA = vca, SPA = spa, NFINDR = nfindr, PCHA = pcha)

# Rows of Dirichlet(alpha) shares (alpha a vector of k values).
dirichlet <- function(m, alpha) {
  g <- matrix(rgamma(m * length(alpha), shape = rep(alpha, each = m)), m, length(alpha))
  g / rowSums(g)
}

# The cells. Every cell is k, d, n, the noise (dB; t = TRUE for t noise with
# 3 degrees of freedom scaled to the same variance), the shares of the
# bulk ("flat": Dirichlet(1); "bulk5": Dirichlet(5); "clusters": 6 clusters,
# each Dirichlet(40 m) about a centre m drawn Dirichlet(1); "capped":
# every coordinate at most 0.8), `pure` noisy pure points per vertex (their
# shares exactly a vertex), `near` the share of points just outside face 1
# (coordinate 1 at -u, u uniform in (0, 0.1), the others Dirichlet(1)
# times 1 + u), `far` the share of far outliers (three diameters from the
# centre), and `height` the height of vertex k over the opposite face as a
# share of the drawn one (1: as drawn).
cells <- function() {
  base <- list(k = 4L, d = 10L, n = 2000L, db = 30, t = FALSE, bulk = "flat", pure = 1L,
               near = 0, far = 0, height = 1)
  # The first argument is the label; positional, since "n" and "t" would
  # partially match a named one.
  cell <- function(...) {
    given <- list(...)
    x <- utils::modifyList(base, given[-1])
    x$cell <- given[[1]]
    as.data.frame(x, stringsAsFactors = FALSE)
  }
  near <- c(0, 0.03, 0.05, 0.065, 0.08, 0.10, 0.12, 0.15)
  rbind(
    cell("bulk far, 10 pure per vertex", bulk = "bulk5", pure = 10L),
    cell("clustered, 10 pure per vertex", bulk = "clusters", pure = 10L),
    cell("k = 10, d = 20, 10 pure per vertex", k = 10L, d = 20L, n = 5000L, pure = 10L),
    cell("40 dB, 10 pure per vertex", db = 40, pure = 10L),
    cell("k = d + 1", d = 3L),
    cell("flat simplex (height 0.05)", height = 0.05),
    do.call(rbind, lapply(near, function(p) cell(sprintf("near face %g %%", 100 * p), near = p))),
    cell("no pure points (max 0.8)", bulk = "capped", pure = 0L),
    cell("far outliers 30 %", far = 0.30),
    cell("t noise (3 df)", t = TRUE)
  )
}

make_cell <- function(cell, seed) {
  set.seed(seed)
  k <- cell$k
  d <- cell$d
  n <- cell$n
  vertices <- matrix(runif(k * d), k, d)
  if (cell$height < 1) {
    # Vertex k moved towards its foot on the affine hull of the others.
    others <- vertices[-k, , drop = FALSE]
    q <- qr.Q(qr(t(sweep(others[-1, , drop = FALSE], 2, others[1, ]))))
    gap <- vertices[k, ] - others[1, ]
    off <- gap - q %*% crossprod(q, gap)
    vertices[k, ] <- vertices[k, ] - (1 - cell$height) * off
  }
  n_pure <- cell$pure * k
  m <- n - n_pure
  bulk <- switch(cell$bulk,
    flat = dirichlet(m, rep(1, k)),
    bulk5 = dirichlet(m, rep(5, k)),
    capped = make_shares(m, k, 0.8),
    clusters = {
      centres <- dirichlet(6, rep(1, k))
      which <- sample(6, m, replace = TRUE)
      do.call(rbind, lapply(seq_len(m), function(i) dirichlet(1, 40 * centres[which[i], ])))
    })
  shares <- rbind(if (n_pure > 0) diag(k)[rep(seq_len(k), each = cell$pure), , drop = FALSE], bulk)
  role <- rep(c("pure", "regular"), c(n_pure, m))
  movable <- seq.int(n_pure + 1L, n)
  n_near <- round(cell$near * n)
  n_far <- round(cell$far * n)
  picked <- movable[sample(length(movable), n_near + n_far)]
  near_rows <- picked[seq_len(n_near)]
  far_rows <- picked[n_near + seq_len(n_far)]
  if (n_near > 0) {
    u <- runif(n_near, 0, 0.1)
    shares[near_rows, ] <- cbind(-u, dirichlet(n_near, rep(1, k - 1)) * (1 + u))
    role[near_rows] <- "near"
  }
  clean <- shares %*% vertices
  power <- mean(apply(clean, 2, var))
  sigma <- sqrt(power / 10^(cell$db / 10))
  noise <- if (cell$t) matrix(rt(n * d, 3), n, d) / sqrt(3) else matrix(rnorm(n * d), n, d)
  x <- clean + sigma * noise
  diameter <- max(dist(vertices))
  if (n_far > 0) {
    dir <- matrix(rnorm(n_far * d), n_far, d)
    dir <- dir / sqrt(rowSums(dir^2))
    x[far_rows, ] <- sweep(3 * diameter * dir, 2, colMeans(vertices), "+")
    role[far_rows] <- "outlier"
  }
  list(x = x, vertices = vertices, role = role, diameter = diameter)
}

# Vertex error over the diameter, Hungarian-matched; Inf when not finite.
vertex_error <- function(estimate, case) {
  k <- nrow(case$vertices)
  if (!all(is.finite(estimate))) return(Inf)
  distance <- as.matrix(dist(rbind(estimate, case$vertices)))[seq_len(k), k + seq_len(k)]
  match <- as.integer(clue::solve_LSAP(distance))
  sqrt(mean(distance[cbind(seq_len(k), match)]^2)) / case$diameter
}

# The default fit with what it reports: the excluded points by role.
default_fit <- function(x, k) {
  fit <- quiet_sfit(x, k)
  v <- fit$vertices
  attr(v, "warnings") <- attr(fit, "warnings")
  attr(v, "excluded") <- if (is.null(fit$excluded)) rep(FALSE, nrow(x)) else fit$excluded
  # The points of a layer along a face that the fit left out (none
  # reported by a build before that stage).
  attr(v, "layer_excluded") <- if (is.na(fit$exclusion["layer"])) NA_integer_ else
    fit$exclusion[["layer"]]
  # The vertices moved to their pure points (NA for a build without it).
  attr(v, "pure_moved") <- if (is.null(fit$pure_points)) NA_integer_ else
    fit$pure_points[["vertices"]]
  v
}

run_one <- function(row, methods) {
  case <- make_cell(row, row$seed)
  do.call(rbind, lapply(names(methods), function(name) {
    set.seed(row$seed)
    time <- system.time(v <- tryCatch(methods[[name]](case$x, row$k), error = function(e) {
      message(name, " failed on seed ", row$seed, ": ", conditionMessage(e))
      matrix(NA_real_, row$k, row$d)
    }))[["elapsed"]]
    excluded <- attr(v, "excluded")
    count <- function(role) if (is.null(excluded)) NA_integer_ else sum(excluded & case$role == role)
    data.frame(cell = row$cell, seed = row$seed, method = name,
               vertex_error = vertex_error(v, case),
               warnings = if (is.null(attr(v, "warnings"))) NA_integer_ else attr(v, "warnings"),
               pure_excluded = count("pure"), pure = sum(case$role == "pure"),
               near_excluded = count("near"), near = sum(case$role == "near"),
               layer_excluded = if (is.null(attr(v, "layer_excluded"))) NA_integer_ else
                 attr(v, "layer_excluded"),
               pure_moved = if (is.null(attr(v, "pure_moved"))) NA_integer_ else
                 attr(v, "pure_moved"),
               seconds = time, stringsAsFactors = FALSE)
  }))
}

main <- function(args) {
  replicates <- if (length(args) >= 1) as.integer(args[1]) else 5L
  output <- if (length(args) >= 2) args[2] else "build/bench/vertex_cells.csv"
  cores <- if (length(args) >= 3) as.integer(args[3]) else 6L
  everything <- c(list(installed_default = default_fit), candidates, peers)
  names_wanted <- if (length(args) >= 4) strsplit(args[4], ",")[[1]] else
    c("installed_default", names(peers))
  methods <- everything[names_wanted]
  if (any(vapply(methods, is.null, logical(1)))) stop("unknown method in ", args[4])
  grid <- cells()
  grid <- grid[rep(seq_len(nrow(grid)), each = replicates), ]
  grid$seed <- 5000L + seq_len(nrow(grid))
  started <- Sys.time()
  order <- order(-grid$n * grid$d * grid$k)
  results <- mclapply(order, function(i) run_one(grid[i, ], methods), mc.cores = cores,
                      mc.preschedule = FALSE)
  failed <- vapply(results, inherits, logical(1), "try-error")
  if (any(failed)) stop("cases failed: ", paste(unlist(results[failed]), collapse = "; "))
  results <- do.call(rbind, results)
  dir.create(dirname(output), showWarnings = FALSE, recursive = TRUE)
  write.csv(results, output, row.names = FALSE)
  cat(sprintf("%d data sets, %d methods, %.0f s; written to %s\n", nrow(grid), length(methods),
              as.numeric(difftime(Sys.time(), started, units = "secs")), output))
}

if (sys.nframe() == 0L) main(commandArgs(TRUE))
