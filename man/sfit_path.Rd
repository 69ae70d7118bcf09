\name{sfit_path}
\alias{sfit_path}
\alias{print.sfit_path}
\alias{plot.sfit_path}
\alias{coef.sfit_path}
\alias{nobs.sfit_path}
\alias{summary.sfit_path}
\alias{print.summary.sfit_path}
\title{Simplex Fits for Several Numbers of Vertices: Choosing k}
\description{
  \code{\link{sfit}} with a vector \code{k} fits a simplex for every value
  and returns an object of class \code{"sfit_path"}: the fits and a table
  of figures of merit per \code{k}. \code{print} shows the table,
  \code{plot} draws the figures against \code{k}, so that the elbow where
  more vertices stop paying shows; \code{summary} adds the largest
  outside amount and the smallest vertex share of every fit.
}
\usage{
\method{print}{sfit_path}(x, digits = max(3L, getOption("digits") - 3L), ...)

\method{plot}{sfit_path}(x, criterion = c("unexplained", "outside"), main = NULL,
     col = "#0072B2", pch = 19, lwd = 2, log_distances = TRUE, ...)

\method{summary}{sfit_path}(object, ...)

\method{print}{summary.sfit_path}(x, digits = max(3L, getOption("digits") - 3L), ...)

\method{coef}{sfit_path}(object, ...)

\method{nobs}{sfit_path}(object, ...)
}
\arguments{
  \item{x, object}{an object of class \code{"sfit_path"}; for
    \code{print.summary.sfit_path}, its summary.}
  \item{digits}{the number of significant digits printed.}
  \item{criterion}{the figures to draw, one panel each, side by side:
    some of \code{"hull_distance"}, \code{"hull_median"},
    \code{"unexplained"}, \code{"outside"} and \code{"outside_share"}
    (see \sQuote{Details}).}
  \item{main}{the title of every panel; \code{NULL} names the figure.}
  \item{col, pch, lwd}{colour, symbol and line width of the curves.}
  \item{log_distances}{\code{TRUE} or \code{FALSE}: draw the distances
    from the hull (\code{hull_distance}, \code{hull_median},
    \code{unexplained}) on a log scale. They fall by orders of magnitude,
    from the spread of the data to that of the noise, and the elbow shows
    best on a log scale; values at the level of rounding (at or below
    \eqn{10^{-12}}{1e-12} of the largest, as at \code{k = d + 1}, where
    the hull holds every point) have no place on it and are left out. The
    outside figures are always drawn from 0.}
  \item{\dots}{for \code{print}, passed to the printing of the table;
    for \code{plot}, further graphical parameters passed to
    \code{\link{plot.default}} (not \code{log}, which
    \code{log_distances} sets).}
}
\details{
  The object is a list with
  \describe{
    \item{\code{fits}}{the \code{"sfit"} objects, one per \code{k}, named
      by \code{k} (\code{x$fits[["3"]]} is the fit with three vertices);
      each is the fit that \code{sfit} gives for that \code{k} alone, and
      its \code{call} makes it.}
    \item{\code{criteria}}{a data frame with one row per \code{k}: the
      columns \code{k}, \code{hull_distance}, \code{hull_median},
      \code{unexplained}, \code{outside}, \code{outside_share}, and the
      \code{converged} and \code{change} of the fit (\code{print} leaves
      out \code{change}).}
    \item{\code{k}}{the values of \code{k}, in increasing order.}
    \item{\code{call}}{the matched call.}
  }

  \subsection{Suggested k}{
    \code{print} names a suggested \code{k}, which \code{tidy()} marks
    and \code{glance()} gives (see \code{\link{quarnel-tidiers}}): the
    smallest \code{k} at which one more vertex reduces \code{unexplained}
    no more than noise alone would, within a factor of 1.25. Once the hull
    holds the mixtures, what lies off it is noise in the \eqn{d - k + 1}
    directions off the hull, and a further vertex takes one of them away:
    for isotropic Gaussian noise the median squared distance then falls by
    \eqn{r = m(d - k) / m(d - k + 1)}, with \eqn{m} the median of the
    chi-squared distribution. \code{k} is suggested when
    \eqn{1.25 \cdot \code{unexplained}(k + 1) \ge r \cdot
    \code{unexplained}(k)}{1.25 unexplained(k + 1) >= r unexplained(k)}.
    A \code{k} whose share is at the level of rounding
    (\eqn{10^{-12}}{1e-12}) is suggested at once; the step to
    \code{k = d + 1}, whose hull holds every point whatever the data, is
    not used (so data whose true \code{k} is \code{d} are suggested
    \code{d + 1} when the path goes that far); only steps between
    consecutive values of the path count, and where none qualifies the
    largest \code{k} fitted is suggested (fit further to see more).

    On mixtures with a known \code{k} (2 to 6 vertices, 4 to 50
    dimensions, 20 to 40 dB of noise, with and without far outliers) the
    suggestion is the true \code{k} in most data sets:
    \file{bench/suggested_k.R} measures it, and
    \file{bench/results/suggested_k.md} gives the shares. Noise that is far
    from isotropic (strongly correlated between variables, as in smoothed
    spectra) falls faster than the rule expects and can make it suggest
    too many vertices; look at \code{plot()} too.
  }

  \subsection{The figures}{
    All are means over the points, weighted by the point weights of the
    fit, and all use the coordinates of the points with respect to the
    fitted vertices, as \code{\link[=predict.sfit]{predict}} gives them
    (with a given \code{asymmetry} the \code{coordinates} of a fit belong
    to the vertices before its last update).
    \describe{
      \item{\code{hull_distance}}{the mean squared distance of the points
        from the affine hull of the vertices (the line, plane, \dots{}
        through them), in squared units of \code{x}. A point
        \eqn{x_i}{x[i]} with coordinates \eqn{\lambda_i}{lambda[i]} lies
        at \eqn{\|x_i - \sum_c \lambda_{i,c} V_c\|}{||x[i] - sum_c
        lambda[i, c] V[c]||} from the hull.}
      \item{\code{hull_median}}{the weighted median of the same squared
        distances: the smallest of them at or below which lies at least
        half of the total weight (for equal weights and an even number of
        points, the lower of the two middle values).}
      \item{\code{unexplained}}{\code{hull_median} divided by the
        weighted median squared distance of the points from their
        (weighted) mean: the share of the spread of the data that the hull
        leaves out, on a scale that depends neither on \code{k} nor on the
        units of \code{x}. About 1 for \code{k = 1}, 0 (to rounding) for
        \code{k = d + 1}.}
      \item{\code{outside}}{the mean outside amount: minus a point's most
        negative coordinate, 0 for a point inside the simplex. Barycentric,
        so without units: 0.1 means a tenth of the way from the face to
        beyond it, measured against the opposite vertex.}
      \item{\code{outside_share}}{the share of the points with a negative
        coordinate.}
    }
    In anchor mode the fit keeps no barycentric coordinates, so the two
    outside figures are \code{NA}; the distances from the hull are
    computed from the anchor and the directions. A fit with non-finite
    vertices has \code{NA} figures.
  }
  \subsection{Why these figures}{
    The number of vertices a mixture supports is one more than the
    dimension in which its points spread, and the distance from the hull
    measures what a hull of \code{k - 1} dimensions misses. It shrinks
    as vertices are added, each giving the hull one more dimension, much
    like the residual variance of principal components (the fits for
    different \code{k} are made independently, so this is the rule rather
    than a law): it falls steeply while each new vertex adds a direction
    in which the mixtures spread and then flattens, since the further
    vertices fit only noise. The elbow therefore marks the \code{k} to
    choose, as in a scree plot. \code{unexplained}, drawn by default, is
    built on the median rather than the mean: the mean squared distance
    is dominated by a few outliers far off every hull, which keep it high
    after the elbow and blur it, while the median follows the bulk of the
    points, as the robust scales of the fit itself do. On clean data the
    two tell the same story; the table holds both, and
    \code{hull_distance} is the figure in the units of \code{x} squared.

    The outside figures look at the other side of the fit: how well the
    simplex, within its hull, encloses the points. They are 0 for one
    vertex and tend to rise with \code{k}, slowly while the vertices sit
    on real corners of the data; a vertex fitted to noise spans a flat
    simplex across the noise, which puts more points outside, so a jump
    after the elbow, when there is one, confirms it. At a fixed \code{k} they compare
    settings (a smaller \code{asymmetry} or robust weights enclose more
    points) and show a cloud that a simplex describes poorly (points
    filling a square need four corners, and a triangle over them leaves
    more outside than over a triangle of points). They do not by
    themselves reveal a missing vertex: the fit then lies in a hull of too
    few dimensions, and the projections of the points onto it are mostly
    enclosed; it is the distance from the hull that shows what is
    missing.

    Look at the table as well as the plot: a fit that has not settled
    (\code{converged} \code{FALSE}) may give figures a little off the
    curve.
  }
}
\value{
  \code{print} returns \code{x} invisibly, \code{plot} the table of
  figures (\code{x$criteria}) invisibly.

  \code{summary} returns an object of class \code{"summary.sfit_path"}, a
  list with \code{call}, \code{k}, \code{n} and \code{d} (the numbers of
  points and dimensions), \code{nobs}, \code{anchor} and \code{table}:
  the columns of \code{criteria} and, before \code{converged},
  \code{outside_max}, the largest outside amount, and
  \code{smallest_share}, the smallest mean coordinate of a vertex (a
  vertex that few points are made of may be fitted to noise or outliers;
  \code{NA} in anchor mode). Its \code{print} shows the table in two
  blocks and names the fits that have not settled.

  \code{coef} returns the list of the fitted vertex matrices, named by
  \code{k}; \code{nobs} the number of points of positive weight, the same
  for every fit.
}
\seealso{\code{\link{sfit}}, \code{\link{summary.sfit}} for the same
  figures for one fit.}
\examples{
## Four vertices in five dimensions, with noise.
set.seed(3)
vertices <- rbind(c(8, 6, 3, 1, 0), c(1, 3, 7, 5, 1), c(0, 1, 2, 4, 8), c(2, 2, 1, 2, 2))
shares <- matrix(rgamma(4 * 300, shape = 0.7), ncol = 4)
shares <- shares / rowSums(shares)
x <- shares \%*\% vertices + matrix(rnorm(5 * 300, sd = 0.1), ncol = 5)

path <- sfit(x, 1:5, robust = "huber")
path
plot(path)                              # the elbow is at k = 4
plot(path, criterion = c("hull_distance", "hull_median"))
summary(path)
coef(path)[["4"]]
}
\keyword{multivariate}
