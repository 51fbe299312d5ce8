/*
 * Checks the register table behind the parameter record: which numbers exist, what each row
 * carries (name, type, source, default, minimum level, unit) and which rows stand for fields of a
 * sensor entry. It also checks the order in which field registers are stored, and the numbered get
 * and set accessors on a VHFile1 record. Those accessors must refuse a wrong kind or an unknown
 * number without touching the record. The remaining tests cover level gating and the edit ranges
 * taken from the pages' bounds. FindRegister and FindRegisterByName act as lookups over the rows
 * that RegisterTable() returns.
 */
#include "params/registers.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "params/record.h"
#include "params/register_range.h"

namespace kb70 {
namespace {

// The expected list is 0 to 105 with 43 and 44 left out, which is 104 numbers, and the table must
// match it in this exact order.
TEST(RegisterTable, HoldsExactlyRegisters0To42And45To105InOrder) {
    std::vector<int> expected;
    for (int n = 0; n <= 105; ++n) {
        if (n != 43 && n != 44) {
            expected.push_back(n);
        }
    }
    std::vector<int> numbers;
    for (const RegisterInfo& r : RegisterTable()) {
        numbers.push_back(r.Number);
    }
    EXPECT_EQ(numbers, expected);
    // Numbers in the gap and on either side of the table all give nullptr.
    for (int n : {-1, 43, 44, 106, 1000}) {
        EXPECT_EQ(FindRegister(n), nullptr) << n;
    }
    for (int n : expected) {
        ASSERT_NE(FindRegister(n), nullptr);
        EXPECT_EQ(FindRegister(n)->Number, n);
        // The name lookup must return the very same row pointer as the number lookup, so no two
        // rows may share a name.
        EXPECT_EQ(FindRegisterByName(FindRegister(n)->Name), FindRegister(n));
    }
}

// One expected row for a register stored directly in the record; only the default that matches
// Type is compared.
struct RowCase {
    int Number;
    std::string_view Name;
    RegisterType Type;
    float DefaultFloat;
    uint32_t DefaultUnsigned;
    int MinLevel;
};

TEST(RegisterTable, RowsCarryNameTypeDefaultAndLevel) {
    // The sample covers spares, bit words with nonzero defaults, loop-time counts and the
    // level-gated registers 97, 98, 99 and 105.
    const RowCase cases[] = {
        {0, "SetPoint", RegisterType::Float, 20.0f, 0, 0},
        {9, "SampleTime", RegisterType::Float, 0.05f, 0, 0},
        {13, "RegFlags", RegisterType::Bits, 0, 0, 0},
        {23, "Fan2Mode", RegisterType::Bits, 0, 0, 0},
        {34, "Spare34", RegisterType::Float, 1.0f, 0, 0},
        {48, "IoutUnder", RegisterType::Float, 0.1f, 0, 0},
        {54, "VintUnder", RegisterType::Float, 7.0f, 0, 0},
        {72, "T1Low", RegisterType::Float, -40.0f, 0, 0},
        {91, "AlarmMask1", RegisterType::Bits, 0, 0x15F, 0},
        {92, "AlarmMask2", RegisterType::Bits, 0, 0x43, 0},
        {94, "LoopTimeHigh", RegisterType::Unsigned, 0, 300, 0},
        {95, "LoopTimeLow", RegisterType::Unsigned, 0, 200, 0},
        {96, "Spare96", RegisterType::Unsigned, 0, 0xFFFC, 0},
        {97, "MainCurrentGain", RegisterType::Float, 0.03571f, 0, 6},
        {98, "MaxEffect", RegisterType::Float, 750.0f, 0, 5},
        {99, "ComboDeltaT", RegisterType::Float, 3.0f, 0, 6},
        {105, "ComboF", RegisterType::Float, 0.6f, 0, 6},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.Number);
        const RegisterInfo* r = FindRegister(c.Number);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Name, c.Name);
        EXPECT_EQ(r->Type, c.Type);
        EXPECT_EQ(r->Source, RegisterSource::Field);
        EXPECT_EQ(r->MinLevel, c.MinLevel);
        // The default belonging to the other type is not checked, so its zero in a case means
        // nothing.
        if (c.Type == RegisterType::Float) {
            EXPECT_EQ(r->DefaultFloat, c.DefaultFloat);
        } else {
            EXPECT_EQ(r->DefaultUnsigned, c.DefaultUnsigned);
        }
    }
    // The unit text is compared byte for byte, and only two rows are checked for a unit.
    EXPECT_EQ(FindRegister(reg::SetPoint)->Unit,
              "\xC2\xB0"
              "C");
    EXPECT_EQ(FindRegister(reg::MaxEffect)->Unit, "W");
}

// Rows stored in a sensor entry carry the sensor number 1 to 4 and the role the register plays
// there.
TEST(RegisterTable, SensorRegistersNameTheirSensorAndRole) {
    struct Case {
        int Number;
        std::string_view Name;
        int Sensor;
        SensorRole Role;
        RegisterType Type;
    };
    const Case cases[] = {
        {35, "Sensor1Gain", 1, SensorRole::Gain, RegisterType::Float},
        {42, "Sensor4Offset", 4, SensorRole::Offset, RegisterType::Float},
        {55, "Sensor1Mode", 1, SensorRole::Mode, RegisterType::Bits},
        {58, "Sensor4Mode", 4, SensorRole::Mode, RegisterType::Bits},
        {59, "Sensor1CoefA", 1, SensorRole::CoefA, RegisterType::Float},
        {64, "Sensor2CoefC", 2, SensorRole::CoefC, RegisterType::Float},
        {79, "Sensor1RHigh", 1, SensorRole::RHigh, RegisterType::Float},
        {86, "Sensor3RMid", 3, SensorRole::RMid, RegisterType::Float},
        {90, "Sensor4RLow", 4, SensorRole::RLow, RegisterType::Float},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Number);
        const RegisterInfo* r = FindRegister(c.Number);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Name, c.Name);
        EXPECT_EQ(r->Source, RegisterSource::SensorEntry);
        EXPECT_EQ(r->Sensor, c.Sensor);
        EXPECT_EQ(r->Role, c.Role);
        EXPECT_EQ(r->Type, c.Type);
    }
    // The SensorEntry rows must be exactly 35–42, 55–70 and 79–90, which is 8 + 16 + 12 = 36
    // registers, nine for each of the four sensors.
    std::set<int> derived;
    for (const RegisterInfo& r : RegisterTable()) {
        if (r.Source == RegisterSource::SensorEntry) {
            derived.insert(r.Number);
        }
    }
    std::set<int> expected;
    for (int n = 35; n <= 42; ++n) {
        expected.insert(n);
    }
    for (int n = 55; n <= 70; ++n) {
        expected.insert(n);
    }
    for (int n = 79; n <= 90; ++n) {
        expected.insert(n);
    }
    EXPECT_EQ(derived, expected);
}

// The stored order is not numeric: 53 and 54 come before 45–52, and 96 sits between 92 and 93. The
// runs add up to 35 + 10 + 8 + 8 + 7 = 68, which is the 104 rows minus the 36 sensor registers, so
// each field register appears once.
TEST(RegisterTable, RecordFieldOrderIsTheStoredOrder) {
    std::vector<int> expected;
    for (int n = 0; n <= 34; ++n) {
        expected.push_back(n);
    }
    for (int n : {53, 54, 45, 46, 47, 48, 49, 50, 51, 52}) {
        expected.push_back(n);
    }
    for (int n = 71; n <= 78; ++n) {
        expected.push_back(n);
    }
    for (int n : {91, 92, 96, 93, 94, 95, 97, 98}) {
        expected.push_back(n);
    }
    for (int n = 99; n <= 105; ++n) {
        expected.push_back(n);
    }
    const auto order = RecordFieldOrder();
    EXPECT_EQ(std::vector<int>(order.begin(), order.end()), expected);
}

// Each register gets its own pattern, 0xA5000000 plus its number, written as raw bits even into
// float registers. If two numbers shared storage, the later write would show up when the earlier
// one is read back.
TEST(RegisterAccess, EveryFieldRegisterHasItsOwnStorage) {
    VHFile1 r;
    for (int n : RecordFieldOrder()) {
        ASSERT_TRUE(SetRegisterBits(r, n, 0xA5000000u + static_cast<uint32_t>(n)));
    }
    for (int n : RecordFieldOrder()) {
        EXPECT_EQ(GetRegisterBits(r, n), 0xA5000000u + static_cast<uint32_t>(n)) << n;
    }
}

// The registers are picked from different parts of the stored order and of both kinds, and each
// must land in the member of the same name.
TEST(RegisterAccess, NumbersReachTheNamedFields) {
    VHFile1 r;
    ASSERT_TRUE(SetRegisterFloat(r, reg::SetPoint, 21.5f));
    ASSERT_TRUE(SetRegisterFloat(r, reg::VintOver, 14.0f));
    ASSERT_TRUE(SetRegisterFloat(r, reg::VinOver, 31.0f));
    ASSERT_TRUE(SetRegisterFloat(r, reg::T4Low, -11.0f));
    ASSERT_TRUE(SetRegisterFloat(r, reg::SetPoint2, 9.0f));
    ASSERT_TRUE(SetRegisterFloat(r, reg::MainCurrentGain, 0.5f));
    ASSERT_TRUE(SetRegisterFloat(r, reg::ComboF, 0.7f));
    ASSERT_TRUE(SetRegisterUnsigned(r, reg::RegFlags, 0x106));
    ASSERT_TRUE(SetRegisterUnsigned(r, reg::Fan2Mode, 0x32));
    ASSERT_TRUE(SetRegisterUnsigned(r, reg::Spare96, 7));
    ASSERT_TRUE(SetRegisterUnsigned(r, reg::LoopTimeLow, 99));
    EXPECT_EQ(r.SetPoint, 21.5f);
    EXPECT_EQ(r.VintOver, 14.0f);
    EXPECT_EQ(r.VinOver, 31.0f);
    EXPECT_EQ(r.T4Low, -11.0f);
    EXPECT_EQ(r.SetPoint2, 9.0f);
    EXPECT_EQ(r.MainCurrentGain, 0.5f);
    EXPECT_EQ(r.ComboF, 0.7f);
    EXPECT_EQ(r.RegFlags, 0x106u);
    EXPECT_EQ(r.Fan2Mode, 0x32u);
    EXPECT_EQ(r.Spare96, 7u);
    EXPECT_EQ(r.LoopTimeLow, 99u);
    EXPECT_EQ(GetRegisterFloat(r, reg::ComboF), 0.7f);
    EXPECT_EQ(GetRegisterUnsigned(r, reg::Fan2Mode), 0x32u);
}

// Every refused set returns false, and comparing the whole record against its copy shows that no
// refused call wrote anything.
TEST(RegisterAccess, WrongKindOrUnknownNumberChangesNothing) {
    VHFile1 r;
    const VHFile1 before = r;
    EXPECT_FALSE(SetRegisterFloat(r, reg::RegFlags, 1.0f));     // a bits register
    EXPECT_FALSE(SetRegisterUnsigned(r, reg::SetPoint, 1));     // a float register
    EXPECT_FALSE(SetRegisterFloat(r, reg::Sensor1Gain, 2.0f));  // lives in the sensor entry
    EXPECT_FALSE(SetRegisterBits(r, reg::Sensor2Mode, 4));
    EXPECT_FALSE(SetRegisterFloat(r, 43, 1.0f));
    EXPECT_FALSE(SetRegisterUnsigned(r, 200, 1));
    EXPECT_EQ(r, before);
    // A getter of the wrong kind returns zero instead of reinterpreting the stored bits. The
    // raw-bits getter returns nullopt for sensor-entry and unknown numbers.
    EXPECT_EQ(GetRegisterFloat(r, reg::LoopTimeHigh), 0.0f);
    EXPECT_EQ(GetRegisterUnsigned(r, reg::Kp), 0u);
    EXPECT_EQ(GetRegisterBits(r, reg::Sensor1CoefA), std::nullopt);
    EXPECT_EQ(GetRegisterBits(r, 44), std::nullopt);
}

// From these cases: 98 exists from level 5, while 97, 99 and 105 exist from level 6. Rows with
// MinLevel 0 exist at every level tried, including -1.
TEST(RegisterAccess, OptionalRegistersExistFromTheirLevel) {
    struct Case {
        int Number;
        int Level;
        bool Exists;
    };
    const Case cases[] = {
        {0, -1, true},  {96, -1, true}, {98, -1, false}, {97, -1, false}, {105, -1, false},
        {98, 4, false}, {98, 5, true},  {97, 5, false},  {99, 5, false},  {97, 6, true},
        {105, 6, true}, {98, 7, true},  {105, 7, true},  {13, 0, true},
    };
    for (const Case& c : cases) {
        // The result of FindRegister is dereferenced without a check, so every number in the cases
        // must be in the table.
        EXPECT_EQ(RegisterExistsAtLevel(*FindRegister(c.Number), c.Level), c.Exists)
            << "register " << c.Number << " level " << c.Level;
    }
}

// The pages' bounds: both ends allowed, the neighbours of a row's first and
// last register taking their own row's range, and no range for what no page
// limits (bit words, loop times, sensor registers, unknown numbers).
TEST(RegisterEditRange, PagesBoundsInclusiveAndOnlyWherePagesLimit) {
    struct Case {
        int Number;
        float Value;
        std::optional<bool> Inside;  // nullopt: the register has no range
    };
    const Case cases[] = {
        {reg::SetPoint, -100.0f, true},
        {reg::SetPoint, 200.01f, false},
        {reg::Kd, -30000.0f, true},
        {reg::KTr, 0.04f, false},
        {reg::KTe, 0.05f, true},
        {reg::SampleTime, 100.0f, true},
        {reg::OutDeadBand, -100.0f, true},
        {reg::Decay, 200.0f, true},
        {reg::Fan1HighHyst, 100.5f, false},
        {reg::Fan2HighSpeed, 60.0f, true},
        {reg::Fan2HighSpeed, 60.5f, false},
        {reg::VinUnder, 60.0f, true},
        {reg::IoutOver, 30.5f, false},
        {reg::Fan2CurrentUnder, 2.0f, true},
        {reg::VintOver, 20.0f, true},
        {reg::VintUnder, 12.5f, false},
        {reg::T4Low, -100.0f, true},
        {reg::SetPoint2, 200.5f, false},
        {reg::MainCurrentGain, 4.1f, false},
        {reg::MaxEffect, 1000.0f, true},
        {reg::ComboDeltaT, -0.5f, false},
        {reg::ComboF, -1000.0f, true},
        {reg::RegFlags, 0.0f, std::nullopt},
        {reg::Fan1Mode, 0.0f, std::nullopt},
        {reg::LoopTimeHigh, 0.0f, std::nullopt},
        {reg::Sensor1Gain, 0.0f, std::nullopt},
        {reg::AlarmMask1, 0.0f, std::nullopt},
        {43, 0.0f, std::nullopt},
        {106, 0.0f, std::nullopt},
    };
    // A range must be present exactly when the case gives an expected answer, and absent for the
    // nullopt cases.
    for (const Case& c : cases) {
        const std::optional<RegisterRange> range = RegisterEditRange(c.Number);
        ASSERT_EQ(range.has_value(), c.Inside.has_value()) << "register " << c.Number;
        if (range) {
            // Contains is checked on the bounds themselves, for example SetPoint at -100 and
            // Fan2HighSpeed at 60, as well as just past them.
            EXPECT_EQ(range->Contains(c.Value), *c.Inside) << "register " << c.Number << " value " << c.Value;
        }
    }
}

}  // namespace
}  // namespace kb70
