\name{quarnel-package}
\alias{quarnel-package}
\alias{quarnel}
\docType{package}
\title{quarnel: Robust Asymmetric Simplex Fitting and Asymmetric Local
  Polynomial Smoothing}
\description{
  Two numerical methods that weigh residuals asymmetrically, one side of
  the data with \code{asymmetry} and the other with \code{1 - asymmetry},
  damp large residuals with robust scales taken from weighted medians,
  and iterate until the fit settles.

  \describe{
    \item{Asymmetric smoothing}{\code{\link{loexp}} fits a local constant,
      linear or quadratic polynomial at every sample of an equally spaced
      series and reweights the samples with asymmetric Tukey biweights, so
      that the curve follows a chosen lower or upper level of the data:
      baselines under peaks, upper envelopes, or robust smooths. Its
      kernel sums come from a recursive filter, so that its cost does not
      depend on the bandwidth; by default its local fits are computed
      about local origins, which keeps the local quadratic accurate on
      long series and lets the kernel widen to a bandwidth of 10000.
      Missing samples are filled for the fit and given weight 0; a matrix
      smooths one series per column (or per row), optionally in parallel
      processes, with the same results, and a time series keeps its time
      base. See \code{\link{loexp-methods}} for printing, summarising and
      plotting the result.}
    \item{Simplex fitting}{\code{\link{sfit}} is a robust, asymmetric fit
      of the vertices of a simplex to a cloud of points (mixtures,
      endmembers, archetypes) by iteratively reweighted barycentric
      coordinates, from starting vertices chosen from the data by
      \code{\link{initial_simplex}} or given by the user. See
      \code{\link{sfit-methods}} for printing, plotting and coordinates of
      new points (affine, or nonnegative and summing to 1),
      \code{\link{summary.sfit}} for how well a fit describes
      its points, and \code{\link{sfit_path}} for fits of several numbers
      of vertices, to choose one.}
  }
}
\details{
  The computations are done by a small C++ library that keeps no state
  between calls and is called through \code{\link{.C}}. Its arithmetic is
  carried out in a fixed order, with every product rounded before it is
  added (no fused multiply-add), so that results are reproducible bit for
  bit on a platform; the package's tests compare the R results with
  those of the library's own C++ test suite exactly.

  \code{vignette("quarnel")} walks through baselines of real and
  synthetic spectra, envelopes, the choice of settings and unmixing.
  \code{demo("quarnel", package = "quarnel")} draws the baseline and the
  upper envelope of a synthetic spectrum, and a simplex fitted to a noisy
  mixture with outliers.
}
\seealso{\code{\link{loexp}}, \code{\link{sfit}}, \code{\link{initial_simplex}},
  \code{\link{sfit_path}}, \code{\link{summary.sfit}}}
\keyword{package}
