// loexp on decoded arguments: result code from the allowed set, y and
// point_weights never written, nothing written outside fitted and
// weights_out, nothing at all with codes 3, 4, 5 or without iterations, and
// the shapes and bounds of what the other codes leave.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "loexp_case.h"
#include "quarnel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::input in(data, size);
    fuzz::loexp_case c;
    fuzz::decode_loexp_case(in, c);
    fuzz::mark_unwritten(*c.fitted);
    fuzz::mark_unwritten(*c.weights_out);
    const std::vector<double> y_before = c.y->copy();
    const std::vector<double> point_weights_before = c.point_weights->copy();

    const int code =
        loexp(c.n_points, c.y->data(), c.has_point_weights ? c.point_weights->data() : nullptr,
              c.degree, c.bandwidth, c.asymmetry, c.robust_constant, c.tolerance, c.max_iter,
              c.fitted->data(), c.has_weights_out ? c.weights_out->data() : nullptr);
    fuzz::check_loexp_outputs(c, code, *c.fitted, *c.weights_out, y_before, point_weights_before,
                              fuzz::unwritten_bits);
    return 0;
}
