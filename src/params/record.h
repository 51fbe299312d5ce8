#pragma once
// The parameter set record VHFile1: the program's image of one complete board
// configuration (every field-backed register, the user comment and the four
// sensor calibration tables), plus the sensor entry layouts, the built-in
// preset tables and FormatLevel().
// Only the user-interface thread touches the document's record; a copy may be
// used freely by its owner on any thread. The record owns all its data; it is
// a plain value type (copy, compare) apart from the std::string comment.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kb70 {

// An entry name holds at most 255 characters. Names are UTF-8 in memory and one
// byte per character (Windows-1252) on disk, so the buffer is sized for 255
// characters of up to three UTF-8 bytes each plus the terminator.
inline constexpr std::size_t kSensorNameMaxChars = 255;
inline constexpr std::size_t kSensorNameBytes = 3 * kSensorNameMaxChars + 1;
inline constexpr int kSensorEntryCount = 32;
inline constexpr int kSensorCount = 4;

// Fixed-size, NUL-terminated, NUL-padded UTF-8 name.
class SensorName {
public:
    SensorName() = default;
    SensorName(std::string_view text) { Set(text); }  // NOLINT: implicit on purpose

    // Stores text up to its first NUL, cut to 255 characters at a character boundary.
    void Set(std::string_view text);
    std::string_view View() const;
    std::string Str() const { return std::string(View()); }

    friend bool operator==(const SensorName&, const SensorName&) = default;

private:
    std::array<char, kSensorNameBytes> bytes_{};  // always NUL-padded after the text
};

// Sensor 1's entry layout. Floats compare by bit pattern (see operator==).
struct SensorEntryLong {
    SensorName Name;
    uint32_t Mode = 0;
    int32_t Aux1 = 0;
    int32_t Aux2 = 0;
    float Gain = 1;
    float Offset = 0;
    float TLow = 0;  // NTC: kelvin of the low point; PT: coefficient A
    float RLow = 0;  // NTC: ohm at TLow; PT: coefficient B
    float TMid = 0;  // NTC: kelvin of the mid point; PT: Ro
    float RMid = 0;
    float THigh = 0;
    float RHigh = 0;
};

// Layout of sensors 2-4: as the long one without Aux1/Aux2.
struct SensorEntryShort {
    SensorName Name;
    uint32_t Mode = 0;
    float Gain = 1;
    float Offset = 0;
    float TLow = 0;
    float RLow = 0;
    float TMid = 0;
    float RMid = 0;
    float THigh = 0;
    float RHigh = 0;
};

// Equality is bitwise on the floats: a NaN read from a file equals itself, and
// 0 and -0 differ. That is "holds the same stored content", which diff and the
// round-trip checks want.
bool operator==(const SensorEntryLong& a, const SensorEntryLong& b);
bool operator==(const SensorEntryShort& a, const SensorEntryShort& b);

template <class Entry>
struct SensorTable {
    int32_t SelectedEntry = 0;  // 0-31
    std::array<Entry, kSensorEntryCount> Entries{};

    // SelectedEntry as a safe index: out-of-range values select entry 0.
    int SelectedIndex() const { return SelectedEntry >= 0 && SelectedEntry < kSensorEntryCount ? SelectedEntry : 0; }
    Entry& Selected() { return Entries[static_cast<std::size_t>(SelectedIndex())]; }
    const Entry& Selected() const { return Entries[static_cast<std::size_t>(SelectedIndex())]; }

    friend bool operator==(const SensorTable&, const SensorTable&) = default;
};

using SensorTableLong = SensorTable<SensorEntryLong>;
using SensorTableShort = SensorTable<SensorEntryShort>;

// The built-in presets: "Preset", "NTC type A".."D", then "PT1000" (long) or
// "Unkown 6" (short), then "Unkown 7".."Unkown 32".
const std::array<SensorEntryLong, kSensorEntryCount>& LongPresetTable();
const std::array<SensorEntryShort, kSensorEntryCount>& ShortPresetTable();

inline constexpr std::string_view kDefaultComment = "Enter user comment here...";

// The parameter set record. Register fields are named by their register names
// and declared in the record's stored order; registers 35-42, 55-70 and 79-90
// live in the sensors' selected entries. Use registers.h for access by number.
class VHFile1 {
public:
    VHFile1() { SetDefaults(); }

    // Every default: registers, comment, sensor tables from the presets,
    // selected entries 1, 1, 1 and 4.
    void SetDefaults();

    std::string Comment;  // UTF-8

    float SetPoint = 0;
    float Kp = 0;
    float Ki = 0;
    float Kd = 0;
    float KTr = 0;
    float KTe = 0;
    float MaxPower = 0;
    float OutDeadBand = 0;
    float IntegralLimit = 0;
    float SampleTime = 0;
    float GainCool = 0;
    float GainHeat = 0;
    float Decay = 0;
    uint32_t RegFlags = 0;
    float AlgoDeadBand = 0;
    float AlgoHysteresis = 0;
    uint32_t Fan1Mode = 0;
    float Fan1SetPoint = 0;
    float Fan1DeadBand = 0;
    float Fan1LowHyst = 0;
    float Fan1HighHyst = 0;
    float Fan1LowSpeed = 0;
    float Fan1HighSpeed = 0;
    uint32_t Fan2Mode = 0;
    float Fan2SetPoint = 0;
    float Fan2DeadBand = 0;
    float Fan2LowHyst = 0;
    float Fan2HighHyst = 0;
    float Fan2LowSpeed = 0;
    float Fan2HighSpeed = 0;
    float Spare30 = 0;
    float Spare31 = 0;
    float Spare32 = 0;
    float Spare33 = 0;
    float Spare34 = 0;
    float VintOver = 0;
    float VintUnder = 0;
    float VinOver = 0;
    float VinUnder = 0;
    float IoutOver = 0;
    float IoutUnder = 0;
    float Fan1CurrentOver = 0;
    float Fan1CurrentUnder = 0;
    float Fan2CurrentOver = 0;
    float Fan2CurrentUnder = 0;
    float T1High = 0;
    float T1Low = 0;
    float T2High = 0;
    float T2Low = 0;
    float T3High = 0;
    float T3Low = 0;
    float T4High = 0;
    float T4Low = 0;
    uint32_t AlarmMask1 = 0;
    uint32_t AlarmMask2 = 0;
    uint32_t Spare96 = 0;
    float SetPoint2 = 0;
    uint32_t LoopTimeHigh = 0;
    uint32_t LoopTimeLow = 0;
    float MainCurrentGain = 0;
    float MaxEffect = 0;
    float ComboDeltaT = 0;
    float ComboA = 0;
    float ComboB = 0;
    float ComboC = 0;
    float ComboD = 0;
    float ComboE = 0;
    float ComboF = 0;

    SensorTableLong Sensor1;
    SensorTableShort Sensor2;
    SensorTableShort Sensor3;
    SensorTableShort Sensor4;
};

// Same comment, same register bits (floats compared bitwise), same sensor tables.
bool operator==(const VHFile1& a, const VHFile1& b);

// The board's parameter-format tag ("PRMF_v1.6a" ... "PRMF_v1.7a") as a level:
// 0 up to and including "PRMF_v1.6a", 1-6 for the exact tags v1.6b-v1.6f and
// v1.7a, 7 after "PRMF_v1.7a", -1 for anything else in between. The tag is
// compared as a NUL-terminated string of unsigned bytes, case-sensitive.
int FormatLevel(std::string_view tag);

}  // namespace kb70
