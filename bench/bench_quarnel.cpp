// Benchmarks of the library's routines against the floors that bound them.
//
// Every figure that matters is a ratio of two benchmarks of the same run
// (the machines are shared and noisy); bench/report.R turns the JSON output
// into the results table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "quarnel.h"
#include "smooth/smooth.h"

namespace {

std::vector<double> noisy_series(int n) {
    std::mt19937_64 rng(42);
    std::normal_distribution<double> noise(0.0, 0.1);
    std::vector<double> y(n);
    for (int j = 0; j < n; ++j) {
        const double t = static_cast<double>(j) / n;
        y[j] = 1.0 + t - t * t + 2.0 * std::exp(-0.5 * std::pow((t - 0.5) / 0.001, 2)) + noise(rng);
    }
    return y;
}

// The floor of the smoother: the bare forward and backward pass of the
// eight-channel third-order recursion, in the smoother's order of
// operations, over the same number of rows. The latency of this chain is
// what no implementation of the smoother can beat.
void BM_recursion_floor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const double bandwidth = static_cast<double>(state.range(1));
    const int rows = quarnel::moment_buffer_rows(n, bandwidth);
    const double* c = quarnel::filter_coefficients[quarnel::filter_row(bandwidth)];
    std::vector<double> buffer(8 * static_cast<size_t>(rows), 0.0);
    for (int r = 3; r < n + 3; ++r)
        for (int ch = 0; ch < 8; ++ch) buffer[8 * r + ch] = 1.0 + 0.001 * ((r + ch) % 7);
    for (auto _ : state) {
        double* b = buffer.data();
        for (int r = 3; r < rows; ++r)
            for (int ch = 0; ch < 8; ++ch) {
                double v = c[0] * b[8 * r + ch];
                v = v - c[1] * b[8 * (r - 1) + ch];
                v = v - c[2] * b[8 * (r - 2) + ch];
                v = v - c[3] * b[8 * (r - 3) + ch];
                b[8 * r + ch] = v;
            }
        for (int r = rows - 4; r >= 3; --r)
            for (int ch = 0; ch < 8; ++ch) {
                double v = c[0] * b[8 * r + ch];
                v = v - c[1] * b[8 * (r + 1) + ch];
                v = v - c[2] * b[8 * (r + 2) + ch];
                v = v - c[3] * b[8 * (r + 3) + ch];
                b[8 * r + ch] = v;
            }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

// One iteration of the smoother: a call with max_iter = 1, which fills,
// smooths, fits, takes both medians and reweights once.
void BM_loexp_iteration(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const double bandwidth = static_cast<double>(state.range(1));
    const std::vector<double> y = noisy_series(n);
    std::vector<double> fitted(n), weights(n);
    for (auto _ : state) {
        const int code = loexp(n, y.data(), nullptr, 1, bandwidth, 0.1, 4.685, 1e-6, 1,
                               fitted.data(), weights.data());
        benchmark::DoNotOptimize(code);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The cost of one more iteration: a call with max_iter = 6 less one with
// max_iter = 1, over 5, with a tolerance of 0 so that every call makes all
// its iterations. This leaves out the setup (the workspace's first touch).
void BM_loexp_marginal(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const double bandwidth = static_cast<double>(state.range(1));
    const std::vector<double> y = noisy_series(n);
    std::vector<double> fitted(n), weights(n);
    auto timed_call = [&](int max_iter) {
        const auto start = std::chrono::steady_clock::now();
        const int code = loexp(n, y.data(), nullptr, 1, bandwidth, 0.1, 4.685, 0.0, max_iter,
                               fitted.data(), weights.data());
        benchmark::DoNotOptimize(code);
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        const double one = timed_call(1);
        const double six = timed_call(6);
        state.SetIterationTime(std::max(0.0, (six - one) / 5.0));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void smoother_sizes(benchmark::internal::Benchmark* b) {
    for (int n : {100000, 1000000})
        for (int bandwidth : {2, 10, 100, 283}) b->Args({n, bandwidth});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_recursion_floor)->Apply(smoother_sizes);
BENCHMARK(BM_loexp_iteration)->Apply(smoother_sizes);
BENCHMARK(BM_loexp_marginal)->Apply(smoother_sizes)->UseManualTime();

// smooth_stable on one series, without point weights, report or poll: the
// series' code.
int stable_call(int n, const double* y, int degree, double bandwidth, double asymmetry,
                double robust_constant, double tolerance, int max_iter, double* fitted,
                double* weights) {
    const quarnel_stable_settings settings = {
        degree, bandwidth, asymmetry, robust_constant, tolerance, max_iter, 1, nullptr, nullptr};
    quarnel_stable_report report;
    const int code = smooth_stable(&settings, n, 1, y, nullptr, fitted, weights, &report);
    return code == QUARNEL_LOEXP_CONVERGED ? report.status : code;
}

// The cost of one more iteration of smooth_stable, bandwidth 5000 against
// bandwidth 10 at the same n, measured in turns within one run (the order
// alternates) so that the machine's noise falls on both alike. Reported as
// counters: the two marginal iteration times and their ratio. The wide
// kernel's trailing rows (8 per unit of bandwidth) are part of its cost.
void BM_loexp_stable_wide_over_narrow(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int degree = static_cast<int>(state.range(1));
    const std::vector<double> y = noisy_series(n);
    std::vector<double> fitted(n), weights(n);
    auto timed_call = [&](double bandwidth, int max_iter) {
        const auto start = std::chrono::steady_clock::now();
        const int code = stable_call(n, y.data(), degree, bandwidth, 0.1, 4.685, 0.0, max_iter,
                                     fitted.data(), weights.data());
        benchmark::DoNotOptimize(code);
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto marginal = [&](double bandwidth) {
        const double one = timed_call(bandwidth, 1);
        const double six = timed_call(bandwidth, 6);
        return std::max(0.0, (six - one) / 5.0);
    };
    double narrow = 0.0, wide = 0.0;
    int turn = 0;
    for (auto _ : state) {
        double t_narrow, t_wide;
        if (turn++ % 2 == 0) {
            t_narrow = marginal(10.0);
            t_wide = marginal(5000.0);
        } else {
            t_wide = marginal(5000.0);
            t_narrow = marginal(10.0);
        }
        narrow += t_narrow;
        wide += t_wide;
        state.SetIterationTime(t_narrow + t_wide);
    }
    state.counters["ms_bandwidth_10"] = 1e3 * narrow / turn;
    state.counters["ms_bandwidth_5000"] = 1e3 * wide / turn;
    state.counters["ratio"] = wide / narrow;
}

// One more iteration of smooth_stable against one of loexp at the same
// bandwidth, in turns as above: what the local origins and the difference
// form cost.
void BM_loexp_stable_over_classic(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const double bandwidth = static_cast<double>(state.range(1));
    const int degree = static_cast<int>(state.range(2));
    const std::vector<double> y = noisy_series(n);
    std::vector<double> fitted(n), weights(n);
    auto timed_call = [&](bool stable, int max_iter) {
        const auto start = std::chrono::steady_clock::now();
        const int code = stable ? stable_call(n, y.data(), degree, bandwidth, 0.1, 4.685, 0.0,
                                              max_iter, fitted.data(), weights.data())
                                : loexp(n, y.data(), nullptr, degree, bandwidth, 0.1, 4.685, 0.0,
                                        max_iter, fitted.data(), weights.data());
        benchmark::DoNotOptimize(code);
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto marginal = [&](bool stable) {
        const double one = timed_call(stable, 1);
        const double six = timed_call(stable, 6);
        return std::max(0.0, (six - one) / 5.0);
    };
    double classic = 0.0, stable = 0.0;
    int turn = 0;
    for (auto _ : state) {
        double t_classic, t_stable;
        if (turn++ % 2 == 0) {
            t_classic = marginal(false);
            t_stable = marginal(true);
        } else {
            t_stable = marginal(true);
            t_classic = marginal(false);
        }
        classic += t_classic;
        stable += t_stable;
        state.SetIterationTime(t_classic + t_stable);
    }
    state.counters["ms_classic"] = 1e3 * classic / turn;
    state.counters["ms_stable"] = 1e3 * stable / turn;
    state.counters["ratio"] = stable / classic;
}

BENCHMARK(BM_loexp_stable_wide_over_narrow)
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Args({1000000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loexp_stable_over_classic)
    ->Args({1000000, 10, 0})
    ->Args({1000000, 10, 1})
    ->Args({1000000, 283, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The weighted median of n values against std::nth_element on the values
// alone (a floor for any selection) and against sorting the pairs.
struct median_input {
    std::vector<double> values, weights;
    double total;
};

median_input median_data(int n) {
    std::mt19937_64 rng(7);
    std::exponential_distribution<double> magnitude(1.0);
    std::uniform_real_distribution<double> weight(0.0, 2.0);
    median_input in;
    in.values.resize(n);
    in.weights.resize(n);
    for (int i = 0; i < n; ++i) in.values[i] = magnitude(rng), in.weights[i] = weight(rng);
    in.total = std::accumulate(in.weights.begin(), in.weights.end(), 0.0);
    return in;
}

void BM_weighted_median(benchmark::State& state) {
    const median_input in = median_data(static_cast<int>(state.range(0)));
    std::vector<double> v, w;
    for (auto _ : state) {
        state.PauseTiming();
        v = in.values;
        w = in.weights;
        state.ResumeTiming();
        benchmark::DoNotOptimize(quarnel::weighted_median(static_cast<int>(v.size()), v.data(),
                                                          w.data(), in.total, 0.5 * in.total));
    }
}

void BM_nth_element(benchmark::State& state) {
    const median_input in = median_data(static_cast<int>(state.range(0)));
    std::vector<double> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = in.values;
        state.ResumeTiming();
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        benchmark::DoNotOptimize(v[v.size() / 2]);
    }
}

void BM_sorted_weighted_median(benchmark::State& state) {
    const median_input in = median_data(static_cast<int>(state.range(0)));
    std::vector<std::pair<double, double>> pairs(in.values.size());
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = {in.values[i], in.weights[i]};
        state.ResumeTiming();
        std::sort(pairs.begin(), pairs.end());
        double running = 0.0, result = pairs.back().first;
        for (const auto& p : pairs)
            if ((running += p.second) > 0.5 * in.total) {
                result = p.first;
                break;
            }
        benchmark::DoNotOptimize(result);
    }
}

BENCHMARK(BM_weighted_median)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nth_element)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sorted_weighted_median)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A mixture of n points in d = 10 dimensions around k = 4 corners, and the
// starting vertices chosen from it.
struct mixture_problem {
    int n, d, k;
    std::vector<double> points, start;
};

mixture_problem make_mixture(int n) {
    const int d = 10, k = 4;
    std::mt19937_64 rng(3);
    std::gamma_distribution<double> share(1.0);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<double> corners(k * d), points(static_cast<size_t>(n) * d);
    for (int c = 0; c < k; ++c)
        for (int j = 0; j < d; ++j) corners[c * d + j] = (j % k == c) ? 1.0 : 0.1 * j;
    for (int i = 0; i < n; ++i) {
        double s[k], total = 0.0;
        for (int c = 0; c < k; ++c) total += s[c] = share(rng);
        for (int j = 0; j < d; ++j) {
            double x = noise(rng);
            for (int c = 0; c < k; ++c) x += s[c] / total * corners[c * d + j];
            points[static_cast<size_t>(i) * d + j] = x;
        }
    }
    std::vector<double> start(k * d);
    initial_simplex(n, d, points.data(), k, 0.1, start.data());
    return {n, d, k, std::move(points), std::move(start)};
}

// One call of the biweight fit with max_iter passes and a tolerance of 0.
double timed_fit(const mixture_problem& p, int max_iter, std::vector<double>& vertices,
                 std::vector<double>& coordinates) {
    vertices = p.start;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sfit(p.n, p.d, p.points.data(), nullptr, p.k, 0, vertices.data(),
                                  coordinates.data(), 1.0, 0.1, 2, -1.0, 0, 0, 0.0, max_iter,
                                  1e-10));
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A call of the simplex fit with one pass, workspace included.
void BM_sfit_pass(benchmark::State& state) {
    const mixture_problem p = make_mixture(static_cast<int>(state.range(0)));
    std::vector<double> vertices(p.k * p.d), coordinates(static_cast<size_t>(p.n) * p.k);
    for (auto _ : state) state.SetIterationTime(timed_fit(p, 1, vertices, coordinates));
    state.SetItemsProcessed(state.iterations() * p.n);
}

// The cost of one more pass: a call with 4 passes less one with 1, over 3.
void BM_sfit_marginal(benchmark::State& state) {
    const mixture_problem p = make_mixture(static_cast<int>(state.range(0)));
    std::vector<double> vertices(p.k * p.d), coordinates(static_cast<size_t>(p.n) * p.k);
    for (auto _ : state) {
        const double one = timed_fit(p, 1, vertices, coordinates);
        const double four = timed_fit(p, 4, vertices, coordinates);
        state.SetIterationTime(std::max(0.0, (four - one) / 3.0));
    }
    state.SetItemsProcessed(state.iterations() * p.n);
}

BENCHMARK(BM_sfit_pass)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_sfit_marginal)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The cost of one more pass of simplex_fit on 1, 2, 4 and 8 threads, in
// turns within one run (the order rotates each round), so that the
// machine's noise falls on every count alike: counters ms_<t> hold the
// median marginal pass time on t threads, speedup_<t> the ratio of the
// 1-thread median to it. Every count gives the same bits; identical is 1
// when the vertices of all counts agreed in every round.
double timed_threaded_fit(const mixture_problem& p, int max_iter, int threads,
                          std::vector<double>& vertices, std::vector<double>& coordinates) {
    vertices = p.start;
    const auto start = std::chrono::steady_clock::now();
    const quarnel_simplex_settings settings = {
        0, 1.0, 0.1, 2, -1.0, 0, 0, 0.0, max_iter, 1e-10, INFINITY, threads, nullptr, nullptr};
    benchmark::DoNotOptimize(simplex_fit(&settings, p.n, p.d, p.points.data(), nullptr, p.k,
                                         vertices.data(), nullptr, nullptr, coordinates.data(),
                                         nullptr));
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_sfit_threads(benchmark::State& state) {
    const mixture_problem p = make_mixture(static_cast<int>(state.range(0)));
    const int counts[] = {1, 2, 4, 8};
    std::vector<double> vertices(p.k * p.d), coordinates(static_cast<size_t>(p.n) * p.k);
    std::vector<double> first_vertices;
    std::vector<double> samples[4];
    bool identical = true;
    int round = 0;
    for (auto _ : state) {
        double total = 0.0;
        for (int s = 0; s < 4; ++s) {
            const int which = (s + round) % 4;
            const double one = timed_threaded_fit(p, 1, counts[which], vertices, coordinates);
            const double four = timed_threaded_fit(p, 4, counts[which], vertices, coordinates);
            if (first_vertices.empty()) first_vertices = vertices;
            identical = identical && vertices == first_vertices;
            const double marginal = std::max(0.0, (four - one) / 3.0);
            samples[which].push_back(marginal);
            total += marginal;
        }
        ++round;
        state.SetIterationTime(total);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double serial = median(samples[0]);
    for (int which = 0; which < 4; ++which) {
        const std::string t = std::to_string(counts[which]);
        const double m = median(samples[which]);
        state.counters["ms_" + t] = 1e3 * m;
        if (which > 0) state.counters["speedup_" + t] = m > 0.0 ? serial / m : 0.0;
    }
    state.counters["identical"] = identical ? 1.0 : 0.0;
}

BENCHMARK(BM_sfit_threads)
    ->Arg(1000000)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
