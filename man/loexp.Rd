\name{loexp}
\alias{loexp}
\title{Asymmetric Local Polynomial Smoothing: Baselines and Envelopes}
\description{
  Smooths an equally spaced series by a local constant, linear or
  quadratic fit at every sample, and reweights the samples iteratively
  with asymmetric Tukey biweights, so that the curve settles at a chosen
  lower or upper level of the data rather than at its middle: a baseline
  under peaks, an upper envelope, or, with \code{asymmetry = 0.5}, a
  robust smooth. The cost of an iteration grows with the length of the
  series but not with the width of the kernel.
}
\usage{
loexp(y, bandwidth, degree = 1, asymmetry = 0.5, robust_constant = 4.685,
      tolerance = 1e-6, max_iter = 50, weights = NULL,
      na.action = c("interpolate", "fail"), by = c("column", "row"), cores = 1)
}
\arguments{
  \item{y}{a numeric vector of observations at equally spaced points, in
    order; or, for several series of the same length, a numeric matrix
    or a data frame of numeric columns with one series per column (or per
    row, see \code{by} and \sQuote{Several series}). A time series
    (\code{\link{ts}}) or a multivariate one (\code{mts}) is smoothed as
    its values, and the result keeps its time base (see \sQuote{Value}).
    \code{NA} and \code{NaN} mark missing samples (see \code{na.action});
    infinite values are refused. At least one sample of every series must
    be observed.}
  \item{bandwidth}{a single number \eqn{\ge 0}{>= 0}: the width of the
    kernel in samples. From 2 on, the kernel's standard deviation is
    between 1.000 and 1.031 times the bandwidth rounded to an integer
    (see \sQuote{Details}); up to 0.5 every sample is its own fit.}
  \item{degree}{the degree of the local polynomial: 0 (local constant),
    1 (local line) or 2 (local quadratic).}
  \item{asymmetry}{a single number strictly between 0 and 1: the weight
    of the samples on or above the curve; those below it get
    \code{1 - asymmetry}. 0.5 treats both sides alike; small values
    (about 0.01 to 0.1) draw the curve to the lower part of the data, a
    baseline, and large values (about 0.9 to 0.99) to the upper part. 0
    and 1 are refused: they give one side of the curve weight 0 after the
    first fit, and each further fit then moves the curve off the samples
    that are left until a local fit is singular.}
  \item{robust_constant}{a single number \eqn{> 0}: the tuning constant
    of the biweight. A residual is given weight 0 once its size reaches
    \code{robust_constant} times the robust scale of its side. Smaller
    values cut off more (peaks, spikes); very large values give plain
    asymmetric least squares.}
  \item{tolerance}{a single number \eqn{\ge 0}{>= 0}: the iterations end
    when the relative change of the weighted residual sum of squares falls
    below it. With 0 they never end before \code{max_iter}.}
  \item{max_iter}{a single whole number \eqn{\ge 1}{>= 1}: the largest
    number of iterations, that is, of fits.}
  \item{weights}{\code{NULL} (every sample has point weight 1) or a
    numeric vector of one non-negative, finite point weight per sample,
    not all zero, the largest between \eqn{10^{-60}}{1e-60} and
    \eqn{10^{60}}{1e60}. With several series, one such vector serves
    every series, or a matrix of the dimensions of \code{y} gives each
    series its own weights. Point weights multiply the robust weights from
    the second iteration on; a sample with point weight 0 takes part only
    in the first fit. Only the ratios of the weights matter, so weights
    outside the range (whose products in the local fits would overflow or
    underflow) can be divided by their largest.}
  \item{na.action}{what to do with missing samples (\code{NA} or
    \code{NaN} in \code{y}): \code{"interpolate"} (the default) fills
    them for the fit and gives them point weight 0, \code{"fail"} stops
    with an error. May be abbreviated. See \sQuote{Missing samples}.}
  \item{by}{with a matrix or data frame \code{y}, where its series are:
    \code{"column"} (the default), one series per column, or
    \code{"row"}, one series per row, as chemometric data hold one
    spectrum per row. May be abbreviated; ignored for a single series.
    When \code{by} is not given and \code{y} has fewer rows than columns
    and fewer rows than 5 bandwidths, a warning suggests \code{by = "row"}.}
  \item{cores}{a single whole number \eqn{\ge 1}{>= 1}: with several
    series, how many processes smooth the columns at the same time
    (forked with \code{\link[parallel]{mclapply}}). The results are the
    same, bit for bit, whatever the number. Where R cannot fork (on
    Windows) the columns are smoothed one after another; with a single
    series it has no effect.}
}
\details{
  \subsection{The local fits}{
    Sample \eqn{j} (\eqn{j = 0, \dots, n - 1}) sits at the abscissa
    \eqn{x_j = 4j/n - 2}, so the abscissae run from \eqn{-2} up to
    \eqn{2 - 4/n}. At every sample, the polynomial of the given degree in
    \eqn{x} is fitted by least squares, each sample weighted by its
    current weight times the kernel centred on the sample being fitted,
    and its value there is the fitted value. The series counts as zero
    weight outside its ends, so near an end the fit uses the data on one
    side only.

    The kernel sums of all fits come at once from a third-order recursive
    filter run forward and backward over eight weighted moments of the
    series (the weights times the powers 0 to 4 of \eqn{x}, and the
    weights times \eqn{y} times the powers 0 to 2), and each fit is then
    solved in closed form. An iteration therefore costs time proportional
    to \eqn{n + 8b}{n + 8 b} for a bandwidth \eqn{b}, whatever the width of
    the kernel. The kernel is a symmetric bell, somewhat more peaked than
    a normal density. Its filter is taken from a table by
    \code{round(bandwidth)} (halves to the even integer, as
    \code{\link{round}} does): bandwidths up to 0.5 select no smoothing,
    those below 1.5 a kernel with standard deviation 1.4 samples, and from
    2 on the standard deviation lies between 1.000 and 1.031 times the
    rounded bandwidth. The table ends at 283: above 283.5 the kernel no
    longer widens, while the running time still grows with the
    bandwidth. Apart from selecting the row, the bandwidth sets how far
    the filter runs on beyond the last sample (8 samples per unit), which
    changes the fit near the right end very slightly.
  }
  \subsection{The reweighting}{
    The first iteration fits with unit weights, whatever \code{weights}
    holds; point weights enter from the second iteration on. After each
    iteration the residuals \eqn{e}, \code{y} minus the fitted values,
    are split into the negative ones and the others (zero included). For
    each side the cut-off is
    \deqn{s = \frac{c \, m}{0.6745},}{s = c * m / 0.6745,}
    where \eqn{c} is \code{robust_constant} and \eqn{m} the median of
    that side's residual sizes
    \eqn{|e|}, weighted by the point weights (samples with point weight 0
    do not count). The new weight of a sample is
    \deqn{a \left(1 - (e/s)^2\right)^2 \times \mbox{point weight}}{a (1 - (e/s)^2)^2 * point weight}
    for \eqn{|e| < s}, and 0 for \eqn{|e| \ge s}{|e| >= s}, where
    \eqn{a} is \code{asymmetry} for \eqn{e \ge 0}{e >= 0} and
    \code{1 - asymmetry} for \eqn{e < 0}, and \eqn{s} the cut-off of
    the sample's side. At a fixed point, the curve is the local
    polynomial fit with the weights it gives itself; without the biweight
    (a large \code{robust_constant}) this is asymmetric least squares: a
    local constant balances \code{asymmetry} times the kernel-weighted
    positive residuals against \code{1 - asymmetry} times the negative
    ones.
  }
  \subsection{Convergence}{
    Each iteration forms the weighted residual sum of squares
    \eqn{S = \sum w e^2}{S = sum(w * e^2)}, with the weights \eqn{w}
    that it fitted with. From the second iteration on, the iterations end
    when \eqn{2|S - S_{prev}| / |S + S_{prev}|}{2 |S - S_prev| / |S + S_prev|}
    is below \code{tolerance}. Because the biweight cuts off sharply, the
    weights can also settle into a cycle of a few patterns, most often
    with a local constant or a very low or high \code{asymmetry}; then a
    larger \code{max_iter} does not help, while a larger \code{tolerance}
    or \code{robust_constant}, another bandwidth or a higher degree
    usually does.

    When more than half of the samples on or above the curve lie exactly
    on it, their cut-off is 0 and every such sample gets weight 0. This
    happens when the curve fits the data exactly: a constant or straight
    series, or \code{bandwidth} 0 with \code{degree = 0}. The next
    iteration then has nothing to fit and ends with result code 2; the
    fitted values are those of the exact fit before it.
  }
  \subsection{Precision of the local quadratic}{
    The local fits are solved from moments about the fixed abscissae,
    not about each sample, so a narrow kernel on a long series makes the
    local quadratic ill-conditioned: the relative rounding error of the
    fitted values is roughly \eqn{10^{-16} (n/b)^6}{1e-16 * (n/b)^6} for
    a bandwidth \eqn{b}: about \eqn{10^{-8}}{1e-8} for \eqn{n/b = 30}{n/b = 30}
    but \eqn{10^{-2}}{1e-2} for 200, and beyond about 500 the fits come
    out singular (result code 2). \code{loexp} warns for
    \code{degree = 2} when \eqn{n/b}{n/b} exceeds 100. Keep the ratio
    below that, or use \code{degree = 1}, whose error grows only with the
    square of the ratio (about \eqn{10^{-6}}{1e-6} for \eqn{10^5}{1e5}).
  }
  \subsection{Missing samples}{
    With \code{na.action = "interpolate"}, every missing sample is filled
    by linear interpolation in the sample index between the nearest
    observed samples on either side: at sample \eqn{h} between observed
    samples \eqn{a < h < b} the value is
    \eqn{y_a + (y_b - y_a) (h - a)/(b - a)}{y[a] + (y[b] - y[a]) * (h - a) / (b - a)}.
    Before the first and after the last observed sample the value of that
    sample is held. The missing samples then get point weight 0, multiplied
    into \code{weights} when they are given. Since the first iteration
    fits with unit weights, the filled values do count in the first fit,
    like observations; from the second iteration on they carry no weight,
    take no part in the robust scales, and their fitted values are those
    that the neighbouring observations give. A long gap is bridged by the
    local polynomial, so in its middle the curve is an extrapolation from
    both sides.

    The result has a fitted value and a final weight (0, unless the
    first iteration was singular) at every sample, and
    records the missing samples in \code{missing}; \code{y} keeps the
    \code{NA} and \code{NaN}, so the residuals there are \code{NA}.
    A series without missing samples gives the same result, bit for bit,
    with either action.

    \code{"interpolate"} is the default because a gap in a record (a
    dropped sample, a removed spike) should not prevent a smooth of the
    rest, because the filled samples do not influence the curve after the
    first iteration, and because on a complete series it makes no
    difference. Use \code{"fail"} to make sure that every sample was
    observed. A series with no observed sample stops with
    an error under both actions, as do point weights that are 0 at every
    observed sample.
  }
  \subsection{Several series}{
    With a matrix or data frame \code{y}, every column is smoothed on
    its own, with the same settings, exactly as \code{loexp} smooths a
    vector: column \code{j} of the result is, bit for bit, what
    \code{loexp(y[, j], ...)} gives (with column \code{j} of the weights
    when they form a matrix). With \code{by = "row"} the same holds for
    the rows: the result has the shape of \code{y}, row \code{i} being
    what \code{loexp(y[i, ], ...)} gives, and messages name the rows as
    \code{y[i, ]}. The arguments are checked once for all
    columns, and a problem in one column (no observed sample, an infinite
    value, \code{NA} with \code{na.action = "fail"}) stops the call with
    a message that names the column as \code{y[, j]}. Instead of one
    warning per column, the result codes of all the columns give one
    warning that names the columns that did not converge or met a
    singular fit.

    With \code{cores} above 1 the columns are shared out among that many
    forked R processes. Each column is still smoothed by the same compiled
    code on the same values, so the result is identical to that with
    \code{cores = 1}. Forking pays off when there are many columns or
    long ones; the compiled smoother itself runs on one core. The default
    is 1 because forked processes do not mix well with some graphical
    user interfaces and multithreaded libraries, and because the number
    of cores to use is the user's choice.
  }
  \subsection{Defaults}{
    \code{degree = 1}: a local line is accurate for every length of series
    (see \sQuote{Precision of the local quadratic}) and, with the
    asymmetric weights, follows a baseline or envelope well; a local
    quadratic (\code{degree = 2}) follows curvature with less bias at the
    same bandwidth, but only for series up to about 100 bandwidths long. \code{asymmetry = 0.5}
    gives a robust smooth; baselines and envelopes need a value set for
    the purpose. \code{robust_constant = 4.685} is the usual biweight
    constant, which keeps 95 per cent efficiency for normal errors in the
    symmetric case. With \code{tolerance = 1e-6} the fits we tried
    mostly converged within 10 to 40 iterations when they converged at
    all, hence \code{max_iter = 50}.
  }
  The results are reproducible bit for bit: the arithmetic is carried out
  in a fixed order, without fused multiply-add.
}
\value{
  An object of class \code{"loexp"}, a list with
  \item{fitted}{the fitted values, one per sample.}
  \item{weights}{the final weights: with code 0, those of the last fit;
    with code 1, those computed from the last fit's residuals (with which
    a further iteration would fit); with code 2, those of the iteration
    that failed (all 1 if it was the first).}
  \item{code}{the result code, see \sQuote{Result codes}.}
  \item{converged}{\code{TRUE} when \code{code} is 0.}
  \item{missing}{a logical vector, \code{TRUE} at the samples that were
    missing (\code{NA} or \code{NaN} in \code{y}) and were filled for
    the fit; \code{which(fit$missing)} gives their indices.}
  \item{na.action}{the action used, \code{"interpolate"} or
    \code{"fail"}.}
  \item{bandwidth, degree, asymmetry, robust_constant, tolerance, max_iter}{the settings used.}
  \item{status}{the outcome in a word: \code{"converged"} (code 0),
    \code{"max_iter"} (code 1) or \code{"singular"} (code 2).}
  \item{iterations}{the number of iterations made, \code{NA} where it is
    not reported.}
  \item{by}{\code{"column"} or \code{"row"}, as given.}
  \item{y}{the observations, as a double vector, missing samples
    included as \code{NA} or \code{NaN}.}
  \item{y_name}{the expression given as \code{y}, as text (\code{"y"}
    when it is long), for the labels of the plot.}
  \item{call}{the matched call.}
  When \code{y} has names, \code{fitted}, \code{weights}, \code{missing}
  and \code{y} carry them. When \code{y} is a time series,
  \code{fitted}, \code{weights} and \code{y} (and so the residuals) are
  time series with its time base and class (\code{"mts"} for several).

  With several series, \code{fitted}, \code{weights}, \code{missing}
  and \code{y} are matrices with the dimensions and dimnames of
  \code{as.matrix(y)}, one column per series (one row with
  \code{by = "row"}), and \code{code}, \code{converged}, \code{status}
  and \code{iterations} have one element per series, named by the
  column (or row) names when there are any. Residuals are computed on demand by
  \code{\link[=residuals.loexp]{residuals}}.
}
\section{Result codes}{
  \describe{
    \item{0}{converged: the relative change of the weighted residual sum
      of squares fell below \code{tolerance}.}
    \item{1}{not converged: \code{max_iter} iterations were made, with a
      warning. The result is that of the last iteration; raise
      \code{max_iter} or \code{tolerance} (but see \sQuote{Convergence}).}
    \item{2}{a local fit was singular, with a warning: around some
      sample too few samples had a non-zero weight to fit a polynomial of
      the degree (the determinant of the local moment matrix was not
      positive). The bandwidth is too small for the degree (with
      bandwidths up to 0.5 every sample is fitted alone, so only degree 0
      works), or too many samples near it have zero weight. The fitted
      values before the failing sample are those of the failing
      iteration; from it on they are those of the iteration before, or
      \code{NA} if it was the first.}
  }
  With several series each column has its code, and one warning names
  the columns with code 1 and those with code 2.

  The compiled code has three more codes, which the argument checks rule
  out: 3 (degree not 0, 1 or 2) and 4 (arguments outside the design)
  stop with an internal error; 5 (no working storage could be obtained)
  stops with an error. The working storage takes
  \eqn{8G + 3n}{8 G + 3 n} doubles, with
  \eqn{G = n + 3 + 8b}{G = n + 3 + 8 b} (truncated) for a bandwidth \eqn{b},
  and must stay within \code{.Machine$integer.max}; a larger bandwidth is
  refused.
}
\seealso{
  \code{\link{plot.loexp}} and the other methods;
  \code{\link{lowess}} and \code{\link{loess}} for symmetric local
  regression. \code{demo("quarnel", package = "quarnel")} draws a
  baseline and an upper envelope of a synthetic spectrum.
}
\examples{
## Three peaks on a curved baseline, with noise.
set.seed(1)
n <- 1000
j <- seq_len(n)
baseline <- 2 + sin(j / 200) + (j / n)^2
peaks <- 5 * exp(-0.5 * ((j - 300) / 8)^2) + 3 * exp(-0.5 * ((j - 650) / 12)^2) +
  4 / (1 + ((j - 820) / 5)^2)
y <- baseline + peaks + rnorm(n, sd = 0.1)

## The baseline: low asymmetry, a kernel wider than the peaks.
lower <- loexp(y, bandwidth = 40, asymmetry = 0.1)
lower
## The upper envelope: high asymmetry, a narrower kernel.
upper <- loexp(y, bandwidth = 10, asymmetry = 0.9)

plot(lower, main = "Baseline and upper envelope")
lines(fitted(upper), col = "#0072B2", lwd = 2)
lines(baseline, lty = 2)

## The peaks with the baseline removed.
corrected <- residuals(lower)
summary(corrected)

## A stretch of the record lost: the gap is filled for the fit and
## given weight 0, and the baseline runs on through it.
gappy <- replace(y, 400:460, NA)
bridged <- loexp(gappy, bandwidth = 40, asymmetry = 0.1)
sum(bridged$missing)
plot(bridged, main = "Baseline through a gap")

## A time series keeps its time base, and the plot is drawn against time.
trend <- loexp(AirPassengers, bandwidth = 6)
tsp(fitted(trend))
plot(trend)
summary(trend)

## Several series at once: the spectrum with three levels of noise, one
## per column. Each column is smoothed as on its own.
spectra <- cbind(low = y, medium = y + rnorm(n, sd = 0.1), high = y + rnorm(n, sd = 0.3))
baselines <- loexp(spectra, bandwidth = 40, asymmetry = 0.1)
baselines$code
identical(baselines$fitted[, "low"], fitted(lower))
plot(baselines, column = "high")
## The same with two processes (where R can fork), with the same bits.
identical(loexp(spectra, bandwidth = 40, asymmetry = 0.1, cores = 2)$fitted,
          baselines$fitted)
## Spectra stored one per row, as chemometric data hold them.
by_row <- loexp(t(spectra), bandwidth = 40, asymmetry = 0.1, by = "row")
identical(by_row$fitted, t(baselines$fitted))
summary(by_row)
}
\keyword{smooth}
\keyword{robust}
