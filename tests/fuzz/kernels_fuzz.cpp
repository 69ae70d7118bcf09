// The shared kernels on decoded lists and segments.
//
// weighted_median: only the two arrays are touched, and only as a
// permutation of the (value, weight) pairs; the result is a copy of one of
// the values (a NaN, reading nothing, for count < 1); and with ordered values
// and small integer weights, whose sums are exact, it is the value at which
// the running weight in ascending order first exceeds the target, else the
// largest value.
//
// householder_make / householder_apply: only the segment being made or
// reflected is written; no reflector (beta 0, segment untouched) for m <= 1
// or a squared tail below DBL_MIN; apply does nothing for beta < DBL_MIN;
// and on segments of moderate magnitude the reflector maps its input to
// (mu, 0, ..., 0), keeps lengths and is its own inverse, to rounding.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "kernels/kernels.h"

namespace {

using pair_bits = std::pair<std::uint64_t, std::uint64_t>;

std::vector<pair_bits> sorted_pairs(const double* values, const double* weights, int count) {
    std::vector<pair_bits> pairs;
    for (int i = 0; i < count; ++i)
        pairs.emplace_back(fuzz::bits_of(values[i]), fuzz::bits_of(weights[i]));
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The defining rule, by a full sort. Exact when every weight sum is exact.
double median_by_sorting(std::vector<std::pair<double, double>> pairs, double target) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    double running = 0.0;
    for (const auto& p : pairs) {
        running += p.second;
        if (running > target) return p.first;
    }
    return pairs.back().first;
}

void fuzz_weighted_median(fuzz::input& in) {
    const int count = in.count(64, {-1, 0, INT_MIN});
    const bool exact = in.flag();
    const std::size_t room = count > 0 ? static_cast<std::size_t>(count) : 0;
    fuzz::guarded<double> values(room), weights(room);
    double total = 0.0;
    for (std::size_t i = 0; i < room; ++i) {
        values[i] = in.value();
        if (exact) {
            // Ordered values, weights 0 .. 7 in halves: every sum is exact.
            if (std::isnan(values[i])) values[i] = 0.0;
            weights[i] = (in.byte() % 15) * 0.5;
            total += weights[i];
        } else {
            weights[i] = in.value();
        }
    }
    double target = 0.5 * total;
    const int mode = in.byte();
    if (!exact) {
        // The callers' sum and half of it, or any pair of doubles.
        for (std::size_t i = 0; i < room; ++i) total += weights[i];
        target = mode & 1 ? 0.5 * total : in.value();
        if (mode & 2) total = in.value();
    } else if (mode & 1) {
        target = (static_cast<int>(in.byte()) - 16) * 0.5;  // below, inside or above the total
    }

    std::vector<std::pair<double, double>> pairs;
    for (std::size_t i = 0; i < room; ++i) pairs.emplace_back(values[i], weights[i]);
    const std::vector<pair_bits> before = sorted_pairs(values.data(), weights.data(), count);

    const double result =
        quarnel::weighted_median(count, values.data(), weights.data(), total, target);

    FUZZ_CHECK(values.bands_intact() && weights.bands_intact());
    FUZZ_CHECK(sorted_pairs(values.data(), weights.data(), count) == before);
    if (count < 1) {
        FUZZ_CHECK(std::isnan(result));
        return;
    }
    bool is_element = false;
    for (const auto& p : pairs)
        is_element = is_element || fuzz::bits_of(p.first) == fuzz::bits_of(result);
    FUZZ_CHECK(is_element);
    // Equal values act as one value, so 0 and -0 are the same answer.
    if (exact) FUZZ_CHECK(result == median_by_sorting(pairs, target));
}

// Every entry zero or of magnitude in [2^-100, 2^100]: no square, sum of
// squares or reflector coefficient over at most 9 entries overflows or
// underflows.
bool moderate(const double* x, int m) {
    for (int j = 0; j < m; ++j) {
        const double a = std::fabs(x[j]);
        if (!(a == 0.0 || (a >= 0x1p-100 && a <= 0x1p100))) return false;
    }
    return true;
}

double norm(const double* x, int m) {
    double s = 0.0;
    for (int j = 0; j < m; ++j) s += x[j] * x[j];
    return std::sqrt(s);
}

void fuzz_householder(fuzz::input& in) {
    const int m = in.count(9, {-1, INT_MIN});
    const std::size_t room = m > 0 ? static_cast<std::size_t>(m) : 0;
    fuzz::guarded<double> x(room), y(room);
    in.fill(x.data(), room);
    in.fill(y.data(), room);
    const std::vector<double> x_before = x.copy(), y_before = y.copy();

    const double beta = quarnel::householder_make(m, x.data());
    FUZZ_CHECK(x.bands_intact());
    FUZZ_CHECK(y.same_bits(y_before));
    double sigma = 0.0;
    for (int j = 1; j < m; ++j) sigma += x_before[j] * x_before[j];
    if (m <= 1 || sigma < DBL_MIN) {
        FUZZ_CHECK(fuzz::bits_of(beta) == fuzz::bits_of(0.0));
        FUZZ_CHECK(x.same_bits(x_before));
    }

    // Apply the new reflector to the decoded y, or a decoded reflector and
    // beta to it, which need not come from householder_make at all.
    const bool own = in.flag();
    const double apply_beta = own ? beta : in.value();
    if (!own) in.fill(x.data(), room);
    const std::vector<double> reflector = x.copy();
    quarnel::householder_apply(m, x.data(), apply_beta, y.data());
    FUZZ_CHECK(x.bands_intact() && y.bands_intact());
    FUZZ_CHECK(x.same_bits(reflector));
    if (apply_beta < DBL_MIN) FUZZ_CHECK(y.same_bits(y_before));

    if (!own || m <= 1 || !(sigma >= DBL_MIN) || !moderate(x_before.data(), m) ||
        !moderate(y_before.data(), m))
        return;
    // A reflector was made from a moderate segment. The bounds are a few
    // hundred units of rounding in the segment's length: each entry of H y
    // comes from two dot products of at most 9 terms whose coefficients
    // (beta <= 2, the scaled tail) are bounded by small constants.
    FUZZ_CHECK(beta >= 0.0 && beta <= 2.0);
    const double mu = x[0];
    FUZZ_CHECK(mu > 0.0);
    const double tolerance = 512 * DBL_EPSILON;
    std::vector<double> image = x_before;
    quarnel::householder_apply(m, x.data(), beta, image.data());
    FUZZ_CHECK(std::fabs(image[0] - mu) <= tolerance * mu);
    for (int j = 1; j < m; ++j) FUZZ_CHECK(std::fabs(image[j]) <= tolerance * mu);

    const double length = norm(y_before.data(), m);
    FUZZ_CHECK(std::fabs(norm(y.data(), m) - length) <= tolerance * length);
    std::vector<double> back = y.copy();
    quarnel::householder_apply(m, x.data(), beta, back.data());
    for (int j = 0; j < m; ++j) FUZZ_CHECK(std::fabs(back[j] - y_before[j]) <= tolerance * length);
}

}  // namespace

namespace fuzz {

void run_kernels(input& in) {
    if (in.flag())
        fuzz_householder(in);
    else
        fuzz_weighted_median(in);
}

}  // namespace fuzz
