/*
 * Turns RegFlags and one fan mode register into the enable and show flags of the Regulator and Fan
 * pages, and converts loop times between the board's sample counts and seconds. LoopTimeCount
 * checks ts with SampleTimeUsable before it divides, and SampleTimeUsable takes the accepted range
 * from RegisterEditRange.
 */
#include "params/regulator_fields.h"

#include <cmath>

#include "params/register_range.h"
#include "params/registers.h"

namespace kb70 {

// Example: reg_flags 0x104 gives mode 4 (PI) with the loop bit set, so general, pid, integral and
// loop are true while algo and derivative stay false; loop_shown follows service_mode alone,
// whatever the mode.
RegulatorFieldStates RegulatorFields(uint32_t reg_flags, bool service_mode) {
    const uint32_t mode = reg_flags & kRegModeMask;
    const bool controlled = IsGainMode(mode);
    RegulatorFieldStates s;
    s.general = mode != kRegulatorOff;
    s.algo = mode == kRegulatorAlgo;
    s.pid = controlled;
    s.integral = mode == kRegulatorPI || mode == kRegulatorPID;
    s.derivative = mode == kRegulatorPD || mode == kRegulatorPID;
    s.loop = s.general && (reg_flags & kRegLoopMode) != 0;
    s.loop_shown = service_mode;
    return s;
}

FanFieldStates FanFields(uint32_t fan_mode) {
    // Only the low four bits count, so the temperature-input bits 4-7 never change the result.
    const uint32_t mode = fan_mode & kFanModeMask;
    FanFieldStates s;
    s.control = mode >= 5 && mode <= 7;
    s.high_speed = mode != kFanOff;
    return s;
}

bool SampleTimeUsable(float ts) {
    const std::optional<RegisterRange> range = RegisterEditRange(reg::SampleTime);
    // False both when the range lookup gives nothing and when ts lies outside the range, NaN
    // included.
    return range && range->Contains(ts);
}

float LoopTimeSeconds(uint32_t count, float ts) {
    // The product is formed in double and narrowed to float once; for example, count 200 with ts
    // 0.5 gives 100.0 seconds.
    return static_cast<float>(static_cast<double>(count) * static_cast<double>(ts));
}

std::optional<uint32_t> LoopTimeCount(float seconds, float ts) {
    if (!SampleTimeUsable(ts)) {
        return std::nullopt;
    }
    // The quotient in single precision, as the board's tools compute it.
    const double count = std::trunc(static_cast<double>(seconds / ts) + 0.005);
    // Also refuses NaN: every comparison with it is false.
    if (!(count >= 0.0 && count <= 4294967295.0)) {
        return std::nullopt;
    }
    // The check above leaves only 0 to 4294967295, the full uint32_t range, so this cast keeps the
    // value; the added 0.005 lets a quotient such as 19.999 become 20.004 and truncate to 20.
    return static_cast<uint32_t>(count);
}

}  // namespace kb70
