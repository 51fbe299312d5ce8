#pragma once
// Figures of a set point step response: overshoot, settling time and the
// integral of the absolute error. Pure; any thread.

#include <optional>
#include <span>

#include "tuning/relay_analysis.h"

namespace kb70::tuning {

// The band around the new set point that counts as settled, deg C.
inline constexpr double kSettleBand = 0.2;

struct StepFigures {
    double overshoot_pct = 0;        // beyond the new set point, % of the step
    std::optional<double> settling;  // s from the step until Tr1 stays within the band; nullopt: never
    double iae = 0;                  // integral of |Sp1 - Tr1| dt from the step, deg C s
    double duration = 0;             // s of response looked at
};

// `samples` start at the step; `from` and `to` are the set points before and
// after. Tr1 must stay within kSettleBand of `to` from the settling time to
// the last sample.
StepFigures MeasureStep(std::span<const TuneSample> samples, double from, double to);

}  // namespace kb70::tuning
