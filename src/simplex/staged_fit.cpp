// The default simplex fit (simplex_fit_default): the frame, the trimmed
// start, the Huber first stage, the noise and the last asymmetry, the
// falling asymmetries, the rounds at the last one with their cuts, the
// Huber settle of a biweight fit and the anchor mode's last fit. Every
// stage runs the passes of simplex_fit (run_passes) on one framed copy of
// the points and one workspace, obtained before anything is written.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kernels/storage.h"
#include "quarnel.h"
#include "simplex/fit_frame.h"
#include "simplex/pass_threads.h"
#include "simplex/point_tasks.h"
#include "simplex/simplex.h"
#include "simplex/staged_fit.h"
#include "simplex/threaded_select.h"

namespace quarnel {

namespace {

using constants = staged_constants;

// make_frame (fit_frame.h) with the columns' bounds on `threads` workers,
// one column a task; halves (d) receives each column's half range, NaN for
// a column with a value that is not finite, and framed_box (2 d) the
// framed column bounds, as make_frame's.
bool make_frame(int n, int d, const double* points, int threads, double* centre, double* halves,
                point_frame* frame, double* framed_box) {
    run_tasks(threads, d, [&](int j) {
        double low = 0.0, high = 0.0;
        const bool finite =
            column_bounds(n, points + static_cast<std::ptrdiff_t>(j) * n, &low, &high);
        centre[j] = low / 2.0 + high / 2.0;
        halves[j] = finite ? high / 2.0 - low / 2.0 : std::numeric_limits<double>::quiet_NaN();
        framed_box[j] = low;
        framed_box[d + j] = high;
    });
    double largest_half = 0.0;
    for (int j = 0; j < d; ++j) {
        const double half = halves[j];
        if (std::isnan(half)) return false;
        if (half > largest_half) largest_half = half;
    }
    frame->centre = centre;
    scale_frame(largest_half, frame);
    // The operations of frame_points.
    for (int j = 0; j < d; ++j) {
        framed_box[j] = (framed_box[j] - centre[j]) / frame->scale;
        framed_box[d + j] = (framed_box[d + j] - centre[j]) / frame->scale;
    }
    return true;
}

// frame_points (fit_frame.h) without column sums, by blocks of rows
// so that the strided reads stay in cache; the tasks of pass_block rows go
// to `threads` workers, which also share the first writes to fresh pages.
void frame_points(int n, int d, const double* points, const point_frame& frame, int threads,
                  double* out) {
    constexpr int block = 256;
    run_tasks(threads, pass_blocks(n), [&](int task) {
        const row_range rows = task_rows(n, task);
        for (int first = rows.first; first < rows.last; first += block) {
            const int last = first + block < rows.last ? first + block : rows.last;
            for (int j = 0; j < d; ++j) {
                const double* column = points + static_cast<std::ptrdiff_t>(j) * n;
                const double c = frame.centre[j];
                for (int i = first; i < last; ++i)
                    out[static_cast<std::ptrdiff_t>(i) * d + j] = (column[i] - c) / frame.scale;
            }
        }
    });
}

// The value at which the empirical distribution of the n values first
// reaches p (R's quantile type 1), on up to `threads` workers; values is
// scratch afterwards.
double quantile_type1(int n, double* values, double p, int threads) {
    const double fuzz = 4.0 * std::numeric_limits<double>::epsilon();
    const double nppm = n * p;
    const double j = std::floor(nppm + fuzz);
    // Order statistic j (1-based) or j + 1, clamped to 1..n.
    std::int64_t order = static_cast<std::int64_t>(j) + (nppm > j ? 1 : 0);
    if (order < 1) order = 1;
    if (order > n) order = n;
    return threaded_order_statistic(n, values, static_cast<int>(order - 1), threads);
}

struct fit_state {
    // fixed
    int n, d, k;
    const double* points;  // framed, row-major
    const double* user_weights;
    const quarnel_simplex_default_settings* settings;
    const double* prior_weights;   // clipped copy, null unless active
    const double* prior_vertices;  // framed, null unless active
    double singular_tolerance;     // in the frame
    points_extent extent;
    fit_workspace work;
    double* weights;         // n: user x kept
    double* guard_storage;   // 2 d
    // 2 d: the framed points' column bounds, lows then highs.
    const double* point_box;
    pass_poll* poll;         // null: none
    int done;                // passes of all stages so far
    // of the last stage
    pass_loop_end last;
};

// The weights of a stage: the caller's times 1 for a kept point, 0 for one
// left out.
void stage_weights(fit_state& s, const unsigned char* keep) {
    for (int i = 0; i < s.n; ++i)
        s.weights[i] = keep[i] == QUARNEL_SFIT_KEPT ? point_weight(s.user_weights, i) : 0.0;
}

fit_problem stage_problem(const fit_state& s, const double* weights, double asymmetry,
                          int robust_type, double robust_constant, int anchor_mode) {
    if (robust_type > 0 && robust_constant < 0.0)
        robust_constant = robust_type == 1 ? constants::huber_constant : 4.685;
    return fit_problem{s.n,
                       s.d,
                       s.k,
                       s.points,
                       weights,
                       s.settings->exponent,
                       asymmetry,
                       robust_type,
                       robust_constant,
                       anchor_mode,
                       s.singular_tolerance,
                       s.prior_weights,
                       s.prior_vertices,
                       s.poll,
                       s.settings->n_threads};
}

// The problem whose coordinates the measurements read: no anchor, no robust
// weighting (neither enters the coordinate step).
fit_problem residual_problem(const fit_state& s) {
    return stage_problem(s, nullptr, constants::first, 0, -1.0, 0);
}

// The guard of a stage that starts from `vertices`: make_guard's, from the
// box of the points found when they were framed.
runaway_guard stage_guard(const fit_state& s, const fit_problem& problem, const double* vertices) {
    std::memcpy(s.guard_storage, s.point_box, sizeof(double) * 2 * static_cast<std::size_t>(s.d));
    return guard_from_point_box(problem, vertices, s.settings->runaway_factor, s.guard_storage);
}

// One stage: up to max_iter passes from `vertices` (rewritten), with the
// weights s.weights, until a pass changes them by less than `tolerance`;
// with `moves` (2 k d doubles of scratch, may be null) the passes jump
// ahead where they settle slowly (run_extrapolated_passes). Returns false
// when the poll said stop.
bool run_stage(fit_state& s, double* vertices, double asymmetry, int robust_type,
               double robust_constant, int max_iter, bool verbose, int anchor_mode,
               double tolerance, int* stage_passes, double* moves = nullptr) {
    const fit_problem problem =
        stage_problem(s, s.weights, asymmetry, robust_type, robust_constant, anchor_mode);
    const runaway_guard guard = stage_guard(s, problem, vertices);
    const int shown = verbose ? s.settings->verbose : 0;
    s.last = moves ? run_extrapolated_passes(problem, s.work, vertices, &guard, &s.extent,
                                             tolerance, max_iter, shown, s.poll, s.done, moves)
                   : run_passes(problem, s.work, vertices, &guard, &s.extent, tolerance,
                                max_iter, shown, s.poll, s.done);
    s.done += s.last.passes;
    *stage_passes += s.last.passes;
    return !s.last.interrupted;
}

// The changes of `part` after those of `whole`, as one run of passes
// would have kept them.
void append_passes(pass_loop_end& whole, const pass_loop_end& part) {
    constexpr int tail_length = pass_loop_end::tail_length;
    const int kept = part.passes < tail_length ? part.passes : tail_length;
    int pushed = whole.passes;
    for (int t = 0; t < kept; ++t, ++pushed) {
        if (pushed < tail_length) {
            whole.tail[pushed] = part.tail[t];
        } else {
            for (int u = 1; u < tail_length; ++u) whole.tail[u - 1] = whole.tail[u];
            whole.tail[tail_length - 1] = part.tail[t];
        }
    }
    whole.passes += part.passes;
    whole.converged = part.converged;
    whole.last_change = part.passes > 0 ? part.last_change : whole.last_change;
    whole.ran_away = part.ran_away;
    whole.interrupted = part.interrupted;
}

// The first stage (Huber weights at the first asymmetry): run_stage's
// passes, in runs of `chunk` passes with one guard, which make the same
// passes as one run. Between runs, while more passes would follow, a fit
// whose points spread in some direction of the hull no more than the noise
// (spread_within_noise) stops: *unsupported becomes true. Returns false
// when the poll said stop.
bool run_first_stage(fit_state& s, double* vertices, double robust_constant, int max_iter,
                     double tolerance, bool testable, double extent, double* spread_scratch,
                     int* stage_passes, bool* unsupported) {
    const fit_problem problem =
        stage_problem(s, s.weights, constants::first, 1, robust_constant, 0);
    const runaway_guard guard = stage_guard(s, problem, vertices);
    pass_loop_end whole = {0, 0, std::numeric_limits<double>::quiet_NaN(), false, false, {}};
    for (int left = max_iter; left > 0;) {
        const int passes = testable && constants::chunk < left ? constants::chunk : left;
        const pass_loop_end part =
            run_passes(problem, s.work, vertices, &guard, &s.extent, tolerance, passes, 0, s.poll,
                       s.done + whole.passes);
        append_passes(whole, part);
        left -= part.passes;
        if (part.interrupted || part.converged || part.ran_away || part.passes < passes ||
            left == 0)
            break;
        const fit_problem measure = residual_problem(s);
        if (compute_coordinates(measure, vertices, s.work).stopped) {
            whole.interrupted = true;
            break;
        }
        if (spread_within_noise(measure, s.work, vertices, s.weights, extent,
                                constants::noise_spread, spread_scratch, s.work.outside_amounts)) {
            *unsupported = true;
            break;
        }
    }
    s.last = whole;
    s.done += whole.passes;
    *stage_passes += whole.passes;
    return !whole.interrupted;
}

// The points that the stages from here on fit: n rows (framed,
// row-major) with the caller's weights `user_weights` (may be null), in the
// fit's block carved for them. The extent, the frame and the guard's
// storage stay those of every point.
void use_points(fit_state& s, int n, const double* points, const double* user_weights,
                double* block) {
    s.n = n;
    s.points = points;
    s.user_weights = user_weights;
    s.work = make_fit_workspace(block, n, s.d, s.k, s.settings->n_threads);
}

int report_refusal(quarnel_sfit_default_report* report, int code) {
    if (report) {
        *report = quarnel_sfit_default_report{};
        report->ending = QUARNEL_SFIT_ENDED_REFUSED;
        report->asymmetry = std::numeric_limits<double>::quiet_NaN();
        report->last_change = std::numeric_limits<double>::quiet_NaN();
        report->layer_face = -1;
        report->layer_left_out = -1;
    }
    return code;
}

bool finite_values(const double* values, std::int64_t count) {
    double test = 0.0;
    for (std::int64_t e = 0; e < count; ++e) test += values[e] - values[e];
    return test == 0.0;
}

}  // namespace

double outside_noise_square(int n, int k, const double* point_coords, std::ptrdiff_t stride,
                            const double* weights) {
    double total = 0.0;
    int faces = 0;
    for (int c = 0; c < k; ++c) {
        double square = 0.0, weight = 0.0;
        for (int i = 0; i < n; ++i) {
            const double w = point_weight(weights, i);
            const double b = point_coords[i * stride + c];
            if (!(w > 0.0) || !(b < 0.0)) continue;
            const double wb = w * b;
            square += wb * b;
            weight += w;
        }
        if (!(weight > 0.0)) continue;
        total += square / weight;
        ++faces;
    }
    if (faces == 0) return std::numeric_limits<double>::quiet_NaN();
    return 1.5 * (total / faces);
}

}  // namespace quarnel

extern "C" int simplex_fit_default(const quarnel_simplex_default_settings* settings,
                                   int n_points, int n_dims, const double* points,
                                   const double* point_weights, int n_vertices,
                                   const double* start, const double* prior_weights,
                                   const double* prior_vertices, double* vertices_out,
                                   double* coordinates_out, double* start_out, int* excluded,
                                   quarnel_sfit_default_report* report) {
    using namespace quarnel;
    const int n = n_points, d = n_dims, k = n_vertices;
    if (!settings || !vertices_out || !points) return report_refusal(report, QUARNEL_SFIT_BAD_ARGUMENT);
    if (n < 1 || d < 1 || k < 1 || k - 1 > d || (!start && k > n))
        return report_refusal(report, QUARNEL_SFIT_BAD_ARGUMENT);
    if (!(settings->runaway_factor > 0.0) || !(settings->tolerance >= 0.0) ||
        !(settings->singular_tolerance >= 0.0) || (!prior_weights != !prior_vertices))
        return report_refusal(report, QUARNEL_SFIT_BAD_ARGUMENT);
    const std::int64_t entries = static_cast<std::int64_t>(k) * d;
    const std::int64_t point_entries = static_cast<std::int64_t>(n) * d;
    if (point_entries > INT_MAX) return report_refusal(report, QUARNEL_SFIT_NO_MEMORY);
    const std::int64_t fit_doubles = fit_block_doubles(n, d, k, settings->n_threads);
    if (fit_doubles < 0 || fit_doubles > INT_MAX)
        return report_refusal(report, QUARNEL_SFIT_NO_MEMORY);
    // The start's selection borrows the fit's block: the inner points
    // (n d) and the selection's own block.
    const std::int64_t selection_doubles = point_entries + selection_block_doubles(n, d);
    const std::int64_t block_doubles = std::max(fit_doubles, selection_doubles);
    if (block_doubles > INT_MAX) return report_refusal(report, QUARNEL_SFIT_NO_MEMORY);

    // As simplex_fit: an exponent of -Inf would make every vertex NaN.
    if (settings->exponent == -std::numeric_limits<double>::infinity())
        return report_refusal(report, QUARNEL_SFIT_NOT_FINITE);
    if (point_weights) {
        if (!finite_values(point_weights, n)) return report_refusal(report, QUARNEL_SFIT_NOT_FINITE);
        for (int i = 0; i < n; ++i)
            if (point_weights[i] < 0.0) return report_refusal(report, QUARNEL_SFIT_BAD_ARGUMENT);
    }
    if (start && !finite_values(start, entries))
        return report_refusal(report, QUARNEL_SFIT_NOT_FINITE);
    double prior_total = 0.0;
    if (prior_weights)
        for (int c = 0; c < k; ++c) prior_total += prior_weights[c] < 0.0 ? 0.0 : prior_weights[c];
    const bool priors_active = prior_weights && prior_total > 0.0;
    if (priors_active && !finite_values(prior_vertices, entries))
        return report_refusal(report, QUARNEL_SFIT_NOT_FINITE);

    // All storage before anything is written.
    auto block = allocate_array<double>(block_doubles);
    auto framed = allocate_array<double>(point_entries);
    // n weights, the centre (d), the guard and the framed points' box (2 d
    // each), the vertices, the start
    // and the last stage's start (k d each), the framed priors (k d + k),
    // the noise (k), the
    // heights' scratch ((k + 1) d), the noise's (2 n: in the block's
    // lists) and the exclusion rule's (k d + 2 k + d + 1; its n members in
    // `order`, free after the start).
    const std::int64_t small = n + 5 * static_cast<std::int64_t>(d) + 4 * entries + 2 * k +
                               (static_cast<std::int64_t>(k) + 1) * d + entries + 2 * k + d + 1;
    auto extra = allocate_array<double>(small);
    auto reasons = allocate_array<unsigned char>(3 * static_cast<std::int64_t>(n));
    auto order = allocate_array<int>(n);
    // The layer test's tallies, 2 k^2 + 2 k (at most 4 k d: the test needs
    // a noise, which needs d >= k), and the layer edge's bins.
    auto tallies = allocate_array<int>(
        d >= k ? std::max<std::int64_t>(2 * static_cast<std::int64_t>(k) * (k + 1),
                                        layer_edge_bins)
               : 1);
    // The first stage's test of the spread: 3 (k - 1)^2 + k doubles.
    auto spread_scratch =
        allocate_array<double>(3 * (static_cast<std::int64_t>(k) - 1) * (k - 1) + k);
    // The jumps of the rounds at the last asymmetry: 2 k d doubles.
    auto moves = allocate_array<double>(2 * entries);
    // Many points: the sample of the early stages (m d doubles, and m
    // weights with the caller's).
    const int sample_size = point_sample_size(n);
    const std::int64_t sample_doubles =
        static_cast<std::int64_t>(sample_size) * (d + (point_weights ? 1 : 0));
    auto sample = allocate_array<double>(sample_size > 0 ? sample_doubles : 1);
    if (!block || !framed || !extra || !reasons || !order || !tallies || !spread_scratch ||
        !moves || !sample)
        return report_refusal(report, QUARNEL_SFIT_NO_MEMORY);
    // The pure-point stage's scratch: (k + 3) d doubles.
    auto pure_scratch = allocate_array<double>((static_cast<std::int64_t>(k) + 3) * d);
    if (!pure_scratch) return report_refusal(report, QUARNEL_SFIT_NO_MEMORY);

    double* weights = extra.get();
    double* centre = weights + n;
    double* guard_storage = centre + d;
    double* point_box = guard_storage + 2 * d;
    double* vertices = point_box + 2 * d;
    double* first_start = vertices + entries;
    double* framed_priors = first_start + entries;
    double* clipped_priors = framed_priors + entries;
    double* from_rows = clipped_priors + k;
    double* noise = from_rows + entries;
    double* heights_scratch = noise + k;
    double* rule_scratch = heights_scratch + (static_cast<std::ptrdiff_t>(k) + 1) * d;
    unsigned char* keep = reasons.get();
    unsigned char* candidate = keep + n;
    unsigned char* previous = candidate + n;

    // The workers of the steps between the passes, as many as a pass has.
    const int threads = pass_threads(n, settings->n_threads);
    point_frame frame;
    if (!make_frame(n, d, points, threads, centre, guard_storage, &frame, point_box))
        return report_refusal(report, QUARNEL_SFIT_NOT_FINITE);
    advise_huge_pages(framed.get(), static_cast<std::size_t>(point_entries) * sizeof(double));
    frame_points(n, d, points, frame, threads, framed.get());
    if (priors_active) {
        vertices_to_frame(k, d, prior_vertices, frame, framed_priors);
        for (int c = 0; c < k; ++c)
            clipped_priors[c] = prior_weights[c] < 0.0 ? 0.0 : prior_weights[c];
    }

    // The poll's total: a bound on the passes of the stages, revised once
    // the falling stages are known.
    const int max_iter = settings->max_iter > 0 ? settings->max_iter : 0;
    auto bound = [](std::int64_t passes) {
        return static_cast<int>(passes < INT_MAX ? passes : INT_MAX);
    };
    pass_poll poll = {settings->poll, settings->poll_context, 0,
                      bound(9 * static_cast<std::int64_t>(max_iter)), false};
    fit_state s;
    s.n = n;
    s.d = d;
    s.k = k;
    s.points = framed.get();
    s.user_weights = point_weights;
    s.settings = settings;
    s.prior_weights = priors_active ? clipped_priors : nullptr;
    s.prior_vertices = priors_active ? framed_priors : nullptr;
    s.singular_tolerance = settings->singular_tolerance / frame.scale;
    s.extent = extent_of_box(d, point_box, point_box + d);
    s.work = make_fit_workspace(block.get(), n, d, k, settings->n_threads);
    s.weights = weights;
    s.guard_storage = guard_storage;
    s.point_box = point_box;
    s.poll = settings->poll ? &poll : nullptr;
    s.done = 0;
    s.last = pass_loop_end{0, 0, std::numeric_limits<double>::quiet_NaN(), false, false, {}};

    quarnel_sfit_default_report out{};
    out.layer_face = -1;
    out.layer_left_out = -1;
    const int user_robust = settings->robust_type;
    const double user_constant = settings->robust_constant;
    const bool biweight = user_robust != 0 && user_robust != 1;
    const bool anchored = settings->anchor_mode != 0;
    // The first stage's Huber weights: the caller's constant when the
    // caller asked for Huber, else Huber's own.
    const double huber_constant = user_robust == 1 ? user_constant : -1.0;
    // The stages whose vertices only start a later stage (the Huber stage,
    // the falling asymmetries) stop at a looser test, never at a tighter
    // one than the caller's: the last stage's passes take the vertices to
    // the caller's tolerance from wherever those stages left them.
    // With k > d no noise is measured: the Huber fit's vertices start the
    // last fit, with no choice of points between them, and stop at the
    // caller's test.
    const double final_tolerance = settings->tolerance;
    const double huber_tolerance =
        k <= d ? std::max(final_tolerance, constants::huber_tolerance) : final_tolerance;
    const double falling_tolerance = std::max(final_tolerance, constants::falling_tolerance);
    for (int i = 0; i < n; ++i) keep[i] = QUARNEL_SFIT_KEPT;
    auto interrupted = [&]() {
        if (report) {
            out.ending = QUARNEL_SFIT_ENDED_INTERRUPTED;
            out.passes = s.done;
            out.converged = 0;
            out.asymmetry = std::numeric_limits<double>::quiet_NaN();
            out.last_change = s.last.last_change;
            *report = out;
        }
        return QUARNEL_SFIT_INTERRUPTED;
    };

    // Stage 1: the start.
    bool staged = true;
    if (start) {
        vertices_to_frame(k, d, start, frame, first_start);
    } else {
        // The squared distances from the coordinate-wise median, in the
        // frame, in the fit's lists (free before the passes). The columns'
        // medians are tasks, column j selected in n doubles of the
        // coordinates' rows (n (d + 1), free too).
        double* column = s.work.outside_amounts;
        double* far = s.work.outside_weights;
        double* median = heights_scratch;  // d of its (k + 1) d doubles
        run_tasks(threads, d, [&](int j) {
            double* values = s.work.point_coords + static_cast<std::ptrdiff_t>(j) * n;
            for (int i = 0; i < n; ++i)
                values[i] = s.points[static_cast<std::ptrdiff_t>(i) * d + j];
            const int half = n / 2;
            std::nth_element(values, values + half, values + n);
            const double upper = values[half];
            median[j] =
                n % 2 == 1 ? upper : (*std::max_element(values, values + half) + upper) / 2.0;
        });
        run_tasks(threads, pass_blocks(n), [&](int task) {
            const row_range rows = task_rows(n, task);
            for (int i = rows.first; i < rows.last; ++i) {
                const double* x = s.points + static_cast<std::ptrdiff_t>(i) * d;
                double squared = 0.0;
                for (int j = 0; j < d; ++j) {
                    const double offset = x[j] - median[j];
                    squared += offset * offset;
                }
                far[i] = squared;
                column[i] = squared;
            }
        });
        // Strictly below the quantile, so that at least the share `trim`
        // goes, however the distances tie; all points when fewer than k
        // would remain.
        const double threshold = quantile_type1(n, column, 1.0 - constants::trim, threads);
        // The inner points of each task of rows, counted into `order`
        // (free until the selection), then copied in point order: task j's
        // after those of the tasks before it.
        int* task_inner = order.get();
        const int tasks = pass_blocks(n);
        run_tasks(threads, tasks, [&](int task) {
            const row_range rows = task_rows(n, task);
            int count = 0;
            for (int i = rows.first; i < rows.last; ++i)
                if (far[i] < threshold) ++count;
            task_inner[task] = count;
        });
        int inner_count = 0;
        for (int task = 0; task < tasks; ++task) inner_count += task_inner[task];
        const bool all = inner_count < k;
        // The inner points and the selection's block borrow the fit's
        // block, which no pass has used yet; the lists hold `far`, past
        // the inner points' end.
        double* inner = block.get();
        double* selection = inner + point_entries;
        for (int task = 0, before = 0; task < tasks; ++task) {
            const int count = task_inner[task];
            task_inner[task] = all ? task_rows(n, task).first : before;
            before += count;
        }
        run_tasks(threads, tasks, [&](int task) {
            const row_range rows = task_rows(n, task);
            std::ptrdiff_t row = task_inner[task];
            for (int i = rows.first; i < rows.last; ++i)
                if (all || far[i] < threshold) {
                    std::memcpy(inner + row * d, s.points + static_cast<std::ptrdiff_t>(i) * d,
                                sizeof(double) * d);
                    ++row;
                }
        });
        const int rows = all ? n : inner_count;
        if (select_initial_simplex(rows, d, inner, k, 0.1, first_start, order.get(), selection,
                                   nullptr, threads)) {
            // Fewer than k distinct inner points: one fit at the first
            // asymmetry from the choice among all the points.
            out.few_distinct = select_initial_simplex(n, d, s.points, k, 0.1, first_start,
                                                      order.get(), selection, nullptr, threads)
                                   ? 1
                                   : 0;
            staged = false;
        }
    }
    if (!start) {
        // A chosen start goes through data units and back, as a given one
        // would: the start that a fit reports, given again, gives the same
        // fit bit for bit.
        vertices_from_frame(k, d, first_start, frame, from_rows);
        vertices_to_frame(k, d, from_rows, frame, first_start);
    }
    std::memcpy(vertices, first_start, sizeof(double) * entries);
    // Where the anchor mode's last fit starts: the vertices before the
    // last stage.
    std::memcpy(from_rows, first_start, sizeof(double) * entries);
    double last_asymmetry = constants::first;

    bool unsupported = false;
    // Many points: stages 2 to 4 up to the rounds run on the sample.
    const bool sampled = sample_size > 0 && staged && max_iter > 0 && k > 1;
    // From the sample back to every point, the points left out chosen anew
    // as stage 2 chooses them, for the vertices that the sample gave.
    auto leave_sample = [&]() {
        if (!sampled) return true;
        use_points(s, n, framed.get(), point_weights, block.get());
        return choose_excluded(residual_problem(s), s.work, vertices, nullptr, constants::first,
                               nullptr, keep, nullptr, nullptr, nullptr);
    };
    if (sampled) {
        double* sample_weights =
            point_weights ? sample.get() + sample_doubles - sample_size : nullptr;
        take_point_sample(n, d, framed.get(), point_weights, sample.get(), sample_weights);
        use_points(s, sample_size, sample.get(), sample_weights, block.get());
    }
    if (!staged || max_iter == 0 || k == 1) {
        // One fit at the first asymmetry with the caller's weights.
        stage_weights(s, keep);
        if (!run_stage(s, vertices, constants::first, user_robust, user_constant, max_iter, false,
                       0, final_tolerance, &out.passes_first))
            return interrupted();
    } else {
        // Stage 2: the outliers of the start left out, then a Huber fit,
        // then its own outliers.
        const fit_problem measure = residual_problem(s);
        if (!choose_excluded(measure, s.work, vertices, nullptr, constants::first, nullptr, keep,
                             nullptr, nullptr, nullptr))
            return interrupted();
        stage_weights(s, keep);
        // Not with the caller's vertices (active priors) nor in anchor mode.
        const bool testable = !priors_active && !anchored;
        if (!run_first_stage(s, vertices, huber_constant, max_iter, huber_tolerance, testable,
                             frame.extent, spread_scratch.get(), &out.passes_first, &unsupported))
            return interrupted();
        out.unsupported = unsupported ? 1 : 0;
        if (unsupported && !leave_sample()) return interrupted();
    }
    // A fit stopped in its first stage ends there, with its vertices and
    // exclusions.
    if (staged && max_iter > 0 && k > 1 && !unsupported) {
        fit_problem measure = residual_problem(s);
        std::memcpy(previous, keep, n);
        if (!choose_excluded(measure, s.work, vertices, nullptr, constants::first, previous, keep,
                             nullptr, nullptr, nullptr))
            return interrupted();
        // Stage 3: the noise, from the hull distances just computed.
        stage_weights(s, keep);
        const bool measured = measure_face_noise(measure, s.work, vertices, s.weights,
                                                 frame.extent, s.work.outside_amounts,
                                                 heights_scratch, noise);
        out.noise_measured = measured ? 1 : 0;
        if (!measured) {
            if (!leave_sample()) return interrupted();
            last_asymmetry = constants::fallback;
            std::memcpy(from_rows, vertices, sizeof(double) * entries);
            out.rounds = 1;
            if (!run_stage(s, vertices, last_asymmetry, user_robust, user_constant, max_iter,
                           !anchored, 0, final_tolerance, &out.passes_rounds))
                return interrupted();
            // k = d + 1: the noise from the points outside the faces of
            // that fit, and the fit again at the asymmetry it asks for.
            for (int round = 2; k == d + 1 && round <= constants::rounds; ++round) {
                if (compute_coordinates(measure, vertices, s.work).stopped) return interrupted();
                const double mean_square = outside_noise_square(
                    n, k, s.work.point_coords, static_cast<std::ptrdiff_t>(d) + 1, s.weights);
                if (!(mean_square > 0.0)) break;
                const double kk = k;
                const double asymmetry = std::max(
                    std::min(kk * (kk - 1.0) / 4.0 * mean_square, constants::largest),
                    constants::smallest_outside);
                if (asymmetry == last_asymmetry) break;
                last_asymmetry = asymmetry;
                std::memcpy(from_rows, vertices, sizeof(double) * entries);
                out.rounds = round;
                if (!run_stage(s, vertices, last_asymmetry, user_robust, user_constant,
                               max_iter, !anchored, 0, final_tolerance, &out.passes_rounds))
                    return interrupted();
            }
        } else {
            double mean_square = 0.0;
            for (int c = 0; c < k; ++c) mean_square += noise[c] * noise[c];
            mean_square /= k;
            const double kk = k;
            last_asymmetry = std::min(kk * (kk - 1.0) / 4.0 * mean_square, constants::largest);
            // Stage 4: the falling asymmetries, then the rounds.
            // At most max_falling: a noise that is nearly 0 next to the
            // heights (vertices that ran far with no guard) asks for
            // asymmetries without end.
            constexpr double max_falling = 64.0;
            const double falling =
                last_asymmetry < constants::first
                    ? std::ceil(std::log(last_asymmetry / constants::first) /
                                std::log(constants::step))
                    : 0.0;
            const int steps = static_cast<int>(falling < max_falling ? falling : max_falling);
            const int chunk = std::min(constants::chunk, max_iter);
            poll.total = bound(s.done + static_cast<std::int64_t>(steps) * chunk +
                               (constants::rounds + 3) * static_cast<std::int64_t>(max_iter));
            double previous_asymmetry = constants::first;
            // What the choice that a stage runs with did: a choice that
            // kept the one before keeps its support too.
            exclusion_counts choice{};
            auto adopt = [&](const exclusion_counts& made) {
                if (made.kept_previous) return;
                out.kept_support = made.kept_support;
                out.vertex_moves += made.vertices_moved;
            };
            for (int step = 1; step < steps; ++step) {
                const double asymmetry = constants::first * std::pow(constants::step, step);
                std::memcpy(previous, keep, n);
                if (!choose_excluded(measure, s.work, vertices, noise, previous_asymmetry,
                                     previous, keep, rule_scratch, order.get(), &choice))
                    return interrupted();
                adopt(choice);
                stage_weights(s, keep);
                if (!run_stage(s, vertices, asymmetry, user_robust, user_constant, chunk, false, 0,
                               falling_tolerance, &out.passes_falling))
                    return interrupted();
                previous_asymmetry = asymmetry;
            }
            if (!leave_sample()) return interrupted();
            measure = residual_problem(s);
            for (int round = 1; round <= constants::rounds; ++round) {
                if (!choose_excluded(measure, s.work, vertices, noise, previous_asymmetry, keep,
                                     candidate, rule_scratch, order.get(), &choice))
                    return interrupted();
                bool same = choice.vertices_moved == 0;
                for (int i = 0; i < n && same; ++i)
                    same = (candidate[i] == QUARNEL_SFIT_KEPT) == (keep[i] == QUARNEL_SFIT_KEPT);
                if (round > 1 && same && s.last.converged) break;
                adopt(choice);
                std::swap(keep, candidate);
                std::memcpy(from_rows, vertices, sizeof(double) * entries);
                stage_weights(s, keep);
                out.rounds = round;
                if (!run_stage(s, vertices, last_asymmetry, user_robust, user_constant, max_iter,
                               !anchored, 0, final_tolerance, &out.passes_rounds, moves.get()))
                    return interrupted();
                previous_asymmetry = last_asymmetry;
            }
        }
        // Stage 5: a sparse layer along a face left out, from where the
        // denser points behind it begin, and the last asymmetry's fit made
        // again from the vertices of the rounds.
        if (out.noise_measured) {
            const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(d) + 1;
            if (compute_coordinates(measure, vertices, s.work).stopped) return interrupted();
            const int face =
                sparse_face_layer(n, k, s.work.point_coords, row, s.weights, noise, tallies.get());
            const double edge =
                face < 0 ? 0.0
                         : face_layer_edge(n, k, s.work.point_coords, row, s.weights, face,
                                           layer_band_width(k, noise), tallies.get());
            if (edge > 0.0 &&
                leave_out_face_layer(n, s.work.point_coords, row, face, edge, keep)) {
                out.layer_left_out = face;
                std::memcpy(from_rows, vertices, sizeof(double) * entries);
                stage_weights(s, keep);
                if (!run_stage(s, vertices, last_asymmetry, user_robust, user_constant, max_iter,
                               !anchored, 0, final_tolerance, &out.passes_layer))
                    return interrupted();
            }
        }
        // Biweights can keep switching from pass to pass; Huber weights,
        // which switch gently, then end the fit from where it stopped.
        if (biweight && !s.last.converged) {
            std::memcpy(from_rows, vertices, sizeof(double) * entries);
            if (!run_stage(s, vertices, last_asymmetry, 1, -1.0, max_iter, !anchored, 0,
                           final_tolerance, &out.passes_settle))
                return interrupted();
        }
    }
    // Stage 7: the vertices that have pure points at them move to their
    // mean. Not in anchor mode (its last fit starts from the stages
    // before), nor with the caller's priors, nor after the guard stopped
    // the last stage (the outputs are then those before its last pass).
    if (out.noise_measured && !anchored && !priors_active && !s.last.ran_away) {
        const fit_problem measure = residual_problem(s);
        if (compute_coordinates(measure, vertices, s.work).stopped) return interrupted();
        const double sigma2 = hull_noise_variance(measure, s.work, s.weights, frame.extent,
                                                  s.work.outside_amounts);
        if (sigma2 > 0.0) {
            pure_point_counts pure{};
            move_to_pure_points(n, d, k, s.points, s.weights, sigma2, vertices,
                                pure_scratch.get(), &pure);
            out.pure_vertices = pure.vertices_moved;
            out.pure_points = pure.points;
        }
    }
    if (anchored) {
        std::memcpy(vertices, from_rows, sizeof(double) * entries);
        stage_weights(s, keep);
        if (!run_stage(s, vertices, last_asymmetry, user_robust, user_constant, max_iter, true, 2,
                       final_tolerance, &out.passes_anchor))
            return interrupted();
    }
    // The coordinates of the final vertices, for the caller and for the
    // test of a sparse layer along a face (which needs the noise).
    const bool layer_test = out.noise_measured != 0;
    if ((coordinates_out || layer_test) &&
        compute_coordinates(residual_problem(s), vertices, s.work).stopped)
        return interrupted();
    if (layer_test)
        out.layer_face = sparse_face_layer(n, k, s.work.point_coords,
                                           static_cast<std::ptrdiff_t>(d) + 1, s.weights, noise,
                                           tallies.get());

    // Only writes from here on.
    const std::ptrdiff_t stride = d + 1;
    if (anchored && k > 1) {
        // Vertex 0 and unit directions to the others; the coordinates
        // become 1 and lengths along them (in data units: times the scale).
        double* lengths = noise;
        anchor_directions(k, d, vertices, lengths);
        anchored_vertices_from_frame(k, d, vertices, frame, vertices_out);
        if (coordinates_out)
            run_tasks(threads, pass_blocks(n), [&](int task) {
                const row_range rows = task_rows(n, task);
                for (int i = rows.first; i < rows.last; ++i) coordinates_out[i] = 1.0;
                for (int c = 1; c < k; ++c) {
                    double* out = coordinates_out + static_cast<std::ptrdiff_t>(c) * n;
                    for (int i = rows.first; i < rows.last; ++i)
                        out[i] = s.work.point_coords[i * stride + c] * lengths[c] * frame.scale;
                }
            });
    } else {
        vertices_from_frame(k, d, vertices, frame, vertices_out);
        if (coordinates_out)
            run_tasks(threads, pass_blocks(n), [&](int task) {
                const row_range rows = task_rows(n, task);
                for (int c = 0; c < k; ++c) {
                    double* out = coordinates_out + static_cast<std::ptrdiff_t>(c) * n;
                    for (int i = rows.first; i < rows.last; ++i)
                        out[i] = s.work.point_coords[i * stride + c];
                }
            });
    }
    if (start_out) {
        if (start)
            std::memcpy(start_out, start, sizeof(double) * entries);
        else
            vertices_from_frame(k, d, first_start, frame, start_out);
    }
    for (int i = 0; i < n; ++i) {
        if (excluded) excluded[i] = keep[i];
        if (keep[i] == QUARNEL_SFIT_EXCLUDED_OUTSIDE) ++out.excluded_outside;
        if (keep[i] == QUARNEL_SFIT_EXCLUDED_OFF_HULL) ++out.excluded_off_hull;
        if (keep[i] == QUARNEL_SFIT_EXCLUDED_NOISE) ++out.excluded_noise;
        if (keep[i] == QUARNEL_SFIT_EXCLUDED_LAYER) ++out.excluded_layer;
    }
    out.excluded =
        out.excluded_outside + out.excluded_off_hull + out.excluded_noise + out.excluded_layer;
    out.asymmetry = last_asymmetry;
    out.passes = s.done;
    out.converged = s.last.converged;
    out.last_change = s.last.last_change;
    out.last_stage_passes = s.last.passes;
    for (int t = 0; t < pass_loop_end::tail_length; ++t)
        out.last_changes[t] = t < s.last.passes ? s.last.tail[t]
                                                : std::numeric_limits<double>::quiet_NaN();
    out.ending = s.last.ran_away    ? QUARNEL_SFIT_ENDED_RUNAWAY
                 : s.last.converged ? QUARNEL_SFIT_ENDED_CONVERGED
                 : unsupported      ? QUARNEL_SFIT_ENDED_UNSUPPORTED
                                    : QUARNEL_SFIT_ENDED_MAX_PASSES;
    if (report) *report = out;
    return s.last.ran_away ? QUARNEL_SFIT_RUNAWAY : QUARNEL_SFIT_OK;
}
