// The sign of points just outside one face that the fit took in: a sparse
// layer along the face in front of denser points farther in; where such a
// layer ends inside, and the points of it that a refit leaves out. O(n k)
// for the tallies plus O(k^3) for the tests.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "quarnel.h"
#include "simplex/staged_fit.h"

namespace quarnel {

int sparse_face_layer(int n_points, int n_vertices, const double* point_coords,
                      std::ptrdiff_t stride, const double* weights, const double* face_noise,
                      int* tallies) {
    using constants = staged_constants;
    const int n = n_points, k = n_vertices;
    if (k < 2) return -1;
    const double width = layer_band_width(k, face_noise);
    // The three bands must lie well inside the simplex.
    if (!(3.0 * width <= constants::layer_reach)) return -1;
    // Per face c and region t (the largest other coordinate's vertex):
    // near[c k + t] the points in [0, width) of coordinate c, deep[c k + t]
    // those in [2 width, 3 width); outer[c] and inner[c] the points of
    // [0, width / 2) and [width / 2, width), all regions together.
    const std::ptrdiff_t table = static_cast<std::ptrdiff_t>(k) * k;
    int* near = tallies;
    int* deep = near + table;
    int* outer = deep + table;
    int* inner = outer + k;
    for (std::ptrdiff_t e = 0; e < 2 * table + 2 * static_cast<std::ptrdiff_t>(k); ++e)
        tallies[e] = 0;
    for (int i = 0; i < n; ++i) {
        if (!(point_weight(weights, i) > 0.0)) continue;
        const double* row = point_coords + i * stride;
        // The largest and the second largest coordinate, the first of
        // equals: the largest other than c is one of them.
        int first = 0, second = -1;
        for (int c = 1; c < k; ++c) {
            if (row[c] > row[first]) {
                second = first;
                first = c;
            } else if (second < 0 || row[c] > row[second]) {
                second = c;
            }
        }
        for (int c = 0; c < k; ++c) {
            const int top = c == first ? second : first;
            // Points near a vertex of the face (its pure points) say
            // nothing of the face between them.
            if (!(row[top] < constants::layer_interior)) continue;
            const double x = row[c];
            const std::ptrdiff_t cell = static_cast<std::ptrdiff_t>(c) * k + top;
            if (x >= 0.0 && x < width) {
                ++near[cell];
                if (x < width / 2.0)
                    ++outer[c];
                else
                    ++inner[c];
            } else if (x >= 2.0 * width && x < 3.0 * width) {
                ++deep[cell];
            }
        }
    }
    // A face whose near band holds, in every region, a share of what its
    // deep band holds that lies between layer_floor and layer_ratio, and
    // whose near band is about as full at the face as behind it: a level
    // layer, not the tail of a cluster inside. A denser layer (up to
    // dense_layer_ratio of the deep band) must be as dense in every region
    // (dense_layer_floor), nearly level (dense_layer_level), and sparser
    // than the other faces' near bands by dense_layer_relative: the edge of
    // a cluster can hold that share of what lies behind it, but thins out
    // towards the face, and a fit whose faces all lie a little outside the
    // points sees that share at every face.
    auto totals = [&](int c, double* near_total, double* deep_total) {
        double a = 0.0, b = 0.0;
        for (int t = 0; t < k; ++t) {
            const std::ptrdiff_t cell = static_cast<std::ptrdiff_t>(c) * k + t;
            a += near[cell];
            b += deep[cell];
        }
        *near_total = a;
        *deep_total = b;
    };
    for (int c = 0; c < k; ++c) {
        bool sparse = outer[c] >= constants::layer_level * inner[c];
        bool dense = outer[c] >= constants::dense_layer_level * inner[c];
        for (int t = 0; t < k && (sparse || dense); ++t) {
            if (t == c) continue;
            const std::ptrdiff_t cell = static_cast<std::ptrdiff_t>(c) * k + t;
            const double a = near[cell], b = deep[cell];
            const bool counted = deep[cell] >= constants::layer_count;
            sparse = sparse && counted && a >= constants::layer_floor * b &&
                     a <= constants::layer_ratio * b;
            dense = dense && counted && a >= constants::dense_layer_floor * b &&
                    a <= constants::dense_layer_ratio * b;
        }
        if (dense && !sparse) {
            // near_c / deep_c <= dense_layer_relative near_o / deep_o for
            // every other face o with a deep band of layer_count points,
            // in products of counts.
            double near_c, deep_c;
            totals(c, &near_c, &deep_c);
            for (int o = 0; o < k && dense; ++o) {
                if (o == c) continue;
                double near_o, deep_o;
                totals(o, &near_o, &deep_o);
                if (deep_o < constants::layer_count) continue;
                dense = near_c * deep_o <= constants::dense_layer_relative * (near_o * deep_c);
            }
        }
        if (sparse || dense) return c;
    }
    return -1;
}

double layer_band_width(int n_vertices, const double* face_noise) {
    using constants = staged_constants;
    double largest_noise = 0.0;
    for (int c = 0; c < n_vertices; ++c)
        if (face_noise[c] > largest_noise) largest_noise = face_noise[c];
    // Past the noise of every face, since the coordinates sum to 1 and one
    // face's noise moves the others'.
    const double width = constants::layer_noise_widths * largest_noise;
    return width < constants::layer_width ? constants::layer_width : width;
}

double face_layer_edge(int n_points, int n_vertices, const double* point_coords,
                       std::ptrdiff_t stride, const double* weights, int face, double width,
                       int* bins) {
    using constants = staged_constants;
    constexpr int count = layer_edge_bins;
    const int n = n_points, k = n_vertices;
    // Bins of width w / 16 (exact: a power of 2) over [0, 3 w), the
    // points tallied as sparse_face_layer tallies them.
    const double bin_width = width / 16.0;
    for (int b = 0; b < count; ++b) bins[b] = 0;
    for (int i = 0; i < n; ++i) {
        if (!(point_weight(weights, i) > 0.0)) continue;
        const double* row = point_coords + i * stride;
        double top = -std::numeric_limits<double>::infinity();
        for (int c = 0; c < k; ++c)
            if (c != face && row[c] > top) top = row[c];
        if (!(top < constants::layer_interior)) continue;
        const double x = row[face];
        if (!(x >= 0.0 && x < 3.0 * width)) continue;
        int b = static_cast<int>(x / bin_width);
        if (b >= count) b = count - 1;
        ++bins[b];
    }
    // The step b that best splits the bins into two levels, the lower
    // first: the largest S_left^2 / b + S_right^2 / (count - b), the least
    // squares of two constant levels. Counts are exact in doubles; the
    // first of equal splits is kept.
    double total = 0.0;
    for (int b = 0; b < count; ++b) total += bins[b];
    double left = 0.0, best = -1.0;
    int step = 0;
    for (int b = 1; b < count; ++b) {
        left += bins[b - 1];
        const double right = total - left;
        const double nl = b, nr = count - b;
        if (!(left / nl < right / nr)) continue;
        const double fit = left * left / nl + right * right / nr;
        if (fit > best) {
            best = fit;
            step = b;
        }
    }
    return step > 0 ? step * bin_width : 0.0;
}

int leave_out_face_layer(int n_points, const double* point_coords, std::ptrdiff_t stride, int face,
                         double edge, unsigned char* keep) {
    int left_out = 0, excluded = 0;
    for (int i = 0; i < n_points; ++i) {
        if (keep[i] != QUARNEL_SFIT_KEPT)
            ++excluded;
        else if (point_coords[i * stride + face] < edge)
            ++left_out;
    }
    // As every choice of points: none that would keep fewer than half of
    // them (2 kept >= n).
    const std::int64_t kept = static_cast<std::int64_t>(n_points) - excluded - left_out;
    if (left_out == 0 || 2 * kept < n_points) return 0;
    for (int i = 0; i < n_points; ++i)
        if (keep[i] == QUARNEL_SFIT_KEPT && point_coords[i * stride + face] < edge)
            keep[i] = QUARNEL_SFIT_EXCLUDED_LAYER;
    return left_out;
}

}  // namespace quarnel
