// The simplex fit's entry points on one decoded fit, each in turn on its own
// arrays, each pre-filled with another mark.
//
// Checks for each call: a result code from the documented set for its
// counts and for values that are not finite (refused where the header says,
// accepted elsewhere); points and point_weights never written and nothing written outside
// the arrays; nothing at all on a refusal or a zero count (not even the
// priors); prior weights changed only from negative to +0, prior rows
// rewritten only as anchor-mode-1 positions of active priors; coordinates
// all written after a pass; starting vertices left alone without a pass, or
// equal to initial_simplex's with shrink 0.1 when chosen from the data.
// Across the calls: the same code, and the same bits as the first call that
// passed the same prior arrays, although the outputs that must not be read
// (coordinates, and vertices chosen from the data) start differently. The
// entry points without priors are compared with sfit0 given none, also when
// the case has priors. A NaN tolerance, singular_tolerance or
// robust_constant gives the bits of the finite call it stands for.
//
// Then simplex_fit on the same case, with a decoded guard, thread count and
// a poll that stops at a decoded call: the bits of sfit0 with max_iter =
// the passes it kept (and no test) when it returns OK, and the vertices of
// that fit when the guard stopped it (finite after a kept pass, without
// anchor mode) or when the poll did (without anchor mode), with coordinates
// unwritten then; a report that agrees with the code; nothing written on a
// refusal; and the same bits without a report.
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "quarnel.h"
#include "sfit_case.h"

namespace {

using fuzz::sfit_case;
using fuzz::sfit_run;

int by_value_with_priors(const sfit_case& c, sfit_run& r) {
    return sfit0(c.n_points, c.n_dims, c.points->data(), r.point_weights(c), c.n_vertices,
                 c.init_vertices, r.vertices.data(), r.prior_weights_or_null(c),
                 r.prior_vertices_or_null(c), r.coordinates_or_null(c), c.exponent, c.asymmetry,
                 c.robust_type, c.robust_constant, c.anchor_mode, c.verbose, c.tolerance,
                 c.max_iter, c.singular_tolerance);
}

int by_pointer_with_priors(const sfit_case& c, sfit_run& r) {
    return Rwrapper_sfit0(&c.n_points, &c.n_dims, c.points->data(), r.point_weights(c),
                          &c.n_vertices, &c.init_vertices, &c.exponent, &c.asymmetry,
                          &c.robust_type, &c.robust_constant, &c.anchor_mode, &c.verbose,
                          &c.tolerance, &c.max_iter, &c.singular_tolerance, r.vertices.data(),
                          r.coordinates_or_null(c), r.prior_weights_or_null(c),
                          r.prior_vertices_or_null(c));
}

int by_value(const sfit_case& c, sfit_run& r) {
    return sfit(c.n_points, c.n_dims, c.points->data(), r.point_weights(c), c.n_vertices,
                c.init_vertices, r.vertices.data(), r.coordinates_or_null(c), c.exponent,
                c.asymmetry, c.robust_type, c.robust_constant, c.anchor_mode, c.verbose,
                c.tolerance, c.max_iter, c.singular_tolerance);
}

int by_pointer(const sfit_case& c, sfit_run& r) {
    return Rwrapper_sfit(&c.n_points, &c.n_dims, c.points->data(), r.point_weights(c),
                         &c.n_vertices, &c.init_vertices, &c.exponent, &c.asymmetry, &c.robust_type,
                         &c.robust_constant, &c.anchor_mode, &c.verbose, &c.tolerance, &c.max_iter,
                         &c.singular_tolerance, r.vertices.data(), r.coordinates_or_null(c));
}

// The entry points that make the same fit. The first takes priors: it is
// also the reference without them.
const struct {
    const char* name;
    bool takes_priors;
    int (*call)(const sfit_case& c, sfit_run& r);
} fits[] = {
    {"sfit0", true, by_value_with_priors},
    {"Rwrapper_sfit0", true, by_pointer_with_priors},
    {"sfit", false, by_value},
    {"Rwrapper_sfit", false, by_pointer},
};

struct poll_record {
    int calls = 0;
    int stop_at = 0;  // 0: never
    int last_done = 0;
    bool in_order = true;
};

// Counts the calls, checks that the passes done never go back or beyond
// the total, and says stop at call stop_at.
int recording_poll(void* context, int done, int total) {
    poll_record& p = *static_cast<poll_record*>(context);
    ++p.calls;
    if (done < p.last_done || done > total || done < 0) p.in_order = false;
    p.last_done = done;
    return p.calls == p.stop_at ? 1 : 0;
}

int status_fit(const sfit_case& c, sfit_run& r, double factor, int threads, quarnel_poll poll,
               void* context, quarnel_sfit_report* report) {
    const quarnel_simplex_settings settings = {
        c.init_vertices, c.exponent, c.asymmetry, c.robust_type, c.robust_constant,
        c.anchor_mode,   c.verbose,  c.tolerance, c.max_iter,    c.singular_tolerance,
        factor,          threads,    poll,        context};
    return simplex_fit(&settings, c.n_points, c.n_dims, c.points->data(), r.point_weights(c),
                       c.n_vertices, r.vertices.data(), r.prior_weights_or_null(c),
                       r.prior_vertices_or_null(c), r.coordinates_or_null(c), report);
}

// sfit0 with the case's settings but exactly max_iter passes (no test).
int classic_fit(const sfit_case& c, sfit_run& r, int max_iter) {
    return sfit0(c.n_points, c.n_dims, c.points->data(), r.point_weights(c), c.n_vertices,
                 c.init_vertices, r.vertices.data(), r.prior_weights_or_null(c),
                 r.prior_vertices_or_null(c), r.coordinates_or_null(c), c.exponent, c.asymmetry,
                 c.robust_type, c.robust_constant, c.anchor_mode, c.verbose, 0.0, max_iter,
                 c.singular_tolerance);
}

bool all_finite(const fuzz::guarded<double>& a) {
    for (std::size_t e = 0; e < a.size(); ++e)
        if (!std::isfinite(a[e])) return false;
    return true;
}

void check_status_fit(fuzz::input& in, const sfit_case& c, const sfit_run& reference,
                      int reference_code, const std::vector<double>& points_before,
                      const std::vector<double>& point_weights_before) {
    using fuzz::check_sfit_run;
    const int factor_byte = in.byte();
    const double factors[] = {100.0, INFINITY, 1.0, 0.0, NAN, -1.0, 0x1p-20, 1e300};
    const double factor = factor_byte < 0xC0 ? factors[factor_byte % 8] : std::fabs(in.value());
    const int threads = static_cast<int>(in.byte()) - 2;
    poll_record poll;
    poll.stop_at = in.byte() % 8;
    const bool use_poll = poll.stop_at != 0 || in.flag();

    sfit_run r(c, fuzz::run_mark(40), true);
    quarnel_sfit_report report = {-9, -9, -9, -9.0};
    const int code = status_fit(c, r, factor, threads, use_poll ? recording_poll : nullptr,
                                use_poll ? &poll : nullptr, &report);
    FUZZ_CHECK(poll.in_order);
    FUZZ_CHECK(report.converged == 0 || report.converged == 1);
    FUZZ_CHECK(report.few_distinct == 0 || report.few_distinct == 1);
    const int max_passes = c.max_iter > 0 ? c.max_iter : 0;
    FUZZ_CHECK(report.passes >= 0 && report.passes <= max_passes);
    // Not a number without a kept pass (and after one whose ratio is not).
    if (report.passes == 0) FUZZ_CHECK(std::isnan(report.last_change));
    if (!(factor > 0.0) || c.nothing_written) {
        if (factor > 0.0)
            FUZZ_CHECK(code == c.expected_code ||
                       (c.also_refusable && code == QUARNEL_SFIT_BAD_ARGUMENT));
        else
            FUZZ_CHECK(code == QUARNEL_SFIT_BAD_ARGUMENT);
        FUZZ_CHECK(c.points->same_bits(points_before));
        FUZZ_CHECK(c.point_weights->same_bits(point_weights_before));
        FUZZ_CHECK(r.vertices.bands_intact() && r.coordinates.bands_intact());
        FUZZ_CHECK(r.prior_weights.bands_intact() && r.prior_vertices.bands_intact());
        if (c.init_vertices != 0)
            FUZZ_CHECK(fuzz::all_unwritten(r.vertices, r.mark));
        else
            FUZZ_CHECK(r.vertices.same_bits(c.vertices));
        FUZZ_CHECK(fuzz::all_unwritten(r.coordinates, r.mark));
        FUZZ_CHECK(r.prior_weights.same_bits(c.prior_weights));
        FUZZ_CHECK(r.prior_vertices.same_bits(c.prior_vertices));
        FUZZ_CHECK(report.passes == 0 && report.converged == 0 && report.few_distinct == 0);
        FUZZ_CHECK(poll.calls == 0);
        return;
    }
    FUZZ_CHECK(code == QUARNEL_SFIT_OK || code == QUARNEL_SFIT_RUNAWAY ||
               code == QUARNEL_SFIT_INTERRUPTED);
    FUZZ_CHECK(reference_code == QUARNEL_SFIT_OK);
    if (c.init_vertices == 0) FUZZ_CHECK(report.few_distinct == 0);
    if (report.converged) FUZZ_CHECK(code == QUARNEL_SFIT_OK);

    if (code == QUARNEL_SFIT_OK) {
        check_sfit_run(c, code, r, points_before, point_weights_before);
        sfit_run passes(c, fuzz::run_mark(41), true);
        FUZZ_CHECK(classic_fit(c, passes, report.passes) == QUARNEL_SFIT_OK);
        // With no pass at all, whether the coordinates are written is open.
        if (report.passes > 0 || c.max_iter > 0) fuzz::check_same_runs(passes, r);
        if (!report.converged) FUZZ_CHECK(report.passes == max_passes);
        if (use_poll) FUZZ_CHECK(poll.calls == report.passes);
    } else {
        // The fit with the passes kept.
        sfit_run kept(c, fuzz::run_mark(41), true);
        FUZZ_CHECK(classic_fit(c, kept, report.passes) == QUARNEL_SFIT_OK);
        if (code == QUARNEL_SFIT_RUNAWAY) {
            FUZZ_CHECK(!report.converged && report.passes < max_passes);
            FUZZ_CHECK(fuzz::same_outputs(r.vertices, r.mark, kept.vertices, kept.mark));
            if (report.passes > 0 && c.anchor_mode == 0) FUZZ_CHECK(all_finite(r.vertices));
            if (c.has_coordinates) FUZZ_CHECK(fuzz::none_unwritten(r.coordinates, r.mark));
        } else {
            FUZZ_CHECK(use_poll && poll.calls == poll.stop_at);
            if (c.anchor_mode == 0)
                FUZZ_CHECK(fuzz::same_outputs(r.vertices, r.mark, kept.vertices, kept.mark));
            FUZZ_CHECK(fuzz::all_unwritten(r.coordinates, r.mark));
        }
        FUZZ_CHECK(fuzz::same_outputs(r.prior_weights, r.mark, kept.prior_weights, kept.mark));
        FUZZ_CHECK(fuzz::same_outputs(r.prior_vertices, r.mark, kept.prior_vertices, kept.mark));
    }
    if (c.init_vertices != 0) {
        fuzz::guarded<double> selected(r.vertices.size());
        int few = -1;
        const quarnel_start_settings start = {0.1};
        quarnel_start_report start_report = {-9, -1};
        FUZZ_CHECK(simplex_start(&start, c.n_points, c.n_dims, c.points->data(), c.n_vertices,
                                 selected.data(), &start_report) == QUARNEL_SIMPLEX_OK);
        FUZZ_CHECK(report.few_distinct == start_report.few_distinct);
    }

    // Without a report and without a poll: the same code and bits.
    if (use_poll) return;
    sfit_run called(c, fuzz::run_mark(42), true);
    const int called_code = status_fit(c, called, factor, threads, nullptr, nullptr, nullptr);
    FUZZ_CHECK(called_code == code);
    FUZZ_CHECK(fuzz::same_outputs(r.vertices, r.mark, called.vertices, called.mark));
    if (c.has_coordinates)
        FUZZ_CHECK(fuzz::same_outputs(r.coordinates, r.mark, called.coordinates, called.mark));
    FUZZ_CHECK(fuzz::same_outputs(r.prior_weights, r.mark, called.prior_weights, called.mark));
    FUZZ_CHECK(fuzz::same_outputs(r.prior_vertices, r.mark, called.prior_vertices, called.mark));
}

// The scalars that may be NaN act as the header says: a NaN tolerance as 0,
// a NaN singular_tolerance as +Inf, a NaN robust_constant as robust_type 0.
// sfit0 with those in their place gives the reference's code and bits.
void check_nan_scalars(const sfit_case& c, const sfit_run& reference, int reference_code) {
    const bool nan_tolerance = std::isnan(c.tolerance);
    const bool nan_singular = std::isnan(c.singular_tolerance);
    const bool nan_constant = std::isnan(c.robust_constant);
    if (!(nan_tolerance || nan_singular || nan_constant)) return;
    sfit_run r(c, fuzz::run_mark(43), true);
    const int code = sfit0(c.n_points, c.n_dims, c.points->data(), r.point_weights(c), c.n_vertices,
                           c.init_vertices, r.vertices.data(), r.prior_weights_or_null(c),
                           r.prior_vertices_or_null(c), r.coordinates_or_null(c), c.exponent,
                           c.asymmetry, nan_constant ? 0 : c.robust_type, c.robust_constant,
                           c.anchor_mode, 0, nan_tolerance ? 0.0 : c.tolerance, c.max_iter,
                           nan_singular ? INFINITY : c.singular_tolerance);
    FUZZ_CHECK(code == reference_code);
    fuzz::check_same_runs(reference, r);
}

}  // namespace

namespace fuzz {

void run_simplex_fit(input& in) {
    sfit_case c;
    decode_sfit_case(in, c, true);
    const std::vector<double> points_before = c.points->copy();
    const std::vector<double> point_weights_before = c.point_weights->copy();
    const bool case_has_priors = c.has_prior_weights || c.has_prior_vertices;

    std::vector<std::unique_ptr<sfit_run>> runs;
    // The first run with the case's priors and the first without any.
    const sfit_run* reference[2] = {nullptr, nullptr};
    int reference_code[2] = {0, 0};
    auto run = [&](int (*call)(const sfit_case&, sfit_run&), bool priors) {
        runs.emplace_back(new sfit_run(c, run_mark(static_cast<int>(runs.size())), priors));
        sfit_run& r = *runs.back();
        const int code = call(c, r);
        check_sfit_run(c, code, r, points_before, point_weights_before);
        check_start_from_data(c, r, code);
        const int group = priors && case_has_priors ? 0 : 1;
        const sfit_run*& same = reference[group];
        if (same) {
            FUZZ_CHECK(code == reference_code[group]);
            check_same_runs(*same, r);
        } else {
            same = &r;
            reference_code[group] = code;
        }
    };
    for (const auto& f : fits) run(f.call, f.takes_priors);
    if (case_has_priors) run(fits[0].call, false);
    // Only the prior vertices of active priors can tell the two apart.
    if (!(c.expected_code == QUARNEL_SFIT_NOT_FINITE &&
          c.plain_expected_code != QUARNEL_SFIT_NOT_FINITE))
        FUZZ_CHECK(reference_code[0] == reference_code[1] || !case_has_priors);
    // runs[0]: sfit0 with the case's priors, if it has any.
    const int first_code = reference_code[case_has_priors ? 0 : 1];
    check_nan_scalars(c, *runs[0], first_code);
    check_status_fit(in, c, *runs[0], first_code, points_before, point_weights_before);
}

}  // namespace fuzz
