// sfit and Rwrapper_sfit on one decoded fit without priors, each on its own
// arrays, with the checks of the sfit0 harness on each call, and both giving
// the same bits as sfit0 with no prior arrays, although the outputs that
// must not be read start differently in each.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "quarnel.h"
#include "sfit_case.h"

namespace {

constexpr std::uint64_t third_mark = 0x7ff0c0ffee000003ull;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::input in(data, size);
    fuzz::sfit_case c;
    fuzz::decode_sfit_case(in, c, false);
    const std::vector<double> points_before = c.points->copy();
    const std::vector<double> point_weights_before = c.point_weights->copy();

    fuzz::sfit_run by_value(c, fuzz::unwritten_bits);
    const int code =
        sfit(c.n_points, c.n_dims, c.points->data(), by_value.point_weights(c), c.n_vertices,
             c.init_vertices, by_value.vertices.data(), by_value.coordinates_or_null(c), c.exponent,
             c.asymmetry, c.robust_type, c.robust_constant, c.anchor_mode, c.verbose, c.tolerance,
             c.max_iter, c.singular_tolerance);
    fuzz::check_sfit_run(c, code, by_value, points_before, point_weights_before);
    fuzz::check_start_from_data(c, by_value, code);

    fuzz::sfit_run wrapped(c, fuzz::unwritten_bits_other);
    const int wrapped_code = Rwrapper_sfit(
        &c.n_points, &c.n_dims, c.points->data(), wrapped.point_weights(c), &c.n_vertices,
        &c.init_vertices, &c.exponent, &c.asymmetry, &c.robust_type, &c.robust_constant,
        &c.anchor_mode, &c.verbose, &c.tolerance, &c.max_iter, &c.singular_tolerance,
        wrapped.vertices.data(), wrapped.coordinates_or_null(c));
    fuzz::check_sfit_run(c, wrapped_code, wrapped, points_before, point_weights_before);
    FUZZ_CHECK(wrapped_code == code);
    fuzz::check_same_runs(by_value, wrapped);

    fuzz::sfit_run full(c, third_mark);
    const int full_code =
        sfit0(c.n_points, c.n_dims, c.points->data(), full.point_weights(c), c.n_vertices,
              c.init_vertices, full.vertices.data(), nullptr, nullptr, full.coordinates_or_null(c),
              c.exponent, c.asymmetry, c.robust_type, c.robust_constant, c.anchor_mode, c.verbose,
              c.tolerance, c.max_iter, c.singular_tolerance);
    FUZZ_CHECK(full_code == code);
    fuzz::check_same_runs(by_value, full);
    return 0;
}
