/*
 * Fills and compares parameter records. SensorName keeps its buffer zero-padded so its defaulted
 * byte-array equality works, and the entry comparisons check floats by bit pattern. The preset
 * tables are built once from kPresetRows and copied into the four sensor tables by SetDefaults,
 * which also writes every field-backed register's default through the register accessors.
 * FormatLevel maps a board format tag to a level using strcmp-style ordering.
 */
#include "params/record.h"

#include <bit>
#include <cstring>

#include "params/registers.h"
#include "params/text_encoding.h"

namespace kb70 {

void SensorName::Set(std::string_view text) {
    // Anything after an embedded NUL is dropped: View would stop there anyway, and stored
    // leftovers would make two names with the same View compare unequal.
    text = text.substr(0, text.find('\0'));
    // The byte limit is 765, one less than the buffer, so the final byte always stays the
    // terminator.
    text = Utf8Prefix(text, kSensorNameMaxChars, kSensorNameBytes - 1);
    // Zeroing the whole buffer first removes bytes left by a longer earlier name, since the
    // defaulted operator== compares all 766 bytes.
    bytes_.fill('\0');
    std::memcpy(bytes_.data(), text.data(), text.size());
}

std::string_view SensorName::View() const {
    // The last byte is always NUL, so the search cannot run off the buffer.
    return std::string_view(bytes_.data(), std::strlen(bytes_.data()));
}

namespace {

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

template <class Entry>
bool SameValues(const Entry& a, const Entry& b) {
    // Names compare as whole buffers, relying on the zero padding Set keeps.
    return a.Name == b.Name && a.Mode == b.Mode && SameBits(a.Gain, b.Gain) && SameBits(a.Offset, b.Offset) &&
           SameBits(a.TLow, b.TLow) && SameBits(a.RLow, b.RLow) && SameBits(a.TMid, b.TMid) &&
           SameBits(a.RMid, b.RMid) && SameBits(a.THigh, b.THigh) && SameBits(a.RHigh, b.RHigh);
}

// One preset's values, shared by both layouts; in the PT row the T and R slots hold the
// coefficients described in record.h.
struct PresetRow {
    const char* Name;
    uint32_t Mode;
    float TLow, RLow, TMid, RMid, THigh, RHigh;
};

// Rows 0-5 of the long table; the short table differs in row 5 only.
constexpr PresetRow kPresetRows[] = {
    {"Preset", kSensorModeNtc, 253.15f, 29875.8f, 298.15f, 3057.7f, 333.15f, 759.4f},
    {"NTC type A", kSensorModeNtc, 253.15f, 29875.8f, 298.15f, 3057.7f, 333.15f, 759.4f},
    {"NTC type B", kSensorModeNtc, 273.15f, 48976.5f, 298.15f, 15000.0f, 343.15f, 2627.4f},
    {"NTC type C", kSensorModeNtc, 253.15f, 467100.0f, 273.15f, 161300.0f, 333.15f, 12330.0f},
    {"NTC type D", kSensorModeNtc, 253.15f, 78219.0f, 273.15f, 28836.8f, 333.15f, 2965.14f},
    {"PT1000", kSensorModePt, 0.003908f, -5.775e-07f, 1000.0f, 0.0f, 0.0f, 0.0f},
};
constexpr int kLongPresetRows = 6;   // rows with Aux1 10 / Aux2 128 in the long table
constexpr int kShortPresetRows = 5;  // the short table has no PT row

template <class Entry>
void FillPreset(Entry& e, const PresetRow& r) {
    e.Name.Set(r.Name);
    e.Mode = r.Mode;
    e.Gain = 1;
    e.Offset = 0;
    e.TLow = r.TLow;
    e.RLow = r.RLow;
    e.TMid = r.TMid;
    e.RMid = r.RMid;
    e.THigh = r.THigh;
    e.RHigh = r.RHigh;
}

template <class Entry>
void FillUnknown(Entry& e, int row) {
    // Entry{} gives Mode 0, Gain 1, Offset 0 and zero points before the name is set.
    e = Entry{};
    // row is 0-based, so row 6 becomes "Unkown 7".
    e.Name.Set("Unkown " + std::to_string(row + 1));
}

std::array<SensorEntryLong, kSensorEntryCount> MakeLongPresets() {
    std::array<SensorEntryLong, kSensorEntryCount> t{};
    for (int i = 0; i < kSensorEntryCount; ++i) {
        SensorEntryLong& e = t[static_cast<std::size_t>(i)];
        if (i < kLongPresetRows) {
            FillPreset(e, kPresetRows[i]);
            // Only the long layout has Aux fields; its six preset rows get 10 and 128, while the
            // unknown rows keep Entry{}'s zeros.
            e.Aux1 = 10;
            e.Aux2 = 128;
        } else {
            FillUnknown(e, i);
        }
    }
    return t;
}

std::array<SensorEntryShort, kSensorEntryCount> MakeShortPresets() {
    std::array<SensorEntryShort, kSensorEntryCount> t{};
    for (int i = 0; i < kSensorEntryCount; ++i) {
        SensorEntryShort& e = t[static_cast<std::size_t>(i)];
        // With five preset rows, the short table's row 5 falls through to FillUnknown and becomes
        // "Unkown 6" instead of PT1000.
        if (i < kShortPresetRows) {
            FillPreset(e, kPresetRows[i]);
        } else {
            FillUnknown(e, i);
        }
    }
    return t;
}

}  // namespace

bool operator==(const SensorEntryLong& a, const SensorEntryLong& b) {
    return SameValues(a, b) && a.Aux1 == b.Aux1 && a.Aux2 == b.Aux2;
}

bool operator==(const SensorEntryShort& a, const SensorEntryShort& b) { return SameValues(a, b); }

const std::array<SensorEntryLong, kSensorEntryCount>& LongPresetTable() {
    // A function-local static is built once, on the first call, with thread-safe initialization,
    // and every later SetDefaults copies from it.
    static const auto table = MakeLongPresets();
    return table;
}

const std::array<SensorEntryShort, kSensorEntryCount>& ShortPresetTable() {
    static const auto table = MakeShortPresets();
    return table;
}

void VHFile1::SetDefaults() {
    Comment = std::string(kDefaultComment);
    // Only field-backed registers are written here; the registers held in sensor entries get their
    // values from the preset tables below.
    for (const RegisterInfo& r : RegisterTable()) {
        if (r.Source != RegisterSource::Field) {
            continue;
        }
        if (r.IsFloat()) {
            SetRegisterFloat(*this, r.Number, r.DefaultFloat);
        } else {
            SetRegisterUnsigned(*this, r.Number, r.DefaultUnsigned);
        }
    }
    Sensor1.Entries = LongPresetTable();
    Sensor2.Entries = ShortPresetTable();
    Sensor3.Entries = ShortPresetTable();
    Sensor4.Entries = ShortPresetTable();
    // Selected entries are 0-based indices: 1 is "NTC type A" for sensors 1-3, and 4 is "NTC type
    // D" for sensor 4.
    Sensor1.SelectedEntry = 1;
    Sensor2.SelectedEntry = 1;
    Sensor3.SelectedEntry = 1;
    Sensor4.SelectedEntry = 4;
}

bool operator==(const VHFile1& a, const VHFile1& b) {
    if (a.Comment != b.Comment) {
        return false;
    }
    // Registers are visited in RecordFieldOrder and compared through GetRegisterBits, so float
    // fields match on bit pattern.
    for (int n : RecordFieldOrder()) {
        if (GetRegisterBits(a, n) != GetRegisterBits(b, n)) {
            return false;
        }
    }
    // The sensor tables use SensorTable's defaulted ==, which compares SelectedEntry and then each
    // entry through the bitwise entry operators.
    return a.Sensor1 == b.Sensor1 && a.Sensor2 == b.Sensor2 && a.Sensor3 == b.Sensor3 && a.Sensor4 == b.Sensor4;
}

namespace {

// strcmp on unsigned bytes, the tag ending at its first NUL.
int CompareTag(std::string_view tag, std::string_view fixed) {
    // As with strcmp, anything after the tag's first NUL is ignored.
    tag = tag.substr(0, tag.find('\0'));
    const std::size_t n = std::min(tag.size(), fixed.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(tag[i]);
        const auto b = static_cast<unsigned char>(fixed[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    if (tag.size() == fixed.size()) {
        return 0;
    }
    // A proper prefix sorts first: "PRMF_v1.6" against "PRMF_v1.6a" gives -1.
    return tag.size() < fixed.size() ? -1 : 1;
}

}  // namespace

int FormatLevel(std::string_view tag) {
    static constexpr std::string_view kTags[] = {"PRMF_v1.6a", "PRMF_v1.6b", "PRMF_v1.6c", "PRMF_v1.6d",
                                                 "PRMF_v1.6e", "PRMF_v1.6f", "PRMF_v1.7a"};
    // Tags equal to or ordered before "PRMF_v1.6a", such as "PRMF_v1.6" or "PRMF_v1.5z", are level
    // 0.
    if (CompareTag(tag, kTags[0]) <= 0) {
        return 0;
    }
    // kTags[level] is the exact tag for that level, so "PRMF_v1.6c" returns 2 and "PRMF_v1.7a"
    // returns 6.
    for (int level = 1; level <= 6; ++level) {
        if (CompareTag(tag, kTags[level]) == 0) {
            return level;
        }
    }
    // Anything ordered after the newest tag, such as "PRMF_v1.8", is level 7.
    if (CompareTag(tag, kTags[6]) > 0) {
        return 7;
    }
    // Reached only by tags strictly between known ones: "PRMF_v1.6g" sorts after v1.6f and before
    // v1.7a.
    return -1;
}

}  // namespace kb70
