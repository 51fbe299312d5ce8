/*
 * Checks record-level rules: how FormatLevel maps format tags to levels, the VHFile1 defaults and
 * SetDefaults, the long and short preset sensor tables, how SensorName cuts long text, equality
 * that compares floats by their bits, and the fallback for a sensor selection that is out of
 * range.
 */
#include "params/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "params/registers.h"

namespace kb70 {
namespace {

// An exact tag from "PRMF_v1.6b" to "PRMF_v1.6f" gives 1 to 5, and "PRMF_v1.7a" gives 6. A tag
// that sorts at or before "PRMF_v1.6a" gives 0, and one that sorts after "PRMF_v1.7a" gives 7. An
// inexact tag in between gives -1; "PRMF_v1.7" is one, as it sorts after 1.6f but before 1.7a.
TEST(FormatLevel, MapsTagsToLevels) {
    struct Case {
        std::string_view Tag;
        int Level;
    };
    const Case cases[] = {
        {"", 0},
        {"PRMF_v1.6", 0},  // shorter, sorts before "PRMF_v1.6a"
        {"PRMF_v1.5z", 0},
        {"PRMF_v1.6a", 0},
        {"PRMF_v1.6b", 1},
        {"PRMF_v1.6c", 2},
        {"PRMF_v1.6d", 3},
        {"PRMF_v1.6e", 4},
        {"PRMF_v1.6f", 5},
        {"PRMF_v1.7a", 6},
        {"PRMF_v1.6g", -1},
        {"PRMF_v1.6b ", -1},  // not an exact match
        {"PRMF_v1.7", -1},
        {"PRMF_v1.7b", 7},
        {"PRMF_v2.0", 7},
        {"prmf_v1.7a", 7},  // lower case sorts after upper case
        {"PRMF_v1.7a\xE9", 7},
        {std::string_view("PRMF_v1.6c\0zz", 13), 2},  // ends at the first NUL
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatLevel(c.Tag), c.Level) << '"' << c.Tag << '"';
    }
}

TEST(FormatLevel, ComparesBytesUnsigned) {
    // 0xE9 is above 'P' as an unsigned byte (a signed compare would put it first).
    EXPECT_EQ(FormatLevel("\xE9"), 7);
}

TEST(RecordDefaults, RegistersCommentAndSelectedEntries) {
    const VHFile1 r;
    // Only registers whose Source is Field are held in the record. Each one is read back as a
    // float or as an unsigned value, whichever the register table says, and compared with its
    // default.
    for (const RegisterInfo& info : RegisterTable()) {
        if (info.Source != RegisterSource::Field) {
            continue;
        }
        if (info.IsFloat()) {
            EXPECT_EQ(GetRegisterFloat(r, info.Number), info.DefaultFloat) << info.Name;
        } else {
            EXPECT_EQ(GetRegisterUnsigned(r, info.Number), info.DefaultUnsigned) << info.Name;
        }
    }
    EXPECT_EQ(r.MainCurrentGain, 0.03571f);
    EXPECT_EQ(r.AlarmMask1, 0x15Fu);
    EXPECT_EQ(r.Comment, "Enter user comment here...");
    EXPECT_EQ(r.Sensor1.SelectedEntry, 1);
    EXPECT_EQ(r.Sensor2.SelectedEntry, 1);
    EXPECT_EQ(r.Sensor3.SelectedEntry, 1);
    EXPECT_EQ(r.Sensor4.SelectedEntry, 4);
    EXPECT_EQ(r.Sensor1.Selected().Name.View(), "NTC type A");
    EXPECT_EQ(r.Sensor3.Selected().Name.View(), "NTC type A");
    EXPECT_EQ(r.Sensor4.Selected().Name.View(), "NTC type D");
    EXPECT_EQ(r.Sensor1.Entries, LongPresetTable());
    EXPECT_EQ(r.Sensor4.Entries, ShortPresetTable());
}

TEST(RecordDefaults, SetDefaultsUndoesEveryChange) {
    VHFile1 r;
    // Every field register gets the same raw bits, and text, selection, names and Aux values
    // outside the registers are changed too. SetDefaults must undo all of it, so the record equals
    // a fresh one.
    for (int n : RecordFieldOrder()) {
        SetRegisterBits(r, n, 0x7F7F7F7F);
    }
    r.Comment = "x";
    r.Sensor2.SelectedEntry = 9;
    r.Sensor3.Entries[0].Name.Set("changed");
    r.Sensor1.Entries[31].Aux2 = 5;
    r.SetDefaults();
    EXPECT_EQ(r, VHFile1());
}

// Row 4 holds NTC type D and row 5 PT1000 in Pt mode, with their own values in the same
// calibration fields. Rows 0 to 5 have Aux1 10 and Aux2 128, and rows 6 to 31 are placeholders
// named by index + 1 with mode 0.
TEST(PresetTables, LongTableRows) {
    const auto& t = LongPresetTable();
    const SensorEntryLong& typeD = t[4];
    EXPECT_EQ(typeD.Name.View(), "NTC type D");
    EXPECT_EQ(typeD.Mode, kSensorModeNtc);
    EXPECT_EQ(typeD.TLow, 253.15f);
    EXPECT_EQ(typeD.RLow, 78219.0f);
    EXPECT_EQ(typeD.TMid, 273.15f);
    EXPECT_EQ(typeD.RMid, 28836.8f);
    EXPECT_EQ(typeD.THigh, 333.15f);
    EXPECT_EQ(typeD.RHigh, 2965.14f);

    const SensorEntryLong& pt = t[5];
    EXPECT_EQ(pt.Name.View(), "PT1000");
    EXPECT_EQ(pt.Mode, kSensorModePt);
    EXPECT_EQ(pt.TLow, 0.003908f);
    EXPECT_EQ(pt.RLow, -5.775e-07f);
    EXPECT_EQ(pt.TMid, 1000.0f);
    EXPECT_EQ(pt.RMid, 0.0f);
    EXPECT_EQ(pt.THigh, 0.0f);
    EXPECT_EQ(pt.RHigh, 0.0f);

    for (int i = 0; i < kSensorEntryCount; ++i) {
        SCOPED_TRACE(i);
        const SensorEntryLong& e = t[static_cast<std::size_t>(i)];
        EXPECT_EQ(e.Gain, 1.0f);
        EXPECT_EQ(e.Offset, 0.0f);
        EXPECT_EQ(e.Aux1, i < 6 ? 10 : 0);
        EXPECT_EQ(e.Aux2, i < 6 ? 128 : 0);
        if (i >= 6) {
            EXPECT_EQ(e.Name.View(), "Unkown " + std::to_string(i + 1));
            EXPECT_EQ(e.Mode, 0u);
            EXPECT_EQ(e.TLow, 0.0f);
        }
    }
    EXPECT_EQ(t[0].Name.View(), "Preset");
    // Row 0's name is swapped for row 1's, so that the comparison covers only the calibration and
    // mode.
    SensorEntryLong row0 = t[0];
    row0.Name = t[1].Name;
    EXPECT_EQ(row0, t[1]);  // rows 0 and 1 hold the same calibration
    EXPECT_EQ(t[31].Name.View(), "Unkown 32");
}

// In the short table, row 5 is a placeholder rather than PT1000. The first five rows match the
// long table in name, mode and the R values checked here.
TEST(PresetTables, ShortTableHasNoPtRow) {
    const auto& t = ShortPresetTable();
    EXPECT_EQ(t[5].Name.View(), "Unkown 6");
    EXPECT_EQ(t[5].Mode, 0u);
    EXPECT_EQ(t[5].Gain, 1.0f);
    EXPECT_EQ(t[5].TLow, 0.0f);
    EXPECT_EQ(t[6].Name.View(), "Unkown 7");
    EXPECT_EQ(t[31].Name.View(), "Unkown 32");
    for (int i = 0; i < 5; ++i) {
        const SensorEntryLong& l = LongPresetTable()[static_cast<std::size_t>(i)];
        const SensorEntryShort& s = t[static_cast<std::size_t>(i)];
        EXPECT_EQ(s.Name, l.Name);
        EXPECT_EQ(s.Mode, l.Mode);
        EXPECT_EQ(s.RLow, l.RLow);
        EXPECT_EQ(s.RHigh, l.RHigh);
    }
}

// The cap counts characters, not bytes: 255 é take 510 bytes and are all kept. A character past
// the 255th is dropped whole, even a 3-byte €, and the text also ends at the first NUL.
TEST(SensorName, CutsTo255CharactersAtACharacterBoundary) {
    struct Case {
        std::string In;
        std::string Out;
    };
    const std::string a255(255, 'a');
    std::string e255;
    for (int i = 0; i < 255; ++i) {
        e255 += "\xC3\xA9";  // 255 x é, 510 bytes
    }
    const Case cases[] = {
        {"", ""},
        {a255, a255},
        {std::string(300, 'b'), std::string(255, 'b')},
        {e255, e255},
        {e255 + "\xE2\x82\xAC", e255},  // 256th character dropped whole
        {std::string(254, 'a') + "\xE2\x82\xAC\xE2\x82\xAC", std::string(254, 'a') + "\xE2\x82\xAC"},
        {std::string("ab\0cd", 5), "ab"},  // text ends at a NUL
    };
    for (const Case& c : cases) {
        SensorName n(c.In);
        EXPECT_EQ(n.View(), c.Out) << c.In.size();
    }
}

TEST(SensorName, ShorterNameLeavesNoTailOfTheLongerOne) {
    SensorName n(std::string(100, 'x'));
    n.Set("ab");
    EXPECT_EQ(n, SensorName("ab"));
}

// Two NaNs with the same bits compare equal, but setting Offset to -0.0 is seen as a change. The
// record comparison also covers Aux1 of a long entry, Spare96 and the comment.
TEST(RecordEquality, ComparesFloatsByTheirBits) {
    SensorEntryShort a = ShortPresetTable()[1];
    a.Gain = std::numeric_limits<float>::quiet_NaN();
    const SensorEntryShort b = a;
    EXPECT_EQ(a, b);  // a NaN read from a file still equals its copy
    SensorEntryShort c = a;
    c.Offset = -0.0f;
    EXPECT_FALSE(c == a);

    VHFile1 r1;
    VHFile1 r2;
    r2.Sensor1.Entries[7].Aux1 = 3;
    EXPECT_FALSE(r1 == r2);
    r2 = r1;
    r2.Spare96 = 1;
    EXPECT_FALSE(r1 == r2);
    r2 = r1;
    r2.Comment += ".";
    EXPECT_FALSE(r1 == r2);
}

TEST(SensorTable, OutOfRangeSelectionUsesEntryZero) {
    SensorTableShort t;
    t.Entries[0].Name.Set("zero");
    // -1, 32 and 1000000 all lie outside 0 to 31, so both SelectedIndex and Selected fall back to
    // entry 0.
    for (int32_t sel : {-1, 32, 1000000}) {
        t.SelectedEntry = sel;
        EXPECT_EQ(t.SelectedIndex(), 0);
        EXPECT_EQ(t.Selected().Name.View(), "zero");
    }
    t.SelectedEntry = 31;
    // Comparing addresses shows that a valid selection gives a reference to the entry itself.
    EXPECT_EQ(&t.Selected(), &t.Entries[31]);
}

}  // namespace
}  // namespace kb70
