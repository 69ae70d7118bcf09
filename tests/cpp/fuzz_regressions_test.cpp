// Faults that the fuzz harnesses in tests/fuzz found, each pinned by the
// smallest call that showed it. The inputs that found them are in the seed
// corpus under tests/fuzz/corpus.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "kernels/kernels.h"
#include "quarnel.h"
#include "simplex/simplex.h"

namespace quarnel {
namespace {

// corpus/kernels/apply-empty-segment: a segment of length 0 or less with a
// coefficient of at least DBL_MIN read y[0] and wrote y[0] -= y[0] * beta,
// one entry past the segment.
TEST(FuzzRegressions, ReflectingAnEmptySegmentTouchesNothing) {
    for (int m : {0, -1, INT_MIN}) {
        const double x[2] = {0.5, 0.25};
        double y[2] = {10.875, 3.0};
        householder_apply(m, x, 10.875, y);
        EXPECT_EQ(y[0], 10.875) << "m = " << m;
        EXPECT_EQ(y[1], 3.0) << "m = " << m;
    }
}

// corpus/initial_simplex/huge-count-block-out-of-range: n = 2^30, d = 1,
// k = 1. The block of n + 2d + n d doubles is past INT_MAX, but the point
// order, n ints (4 GiB), was obtained before the block was refused; under
// the fuzzer's 2 GiB allocation limit that was an out-of-memory crash. Here
// the refusal itself is pinned: the status, and nothing written. The points
// are never read, so a few doubles stand for them.
TEST(FuzzRegressions, SelectionRefusesAnOutOfRangeBlockBeforeAllocating) {
    struct refused_case {
        int n_points, n_dims, n_vertices;
    };
    const refused_case cases[] = {{1 << 30, 1, 1}, {INT_MAX, 1, 1}, {1, 1 << 30, 1}};
    const std::vector<double> points(4, 1.0);
    for (const refused_case& c : cases) {
        std::vector<double> vertices(4, -7.0);
        EXPECT_EQ(initial_simplex_status(c.n_points, c.n_dims, points.data(), c.n_vertices, 0.1,
                                         vertices.data()),
                  simplex_no_memory)
            << c.n_points << " x " << c.n_dims;
        EXPECT_EQ(vertices, std::vector<double>(4, -7.0));
        initial_simplex(c.n_points, c.n_dims, points.data(), c.n_vertices, 0.1, vertices.data());
        EXPECT_EQ(vertices, std::vector<double>(4, -7.0));
    }
}

}  // namespace
}  // namespace quarnel
