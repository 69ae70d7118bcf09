\name{initial_simplex}
\alias{initial_simplex}
\title{Starting Vertices of a Simplex Chosen from the Data}
\description{
  Chooses \code{k} of the points as the vertices of a simplex spread over
  the data, as \code{\link{sfit}} does for its start, and optionally moves
  them part of the way towards the mean of the data.
}
\usage{
initial_simplex(x, k, shrink = 0.1)
}
\arguments{
  \item{x}{the points: a numeric matrix or a data frame of numeric
    columns, one point per row, only finite values.}
  \item{k}{the number of vertices, a whole number from 1 to
    \code{min(nrow(x), ncol(x) + 1)}.}
  \item{shrink}{a single number in \eqn{[0, 1)}: the fraction of the way
    from each chosen point to the mean of the data by which the vertex is
    moved; 0 returns data points exactly. \code{sfit} uses 0.1, which
    starts the fit slightly inside the cloud.}
}
\details{
  The choice is greedy. The first vertex is the point farthest from the
  mean; the second the point farthest from the line through the first
  vertex and the mean; every further vertex the point farthest from the
  affine hull of those already chosen. The distances come from a QR
  factorization with pivoting of the differences between the points and
  the first vertex, made with Householder reflections, with the squared
  residual norms downdated by one square per step; the whole choice costs
  of order \code{n * d * k} operations. Ties go to the point that comes
  first.

  The chosen vertices are then reordered so that the first row is the one
  from which the data look most skewed: the projections of all points on
  the direction from that vertex to the mean have the largest skewness.
  This matters in the anchor mode of \code{\link{sfit}}, where vertex 1
  plays a part of its own. Finally, with \code{shrink} \eqn{s > 0}, every
  vertex \eqn{v} becomes \eqn{v (1 - s) + m s}{v * (1 - s) + m * s} for
  the mean \eqn{m}.

  The result is \code{k} distinct points of \code{x} (before the
  shrink) whenever the data hold that many. When the data lie in an
  affine subspace of fewer than \code{k - 1} dimensions (for instance
  with one column and \code{k = 2}, or with collinear points) no point
  lies off the hull of the earlier ones; the next vertex is then the
  point whose smallest squared distance to the vertices already chosen is
  the largest, the first of equals. With one column this gives the two
  ends of the range. Only when every remaining point repeats a chosen one
  (fewer than \code{k} distinct points) is the next vertex the first
  remaining point in order, which repeats a point; \code{initial_simplex}
  warns then.
}
\value{
  A \code{k} by \code{ncol(x)} matrix of vertices, rows named \code{V1} to
  \code{Vk}, columns named like those of \code{x}.
}
\section{Errors}{
  The arguments are checked before the compiled selection is called, and
  a bad one stops with a message that names it. The selection reports a
  result code; when it cannot obtain its working storage it writes
  nothing and \code{initial_simplex} stops with \dQuote{could not obtain
  working storage}. It makes no iterations.
}
\seealso{\code{\link{sfit}}}
\examples{
x <- rbind(c(0, 0), c(4, 0), c(0, 3), c(1, 1))
## The vertices are chosen in the order (4, 0), (0, 3), (0, 0); the data
## look most skewed from (0, 3), which goes first.
initial_simplex(x, 3, shrink = 0)
initial_simplex(x, 3)
}
\keyword{multivariate}
