// The marginal cost of one smoother iteration (n = 1e6, bandwidth 10, degree
// 1) and of one simplex pass (n = 1e6, d = 10, k = 4, biweight, exponent 1),
// medians of 5, for comparing two versions of the library built from this one
// file (bench/before_after.sh). Only the exported functions are used.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "quarnel.h"

namespace {

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median_of_5(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int n = 1000000;
    std::mt19937_64 rng(1);
    std::normal_distribution<double> noise(0.0, 0.1);
    std::vector<double> y(n), fitted(n), weights(n);
    for (int j = 0; j < n; ++j) {
        const double t = static_cast<double>(j) / n;
        y[j] = 1.0 + t - t * t + noise(rng);
    }
    auto smooth = [&](int max_iter) {
        const double start = seconds();
        loexp(n, y.data(), nullptr, 1, 10.0, 0.1, 4.685, 0.0, max_iter, fitted.data(),
              weights.data());
        return seconds() - start;
    };

    const int d = 10, k = 4;
    std::gamma_distribution<double> share(1.0);
    std::normal_distribution<double> jitter(0.0, 0.02);
    std::vector<double> corners(k * d), points(static_cast<size_t>(n) * d);
    for (int c = 0; c < k; ++c)
        for (int j = 0; j < d; ++j) corners[c * d + j] = (j % k == c) ? 1.0 : 0.1 * j;
    for (int i = 0; i < n; ++i) {
        double s[k], total = 0.0;
        for (int c = 0; c < k; ++c) total += s[c] = share(rng);
        for (int j = 0; j < d; ++j) {
            double x = jitter(rng);
            for (int c = 0; c < k; ++c) x += s[c] / total * corners[c * d + j];
            points[static_cast<size_t>(i) * d + j] = x;
        }
    }
    std::vector<double> start(k * d), vertices(k * d), coordinates(static_cast<size_t>(n) * k);
    initial_simplex(n, d, points.data(), k, 0.1, start.data());
    auto fit = [&](int max_iter) {
        vertices = start;
        const double t0 = seconds();
        sfit(n, d, points.data(), nullptr, k, 0, vertices.data(), coordinates.data(), 1.0, 0.1, 2,
             -1.0, 0, 0, 0.0, max_iter, 1e-10);
        return seconds() - t0;
    };

    std::vector<double> iteration, pass;
    for (int r = 0; r < 5; ++r) {
        iteration.push_back((smooth(6) - smooth(1)) / 5.0);
        pass.push_back((fit(4) - fit(1)) / 3.0);
    }
    std::printf("%s: loexp iteration %.1f ms, sfit pass %.1f ms\n", argc > 1 ? argv[1] : "",
                1e3 * median_of_5(iteration), 1e3 * median_of_5(pass));
#if defined(QUARNEL_SFIT_RUNAWAY)
    // A version with threads: the same pass on 1, 2, 4 and 8 threads, the
    // counts in turns (the order rotates each round), with the bits of every
    // count compared with those of one thread. Tolerance 0: every pass is
    // made, by simplex_fit where the version has its settings struct (and
    // so the reports of the default fit), by sfit_status before.
    auto threaded_fit = [&](int max_iter, int threads) {
        vertices = start;
        const double t0 = seconds();
#if defined(QUARNEL_SFIT_ENDED_CONVERGED)
        const quarnel_simplex_settings settings = {
            0, 1.0, 0.1, 2, -1.0, 0, 0, 0.0, max_iter, 1e-10, INFINITY, threads, nullptr, nullptr};
        simplex_fit(&settings, n, d, points.data(), nullptr, k, vertices.data(), nullptr, nullptr,
                    coordinates.data(), nullptr);
#else
        sfit_status(n, d, points.data(), nullptr, k, 0, vertices.data(), nullptr, nullptr,
                    coordinates.data(), 1.0, 0.1, 2, -1.0, 0, 0, 0.0, max_iter, 1e-10, INFINITY,
                    threads, nullptr, nullptr, nullptr);
#endif
        return seconds() - t0;
    };
    const int counts[] = {1, 2, 4, 8};
    std::vector<double> threaded[4];
    std::vector<double> reference;
    bool identical = true;
    for (int r = 0; r < 5; ++r)
        for (int s = 0; s < 4; ++s) {
            const int which = (r + s) % 4;
            const double one = threaded_fit(1, counts[which]);
            threaded[which].push_back((threaded_fit(4, counts[which]) - one) / 3.0);
            if (reference.empty()) reference = vertices;
            identical = identical && std::memcmp(vertices.data(), reference.data(),
                                                  reference.size() * sizeof(double)) == 0;
        }
    std::printf("%s: threaded sfit pass", argc > 1 ? argv[1] : "");
    for (int which = 0; which < 4; ++which)
        std::printf("%s %d thread%s %.1f ms", which ? "," : "", counts[which],
                    which ? "s" : "", 1e3 * median_of_5(threaded[which]));
    std::printf("; bits %s\n", identical ? "identical" : "DIFFER");
#endif
    return 0;
}
