// The Regulator and Fan pages' enable and show rules per mode, loop-mode bit
// and service mode, and the loop-time conversion with its guard on ts.

#include "params/regulator_fields.h"

#include <gtest/gtest.h>

#include <limits>

#include "params/registers.h"

namespace kb70 {
namespace {

TEST(RegulatorFields, EnableAndShowRulesPerModeLoopBitAndServiceMode) {
    using S = RegulatorFieldStates;
    // general, algo, pid, integral, derivative, loop, loop_shown
    const struct {
        uint32_t flags;
        bool service;
        S expected;
    } cases[] = {
        {0, false, S{}},  // Off: only the selector and ts
        {0 | kRegLoopMode, true, S{false, false, false, false, false, false, true}},
        {1, false, S{true, false, false, false, false, false, false}},  // Power
        {2, false, S{true, true, false, false, false, false, false}},   // Algo
        {3, false, S{true, false, true, false, false, false, false}},   // P
        {4, false, S{true, false, true, true, false, false, false}},    // PI: kI, no kD
        {5, false, S{true, false, true, false, true, false, false}},    // PD: kD, no kI
        {6 | kRegLoopMode, true, S{true, false, true, true, true, true, true}},
        {2 | kRegLoopMode, false, S{true, true, false, false, false, true, false}},
        {0xFFFFFFF6u, true, S{true, false, true, true, true, true, true}},  // other bits do not count
        {9, false, S{true, false, false, false, false, false, false}},      // no such mode: only "mode != 0"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegulatorFields(c.flags, c.service), c.expected) << std::hex << c.flags << " " << c.service;
    }
}

TEST(FanFields, AlgoModesEnableEverythingAnyModeTheHighSpeed) {
    const struct {
        uint32_t mode;
        FanFieldStates expected;
    } cases[] = {
        {kFanOff, {false, false}}, {kFanAlwaysOn, {false, true}}, {kFanCoolAndHeat, {false, true}},
        {kFanAlgo, {true, true}},  {kFanAlgoHeat, {true, true}},  {7, {true, true}},
        {8, {false, true}},        {0x35, {true, true}},  // input bits do not count
        {0xF0, {false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FanFields(c.mode), c.expected) << c.mode;
    }
}

TEST(LoopTime, SecondsAreCountTimesTsAndTypedSecondsTruncateAfterAddingAHalfHundredth) {
    EXPECT_FLOAT_EQ(LoopTimeSeconds(300, 0.05f), 15.0f);
    EXPECT_FLOAT_EQ(LoopTimeSeconds(26214000, 0.05f), 1310700.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float seconds;
        float ts;
        std::optional<uint32_t> count;
    } cases[] = {
        {15.0f, 0.05f, 300u},
        {15.2f, 0.05f, 304u},
        {0.0049f, 0.05f, 0u},
        {0.04975f, 0.05f, 1u},  // 0.995 + 0.005 reaches 1
        {1310700.0f, 0.05f, 26214000u},
        {7.5f, 2.5f, 3u},
        {100.0f, 100.0f, 1u},
        {-1.0f, 0.05f, std::nullopt},
        {nan, 0.05f, std::nullopt},
        {5e30f, 0.05f, std::nullopt},  // beyond 32 bits
        // ts outside 0.05-100 s: never divided by.
        {15.0f, 0.0f, std::nullopt},
        {15.0f, -0.05f, std::nullopt},
        {15.0f, 0.049f, std::nullopt},
        {15.0f, 100.5f, std::nullopt},
        {15.0f, nan, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoopTimeCount(c.seconds, c.ts), c.count) << c.seconds << " / " << c.ts;
    }
}

}  // namespace
}  // namespace kb70
