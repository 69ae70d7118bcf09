// The fully constrained coordinates on decoded points and vertices: the
// core's rows unpolled and with a poll that may stop them, and
// simplex_coordinates with any thread count and with the same poll.
//
// Checks: points and vertices never written and nothing written outside
// the coordinates; with counts outside n >= 0, d >= 1, 1 <= k <= d + 1, a
// NaN singular tolerance (or a workspace, O(k d), beyond the 32-bit range)
// nothing written at all; a stop at the poll's first call, before the first
// point, writes nothing either, and a poll that does not stop changes no
// bit; otherwise every row written; the affine coordinates bit for bit where those are all >= 0;
// otherwise a row of NaN where they are not all finite (or where huge or
// non-finite entries overflow the point's image in the hull), and else
// coordinates >= 0 with a sum within 1e-12 of 1.
// The affine coordinates are those of sfit0 with no pass, or, where sfit0
// refuses points or vertices that are not finite, those of the coordinate
// step's own routines. The entry gives
// the same bits whatever its thread count.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "quarnel.h"
#include "simplex/simplex.h"

namespace {

constexpr int max_points = 32;
constexpr int max_dims = 8;

bool small(int count, int limit) {
    return count >= 0 && count <= limit;
}

// Finite and small enough that no sum of squares of them overflows.
bool all_moderate(const double* values, std::size_t count) {
    for (std::size_t e = 0; e < count; ++e)
        if (!(std::fabs(values[e]) <= 0x1p480)) return false;
    return true;
}

bool all_finite(const double* values, std::size_t count) {
    for (std::size_t e = 0; e < count; ++e)
        if (!std::isfinite(values[e])) return false;
    return true;
}

// The coordinate step's affine coordinates of every point (n x k), made by
// its own routines, as sfit0 with no pass makes them from finite data.
void step_coordinates(int n, int d, int k, const double* points, const double* vertices,
                      double singular_tolerance, double* coordinates) {
    std::vector<double> factors(static_cast<std::size_t>(k) * (d + 1)), row(d + 1);
    quarnel::factor_edges(d, k, vertices, factors.data());
    for (int i = 0; i < n; ++i) {
        quarnel::reflect_point(d, k, factors.data(), points + static_cast<std::size_t>(i) * d,
                               vertices, row.data());
        quarnel::solve_coordinates(d, k, factors.data(), singular_tolerance, row.data());
        for (int c = 0; c < k; ++c) coordinates[static_cast<std::size_t>(i) * k + c] = row[c];
    }
}

// Says stop when asked for the stop_at-th time (never when 0).
struct stopping_poll {
    int stop_at, calls, n;
};

int stop_when_told(void* context, int done, int total) {
    stopping_poll* p = static_cast<stopping_poll*>(context);
    FUZZ_CHECK(total == p->n && done >= 0 && done < total && done % 4096 == 0);
    return ++p->calls == p->stop_at ? 1 : 0;
}

}  // namespace

namespace fuzz {

void run_simplex_coordinates(input& in) {
    // The storage does not grow with n: a huge n is a sound call on arrays
    // too large to hold here, so only negative ones are decoded.
    const int n = in.count(max_points, {-1, INT_MIN});
    const int d = in.count(max_dims, {-1, INT_MIN, 1 << 30, INT_MAX});
    const int k_byte = in.byte();
    const int k_span = (small(d, max_dims) ? d : max_dims) + 4;  // -1 .. d + 2
    const int k = k_byte < 0xF0 ? k_byte % k_span - 1 : (k_byte & 1 ? INT_MIN : INT_MAX);
    const double singular_tolerance = in.value();
    const int threads = static_cast<int>(in.byte()) - 2;

    const bool counts_ok =
        n >= 0 && d >= 1 && k >= 1 && k - 1 <= d && !std::isnan(singular_tolerance);
    const bool sizes_small = small(n, max_points) && small(d, max_dims) && small(k, max_dims + 2);
    const std::size_t point_room =
        small(n, max_points) && small(d, max_dims) ? static_cast<std::size_t>(n) * d : refused_room;
    const std::size_t vertex_room = small(k, max_dims + 2) && small(d, max_dims)
                                        ? static_cast<std::size_t>(k) * d
                                        : refused_room;
    const std::size_t coordinate_room = small(n, max_points) && small(k, max_dims + 2)
                                            ? static_cast<std::size_t>(n) * k
                                            : refused_room;
    guarded<double> points(point_room), vertices(vertex_room);
    // Vertices copied from points, repeated, or decoded: degenerate simplices.
    const int pattern = in.byte();
    in.fill(points.data(), point_room);
    for (std::size_t e = 0; e < vertex_room; ++e) {
        if ((pattern & 1) && e < point_room)
            vertices[e] = points[e];
        else if ((pattern & 2) && d > 0 && e >= static_cast<std::size_t>(d) && in.flag())
            vertices[e] = vertices[e - d];
        else
            vertices[e] = in.value();
    }
    // Read last, so that the seeds written before the poll decode as they did.
    stopping_poll poll = {in.byte() % 3, 0, n};
    const std::vector<double> points_before = points.copy();
    const std::vector<double> vertices_before = vertices.copy();

    guarded<double> direct(coordinate_room), called(coordinate_room);
    mark_unwritten(direct);
    mark_unwritten(called, unwritten_bits_other);
    const int code =
        quarnel::constrained_coordinates_on(n, d, points.data(), k, vertices.data(),
                                            singular_tolerance, direct.data(), nullptr, nullptr);
    const quarnel_coordinates_settings unpolled = {singular_tolerance, threads, nullptr, nullptr};
    quarnel_coordinates_report called_report = {-9, -9, -9};
    const int called_code = simplex_coordinates(&unpolled, n, d, points.data(), k, vertices.data(),
                                                called.data(), &called_report);
    FUZZ_CHECK(called_code == code && called_report.status == code);
    FUZZ_CHECK(points.bands_intact() && vertices.bands_intact());
    FUZZ_CHECK(direct.bands_intact() && called.bands_intact());
    FUZZ_CHECK(points.same_bits(points_before) && vertices.same_bits(vertices_before));
    FUZZ_CHECK(same_outputs(direct, unwritten_bits, called, unwritten_bits_other));

    // The core's rows, polled: asked once here (n is below 4096), before
    // the first point, so a stop leaves every row untouched.
    guarded<double> polled(coordinate_room);
    const std::uint64_t polled_mark = run_mark(2);
    mark_unwritten(polled, polled_mark);
    const int polled_code = quarnel::constrained_coordinates_on(
        n, d, points.data(), k, vertices.data(), singular_tolerance, polled.data(),
        poll.stop_at ? stop_when_told : nullptr, &poll);
    FUZZ_CHECK(polled.bands_intact());
    FUZZ_CHECK(points.same_bits(points_before) && vertices.same_bits(vertices_before));
    if (poll.stop_at == 1 && code == QUARNEL_SIMPLEX_OK && n > 0) {
        FUZZ_CHECK(polled_code == QUARNEL_SIMPLEX_INTERRUPTED && poll.calls == 1);
        FUZZ_CHECK(all_unwritten(polled, polled_mark));
    } else {
        FUZZ_CHECK(polled_code == code);
        FUZZ_CHECK(same_outputs(direct, unwritten_bits, polled, polled_mark));
    }

    // The settings entry, with the same poll: the polled call's rows and
    // code, and a report of the rows written.
    guarded<double> entry(coordinate_room);
    const std::uint64_t entry_mark = run_mark(3);
    mark_unwritten(entry, entry_mark);
    stopping_poll entry_poll = {poll.stop_at, 0, n};
    quarnel_coordinates_settings settings = {singular_tolerance, threads,
                                             poll.stop_at ? stop_when_told : nullptr, &entry_poll};
    quarnel_coordinates_report report = {-9, -9, -9};
    const int entry_code = simplex_coordinates(&settings, n, d, points.data(), k, vertices.data(),
                                               entry.data(), &report);
    FUZZ_CHECK(entry_code == polled_code && report.status == entry_code);
    FUZZ_CHECK(entry.bands_intact() && entry_poll.calls == poll.calls);
    FUZZ_CHECK(points.same_bits(points_before) && vertices.same_bits(vertices_before));
    FUZZ_CHECK(same_outputs(polled, polled_mark, entry, entry_mark));
    // A refusal, or a stop at the first poll (n is below 4096), writes no row.
    if (entry_code == QUARNEL_SIMPLEX_OK)
        FUZZ_CHECK(report.points_done == n && report.outside >= 0 && report.outside <= n);
    else
        FUZZ_CHECK(report.points_done == 0 && report.outside == 0);

    if (!counts_ok) {
        FUZZ_CHECK(code == QUARNEL_SIMPLEX_BAD_ARGUMENT);
        FUZZ_CHECK(all_unwritten(direct));
        return;
    }
    if (!sizes_small) {
        // A huge d: a zero count writes nothing; the rest cannot be held.
        FUZZ_CHECK(code == QUARNEL_SIMPLEX_NO_MEMORY || (n == 0 && code == QUARNEL_SIMPLEX_OK));
        FUZZ_CHECK(all_unwritten(direct));
        return;
    }
    FUZZ_CHECK(code == QUARNEL_SIMPLEX_OK);
    FUZZ_CHECK(none_unwritten(direct));

    // The affine coordinates of the coordinate step: sfit0's with no pass,
    // or, for points or vertices that are not finite, which sfit0 refuses,
    // those of the step's own routines.
    std::vector<double> start = vertices.copy(), affine(coordinate_room, 0.0);
    if (n > 0) {
        const int fit = sfit0(n, d, points.data(), nullptr, k, 0, start.data(), nullptr, nullptr,
                              affine.data(), 1.0, 0.5, 0, -1.0, 0, 0, 0.0, 0, singular_tolerance);
        const bool finite =
            all_finite(points.data(), point_room) && all_finite(vertices.data(), vertex_room);
        FUZZ_CHECK(fit == (finite ? QUARNEL_SFIT_OK : QUARNEL_SFIT_NOT_FINITE));
        if (!finite)
            step_coordinates(n, d, k, points.data(), vertices.data(), singular_tolerance,
                             affine.data());
    }
    for (int i = 0; i < n; ++i) {
        const double* row = direct.data() + static_cast<std::size_t>(i) * k;
        const double* a = affine.data() + static_cast<std::size_t>(i) * k;
        bool inside = true, finite = true, nan_row = true;
        for (int c = 0; c < k; ++c) {
            inside = inside && a[c] >= 0.0;
            finite = finite && std::isfinite(a[c]);
            nan_row = nan_row && std::isnan(row[c]);
        }
        if (inside) {
            FUZZ_CHECK(same_values(row, a, k));
            continue;
        }
        if (!finite) {
            FUZZ_CHECK(nan_row);
            continue;
        }
        // Outside with finite affine coordinates: a NaN row only where the
        // point's image in the hull overflows, which needs an entry of the
        // point or the vertices that is not finite or is huge.
        if (nan_row && !(all_moderate(points.data() + static_cast<std::size_t>(i) * d, d) &&
                         all_moderate(vertices.data(), vertex_room)))
            continue;
        double total = 0.0;
        for (int c = 0; c < k; ++c) {
            FUZZ_CHECK(row[c] >= 0.0);
            total += row[c];
        }
        FUZZ_CHECK(std::fabs(total - 1.0) <= 1e-12);
    }
}

}  // namespace fuzz
