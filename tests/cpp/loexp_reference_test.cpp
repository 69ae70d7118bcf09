// The smoother against the reference file that the R tests read too
// (tests/testthat/fixtures/loexp_reference.txt), so that both builds are held
// to the same bits.
//
// To rewrite the file after a deliberate change of the results, run this test
// with QUARNEL_WRITE_FIXTURES=1 in the environment, for example
//
//     QUARNEL_WRITE_FIXTURES=1 build/cpp/quarnel_tests --gtest_filter='LoexpReference.*'
//
// It then computes the series and the calls listed in reference_cases() with
// this build, writes the file and compares as usual. Commit the new file
// together with the change that explains it.
//
// File format: whitespace-separated tokens, '#' to the end of a line is a
// comment. "series n" is followed by n values; "case label" starts one call,
// followed by the scalar fields degree, bandwidth, asymmetry, robust_constant,
// tolerance, max_iter and code (one value each) and the vector fields
// point_weights (count 0: no point weights, a null pointer), fitted and
// weights_out (a count, then that many values). Doubles are hex floats
// ("%a"), counts and integers decimal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "quarnel.h"

namespace {

const char* const fixture_path = QUARNEL_FIXTURE_DIR "/loexp_reference.txt";
constexpr int series_length = 300;

struct reference_case {
    std::string label;
    int degree = 0;
    double bandwidth = 0, asymmetry = 0, robust_constant = 0, tolerance = 0;
    int max_iter = 0;
    std::vector<double> point_weights;  // empty: none
    int code = -1;
    std::vector<double> fitted, weights_out;
};

struct reference_file {
    std::vector<double> series;
    std::vector<reference_case> cases;
};

// Three peaks (two Gaussian, one Lorentzian) on a curved baseline, plus a
// saw-tooth pseudo-noise from an integer formula with values in [-0.05, 0.05].
// The file stores the series itself, since exp may differ in the last bits
// between math libraries.
std::vector<double> reference_series() {
    std::vector<double> y(series_length);
    for (int j = 0; j < series_length; ++j) {
        const double t = static_cast<double>(j) / series_length;
        const double baseline = 1.0 + 0.8 * t - 1.5 * (t - 0.3) * (t - 0.3);
        const double g1 = (j - 70) / 5.0, g2 = (j - 150) / 9.0, l3 = (j - 235) / 3.0;
        const double peaks =
            3.0 * std::exp(-0.5 * g1 * g1) + 5.0 * std::exp(-0.5 * g2 * g2) + 2.5 / (1.0 + l3 * l3);
        const double noise = static_cast<double>((j * 7919 + 17) % 101 - 50) / 1000.0;
        y[j] = baseline + peaks + noise;
    }
    return y;
}

// The calls of the file: a quadratic baseline; a linear upper envelope with a
// run of zero point weights, scattered zeros and unequal weights; a local
// constant at a bandwidth that rounds half to even (4.5 selects row 4) with
// tolerance 0, which never converges and so ends with code 1.
std::vector<reference_case> reference_cases() {
    std::vector<reference_case> cases(3);
    cases[0].label = "degree2_bandwidth10_asymmetry0.1";
    cases[0].degree = 2;
    cases[0].bandwidth = 10.0;
    cases[0].asymmetry = 0.1;
    cases[0].robust_constant = 4.685;
    cases[0].tolerance = 1e-6;
    cases[0].max_iter = 50;

    cases[1].label = "degree1_bandwidth25.3_asymmetry0.9_point_weights";
    cases[1].degree = 1;
    cases[1].bandwidth = 25.3;
    cases[1].asymmetry = 0.9;
    cases[1].robust_constant = 4.685;
    cases[1].tolerance = 1e-6;
    cases[1].max_iter = 50;
    cases[1].point_weights.resize(series_length);
    for (int j = 0; j < series_length; ++j) {
        double w = j % 3 == 0 ? 0.5 : (j % 5 == 0 ? 2.0 : 1.0);
        if (j % 13 == 0 || (j >= 140 && j < 160)) w = 0.0;
        cases[1].point_weights[j] = w;
    }

    cases[2].label = "degree0_bandwidth4.5_tolerance0";
    cases[2].degree = 0;
    cases[2].bandwidth = 4.5;
    cases[2].asymmetry = 0.5;
    cases[2].robust_constant = 3.0;
    cases[2].tolerance = 0.0;
    cases[2].max_iter = 12;
    return cases;
}

struct run_result {
    int code;
    std::vector<double> fitted, weights_out;
};

// Outputs start as NaN (fitted) and 1 (weights_out), as in the R wrapper;
// the reference calls end with code 0 or 1 and overwrite both.
run_result run_case(const std::vector<double>& y, const reference_case& c) {
    const int n = static_cast<int>(y.size());
    run_result r{-1, std::vector<double>(n, std::numeric_limits<double>::quiet_NaN()),
                 std::vector<double>(n, 1.0)};
    r.code = loexp(n, y.data(), c.point_weights.empty() ? nullptr : c.point_weights.data(),
                   c.degree, c.bandwidth, c.asymmetry, c.robust_constant, c.tolerance, c.max_iter,
                   r.fitted.data(), r.weights_out.data());
    return r;
}

std::string hex(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

void write_vector(std::ostream& out, const char* field, const std::vector<double>& values) {
    out << field << ' ' << values.size() << '\n';
    for (double v : values) out << hex(v) << '\n';
}

// Computes every case with this build and writes the file. False when a
// case does not end with code 0 or 1, since then its outputs are partial.
bool write_reference_file(const std::string& path) {
    const std::vector<double> y = reference_series();
    std::ofstream out(path);
    if (!out) return false;
    out << "# loexp reference results, written by tests/cpp/loexp_reference_test.cpp\n"
           "# (QUARNEL_WRITE_FIXTURES=1) and read by the C++ and R tests. Doubles are\n"
           "# hex floats; see the test source for the format.\n";
    write_vector(out, "series", y);
    for (reference_case c : reference_cases()) {
        const run_result r = run_case(y, c);
        if (r.code != QUARNEL_LOEXP_CONVERGED && r.code != QUARNEL_LOEXP_MAX_ITER) return false;
        out << "case " << c.label << '\n'
            << "degree " << c.degree << '\n'
            << "bandwidth " << hex(c.bandwidth) << '\n'
            << "asymmetry " << hex(c.asymmetry) << '\n'
            << "robust_constant " << hex(c.robust_constant) << '\n'
            << "tolerance " << hex(c.tolerance) << '\n'
            << "max_iter " << c.max_iter << '\n';
        write_vector(out, "point_weights", c.point_weights);
        out << "code " << r.code << '\n';
        write_vector(out, "fitted", r.fitted);
        write_vector(out, "weights_out", r.weights_out);
    }
    return static_cast<bool>(out);
}

// Reads the file; an empty series on any malformed content.
reference_file read_reference_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    std::string line;
    while (std::getline(in, line)) text << line.substr(0, line.find('#')) << '\n';

    reference_file file;
    std::string field;
    const auto number = [&text]() {
        std::string token;
        text >> token;
        return std::strtod(token.c_str(), nullptr);
    };
    const auto numbers = [&text, &number]() {
        std::size_t count = 0;
        text >> count;
        std::vector<double> values(count);
        for (double& v : values) v = number();
        return values;
    };
    while (text >> field) {
        reference_case* c = file.cases.empty() ? nullptr : &file.cases.back();
        if (field == "series") {
            file.series = numbers();
        } else if (field == "case") {
            file.cases.emplace_back();
            text >> file.cases.back().label;
        } else if (c == nullptr) {
            return reference_file{};
        } else if (field == "degree") {
            c->degree = static_cast<int>(number());
        } else if (field == "bandwidth") {
            c->bandwidth = number();
        } else if (field == "asymmetry") {
            c->asymmetry = number();
        } else if (field == "robust_constant") {
            c->robust_constant = number();
        } else if (field == "tolerance") {
            c->tolerance = number();
        } else if (field == "max_iter") {
            c->max_iter = static_cast<int>(number());
        } else if (field == "code") {
            c->code = static_cast<int>(number());
        } else if (field == "point_weights") {
            c->point_weights = numbers();
        } else if (field == "fitted") {
            c->fitted = numbers();
        } else if (field == "weights_out") {
            c->weights_out = numbers();
        } else {
            return reference_file{};
        }
    }
    return file;
}

// Every element compared exactly; after ten mismatches the rest of the
// vector is skipped, since one fault usually spoils all that follows.
void expect_same_doubles(const std::vector<double>& actual, const std::vector<double>& expected,
                         const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    int mismatches = 0;
    for (std::size_t i = 0; i < expected.size() && mismatches < 10; ++i) {
        EXPECT_EQ(actual[i], expected[i])
            << what << "[" << i << "]: " << hex(actual[i]) << " instead of " << hex(expected[i]);
        if (!(actual[i] == expected[i])) ++mismatches;
    }
}

TEST(LoexpReference, ResultsMatchTheFileBitForBit) {
    const char* write = std::getenv("QUARNEL_WRITE_FIXTURES");
    if (write != nullptr && std::string(write) == "1") {
        ASSERT_TRUE(write_reference_file(fixture_path)) << "could not write " << fixture_path;
    }

    const reference_file file = read_reference_file(fixture_path);
    ASSERT_EQ(file.series.size(), static_cast<std::size_t>(series_length))
        << "missing or malformed " << fixture_path;
    ASSERT_EQ(file.cases.size(), reference_cases().size());
    for (const reference_case& c : file.cases) {
        ASSERT_EQ(c.fitted.size(), file.series.size()) << c.label;
        const run_result r = run_case(file.series, c);
        EXPECT_EQ(r.code, c.code) << c.label;
        expect_same_doubles(r.fitted, c.fitted, c.label + " fitted");
        expect_same_doubles(r.weights_out, c.weights_out, c.label + " weights_out");
    }
}

TEST(LoexpReference, FileHoldsTheListedCalls) {
    const reference_file file = read_reference_file(fixture_path);
    const std::vector<reference_case> cases = reference_cases();
    ASSERT_EQ(file.cases.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const reference_case& stored = file.cases[k];
        const reference_case& listed = cases[k];
        EXPECT_EQ(stored.label, listed.label);
        EXPECT_EQ(stored.degree, listed.degree) << listed.label;
        EXPECT_EQ(stored.bandwidth, listed.bandwidth) << listed.label;
        EXPECT_EQ(stored.asymmetry, listed.asymmetry) << listed.label;
        EXPECT_EQ(stored.robust_constant, listed.robust_constant) << listed.label;
        EXPECT_EQ(stored.tolerance, listed.tolerance) << listed.label;
        EXPECT_EQ(stored.max_iter, listed.max_iter) << listed.label;
        EXPECT_EQ(stored.point_weights, listed.point_weights) << listed.label;
    }
}

}  // namespace
