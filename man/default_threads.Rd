\name{default_threads}
\alias{default_threads}
\title{The Default Number of Threads}
\description{
  The number of threads that \code{\link{loexp}} and \code{\link{sfit}} use
  when none is given. Every count gives the same results, bit for bit, so
  it decides only how fast a call runs.
}
\usage{
default_threads(cores = 1L, progress = NULL,
                limit = Sys.getenv("_R_CHECK_LIMIT_CORES_", ""),
                detected = detected_cores())
}
\arguments{
  \item{cores}{the \code{cores} of the call (the forked processes of
    \code{\link{loexp}}).}
  \item{progress}{the \code{progress} of the call: \code{TRUE} asks for
    a bar of the series, which only a run on one thread draws.}
  \item{limit}{the value of the environment variable
    \code{_R_CHECK_LIMIT_CORES_}, by which \command{R CMD check} limits
    the cores of examples and tests.}
  \item{detected}{the number of cores of the machine, or \code{NA} where it
    cannot be told; by default \code{parallel::detectCores()}, asked once
    per session (on Linux it runs a shell command, which would cost every
    call a few milliseconds).}
}
\value{
  A whole number: the option \code{quarnel.threads} when it is set (a
  count to pin, checked by the caller as a given \code{threads} would be);
  otherwise 1 when \code{cores} is above 1 or a \pkg{future} plan is set
  (the work is then shared out among processes, each of which would
  otherwise start threads of its own) or \code{progress} is \code{TRUE}; otherwise \code{detected} (1 when
  it is \code{NA}), at most 2 while \code{limit} is set to anything but
  \code{"false"}, as \command{R CMD check --as-cran} sets it.
}
\seealso{\code{\link{loexp}}, \code{\link{sfit}}.}
\examples{
default_threads()
default_threads(limit = "TRUE", detected = 16)   # 2 under R CMD check
default_threads(detected = NA)                   # 1
old <- options(quarnel.threads = 3)
default_threads()                                # pinned: 3
options(old)
}
