\docType{import}
\name{reexports}
\alias{reexports}
\alias{tidy}
\alias{augment}
\alias{glance}
\title{Objects exported from other packages}
\description{
  These generics are imported from the \pkg{generics} package and exported
  again, so that \code{tidy()}, \code{augment()} and \code{glance()} work on
  quarnel's fits without attaching another package; quarnel's methods are
  described in \code{\link{quarnel-tidiers}}.

  \describe{
    \item{generics}{\code{\link[generics]{tidy}}, \code{\link[generics]{augment}},
      \code{\link[generics]{glance}}}
  }
}
\keyword{internal}
