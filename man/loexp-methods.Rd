\name{loexp-methods}
\alias{loexp-methods}
\alias{print.loexp}
\alias{plot.loexp}
\alias{fitted.loexp}
\alias{residuals.loexp}
\title{Methods for Asymmetric Local Polynomial Smooths}
\description{
  Printing, plotting, fitted values and residuals of a smooth made by
  \code{\link{loexp}}.
}
\usage{
\method{print}{loexp}(x, digits = max(3L, getOption("digits") - 3L), ...)

\method{plot}{loexp}(x, xlab = "Sample", ylab = "y", main = "loexp smooth",
     col = "#D55E00", lwd = 2, pch = 16, cex = 0.6,
     legend_position = "topleft", column = 1, ...)

\method{fitted}{loexp}(object, ...)

\method{residuals}{loexp}(object, ...)
}
\arguments{
  \item{x, object}{an object of class \code{"loexp"}.}
  \item{digits}{the number of significant digits for the bandwidth and
    the asymmetry.}
  \item{xlab, ylab, main}{axis labels and title.}
  \item{col, lwd}{colour and width of the fitted curve.}
  \item{pch, cex}{symbol and size of the data points.}
  \item{legend_position}{where to put the legend, as \code{x} of
    \code{\link{legend}} (such as \code{"topright"}); \code{NULL} for no
    legend.}
  \item{column}{for a smooth of several series, the column to draw, by
    number or by name; it must be 1 for a single series.}
  \item{\dots}{for \code{plot}, further graphical parameters passed to
    \code{\link{plot.default}}; ignored by the other methods.}
}
\details{
  \code{print} shows the call, the number of samples, the bandwidth,
  degree and asymmetry, how many final weights are zero, how many samples
  were missing (when any were), and the result code with its meaning;
  for several series, the number of series, and which columns ended with
  which code.

  \code{plot} draws the observations against the sample index as points
  shaded by their final weight, darkest for the largest weight and light
  grey for weight 0 (the samples that the fit ignored at the end, such as
  peaks above a baseline), and the fitted curve as a line. Missing
  samples have no point; ticks along the bottom of the plot (as
  \code{\link{rug}} draws them) mark where they are. Further curves can be
  added with \code{\link{lines}}. For several series it draws one
  column, chosen by \code{column}, with the column's name in the default
  title.
}
\value{
  \code{print} and \code{plot} return \code{x} invisibly. \code{fitted}
  returns the fitted values, \code{residuals} the observations minus the
  fitted values (\code{NA} at missing samples and where a singular fit
  left no fitted value); for several series both are matrices like
  \code{y}.
}
\seealso{\code{\link{loexp}}}
\examples{
y <- sin(seq(0, 6, length.out = 300)) + ((1:300 * 37) \%\% 23) / 40
fit <- loexp(y, bandwidth = 15, asymmetry = 0.1)
fit
plot(fit)
range(residuals(fit))

## Two series in the columns of a matrix.
both <- loexp(cbind(first = y, second = rev(y)), bandwidth = 15, asymmetry = 0.1)
both
dim(fitted(both))
plot(both, column = "second")
}
\keyword{smooth}
