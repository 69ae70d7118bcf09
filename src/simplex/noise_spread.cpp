// Whether the points spread within the hull of a simplex in some direction
// by no more than the noise they show off it: then one vertex fewer holds
// them as well, and a fit with this many vertices only follows the noise.
#include <cmath>
#include <cstddef>

#include "simplex/staged_fit.h"

namespace quarnel {

bool spread_within_noise(const fit_problem& problem, const fit_workspace& work,
                         const double* vertices, const double* weights, double extent,
                         double factor, double* scratch, double* noise_scratch) {
    const int n = problem.n_points, d = problem.n_dims, k = problem.n_vertices;
    // With k = d the noise comes from one direction off the hull, and at a
    // low signal-to-noise ratio the weakest true direction passes for it.
    if (k < 2 || d <= k) return false;
    const double sigma2 = hull_noise_variance(problem, work, weights, extent, noise_scratch);
    if (!(sigma2 > 0.0)) return false;
    const int m = k - 1;
    const std::ptrdiff_t stride = d + 1;
    double* mean = scratch;          // m
    double* spread = mean + m;       // m x m: the covariance of coordinates 1..m
    double* gram = spread + m * m;   // m x m: the edges' inner products
    double* product = gram + m * m;  // m x m
    // Coordinates 1..m are the weights of the edges from vertex 0: the
    // point's position in the hull is vertex 0 plus their sum.
    double total = 0.0;
    for (int c = 0; c < m; ++c) mean[c] = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = point_weight(weights, i);
        if (!(w > 0.0)) continue;
        const double* a = work.point_coords + i * stride;
        total += w;
        for (int c = 0; c < m; ++c) mean[c] += w * a[c + 1];
    }
    if (!(total > 0.0)) return false;
    for (int c = 0; c < m; ++c) mean[c] /= total;
    for (int e = 0; e < m * m; ++e) spread[e] = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = point_weight(weights, i);
        if (!(w > 0.0)) continue;
        const double* a = work.point_coords + i * stride;
        for (int c = 0; c < m; ++c) {
            const double wc = w * (a[c + 1] - mean[c]);
            for (int e = 0; e <= c; ++e) spread[c * m + e] += wc * (a[e + 1] - mean[e]);
        }
    }
    for (int c = 0; c < m; ++c)
        for (int e = 0; e <= c; ++e) {
            spread[c * m + e] /= total;
            spread[e * m + c] = spread[c * m + e];
        }
    for (int c = 0; c < m; ++c)
        for (int e = 0; e <= c; ++e) {
            const double* u = vertices + static_cast<std::ptrdiff_t>(c + 1) * d;
            const double* v = vertices + static_cast<std::ptrdiff_t>(e + 1) * d;
            double dot = 0.0;
            for (int j = 0; j < d; ++j) dot += (u[j] - vertices[j]) * (v[j] - vertices[j]);
            gram[c * m + e] = dot;
            gram[e * m + c] = dot;
        }
    // The positions' covariance is E' S E (S the spread, E the m x d
    // edges); its eigenvalues on the hull are those of G^(1/2) S G^(1/2),
    // G = E E', and that less tau I is positive definite exactly when its
    // congruent G S G - tau G is. Cholesky on the lower triangle: a pivot
    // not above 0 is a direction of spread at most tau.
    const double tau = factor * sigma2;
    for (int c = 0; c < m; ++c)
        for (int e = 0; e < m; ++e) {
            double sum = 0.0;
            for (int l = 0; l < m; ++l) sum += gram[c * m + l] * spread[l * m + e];
            product[c * m + e] = sum;
        }
    double* test = spread;  // its lower triangle, overwritten by the factor
    for (int c = 0; c < m; ++c)
        for (int e = 0; e <= c; ++e) {
            double sum = 0.0;
            for (int l = 0; l < m; ++l) sum += product[c * m + l] * gram[l * m + e];
            test[c * m + e] = sum - tau * gram[c * m + e];
        }
    for (int c = 0; c < m; ++c) {
        for (int e = 0; e <= c; ++e) {
            double sum = test[c * m + e];
            for (int l = 0; l < e; ++l) sum -= test[c * m + l] * test[e * m + l];
            if (e < c) {
                test[c * m + e] = sum / test[e * m + e];
            } else {
                if (!(sum > 0.0)) return true;
                test[c * m + c] = std::sqrt(sum);
            }
        }
    }
    return false;
}

}  // namespace quarnel
