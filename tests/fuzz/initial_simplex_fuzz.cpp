// initial_simplex and simplex_start on decoded points.
//
// Checks: points never written and nothing written outside vertices; with
// counts outside n >= 1, d >= 1, 1 <= k <= min(n, d + 1) (negative, zero,
// too many vertices, or a workspace beyond the 32-bit range) nothing written
// at all; otherwise every entry of vertices written, and the rows are k
// distinct data points, each moved towards the mean by `shrink` when
// 0 < shrink < 1 and exact copies otherwise. simplex_start without a report
// gives the same bits from an output array that starts with other contents,
// and so do simplex_start with a report and the core's selection, whose
// flag says whether the points hold fewer than k distinct rows (counted
// here by comparing every pair).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "quarnel.h"
#include "simplex/simplex.h"

namespace {

constexpr int max_points = 64;
constexpr int max_dims = 8;

bool small(int count, int limit) {
    return count >= 0 && count <= limit;
}

// Whether a row is what the selection makes of a point: its exact copy, or
// the point moved towards the mean, computed the same way.
bool row_from_point(const double* row, const double* point, const std::vector<double>& mean, int d,
                    double shrink) {
    const bool shrunk = shrink > 0.0 && shrink < 1.0;
    for (int j = 0; j < d; ++j) {
        if (!shrunk) {
            if (fuzz::bits_of(row[j]) != fuzz::bits_of(point[j])) return false;
        } else if (!fuzz::same_value(row[j], point[j] * (1.0 - shrink) + mean[j] * shrink)) {
            return false;
        }
    }
    return true;
}

// Rows to distinct points along the candidate lists, by augmenting paths.
bool assign(int row, const std::vector<std::vector<int>>& candidates, std::vector<int>& owner,
            std::vector<char>& visited) {
    for (int i : candidates[row]) {
        if (visited[i]) continue;
        visited[i] = 1;
        if (owner[i] < 0 || assign(owner[i], candidates, owner, visited)) {
            owner[i] = row;
            return true;
        }
    }
    return false;
}

bool rows_are_distinct_points(const fuzz::guarded<double>& vertices, const double* points, int n,
                              int d, int k, double shrink) {
    std::vector<double> mean(d, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < d; ++j) mean[j] += points[i * d + j];
    for (int j = 0; j < d; ++j) mean[j] /= static_cast<double>(n);
    std::vector<std::vector<int>> candidates(k);
    for (int s = 0; s < k; ++s)
        for (int i = 0; i < n; ++i)
            if (row_from_point(vertices.data() + s * d, points + i * d, mean, d, shrink))
                candidates[s].push_back(i);
    std::vector<int> owner(n, -1);
    for (int s = 0; s < k; ++s) {
        std::vector<char> visited(n, 0);
        if (!assign(s, candidates, owner, visited)) return false;
    }
    return true;
}

// Fewer than k distinct rows, by comparing every row with every earlier one.
bool fewer_distinct(const double* points, int n, int d, int k) {
    int distinct = 0;
    for (int i = 0; i < n; ++i) {
        bool seen = false;
        for (int e = 0; e < i && !seen; ++e) {
            bool equal = true;
            for (int j = 0; j < d; ++j) equal = equal && points[i * d + j] == points[e * d + j];
            seen = equal;
        }
        if (!seen) ++distinct;
    }
    return distinct < k;
}

}  // namespace

namespace fuzz {

void run_initial_simplex(input& in) {
    const int n = in.count(max_points, {-1, INT_MIN, 1 << 30, INT_MAX});
    const int d = in.count(max_dims, {-1, INT_MIN, 1 << 30, INT_MAX});
    const int k_byte = in.byte();
    const int k_span = (small(d, max_dims) ? d : max_dims) + 4;  // -1 .. d + 2
    const int k_specials[] = {INT_MIN, INT_MAX, n, n < INT_MAX ? n + 1 : -2};
    const int k = k_byte < 0xF0 ? k_byte % k_span - 1 : k_specials[k_byte % 4];
    const double shrink = in.value();

    const bool sizes_small = small(n, max_points) && small(d, max_dims) && small(k, max_dims + 2);
    const bool valid = sizes_small && n >= 1 && d >= 1 && k >= 1 && k <= n && k <= d + 1;
    const std::size_t point_room = small(n, max_points) && small(d, max_dims)
                                       ? static_cast<std::size_t>(n) * d
                                       : fuzz::refused_room;
    const std::size_t vertex_room = small(k, max_dims + 2) && small(d, max_dims)
                                        ? static_cast<std::size_t>(k) * d
                                        : fuzz::refused_room;
    fuzz::guarded<double> points(point_room), vertices(vertex_room), wrapper_vertices(vertex_room);
    // Repeated rows make ties and degenerate hulls likely.
    const int pattern = in.byte();
    for (std::size_t e = 0; e < point_room; ++e) {
        if ((pattern & 1) && d > 0 && e >= static_cast<std::size_t>(d) && in.flag())
            points[e] = points[e - d];
        else
            points[e] = in.value();
    }
    const std::vector<double> points_before = points.copy();
    fuzz::mark_unwritten(vertices);
    fuzz::mark_unwritten(wrapper_vertices, fuzz::unwritten_bits_other);

    initial_simplex(n, d, points.data(), k, shrink, vertices.data());
    FUZZ_CHECK(points.bands_intact() && vertices.bands_intact());
    FUZZ_CHECK(points.same_bits(points_before));
    if (!valid) {
        FUZZ_CHECK(fuzz::all_unwritten(vertices));
    } else {
        FUZZ_CHECK(fuzz::none_unwritten(vertices));
        FUZZ_CHECK(rows_are_distinct_points(vertices, points.data(), n, d, k, shrink));
    }

    const quarnel_start_settings start_settings = {shrink};
    simplex_start(&start_settings, n, d, points.data(), k, wrapper_vertices.data(), nullptr);
    FUZZ_CHECK(points.bands_intact() && wrapper_vertices.bands_intact());
    FUZZ_CHECK(points.same_bits(points_before));
    FUZZ_CHECK(fuzz::same_outputs(vertices, fuzz::unwritten_bits, wrapper_vertices,
                                  fuzz::unwritten_bits_other));

    // The counts first, then the block of n + 2d + n d doubles.
    const bool counts_ok = n >= 1 && d >= 1 && k >= 1 && k <= n && k - 1 <= d;
    const bool huge_block = static_cast<double>(n) * d + n + 2.0 * d > INT_MAX;
    const int expected_code = !counts_ok   ? QUARNEL_SIMPLEX_BAD_ARGUMENT
                              : huge_block ? QUARNEL_SIMPLEX_NO_MEMORY
                                           : QUARNEL_SIMPLEX_OK;
    FUZZ_CHECK(expected_code != QUARNEL_SIMPLEX_OK || valid);
    const bool expected_few =
        expected_code == QUARNEL_SIMPLEX_OK && fewer_distinct(points.data(), n, d, k);
    for (int layout = 0; layout < 2; ++layout) {
        const std::uint64_t mark = fuzz::run_mark(2 + layout);
        fuzz::guarded<double> reported(vertex_room);
        fuzz::mark_unwritten(reported, mark);
        int few = -5;
        int code;
        if (layout == 0) {
            code = quarnel::initial_simplex_status(n, d, points.data(), k, shrink, reported.data(),
                                                   &few);
        } else {
            const quarnel_start_settings settings = {shrink};
            quarnel_start_report report = {-9, -5};
            code = simplex_start(&settings, n, d, points.data(), k, reported.data(), &report);
            FUZZ_CHECK(report.status == code);
            FUZZ_CHECK(code == QUARNEL_SIMPLEX_OK || report.few_distinct == 0);
            few = report.few_distinct;
        }
        FUZZ_CHECK(code == expected_code);
        FUZZ_CHECK(points.bands_intact() && reported.bands_intact());
        FUZZ_CHECK(points.same_bits(points_before));
        FUZZ_CHECK(fuzz::same_outputs(vertices, fuzz::unwritten_bits, reported, mark));
        if (code == QUARNEL_SIMPLEX_OK)
            FUZZ_CHECK(few == (expected_few ? 1 : 0));
        else if (layout == 0)
            FUZZ_CHECK(few == -5);
    }
}

}  // namespace fuzz
