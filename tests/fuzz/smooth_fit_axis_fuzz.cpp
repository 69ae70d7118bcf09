// smooth_fit_axis on one decoded call: up to three series of up to 64
// samples (the case's series, then plus 1 and times -2) on an axis decoded
// from a start and gaps (ordinary, tiny, huge, zero, negative or not
// finite), 0 to 3 threads, any settings, point weights, weights_out and
// reports present or not.
//
// Checks: a refusal has the code that the documented checks give, in their
// order (the axis first), and writes nothing (reports included); otherwise
// the result is 0, every report's status is 0, 1 or 2, every series'
// outputs and report are those of a call on that series alone, bit for bit,
// and the call on the axis times 1024 gives the same fits and weights with
// 1024 times the bandwidth and peak width (for one fit, on an axis without
// gaps of more than 200 units and on values that are 0 or far from the
// subnormals, where no product can round differently); the inputs are unchanged and
// nothing is written outside the arrays.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "quarnel.h"

namespace {

constexpr int max_points = 64;

double decode_gap(fuzz::input& in) {
    const int b = in.byte();
    switch (b % 8) {
        case 0:
            return 1.0;
        case 1:
            return 0.25 * (1 + b / 8);
        case 2:
            return 1e-3;
        case 3:
            return 1e3;
        case 4:
            return b >= 0x80 ? 0.0 : 2.0;
        default:
            return in.value();  // anything: negative, zero, NaN, huge
    }
}

double median_gap(const std::vector<double>& x) {
    if (x.size() < 2) return 1.0;
    std::vector<double> g(x.size() - 1);
    for (std::size_t i = 0; i + 1 < x.size(); ++i) g[i] = x[i + 1] - x[i];
    const std::size_t half = g.size() / 2;
    std::nth_element(g.begin(), g.begin() + half, g.end());
    const double upper = g[half];
    if (g.size() % 2 == 1) return upper;
    const double lower = *std::max_element(g.begin(), g.begin() + half);
    return (lower + upper) / 2.0;
}

int expected_refusal(const quarnel_smooth_settings& s, int n, int p, const double* x,
                     const double* y, const double* w) {
    if (n > 0) {
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(x[i])) return QUARNEL_SMOOTH_NOT_FINITE;
        for (int i = 1; i < n; ++i)
            if (!(x[i] > x[i - 1])) return QUARNEL_SMOOTH_BAD_ARGUMENT;
        if (!std::isfinite(x[n - 1] - x[0])) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    }
    if (n < 0 || p < 0) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    const double unit = n > 0 ? median_gap(std::vector<double>(x, x + n)) : 1.0;
    const double h = s.bandwidth > 0.0 ? s.bandwidth / unit : s.bandwidth;
    if (s.degree < 0 || s.degree > 2 || std::isinf(h) || h > QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH ||
        !(s.asymmetry >= 0.0) || !(s.asymmetry <= 1.0) || !(s.robust_constant > 0.0) ||
        std::isinf(s.robust_constant) || !(s.tolerance >= 0.0) || s.max_iter < 1)
        return QUARNEL_SMOOTH_BAD_ARGUMENT;
    const std::size_t cells = static_cast<std::size_t>(n) * p;
    for (std::size_t i = 0; i < cells; ++i)
        if (!std::isfinite(y[i])) return QUARNEL_SMOOTH_NOT_FINITE;
    if (w) {
        for (std::size_t i = 0; i < cells; ++i)
            if (!std::isfinite(w[i])) return QUARNEL_SMOOTH_NOT_FINITE;
        for (std::size_t i = 0; i < cells; ++i)
            if (w[i] < 0.0) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    }
    return -1;
}

bool same_report(const quarnel_smooth_report& a, const quarnel_smooth_report& b) {
    return a.status == b.status && a.iterations == b.iterations && a.fits == b.fits &&
           fuzz::bits_of(a.bandwidth) == fuzz::bits_of(b.bandwidth) &&
           fuzz::bits_of(a.noise) == fuzz::bits_of(b.noise) &&
           fuzz::bits_of(a.peak_width) == fuzz::bits_of(b.peak_width) &&
           fuzz::bits_of(a.last_change) == fuzz::bits_of(b.last_change);
}

const quarnel_smooth_report untouched_report = {-99, -99, -99, 0.25, 0.25, 0.25, 0.25};

}  // namespace

namespace fuzz {

void run_smooth_fit_axis(input& in) {
    const int n = in.count(max_points, {-1, -64, INT32_MIN});
    const int p_byte = in.byte();
    const int p = p_byte < 0xF8 ? p_byte % 4 : -1;
    quarnel_smooth_settings s;
    const int degree_byte = in.byte();
    s.degree = degree_byte < 0xF0 ? degree_byte % 5 - 1 : (degree_byte & 1 ? INT32_MIN : INT32_MAX);
    // Bandwidths in x: an ordinary value times a power of 2 (wide ones kept short).
    s.bandwidth = std::ldexp(in.value(), in.byte() % 12 - 4);
    s.asymmetry = in.value();
    s.robust_constant = in.value();
    s.tolerance = in.value();
    const int iter_byte = in.byte();
    s.max_iter = iter_byte < 0xF0 ? iter_byte % 12 - 1 : INT32_MIN;
    s.n_threads = in.byte() % 4;
    s.poll = nullptr;
    s.poll_context = nullptr;
    const int flags = in.byte();
    const bool has_weights = flags & 1, has_weights_out = flags & 2, has_reports = flags & 4;

    const std::size_t room = n > 0 ? static_cast<std::size_t>(n) : 0;
    const std::size_t series = p > 0 ? static_cast<std::size_t>(p) : 0;
    const std::size_t cells = room * series;
    guarded<double> x(room), y(cells), point_weights(cells), fitted(cells), weights_out(cells);
    if (room > 0) {
        x[0] = in.value();
        for (std::size_t i = 1; i < room; ++i) x[i] = x[i - 1] + decode_gap(in);
    }
    std::vector<double> base(room), base_weights(room);
    in.fill(base.data(), room);
    in.fill(base_weights.data(), room);
    for (std::size_t j = 0; j < series; ++j)
        for (std::size_t i = 0; i < room; ++i) {
            const double v = base[i];
            y[room * j + i] = j == 0 ? v : j == 1 ? v + 1.0 : -2.0 * v;
            point_weights[room * j + i] = base_weights[i];
        }
    const std::uint64_t mark = run_mark(0);
    mark_unwritten(fitted, mark);
    mark_unwritten(weights_out, mark);
    std::vector<quarnel_smooth_report> reports(series + 1, untouched_report);
    const std::vector<double> x_before = x.copy(), y_before = y.copy(),
                              weights_before = point_weights.copy();

    const double* w = has_weights ? point_weights.data() : nullptr;
    const int code = smooth_fit_axis(&s, n, p, x.data(), y.data(), w, fitted.data(),
                                     has_weights_out ? weights_out.data() : nullptr,
                                     has_reports ? reports.data() : nullptr);
    FUZZ_CHECK(x.bands_intact() && y.bands_intact() && point_weights.bands_intact() &&
               fitted.bands_intact() && weights_out.bands_intact());
    FUZZ_CHECK(x.same_bits(x_before) && y.same_bits(y_before) &&
               point_weights.same_bits(weights_before));
    FUZZ_CHECK(same_report(reports[series], untouched_report));

    const int refusal = expected_refusal(s, n, p, x.data(), y.data(), w);
    if (refusal >= 0) {
        FUZZ_CHECK(code == refusal);
        FUZZ_CHECK(all_unwritten(fitted, mark) && all_unwritten(weights_out, mark));
        for (std::size_t j = 0; j < series; ++j)
            FUZZ_CHECK(same_report(reports[j], untouched_report));
        return;
    }
    FUZZ_CHECK(code == QUARNEL_SMOOTH_CONVERGED);
    if (cells == 0) return;
    FUZZ_CHECK(none_unwritten(fitted, mark));
    if (has_weights_out) FUZZ_CHECK(none_unwritten(weights_out, mark));
    // The axis times 1024, when no product can reach the subnormals: the
    // coefficients of a gap of thousands of units and a tiny weight or value
    // would round there differently at each scale.
    auto far_from_subnormal = [](double v) { return v == 0.0 || std::fabs(v) > 1e-200; };
    bool scalable = s.max_iter == 1;
    for (std::size_t i = 0; i < cells; ++i)
        if (!far_from_subnormal(y[i]) || (w && !far_from_subnormal(w[i]))) scalable = false;
    std::vector<double> x_scaled(room);
    for (std::size_t i = 0; i < room; ++i) {
        x_scaled[i] = 1024.0 * x[i];
        if (!(std::fabs(x_scaled[i]) < 1e300) || (x[i] != 0.0 && std::fabs(x[i]) < 1e-290))
            scalable = false;
    }
    if (room > 1) {
        const double unit = median_gap(std::vector<double>(x.data(), x.data() + room));
        if (!(unit > 1e-290)) scalable = false;
        for (std::size_t i = 1; i < room && scalable; ++i)
            if (!((x[i] - x[i - 1]) / unit <= 200.0)) scalable = false;
    }
    quarnel_smooth_settings one = s;
    one.n_threads = 1;
    for (std::size_t j = 0; j < series; ++j) {
        if (has_reports) {
            const quarnel_smooth_report& r = reports[j];
            FUZZ_CHECK(r.status >= QUARNEL_SMOOTH_CONVERGED && r.status <= QUARNEL_SMOOTH_SINGULAR);
            FUZZ_CHECK(r.noise > 0.0);
        }
        guarded<double> f(room), wo(room);
        quarnel_smooth_report r;
        FUZZ_CHECK(smooth_fit_axis(&one, n, 1, x.data(), y.data() + room * j,
                                   w ? w + room * j : nullptr, f.data(), wo.data(),
                                   &r) == QUARNEL_SMOOTH_CONVERGED);
        for (std::size_t i = 0; i < room; ++i) {
            FUZZ_CHECK(bits_of(f[i]) == bits_of(fitted[room * j + i]));
            if (has_weights_out) FUZZ_CHECK(bits_of(wo[i]) == bits_of(weights_out[room * j + i]));
        }
        if (has_reports) FUZZ_CHECK(same_report(r, reports[j]));
        if (!scalable) continue;
        quarnel_smooth_settings wide = one;
        if (wide.bandwidth > 0.0) wide.bandwidth = 1024.0 * wide.bandwidth;
        guarded<double> fs(room), ws(room);
        quarnel_smooth_report rs;
        if (smooth_fit_axis(&wide, n, 1, x_scaled.data(), y.data() + room * j,
                            w ? w + room * j : nullptr, fs.data(), ws.data(),
                            &rs) != QUARNEL_SMOOTH_CONVERGED)
            continue;  // 1024 times the bandwidth may pass the widest
        for (std::size_t i = 0; i < room; ++i) {
            FUZZ_CHECK(bits_of(fs[i]) == bits_of(f[i]));
            FUZZ_CHECK(bits_of(ws[i]) == bits_of(wo[i]));
        }
        FUZZ_CHECK(rs.status == r.status && rs.fits == r.fits);
        FUZZ_CHECK(bits_of(rs.bandwidth) == bits_of(1024.0 * r.bandwidth));
        FUZZ_CHECK(bits_of(rs.peak_width) == bits_of(1024.0 * r.peak_width));
    }
}

}  // namespace fuzz
