// sfit0 and Rwrapper_sfit0 on one decoded fit, each on its own arrays.
//
// Checks for each: a result code from the documented set for its counts;
// points and point_weights never written and nothing written outside the
// arrays; nothing at all on a refusal or a zero count (not even the
// priors); prior weights changed only from negative to +0, prior rows
// rewritten only as anchor-mode-1 positions of active priors; coordinates
// all written after a pass; starting vertices left alone without a pass,
// or equal to initial_simplex's with shrink 0.1 when chosen from the data.
// Across the two: the same bits, although the outputs that must not be
// read (coordinates, and vertices chosen from the data) start differently.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "quarnel.h"
#include "sfit_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::input in(data, size);
    fuzz::sfit_case c;
    fuzz::decode_sfit_case(in, c, true);
    const std::vector<double> points_before = c.points->copy();
    const std::vector<double> point_weights_before = c.point_weights->copy();

    fuzz::sfit_run direct(c, fuzz::unwritten_bits);
    const int code =
        sfit0(c.n_points, c.n_dims, c.points->data(), direct.point_weights(c), c.n_vertices,
              c.init_vertices, direct.vertices.data(), direct.prior_weights_or_null(c),
              direct.prior_vertices_or_null(c), direct.coordinates_or_null(c), c.exponent,
              c.asymmetry, c.robust_type, c.robust_constant, c.anchor_mode, c.verbose, c.tolerance,
              c.max_iter, c.singular_tolerance);
    fuzz::check_sfit_run(c, code, direct, points_before, point_weights_before);
    fuzz::check_start_from_data(c, direct, code);

    fuzz::sfit_run wrapped(c, fuzz::unwritten_bits_other);
    const int wrapped_code = Rwrapper_sfit0(
        &c.n_points, &c.n_dims, c.points->data(), wrapped.point_weights(c), &c.n_vertices,
        &c.init_vertices, &c.exponent, &c.asymmetry, &c.robust_type, &c.robust_constant,
        &c.anchor_mode, &c.verbose, &c.tolerance, &c.max_iter, &c.singular_tolerance,
        wrapped.vertices.data(), wrapped.coordinates_or_null(c), wrapped.prior_weights_or_null(c),
        wrapped.prior_vertices_or_null(c));
    fuzz::check_sfit_run(c, wrapped_code, wrapped, points_before, point_weights_before);
    FUZZ_CHECK(wrapped_code == code);
    fuzz::check_same_runs(direct, wrapped);
    return 0;
}
