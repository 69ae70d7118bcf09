// call_loexp on decoded arguments: the loexp checks on its arrays, the code
// both returned and stored in int_params[0], the other parameters never
// written, and the same bits as a direct loexp call whose outputs start from
// a different mark (so no output's previous contents reach a result).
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

    fuzz::guarded<int> int_params(4);
    fuzz::guarded<double> double_params(4);
    int_params[0] = static_cast<int>(in.byte()) - 128;  // status: out only
    int_params[1] = c.n_points;
    int_params[2] = c.degree;
    int_params[3] = c.max_iter;
    double_params[0] = c.bandwidth;
    double_params[1] = c.asymmetry;
    double_params[2] = c.robust_constant;
    double_params[3] = c.tolerance;
    const std::vector<int> int_before = int_params.copy();
    const std::vector<double> double_before = double_params.copy();

    const double* point_weights = c.has_point_weights ? c.point_weights->data() : nullptr;
    const int code =
        call_loexp(int_params.data(), double_params.data(), c.y->data(), point_weights,
                   c.fitted->data(), c.has_weights_out ? c.weights_out->data() : nullptr);
    fuzz::check_loexp_outputs(c, code, *c.fitted, *c.weights_out, y_before, point_weights_before,
                              fuzz::unwritten_bits);
    FUZZ_CHECK(int_params.bands_intact() && double_params.bands_intact());
    FUZZ_CHECK(int_params[0] == code);
    for (int e = 1; e < 4; ++e) FUZZ_CHECK(int_params[e] == int_before[e]);
    FUZZ_CHECK(double_params.same_bits(double_before));

    fuzz::guarded<double> fitted(c.fitted->size()), weights_out(c.weights_out->size());
    fuzz::mark_unwritten(fitted, fuzz::unwritten_bits_other);
    fuzz::mark_unwritten(weights_out, fuzz::unwritten_bits_other);
    const int direct = loexp(c.n_points, c.y->data(), point_weights, c.degree, c.bandwidth,
                             c.asymmetry, c.robust_constant, c.tolerance, c.max_iter, fitted.data(),
                             c.has_weights_out ? weights_out.data() : nullptr);
    FUZZ_CHECK(direct == code);
    FUZZ_CHECK(
        fuzz::same_outputs(*c.fitted, fuzz::unwritten_bits, fitted, fuzz::unwritten_bits_other));
    FUZZ_CHECK(fuzz::same_outputs(*c.weights_out, fuzz::unwritten_bits, weights_out,
                                  fuzz::unwritten_bits_other));
    return 0;
}
