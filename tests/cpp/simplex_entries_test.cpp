// The settings-struct entries of the coordinates and the start against the
// computations they forward to (the core's coordinates, initial_simplex):
// the same rows, bit for bit, the same codes and refusals, and the reports
// (rows written, points outside, few distinct points), on tables of cases.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "quarnel.h"
#include "simplex/simplex.h"

namespace {

using matrix = std::vector<double>;

// Compares bytes, not values, so a row holding NaN equals its own copy and 0.0 differs from -0.0,
// the reverse of the vector's ==. The size test comes first because memcmp reads a.size() doubles
// from both sides.
bool same_bits(const matrix& a, const matrix& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Defaults to one thread and no poll. The struct starts uninitialized and is filled field by
// field, so a field added to it holds an indeterminate value until it is set here.
quarnel_coordinates_settings coordinate_settings(double tolerance, int threads = 1,
                                                 quarnel_poll poll = nullptr,
                                                 void* context = nullptr) {
    quarnel_coordinates_settings s;
    s.singular_tolerance = tolerance;
    s.n_threads = threads;
    s.poll = poll;
    s.poll_context = context;
    return s;
}

TEST(SimplexEntries, CoordinatesGiveTheCoreRowsAndCodes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Room for 4 points of up to 3 dimensions and 4 vertices.
    const matrix points = {0.3, 0.3, 0.1, 2, 2, 0.5, -1, 0.25, 0, 0.2, 0.2, 0.2};
    // Both arrays are cut into rows of d values, so a case's d decides what they mean: at d = 3
    // the vertices are the origin and the three unit points, while at d = 2 the first three are
    // (0, 0), (0, 1) and (0, 0) again, and the first two points (0.3, 0.3) and (0.1, 2).
    const matrix vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct coordinates_case {
        std::string name;
        int n, d, k;
        double tolerance;
        matrix points;  // empty: the shared points
        int code, outside;
    };
    // With 4 points at d = 3 and k = 2 the segment runs from 0 to 1 on the first axis; the points
    // fall at 0.3, 2, -1 and 0.2 along it, so two are outside. The refused cases name sizes the
    // arrays do not have (1 << 30 dimensions against 12 values), so a refusal has to come before
    // the data is read. A NaN tolerance is refused even with no points, where a valid one gives
    // OK.
    const std::vector<coordinates_case> cases = {
        {"triangle, one point inside, one outside", 2, 2, 3, 1e-12, {}, QUARNEL_SIMPLEX_OK, 1},
        {"tetrahedron, two points outside", 4, 3, 4, 1e-12, {}, QUARNEL_SIMPLEX_OK, 2},
        {"one vertex", 4, 3, 1, 1e-12, {}, QUARNEL_SIMPLEX_OK, 0},
        {"segment in 3-D", 4, 3, 2, 1e-12, {}, QUARNEL_SIMPLEX_OK, 2},
        {"a point that is not finite", 2, 2, 3, 1e-12, {nan, 0.3, inf, 2}, QUARNEL_SIMPLEX_OK, 2},
        {"entries whose squares overflow",
         2,
         2,
         3,
         1e-12,
         {1e300, 1e300, -1e300, 2e300},
         QUARNEL_SIMPLEX_OK,
         2},
        // Every coordinate but the first is 0: every point is at vertex 0, inside.
        {"infinite tolerance", 2, 2, 3, inf, {}, QUARNEL_SIMPLEX_OK, 0},
        {"no points", 0, 2, 3, 1e-12, {}, QUARNEL_SIMPLEX_OK, 0},
        {"negative count", -1, 2, 3, 1e-12, {}, QUARNEL_SIMPLEX_BAD_ARGUMENT, 0},
        {"no dimension", 2, 0, 1, 1e-12, {}, QUARNEL_SIMPLEX_BAD_ARGUMENT, 0},
        {"no vertex", 2, 2, 0, 1e-12, {}, QUARNEL_SIMPLEX_BAD_ARGUMENT, 0},
        {"too many vertices", 2, 2, 4, 1e-12, {}, QUARNEL_SIMPLEX_BAD_ARGUMENT, 0},
        {"NaN tolerance", 2, 2, 3, nan, {}, QUARNEL_SIMPLEX_BAD_ARGUMENT, 0},
        {"NaN tolerance, no points", 0, 2, 3, nan, {}, QUARNEL_SIMPLEX_BAD_ARGUMENT, 0},
        {"storage beyond range", 2, 1 << 30, 3, 1e-12, {}, QUARNEL_SIMPLEX_NO_MEMORY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const matrix& p = c.points.empty() ? points : c.points;
        // Sixteen entries hold the largest case, 4 points by 4 vertices. Smaller cases leave a
        // tail of -7, so the comparison below also shows a write past n * k that only one of the
        // two calls makes.
        matrix earlier(16, -7.0), entry(16, -7.0);
        const int earlier_code =
            quarnel::constrained_coordinates_on(c.n, c.d, p.data(), c.k, vertices.data(),
                                                c.tolerance, earlier.data(), nullptr, nullptr);
        EXPECT_EQ(earlier_code, c.code);
        // The rows must not depend on the thread count, also when 8 threads outnumber the points;
        // 0 must be accepted as a setting.
        for (int threads : {1, 0, 8}) {
            const quarnel_coordinates_settings s = coordinate_settings(c.tolerance, threads);
            // Starts at values that no expected count takes, so a field the call leaves unwritten
            // fails the checks, on a refusal too.
            quarnel_coordinates_report report = {-9, -9, -9};
            // Without this reset the rows of the previous thread count would still be there and
            // could hide a call that writes nothing.
            std::fill(entry.begin(), entry.end(), -7.0);
            EXPECT_EQ(simplex_coordinates(&s, c.n, c.d, p.data(), c.k, vertices.data(),
                                          entry.data(), &report),
                      c.code);
            EXPECT_TRUE(same_bits(entry, earlier));
            EXPECT_EQ(report.status, c.code);
            // A refusal counts no points, whatever n was: the case with n = -1 expects 0, not -1.
            EXPECT_EQ(report.points_done, c.code == QUARNEL_SIMPLEX_OK ? c.n : 0);
            EXPECT_EQ(report.outside, c.outside);
            // Without a report: the same rows.
            matrix unreported(16, -7.0);
            EXPECT_EQ(simplex_coordinates(&s, c.n, c.d, p.data(), c.k, vertices.data(),
                                          unreported.data(), nullptr),
                      c.code);
            EXPECT_TRUE(same_bits(unreported, earlier));
        }
    }
    // No settings: refused, nothing written but the report.
    matrix out(16, -7.0);
    quarnel_coordinates_report report = {-9, -9, -9};
    // The other arguments would be accepted, so the refusal can only come from the null settings.
    EXPECT_EQ(
        simplex_coordinates(nullptr, 2, 2, points.data(), 3, vertices.data(), out.data(), &report),
        QUARNEL_SIMPLEX_BAD_ARGUMENT);
    EXPECT_EQ(out, matrix(16, -7.0));
    EXPECT_EQ(report.status, QUARNEL_SIMPLEX_BAD_ARGUMENT);
    EXPECT_EQ(report.points_done, 0);
    EXPECT_EQ(report.outside, 0);
}

// The poll: asked before the first point and every 4096 points; a stop
// leaves the rows before it as the unpolled call writes them and the rest
// untouched, and the report counts those rows and the points outside among
// them. The stop is certain: the poll counts its calls.
struct counting_poll {
    int stop_at;  // the call that says stop, 0: none
    int calls = 0;
    std::vector<int> done;
};

// The count goes up before the comparison, so stop_at is counted from 1 and 0 never matches. The
// call that stops is recorded in done as well, because the push comes first.
int count_and_stop(void* context, int done, int) {
    counting_poll* p = static_cast<counting_poll*>(context);
    p->done.push_back(done);
    return ++p->calls == p->stop_at ? 1 : 0;
}

TEST(SimplexEntries, CoordinatesPollStopsBetweenPointsAndReportsTheRowsWritten) {
    // 8197 points: two full blocks of 4096 and a rest of 5, so the poll is asked at 0, 4096 and
    // 8192 and the last stretch is a short one.
    const int n = 2 * 4096 + 5, d = 2, k = 3;
    const matrix vertices = {0, 0, 1, 0, 0, 1};
    matrix points(static_cast<size_t>(n) * d);
    for (int i = 0; i < n; ++i) {
        points[2 * i] = std::sin(0.37 * i) * 1.5;
        points[2 * i + 1] = std::cos(0.11 * i) * 1.5;
    }
    matrix plain(static_cast<size_t>(n) * k, -7.0);
    ASSERT_EQ(quarnel::constrained_coordinates_on(n, d, points.data(), k, vertices.data(), 1e-12,
                                                  plain.data(), nullptr, nullptr),
              QUARNEL_SIMPLEX_OK);
    // Points outside, counted one point a call.
    std::vector<int> outside_before(n + 1, 0);
    const quarnel_coordinates_settings one = coordinate_settings(1e-12);
    // A running count: outside_before[i] is the number outside among the first i points, hence n +
    // 1 entries. A stop after 4096 rows can then be checked against outside_before[4096].
    for (int i = 0; i < n; ++i) {
        double row[3];
        quarnel_coordinates_report r;
        simplex_coordinates(&one, 1, d, points.data() + 2 * i, k, vertices.data(), row, &r);
        outside_before[i + 1] = outside_before[i] + r.outside;
    }
    // With none or all of the points outside, a report that gave 0 or simply repeated points_done
    // would pass; these two keep the fixture from becoming such a case.
    ASSERT_GT(outside_before[n], 0);
    ASSERT_LT(outside_before[n], n);
    // A stop at call m leaves (m - 1) * 4096 rows: call 3 leaves 8192, and without a stop all 8197
    // are written.
    const struct {
        int stop_at, code, rows_written;
    } stops[] = {
        {1, QUARNEL_SIMPLEX_INTERRUPTED, 0},
        {2, QUARNEL_SIMPLEX_INTERRUPTED, 4096},
        {3, QUARNEL_SIMPLEX_INTERRUPTED, 2 * 4096},
        {0, QUARNEL_SIMPLEX_OK, n},
    };
    for (const auto& s : stops) {
        SCOPED_TRACE("stop at call " + std::to_string(s.stop_at));
        // A new counter for each stop, since calls accumulates. The settings hold its address, so
        // it must outlive the call below.
        counting_poll poll{s.stop_at, 0, {}};
        const quarnel_coordinates_settings settings =
            coordinate_settings(1e-12, 1, count_and_stop, &poll);
        matrix out(static_cast<size_t>(n) * k, -7.0);
        quarnel_coordinates_report report = {-9, -9, -9};
        EXPECT_EQ(simplex_coordinates(&settings, n, d, points.data(), k, vertices.data(),
                                      out.data(), &report),
                  s.code);
        const std::vector<int> asked_at = {0, 4096, 2 * 4096};
        // The expected calls are the first stop_at entries, so a stop at call 2 gives {0, 4096};
        // without a stop all three are expected.
        EXPECT_EQ(poll.done, std::vector<int>(asked_at.begin(),
                                              asked_at.begin() + (s.stop_at ? s.stop_at : 3)));
        const size_t written = static_cast<size_t>(s.rows_written) * k;
        EXPECT_EQ(std::memcmp(out.data(), plain.data(), sizeof(double) * written), 0);
        EXPECT_EQ(matrix(out.begin() + written, out.end()), matrix(out.size() - written, -7.0));
        EXPECT_EQ(report.status, s.code);
        EXPECT_EQ(report.points_done, s.rows_written);
        EXPECT_EQ(report.outside, outside_before[s.rows_written]);
    }
}

TEST(SimplexEntries, StartGivesTheSelectionsVerticesAndFlag) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // few_distinct is the flag expected in the report: 1 where the points hold fewer distinct rows
    // than k, and 0 on a refusal.
    struct start_case {
        std::string name;
        int n, d, k;
        double shrink;
        matrix points;
        int code, few_distinct;
    };
    // Distinct means unequal rows, not independent ones: four collinear points with k = 3 do not
    // raise the flag. Rows compare as numbers do, so 0.0 and -0.0 are one point and two NaN rows
    // are two. The accepted k runs from 1 to the smaller of n and d + 1.
    const std::vector<start_case> cases = {
        {"triangle from a square", 4, 2, 3, 0.1, {0, 0, 4, 0, 0, 3, 1, 1}, QUARNEL_SIMPLEX_OK, 0},
        {"no shrink", 4, 2, 3, 0.0, {0, 0, 4, 0, 0, 3, 1, 1}, QUARNEL_SIMPLEX_OK, 0},
        {"NaN shrink moves none", 4, 2, 3, nan, {0, 0, 4, 0, 0, 3, 1, 1}, QUARNEL_SIMPLEX_OK, 0},
        {"two distinct points, k 3", 4, 2, 3, 0.1, {1, 1, 5, 5, 1, 1, 5, 5}, QUARNEL_SIMPLEX_OK, 1},
        {"signed zeros are one point", 2, 1, 2, 0.1, {0.0, -0.0}, QUARNEL_SIMPLEX_OK, 1},
        {"repeated row, k 2", 2, 1, 2, 0.1, {1, 1}, QUARNEL_SIMPLEX_OK, 1},
        {"a row with a NaN equals none", 2, 1, 2, 0.1, {nan, nan}, QUARNEL_SIMPLEX_OK, 0},
        {"collinear, k 3", 4, 2, 3, 0.1, {0, 0, 1, 0, 3, 0, 8, 0}, QUARNEL_SIMPLEX_OK, 0},
        {"one point", 1, 2, 1, 0.1, {2, 3}, QUARNEL_SIMPLEX_OK, 0},
        {"no points", 0, 2, 1, 0.1, {0, 0}, QUARNEL_SIMPLEX_BAD_ARGUMENT, 0},
        {"k above n", 2, 2, 3, 0.1, {0, 0, 1, 1}, QUARNEL_SIMPLEX_BAD_ARGUMENT, 0},
        {"k above d + 1", 4, 1, 3, 0.1, {0, 1, 2, 3}, QUARNEL_SIMPLEX_BAD_ARGUMENT, 0},
        {"no vertex", 2, 1, 0, 0.1, {0, 1}, QUARNEL_SIMPLEX_BAD_ARGUMENT, 0},
        {"no dimension", 2, 0, 1, 0.1, {0, 1}, QUARNEL_SIMPLEX_BAD_ARGUMENT, 0},
        {"storage beyond range", 4, INT_MAX, 1, 0.1, {0, 1, 2, 3}, QUARNEL_SIMPLEX_NO_MEMORY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        matrix earlier(16, -7.0), entry(16, -7.0);
        int few = -5;
        EXPECT_EQ(quarnel::initial_simplex_status(c.n, c.d, c.points.data(), c.k, c.shrink,
                                                  earlier.data(), &few),
                  c.code);
        // initial_simplex, which reports nothing, writes the same rows.
        matrix classic(16, -7.0);
        // Called for the refused cases too, where its buffer must still match the one the status
        // call leaves.
        initial_simplex(c.n, c.d, c.points.data(), c.k, c.shrink, classic.data());
        EXPECT_TRUE(same_bits(classic, earlier));
        const quarnel_start_settings settings = {c.shrink};
        quarnel_start_report report = {-9, -9};
        EXPECT_EQ(simplex_start(&settings, c.n, c.d, c.points.data(), c.k, entry.data(), &report),
                  c.code);
        EXPECT_TRUE(same_bits(entry, earlier));
        EXPECT_EQ(report.status, c.code);
        EXPECT_EQ(report.few_distinct, c.few_distinct);
        // On a refusal only the report's flag is held to 0; what the core call leaves in few is
        // not checked.
        if (c.code == QUARNEL_SIMPLEX_OK) {
            EXPECT_EQ(few, c.few_distinct);
        }
        matrix unreported(16, -7.0);
        EXPECT_EQ(
            simplex_start(&settings, c.n, c.d, c.points.data(), c.k, unreported.data(), nullptr),
            c.code);
        EXPECT_TRUE(same_bits(unreported, earlier));
    }
    // Exactly k * d = 4 entries, so the comparison below covers the whole output.
    matrix out(4, -7.0);
    const matrix points = {0, 0, 1, 1};
    quarnel_start_report report = {-9, -9};
    EXPECT_EQ(simplex_start(nullptr, 2, 2, points.data(), 2, out.data(), &report),
              QUARNEL_SIMPLEX_BAD_ARGUMENT);
    EXPECT_EQ(out, matrix(4, -7.0));
    EXPECT_EQ(report.status, QUARNEL_SIMPLEX_BAD_ARGUMENT);
    EXPECT_EQ(report.few_distinct, 0);
}

}  // namespace
