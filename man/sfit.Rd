\name{sfit}
\alias{sfit}
\title{Robust Asymmetric Fit of a Simplex to a Point Cloud}
\description{
  Fits the \code{k} vertices of a simplex (a segment, triangle,
  tetrahedron, \dots) to points in \code{d} dimensions, so that the points
  are described as mixtures of the vertices: endmembers of spectra,
  archetypes, sources of a mixed signal. Each pass gives every point its
  barycentric coordinates with respect to the current simplex and moves
  every vertex to weighted means of those coordinates. Points on the outer
  side of a face can be given more weight than points on its inner side,
  which moves the vertices outwards onto the hull of the data, and points
  far outside can be damped with Huber or Tukey biweight weights. Vertices
  can be pulled towards prior positions.
}
\usage{
sfit(x, k, weights = NULL, exponent = 1, asymmetry = NULL,
     robust = c("biweight", "huber", "none"), robust_constant = NULL,
     start = NULL, prior_vertices = NULL, prior_weights = NULL,
     anchor = FALSE, tolerance = 1e-6, max_iter = 500,
     singular_tolerance = NULL, verbose = FALSE,
     progress = getOption("quarnel.progress"),
     threads = default_threads(), na.action = na.fail)
}
\arguments{
  \item{x}{the points: a numeric matrix or a data frame of numeric
    columns, one point per row, with at least one row and one column and
    only finite values (but see \code{na.action}). Column names are kept
    in the result. A data frame with a matrix column (\pkg{pls}'s layout)
    is refused with the column's name: give the matrix itself.}
  \item{k}{the number of vertices, a whole number from 1 to
    \code{ncol(x) + 1}; at most \code{nrow(x)} when the start is chosen
    from the data. May be left out when \code{start} is given; it is then
    \code{nrow(start)}. A vector of several distinct such numbers (such
    as \code{2:5}) fits each of them and returns an
    \code{"\link{sfit_path}"} to help choose among them (see
    \sQuote{Choosing k}); \code{start} and the priors cannot be given
    then.}
  \item{weights}{\code{NULL} (every point has weight 1) or one finite,
    non-negative weight per point, not all zero. A point's weight
    multiplies all its contributions to the update; a point of weight 0
    still receives its coordinates.}
  \item{exponent}{a single finite number \eqn{\ge 0}{>= 0}: the power
    applied to the clipped coordinates to form the memberships (see
    \sQuote{Details}). 1 makes a point pull on each vertex in proportion
    to its coordinate, larger values let points pull mostly on the vertex
    they are nearest to, 0 gives every vertex with a positive coordinate
    the same pull.}
  \item{asymmetry}{\code{NULL}, the default, for the staged fit that
    chooses the asymmetry from the noise of the data (see
    \sQuote{Defaults}), or a single number in \eqn{[0, 1]} for one fit
    at it: the weight of a coordinate on the inner side of its face;
    coordinates on the face or beyond it get \code{1 - asymmetry}. Small
    values give the points outside the larger weight and so move the
    vertices outwards, to the hull of the data; 0.5 weighs both sides
    alike and gives a simplex well inside the cloud.}
  \item{robust}{the damping of points outside the simplex and off its
    affine hull: \code{"biweight"} (Tukey biweight, the default),
    \code{"huber"} or \code{"none"}. May be abbreviated.}
  \item{robust_constant}{\code{NULL} or a single finite number
    \eqn{> 0}: the tuning constant of the robust weights. \code{NULL}
    selects 1.345 for Huber and 4.685 for the biweight. Ignored, with a
    warning, when \code{robust = "none"}.}
  \item{start}{\code{NULL}, to choose the starting vertices from the
    data with \code{\link{initial_simplex}} (shrink 0.1; for the staged
    fit, on the points without the tenth farthest from their
    coordinate-wise median), or a
    \code{k} by \code{ncol(x)} numeric matrix of starting vertices, one
    per row. Only with a single \code{k}.}
  \item{prior_vertices, prior_weights}{both \code{NULL} (no priors), or a
    \code{k} by \code{ncol(x)} matrix of prior vertex positions and one
    weight \eqn{\ge 0}{>= 0} per vertex. After every update vertex
    \eqn{c} becomes \eqn{(p_c \cdot \mathrm{prior}_c + v_c)/(p_c + 1)}{(p[c]
    * prior[c, ] + v[c, ]) / (p[c] + 1)}: weight 0 leaves it free,
    \code{Inf} pins it to its prior. The rows belong to the vertices in
    the order of the start, and are positions also in anchor mode (for
    displacements \code{D} from the first prior row use
    \code{rbind(D[1, ], sweep(D[-1, ], 2, D[1, ], "+"))}). Only with a
    single \code{k}.}
  \item{anchor}{\code{TRUE} or \code{FALSE}: anchor mode, in which vertex
    1 is the anchor of the simplex and the result describes the others by
    their directions from it (see \sQuote{Anchor mode}).}
  \item{tolerance}{a single finite number \eqn{\ge 0}{>= 0}: the passes
    end once the change of the vertices in a pass, relative to the extent
    of the data, falls below it (see \sQuote{Convergence}), so it depends
    neither on where the data or the vertices lie nor on their units. With
    0 they run \code{max_iter} passes, and a short warning says so.}
  \item{max_iter}{a single whole number \eqn{\ge 0}{>= 0}: the largest
    number of passes (of each fit of the staged fit). With 0 no pass is
    made: the result holds the start and the coordinates with respect to
    it.}
  \item{singular_tolerance}{\code{NULL} or a single finite number
    \eqn{\ge 0}{>= 0}, an absolute length in the units of \code{x}: a
    diagonal entry of the triangular factor of the edges (the length of
    the part of an edge outside the span of the edges before it) whose
    size is at or below it counts as zero, and the coordinate that it
    belongs to is set to 0 (an edge in the span of the others).
    \code{NULL} takes \eqn{10^{-10}}{1e-10} times the largest range of a
    column of \code{x}, a threshold relative to the spread of the data.}
  \item{verbose}{\code{TRUE} or \code{FALSE}: print one line per pass,
    \samp{iter: p, |Delta X|_F/(sqrt(k) E) = r}, with the pass number \code{p}
    (from 0) and the relative change \code{r}, on the console's message
    stream (as \code{\link{message}} does; capture it with
    \code{capture.output(type = "message")}). The staged fit prints the
    passes of its fits at the last asymmetry.}
  \item{progress}{\code{TRUE} or \code{FALSE}: whether to show a progress
    bar once the work has taken two seconds: of the fits for a vector
    \code{k}, of the passes for one fit. The default \code{NULL} (unless
    the option \code{quarnel.progress} is set) shows it in interactive
    sessions only, and never while \pkg{knitr} renders a document, so
    scripts, tests and \command{R CMD check} show none. No bar with
    \code{verbose = TRUE}, whose lines would mix with it.}
  \item{threads}{a single whole number \eqn{\ge 1}{>= 1}: the threads that
    each pass runs on. Every count gives the same fit, bit for bit: the
    threads share out the work of the points, and every sum over the
    points is made in their order. A fit uses at most one thread per 4096
    points (and at most 64), so that small data run on one. The default,
    \code{default_threads()}, is the option \code{quarnel.threads} when it
    is set, otherwise the cores that R may use here (see
    \code{\link{default_threads}}); with a \pkg{future} plan set it is 1,
    since the fits then run side by side in workers. Set
    \code{options(quarnel.threads = 1)} where fits run side by side in
    processes of your own.}
  \item{na.action}{what to do with rows of \code{x} that hold an
    \code{NA} or \code{NaN}, as in model functions: a function or its
    name. \code{\link[stats]{na.fail}}, the default, refuses them (with a
    message that names the first); \code{\link[stats]{na.omit}} fits the
    other rows, exactly as if those rows had not been given (their
    \code{weights} are left out with them); \code{\link[stats]{na.exclude}}
    does the same, and \code{coordinates}, \code{predict()} without
    \code{newdata}, \code{fitted()} and \code{residuals()} then have a row
    of \code{NA} for each row left out, so that they line up with
    \code{x}. Infinite values are refused whatever the
    \code{na.action}. Unlike \code{lm()}, the default is not
    \code{getOption("na.action")}: a fit of fewer points than given is
    asked for, never silent.}
}
\details{
  Notation: the vertices are \eqn{V_1, \dots, V_k}{V[1], ..., V[k]}, the
  rows of a \code{k} by \code{d} matrix; \eqn{x_i}{x[i]} is point
  \eqn{i}.

  \subsection{Coordinates}{
    The edges \eqn{V_c - V_1}{V[c] - V[1]}, \eqn{c = 2, \dots, k}, are
    factorised once per pass by Householder reflections (a QR
    factorization). Every point gets the coordinates
    \eqn{\lambda_2, \dots, \lambda_k}{lambda[2], ..., lambda[k]} that
    minimise \eqn{\|x_i - V_1 - \sum_c \lambda_c (V_c - V_1)\|}{||x[i] -
    V[1] - sum_c lambda[c] (V[c] - V[1])||}, from the triangular factor by
    back substitution, and \eqn{\lambda_1 = 1 - \sum_{c \ge 2}
    \lambda_c}{lambda[1] = 1 - sum(lambda[2:k])}: barycentric coordinates,
    which sum to 1 and reproduce a point exactly when \code{k = d + 1}.
    A point is outside the simplex when a coordinate is negative; its
    \emph{outside amount} is minus its most negative coordinate. When
    \code{k <= d}, every point also has a distance from the affine hull of
    the vertices and an off-hull residual, its offset from its projection
    onto the hull.
  }
  \subsection{Weights}{
    \describe{
      \item{Memberships}{each coordinate is clipped to \eqn{[0, 1]},
        raised to the power \code{exponent} (coordinates \eqn{\le 0}{<= 0}
        give 0, those \eqn{\ge 1}{>= 1} give 1), and the \code{k} values
        are divided by their sum: \eqn{u_{i,c}}{u[i, c]}, how strongly
        point \eqn{i} pulls on vertex \eqn{c}.}
      \item{Asymmetry}{a positive coordinate (the point lies on the inner
        side of the face opposite the vertex) has the factor
        \code{asymmetry}, a coordinate \eqn{\le 0}{<= 0} (on that face or
        beyond it) the factor \code{1 - asymmetry}.}
      \item{Robust damping}{the scales are weighted medians, with the
        point weights, times \code{robust_constant}, divided by 0.6745
        (which makes them estimates of a standard deviation for normal
        residuals): one of the outside amounts of the points outside, one
        of the distances from the hull. A negative coordinate of size
        \eqn{a} against the scale \eqn{s} has the Huber factor
        \eqn{\min(1, s/a)}{min(1, s/a)} or the biweight factor
        \eqn{(1 - (a/s)^2)^2}{(1 - (a/s)^2)^2} up to \eqn{s} and 0 beyond;
        the off-hull residuals are damped alike by their distance. A scale
        of 0 (no point outside) turns the damping off.}
    }
  }
  \subsection{Update}{
    For vertex \eqn{m} and every other coordinate \eqn{c}, the mean
    \eqn{\mu_{m,c}}{mu[m, c]} of the points' coordinates
    \eqn{\lambda_c}{lambda[c]} is taken with the weights
    \eqn{u_{i,m}}{u[i, m]} times the asymmetric and robust factors of
    \eqn{\lambda_{i,c}}{lambda[i, c]} times the point weight. The new
    vertex is the point with these barycentric coordinates with respect to
    the current simplex, \eqn{V_m + \sum_{c \ne m} \mu_{m,c} (V_c -
    V_m)}{V[m] + sum_{c != m} mu[m, c] (V[c] - V[m])}, shifted, when
    \code{k <= d}, by the mean of the points' off-hull residuals weighted
    by membership, robust factor and point weight. Then the prior blend
    applies. The weights are fixed by the current coordinates, so the
    passes form an iteratively reweighted scheme.
  }
  \subsection{Convergence}{
    A pass ends the fit when the root mean square move of a vertex,
    relative to the half diagonal \eqn{E}{E} of the box around the points,
    \eqn{\|V' - V\|_F / (\sqrt{k} E)}{||V' - V||_F / (sqrt(k) E)}, falls
    below \code{tolerance}; otherwise the fit ends after \code{max_iter}
    passes. The test does not depend on where the vertices lie, so a fit
    whose vertices settle at the centre of the data (one vertex of data
    symmetric about their centre) ends as soon as they settle, and one
    point, or identical rows, end with a change of 0 as soon as nothing
    moves (with \eqn{E = 0}{E = 0} any move counts as an infinite change). The compiled fit reports which of the two
    happened: \code{passes} is the number of passes it made,
    \code{change} the relative change of the last one (the number that
    \code{verbose = TRUE} prints last), and \code{converged} whether that
    met the test, in anchor mode too.

    A fit that runs out of passes warns, and says what would help from the
    changes of its last 8 passes, which the compiled fit records. While
    the change shrinks steadily the warning says by what factor a pass,
    and about how large \code{max_iter} needs to be. With robust weights
    and small asymmetries the change may stop shrinking, since points
    crossing a cut-off or a face switch weights from pass to pass and the
    vertices cycle: more passes do not help then, and the warning says so
    and suggests a larger \code{tolerance}. (In anchor mode the result
    holds directions, not vertices to go on from, and the warning points
    to \code{verbose = TRUE} instead.)

    A fit whose vertices run away stops. When a pass would put a vertex
    farther than 100 half-diagonals of the box around the points, the
    start and the priors from the centre of that box, or make it
    non-finite, the pass is not kept: \code{sfit} returns the vertices
    before it and the coordinates of the points with respect to them, with
    \code{status = "diverged"} and a warning. Without robust weights a few
    far outliers can do this, since each pass moves the vertices towards
    them; \code{robust = "biweight"} gives them weight 0.
  }
  \subsection{Frame}{
    The compiled fit works on a copy of the points moved by their centre,
    the midpoint of every column's range, and divided by one positive
    factor for all the columns, the power of 2 nearest to the largest half
    range; the start, the priors and \code{singular_tolerance} are moved
    and scaled alike, and the vertices and, in anchor mode, the lengths
    along the directions are brought back to the units of \code{x}. The
    convergence test, the robust scales and the weights are relative or
    come from the points, so the fit of \code{x + c} is that of \code{x}
    moved by \code{c}, and the fit of \code{s * x} that of \code{x}
    scaled by \code{s}, to rounding: data that lie far from the origin
    neither stop early nor lose more digits than their own. (Measured
    from the origin, the relative change of vertices near
    \eqn{10^6}{1e6} would meet the test long before they settle.) The
    centre and the factor are returned as \code{center} and \code{scale}.
  }
  \subsection{Anchor mode}{
    With \code{anchor = TRUE} the points whose most negative coordinate is
    that of vertex 1 form an outside list of their own, with a scale of
    their own for coordinate 1, so that vertex 1, the anchor (such as a
    background or a pure solvent), is damped separately from the others.
    The result holds vertex 1 as it is and, in rows 2 to \code{k}, the
    unit directions from it to the fitted vertices; the coordinates are 1
    followed by the lengths along those directions, so that a point is
    \eqn{V_1 + \sum_{c \ge 2} t_c D_c}{V[1] + sum_c t[c] D[c]}. The
    positions of vertices 2 to \code{k} are not returned. A vertex that
    coincides with vertex 1 has no direction: its row becomes
    \code{NaN}, with a warning.
  }
  \subsection{Start}{
    Unless \code{start} is given, the starting vertices are chosen from the
    data by \code{\link{initial_simplex}} with shrink 0.1, on the moved and
    scaled copy of the points (so, to rounding, the vertices that
    \code{initial_simplex(x, k)} gives; for the staged fit, from the points
    without the tenth farthest, in Euclidean distance, from their
    coordinate-wise median, so that far outliers do not become vertices of
    the start): the vertices are
    spread over the hull of the data, the row from which the data look most
    skewed goes first, and every vertex is pulled a tenth of the way to the
    mean. The fit cannot change the order of the vertices, so the rows of
    the result, of \code{prior_vertices} and of \code{prior_weights}
    belong to the rows of the start. The start is returned as
    \code{start}; given again as \code{start}, it gives the same fit, bit
    for bit.

    The first pass computes the coordinates of the points with respect to
    the start, takes the robust scales and the weights from them and moves
    every vertex once; every later pass does the same from the vertices
    the pass before left. So the start matters: a start far inside the
    cloud puts many points outside in the first pass, and the asymmetry
    drives the vertices outwards from there. With \code{max_iter = 0} no
    pass is made.
  }
  \subsection{Choosing k}{
    With a vector \code{k} every value is fitted, in increasing order,
    each from its own start chosen from the data and with the same other
    arguments; the fit for each \code{k} is the one that \code{sfit}
    gives for that \code{k} alone. The result, of class
    \code{"\link{sfit_path}"}, holds the fits and a table of figures of
    merit per \code{k}, computed from the coordinates of the points with
    respect to the fitted vertices; \code{plot} draws them against
    \code{k}. The same figures for one fit come from
    \code{\link[=summary.sfit]{summary}}. The share of the spread of the
    points that lies off the affine hull of the vertices (from the median
    squared distance, which outliers do not move) falls as \code{k} grows
    and reaches 0 at \code{k = d + 1}; it falls steeply while the new
    vertex adds a direction in which the mixtures spread, and then
    flattens, since further vertices fit only noise. The \code{k} at that
    elbow is the number of vertices the data support.
    See \code{\link{sfit_path}} for the figures and why they were
    chosen.

    When the user has set a \pkg{future} plan other than sequential
    (\code{future::plan(multisession)}, a cluster of hosts, a batch
    scheduler through \pkg{future.batchtools}), the fits go to the
    plan's workers through \pkg{future.apply}, one future per \code{k}.
    Each worker receives the points, the weights and the settings, loads
    \pkg{quarnel} (installed where it runs) and makes the same fit with
    the same compiled code: the path is identical to a serial one, bit
    for bit.
  }
  \subsection{Interrupts}{
    The fit looks for an interrupt (Ctrl-C, Esc in the R GUI) before
    every pass and every 4096 points within one, so it stops within
    about a second; it frees its working storage and \code{sfit()}
    signals R's \code{interrupt} condition, which
    \code{tryCatch(..., interrupt = )} catches. The fits of a path stop
    at the fit that was running.
  }
  \subsection{Defaults}{
    \code{asymmetry = NULL}, the staged fit. A fixed asymmetry cannot be
    right for all data: the faces sit where the asymmetric weights of the
    points on either side balance, which for a face with many points near
    it is inside the noise-free face by about
    \eqn{\sqrt{2a / (k (k - 1))}}{sqrt(2 a / (k (k - 1)))} in units of the
    coordinates at asymmetry \eqn{a}, so each value suits one noise level
    only (0.05 puts the vertices about a tenth of the diameter inside;
    0, which would suit noiseless data, lets every noisy point outside
    push the faces out). The staged fit therefore measures the noise:
    \enumerate{
      \item the start, as above, from the points without the tenth
        farthest from their median;
      \item one fit at asymmetry 0.002 with Huber weights, with weight 0
        for the far outliers of the start (points outside it by more
        than 1 in coordinates, that is, as far beyond a face as the
        opposite vertex is before it, or farther off its affine hull than
        4.685 times the median distance over 0.6745). Every 20 passes
        that have not settled it (not in anchor mode, not with priors,
        and only with \eqn{k < d}{k < d}) it compares the spread of the
        points within the simplex with the noise off it (below): when
        the points spread in some direction of the simplex by a variance
        of at most 1.25 \eqn{\sigma^2}{sigma^2}, that direction holds only
        noise, the data hold fewer vertices, and the fit stops there
        with \code{status = "unsupported"} and a warning (in a path
        over k, a fit above the true k mostly stops after 20 passes);
      \item the noise: \eqn{\sigma^2}{sigma^2} from the median squared
        distance of the points from the affine hull of that fit (a
        chi-square with \eqn{d - k + 1} degrees of freedom times
        \eqn{\sigma^2}{sigma^2}), and per face
        \eqn{s_c = \sigma / h_c}{s[c] = sigma / h[c]}, with
        \eqn{h_c}{h[c]} the height of vertex \eqn{c} over the opposite
        face; the last asymmetry is \eqn{k (k - 1) / 4}{k (k - 1) / 4}
        times the mean of \eqn{s_c^2}{s[c]^2} (at most 0.02), at which
        a face sits on the noise-free one;
      \item fits of 20 passes at asymmetries halving from 0.002 to the
        last one (these end once a pass changes the vertices by less
        than the larger of \code{tolerance} and \eqn{10^{-4}}{1e-4}, the
        Huber fit, when \eqn{k \le d}{k <= d}, by less than the larger of it and
        \eqn{3 \times 10^{-4}}{3e-4}: only the last fits need
        \code{tolerance}),
        then full fits at the last one until one settles with
        the same points left out as the fit before (at most 5); before
        each, the far outliers of the fit before get weight 0, and so do
        the points outside one face by more than 3 \eqn{s_c}{s[c]} beyond
        where that fit's asymmetry puts the face. Points just outside the
        simplex beyond the noise then never pull a face outwards. A point
        beyond that limit for two or more faces at once, or beyond a
        vertex by more than it, lies beyond the vertex those faces share:
        when most such points beyond one vertex lie together (within
        6 \eqn{s_c}{s[c]} of their median in every coordinate), the data
        support them as that vertex (pure points): they are kept, and the
        vertex moves to their coordinate-wise median before the next fit
        when that median lies beyond it. Points scattered beyond a vertex,
        and those apart from the group, are left out. With prior
        weights no vertex moves and every point beyond the limit of a
        face is left out. When the points kept then thin out towards one
        face in front of denser points farther in, as a layer of points
        just outside that face does once the fit has taken it in (see
        \code{layer_face} in \sQuote{Value} for the test), the points
        before where the denser ones begin are left out as that layer
        and the last fit is made once more from where it stopped: the
        face moves in to the denser points, where the true face lies
        (\code{layer_left_out}). If the
        last biweight fit has not settled (its weights keep switching), a
        fit with Huber weights from its vertices ends the staged fit.
    }
    When \code{k > d}, no distances measure the noise, and the last stage
    starts with one fit at asymmetry 0.001; with \code{k = d + 1} up to
    four fits follow, each at the asymmetry that the rule above gives for
    a face noise \eqn{s_c^2}{s_c^2} of 3/2 times the mean square of the
    kept points' negative coordinates \eqn{c} in the fit before (points
    outside a face of even density by a noise \eqn{s} lie outside by
    \eqn{e} with \eqn{E[e^2] = 2 s^2 / 3}), until it stays the same. The points left out at the end are
    \code{excluded} in the result; the asymmetry is the last one. A given
    \code{start}, \code{weights} (which multiply the weights of the
    stages), priors, \code{robust} and \code{exponent} apply to every
    stage; anchor mode to the last fit only.

    On the vertex-recovery benchmark of the package's sources
    (\file{bench/vertex}, \command{make bench-vertex}: 312 Dirichlet
    mixtures, k = 3 to 6, d = k - 1 to 50, n = 1e3 to 2e4, 20 to 40 dB,
    with one pure point per vertex or every coordinate at most 0.8 or 0.7,
    0 to 10 per cent far outliers and 0 or 5 per cent points just outside
    the simplex), the median vertex error (root mean square distance of
    matched vertices over the diameter) of the staged fit is 0.005 to
    0.010 for every purity and share of outliers, and 0.30 at worst; no
    fit diverged. The previous defaults (\code{asymmetry = 0.05},
    \code{robust = "none"}) give 0.12 to 0.14 without outliers and
    diverged in 76 of the 312 fits; the best of VCA, SPA and N-FINDR gives
    0.02 to 0.19 without outliers and 1.9 or more with them. Without pure
    points and with 2 to 10 per cent outliers its error is 127 to 320 times
    smaller than the best of the previous defaults and the three peers. With pure points and neither
    outliers nor points outside, the data-point methods stay ahead at high
    signal-to-noise ratios: 0.0061, 0.0042 and 0.0057 for the staged fit
    at 20, 30 and 40 dB against 0.011, 0.0039 and 0.0018 for the best of
    them. The staged fit takes a median 1.1 s a data set, against 0.33 s
    for the previous defaults (which stop early when they diverge).

    \code{robust = "biweight"}: far outliers get no weight at all, where
    Huber weights still let each pull with a bounded force. The constant
    4.685 is the usual one (95 per cent efficiency for normal residuals).
    \code{exponent = 1}: 2 did no better on the benchmark. \code{max_iter
    = 500}: small asymmetries converge slowly, often after 50 to 300
    passes, and a pass is cheap (of order \code{n * k * (k + d)}
    operations). \code{singular_tolerance = NULL}: the diagonal entries
    are lengths in the units of \code{x}; a fixed threshold would treat
    every edge of data measured in small units as degenerate, and one
    relative to the data keeps the fit unchanged, bit for bit, when
    \code{x} is scaled by a power of 2, and to rounding for any other
    factor.
  }
}
\value{
  An object of class \code{"sfit"}, a list with (where
  \code{na.action} left rows out, \code{n} counts the rows fitted, and
  \code{na.action} holds the numbers of the rows left out, of class
  \code{"omit"} or \code{"exclude"})
  \item{vertices}{the \code{k} by \code{d} fitted vertices, rows named
    \code{V1} to \code{Vk}, columns named like those of \code{x}. In
    anchor mode: vertex 1, then the unit directions.}
  \item{coordinates}{the \code{n} by \code{k} coordinates of the points,
    one row per point: barycentric, summing to 1. With a given
    \code{asymmetry}, with respect to the vertices of the last pass before
    its update (the vertices from which the final weights came), and with
    \code{max_iter = 0} with respect to the start; for the staged fit
    (\code{asymmetry = NULL}), with respect to the fitted vertices, so
    that \code{coordinates \%*\% vertices} equals \code{fitted()}. \code{\link[=predict.sfit]{predict}} gives those for the fitted
    vertices, and with \code{type = "simplex"} the fully constrained
    coordinates (nonnegative, summing to 1, of the nearest point of the
    simplex). In anchor mode: 1, then the lengths along the directions.}
  \item{start}{the starting vertices, given or chosen from the data (for
    the staged fit, those of its first fit).}
  \item{start_from_data}{whether the start was chosen from the data.}
  \item{k}{the number of vertices.}
  \item{passes}{the number of passes made (and kept); for the staged fit,
    those of all its stages.}
  \item{converged}{whether the last pass met the convergence test;
    \code{NA} with \code{max_iter = 0}.}
  \item{status}{how the fit ended: \code{"converged"},
    \code{"max_iter"} (the passes ran out; also with \code{max_iter = 0}),
    \code{"diverged"} (see \sQuote{Convergence}) or, for the staged fit,
    \code{"unsupported"} (stopped in its first stage: one direction of the
    simplex holds only noise; see \sQuote{Defaults}).}
  \item{change}{the relative change of the last pass (\code{NA} when no
    pass was made).}
  \item{trend}{for a fit that ran out of passes, the relative changes of
    its last passes (up to 8), from which the warning judges whether more
    passes help; \code{NULL} otherwise and in anchor mode.}
  \item{few_distinct}{\code{TRUE} when the start was chosen from data that
    hold fewer than \code{k} distinct points (with a warning).}
  \item{x, weights, prior_vertices, prior_weights}{the data as a double
    matrix, and the weights and priors as given (\code{NULL} when
    absent).}
  \item{exponent, asymmetry, robust, robust_constant, anchor, tolerance,
    max_iter, singular_tolerance}{the settings; \code{asymmetry} is the
    one of the last fit (chosen from the noise by the staged fit);
    \code{robust_constant} is
    the one used (\code{NA} without robust weights) and
    \code{singular_tolerance} the value used.}
  \item{center, scale}{the centre (one value per column) and the factor
    of the frame in which the compiled fit worked (see \sQuote{Frame}).}
  \item{excluded}{for the staged fit only (\code{asymmetry = NULL}): one
    logical per point (per row of \code{x} used in the fit), whether its
    last stage gave it weight 0: far outliers, points outside one face
    beyond the noise, and a layer just outside one face; points beyond a
    vertex are kept. \code{NULL} for a
    fit at a given asymmetry. \code{print()} and \code{summary()} report
    their count and share.}
  \item{exclusion, stage_passes, rounds, noise_measured}{for the staged
    fit only: the points left out by reason (\code{outside}: outside the
    simplex by more than 1 in coordinates; \code{off_hull}: far from the
    affine hull; \code{noise}: outside a face beyond the noise;
    \code{layer}: in a layer along a face, see \code{layer_left_out}), the
    passes of each stage (\code{first}, \code{falling}, \code{rounds},
    \code{layer}, \code{settle}, \code{anchor}), the rounds made at the last asymmetry,
    and whether that asymmetry came from the noise off the hull
    (\code{FALSE}: the fallback 0.001 started the last stage; with
    \code{k = d + 1} the last asymmetry then comes from the points outside
    the faces).}
  \item{layer_face}{for the staged fit only: the vertex opposite the face
    along which the kept points of the final fit thin out towards the face
    in front of denser points farther in (with a warning), \code{NA} when no
    face does or no noise was measured: a layer that leaving one out did
    not resolve (a second one, say). Points just outside a face look so
    once the fit has taken them in, and the points alone cannot tell them
    from a face of low density: that face may lie too far out. The test
    counts, for each face and each region of it (by the largest other
    coordinate), the points within a band of coordinates next to the face
    (0.05 wide, or 6 noises of the widest face) against those of the band
    two widths in: a layer holds between 0.1 and 0.6 of them in every
    region, with the near band's outer half at least 0.4 times its inner
    half; or between 0.4 and 0.8 of them in every region, with the outer
    half at least 0.7 times the inner half and a share at most 0.7 times
    that of every other face.}
  \item{layer_left_out}{for the staged fit only: the vertex opposite the
    face whose layer the fit left out (\code{exclusion["layer"]} points,
    those before where the denser points begin), \code{NA} when it left
    none out. \code{print()} and \code{summary()} say how many.}
  \item{pure_points}{for the staged fit only: \code{c(vertices, points)},
    the vertices that its last step moved to the mean of the points gathered
    at them (pure points: many more points within a few noise deviations of
    the vertex than the mixture's density near a vertex explains), and the
    points of those means. Such a mean holds about \eqn{\sigma/\sqrt{m}}
    of noise for \eqn{m} points. Not made in anchor mode, with priors or
    without a noise measured (\eqn{k > d}). \code{print()} and
    \code{summary()} report it.}
  \item{call}{the matched call.}
  With a vector \code{k}, an object of class \code{"\link{sfit_path}"}:
  a list with \code{fits}, the \code{"sfit"} objects named by their
  \code{k}, \code{criteria}, the table of figures per \code{k},
  \code{k}, the values fitted in increasing order, and \code{call}.
}
\section{Errors and result codes}{
  Every argument is checked before the compiled fit is called, and a bad
  one stops with a message that names it. The compiled fit reports a
  result code with its passes, its last change and its test: 0 when it
  has fitted, 1 when its vertices ran away, -1 for arguments it cannot
  work with, -2 when it cannot obtain its working storage and -3 when it
  was interrupted. On -2 (the working storage would exceed
  \code{.Machine$integer.max} values, or the memory available) \code{sfit}
  stops with \dQuote{'x' is too large for the simplex fit}; -1, which the
  checks exclude, stops as an internal
  error; on -3 (the user pressed the interrupt key during a long fit,
  which the fit notices between passes and every few thousand points)
  \code{sfit} signals R's \code{interrupt} condition, as an interrupt of
  R itself does, so that \code{tryCatch(..., interrupt = )} can handle
  it. Data whose \eqn{n d}{n * d} values, or whose \eqn{n k}{n * k}
  coordinates, would exceed \code{.Machine$integer.max}, more than
  \code{.C} can pass, are refused before the call.

  \code{sfit} warns when the vertices have not settled within
  \code{max_iter} passes (with \code{tolerance = 0}, which no pass can
  meet, it says only that the fit ran all \code{max_iter} passes), when
  they ran away, when the start
  is chosen from data that hold fewer than \code{k} distinct points, so
  that some starting vertices coincide and the fit cannot tell them apart
  (see \sQuote{Convergence}), and, for the staged fit, when the points
  thin out towards one face (see \code{layer_face} in \sQuote{Value}); for a vector \code{k}, one warning of each
  kind names every \code{k} concerned.
}
\seealso{
  \code{\link{initial_simplex}} for the starting vertices,
  \code{\link{sfit-methods}} for printing, plotting and the coordinates of
  new points, \code{\link{summary.sfit}} for the figures of merit of a
  fit, \code{\link{sfit_path}} for fits of several \code{k}.
}
\examples{
## Points mixed from three vertices in four dimensions, with a little noise.
set.seed(1)
vertices <- rbind(c(1, 1, 0, 2), c(9, 2, 1, 0), c(3, 8, 4, 1))
shares <- matrix(rexp(3 * 300), ncol = 3)
shares <- shares / rowSums(shares)
x <- shares \%*\% vertices + matrix(rnorm(4 * 300, sd = 0.05), ncol = 4)

fit <- sfit(x, 3)
fit
plot(fit)
summary(rowSums(fit$coordinates))
head(predict(fit, x[1:5, ]))

## The fitted vertex nearest to (9, 2, 1, 0) pulled towards that position
## (the priors belong to the fit's vertices in their order).
near <- which.min(rowSums(sweep(fit$vertices, 2, c(9, 2, 1, 0))^2))
prior <- fit$vertices
prior[near, ] <- c(9, 2, 1, 0)
sfit(x, 3, robust = "huber", prior_vertices = prior,
     prior_weights = replace(c(0, 0, 0), near, 1))$vertices

## Anchor mode: vertex 1 and the directions from it.
anchored <- sfit(x, 3, robust = "huber", anchor = TRUE)
anchored$vertices

## How many vertices? The share of the spread off the hull drops to the
## noise at k = 3 and hardly changes after that.
path <- sfit(x, 1:4, robust = "huber")
path
plot(path)
summary(path$fits[["3"]])
}
\keyword{multivariate}
\keyword{robust}
