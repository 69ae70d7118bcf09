// Householder reflectors: the worked segments bit for bit, the cases that
// make no reflection, and the projection property that the hull distances
// rely on, against a direct computation.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "kernels/kernels.h"

namespace quarnel {
namespace {

struct reflector_case {
    std::vector<double> x;
    double beta;
    std::vector<double> stored;
    std::vector<double> y;          // reflected with the new reflector
    std::vector<double> reflected;  // H y
};

TEST(Householder, WorkedSegments) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<reflector_case> cases = {
        {{3, 4}, 0x1.999999999999ap-2 /* 0.4 */, {5, -2}, {3, 4}, {5, 0}},
        {{-3, 4}, 0x1.999999999999ap+0 /* 1.6 */, {5, -0.5}, {-3, 4}, {5, 0}},
        // H e_0 is the unit direction (1, 2, 2) / 3 of the input.
        {{1, 2, 2},
         0x1.5555555555555p-1,
         {3, -1, -1},
         {1, 0, 0},
         {0x1.5555555555556p-2, 0x1.5555555555555p-1, 0x1.5555555555555p-1}},
        {{0, 2}, 1.0, {2, -1}, {0, 2}, {2, 0}},  // x_0 not positive: v_0 = x_0 - mu
        // No reflection: the squared tail 1e-320 is subnormal, the tail is
        // zero, or the segment has length 1; y is left as it is.
        {{2, 1e-160}, 0.0, {2, 1e-160}, {2, 1e-160}, {2, 1e-160}},
        {{-2, 0}, 0.0, {-2, 0}, {-2, 5}, {-2, 5}},
        {{0, 0}, 0.0, {0, 0}, {1, 1}, {1, 1}},
        {{-7}, 0.0, {-7}, {3}, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "x0 = " << c.x[0] << ", m = " << c.x.size());
        std::vector<double> x = c.x, y = c.y;
        const int m = static_cast<int>(x.size());
        const double beta = householder_make(m, x.data());
        EXPECT_EQ(beta, c.beta);
        for (int j = 0; j < m; ++j) EXPECT_EQ(x[j], c.stored[j]) << "stored entry " << j;
        householder_apply(m, x.data(), beta, y.data());
        for (int j = 0; j < m; ++j) EXPECT_EQ(y[j], c.reflected[j]) << "H y entry " << j;
    }

    // A tail that is not a number passes the threshold test and goes on.
    std::vector<double> x = {1.0, nan};
    EXPECT_TRUE(std::isnan(householder_make(2, x.data())));
}

TEST(Householder, CoefficientBelowThresholdMakesNoReflection) {
    // With x = (., 1) and y = (0, 1), H y has leading entry -beta.
    const double x[2] = {5.0, 1.0};
    double y[2] = {0.0, 1.0};
    householder_apply(2, x, DBL_MIN / 2, y);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_EQ(y[1], 1.0);
    householder_apply(2, x, DBL_MIN, y);  // at the threshold the reflection is made
    EXPECT_EQ(y[0], -DBL_MIN);
}

// For the reflector of x and any y: (H y)_0 is the component of y along
// x / |x|, and the squares of the other entries sum to the squared distance
// of y from the line through x. The reference is computed directly; both
// sides are accurate to a few ulps of |y|^2 for entries of size 1, so 1e-13
// leaves a wide margin without hiding a wrong sign or a missed entry.
TEST(Householder, ReflectionSplitsAlongAndAcrossTheSegment) {
    const unsigned seed = 424242;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        const int m = 2 + static_cast<int>(rng() % 7);
        std::vector<double> x(m), y(m);
        for (auto& v : x) v = uniform(rng);
        for (auto& v : y) v = uniform(rng);
        double xx = 0.0, xy = 0.0, yy = 0.0;
        for (int j = 0; j < m; ++j) {
            xx += x[j] * x[j];
            xy += x[j] * y[j];
            yy += y[j] * y[j];
        }
        const double along = xy / std::sqrt(xx);
        const double across = yy - along * along;

        std::vector<double> r = x;
        const double beta = householder_make(m, r.data());
        ASSERT_GT(beta, 0.0);
        EXPECT_NEAR(r[0], std::sqrt(xx), 1e-13);
        householder_apply(m, r.data(), beta, y.data());
        double tail = 0.0;
        for (int j = 1; j < m; ++j) tail += y[j] * y[j];
        EXPECT_NEAR(y[0], along, 1e-13);
        EXPECT_NEAR(tail, across, 1e-13);
    }
}

}  // namespace
}  // namespace quarnel
