// One series of smooth_fit: the noise scale, and either the iteration at
// the bandwidth given or the scan that chooses one.
//
// The scan widens the bandwidth from 3.5 peak widths by steps of 1.34 up to
// 16 peak widths, each bandwidth iterated to its end from the previous
// one's weights, and keeps the last bandwidth before the share of rejected
// samples (factor below 1/2) jumps by more than 0.05 in one step. A curve
// too stiff for the baseline passes under a crest or over a valley, and the
// samples it leaves on the peak side are rejected as a block; up to that
// point widening costs little. The peak width sets only the scan's bounds.
//
// A start that rejects more than half the samples may itself be detached
// (the peak width read off a curved baseline's crests, or a baseline that
// bends within a few peak widths), and a detached curve only stays detached
// as the scan widens. Such a start is first tested by narrowing, each
// bandwidth fitted from the point weights: descent_steps steps of 1.34 below
// it, and further while a drop lies within the last descent_reach steps, as
// long as the curve above rejects more than half. A narrower curve that
// takes back a block of samples (the rejected share falls by more than
// rejected_drop in one step) has come back onto the baseline; the narrowest
// bandwidth just below such a drop is kept, with no widening. A curve under
// broad real bands (the bands themselves rejected) or under a dense
// background gives the samples back gradually as it narrows, never as a
// block, and keeps the scan's choice.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "smooth/baseline.h"

namespace quarnel {

namespace {

constexpr double scan_start = 3.5;  // peak widths
constexpr double scan_end = 16.0;   // peak widths
constexpr double scan_step = 1.34;  // ratio of consecutive bandwidths
constexpr double rejected_jump = 0.05;
constexpr int descent_steps = 4;  // down to 3.5 / 1.34^4 = 1.09 peak widths
constexpr int descent_reach = 2;  // further steps while a drop lies within this many
constexpr double rejected_drop = 0.08;
// The descent's narrowest bandwidth, in samples. A kernel of a few samples
// follows features a few samples wide, a seasonal cycle's crests as readily
// as peaks, so below it a block of samples taken back tells nothing.
constexpr double descent_floor = 8.0;
constexpr double sparse_spacing = 20.0;  // followed-side feature widths
constexpr double follow_fraction = 4.0;  // bandwidth = feature width / this

// The share of samples whose factor is below 1/2: weight below half the
// point weight.
double rejected_share(std::int64_t n, const double* w, const double* point_weights) {
    std::int64_t count = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double q = point_weights ? point_weights[i] : 1.0;
        if (w[i] < 0.5 * q) ++count;
    }
    return static_cast<double>(count) / static_cast<double>(n);
}

// Whether the series' features lie on the side the curve follows: the
// followed side's blobs (peaks under an upper curve, dips over a lower one)
// outweigh the other side's, and are sparse, on average more than
// sparse_spacing of their widths apart. The curve must then follow them
// rather than bridge from one to the next: bridged, every sample between
// two of them lies on the rejected side and nothing holds the curve down,
// which bulges over their flanks by tens of noise s.d. at any bandwidth
// above a fraction of their width. Dense features on the followed side (a
// carrier's tops, a seasonal cycle's) are bridged, as are the peaks under a
// baseline, which lie on the other side.
bool followed_side_features(std::int64_t n, double peak_side_strength, double followed_strength,
                            std::int64_t followed_count, double followed_width) {
    if (followed_count < 2 || !(followed_strength > peak_side_strength)) return false;
    const double spacing = static_cast<double>(n) / static_cast<double>(followed_count);
    return spacing > sparse_spacing * followed_width;
}

void finish(quarnel_smooth_report& out, const curve_fit& kept, double h, std::int64_t n,
            const double* kept_fit, const double* kept_weights, double* fitted,
            double* weights_out, quarnel_smooth_report* report) {
    out.status = kept.status;
    out.iterations = kept.iterations;
    out.bandwidth = h;
    out.last_change = kept.last_change;
    std::memcpy(fitted, kept_fit, sizeof(double) * static_cast<std::size_t>(n));
    if (weights_out)
        std::memcpy(weights_out, kept_weights, sizeof(double) * static_cast<std::size_t>(n));
    if (report) *report = out;
}

void start_weights(std::int64_t n, const double* point_weights, double* w) {
    for (std::int64_t i = 0; i < n; ++i) w[i] = point_weights ? point_weights[i] : 1.0;
}

}  // namespace

void smooth_series(const quarnel_smooth_settings& settings, std::int64_t n, const double* y,
                   const double* point_weights, double* fitted, double* weights_out,
                   quarnel_smooth_report* report, double* workspace, std::int64_t rows,
                   const series_control& stop, fit_axis* axis) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double* buffer = workspace;
    double* kept_fit = buffer + moment_channels * rows;
    double* kept_weights = kept_fit + n;
    double* trial_fit = kept_weights + n;
    double* trial_weights = trial_fit + n;
    double* previous = trial_weights + n;

    const int side = curve_side(settings.asymmetry);
    const double noise = noise_scale(n, y, point_weights, previous);
    quarnel_smooth_report out = {QUARNEL_SMOOTH_INTERRUPTED, 0, 0, nan, noise, nan, nan};
    auto fit_at = [&](double h, double* w, double* f) {
        const curve_fit r = fit_curve(make_fit_shape(n, h, settings.degree, axis), y, point_weights,
                                      side, noise, settings.robust_constant, settings.tolerance,
                                      settings.max_iter, w, f, previous, buffer, stop);
        out.fits += r.iterations;
        return r;
    };

    curve_fit kept;
    double h = settings.bandwidth;
    if (h > 0.0) {
        start_weights(n, point_weights, kept_weights);
        kept = fit_at(h, kept_weights, kept_fit);
        if (kept.status == QUARNEL_SMOOTH_INTERRUPTED) {
            if (report) *report = out;
            return;
        }
    } else {
        int width_fits = 0;
        double strength = 0.0;
        const double width = peak_width(n, y, point_weights, side, noise, buffer, kept_fit,
                                        kept_weights, trial_fit, trial_weights, stop, &width_fits,
                                        &strength, nullptr, axis);
        if (std::isnan(width)) {
            if (report) *report = out;
            return;
        }
        double followed_strength = 0.0;
        std::int64_t followed_count = 0;
        const double followed_width =
            side == 0 ? width
                      : peak_width(n, y, point_weights, -side, noise, buffer, kept_fit,
                                   kept_weights, trial_fit, trial_weights, stop, &width_fits,
                                   &followed_strength, &followed_count, axis);
        if (std::isnan(followed_width)) {
            if (report) *report = out;
            return;
        }
        // With no blob on the other side (a seasonal series' troughs under
        // its noise scale), the scan's bounds come from the followed side's.
        const double scan_width = !(strength > 0.0) && followed_count > 0 ? followed_width : width;
        out.peak_width = scan_width;
        const double half_length = std::floor(static_cast<double>(n) / 2.0);
        if (followed_side_features(n, strength, followed_strength, followed_count,
                                   followed_width)) {
            // The features are the curve's own: it follows them at a
            // fraction of their width, with no scan.
            h = std::fmax(2.0, std::nearbyint(followed_width / follow_fraction));
            h = std::fmin(std::fmin(h, half_length), QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH);
            out.peak_width = followed_width;
            start_weights(n, point_weights, kept_weights);
            kept = fit_at(h, kept_weights, kept_fit);
            if (kept.status == QUARNEL_SMOOTH_INTERRUPTED) {
                if (report) *report = out;
                return;
            }
            finish(out, kept, h, n, kept_fit, kept_weights, fitted, weights_out, report);
            return;
        }
        h = std::fmin(std::fmax(2.0, std::nearbyint(scan_start * scan_width)), half_length);
        h = std::fmin(h, QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH);
        const double h_end = std::fmin(std::fmin(std::fmax(h, scan_end * scan_width), half_length),
                                       QUARNEL_LOEXP_STABLE_MAX_BANDWIDTH);
        start_weights(n, point_weights, kept_weights);
        kept = fit_at(h, kept_weights, kept_fit);
        if (kept.status == QUARNEL_SMOOTH_INTERRUPTED) {
            if (report) *report = out;
            return;
        }
        double rejected = rejected_share(n, kept_weights, point_weights);
        bool descended = false;
        if (kept.status != QUARNEL_SMOOTH_SINGULAR && rejected > 0.5) {
            double upper = h;
            double upper_share = rejected;
            int last_drop = 0;
            for (int step = 1; step <= descent_steps || step - last_drop <= descent_reach; ++step) {
                if (!(upper_share > 0.5)) break;
                const double narrower = std::nearbyint(upper / scan_step);
                if (narrower < descent_floor) break;
                start_weights(n, point_weights, trial_weights);
                const curve_fit trial = fit_at(narrower, trial_weights, trial_fit);
                if (trial.status == QUARNEL_SMOOTH_INTERRUPTED) {
                    if (report) *report = out;
                    return;
                }
                if (trial.status == QUARNEL_SMOOTH_SINGULAR) break;
                const double share = rejected_share(n, trial_weights, point_weights);
                if (upper_share - share > rejected_drop) {
                    last_drop = step;
                    h = narrower;
                    kept = trial;
                    descended = true;
                    std::swap(kept_fit, trial_fit);
                    std::swap(kept_weights, trial_weights);
                }
                upper = narrower;
                upper_share = share;
            }
        }
        while (!descended && kept.status != QUARNEL_SMOOTH_SINGULAR) {
            // At least one sample wider: below 2 samples the step rounds to h.
            const double wider = std::fmax(h + 1.0, std::nearbyint(h * scan_step));
            if (wider > h_end) break;
            std::memcpy(trial_weights, kept_weights, sizeof(double) * static_cast<std::size_t>(n));
            const curve_fit trial = fit_at(wider, trial_weights, trial_fit);
            if (trial.status == QUARNEL_SMOOTH_INTERRUPTED) {
                if (report) *report = out;
                return;
            }
            if (trial.status == QUARNEL_SMOOTH_SINGULAR) break;
            const double share = rejected_share(n, trial_weights, point_weights);
            if (share - rejected > rejected_jump) break;
            h = wider;
            kept = trial;
            rejected = share;
            std::swap(kept_fit, trial_fit);
            std::swap(kept_weights, trial_weights);
        }
    }
    finish(out, kept, h, n, kept_fit, kept_weights, fitted, weights_out, report);
}

}  // namespace quarnel
