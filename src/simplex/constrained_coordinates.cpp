// Fully constrained coordinates: for every point, the nonnegative
// coordinates that sum to 1 whose combination of the vertices is nearest to
// the point (the nearest point of the simplex).
//
// The affine coordinates come first, by the coordinate step's own QR of the
// edges; a point whose affine coordinates are all >= 0 keeps them, bit for
// bit. For the others the affine hull is the frame: the reflectors map the
// point to y (entries 1..k-1 of Q'(x - V_0)) and vertex c to column c of R
// (vertex 0 to the origin), and the distance in the data space is the
// distance in this frame plus the fixed part off the hull. There an active
// set over the k vertices, Wolfe's nearest-point method, finds the nearest
// point of the simplex: the active set (corral) holds the vertices with a
// positive coordinate; the vertex that most decreases the distance joins it;
// the affine coordinates on the corral's face are stepped to as far as they
// stay nonnegative, and a vertex whose coordinate reaches 0 leaves. Each
// step solves a face by the same QR in k - 1 dimensions: O(k^3) per step,
// a few steps per outside point, after the O(k d) of the affine coordinates.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "kernels/storage.h"
#include "quarnel.h"
#include "simplex/simplex.h"

namespace quarnel {

namespace {

// Views into the one block: the fit's edge factors for the data space, and
// the frame and face storage of the active set (m = k - 1).
struct constrained_storage {
    double* factors;        // k rows of d + 1
    double* row;            // d + 1: one reflected point
    double* frame;          // k x m: vertex c in the frame of the hull
    double* target;         // m: the point in that frame
    double* weights;        // k: the current coordinates, 0 outside the corral
    double* face_vertices;  // k x m: the corral's vertices, in corral order
    double* face_factors;   // k rows of m + 1
    double* face_coords;    // m + 1 (at least 1)
    double* offsets;        // m: the current point minus the target
    int* corral;            // k vertex indices
};

// Squared length of the frame point sum_c weights_c frame_c - target,
// written to offsets.
double frame_offset(int k, int m, const constrained_storage& s) {
    for (int j = 0; j < m; ++j) s.offsets[j] = -s.target[j];
    for (int c = 0; c < k; ++c) {
        const double w = s.weights[c];
        if (w == 0.0) continue;
        const double* v = s.frame + static_cast<std::ptrdiff_t>(c) * m;
        for (int j = 0; j < m; ++j) s.offsets[j] += w * v[j];
    }
    double squared = 0.0;
    for (int j = 0; j < m; ++j) squared += s.offsets[j] * s.offsets[j];
    return squared;
}

// Affine coordinates of the target on the face of the corral's `size`
// vertices, into face_coords[0 .. size-1], by the coordinate step's QR.
void face_coordinates(int size, int m, double singular_tolerance, const constrained_storage& s) {
    for (int a = 0; a < size; ++a) {
        const double* v = s.frame + static_cast<std::ptrdiff_t>(s.corral[a]) * m;
        double* out = s.face_vertices + static_cast<std::ptrdiff_t>(a) * m;
        for (int j = 0; j < m; ++j) out[j] = v[j];
    }
    factor_edges(m, size, s.face_vertices, s.face_factors);
    reflect_point(m, size, s.face_factors, s.target, s.face_vertices, s.face_coords);
    solve_coordinates(m, size, s.face_factors, singular_tolerance, s.face_coords);
}

// The nearest point of the simplex to the target, as coordinates in
// s.weights. Wolfe's method; it stops when no vertex outside the corral
// would bring the point nearer by more than rounding, when a step brings it
// no nearer, or after a number of steps far beyond what it needs.
void nearest_in_frame(int k, int m, double singular_tolerance, const constrained_storage& s) {
    // Start at the nearest vertex (the earliest of equals).
    int start = 0;
    double nearest = std::numeric_limits<double>::infinity();
    double largest = 0.0;  // the largest squared vertex offset, for the tolerance
    for (int c = 0; c < k; ++c) {
        const double* v = s.frame + static_cast<std::ptrdiff_t>(c) * m;
        double squared = 0.0;
        for (int j = 0; j < m; ++j) {
            const double offset = v[j] - s.target[j];
            squared += offset * offset;
        }
        if (squared < nearest) {
            nearest = squared;
            start = c;
        }
        if (squared > largest) largest = squared;
    }
    for (int c = 0; c < k; ++c) s.weights[c] = 0.0;
    s.weights[start] = 1.0;
    s.corral[0] = start;
    int size = 1;
    // Rounding in <p, q_c> is about 2^-52 |p| |q_c|: far below this margin.
    const double margin = 0x1p-40 * largest;
    double distance = frame_offset(k, m, s);

    const int step_limit = 8 * k + 32;
    for (int steps = 0; steps < step_limit;) {
        // The vertex that most decreases the distance: the smallest
        // <p, q_c> = <p, w_c - y>, with p = offsets.
        int entering = -1;
        double lowest = distance - margin;
        for (int c = 0; c < k; ++c) {
            const double* v = s.frame + static_cast<std::ptrdiff_t>(c) * m;
            double dot = 0.0;
            for (int j = 0; j < m; ++j) dot += s.offsets[j] * (v[j] - s.target[j]);
            if (dot < lowest) {
                lowest = dot;
                entering = c;
            }
        }
        if (entering < 0) return;
        for (int a = 0; a < size; ++a)
            if (s.corral[a] == entering) return;  // rounding: no progress to make
        s.corral[size++] = entering;

        // Minor steps: the affine coordinates on the corral's face, stepped
        // to as far as the coordinates stay nonnegative.
        for (; steps < step_limit; ++steps) {
            face_coordinates(size, m, singular_tolerance, s);
            const double* z = s.face_coords;
            // Overflow in a face of huge extent: keep the coordinates so far.
            for (int a = 0; a < size; ++a)
                if (!std::isfinite(z[a])) return;
            double theta = 1.0;
            int leaving = -1;
            for (int a = 0; a < size; ++a) {
                if (z[a] > 0.0) continue;
                const double w = s.weights[s.corral[a]];
                const double ratio = w - z[a] > 0.0 ? w / (w - z[a]) : 0.0;
                if (leaving < 0 || ratio < theta) {
                    theta = ratio;
                    leaving = a;
                }
            }
            for (int a = 0; a < size; ++a) {
                double& w = s.weights[s.corral[a]];
                w = leaving < 0 ? z[a] : w + theta * (z[a] - w);
            }
            if (leaving < 0) break;
            // The blocking vertex leaves, and any other that reached 0.
            s.weights[s.corral[leaving]] = 0.0;
            int kept = 0;
            for (int a = 0; a < size; ++a) {
                const int c = s.corral[a];
                if (s.weights[c] > 0.0)
                    s.corral[kept++] = c;
                else
                    s.weights[c] = 0.0;
            }
            size = kept;
            if (size == 0) {  // cannot happen in exact arithmetic
                s.weights[start] = 1.0;
                s.corral[0] = start;
                size = 1;
            }
        }
        ++steps;
        const double next = frame_offset(k, m, s);
        if (!(next < distance)) return;
        distance = next;
    }
}

}  // namespace

int constrained_coordinates_on(int n_points, int n_dims, const double* points, int n_vertices,
                               const double* vertices, double singular_tolerance,
                               double* coordinates, quarnel_poll poll, void* poll_context,
                               quarnel_coordinates_report* counts) {
    if (counts) counts->points_done = counts->outside = 0;
    const int n = n_points, d = n_dims, k = n_vertices;
    if (n < 0 || d < 1 || k < 1 || k - 1 > d) return simplex_bad_argument;
    // NaN would treat every diagonal as singular in one test and as regular
    // in none: no tolerance at all.
    if (std::isnan(singular_tolerance)) return simplex_bad_argument;
    if (n == 0) return simplex_ok;
    const int m = k - 1;
    const std::int64_t stride = static_cast<std::int64_t>(d) + 1;
    // Below 2^62; once it is within INT_MAX no term below can overflow the
    // sum, since k <= d + 1 makes every term at most k (d + 1).
    if (k * stride > INT_MAX) return simplex_no_memory;
    const std::int64_t doubles = k * stride + stride + 2 * static_cast<std::int64_t>(k) * m + m +
                                 k + static_cast<std::int64_t>(k) * (m + 1) + (m + 1) + m;
    auto block = allocate_array<double>(doubles);
    auto corral = allocate_array<int>(k);
    if (!block || !corral) return simplex_no_memory;

    constrained_storage s;
    s.factors = block.get();
    s.row = s.factors + k * stride;
    s.frame = s.row + stride;
    s.target = s.frame + static_cast<std::ptrdiff_t>(k) * m;
    s.weights = s.target + m;
    s.face_vertices = s.weights + k;
    s.face_factors = s.face_vertices + static_cast<std::ptrdiff_t>(k) * m;
    s.face_coords = s.face_factors + static_cast<std::ptrdiff_t>(k) * (m + 1);
    s.offsets = s.face_coords + (m + 1);
    s.corral = corral.get();

    factor_edges(d, k, vertices, s.factors);
    // Vertex c in the frame: column c of R, entries 1..c of factor row c.
    for (int c = 0; c < k; ++c)
        for (int j = 0; j < m; ++j)
            s.frame[static_cast<std::ptrdiff_t>(c) * m + j] =
                c >= 1 && j + 1 <= c ? s.factors[c * stride + j + 1] : 0.0;

    for (int i = 0; i < n; ++i) {
        // Before the first point and every poll_rows points after it.
        if (poll && i % poll_rows == 0 && poll(poll_context, i, n) != 0) {
            if (counts) counts->points_done = i;
            return simplex_interrupted;
        }
        const double* x = points + static_cast<std::ptrdiff_t>(i) * d;
        double* out = coordinates + static_cast<std::ptrdiff_t>(i) * k;
        reflect_point(d, k, s.factors, x, vertices, s.row);
        for (int j = 0; j < m; ++j) s.target[j] = s.row[j + 1];
        solve_coordinates(d, k, s.factors, singular_tolerance, s.row);
        // Coordinates that are all >= 0 are finite, since they sum to 1.
        bool inside = true, finite = true;
        for (int c = 0; c < k; ++c) {
            inside = inside && s.row[c] >= 0.0;
            finite = finite && std::isfinite(s.row[c]);
        }
        if (inside) {
            for (int c = 0; c < k; ++c) out[c] = s.row[c];
            continue;
        }
        if (counts) ++counts->outside;
        for (int j = 0; j < m; ++j) finite = finite && std::isfinite(s.target[j]);
        if (!finite) {  // no nearest point to speak of
            for (int c = 0; c < k; ++c) out[c] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        nearest_in_frame(k, m, singular_tolerance, s);
        // The steps keep the sum at 1 up to rounding; the division brings
        // it back to within an ulp or two.
        double total = 0.0;
        for (int c = 0; c < k; ++c) total += s.weights[c];
        for (int c = 0; c < k; ++c) out[c] = s.weights[c] / total;
    }
    if (counts) counts->points_done = n;
    return simplex_ok;
}

}  // namespace quarnel

extern "C" {

int simplex_coordinates(const quarnel_coordinates_settings* settings, int n_points, int n_dims,
                        const double* points, int n_vertices, const double* vertices,
                        double* coordinates, quarnel_coordinates_report* report) {
    quarnel_coordinates_report counts;
    // The threads setting is reserved: the points are taken on one thread.
    const int code =
        settings ? quarnel::constrained_coordinates_on(
                       n_points, n_dims, points, n_vertices, vertices, settings->singular_tolerance,
                       coordinates, settings->poll, settings->poll_context, &counts)
                 : quarnel::simplex_bad_argument;
    if (report) {
        const bool written = code == quarnel::simplex_ok || code == quarnel::simplex_interrupted;
        report->status = code;
        report->points_done = settings && written ? counts.points_done : 0;
        report->outside = settings && written ? counts.outside : 0;
    }
    return code;
}

}  // extern "C"
