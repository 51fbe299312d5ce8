/*
 * Maps readouts to control numbers, converts temperatures between stored Celsius and the display
 * unit, and fills a Readouts set from one runtime record. Conversions are computed in double and
 * narrowed through NarrowToFloat, so an out-of-range result becomes an infinity instead of an
 * undefined cast.
 */
#include "runtime/readouts.h"

#include <cmath>
#include <limits>

#include "runtime/fixed_text.h"

namespace kb70 {
namespace {

// Rounds to single precision; values beyond its range become infinities
// (a plain conversion of such a double is undefined).
float NarrowToFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -kMax) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

}  // namespace

std::optional<Readout> ReadoutForControl(int control) {
    // Linear search; the array position is the enum value, so control 1151 at index 8 gives
    // Readout::Sp1.
    for (std::size_t i = 0; i < kReadoutControls.size(); ++i) {
        if (kReadoutControls[i] == control) {
            return static_cast<Readout>(i);
        }
    }
    return std::nullopt;
}

const std::string* Readouts::ByControl(int control) const {
    const auto readout = ReadoutForControl(control);
    return readout ? &texts_[Index(*readout)] : nullptr;
}

float ToDisplayTemperature(float value, bool celsius) {
    // An exact 0 passes through in both directions, so 0 °C shows as 0, not 32, and a Fahrenheit 0
    // stores 0 instead of about -17.78.
    if (celsius || value == 0.0f) {
        return value;
    }
    // Example: 25 °C gives 25 * 1.8 + 32 = 77.
    return NarrowToFloat(static_cast<double>(value) * 1.8 + 32.0);
}

float FromDisplayTemperature(float value, bool celsius) {
    if (celsius || value == 0.0f) {
        return value;
    }
    return NarrowToFloat((static_cast<double>(value) - 32.0) / 1.8);
}

float ClampValue(float value, float upper, float lower) {
    if (value > upper) {
        return upper;
    }
    if (value < lower) {
        return lower;
    }
    return value;
}

void FormatReadouts(const RuntimeRecord& r, bool celsius, bool service_mode, Readouts& out) {
    auto temperature = [celsius](float value) { return FixedText(ToDisplayTemperature(value, celsius), 2); };
    out[Readout::T1] = temperature(r.fgTa1);
    out[Readout::T2] = temperature(r.fgTa2);
    out[Readout::T3] = temperature(r.fgTa3);
    out[Readout::T4] = temperature(r.fgTa4);
    out[Readout::Uin] = FixedText(r.g_vin, 1);
    out[Readout::UextCtrl] = FixedText(r.fgTrExt, 1);
    out[Readout::IMain] = FixedText(r.g_curr, 2);
    out[Readout::Sp1] = temperature(r.fgTr);
    out[Readout::Tr1] = temperature(r.frTa);
    out[Readout::Main] = FixedText(r.fgTc, 0);
    out[Readout::Fan1] = FixedText(r.fgF1Tc, 0);
    out[Readout::Fan2] = FixedText(r.fgF2Tc, 0);
    // A negative effect value shows the placeholder instead of a number.
    out[Readout::EffectW] = r.g_effect_w < 0 ? kNoValueText : FixedText(r.g_effect_w, 0);
    out[Readout::EffectPct] = r.g_effect_pct < 0 ? kNoValueText : FixedText(r.g_effect_pct, 0);
    // Bit 0 marks a combo value as present, bit 1 as switched on, and bit 2 picks heat over cool:
    // 0x07 gives heat, 0x03 cool, 0x01 off and 0x06 "--".
    if ((r.g_combo & 0x01) == 0) {
        out[Readout::Combo] = kNoValueText;
    } else if ((r.g_combo & 0x02) == 0) {
        out[Readout::Combo] = "off";
    } else {
        out[Readout::Combo] = (r.g_combo & 0x04) != 0 ? "heat" : "cool";
    }
    // Outside service mode the fan-current texts keep whatever they held before; they are not
    // cleared.
    if (service_mode) {
        out[Readout::Fan1Curr] = FixedText(r.F1_curr, 2);
        out[Readout::Fan2Curr] = FixedText(r.F2_curr, 2);
    }
}

void ClearReadouts(Readouts& out) {
    for (Readout readout : {Readout::Status, Readout::Main, Readout::EffectW, Readout::EffectPct, Readout::Combo,
                            Readout::Fan1, Readout::Fan2, Readout::IMain, Readout::UextCtrl, Readout::Uin, Readout::T1,
                            Readout::T2, Readout::T3, Readout::T4, Readout::Sp1, Readout::Tr1}) {
        out[readout] = kNoValueText;
    }
}

}  // namespace kb70
