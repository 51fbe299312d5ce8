/*
 * Keeps the fixed table of each register the program knows, rows 0-42 and 45-105 in ascending
 * number, with name, type, unit, defaults, the minimum parameter-format level and whether the
 * value lives in a record field or a per-sensor entry. It also ties the field-backed registers to
 * members of a VHFile1 record. Lookup by number binary-searches the table, which a compile-time
 * check keeps sorted. Record access goes from number to FindField to a pointer to a float or
 * unsigned member, so the getters and setters read or write the record in place. Registers without
 * a field row, such as the sensor entries, are answered with 0, false or nullopt.
 */
#include "params/registers.h"

#include <algorithm>
#include <array>
#include <bit>

#include "params/record.h"

namespace kb70 {
namespace {

// Number, name, type, unit, float default, unsigned default, min level, source, sensor, role.
constexpr std::array<RegisterInfo, kRegisterCount> kRegisters{{
    {0, "SetPoint", RegisterType::Float,
     "\xC2\xB0"
     "C",
     20.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {1, "Kp", RegisterType::Float, "", 20.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {2, "Ki", RegisterType::Float, "", 2.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {3, "Kd", RegisterType::Float, "", 5.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {4, "KTr", RegisterType::Float, "", 2.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {5, "KTe", RegisterType::Float, "", 3.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {6, "MaxPower", RegisterType::Float, "%", 100.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {7, "OutDeadBand", RegisterType::Float, "%", 3.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {8, "IntegralLimit", RegisterType::Float, "%", 100.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {9, "SampleTime", RegisterType::Float, "s", 0.05f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {10, "GainCool", RegisterType::Float, "", 1.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {11, "GainHeat", RegisterType::Float, "", 1.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {12, "Decay", RegisterType::Float, "", 0.1f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {13, "RegFlags", RegisterType::Bits, "", 0.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {14, "AlgoDeadBand", RegisterType::Float,
     "\xC2\xB0"
     "C",
     5.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {15, "AlgoHysteresis", RegisterType::Float,
     "\xC2\xB0"
     "C",
     5.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {16, "Fan1Mode", RegisterType::Bits, "", 0.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {17, "Fan1SetPoint", RegisterType::Float,
     "\xC2\xB0"
     "C",
     20.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {18, "Fan1DeadBand", RegisterType::Float,
     "\xC2\xB0"
     "C",
     8.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {19, "Fan1LowHyst", RegisterType::Float,
     "\xC2\xB0"
     "C",
     4.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {20, "Fan1HighHyst", RegisterType::Float,
     "\xC2\xB0"
     "C",
     2.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {21, "Fan1LowSpeed", RegisterType::Float, "V", 12.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {22, "Fan1HighSpeed", RegisterType::Float, "V", 48.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {23, "Fan2Mode", RegisterType::Bits, "", 0.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {24, "Fan2SetPoint", RegisterType::Float,
     "\xC2\xB0"
     "C",
     20.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {25, "Fan2DeadBand", RegisterType::Float,
     "\xC2\xB0"
     "C",
     8.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {26, "Fan2LowHyst", RegisterType::Float,
     "\xC2\xB0"
     "C",
     4.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {27, "Fan2HighHyst", RegisterType::Float,
     "\xC2\xB0"
     "C",
     2.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {28, "Fan2LowSpeed", RegisterType::Float, "V", 12.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {29, "Fan2HighSpeed", RegisterType::Float, "V", 48.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {30, "Spare30", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {31, "Spare31", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {32, "Spare32", RegisterType::Float, "", 1.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {33, "Spare33", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {34, "Spare34", RegisterType::Float, "", 1.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {35, "Sensor1Gain", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 1, SensorRole::Gain},
    {36, "Sensor1Offset", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 1, SensorRole::Offset},
    {37, "Sensor2Gain", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 2, SensorRole::Gain},
    {38, "Sensor2Offset", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 2, SensorRole::Offset},
    {39, "Sensor3Gain", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 3, SensorRole::Gain},
    {40, "Sensor3Offset", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 3, SensorRole::Offset},
    {41, "Sensor4Gain", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 4, SensorRole::Gain},
    {42, "Sensor4Offset", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 4, SensorRole::Offset},
    {45, "VinOver", RegisterType::Float, "V", 30.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {46, "VinUnder", RegisterType::Float, "V", 10.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {47, "IoutOver", RegisterType::Float, "A", 15.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {48, "IoutUnder", RegisterType::Float, "A", 0.1f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {49, "Fan1CurrentOver", RegisterType::Float, "A", 2.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {50, "Fan1CurrentUnder", RegisterType::Float, "A", 0.1f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {51, "Fan2CurrentOver", RegisterType::Float, "A", 2.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {52, "Fan2CurrentUnder", RegisterType::Float, "A", 0.1f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {53, "VintOver", RegisterType::Float, "V", 13.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {54, "VintUnder", RegisterType::Float, "V", 7.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {55, "Sensor1Mode", RegisterType::Bits, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 1, SensorRole::Mode},
    {56, "Sensor2Mode", RegisterType::Bits, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 2, SensorRole::Mode},
    {57, "Sensor3Mode", RegisterType::Bits, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 3, SensorRole::Mode},
    {58, "Sensor4Mode", RegisterType::Bits, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 4, SensorRole::Mode},
    {59, "Sensor1CoefA", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 1, SensorRole::CoefA},
    {60, "Sensor1CoefB", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 1, SensorRole::CoefB},
    {61, "Sensor1CoefC", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 1, SensorRole::CoefC},
    {62, "Sensor2CoefA", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 2, SensorRole::CoefA},
    {63, "Sensor2CoefB", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 2, SensorRole::CoefB},
    {64, "Sensor2CoefC", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 2, SensorRole::CoefC},
    {65, "Sensor3CoefA", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 3, SensorRole::CoefA},
    {66, "Sensor3CoefB", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 3, SensorRole::CoefB},
    {67, "Sensor3CoefC", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 3, SensorRole::CoefC},
    {68, "Sensor4CoefA", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 4, SensorRole::CoefA},
    {69, "Sensor4CoefB", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 4, SensorRole::CoefB},
    {70, "Sensor4CoefC", RegisterType::Float, "", 0.0f, 0, 0, RegisterSource::SensorEntry, 4, SensorRole::CoefC},
    {71, "T1High", RegisterType::Float,
     "\xC2\xB0"
     "C",
     80.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {72, "T1Low", RegisterType::Float,
     "\xC2\xB0"
     "C",
     -40.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {73, "T2High", RegisterType::Float,
     "\xC2\xB0"
     "C",
     50.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {74, "T2Low", RegisterType::Float,
     "\xC2\xB0"
     "C",
     -10.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {75, "T3High", RegisterType::Float,
     "\xC2\xB0"
     "C",
     50.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {76, "T3Low", RegisterType::Float,
     "\xC2\xB0"
     "C",
     -10.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {77, "T4High", RegisterType::Float,
     "\xC2\xB0"
     "C",
     60.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {78, "T4Low", RegisterType::Float,
     "\xC2\xB0"
     "C",
     -10.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {79, "Sensor1RHigh", RegisterType::Float, "ohm", 0.0f, 0, 0, RegisterSource::SensorEntry, 1, SensorRole::RHigh},
    {80, "Sensor1RMid", RegisterType::Float, "ohm", 0.0f, 0, 0, RegisterSource::SensorEntry, 1, SensorRole::RMid},
    {81, "Sensor1RLow", RegisterType::Float, "ohm", 0.0f, 0, 0, RegisterSource::SensorEntry, 1, SensorRole::RLow},
    {82, "Sensor2RHigh", RegisterType::Float, "ohm", 0.0f, 0, 0, RegisterSource::SensorEntry, 2, SensorRole::RHigh},
    {83, "Sensor2RMid", RegisterType::Float, "ohm", 0.0f, 0, 0, RegisterSource::SensorEntry, 2, SensorRole::RMid},
    {84, "Sensor2RLow", RegisterType::Float, "ohm", 0.0f, 0, 0, RegisterSource::SensorEntry, 2, SensorRole::RLow},
    {85, "Sensor3RHigh", RegisterType::Float, "ohm", 0.0f, 0, 0, RegisterSource::SensorEntry, 3, SensorRole::RHigh},
    {86, "Sensor3RMid", RegisterType::Float, "ohm", 0.0f, 0, 0, RegisterSource::SensorEntry, 3, SensorRole::RMid},
    {87, "Sensor3RLow", RegisterType::Float, "ohm", 0.0f, 0, 0, RegisterSource::SensorEntry, 3, SensorRole::RLow},
    {88, "Sensor4RHigh", RegisterType::Float, "ohm", 0.0f, 0, 0, RegisterSource::SensorEntry, 4, SensorRole::RHigh},
    {89, "Sensor4RMid", RegisterType::Float, "ohm", 0.0f, 0, 0, RegisterSource::SensorEntry, 4, SensorRole::RMid},
    {90, "Sensor4RLow", RegisterType::Float, "ohm", 0.0f, 0, 0, RegisterSource::SensorEntry, 4, SensorRole::RLow},
    {91, "AlarmMask1", RegisterType::Bits, "", 0.0f, 0x15F, 0, RegisterSource::Field, 0, SensorRole::None},
    {92, "AlarmMask2", RegisterType::Bits, "", 0.0f, 0x43, 0, RegisterSource::Field, 0, SensorRole::None},
    {93, "SetPoint2", RegisterType::Float,
     "\xC2\xB0"
     "C",
     8.0f, 0, 0, RegisterSource::Field, 0, SensorRole::None},
    {94, "LoopTimeHigh", RegisterType::Unsigned, "samples", 0.0f, 300, 0, RegisterSource::Field, 0, SensorRole::None},
    {95, "LoopTimeLow", RegisterType::Unsigned, "samples", 0.0f, 200, 0, RegisterSource::Field, 0, SensorRole::None},
    {96, "Spare96", RegisterType::Unsigned, "", 0.0f, 0xFFFC, 0, RegisterSource::Field, 0, SensorRole::None},
    {97, "MainCurrentGain", RegisterType::Float, "", 0.03571f, 0, 6, RegisterSource::Field, 0, SensorRole::None},
    {98, "MaxEffect", RegisterType::Float, "W", 750.0f, 0, 5, RegisterSource::Field, 0, SensorRole::None},
    {99, "ComboDeltaT", RegisterType::Float, "", 3.0f, 0, 6, RegisterSource::Field, 0, SensorRole::None},
    {100, "ComboA", RegisterType::Float, "", 0.1f, 0, 6, RegisterSource::Field, 0, SensorRole::None},
    {101, "ComboB", RegisterType::Float, "", 0.2f, 0, 6, RegisterSource::Field, 0, SensorRole::None},
    {102, "ComboC", RegisterType::Float, "", 0.3f, 0, 6, RegisterSource::Field, 0, SensorRole::None},
    {103, "ComboD", RegisterType::Float, "", 0.4f, 0, 6, RegisterSource::Field, 0, SensorRole::None},
    {104, "ComboE", RegisterType::Float, "", 0.5f, 0, 6, RegisterSource::Field, 0, SensorRole::None},
    {105, "ComboF", RegisterType::Float, "", 0.6f, 0, 6, RegisterSource::Field, 0, SensorRole::None},
}};

// Requires strictly ascending numbers, so a duplicate number fails as well as a row out of place.
// FindRegister's lower_bound relies on this order and would miss numbers in a misordered table.
constexpr bool RowsAreSorted() {
    for (std::size_t i = 1; i < kRegisters.size(); ++i) {
        if (kRegisters[i - 1].Number >= kRegisters[i].Number) {
            return false;
        }
    }
    return true;
}
// Evaluated at compile time, so inserting, say, a row 43 after row 105 stops the build instead of
// breaking lookups at run time.
static_assert(RowsAreSorted(), "register rows must be in ascending number order");

// Where each field-backed register lives in the record.
struct FieldRef {
    // The register number, matching a Field-source row of the register table; the sensor-entry
    // registers get no FieldRef.
    int Number;
    // Exactly one of Float and Unsigned is set, by F or U below, and which one is set tells the
    // accessors what kind of VHFile1 member holds the register.
    float VHFile1::*Float;
    uint32_t VHFile1::*Unsigned;
};

// Builds the row for a float member and leaves Unsigned null.
constexpr FieldRef F(int n, float VHFile1::*m) { return {n, m, nullptr}; }
// Builds the row for an unsigned member and leaves Float null.
constexpr FieldRef U(int n, uint32_t VHFile1::*m) { return {n, nullptr, m}; }

// In the record's stored order.
constexpr std::array<FieldRef, 68> kFields{{
    F(0, &VHFile1::SetPoint),
    F(1, &VHFile1::Kp),
    F(2, &VHFile1::Ki),
    F(3, &VHFile1::Kd),
    F(4, &VHFile1::KTr),
    F(5, &VHFile1::KTe),
    F(6, &VHFile1::MaxPower),
    F(7, &VHFile1::OutDeadBand),
    F(8, &VHFile1::IntegralLimit),
    F(9, &VHFile1::SampleTime),
    F(10, &VHFile1::GainCool),
    F(11, &VHFile1::GainHeat),
    F(12, &VHFile1::Decay),
    U(13, &VHFile1::RegFlags),
    F(14, &VHFile1::AlgoDeadBand),
    F(15, &VHFile1::AlgoHysteresis),
    U(16, &VHFile1::Fan1Mode),
    F(17, &VHFile1::Fan1SetPoint),
    F(18, &VHFile1::Fan1DeadBand),
    F(19, &VHFile1::Fan1LowHyst),
    F(20, &VHFile1::Fan1HighHyst),
    F(21, &VHFile1::Fan1LowSpeed),
    F(22, &VHFile1::Fan1HighSpeed),
    U(23, &VHFile1::Fan2Mode),
    F(24, &VHFile1::Fan2SetPoint),
    F(25, &VHFile1::Fan2DeadBand),
    F(26, &VHFile1::Fan2LowHyst),
    F(27, &VHFile1::Fan2HighHyst),
    F(28, &VHFile1::Fan2LowSpeed),
    F(29, &VHFile1::Fan2HighSpeed),
    F(30, &VHFile1::Spare30),
    F(31, &VHFile1::Spare31),
    F(32, &VHFile1::Spare32),
    F(33, &VHFile1::Spare33),
    F(34, &VHFile1::Spare34),
    F(53, &VHFile1::VintOver),
    F(54, &VHFile1::VintUnder),
    F(45, &VHFile1::VinOver),
    F(46, &VHFile1::VinUnder),
    F(47, &VHFile1::IoutOver),
    F(48, &VHFile1::IoutUnder),
    F(49, &VHFile1::Fan1CurrentOver),
    F(50, &VHFile1::Fan1CurrentUnder),
    F(51, &VHFile1::Fan2CurrentOver),
    F(52, &VHFile1::Fan2CurrentUnder),
    F(71, &VHFile1::T1High),
    F(72, &VHFile1::T1Low),
    F(73, &VHFile1::T2High),
    F(74, &VHFile1::T2Low),
    F(75, &VHFile1::T3High),
    F(76, &VHFile1::T3Low),
    F(77, &VHFile1::T4High),
    F(78, &VHFile1::T4Low),
    U(91, &VHFile1::AlarmMask1),
    U(92, &VHFile1::AlarmMask2),
    U(96, &VHFile1::Spare96),
    F(93, &VHFile1::SetPoint2),
    U(94, &VHFile1::LoopTimeHigh),
    U(95, &VHFile1::LoopTimeLow),
    F(97, &VHFile1::MainCurrentGain),
    F(98, &VHFile1::MaxEffect),
    F(99, &VHFile1::ComboDeltaT),
    F(100, &VHFile1::ComboA),
    F(101, &VHFile1::ComboB),
    F(102, &VHFile1::ComboC),
    F(103, &VHFile1::ComboD),
    F(104, &VHFile1::ComboE),
    F(105, &VHFile1::ComboF),
}};

// Copies the register numbers out of kFields in stored order. The result runs 0 to 34 and then 53,
// 54, 45, because the record stores VintOver and VintUnder ahead of VinOver; likewise 96 comes
// before 93.
constexpr std::array<int, kFields.size()> MakeFieldOrder() {
    std::array<int, kFields.size()> order{};
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        order[i] = kFields[i].Number;
    }
    return order;
}
// Built at compile time into static storage, so the span returned by RecordFieldOrder stays valid
// for the whole run.
constexpr std::array<int, kFields.size()> kFieldOrder = MakeFieldOrder();

// Linear scan of the 68 rows that returns the first match. Sensor-entry registers (35-42, 55-70,
// 79-90) and numbers outside the table find no row and give nullptr, which each accessor below
// turns into its failure value.
const FieldRef* FindField(int number) {
    for (const FieldRef& f : kFields) {
        if (f.Number == number) {
            return &f;
        }
    }
    return nullptr;
}

}  // namespace

// A view of the static table in ascending number order. Its rows live for the whole program, so
// pointers into it, such as those FindRegister returns, stay valid.
std::span<const RegisterInfo> RegisterTable() { return kRegisters; }

// lower_bound finds the first row not below number, and a match needs that row to carry the same
// number. For example, 43 lands on row 45 and gives nullptr, 106 runs past the end and gives
// nullptr, and 13 finds RegFlags.
const RegisterInfo* FindRegister(int number) {
    auto it = std::lower_bound(kRegisters.begin(), kRegisters.end(), number,
                               [](const RegisterInfo& r, int n) { return r.Number < n; });
    return it != kRegisters.end() && it->Number == number ? &*it : nullptr;
}

// An exact, case-sensitive match over the rows, unlike the any-case match in LookupRegister:
// "RegFlags" is found, but "regflags" is not.
const RegisterInfo* FindRegisterByName(std::string_view name) {
    for (const RegisterInfo& r : kRegisters) {
        if (r.Name == name) {
            return &r;
        }
    }
    return nullptr;
}

// A MinLevel of 0 marks a register that exists at any level. Otherwise the board's format level
// must reach it: MaxEffect (5) exists at levels 5 and 6, and ComboA (6) only from level 6.
bool RegisterExistsAtLevel(const RegisterInfo& info, int level) { return info.MinLevel == 0 || level >= info.MinLevel; }

// The 68 field-backed register numbers in the order the record stores them, not in number order.
std::span<const int> RecordFieldOrder() { return kFieldOrder; }

// Returns 0.0f both for a register without a field and for one stored as an unsigned member, such
// as RegFlags. A zero result therefore does not tell these apart from a stored zero;
// GetRegisterBits reads either kind.
float GetRegisterFloat(const VHFile1& record, int number) {
    const FieldRef* f = FindField(number);
    return f && f->Float ? record.*(f->Float) : 0.0f;
}

// The unsigned mirror of GetRegisterFloat: it returns 0u for registers without a field and for
// float-backed ones such as SetPoint.
uint32_t GetRegisterUnsigned(const VHFile1& record, int number) {
    const FieldRef* f = FindField(number);
    return f && f->Unsigned ? record.*(f->Unsigned) : 0u;
}

// Writes only when the register has a float member. For an unsigned-backed register such as 13, or
// a sensor-entry one such as 59, it returns false and leaves the record unchanged.
bool SetRegisterFloat(VHFile1& record, int number, float value) {
    const FieldRef* f = FindField(number);
    if (!f || !f->Float) {
        return false;
    }
    record.*(f->Float) = value;
    return true;
}

// The counterpart for unsigned members: writing 94 succeeds, while writing the float register 0
// returns false without touching the record.
bool SetRegisterUnsigned(VHFile1& record, int number, uint32_t value) {
    const FieldRef* f = FindField(number);
    if (!f || !f->Unsigned) {
        return false;
    }
    record.*(f->Unsigned) = value;
    return true;
}

// Gives the stored 32-bit word whatever the member's type, and nullopt only for registers without
// a field.
std::optional<uint32_t> GetRegisterBits(const VHFile1& record, int number) {
    const FieldRef* f = FindField(number);
    if (!f) {
        return std::nullopt;
    }
    // A float member's IEEE bits are reinterpreted, not converted, so SetPoint at 20.0f yields
    // 0x41A00000. When Float is null, Unsigned is set, because F and U each fill exactly one of
    // them.
    return f->Float ? std::bit_cast<uint32_t>(record.*(f->Float)) : record.*(f->Unsigned);
}

// Writes a raw word into either kind of member, so bits 0x41A00000 for register 0 store 20.0f in
// SetPoint. It returns false only for registers without a field, never for a type mismatch.
bool SetRegisterBits(VHFile1& record, int number, uint32_t bits) {
    const FieldRef* f = FindField(number);
    if (!f) {
        return false;
    }
    if (f->Float) {
        record.*(f->Float) = std::bit_cast<float>(bits);
    } else {
        record.*(f->Unsigned) = bits;
    }
    return true;
}

}  // namespace kb70
