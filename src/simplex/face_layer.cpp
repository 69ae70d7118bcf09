// The sign of points just outside one face that the fit took in: a sparse
// layer along the face in front of denser points farther in. O(n k) for the
// tallies plus O(k^2) for the tests.
#include <cstddef>
#include <cstdint>

#include "simplex/staged_fit.h"

namespace quarnel {

int sparse_face_layer(int n_points, int n_vertices, const double* point_coords,
                      std::ptrdiff_t stride, const double* weights, const double* face_noise,
                      int* tallies) {
    using constants = staged_constants;
    const int n = n_points, k = n_vertices;
    if (k < 2) return -1;
    double largest_noise = 0.0;
    for (int c = 0; c < k; ++c)
        if (face_noise[c] > largest_noise) largest_noise = face_noise[c];
    // The band's width: past the noise of every face, since the
    // coordinates sum to 1 and one face's noise moves the others'.
    double width = constants::layer_noise_widths * largest_noise;
    if (width < constants::layer_width) width = constants::layer_width;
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
    // layer, not the tail of a cluster inside.
    for (int c = 0; c < k; ++c) {
        bool layer = outer[c] >= constants::layer_level * inner[c];
        for (int t = 0; t < k && layer; ++t) {
            if (t == c) continue;
            const std::ptrdiff_t cell = static_cast<std::ptrdiff_t>(c) * k + t;
            const double a = near[cell], b = deep[cell];
            layer = deep[cell] >= constants::layer_count && a >= constants::layer_floor * b &&
                    a <= constants::layer_ratio * b;
        }
        if (layer) return c;
    }
    return -1;
}

}  // namespace quarnel
