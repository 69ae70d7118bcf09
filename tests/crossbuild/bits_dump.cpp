// Prints a digest of the bits of many results, one line per call, so that
// builds with other optimisation levels, target flags or compilers can be
// compared line by line: the arithmetic is fixed operation by operation, so
// every build on one platform must print the same lines.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quarnel.h"

namespace {

// FNV-1a over the bytes of the doubles.
std::uint64_t digest(const std::vector<double>& v, std::uint64_t h = 1469598103934665603ull) {
    for (double x : v) {
        unsigned char bytes[sizeof x];
        std::memcpy(bytes, &x, sizeof x);
        for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

std::vector<double> series(int n) {
    std::vector<double> y(n);
    for (int j = 0; j < n; ++j) {
        const double t = static_cast<double>(j) / n;
        const double peaks = 3.0 * std::exp(-0.5 * std::pow((t - 0.3) / 0.01, 2)) +
                             1.5 * std::exp(-0.5 * std::pow((t - 0.7) / 0.03, 2));
        const double noise = static_cast<double>((j * 7919 + 13) % 211) / 211.0 - 0.5;
        y[j] = 1.0 + 2.0 * t - t * t + peaks + 0.1 * noise;
    }
    return y;
}

void dump_smoother() {
    const int n = 700;
    const std::vector<double> y = series(n);
    std::vector<double> pw(n);
    for (int j = 0; j < n; ++j) pw[j] = (j % 17 == 0) ? 0.0 : 1.0 + (j % 5) * 0.25;
    for (int degree = 0; degree <= 2; ++degree)
        for (double bandwidth : {0.0, 0.7, 3.0, 10.0, 57.5, 300.0})
            for (double asymmetry : {0.05, 0.5, 0.95})
                for (int weighted = 0; weighted <= 1; ++weighted) {
                    std::vector<double> fitted(n, 0.0), weights(n, 0.0);
                    const int code = loexp(n, y.data(), weighted ? pw.data() : nullptr, degree,
                                           bandwidth, asymmetry, 4.685, 1e-8, 25,
                                           fitted.data(), weights.data());
                    std::printf("loexp degree %d bandwidth %g asymmetry %g weighted %d: code %d "
                                "%016" PRIx64 "\n",
                                degree, bandwidth, asymmetry, weighted, code,
                                digest(weights, digest(fitted)));
                }
}

}  // namespace

int main() {
    dump_smoother();
    return 0;
}
