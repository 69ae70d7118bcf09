// smooth_stable on one decoded series: with its report and a poll that may
// stop it, and without a report on several threads.
//
// Checks: the code and output checks of loexp (a bandwidth above the widest
// counts as a bad argument); the report untouched with codes 3, 4 and 5,
// the record of no iteration with code 7 and without samples, written
// otherwise, with its iteration count in range and, after convergence, a
// last change below the tolerance; nothing written outside the arrays. A
// stop gives code 6 and exactly the outputs of a call limited to the
// iterations it completed. Without a stop, the call without a report on
// several threads gives the same bits; with degree 0 and a bandwidth up to
// 283.5, so does loexp.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../cpp/stable_call.h"
#include "fuzz_support.h"
#include "loexp_case.h"
#include "quarnel.h"

namespace {

using fuzz::guarded;
using fuzz::loexp_case;

const double* point_weights_of(const loexp_case& c) {
    return c.has_point_weights ? c.point_weights->data() : nullptr;
}

// Stops at its stop_at-th call (never when 0); checks what it is told.
struct poll_state {
    int calls = 0, stop_at = 0, total = 0, last_done = 0;
};

int fuzz_poll(void* context, int done, int total) {
    poll_state* p = static_cast<poll_state*>(context);
    FUZZ_CHECK(total == p->total);
    FUZZ_CHECK(done >= p->last_done && done >= 0 && done < total);
    p->last_done = done;
    return ++p->calls == p->stop_at ? 1 : 0;
}

struct outputs {
    guarded<double> fitted, weights_out, convergence;
    std::uint64_t mark;
    outputs(std::size_t room, std::uint64_t m)
        : fitted(room), weights_out(room), convergence(stable_record_length), mark(m) {
        fuzz::mark_unwritten(fitted, mark);
        fuzz::mark_unwritten(weights_out, mark);
        fuzz::mark_unwritten(convergence, mark);
    }
};

bool same_runs(const outputs& a, const outputs& b) {
    return fuzz::same_outputs(a.fitted, a.mark, b.fitted, b.mark) &&
           fuzz::same_outputs(a.weights_out, a.mark, b.weights_out, b.mark) &&
           fuzz::same_outputs(a.convergence, a.mark, b.convergence, b.mark);
}

int by_value(const loexp_case& c, int max_iter, outputs& o, poll_state* poll) {
    return stable_series(c.n_points, c.y->data(), point_weights_of(c), c.degree, c.bandwidth,
                         c.asymmetry, c.robust_constant, c.tolerance, max_iter, o.fitted.data(),
                         c.has_weights_out ? o.weights_out.data() : nullptr, o.convergence.data(),
                         poll ? fuzz_poll : nullptr, poll);
}

// Without a report, with threads to spare: the series' code and outputs.
int without_report(const loexp_case& c, outputs& o) {
    const quarnel_stable_settings settings = {
        c.degree, c.bandwidth, c.asymmetry, c.robust_constant, c.tolerance, c.max_iter,
        3,        nullptr,     nullptr};
    const int code =
        smooth_stable(&settings, c.n_points, 1, c.y->data(), point_weights_of(c), o.fitted.data(),
                      c.has_weights_out ? o.weights_out.data() : nullptr, nullptr);
    FUZZ_CHECK(fuzz::all_unwritten(o.convergence, o.mark));
    return code;
}

void check_convergence(const loexp_case& c, int code, const outputs& o) {
    FUZZ_CHECK(o.convergence.bands_intact());
    if (code == QUARNEL_LOEXP_BAD_DEGREE || code == QUARNEL_LOEXP_BAD_ARGUMENT ||
        code == QUARNEL_LOEXP_NO_MEMORY) {
        FUZZ_CHECK(fuzz::all_unwritten(o.convergence, o.mark));
        return;
    }
    FUZZ_CHECK(fuzz::none_unwritten(o.convergence, o.mark));
    const double done = o.convergence[0];
    if (c.n_points == 0 || code == QUARNEL_LOEXP_NOT_FINITE) {
        // Done at once, or refused for its values: the record of no iteration.
        FUZZ_CHECK((code == QUARNEL_LOEXP_CONVERGED || code == QUARNEL_LOEXP_NOT_FINITE) &&
                   done == 0.0);
        for (int i = 1; i < stable_record_length; ++i) FUZZ_CHECK(std::isnan(o.convergence[i]));
        return;
    }
    FUZZ_CHECK(done >= 0.0 && done == std::floor(done) &&
               done <= (c.max_iter > 0 ? c.max_iter : 0));
    if (code == QUARNEL_LOEXP_MAX_ITER) FUZZ_CHECK(done == (c.max_iter > 0 ? c.max_iter : 0));
    if (code == QUARNEL_LOEXP_CONVERGED)
        FUZZ_CHECK(done >= 2 && c.tolerance > std::fabs(o.convergence[2]));
}

}  // namespace

namespace fuzz {

void run_stable_smoother(input& in) {
    loexp_case c;
    decode_loexp_case(in, c);
    if (!c.bad_argument && c.bandwidth > QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH)
        c.bad_argument = c.refused_size = true;
    poll_state poll;
    poll.stop_at = in.byte() % 8;
    // On request a folded bandwidth is widened past 10000 (up to 1e7), where
    // the run after the data is the exact tail, on these short series.
    if (!c.refused_size && c.bandwidth < loexp_max_valid_bandwidth && (in.byte() & 1))
        c.bandwidth = 10000.0 + 4995.0 * c.bandwidth;
    poll.total = c.max_iter;
    const std::vector<double> y_before = c.y->copy();
    const std::vector<double> point_weights_before = c.point_weights->copy();

    outputs polled(c.room, run_mark(0));
    const int code = by_value(c, c.max_iter, polled, &poll);
    check_convergence(c, code, polled);
    if (code == QUARNEL_LOEXP_INTERRUPTED) {
        FUZZ_CHECK(poll.stop_at > 0 && poll.calls == poll.stop_at);
        FUZZ_CHECK(c.y->same_bits(y_before) && c.point_weights->same_bits(point_weights_before));
        FUZZ_CHECK(polled.fitted.bands_intact() && polled.weights_out.bands_intact());
        // What the completed iterations left, and nothing else.
        outputs limited(c.room, run_mark(1));
        const int done = static_cast<int>(polled.convergence[0]);
        FUZZ_CHECK(by_value(c, done, limited, nullptr) == QUARNEL_LOEXP_MAX_ITER);
        FUZZ_CHECK(same_runs(polled, limited));
        return;
    }
    FUZZ_CHECK(poll.calls < poll.stop_at || poll.stop_at == 0);
    check_loexp_outputs(c, code, polled.fitted, polled.weights_out, y_before, point_weights_before,
                        polled.mark);

    outputs unreported(c.room, run_mark(1));
    const int unreported_code = without_report(c, unreported);
    const bool refused = code == QUARNEL_LOEXP_BAD_DEGREE || code == QUARNEL_LOEXP_BAD_ARGUMENT ||
                         code == QUARNEL_LOEXP_NO_MEMORY;
    FUZZ_CHECK(unreported_code == (refused ? code : QUARNEL_LOEXP_CONVERGED));
    FUZZ_CHECK(fuzz::same_outputs(polled.fitted, polled.mark, unreported.fitted, unreported.mark));
    FUZZ_CHECK(fuzz::same_outputs(polled.weights_out, polled.mark, unreported.weights_out,
                                  unreported.mark));

    if (c.degree == 0 && c.bandwidth <= 283.5) {
        outputs classic(c.room, run_mark(2));
        FUZZ_CHECK(loexp(c.n_points, c.y->data(), point_weights_of(c), c.degree, c.bandwidth,
                         c.asymmetry, c.robust_constant, c.tolerance, c.max_iter,
                         classic.fitted.data(),
                         c.has_weights_out ? classic.weights_out.data() : nullptr) == code);
        FUZZ_CHECK(fuzz::same_outputs(polled.fitted, polled.mark, classic.fitted, classic.mark));
        FUZZ_CHECK(
            fuzz::same_outputs(polled.weights_out, polled.mark, classic.weights_out, classic.mark));
    }
}

}  // namespace fuzz
