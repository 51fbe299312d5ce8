#pragma once
// The Regulator and Fan pages' rules as pure functions: which fields the
// regulator mode, the loop-mode bit and service mode enable and show, which
// fields a fan mode enables, and the loop-time conversion between the
// board's sample counts (registers 94 and 95) and seconds.
// Pure; any thread.

#include <cstdint>
#include <optional>

namespace kb70 {

// What the Regulator page enables and shows for RegFlags (mode bits 0-3,
// loop-mode bit 0x100) and the service-mode flag.
struct RegulatorFieldStates {
    bool general = false;     // St1, Max power, Dead-band, both gains, the "Loop time" box: mode != 0
    bool algo = false;        // the Algo group's dead-band and hysteresis: mode 2
    bool pid = false;         // kP, Integral value limit, kTr, kTe, Decay: modes 3-6
    bool integral = false;    // kI: modes 4 and 6
    bool derivative = false;  // kD: modes 5 and 6
    bool loop = false;        // St2, High (s), Low (s): mode != 0 with the loop-mode bit
    bool loop_shown = false;  // the "Loop time" box, St2, High (s), Low (s) and their labels: service mode

    friend bool operator==(const RegulatorFieldStates&, const RegulatorFieldStates&) = default;
};

RegulatorFieldStates RegulatorFields(uint32_t reg_flags, bool service_mode);

// What the Fan page enables for one fan's mode register (bits 0-3 the mode).
struct FanFieldStates {
    bool control = false;     // temperature input, set point, dead-band, both hysteresis, low speed: modes 5-7
    bool high_speed = false;  // high speed voltage: mode != 0

    friend bool operator==(const FanFieldStates&, const FanFieldStates&) = default;
};

FanFieldStates FanFields(uint32_t fan_mode);

// Whether the loop-time conversion accepts the sampling time ts (register
// 9): only within its page range (RegisterEditRange, 0.05 to 100 s).
// Outside it (0, negative, NaN, a board's odd value) loop times are neither
// converted nor written.
bool SampleTimeUsable(float ts);

// The longest loop time the page accepts, in seconds.
inline constexpr float kLoopTimeMaxSeconds = 1310700.0f;

// A loop time register shown as seconds: count x ts.
float LoopTimeSeconds(uint32_t count, float ts);

// Seconds typed into a loop time field as the register stores them:
// trunc(seconds / ts + 0.005), an unsigned 32-bit count. nullopt when ts is
// not usable or the count would not fit (negative, too large, not a number).
std::optional<uint32_t> LoopTimeCount(float seconds, float ts);

}  // namespace kb70
