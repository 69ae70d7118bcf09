// The simplex fit's entry points on one decoded fit, each in turn on its own
// arrays, each pre-filled with another mark.
//
// Checks for each call: a result code from the documented set for its
// counts; points and point_weights never written and nothing written outside
// the arrays; nothing at all on a refusal or a zero count (not even the
// priors); prior weights changed only from negative to +0, prior rows
// rewritten only as anchor-mode-1 positions of active priors; coordinates
// all written after a pass; starting vertices left alone without a pass, or
// equal to initial_simplex's with shrink 0.1 when chosen from the data.
// Across the calls: the same code, and the same bits as the first call that
// passed the same prior arrays, although the outputs that must not be read
// (coordinates, and vertices chosen from the data) start differently. The
// entry points without priors are compared with sfit0 given none, also when
// the case has priors.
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
                         &c.n_vertices, &c.init_vertices, &c.exponent, &c.asymmetry,
                         &c.robust_type, &c.robust_constant, &c.anchor_mode, &c.verbose,
                         &c.tolerance, &c.max_iter, &c.singular_tolerance, r.vertices.data(),
                         r.coordinates_or_null(c));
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
    int first_code = 0;
    auto run = [&](int (*call)(const sfit_case&, sfit_run&), bool priors) {
        runs.emplace_back(new sfit_run(c, run_mark(static_cast<int>(runs.size())), priors));
        sfit_run& r = *runs.back();
        const int code = call(c, r);
        check_sfit_run(c, code, r, points_before, point_weights_before);
        check_start_from_data(c, r, code);
        if (runs.size() == 1) first_code = code;
        FUZZ_CHECK(code == first_code);
        const sfit_run*& same = reference[priors && case_has_priors ? 0 : 1];
        if (same)
            check_same_runs(*same, r);
        else
            same = &r;
    };
    for (const auto& f : fits) run(f.call, f.takes_priors);
    if (case_has_priors) run(fits[0].call, false);
}

}  // namespace fuzz
