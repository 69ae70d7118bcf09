// Prints a digest of the bits of many results, one line per call, so that
// builds with other optimisation levels, target flags or compilers can be
// compared line by line: the arithmetic is fixed operation by operation, so
// every build on one platform must print the same lines.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../cpp/stable_call.h"
#include "quarnel.h"
#include "simplex/simplex.h"

namespace {

// FNV-1a over the bytes of the doubles.
std::uint64_t digest(const std::vector<double>& v, std::uint64_t h = 1469598103934665603ull) {
    // Takes the earlier hash as its start, so calls nest: digest(weights, digest(fitted)) folds in
    // fitted first and weights second, and the order matters. One changed bit in one double
    // changes the hash, -0 for +0 included. The bytes are read in memory order, so lines compare
    // only between machines of the same byte order.
    for (double x : v) {
        unsigned char bytes[sizeof x];
        std::memcpy(bytes, &x, sizeof x);
        // Unsigned arithmetic wraps modulo 2^64, which the hash relies on; with a signed type the
        // overflow would be undefined.
        for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

// A curved baseline with two Gaussian peaks and a small repeating disturbance. For n = 700 the
// peaks stand at points 210 and 490, with deviations of 7 and 21 points. No random library is
// involved, but exp and pow come from the platform's maths library, so the input itself is settled
// only per platform.
std::vector<double> series(int n) {
    std::vector<double> y(n);
    for (int j = 0; j < n; ++j) {
        const double t = static_cast<double>(j) / n;
        const double peaks = 3.0 * std::exp(-0.5 * std::pow((t - 0.3) / 0.01, 2)) +
                             1.5 * std::exp(-0.5 * std::pow((t - 0.7) / 0.03, 2));
        // Whole-number arithmetic up to the division. 211 is prime and does not divide 7919, so
        // each remainder comes once in 211 points, and the noise runs from -0.5 to about 0.495
        // before it is scaled by 0.1. The first point gets 13 / 211 - 0.5, about -0.438.
        const double noise = static_cast<double>((j * 7919 + 13) % 211) / 211.0 - 0.5;
        y[j] = 1.0 + 2.0 * t - t * t + peaks + 0.1 * noise;
    }
    return y;
}

// Runs loexp over the grid of degrees, bandwidths and asymmetries, with and without point weights,
// and prints 108 lines. The return code is printed rather than checked, so a setting that is
// refused has its line too.
void dump_smoother() {
    const int n = 700;
    const std::vector<double> y = series(n);
    std::vector<double> pw(n);
    // Every 17th point, the first included, has weight 0, so the fit must bridge it; the others
    // run through 1, 1.25, 1.5, 1.75 and 2.
    for (int j = 0; j < n; ++j) pw[j] = (j % 17 == 0) ? 0.0 : 1.0 + (j % 5) * 0.25;
    for (int degree = 0; degree <= 2; ++degree)
        for (double bandwidth : {0.0, 0.7, 3.0, 10.0, 57.5, 300.0})
            for (double asymmetry : {0.05, 0.5, 0.95})
                for (int weighted = 0; weighted <= 1; ++weighted) {
                    // New zeroed arrays for each call: the digest then reads defined values, and
                    // nothing carries over from the setting before.
                    std::vector<double> fitted(n, 0.0), weights(n, 0.0);
                    const int code =
                        loexp(n, y.data(), weighted ? pw.data() : nullptr, degree, bandwidth,
                              asymmetry, 4.685, 1e-8, 25, fitted.data(), weights.data());
                    // The settings come first as the key by which lines of two builds are matched.
                    // The digest is padded to 16 hexadecimal digits, so equal results give equal
                    // text.
                    std::printf(
                        "loexp degree %d bandwidth %g asymmetry %g weighted %d: code %d "
                        "%016" PRIx64 "\n",
                        degree, bandwidth, asymmetry, weighted, code,
                        digest(weights, digest(fitted)));
                }
}

// The stable smoother on the same series, its convergence record included,
// with kernels past the table's.
void dump_stable_smoother() {
    // The same series and weights as in dump_smoother, so a loexp line and a loexp_stable line
    // with equal settings come from equal input. The digests are not comparable with each other,
    // as this one also takes in the convergence record.
    const int n = 700;
    const std::vector<double> y = series(n);
    std::vector<double> pw(n);
    for (int j = 0; j < n; ++j) pw[j] = (j % 17 == 0) ? 0.0 : 1.0 + (j % 5) * 0.25;
    for (int degree = 0; degree <= 2; ++degree)
        for (double bandwidth : {0.0, 0.7, 3.0, 10.0, 57.5, 300.0, 1500.0, 10000.0})
            for (double asymmetry : {0.05, 0.5, 0.95})
                for (int weighted = 0; weighted <= 1; ++weighted) {
                    // The record must have stable_record_length places for the one series; the
                    // zeros keep the digest defined where a call fills only part of it.
                    std::vector<double> fitted(n, 0.0), weights(n, 0.0),
                        convergence(stable_record_length, 0.0);
                    const int code =
                        stable_series(n, y.data(), weighted ? pw.data() : nullptr, degree,
                                      bandwidth, asymmetry, 4.685, 1e-8, 25, fitted.data(),
                                      weights.data(), convergence.data(), nullptr, nullptr);
                    // The extra bandwidths of 1500 and 10000 exceed the 700 points, so there the
                    // kernel is wider than the whole series.
                    std::printf(
                        "loexp_stable degree %d bandwidth %g asymmetry %g weighted %d: code %d "
                        "%016" PRIx64 "\n",
                        degree, bandwidth, asymmetry, weighted, code,
                        digest(convergence, digest(weights, digest(fitted))));
                }
}

// The stable smoother on the five columns of a matrix (the series scaled and
// shifted column by column), on one thread and on three: the lines of one
// case must agree with each other as well as across builds.
void dump_stable_columns() {
    // Matrices are column-major: column c begins at n * c, and point j of it stands at n * c + j.
    const int n = 700, m = 5;
    const std::vector<double> base = series(n);
    std::vector<double> y(static_cast<size_t>(n) * m), pw(y.size());
    for (int c = 0; c < m; ++c)
        for (int j = 0; j < n; ++j) {
            // Column 0 is the series itself and column 2, for example, is 1.2 times the series
            // plus 2, so no two columns hold the same numbers and a mix-up between them changes
            // the digest.
            y[static_cast<size_t>(n) * c + j] = base[j] * (1.0 + 0.1 * c) + c;
            // The zero weights move up one place per column: in column 0 they begin at point 0, in
            // column 1 at point 12, in column 2 at point 11.
            pw[static_cast<size_t>(n) * c + j] = ((j + c) % 13 == 0) ? 0.0 : 1.0 + (j % 3) * 0.5;
        }
    for (int degree = 0; degree <= 2; ++degree)
        for (double bandwidth : {3.0, 57.5, 1500.0})
            for (int threads : {1, 3}) {
                // Each output has one block per column; the convergence record needs
                // stable_record_length places for each of the m columns.
                std::vector<double> fitted(y.size(), 0.0), weights(y.size(), 0.0),
                    convergence(static_cast<size_t>(stable_record_length) * m, 0.0);
                // Starting from -1 makes a column whose code was never written show in the digest
                // instead of passing for a 0.
                std::vector<int> codes(m, -1);
                const int code =
                    stable_columns_call(n, m, y.data(), pw.data(), degree, bandwidth, 0.1, 4.685,
                                        1e-8, 25, fitted.data(), weights.data(), codes.data(),
                                        convergence.data(), threads, nullptr, nullptr);
                // digest() reads doubles only; the small whole codes convert without loss.
                std::vector<double> code_values(codes.begin(), codes.end());
                // The thread count is part of the text, so lines for one and three threads are to
                // be compared by their code and digest, not as whole strings.
                std::printf(
                    "loexp_stable_columns degree %d bandwidth %g threads %d: code %d "
                    "%016" PRIx64 "\n",
                    degree, bandwidth, threads, code,
                    digest(convergence, digest(weights, digest(fitted, digest(code_values)))));
            }
}

// Points mixed from known vertices with deterministic pseudo-random
// proportions, a little noise and a few far points.
std::vector<double> mixture(int n, int d, int k) {
    // Row-major: coordinate j of point i stands at i * d + j. outlying_mixture transposes this for
    // the calls that read columns.
    std::vector<double> points(static_cast<size_t>(n) * d);
    // The generator's state is local and starts anew on each call, so equal arguments give the
    // same points wherever in the program the call stands.
    std::uint32_t state = 12345u;
    auto next = [&state]() {
        // A linear congruential step; the unsigned 32-bit product wraps by definition. The upper
        // 24 bits divided by 2^24 give a number from 0 up to but not including 1, which a double
        // holds exactly.
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;
    };
    for (int i = 0; i < n; ++i) {
        std::vector<double> share(k);
        double total = 0.0;
        // Exponential draws divided by their sum are spread evenly over the simplex of
        // proportions. As next() stays below 1, the logarithm's argument is at least 2^-24 and
        // never 0. The inner assignment stores the share before it is added to the total.
        for (int c = 0; c < k; ++c) total += share[c] = -std::log(1.0 - next());
        for (int j = 0; j < d; ++j) {
            // Begins with noise between -0.025 and 0.025, to which the mixed vertices are added.
            // Vertex c has 4 in each coordinate j with j % (k + 1) equal to c, and 0.5 * c in the
            // others. For k = 3 and d = 5, vertex 0 is 4, 0, 0, 0, 4 and vertex 1 is 0.5, 4, 0.5,
            // 0.5, 0.5.
            double x = 0.05 * (next() - 0.5);
            for (int c = 0; c < k; ++c)
                x += share[c] / total * ((c == j % (k + 1)) ? 4.0 : 0.5 * c);
            // Points 5, 42, 79 and so on are stretched threefold and shifted by 2, which makes 8
            // far points among 300.
            points[static_cast<size_t>(i) * d + j] = (i % 37 == 5) ? 3.0 * x + 2.0 : x;
        }
    }
    return points;
}

// Crosses vertex counts, robust types, anchor modes, exponents and three variants of sfit0, then
// prints one initial_simplex line per vertex count: 328 lines in all.
void dump_simplex() {
    const int n = 300, d = 5;
    std::vector<double> pw(n);
    // Every 11th point has weight 0; the rest take 0.5, 1 or 1.5. Only variant 1 passes these
    // weights.
    for (int i = 0; i < n; ++i) pw[i] = (i % 11 == 0) ? 0.0 : 0.5 + (i % 3) * 0.5;
    for (int k : {1, 3, 4, 6}) {
        // For k of 3, 4 and 6 the points are mixed from one vertex fewer than is fitted, so the
        // fit has a vertex more than the data call for. With k = 1 the data have three. The
        // largest, 6, is d + 1, the most vertices a simplex can have in 5 dimensions.
        const std::vector<double> points = mixture(n, d, k < 3 ? 3 : k - 1);
        for (int robust : {0, 1, 2})
            for (int anchor : {0, 1, 2})
                for (double exponent : {0.5, 1.0, 2.0})
                    for (int variant = 0; variant <= 2; ++variant) {
                        // variant 0: no priors; 1: point weights and priors; 2: the
                        // caller's start, more asymmetry.
                        std::vector<double> vertices(static_cast<size_t>(k) * d);
                        // One row of k proportions for each of the n points.
                        std::vector<double> coordinates(static_cast<size_t>(n) * k);
                        std::vector<double> prior_weights(k), prior_vertices(vertices.size());
                        // The first vertex is held by weight 2, the others by 0.25 times their
                        // number: for k = 4 the weights are 2, 0.25, 0.5 and 0.75.
                        for (int c = 0; c < k; ++c) prior_weights[c] = c == 0 ? 2.0 : 0.25 * c;
                        for (size_t e = 0; e < prior_vertices.size(); ++e)
                            prior_vertices[e] = 0.1 * static_cast<double>(e % 7);
                        // The start is picked from single entries 37 apart, wrapped at the 1500
                        // entries: entry 1 is coordinate 2 of point 7. The rows are thus no points
                        // of the data, but as 37 and 1500 share no factor, all the entries come
                        // from different places.
                        if (variant == 2)
                            for (size_t e = 0; e < vertices.size(); ++e)
                                vertices[e] = points[(e * 37) % points.size()];
                        // The vertices are both input and output: in variant 2 the flag after k is
                        // 0 and the call begins from the values filled in above, otherwise it is 1
                        // and they hold zeros on entry.
                        const int code =
                            sfit0(n, d, points.data(), variant == 1 ? pw.data() : nullptr, k,
                                  variant == 2 ? 0 : 1, vertices.data(),
                                  variant == 1 ? prior_weights.data() : nullptr,
                                  variant == 1 ? prior_vertices.data() : nullptr,
                                  coordinates.data(), exponent, variant == 2 ? 0.2 : 0.45, robust,
                                  -1.0, anchor, 0, 1e-9, 40, 1e-10);
                        // The prior vertices are folded in although they are input, so a call that
                        // altered them would show as well.
                        std::printf(
                            "sfit0 k %d robust %d anchor %d exponent %g variant %d: "
                            "code %d %016" PRIx64 "\n",
                            k, robust, anchor, exponent, variant, code,
                            digest(prior_vertices, digest(coordinates, digest(vertices))));
                    }
        // Outside the loops over the settings, since the start depends only on the points and k.
        std::vector<double> start(static_cast<size_t>(k) * d);
        initial_simplex(n, d, points.data(), k, 0.1, start.data());
        std::printf("initial_simplex k %d: %016" PRIx64 "\n", k, digest(start));
    }
}

// simplex_fit with its guard generous, then tight enough to stop an
// outward fit; the fully constrained coordinates of the points with respect
// to the vertices of the guarded fit with the classic test (the core's
// driver), whose digests the coordinates have always had; and starts from
// data with too few dimensions or too few distinct points.
void dump_simplex_status() {
    // Prints 56 lines: 32 guarded fits, two lines of coordinates for each of 8 choices of k and
    // robust type, and two lines for each of the 4 degenerate starts.
    const int n = 300, d = 5;
    for (int k : {1, 3, 4, 6}) {
        const std::vector<double> points = mixture(n, d, k < 3 ? 3 : k - 1);
        for (int robust : {0, 2})
            for (int anchor : {0, 1})
                for (double factor : {100.0, 1.05}) {
                    std::vector<double> fitted(static_cast<size_t>(k) * d);
                    std::vector<double> fitted_coordinates(static_cast<size_t>(n) * k);
                    quarnel_sfit_report fit_report;
                    // Filled by position, so a field added or moved in the header shifts the
                    // meaning of the values after it; only robust, anchor and factor vary here.
                    const quarnel_simplex_settings fs = {1,      1.0, 0.02,    robust, -1.0,
                                                         anchor, 0,   1e-9,    40,     1e-10,
                                                         factor, 1,   nullptr, nullptr};
                    const int fit_code =
                        simplex_fit(&fs, n, d, points.data(), nullptr, k, fitted.data(), nullptr,
                                    nullptr, fitted_coordinates.data(), &fit_report);
                    // The braces make a vector of one double from last_change, so the size of the
                    // last step is compared bit for bit along with the arrays. Passes and flags
                    // stand in the text, where a change can be read directly.
                    std::printf(
                        "simplex_fit guard k %d robust %d anchor %d factor %g: code %d "
                        "passes %d converged %d few %d %016" PRIx64 "\n",
                        k, robust, anchor, factor, fit_code, fit_report.passes,
                        fit_report.converged, fit_report.few_distinct,
                        digest({fit_report.last_change},
                               digest(fitted_coordinates, digest(fitted))));
                    // What follows needs only one fit per k and robust type, so it is done just
                    // for anchor 0 with the generous factor of 100.
                    if (anchor != 0 || factor != 100.0) continue;
                    std::vector<double> vertices(static_cast<size_t>(k) * d);
                    std::vector<double> coordinates(static_cast<size_t>(n) * k);
                    const quarnel::fit_controls guarded = {factor, nullptr, nullptr, nullptr,
                                                           1,      false,   true};
                    // This fit only supplies vertices for the coordinate calls below. The
                    // coordinates it writes are not printed; they are computed again from its
                    // vertices.
                    quarnel::fit_vertices(n, d, points.data(), nullptr, k, 1, vertices.data(),
                                          nullptr, nullptr, coordinates.data(), 1.0, 0.02, robust,
                                          -1.0, anchor, 0, 1e-9, 40, 1e-10, guarded);
                    std::vector<double> constrained(static_cast<size_t>(n) * k);
                    const quarnel_coordinates_settings cs = {1e-10, 1, nullptr, nullptr};
                    // The last argument, the place of the report, is null in this call and given
                    // in the next.
                    const int fcls_code = simplex_coordinates(
                        &cs, n, d, points.data(), k, vertices.data(), constrained.data(), nullptr);
                    std::printf("constrained_coordinates k %d robust %d: code %d %016" PRIx64 "\n",
                                k, robust, fcls_code, digest(constrained));
                    std::vector<double> entry(static_cast<size_t>(n) * k);
                    quarnel_coordinates_report cr;
                    // Repeats the call above on the same points and vertices with a report.
                    // Digests that differ between these two lines of one build would mean that
                    // asking for the report changes the coordinates.
                    const int entry_code = simplex_coordinates(&cs, n, d, points.data(), k,
                                                               vertices.data(), entry.data(), &cr);
                    std::printf("simplex_coordinates k %d robust %d: code %d done %d outside %d "
                                "%016" PRIx64 "\n",
                                k, robust, entry_code, cr.points_done, cr.outside, digest(entry));
                }
    }
    // The points are a flat row-major list, so its length must be a multiple of d.
    struct degenerate {
        const char* name;
        int d, k;
        std::vector<double> points;
    };
    // Each list offers less than its k asks for: six points on the line y = x for three vertices,
    // six points whose third coordinate is 0 for four, and two different points given twice for
    // three. The first is the smallest case, nine numbers on a line for two vertices.
    const degenerate starts[] = {
        {"one dimension", 1, 2, {10, 10, 0, 0, 0, 0, 0, 3, 7}},
        {"collinear", 2, 3, {0, 0, 1, 1, 4, 4, 8, 8, 7, 7, 2.5, 2.5}},
        {"planar", 3, 4, {0, 0, 0, 2, 0, 0, 0, 2, 0, 1, 1, 0, 2, 0, 0, 0.3, 0.6, 0}},
        {"two distinct points", 2, 3, {1, 1, 5, 5, 1, 1, 5, 5}},
    };
    for (const degenerate& s : starts) {
        // The number of points follows from the length of the list: 18 numbers with d = 3 are 6
        // points.
        const int n_start = static_cast<int>(s.points.size()) / s.d;
        std::vector<double> vertices(static_cast<size_t>(s.k) * s.d);
        const quarnel_start_settings ss = {0.1};
        quarnel_start_report few;
        // The settings and points are the same as in the second call below, which writes to
        // separate arrays. The two lines printed for a start bear different labels but should
        // carry the same code, flag and digest.
        const int code =
            simplex_start(&ss, n_start, s.d, s.points.data(), s.k, vertices.data(), &few);
        std::printf("initial_simplex_report %s: code %d few %d %016" PRIx64 "\n", s.name, code,
                    few.few_distinct, digest(vertices));
        quarnel_start_report sr;
        std::vector<double> start(static_cast<size_t>(s.k) * s.d);
        const int start_code =
            simplex_start(&ss, n_start, s.d, s.points.data(), s.k, start.data(), &sr);
        std::printf("simplex_start %s: code %d few %d %016" PRIx64 "\n", s.name, start_code,
                    sr.few_distinct, digest(start));
    }
}

}  // namespace

// The fit with the test relative to the extent of the points, on the data
// of the fit with its status moved to their centre (where the classic test
// never passes), and on data that are one point repeated.
void dump_simplex_fit() {
    // Unlike dump_simplex_status this moves the points so that each coordinate's range is centred
    // on 0, and passes a smaller tolerance and more passes, 60 instead of 40.
    const int n = 300, d = 5;
    for (int k : {1, 3, 6}) {
        std::vector<double> points = mixture(n, d, k < 3 ? 3 : k - 1);
        for (int j = 0; j < d; ++j) {
            // Starting from the first point instead of 0 matters: a coordinate whose values all
            // lie above 0 would otherwise get 0 as its low end.
            double low = points[j], high = points[j];
            for (int i = 1; i < n; ++i) {
                low = std::fmin(low, points[i * d + j]);
                high = std::fmax(high, points[i * d + j]);
            }
            // Subtracts the middle of the range: a coordinate from -1 to 5 is moved by 2 and then
            // runs from -3 to 3. Halving before adding keeps the sum in range even for very large
            // values.
            for (int i = 0; i < n; ++i) points[i * d + j] -= low / 2 + high / 2;
        }
        for (int robust : {0, 2}) {
            std::vector<double> vertices(static_cast<size_t>(k) * d);
            std::vector<double> coordinates(static_cast<size_t>(n) * k);
            quarnel_sfit_report report;
            // Positional again. The third value is 0.5 for a single vertex and 0.05 for several,
            // and the last number before the null pointers is 1.
            const quarnel_simplex_settings settings = {
                1,       1.0,    k == 1 ? 0.5 : 0.05, robust, -1.0, 0, 0, 1e-7, 60, 1e-10, 100.0, 1,
                nullptr, nullptr};
            const int code =
                simplex_fit(&settings, n, d, points.data(), nullptr, k, vertices.data(), nullptr,
                            nullptr, coordinates.data(), &report);
            std::printf("simplex_fit k %d robust %d: code %d passes %d converged %d %016" PRIx64
                        "\n",
                        k, robust, code, report.passes, report.converged,
                        digest({report.last_change}, digest(coordinates, digest(vertices))));
        }
    }
    // Twelve equal numbers read as 4 points in 3 dimensions. The extent of such data is 0, the
    // limiting case for a test relative to it, and 0.375 is exact in binary, so no rounding is
    // mixed in.
    const std::vector<double> same(12, 0.375);
    // The settings below begin with 0 where the fits above have 1, and the single vertex holds
    // zeros when the call is made.
    std::vector<double> vertices(3, 0.0);
    quarnel_sfit_report report;
    const quarnel_simplex_settings settings = {0,    1.0, 0.5,   2,     -1.0, 0,       0,
                                               1e-7, 60,  1e-10, 100.0, 1,    nullptr, nullptr};
    // The coordinates are left out by a null pointer, so the digest covers the vertex and the last
    // change only.
    const int code = simplex_fit(&settings, 4, 3, same.data(), nullptr, 1, vertices.data(), nullptr,
                                 nullptr, nullptr, &report);
    std::printf("simplex_fit identical rows: code %d passes %d converged %d %016" PRIx64 "\n", code,
                report.passes, report.converged, digest({report.last_change}, digest(vertices)));
}

// smooth_fit on series with peaks: chosen and given bandwidths, lower,
// upper and middle curves, the degrees, point weights, 1 and 3 threads.
void dump_smooth_fit() {
    // Four columns of 900 points, column-major, give 36 lines; the shape is large enough that
    // three threads have more than one column to share.
    const int n = 900, m = 4;
    const std::vector<double> base = series(n);
    std::vector<double> y(static_cast<size_t>(n) * m), pw(y.size());
    for (int c = 0; c < m; ++c)
        for (int j = 0; j < n; ++j) {
            // Each column has its own scale and offset: column 3 is 1.6 times the series less 1.5.
            y[static_cast<size_t>(n) * c + j] = base[j] * (1.0 + 0.2 * c) - 0.5 * c;
            // The zero weights start 3 places earlier in each further column, so the columns do
            // not share their gaps.
            pw[static_cast<size_t>(n) * c + j] = ((j + 3 * c) % 17 == 0) ? 0.0 : 1.0;
        }
    for (int degree = 1; degree <= 2; ++degree)
        for (double bandwidth : {0.0, 25.0, 2500.0})
            for (double asymmetry : {0.05, 0.5, 0.95})
                for (int threads : {1, 3}) {
                    const quarnel_smooth_settings s = {degree, bandwidth, asymmetry, 3.0,    0.01,
                                                       50,     threads,   nullptr,   nullptr};
                    // reported starts empty and collects the numbers of all columns' reports, so
                    // that digest() can take them as one list.
                    std::vector<double> fitted(y.size(), 0.0), weights(y.size(), 0.0), reported;
                    std::vector<quarnel_smooth_report> reports(m);
                    // Point weights go only with degree 1 and none with degree 2, which covers
                    // both paths without doubling the grid.
                    const int code =
                        smooth_fit(&s, n, m, y.data(), degree == 1 ? pw.data() : nullptr,
                                   fitted.data(), weights.data(), reports.data());
                    for (const quarnel_smooth_report& r : reports) {
                        // The whole-number fields are widened to double, which is exact, so the
                        // report can be hashed like the curves. The fields are picked one by one
                        // rather than hashing the struct's bytes, whose padding would be
                        // arbitrary.
                        const double values[] = {static_cast<double>(r.status),
                                                 static_cast<double>(r.iterations),
                                                 static_cast<double>(r.fits),
                                                 r.bandwidth,
                                                 r.noise,
                                                 r.peak_width,
                                                 r.last_change};
                        // The 7 is the length of values: a field added to that list is left out of
                        // the digest until this number is raised too.
                        reported.insert(reported.end(), values, values + 7);
                    }
                    // The first column's bandwidth is shown to six digits for the reader; its full
                    // bits are in the digest, with those of the other columns.
                    std::printf(
                        "smooth_fit degree %d bandwidth %g asymmetry %g threads %d: code "
                        "%d bandwidth %g %016" PRIx64 "\n",
                        degree, bandwidth, asymmetry, threads, code, reports[0].bandwidth,
                        digest(reported, digest(weights, digest(fitted))));
                }
}

// The stable smoother and one baseline fit with kernels past a bandwidth of
// 10000, whose run after the data is the exact tail, narrower and wider
// than the series.
void dump_wide_kernels() {
    // The bandwidths are 10000.5, just past the limit, then 210000 (300 times the length) and 10
    // million, all far wider than the 700 points. Each of the 9 settings prints a line for the
    // stable smoother and one for smooth_fit.
    const int n = 700;
    const std::vector<double> y = series(n);
    for (int degree = 0; degree <= 2; ++degree)
        for (double bandwidth : {10000.5, 300.0 * n, 1.0e7}) {
            std::vector<double> fitted(n, 0.0), weights(n, 0.0),
                convergence(stable_record_length, 0.0);
            const int code =
                stable_series(n, y.data(), nullptr, degree, bandwidth, 0.1, 4.685, 1e-8, 25,
                              fitted.data(), weights.data(), convergence.data(), nullptr, nullptr);
            std::printf("loexp_stable wide degree %d bandwidth %g: code %d %016" PRIx64 "\n",
                        degree, bandwidth, code,
                        digest(convergence, digest(weights, digest(fitted))));
            // The same degree and bandwidth are now given to smooth_fit, as a single column on one
            // thread.
            const quarnel_smooth_settings s = {degree, bandwidth, 0.05,    3.0,    0.01,
                                               50,     1,         nullptr, nullptr};
            quarnel_smooth_report report;
            // The stable smoother has just written here. Clearing the curve keeps its values from
            // being printed as the result of smooth_fit should that call return without writing
            // one.
            std::fill(fitted.begin(), fitted.end(), 0.0);
            const int fit_code =
                smooth_fit(&s, n, 1, y.data(), nullptr, fitted.data(), weights.data(), &report);
            std::printf("smooth_fit wide degree %d bandwidth %g: code %d %016" PRIx64 "\n", degree,
                        bandwidth, fit_code,
                        digest({static_cast<double>(report.status),
                                static_cast<double>(report.iterations), report.last_change},
                               digest(weights, digest(fitted))));
        }
}

// The points of the fits reading R's matrices for k vertices: mixture()'s
// n x d rows column-major, every 97th point from the 5th moved 3 out in
// every coordinate, and point weights from 0.5 to 2.
void outlying_mixture(int n, int d, int k, std::vector<double>& points,
                      std::vector<double>& weights) {
    // Follows the same rule for the number of mixed vertices as the other fits: three for k = 1,
    // otherwise one fewer than k.
    const std::vector<double> rows = mixture(n, d, k < 3 ? 3 : k - 1);
    // assign sets the size and the contents, so the caller's vectors may come in empty or used.
    points.assign(rows.size(), 0.0);
    weights.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        // Turns rows into columns: coordinate j of point i moves from i * d + j to i + j * n. With
        // 300 points the shift of 3 reaches points 5, 102, 199 and 296; point 5 is one of
        // mixture's own far points and is moved a second time.
        for (int j = 0; j < d; ++j)
            points[i + static_cast<size_t>(j) * n] =
                rows[static_cast<size_t>(i) * d + j] + (i % 97 == 5 ? 3.0 : 0.0);
        // Seven weights in steps of 0.25, none of them 0.
        weights[i] = 0.5 + (i % 7) / 4.0;
    }
}

// simplex_fit_default on mixtures (column-major, with a few points far
// outside): k from 1 to d + 1, the robust types, anchor mode, point weights,
// 1 and 3 threads; every output and the report.
void dump_simplex_fit_default() {
    // Three vertex counts, two robust types and three variants make 18 lines.
    const int n = 300, d = 5;
    for (int k : {1, 3, 6}) {
        std::vector<double> points, weights;
        outlying_mixture(n, d, k, points, weights);
        for (int robust : {1, 2})
            for (int variant = 0; variant < 3; ++variant) {
                // 0: plain; 1: anchor mode and weights; 2: three threads.
                std::vector<double> vertices(static_cast<size_t>(k) * d),
                    coordinates(static_cast<size_t>(n) * k), start(vertices.size());
                // One entry per point, zero before the call, so each point's mark can go into the
                // digest.
                std::vector<int> excluded(n);
                quarnel_sfit_default_report r;
                // Variants 0 and 2 differ in the thread count alone, so a difference between their
                // digests can come only from the threads. Variant 1 changes the anchor mode here
                // and adds point weights in the call.
                const quarnel_simplex_default_settings settings = {
                    1.0,   robust, -1.0,  variant == 1 ? 2 : 0, 0, 1e-7, 60, 1e-10,
                    100.0, variant == 2 ? 3 : 1, nullptr, nullptr};
                const int code = simplex_fit_default(
                    &settings, n, d, points.data(), variant == 1 ? weights.data() : nullptr, k,
                    nullptr, nullptr, nullptr, vertices.data(), coordinates.data(), start.data(),
                    excluded.data(), &r);
                // Each part of the pass counts is folded in separately: two builds that reach the
                // same total through different stages still print different digests.
                std::vector<double> reported = {static_cast<double>(r.ending),
                                                static_cast<double>(r.passes_first),
                                                static_cast<double>(r.passes_falling),
                                                static_cast<double>(r.passes_rounds),
                                                static_cast<double>(r.passes_settle),
                                                static_cast<double>(r.passes_anchor),
                                                static_cast<double>(r.rounds),
                                                r.asymmetry,
                                                r.last_change,
                                                static_cast<double>(r.excluded_outside),
                                                static_cast<double>(r.excluded_off_hull),
                                                static_cast<double>(r.excluded_noise)};
                // The marks follow the report's numbers in point order, so the digest tells which
                // points were left out, not only how many.
                for (int e : excluded) reported.push_back(e);
                std::printf("simplex_fit_default k %d robust %d variant %d: code %d passes %d "
                            "%016" PRIx64 "\n",
                            k, robust, variant, code, r.passes,
                            digest(reported, digest(start, digest(coordinates, digest(vertices)))));
            }
    }
}

// simplex_fit_default on 2000 mixtures of 4 vertices in 10 dimensions
// (column-major), 10 % of them just outside face 0: the fit leaves their
// layer out and fits again; 1 and 3 threads, every output and the report.
void dump_simplex_fit_default_layer() {
    // All four are constants, which share[k] below needs for its size. The points outside the face
    // are the first 200 of the 2000.
    const int n = 2000, d = 10, k = 4, outside = n / 10;
    // The same recurrence as in mixture() from another starting state. The points are built here
    // because they need random vertices and a layer at a known depth, which mixture() does not
    // offer.
    std::uint32_t state = 2718u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;
    };
    std::vector<double> vertices(static_cast<size_t>(k) * d);
    // Each of the 40 coordinates lies between 0 and 1, so the layer's depth and the noise are to
    // be read against an extent of about 1.
    for (double& v : vertices) v = next();
    std::vector<double> points(static_cast<size_t>(n) * d);
    for (int i = 0; i < n; ++i) {
        const bool slab = i < outside;
        // The depth beyond the face, from 0 up to 0.1. Only layer points draw it, but they draw
        // one share fewer, so each point uses four draws here whichever kind it is.
        const double u = slab ? 0.1 * next() : 0.0;
        double share[k] = {0.0, 0.0, 0.0, 0.0};
        double total = 0.0;
        for (int c = slab ? 1 : 0; c < k; ++c) total += share[c] = -std::log(1.0 - next());
        // Layer points share 1 + u among vertices 1 to 3 and get -u for vertex 0, so the shares
        // still sum to 1. With u = 0.05 the three sum to 1.05 and the first is -0.05, which puts
        // the point just past the face opposite vertex 0. For the others u is 0 and this is a
        // plain mixture.
        for (int c = slab ? 1 : 0; c < k; ++c) share[c] = share[c] / total * (1.0 + u);
        if (slab) share[0] = -u;
        for (int j = 0; j < d; ++j) {
            // Noise of deviation 0.007: a sum of 12 uniforms less 6.
            double noise = -6.0;
            // Twelve uniforms have mean 6 and variance 1, so less 6 they stand in for a normal
            // draw, using additions only and never beyond 6 deviations, here 0.042.
            for (int e = 0; e < 12; ++e) noise += next();
            double x = 0.007 * noise;
            for (int c = 0; c < k; ++c) x += share[c] * vertices[static_cast<size_t>(c) * d + j];
            // Written column-major at once, the layout simplex_fit_default is given in
            // dump_simplex_fit_default too.
            points[i + static_cast<size_t>(j) * n] = x;
        }
    }
    // The data are built once, before the loop, so the runs on one and three threads read the very
    // same points.
    for (int threads : {1, 3}) {
        std::vector<double> fitted(static_cast<size_t>(k) * d),
            coordinates(static_cast<size_t>(n) * k), start(fitted.size());
        std::vector<int> excluded(n);
        quarnel_sfit_default_report r;
        // Compared with dump_simplex_fit_default the allowance is 500 passes instead of 60, and
        // the tolerance is 1e-6.
        const quarnel_simplex_default_settings settings = {
            1.0, 2, -1.0, 0, 0, 1e-6, 500, 0.0, 100.0, threads, nullptr, nullptr};
        const int code = simplex_fit_default(&settings, n, d, points.data(), nullptr, k, nullptr,
                                             nullptr, nullptr, fitted.data(), coordinates.data(),
                                             start.data(), excluded.data(), &r);
        // Holds the fields about the layer and its face in place of some of the pass counts used
        // above.
        std::vector<double> reported = {static_cast<double>(r.ending),
                                        static_cast<double>(r.passes_rounds),
                                        static_cast<double>(r.passes_layer),
                                        static_cast<double>(r.passes_settle),
                                        r.asymmetry,
                                        r.last_change,
                                        static_cast<double>(r.excluded_noise),
                                        static_cast<double>(r.excluded_layer),
                                        static_cast<double>(r.layer_face)};
        for (int e : excluded) reported.push_back(e);
        // The number left out, the face and the count of layer points stand in plain text, so a
        // build that decides differently about the layer can be told from one whose last bits
        // differ.
        std::printf("simplex_fit_default layer threads %d: code %d passes %d left out %d face "
                    "%d points %d %016" PRIx64 "\n",
                    threads, code, r.passes, r.layer_left_out, r.layer_face, r.excluded_layer,
                    digest(reported, digest(start, digest(coordinates, digest(fitted)))));
    }
}

// smooth_fit_axis on an axis whose spacing grows 3x: chosen, given and wide
// bandwidths (in x), the degrees, point weights, 1 and 3 threads.
void dump_smooth_fit_axis() {
    // Three columns share one axis x, which is therefore n long while y and the weights have n * m
    // entries.
    const int n = 900, m = 3;
    const std::vector<double> base = series(n);
    std::vector<double> x(n), y(static_cast<size_t>(n) * m), pw(y.size());
    for (int j = 0; j < n; ++j) {
        // Divides by n - 1 so that u reaches 1 at the last point and the axis ends exactly where
        // the formula says.
        const double u = static_cast<double>(j) / (n - 1);
        // Runs from 500 to 1400 and increases strictly. Its slope in u is 450 * (1 + 2u), so
        // neighbours are about 0.5 apart at the start and 1.5 at the end.
        x[j] = 500.0 + 450.0 * (u + u * u);
    }
    for (int c = 0; c < m; ++c)
        for (int j = 0; j < n; ++j) {
            y[static_cast<size_t>(n) * c + j] = base[j] * (1.0 + 0.2 * c) - 0.5 * c;
            pw[static_cast<size_t>(n) * c + j] = ((j + 3 * c) % 17 == 0) ? 0.0 : 1.0;
        }
    // Bandwidths are in units of x: 12.5 spans about 25 points at the dense end but only about 8
    // at the sparse one, 800 is close to the axis's length of 900, and 20000 is far beyond it. The
    // grid gives 24 lines.
    for (int degree = 0; degree <= 2; ++degree)
        for (double bandwidth : {0.0, 12.5, 800.0, 2.0e4})
            for (int threads : {1, 3}) {
                const quarnel_smooth_settings s = {degree, bandwidth, 0.05,    3.0,    0.01,
                                                   50,     threads,   nullptr, nullptr};
                // The curves start from zeros for each setting, and reported is rebuilt from the
                // three columns' reports.
                std::vector<double> fitted(y.size(), 0.0), weights(y.size(), 0.0), reported;
                std::vector<quarnel_smooth_report> reports(m);
                const int code =
                    smooth_fit_axis(&s, n, m, x.data(), y.data(), degree == 1 ? pw.data() : nullptr,
                                    fitted.data(), weights.data(), reports.data());
                for (const quarnel_smooth_report& r : reports) {
                    // The same seven numbers as in dump_smooth_fit; their count is repeated in the
                    // insert below and has to change with the list.
                    const double values[] = {static_cast<double>(r.status),
                                             static_cast<double>(r.iterations),
                                             static_cast<double>(r.fits),
                                             r.bandwidth,
                                             r.noise,
                                             r.peak_width,
                                             r.last_change};
                    reported.insert(reported.end(), values, values + 7);
                }
                // The bandwidth is printed twice: first the one asked for, where 0.0 stands for a
                // chosen one, then the one reported for the first column.
                std::printf(
                    "smooth_fit_axis degree %d bandwidth %g threads %d: code %d bandwidth %g "
                    "%016" PRIx64 "\n",
                    degree, bandwidth, threads, code, reports[0].bandwidth,
                    digest(reported, digest(weights, digest(fitted))));
            }
}

// simplex_fit_single on the same mixtures: k from 1 to d + 1, the robust
// types, a chosen start, anchor mode with point weights, 3 threads, a given
// start with priors, and a run of passes cut short; every output and the
// report.
void dump_simplex_fit_single() {
    // Three vertex counts, three robust types and five variants make 45 lines.
    const int n = 300, d = 5;
    for (int k : {1, 3, 6}) {
        std::vector<double> points, weights;
        outlying_mixture(n, d, k, points, weights);
        std::vector<double> given(static_cast<size_t>(k) * d), prior_weights(k, 0.5);
        // Entry e belongs to vertex e % k and coordinate e / k, so the k x d matrix is
        // column-major like the points. The vertices are points 0, 41, 82 and so on, multiplied by
        // 1.05. For k = 3, entry 4 is coordinate 1 of point 41, read at 41 + 300. The largest
        // point used is 205, inside the 300.
        for (size_t e = 0; e < given.size(); ++e)
            given[e] = points[(e % k) * 41 + (e / k) * n] * 1.05;
        // The first prior weighs four times as much as each of the others, so a mix-up in the
        // order of the vertices would change the result. For k = 1 it is the only one.
        prior_weights[0] = 2.0;
        for (int robust : {0, 1, 2})
            for (int variant = 0; variant < 5; ++variant) {
                // 0: plain; 1: anchor mode and weights; 2: three threads;
                // 3: a given start and priors; 4: 7 passes at tolerance 0.
                std::vector<double> vertices(static_cast<size_t>(k) * d),
                    coordinates(static_cast<size_t>(n) * k), start(vertices.size());
                quarnel_sfit_single_report r;
                // Only the anchor mode, the tolerance, the passes and the threads depend on the
                // variant. Variants 0 and 2 again differ in the thread count alone.
                const quarnel_simplex_single_settings settings = {1.0,
                                                                  0.05,
                                                                  robust,
                                                                  -1.0,
                                                                  variant == 1 ? 1 : 0,
                                                                  0,
                                                                  variant == 4 ? 0.0 : 1e-7,
                                                                  variant == 4 ? 7 : 60,
                                                                  1e-10,
                                                                  100.0,
                                                                  variant == 2 ? 3 : 1,
                                                                  nullptr,
                                                                  nullptr};
                // One flag governs three arguments, so the given start, the prior weights and the
                // prior vertices are present together or all null.
                const bool priors = variant == 3;
                // The matrix given is passed twice, as the start and as the prior vertices: in
                // variant 3 the fit begins exactly at its priors.
                const int code = simplex_fit_single(
                    &settings, n, d, points.data(), variant == 1 ? weights.data() : nullptr, k,
                    priors ? given.data() : nullptr, priors ? prior_weights.data() : nullptr,
                    priors ? given.data() : nullptr, vertices.data(), coordinates.data(),
                    start.data(), &r);
                std::vector<double> reported = {
                    static_cast<double>(r.ending), static_cast<double>(r.converged),
                    static_cast<double>(r.few_distinct), static_cast<double>(r.coordinates_finite),
                    r.last_change};
                // Takes the first eight entries of last_changes, so the array in the report must
                // keep at least that length.
                reported.insert(reported.end(), r.last_changes, r.last_changes + 8);
                std::printf(
                    "simplex_fit_single k %d robust %d variant %d: code %d passes %d "
                    "%016" PRIx64 "\n",
                    k, robust, variant, code, r.passes,
                    digest(reported, digest(start, digest(coordinates, digest(vertices)))));
            }
    }
}

// Builds are compared line by line, so the order of the calls is part of the output: a new dump
// put between two others shifts all the lines after it. Each function builds its own data from
// fixed formulas, so the order does not affect the numbers. The exit status is 0 whatever the
// codes were; the verdict lies in comparing the output.
int main() {
    dump_smoother();
    dump_simplex();
    dump_stable_smoother();
    dump_simplex_status();
    dump_stable_columns();
    dump_simplex_fit();
    dump_smooth_fit();
    dump_wide_kernels();
    dump_simplex_fit_default();
    dump_simplex_fit_default_layer();
    dump_smooth_fit_axis();
    dump_simplex_fit_single();
    return 0;
}
