// What a host does with one series around the smoother: its missing samples
// filled before the call, and whether the curve passes through the data
// after it. The R glue calls these on R's vectors in place.
#ifndef QUARNEL_SMOOTH_SERIES_H
#define QUARNEL_SMOOTH_SERIES_H

#include <cstdint>

namespace quarnel {

// The n samples of y with every NaN (a missing sample; R's NA is a NaN)
// replaced by linear interpolation in the sample index between the nearest
// observed samples a < h < b on either side:
//   y[a] + (y[b] - y[a]) * ((double)(h - a) / (double)(b - a)),
// and held at the first (last) observed value before (after) it. Observed
// samples are copied unchanged. Needs at least one observed sample; with
// none, filled is a copy of y. y and filled may not overlap. Returns the
// number of missing samples.
std::int64_t fill_missing_samples(std::int64_t n, const double* y, double* filled);

// Whether the curve passes through the data, to rounding: y holds the n
// observations (NaN where missing, and at least one observed), fitted and
// weights the smoother's outputs. True when every observed residual
// y - fitted is finite and either the largest of their magnitudes is at
// most 1e-10 times the largest observed |y|, or, over the observed samples
// with a weight > 0 (false when there is none), the weighted root mean
// square sqrt(sum w e^2 / sum w) is at most 1e-10 times their largest |y|.
// The sums, of terms >= 0 in sample order, are plain: their relative error,
// below n 2^-53, moves the verdict only for a fit that close to the limit,
// where the limit itself is a matter of judgement (R's own sum, in long
// double, may tell such a fit the other way).
bool is_exact_fit(std::int64_t n, const double* y, const double* fitted, const double* weights);

// What is_exact_fit reads first, over the observed samples: whether a
// residual e = y - fitted is not finite, the largest |e| and |y|, and over
// those with a weight > 0 their count, their largest weight and their
// largest term w (e e) of the weighted sum. Maxima and a count, exact in
// any order, so that whoever reads the residuals and weights on its way
// (the smoother's last reweighting) can gather them.
struct exact_maxima {
    bool not_finite = false;
    double residual = 0.0, y = 0.0, weight = 0.0, term = 0.0;
    std::int64_t used = 0;
};

// is_exact_fit's verdict from its first reading alone: 1 exact, 0 not, -1
// when only the weighted sums can tell (a fit within a factor of about
// sqrt(2 used) of the weighted test's limit).
int exact_verdict(const exact_maxima& m);

}  // namespace quarnel

#endif
