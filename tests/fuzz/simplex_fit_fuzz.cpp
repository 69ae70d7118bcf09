// simplex_fit on one decoded fit (sfit_case.h): the checks of every simplex
// fit on what a call left in the caller's arrays, a report that agrees with
// the code, and, when it fits, sfit0's bits for the passes it kept (sfit0
// with max_iter = those passes and tolerance 0, which never stops early):
// the two differ only in the pass after which they stop.
#include <cmath>
#include <vector>

#include "fuzz_support.h"
#include "quarnel.h"
#include "sfit_case.h"

namespace fuzz {

void run_simplex_fit_extent(input& in) {
    sfit_case c;
    decode_sfit_case(in, c, true);
    const std::vector<double> points_before = c.points->copy();
    const std::vector<double> point_weights_before = c.point_weights->copy();
    const double factor = in.flag() ? 100.0 : INFINITY;

    sfit_run r(c, run_mark(50), true);
    const quarnel_simplex_settings settings = {
        c.init_vertices, c.exponent, c.asymmetry, c.robust_type, c.robust_constant,
        c.anchor_mode,   c.verbose,  c.tolerance, c.max_iter,    c.singular_tolerance,
        factor,          1,          nullptr,     nullptr};
    quarnel_sfit_report report = {-9, -9, -9, -9.0};
    const int code =
        simplex_fit(&settings, c.n_points, c.n_dims, c.points->data(), r.point_weights(c),
                    c.n_vertices, r.vertices.data(), r.prior_weights_or_null(c),
                    r.prior_vertices_or_null(c), r.coordinates_or_null(c), &report);
    if (code != QUARNEL_SFIT_RUNAWAY)
        check_sfit_run(c, code, r, points_before, point_weights_before);
    FUZZ_CHECK(report.passes >= 0 && report.converged >= 0 && report.converged <= 1);
    if (report.converged == 1)
        FUZZ_CHECK(code == QUARNEL_SFIT_OK && !std::isnan(report.last_change));
    if (report.passes == 0) FUZZ_CHECK(std::isnan(report.last_change));
    if (code != QUARNEL_SFIT_OK || c.nothing_written) return;

    sfit_run classic(c, run_mark(51), true);
    const int classic_code =
        sfit0(c.n_points, c.n_dims, c.points->data(), classic.point_weights(c), c.n_vertices,
              c.init_vertices, classic.vertices.data(), classic.prior_weights_or_null(c),
              classic.prior_vertices_or_null(c), classic.coordinates_or_null(c), c.exponent,
              c.asymmetry, c.robust_type, c.robust_constant, c.anchor_mode, c.verbose, 0.0,
              report.passes, c.singular_tolerance);
    FUZZ_CHECK(classic_code == QUARNEL_SFIT_OK);
    // With no pass at all, whether the coordinates are written is open.
    if (report.passes > 0 || c.max_iter > 0) check_same_runs(r, classic);
}

}  // namespace fuzz
