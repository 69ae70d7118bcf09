// The simplex fit: argument checks, priors, workspace, the pass loop with its
// convergence test and progress line, the coordinate output and the anchor
// post-processing; and its entry points.
//
// Every pass computes the coordinates (coordinates.cpp), moves the vertices
// (vertex_update.cpp) and replaces the caller's vertices, measuring the
// Frobenius change relative to |X|_F (the classic entries) or to the extent
// of the points (simplex_fit, extent.cpp). All storage is
// obtained before anything of the caller's is written, so a refused call
// leaves every array as it was.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "kernels/storage.h"
#include "quarnel.h"
#include "simplex/pass_threads.h"
#include "simplex/progress.h"
#include "simplex/simplex.h"

namespace quarnel {

std::int64_t scratch_rows(int n_points) {
    // Eight more: the columns of a slot then lie one cache line off a
    // multiple of 4 KiB apart and do not contend for the same cache sets.
    return (n_points < pass_block ? n_points : pass_block) + 8;
}

std::int64_t fit_block_doubles(int n_points, int n_dims, int n_vertices, int n_threads) {
    const std::int64_t n = n_points, d = n_dims, k = n_vertices;
    // Each term is below 2^62 (the scratch below 2^8 slots * 2^13 rows *
    // 2^34): none can overflow, and once each is checked against INT_MAX
    // the sum cannot either.
    const std::int64_t rows = (d + 1) * (k + n);
    const std::int64_t square = k * k;
    const std::int64_t scratch =
        pass_slots(pass_threads(n_points, n_threads), pass_blocks(n_points)) *
        scratch_rows(n_points) * scratch_width(n_dims, n_vertices);
    if (rows > INT_MAX || square > INT_MAX || scratch > INT_MAX) return -1;
    return rows + 2 * square + k + 4 * n + scratch;
}

fit_workspace make_fit_workspace(double* block, int n_points, int n_dims, int n_vertices,
                                 int n_threads) {
    const std::ptrdiff_t n = n_points, d = n_dims, k = n_vertices;
    fit_workspace work;
    work.edge_factors = block;
    work.point_coords = work.edge_factors + k * (d + 1);
    work.coord_means = work.point_coords + n * (d + 1);
    work.coord_weights = work.coord_means + k * k;
    work.residual_weights = work.coord_weights + k * k;
    work.outside_amounts = work.residual_weights + k;
    work.outside_weights = work.outside_amounts + n;
    work.distances = work.outside_weights + n;
    work.distance_weights = work.distances + n;
    work.scratch = work.distance_weights + n;
    work.threads = pass_threads(n_points, n_threads);
    return work;
}

namespace {

void widen_box(const double* rows, std::ptrdiff_t count, int d, double* low, double* high) {
    for (std::ptrdiff_t i = 0; i < count; ++i)
        for (int j = 0; j < d; ++j) {
            const double x = rows[i * d + j];
            if (x < low[j]) low[j] = x;
            if (x > high[j]) high[j] = x;
        }
}

}  // namespace

runaway_guard make_guard(const fit_problem& problem, const double* vertices, double factor,
                         double* storage) {
    const int n = problem.n_points, d = problem.n_dims;
    double* low = storage;
    double* high = storage + d;
    for (int j = 0; j < d; ++j) {
        low[j] = std::numeric_limits<double>::infinity();
        high[j] = -std::numeric_limits<double>::infinity();
    }
    widen_box(problem.points, n, d, low, high);
    return guard_from_point_box(problem, vertices, factor, storage);
}

runaway_guard guard_from_point_box(const fit_problem& problem, const double* vertices,
                                   double factor, double* storage) {
    const int d = problem.n_dims, k = problem.n_vertices;
    double* low = storage;
    double* high = storage + d;
    widen_box(vertices, k, d, low, high);
    if (problem.prior_vertices) widen_box(problem.prior_vertices, k, d, low, high);
    double half_diagonal = 0.0, centre_length = 0.0;
    for (int j = 0; j < d; ++j) {
        const double half = (high[j] - low[j]) / 2.0;
        const double centre = low[j] / 2.0 + high[j] / 2.0;
        half_diagonal += half * half;
        centre_length += centre * centre;
        low[j] = centre;  // the centre overwrites the lower corner
    }
    const double radius = std::fmax(std::sqrt(half_diagonal), std::sqrt(centre_length) * 0x1p-26);
    // An infinite factor leaves only the test for finite entries, even
    // about a radius of 0.
    if (std::isinf(factor)) return {low, factor};
    return {low, factor * radius};
}

// True when every new vertex is finite and within the guard's ball.
bool vertices_sound(const runaway_guard& guard, const double* vertices, int k, int d) {
    for (int c = 0; c < k; ++c) {
        const double* v = vertices + static_cast<std::ptrdiff_t>(c) * d;
        double squared = 0.0;
        for (int j = 0; j < d; ++j) {
            if (!std::isfinite(v[j])) return false;
            const double offset = v[j] - guard.centre[j];
            squared += offset * offset;
        }
        if (!(std::sqrt(squared) <= guard.limit)) return false;
    }
    return true;
}

namespace {

bool all_finite(const double* values, std::ptrdiff_t count) {
    for (std::ptrdiff_t e = 0; e < count; ++e)
        if (!std::isfinite(values[e])) return false;
    return true;
}

// Whether the fit can use what it was given: every point, point weight,
// caller's starting vertex (unless the start is chosen from the data) and
// active prior vertex finite, the asymmetry finite and the exponent not
// minus infinity. Any of these would make every vertex not a number; the
// other values that are not finite act as their comparisons make them
// (quarnel.h). O(n d); reads only.
bool inputs_finite(int n, int d, int k, const double* points, const double* point_weights,
                   int init_vertices, const double* vertices, bool priors_active,
                   const double* prior_vertices, double exponent, double asymmetry) {
    const std::ptrdiff_t entries = static_cast<std::ptrdiff_t>(k) * d;
    if (!std::isfinite(asymmetry) || exponent == -std::numeric_limits<double>::infinity())
        return false;
    if (!all_finite(points, static_cast<std::ptrdiff_t>(n) * d)) return false;
    if (point_weights && !all_finite(point_weights, n)) return false;
    if (init_vertices == 0 && !all_finite(vertices, entries)) return false;
    return !priors_active || all_finite(prior_vertices, entries);
}

void write_report(quarnel_sfit_report* report, int passes, int converged, int few_distinct,
                  double last_change) {
    if (!report) return;
    report->passes = passes;
    report->converged = converged;
    report->few_distinct = few_distinct;
    report->last_change = last_change;
}

}  // namespace

const double* pass_step(const fit_problem& problem, const fit_workspace& work,
                        const double* vertices, const runaway_guard* guard, pass_poll* poll,
                        int done, pass_loop_end* end) {
    if (poll) {
        poll->done = done;
        if (poll_says_stop(poll)) {
            end->converged = 0;
            end->interrupted = true;
            return nullptr;
        }
    }
    const outside_lists lists = compute_coordinates(problem, vertices, work);
    if (lists.stopped || !update_vertices(problem, vertices, work, lists)) {
        end->converged = 0;
        end->interrupted = true;
        return nullptr;
    }
    // The coordinates just computed belong to the vertices kept.
    if (guard && !vertices_sound(*guard, work.edge_factors, problem.n_vertices, problem.n_dims)) {
        end->ran_away = true;
        return nullptr;
    }
    return work.edge_factors;
}

void record_pass(pass_loop_end* end, double ratio, int pass, int verbose, const char* label) {
    ++end->passes;
    end->last_change = std::sqrt(ratio);
    // Once full, the tail shifts by one: tail_length moves a pass.
    constexpr int tail_length = pass_loop_end::tail_length;
    if (end->passes <= tail_length) {
        end->tail[end->passes - 1] = end->last_change;
    } else {
        for (int t = 1; t < tail_length; ++t) end->tail[t - 1] = end->tail[t];
        end->tail[tail_length - 1] = end->last_change;
    }
    if (verbose > 0) print_progress(pass, label, end->last_change);
}

pass_loop_end run_passes(const fit_problem& problem, const fit_workspace& work, double* vertices,
                         const runaway_guard* guard, const points_extent* extent,
                         double tolerance, int max_iter, int verbose, pass_poll* poll,
                         int done_before) {
    const int k = problem.n_vertices, d = problem.n_dims;
    const std::ptrdiff_t entries = static_cast<std::ptrdiff_t>(k) * d;
    pass_loop_end end = {0, 0, std::numeric_limits<double>::quiet_NaN(), false, false, {}};
    for (int pass = 0; pass < max_iter; ++pass) {
        const double* new_vertices =
            pass_step(problem, work, vertices, guard, poll, done_before + pass, &end);
        if (!new_vertices) break;
        double num = 0.0, den = 0.0;
        if (extent) {
            for (std::ptrdiff_t e = 0; e < entries; ++e) {
                const double change = std::ldexp(vertices[e] - new_vertices[e], -extent->exponent);
                num += change * change;
                vertices[e] = new_vertices[e];
            }
        } else {
            for (std::ptrdiff_t e = 0; e < entries; ++e) {
                const double change = vertices[e] - new_vertices[e];
                num += change * change;
                den += vertices[e] * vertices[e];
                vertices[e] = new_vertices[e];
            }
        }
        const double ratio = extent ? extent_change_ratio(num, k, *extent) : num / den;
        record_pass(&end, ratio, pass, verbose,
                    extent ? extent_change_label : classic_change_label);
        // A ratio that is not a number never passes.
        if (tolerance * tolerance > ratio) {
            end.converged = 1;
            break;
        }
    }
    return end;
}

int fit_vertices(int n_points, int n_dims, const double* points, const double* point_weights,
                 int n_vertices, int init_vertices, double* vertices, double* prior_weights,
                 double* prior_vertices, double* coordinates, double exponent, double asymmetry,
                 int robust_type, double robust_constant, int anchor_mode, int verbose,
                 double tolerance, int max_iter, double singular_tolerance,
                 const fit_controls& controls) {
    const int n = n_points, d = n_dims, k = n_vertices;
    const double no_change = std::numeric_limits<double>::quiet_NaN();
    write_report(controls.report, 0, 0, 0, no_change);
    if (controls.guard_required && !(controls.runaway_factor > 0.0))
        return QUARNEL_SFIT_BAD_ARGUMENT;
    if (n < 0 || d < 0 || k < 0) return QUARNEL_SFIT_BAD_ARGUMENT;
    if (k == 0 || n == 0 || d == 0) return QUARNEL_SFIT_OK;
    if (k - 1 > d || (init_vertices != 0 && k > n)) return QUARNEL_SFIT_BAD_ARGUMENT;

    // The checks and all storage first: nothing of the caller's may change
    // on a refusal. The size is checked before the arrays are read, as their
    // lengths are only known to be representable once it has passed.
    const std::int64_t doubles = fit_block_doubles(n, d, k, controls.n_threads);
    if (doubles < 0 || doubles > INT_MAX) return QUARNEL_SFIT_NO_MEMORY;
    // Priors act only when both arrays are given and their weights, the
    // negative ones counted as the 0 they become below, sum to more than 0
    // (a sum that is not a number: no).
    double prior_total = 0.0;
    if (prior_vertices && prior_weights)
        for (int c = 0; c < k; ++c) prior_total += prior_weights[c] < 0.0 ? 0.0 : prior_weights[c];
    const bool priors_active = prior_vertices && prior_weights && prior_total > 0.0;
    if (!inputs_finite(n, d, k, points, point_weights, init_vertices, vertices, priors_active,
                       prior_vertices, exponent, asymmetry))
        return QUARNEL_SFIT_NOT_FINITE;
    auto block = allocate_array<double>(doubles);
    if (!block) return QUARNEL_SFIT_NO_MEMORY;
    storage<int> selection_order;
    storage<double> selection_block;
    if (init_vertices != 0) {
        selection_order = allocate_array<int>(n);
        selection_block = allocate_array<double>(selection_block_doubles(n, d));
        if (!selection_order || !selection_block) return QUARNEL_SFIT_NO_MEMORY;
    }
    const bool guarded = controls.runaway_factor > 0.0;
    storage<double> guard_storage;
    if (guarded) {
        guard_storage = allocate_array<double>(2 * static_cast<std::int64_t>(d));
        if (!guard_storage) return QUARNEL_SFIT_NO_MEMORY;
    }

    const std::ptrdiff_t row_length = d;
    if (prior_vertices && prior_weights)
        for (int c = 0; c < k; ++c)
            if (prior_weights[c] < 0.0) prior_weights[c] = 0.0;
    // Each displacement gets row 0 added once: not a running sum.
    if (priors_active && anchor_mode == 1)
        for (int c = 1; c < k; ++c)
            for (int j = 0; j < d; ++j) prior_vertices[c * row_length + j] += prior_vertices[j];

    if (robust_type > 0 && robust_constant < 0.0)
        robust_constant = robust_type == 1 ? 1.345 : 4.685;

    pass_poll poll = {controls.poll, controls.poll_context, 0, max_iter > 0 ? max_iter : 0, false};
    const fit_problem problem = {n,
                                 d,
                                 k,
                                 points,
                                 point_weights,
                                 exponent,
                                 asymmetry,
                                 robust_type,
                                 robust_constant,
                                 anchor_mode,
                                 singular_tolerance,
                                 priors_active ? prior_weights : nullptr,
                                 priors_active ? prior_vertices : nullptr,
                                 controls.poll ? &poll : nullptr,
                                 controls.n_threads};
    const fit_workspace work = make_fit_workspace(block.get(), n, d, k, controls.n_threads);

    int few_distinct = 0;
    if (init_vertices != 0)
        few_distinct = select_initial_simplex(n, d, points, k, 0.1, vertices, selection_order.get(),
                                              selection_block.get())
                           ? 1
                           : 0;
    runaway_guard guard = {nullptr, 0.0};
    if (guarded)
        guard = make_guard(problem, vertices, controls.runaway_factor, guard_storage.get());
    // From the points alone, so that a fit split into calls of a few passes
    // makes the passes, and the tests, of one call.
    const bool extent_test = controls.extent_test;
    const points_extent extent = extent_test ? measure_extent(n, d, points) : points_extent{0, 0.0};

    pass_loop_end end = run_passes(problem, work, vertices, guarded ? &guard : nullptr,
                                   extent_test ? &extent : nullptr, tolerance, max_iter, verbose,
                                   controls.poll ? &poll : nullptr, 0);
    const int passes = end.passes, converged = end.converged;
    if (end.interrupted) {
        write_report(controls.report, passes, 0, few_distinct, end.last_change);
        return QUARNEL_SFIT_INTERRUPTED;
    }
    const double last_change = end.last_change;
    const bool ran_away = end.ran_away;

    // No pass: the coordinates with respect to the starting vertices.
    if (coordinates && max_iter <= 0 && compute_coordinates(problem, vertices, work).stopped) {
        write_report(controls.report, 0, 0, few_distinct, last_change);
        return QUARNEL_SFIT_INTERRUPTED;
    }
    if (coordinates)
        for (int i = 0; i < n; ++i) {
            const double* coords = work.point_coords + static_cast<std::ptrdiff_t>(i) * (d + 1);
            double* out = coordinates + static_cast<std::ptrdiff_t>(i) * k;
            for (int c = 0; c < k; ++c) out[c] = coords[c];
        }

    // Vertex 0 and unit directions to the others; the coordinates become 1
    // and lengths along those directions, which describes the same point
    // because the barycentric coordinates sum to 1. A vertex equal to vertex
    // 0 has length 0 and gives non-finite directions.
    if (anchor_mode != 0) {
        double* lengths = work.edge_factors;
        anchor_directions(k, d, vertices, lengths);
        if (coordinates)
            for (int i = 0; i < n; ++i) {
                double* out = coordinates + static_cast<std::ptrdiff_t>(i) * k;
                out[0] = 1.0;
                for (int c = 1; c < k; ++c) out[c] *= lengths[c];
            }
    }
    write_report(controls.report, passes, converged, few_distinct, last_change);
    return ran_away ? QUARNEL_SFIT_DIVERGED : QUARNEL_SFIT_OK;
}

void anchor_directions(int k, int d, double* vertices, double* lengths) {
    for (int c = 1; c < k; ++c) {
        double* v = vertices + static_cast<std::ptrdiff_t>(c) * d;
        double squared = 0.0;
        for (int j = 0; j < d; ++j) {
            v[j] -= vertices[j];
            squared += v[j] * v[j];
        }
        lengths[c] = std::sqrt(squared);
        for (int j = 0; j < d; ++j) v[j] /= lengths[c];
    }
}

}  // namespace quarnel

extern "C" {

int simplex_fit(const quarnel_simplex_settings* settings, int n_points, int n_dims,
                const double* points, const double* point_weights, int n_vertices, double* vertices,
                double* prior_weights, double* prior_vertices, double* coordinates,
                quarnel_sfit_report* report) {
    if (!settings) {
        if (report) *report = {0, 0, 0, std::numeric_limits<double>::quiet_NaN()};
        return QUARNEL_SFIT_BAD_ARGUMENT;
    }
    // The guard is required, and the test is relative to the extent of the
    // points.
    const quarnel::fit_controls controls = {settings->runaway_factor,
                                            settings->poll,
                                            settings->poll_context,
                                            report,
                                            settings->n_threads,
                                            true,
                                            true};
    return quarnel::fit_vertices(
        n_points, n_dims, points, point_weights, n_vertices, settings->init_vertices, vertices,
        prior_weights, prior_vertices, coordinates, settings->exponent, settings->asymmetry,
        settings->robust_type, settings->robust_constant, settings->anchor_mode, settings->verbose,
        settings->tolerance, settings->max_iter, settings->singular_tolerance, controls);
}

}  // extern "C"
