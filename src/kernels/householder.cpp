// Householder reflectors stored in the segment they annihilate.
//
// A reflector made from x[0..m-1] keeps the segment's length mu in x[0] and
// the tail of its vector u = (1, x[1], ..., x[m-1]) in x[1..m-1]; beta is kept
// by the caller. H = I - beta u u' maps the input segment to (mu, 0, ..., 0).
// Both operations are O(m), in place.
#include <cmath>

#include "kernels/kernels.h"

namespace quarnel {

double householder_make(int m, double* x) {
    if (m <= 1) return 0.0;
    double sigma = 0.0;
    for (int j = 1; j < m; ++j) sigma += x[j] * x[j];
    // A tail that is not a number fails this test and goes on.
    if (sigma < householder_threshold) return 0.0;
    const double mu = std::sqrt(x[0] * x[0] + sigma);
    // For x[0] > 0 the same value as x[0] - mu, without cancellation.
    const double v0 = x[0] > 0.0 ? -sigma / (x[0] + mu) : x[0] - mu;
    x[0] = mu;
    const double beta = ((v0 + v0) * v0) / (v0 * v0 + sigma);
    for (int j = 1; j < m; ++j) x[j] /= v0;
    return beta;
}

}  // namespace quarnel
