// simplex_fit_single on decoded points, weights, start, priors and
// settings, with a poll that may stop it. Checks: the inputs never written
// and nothing written outside the outputs; the refusals that the counts and
// settings call for, with nothing written and a refused report; a stop
// writes nothing but the report; otherwise every output written, a given
// start reported as given, the ending and the last changes consistent with
// the report; and a second call with other marks, on three threads, gives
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
    FUZZ_CHECK(done >= p->last_done && done <= total);
    p->last_done = done;
    return ++p->calls == p->stop_at ? 1 : 0;
}

struct outputs {
    fuzz::guarded<double> vertices, coordinates, start;
    quarnel_sfit_single_report report;
    int code;
    outputs(std::size_t kd, std::size_t nk)
        : vertices(kd), coordinates(nk), start(kd), report(), code(-99) {}
};

}  // namespace

namespace fuzz {

void run_simplex_fit_single(input& in) {
    column_fit_arrays a(in, max_points, max_dims);
    const int n = a.n, d = a.d, k = a.k;
    const std::size_t un = a.un, ud = a.ud, uk = a.uk;
    quarnel_simplex_single_settings settings = {};
    settings.exponent = in.flag() ? in.value() : 1.0;
    settings.asymmetry = in.flag() ? in.value() : 0.1;
    settings.robust_type = in.byte() % 3;
    settings.robust_constant = in.flag() ? in.value() : -1.0;
    settings.anchor_mode = in.flag() ? 1 : 0;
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
        quarnel_simplex_single_settings s = settings;
        s.n_threads = threads;
        poll.calls = 0;
        poll.last_done = 0;
        o.code = simplex_fit_single(
            &s, n, d, a.points.data(), a.weighted ? a.weights.data() : nullptr, k,
            a.started ? a.start.data() : nullptr, a.priors ? a.prior_weights.data() : nullptr,
            a.priors ? a.prior_vertices.data() : nullptr, o.vertices.data(), o.coordinates.data(),
            o.start.data(), &o.report);
    };
    outputs first(uk * ud, un * uk);
    call(first, unwritten_bits, 1);
    const int code = first.code;
    const quarnel_sfit_single_report& r = first.report;

    FUZZ_CHECK(a.as_decoded());
    FUZZ_CHECK(a.bands_intact());
    FUZZ_CHECK(first.vertices.bands_intact() && first.coordinates.bands_intact() &&
               first.start.bands_intact());

    const bool bad_counts = n < 1 || d < 1 || k < 1 || k > d + 1 || (!a.started && k > n);
    const bool bad_settings = !(settings.runaway_factor > 0.0) || !(settings.tolerance >= 0.0) ||
                              !(settings.singular_tolerance >= 0.0);
    if (bad_counts || bad_settings) FUZZ_CHECK(code == QUARNEL_SFIT_BAD_ARGUMENT);
    if (!bad_counts && !bad_settings && !std::isfinite(settings.asymmetry))
        FUZZ_CHECK(code == QUARNEL_SFIT_NOT_FINITE);
    FUZZ_CHECK(code == QUARNEL_SFIT_OK || code == QUARNEL_SFIT_RUNAWAY ||
               code == QUARNEL_SFIT_INTERRUPTED || code == QUARNEL_SFIT_BAD_ARGUMENT ||
               code == QUARNEL_SFIT_NOT_FINITE);
    if (code != QUARNEL_SFIT_OK && code != QUARNEL_SFIT_RUNAWAY) {
        FUZZ_CHECK(all_unwritten(first.vertices) && all_unwritten(first.coordinates) &&
                   all_unwritten(first.start));
        FUZZ_CHECK(r.ending == (code == QUARNEL_SFIT_INTERRUPTED ? QUARNEL_SFIT_ENDED_INTERRUPTED
                                                                 : QUARNEL_SFIT_ENDED_REFUSED));
        if (code != QUARNEL_SFIT_INTERRUPTED) FUZZ_CHECK(r.passes == 0);
        return;
    }
    FUZZ_CHECK(none_unwritten(first.vertices) && none_unwritten(first.coordinates) &&
               none_unwritten(first.start));
    const int max_iter = settings.max_iter > 0 ? settings.max_iter : 0;
    FUZZ_CHECK(r.passes >= 0 && r.passes <= max_iter);
    FUZZ_CHECK(r.ending == (code == QUARNEL_SFIT_RUNAWAY ? QUARNEL_SFIT_ENDED_RUNAWAY
                            : r.converged                ? QUARNEL_SFIT_ENDED_CONVERGED
                                                         : QUARNEL_SFIT_ENDED_MAX_PASSES));
    if (code == QUARNEL_SFIT_OK && !r.converged) FUZZ_CHECK(r.passes == max_iter);
    const int kept = r.passes < 8 ? r.passes : 8;
    if (kept > 0) FUZZ_CHECK(same_value(r.last_changes[kept - 1], r.last_change));
    if (r.passes == 0) FUZZ_CHECK(std::isnan(r.last_change));
    for (int t = kept; t < 8; ++t) FUZZ_CHECK(std::isnan(r.last_changes[t]));
    bool finite = true;
    for (std::size_t e = 0; e < first.coordinates.size(); ++e)
        finite = finite && std::isfinite(first.coordinates[e]);
    FUZZ_CHECK(r.coordinates_finite == (finite ? 1 : 0));
    if (a.started) FUZZ_CHECK(first.start.same_bits(a.start_before));

    outputs second(uk * ud, un * uk);
    call(second, unwritten_bits_other, 3);
    FUZZ_CHECK(second.code == code && second.report.passes == r.passes &&
               second.report.ending == r.ending && second.report.few_distinct == r.few_distinct &&
               same_value(second.report.last_change, r.last_change));
    FUZZ_CHECK(same_outputs(first.vertices, unwritten_bits, second.vertices, unwritten_bits_other));
    FUZZ_CHECK(
        same_outputs(first.coordinates, unwritten_bits, second.coordinates, unwritten_bits_other));
    FUZZ_CHECK(same_outputs(first.start, unwritten_bits, second.start, unwritten_bits_other));
}

}  // namespace fuzz
