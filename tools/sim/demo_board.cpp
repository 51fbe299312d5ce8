#include "sim/demo_board.h"

#include <bit>
#include <cmath>

#include "params/registers.h"
#include "sim/register_bank.h"

namespace kb70::sim {

namespace {

// The plant heats at about 1 K/s but cools at under 0.5 K/s, so the cold phase
// is the longer one and the span stays small enough to settle in both.
constexpr float kColdSetPoint = 18.0f;  // St1, 4 K below the default ambient
constexpr float kWarmSetPoint = 28.0f;  // St2
constexpr double kColdSeconds = 30.0;
constexpr double kWarmSeconds = 20.0;

RegisterPreset Real(int number, float value) { return {number, std::bit_cast<uint32_t>(value)}; }

}  // namespace

std::vector<RegisterPreset> DemoRegisters() {
    const RegisterImage defaults = DefaultRegisterImage();
    float ts = std::bit_cast<float>(defaults[reg::SampleTime]);
    if (!(std::isfinite(ts) && ts > 0.0f)) {
        ts = 0.05f;
    }
    auto samples = [ts](double seconds) { return static_cast<uint32_t>(std::lround(seconds / ts)); };

    return {
        {reg::RegFlags, kRegulatorPID | kRegAutostart | kRegLoopMode},
        Real(reg::SetPoint, kColdSetPoint),
        Real(reg::SetPoint2, kWarmSetPoint),
        {reg::LoopTimeHigh, samples(kColdSeconds)},  // time on St1
        {reg::LoopTimeLow, samples(kWarmSeconds)},   // time on St2
        Real(reg::Kp, 20.0f),
        Real(reg::Ki, 0.8f),
        Real(reg::Kd, 5.0f),
        Real(reg::KTe, 0.5f),             // a quicker input filter than the default: less overshoot
        Real(reg::IntegralLimit, 30.0f),  // holding either set point needs well under 30 %
        // Fan 1 on T1 around the default ambient: off on the cold set point,
        // low speed in between, high speed near the warm one.
        {reg::Fan1Mode, kFanAlgo},
        Real(reg::Fan1SetPoint, 20.0f),
        Real(reg::Fan1DeadBand, 5.0f),
        Real(reg::Fan1LowHyst, 1.0f),
    };
}

}  // namespace kb70::sim
