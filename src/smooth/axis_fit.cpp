// One weighted local-polynomial fit on an axis (axis.h), and smooth_fit_axis.
//
// The forward pass runs the causal recursion of every mode, F_k(i) =
// c_k(i) F_k(i - 1) + v(i), with v(i) the eight moment channels of sample i
// about its block's origin, and stores sum_k r_k F_k(i) (a pair counted
// twice, by its real part) in the sample's row. The backward pass runs the
// anti-causal one, G_k(i) = c_k(i + 1) (G_k(i + 1) + v(i + 1)), adds
// sum_k r_k G_k(i) to the row and solves the sample's fit about the sample
// itself, as the stable computation does. At a block boundary the states are
// carried to the new origin by the exact change of origin (shift_moments),
// so that every moment stays about an origin within a block of its sample
// whatever the length of the series. Cost: per sample and pass, eight
// channels of three first-order recursions; no allocation.
#include <cmath>
#include <cstdint>
#include <limits>

#include "quarnel.h"
#include "smooth/axis.h"
#include "smooth/baseline.h"
#include "smooth/iterations.h"
#include "smooth/smooth.h"

namespace quarnel {

namespace {

constexpr int w8 = moment_channels;

// The recursion states of the modes, eight channels each.
struct mode_states {
    double real[3][moment_channels];
    double pair_re[moment_channels], pair_im[moment_channels];
};

// The block of a position and its origin, as doubles so that no conversion
// can overflow: block floor((x - x0) / L), origin x0 + (block + 1/2) L.
struct axis_blocks {
    double x0, length;
    double of(double x) const { return std::floor((x - x0) / length); }
    double origin(double block) const { return x0 + (block + 0.5) * length; }
};

// The modes' layout as a constant: one real mode and a pair (Pair), or three
// real modes, so that the loops over modes and channels unroll.
template <bool Pair>
constexpr int real_modes = Pair ? 1 : 3;

template <bool Pair>
void shift_states(mode_states* s, double delta) {
    for (int k = 0; k < real_modes<Pair>; ++k) shift_moments(s->real[k], delta, s->real[k]);
    if (Pair) {
        shift_moments(s->pair_re, delta, s->pair_re);
        shift_moments(s->pair_im, delta, s->pair_im);
    }
}

// out = sum_k r_k state_k + 2 (Re r Re s - Im r Im s) over the pair, in
// this order.
template <bool Pair>
void combine(const mode_states& s, const axis_modes& m, double* out) {
    for (int ch = 0; ch < w8; ++ch) {
        double sum = m.residue[0] * s.real[0][ch];
        for (int k = 1; k < real_modes<Pair>; ++k) sum = sum + m.residue[k] * s.real[k][ch];
        if (Pair) {
            const double t = m.pair_residue[0] * s.pair_re[ch] - m.pair_residue[1] * s.pair_im[ch];
            sum = sum + 2.0 * t;
        }
        out[ch] = sum;
    }
}

// The forward step of every mode, state = c state + v, and the backward
// one, state = c (state + v), with the coefficients c of one sample; for the
// pair (re, im) <- (c_re re - c_im im, c_re im + c_im re), v added to re.
// One pass over the channels each, so that the states stay in registers;
// the products are rounded before they are added, in this order.
template <bool Pair>
void step_forward(mode_states* s, const double* c, const double* v) {
    for (int k = 0; k < real_modes<Pair>; ++k)
        for (int ch = 0; ch < w8; ++ch) s->real[k][ch] = c[k] * s->real[k][ch] + v[ch];
    if (Pair)
        for (int ch = 0; ch < w8; ++ch) {
            const double re = c[1] * s->pair_re[ch] - c[2] * s->pair_im[ch];
            const double im = c[1] * s->pair_im[ch] + c[2] * s->pair_re[ch];
            s->pair_re[ch] = re + v[ch];
            s->pair_im[ch] = im;
        }
}

template <bool Pair>
void step_backward(mode_states* s, const double* c, const double* v) {
    for (int k = 0; k < real_modes<Pair>; ++k)
        for (int ch = 0; ch < w8; ++ch) s->real[k][ch] = c[k] * (s->real[k][ch] + v[ch]);
    if (Pair)
        for (int ch = 0; ch < w8; ++ch) {
            const double fed = s->pair_re[ch] + v[ch];
            const double re = c[1] * fed - c[2] * s->pair_im[ch];
            const double im = c[1] * s->pair_im[ch] + c[2] * fed;
            s->pair_re[ch] = re;
            s->pair_im[ch] = im;
        }
}

template <int Degree, bool Pair>
int fit_on_axis(const fit_shape& shape, const double* y, bool negate, const double* w,
                double* fitted, double* buffer, const series_control& stop) {
    const fit_axis& axis = *shape.axis;
    const axis_modes& m = axis.modes;
    const std::int64_t n = shape.n;
    const double* x = axis.x;
    const axis_blocks blocks = {x[0], axis.block_length};
    const stable_geometry geometry;
    auto input = [&](std::int64_t j, double origin, double* v) {
        weighted_moments(w[j], x[j] - origin, negate ? -y[j] : y[j], v);
    };

    mode_states s = {};
    double block = blocks.of(x[0]);
    double origin = blocks.origin(block);
    double v[moment_channels];
    for (std::int64_t i = 0; i < n; ++i) {
        if ((i & (rows_between_polls - 1)) == rows_between_polls - 1 && stop())
            return QUARNEL_SMOOTH_INTERRUPTED;
        const double b = blocks.of(x[i]);
        if (b != block) {
            const double next = blocks.origin(b);
            shift_states<Pair>(&s, origin - next);
            block = b;
            origin = next;
        }
        input(i, origin, v);
        step_forward<Pair>(&s, axis.coefficients + 3 * i, v);
        combine<Pair>(s, m, buffer + w8 * i);
    }

    bool singular = false;
    s = {};
    double q[moment_channels];
    for (std::int64_t i = n - 1; i >= 0; --i) {
        if ((i & (rows_between_polls - 1)) == 0 && i > 0 && stop())
            return QUARNEL_SMOOTH_INTERRUPTED;
        if (i < n - 1) {
            input(i + 1, origin, v);
            step_backward<Pair>(&s, axis.coefficients + 3 * (i + 1), v);
            const double b = blocks.of(x[i]);
            if (b != block) {
                const double next = blocks.origin(b);
                shift_states<Pair>(&s, origin - next);
                block = b;
                origin = next;
            }
        }
        combine<Pair>(s, m, q);
        double* row = buffer + w8 * i;
        for (int ch = 0; ch < w8; ++ch) row[ch] = row[ch] + q[ch];
        double value;
        if (singular_pivot(geometry.template fit<Degree>(row, x[i] - origin, &value))) {
            singular = true;
            continue;
        }
        fitted[i] = value;
    }
    return singular ? QUARNEL_SMOOTH_SINGULAR : 0;
}

template <bool Pair>
int fit_of_degree(const fit_shape& shape, const double* y, bool negate, const double* w,
                  double* fitted, double* buffer, const series_control& stop) {
    switch (shape.degree) {
        case 0:
            return fit_on_axis<0, Pair>(shape, y, negate, w, fitted, buffer, stop);
        case 1:
            return fit_on_axis<1, Pair>(shape, y, negate, w, fitted, buffer, stop);
        default:
            return fit_on_axis<2, Pair>(shape, y, negate, w, fitted, buffer, stop);
    }
}

}  // namespace

int axis_weighted_fit(const fit_shape& shape, const double* y, bool negate, const double* w,
                      double* fitted, double* buffer, const series_control& stop) {
    if (shape.n == 0) return 0;
    if (shape.axis->modes.pair)
        return fit_of_degree<true>(shape, y, negate, w, fitted, buffer, stop);
    return fit_of_degree<false>(shape, y, negate, w, fitted, buffer, stop);
}

}  // namespace quarnel

extern "C" int smooth_fit_axis(const quarnel_smooth_settings* settings, int n_points, int n_series,
                               const double* x, const double* y, const double* point_weights,
                               double* fitted, double* weights_out,
                               quarnel_smooth_report* reports) {
    if (n_points > 0 && !x) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    return quarnel::smooth_fit_on(settings, n_points, n_series, n_points > 0 ? x : nullptr, y,
                                  point_weights, fitted, weights_out, reports, true);
}
