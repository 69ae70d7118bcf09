// Missing samples of a series filled by linear interpolation: one pass that
// copies the observed samples and fills each run of missing ones once the
// observed sample after it is known.
#include <cmath>
#include <cstdint>

#include "smooth/series.h"

namespace quarnel {

std::int64_t fill_missing_samples(std::int64_t n, const double* y, double* filled) {
    std::int64_t missing = 0;
    std::int64_t previous = -1;  // the last observed sample so far, -1 before the first
    for (std::int64_t b = 0; b < n; ++b) {
        if (std::isnan(y[b])) {
            ++missing;
            continue;
        }
        filled[b] = y[b];
        const std::int64_t a = previous;
        previous = b;
        if (b == a + 1) continue;
        if (a < 0) {
            for (std::int64_t h = 0; h < b; ++h) filled[h] = y[b];
            continue;
        }
        // The same rounding as R's y[a] + (y[b] - y[a]) * ((h - a) / (b - a)):
        // the index differences are exact integers, divided in double.
        const double step = y[b] - y[a];
        const double span = static_cast<double>(b - a);
        for (std::int64_t h = a + 1; h < b; ++h) {
            const double fraction = static_cast<double>(h - a) / span;
            const double offset = step * fraction;
            filled[h] = y[a] + offset;
        }
    }
    if (previous < 0) {
        for (std::int64_t h = 0; h < n; ++h) filled[h] = y[h];
    } else {
        for (std::int64_t h = previous + 1; h < n; ++h) filled[h] = y[previous];
    }
    return missing;
}

}  // namespace quarnel
