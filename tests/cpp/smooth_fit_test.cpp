// smooth_fit: exact data settle at once, a baseline under peaks, an
// envelope over a carrier, the weighted fit that the stable computation
// makes, the refusals, the poll, and the columns on several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "quarnel.h"
#include "stable_call.h"

namespace {

const double sentinel = -12345.678;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double pi = 3.14159265358979323846;

// Deterministic pseudo-noise, uniform on [-0.5, 0.5).
struct noise_source {
    std::uint32_t state = 2463534242u;
    double next() {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    }
};

quarnel_smooth_settings default_settings(double asymmetry, double bandwidth = 0.0) {
    return {2, bandwidth, asymmetry, 3.0, 0.01, 50, 1, nullptr, nullptr};
}

struct outcome {
    int code;
    std::vector<double> fitted, weights;
    std::vector<quarnel_smooth_report> reports;
};

outcome run(const quarnel_smooth_settings& s, const std::vector<double>& y, int n_series = 1,
            const double* point_weights = nullptr) {
    const int n = static_cast<int>(y.size()) / n_series;
    outcome o;
    o.fitted.assign(y.size(), sentinel);
    o.weights.assign(y.size(), sentinel);
    o.reports.resize(n_series);
    o.code = smooth_fit(&s, n, n_series, y.data(), point_weights, o.fitted.data(), o.weights.data(),
                        o.reports.data());
    return o;
}

// Gaussian peaks of s.d. 6 to 12 samples on a slow curve, with uniform
// noise of s.d. noise_sd; the baseline alone in *baseline.
std::vector<double> peaky_series(int n, double noise_sd, std::vector<double>* baseline) {
    std::vector<double> y(n);
    baseline->resize(n);
    noise_source noise;
    const double centres[] = {0.12, 0.3, 0.34, 0.55, 0.7, 0.88};
    const double heights[] = {1.0, 0.6, 0.8, 0.4, 1.2, 0.7};
    const double widths[] = {8, 6, 10, 12, 7, 9};
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / n;
        double peaks = 0.0;
        for (int k = 0; k < 6; ++k) {
            const double z = (i - centres[k] * n) / widths[k];
            peaks += heights[k] * std::exp(-0.5 * z * z);
        }
        (*baseline)[i] = 0.5 + 0.8 * std::exp(-t / 0.3) + 0.2 * t * t;
        y[i] = (*baseline)[i] + peaks + noise_sd * std::sqrt(12.0) * noise.next();
    }
    return y;
}

TEST(SmoothFit, ExactDataSettleAtOnce) {
    // Integer-valued lines and quadratics: every difference is exact, the
    // curve through them is the data to rounding, and the second fit moves
    // it by rounding only.
    struct exact_case {
        const char* name;
        double c0, c1, c2;
        double asymmetry, bandwidth;
    } cases[] = {
        {"line, lower, chosen", 3, 2, 0, 0.05, 0},
        {"line, upper, chosen", -7, 5, 0, 0.95, 0},
        {"quadratic, lower, given", 1, -3, 1, 0.05, 30},
        {"quadratic, middle, chosen", 2, 0, 1, 0.5, 0},
        {"constant, lower, given", 4, 0, 0, 0.1, 12},
    };
    for (const exact_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> y(400);
        double largest = 0.0;
        for (int i = 0; i < 400; ++i) {
            y[i] = (c.c0 + c.c1 * i) + c.c2 * i * i;
            largest = std::fmax(largest, std::fabs(y[i]));
        }
        const outcome o = run(default_settings(c.asymmetry, c.bandwidth), y);
        ASSERT_EQ(o.code, QUARNEL_SMOOTH_CONVERGED);
        EXPECT_EQ(o.reports[0].status, QUARNEL_SMOOTH_CONVERGED);
        EXPECT_EQ(o.reports[0].iterations, 2);
        EXPECT_GT(o.reports[0].noise, 0.0);
        for (int i = 0; i < 400; ++i) ASSERT_NEAR(o.fitted[i], y[i], 1e-11 * largest) << i;
    }
}

TEST(SmoothFit, BaselineUnderPeaksAndEnvelopeOverCarrier) {
    struct curve_case {
        const char* name;
        int n;
        double noise_sd;
    } cases[] = {{"n 1000, low noise", 1000, 0.01}, {"n 4000, high noise", 4000, 0.05}};
    for (const curve_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> truth;
        const std::vector<double> y = peaky_series(c.n, c.noise_sd, &truth);
        const outcome o = run(default_settings(0.05), y);
        ASSERT_EQ(o.code, QUARNEL_SMOOTH_CONVERGED);
        const quarnel_smooth_report& r = o.reports[0];
        EXPECT_EQ(r.status, QUARNEL_SMOOTH_CONVERGED);
        EXPECT_LE(r.iterations, 30);
        // The noise scale is the noise s.d. to within the peaks' share.
        EXPECT_NEAR(r.noise, c.noise_sd, 0.25 * c.noise_sd);
        EXPECT_GT(r.bandwidth, 2.0);
        EXPECT_LE(r.bandwidth, c.n / 2);
        int above = 0;
        double sum = 0.0;
        for (int i = 0; i < c.n; ++i) {
            if (o.fitted[i] > y[i] + 3.0 * r.noise) ++above;
            sum += (o.fitted[i] - truth[i]) * (o.fitted[i] - truth[i]);
        }
        EXPECT_LE(above, c.n / 100);
        // Within a fifth of the smallest peak's height of the true baseline.
        EXPECT_LT(std::sqrt(sum / c.n), 0.08);
    }

    // An AM carrier of period 25 samples: the upper envelope follows the
    // amplitude 1 + 0.5 sin, not an upper quantile of the carrier.
    const int n = 2000;
    std::vector<double> y(n), amplitude(n);
    noise_source noise;
    for (int i = 0; i < n; ++i) {
        amplitude[i] = 1.0 + 0.5 * std::sin(2.0 * pi * i / 900.0);
        y[i] = amplitude[i] * std::cos(2.0 * pi * i / 25.0) + 0.01 * std::sqrt(12.0) * noise.next();
    }
    const outcome o = run(default_settings(0.95), y);
    ASSERT_EQ(o.code, QUARNEL_SMOOTH_CONVERGED);
    EXPECT_EQ(o.reports[0].status, QUARNEL_SMOOTH_CONVERGED);
    double sum = 0.0;
    for (int i = n / 20; i < n - n / 20; ++i)
        sum += (o.fitted[i] - amplitude[i]) * (o.fitted[i] - amplitude[i]);
    EXPECT_LT(std::sqrt(sum / (n - n / 10)), 0.06);
}

TEST(SmoothFit, CurvesFollowSparseFeaturesOnTheirOwnSide) {
    // Sparse narrow peaks on a slow baseline: an upper curve lies on the
    // tops of the data, the peaks and the noise between them, and does not
    // bridge from one peak top to the next (bridged, it bulged over the
    // flanks by 40 to 55 noise s.d.). The lower curve of the negated series
    // is the same curve negated, bit for bit.
    struct sparse_case {
        const char* name;
        int n;
        double noise_sd;
        std::vector<double> centres, sds, heights;  // Gaussian peaks, in samples
    } cases[] = {
        {"six peaks", 2000, 0.08, {250, 520, 800, 1150, 1400, 1700}, {12, 20, 8, 15, 10, 25},
         {4, 2.5, 5, 3, 2, 3.5}},
        {"three peaks", 1000, 0.1, {300, 650, 820}, {8, 12, 5}, {5, 3, 4}},
    };
    for (const sparse_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> y(c.n), signal(c.n), negated(c.n);
        noise_source noise;
        for (int i = 0; i < c.n; ++i) {
            const double t = static_cast<double>(i) / c.n;
            double v = 1.5 + 1.2 * t - 0.9 * t * t;
            for (size_t k = 0; k < c.centres.size(); ++k) {
                const double z = (i - c.centres[k]) / c.sds[k];
                v += c.heights[k] * std::exp(-0.5 * z * z);
            }
            signal[i] = v;
            y[i] = v + c.noise_sd * std::sqrt(12.0) * noise.next();
            negated[i] = -y[i];
        }
        const outcome upper = run(default_settings(0.95), y);
        ASSERT_EQ(upper.code, QUARNEL_SMOOTH_CONVERGED);
        const quarnel_smooth_report& r = upper.reports[0];
        EXPECT_EQ(r.status, QUARNEL_SMOOTH_CONVERGED);
        double above = 0.0, below = 0.0;
        for (int i = 0; i < c.n; ++i) {
            above = std::fmax(above, (upper.fitted[i] - signal[i]) / c.noise_sd);
            below = std::fmax(below, (signal[i] - upper.fitted[i]) / c.noise_sd);
        }
        EXPECT_LT(above, 5.0) << "bandwidth " << r.bandwidth;
        EXPECT_LT(below, 5.0) << "bandwidth " << r.bandwidth;
        const outcome lower = run(default_settings(0.05), negated);
        ASSERT_EQ(lower.code, QUARNEL_SMOOTH_CONVERGED);
        EXPECT_EQ(lower.reports[0].bandwidth, r.bandwidth);
        EXPECT_EQ(lower.reports[0].iterations, r.iterations);
        for (int i = 0; i < c.n; ++i) ASSERT_EQ(lower.fitted[i], -upper.fitted[i]) << i;
    }
}

TEST(SmoothFit, ChosenBaselineStaysOnCurvedBaselineUnderBroadPeaks) {
    // Broad peaks (s.d. 8 to 14 samples) on a baseline that bends within a
    // few of their widths. The scan's start at 3.5 peak widths already
    // passes under the crests (more than half the samples rejected) and a
    // scan that only widens ran on to its upper bound, a curve under the
    // whole series (0.2 to 0.5 of the peak height from the baseline). A
    // narrower curve takes the crests back as a block, and the chosen
    // curve lies on the baseline.
    struct bent_case {
        const char* name;
        int n;
        double periods;  // of the sinusoidal baseline; 0 for a Gaussian hump
        double amplitude;
        double noise_sd;
    } cases[] = {
        {"sinusoid, 3 periods", 1000, 3.0, 0.5, 0.01},
        {"sinusoid, 4 periods", 1000, 4.0, 0.4, 0.01},
        // A start that stays on the baseline: the scan widens as before.
        {"hump", 1000, 0.0, 1.0, 0.01},
    };
    const double centres[] = {0.08, 0.19, 0.33, 0.47, 0.55, 0.68, 0.78, 0.9};
    const double sds[] = {12, 8, 10, 14, 9, 11, 13, 8};
    const double heights[] = {1.0, 0.8, 0.5, 0.7, 0.6, 0.9, 0.4, 0.6};
    for (const bent_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> y(c.n), baseline(c.n);
        noise_source noise;
        for (int i = 0; i < c.n; ++i) {
            const double t = (i + 0.5) / c.n;
            const double u = (t - 0.5) / 0.15;
            baseline[i] = c.periods > 0.0 ? c.amplitude * (1.0 + std::sin(2.0 * pi * c.periods * t))
                                          : c.amplitude * std::exp(-0.5 * u * u);
            double peaks = 0.0;
            for (int k = 0; k < 8; ++k) {
                const double z = (i - centres[k] * c.n) / sds[k];
                peaks += heights[k] * std::exp(-0.5 * z * z);
            }
            y[i] = baseline[i] + peaks + c.noise_sd * std::sqrt(12.0) * noise.next();
        }
        quarnel_smooth_settings s = default_settings(0.05);
        s.max_iter = 100;
        const outcome o = run(s, y);
        ASSERT_EQ(o.code, QUARNEL_SMOOTH_CONVERGED);
        const quarnel_smooth_report& r = o.reports[0];
        double sum = 0.0;
        int above = 0;
        for (int i = 0; i < c.n; ++i) {
            sum += (o.fitted[i] - baseline[i]) * (o.fitted[i] - baseline[i]);
            if (o.fitted[i] > y[i] + 3.0 * r.noise) ++above;
        }
        // Within a tenth of the tallest peak's height of the baseline.
        EXPECT_LT(std::sqrt(sum / c.n), 0.1) << "bandwidth " << r.bandwidth;
        EXPECT_LE(above, c.n / 100) << "bandwidth " << r.bandwidth;
    }
}

TEST(SmoothFit, ChosenCurvesBridgeASeasonalCycle) {
    // A monthly cycle on a rising trend, as co2 or nottem: the chosen curve
    // runs under the troughs (over the crests), bridging the cycle. Its
    // start rejects more than half the samples too, and narrowing it to a
    // few samples takes the crests back as a block, so a narrowing test
    // without a floor chose bandwidth 2, a curve that follows the cycle.
    struct seasonal_case {
        const char* name;
        int n;
        double asymmetry;
    } cases[] = {{"20 years, lower", 240, 0.1},
                 {"20 years, upper", 240, 0.9},
                 {"39 years, lower", 468, 0.1},
                 {"39 years, upper", 468, 0.9}};
    for (const seasonal_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> y(c.n);
        noise_source noise;
        for (int i = 0; i < c.n; ++i)
            y[i] = (10.0 + 0.02 * i) + 3.0 * std::sin(2.0 * pi * i / 12.0) +
                   0.3 * std::sqrt(12.0) * noise.next();
        quarnel_smooth_settings s = default_settings(c.asymmetry);
        s.max_iter = 100;
        const outcome o = run(s, y);
        ASSERT_EQ(o.code, QUARNEL_SMOOTH_CONVERGED);
        EXPECT_EQ(o.reports[0].status, QUARNEL_SMOOTH_CONVERGED);
        EXPECT_GE(o.reports[0].bandwidth, 12.0);
    }
}

TEST(SmoothFit, OneFitIsTheStableComputationsWeightedFit) {
    // smooth_stable's second iteration with a biweight that cuts nothing
    // fits with 0.5 w: the same fit as w, bit for bit. max_iter = 1 makes
    // smooth_fit's single fit the one with the point weights.
    const int n = 700;
    std::vector<double> truth;
    const std::vector<double> y = peaky_series(n, 0.02, &truth);
    std::vector<double> w(n);
    noise_source noise;
    for (int i = 0; i < n; ++i) w[i] = 0.5 + noise.next();
    for (int i = 200; i < 230; ++i) w[i] = 0.0;
    for (int degree = 0; degree <= 2; ++degree)
        for (double bandwidth : {3.0, 40.0, 400.0, 25000.0, QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH}) {
            SCOPED_TRACE(testing::Message() << "degree " << degree << ", bandwidth " << bandwidth);
            quarnel_smooth_settings s = default_settings(0.05, bandwidth);
            s.degree = degree;
            s.max_iter = 1;
            const outcome o = run(s, y, 1, w.data());
            ASSERT_EQ(o.code, QUARNEL_SMOOTH_CONVERGED);
            EXPECT_EQ(o.reports[0].status, QUARNEL_SMOOTH_MAX_ITER);
            EXPECT_EQ(o.reports[0].iterations, 1);
            std::vector<double> fitted(n), weights(n);
            ASSERT_EQ(stable_series(n, y.data(), w.data(), degree, bandwidth, 0.5, 1e100, 0.0, 2,
                                    fitted.data(), weights.data(), nullptr, nullptr, nullptr),
                      QUARNEL_LOEXP_MAX_ITER);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(o.fitted[i], fitted[i]) << i;
                ASSERT_EQ(o.weights[i], w[i]) << i;
            }
        }
}

TEST(SmoothFit, RefusalsWriteNothing) {
    std::vector<double> truth;
    std::vector<double> y = peaky_series(300, 0.02, &truth);
    std::vector<double> w(300, 1.0);
    struct refusal {
        const char* name;
        int expected;
        void (*change)(quarnel_smooth_settings*, std::vector<double>*, std::vector<double>*);
    } cases[] = {
        {"degree 3", QUARNEL_SMOOTH_BAD_ARGUMENT,
         [](quarnel_smooth_settings* s, std::vector<double>*, std::vector<double>*) {
             s->degree = 3;
         }},
        {"degree -1", QUARNEL_SMOOTH_BAD_ARGUMENT,
         [](quarnel_smooth_settings* s, std::vector<double>*, std::vector<double>*) {
             s->degree = -1;
         }},
        {"infinite bandwidth", QUARNEL_SMOOTH_BAD_ARGUMENT,
         [](quarnel_smooth_settings* s, std::vector<double>*, std::vector<double>*) {
             s->bandwidth = INFINITY;
         }},
        {"bandwidth past the widest", QUARNEL_SMOOTH_BAD_ARGUMENT,
         [](quarnel_smooth_settings* s, std::vector<double>*, std::vector<double>*) {
             s->bandwidth = std::nextafter(QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH, INFINITY);
         }},
        {"asymmetry NaN", QUARNEL_SMOOTH_BAD_ARGUMENT,
         [](quarnel_smooth_settings* s, std::vector<double>*, std::vector<double>*) {
             s->asymmetry = NAN;
         }},
        {"asymmetry 1.5", QUARNEL_SMOOTH_BAD_ARGUMENT,
         [](quarnel_smooth_settings* s, std::vector<double>*, std::vector<double>*) {
             s->asymmetry = 1.5;
         }},
        {"robust constant 0", QUARNEL_SMOOTH_BAD_ARGUMENT,
         [](quarnel_smooth_settings* s, std::vector<double>*, std::vector<double>*) {
             s->robust_constant = 0.0;
         }},
        {"robust constant infinite", QUARNEL_SMOOTH_BAD_ARGUMENT,
         [](quarnel_smooth_settings* s, std::vector<double>*, std::vector<double>*) {
             s->robust_constant = INFINITY;
         }},
        {"tolerance NaN", QUARNEL_SMOOTH_BAD_ARGUMENT,
         [](quarnel_smooth_settings* s, std::vector<double>*, std::vector<double>*) {
             s->tolerance = NAN;
         }},
        {"tolerance negative", QUARNEL_SMOOTH_BAD_ARGUMENT,
         [](quarnel_smooth_settings* s, std::vector<double>*, std::vector<double>*) {
             s->tolerance = -1e-3;
         }},
        {"max_iter 0", QUARNEL_SMOOTH_BAD_ARGUMENT,
         [](quarnel_smooth_settings* s, std::vector<double>*, std::vector<double>*) {
             s->max_iter = 0;
         }},
        {"a negative point weight", QUARNEL_SMOOTH_BAD_ARGUMENT,
         [](quarnel_smooth_settings*, std::vector<double>*, std::vector<double>* w) {
             (*w)[299] = -1.0;
         }},
        {"y NaN", QUARNEL_SMOOTH_NOT_FINITE,
         [](quarnel_smooth_settings*, std::vector<double>* y, std::vector<double>*) {
             (*y)[150] = NAN;
         }},
        {"y infinite", QUARNEL_SMOOTH_NOT_FINITE,
         [](quarnel_smooth_settings*, std::vector<double>* y, std::vector<double>*) {
             (*y)[0] = -INFINITY;
         }},
        {"a point weight infinite", QUARNEL_SMOOTH_NOT_FINITE,
         [](quarnel_smooth_settings*, std::vector<double>*, std::vector<double>* w) {
             (*w)[7] = INFINITY;
         }},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        quarnel_smooth_settings s = default_settings(0.05);
        std::vector<double> yc = y, wc = w;
        c.change(&s, &yc, &wc);
        const outcome o = run(s, yc, 1, wc.data());
        EXPECT_EQ(o.code, c.expected);
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(o.fitted[i], sentinel);
            ASSERT_EQ(o.weights[i], sentinel);
        }
    }
    // Counts and null arrays.
    std::vector<double> fitted(300, sentinel);
    quarnel_smooth_report report = {-1, -1, -1, sentinel, sentinel, sentinel, sentinel};
    const quarnel_smooth_settings s = default_settings(0.05);
    EXPECT_EQ(smooth_fit(nullptr, 300, 1, y.data(), nullptr, fitted.data(), nullptr, &report),
              QUARNEL_SMOOTH_BAD_ARGUMENT);
    EXPECT_EQ(smooth_fit(&s, -1, 1, y.data(), nullptr, fitted.data(), nullptr, &report),
              QUARNEL_SMOOTH_BAD_ARGUMENT);
    EXPECT_EQ(smooth_fit(&s, 300, -1, y.data(), nullptr, fitted.data(), nullptr, &report),
              QUARNEL_SMOOTH_BAD_ARGUMENT);
    EXPECT_EQ(smooth_fit(&s, 300, 1, nullptr, nullptr, fitted.data(), nullptr, &report),
              QUARNEL_SMOOTH_BAD_ARGUMENT);
    EXPECT_EQ(smooth_fit(&s, 300, 1, y.data(), nullptr, nullptr, nullptr, &report),
              QUARNEL_SMOOTH_BAD_ARGUMENT);
    for (double f : fitted) ASSERT_EQ(f, sentinel);
    EXPECT_EQ(report.status, -1);
    EXPECT_EQ(report.bandwidth, sentinel);
}

// A poll that says stop on its k-th call.
struct stop_after {
    int calls = 0;
    int stop_at;
};
int poll_stop_after(void* context, int, int) {
    stop_after* p = static_cast<stop_after*>(context);
    return ++p->calls >= p->stop_at ? 1 : 0;
}

TEST(SmoothFit, ColumnsGiveEachSeriesBitsOnAnyThreadCountAndStopOnThePoll) {
    const int n = 600, p = 5;
    std::vector<double> y;
    for (int j = 0; j < p; ++j) {
        std::vector<double> truth;
        std::vector<double> column = peaky_series(n, 0.01 * (j + 1), &truth);
        for (int i = 0; i < n; ++i) column[i] += 0.3 * std::sin(0.01 * (j + 1) * i);
        y.insert(y.end(), column.begin(), column.end());
    }
    std::vector<double> point_weights(y.size(), 1.0);
    for (int i = 0; i < 40; ++i) point_weights[2 * n + 100 + i] = 0.0;
    for (double asymmetry : {0.05, 0.95})
        for (const double* pw : {static_cast<const double*>(nullptr),
                                 static_cast<const double*>(point_weights.data())}) {
            SCOPED_TRACE(testing::Message()
                         << "asymmetry " << asymmetry << (pw ? ", weights" : ""));
            std::vector<outcome> single;
            for (int j = 0; j < p; ++j)
                single.push_back(
                    run(default_settings(asymmetry),
                        std::vector<double>(y.begin() + j * n, y.begin() + (j + 1) * n), 1,
                        pw ? pw + j * n : nullptr));
            for (int threads : {1, 4}) {
                SCOPED_TRACE(testing::Message() << threads << " threads");
                quarnel_smooth_settings s = default_settings(asymmetry);
                s.n_threads = threads;
                const outcome all = run(s, y, p, pw);
                ASSERT_EQ(all.code, QUARNEL_SMOOTH_CONVERGED);
                for (int j = 0; j < p; ++j) {
                    const quarnel_smooth_report &a = all.reports[j], &b = single[j].reports[0];
                    EXPECT_EQ(a.status, b.status);
                    EXPECT_EQ(a.iterations, b.iterations);
                    EXPECT_EQ(a.fits, b.fits);
                    EXPECT_EQ(a.bandwidth, b.bandwidth);
                    EXPECT_EQ(a.noise, b.noise);
                    EXPECT_EQ(a.peak_width, b.peak_width);
                    for (int i = 0; i < n; ++i) {
                        ASSERT_EQ(all.fitted[j * n + i], single[j].fitted[i]) << j << " " << i;
                        ASSERT_EQ(all.weights[j * n + i], single[j].weights[i]) << j << " " << i;
                    }
                }
            }
        }

    // Stopped at the first poll: nothing written, every series interrupted,
    // whatever the helpers' scheduling (they wait for that first answer).
    for (int threads : {1, 4, 8}) {
        stop_after stopper{0, 1};
        quarnel_smooth_settings s = default_settings(0.05);
        s.n_threads = threads;
        s.poll = poll_stop_after;
        s.poll_context = &stopper;
        const outcome o = run(s, y, p);
        EXPECT_EQ(o.code, QUARNEL_SMOOTH_INTERRUPTED);
        for (double f : o.fitted) ASSERT_EQ(f, sentinel);
        for (const quarnel_smooth_report& r : o.reports)
            EXPECT_EQ(r.status, QUARNEL_SMOOTH_INTERRUPTED);
    }
    // A poll that never stops changes nothing.
    stop_after never{0, INT32_MAX};
    quarnel_smooth_settings s = default_settings(0.05);
    s.poll = poll_stop_after;
    s.poll_context = &never;
    const outcome polled = run(s, y, p);
    quarnel_smooth_settings plain = default_settings(0.05);
    const outcome unpolled = run(plain, y, p);
    EXPECT_EQ(polled.code, QUARNEL_SMOOTH_CONVERGED);
    EXPECT_GT(never.calls, p);
    for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(polled.fitted[i], unpolled.fitted[i]);
}

TEST(SmoothFit, ZeroCountsAndTinySeries) {
    const quarnel_smooth_settings s = default_settings(0.05);
    quarnel_smooth_report reports[2];
    EXPECT_EQ(smooth_fit(&s, 0, 2, nullptr, nullptr, nullptr, nullptr, reports),
              QUARNEL_SMOOTH_CONVERGED);
    EXPECT_EQ(reports[1].status, QUARNEL_SMOOTH_CONVERGED);
    EXPECT_EQ(reports[1].fits, 0);
    // One and two samples: a status, never a crash or a refusal.
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        const std::vector<double> y = {1.0, 4.0, 2.0};
        const outcome o = run(s, std::vector<double>(y.begin(), y.begin() + n));
        EXPECT_EQ(o.code, QUARNEL_SMOOTH_CONVERGED);
        EXPECT_GE(o.reports[0].status, QUARNEL_SMOOTH_CONVERGED);
        EXPECT_LE(o.reports[0].status, QUARNEL_SMOOTH_SINGULAR);
    }
}

}  // namespace
