#pragma once
// The runtime graph's channel table: the 19 fixed channels (name, tooltip,
// runtime record field, default enable and colour) and their per-document
// settings (enabled, Min, Max), with the document block "RuntimeData_v1".
// The document owns one ChannelTable; the chart widgets draw from it on the
// user-interface thread. Plain value type, no locking of its own.

#include <array>
#include <cstdint>
#include <string_view>

namespace kb70 {

class ArchiveReader;
class ArchiveWriter;

inline constexpr int kChannelCount = 19;
inline constexpr float kChannelDefaultMin = -100.0f;
inline constexpr float kChannelDefaultMax = 100.0f;
inline constexpr std::string_view kChannelBlockTag = "RuntimeData_v1";

struct ChannelInfo {
    std::string_view Name;         // "Main", "T1", ...
    std::string_view RecordField;  // runtime record field plotted ("fgTc", ...)
    std::string_view Description;  // tooltip text
    bool DefaultEnabled;
    uint32_t DefaultColour;  // 0x00BBGGRR
};

inline constexpr std::array<ChannelInfo, kChannelCount> kChannelInfo{{
    {"Main", "fgTc", "Main is the main power output", true, 0x0000FF},
    {"T1", "fgTa1", "T1 is temperature 1 sensor", false, 0x000080},
    {"T2", "fgTa2", "T2 is temperature 2 sensor", false, 0x008080},
    {"T3", "fgTa3", "T3 is temperature 3 sensor", false, 0xFF4000},
    {"T4", "fgTa4", "T4 is temperature sensor messuring the FET temperature", false, 0x90DDE8},
    {"Tr1", "frTa", "Tr1 is the regulator sensor 1 actual value", true, 0x008000},
    {"Sp1", "fgTr", "Sp1 is the set point 1 for the regulator", true, 0x00FF00},
    {"Uext.ctrl", "fgTrExt", "Uext.ctrl is the external control temperature setpoint", false, 0x808000},
    {"P", "frTp", "P is the Proportional part of PID regulator", true, 0xFFFF00},
    {"I", "frTi", "I is the Integral part of PID regulator", true, 0x00FFFF},
    {"D", "frTd", "D is the Derivative part of PID regulator", true, 0xFF0000},
    {"Sp1f", "frTLPr", "Sp1f is the filtrated Sp1 signal in PID regulator", false, 0x800080},
    {"e", "frTe", "e is the difference of Sp1 and Tr1 (Sp1-Tr1) i.e. deviation", false, 0xFF00FF},
    {"Fan1", "fgF1Tc", "Fan1 is the power output to Fan 1", false, 0xFF4040},
    {"Fan2", "fgF2Tc", "Fan2 is the power output to Fan 2", false, 0xFFFF40},
    {"V+", "g_vin", "V+ is the input voltage to the system", false, 0x4040FF},
    {"Curr", "g_curr", "Curr is the current to the main output", false, 0x00C0C0},
    {"F1_curr", "F1_curr", "F1_curr is the current to the FAN 1 output", false, 0x6699FF},
    {"F2_curr", "F2_curr", "F2_curr is the current to the FAN 2 output", false, 0x00CC99},
}};

// The chart colour block (settings COLOR_BG, COLOR_GRID, COLOR_0..COLOR_18
// defaults), in the block order: background, grid, channels 0-18.
inline constexpr int kChartColourCount = 2 + kChannelCount;
inline constexpr int kChartColourBackground = 0;
inline constexpr int kChartColourGrid = 1;
inline constexpr int kChartColourFirstChannel = 2;
inline constexpr std::array<uint32_t, kChartColourCount> kDefaultChartColours = [] {
    std::array<uint32_t, kChartColourCount> c{};
    c[kChartColourBackground] = 0x5E1E1E;
    c[kChartColourGrid] = 0xFFC0C0;
    for (int i = 0; i < kChannelCount; ++i) {
        c[static_cast<std::size_t>(kChartColourFirstChannel + i)] =
            kChannelInfo[static_cast<std::size_t>(i)].DefaultColour;
    }
    return c;
}();

struct ChannelSetting {
    bool Enabled = false;
    float Min = kChannelDefaultMin;  // value drawn at the bottom
    float Max = kChannelDefaultMax;  // value drawn at the top
    friend bool operator==(const ChannelSetting&, const ChannelSetting&) = default;
};

enum class ChannelLoadResult {
    Loaded,    // count below 20: that many channels taken over
    Dropped,   // count 20 or more: every record read and dropped, table kept
    WrongTag,  // not "RuntimeData_v1": nothing after the tag read, table kept
    Failed,    // the stream ended inside the block: table kept, reader failed
};

class ChannelTable {
public:
    ChannelTable() { ResetChannels(); }

    // Every channel back to its default enable flag, Min -100 and Max 100.
    void ResetChannels();

    // The "RuntimeData_v1" block: tag, count 19, per channel Min, Max, enabled byte.
    void SaveChannels(ArchiveWriter& out) const;
    // Reads the block; the table changes only on Loaded.
    ChannelLoadResult LoadChannels(ArchiveReader& in);

    const ChannelSetting& operator[](int i) const { return channels_[static_cast<std::size_t>(i)]; }
    ChannelSetting& operator[](int i) { return channels_[static_cast<std::size_t>(i)]; }
    const std::array<ChannelSetting, kChannelCount>& All() const { return channels_; }

    friend bool operator==(const ChannelTable&, const ChannelTable&) = default;

private:
    std::array<ChannelSetting, kChannelCount> channels_{};
};

}  // namespace kb70
