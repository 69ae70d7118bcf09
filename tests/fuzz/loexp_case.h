// One smoother call decoded from fuzz input, the result codes its arguments
// allow, and the checks on what a call left in the caller's arrays, for every
// smoother entry point of the harness (loexp_fuzz.cpp).
#ifndef QUARNEL_FUZZ_LOEXP_CASE_H
#define QUARNEL_FUZZ_LOEXP_CASE_H

#include <cmath>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "quarnel.h"

namespace fuzz {

// Series longer than this are only passed with sizes the smoother must
// refuse; the arrays then get refused_room entries.
constexpr int loexp_max_points = 64;

// Bandwidths above this whose workspace would still fit the 32-bit range are
// folded back below it: a valid call there allocates gigabytes and runs for
// seconds. Beyond the range they are passed on and must be refused.
constexpr double loexp_max_valid_bandwidth = 2000.0;

struct loexp_case {
    int n_points;
    int degree;
    double bandwidth, asymmetry, robust_constant, tolerance;
    int max_iter;
    bool has_point_weights, has_weights_out;
    bool refused_size;  // negative or beyond-range arguments
    bool bad_argument;  // of those, a negative count, a bad bandwidth or a NaN number
    bool not_finite;    // a sample or a given point weight NaN or infinite (sizes in range)
    int stale_status;   // what int_params[0] holds before call_loexp writes it
    std::size_t room;   // the entries of each array
    std::unique_ptr<guarded<double>> y, point_weights;
};

// The workspace test as the smoother documents it: 8 G + 3 n doubles with
// G = trunc((double)(n + 3) + 8 bandwidth), all within INT_MAX, and n + 3
// itself an int. Only for n >= 0 and a finite, non-negative bandwidth.
inline bool loexp_size_in_range(int n_points, double bandwidth) {
    if (n_points > INT_MAX - 3) return false;
    const double rows = static_cast<double>(n_points + 3) + 8.0 * bandwidth;
    if (!(rows < 1e18)) return false;
    const std::int64_t g = static_cast<std::int64_t>(rows);
    return 8 * g + 3 * static_cast<std::int64_t>(n_points) <= INT_MAX;
}

inline void decode_loexp_case(input& in, loexp_case& c) {
    c.n_points = in.count(loexp_max_points, {-1, -64, INT_MIN, 268435453, 1 << 28, 1 << 30,
                                             INT_MAX - 3, INT_MAX - 2, INT_MAX});
    const int degree_byte = in.byte();
    c.degree = degree_byte < 0xF0 ? degree_byte % 5 - 1 : (degree_byte & 1 ? INT_MIN : INT_MAX);
    c.bandwidth = in.value();
    c.asymmetry = in.value();
    c.robust_constant = in.value();
    c.tolerance = in.value();
    const int iter_byte = in.byte();
    c.max_iter = iter_byte < 0xF0 ? iter_byte % 10 - 1 : (iter_byte & 1 ? INT_MIN : -7);
    const int flags = in.byte();
    c.has_point_weights = flags & 1;
    c.has_weights_out = flags & 2;

    const bool bandwidth_ok = std::isfinite(c.bandwidth) && c.bandwidth >= 0.0;
    if (c.n_points >= 0 && bandwidth_ok && c.bandwidth > loexp_max_valid_bandwidth &&
        loexp_size_in_range(c.n_points, c.bandwidth))
        c.bandwidth = std::fmod(c.bandwidth, loexp_max_valid_bandwidth);
    c.bad_argument = c.n_points < 0 || !bandwidth_ok || std::isnan(c.asymmetry) ||
                     std::isnan(c.robust_constant) || std::isnan(c.tolerance);
    c.refused_size = c.bad_argument || !loexp_size_in_range(c.n_points, c.bandwidth);
    // Every huge count is out of range by construction.
    FUZZ_CHECK(c.n_points <= loexp_max_points || c.refused_size);

    c.room = c.n_points >= 0 && c.n_points <= loexp_max_points
                 ? static_cast<std::size_t>(c.n_points)
                 : refused_room;
    c.y.reset(new guarded<double>(c.room));
    c.point_weights.reset(new guarded<double>(c.room));
    in.fill(c.y->data(), c.room);
    in.fill(c.point_weights->data(), c.room);
    c.stale_status = static_cast<int>(in.byte()) - 128;
    c.not_finite = false;
    if (!c.refused_size)
        for (std::size_t j = 0; j < c.room; ++j)
            c.not_finite = c.not_finite || !std::isfinite((*c.y)[j]) ||
                           (c.has_point_weights && !std::isfinite((*c.point_weights)[j]));
}

// The refusals in the header's order: a bad argument, a bad degree where an
// iteration would examine it, sizes beyond the 32-bit range, then no
// samples (done at once), then a sample or point weight that is not finite.
inline bool loexp_code_allowed(const loexp_case& c, int code) {
    const bool bad_degree = c.degree < 0 || c.degree > 2;
    if (c.bad_argument) return code == QUARNEL_LOEXP_BAD_ARGUMENT;
    if (bad_degree && c.n_points > 0 && c.max_iter > 0) return code == QUARNEL_LOEXP_BAD_DEGREE;
    if (c.refused_size) return code == QUARNEL_LOEXP_NO_MEMORY;
    if (c.n_points == 0) return code == QUARNEL_LOEXP_CONVERGED;
    if (c.not_finite) return code == QUARNEL_LOEXP_NOT_FINITE;
    if (c.max_iter <= 0) return code == QUARNEL_LOEXP_MAX_ITER;
    // The first iteration never tests convergence.
    if (code == QUARNEL_LOEXP_CONVERGED) return c.max_iter >= 2;
    return code == QUARNEL_LOEXP_MAX_ITER || code == QUARNEL_LOEXP_SINGULAR;
}

// What the call may have left in fitted and weights_out (pre-filled with
// `mark`), given its code; y and point_weights are compared with their
// copies taken before the call.
inline void check_loexp_outputs(const loexp_case& c, int code, const guarded<double>& fitted,
                                const guarded<double>& weights_out,
                                const std::vector<double>& y_before,
                                const std::vector<double>& point_weights_before,
                                std::uint64_t mark) {
    FUZZ_CHECK(loexp_code_allowed(c, code));
    FUZZ_CHECK(c.y->bands_intact());
    FUZZ_CHECK(c.point_weights->bands_intact());
    FUZZ_CHECK(fitted.bands_intact());
    FUZZ_CHECK(weights_out.bands_intact());
    FUZZ_CHECK(c.y->same_bits(y_before));
    FUZZ_CHECK(c.point_weights->same_bits(point_weights_before));

    const bool nothing_written =
        code == QUARNEL_LOEXP_BAD_DEGREE || code == QUARNEL_LOEXP_BAD_ARGUMENT ||
        code == QUARNEL_LOEXP_NO_MEMORY || code == QUARNEL_LOEXP_NOT_FINITE || c.n_points == 0 ||
        c.max_iter <= 0;
    if (nothing_written) {
        FUZZ_CHECK(all_unwritten(fitted, mark));
        FUZZ_CHECK(all_unwritten(weights_out, mark));
        return;
    }
    if (!c.has_weights_out) FUZZ_CHECK(all_unwritten(weights_out, mark));

    if (code == QUARNEL_LOEXP_CONVERGED || code == QUARNEL_LOEXP_MAX_ITER) {
        // Every iteration rewrites all of fitted; the weights come from the
        // iteration before the converged one, or from the last one.
        FUZZ_CHECK(none_unwritten(fitted, mark));
        if (c.has_weights_out) FUZZ_CHECK(none_unwritten(weights_out, mark));
    } else if (c.has_weights_out) {
        // A singular fit: weights_out holds a whole earlier iteration's
        // weights, or, in the first iteration, nothing; then fitted holds
        // this iteration's values up to the failing sample and nothing after.
        const bool first_iteration = all_unwritten(weights_out, mark);
        FUZZ_CHECK(first_iteration || none_unwritten(weights_out, mark));
        if (first_iteration) {
            bool seen_unwritten = false;
            for (std::size_t l = 0; l < fitted.size(); ++l) {
                const bool untouched = is_unwritten(fitted[l], mark);
                FUZZ_CHECK(!seen_unwritten || untouched);
                seen_unwritten = seen_unwritten || untouched;
            }
            FUZZ_CHECK(seen_unwritten);
        }
    }

    // A new weight is a biweight factor in [0, 1] (asymmetry clamped) times
    // the point weight: never larger in magnitude, never of the other sign.
    // (A NaN asymmetry and point weights that are not finite were refused.)
    if (c.has_weights_out && !all_unwritten(weights_out, mark))
        for (std::size_t l = 0; l < weights_out.size(); ++l) {
            const double w = weights_out[l];
            if (!c.has_point_weights) {
                FUZZ_CHECK(w >= 0.0 && w <= 1.0);
                continue;
            }
            const double q = point_weights_before[l];
            FUZZ_CHECK(std::fabs(w) <= std::fabs(q));
            FUZZ_CHECK(!(w > 0.0 && q < 0.0) && !(w < 0.0 && q > 0.0));
        }
}

}  // namespace fuzz

#endif
