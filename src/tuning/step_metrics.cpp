/*
 * Scans the samples once and times everything from the first sample.
 */
#include "tuning/step_metrics.h"

#include <algorithm>
#include <cmath>

namespace kb70::tuning {

StepFigures MeasureStep(std::span<const TuneSample> samples, double from, double to) {
    StepFigures f;
    if (samples.empty()) {
        return f;
    }
    const double t0 = samples.front().t;
    const double direction = to >= from ? 1.0 : -1.0;
    const double size = std::abs(to - from);
    double beyond = 0;
    std::optional<double> inside_since;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const TuneSample& s = samples[i];
        // beyond starts at 0, so a response that never passes `to` reports 0% overshoot.
        beyond = std::max(beyond, direction * (s.tr1 - to));
        if (std::abs(s.tr1 - to) <= kSettleBand) {
            if (!inside_since) {
                inside_since = s.t - t0;
            }
        } else {
            // Leaving the band restarts the settling time, so it marks the last entry into the
            // band.
            inside_since.reset();
        }
        if (i > 0) {
            const double dt = s.t - samples[i - 1].t;
            // Uses the trapezoid rule on each sample's own Sp1 - Tr1.
            f.iae += dt * (std::abs(s.sp1 - s.tr1) + std::abs(samples[i - 1].sp1 - samples[i - 1].tr1)) / 2.0;
        }
    }
    // A step of zero size reports 0%.
    f.overshoot_pct = size > 0 ? 100.0 * beyond / size : 0.0;
    f.settling = inside_since;
    f.duration = samples.back().t - t0;
    return f;
}

}  // namespace kb70::tuning
