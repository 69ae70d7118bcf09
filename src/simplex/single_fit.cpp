// The simplex fit at a given asymmetry on R's column-major matrices
// (simplex_fit_single): the frame, the start given or chosen, the passes of
// simplex_fit with their guard, the outputs back in data units. One framed
// copy of the points and one workspace, obtained before anything is
// written.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kernels/storage.h"
#include "quarnel.h"
#include "simplex/fit_frame.h"
#include "simplex/simplex.h"

namespace quarnel {

namespace {

constexpr int tail_length = pass_loop_end::tail_length;

int refuse(quarnel_sfit_single_report* report, int code) {
    if (report) {
        *report = quarnel_sfit_single_report{};
        report->ending = QUARNEL_SFIT_ENDED_REFUSED;
        report->last_change = std::numeric_limits<double>::quiet_NaN();
        report->coordinates_finite = 1;
        for (double& change : report->last_changes)
            change = std::numeric_limits<double>::quiet_NaN();
    }
    return code;
}

bool finite_values(const double* values, std::int64_t count) {
    double test = 0.0;  // value - value: 0 when finite, NaN otherwise
    for (std::int64_t e = 0; e < count; ++e) test += values[e] - values[e];
    return test == 0.0;
}

}  // namespace

int simplex_fit_single_framed(const quarnel_simplex_single_settings* settings, int n_points,
                              int n_dims, const double* points, const double* point_weights,
                              int n_vertices, const double* start, const double* prior_weights,
                              const double* prior_vertices, double* vertices_out,
                              double* coordinates_out, double* start_out,
                              quarnel_sfit_single_report* report, single_fit_frame* host) {
    const int n = n_points, d = n_dims, k = n_vertices;
    if (!settings || !vertices_out || !points) return refuse(report, QUARNEL_SFIT_BAD_ARGUMENT);
    if (n < 1 || d < 1 || k < 1 || k - 1 > d || (!start && k > n))
        return refuse(report, QUARNEL_SFIT_BAD_ARGUMENT);
    const bool default_tolerance = host && host->default_singular_tolerance;
    if (!(settings->runaway_factor > 0.0) || !(settings->tolerance >= 0.0) ||
        (!default_tolerance && !(settings->singular_tolerance >= 0.0)) ||
        (!prior_weights != !prior_vertices))
        return refuse(report, QUARNEL_SFIT_BAD_ARGUMENT);
    const std::int64_t entries = static_cast<std::int64_t>(k) * d;
    const std::int64_t point_entries = static_cast<std::int64_t>(n) * d;
    if (point_entries > INT_MAX) return refuse(report, QUARNEL_SFIT_NO_MEMORY);
    const std::int64_t fit_doubles = fit_block_doubles(n, d, k, settings->n_threads);
    if (fit_doubles < 0 || fit_doubles > INT_MAX) return refuse(report, QUARNEL_SFIT_NO_MEMORY);
    // A chosen start borrows the fit's block for the selection's own,
    // before any pass uses it.
    const std::int64_t block_doubles =
        start ? fit_doubles : std::max(fit_doubles, selection_block_doubles(n, d));
    if (block_doubles > INT_MAX) return refuse(report, QUARNEL_SFIT_NO_MEMORY);

    // As simplex_fit: each would make every vertex NaN.
    if (settings->exponent == -std::numeric_limits<double>::infinity() ||
        !std::isfinite(settings->asymmetry))
        return refuse(report, QUARNEL_SFIT_NOT_FINITE);
    if (point_weights) {
        if (!finite_values(point_weights, n)) return refuse(report, QUARNEL_SFIT_NOT_FINITE);
        for (int i = 0; i < n; ++i)
            if (point_weights[i] < 0.0) return refuse(report, QUARNEL_SFIT_BAD_ARGUMENT);
    }
    if (start && !finite_values(start, entries)) return refuse(report, QUARNEL_SFIT_NOT_FINITE);
    // Priors act only when their clipped weights sum to more than 0 (a sum
    // that is not a number: no).
    double prior_total = 0.0;
    if (prior_weights)
        for (int c = 0; c < k; ++c) prior_total += prior_weights[c] < 0.0 ? 0.0 : prior_weights[c];
    const bool priors_active = prior_weights && prior_total > 0.0;
    if (priors_active && !finite_values(prior_vertices, entries))
        return refuse(report, QUARNEL_SFIT_NOT_FINITE);

    // All storage before anything is written: the centre (d), the guard
    // (2 d), the vertices, the start in data units and the framed priors
    // (k d each), the clipped prior weights (k).
    auto block = allocate_array<double>(block_doubles);
    auto framed = allocate_array<double>(point_entries);
    auto extra = allocate_array<double>(3 * static_cast<std::int64_t>(d) + 3 * entries + k);
    storage<int> order;
    if (!start) order = allocate_array<int>(n);
    if (!block || !framed || !extra || (!start && !order))
        return refuse(report, QUARNEL_SFIT_NO_MEMORY);
    double* centre = extra.get();
    double* guard_storage = centre + d;
    double* vertices = guard_storage + 2 * d;
    double* start_units = vertices + entries;
    double* framed_priors = start_units + entries;
    double* clipped_priors = framed_priors + entries;

    point_frame frame;
    // The framed column bounds, in the guard's storage: the extent and the
    // guard's box of the points come from them without a pass over the
    // points.
    double largest_range = 0.0;
    if (!make_frame(n, d, points, centre, &frame, guard_storage, &largest_range))
        return refuse(report, QUARNEL_SFIT_NOT_FINITE);
    const double singular_tolerance =
        default_tolerance ? 1e-10 * largest_range : settings->singular_tolerance;
    const points_extent extent = extent_of_box(d, guard_storage, guard_storage + d);
    advise_huge_pages(framed.get(), static_cast<std::size_t>(point_entries) * sizeof(double));
    // The column sums of the selection's mean, made while the points are
    // framed, in the start's storage (k d >= d doubles, free until the
    // start is chosen).
    double* column_sums = start ? nullptr : start_units;
    frame_points(n, d, points, frame, framed.get(), column_sums);
    if (priors_active) {
        vertices_to_frame(k, d, prior_vertices, frame, framed_priors);
        for (int c = 0; c < k; ++c)
            clipped_priors[c] = prior_weights[c] < 0.0 ? 0.0 : prior_weights[c];
    }

    // The start, in the frame.
    int few_distinct = 0;
    if (start) {
        std::memcpy(start_units, start, sizeof(double) * entries);
    } else {
        few_distinct = select_initial_simplex(n, d, framed.get(), k, 0.1, vertices, order.get(),
                                              block.get(), column_sums)
                           ? 1
                           : 0;
        vertices_from_frame(k, d, vertices, frame, start_units);
    }
    vertices_to_frame(k, d, start_units, frame, vertices);

    const int max_iter = settings->max_iter > 0 ? settings->max_iter : 0;
    const int anchor_mode = settings->anchor_mode != 0 ? 2 : 0;
    const int robust_type = settings->robust_type;
    double robust_constant = settings->robust_constant;
    if (robust_type > 0 && robust_constant < 0.0)
        robust_constant = robust_type == 1 ? 1.345 : 4.685;
    pass_poll poll = {settings->poll, settings->poll_context, 0, max_iter, false};
    pass_poll* poll_used = settings->poll ? &poll : nullptr;
    const fit_problem problem = {n,
                                 d,
                                 k,
                                 framed.get(),
                                 point_weights,
                                 settings->exponent,
                                 settings->asymmetry,
                                 robust_type,
                                 robust_constant,
                                 anchor_mode,
                                 singular_tolerance / frame.scale,
                                 priors_active ? clipped_priors : nullptr,
                                 priors_active ? framed_priors : nullptr,
                                 poll_used,
                                 settings->n_threads};
    const fit_workspace work = make_fit_workspace(block.get(), n, d, k, settings->n_threads);

    // A stop: the report says how far the fit came, nothing else is written.
    auto interrupted = [&](int passes, double last_change) {
        if (report) {
            refuse(report, QUARNEL_SFIT_INTERRUPTED);
            report->ending = QUARNEL_SFIT_ENDED_INTERRUPTED;
            report->passes = passes;
            report->few_distinct = few_distinct;
            report->last_change = last_change;
        }
        return QUARNEL_SFIT_INTERRUPTED;
    };

    // The passes, under one guard: the box of the points (the framed
    // column bounds, still in its storage), the start and the active priors.
    const runaway_guard guard =
        guard_from_point_box(problem, vertices, settings->runaway_factor, guard_storage);
    const pass_loop_end end =
        run_passes(problem, work, vertices, &guard, &extent, settings->tolerance, max_iter,
                   settings->verbose, poll_used, 0);
    if (end.interrupted) return interrupted(end.passes, end.last_change);
    const int passes = end.passes;
    const bool converged = end.converged != 0, ran_away = end.ran_away;

    // No pass: the coordinates with respect to the start.
    if (coordinates_out && max_iter == 0 && compute_coordinates(problem, vertices, work).stopped)
        return interrupted(0, end.last_change);

    // Only writes from here on. Anchor mode: vertex 0 and unit directions
    // to the others; the coordinates become 1 and lengths along them (in
    // data units: times the scale). A vertex equal to vertex 0 has length
    // 0 and gives non-finite directions.
    const std::ptrdiff_t stride = d + 1;
    double* lengths = work.edge_factors;
    if (anchor_mode != 0) {
        anchor_directions(k, d, vertices, lengths);
        anchored_vertices_from_frame(k, d, vertices, frame, vertices_out);
    } else {
        vertices_from_frame(k, d, vertices, frame, vertices_out);
    }
    double finite_test = 0.0;  // value - value over the coordinates written
    if (coordinates_out) {
        // By blocks of points, so that the strided writes stay in cache.
        constexpr int block_rows = 256;
        for (int first_row = 0; first_row < n; first_row += block_rows) {
            const int last_row = first_row + block_rows < n ? first_row + block_rows : n;
            for (int c = 0; c < k; ++c)
                for (int i = first_row; i < last_row; ++i) {
                    const double coordinate = work.point_coords[i * stride + c];
                    const double value = anchor_mode == 0 ? coordinate
                                         : c == 0         ? 1.0
                                                          : coordinate * lengths[c] * frame.scale;
                    finite_test += value - value;
                    coordinates_out[i + static_cast<std::ptrdiff_t>(c) * n] = value;
                }
        }
    }
    if (start_out) std::memcpy(start_out, start_units, sizeof(double) * entries);
    if (host) {
        if (host->centre) std::memcpy(host->centre, centre, sizeof(double) * d);
        host->scale = frame.scale;
        host->singular_tolerance = singular_tolerance;
    }

    quarnel_sfit_single_report out{};
    out.few_distinct = few_distinct;
    out.passes = passes;
    out.converged = converged ? 1 : 0;
    out.last_change = end.last_change;
    out.coordinates_finite = finite_test == 0.0 ? 1 : 0;
    for (int t = 0; t < tail_length; ++t)
        out.last_changes[t] = t < passes ? end.tail[t] : std::numeric_limits<double>::quiet_NaN();
    out.ending = ran_away    ? QUARNEL_SFIT_ENDED_RUNAWAY
                 : converged ? QUARNEL_SFIT_ENDED_CONVERGED
                             : QUARNEL_SFIT_ENDED_MAX_PASSES;
    if (report) *report = out;
    return ran_away ? QUARNEL_SFIT_RUNAWAY : QUARNEL_SFIT_OK;
}

}  // namespace quarnel

extern "C" int simplex_fit_single(const quarnel_simplex_single_settings* settings, int n_points,
                                  int n_dims, const double* points, const double* point_weights,
                                  int n_vertices, const double* start, const double* prior_weights,
                                  const double* prior_vertices, double* vertices_out,
                                  double* coordinates_out, double* start_out,
                                  quarnel_sfit_single_report* report) {
    return quarnel::simplex_fit_single_framed(
        settings, n_points, n_dims, points, point_weights, n_vertices, start, prior_weights,
        prior_vertices, vertices_out, coordinates_out, start_out, report, nullptr);
}
