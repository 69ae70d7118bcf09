// The iterations of the smoother, shared by its two computations: fill and
// smooth the moments, solve every local fit, test convergence, take the two
// weighted medians and reweight. What differs between the computations is
// the geometry (where the abscissae and the moments' origins are, and how a
// fit is solved from a row) and the monitor (polling and the convergence
// record); both come in as template arguments.
#ifndef QUARNEL_SMOOTH_ITERATIONS_H
#define QUARNEL_SMOOTH_ITERATIONS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/kernels.h"
#include "quarnel.h"
#include "smooth/series.h"
#include "smooth/smooth.h"

namespace quarnel {

// The coefficients of a local fit, of one sample (T double) or of two
// (T double_pair, one sample a lane).
template <typename T>
struct local_fit {
    T b0, b1, b2;
};

// The quadratic fit from the moments S0..S4, T0..T2 by Cramer's rule: the
// determinant of the moment matrix with rows (S0 S1 S2), (S1 S2 S3),
// (S2 S3 S4), and the numerator of coefficient k (0, 1, 2), in the grouping
// that fixes the rounding; each coefficient is its numerator divided by
// the determinant.
template <typename T>
inline T quadratic_determinant(const T* m) {
    const T s0 = m[0], s1 = m[1], s2 = m[2], s3 = m[3], s4 = m[4];
    return ((((s1 + s1) * s3 + s0 * s4) - s2 * s2) * s2 - (s0 * s3) * s3) - (s1 * s1) * s4;
}

template <typename T>
inline T quadratic_numerator(const T* m, int k) {
    const T s0 = m[0], s1 = m[1], s2 = m[2], s3 = m[3], s4 = m[4];
    const T t0 = m[5], t1 = m[6], t2 = m[7];
    if (k == 0)
        return (((s3 * t1 + s4 * t0) - s2 * t2) * s2 + (s3 * t2 - s4 * t1) * s1) - (s3 * s3) * t0;
    if (k == 1)
        return (((s1 * t2 + s3 * t0) - s2 * t1) * s2 + (s0 * t1 - s1 * t0) * s4) - (s0 * s3) * t2;
    return (((s0 * t2 + s1 * t1) - s2 * t0) * s2 + (s3 * t0 - s1 * t2) * s1) - (s0 * s3) * t1;
}

// Solves the fit of one sample from its smoothed moments S0..S4, T0..T2, in
// the grouping that fixes the rounding, and returns the pivot that decides
// whether it is singular (singular_pivot): S0 for degree 0, the determinant
// otherwise. The coefficients are formed whatever the pivot and mean
// nothing for a singular fit. With T double_pair each lane is a sample and
// computes what the scalar code computes, operation for operation.
template <int Degree, typename T>
inline T solve_local_fit(const T* m, local_fit<T>* fit) {
    const T s0 = m[0], s1 = m[1], s2 = m[2];
    const T t0 = m[5], t1 = m[6];
    if (Degree == 0) {
        fit->b0 = t0 / s0;
        fit->b1 = T{};
        fit->b2 = T{};
        return s0;
    } else if (Degree == 1) {
        const T d = s0 * s2 - s1 * s1;
        fit->b0 = (s2 * t0 - s1 * t1) / d;
        fit->b1 = (s0 * t1 - s1 * t0) / d;
        fit->b2 = T{};
        return d;
    } else {
        const T d = quadratic_determinant(m);
        fit->b0 = quadratic_numerator(m, 0) / d;
        fit->b1 = quadratic_numerator(m, 1) / d;
        fit->b2 = quadratic_numerator(m, 2) / d;
        return d;
    }
}

// A fit is singular when its pivot is not positive (a pivot that is not a
// number is not singular).
inline bool singular_pivot(double pivot) {
    return pivot <= 0.0;
}

// The fitted polynomial at x: (b1 x + b0) + (b2 x) x.
template <typename T>
inline T evaluate_fit(const local_fit<T>& fit, T x) {
    return (fit.b1 * x + fit.b0) + (fit.b2 * x) * x;
}

// Selections without branches (the sign of a residual is a coin toss to the
// branch predictor, and compilers turn a conditional expression on doubles
// into a branch): bit masks of all ones where a condition holds.
inline std::uint64_t bits_of(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double double_of(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

inline std::uint64_t mask_of(bool condition) {
    return std::uint64_t{0} - static_cast<std::uint64_t>(condition);
}

// a where mask is set, b elsewhere.
inline double select_double(std::uint64_t mask, double a, double b) {
    return double_of((bits_of(a) & mask) | (bits_of(b) & ~mask));
}

#if defined(__GNUC__)
typedef long long mask_pair __attribute__((vector_size(16)));

inline double_pair select_pair(mask_pair mask, double_pair a, double_pair b) {
    return reinterpret_cast<double_pair>((reinterpret_cast<mask_pair>(a) & mask) |
                                         (reinterpret_cast<mask_pair>(b) & ~mask));
}

inline double_pair keep_where(mask_pair mask, double_pair x) {
    return reinterpret_cast<double_pair>(reinterpret_cast<mask_pair>(x) & mask);
}
#endif

// The larger of a and b; a when b is a NaN.
inline double larger_of(double a, double b) {
    return a < b ? b : a;
}

// x where the condition holds, +0 elsewhere.
inline double keep_where(bool condition, double x) {
    return double_of(bits_of(x) & mask_of(condition));
}

// Biweight factor of one side: ((side weight * t) * t) with t = 1 - (e/s)^2
// for |e| below the side's cut-off s, 0 at or beyond it. The factor is
// formed whatever the comparison and then kept or not, without a branch (a
// division by a zero or infinite cut-off gives a number that is not kept).
// T double, or double_pair for two samples, one a lane, each computing what
// the scalar code computes.
template <typename T>
inline T side_factor(T e, T magnitude, T cutoff, T side_weight) {
    const T u = e / cutoff;
    const T t = 1.0 - u * u;
    const T biweight = (side_weight * t) * t;
    return keep_where(cutoff > magnitude, biweight);
}

// Cut-off of one residual list; an empty list has cut-off 0.
inline double side_cutoff(int count, double* magnitudes, double* list_weights, double total,
                          double robust_constant) {
    if (count < 1) return 0.0;
    return robust_scale(weighted_median(count, magnitudes, list_weights, total, 0.5 * total),
                        robust_constant);
}

// One call's arguments, checked, and its workspace of 8 G + 3 n doubles.
struct smoother_call {
    std::int64_t n;
    const double* y;
    const double* point_weights;
    int degree;
    double asymmetry;  // clamped to [0, 1]
    double robust_constant, tolerance;
    int max_iter;
    double* fitted;
    double* weights_out;
    const double* coefficients;
    bool differences;   // the form of the recursion (kernel_filter)
    std::int64_t rows;  // G
    block_layout blocks;
    double* workspace;
    const double* tail;  // kernel_filter::tail, or null for the trailing rows
    // The stable computation's quadratic fits in four lanes where the
    // processor has them (four_lane_fits_available); false keeps the
    // two-lane code, whose bits they share (the tests compare the two).
    bool four_lane_fits = true;
    // Null: the first iteration keeps the caller's fitted values where it
    // leaves no fit (a singular fit, a stop). Otherwise the caller's fitted
    // array holds nothing yet, the first iteration does not read it, and
    // every sample that it leaves without a fit gets *unfitted.
    const double* unfitted = nullptr;
    // Not null: a call that ends with QUARNEL_LOEXP_MAX_ITER gathers here,
    // in its last reweighting, exact_maxima of its residuals and final
    // weights with every sample observed, all but their largest |y|, which
    // stays as the caller set it.
    exact_maxima* last_maxima = nullptr;
};

namespace detail {
struct iteration_kind;
}

// Whether this processor runs backward_quadratic_fits_four_lanes (AVX2, in
// an optimised build for x86).
bool four_lane_fits_available();

// backward_pass_with_fits of the stable computation (difference form) for
// degree 2 in four-lane vectors, stop() as stop(stop_context); call it only
// where four_lane_fits_available().
bool backward_quadratic_fits_four_lanes(const smoother_call& c, const detail::iteration_kind& kind,
                                        double* terms, double* previous,
                                        std::int64_t* first_singular, std::int64_t* lowest_fitted,
                                        bool (*stop)(void*), void* stop_context);

// The refusal of a number that has no meaning, first of both computations'
// checks: QUARNEL_LOEXP_BAD_ARGUMENT when asymmetry, robust_constant or
// tolerance is NaN (an infinite one means something: clamped, a biweight of
// factor 1, a test always or never met); otherwise -1.
inline int check_smoother_numbers(double asymmetry, double robust_constant, double tolerance) {
    if (std::isnan(asymmetry) || std::isnan(robust_constant) || std::isnan(tolerance))
        return QUARNEL_LOEXP_BAD_ARGUMENT;
    return -1;
}

// QUARNEL_LOEXP_NOT_FINITE when a sample of y, or a point weight when they
// are given, is NaN or infinite; otherwise -1. One read of the n samples,
// made once the sizes have passed their checks; none of y when the caller
// has read it and says (y_finite) that every sample is finite.
inline int check_series_finite(std::int64_t n, const double* y, const double* point_weights,
                               bool y_finite = false) {
    if (!y_finite)
        for (std::int64_t j = 0; j < n; ++j)
            if (!std::isfinite(y[j])) return QUARNEL_LOEXP_NOT_FINITE;
    if (point_weights)
        for (std::int64_t j = 0; j < n; ++j)
            if (!std::isfinite(point_weights[j])) return QUARNEL_LOEXP_NOT_FINITE;
    return -1;
}

// The checks of both computations on the counts and sizes, made before
// anything is obtained or written: QUARNEL_LOEXP_BAD_ARGUMENT for a negative count or a bandwidth
// that is negative or not finite, QUARNEL_LOEXP_BAD_DEGREE for a degree other than 0, 1 or 2 when
// an iteration would examine it, QUARNEL_LOEXP_NO_MEMORY when G or the workspace of 8 G + 3 n
// doubles leaves the int range; otherwise -1, with G in *rows: that of
// moment_buffer_rows, or with `stable` that of stable_buffer_rows.
inline int check_smoother_call(int n_points, double bandwidth, int degree, int max_iter,
                               std::int64_t* rows, bool stable = false) {
    if (n_points < 0 || !std::isfinite(bandwidth) || bandwidth < 0.0)
        return QUARNEL_LOEXP_BAD_ARGUMENT;
    if (n_points > 0 && max_iter > 0 && (degree < 0 || degree > 2)) return QUARNEL_LOEXP_BAD_DEGREE;
    if (n_points > INT32_MAX - leading_rows) return QUARNEL_LOEXP_NO_MEMORY;
    const std::int64_t g = stable ? stable_buffer_rows(n_points, bandwidth)
                                  : moment_buffer_rows_wide(n_points, bandwidth);
    if (g > INT32_MAX) return QUARNEL_LOEXP_NO_MEMORY;
    if (moment_channels * g + 3 * static_cast<std::int64_t>(n_points) > INT32_MAX)
        return QUARNEL_LOEXP_NO_MEMORY;
    *rows = g;
    return -1;
}

// The eight moment channels of one sample of weight w at abscissa x with
// value y: w, w x, w x^2, w x^3, w x^4, w y, w y x, w y x^2, each product
// formed left to right (the order fixes the rounding).
inline void weighted_moments(double w, double x, double y, double* channels) {
    const double wx = w * x;
    const double wxx = wx * x;
    const double wxxx = wxx * x;
    const double wy = w * y;
    const double wyx = wy * x;
    channels[0] = w;
    channels[1] = wx;
    channels[2] = wxx;
    channels[3] = wxxx;
    channels[4] = wxxx * x;
    channels[5] = wy;
    channels[6] = wyx;
    channels[7] = wyx * x;
}

// The iterations. Geometry provides:
//   double abscissa(j, origin): sample j's abscissa about its block's origin;
//   template <int Degree, typename T> T fit(row, x, &value): the fit of a
//     sample at abscissa x from its smoothed row (about the same origin), and
//     its pivot (singular_pivot); T double, or double_pair for two samples,
//     one a lane, each computed as the scalar code computes it.
// Monitor provides:
//   bool stop(done): true to end the call with QUARNEL_LOEXP_INTERRUPTED,
//     asked before each iteration and between blocks of the passes;
//   void record(done, sum, previous_sum): after each iteration's fits;
//   void phase(smoother_phase): at the end of each phase of an iteration
//     (the benchmark times them; the library's monitors do nothing).
template <typename Geometry, typename Monitor>
int run_iterations(const smoother_call& c, const Geometry& geometry, Monitor& monitor);

// The phases of one iteration, in order; the macro tells the benchmark that
// this version has them.
#define QUARNEL_SMOOTHER_PHASES 1
enum class smoother_phase {
    fill_and_forward,   // the moments written and the forward pass
    backward_and_fits,  // the backward pass with every local fit
    sum_of_squares,
    lists,    // the two residual lists
    medians,  // their weighted medians, the cut-offs
    reweighting
};

// One block; sample j at (j * (4 / n)) - 2, and every fit evaluated there:
// the classic computation.
struct classic_geometry {
    double step;
    double abscissa(std::int64_t j, std::int64_t) const {
        return static_cast<double>(j) * step - 2.0;
    }
    // The moments from which the fit of a sample at x is solved, and the
    // point at which it is evaluated: the row itself, at x.
    template <int Degree, typename T>
    void centre(const T* moments, T x, T* centred, T* at) const {
        for (int ch = 0; ch < moment_channels; ++ch) centred[ch] = moments[ch];
        *at = x;
    }
    template <int Degree, typename T>
    T fit(const T* moments, T x, T* value) const {
        local_fit<T> f;
        const T pivot = solve_local_fit<Degree>(moments, &f);
        *value = evaluate_fit(f, x);
        return pivot;
    }
};

// Sample j at j - origin; each fit solved about the sample itself: the
// stable computation.
struct stable_geometry {
    double abscissa(std::int64_t j, std::int64_t origin) const {
        return static_cast<double>(j - origin);
    }
    // The moments moved to the sample itself (S0 and T0, all that degree 0
    // reads, do not depend on the origin), and the point 0.
    template <int Degree, typename T>
    void centre(const T* moments, T x, T* centred, T* at) const {
        if (Degree == 0)
            for (int ch = 0; ch < moment_channels; ++ch) centred[ch] = moments[ch];
        else
            shift_moments(moments, -x, centred);
        *at = T{};
    }
    template <int Degree, typename T>
    T fit(const T* moments, T x, T* value) const {
        local_fit<T> f;
        T pivot, at = T{};
        if (Degree == 0) {
            pivot = solve_local_fit<0>(moments, &f);
        } else {
            T centred[moment_channels];
            centre<Degree>(moments, x, centred, &at);
            pivot = solve_local_fit<Degree>(centred, &f);
        }
        *value = evaluate_fit(f, at);
        return pivot;
    }
};

namespace detail {

// The new weights of every sample: side_factor of its residual's side (the
// residual in weight_or_residual), times its point weight when there are
// point weights, into weight_or_residual and into weights_out when it is
// given. Two samples a step where pairs are vectors.
#if defined(__GNUC__)
// exact_maxima of the pairs of samples given to add(), by lanes.
struct exact_pairs {
    mask_pair not_finite = {0, 0}, used = {0, 0};
    double_pair residual = {0.0, 0.0}, weight = {0.0, 0.0}, term = {0.0, 0.0};

    // The larger of two with a NaN second is the first, as larger_of says.
    void add(double_pair e, double_pair w) {
        const mask_pair magnitude_bits = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
        not_finite |= ~(e - e == broadcast(0.0));
        const double_pair magnitude =
            reinterpret_cast<double_pair>(reinterpret_cast<mask_pair>(e) & magnitude_bits);
        residual = select_pair(residual < magnitude, magnitude, residual);
        const mask_pair with_weight = w > broadcast(0.0);
        used -= with_weight;
        weight = select_pair(weight < w, keep_where(with_weight, w), weight);
        const double_pair t = keep_where(with_weight, w * (e * e));
        term = select_pair(term < t, t, term);
    }

    void gather(exact_maxima* m) const {
        m->not_finite = m->not_finite || (not_finite[0] | not_finite[1]) != 0;
        for (int k = 0; k < chain_lanes; ++k) {
            m->residual = larger_of(m->residual, residual[k]);
            m->weight = larger_of(m->weight, weight[k]);
            m->term = larger_of(m->term, term[k]);
        }
        m->used += used[0] + used[1];
    }
};
#endif

// With Measure, the residuals and new weights also go into *maxima as
// smoother_call::last_maxima says.
template <bool Measure>
inline void reweight(const smoother_call& c, double* weight_or_residual, double lower_cutoff,
                     double upper_cutoff, exact_maxima* maxima) {
    const double lower_side = 1.0 - c.asymmetry;
    const std::int64_t n = c.n;
    std::int64_t l = 0;
    exact_maxima m = Measure ? *maxima : exact_maxima();
#if defined(__GNUC__)
    const double_pair lower_cut = broadcast(lower_cutoff), upper_cut = broadcast(upper_cutoff);
    const double_pair lower_weight = broadcast(lower_side), upper_weight = broadcast(c.asymmetry);
    // Four sets of the maxima's chains, a pair of samples to each in turn,
    // so that the chains overlap.
    exact_pairs chains[4];
    for (; l + 2 <= n; l += 2) {
        const double_pair e = load_pair(weight_or_residual + l);
        const mask_pair negative = e < broadcast(0.0);
        const double_pair factor = side_factor(e, select_pair(negative, -e, e),
                                               select_pair(negative, lower_cut, upper_cut),
                                               select_pair(negative, lower_weight, upper_weight));
        const double_pair w = c.point_weights ? factor * load_pair(c.point_weights + l) : factor;
        store_pair(weight_or_residual + l, w);
        if (c.weights_out) store_pair(c.weights_out + l, w);
        if (Measure) chains[(l >> 1) & 3].add(e, w);
    }
    if (Measure)
        for (const exact_pairs& chain : chains) chain.gather(&m);
#endif
    for (; l < n; ++l) {
        const double e = weight_or_residual[l];
        const std::uint64_t negative = mask_of(e < 0.0);
        const double factor = side_factor(e, select_double(negative, -e, e),
                                          select_double(negative, lower_cutoff, upper_cutoff),
                                          select_double(negative, lower_side, c.asymmetry));
        const double w = c.point_weights ? factor * c.point_weights[l] : factor;
        weight_or_residual[l] = w;
        if (c.weights_out) c.weights_out[l] = w;
        if (Measure) {
            m.not_finite = m.not_finite || !std::isfinite(e);
            m.residual = larger_of(m.residual, std::fabs(e));
            if (w > 0.0) {
                ++m.used;
                m.weight = larger_of(m.weight, w);
                m.term = larger_of(m.term, w * (e * e));
            }
        }
    }
    if (Measure) *maxima = m;
}

// What differs in the first iteration: every robustness weight is 1 (and
// is not read from the workspace, which holds none yet), and with
// smoother_call::unfitted the caller's fitted values are not kept.
struct iteration_kind {
    bool first;
    bool keeps_fitted;
};

// The end of sample l's fit, from its pivot and fitted value: its previous
// fitted value goes to `previous` (where the iteration keeps them); a
// singular fit lowers first_singular to l (from -1) and writes nothing else;
// any other writes the fitted value, the residual in place of the weight,
// and the sum of squares' term.
inline void finish_fit(const smoother_call& c, const iteration_kind& kind, std::int64_t l,
                       double pivot, double value, double* terms, double* previous,
                       std::int64_t* first_singular) {
    double* weight_or_residual = c.workspace + moment_channels * c.rows;
    if (kind.keeps_fitted) previous[l] = c.fitted[l];
    if (singular_pivot(pivot)) {
        if (*first_singular < 0 || l < *first_singular) *first_singular = l;
        return;
    }
    c.fitted[l] = value;
    const double e = c.y[l] - value;
    terms[l] = ((kind.first ? 1.0 : weight_or_residual[l]) * e) * e;
    weight_or_residual[l] = e;
}

// Quadratic fits are solved in groups of this many consecutive samples
// (fit_ring_samples), from the rows that the backward pass leaves in a ring
// of two groups (so that the next group's rows never land on the slots that
// this group's fits are reading): the recursion's loop, whose state fills
// the registers, calls out once a group rather than once a sample (a call
// saves and restores that state); the group's rows are in the nearest
// cache; and the fits of a group overlap, stage by stage. The constant and
// linear fits, one and two divisions without the long chains, measured no
// faster in groups and are solved on the spot.
constexpr int fit_group = 16;
constexpr int fit_ring_rows = 2 * fit_group;

// The fits of the samples whose final rows are ring rows (low + 3 + i) mod
// fit_ring_rows, i = 0 .. count - 1, at the abscissae x[i], each ended as
// finish_fit says. Two samples a lane pair, and the pairs of the group taken
// stage by stage (the moments moved to each sample, then every solve, then
// every value), so that the long dependent chains of one pair's closed form
// overlap those of the others; each lane computes what the scalar code
// computes, and no sample's writes touch another's, so neither the pairing
// nor the stages change a bit.
template <int Degree, typename Geometry>
void fit_ring_samples(const smoother_call& c, const iteration_kind& kind, const Geometry& geometry,
                      std::int64_t low, int count, const double* ring, const double* x,
                      double* terms, double* previous, std::int64_t* first_singular) {
    constexpr int max_pairs = fit_group / chain_lanes;
    const int pairs = count / chain_lanes;
    const auto ring_row = [ring, low](int i) {
        return ring + moment_channels * ((low + leading_rows + i) & (fit_ring_rows - 1));
    };
    double_pair centred[max_pairs][moment_channels], at[max_pairs];
    for (int p = 0; p < pairs; ++p) {
        const double* row[chain_lanes];
        for (int k = 0; k < chain_lanes; ++k) row[k] = ring_row(chain_lanes * p + k);
        double_pair m[moment_channels];
        for (int ch = 0; ch < moment_channels; ++ch)
            m[ch] = chain_lanes == 1 ? broadcast(row[0][ch])
                                     : gather_pair(row[0] + ch, row[chain_lanes - 1] - row[0]);
        geometry.template centre<Degree>(m, load_pair(x + chain_lanes * p), centred[p], &at[p]);
    }
    local_fit<double_pair> fits[max_pairs];
    double_pair pivots[max_pairs];
    for (int p = 0; p < pairs; ++p) pivots[p] = solve_local_fit<Degree>(centred[p], &fits[p]);
    double* weight_or_residual = c.workspace + moment_channels * c.rows;
    for (int p = 0; p < pairs; ++p) {
        const std::int64_t l = low + chain_lanes * p;
        const double_pair value = evaluate_fit(fits[p], at[p]);
        bool any_singular = false;
        for (int k = 0; k < chain_lanes; ++k) any_singular |= singular_pivot(lane_of(pivots[p], k));
        if (any_singular) {
            for (int k = 0; k < chain_lanes; ++k)
                finish_fit(c, kind, l + k, lane_of(pivots[p], k), lane_of(value, k), terms,
                           previous, first_singular);
            continue;
        }
        // finish_fit for every lane.
        if (kind.keeps_fitted) store_pair(previous + l, load_pair(c.fitted + l));
        store_pair(c.fitted + l, value);
        const double_pair e = load_pair(c.y + l) - value;
        const double_pair w = kind.first ? broadcast(1.0) : load_pair(weight_or_residual + l);
        store_pair(terms + l, (w * e) * e);
        store_pair(weight_or_residual + l, e);
    }
    for (int i = chain_lanes * pairs; i < count; ++i) {
        double value;
        const double pivot = geometry.template fit<Degree>(ring_row(i), x[i], &value);
        finish_fit(c, kind, low + i, pivot, value, terms, previous, first_singular);
    }
}

// With four lanes (backward_quadratic_fits_four_lanes) the same groups are
// software-pipelined against the backward recursion instead: while the
// pass makes the rows of one group, the fits of the group before it are
// solved a stage at a time between the recursion's steps, so that the
// processor overlaps the fits' independent arithmetic with the recursion's
// dependent chain. A whole group of fits at once is longer than the
// processor holds waiting beside the recursion, and a stage whose inputs
// were made rows earlier issues at once. Each row's final values are
// copied, channel by channel, to a staging area of two groups (one
// filling, one being fitted), from where a vector of lanes is one load per
// channel. In two lanes the fits take most of the arithmetic units' time
// on their own, and the pipelined form measured slower than whole groups.

// The staging of the quadratic fits: channel ch of the sample at position
// i of group g (i = 0 for its lowest sample) at moments[g][ch][i], its
// abscissa at x[g][i].
struct fit_staging {
    alignas(64) double moments[2][moment_channels][fit_group];
    alignas(64) double x[2][fit_group];
};

// Lanes of a vector of doubles: double, double_pair, or a wider vector.
template <typename V>
constexpr int lanes_of() {
    return static_cast<int>(sizeof(V) / sizeof(double));
}

template <typename V>
inline V load_lanes(const double* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
inline void store_lanes(double* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

template <typename V>
inline double lane(V v, int k) {
    if constexpr (lanes_of<V>() == 1) {
        (void)k;
        return v;
    } else {
        return v[k];
    }
}

// Whether any lane's pivot is singular (singular_pivot), by one comparison
// of the vector rather than a pass through memory.
template <typename V>
inline bool any_singular_pivot(V pivot) {
    if constexpr (lanes_of<V>() == 1) {
        return singular_pivot(pivot);
    } else {
        const auto singular = pivot <= V{};
        bool any = false;
        for (int k = 0; k < lanes_of<V>(); ++k) any |= singular[k] != 0;
        return any;
    }
}

// The stages below run between the recursion's steps: a call there would
// save and restore the recursion's state, which fills the registers.
#if defined(__GNUC__)
#define QUARNEL_INLINE_STAGE __attribute__((always_inline)) inline
#define QUARNEL_INLINE_LAMBDA __attribute__((always_inline))
#else
#define QUARNEL_INLINE_STAGE inline
#define QUARNEL_INLINE_LAMBDA
#endif

// The four stages of the quadratic fits of one vector of lanes, each lane
// a sample computing what the scalar code computes (solve_local_fit<2> and
// evaluate_fit after the geometry's centre): the moments moved to each
// sample; the determinant and the first numerator; the other two
// numerators; the divisions, the value and its end as finish_fit says. No
// sample's writes touch another's, so neither the lanes nor the order of
// the vectors and stages change a bit.
template <typename V>
struct quadratic_stages {
    V centred[moment_channels], at;  // the first stage's results
    V determinant, numerators[3];    // the second's and third's
};

// The first stage, from the lanes' moments staged from `at` on
// (moments[ch] + at).
template <typename V, typename Geometry>
QUARNEL_INLINE_STAGE void centre_lanes(const Geometry& geometry, const double (*moments)[fit_group],
                                       const double* x, int at, quadratic_stages<V>* s) {
    V m[moment_channels];
    for (int ch = 0; ch < moment_channels; ++ch) m[ch] = load_lanes<V>(moments[ch] + at);
    geometry.template centre<2>(m, load_lanes<V>(x + at), s->centred, &s->at);
}

// The second stage (part 0) or the third (part 1).
template <typename V>
QUARNEL_INLINE_STAGE void cramer_lanes(int part, quadratic_stages<V>* s) {
    if (part == 0) {
        s->determinant = quadratic_determinant(s->centred);
        s->numerators[0] = quadratic_numerator(s->centred, 0);
    } else {
        s->numerators[1] = quadratic_numerator(s->centred, 1);
        s->numerators[2] = quadratic_numerator(s->centred, 2);
    }
}

// The last stage, for the samples l .. l + lanes - 1.
template <typename V>
QUARNEL_INLINE_STAGE void finish_lanes(const smoother_call& c, const iteration_kind& kind,
                                       const quadratic_stages<V>& s, std::int64_t l,
                                       double* terms, double* previous,
                                       std::int64_t* first_singular) {
    constexpr int lanes = lanes_of<V>();
    const local_fit<V> f = {s.numerators[0] / s.determinant, s.numerators[1] / s.determinant,
                            s.numerators[2] / s.determinant};
    const V value = evaluate_fit(f, s.at);
    if (any_singular_pivot(s.determinant)) {
        for (int k = 0; k < lanes; ++k)
            finish_fit(c, kind, l + k, lane(s.determinant, k), lane(value, k), terms, previous,
                       first_singular);
        return;
    }
    // finish_fit for every lane.
    double* weight_or_residual = c.workspace + moment_channels * c.rows;
    if (kind.keeps_fitted) store_lanes(previous + l, load_lanes<V>(c.fitted + l));
    store_lanes(c.fitted + l, value);
    const V e = load_lanes<V>(c.y + l) - value;
    // A weight of 1 times e is e exactly: the first iteration's terms have
    // the bits of (1 * e) * e.
    store_lanes(terms + l, kind.first ? e * e : (load_lanes<V>(weight_or_residual + l) * e) * e);
    store_lanes(weight_or_residual + l, e);
}

// The backward pass with the quadratic fits pipelined as fit_group says, V
// the vector of lanes (a group of four vectors or a multiple of four). Its
// contract is backward_pass_with_fits'. While a group fills, row by row,
// the fits of the one before it make one stage a row: stage j of the
// pending group's vectors at rows 4 j to 4 j + 3 of the filling group, so
// that the work is spread evenly over the rows and a stage reads what the
// one before it made four rows (some hundred cycles) earlier. The vectors
// of a stage go from the group's highest down, so that every sample from
// lowest_fitted up is fitted and none below it.
template <bool Differences, typename V, typename Geometry, typename Stop>
bool backward_pass_with_quadratic_fits(const smoother_call& c, const iteration_kind& kind,
                                       const Geometry& geometry, double* terms, double* previous,
                                       std::int64_t* first_singular, std::int64_t* lowest_fitted,
                                       Stop&& stop) {
    constexpr int lanes = lanes_of<V>();
    constexpr int vectors = fit_group / lanes;  // in a group
    constexpr int per_row = vectors / 4;        // vectors of a stage in one row
    static_assert(fit_group % lanes == 0 && vectors % 4 == 0, "a group is four vectors or more");
    // Each row is copied to the staging as soon as it is made, so the ring
    // needs to hold only the three rows that a block boundary reads back.
    constexpr int ring_rows = 4;
    alignas(64) double ring[ring_rows * moment_channels];
    fit_staging staged;
    quadratic_stages<V> stages[vectors];
    int filling = 0, waiting = 0;  // the group being filled, and its samples so far
    bool pending = false;          // whether the other group has fits to make
    std::int64_t pending_low = 0;  // its lowest sample
    // The pending group's work at row `step` of the filling group (inlined,
    // as the stages are, where the recursion runs).
    const auto fit_step = [&](int step) QUARNEL_INLINE_LAMBDA {
        const int stage = step / 4, slot = step % 4;
        for (int t = 0; t < per_row; ++t) {
            const int v = vectors - 1 - (per_row * slot + t);
            if (stage == 0) {
                centre_lanes(geometry, staged.moments[filling ^ 1], staged.x[filling ^ 1],
                             lanes * v, &stages[v]);
            } else if (stage < 3) {
                cramer_lanes(stage - 1, &stages[v]);
            } else {
                const std::int64_t l = pending_low + lanes * v;
                finish_lanes(c, kind, stages[v], l, terms, previous, first_singular);
                *lowest_fitted = l;
            }
        }
    };
    const bool finished = backward_pass<Differences, ring_rows>(
        c.workspace, c.rows, c.n, c.coefficients, c.blocks,
        [&](std::int64_t l, std::int64_t origin, const double* row) QUARNEL_INLINE_LAMBDA {
            const int i = fit_group - 1 - waiting;
            for (int ch = 0; ch < moment_channels; ++ch) staged.moments[filling][ch][i] = row[ch];
            staged.x[filling][i] = geometry.abscissa(l, origin);
            if (pending) fit_step(waiting);
            if (++waiting < fit_group) return;
            filling ^= 1;
            waiting = 0;
            pending = true;
            pending_low = l;
        },
        stop, c.tail, ring);
    if (!finished) return false;
    if (pending)
        for (int step = waiting; step < fit_group; ++step) fit_step(step);
    // The last group's samples, at positions fit_group - waiting on, the
    // highest first.
    const double(*moments)[fit_group] = staged.moments[filling];
    const double* x = staged.x[filling];
    int at = fit_group;
    std::int64_t l = *lowest_fitted;
    for (; at - lanes >= fit_group - waiting; at -= lanes, l -= lanes) {
        quadratic_stages<V> s;
        centre_lanes(geometry, moments, x, at - lanes, &s);
        cramer_lanes(0, &s);
        cramer_lanes(1, &s);
        finish_lanes(c, kind, s, l - lanes, terms, previous, first_singular);
    }
    for (; at > fit_group - waiting; --at) {
        --l;
        double row[moment_channels];
        for (int ch = 0; ch < moment_channels; ++ch) row[ch] = moments[ch][at - 1];
        double value;
        const double pivot = geometry.template fit<2>(row, x[at - 1], &value);
        finish_fit(c, kind, l, pivot, value, terms, previous, first_singular);
    }
    *lowest_fitted = l;
    return true;
}

// The backward pass with each sample's local fit solved once its row is
// final: on the spot for degrees 0 and 1, pipelined in groups for degree 2
// (backward_pass_with_quadratic_fits), from a ring of rows, so that the
// pass leaves the buffer unwritten (nothing reads it after the fits). The pass visits
// every data row once, in decreasing order. The fits come in decreasing
// order, so whatever depends on the order waits for an increasing sweep: the
// sum of squares and the residual lists. Each sample's previous fitted value
// is kept in `previous`, from where a singular fit, or a stop, restores the
// samples from the failing or lowest fitted one on. Sets first_singular to
// the lowest singular sample (or leaves it at -1) and lowest_fitted to the
// lowest sample fitted (n when none is); after a stop, the samples visited
// but not yet fitted keep their fitted values.
template <bool Differences, int Degree, typename Geometry, typename Stop>
bool backward_pass_with_fits(const smoother_call& c, const iteration_kind& kind,
                             const Geometry& geometry, double* terms, double* previous,
                             std::int64_t* first_singular, std::int64_t* lowest_fitted,
                             Stop&& stop) {
    if (Degree < 2)
        return backward_pass<Differences>(
            c.workspace, c.rows, c.n, c.coefficients, c.blocks,
            [&](std::int64_t l, std::int64_t origin, const double* moments) {
                *lowest_fitted = l;
                double value;
                const double pivot =
                    geometry.template fit<Degree>(moments, geometry.abscissa(l, origin), &value);
                finish_fit(c, kind, l, pivot, value, terms, previous, first_singular);
            },
            stop, c.tail);
    alignas(64) double ring[fit_ring_rows * moment_channels];
    double x[fit_group];
    int waiting = 0;
    std::int64_t lowest_waiting = c.n;
    const bool finished = backward_pass<Differences, fit_ring_rows>(
        c.workspace, c.rows, c.n, c.coefficients, c.blocks,
        [&](std::int64_t l, std::int64_t origin, const double*) {
            lowest_waiting = l;
            x[fit_group - 1 - waiting] = geometry.abscissa(l, origin);
            if (++waiting < fit_group) return;
            fit_ring_samples<Degree>(c, kind, geometry, l, waiting, ring, x, terms, previous,
                                     first_singular);
            waiting = 0;
            *lowest_fitted = l;
        },
        stop, c.tail, ring);
    if (!finished) return false;
    if (waiting > 0) {
        fit_ring_samples<Degree>(c, kind, geometry, lowest_waiting, waiting, ring,
                                 x + (fit_group - waiting), terms, previous, first_singular);
        *lowest_fitted = lowest_waiting;
    }
    return true;
}

template <bool Differences, typename Geometry, typename Monitor>
int iterate(const smoother_call& c, const Geometry& geometry, Monitor& monitor) {
    const std::int64_t n = c.n;
    double* buffer = c.workspace;
    // Sample l's robustness weight until its fit is made (finish_fit), its
    // residual from then until the reweighting writes its next weight; in
    // the first iteration, whose weights are 1, nothing before the fit.
    double* weight_or_residual = buffer + moment_channels * c.rows;
    double* magnitudes = weight_or_residual + n;
    double* list_weights = magnitudes + n;
    for (int i = 0; i < moment_channels * leading_rows; ++i) buffer[i] = 0.0;
    // The first iteration, which has no fitted values of the caller's to
    // keep, writes *unfitted wherever it leaves no fit: everywhere when it
    // is stopped, from `from` on at a singular fit.
    const auto leave_unfitted = [&c, n](std::int64_t from) {
        for (std::int64_t l = from; l < n; ++l) c.fitted[l] = *c.unfitted;
    };

    const bool four_lanes = Differences && std::is_same<Geometry, stable_geometry>::value &&
                            c.degree == 2 && c.four_lane_fits && four_lane_fits_available();
    double previous_sum = 0.0;
    for (int p = 0; p < c.max_iter; ++p) {
        const iteration_kind kind = {p == 0, p > 0 || c.unfitted == nullptr};
        if (monitor.stop(p)) {
            if (!kind.keeps_fitted) leave_unfitted(0);
            return QUARNEL_LOEXP_INTERRUPTED;
        }
        auto stop = [&monitor, p] { return monitor.stop(p); };
        // The eight weighted moments of every sample go straight into the
        // forward pass, with the weight 1 of the first iteration as a
        // constant.
        const auto forward_with = [&](auto weight_of) {
            return forward_pass<Differences>(
                buffer, c.rows, n, c.coefficients, c.blocks,
                [&](std::int64_t j, std::int64_t origin, double* channels) {
                    weighted_moments(weight_of(j), geometry.abscissa(j, origin), c.y[j], channels);
                },
                stop, c.tail);
        };
        const bool filled = kind.first ? forward_with([](std::int64_t) { return 1.0; })
                                       : forward_with([weight_or_residual](std::int64_t j) {
                                             return weight_or_residual[j];
                                         });
        if (!filled) {
            if (!kind.keeps_fitted) leave_unfitted(0);
            return QUARNEL_LOEXP_INTERRUPTED;
        }
        monitor.phase(smoother_phase::fill_and_forward);

        // The sum of squares' terms go to the magnitude array and the previous
        // fitted values to the list-weight array until the lists are built.
        std::int64_t first_singular = -1, lowest_fitted = n;
        const bool fitted_all =
            c.degree == 0   ? backward_pass_with_fits<Differences, 0>(c, kind, geometry, magnitudes,
                                                                    list_weights, &first_singular,
                                                                    &lowest_fitted, stop)
            : c.degree == 1 ? backward_pass_with_fits<Differences, 1>(c, kind, geometry, magnitudes,
                                                                      list_weights, &first_singular,
                                                                      &lowest_fitted, stop)
            : four_lanes    ? backward_quadratic_fits_four_lanes(
                               c, kind, magnitudes, list_weights, &first_singular, &lowest_fitted,
                               [](void* s) { return (*static_cast<decltype(stop)*>(s))(); }, &stop)
                            : backward_pass_with_fits<Differences, 2>(c, kind, geometry, magnitudes,
                                                                      list_weights, &first_singular,
                                                                      &lowest_fitted, stop);
        if (!fitted_all) {
            if (!kind.keeps_fitted) {
                leave_unfitted(0);
            } else {
                for (std::int64_t l = lowest_fitted; l < n; ++l) c.fitted[l] = list_weights[l];
            }
            return QUARNEL_LOEXP_INTERRUPTED;
        }
        if (first_singular >= 0) {
            if (!kind.keeps_fitted) {
                leave_unfitted(first_singular);
            } else {
                for (std::int64_t l = first_singular; l < n; ++l) c.fitted[l] = list_weights[l];
            }
            return QUARNEL_LOEXP_SINGULAR;
        }
        monitor.phase(smoother_phase::backward_and_fits);

        double sum = 0.0;
        for (std::int64_t l = 0; l < n; ++l) sum += magnitudes[l];
        monitor.phase(smoother_phase::sum_of_squares);
        monitor.record(p + 1, sum, previous_sum);
        if (p >= 1 &&
            c.tolerance > (2.0 * std::fabs(sum - previous_sum)) / std::fabs(previous_sum + sum))
            return QUARNEL_LOEXP_CONVERGED;

        // The residual lists, in sample order: sizes of negative residuals
        // from index 0 up, of the others from index n - 1 down. Each sample
        // goes to its list by selection rather than by a branch (the sign of
        // a residual is a coin toss to the branch predictor). A list's total
        // is its weights added in sample order; adding 0.0 for a sample of
        // the other list leaves it as it is (it starts at +0 and never turns
        // to -0), and without point weights it is the list's count (a sum of
        // ones, exact).
        std::int64_t lower_count = 0;
        std::int64_t upper_count = 0;
        double lower_total = 0.0;
        double upper_total = 0.0;
        const std::uint64_t sign_bit = bits_of(-0.0);
        if (c.point_weights) {
            for (std::int64_t l = 0; l < n; ++l) {
                const double e = weight_or_residual[l];
                const double q = c.point_weights[l];
                if (q <= 0.0) continue;
                const bool negative = e < 0.0;
                const std::uint64_t mask = mask_of(negative);
                const std::int64_t at = static_cast<std::int64_t>(
                    (static_cast<std::uint64_t>(lower_count) & mask) |
                    (static_cast<std::uint64_t>(n - 1 - upper_count) & ~mask));
                magnitudes[at] = double_of(bits_of(e) ^ (sign_bit & mask));
                list_weights[at] = q;
                lower_count += negative;
                upper_count += !negative;
                lower_total += double_of(bits_of(q) & mask);
                upper_total += double_of(bits_of(q) & ~mask);
            }
        } else {
            for (std::int64_t l = 0; l < n; ++l) {
                const double e = weight_or_residual[l];
                const bool negative = e < 0.0;
                const std::uint64_t mask = mask_of(negative);
                const std::int64_t at = static_cast<std::int64_t>(
                    (static_cast<std::uint64_t>(lower_count) & mask) |
                    (static_cast<std::uint64_t>(n - 1 - upper_count) & ~mask));
                magnitudes[at] = double_of(bits_of(e) ^ (sign_bit & mask));
                lower_count += negative;
                upper_count += !negative;
            }
            // Every sample is in a list, so the two lists fill the array.
            for (std::int64_t l = 0; l < n; ++l) list_weights[l] = 1.0;
            lower_total = static_cast<double>(lower_count);
            upper_total = static_cast<double>(upper_count);
        }
        monitor.phase(smoother_phase::lists);

        const double lower_cutoff = side_cutoff(static_cast<int>(lower_count), magnitudes,
                                                list_weights, lower_total, c.robust_constant);
        const double upper_cutoff =
            side_cutoff(static_cast<int>(upper_count), magnitudes + (n - upper_count),
                        list_weights + (n - upper_count), upper_total, c.robust_constant);
        monitor.phase(smoother_phase::medians);

        if (c.last_maxima != nullptr && p == c.max_iter - 1)
            reweight<true>(c, weight_or_residual, lower_cutoff, upper_cutoff, c.last_maxima);
        else
            reweight<false>(c, weight_or_residual, lower_cutoff, upper_cutoff, nullptr);
        monitor.phase(smoother_phase::reweighting);
        previous_sum = sum;
    }
    return QUARNEL_LOEXP_MAX_ITER;
}

}  // namespace detail

template <typename Geometry, typename Monitor>
int run_iterations(const smoother_call& c, const Geometry& geometry, Monitor& monitor) {
    return c.differences ? detail::iterate<true>(c, geometry, monitor)
                         : detail::iterate<false>(c, geometry, monitor);
}

}  // namespace quarnel

#endif
