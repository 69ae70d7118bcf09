// Fully constrained coordinates against a brute force over the faces of the
// simplex, the bits of the coordinate step for points inside, degenerate
// simplices, points that are not finite, the refusals, the report and the poll.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quarnel.h"
#include "simplex/simplex.h"

namespace {

using matrix = std::vector<double>;

// The nearest point of the simplex by brute force: on every face whose
// edges are linearly independent, the affine least-squares coordinates from
// the normal equations (Gaussian elimination with partial pivoting); among
// the faces whose coordinates are all >= -1e-12, the nearest. The minimum
// over the simplex lies on such a face (Caratheodory), so the distance is
// the true one even for a degenerate simplex.
struct brute_result {
    double distance2;
    matrix coordinates;
};

double squared_distance(const double* x, const matrix& vertices, const double* lambda, int k,
                        int d) {
    double s = 0.0;
    for (int j = 0; j < d; ++j) {
        double r = x[j];
        for (int c = 0; c < k; ++c) r -= lambda[c] * vertices[c * d + j];
        s += r * r;
    }
    return s;
}

brute_result brute_force(const double* x, const matrix& vertices, int k, int d) {
    brute_result best{std::numeric_limits<double>::infinity(), matrix(k, 0.0)};
    for (unsigned subset = 1; subset < (1u << k); ++subset) {
        std::vector<int> face;
        for (int c = 0; c < k; ++c)
            if (subset & (1u << c)) face.push_back(c);
        const int s = static_cast<int>(face.size()) - 1;
        const double* base = &vertices[face[0] * d];
        // Normal equations G t = b over the edges of the face.
        matrix g(static_cast<size_t>(s) * (s + 1), 0.0);
        double scale = 0.0;
        for (int a = 0; a < s; ++a) {
            for (int b = 0; b < s; ++b)
                for (int j = 0; j < d; ++j)
                    g[a * (s + 1) + b] += (vertices[face[a + 1] * d + j] - base[j]) *
                                          (vertices[face[b + 1] * d + j] - base[j]);
            for (int j = 0; j < d; ++j)
                g[a * (s + 1) + s] += (vertices[face[a + 1] * d + j] - base[j]) * (x[j] - base[j]);
            scale = std::fmax(scale, g[a * (s + 1) + a]);
        }
        bool singular = false;
        for (int col = 0; col < s && !singular; ++col) {
            int pivot = col;
            for (int r = col + 1; r < s; ++r)
                if (std::fabs(g[r * (s + 1) + col]) > std::fabs(g[pivot * (s + 1) + col]))
                    pivot = r;
            if (std::fabs(g[pivot * (s + 1) + col]) <= 1e-10 * scale) {
                singular = true;
                break;
            }
            for (int e = 0; e <= s; ++e) std::swap(g[col * (s + 1) + e], g[pivot * (s + 1) + e]);
            for (int r = 0; r < s; ++r) {
                if (r == col) continue;
                const double f = g[r * (s + 1) + col] / g[col * (s + 1) + col];
                for (int e = col; e <= s; ++e) g[r * (s + 1) + e] -= f * g[col * (s + 1) + e];
            }
        }
        if (singular) continue;
        matrix lambda(k, 0.0);
        double rest = 1.0;
        for (int a = 0; a < s; ++a) {
            lambda[face[a + 1]] = g[a * (s + 1) + s] / g[a * (s + 1) + a];
            rest -= lambda[face[a + 1]];
        }
        lambda[face[0]] = rest;
        bool feasible = true;
        for (double l : lambda) feasible = feasible && l >= -1e-12;
        if (!feasible) continue;
        const double dist = squared_distance(x, vertices, lambda.data(), k, d);
        if (dist < best.distance2) best = {dist, lambda};
    }
    return best;
}

struct problem {
    int n, d, k;
    matrix points, vertices;
};

// Random vertices, points mixed from them with coordinates from -0.6 to
// 1.6 (many outside, some inside), and a little offset off the hull.
problem random_problem(std::mt19937_64& rng, int n, int d, int k, bool degenerate) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    problem p{n, d, k, {}, {}};
    for (int e = 0; e < k * d; ++e) p.vertices.push_back(4.0 * unit(rng) - 2.0);
    if (degenerate && k >= 3)  // vertex 2 halfway between 0 and 1
        for (int j = 0; j < d; ++j)
            p.vertices[2 * d + j] = 0.5 * p.vertices[j] + 0.5 * p.vertices[d + j];
    for (int i = 0; i < n; ++i) {
        matrix lambda(k);
        double total = 0.0;
        for (double& l : lambda) total += l = -std::log(unit(rng));
        const bool inside = unit(rng) < 0.3;
        for (double& l : lambda) l = inside ? l / total : 2.2 * l / total - 0.6 / k;
        for (int j = 0; j < d; ++j) {
            double x = 0.1 * (unit(rng) - 0.5);
            for (int c = 0; c < k; ++c) x += lambda[c] * p.vertices[c * d + j];
            p.points.push_back(x);
        }
    }
    return p;
}

// simplex_coordinates with the tolerance given, the threads setting
// (reserved), the poll and the report; its code.
int coordinates_entry(int n, int d, const double* points, int k, const double* vertices,
                      double singular_tolerance, double* coordinates, int n_threads = 1,
                      quarnel_poll poll = nullptr, void* poll_context = nullptr,
                      quarnel_coordinates_report* report = nullptr) {
    const quarnel_coordinates_settings settings = {singular_tolerance, n_threads, poll,
                                                   poll_context};
    return simplex_coordinates(&settings, n, d, points, k, vertices, coordinates, report);
}

matrix constrained(const problem& p, double singular_tolerance = 1e-12) {
    matrix out(static_cast<size_t>(p.n) * p.k, -7.0);
    EXPECT_EQ(coordinates_entry(p.n, p.d, p.points.data(), p.k, p.vertices.data(),
                                singular_tolerance, out.data()),
              QUARNEL_SIMPLEX_OK);
    return out;
}

// The coordinate step's affine coordinates: sfit0 with no pass reports them
// for its start.
matrix affine(const problem& p, double singular_tolerance = 1e-12) {
    matrix vertices = p.vertices, out(static_cast<size_t>(p.n) * p.k, -7.0);
    sfit0(p.n, p.d, p.points.data(), nullptr, p.k, 0, vertices.data(), nullptr, nullptr, out.data(),
          1.0, 0.5, 0, -1.0, 0, 0, 1e-9, 0, singular_tolerance);
    return out;
}

TEST(ConstrainedCoordinates, NearestPointOfTheSimplexAsBruteForceFindsIt) {
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    int outside = 0, inside = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int k = 1 + trial % 6;
        const int d = k - 1 + static_cast<int>(rng() % 4) + (k == 1 ? 1 : 0);
        const bool degenerate = trial % 5 == 4;
        const problem p = random_problem(rng, 25, d, k, degenerate);
        SCOPED_TRACE("trial " + std::to_string(trial) + ": d " + std::to_string(d) + ", k " +
                     std::to_string(k) + (degenerate ? ", degenerate" : ""));
        const matrix points_before = p.points, vertices_before = p.vertices;
        const matrix fcls = constrained(p);
        const matrix aff = affine(p);
        EXPECT_EQ(p.points, points_before);
        EXPECT_EQ(p.vertices, vertices_before);
        double scale = 0.0;  // squared size of the problem, for the tolerances
        for (double v : p.vertices) scale = std::fmax(scale, v * v);
        for (double v : p.points) scale = std::fmax(scale, v * v);
        for (int i = 0; i < p.n; ++i) {
            const double* x = &p.points[i * p.d];
            const double* lambda = &fcls[i * p.k];
            const double* a = &aff[i * p.k];
            bool affine_inside = true;
            for (int c = 0; c < p.k; ++c) affine_inside = affine_inside && a[c] >= 0.0;
            if (affine_inside) {
                ++inside;
                ASSERT_EQ(std::memcmp(lambda, a, p.k * sizeof(double)), 0) << "point " << i;
                continue;
            }
            ++outside;
            double total = 0.0;
            for (int c = 0; c < p.k; ++c) {
                ASSERT_GE(lambda[c], 0.0) << "point " << i;
                total += lambda[c];
            }
            EXPECT_NEAR(total, 1.0, 4e-16 * p.k) << "point " << i;
            const brute_result best = brute_force(x, p.vertices, p.k, p.d);
            const double dist = squared_distance(x, p.vertices, lambda, p.k, p.d);
            // The distances agree to rounding of sums of size `scale`.
            EXPECT_LE(dist, best.distance2 + 1e-12 * scale) << "point " << i;
            // A simplex of independent edges has one nearest combination;
            // its coordinates are as well conditioned as the edges are.
            if (!degenerate) {
                for (int c = 0; c < p.k; ++c)
                    EXPECT_NEAR(lambda[c], best.coordinates[c], 1e-7) << "point " << i;
            }
        }
    }
    EXPECT_GT(inside, 500);
    EXPECT_GT(outside, 3000);
}

TEST(ConstrainedCoordinates, WorkedCases) {
    const double nan_value = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct worked {
        const char* name;
        problem p;
        matrix expected;
    };
    const matrix triangle = {0, 0, 1, 0, 0, 1};
    const std::vector<worked> cases = {
        // Beyond vertex 1 along its edge from vertex 0: vertex 1 itself.
        {"beyond a vertex", {1, 2, 3, {3, 0}, triangle}, {0, 1, 0}},
        // Below the edge from 0 to 1: its foot on that edge.
        {"below an edge", {1, 2, 3, {0.25, -1}, triangle}, {0.75, 0.25, 0}},
        // Beyond the long edge: the foot at its middle.
        {"beyond the long edge", {1, 2, 3, {1, 1}, triangle}, {0, 0.5, 0.5}},
        // In the corner region of vertex 0.
        {"corner of vertex 0", {1, 2, 3, {-1, -2}, triangle}, {1, 0, 0}},
        // A segment in 3-D: the point beyond vertex 0.
        {"segment", {1, 3, 2, {-2, 5, 7}, {0, 0, 0, 1, 0, 0}}, {1, 0}},
        // One vertex: the coordinate is always 1.
        {"one vertex", {2, 2, 1, {5, 5, -1, 3}, {0, 0}}, {1, 1}},
        // Not a number in a point: its coordinates are not numbers.
        {"not a number",
         {2, 2, 3, {nan_value, 0, 0.2, 0.2}, triangle},
         {nan_value, nan_value, nan_value, 0.6, 0.2, 0.2}},
        {"infinite", {1, 2, 3, {inf, 0}, triangle}, {nan_value, nan_value, nan_value}},
    };
    for (const worked& w : cases) {
        SCOPED_TRACE(w.name);
        const matrix got = constrained(w.p);
        ASSERT_EQ(got.size(), w.expected.size());
        for (size_t e = 0; e < got.size(); ++e) {
            if (std::isnan(w.expected[e]))
                EXPECT_TRUE(std::isnan(got[e])) << e;
            else
                EXPECT_NEAR(got[e], w.expected[e], 1e-15) << e;
        }
    }
}

TEST(ConstrainedCoordinates, RefusalsWriteNothingAndTheCallLayout) {
    const matrix points = {0.3, 0.3, 2, 2}, vertices = {0, 0, 1, 0, 0, 1};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct refusal {
        int n, d, k;
        double tolerance;
        int code;
    };
    const refusal refusals[] = {{-1, 2, 3, 1e-12, QUARNEL_SIMPLEX_BAD_ARGUMENT},
                                {2, 0, 1, 1e-12, QUARNEL_SIMPLEX_BAD_ARGUMENT},
                                {2, 2, 0, 1e-12, QUARNEL_SIMPLEX_BAD_ARGUMENT},
                                {2, 2, 4, 1e-12, QUARNEL_SIMPLEX_BAD_ARGUMENT},
                                {0, 2, 3, 1e-12, QUARNEL_SIMPLEX_OK},
                                {2, 1 << 30, 3, 1e-12, QUARNEL_SIMPLEX_NO_MEMORY},
                                // Terms near 2^62 each: refused before they are added.
                                {2, INT_MAX, 1 << 30, 1e-12, QUARNEL_SIMPLEX_NO_MEMORY},
                                // A NaN tolerance is no tolerance, even without points.
                                {2, 2, 3, nan, QUARNEL_SIMPLEX_BAD_ARGUMENT},
                                {0, 2, 3, nan, QUARNEL_SIMPLEX_BAD_ARGUMENT},
                                {2, 2, 1, -nan, QUARNEL_SIMPLEX_BAD_ARGUMENT}};
    for (const refusal& r : refusals) {
        SCOPED_TRACE(std::to_string(r.n) + " " + std::to_string(r.d) + " " + std::to_string(r.k) +
                     " " + std::to_string(r.tolerance));
        matrix out(8, -7.0);
        EXPECT_EQ(coordinates_entry(r.n, r.d, points.data(), r.k, vertices.data(), r.tolerance,
                                    out.data()),
                  r.code);
        EXPECT_EQ(out, matrix(8, -7.0));
        quarnel_coordinates_report report = {-9, -9, -9};
        EXPECT_EQ(coordinates_entry(r.n, r.d, points.data(), r.k, vertices.data(), r.tolerance,
                                    out.data(), 1, nullptr, nullptr, &report),
                  r.code);
        EXPECT_EQ(report.status, r.code);
        EXPECT_EQ(report.points_done, 0);
        EXPECT_EQ(out, matrix(8, -7.0));
    }
    // The threads setting is reserved: every value gives the bits of one.
    for (int threads : {1, 0, 8}) {
        matrix direct(6, -7.0), called(6, -7.0);
        coordinates_entry(2, 2, points.data(), 3, vertices.data(), 1e-12, direct.data());
        EXPECT_EQ(coordinates_entry(2, 2, points.data(), 3, vertices.data(), 1e-12, called.data(),
                                    threads),
                  QUARNEL_SIMPLEX_OK);
        EXPECT_EQ(std::memcmp(direct.data(), called.data(), sizeof(double) * 6), 0);
    }
}

// The poll: asked before the first point and every
// 4096 points with the points done and n_points; a stop returns
// QUARNEL_SIMPLEX_INTERRUPTED with the rows before it written, as the
// unpolled call writes them, and the rest untouched. A poll that never says
// stop changes no bit. The stop is certain: the poll counts its calls.
struct counting_poll {
    int stop_at;  // the call that says stop, 0: none
    int calls = 0;
    std::vector<int> done;
};

int count_and_stop(void* context, int done, int total) {
    counting_poll* p = static_cast<counting_poll*>(context);
    EXPECT_EQ(total, 2 * 4096 + 5);
    p->done.push_back(done);
    return ++p->calls == p->stop_at ? 1 : 0;
}

TEST(ConstrainedCoordinates, PollStopsBetweenPointsAndLeavesTheRest) {
    const int n = 2 * 4096 + 5, d = 2, k = 3;
    const matrix vertices = {0, 0, 1, 0, 0, 1};
    matrix points(static_cast<size_t>(n) * d);
    for (int i = 0; i < n; ++i) {  // inside and outside the triangle
        points[2 * i] = std::sin(0.37 * i) * 1.5;
        points[2 * i + 1] = std::cos(0.11 * i) * 1.5;
    }
    const double untouched = -7.0;
    matrix plain(static_cast<size_t>(n) * k, untouched);
    ASSERT_EQ(coordinates_entry(n, d, points.data(), k, vertices.data(), 1e-12, plain.data()),
              QUARNEL_SIMPLEX_OK);

    const struct {
        int stop_at, code, rows_written;
    } stops[] = {
        {1, QUARNEL_SIMPLEX_INTERRUPTED, 0},
        {2, QUARNEL_SIMPLEX_INTERRUPTED, 4096},
        {3, QUARNEL_SIMPLEX_INTERRUPTED, 2 * 4096},
        {0, QUARNEL_SIMPLEX_OK, n},
    };
    for (const auto& s : stops) {
        for (int packed = 0; packed < 2; ++packed) {
            SCOPED_TRACE("stop at call " + std::to_string(s.stop_at) +
                         (packed ? ", the entry" : ", the core"));
            counting_poll poll{s.stop_at, 0, {}};
            matrix out(static_cast<size_t>(n) * k, untouched);
            int code;
            if (packed) {
                quarnel_coordinates_report report = {-9, -9, -9};
                code = coordinates_entry(n, d, points.data(), k, vertices.data(), 1e-12, out.data(),
                                         1, count_and_stop, &poll, &report);
                EXPECT_EQ(report.status, code);
                EXPECT_EQ(report.points_done, s.rows_written);
            } else {
                code =
                    quarnel::constrained_coordinates_on(n, d, points.data(), k, vertices.data(),
                                                        1e-12, out.data(), count_and_stop, &poll);
            }
            EXPECT_EQ(code, s.code);
            const std::vector<int> asked_at = {0, 4096, 2 * 4096};
            EXPECT_EQ(poll.done, std::vector<int>(asked_at.begin(),
                                                  asked_at.begin() + (s.stop_at ? s.stop_at : 3)));
            const size_t written = static_cast<size_t>(s.rows_written) * k;
            EXPECT_EQ(std::memcmp(out.data(), plain.data(), sizeof(double) * written), 0);
            EXPECT_EQ(matrix(out.begin() + written, out.end()),
                      matrix(out.size() - written, untouched));
        }
    }
}

}  // namespace
