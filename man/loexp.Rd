\name{loexp}
\alias{loexp}
\alias{loexp.default}
\alias{loexp.formula}
\alias{loexp.zoo}
\title{Asymmetric Local Polynomial Smoothing: Baselines and Envelopes}
\description{
  Smooths a series, equally spaced or at the positions of an axis
  \code{x} (wavelengths, m/z, times), by a local constant, linear or
  quadratic fit at every sample, and reweights the samples iteratively
  with asymmetric Tukey biweights, so that the curve settles at a chosen
  lower or upper level of the data rather than at its middle: a baseline
  under peaks, an upper envelope, or, with \code{asymmetry = 0.5}, a
  robust smooth. The cost of an iteration grows with the length of the
  series but not with the width of the kernel.
}
\usage{
loexp(y, ...)

\method{loexp}{default}(y, bandwidth = NULL, degree = 2, asymmetry = 0.5,
      robust_constant = NULL, tolerance = NULL, max_iter = NULL, weights = NULL,
      na.action = c("interpolate", "fail"), by = c("column", "row"),
      method = c("baseline", "stable", "classic"), cores = 1,
      progress = getOption("quarnel.progress"),
      threads = default_threads(cores, progress), x = NULL, ...)

\method{loexp}{formula}(y, data = NULL, ...)

\method{loexp}{zoo}(y, ...)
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
    be observed. A data frame with a matrix column (as \pkg{pls} keeps
    spectra: \code{gasoline$NIR} beside \code{octane}) is refused with the
    column's name, even when it is the only column: give the matrix
    itself, \code{loexp(gasoline$NIR, ...)}, so that no other column is
    taken for a sample. For the formula method, a formula
    \code{series ~ axis} (see \sQuote{On an axis}); for the zoo method, a
    \pkg{zoo} or \pkg{xts} series.}
  \item{x}{\code{NULL} (the default): the samples are equally spaced, and
    the bandwidth is in samples. Otherwise the positions of the samples,
    shared by every series: a numeric vector (a \code{Date} or
    \code{POSIXct} vector counts as days or seconds) with one finite
    value per sample of each series (per row of a matrix \code{y}, per
    column with \code{by = "row"}), strictly increasing. The local
    polynomials are then in \code{x} and \code{bandwidth}, given or
    chosen, is in units of \code{x}. See \sQuote{On an axis}.}
  \item{data}{for the formula method, a data frame (or list) in which the
    variables of the formula are looked up before its environment.}
  \item{\dots}{for the formula and zoo methods, the arguments of the
    default method (\code{x} excepted); the default method refuses any
    argument it does not know.}
  \item{bandwidth}{\code{NULL} (the default, \code{method = "baseline"}
    only): chosen from the data, one per series (see \sQuote{The
    baseline computation}); or a single number \eqn{\ge 0}{>= 0}
    (\eqn{> 0} with \code{"baseline"}): the width of the
    kernel in samples, or in units of \code{x} when it is given. From 2 on, the kernel's standard deviation is
    between 1.000 and 1.031 times the bandwidth rounded to an integer
    (see \sQuote{Details}); up to 0.5 every sample is its own fit. At
    most \eqn{10^7}{1e7} with \code{"baseline"} and \code{"stable"},
    wider than the series if need be; with \code{"classic"} the
    kernel stops widening at 283.5, with a warning.}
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
    below it. With 0 they never end before \code{max_iter}, and a short
    warning says so instead of advice on converging.}
  \item{max_iter}{a single whole number \eqn{\ge 1}{>= 1}: the largest
    number of iterations, that is, of fits (at each bandwidth the
    baseline computation tries). \code{NULL}: 100 for \code{method =
    "baseline"}, 50 for the others.}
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
    spectrum per row. May be abbreviated. A vector is one series:
    \code{"row"} is refused for it.
    When \code{by} is not given and \code{y} has fewer rows than columns
    and fewer rows than 5 bandwidths, a warning suggests \code{by = "row"}.}
  \item{method}{the computation: \code{"baseline"} (the default), whose
    weights never reject the side the curve follows and which chooses
    the bandwidth when none is given (see \sQuote{The baseline
    computation}); \code{"stable"}, the asymmetric biweight smoother
    described here; or \code{"classic"}, the library's \code{loexp} bit
    for bit. May be abbreviated. See \sQuote{The two computations}.
    \code{robust_constant} and \code{tolerance} left \code{NULL} take
    the computation's defaults: 2.2 for a lower curve (3 for \code{asymmetry >= 0.5}) and
    0.01 (noise s.d.) for \code{"baseline"}, 4.685 and \eqn{10^{-6}}{1e-6} for the others.}
  \item{cores}{a single whole number \eqn{\ge 1}{>= 1}: with several
    series, how many processes smooth the columns at the same time
    (forked with \code{\link[parallel]{mclapply}}). The results are the
    same, bit for bit, whatever the number. Where R cannot fork (on
    Windows) the columns are smoothed one after another; with a single
    series it has no effect. Left at 1, a \pkg{future} plan that the user
    has set spreads the columns over its workers instead; see
    \sQuote{Beyond one process}. With \code{method = "baseline"}, which
    runs in this process, it is the number of threads when \code{threads}
    is not given.}
  \item{progress}{\code{TRUE} or \code{FALSE}: whether to show a progress
    bar once the work has taken two seconds, of the series for several
    series, of the iterations for one. The default \code{NULL} (unless
    the option \code{quarnel.progress} is set) shows it in interactive
    sessions only, and never while \pkg{knitr} renders a document; so
    scripts run by \command{Rscript}, tests and \command{R CMD check}
    show none.}
  \item{threads}{a single whole number \eqn{\ge 1}{>= 1}: with several
    series and \code{method = "baseline"} or \code{"stable"}, how many threads of the compiled
    smoother share the columns, in this R process and on every platform,
    Windows included. The results are the same, bit for bit, whatever the
    number; with more than 1, \code{cores} and a \pkg{future} plan play
    no part. The default, \code{default_threads(cores, progress)}, is the option
    \code{quarnel.threads} when it is set (\code{options(quarnel.threads =
    4)}, say, pins 4 threads), otherwise the cores that R may use here: see
    \code{\link{default_threads}}. With \code{cores > 1} or a \pkg{future}
    plan set it is 1, since the work is then shared out among processes,
    and with \code{progress = TRUE}, since the threads draw no bar of the
    series.}
}
\details{
  \subsection{On an axis}{
    With \code{x} given, the samples sit at the positions \code{x} and
    the local polynomials are polynomials in \code{x}: the kernel has
    the bandwidth as its standard deviation in units of \code{x}
    wherever the spacing changes, and a bandwidth chosen from the data
    (\code{bandwidth = NULL}) is in those units too. Missing samples get
    point weight 0, as without \code{x}. On an evenly spaced \code{x}
    (every step equal to the first within \eqn{10^{-12}}{1e-12} of it) the
    result is that of the bandwidth divided by the spacing in samples.
    Only the default computation, \code{method = "baseline"}, smooths on
    an uneven axis; \code{"stable"} and \code{"classic"} work on samples
    and take an even \code{x} only (the bandwidth over the spacing), and
    refuse an uneven one. The fit keeps \code{x}; \code{print} and
    \code{summary} say that the bandwidth is in its units, \code{plot}
    draws on it, and \code{\link[=predict.loexp]{predict}} gives the
    curve at new positions from the local fits.

    \code{loexp(intensity ~ mass, data)} is the same computation as
    \code{loexp(data$intensity, x = data$mass)}, bit for bit, with the
    axis labelled after the variable. The left side may be a matrix
    (\code{cbind(a, b) ~ mass}: one series per column), or \code{.} for
    every other column of \code{data}. The columns of \code{data} that
    the formula takes must be numeric; one that is not is refused with
    its name.

    A \pkg{zoo} series (\pkg{xts} series are zoo series) is smoothed on
    its index: a numeric index as it is, a \code{Date} index in days, a
    \code{POSIXct} index in seconds, so that the bandwidth is in those
    units (\code{bandwidth = 30} on a daily \code{Date} index is 30 days,
    on a \code{POSIXct} index 30 seconds). An irregular series is thereby
    smoothed on its times, not on its sample index. A time series
    (\code{\link{ts}}) keeps its meaning: its samples are equally spaced
    by definition, the bandwidth is in samples (not in units of time),
    and the result keeps its time base.
  }
  \subsection{The two computations}{
    Both compute the same smoother, with the same iterations, weights,
    medians, cut-offs, convergence test and result codes; they differ in
    how the local fits are solved and in the widest kernel.
    \code{"stable"} takes the moments of every local fit about a nearby
    origin, so that the local quadratic keeps its precision at any length
    of series (about \eqn{10^{-13}}{1e-13} relative on an exact quadratic
    with kernels up to a few thousand samples, a few
    \eqn{10^{-12}}{1e-12} with wider ones), designs kernels wider than the table up to a
    bandwidth of \eqn{10^7}{1e7} (above 10000 with working storage that
    grows with the series alone), and
    records how its iterations ended (see \sQuote{Convergence}). With
    \code{degree = 0} and a bandwidth up to 283.5 it gives the classic
    results bit for bit. \code{"classic"} is the library's \code{loexp}
    and \code{call_loexp}, bit for bit: its moments are taken about fixed
    abscissae in \eqn{[-2, 2)}, so its local quadratic loses precision as
    about \eqn{10^{-16} (n/b)^6}{1e-16 * (n/b)^6} for a bandwidth
    \eqn{b} (\eqn{10^{-4}}{1e-4} at \eqn{n/b = 100}{n/b = 100}, singular
    fits beyond about 500), with a warning past 100; its kernel stops
    widening at a bandwidth of 283.5, with a warning; and it keeps no
    record of its iterations. Pick \code{"classic"} only to reproduce
    results of the library's \code{loexp} bit for bit.
  }
  \subsection{The local fits}{
    At every sample, the polynomial of the given degree in the position
    of the samples is fitted by least squares, each sample weighted by its
    current weight times the kernel centred on the sample being fitted,
    and its value there is the fitted value. The series counts as zero
    weight outside its ends, so near an end the fit uses the data on one
    side only.

    The kernel sums of all fits come at once from a third-order recursive
    filter run forward and backward over eight weighted moments of the
    series (the weights times the powers 0 to 4 of the abscissa, and the
    weights times \eqn{y} times the powers 0 to 2), and each fit is then
    solved in closed form. The classic computation places sample \eqn{j}
    (\eqn{j = 0, \dots, n - 1}) at \eqn{x_j = 4j/n - 2}; the stable one
    counts in samples from the origin of a block of about two kernel
    widths, carries the filter's state exactly from one origin to the
    next, and moves each fit's moments to the sample itself. An iteration therefore costs time proportional
    to \eqn{n + 8b}{n + 8 b} for a bandwidth \eqn{b}, whatever the width of
    the kernel. The kernel is a symmetric bell, somewhat more peaked than
    a normal density. Its filter is taken from a table by
    \code{round(bandwidth)} (halves to the even integer, as
    \code{\link{round}} does): bandwidths up to 0.5 select no smoothing,
    those below 1.5 a kernel with standard deviation 1.4 samples, and from
    2 on the standard deviation lies between 1.000 and 1.031 times the
    rounded bandwidth. The table ends at 283: above 283.5 the stable
    computation designs the filter by the same recipe at run time, so the
    kernel keeps widening, while in the classic one it no longer widens
    and only the running time grows with the bandwidth. Apart from selecting the row, the bandwidth sets how far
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
    weights need not settle: samples near a cut-off can move in and out
    of the fit from one iteration to the next, so that the same few
    patterns of weights come back in turn (a cycle), or the weights go on
    changing for many iterations without a pattern.

    The stable computation records the relative changes of \eqn{S} over
    its last 8 iterations, and every series gets a \code{status} from
    them and from its fit:
    \describe{
      \item{\code{"converged"}}{the test was met (code 0).}
      \item{\code{"exact"}}{the curve passes through every sample that
        keeps a weight, to rounding (the weighted root mean square
        residual, or every residual, within \eqn{10^{-10}}{1e-10} of the
        largest value): a constant series, a line with \code{degree}
        \eqn{\ge 1}{>= 1}, bandwidth 0 with \code{degree = 0}. Nothing is
        left to converge: \eqn{S} is rounding, whose changes never meet
        the tolerance, or every cut-off is 0 and the next fit is singular
        (codes 1 and 2). No warning.}
      \item{\code{"moving"}}{\code{max_iter} was reached while \eqn{S}
        moved the same way in every recorded iteration, or by changes that
        only shrank: a larger \code{max_iter} may let it converge.}
      \item{\code{"cycle"}}{the changes repeat with a period of 2 to 7
        iterations (each within \eqn{10^{-6}}{1e-6} of the largest of
        the one a period before): the weights cycle, and more iterations
        will not help. The result is the last iteration's, one state of
        the cycle; a \code{tolerance} above the smallest change of the
        cycle would have stopped there as converged.}
      \item{\code{"unsettled"}}{\code{max_iter} was reached with changes
        that rise and fall in no pattern that repeats within the record.
        Such weights may cycle with a longer period or wander; more
        iterations settle them only at times.}
      \item{\code{"max_iter"}}{\code{max_iter} was reached with too few
        iterations recorded to tell more (fewer than 5), or by the classic
        computation, which keeps no record.}
      \item{\code{"singular"}}{a local fit was singular (code 2).}
    }
    Each status but \code{"converged"} and \code{"exact"} comes with a
    warning that says what it means. Cycles are most frequent with a
    local constant and with a very low or high \code{asymmetry}; another
    bandwidth or a larger \code{robust_constant} changes which samples
    sit near the cut-offs.

    When more than half of the samples on or above the curve lie exactly
    on it, their cut-off is 0 and every such sample gets weight 0; the
    next iteration then has nothing to fit and ends with result code 2,
    with the fitted values of the exact fit before it.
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
    warning per column, one warning names, for each status that calls
    for one (see \sQuote{Convergence}), all the columns with that
    status.

    With \code{cores} above 1 the columns are shared out among that many
    forked R processes. Each column is still smoothed by the same compiled
    code on the same values, so the result is identical to that with
    \code{cores = 1}. Forking pays off when there are many columns or
    long ones; the compiled smoother itself runs on one core. The default
    is 1 because forked processes do not mix well with some graphical
    user interfaces and multithreaded libraries, and because the number
    of cores to use is the user's choice.

    With \code{threads} above 1 (and the stable computation) the columns
    are instead shared out among that many threads of the compiled
    smoother within this R process, each with its own working storage,
    and again the result is identical to a serial run. Threads start
    faster than processes, need no copy of the R session and work on
    Windows too; an interrupt (Ctrl-C) stops all of them within a few
    thousand samples. \code{cores} and a \pkg{future} plan then play no
    part, and no progress bar is shown.
  }
  \subsection{Beyond one process}{
    When the user has set a \pkg{future} plan other than sequential
    (\code{future::plan(multisession)}, \code{plan(cluster, workers =
    c("host1", "host2"))}, a batch scheduler through
    \pkg{future.batchtools}) and \code{cores} is 1, the columns of a
    matrix go to the plan's workers through \pkg{future.apply}, in
    consecutive chunks: about four chunks per worker, and at least 8
    columns per chunk, so that many short series do not pay the cost of
    one future each. Each worker receives its chunk of the series (and
    of the weights, when they are a matrix) and the settings, loads
    \pkg{quarnel} (which must be installed where it runs), and smooths the
    chunk with the same compiled code on the same values: the result is
    identical to a serial one, bit for bit. A single series is smoothed in
    this process. With a progress bar shown, the chunks go in rounds of
    one per worker and the bar moves after each round; forked processes
    (\code{cores} above 1) show no bar.
  }
  \subsection{Interrupts}{
    The stable computation stops within about a second of an interrupt
    (Ctrl-C, Esc in the R GUI): it looks for one before every iteration
    and every few thousand samples within one, frees its working storage
    and returns; \code{loexp()} then signals R's \code{interrupt}
    condition, which \code{tryCatch(..., interrupt = )} catches, and the
    session goes on. Several series stop at the series that was running;
    with \code{cores} above 1 the forked processes are ended. Under a
    \pkg{future} plan the wait for the workers stops, and the workers
    finish the chunk they hold. The classic computation looks for no
    interrupt: R sees one between series, not within a series.
  }
  \subsection{Defaults}{
    \code{method = "baseline"}: a baseline, \code{loexp(y, asymmetry =
    0.05)}, or the upper envelope of a continuum, \code{loexp(y,
    asymmetry = 0.95)}, needs no other setting; its
    \code{robust_constant = 2.2} (3 for an upper curve) and \code{tolerance = 0.01} noise standard
    deviations are described in \sQuote{The baseline computation}; its
    \code{max_iter = 100} lets the slow fits of spectra with dense
    clusters of tall peaks settle (MALDI-TOF spectra took up to 75). Over
    sparse peaks its upper curve lies on the tops of the data, the peaks
    and the noise between them, with a narrow kernel; over dense tops (a
    carrier's, a seasonal cycle's) it bridges from top to top. The
    settings below are those of the
    stable and classic computations. \code{method = "stable"} among
    these: it computes the same smoother as the
    classic computation, accurately at every length and bandwidth, and
    says how its iterations ended. \code{degree = 2}: with the stable
    computation the local quadratic holds at any length of series, and it
    follows the curvature of a baseline or envelope with less bias than a
    local line at the same bandwidth, so a wider kernel can pass under
    the peaks (the classic computation's default was 1, since its
    quadratic fails on long series). \code{asymmetry = 0.5}
    gives a robust smooth; baselines and envelopes need a value set for
    the purpose. \code{robust_constant = 4.685} is the usual biweight
    constant, which keeps 95 per cent efficiency for normal errors in the
    symmetric case. With \code{tolerance = 1e-6} the fits we tried
    mostly converged within 10 to 40 iterations when they converged at
    all, hence \code{max_iter = 50}; local quadratics on spectra took up
    to about 120.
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
  \item{bandwidth, degree, asymmetry, robust_constant, tolerance, max_iter}{the settings used;
    with \code{method = "baseline"}, \code{bandwidth} holds one value per
    series (the one chosen, or the one given), in units of \code{x} when
    it is given.}
  \item{bandwidth_chosen}{(\code{"baseline"} only) whether the bandwidths
    were chosen from the data.}
  \item{noise}{(\code{"baseline"} only) the noise standard deviation of
    each series, the scale of its weights and of \code{tolerance}.}
  \item{peak_width, fits}{(\code{"baseline"} only) the peak width that
    the scan started from (\code{NULL} with a given bandwidth) and the
    fits made per series, the scan's included.}
  \item{status}{the outcome in a word: \code{"converged"},
    \code{"exact"}, \code{"moving"}, \code{"cycle"},
    \code{"unsettled"}, \code{"max_iter"} or \code{"singular"} (see
    \sQuote{Convergence}).}
  \item{iterations}{the number of iterations completed (every local fit
    solved; one that met a singular fit does not count); \code{NA} with
    the classic computation, which does not report it.}
  \item{changes}{the signed relative changes
    \eqn{2(S - S_{prev}) / |S + S_{prev}|}{2 (S - S_prev) / |S + S_prev|}
    of the last 8 completed iterations, the last first, \code{NaN} where
    there was none (a first iteration, or before it); a matrix with one
    column per series for several. \code{NULL} with the classic
    computation.}
  \item{method}{the computation used.}
  \item{by}{\code{"column"} or \code{"row"}, as given.}
  \item{y}{the observations, as a double vector, missing samples
    included as \code{NA} or \code{NaN}.}
  \item{y_name}{the expression given as \code{y}, as text (\code{"y"}
    when it is long), for the labels of the plot.}
  \item{x, x_name}{with an axis only: the positions of the samples, as a
    double vector, and the axis' name for the plot (the expression given
    as \code{x}, the formula's variable, or \code{"Index"} for a zoo
    series).}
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
\section{The baseline computation}{
  With \code{method = "baseline"} only the side of \code{asymmetry}
  counts: below 0.5 a lower curve (a baseline), above 0.5 an upper one
  (an envelope along the tops of the data), exactly 0.5 the middle. The
  noise standard deviation \eqn{s} of each series is estimated once, from
  the median absolute deviation of its second differences divided by
  \eqn{\sqrt 6}{sqrt(6)}. Each fit is the stable computation's weighted
  local polynomial; the first uses the point weights, every later one
  weight 1 for the samples on the side the curve follows (under a lower
  curve, over an upper one) and the biweight \eqn{(1 - u^2)^2}{(1 - u^2)^2},
  \eqn{u = r / (c s)}, for the others, \eqn{c} being
  \code{robust_constant}. The weight rule is the same in every
  iteration, so the fits settle: they end when a fit moves the curve by
  at most \code{tolerance} noise standard deviations anywhere. The
  default \eqn{c = 2.2} for a lower curve was chosen on the
  baseline benchmark (synthetic spectra with a known baseline, on even
  and uneven axes): it followed the baseline closer than 3 both at the
  best bandwidth and at the chosen one, since the flanks of peaks, a few
  noise s.d. above the baseline, then weigh less. An upper curve keeps
  \eqn{c = 3}: over sparse narrow peaks it follows the tops at a
  bandwidth of a few samples, where at 2.2 the samples around each top
  cross the cut back and forth and the fits do not settle. The middle
  curve (\code{asymmetry = 0.5}) weighs both sides by the biweight and
  keeps \eqn{c = 3} too, which leaves the noise's own tails their weight.

  Without a bandwidth, one is chosen for each series: a peak width is
  estimated from the data (scale-space blobs), and from 3.5 peak widths
  the bandwidth widens by steps of 1.34, up to 16 peak widths, each step
  starting from the weights of the one before, until the share of
  samples given a weight below one half jumps by more than 0.05 in one
  step: the curve has become too stiff for the baseline and detaches from
  it. The last bandwidth before that jump is kept, with its fit. A start
  that already gives more than half the samples a weight below one half
  may itself have detached (broad peaks on a baseline that bends within a
  few of their widths), and widening would keep it detached; it is first
  tested by narrowing, by steps of 1.34 down to 8 samples, each fitted
  from the given weights: where the share falls by more than 0.08 in one step
  (the narrower curve takes the crests back as a block), the narrowest
  bandwidth just below such a fall is kept, with no widening. Where
  the features lie on the side the curve follows (sparse peaks under an
  upper curve, sparse dips over a lower one: their blobs outweigh the
  other side's and lie on average more than 20 of their widths apart),
  the bandwidth is a quarter of their width (at least 2), with no scan,
  and \code{peak_width} is theirs: a curve bridging from one to the next
  would have nothing under it and bulge over their flanks. Where the
  other side shows no feature at all (the troughs of a seasonal series
  under an upper curve, hidden by its noise scale), the scan's bounds
  come from the followed side's width. The
  chosen bandwidths, the noise scales and the peak widths are in the
  result, and \code{summary()} lists them per series. Bandwidths, given
  or chosen, are at most \eqn{10^7}{1e7}; a chosen one at most half
  the series' length.

  The statuses are \code{"converged"}, \code{"max_iter"} (the curve was
  still moving after \code{max_iter} fits) and \code{"singular"}; one
  warning line per call names how many series did not settle.
}

\section{Result codes}{
  \describe{
    \item{0}{converged: the relative change of the weighted residual sum
      of squares fell below \code{tolerance}.}
    \item{1}{not converged: \code{max_iter} iterations were made. The
      result is that of the last iteration; the status says whether the
      fit was still moving, cycled, or was exact (see
      \sQuote{Convergence}).}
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
  With several series each column has its code and status, and one
  warning names the columns of each status that calls for one.

  The compiled code has five more codes. The argument checks rule out 3
  (degree not 0, 1 or 2), 4 (arguments outside the design, such as a
  bandwidth above \eqn{10^7}{1e7} for the stable computation or a \code{NaN}
  \code{asymmetry}) and 7 (a sample or weight that is not finite: the
  checks refuse infinite ones, and missing samples are filled before the
  compiled code sees them), which stop with an internal error; 5 (no working storage could be obtained) stops with an
  error; 6 (the stable computation saw an interrupt, which it checks for
  before every iteration and every few thousand samples within one)
  signals R's interrupt, as if the user had interrupted R code. The working storage takes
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

## The baseline: low asymmetry; the bandwidth is chosen from the data.
lower <- loexp(y, asymmetry = 0.05)
lower
lower$bandwidth
plot(lower, main = "Baseline")
lines(baseline, lty = 2)

## An upper envelope: high asymmetry. It follows a continuum that most
## samples lie on, here absorption dips under the same curve; over sparse
## peaks such as those of y it lies on their tops and the noise between.
absorbance <- baseline - peaks / 10 + rnorm(n, sd = 0.01)
upper <- loexp(absorbance, asymmetry = 0.95)
upper$bandwidth
plot(upper, main = "Upper envelope")
lines(baseline, lty = 2)

## The peaks with the baseline removed.
corrected <- residuals(lower)
summary(corrected)

## A stretch of the record lost: the gap is filled for the fit and
## given weight 0, and the baseline runs on through it.
gappy <- replace(y, 400:460, NA)
bridged <- loexp(gappy, asymmetry = 0.05)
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
baselines <- loexp(spectra, asymmetry = 0.05)
baselines$bandwidth       # chosen per column
identical(baselines$fitted[, "low"], fitted(lower))
plot(baselines, column = "high")
## The same on two threads of the compiled smoother, on every platform.
identical(loexp(spectra, asymmetry = 0.05, threads = 2)$fitted, baselines$fitted)
## Spectra stored one per row, as chemometric data hold them.
by_row <- loexp(t(spectra), asymmetry = 0.05, by = "row")
identical(by_row$fitted, t(baselines$fitted))
summary(by_row)

## A spectrum on a wavelength axis whose spacing grows from 1 nm to 3 nm,
## as a grating's does: the bandwidth is in nm wherever the spacing changes.
nm <- 400 + (j - 1) + (j - 1)^2 / (n - 1)
range(diff(nm))
on_nm <- loexp(y, asymmetry = 0.05, x = nm)
on_nm$bandwidth
plot(on_nm)
## The curve at any wavelength inside the axis, from the local fits there
## (not by joining the fitted values); at a sample, its fitted value.
at <- c(400.5, 512.34, 987.6, 1777.7, max(nm) - 0.01)
predict(on_nm, at)
points(at, predict(on_nm, at), pch = 4, cex = 1.5, lwd = 2)
all.equal(predict(on_nm, nm[c(10, 500)]), fitted(on_nm)[c(10, 500)])
## NA outside the axis.
predict(on_nm, c(300, 5000))
## The same by formula, the axis labelled after its variable.
spectrum <- data.frame(wavelength = nm, absorbance = y)
by_formula <- loexp(absorbance ~ wavelength, spectrum, asymmetry = 0.05)
identical(by_formula$fitted, on_nm$fitted)
plot(by_formula)
lines(by_formula, col = "blue")
## A zoo series is smoothed on its index: here the wavelengths again, and
## a series of irregular dates in days.
if (requireNamespace("zoo", quietly = TRUE)) {
  series <- zoo::zoo(y, nm)
  print(identical(loexp(series, asymmetry = 0.05)$fitted, on_nm$fitted))
  daily <- zoo::zoo(y, as.Date("2024-01-01") + round(nm - 400))
  print(loexp(daily, asymmetry = 0.05)$bandwidth)   # in days
}
}
\keyword{smooth}
\keyword{robust}
