// The pure-point stage of the default fit: a vertex with a cluster of
// points at it (pure points, shares of that vertex alone) moves to their
// mean, which holds sigma / sqrt(m) of noise against the fit's position,
// which asymmetric weights set from the faces' noise.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "simplex/staged_fit.h"

namespace quarnel {

namespace {

using constants = staged_constants;

// The points of weight above 0 within `radius` of `centre` (squared
// distances against radius^2): their count, their weighted mean into
// `mean` (d) and their weighted mean squared distance from `centre` into
// *spread when there is one. mean may be centre.
int ball_mean(int n, int d, const double* points, const double* weights, const double* centre,
              double radius, double* mean, double* spread, double* sums) {
    const double limit = radius * radius;
    for (int j = 0; j < d; ++j) sums[j] = 0.0;
    double total = 0.0, squares = 0.0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const double w = point_weight(weights, i);
        if (!(w > 0.0)) continue;
        const double* x = points + static_cast<std::ptrdiff_t>(i) * d;
        double squared = 0.0;
        for (int j = 0; j < d; ++j) {
            const double offset = x[j] - centre[j];
            squared += offset * offset;
        }
        if (!(squared <= limit)) continue;
        ++count;
        total += w;
        squares += w * squared;
        for (int j = 0; j < d; ++j) sums[j] += w * x[j];
    }
    if (count > 0) {
        for (int j = 0; j < d; ++j) mean[j] = sums[j] / total;
        *spread = squares / total;
    }
    return count;
}

}  // namespace

void move_to_pure_points(int n_points, int n_dims, int n_vertices, const double* points,
                         const double* weights, double sigma2, double* vertices,
                         double* scratch, pure_point_counts* counts) {
    const int n = n_points, d = n_dims, k = n_vertices;
    if (counts) *counts = pure_point_counts{};
    double* next = scratch;                                 // k x d
    double* middle = next + static_cast<std::ptrdiff_t>(k) * d;  // d: the vertices' mean
    double* centre = middle + d;                            // d
    double* sums = centre + d;                              // d
    const std::size_t entries = static_cast<std::size_t>(k) * d;
    std::memcpy(next, vertices, sizeof(double) * entries);
    for (int j = 0; j < d; ++j) {
        double sum = 0.0;
        for (int c = 0; c < k; ++c) sum += vertices[static_cast<std::ptrdiff_t>(c) * d + j];
        middle[j] = sum / k;
    }
    const double sigma = std::sqrt(sigma2);
    const double root_d = std::sqrt(static_cast<double>(d));
    const double reach = sigma * (root_d + constants::pure_reach);
    const double radius = sigma * (root_d + constants::pure_radius);
    const double level = chi_square_quantile(d, constants::pure_level);
    int moved = 0, members = 0;
    for (int c = 0; c < k; ++c) {
        const double* vertex = vertices + static_cast<std::ptrdiff_t>(c) * d;
        double spread = 0.0;
        int count = ball_mean(n, d, points, weights, vertex, reach, centre, &spread, sums);
        for (int round = 0; round < constants::pure_rounds && count >= constants::pure_fewest;
             ++round)
            count = ball_mean(n, d, points, weights, centre, radius, centre, &spread, sums);
        if (count < constants::pure_fewest) continue;
        // Pure points spread as the noise does (d sigma^2 about their
        // mean); a cluster of the mixture itself, wider than the ball,
        // fills it.
        if (!(spread <= constants::pure_spread * d * sigma2)) continue;
        // The same ball 2 R farther in, towards the vertices' mean (its
        // mean is not needed: `sums` takes it).
        double length2 = 0.0;
        for (int j = 0; j < d; ++j) {
            const double towards = middle[j] - centre[j];
            length2 += towards * towards;
        }
        if (!(length2 > 0.0)) continue;
        const double step = 2.0 * radius / std::sqrt(length2);
        double* probe = next + static_cast<std::ptrdiff_t>(c) * d;  // restored below
        for (int j = 0; j < d; ++j) probe[j] = centre[j] + step * (middle[j] - centre[j]);
        double inner_spread = 0.0;
        const int inner =
            ball_mean(n, d, points, weights, probe, radius, sums, &inner_spread, sums);
        std::memcpy(probe, vertex, sizeof(double) * d);
        if (!(count > constants::pure_inner * inner)) continue;
        double off2 = 0.0;
        for (int j = 0; j < d; ++j) {
            const double offset = centre[j] - vertex[j];
            off2 += offset * offset;
        }
        if (!(count * off2 / sigma2 > level)) continue;
        std::memcpy(probe, centre, sizeof(double) * d);
        ++moved;
        members += count;
    }
    std::memcpy(vertices, next, sizeof(double) * entries);
    if (counts) *counts = pure_point_counts{moved, members};
}

}  // namespace quarnel
