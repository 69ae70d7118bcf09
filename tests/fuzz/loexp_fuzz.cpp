// The smoother's entry points on one decoded call, each in turn on its own
// output arrays, each pre-filled with another mark.
//
// Checks for each call: a result code from the allowed set; y and
// point_weights never written; nothing written outside fitted and
// weights_out, nothing at all with codes 3, 4, 5 and 7 or without
// iterations, and the shapes and bounds of what the other codes leave. call_loexp also stores
// its code in int_params[0] and writes no other parameter. Across the calls:
// the same code, and the same bits wherever written, so no output's previous
// contents reach a result.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "loexp_case.h"
#include "quarnel.h"

namespace {

using fuzz::guarded;
using fuzz::loexp_case;

const double* point_weights_of(const loexp_case& c) {
    return c.has_point_weights ? c.point_weights->data() : nullptr;
}

int by_value(const loexp_case& c, double* fitted, double* weights_out) {
    return loexp(c.n_points, c.y->data(), point_weights_of(c), c.degree, c.bandwidth, c.asymmetry,
                 c.robust_constant, c.tolerance, c.max_iter, fitted, weights_out);
}

int by_parameter_arrays(const loexp_case& c, double* fitted, double* weights_out) {
    guarded<int> int_params(4);
    guarded<double> double_params(4);
    int_params[0] = c.stale_status;  // out only
    int_params[1] = c.n_points;
    int_params[2] = c.degree;
    int_params[3] = c.max_iter;
    double_params[0] = c.bandwidth;
    double_params[1] = c.asymmetry;
    double_params[2] = c.robust_constant;
    double_params[3] = c.tolerance;
    const std::vector<int> int_before = int_params.copy();
    const std::vector<double> double_before = double_params.copy();
    const int code = call_loexp(int_params.data(), double_params.data(), c.y->data(),
                                point_weights_of(c), fitted, weights_out);
    FUZZ_CHECK(int_params.bands_intact() && double_params.bands_intact());
    FUZZ_CHECK(int_params[0] == code);
    for (int e = 1; e < 4; ++e) FUZZ_CHECK(int_params[e] == int_before[e]);
    FUZZ_CHECK(double_params.same_bits(double_before));
    return code;
}

// The entry points that make the same call; weights_out is null when the
// case has none.
const struct {
    const char* name;
    int (*call)(const loexp_case& c, double* fitted, double* weights_out);
} smoothers[] = {
    {"loexp", by_value},
    {"call_loexp", by_parameter_arrays},
};

struct outputs {
    guarded<double> fitted, weights_out;
    std::uint64_t mark;
    outputs(std::size_t room, std::uint64_t m) : fitted(room), weights_out(room), mark(m) {
        fuzz::mark_unwritten(fitted, mark);
        fuzz::mark_unwritten(weights_out, mark);
    }
};

}  // namespace

namespace fuzz {

void run_smoother(input& in) {
    loexp_case c;
    decode_loexp_case(in, c);
    const std::vector<double> y_before = c.y->copy();
    const std::vector<double> point_weights_before = c.point_weights->copy();

    std::vector<std::unique_ptr<outputs>> runs;
    std::vector<int> codes;
    for (const auto& s : smoothers) {
        runs.emplace_back(new outputs(c.room, run_mark(static_cast<int>(runs.size()))));
        outputs& o = *runs.back();
        const int code =
            s.call(c, o.fitted.data(), c.has_weights_out ? o.weights_out.data() : nullptr);
        check_loexp_outputs(c, code, o.fitted, o.weights_out, y_before, point_weights_before,
                            o.mark);
        codes.push_back(code);
    }
    for (std::size_t r = 1; r < runs.size(); ++r) {
        FUZZ_CHECK(codes[r] == codes[0]);
        FUZZ_CHECK(same_outputs(runs[0]->fitted, runs[0]->mark, runs[r]->fitted, runs[r]->mark));
        FUZZ_CHECK(
            same_outputs(runs[0]->weights_out, runs[0]->mark, runs[r]->weights_out, runs[r]->mark));
    }
}

}  // namespace fuzz
