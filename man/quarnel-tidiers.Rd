\name{quarnel-tidiers}
\alias{quarnel-tidiers}
\alias{as.data.frame.loexp}
\alias{tidy.loexp}
\alias{augment.loexp}
\alias{glance.loexp}
\alias{tidy.sfit}
\alias{augment.sfit}
\alias{glance.sfit}
\alias{tidy.sfit_path}
\alias{augment.sfit_path}
\alias{glance.sfit_path}
\title{Tidy Data Frames from Smooths and Simplex Fits}
\description{
  The verbs of the \pkg{generics} package (those of \pkg{broom}) for the
  results of \code{\link{loexp}} and \code{\link{sfit}}: \code{tidy()} the
  fitted quantities, \code{augment()} a row per sample or point,
  \code{glance()} one row per fit; and \code{as.data.frame()} for a smooth.
  Each returns a plain data frame.
}
\usage{
\method{as.data.frame}{loexp}(x, row.names = NULL, optional = FALSE, ...)
\method{tidy}{loexp}(x, ...)
\method{augment}{loexp}(x, ...)
\method{glance}{loexp}(x, ...)

\method{tidy}{sfit}(x, form = c("long", "wide"), ...)
\method{augment}{sfit}(x, data = NULL, type = c("affine", "simplex"), ...)
\method{glance}{sfit}(x, ...)

\method{tidy}{sfit_path}(x, ...)
\method{augment}{sfit_path}(x, k = NULL, ...)
\method{glance}{sfit_path}(x, ...)
}
\arguments{
  \item{x}{a smooth from \code{\link{loexp}} (class \code{"loexp"}), a fit
    from \code{\link{sfit}} (class \code{"sfit"}), or fits for several
    numbers of vertices (class \code{"sfit_path"}).}
  \item{row.names, optional}{as in \code{\link{as.data.frame}};
    \code{row.names}, when given, replaces the row names.}
  \item{form}{\code{"long"}: one row per vertex and variable;
    \code{"wide"}: one row per vertex, one column per variable.}
  \item{data}{\code{NULL}, or a data frame with one row per point of the
    fit, whose columns are put in front of the result.}
  \item{type}{the coordinates, as in \code{\link{predict.sfit}}: the affine
    ones or, with \code{"simplex"}, those of the nearest point of the
    simplex.}
  \item{k}{the number of vertices of the fit of the path to augment; by
    default (\code{NULL}) the suggested one (see \code{\link{sfit_path}}).}
  \item{...}{passed on by \code{augment()} of a path to that of its fit;
    otherwise unused.}
}
\value{
  For a smooth:
  \describe{
    \item{\code{as.data.frame()}}{one row per sample of each series, series
      after series: \code{series} (the column or row name, or its number;
      only when the smooth holds several series), \code{index} (the sample's
      position in its series), \code{time} (for a time series only),
      \code{x} (for a fit on an axis only: the sample's position on it),
      \code{y}, \code{fitted}, \code{residual} (\code{y - fitted}),
      \code{weight} (the final weight) and \code{missing}.}
    \item{\code{augment()}}{the same rows and columns, with the fit's columns
      named \code{.fitted}, \code{.resid}, \code{.weight} and
      \code{.missing}.}
    \item{\code{tidy()}}{one row per series: \code{series}, and the columns
      of the table of \code{\link{summary.loexp}} (\code{status},
      \code{iterations}, \code{residual_scale}, \code{zero_weight},
      \code{observed}).}
    \item{\code{glance()}}{one row: \code{n_series}, \code{n_samples} (per
      series), \code{method}, \code{bandwidth}, \code{degree},
      \code{asymmetry}, \code{status} (the status every series has, or
      \code{"mixed"}), \code{converged} (the share of series that converged
      or were fitted exactly), \code{iterations} (the most that any series
      made) and \code{residual_scale} (the median of the series' residual
      scales).}
  }
  For a simplex fit:
  \describe{
    \item{\code{tidy()}}{the vertices; in long form the columns
      \code{vertex} (\code{"V1"}, ...), \code{variable} (the column name of
      \code{x}, or \code{"x1"}, ...), \code{index} (the column number, an
      axis for vertices that are spectra) and \code{value}; in wide form
      \code{vertex} and one column per variable.}
    \item{\code{augment()}}{one row per point: \code{point} (the row name or
      number), its coordinates \code{.V1}, \code{.V2}, ...,
      \code{.outside} (minus its most negative coordinate, 0 inside the
      simplex; \code{NA} in anchor mode), \code{.resid} (its distance from
      the affine hull of the vertices, or from the simplex with
      \code{type = "simplex"}) and \code{.weight}.}
    \item{\code{glance()}}{one row: \code{k}, \code{n_points}, \code{n_dims},
      \code{nobs}, \code{status}, \code{converged}, \code{passes},
      \code{change}, \code{asymmetry}, \code{robust}, and the figures of
      \code{\link{summary.sfit}} (\code{hull_distance}, \code{hull_median},
      \code{unexplained}, \code{outside}, \code{outside_share},
      \code{outside_max}).}
  }
  For a path: \code{tidy()} the table of figures per k of
  \code{\link{sfit_path}}, with a logical column \code{suggested} that marks
  the suggested k; \code{augment()} that of the fit for \code{k};
  \code{glance()} one row, \code{k_fitted} (the ks, comma-separated),
  \code{suggested_k} and the \code{glance()} of the suggested fit.
}
\seealso{\code{\link{loexp}}, \code{\link{sfit}}, \code{\link{sfit_path}}.}
\examples{
set.seed(1)
y <- sin(seq(0, 6, length.out = 300)) + rnorm(300, sd = 0.1)
smooth <- loexp(y)   # a robust smooth, bandwidth chosen from the data
head(augment(smooth))
glance(smooth)

mixtures <- matrix(rexp(600), ncol = 3)
mixtures <- mixtures / rowSums(mixtures)
x <- mixtures \%*\% rbind(c(0, 0), c(1, 0), c(0, 1)) + rnorm(400, sd = 0.01)
fit <- sfit(x, k = 3)
tidy(fit)
head(augment(fit))
glance(fit)
path <- sfit(x, k = 1:3)
tidy(path)
}
\keyword{smooth}
\keyword{multivariate}
