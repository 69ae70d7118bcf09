// The measurements of the default fit between its stages: which points to
// leave out, the noise per face and the heights of a simplex, all in the
// fit's frame. Each costs one coordinate step, O(n k (k + d)), plus a
// selection of n values.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kernels/kernels.h"
#include "simplex/point_tasks.h"
#include "simplex/staged_fit.h"
#include "simplex/threaded_select.h"

namespace quarnel {

namespace {

// The outside amount of a point (minus its most negative coordinate, 0
// inside) and the face it is outside of (that coordinate's vertex, the
// first of equals; 0 inside).
struct outside_of {
    double amount;
    int face;
};

outside_of point_outside(const double* coords, int k) {
    int face = 0;
    for (int c = 1; c < k; ++c)
        if (coords[c] < coords[face]) face = c;
    const double amount = coords[face] < 0.0 ? -coords[face] : 0.0;
    return {amount, face};
}

// The regularized lower incomplete gamma function P(a, x) for a > 0,
// x >= 0: its series below a + 1, its continued fraction (modified Lentz)
// above, each to the rounding of a double.
double gamma_lower_regularized(double a, double x) {
    if (!(x > 0.0)) return 0.0;
    const double log_front = a * std::log(x) - x - std::lgamma(a);
    if (x < a + 1.0) {
        double term = 1.0 / a, sum = term;
        for (int n = 1; n < 1000; ++n) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 0x1p-54) break;
        }
        return sum * std::exp(log_front);
    }
    const double tiny = 1e-300;
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int n = 1; n < 1000; ++n) {
        const double an = -n * (n - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < 0x1p-54) break;
    }
    return 1.0 - std::exp(log_front) * h;
}

// Marks of the rule's own, never left in keep: a point beyond a vertex
// whose fate is not yet known, and one kept as a vertex's support.
constexpr unsigned char beyond_vertex = 0xfe;
constexpr unsigned char supporter = 0xfd;

}  // namespace

double chi_square_median(int degrees) {
    // P(df / 2, m / 2) = 1/2, by bisection on a bracket about the
    // Wilson-Hilferty value; P rises with m.
    const double a = degrees / 2.0;
    double low = 0.0, high = 2.0 * degrees + 10.0;
    for (int step = 0; step < 200 && high - low > 0.0; ++step) {
        const double middle = low + (high - low) / 2.0;
        if (middle == low || middle == high) break;
        if (gamma_lower_regularized(a, middle / 2.0) < 0.5)
            low = middle;
        else
            high = middle;
    }
    return low + (high - low) / 2.0;
}

double chi_square_quantile(int degrees, double p) {
    // P(df / 2, q / 2) = p by bisection; the bracket doubles until it holds
    // the quantile.
    const double a = degrees / 2.0;
    double low = 0.0, high = 2.0 * degrees + 10.0;
    for (int grow = 0; grow < 64 && gamma_lower_regularized(a, high / 2.0) < p; ++grow) {
        low = high;
        high *= 2.0;
    }
    for (int step = 0; step < 200 && high - low > 0.0; ++step) {
        const double middle = low + (high - low) / 2.0;
        if (middle == low || middle == high) break;
        if (gamma_lower_regularized(a, middle / 2.0) < p)
            low = middle;
        else
            high = middle;
    }
    return low + (high - low) / 2.0;
}

double face_offset(double asymmetry, int n_vertices, double s) {
    const double k = n_vertices;
    const double inner = 2.0 * asymmetry / (k * (k - 1.0)) - s * s;
    return std::sqrt(inner > 0.0 ? inner : 0.0);
}

bool choose_excluded(const fit_problem& problem, const fit_workspace& work, double* vertices,
                     const double* face_noise, double asymmetry, const unsigned char* previous,
                     unsigned char* keep, double* scratch, int* members, exclusion_counts* counts) {
    const int n = problem.n_points, d = problem.n_dims, k = problem.n_vertices;
    const std::ptrdiff_t stride = d + 1;
    // The loops over the points are tasks of rows on the pass's workers:
    // each point's mark is its own, and the counts add up exactly.
    const int threads = work.threads;
    if (counts) *counts = exclusion_counts{};
    if (compute_coordinates(problem, vertices, work).stopped) return false;
    auto coords = [&](int i) { return work.point_coords + i * stride; };
    // The hull distances' median, from a copy: the fit's lists are free
    // between passes.
    const bool off_hull = d >= k;
    double cutoff = std::numeric_limits<double>::infinity();
    if (off_hull) {
        const std::int64_t positive_tasks = count_row_tasks(threads, n, [&](row_range rows) {
            int positive = 0;
            for (int i = rows.first; i < rows.last; ++i) {
                const double distance = coords(i)[k];
                work.outside_amounts[i] = distance;
                if (distance > 0.0) positive = 1;
            }
            return positive;
        });
        if (positive_tasks > 0)
            cutoff = staged_constants::off_hull_cut *
                     threaded_median(n, work.outside_amounts, threads) / 0.6745;
    }
    std::int64_t kept = count_row_tasks(threads, n, [&](row_range rows) {
        int kept_rows = 0;
        for (int i = rows.first; i < rows.last; ++i) {
            const double* row = coords(i);
            unsigned char reason = QUARNEL_SFIT_KEPT;
            if (point_outside(row, k).amount > staged_constants::far)
                reason = QUARNEL_SFIT_EXCLUDED_OUTSIDE;
            else if (off_hull && row[k] > cutoff)
                reason = QUARNEL_SFIT_EXCLUDED_OFF_HULL;
            keep[i] = reason;
            if (reason == QUARNEL_SFIT_KEPT) ++kept_rows;
        }
        return kept_rows;
    });
    int moved = 0, support = 0;
    double* next = scratch;  // k x d: the vertices to go on from
    // Half the points, in the units of a count: 2 kept >= n.
    if (face_noise) {
        if (2 * kept < n)
            run_row_tasks(threads, n, [&](row_range rows) {
                for (int i = rows.first; i < rows.last; ++i) keep[i] = QUARNEL_SFIT_KEPT;
            });
        double* limit = next + static_cast<std::ptrdiff_t>(k) * d;  // k
        double* centre = limit + k;                                 // k
        double* reflected = centre + k;                             // d + 1
        for (int c = 0; c < k; ++c)
            limit[c] = face_offset(asymmetry, k, face_noise[c]) +
                       staged_constants::noise_cut * face_noise[c];
        std::memcpy(next, vertices, sizeof(double) * static_cast<std::size_t>(k) * d);
        // A point's largest coordinate's vertex, the first of equals.
        auto top_of = [&](const double* row) {
            int top = 0;
            for (int c = 1; c < k; ++c)
                if (row[c] > row[top]) top = c;
            return top;
        };
        // With priors the vertices are the caller's: no point lies beyond
        // a vertex for this rule and no vertex moves.
        const bool held = problem.prior_weights != nullptr;
        const std::int64_t beyond_tasks = count_row_tasks(threads, n, [&](row_range rows) {
            int beyond = 0;
            for (int i = rows.first; i < rows.last; ++i) {
                if (keep[i] != QUARNEL_SFIT_KEPT) continue;
                const double* row = coords(i);
                int faces = 0;
                for (int c = 0; c < k; ++c)
                    if (-row[c] > limit[c]) ++faces;
                const int top = top_of(row);
                const bool past = row[top] - 1.0 > limit[top];
                if ((faces >= 2 || past) && !held) {
                    keep[i] = beyond_vertex;
                    beyond = 1;
                } else if (faces > 0) {
                    keep[i] = QUARNEL_SFIT_EXCLUDED_NOISE;
                }
            }
            return beyond;
        });
        const bool any_beyond = beyond_tasks > 0;
        // The points beyond each vertex c, in point order. They stay as
        // its support when most of them lie within `support` noises of
        // their median in every coordinate; the others beyond c go, and c
        // moves to the supporters' coordinate-wise median when that lies
        // beyond it by more than the limit of face c. Points scattered
        // beyond a vertex all go.
        double* values = work.outside_amounts;  // n, free between passes
        for (int c = 0; c < k && any_beyond; ++c) {
            int count = 0;
            for (int i = 0; i < n; ++i)
                if (keep[i] == beyond_vertex && top_of(coords(i)) == c) members[count++] = i;
            if (count == 0) continue;
            for (int l = 0; l < k; ++l) {
                for (int e = 0; e < count; ++e) values[e] = coords(members[e])[l];
                centre[l] = threaded_median(count, values, threads);
            }
            // Each member's mark: a supporter or left out.
            int close = 0;
            for (int e = 0; e < count; ++e) {
                const double* row = coords(members[e]);
                bool together = true;
                for (int l = 0; l < k && together; ++l)
                    together =
                        std::fabs(row[l] - centre[l]) / face_noise[l] <= staged_constants::support;
                keep[members[e]] = together ? supporter : QUARNEL_SFIT_EXCLUDED_NOISE;
                if (together) ++close;
            }
            if (2 * static_cast<std::int64_t>(close) <= count) {
                for (int e = 0; e < count; ++e) keep[members[e]] = QUARNEL_SFIT_EXCLUDED_NOISE;
                continue;
            }
            support += close;
            // The supporters' median position, in row c of `next`.
            double* candidate = next + static_cast<std::ptrdiff_t>(c) * d;
            for (int j = 0; j < d; ++j) {
                int m = 0;
                for (int e = 0; e < count; ++e)
                    if (keep[members[e]] == supporter)
                        values[m++] = problem.points[static_cast<std::ptrdiff_t>(members[e]) * d + j];
                candidate[j] = threaded_median(m, values, threads);
            }
            // Its coordinates for the fit's vertices (whose factors the
            // coordinate step left): only a candidate beyond the vertex by
            // more than the noise moves it; one within is the vertex already.
            reflect_point(d, k, work.edge_factors, candidate, vertices, reflected);
            solve_coordinates(d, k, work.edge_factors, problem.singular_tolerance, reflected);
            if (reflected[c] - 1.0 > limit[c])
                ++moved;
            else
                std::memcpy(candidate, vertices + static_cast<std::ptrdiff_t>(c) * d,
                            sizeof(double) * d);
        }
        kept = count_row_tasks(threads, n, [&](row_range rows) {
            int kept_rows = 0;
            for (int i = rows.first; i < rows.last; ++i) {
                if (keep[i] == supporter) keep[i] = QUARNEL_SFIT_KEPT;
                if (keep[i] == QUARNEL_SFIT_KEPT) ++kept_rows;
            }
            return kept_rows;
        });
    }
    if (2 * kept < n) {
        run_row_tasks(threads, n, [&](row_range rows) {
            for (int i = rows.first; i < rows.last; ++i)
                keep[i] = previous ? previous[i] : QUARNEL_SFIT_KEPT;
        });
        if (counts) counts->kept_previous = 1;
        return true;
    }
    if (moved > 0) std::memcpy(vertices, next, sizeof(double) * static_cast<std::size_t>(k) * d);
    if (counts) {
        counts->vertices_moved = moved;
        counts->kept_support = support;
    }
    return true;
}

void simplex_heights(int n_dims, int n_vertices, const double* vertices, double* scratch,
                     double* heights) {
    const int d = n_dims, k = n_vertices;
    double* gap = scratch;
    double* basis = scratch + d;  // up to k - 2 orthonormal rows of d
    auto vertex = [&](int c) { return vertices + static_cast<std::ptrdiff_t>(c) * d; };
    for (int c = 0; c < k; ++c) {
        // The others, in order; the first is the origin of their hull.
        const int origin = c == 0 ? 1 : 0;
        int rank = 0;
        for (int o = 0; o < k; ++o) {
            if (o == c || o == origin) continue;
            double* row = basis + static_cast<std::ptrdiff_t>(rank) * d;
            for (int j = 0; j < d; ++j) row[j] = vertex(o)[j] - vertex(origin)[j];
            // Gram-Schmidt twice against the rows before: orthogonal to
            // rounding even for nearly dependent edges.
            for (int sweep = 0; sweep < 2; ++sweep)
                for (int r = 0; r < rank; ++r) {
                    const double* q = basis + static_cast<std::ptrdiff_t>(r) * d;
                    double dot = 0.0;
                    for (int j = 0; j < d; ++j) dot += q[j] * row[j];
                    for (int j = 0; j < d; ++j) row[j] -= dot * q[j];
                }
            double squared = 0.0;
            for (int j = 0; j < d; ++j) squared += row[j] * row[j];
            const double length = std::sqrt(squared);
            // A dependent edge adds no direction.
            if (!(length > 0.0)) continue;
            for (int j = 0; j < d; ++j) row[j] /= length;
            ++rank;
        }
        for (int j = 0; j < d; ++j) gap[j] = vertex(c)[j] - vertex(origin)[j];
        for (int sweep = 0; sweep < 2; ++sweep)
            for (int r = 0; r < rank; ++r) {
                const double* q = basis + static_cast<std::ptrdiff_t>(r) * d;
                double dot = 0.0;
                for (int j = 0; j < d; ++j) dot += q[j] * gap[j];
                for (int j = 0; j < d; ++j) gap[j] -= dot * q[j];
            }
        double squared = 0.0;
        for (int j = 0; j < d; ++j) squared += gap[j] * gap[j];
        heights[c] = k == 1 ? 0.0 : std::sqrt(squared);
    }
}

double hull_noise_variance(const fit_problem& problem, const fit_workspace& work,
                           const double* weights, double extent, double* scratch) {
    const int n = problem.n_points, d = problem.n_dims, k = problem.n_vertices;
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (d < k) return none;
    const std::ptrdiff_t stride = d + 1;
    double* values = scratch;
    double* value_weights = scratch + n;
    int count = 0;
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = point_weight(weights, i);
        if (!(w > 0.0)) continue;
        const double distance = work.point_coords[i * stride + k];
        values[count] = distance * distance;
        value_weights[count] = w;
        total += w;
        ++count;
    }
    if (count == 0) return none;
    // The first value whose running weight reaches half the total: the
    // kernel's test is "exceeds", so the target is the double just below.
    const double half = std::nextafter(total / 2.0, -std::numeric_limits<double>::infinity());
    const double sigma2 =
        threaded_weighted_median(count, values, value_weights, total, half, work.threads) /
        chi_square_median(d - k + 1);
    const double floor = (1e-6 * extent) * (1e-6 * extent);
    return sigma2 > floor ? sigma2 : none;
}

bool measure_face_noise(const fit_problem& problem, const fit_workspace& work,
                        const double* vertices, const double* weights, double extent,
                        double* scratch, double* heights_scratch, double* face_noise) {
    const int d = problem.n_dims, k = problem.n_vertices;
    const double sigma2 = hull_noise_variance(problem, work, weights, extent, scratch);
    if (!(sigma2 > 0.0)) return false;
    double* heights = face_noise;
    simplex_heights(d, k, vertices, heights_scratch, heights);
    for (int c = 0; c < k; ++c)
        if (!(heights[c] > 0.0)) return false;
    const double sigma = std::sqrt(sigma2);
    for (int c = 0; c < k; ++c) face_noise[c] = sigma / heights[c];
    return true;
}

}  // namespace quarnel
