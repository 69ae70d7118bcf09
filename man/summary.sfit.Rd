\name{summary.sfit}
\alias{summary.sfit}
\alias{print.summary.sfit}
\title{Summary of a Simplex Fit: How Well It Describes the Points}
\description{
  Figures of merit of a fit made by \code{\link{sfit}}: how far the points
  lie from the affine hull of the fitted vertices and how far outside the
  simplex, with the mean share of each vertex in the points.
}
\usage{
\method{summary}{sfit}(object, ...)

\method{print}{summary.sfit}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{object}{an object of class \code{"sfit"}.}
  \item{x}{an object of class \code{"summary.sfit"}.}
  \item{digits}{the number of significant digits printed.}
  \item{\dots}{ignored by \code{summary}; passed by \code{print} to the
    printing of the vertex shares and vertices.}
}
\details{
  The figures are those that \code{\link{sfit}} tabulates for several
  \code{k} (see \code{\link{sfit_path}}, which also says why they were
  chosen), computed from the coordinates of the points with respect to
  the fitted vertices (\code{\link[=predict.sfit]{predict}} without
  \code{newdata}; with a given \code{asymmetry} the \code{coordinates} of
  the fit belong to the vertices before its last update), weighted by the point weights of the fit. They
  measure the fit against its own data: the distances from the hull are
  what the simplex cannot represent (the mean for all the points, the
  median for the bulk of them, which outliers do not move), the outside
  amounts how well it encloses the points within its hull.

  The mean coordinates (the \dQuote{vertex shares}) are the weighted mean
  of each coordinate over the points; they sum to 1 and tell how much of
  the data each vertex accounts for, on average. In anchor mode, and when
  the vertices are not finite, they are not given, and in anchor mode the
  outside figures are \code{NA}.
}
\value{
  \code{summary} returns an object of class \code{"summary.sfit"}, a list
  with
  \item{call, k, anchor, converged, change, passes, status, vertices}{those
    of the fit.}
  \item{outcome}{how the fit ended, in words, as \code{print} shows it.}
  \item{n, d}{the number of points and of dimensions.}
  \item{criteria}{a named numeric vector: \code{hull_distance} (mean
    squared distance from the affine hull, in squared units of \code{x}),
    \code{hull_median} (the weighted median of the squared distances),
    \code{unexplained} (that divided by the weighted median squared
    distance of the points from their mean), \code{outside} (mean outside amount, minus
    the most negative coordinate or 0), \code{outside_share} (share of the
    points with a negative coordinate) and \code{outside_max} (the largest
    outside amount).}
  \item{vertex_shares}{the mean coordinate of each vertex, or
    \code{NULL}.}
  \code{print} returns \code{x} invisibly.
}
\seealso{\code{\link{sfit}}, \code{\link{sfit_path}}}
\examples{
set.seed(4)
vertices <- rbind(c(0, 0, 1), c(5, 1, 0), c(1, 4, 2))
shares <- matrix(rexp(3 * 200), ncol = 3)
shares <- shares / rowSums(shares)
x <- shares \%*\% vertices + matrix(rnorm(3 * 200, sd = 0.05), ncol = 3)
fit <- sfit(x, 3)
summary(fit)
summary(fit)$criteria[["unexplained"]]
}
\keyword{multivariate}
