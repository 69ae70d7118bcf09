// The fixed sample of the points on which the default fit's early stages
// run when the points are many (point_sample_stride, take_point_sample).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simplex/staged_fit.h"

namespace quarnel {

namespace {

// splitmix64's finaliser: a fixed, well-mixed function of the block index,
// so that the offsets follow no period that the order of the rows may have.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

int point_sample_stride(int n_points) {
    constexpr int least_stride = staged_constants::sample_least_stride;
    constexpr int sample_points = staged_constants::sample_points;
    if (n_points / sample_points < least_stride) return 0;
    return n_points / sample_points;
}

int point_sample_size(int n_points) {
    const int stride = point_sample_stride(n_points);
    return stride > 0 ? n_points / stride : 0;
}

int point_sample_row(int stride, int b) {
    const std::uint64_t offset = mix(static_cast<std::uint64_t>(b)) % static_cast<unsigned>(stride);
    return b * stride + static_cast<int>(offset);
}

void take_point_sample(int n_points, int n_dims, const double* points, const double* point_weights,
                       double* sample_points, double* sample_weights) {
    const int stride = point_sample_stride(n_points);
    const int m = point_sample_size(n_points);
    const std::size_t row_bytes = sizeof(double) * static_cast<std::size_t>(n_dims);
    for (int b = 0; b < m; ++b) {
        const int i = point_sample_row(stride, b);
        std::memcpy(sample_points + static_cast<std::ptrdiff_t>(b) * n_dims,
                    points + static_cast<std::ptrdiff_t>(i) * n_dims, row_bytes);
        if (point_weights) sample_weights[b] = point_weights[i];
    }
}

}  // namespace quarnel
