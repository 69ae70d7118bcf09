// The smoother against the two floors that bound an iteration, measured in
// one run on this machine, and the time and bytes of each phase.
//
// Compute floor: the recursion of both passes with the previous rows held in
// registers (the register chain, timed in cache and scaled to the rows of
// the buffer), plus the larger residual list's median at std::nth_element
// speed, plus the serial chain of additions of the sum of squares.
// Memory floor: the bytes the iteration moves (reads plus writes, each array
// once per phase, as STREAM counts them) at the copy rate measured here over
// arrays as large as the iteration's workspace; the triad rate is shown
// beside it. The quadratic fits' backward pass does not rewrite the buffer,
// so its floor is 64 bytes a row lower; the table shows its ratio to the
// floor that counts them too, as earlier versions did.
// Neither floor counts the fits' own arithmetic, which can overlap the
// recursion's chain.
//
// Every figure is the median of the repetitions, which take the things
// compared in turns (the machine is shared). Prints a Markdown table.
//   smoother_floors [label] [repetitions] [bandwidth]
// bench/smoother_floors.sh runs it for an earlier version and this one in
// turns (the earlier one without the phases, which it cannot time).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kernels/storage.h"
#include "quarnel.h"
#include "smooth/iterations.h"
#include "smooth/smooth.h"
#include "smooth/stable.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Keeps a value alive without letting the compiler see through it.
volatile double sink;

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

// The register chain, written on its own: eight channels of the direct form
// forward then backward over `rows` rows, the three previous outputs in
// locals (four two-lane vectors each, which fit the registers), in the
// smoother's order of operations.
typedef double pair __attribute__((vector_size(16)));

inline pair load(const double* p) {
    pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void direct_chain(double* b, std::int64_t rows, const double* c) {
    const pair B = {c[0], c[0]}, a1 = {c[1], c[1]}, a2 = {c[2], c[2]}, a3 = {c[3], c[3]};
    for (int pass = 0; pass < 2; ++pass) {
        pair p1[4] = {}, p2[4] = {}, p3[4] = {};
        const std::int64_t first = pass == 0 ? 3 : rows - 4;
        const std::int64_t step = pass == 0 ? 1 : -1;
        for (std::int64_t r = first; r >= 3 && r < rows; r += step) {
            double* row = b + 8 * r;
#pragma GCC unroll 4
            for (int g = 0; g < 4; ++g) {
                pair v = B * load(row + 2 * g);
                v = v - a1 * p1[g];
                v = v - a2 * p2[g];
                v = v - a3 * p3[g];
                p3[g] = p2[g];
                p2[g] = p1[g];
                p1[g] = v;
                std::memcpy(row + 2 * g, &v, sizeof v);
            }
        }
    }
}

// The same for the difference form (level, slope, curvature).
void difference_chain(double* b, std::int64_t rows, const double* c) {
    const pair B = {c[0], c[0]}, m1 = {c[1], c[1]}, m2 = {c[2], c[2]};
    for (int pass = 0; pass < 2; ++pass) {
        pair level[4] = {}, slope[4] = {}, curv[4] = {};
        const std::int64_t first = pass == 0 ? 3 : rows - 4;
        const std::int64_t step = pass == 0 ? 1 : -1;
        for (std::int64_t r = first; r >= 3 && r < rows; r += step) {
            double* row = b + 8 * r;
#pragma GCC unroll 4
            for (int g = 0; g < 4; ++g) {
                pair t = m1 * slope[g] + m2 * curv[g];
                t = t + B * (load(row + 2 * g) - level[g]);
                curv[g] = curv[g] + t;
                slope[g] = slope[g] + curv[g];
                level[g] = level[g] + slope[g];
                std::memcpy(row + 2 * g, &level[g], sizeof t);
            }
        }
    }
}

// Seconds per row of the chain in cache: 2048 rows (128 KiB), both passes;
// `library` runs the library's own passes (smooth_moment_buffer) instead of
// the chain above.
double chain_seconds_per_row(bool differences, const double* c, bool library) {
    const std::int64_t rows = 2048;
    std::vector<double> buffer(8 * rows);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = 1.0 + 1e-3 * static_cast<double>(i % 7);
    const quarnel::kernel_filter kernel = {{c[0], c[1], c[2], c[3]}, differences};
    const int sweeps = 50;
    const auto start = clock_type::now();
    for (int s = 0; s < sweeps; ++s) {
        for (int i = 0; i < 24; ++i) buffer[i] = 0.0;
        if (library)
            quarnel::smooth_moment_buffer(buffer.data(), static_cast<int>(rows),
                                          static_cast<int>(rows) - 3, kernel);
        else if (differences)
            difference_chain(buffer.data(), rows, c);
        else
            direct_chain(buffer.data(), rows, c);
        sink = buffer[8 * 100];
    }
    return seconds_since(start) / (sweeps * 2.0 * static_cast<double>(rows - 3));
}

// Copy and triad rates in bytes per second (reads plus writes) over arrays
// of `bytes` in all.
double copy_rate(std::vector<double>& a, std::vector<double>& b) {
    const auto start = clock_type::now();
    for (size_t i = 0; i < a.size(); ++i) b[i] = a[i];
    const double t = seconds_since(start);
    sink = b[a.size() / 2];
    return 16.0 * static_cast<double>(a.size()) / t;
}

double triad_rate(std::vector<double>& a, std::vector<double>& b, std::vector<double>& c) {
    const double s = 1.0000001;
    const auto start = clock_type::now();
    for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] + s * c[i];
    const double t = seconds_since(start);
    sink = a[a.size() / 2];
    return 24.0 * static_cast<double>(a.size()) / t;
}

// Seconds for the serial sum of n in-cache terms (the sum of squares' chain).
double add_chain_seconds(std::int64_t n) {
    std::vector<double> terms(4096, 1e-3);
    double sum = 0.0;
    const auto start = clock_type::now();
    for (std::int64_t k = 0; k < n; k += 4096)
        for (double t : terms) sum += t;
    const double t = seconds_since(start);
    sink = sum;
    return t;
}

struct variant {
    const char* name;
    bool stable;
    int degree;
};

#if defined(QUARNEL_SMOOTHER_PHASES)
// One smoother call, timed phase by phase in its last iteration.
struct phase_monitor {
    clock_type::time_point mark = clock_type::now();
    double seconds[6] = {};
    void phase(quarnel::smoother_phase p) {
        const auto now = clock_type::now();
        seconds[static_cast<int>(p)] = std::chrono::duration<double>(now - mark).count();
        mark = now;
    }
    bool stop(int) const { return false; }
    void record(int, double, double) const {}
};

// The library's iterations with a timing monitor: the classic computation
// or the stable one, set up as loexp and loexp_stable set them up.
void timed_phases(const variant& v, int n, double bandwidth, const std::vector<double>& y,
                  std::vector<double>& fitted, std::vector<double>& weights, int max_iter,
                  phase_monitor* monitor) {
    using namespace quarnel;
    std::int64_t rows = 0;
    if (check_smoother_call(n, bandwidth, v.degree, max_iter, &rows, v.stable) >= 0) std::abort();
    auto workspace = allocate_array<double>(moment_channels * rows + 3 * std::int64_t{n});
    if (!workspace) std::abort();
    const kernel_filter kernel =
        v.stable ? stable_kernel(bandwidth, v.degree)
                 : kernel_filter{{filter_coefficients[filter_row(bandwidth)][0],
                                  filter_coefficients[filter_row(bandwidth)][1],
                                  filter_coefficients[filter_row(bandwidth)][2],
                                  filter_coefficients[filter_row(bandwidth)][3]},
                                 false, false, {}};
    const smoother_call call = {n,
                                y.data(),
                                nullptr,
                                v.degree,
                                0.1,
                                4.685,
                                0.0,
                                max_iter,
                                fitted.data(),
                                weights.data(),
                                kernel.coefficients,
                                kernel.differences,
                                rows,
                                v.stable ? stable_blocks(bandwidth, n) : single_block,
                                workspace.get(),
                                kernel.exact_tail ? &kernel.tail[0][0] : nullptr};
    if (v.stable)
        run_iterations(call, stable_geometry(), *monitor);
    else
        run_iterations(call, classic_geometry{4.0 / n}, *monitor);
}
#endif

// The stable smoother on one series, without point weights, report or poll:
// loexp_stable in the versions that export it, smooth_stable in those that
// replaced it (and no longer define the length of loexp_stable's record).
int stable_call(int n, const double* y, int degree, double bandwidth, double asymmetry,
                double robust_constant, double tolerance, int max_iter, double* fitted,
                double* weights) {
#if defined(QUARNEL_LOEXP_CONVERGENCE_LENGTH)
    return loexp_stable(n, y, nullptr, degree, bandwidth, asymmetry, robust_constant, tolerance,
                        max_iter, fitted, weights, nullptr, nullptr, nullptr);
#else
    const quarnel_stable_settings settings = {
        degree, bandwidth, asymmetry, robust_constant, tolerance, max_iter, 1, nullptr, nullptr};
    quarnel_stable_report report;
    const int code = smooth_stable(&settings, n, 1, y, nullptr, fitted, weights, &report);
    return code == QUARNEL_LOEXP_CONVERGED ? report.status : code;
#endif
}

double timed_call(const variant& v, int n, double bandwidth, const std::vector<double>& y,
                  std::vector<double>& fitted, std::vector<double>& weights, int max_iter) {
    const auto start = clock_type::now();
    const int code = v.stable ? stable_call(n, y.data(), v.degree, bandwidth, 0.1, 4.685, 0.0,
                                            max_iter, fitted.data(), weights.data())
                              : loexp(n, y.data(), nullptr, v.degree, bandwidth, 0.1, 4.685, 0.0,
                                      max_iter, fitted.data(), weights.data());
    const double t = seconds_since(start);
    sink = code;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const char* label = argc > 1 ? argv[1] : "this version";
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 7;
    const double bandwidth = argc > 3 ? std::atof(argv[3]) : 10.0;
    const variant variants[] = {
        {"loexp, degree 1 (classic, direct form)", false, 1},
        {"loexp_stable, degree 0 (direct form)", true, 0},
        {"loexp_stable, degree 2 (difference form)", true, 2},
    };
    const char* phase_names[6] = {"fill + forward pass", "backward pass + fits", "sum of squares",
                                  "residual lists",      "two medians",          "reweighting"};
    std::printf("## %s\n\nBandwidth %g; medians of %d repetitions taken in turns.\n\n", label,
                bandwidth, repetitions);
    for (int n : {100000, 1000000}) {
        const std::int64_t rows = quarnel::moment_buffer_rows(n, bandwidth);
        const double nd = n, gd = static_cast<double>(rows);
        // Bytes per phase, reads plus writes: the buffer (64 bytes a row) is
        // written by the forward pass and read and rewritten by the backward
        // one; the per-sample arrays of 8 bytes as each phase touches them.
        // The quadratic fits' backward pass reads the rows and writes their
        // final values to a ring in the nearest cache instead of the buffer:
        // 64 bytes a row less (ring_saving), which its floor leaves out
        // (earlier versions of this table counted them).
        const double ring_saving = 64.0 * gd;
        const double bytes[6] = {
            64.0 * gd + 16.0 * nd,   // weights, y read; rows written
            128.0 * gd + 56.0 * nd,  // rows read and written; y, weights, fitted read;
                                     // fitted, residuals, terms, previous fits written
            8.0 * nd,                // terms read
            24.0 * nd,               // residuals read; sizes and list weights written
            32.0 * nd,               // one read and one write of both lists
            24.0 * nd,               // residuals read; weights and weights_out written
        };
        double total_bytes = 0.0;
        for (double b : bytes) total_bytes += b;

        const std::vector<double> y = noisy_series(n);
        std::vector<double> fitted(n), weights(n);
        const size_t footprint = static_cast<size_t>(8 * rows + 3 * std::int64_t{n});
        std::vector<double> a(footprint / 2, 1.0), b(footprint / 2, 2.0), c3(footprint / 3, 3.0),
            a3(footprint / 3, 1.0), b3(footprint / 3, 2.0);
        // The larger list of the first iteration's residuals, for
        // nth_element.
        timed_call(variants[0], n, bandwidth, y, fitted, weights, 1);
        std::vector<double> lower, upper;
        for (int j = 0; j < n; ++j)
            (y[j] - fitted[j] < 0 ? lower : upper).push_back(std::fabs(y[j] - fitted[j]));
        const std::vector<double>& larger = lower.size() > upper.size() ? lower : upper;
        std::vector<double> scratch;
        const double* direct = quarnel::filter_coefficients[quarnel::filter_row(bandwidth)];
        const quarnel::kernel_filter diff = quarnel::stable_kernel(bandwidth, 2);

        std::vector<double> copy_r, triad_r, chain_direct, chain_diff, passes_direct, passes_diff,
            nth, adds;
        const int nv = 3;
        std::vector<double> marginal[nv], one[nv], phases[nv][6];
        for (int rep = 0; rep < repetitions; ++rep) {
            const bool flip = rep % 2 == 1;
            copy_r.push_back(copy_rate(a, b));
            triad_r.push_back(triad_rate(a3, b3, c3));
            chain_direct.push_back(chain_seconds_per_row(false, direct, false));
            chain_diff.push_back(chain_seconds_per_row(true, diff.coefficients, false));
            passes_direct.push_back(chain_seconds_per_row(false, direct, true));
            passes_diff.push_back(chain_seconds_per_row(true, diff.coefficients, true));
            scratch = larger;
            auto start = clock_type::now();
            std::nth_element(scratch.begin(), scratch.begin() + scratch.size() / 2, scratch.end());
            nth.push_back(seconds_since(start));
            adds.push_back(add_chain_seconds(n));
            for (int k = 0; k < nv; ++k) {
                const variant& v = variants[flip ? nv - 1 - k : k];
                const int i = flip ? nv - 1 - k : k;
                const double t1 = timed_call(v, n, bandwidth, y, fitted, weights, 1);
                const double t6 = timed_call(v, n, bandwidth, y, fitted, weights, 6);
                one[i].push_back(t1);
                marginal[i].push_back((t6 - t1) / 5.0);
#if defined(QUARNEL_SMOOTHER_PHASES)
                phase_monitor m;
                timed_phases(v, n, bandwidth, y, fitted, weights, 3, &m);
                for (int p = 0; p < 6; ++p) phases[i][p].push_back(m.seconds[p]);
#else
                for (int p = 0; p < 6; ++p) phases[i][p].push_back(NAN);
#endif
            }
        }
        const double copy = median_of(copy_r), triad = median_of(triad_r);
        const double memory_floor = total_bytes / copy;
        const double median_floor = median_of(nth), add_floor = median_of(adds);
        const double chain_floor[2] = {median_of(chain_direct) * 2.0 * gd,
                                       median_of(chain_diff) * 2.0 * gd};
        std::printf(
            "### n = %d (G = %lld rows, workspace %.1f MB, %.0f MB moved per iteration)\n\n", n,
            static_cast<long long>(rows), 8.0 * footprint / 1e6, total_bytes / 1e6);
        std::printf(
            "Floors: copy %.2f GB/s, triad %.2f GB/s; register chain %.2f ns/row (direct),"
            " %.2f ns/row (difference form); nth_element on the larger list (%zu) %.2f ms;"
            " serial sum of %d terms %.2f ms.\n\n",
            copy / 1e9, triad / 1e9, 1e9 * median_of(chain_direct), 1e9 * median_of(chain_diff),
            larger.size(), 1e3 * median_floor, n, 1e3 * add_floor);
        std::printf(
            "The library's passes (smooth_moment_buffer) in cache: %.2f ns/row (direct), "
            "%.2f ns/row (difference form).\n\n",
            1e9 * median_of(passes_direct), 1e9 * median_of(passes_diff));
        std::printf(
            "| computation | marginal iteration (ms) | compute floor (ms) | memory floor "
            "(ms) | iteration / larger floor | the same with the buffer rewritten | "
            "one-iteration call (ms) | call / marginal |\n");
        std::printf("|---|---|---|---|---|---|---|---|\n");
        for (int i = 0; i < nv; ++i) {
            const bool uses_differences = variants[i].stable && variants[i].degree > 0;
            const double compute = chain_floor[uses_differences] + median_floor + add_floor;
            const double memory =
                variants[i].degree == 2 ? (total_bytes - ring_saving) / copy : memory_floor;
            const double m = median_of(marginal[i]), o = median_of(one[i]);
            std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n",
                        variants[i].name, 1e3 * m, 1e3 * compute, 1e3 * memory,
                        m / std::max(compute, memory), m / std::max(compute, memory_floor),
                        1e3 * o, o / m);
        }
#if defined(QUARNEL_SMOOTHER_PHASES)
        std::printf(
            "\nPer phase, the third iteration of a call (ms), with the bytes each moves "
            "and its time at the copy rate (the backward pass of degree 2: %.1f MB less):\n\n",
            ring_saving / 1e6);
        std::printf("| phase | MB moved | at copy rate (ms) |");
        for (int i = 0; i < nv; ++i) std::printf(" %s |", variants[i].name);
        std::printf("\n|---|---|---|");
        for (int i = 0; i < nv; ++i) std::printf("---|");
        std::printf("\n");
        for (int p = 0; p < 6; ++p) {
            std::printf("| %s | %.1f | %.2f |", phase_names[p], bytes[p] / 1e6,
                        1e3 * bytes[p] / copy);
            for (int i = 0; i < nv; ++i) std::printf(" %.2f |", 1e3 * median_of(phases[i][p]));
            std::printf("\n");
        }
#endif
        std::printf("\n");
    }
    return 0;
}
