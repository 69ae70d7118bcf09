// simplex_fit_default on decoded points, weights, start, priors and
// settings, with a poll that may stop it. Checks: the inputs never written
// and nothing written outside the outputs; the refusals that the counts and
// settings call for, with nothing written and a refused report; a stop
// writes nothing but the report; otherwise every output written, reasons
// in range and counted by the report, the passes of the stages summing to
// the total; and a second call with other marks, on three threads, gives
// the same code, report and bits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "column_fit_case.h"
#include "fuzz_support.h"
#include "quarnel.h"

namespace {

constexpr int max_points = 24;
constexpr int max_dims = 5;

struct stopping_poll {
    int stop_at, calls, last_done;
};

int stop_when_told(void* context, int done, int total) {
    stopping_poll* p = static_cast<stopping_poll*>(context);
    FUZZ_CHECK(done >= p->last_done && total >= 0);
    p->last_done = done;
    return ++p->calls == p->stop_at ? 1 : 0;
}

struct outputs {
    fuzz::guarded<double> vertices, coordinates, start;
    fuzz::guarded<int> excluded;
    quarnel_sfit_default_report report;
    int code;
    outputs(std::size_t kd, std::size_t nk, std::size_t n)
        : vertices(kd), coordinates(nk), start(kd), excluded(n), report(), code(-99) {}
};

}  // namespace

namespace fuzz {

void run_simplex_fit_default(input& in) {
    column_fit_arrays a(in, max_points, max_dims);
    const int n = a.n, d = a.d, k = a.k;
    const std::size_t un = a.un, ud = a.ud, uk = a.uk;
    quarnel_simplex_default_settings settings = {};
    settings.exponent = in.flag() ? in.value() : 1.0;
    settings.robust_type = in.byte() % 3;
    settings.robust_constant = in.flag() ? in.value() : -1.0;
    settings.anchor_mode = in.flag() ? 2 : 0;
    settings.tolerance = in.flag() ? in.value() : 1e-6;
    settings.max_iter = in.count(40, {-1, 0});
    settings.singular_tolerance = in.flag() ? in.value() : 1e-12;
    settings.runaway_factor = in.flag() ? in.value() : 100.0;
    settings.n_threads = 1;
    stopping_poll poll = {in.byte() % 64, 0, 0};  // 0: never stops
    settings.poll = stop_when_told;
    settings.poll_context = &poll;

    auto call = [&](outputs& o, std::uint64_t mark, int threads) {
        mark_unwritten(o.vertices, mark);
        mark_unwritten(o.coordinates, mark);
        mark_unwritten(o.start, mark);
        o.excluded.fill(-5);
        quarnel_simplex_default_settings s = settings;
        s.n_threads = threads;
        poll.calls = 0;
        poll.last_done = 0;
        o.code = simplex_fit_default(
            &s, n, d, a.points.data(), a.weighted ? a.weights.data() : nullptr, k,
            a.started ? a.start.data() : nullptr, a.priors ? a.prior_weights.data() : nullptr,
            a.priors ? a.prior_vertices.data() : nullptr, o.vertices.data(), o.coordinates.data(),
            o.start.data(), o.excluded.data(), &o.report);
    };
    outputs first(uk * ud, un * uk, un);
    call(first, unwritten_bits, 1);
    const int code = first.code;
    const quarnel_sfit_default_report& r = first.report;

    FUZZ_CHECK(a.as_decoded());
    FUZZ_CHECK(a.bands_intact());
    FUZZ_CHECK(first.vertices.bands_intact() && first.coordinates.bands_intact() &&
               first.start.bands_intact() && first.excluded.bands_intact());

    const bool bad_counts = n < 1 || d < 1 || k < 1 || k > d + 1 || (!a.started && k > n);
    const bool bad_settings = !(settings.runaway_factor > 0.0) || !(settings.tolerance >= 0.0) ||
                              !(settings.singular_tolerance >= 0.0);
    if (bad_counts || bad_settings) FUZZ_CHECK(code == QUARNEL_SFIT_BAD_ARGUMENT);
    FUZZ_CHECK(code == QUARNEL_SFIT_OK || code == QUARNEL_SFIT_RUNAWAY ||
               code == QUARNEL_SFIT_INTERRUPTED || code == QUARNEL_SFIT_BAD_ARGUMENT ||
               code == QUARNEL_SFIT_NOT_FINITE);
    if (code != QUARNEL_SFIT_OK && code != QUARNEL_SFIT_RUNAWAY) {
        FUZZ_CHECK(all_unwritten(first.vertices) && all_unwritten(first.coordinates) &&
                   all_unwritten(first.start));
        for (std::size_t i = 0; i < un; ++i) FUZZ_CHECK(first.excluded[i] == -5);
        FUZZ_CHECK(r.ending == (code == QUARNEL_SFIT_INTERRUPTED ? QUARNEL_SFIT_ENDED_INTERRUPTED
                                                                 : QUARNEL_SFIT_ENDED_REFUSED));
        if (code != QUARNEL_SFIT_INTERRUPTED) FUZZ_CHECK(r.passes == 0);
        return;
    }
    FUZZ_CHECK(none_unwritten(first.vertices) && none_unwritten(first.coordinates) &&
               none_unwritten(first.start));
    int counts[5] = {0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < un; ++i) {
        FUZZ_CHECK(first.excluded[i] >= 0 && first.excluded[i] <= QUARNEL_SFIT_EXCLUDED_LAYER);
        ++counts[first.excluded[i]];
    }
    FUZZ_CHECK(counts[1] == r.excluded_outside && counts[2] == r.excluded_off_hull &&
               counts[3] == r.excluded_noise && counts[4] == r.excluded_layer &&
               r.excluded == counts[1] + counts[2] + counts[3] + counts[4]);
    FUZZ_CHECK(r.passes == r.passes_first + r.passes_falling + r.passes_rounds +
                               r.passes_layer + r.passes_settle + r.passes_anchor);
    // A layer is left out only with a noise measured, and then at least one
    // point goes, no more than half of them stay out, and the refit runs.
    FUZZ_CHECK(r.layer_left_out >= -1 && r.layer_left_out < k);
    if (r.layer_left_out < 0)
        FUZZ_CHECK(r.excluded_layer == 0 && r.passes_layer == 0);
    else
        FUZZ_CHECK(r.noise_measured == 1 && r.excluded_layer > 0 && r.passes_layer > 0 &&
                   2 * static_cast<long long>(n - r.excluded) >= n);
    FUZZ_CHECK(r.rounds >= 0 && r.rounds <= 5 && r.last_stage_passes <= r.passes);
    FUZZ_CHECK(r.ending == (code == QUARNEL_SFIT_RUNAWAY ? QUARNEL_SFIT_ENDED_RUNAWAY
                            : r.converged                ? QUARNEL_SFIT_ENDED_CONVERGED
                            : r.unsupported              ? QUARNEL_SFIT_ENDED_UNSUPPORTED
                                                         : QUARNEL_SFIT_ENDED_MAX_PASSES));
    // A fit stopped for a direction that holds only noise: in its first
    // stage, after whole runs of 20 passes, never in anchor mode.
    if (r.unsupported)
        FUZZ_CHECK(r.unsupported == 1 && k >= 2 && k < d && settings.anchor_mode == 0 &&
                   r.passes == r.passes_first && r.passes_first % 20 == 0 && r.rounds == 0 &&
                   r.converged == 0);
    if (a.started) FUZZ_CHECK(first.start.same_bits(a.start_before));

    outputs second(uk * ud, un * uk, un);
    call(second, unwritten_bits_other, 3);
    FUZZ_CHECK(second.code == code && second.report.passes == r.passes &&
               second.report.ending == r.ending && same_value(second.report.asymmetry, r.asymmetry));
    FUZZ_CHECK(same_outputs(first.vertices, unwritten_bits, second.vertices, unwritten_bits_other));
    FUZZ_CHECK(same_outputs(first.coordinates, unwritten_bits, second.coordinates,
                            unwritten_bits_other));
    FUZZ_CHECK(same_outputs(first.start, unwritten_bits, second.start, unwritten_bits_other));
    for (std::size_t i = 0; i < un; ++i) FUZZ_CHECK(first.excluded[i] == second.excluded[i]);
}

}  // namespace fuzz
