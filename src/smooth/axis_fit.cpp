// smooth_fit_axis on an evenly spaced axis only: the bandwidth in units of x
// becomes one in samples (divided by the spacing), and the reports' bandwidth
// and peak width go back to units of x. An uneven axis is refused.
#include <cmath>
#include <cstdint>

#include "quarnel.h"

extern "C" int smooth_fit_axis(const quarnel_smooth_settings* settings, int n_points, int n_series,
                               const double* x, const double* y, const double* point_weights,
                               double* fitted, double* weights_out,
                               quarnel_smooth_report* reports) {
    if (!settings || n_points < 0 || n_series < 0) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    if (n_points > 0 && !x) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    for (int i = 0; i < n_points; ++i)
        if (!std::isfinite(x[i])) return QUARNEL_SMOOTH_NOT_FINITE;
    for (int i = 1; i < n_points; ++i)
        if (!(x[i] > x[i - 1])) return QUARNEL_SMOOTH_BAD_ARGUMENT;
    // One sample has no spacing: its bandwidth is taken in samples.
    const double spacing = n_points > 1 ? x[1] - x[0] : 1.0;
    for (int i = 2; i < n_points; ++i)
        if (std::fabs((x[i] - x[i - 1]) - spacing) > 1e-12 * spacing)
            return QUARNEL_SMOOTH_BAD_ARGUMENT;
    quarnel_smooth_settings in_samples = *settings;
    if (settings->bandwidth > 0.0) in_samples.bandwidth = settings->bandwidth / spacing;
    const int code =
        smooth_fit(&in_samples, n_points, n_series, y, point_weights, fitted, weights_out, reports);
    if (reports && code != QUARNEL_SMOOTH_BAD_ARGUMENT && code != QUARNEL_SMOOTH_NOT_FINITE &&
        code != QUARNEL_SMOOTH_NO_MEMORY) {
        for (int j = 0; j < n_series; ++j) {
            reports[j].bandwidth = reports[j].bandwidth * spacing;
            reports[j].peak_width = reports[j].peak_width * spacing;
        }
    }
    return code;
}
