// Many series at once: smooth_stable on a matrix of n_series columns
// of n_points samples, on 1 thread and on more, in turns; prints the median
// times and the speed-ups, and checks that every run gives the bits of the
// first.
//   many_series [n_points] [n_series] [repetitions] [threads...]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "quarnel.h"

// One matrix of synthetic series is smoothed repeatedly with the same settings except for the
// thread count. Whole calls are timed, setup included, and the times are filed by position in
// counts. A nonzero code or a bit difference in the fitted values ends the program with 1 before
// the table is printed.
int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int m = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 3;
    std::vector<int> counts;
    for (int a = 4; a < argc; ++a) counts.push_back(std::atoi(argv[a]));
    if (counts.empty()) counts = {1, 2, 4, 8};
    std::mt19937_64 rng(1);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> y(static_cast<size_t>(n) * m);
    double walk = 0.0;
    // The walk runs on from one column into the next, and fmod makes it jump: going from 49.9 to
    // 50.2 drops the value to 0.2. The second draw adds noise that does not accumulate.
    for (double& v : y) v = std::fmod(walk += noise(rng), 50.0) + noise(rng);
    std::vector<double> fitted(y.size()), weights(y.size()), reference;
    std::vector<quarnel_stable_report> reports(m);
    std::vector<std::vector<double>> seconds(counts.size());
    for (int rep = 0; rep < repetitions; ++rep)
        for (size_t k = 0; k < counts.size(); ++k) {
            // Odd rounds go backwards, 8, 4, 2, 1 for the default counts, so a steady drift of the
            // machine does not favour one end of the list.
            const size_t i = rep % 2 ? counts.size() - 1 - k : k;
            const auto start = std::chrono::steady_clock::now();
            const quarnel_stable_settings settings = {2,  10.0,      0.1,     4.685,  1e-6,
                                                      50, counts[i], nullptr, nullptr};
            const int code = smooth_stable(&settings, n, m, y.data(), nullptr, fitted.data(),
                                           weights.data(), reports.data());
            seconds[i].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (code != 0) return 1;
            // The very first run, on counts[0] threads, becomes the reference. memcmp is stricter
            // than ==, as it tells 0.0 from -0.0.
            if (reference.empty())
                reference = fitted;
            else if (std::memcmp(reference.data(), fitted.data(), 8 * fitted.size()) != 0)
                return std::printf("different bits with %d threads\n", counts[i]), 1;
        }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("%d columns of %d samples, degree 2, bandwidth 10, medians of %d\n", m, n,
                repetitions);
    // The baseline is the first count given, which need not be 1: with the arguments 4 8,
    // speed-ups are relative to 4 threads.
    const double serial = median(seconds[0]);
    for (size_t i = 0; i < counts.size(); ++i)
        std::printf("threads %d: %.2f s, %.2f times as fast as %d\n", counts[i], median(seconds[i]),
                    serial / median(seconds[i]), counts[0]);
    return 0;
}
