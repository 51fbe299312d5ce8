#pragma once
// The live readout texts of the main form, computed from the runtime record,
// and the temperature conversion between stored deg C and the display unit.
//
// Readouts is a plain value type: RuntimeMonitor keeps the current texts under
// its lock (rewritten on the serial reader thread) and hands copies to the
// connection's thread at its 125 ms tick, for the window to show. The functions
// here are pure and safe from any thread.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "runtime/runtime_record.h"

namespace kb70 {

// Symbolic names of the readouts; ReadoutControl() gives the control number.
enum class Readout : int {
    Status,     // 1131 status text (error word)
    T1,         // 1133 fgTa1, display unit
    T2,         // 1136 fgTa2
    T3,         // 1139 fgTa3
    T4,         // 1145 fgTa4
    Uin,        // 1162 g_vin
    UextCtrl,   // 1164 fgTrExt
    IMain,      // 1166 g_curr
    Sp1,        // 1151 fgTr, display unit
    Tr1,        // 1160 frTa, display unit
    Main,       // 1168 fgTc
    Fan1,       // 1170 fgF1Tc
    Fan2,       // 1172 fgF2Tc
    EffectW,    // 1169 hidden: g_effect_w
    EffectPct,  // 1171 hidden: g_effect_pct
    Combo,      // 1173 hidden: g_combo
    Fan1Curr,   // 1175 hidden, service mode only: F1_curr
    Fan2Curr,   // 1177 hidden, service mode only: F2_curr
    Ad,         // 1179 hidden, never written
    Pot,        // 1181 hidden, never written
};

inline constexpr std::size_t kReadoutCount = 20;

inline constexpr std::array<int, kReadoutCount> kReadoutControls = {1131, 1133, 1136, 1139, 1145, 1162, 1164,
                                                                    1166, 1151, 1160, 1168, 1170, 1172, 1169,
                                                                    1171, 1173, 1175, 1177, 1179, 1181};

constexpr int ReadoutControl(Readout readout) { return kReadoutControls[static_cast<std::size_t>(readout)]; }

// The readout shown in `control`, if it is one.
std::optional<Readout> ReadoutForControl(int control);

// The text shown by every readout before the first refresh and after a clear.
inline constexpr const char* kNoValueText = "--";

class Readouts {
public:
    Readouts() { texts_.fill(kNoValueText); }

    const std::string& operator[](Readout readout) const { return texts_[Index(readout)]; }
    std::string& operator[](Readout readout) { return texts_[Index(readout)]; }

    // The text of `control`, or nullptr when it is not a readout.
    const std::string* ByControl(int control) const;

    friend bool operator==(const Readouts&, const Readouts&) = default;

private:
    static std::size_t Index(Readout readout) { return static_cast<std::size_t>(readout); }

    std::array<std::string, kReadoutCount> texts_;
};

// Stored deg C to the display unit: unchanged in Celsius or when exactly 0,
// otherwise value * 1.8 + 32.
float ToDisplayTemperature(float value, bool celsius);

// Display unit to stored deg C: unchanged in Celsius or when exactly 0,
// otherwise (value - 32) / 1.8.
float FromDisplayTemperature(float value, bool celsius);

// `upper` above it, `lower` below it, else the value itself (a NaN passes).
float ClampValue(float value, float upper, float lower);

// Writes every readout but the status text from the record: the table's
// formats, the hidden effect and combo texts, and the fan currents in service
// mode. Ad and Pot are left alone.
void FormatReadouts(const RuntimeRecord& record, bool celsius, bool service_mode, Readouts& readouts);

// Sets "--" in the status text and the live values; the fan currents and the
// never-written Ad and Pot keep their texts.
void ClearReadouts(Readouts& readouts);

}  // namespace kb70
