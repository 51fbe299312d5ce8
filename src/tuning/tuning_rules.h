#pragma once
// From a measured relay oscillation to the regulator's gains, as pure code:
// the three tuning rules, the conversion to the board's discrete PID
// (P = kP*Te; I = kI*ts*Te + I[-1]; D = kD/ts*(Te - Te[-1])), clamping into
// the registers' ranges, and the check that the derivative does not turn the
// noise of Tr1 into output noise beyond kMaxDerivativeNoise.
//
// Plain values and functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tuning/relay_analysis.h"

namespace kb70::tuning {

enum class TuningRule {
    NoOvershoot,     // "no-overshoot" (default)
    SomeOvershoot,   // "some-overshoot"
    ZieglerNichols,  // "ziegler-nichols"
};

std::string_view RuleName(TuningRule rule);

// A figure in the run's messages and notes: four significant digits.
std::string NumberText(double value);
std::optional<TuningRule> RuleFromName(std::string_view name);

// The ideal PID u = Kc (e + 1/Ti int e dt + Td de/dt).
struct ContinuousPid {
    double kc = 0;  // % per deg C
    double ti = 0;  // s
    double td = 0;  // s
    friend bool operator==(const ContinuousPid&, const ContinuousPid&) = default;
};

// The rules, from the ultimate gain Ku and period Pu:
// - no-overshoot: the Tyreus-Luyben gain of a PI, Kc = Ku/3.2, with a long
//   integral time, Ti = 12 Pu, and a somewhat stronger derivative, Td = Pu/5.
//   The long integral time keeps the integral from piling up while the output
//   is saturated during a step, which is what makes a lag-dominant stage
//   overshoot; the derivative brakes the approach.
// - some-overshoot: Tyreus-Luyben PID, Kc = Ku/2.2, Ti = 2.2 Pu, Td = Pu/6.3.
// - ziegler-nichols: classic PID, Kc = 0.6 Ku, Ti = Pu/2, Td = Pu/8.
ContinuousPid RuleGains(TuningRule rule, double ku, double pu);

// The registers kP, kI, kD.
struct PidGains {
    double kp = 0;
    double ki = 0;
    double kd = 0;
    friend bool operator==(const PidGains&, const PidGains&) = default;
};

// The board's discrete form carries ts itself: kP = Kc, kI = Kc/Ti, kD = Kc Td.
PidGains BoardGains(const ContinuousPid& pid);

// The derivative's share of output noise allowed, % of full output (RMS).
inline constexpr double kMaxDerivativeNoise = 2.0;

struct TuningInput {
    RelayMeasurement relay;
    NoiseFigure noise;  // of Tr1, measured before the relay phase
    double ts = 0.05;   // register 9
    double kte = 3;     // register 5 as found
};

struct TuningResult {
    TuningRule rule = TuningRule::NoOvershoot;
    ContinuousPid pid;
    PidGains gains;  // what goes into the registers
    double kte = 3;  // kTe to write (as found unless the noise asks for more)
    bool kte_changed = false;
    double derivative_noise = 0;     // RMS output noise of the derivative with these gains, %
    std::vector<std::string> notes;  // clamping, filter change
};

// The whole computation: rule, discrete form, clamping, noise check.
TuningResult ComputeTuning(const TuningInput& input, TuningRule rule);

}  // namespace kb70::tuning
