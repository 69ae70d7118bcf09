// The stable smoother on the columns of a matrix, on one decoded call: up to
// three columns (the case's series, then its series plus 1 and times -2),
// on 0 to 3 threads (0 counts as 1).
//
// Checks: a refused call is refused with the code of a call on one series
// with the same arguments and writes nothing, not even the reports;
// otherwise the result is 0 and every column's code, outputs and record are
// those of a call on that column alone, bit for bit, a column with a sample
// or point weight that is not finite (the derived columns overflow too)
// getting code 7 with nothing of it written but the record of no
// iteration; the inputs are unchanged and nothing is written outside the
// arrays.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../cpp/stable_call.h"
#include "fuzz_support.h"
#include "loexp_case.h"
#include "quarnel.h"

namespace {

// One entry of two runs, as same_outputs compares whole arrays.
bool same_entry(double a, std::uint64_t mark_a, double b, std::uint64_t mark_b) {
    const bool untouched_a = fuzz::is_unwritten(a, mark_a);
    const bool untouched_b = fuzz::is_unwritten(b, mark_b);
    return untouched_a == untouched_b && (untouched_a || fuzz::bits_of(a) == fuzz::bits_of(b));
}

}  // namespace

namespace fuzz {

void run_stable_columns(input& in) {
    loexp_case c;
    decode_loexp_case(in, c);
    const int n_series = in.byte() % 4;
    const int n_threads = in.byte() % 4;
    const std::size_t room = c.room, cells = room * static_cast<std::size_t>(n_series);
    const std::size_t records = static_cast<std::size_t>(stable_record_length) * n_series;
    guarded<double> y(cells), point_weights(cells), fitted(cells), weights_out(cells),
        convergence(records);
    guarded<int> codes(static_cast<std::size_t>(n_series));
    for (int j = 0; j < n_series; ++j)
        for (std::size_t i = 0; i < room; ++i) {
            const double v = (*c.y)[i];
            y[room * j + i] = j == 0 ? v : j == 1 ? v + 1.0 : -2.0 * v;
            point_weights[room * j + i] = (*c.point_weights)[i];
        }
    for (int j = 0; j < n_series; ++j) codes[j] = -99;
    const std::uint64_t mark = run_mark(0);
    mark_unwritten(fitted, mark);
    mark_unwritten(weights_out, mark);
    mark_unwritten(convergence, mark);
    const std::vector<double> y_before = y.copy(), point_weights_before = point_weights.copy();

    const int code = stable_columns_call(
        c.n_points, n_series, y.data(), c.has_point_weights ? point_weights.data() : nullptr,
        c.degree, c.bandwidth, c.asymmetry, c.robust_constant, c.tolerance, c.max_iter,
        fitted.data(), c.has_weights_out ? weights_out.data() : nullptr, codes.data(),
        convergence.data(), n_threads, nullptr, nullptr);
    FUZZ_CHECK(y.bands_intact() && point_weights.bands_intact() && fitted.bands_intact() &&
               weights_out.bands_intact() && convergence.bands_intact() && codes.bands_intact());
    FUZZ_CHECK(y.same_bits(y_before) && point_weights.same_bits(point_weights_before));

    // A call on column j alone, in the same arrays' layout.
    auto single = [&](int j, guarded<double>& f, guarded<double>& w, guarded<double>& r) {
        return stable_series(c.n_points, y.data() + room * j,
                             c.has_point_weights ? point_weights.data() + room * j : nullptr,
                             c.degree, c.bandwidth, c.asymmetry, c.robust_constant, c.tolerance,
                             c.max_iter, f.data(), c.has_weights_out ? w.data() : nullptr, r.data(),
                             nullptr, nullptr);
    };
    if (code == QUARNEL_LOEXP_BAD_DEGREE || code == QUARNEL_LOEXP_BAD_ARGUMENT ||
        code == QUARNEL_LOEXP_NO_MEMORY) {
        FUZZ_CHECK(all_unwritten(fitted, mark) && all_unwritten(weights_out, mark) &&
                   all_unwritten(convergence, mark));
        for (int j = 0; j < n_series; ++j) FUZZ_CHECK(codes[j] == -99);
        if (n_series > 0) {
            guarded<double> f(room), w(room), r(stable_record_length);
            FUZZ_CHECK(single(0, f, w, r) == code);
        }
        return;
    }
    FUZZ_CHECK(code == QUARNEL_LOEXP_CONVERGED);
    for (int j = 0; j < n_series; ++j) {
        bool column_finite = true;
        for (std::size_t i = 0; i < room; ++i)
            column_finite = column_finite && std::isfinite(y[room * j + i]) &&
                            (!c.has_point_weights || std::isfinite(point_weights[room * j + i]));
        if (c.n_points > 0 && !c.refused_size)
            FUZZ_CHECK((codes[j] == QUARNEL_LOEXP_NOT_FINITE) == !column_finite);
        if (codes[j] == QUARNEL_LOEXP_NOT_FINITE) {
            for (std::size_t i = 0; i < room; ++i)
                FUZZ_CHECK(is_unwritten(fitted[room * j + i], mark) &&
                           is_unwritten(weights_out[room * j + i], mark));
            FUZZ_CHECK(convergence[stable_record_length * j] == 0.0);
            for (int i = 1; i < stable_record_length; ++i)
                FUZZ_CHECK(std::isnan(convergence[stable_record_length * j + i]));
        }
        guarded<double> f(room), w(room), r(stable_record_length);
        const std::uint64_t single_mark = run_mark(1);
        mark_unwritten(f, single_mark);
        mark_unwritten(w, single_mark);
        mark_unwritten(r, single_mark);
        FUZZ_CHECK(single(j, f, w, r) == codes[j]);
        bool same = true;
        for (std::size_t i = 0; i < room; ++i) {
            same = same && same_entry(fitted[room * j + i], mark, f[i], single_mark) &&
                   same_entry(weights_out[room * j + i], mark, w[i], single_mark);
        }
        for (int i = 0; i < stable_record_length; ++i)
            same = same &&
                   same_entry(convergence[stable_record_length * j + i], mark, r[i], single_mark);
        FUZZ_CHECK(same);
    }
}

}  // namespace fuzz
