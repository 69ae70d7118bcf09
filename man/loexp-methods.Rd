\name{loexp-methods}
\alias{loexp-methods}
\alias{print.loexp}
\alias{summary.loexp}
\alias{print.summary.loexp}
\alias{nobs.loexp}
\alias{coef.loexp}
\alias{plot.loexp}
\alias{fitted.loexp}
\alias{residuals.loexp}
\alias{predict.loexp}
\alias{lines.loexp}
\alias{points.loexp}
\title{Methods for Asymmetric Local Polynomial Smooths}
\description{
  Printing, summaries, plotting, fitted values, residuals, the number
  of observations and the curve at new positions of a smooth made by
  \code{\link{loexp}}.
}
\usage{
\method{print}{loexp}(x, digits = max(3L, getOption("digits") - 3L), ...)

\method{summary}{loexp}(object, ...)

\method{print}{summary.loexp}(x, digits = max(3L, getOption("digits") - 3L),
      max_series = 20L, ...)

\method{plot}{loexp}(x, xlab = NULL, ylab = NULL, main = "loexp smooth",
     col = "#D55E00", lwd = 2, pch = 16, cex = 0.6,
     legend_position = "topleft", column = 1, ...)

\method{fitted}{loexp}(object, ...)

\method{residuals}{loexp}(object, ...)

\method{nobs}{loexp}(object, ...)

\method{coef}{loexp}(object, ...)

\method{predict}{loexp}(object, newdata, ...)

\method{lines}{loexp}(x, column = 1, col = "#D55E00", lwd = 2, ...)

\method{points}{loexp}(x, column = 1, col = par("col"), pch = 16, cex = 0.6, ...)
}
\arguments{
  \item{x, object}{an object of class \code{"loexp"}; for
    \code{print.summary.loexp}, of class \code{"summary.loexp"}.}
  \item{digits}{the number of significant digits for the bandwidth, the
    asymmetry and the residual scales.}
  \item{max_series}{the largest number of series whose row of the
    summary table is printed; the others are counted.}
  \item{newdata}{positions on the fit's axis at which to compute the
    curve: a numeric vector (\code{Date} and \code{POSIXct} count as for
    \code{x}), or a data frame with a column named after the axis (the
    variable of the formula, the expression given as \code{x},
    \code{"Index"} for a zoo series). Missing: the fitted values.}
  \item{xlab, ylab, main}{axis labels and title. By default the x axis
    is labelled after the axis of a fit on one (the expression given as
    \code{x}, the variable of the formula, \code{"Index"} for a zoo
    series), \code{"Time"} for a time series and \code{"Sample"}
    otherwise, and the y axis with the name of the series: the expression
    given as \code{y}, or the column (or row) name.}
  \item{col, lwd}{colour and width of the fitted curve; for
    \code{points}, \code{col} is the colour of the points.}
  \item{pch, cex}{symbol and size of the data points.}
  \item{legend_position}{where to put the legend, as \code{x} of
    \code{\link{legend}} (such as \code{"topright"}); \code{NULL} for no
    legend.}
  \item{column}{for a smooth of several series, the series to draw, by
    number or by name: a column, or a row for a smooth made with
    \code{by = "row"}. It must be 1 for a single series.}
  \item{\dots}{for \code{plot}, \code{lines} and \code{points},
    further graphical parameters passed to \code{\link{plot.default}},
    \code{\link{lines}} and \code{\link{points}}; ignored by the other
    methods.}
}
\details{
  \code{print} shows the call, the number of samples, the bandwidth,
  degree and asymmetry, how many final weights are zero, how many samples
  were missing (when any were), and the result: what the status means,
  the status, the result code and the number of iterations;
  for several series, the number of series, and which columns (or rows)
  ended with which status, at most ten named per status, so that it stays
  short for many series.

  \code{summary} gives, for every series, its status (see
  \code{\link{loexp}}, \sQuote{Value}), the number of iterations made
  (\code{NA}, printed as \code{-}, with the classic computation), the
  residual scale and the share of weight 0: the residual scale is
  \eqn{\sqrt{\sum w e^2 / \sum w}}{sqrt(sum(w * e^2) / sum(w))} over the
  observed samples with a positive final weight \eqn{w}, \eqn{e} being
  the residual (\code{NA} when no sample has one), the level of the noise
  about the curve among the samples that it follows; the share of weight 0
  is that of the observed samples whose final weight is 0, such as the
  peaks above a baseline.

  \code{nobs} gives the number of observed (not missing) samples: one
  number for a single series, one per series, named like them, for
  several.

  \code{coef} stops with an error: a smooth has no coefficients to
  report, since a local polynomial is fitted afresh at every sample and
  only its value there is kept; \code{fitted} gives the curve.

  \code{plot} draws the observations against the fit's axis (\code{x}
  when the fit has one, time for a time series, else the sample index) as
  points
  shaded by their final weight, darkest for the largest weight and light
  grey for weight 0 (the samples that the fit ignored at the end, such as
  peaks above a baseline), and the fitted curve as a line. Missing
  samples have no point; ticks along the bottom of the plot (as
  \code{\link{rug}} draws them) mark where they are. Further curves can be
  added with \code{\link{lines}}. For several series it draws one
  column, chosen by \code{column}, with the column's name in the default
  title. \code{lines} adds the fitted curve of a series to a plot and
  \code{points} its observations, both on the fit's axis.

  \code{predict} computes the curve at new positions inside the range of
  the axis from the local fits, not by interpolating the fitted values:
  for each series one compiled fit on the axis with the new positions
  merged in at weight 0 (so that they take no part in any fit), the
  fit's final weights as point weights and its bandwidth, once. At a
  position of the axis it gives the fitted value (to rounding). Outside
  the range, and at \code{NA}, the result is \code{NA}. A fit without
  \code{x} has the sample index as its axis (time for a time series,
  with the bandwidth in samples times the sampling interval). The classic
  computation's fits are refused: their local fits are not those of the
  compiled fit.
}
\value{
  \code{print}, \code{plot}, \code{lines} and \code{points} return
  \code{x} invisibly. \code{predict} returns one value per new position,
  a matrix with one column per series for several (one row per series
  with \code{by = "row"}). \code{fitted}
  returns the fitted values, \code{residuals} the observations minus the
  fitted values (\code{NA} at missing samples and where a singular fit
  left no fitted value); for several series both are matrices like
  \code{y}, and for a time series they are time series with its time
  base.

  \code{summary} returns an object of class \code{"summary.loexp"}, a
  list whose component \code{series} is a data frame with one row per
  series and the columns \code{status}, \code{iterations},
  \code{residual_scale}, \code{zero_weight} (a share between 0 and 1)
  and \code{observed} (the number of observed samples), beside the
  settings; \code{print} shows it and returns it invisibly.
}
\seealso{\code{\link{loexp}}}
\examples{
y <- sin(seq(0, 6, length.out = 300)) + ((1:300 * 37) \%\% 23) / 40
fit <- loexp(y, asymmetry = 0.05)
fit
plot(fit)
range(residuals(fit))

## Two series in the columns of a matrix.
both <- loexp(cbind(first = y, second = rev(y)), asymmetry = 0.05)
both
dim(fitted(both))
plot(both, column = "second")
summary(both)
nobs(both)

## On an axis whose spacing grows 3x: the curve at any position inside
## it, and added to a plot.
x <- (1:300) + (1:300)^2 / 300
on_x <- loexp(y, asymmetry = 0.05, x = x)
at <- c(2.5, 17.125, 100, 250.75, 599.9)
predict(on_x, at)
predict(on_x, data.frame(x = at))
plot(x, y, col = "grey")
lines(on_x)
points(at, predict(on_x, at), pch = 4, cex = 1.5)
}
\keyword{smooth}
