// One simplex fit decoded from fuzz input, the result codes its counts allow,
// and the checks on what a call left in the caller's arrays, for the simplex
// fit's entry points (sfit_fuzz.cpp), which run on one case each on its own
// copy of the arrays that a call may write.
#ifndef QUARNEL_FUZZ_SFIT_CASE_H
#define QUARNEL_FUZZ_SFIT_CASE_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "quarnel.h"

namespace fuzz {

constexpr int sfit_max_points = 64;
constexpr int sfit_max_dims = 8;

inline bool sfit_small(int count, int limit) {
    return count >= 0 && count <= limit;
}

struct sfit_case {
    int n_points, n_dims, n_vertices, init_vertices;
    double exponent, asymmetry, robust_constant, tolerance, singular_tolerance;
    int robust_type, anchor_mode, verbose, max_iter;
    bool has_point_weights, has_coordinates, has_prior_weights, has_prior_vertices;
    int expected_code;
    bool nothing_written;  // refused, or the early return on a zero count
    // The same for a call given no prior arrays, which differs when only
    // the prior vertices are not finite.
    int plain_expected_code;
    bool plain_nothing_written;
    bool also_refusable;   // a zero count that also breaks a limit: 0 or -1
    // Read-only inputs, shared by every run of the case.
    std::unique_ptr<guarded<double>> points, point_weights;
    // Starting contents of the arrays a call may write.
    std::vector<double> vertices, prior_weights, prior_vertices;
    std::size_t coordinate_room;
};

// The arrays of one call; with_priors false for a call that passes no prior
// arrays, whatever the case has.
struct sfit_run {
    guarded<double> vertices, prior_weights, prior_vertices, coordinates;
    std::uint64_t mark;  // fills coordinates, and vertices when they are chosen from the data
    bool with_priors;

    sfit_run(const sfit_case& c, std::uint64_t unwritten_mark, bool priors = true)
        : vertices(c.vertices.size()),
          prior_weights(c.prior_weights.size()),
          prior_vertices(c.prior_vertices.size()),
          coordinates(c.coordinate_room),
          mark(unwritten_mark),
          with_priors(priors) {
        for (std::size_t e = 0; e < c.vertices.size(); ++e) vertices[e] = c.vertices[e];
        if (c.init_vertices != 0) mark_unwritten(vertices, mark);
        for (std::size_t e = 0; e < c.prior_weights.size(); ++e)
            prior_weights[e] = c.prior_weights[e];
        for (std::size_t e = 0; e < c.prior_vertices.size(); ++e)
            prior_vertices[e] = c.prior_vertices[e];
        mark_unwritten(coordinates, mark);
    }

    const double* point_weights(const sfit_case& c) const {
        return c.has_point_weights ? c.point_weights->data() : nullptr;
    }
    bool has_prior_weights(const sfit_case& c) const {
        return with_priors && c.has_prior_weights;
    }
    bool has_prior_vertices(const sfit_case& c) const {
        return with_priors && c.has_prior_vertices;
    }
    double* prior_weights_or_null(const sfit_case& c) {
        return has_prior_weights(c) ? prior_weights.data() : nullptr;
    }
    double* prior_vertices_or_null(const sfit_case& c) {
        return has_prior_vertices(c) ? prior_vertices.data() : nullptr;
    }
    double* coordinates_or_null(const sfit_case& c) {
        return c.has_coordinates ? coordinates.data() : nullptr;
    }
};

// The fit's one workspace block as documented, (d+1)(1+k+n) + 2k^2 + k + 4n
// doubles, against INT_MAX. In double: exact for the small counts, and far
// from the limit either way for the huge ones.
inline bool sfit_block_in_range(int n, int d, int k) {
    const double doubles = (d + 1.0) * (1.0 + k + n) + 2.0 * k * k + k + 4.0 * n;
    return doubles <= INT_MAX;
}

// A value that is not finite made finite: NaN as 0, an infinity as the
// largest double of its sign.
inline double made_finite(double x) {
    if (std::isnan(x)) return 0.0;
    if (std::isinf(x)) return x > 0 ? DBL_MAX : -DBL_MAX;
    return x;
}

inline bool all_finite(const double* values, std::size_t count) {
    for (std::size_t e = 0; e < count; ++e)
        if (!std::isfinite(values[e])) return false;
    return true;
}

// What the header asks to be finite of a case whose counts are accepted:
// the points, the given point weights, the caller's start (when not chosen
// from the data), the prior vertices of active priors (both arrays, clipped
// weights summing to more than 0; with_priors false: a call given no prior
// arrays) and the asymmetry; and an exponent that is not -Inf.
inline bool sfit_inputs_finite(const sfit_case& c, bool with_priors) {
    const std::size_t n = c.n_points, d = c.n_dims, k = c.n_vertices;
    if (!std::isfinite(c.asymmetry) || c.exponent == -INFINITY) return false;
    if (!all_finite(c.points->data(), n * d)) return false;
    if (c.has_point_weights && !all_finite(c.point_weights->data(), n)) return false;
    if (c.init_vertices == 0 && !all_finite(c.vertices.data(), k * d)) return false;
    if (!(with_priors && c.has_prior_weights && c.has_prior_vertices)) return true;
    double total = 0.0;
    for (std::size_t v = 0; v < k; ++v)
        total += c.prior_weights[v] < 0.0 ? 0.0 : c.prior_weights[v];
    return !(total > 0.0) || all_finite(c.prior_vertices.data(), k * d);
}

inline void decode_sfit_case(input& in, sfit_case& c, bool with_priors) {
    c.n_points = in.count(sfit_max_points, {-1, INT_MIN, 1 << 29, 1 << 30, INT_MAX});
    c.n_dims = in.count(sfit_max_dims, {-1, INT_MIN, 1 << 30, INT_MAX});
    const int n = c.n_points, d = c.n_dims;
    const int k_byte = in.byte();
    const int k_span = (sfit_small(d, sfit_max_dims) ? d : sfit_max_dims) + 4;  // -1 .. d + 2
    const int k_specials[] = {INT_MIN, INT_MAX, n, n < INT_MAX ? n + 1 : -2};
    c.n_vertices = k_byte < 0xF0 ? k_byte % k_span - 1 : k_specials[k_byte % 4];
    const int k = c.n_vertices;
    const int init_values[] = {0, 0, 1, -3};
    c.init_vertices = init_values[in.byte() % 4];
    c.exponent = in.value();
    c.asymmetry = in.value();
    const int type_byte = in.byte();
    c.robust_type = type_byte < 0xF0 ? type_byte % 5 - 1 : INT_MIN;
    c.robust_constant = in.value();
    const int anchor_values[] = {0, 1, 2, -1};
    c.anchor_mode = anchor_values[in.byte() % 4];
    c.tolerance = in.value();
    const int iter_byte = in.byte();
    c.max_iter = iter_byte < 0xF0 ? iter_byte % 12 - 1 : (iter_byte & 1 ? INT_MIN : 30);
    c.singular_tolerance = in.value();
    // A progress line only on runs of at most two passes; otherwise 0 or a
    // negative value, which must print nothing.
    const int verbose_byte = in.byte();
    c.verbose = verbose_byte == 0xff ? (c.max_iter <= 2 ? 1 : 0) : -(verbose_byte % 2);
    const int flags = in.byte();
    c.has_point_weights = flags & 1;
    c.has_coordinates = flags & 2;
    c.has_prior_weights = with_priors && (flags & 4);
    c.has_prior_vertices = with_priors && (flags & 8);
    // Values that are not finite where the fit refuses them are kept only
    // with this flag (and then one more is put in): otherwise nearly every
    // large case would hold one, and few would reach a pass.
    const bool keep_non_finite = flags & 0x10;
    auto entry = [&] { return keep_non_finite ? in.value() : made_finite(in.value()); };
    if (!keep_non_finite) {
        c.asymmetry = made_finite(c.asymmetry);
        if (c.exponent == -INFINITY) c.exponent = -DBL_MAX;
    }

    const bool negative = n < 0 || d < 0 || k < 0;
    const bool zero = !negative && (k == 0 || n == 0 || d == 0);
    const bool over_limit = !negative && (k - 1 > d || (c.init_vertices != 0 && k > n));
    c.nothing_written = true;
    c.also_refusable = false;
    if (negative) {
        c.expected_code = QUARNEL_SFIT_BAD_ARGUMENT;
    } else if (zero) {
        c.expected_code = QUARNEL_SFIT_OK;
        c.also_refusable = over_limit;
    } else if (over_limit) {
        c.expected_code = QUARNEL_SFIT_BAD_ARGUMENT;
    } else if (!sfit_block_in_range(n, d, k)) {
        c.expected_code = QUARNEL_SFIT_NO_MEMORY;
    } else {
        c.expected_code = QUARNEL_SFIT_OK;
        c.nothing_written = false;
    }
    const bool sizes_small = sfit_small(n, sfit_max_points) && sfit_small(d, sfit_max_dims) &&
                             sfit_small(k, sfit_max_dims + 2);
    // Every huge count is refused by construction.
    FUZZ_CHECK(sizes_small || c.nothing_written);

    const std::size_t point_room = sfit_small(n, sfit_max_points) && sfit_small(d, sfit_max_dims)
                                       ? static_cast<std::size_t>(n) * d
                                       : refused_room;
    const std::size_t weight_room =
        sfit_small(n, sfit_max_points) ? static_cast<std::size_t>(n) : refused_room;
    const std::size_t vertex_room = sfit_small(k, sfit_max_dims + 2) && sfit_small(d, sfit_max_dims)
                                        ? static_cast<std::size_t>(k) * d
                                        : refused_room;
    const std::size_t prior_room =
        sfit_small(k, sfit_max_dims + 2) ? static_cast<std::size_t>(k) : refused_room;
    c.coordinate_room = sfit_small(n, sfit_max_points) && sfit_small(k, sfit_max_dims + 2)
                            ? static_cast<std::size_t>(n) * k
                            : refused_room;

    c.points.reset(new guarded<double>(point_room));
    c.point_weights.reset(new guarded<double>(weight_room));
    // Repeated rows make ties, shared vertices and degenerate hulls likely.
    const int pattern = in.byte();
    for (std::size_t e = 0; e < point_room; ++e) {
        if ((pattern & 1) && d > 0 && e >= static_cast<std::size_t>(d) && in.flag())
            (*c.points)[e] = (*c.points)[e - d];
        else
            (*c.points)[e] = entry();
    }
    for (std::size_t i = 0; i < weight_room; ++i) (*c.point_weights)[i] = entry();
    c.vertices.resize(vertex_room);
    for (std::size_t e = 0; e < vertex_room; ++e) {
        // Starting vertices copied from the points, or decoded.
        if ((pattern & 2) && e < point_room)
            c.vertices[e] = (*c.points)[e];
        else
            c.vertices[e] = entry();
    }
    // Prior weights of NaN and infinity have their meanings: always kept.
    c.prior_weights.resize(prior_room);
    for (double& p : c.prior_weights) p = in.value();
    c.prior_vertices.resize(vertex_room);
    for (double& p : c.prior_vertices) p = entry();

    if (keep_non_finite) {
        // One NaN, +Inf or -Inf at a decoded place of a decoded input.
        const int target = in.byte();
        const double hostile[] = {NAN, INFINITY, -INFINITY};
        const double v = hostile[(target / 6) % 3];
        const std::size_t at = in.byte();
        double* arrays[] = {c.points->data(), c.point_weights->data(), c.vertices.data(),
                            c.prior_vertices.data()};
        const std::size_t rooms[] = {point_room, weight_room, vertex_room, vertex_room};
        const int where = target % 6;
        if (where < 4 && rooms[where] > 0) arrays[where][at % rooms[where]] = v;
        if (where == 4) c.asymmetry = v;
        if (where == 5) c.exponent = v;
    }
    // The refusal of values that are not finite comes after the counts and
    // the workspace's size.
    c.plain_expected_code = c.expected_code;
    c.plain_nothing_written = c.nothing_written;
    if (!c.nothing_written && !sfit_inputs_finite(c, true)) {
        c.expected_code = QUARNEL_SFIT_NOT_FINITE;
        c.nothing_written = true;
    }
    if (!c.plain_nothing_written && !sfit_inputs_finite(c, false)) {
        c.plain_expected_code = QUARNEL_SFIT_NOT_FINITE;
        c.plain_nothing_written = true;
    }
}

// Checks one call that returned `code` on the arrays of `run`.
inline void check_sfit_run(const sfit_case& c, int code, const sfit_run& run,
                           const std::vector<double>& points_before,
                           const std::vector<double>& point_weights_before) {
    const int expected_code = run.with_priors ? c.expected_code : c.plain_expected_code;
    const bool nothing_written = run.with_priors ? c.nothing_written : c.plain_nothing_written;
    FUZZ_CHECK(code == expected_code || (c.also_refusable && code == QUARNEL_SFIT_BAD_ARGUMENT));
    FUZZ_CHECK(c.points->bands_intact() && c.point_weights->bands_intact());
    FUZZ_CHECK(run.vertices.bands_intact() && run.coordinates.bands_intact());
    FUZZ_CHECK(run.prior_weights.bands_intact() && run.prior_vertices.bands_intact());
    FUZZ_CHECK(c.points->same_bits(points_before));
    FUZZ_CHECK(c.point_weights->same_bits(point_weights_before));
    if (!c.has_coordinates) FUZZ_CHECK(all_unwritten(run.coordinates, run.mark));

    const bool both_priors = run.has_prior_weights(c) && run.has_prior_vertices(c);
    if (nothing_written) {
        if (c.init_vertices != 0)
            FUZZ_CHECK(all_unwritten(run.vertices, run.mark));
        else
            FUZZ_CHECK(run.vertices.same_bits(c.vertices));
        FUZZ_CHECK(all_unwritten(run.coordinates, run.mark));
        FUZZ_CHECK(run.prior_weights.same_bits(c.prior_weights));
        FUZZ_CHECK(run.prior_vertices.same_bits(c.prior_vertices));
        return;
    }

    // Priors: only with both arrays; negative weights become +0 in place,
    // and when the clipped weights sum to more than 0, anchor mode 1 turns
    // prior rows 1..k-1 from displacements into positions (row 0 added once).
    bool priors_active = false;
    if (both_priors) {
        double total = 0.0;
        for (std::size_t v = 0; v < c.prior_weights.size(); ++v) {
            const double clipped = c.prior_weights[v] < 0.0 ? 0.0 : c.prior_weights[v];
            FUZZ_CHECK(bits_of(run.prior_weights[v]) == bits_of(clipped));
            total += clipped;
        }
        priors_active = total > 0.0;
    } else {
        FUZZ_CHECK(run.prior_weights.same_bits(c.prior_weights));
    }
    if (priors_active && c.anchor_mode == 1) {
        const int d = c.n_dims;
        for (std::size_t e = 0; e < c.prior_vertices.size(); ++e) {
            const double expected = e < static_cast<std::size_t>(d)
                                        ? c.prior_vertices[e]
                                        : c.prior_vertices[e] + c.prior_vertices[e % d];
            FUZZ_CHECK(same_value(run.prior_vertices[e], expected));
        }
    } else {
        FUZZ_CHECK(run.prior_vertices.same_bits(c.prior_vertices));
    }

    if (c.init_vertices != 0) FUZZ_CHECK(none_unwritten(run.vertices, run.mark));
    if (c.max_iter <= 0 && c.init_vertices == 0 && c.anchor_mode == 0)
        FUZZ_CHECK(run.vertices.same_bits(c.vertices));
    // After any pass every coordinate is written; without one the header
    // leaves open whether they are, but not that only some are.
    if (c.has_coordinates) {
        if (c.max_iter >= 1)
            FUZZ_CHECK(none_unwritten(run.coordinates, run.mark));
        else
            FUZZ_CHECK(all_unwritten(run.coordinates, run.mark) ||
                       none_unwritten(run.coordinates, run.mark));
    }
}

// Two runs of one case on their own arrays: the same bits wherever written.
inline void check_same_runs(const sfit_run& a, const sfit_run& b) {
    FUZZ_CHECK(same_outputs(a.vertices, a.mark, b.vertices, b.mark));
    FUZZ_CHECK(same_outputs(a.coordinates, a.mark, b.coordinates, b.mark));
    FUZZ_CHECK(same_outputs(a.prior_weights, a.mark, b.prior_weights, b.mark));
    FUZZ_CHECK(same_outputs(a.prior_vertices, a.mark, b.prior_vertices, b.mark));
}

// With vertices chosen from the data, no pass and no anchor post-processing,
// the fit returns the selection with shrink 0.1 unchanged.
inline void check_start_from_data(const sfit_case& c, const sfit_run& run, int code) {
    const bool nothing_written = run.with_priors ? c.nothing_written : c.plain_nothing_written;
    if (c.init_vertices == 0 || nothing_written || code != QUARNEL_SFIT_OK || c.max_iter > 0 ||
        c.anchor_mode != 0)
        return;
    guarded<double> selected(run.vertices.size());
    initial_simplex(c.n_points, c.n_dims, c.points->data(), c.n_vertices, 0.1, selected.data());
    FUZZ_CHECK(same_values(selected.data(), run.vertices.data(), selected.size()));
}

}  // namespace fuzz

#endif
