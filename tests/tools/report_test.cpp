// The parameter report's lines and the document diff, on records built in
// the test.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "params/channels.h"
#include "params/diff.h"
#include "params/number_text.h"
#include "params/record.h"
#include "params/registers.h"
#include "params/report.h"

namespace kb70 {
namespace {

using Lines = std::vector<std::string>;

// Builds a fixed calendar time so the page footer is reproducible; tm_year counts from 1900 and
// tm_mon from zero, so the footer's month is one higher than the month field.
std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2012 - 1900;
    t.tm_mon = 9;
    t.tm_mday = 30;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

// The default masks are 0x15F (bits 0, 1, 2, 3, 4, 6, 8) and 0x43 (bits 0, 1, 6). With the bit
// table of the next test these give seven limits from mask 1 and three from mask 2. Current Out -
// over (bit 4) prints before Internal (bits 2 and 3), so print order is not bit order.
TEST(ReportAlarm, DefaultMasks_GiveTheEnabledLimitsInPrintOrder) {
    const VHFile1 r;
    ASSERT_EQ(r.AlarmMask1, 0x15Fu);
    ASSERT_EQ(r.AlarmMask2, 0x43u);
    const Lines lines = AlarmReportLines(r);
    const Lines prefixes = {
        "Voltage In - over .........  : ", "Voltage In - under ........  : ", "Current Out - over ........  : ",
        "Internal - over ...........  : ", "Internal - under ..........  : ", "FAN 1 current limit - over   : ",
        "FAN 2 current limit - over   : ", "Temperature sensor T1 - high : ", "Temperature sensor T1 - low  : ",
        "Temperature sensor T4 - high : ",
    };
    ASSERT_EQ(lines.size(), prefixes.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only the label part is compared, because the values after the colon come from the
        // default limit registers.
        EXPECT_TRUE(lines[i].starts_with(prefixes[i])) << i << ": " << lines[i];
    }
}

// Each mask bit alone shows exactly its own limit, value and unit.
TEST(ReportAlarm, EachMaskBit_ShowsItsOwnRegisterWithOneDecimal) {
    // Each case names the mask that gets the bit, the bit itself, the register holding that
    // limit's value, and the single line the report must give.
    struct Case {
        int mask;
        uint32_t bit;
        int reg;
        const char* expected;
    };
    const Case cases[] = {
        {1, 1u << 0, reg::VinOver, "Voltage In - over .........  : 12.3 V"},
        {1, 1u << 1, reg::VinUnder, "Voltage In - under ........  : 12.3 V"},
        {1, 1u << 2, reg::VintOver, "Internal - over ...........  : 12.3 V"},
        {1, 1u << 3, reg::VintUnder, "Internal - under ..........  : 12.3 V"},
        {1, 1u << 4, reg::IoutOver, "Current Out - over ........  : 12.3 A"},
        {1, 1u << 5, reg::IoutUnder, "Current Out - under .......  : 12.3 A"},
        {1, 1u << 6, reg::Fan1CurrentOver, "FAN 1 current limit - over   : 12.3 A"},
        {1, 1u << 7, reg::Fan1CurrentUnder, "FAN 1 current limit - under  : 12.3 A"},
        {1, 1u << 8, reg::Fan2CurrentOver, "FAN 2 current limit - over   : 12.3 A"},
        {1, 1u << 9, reg::Fan2CurrentUnder, "FAN 2 current limit - under  : 12.3 A"},
        {2, 1u << 0, reg::T1High, "Temperature sensor T1 - high : 12.3 °C"},
        {2, 1u << 1, reg::T1Low, "Temperature sensor T1 - low  : 12.3 °C"},
        {2, 1u << 2, reg::T2High, "Temperature sensor T2 - high : 12.3 °C"},
        {2, 1u << 3, reg::T2Low, "Temperature sensor T2 - low  : 12.3 °C"},
        {2, 1u << 4, reg::T3High, "Temperature sensor T3 - high : 12.3 °C"},
        {2, 1u << 5, reg::T3Low, "Temperature sensor T3 - low  : 12.3 °C"},
        {2, 1u << 6, reg::T4High, "Temperature sensor T4 - high : 12.3 °C"},
        {2, 1u << 7, reg::T4Low, "Temperature sensor T4 - low  : 12.3 °C"},
    };
    for (const Case& c : cases) {
        VHFile1 r;
        // In each case only one of the two masks is nonzero and it has one bit, so exactly one
        // line may come out.
        r.AlarmMask1 = c.mask == 1 ? c.bit : 0;
        r.AlarmMask2 = c.mask == 2 ? c.bit : 0;
        // 12.34 shown with one decimal is 12.3. The unit comes from the limit's group: V for the
        // voltages, A for the currents, °C for the sensors.
        SetRegisterFloat(r, c.reg, 12.34f);
        EXPECT_EQ(AlarmReportLines(r), Lines{c.expected}) << c.reg;
    }
    VHFile1 none;
    // Mask 1 has limits on bits 0 to 9 and mask 2 on bits 0 to 7 only, so every other bit set
    // together must still print nothing.
    none.AlarmMask1 = 0xFFFFFC00;  // bits without a limit
    none.AlarmMask2 = 0xFFFFFF00;
    EXPECT_TRUE(AlarmReportLines(none).empty());
}

// Every fan 2 algo register gets a value, so a line leaking into a non-algo mode would show up;
// 99.96 with one decimal rounds up to 100.0.
TEST(ReportFan, ModeSelectsTheLines_HighNibbleIgnored) {
    VHFile1 r;
    r.Fan2SetPoint = 30;
    r.Fan2DeadBand = 2;
    r.Fan2LowHyst = 1;
    r.Fan2HighHyst = 1.5f;
    r.Fan2LowSpeed = 40;
    r.Fan2HighSpeed = 99.96f;
    struct Case {
        uint32_t mode;
        Lines expected;
    };
    // The low nibble picks the mode: 0x25 has low nibble 5 and prints as Algo with all seven
    // lines, while 6 and 15 fall outside 0 to 5 and print only the mode line.
    const Case cases[] = {
        {0, {"Mode ......... : Off"}},
        {1, {"Mode ......... : Always on", "High speed ... : 100.0 V"}},
        {2, {"Mode ......... : Cool", "High speed ... : 100.0 V"}},
        {3, {"Mode ......... : Heat", "High speed ... : 100.0 V"}},
        {4, {"Mode ......... : Cool and heat", "High speed ... : 100.0 V"}},
        {0x25,
         {"Mode ......... : Algo", "Setpoint ..... : 30.0 °C", "Deadband ..... : 2.0 °C", "Low Speed Hyst : 1.0 °C",
          "High Speed Hyst: 1.5 °C", "Low speed .... : 40.0 V", "High speed ... : 100.0 V"}},
        {6, {"Mode ......... : Unkown"}},
        {15, {"Mode ......... : Unkown"}},
    };
    for (const Case& c : cases) {
        r.Fan2Mode = c.mode;
        // Fan 1 is reset to off in every case, so its one-line report shows that no fan 2 value
        // reaches it.
        r.Fan1Mode = 0;
        EXPECT_EQ(FanReportLines(r, 2), c.expected) << c.mode;
        EXPECT_EQ(FanReportLines(r, 1), Lines{"Mode ......... : Off"});
    }
    // Fan 1 prints its own speed registers.
    r.Fan1Mode = 1;
    // 24 differs from fan 2's 99.96, so this line proves that fan 1 prints its own high speed
    // register.
    r.Fan1HighSpeed = 24;
    EXPECT_EQ(FanReportLines(r, 1), (Lines{"Mode ......... : Always on", "High speed ... : 24.0 V"}));
}

TEST(ReportSensor, UsesTheSensorsOwnTableAndSelectedEntry) {
    VHFile1 r;
    r.Sensor3.SelectedEntry = 4;
    // Sensor 3's default table has entry 4 named NTC type D; eleven lines come out, and indices 4,
    // 7, 8 and 9 are not pinned here.
    const Lines lines = SensorReportLines(r, 3);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "Select : 4");
    EXPECT_EQ(lines[1], "Type : NTC type D");
    EXPECT_EQ(lines[2], "Mode : 0x04");
    EXPECT_EQ(lines[3], "Gain : 1.00");
    EXPECT_EQ(lines[5], "low T : 253.15");
    EXPECT_EQ(lines[6], "low R : 78219.00");
    EXPECT_EQ(lines[10], "high R : 2965.14");

    // Sensor 3's own entry, not sensor 1's.
    r.Sensor1.Entries[4].Name.Set("Sensor one's D");
    r.Sensor1.SelectedEntry = 4;
    EXPECT_EQ(SensorReportLines(r, 3)[1], "Type : NTC type D");
    EXPECT_EQ(SensorReportLines(r, 1)[1], "Type : Sensor one's D");
}

TEST(ReportSensor, OutOfRangeSelection_ShowsItsNumberAndEntryZero) {
    VHFile1 r;
    // Selection 40 is outside the entry table: the Select line keeps the raw number while the Type
    // line falls back to entry 0, whose default name is Preset.
    r.Sensor2.SelectedEntry = 40;
    const Lines lines = SensorReportLines(r, 2);
    EXPECT_EQ(lines[0], "Select : 40");
    EXPECT_EQ(lines[1], "Type : Preset");
}

TEST(ReportRegulator, Combo0x880_ShowsAutostartComboAndOffMode) {
    VHFile1 r;
    // 0x880 has low nibble 0, so the mode is off. Its other bits, 0x80 and 0x800, bring the
    // autostart line and the combo block. The exact tie 3.125 prints as 3.12, as printf's %.2f
    // gives.
    r.RegFlags = 0x880;
    r.SampleTime = 0.05f;
    r.ComboDeltaT = 3;
    r.ComboA = 1;
    r.ComboB = 2;
    r.ComboC = 3.125f;
    r.ComboD = 4;
    r.ComboE = 5;
    r.ComboF = -6;
    const Lines expected = {
        "Sample rate (ts) : 0.05",
        "Autostart selected",
        "Extra regulator mode   : COMBO",
        " delta T ............. : 3.0",
        " cool part A/B/C ..... : 1.00 / 2.00 / 3.12",
        " heat part D/E/F ..... : 4.00 / 5.00 / -6.00",
        "Mode : off",
    };
    EXPECT_EQ(RegulatorReportLines(r), expected);
}

// ts with the digits it needs (six significant ones at most), as the page shows it.
TEST(ReportRegulator, SampleRate_PrintedWithTheDigitsItNeeds) {
    // These are %g rules: at most six significant digits and trailing zeros dropped. Exponent form
    // starts once the exponent reaches six, so 1234567 becomes 1.23457e+06 and 1/3 becomes
    // 0.333333.
    const std::pair<float, const char*> cases[] = {
        {0.05f, "0.05"}, {0.125f, "0.125"},      {1.0f, "1"},
        {100.0f, "100"}, {1.0f / 3, "0.333333"}, {1234567.0f, "1.23457e+06"},
    };
    for (const auto& [ts, text] : cases) {
        VHFile1 r;
        r.SampleTime = ts;
        EXPECT_EQ(RegulatorReportLines(r).front(), std::string("Sample rate (ts) : ") + text);
    }
}

TEST(ReportRegulator, FlagLinesComeInTheirFixedOrder) {
    VHFile1 r;
    // Seven flag bits are set with mode nibble 0. The result has exactly eight lines: rate, six
    // flag lines and the off line. So the seven bits yield six lines, and the slice takes indices
    // 1 to 6.
    r.RegFlags = 0x100 | 0x400 | 0x200 | 0x20 | 0x10 | 0x80 | 0x40;
    const Lines lines = RegulatorReportLines(r);
    const Lines flags(lines.begin() + 1, lines.begin() + 7);
    EXPECT_EQ(flags, (Lines{"Autostart selected", "Tr external selected", "Tc power internal mode", "Invert output",
                            "Tc effect limit", "Loop mode selected...."}));
    EXPECT_EQ(lines.size(), 8u);  // rate, six flags, "Mode : off"
}

TEST(ReportRegulator, EachModePrintsItsLines) {
    VHFile1 r;
    // All constants are set once for every case, so any line belonging to another mode would break
    // the exact comparison of that case.
    r.Kp = 1.5f;
    r.Ki = 0.25f;
    r.Kd = 2;
    r.MaxPower = 80;
    r.OutDeadBand = 0.5f;
    r.GainCool = 1;
    r.GainHeat = 2;
    r.Decay = 0.9f;
    r.IntegralLimit = 50;
    r.KTr = 0.1f;
    r.KTe = 0.2f;
    r.AlgoDeadBand = 1;
    r.AlgoHysteresis = 0.5f;
    const std::string output = "Output - Max power / deadband : 80.0 / 0.5";
    const std::string gain = "Gain - Cool / Heat .......... : 1.0 / 2.0";
    const std::string decay = "Decay ....................... : 0.9";
    const std::string imax = "I max ....................... : 50.00";
    const std::string filter = "Filter - Tr / Te ............ : 0.10 / 0.20";
    struct Case {
        uint32_t mode;
        Lines expected;  // after the sample rate line
    };
    const Case cases[] = {
        {1, {"Mode ........................ : Power", output, gain}},
        {2, {"Mode ........................ : Algo", output, gain, "Algo - deadband / hysteresis  : 1.0 / 0.5"}},
        {3,
         {"Mode ........................ : P", output, gain, decay, "const - P ................... : 1.50", imax,
          filter}},
        {4,
         {"Mode ........................ : PI", output, gain, decay, "const - P / I ............... : 1.50 / 0.25",
          imax, filter}},
        {5,
         {"Mode ........................ : PD", output, gain, decay, "const - P / D ............... : 1.50 / 2.00",
          imax, filter}},
        {6,
         {"Mode ........................ : PID", output, gain, decay,
          "const - P / I / D ........... : 1.50 / 0.25 / 2.00", imax, filter}},
        {7, {"Mode : Unkown"}},
        {15, {"Mode : Unkown"}},
    };
    for (const Case& c : cases) {
        r.RegFlags = c.mode;
        const Lines lines = RegulatorReportLines(r);
        // The sample rate line is dropped from each result; its format has its own test above.
        EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), c.expected) << c.mode;
    }
}

// The report's numbers are printf's, whatever the process locale.
TEST(ReportNumbers, FixedAndGeneralMatchPrintfInTheCLocale) {
    // The values cover negative zero, floats widened to double such as 0.05f and 0.1f, ties such
    // as 0.125 and 0.005, very small values and magnitudes up to 1e300.
    const double values[] = {0.0,         -0.0, 0.05f, 0.125, 3.125, -6.0,  2.5,   99.96f, 1e-5,
                             123456789.0, 1e20, -1e-7, 0.1f,  25.0,  78219, 1e300, 0.005,  1.0 / 3.0};
    for (const double v : values) {
        for (const int precision : {1, 2}) {
            // 1e300 at %.2f has 301 integer digits plus the point and two decimals, so the buffer
            // must exceed 304 bytes.
            char expected[400];
            std::snprintf(expected, sizeof expected, "%0.*f", precision, v);
            EXPECT_EQ(FormatFixed(v, precision), expected) << v;
        }
        char general[64];
        // %g also chooses between fixed and exponent form, so 1e-5 must come out as 1e-05 and
        // 123456789 as 1.23457e+08.
        std::snprintf(general, sizeof general, "%g", v);
        EXPECT_EQ(FormatGeneral(v), general) << v;
    }
}

TEST(ReportPage, TitleFooterAndPlacement) {
    const VHFile1 r;
    // The title joins the file name and the program name with " - "; the time argument feeds the
    // footer.
    const ParameterReport report = BuildParameterReport(r, "bench.vh", "kb70ctl", FixedTime());
    EXPECT_EQ(report.Title, "bench.vh - kb70ctl");
    EXPECT_EQ(report.Footer, "Generated from [VA_Zodararer 1.0.1] and printed 2012-10-30 at 14:05");

    ASSERT_EQ(report.Sections.size(), static_cast<std::size_t>(kReportSectionCount));
    const char* headings[] = {"Base",     "Alarm",    "Fan 1",    "Fan 2",    "Sensor 1",
                              "Sensor 2", "Sensor 3", "Sensor 4", "Regulator"};
    // Column offsets in millimetres: sensors 2 to 4 step by 42 from sensor 1 at 0, the two fans
    // sit at 100, and the rest sit at 0.
    const double columns[] = {0, 0, 100, 100, 0, 42, 84, 126, 0};
    for (int i = 0; i < kReportSectionCount; ++i) {
        const ReportSection& s = report.Sections[static_cast<std::size_t>(i)];
        EXPECT_EQ(s.Heading, headings[i]);
        EXPECT_EQ(s.ColumnMm, columns[i]) << s.Heading;
        // StartsBelow holds indices of the sections this one is placed under; the test requires
        // each to be lower than the section's own index.
        for (const int below : s.StartsBelow) {
            EXPECT_LT(below, i) << s.Heading;  // placement only looks back
        }
    }
    const auto& s = report.Sections;
    EXPECT_TRUE(s[kReportBase].StartsBelow.empty());
    // Equal StartsBelow lists put alarm and fan 1 at the same height, and likewise the four
    // sensors.
    EXPECT_EQ(s[kReportAlarm].StartsBelow, s[kReportFan1].StartsBelow);  // level with each other
    for (int k = kReportSensor2; k <= kReportSensor4; ++k) {
        EXPECT_EQ(s[static_cast<std::size_t>(k)].StartsBelow, s[kReportSensor1].StartsBelow);
    }
    EXPECT_EQ(s[kReportSensor1].StartsBelow, (std::vector<int>{kReportAlarm, kReportFan2}));
    // Only the count of the regulator's sections is pinned, not which four they are.
    EXPECT_EQ(s[kReportRegulator].StartsBelow.size(), 4u);
}

TEST(ReportText, MultiLineCommentIsIndented_ControlCharactersNeutralised) {
    VHFile1 r;
    // The comment carries CR LF, an ESC sequence, the two bytes C2 9B and a tab.
    r.Comment =
        "first\r\nsecond\x1b[2J\xC2\x9B"
        "31m\tend";
    const std::string text = ReportText(BuildParameterReport(r, "t.vh", "p", FixedTime()));
    // CR LF becomes one break followed by the two-space indent. ESC and the two-byte C2 9B each
    // turn into a single '?', and the tab is kept.
    EXPECT_NE(text.find("\nBase\n  User text.. : first\n  second?[2J?31m\tend\n  Setpoint... : "), std::string::npos)
        << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    // The text opens with the title, a blank line and the first heading, and closes with a blank
    // line, the footer and a final newline.
    EXPECT_TRUE(text.starts_with("t.vh - p\n\nBase\n"));
    EXPECT_TRUE(text.ends_with("\n\nGenerated from [VA_Zodararer 1.0.1] and printed 2012-10-30 at 14:05\n"));
}

// ---- diff ------------------------------------------------------------------

struct Doc {
    // A document is a parameter record plus its channel table, the two parts DiffDocuments
    // compares side by side.
    VHFile1 record;
    ChannelTable channels;
};

// a's parts go first, so each line reads old -> new, from a to b.
Lines Diff(const Doc& a, const Doc& b) { return DiffDocuments(a.record, a.channels, b.record, b.channels); }

TEST(DocumentDiff, SameContent_NoLines) {
    Doc a, b;
    EXPECT_TRUE(Diff(a, b).empty());
    // NaN never equals itself under ==, so the diff must compare stored content for two equal NaNs
    // to give no line.
    a.record.SetPoint = std::numeric_limits<float>::quiet_NaN();
    b.record.SetPoint = a.record.SetPoint;
    EXPECT_TRUE(Diff(a, b).empty());  // stored content equal, NaN included
}

TEST(DocumentDiff, EachKindOfDifference_OneLineInOrder) {
    Doc a, b;
    // One change of each kind. Where a is not set, the old side shows its default: Aux2 128,
    // SelectedEntry 1, the placeholder name and comment, and channel Max 100.
    b.record.SetPoint = 30.5f;
    b.record.RegFlags = 0x880;
    b.record.Sensor3.SelectedEntry = 4;
    b.record.Sensor1.Entries[0].Gain = 1.5f;  // feeds register 35: reported once, as the entry
    b.record.Sensor1.Entries[1].Aux2 = -3;
    b.record.Sensor4.Entries[31].Name.Set("Probe \"X\"");
    b.record.Comment = "two\nlines";
    b.channels[1].Enabled = true;
    b.channels[18].Max = 5;
    a.record.SetPoint = 25;
    a.record.RegFlags = 0x80;

    // The expected order here is registers by number, sensor entries, sensor selection, entry
    // name, comment, then channels. Integer registers add an 8-digit hex form; strings are quoted,
    // with quotes and newlines escaped.
    const Lines expected = {
        "Register 0 SetPoint: 25 -> 30.5",
        "Register 13 RegFlags: 128 (0x00000080) -> 2176 (0x00000880)",
        "Sensor 1 entry 0 Gain: 1 -> 1.5",
        "Sensor 1 entry 1 Aux2: 128 -> -3",
        "Sensor 3 SelectedEntry: 1 -> 4",
        "Sensor 4 entry 31 Name: \"Unkown 32\" -> \"Probe \\\"X\\\"\"",
        "Comment: \"Enter user comment here...\" -> \"two\\nlines\"",
        "Channel 1 T1 enabled: 0 -> 1",
        "Channel 18 F2_curr Max: 100 -> 5",
    };
    EXPECT_EQ(Diff(a, b), expected);
}

TEST(DocumentDiff, ValuesThatPrintAlike_ShowTheirBits) {
    Doc a, b;
    // 0 and -0 print differently, so their line has no bits. 1 and the next float above it both
    // print as 1, so each side adds its bit pattern, and the two differ by one in the last place.
    a.record.Kp = 0.0f;
    b.record.Kp = -0.0f;
    a.record.Ki = 1.0f;
    b.record.Ki = std::nextafter(1.0f, 2.0f);
    EXPECT_EQ(Diff(a, b), (Lines{"Register 1 Kp: 0 -> -0", "Register 2 Ki: 1 (0x3F800000) -> 1 (0x3F800001)"}));
}

}  // namespace
}  // namespace kb70
