// The simulator's pieces without its thread: default register image, thermal
// model and regulator, alarms and latch, runtime line formats.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "params/registers.h"
#include "runtime_line_check.h"
#include "sim/register_bank.h"
#include "sim/runtime_lines.h"
#include "sim/thermal_model.h"

namespace kb70::sim {
namespace {

using test::RuntimeTokens;

// Parses the text as a hexadecimal unsigned integer and reinterprets its 32 bits as an IEEE
// single, so "42C80000" gives 100.0f. Text that strtoul cannot parse yields 0 and therefore 0.0f.
float AsFloat(const std::string& ieee_hex) {
    return std::bit_cast<float>(static_cast<uint32_t>(std::strtoul(ieee_hex.c_str(), nullptr, 16)));
}

// A default-constructed bank must already hold the full default image, with no load step, and its
// FLASH copy must start out equal to RAM.
TEST(SimRegisterImage, DefaultsComeFromRecordAndSelectedSensorEntries) {
    const RegisterBank bank;
    struct Case {
        int reg;
        float value;
    };
    // Field defaults, then sensor registers of "NTC type A" (sensors 1-3) and "NTC type D" (sensor 4).
    for (const Case c : {Case{reg::SetPoint, 20.0f}, Case{reg::SampleTime, 0.05f}, Case{reg::VinOver, 30.0f},
                         Case{reg::MaxEffect, 750.0f}, Case{reg::Sensor1Gain, 1.0f}, Case{reg::Sensor1RHigh, 759.4f},
                         Case{reg::Sensor1RMid, 3057.7f}, Case{reg::Sensor1RLow, 29875.8f},
                         Case{reg::Sensor4RHigh, 2965.14f}, Case{reg::Sensor4RLow, 78219.0f}}) {
        // The comparison is exact, so each default must be stored as the float nearest the
        // literal, not as something computed from it.
        EXPECT_EQ(bank.Float(c.reg), c.value) << "register " << c.reg;
    }

    EXPECT_EQ(bank.Bits(reg::AlarmMask1), 0x15Fu);
    EXPECT_EQ(bank.Bits(reg::LoopTimeHigh), 300u);
    EXPECT_EQ(bank.Bits(reg::Sensor1Mode), 0x0Cu);  // NTC with the bit sensor 1 always carries
    EXPECT_EQ(bank.Bits(reg::Sensor4Mode), 0x04u);
    EXPECT_GT(bank.Float(reg::Sensor1CoefA), 0.0f);  // Steinhart-Hart A of a real NTC is small and positive
    EXPECT_LT(bank.Float(reg::Sensor1CoefA), 0.01f);
    // Register 43 has no entry in the defaults and reads as zero bits.
    EXPECT_EQ(bank.Bits(43), 0u);
    // RAM and FLASH images are equal before anything is written.
    EXPECT_EQ(bank.FlashBits(reg::SetPoint), bank.Bits(reg::SetPoint));
}

// Runs the model for `seconds` of board time and returns the last sample.
RuntimeSample RunFor(RegisterBank& regs, ThermalModel& model, double seconds) {
    // If `seconds` is under one sample, the loop never runs and a default-constructed sample comes
    // back.
    RuntimeSample s;
    // Each Step advances 0.05 s of board time, and the division truncates, so 300 s gives 6000
    // steps.
    const int steps = static_cast<int>(seconds / 0.05);
    for (int i = 0; i < steps; ++i) {
        s = model.Step(regs);
    }
    return s;
}

TEST(SimThermalModel, RegulatorModesDriveThePlate) {
    struct Case {
        uint32_t flags;
        float setpoint;
        float expect_t1;
        float tolerance;
    };
    // Closed-loop modes reach the set point within 0.5 °C in 300 s. With no autostart bit, or with
    // Off, the plate stays at the 22 °C ambient.
    const Case cases[] = {
        {kRegulatorPID | kRegAutostart, 15.0f, 15.0f, 0.5f},  // cooling below ambient
        {kRegulatorPI | kRegAutostart, 35.0f, 35.0f, 0.5f},   // heating
        {kRegulatorPID, 15.0f, 22.0f, 0.01f},                 // not started: no output
        {kRegulatorOff | kRegAutostart, 15.0f, 22.0f, 0.01f},
    };
    for (const Case& c : cases) {
        RegisterBank regs;
        // With a zero startup delay the first samples carry no startup error and the regulator can
        // act at once.
        ThermalModel model({.ambient_c = 22.0, .supply_v = 24.0, .startup_delay_s = 0});
        regs.SetBits(reg::RegFlags, c.flags);
        regs.SetFloat(reg::SetPoint, c.setpoint);
        const RuntimeSample s = RunFor(regs, model, 300);
        EXPECT_NEAR(s.fgTa1, c.expect_t1, c.tolerance) << "flags " << c.flags;
        EXPECT_NEAR(s.fgTa2, 22.0f, 1.0f);
        EXPECT_NEAR(s.g_vin, 24.0f, 1.0f);
        // fgTr carries the set point register unchanged, so the check is exact.
        EXPECT_EQ(s.fgTr, c.setpoint);
        // The sample counter goes up by one per Step, so 6000 steps read 6000.
        EXPECT_EQ(s.gTsCnt, 6000u);
    }
}

// P = kP*Te; I = kI*ts*Te + I[-1]; D = kD/ts*(Te - Te[-1]); the output is
// their sum within Max power out. kTr = kTe = ts: no low-pass.
TEST(SimThermalModel, RegulatorPartsFollowTheBoardsDiscreteFormulas) {
    const uint32_t modes[] = {kRegulatorP, kRegulatorPI, kRegulatorPD, kRegulatorPID};
    for (const uint32_t mode : modes) {
        SCOPED_TRACE(mode);
        RegisterBank regs;
        ThermalModel model({.ambient_c = 22.0, .supply_v = 24.0, .startup_delay_s = 0});
        regs.SetBits(reg::RegFlags, mode | kRegAutostart);
        regs.SetFloat(reg::SetPoint, 30.0f);
        regs.SetFloat(reg::Kp, 3.0f);
        regs.SetFloat(reg::Ki, 0.5f);
        regs.SetFloat(reg::Kd, 0.2f);
        regs.SetFloat(reg::KTr, 0.05f);
        regs.SetFloat(reg::KTe, 0.05f);
        // With a zero output dead band, fgTc must equal the clamped P+I+D sum with nothing zeroed
        // near zero.
        regs.SetFloat(reg::OutDeadBand, 0.0f);
        // This 40 is the clamp bound used by the check on fgTc below.
        regs.SetFloat(reg::MaxPower, 40.0f);
        const bool p = true;
        const bool i = mode == kRegulatorPI || mode == kRegulatorPID;
        const bool d = mode == kRegulatorPD || mode == kRegulatorPID;
        double integral = 0;
        double last_te = 0;
        for (int n = 0; n < 2000; ++n) {
            const RuntimeSample s = model.Step(regs);
            const double te = s.frTe;
            ASSERT_NEAR(te, s.fgTr - s.frTa, 1e-4);
            // This is the test's own integral, held at zero in modes without I. On the first step
            // Te = 30 - 22 = 8, so I = 0.5 * 0.05 * 8 = 0.2.
            integral = i ? integral + 0.5 * 0.05 * te : 0.0;
            // On the first step there is no previous Te, so D is zero. A later drop from 8.0 to
            // 7.9 gives 0.2 / 0.05 * -0.1 = -0.4.
            const double derivative = d && n > 0 ? 0.2 / 0.05 * (te - last_te) : 0.0;
            last_te = te;
            // For example, Te = 8 gives P = 3 * 8 = 24.
            ASSERT_NEAR(s.frTp, p ? 3.0 * te : 0.0, 1e-4) << n;
            ASSERT_NEAR(s.frTi, integral, 1e-3) << n;
            ASSERT_NEAR(s.frTd, derivative, 1e-3) << n;
            // The clamp uses the sum of the sample's own parts, so only the limiting to ±40 is
            // checked here, not the parts again.
            ASSERT_NEAR(s.fgTc, std::clamp(s.frTp + s.frTi + s.frTd, -40.0f, 40.0f), 1e-3) << n;
        }
    }
}

// Algo with dead-band width B and hysteresis width H: full Max power out once
// Te > B/2 + H/2 (cooling below the negative), off again below B/2 - H/2.
TEST(SimThermalModel, AlgoSwitchesAtTheDeadBandAndHysteresisEdges) {
    struct Case {
        float band, hysteresis;
    };
    // Band 0 puts the edges at on = 0.2 and off = -0.2. Band 1 puts them at on = 0.7 and off =
    // 0.3.
    for (const Case c : {Case{0.0f, 0.4f}, Case{1.0f, 0.4f}}) {
        SCOPED_TRACE(c.band);
        RegisterBank regs;
        ThermalModel model({.ambient_c = 22.0, .supply_v = 24.0, .startup_delay_s = 0});
        regs.SetBits(reg::RegFlags, kRegulatorAlgo | kRegAutostart);
        regs.SetFloat(reg::AlgoDeadBand, c.band);
        regs.SetFloat(reg::AlgoHysteresis, c.hysteresis);
        regs.SetFloat(reg::MaxPower, 30.0f);
        regs.SetFloat(reg::OutDeadBand, 0.0f);
        regs.SetFloat(reg::KTe, 0.05f);
        regs.SetFloat(reg::KTr, 0.05f);
        const double on = c.band / 2 + c.hysteresis / 2;
        const double off = c.band / 2 - c.hysteresis / 2;
        float previous = 0;
        int switches = 0;
        for (int n = 0; n < 6000; ++n) {
            // The set point wanders around the plate so every edge is crossed both ways.
            regs.SetFloat(reg::SetPoint, static_cast<float>(22.0 + 2.0 * std::sin(n / 300.0)));
            const RuntimeSample s = model.Step(regs);
            const double te = s.frTe;
            // Between the edges the output holds its previous value; this is the hysteresis.
            float expected = previous;
            if (te > on) {
                expected = 30.0f;
            } else if (te < -on) {
                expected = -30.0f;
            } else if ((previous > 0 && te < off) || (previous < 0 && te > -off)) {
                expected = 0.0f;
            }
            // The output is only ever exactly +30, -30 or 0, so equality is exact.
            ASSERT_EQ(s.fgTc, expected) << n << " Te " << te;
            // Every change of output counts. More than four changes shows that the edges were
            // crossed in both directions, not once.
            switches += s.fgTc != previous ? 1 : 0;
            previous = s.fgTc;
        }
        EXPECT_GT(switches, 4);
    }
}

// The plant options: capacity slows the plate, the gain scales the heat it
// gets, the lag delays what sensor 1 reports. Open loop: Power mode, 30 %.
TEST(SimThermalModel, PlantOptionsShapeTheStage) {
    // Runs open loop in Power mode and returns sensor 1's reading at each sample. The startup
    // delay is forced to zero whatever the options say.
    auto run = [](PlantOptions options, double seconds) {
        RegisterBank regs;
        options.startup_delay_s = 0;
        ThermalModel model(options);
        regs.SetBits(reg::RegFlags, kRegulatorPower | kRegAutostart);
        regs.SetFloat(reg::SetPoint, 30.0f);
        regs.SetFloat(reg::OutDeadBand, 0.0f);
        std::vector<double> t1;
        for (int n = 0; n < static_cast<int>(seconds / 0.05); ++n) {
            t1.push_back(model.Step(regs).fgTa1);
        }
        return t1;
    };
    const std::vector<double> base = run({}, 60);
    const std::vector<double> heavy = run({.capacity_j_per_k = 300}, 60);
    const std::vector<double> strong = run({.gain = 2.0}, 60);
    const std::vector<double> lagging = run({.sensor_lag_s = 2.0}, 60);
    // The first second: the rise is proportional to gain / capacity.
    const double rise = base[19] - 22.0;
    // This guard keeps the ratio checks from passing trivially on a near-zero rise.
    ASSERT_GT(rise, 0.1);
    // Tolerances are 2 % of the base rise.
    EXPECT_NEAR(heavy[19] - 22.0, rise / 2, 0.02 * rise);
    EXPECT_NEAR(strong[19] - 22.0, rise * 2, 0.02 * rise);
    // Sensor 1 shows the plate 2 s (40 samples) late; ambient before that.
    for (std::size_t n = 0; n < 40; ++n) {
        EXPECT_NEAR(lagging[n], 22.0, 1e-9) << n;
    }
    for (std::size_t n = 40; n < lagging.size(); ++n) {
        // The lag is an exact 40-sample shift of the unlagged trace, so sample n equals base
        // sample n - 40.
        ASSERT_NEAR(lagging[n], base[n - 40], 1e-6) << n;
    }
}

TEST(SimThermalModel, StartupBitOnlyDuringTheDelay) {
    RegisterBank regs;
    ThermalModel model({.ambient_c = 22.0, .supply_v = 24.0, .startup_delay_s = 1.0});
    // The first step, still inside the 1 s delay, carries only the startup bit.
    EXPECT_EQ(model.Step(regs).g_error, kErrStartupDelay);
    // RunFor adds 20 more steps. The last of them lies past the delay and carries no error.
    EXPECT_EQ(RunFor(regs, model, 1.0).g_error, 0u);
}

TEST(SimThermalModel, EnabledLimitsRaiseLatchedAlarms) {
    struct Case {
        int reg;
        float limit;
        uint32_t expected;  // 0: the limit's enable bit is off by default
    };
    const Case cases[] = {
        {reg::VinOver, 20.0f, kErrVinHigh},         {reg::VinUnder, 28.0f, kErrVinLow},
        {reg::T1High, 10.0f, SensorErrorBit(1, 0)}, {reg::T1Low, 30.0f, SensorErrorBit(1, 1)},
        {reg::T4High, 10.0f, SensorErrorBit(4, 0)}, {reg::T2High, 10.0f, 0},  // AlarmMask2 bit 2 is off by default
    };
    // For each case: trip the limit, restore it, check that the bit is still latched, then clear
    // the latch. The disabled T2High case must read zero throughout.
    for (const Case& c : cases) {
        RegisterBank regs;
        ThermalModel model({.ambient_c = 22.0, .supply_v = 24.0, .startup_delay_s = 0});
        // Saves the default limit so it can be restored later to test the latch.
        const float normal = regs.Float(c.reg);
        regs.SetFloat(c.reg, c.limit);
        // With the 24 V supply and 22 °C plate, VinOver 20 and T1High 10 sit below the measured
        // values, while VinUnder 28 and T1Low 30 sit above them.
        EXPECT_EQ(model.Step(regs).g_error, c.expected) << "register " << c.reg;

        regs.SetFloat(c.reg, normal);
        EXPECT_EQ(model.Step(regs).g_error, c.expected) << "latched, register " << c.reg;
        model.ClearLatch();
        EXPECT_EQ(model.Step(regs).g_error, 0u) << "cleared, register " << c.reg;
    }
}

TEST(SimThermalModel, SensorWithoutKnownModeIsMissing) {
    RegisterBank regs;
    ThermalModel model({.ambient_c = 22.0, .supply_v = 24.0, .startup_delay_s = 0});
    regs.SetBits(reg::Sensor3Mode, 0);
    // Mode 0 makes sensor 3 report the missing bit and a zero reading. No other error shows with
    // the default limits.
    const RuntimeSample s = model.Step(regs);
    EXPECT_EQ(s.g_error, SensorErrorBit(3, 3));
    EXPECT_EQ(s.fgTa3, 0.0f);
}

// A sample whose real fields hold 1, 2, 3, ... in stream order.
RuntimeSample NumberedSample() {
    RuntimeSample s;
    // Form 6 and form 7 print the counter in hex, as "1A".
    s.gTsCnt = 0x1A;
    s.g_error = 0x80001;
    s.g_pwm_mode = 2;
    s.fgtFLAG = 3;
    // This array order is the stream order. frTp is the twelfth entry, so it holds 12 and sits at
    // token 4 + 11.
    float* reals[] = {&s.fgTc,    &s.fgF1Tc, &s.fgF2Tc, &s.fgTa1,   &s.fgTa2,  &s.fgTa3, &s.fgTa4,
                      &s.fgTrExt, &s.fgTr,   &s.frTa,   &s.frTe,    &s.frTp,   &s.frTi,  &s.frTd,
                      &s.frTLPr,  &s.g_vin,  &s.g_curr, &s.F1_curr, &s.F2_curr};
    float v = 1.0f;
    for (float* r : reals) {
        *r = v++;
    }
    s.g_aux1 = 0xAB;
    s.g_aux2 = 0xCD;
    // 100.0f appears in form 7 as IEEE hex "42C80000".
    s.g_effect_w = 100.0f;
    // A negative value checks that the sign survives the hex form.
    s.g_effect_pct = -1.5f;
    s.g_combo = 5;
    return s;
}

TEST(SimRuntimeLines, Form6WritesValuesBeyondTheFloatRangeAsDigits) {
    constexpr float kMax = std::numeric_limits<float>::max();
    const struct {
        float value;
        float written;
    } cases[] = {
        {std::numeric_limits<float>::infinity(), kMax},
        {-std::numeric_limits<float>::infinity(), -kMax},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {kMax, kMax},
    };
    for (const auto& c : cases) {
        RuntimeSample s = NumberedSample();
        // Only frTp is replaced, so every other field still holds its numbered value.
        s.frTp = c.value;
        const std::string line = FormatForm6(s);
        // RuntimeTokens returns an empty list for a line that is not a valid form 6 line with 22
        // values.
        const auto six = RuntimeTokens(line, 6, 22);
        ASSERT_FALSE(six.empty()) << line;
        const std::string& token = six[4 + 11];  // frTp
        // Only digits, sign and point are allowed: no "inf", "nan" or exponent.
        EXPECT_EQ(token.find_first_not_of("-0123456789."), std::string::npos) << token;
        // Float max written as plain digits must parse back to exactly kMax, and NaN must parse
        // back to exactly 0.
        EXPECT_EQ(std::strtof(token.c_str(), nullptr), c.written) << token;
    }
}

TEST(SimRuntimeLines, FieldsInDecoderOrder) {
    const RuntimeSample s = NumberedSample();

    // Form 6 has 22 tokens: four leading integer fields and 18 reals, with no F2_curr.
    const auto six = RuntimeTokens(FormatForm6(s), 6, 22);
    ASSERT_FALSE(six.empty()) << FormatForm6(s);
    EXPECT_EQ(six[0], "1A");
    EXPECT_EQ(six[1], "80001");
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(std::stof(six[static_cast<std::size_t>(4 + i)]), static_cast<float>(i + 1)) << "value " << 4 + i;
    }

    // Form 7 adds values by count. 25 holds the 19 reals plus aux1 and aux2, 27 adds effect watts
    // and percent, and 28 adds the combo field.
    for (int values : {25, 27, 28}) {
        const std::string line = FormatForm7(s, values);
        const auto seven = RuntimeTokens(line, 7, values);
        ASSERT_FALSE(seven.empty()) << line;
        // PWM mode and flag print as plain integers.
        EXPECT_EQ(seven[2], "2");
        EXPECT_EQ(seven[3], "3");
        for (int i = 0; i < 19; ++i) {
            // Form 7 writes reals as 8-digit IEEE hex, so they are compared bit-exact through
            // AsFloat.
            EXPECT_EQ(AsFloat(seven[static_cast<std::size_t>(4 + i)]), static_cast<float>(i + 1)) << "value " << 4 + i;
        }
        EXPECT_EQ(seven[23], "AB");
        EXPECT_EQ(seven[24], "CD");
        if (values >= 27) {
            EXPECT_EQ(seven[25], "42C80000");
            EXPECT_EQ(AsFloat(seven[26]), -1.5f);
        }
        if (values == 28) {
            EXPECT_EQ(seven[27], "5");
        }
    }
}

TEST(SimRuntimeLines, GarbledLinesAreInvalid) {
    const RuntimeSample s = NumberedSample();
    // Each garble kind from 0 to 3 must make a line fail validation, at every value count.
    for (unsigned kind = 0; kind < 4; ++kind) {
        EXPECT_TRUE(RuntimeTokens(GarbleRuntimeLine(FormatForm6(s), kind), 6, 22).empty()) << kind;
        EXPECT_TRUE(RuntimeTokens(GarbleRuntimeLine(FormatForm7(s, 25), kind), 7, 25).empty()) << kind;
        EXPECT_TRUE(RuntimeTokens(GarbleRuntimeLine(FormatForm7(s, 28), kind), 7, 28).empty()) << kind;
    }
}

}  // namespace
}  // namespace kb70::sim
