\name{sfit-methods}
\alias{sfit-methods}
\alias{print.sfit}
\alias{coef.sfit}
\alias{fitted.sfit}
\alias{residuals.sfit}
\alias{nobs.sfit}
\alias{predict.sfit}
\alias{plot.sfit}
\title{Methods for Simplex Fits}
\description{
  Printing, the vertices, the points as the fit describes them, the
  coordinates of new points and a picture of a fit made by
  \code{\link{sfit}}.
}
\usage{
\method{print}{sfit}(x, digits = max(3L, getOption("digits") - 3L), ...)

\method{coef}{sfit}(object, ...)

\method{fitted}{sfit}(object, type = c("affine", "simplex"), ...)

\method{residuals}{sfit}(object, type = c("affine", "simplex"), ...)

\method{nobs}{sfit}(object, ...)

\method{predict}{sfit}(object, newdata, type = c("affine", "simplex"), ...)

\method{plot}{sfit}(x, main = "Simplex fit", col = "#0072B2",
     start_col = "#D55E00", point_col = gray(0.55), pch = 16, cex = 0.6,
     lwd = 2, legend_position = "auto",
     colour_by = c("none", "coordinate"), palette = NULL,
     type = c("simplex", "vertices"), at = NULL, ...)
}
\arguments{
  \item{x, object}{an object of class \code{"sfit"}.}
  \item{digits}{the number of significant digits printed.}
  \item{newdata}{the points whose coordinates are wanted: a numeric
    matrix or data frame with the columns of the data of the fit and
    finite values. When both have column names the columns are matched by
    name: every column of the fit must be there (names that differ are
    an error, not matched by position), and further columns are dropped.
    Otherwise they are taken by position and their number must agree.
    Left out, the data of the fit.}
  \item{type}{for \code{predict}, \code{fitted} and \code{residuals}:
    \code{"affine"}: the affine least-squares coordinates, the
    fit's own, which sum to 1 but are negative for points outside the
    simplex; \code{"simplex"}: the fully constrained coordinates,
    nonnegative and summing to 1, of the point of the simplex nearest to
    each point (see \sQuote{Details}). May be abbreviated. Not available
    in anchor mode.

    For \code{plot}: \code{"simplex"}: the points and the
    simplex in a plane (see \sQuote{Details}); \code{"vertices"}: each fitted vertex drawn as a
    line over the variables, for data whose columns are a spectral or
    other ordered axis (spectra in columns: the vertices are then the pure
    spectra). With \code{"vertices"} the lines take \code{palette}, or
    \code{col} when it is given with one colour per vertex (else
    \code{hcl.colors(k, "Dark 3")}), \code{lwd}, \code{main} (by default
    \code{"Fitted vertices"}) and \code{legend_position} (\code{NULL}: no
    legend; \code{"auto"}: the corner the lines cross least); it returns, invisibly, a data frame
    of \code{at}, \code{vertex} and \code{value}. Not in anchor mode,
    whose fit keeps directions rather than vertices.}
  \item{main}{the title.}
  \item{col}{the colour of the fitted simplex.}
  \item{start_col}{the colour of the starting simplex.}
  \item{point_col, pch, cex}{colour, symbol and size of the points.}
  \item{lwd}{the width of the edges.}
  \item{legend_position}{where to put the legend: \code{"auto"} (see
    \sQuote{Details}), a position as \code{x} of \code{\link{legend}} (a
    keyword such as \code{"topright"}, or coordinates), or \code{NULL}
    for no legend.}
  \item{colour_by}{\code{"none"}: every point in \code{point_col};
    \code{"coordinate"}: every point in the colour of the vertex of its
    largest coordinate, the vertices in their own colours. May be
    abbreviated. Not available in anchor mode.}
  \item{palette}{with \code{colour_by = "coordinate"}, \code{NULL} or
    \code{k} colours, one per vertex; \code{NULL} takes
    \code{hcl.colors(k, "Dark 3")}.}
  \item{at}{with \code{type = "vertices"}, \code{NULL} or one number per
    column of \code{x}: the positions of the variables on the horizontal
    axis. \code{NULL} takes the numbers in the column names when every
    name holds one and they are strictly increasing or decreasing (as in
    \code{"900 nm"} or \code{"1200"}), and otherwise the column numbers.}
  \item{\dots}{for \code{print}, passed to the printing of the vertex
    matrix; for \code{plot}, further graphical parameters passed to
    \code{\link{plot.default}}; ignored by the others.}
}
\details{
  \code{print} shows the call, the sizes, the weighting, whether the
  vertices have settled and the vertices.

  \code{coef} returns the fitted vertices.

  \code{fitted} returns the points as the fit describes them, the
  coordinates for the fitted vertices (\code{predict(object, type =
  type)}) times the vertices. With the affine coordinates these are each
  point's least-squares projection onto the affine hull of the vertices
  (in anchor mode, the anchor plus the lengths times the directions, the
  same points); with \code{k = d + 1} and a simplex that spans the space
  they are the points themselves, to rounding. With \code{type =
  "simplex"} they are the nearest points of the simplex itself.
  \code{residuals} returns \code{x} minus them, which for the affine
  coordinates is orthogonal to the edges of the simplex. Both are \code{n} by \code{d} matrices with
  the dimnames of \code{x}.

  \code{nobs} returns the number of points of positive weight (all the
  points when the fit has no weights).

  \code{predict} computes the coordinates of the points with respect to
  the fitted vertices with the compiled fit itself, making no pass, with
  the settings of the fit (\code{singular_tolerance} in particular).
  Without \code{newdata} these are the coordinates of the data for the
  final vertices, whereas the \code{coordinates} of the fit belong to the
  vertices of its last pass before the update. In anchor mode the result
  is, as in the fit, 1 followed by the least-squares lengths along the
  fitted unit directions. The fitted vertices must be finite.

  With \code{type = "simplex"} \code{predict} gives instead the fully
  constrained coordinates, as unmixing asks for abundances: for each
  point the coordinates \eqn{\lambda \ge 0}{lambda >= 0} with
  \eqn{\sum_c \lambda_c = 1}{sum(lambda) = 1} that minimise the distance
  \eqn{\|x - \sum_c \lambda_c V_c\|}{||x - sum_c lambda[c] V[c]||} in
  the data space, that is, the coordinates of the nearest point of the
  simplex. They come from an active-set method over the \code{k}
  coordinates in the compiled code. A point whose affine coordinates are
  all nonnegative (inside the simplex, or over it when \code{k <= d})
  keeps them, bit for bit; the others are moved onto a face. When the
  vertices are affinely dependent the nearest point is still found but
  its coordinates are not unique.

  \code{plot} draws the points, the fitted simplex (solid, with every edge
  between two vertices, and the vertices labelled) and the starting
  simplex (dashed). With two columns it draws them in the plane of the
  columns; with more, in the plane of the first two principal components
  of the data (the axis labels give their share of the variance), where
  vertices off that plane appear nearer to the centre than they are. With
  one column it draws the values against the point index and the vertices
  as vertical lines. In anchor mode it draws the anchor and an arrow along
  each direction, as far as the farthest point along it. More can be added
  to the picture with the projection that \code{plot} returns: points
  \code{p} (a matrix with the columns of the data) are at
  \code{sweep(p, 2, center) \%*\% rotation}.

  The limits leave room for the vertex labels, which are placed away from
  the centre of the simplex, so that none is clipped. With
  \code{legend_position = "auto"} the legend goes to the first corner
  (top right, top left, bottom right, bottom left) where it covers no
  vertex, label or edge, preferring the one with the fewest points; when
  every corner would cover one, the plot grows upwards by a band as high
  as the legend, which lies there in as many columns as fit, clear of
  everything drawn. With one column the same holds for the vertical
  lines, which then stop below the band.

  With \code{colour_by = "coordinate"} the points are grouped by the
  vertex they are most made of: their largest coordinate with respect to
  the fitted vertices (as \code{predict} gives them; ties go to the first
  vertex). Each vertex and its points share a colour, which shows how the
  cloud divides among the vertices and which points pull on which vertex.
}
\value{
  \code{print} returns \code{x} invisibly; \code{coef} the \code{k} by
  \code{d} vertex matrix; \code{fitted} and \code{residuals} \code{n} by
  \code{d} matrices; \code{nobs} an integer; \code{predict} an \code{nrow(newdata)} by
  \code{k} matrix of coordinates, columns named \code{V1} to \code{Vk};
  \code{plot}, invisibly, a list with the \code{center} and the
  \code{rotation} (\code{d} by 2) of the projection used, and
  \code{legend}, the value of \code{\link{legend}} (its box and text
  positions) or \code{NULL} without a legend.
}
\seealso{\code{\link{sfit}}, \code{\link{summary.sfit}} for figures of
  merit of a fit.}
\examples{
set.seed(2)
vertices <- rbind(c(0, 0, 0), c(6, 1, 0), c(1, 5, 2), c(2, 2, 7))
shares <- matrix(rexp(4 * 200), ncol = 4)
shares <- shares / rowSums(shares)
x <- shares \%*\% vertices + matrix(rnorm(3 * 200, sd = 0.1), ncol = 3)
fit <- sfit(x, 4)
print(fit, digits = 3)
coef(fit)
round(predict(fit, rbind(c(1, 1, 1), c(6, 1, 0))), 3)
## Nonnegative coordinates that sum to 1: a point outside goes to the
## nearest point of the simplex.
round(predict(fit, rbind(c(1, 1, 1), c(8, 1, 0)), type = "simplex"), 3)
nobs(fit)
## k = d + 1: the simplex spans the space and describes every point exactly.
max(abs(residuals(fit)))

projection <- plot(fit)
true_xy <- sweep(vertices, 2, projection$center) \%*\% projection$rotation
points(true_xy, pch = 4, cex = 2, lwd = 2)

## Every point in the colour of the vertex it is most made of.
plot(fit, colour_by = "coordinate", cex = 0.8)

## Mixtures of three spectra at 31 wavelengths: the vertices as spectra.
nm <- seq(1000, 1600, by = 20)
pure <- rbind(exp(-((nm - 1150) / 40)^2), exp(-((nm - 1400) / 60)^2),
              0.4 + 0.3 * exp(-((nm - 1250) / 30)^2))
spectra <- (shares[, 1:3] / rowSums(shares[, 1:3])) \%*\% pure +
  rnorm(200 * length(nm), sd = 0.005)
colnames(spectra) <- paste(nm, "nm")
plot(sfit(spectra, k = 3), type = "vertices")
}
\keyword{multivariate}
