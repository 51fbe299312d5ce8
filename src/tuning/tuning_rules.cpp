/*
 * Turns a measured relay oscillation into register values. RuleGains picks Kc, Ti and Td from Ku
 * and Pu, BoardGains turns them into kP, kI and kD, and Clamp fits each into its register's range.
 * ComputeTuning then checks the derivative's output noise: first it raises kTe up to a ceiling,
 * and it lowers kD only when the slower filter is not enough. Every clamp and change leaves a note
 * in the result, and NumberText formats the figures in those notes.
 */
#include "tuning/tuning_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "params/register_range.h"
#include "params/registers.h"

namespace kb70::tuning {

namespace {

// Clamps `value` into register `number`'s range; a note when it had to.
double Clamp(double value, int number, std::string_view name, std::vector<std::string>& notes) {
    // A register with no edit range passes through unchanged and gets no note.
    const std::optional<RegisterRange> range = RegisterEditRange(number);
    if (!range) {
        return value;
    }
    const double clamped = std::clamp(value, static_cast<double>(range->low), static_cast<double>(range->high));
    if (clamped != value) {
        notes.push_back(std::string(name) + " " + NumberText(value) + " is outside its range and was set to " +
                        NumberText(clamped));
    }
    return clamped;
}

// RMS of the derivative's output for the sample-to-sample noise of Tr1.
double DerivativeNoise(double kd, double step_rms, double ts) { return std::abs(kd) / ts * step_rms; }

}  // namespace

// With %.4g, 0.0123456 gives "0.01235" and 123456 gives "1.235e+05". The 32-byte buffer holds any
// such form.
std::string NumberText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", value);
    return buffer;
}

std::string_view RuleName(TuningRule rule) {
    switch (rule) {
    case TuningRule::NoOvershoot:
        return "no-overshoot";
    case TuningRule::SomeOvershoot:
        return "some-overshoot";
    case TuningRule::ZieglerNichols:
        return "ziegler-nichols";
    }
    // Reached only for a value outside the three enumerators.
    return "no-overshoot";
}

std::optional<TuningRule> RuleFromName(std::string_view name) {
    // Exact, case-sensitive match against the three names; any other text gives nullopt.
    for (const TuningRule rule : {TuningRule::NoOvershoot, TuningRule::SomeOvershoot, TuningRule::ZieglerNichols}) {
        if (RuleName(rule) == name) {
            return rule;
        }
    }
    return std::nullopt;
}

// Example with Ku = 10 and Pu = 40: no-overshoot gives Kc 3.125, Ti 480, Td 8.
ContinuousPid RuleGains(TuningRule rule, double ku, double pu) {
    switch (rule) {
    case TuningRule::NoOvershoot:
        return {ku / 3.2, 12.0 * pu, pu / 5.0};
    case TuningRule::SomeOvershoot:
        return {ku / 2.2, 2.2 * pu, pu / 6.3};
    case TuningRule::ZieglerNichols:
        return {0.6 * ku, 0.5 * pu, 0.125 * pu};
    }
    return {};
}

// A Ti of zero or less gives kI 0 rather than a division by zero. With Kc 3.125 and Ti 480: kP
// 3.125, kI ≈ 0.00651, kD 25.
PidGains BoardGains(const ContinuousPid& pid) { return {pid.kc, pid.ti > 0 ? pid.kc / pid.ti : 0.0, pid.kc * pid.td}; }

TuningResult ComputeTuning(const TuningInput& input, TuningRule rule) {
    TuningResult r;
    r.rule = rule;
    r.kte = input.kte;
    r.pid = RuleGains(rule, input.relay.ku, input.relay.pu);
    const PidGains raw = BoardGains(r.pid);
    r.gains.kp = Clamp(raw.kp, reg::Kp, "kP", r.notes);
    r.gains.ki = Clamp(raw.ki, reg::Ki, "kI", r.notes);
    r.gains.kd = Clamp(raw.kd, reg::Kd, "kD", r.notes);

    // The derivative differentiates Tr1 after the kTe low-pass; its noise
    // step scales with ts/kTe. Too much: a slower filter, up to a twentieth of
    // the period so the loop the relay measured hardly changes; then less kD.
    const double ts = input.ts > 0 ? input.ts : 0.05;
    r.derivative_noise = DerivativeNoise(r.gains.kd, input.noise.step_rms, ts);
    if (r.derivative_noise > kMaxDerivativeNoise) {
        // The noise falls in proportion to kTe. With kTe 3 and noise 5: wanted = 3·5/2 = 7.5.
        const double wanted = input.kte * r.derivative_noise / kMaxDerivativeNoise;
        // The ceiling is never below the kTe that was found. With Pu 40 it stays 3, so noise
        // remains 5 and kD is cut to 2/5. With Pu 200 the ceiling is 10, kTe becomes 7.5 and noise
        // becomes 2.
        const double ceiling = std::max(input.kte, input.relay.pu / 20.0);
        const double kte = Clamp(std::min(wanted, ceiling), reg::KTe, "kTe", r.notes);
        const double noise = r.derivative_noise * input.kte / kte;
        // Only a raise is written. If Clamp pulled kTe below the found value, r.kte stays as
        // found.
        if (kte > input.kte) {
            r.kte = kte;
            r.kte_changed = true;
            r.notes.push_back("the derivative would amplify the noise of Tr1 to " + NumberText(r.derivative_noise) +
                              " % RMS of output; kTe raised from " + NumberText(input.kte) + " to " + NumberText(kte));
        }
        // The small tolerance stops a rounding error from cutting kD once the raised kTe already
        // reaches the limit.
        if (noise > kMaxDerivativeNoise * (1.0 + 1e-9)) {
            const double kd = r.gains.kd * kMaxDerivativeNoise / noise;
            r.notes.push_back("kD lowered from " + NumberText(r.gains.kd) + " to " + NumberText(kd) +
                              " to keep the derivative's noise within " + NumberText(kMaxDerivativeNoise) + " %");
            r.gains.kd = kd;
        }
        r.derivative_noise = std::min(noise, kMaxDerivativeNoise);
    }
    return r;
}

}  // namespace kb70::tuning
