// The recursive kernel behind the smoother: the moment buffer, the constant
// coefficient table, the coefficients of kernels wider than the table, and
// the forward and backward passes that both computations of the smoother
// run.
#ifndef QUARNEL_SMOOTH_H
#define QUARNEL_SMOOTH_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarnel {

constexpr int filter_table_rows = 284;

// Row i: B, a1, a2, a3 of y[r] = B x[r] - a1 y[r-1] - a2 y[r-2] - a3 y[r-3].
// Row 0 is the identity; from row 2 on the forward-backward kernel of row i
// has a standard deviation of 1.000 i to 1.031 i samples.
extern const double filter_coefficients[filter_table_rows][4];

// Channels per row of the moment buffer, and its three leading zero rows.
constexpr int moment_channels = 8;
constexpr int leading_rows = 3;

// Row count G of the moment buffer, formed in 64 bits so that the caller can
// check it against the int range: trunc((double)(n_points + 3) + 8.0 *
// bandwidth), with n_points + 3 formed without overflow. -1 when the sum is
// negative or not a number, INT64_MAX when it is far past any int.
std::int64_t moment_buffer_rows_wide(int n_points, double bandwidth);

// The same, as the int that the smoother uses; the caller has checked that it
// fits.
int moment_buffer_rows(int n_points, double bandwidth);

// Table row for a bandwidth: rint(bandwidth) (ties to even), below 0 row 0,
// 284 or more row 283. Any double, NaN included, selects some row.
int filter_row(double bandwidth);

// Bandwidths up to this select a table row in the stable computation; above
// it the kernel is designed at run time (wide_kernel.cpp).
constexpr double widest_table_bandwidth = 283.5;

// Bandwidths up to this run the stable computation over the trailing rows of
// moment_buffer_rows, as earlier versions did, whose bits they keep. Above
// it the buffer has two rows past the data, whatever the width
// (stable_buffer_rows), and the backward pass starts from the exact limit of
// an endless run of zeros after the data (kernel_filter::tail): 8 trailing
// rows per unit of bandwidth would cost memory in proportion to the width,
// and the moments that the trailing blocks carry to origins up to 8
// bandwidths past the data lose, on the way back, about 2e-14 (8 bandwidth
// / n)^4 of the last samples' quadratic fits (1e-10 at a bandwidth of n).
constexpr double widest_trailing_bandwidth = 10000.0;

// Rows past the data with an exact tail: the forward pass's slope and
// curvature at the last data row, which the backward pass starts from.
constexpr int tail_rows = 2;

// Row count of the stable computation's buffer: moment_buffer_rows_wide up to
// widest_trailing_bandwidth, n_points + 3 + tail_rows above it (and for a
// bandwidth that is not a number, -1).
std::int64_t stable_buffer_rows(int n_points, double bandwidth);

// The coefficients of one kernel and the form in which its recursion runs.
// Direct (the table's rows): B, a1, a2, a3 on the three previous outputs, as
// direct_step. Differences (the designed kernels): B, m1, m2 on the
// previous output and its first and second differences, carried as state, as
// difference_step; as the poles approach 1, the direct form loses about
// (1 / B) / sqrt(kernel width) rounding units (2e-5 of the output at a width
// of 10000), while this form stays near the rounding of its state.
// With exact_tail (designed kernels above widest_trailing_bandwidth, in the
// difference form), tail[m][l] maps the forward pass's state at the last
// data row, l = level, slope, curvature, to the backward pass's state there
// for zero inputs on every row after the data: the backward recursion over
// the forward recursion's own continuation, summed to infinity.
struct kernel_filter {
    double coefficients[4];
    bool differences;
    bool exact_tail;
    double tail[3][3];
};

// The kernel of a bandwidth above widest_table_bandwidth, and finite: one
// real pole rho and a conjugate pair of the same modulus at the angle
// 0.8 ln(1/rho), rho such that the forward-backward kernel's standard
// deviation is 1.011 rint(bandwidth) samples: the design of the table's own
// rows (tools/make_filter_table.py), in the difference form and without its
// rounding to 12 decimals. Above widest_trailing_bandwidth, with its exact
// tail.
kernel_filter design_kernel(double bandwidth);

// The stable computation's kernel. Up to widest_table_bandwidth, the table
// row of filter_row: for degree 0 in the direct form, so that the constant
// fits are loexp's bit for bit; for the other degrees in the difference form,
// with m1 = a2 + 2 a3 - 1, m2 = -1 - a3 and B = 1 + a1 + a2 + a3 from the
// stored doubles (the same poles, the gain made 1). Above it, the designed
// kernel.
kernel_filter stable_kernel(double bandwidth, int degree);

// The three previous outputs of the direct form for the eight channels, in
// the direction of the pass. The passes carry them from row to row in this
// local state rather than reading the rows just written back from the
// buffer, so that the chain from one row to the next runs in registers and
// not through a store and a load. Where the compiler has two-lane vectors
// of doubles (g++ and clang), the state is four of them (twelve registers):
// eight scalars each would not fit the sixteen registers and would be
// spilled. Each lane computes what the scalar code computes, operation for
// operation, so the bits are the same either way.
#if defined(__GNUC__)
typedef double double_pair __attribute__((vector_size(16)));
constexpr int chain_lanes = 2;
#else
typedef double double_pair;
constexpr int chain_lanes = 1;
#endif
constexpr int chain_groups = moment_channels / chain_lanes;
static_assert(sizeof(double_pair) * chain_groups == sizeof(double) * moment_channels,
              "a row is chain_groups pairs");

inline double_pair broadcast(double x) {
#if defined(__GNUC__)
    return double_pair{x, x};
#else
    return x;
#endif
}

// The lanes p[0] and p[stride] (p[0] alone where a pair is one double).
inline double_pair gather_pair(const double* p, std::ptrdiff_t stride) {
#if defined(__GNUC__)
    return double_pair{p[0], p[stride]};
#else
    (void)stride;
    return p[0];
#endif
}

inline double lane_of(double_pair v, int lane) {
#if defined(__GNUC__)
    return v[lane];
#else
    (void)lane;
    return v;
#endif
}

inline double_pair load_pair(const double* p) {
    double_pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store_pair(double* p, double_pair v) {
    std::memcpy(p, &v, sizeof v);
}

struct direct_state {
    double_pair p1[chain_groups], p2[chain_groups], p3[chain_groups];
};

// The state from the three previous outputs p1, p2, p3.
inline void load_direct(const double* p1, const double* p2, const double* p3, direct_state* s) {
    for (int g = 0; g < chain_groups; ++g) {
        s->p1[g] = load_pair(p1 + chain_lanes * g);
        s->p2[g] = load_pair(p2 + chain_lanes * g);
        s->p3[g] = load_pair(p3 + chain_lanes * g);
    }
}

// One step of the recursion for the eight channels of a row:
// out = ((B in - a1 p1) - a2 p2) - a3 p3, every product rounded before it is
// subtracted, in this order; then out becomes p1, p1 p2 and p2 p3. `in` may
// be `out`.
inline void direct_step(const double* coefficients, const double* in, direct_state* s,
                        double* out) {
    const double_pair b = broadcast(coefficients[0]), a1 = broadcast(coefficients[1]),
                      a2 = broadcast(coefficients[2]), a3 = broadcast(coefficients[3]);
#if defined(__GNUC__)
#pragma GCC unroll 4
#endif
    for (int g = 0; g < chain_groups; ++g) {
        double_pair v = b * load_pair(in + chain_lanes * g);
        v = v - a1 * s->p1[g];
        v = v - a2 * s->p2[g];
        v = v - a3 * s->p3[g];
        s->p3[g] = s->p2[g];
        s->p2[g] = s->p1[g];
        s->p1[g] = v;
        store_pair(out + chain_lanes * g, v);
    }
}

// The state of the difference form for the eight channels: the previous
// output and its first and second differences in the direction of the pass,
// in pairs of channels as direct_state.
struct difference_state {
    double_pair level[chain_groups], slope[chain_groups], curvature[chain_groups];
};

// The state from the three previous outputs p1, p2, p3.
inline void load_differences(const double* p1, const double* p2, const double* p3,
                             difference_state* s) {
    for (int g = 0; g < chain_groups; ++g) {
        const double_pair q1 = load_pair(p1 + chain_lanes * g),
                          q2 = load_pair(p2 + chain_lanes * g),
                          q3 = load_pair(p3 + chain_lanes * g);
        const double_pair d1 = q1 - q2, d2 = q2 - q3;
        s->level[g] = q1;
        s->slope[g] = d1;
        s->curvature[g] = d1 - d2;
    }
}

// One step of the difference form: the third difference
// t = (m1 slope + m2 curvature) + B (in - level), every product rounded
// before it is added (the state's terms first, which keeps the chain from
// one row to the next short), then curvature += t, slope += curvature,
// level += slope, out = level. It is the recursion of A(z) = 1 + a1 z^-1 + a2 z^-2 +
// a3 z^-3 with B = 1 + a1 + a2 + a3, m1 = a2 + 2 a3 - 1 and m2 = -1 - a3,
// whose small coefficients are formed from the poles without cancellation.
// `in` may be `out`.
inline void difference_step(const double* coefficients, const double* in, difference_state* s,
                            double* out) {
    const double_pair b = broadcast(coefficients[0]), m1 = broadcast(coefficients[1]),
                      m2 = broadcast(coefficients[2]);
#if defined(__GNUC__)
#pragma GCC unroll 4
#endif
    for (int g = 0; g < chain_groups; ++g) {
        double_pair t = m1 * s->slope[g] + m2 * s->curvature[g];
        t = t + b * (load_pair(in + chain_lanes * g) - s->level[g]);
        s->curvature[g] = s->curvature[g] + t;
        s->slope[g] = s->slope[g] + s->curvature[g];
        s->level[g] = s->level[g] + s->slope[g];
        store_pair(out + chain_lanes * g, s->level[g]);
    }
}

// The backward state at the last data row from the forward one there
// (level, slope and curvature of the eight channels) by the tail map t:
// part m = (t[m][0] level + t[m][1] slope) + t[m][2] curvature.
inline void load_tail(const double* level, const double* slope, const double* curvature,
                      const double* t, difference_state* s) {
    for (int g = 0; g < chain_groups; ++g) {
        const double_pair l = load_pair(level + chain_lanes * g),
                          d1 = load_pair(slope + chain_lanes * g),
                          d2 = load_pair(curvature + chain_lanes * g);
        double_pair* parts[3] = {s->level, s->slope, s->curvature};
        for (int m = 0; m < 3; ++m)
            parts[m][g] = (broadcast(t[3 * m]) * l + broadcast(t[3 * m + 1]) * d1) +
                          broadcast(t[3 * m + 2]) * d2;
    }
}

// The channels of a row are the moments S0..S4 of the weights and T0..T2 of
// the weighted observations about an origin. This rewrites them about the
// origin moved by -delta (abscissa x becomes x + delta): S_k' = sum over j of
// C(k, j) delta^(k-j) S_j, and the same for T_k, by Horner's rule in delta.
// S0 and T0 are copied, so they keep their bits. `in` may be `out`. T is
// double, or double_pair for the same channel of two rows, each lane
// computed as the scalar code computes it.
template <typename T>
inline void shift_moments(const T* in, T delta, T* out) {
    const T s0 = in[0], s1 = in[1], s2 = in[2], s3 = in[3], s4 = in[4];
    const T t0 = in[5], t1 = in[6], t2 = in[7];
    out[0] = s0;
    out[1] = s1 + delta * s0;
    out[2] = s2 + delta * (2.0 * s1 + delta * s0);
    out[3] = s3 + delta * (3.0 * s2 + delta * (3.0 * s1 + delta * s0));
    out[4] = s4 + delta * (4.0 * s3 + delta * (6.0 * s2 + delta * (4.0 * s1 + delta * s0)));
    out[5] = t0;
    out[6] = t1 + delta * t0;
    out[7] = t2 + delta * (2.0 * t1 + delta * t0);
}

// The state of the difference form about the origin moved by -delta: the
// differences of moments shift as the moments do.
inline void shift_differences(difference_state* s, double delta) {
#if defined(__GNUC__)
    // Level and slope of one channel in the two lanes of a pair, the
    // curvature in the first lane beside a zero, so that the three parts
    // shift together in registers.
    const double_pair d = broadcast(delta);
    double_pair level_slope[moment_channels], curvature[moment_channels];
    for (int g = 0; g < chain_groups; ++g)
        for (int k = 0; k < chain_lanes; ++k) {
            level_slope[chain_lanes * g + k] = double_pair{s->level[g][k], s->slope[g][k]};
            curvature[chain_lanes * g + k] = double_pair{s->curvature[g][k], 0.0};
        }
    shift_moments(level_slope, d, level_slope);
    shift_moments(curvature, d, curvature);
    for (int g = 0; g < chain_groups; ++g) {
        const double_pair low = level_slope[chain_lanes * g],
                          high = level_slope[chain_lanes * g + 1];
        s->level[g] = double_pair{low[0], high[0]};
        s->slope[g] = double_pair{low[1], high[1]};
        s->curvature[g] =
            double_pair{curvature[chain_lanes * g][0], curvature[chain_lanes * g + 1][0]};
    }
#else
    double_pair* parts[3] = {s->level, s->slope, s->curvature};
    for (double_pair* part : parts) {
        double channels[moment_channels];
        std::memcpy(channels, part, sizeof channels);
        shift_moments(channels, delta, channels);
        std::memcpy(part, channels, sizeof channels);
    }
#endif
}

// The rows of the buffer cut into blocks, each with its own origin. Rows are
// counted by position p = row - 3, which for a data row is its sample. Block
// 0 holds the positions below `first` (the leading rows too), block k >= 1
// the `length` positions from first + (k - 1) length on. The origin of block
// k is first + (k - 1) length + length / 2, so consecutive origins are
// `length` apart. A length of 0 makes the whole buffer one block, whose
// origin plays no part: the classic computation.
struct block_layout {
    std::int64_t first;   // >= 1
    std::int64_t length;  // 0, or >= 3 (a row's three predecessors span at most two blocks)
};

constexpr block_layout single_block = {1, 0};

inline std::int64_t block_of(const block_layout& b, std::int64_t position) {
    if (b.length == 0 || position < b.first) return 0;
    return 1 + (position - b.first) / b.length;
}

inline std::int64_t block_origin(const block_layout& b, std::int64_t block) {
    return b.first + (block - 1) * b.length + b.length / 2;
}

// First row of block k >= 1.
inline std::int64_t block_first_row(const block_layout& b, std::int64_t block) {
    return leading_rows + b.first + (block - 1) * b.length;
}

// The passes ask whether to stop when at least this many rows have gone by
// since they last asked: between blocks in the direct form (whose blocks are
// at most 568 rows), and within the long blocks of the difference form.
constexpr std::int64_t rows_between_polls = 4096;

// Rows whose inputs the difference form's forward pass writes before it runs
// the recursion over them.
constexpr std::int64_t fill_run = 16;

// The forward pass over rows 3 .. G - 1, with the data rows' inputs produced
// on the way: fill(j, origin, channels) writes the eight inputs of sample j
// about the origin of its block, which go straight into the recursion (in
// the difference form through the row itself, a run of rows at a time); the
// trailing rows take zeros. At each block boundary the recursion's state (the
// three rows before the block, or the difference state) is carried to the
// new origin in a local array, so that the buffer keeps every row about its
// own block's origin (the backward pass reads them there). With single_block
// and the direct form this is writing the inputs into the data rows, zeroing
// the trailing rows and running the recursion, without the round trip
// through memory. The leading rows must hold zeros and G must be at least
// n_points + 3. stop() is asked as rows_between_polls says; true ends the
// pass early, and the pass returns false. With a tail map (the difference
// form only, kernel_filter::tail), the pass ends at the last data row and
// writes the state's slope and curvature there to the two rows after it (G
// at least n_points + 3 + tail_rows).
template <bool Differences, typename Fill, typename Stop>
bool forward_pass(double* buffer, std::int64_t rows, std::int64_t n_points,
                  const double* coefficients, const block_layout& blocks, Fill&& fill,
                  Stop&& stop, const double* tail = nullptr) {
    constexpr int w = moment_channels;
    const double zeros[moment_channels] = {};
    const std::int64_t data_end = n_points + leading_rows;
    const std::int64_t pass_end = Differences && tail != nullptr ? data_end : rows;
    difference_state state = {};  // the leading rows' zeros
    std::int64_t since_poll = 0;
    std::int64_t r = leading_rows;
    for (std::int64_t k = 0; r < pass_end; ++k) {
        const std::int64_t end =
            blocks.length == 0 ? pass_end : std::min(pass_end, block_first_row(blocks, k + 1));
        const std::int64_t origin = block_origin(blocks, k);
        const std::int64_t start = r;
        double in[moment_channels];
        if constexpr (Differences) {
            if (k > 0) shift_differences(&state, static_cast<double>(-blocks.length));
            // The blocks of wide kernels are long: polls within them too.
            while (r < end) {
                const std::int64_t chunk_end = std::min(end, r + rows_between_polls - since_poll);
                since_poll += chunk_end - r;
                // The inputs of a run of rows go into the rows first, then
                // the recursion runs over them in place: a loop that does
                // nothing but the recursion keeps its state in registers.
                for (const std::int64_t filled_end = std::min(chunk_end, data_end);
                     r < filled_end;) {
                    const std::int64_t run_end = std::min(filled_end, r + fill_run);
                    for (std::int64_t q = r; q < run_end; ++q)
                        fill(q - leading_rows, origin, buffer + q * w);
                    for (; r < run_end; ++r)
                        difference_step(coefficients, buffer + r * w, &state, buffer + r * w);
                }
                for (; r < chunk_end; ++r)
                    difference_step(coefficients, zeros, &state, buffer + r * w);
                if (since_poll >= rows_between_polls && r < pass_end) {
                    since_poll = 0;
                    if (stop()) return false;
                }
            }
            continue;
        } else {
            // Rows start - 1 .. start - 3 about this block's origin: block 0
            // starts from the leading zeros, a later block from the rows
            // before it carried to its origin.
            double carried[3][moment_channels];
            const double* before[4] = {nullptr, buffer + (start - 1) * w, buffer + (start - 2) * w,
                                       buffer + (start - 3) * w};
            if (k > 0)
                for (int i = 1; i <= 3; ++i) {
                    shift_moments(before[i], static_cast<double>(-blocks.length), carried[i - 1]);
                    before[i] = carried[i - 1];
                }
            direct_state chain;
            load_direct(before[1], before[2], before[3], &chain);
            double* row = buffer + r * w;
            for (const std::int64_t last = std::min(end, data_end); r < last; ++r, row += w) {
                fill(r - leading_rows, origin, in);
                direct_step(coefficients, in, &chain, row);
            }
            for (; r < end; ++r, row += w) direct_step(coefficients, zeros, &chain, row);
        }
        since_poll += end - start;
        if (since_poll >= rows_between_polls && r < rows) {
            since_poll = 0;
            if (stop()) return false;
        }
    }
    if (pass_end < rows)
        for (int g = 0; g < chain_groups; ++g) {
            store_pair(buffer + data_end * w + chain_lanes * g, state.slope[g]);
            store_pair(buffer + (data_end + 1) * w + chain_lanes * g, state.curvature[g]);
        }
    return true;
}

// The backward pass over rows G - 4 .. 3, starting from the forward values of
// the last three rows (nothing when G <= 6), with visit(j, origin, row)
// called for every data row once its values are final, in decreasing order
// of j: first the data rows above G - 4, which keep their forward values,
// then each row as the pass leaves it. The last three rows, and the state at
// each block boundary, are carried to the block's origin in a local array.
// stop() as in forward_pass; when it ends the pass, the rows visited so far
// are those from the last visited one up. With a tail map (as forward_pass
// was given), the pass starts at the last data row from the map's image of
// the forward state that forward_pass left there and in the two rows after.
//
// With RingRows > 0 (a power of two) the pass leaves the buffer as the
// forward pass left it and writes each row's final values (those above
// G - 4 copied) to row r mod RingRows of `ring` instead, which is the row
// that visit gets: a caller that needs every row only until RingRows - 1
// more have been visited saves the writes to the buffer, and the rows it
// reads are still in the nearest cache.
template <bool Differences, int RingRows = 0, typename Visit, typename Stop>
bool backward_pass(double* buffer, std::int64_t rows, std::int64_t n_points,
                   const double* coefficients, const block_layout& blocks, Visit&& visit,
                   Stop&& stop, const double* tail = nullptr, double* ring = nullptr) {
    static_assert(RingRows == 0 || (RingRows >= 4 && (RingRows & (RingRows - 1)) == 0),
                  "none, or a power of two that holds the three rows after a block");
    constexpr int w = moment_channels;
    const auto out_row = [ring, buffer](std::int64_t r) {
        return RingRows > 0 ? ring + (r & (RingRows - 1)) * w : buffer + r * w;
    };
    const std::int64_t last_data_row = n_points + leading_rows - 1;
    const bool exact_tail = Differences && tail != nullptr;
    // Rows above G - 4 keep their forward values (all rows when G <= 6).
    const std::int64_t top = exact_tail                ? last_data_row
                             : rows > 2 * leading_rows ? rows - 4
                                                       : leading_rows - 1;
    for (std::int64_t r = last_data_row; r > top; --r) {
        const double* row = buffer + r * w;
        if (RingRows > 0) {
            double* out = out_row(r);
            std::copy(row, row + w, out);
            row = out;
        }
        visit(r - leading_rows, block_origin(blocks, block_of(blocks, r - leading_rows)), row);
    }
    difference_state state;
    direct_state chain;
    std::int64_t since_poll = 0;
    std::int64_t r = top;
    while (r >= leading_rows) {
        const std::int64_t k = block_of(blocks, r - leading_rows);
        const std::int64_t start = k == 0 ? leading_rows : block_first_row(blocks, k);
        const std::int64_t origin = block_origin(blocks, k);
        const std::int64_t end = r;  // the block's highest row that this pass rewrites
        if (Differences && end < top) {
            shift_differences(&state, static_cast<double>(blocks.length));
        } else if (exact_tail) {
            if constexpr (Differences)
                load_tail(buffer + end * w, buffer + (end + 1) * w, buffer + (end + 2) * w, tail,
                          &state);
        } else {
            // The three rows after the block, about its origin; for the first
            // block these are the last rows, which may lie in the next block.
            double carried[3][moment_channels];
            // (Rows up to top hold this pass's values, which may be in the
            // ring; those above it the forward pass's.)
            const double* after[4] = {nullptr};
            for (int i = 1; i <= 3; ++i)
                after[i] = end + i <= top ? out_row(end + i) : buffer + (end + i) * w;
            for (int i = 1; i <= 3; ++i) {
                const std::int64_t ahead = block_of(blocks, end + i - leading_rows) - k;
                if (ahead == 0) continue;
                shift_moments(after[i], static_cast<double>(ahead * blocks.length), carried[i - 1]);
                after[i] = carried[i - 1];
            }
            if constexpr (Differences)
                load_differences(after[1], after[2], after[3], &state);
            else
                load_direct(after[1], after[2], after[3], &chain);
        }
        double* row = buffer + r * w;
        if constexpr (Differences) {
            while (r >= start) {
                const std::int64_t chunk_low =
                    std::max(start, r - (rows_between_polls - since_poll) + 1);
                since_poll += r - chunk_low + 1;
                for (; r >= chunk_low; --r, row -= w) {
                    double* out = out_row(r);
                    difference_step(coefficients, row, &state, out);
                    if (r <= last_data_row)
                        visit(r - leading_rows, origin, static_cast<const double*>(out));
                }
                if (since_poll >= rows_between_polls && r >= leading_rows) {
                    since_poll = 0;
                    if (stop()) return false;
                }
            }
            continue;
        } else {
            for (const std::int64_t low = std::max(start, last_data_row + 1); r >= low;
                 --r, row -= w)
                direct_step(coefficients, row, &chain, out_row(r));
            for (; r >= start; --r, row -= w) {
                double* out = out_row(r);
                direct_step(coefficients, row, &chain, out);
                visit(r - leading_rows, origin, static_cast<const double*>(out));
            }
        }
        since_poll += end - start + 1;
        if (since_poll >= rows_between_polls && r >= leading_rows) {
            since_poll = 0;
            if (stop()) return false;
        }
    }
    return true;
}

// Never asks to stop: the classic passes' stop().
struct never_stop {
    bool operator()() const { return false; }
};

// Zeroes the trailing rows n_points + 3 .. G - 1, then runs the forward pass
// over rows 3 .. G - 1 and the backward pass over rows G - 4 .. 3, every
// channel alike: the passes above with the data rows as their inputs, in the
// direct form with the four coefficients given. With blocks other than
// single_block, each data row must hold its moments about its block's
// origin and leaves with its smoothed moments about that origin. The leading
// rows must hold zeros.
void smooth_moment_buffer(double* buffer, int rows, int n_points, const double* coefficients,
                          const block_layout& blocks = single_block);

// The same with a kernel in either form; with an exact tail, G must be at
// least n_points + 3 + tail_rows and the rows past those hold nothing of use.
void smooth_moment_buffer(double* buffer, int rows, int n_points, const kernel_filter& kernel,
                          const block_layout& blocks = single_block);

}  // namespace quarnel

#endif
