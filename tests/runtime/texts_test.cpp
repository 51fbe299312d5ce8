// The texts computed from a record: error word with its latch, readouts with
// the temperature unit, and the chart's channel values and scaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/chart_scale.h"
#include "runtime/error_word.h"
#include "runtime/readouts.h"
#include "runtime_test_support.h"

namespace kb70 {
namespace {

using test::HexWord;

// --- error word --------------------------------------------------------------

struct ErrorRow {
    // Bit index into the 32-bit error word, 0 to 31; bits 0 to 15 land in the low latch half and
    // bits 16 to 31 in the high half.
    int bit;
    const char* text;
};

// Most important first.
const std::vector<ErrorRow> kPriority = {
    {3, "Regulator overload"},
    {2, "Critical error"},
    {1, "Download error"},
    {7, "internal 12V to low"},
    {6, "internal 12V to high"},
    {4, "Uin to high"},
    {5, "Uin to low"},
    {8, "Main current overload"},
    {9, "Main current under limit"},
    {19, "Temp1 missing"},
    {18, "Temp1 Shortcut"},
    {16, "Temp1 High"},
    {17, "Temp1 Low"},
    {10, "FAN1 OverCurr"},
    {11, "FAN1 UnderCurr"},
    {12, "FAN2 OverCurr"},
    {13, "FAN2 UnderCurr"},
    {23, "Temp2 missing"},
    {27, "Temp3 missing"},
    {31, "Temp4 missing"},
    {22, "Temp2 Shortcut"},
    {26, "Temp3 Shortcut"},
    {30, "Temp4 Shortcut"},
    {20, "Temp2 High"},
    {24, "Temp3 High"},
    {28, "Temp4 High"},
    {21, "Temp2 Low"},
    {25, "Temp3 Low"},
    {29, "Temp4 Low"},
    {0, "Startup delay"},
};

// Builds the exact text the formatter must return: the word as eight uppercase hex digits, a
// space, then the condition in brackets, e.g. word 8 with "Regulator overload" gives "00000008
// [Regulator overload]".
std::string Expected(uint32_t word, const char* text) { return HexWord(word) + " [" + text + "]"; }

// Each listed bit is set alone both in the shown word and in the two latch halves, so the text
// must name that bit's row; bits 14 and 15 have no row and, like a zero word, must read "ok".
TEST(ErrorWordText, EveryBitAloneGivesItsText) {
    for (const ErrorRow& row : kPriority) {
        // For bit 19 this is 0x00080000, so the low half passed below is 0 and the high half is 8.
        const uint32_t word = 1u << row.bit;
        EXPECT_EQ(FormatErrorWord(word, static_cast<uint16_t>(word), static_cast<uint16_t>(word >> 16)),
                  Expected(word, row.text));
    }
    for (uint32_t word : {0u, 1u << 14, 1u << 15}) {
        EXPECT_EQ(FormatErrorWord(word, static_cast<uint16_t>(word), 0), Expected(word, "ok"));
    }
}

// The shown word stays 0x1234 while only the latched halves vary, so the condition text comes from
// the latch alone; for each of the 435 pairs from the 30 rows, the row listed earlier must win.
TEST(ErrorWordText, MoreImportantConditionWins) {
    for (std::size_t i = 0; i + 1 < kPriority.size(); ++i) {
        for (std::size_t j = i + 1; j < kPriority.size(); ++j) {
            // Both bits of the pair are combined into one word and then split into low and high
            // halves exactly as the formatter receives them.
            const uint32_t latched = (1u << kPriority[i].bit) | (1u << kPriority[j].bit);
            EXPECT_EQ(FormatErrorWord(0x1234, static_cast<uint16_t>(latched), static_cast<uint16_t>(latched >> 16)),
                      Expected(0x1234, kPriority[i].text))
                << kPriority[i].text << " over " << kPriority[j].text;
        }
    }
}

// The hex part always shows the current word, but the condition comes from bits ORed into the
// latch until a zero word clears it: after 9 (bits 0 and 3), word 1 still reads "Regulator
// overload" with low 9; later 0x00010001 adds bit 16 to the latched bit 19, giving high 8|1 = 9,
// and Temp1 missing still outranks Temp1 High and Startup delay.
TEST(ErrorLatch, KeepsBitsUntilAWordOfZero) {
    struct Step {
        uint32_t word;
        const char* text;
        uint16_t low;
        uint16_t high;
    };
    ErrorLatch latch;
    for (const Step& s : {Step{9, "00000009 [Regulator overload]", 9, 0},
                          Step{1, "00000001 [Regulator overload]", 9, 0}, Step{0, "00000000 [ok]", 0, 0},
                          Step{1, "00000001 [Startup delay]", 1, 0}, Step{0x00080000, "00080000 [Temp1 missing]", 1, 8},
                          Step{0x00010001, "00010001 [Temp1 missing]", 1, 9}, Step{0, "00000000 [ok]", 0, 0}}) {
        EXPECT_EQ(latch.ErrorWordText(s.word), s.text);
        EXPECT_EQ(latch.error_latch_low(), s.low) << s.text;
        EXPECT_EQ(latch.error_latch_high(), s.high) << s.text;
    }
}

// A fresh latch given only 1 << 19 must report bit 19's own text, with nothing carried over from
// an earlier word.
TEST(ErrorLatch, Bit19AloneIsTemp1Missing) {
    ErrorLatch latch;
    EXPECT_EQ(latch.ErrorWordText(0x00080000), "00080000 [Temp1 missing]");
}

// --- temperatures and clamping -------------------------------------------------

TEST(Temperature, ConvertsBothWaysAndPassesExactZero) {
    // Pairs of equal temperatures, e.g. 37.5 C = 37.5 * 9 / 5 + 32 = 99.5 F; with the Celsius flag
    // set both directions return the value unchanged.
    struct Case {
        float celsius;
        float fahrenheit;
    };
    for (const Case& c : {Case{25, 77}, Case{-40, -40}, Case{100, 212}, Case{37.5f, 99.5f}}) {
        EXPECT_FLOAT_EQ(ToDisplayTemperature(c.celsius, false), c.fahrenheit);
        EXPECT_FLOAT_EQ(FromDisplayTemperature(c.fahrenheit, false), c.celsius);
        EXPECT_EQ(ToDisplayTemperature(c.celsius, true), c.celsius);
        EXPECT_EQ(FromDisplayTemperature(c.fahrenheit, true), c.fahrenheit);
    }
    // Exact zero is passed through instead of converted, so 0 C shows as 0 and an entered 0 F is
    // stored as 0 C rather than about -17.78; only 32 F converts to 0.
    EXPECT_EQ(ToDisplayTemperature(0, false), 0.0f) << "0 deg C shows as 0, not 32";
    EXPECT_EQ(FromDisplayTemperature(0, false), 0.0f) << "0 entered in F is stored as 0 deg C";
    EXPECT_EQ(FromDisplayTemperature(32, false), 0.0f);
    const float huge = std::numeric_limits<float>::max();
    // Converting the largest float to Fahrenheit overflows to infinity instead of being clamped.
    EXPECT_EQ(ToDisplayTemperature(huge, false), std::numeric_limits<float>::infinity());
}

// Arguments are value, upper bound, lower bound; both bounds are inclusive, so 100 stays 100.
TEST(ClampValue, LimitsToTheRange) {
    EXPECT_EQ(ClampValue(150, 100, -100), 100);
    EXPECT_EQ(ClampValue(-150, 100, -100), -100);
    EXPECT_EQ(ClampValue(42, 100, -100), 42);
    EXPECT_EQ(ClampValue(100, 100, -100), 100);
}

// --- readouts ------------------------------------------------------------------

struct ReadoutCase {
    const char* name;
    // Writes only the field under test into a default record, so every other field keeps its
    // default value.
    void (*set)(RuntimeRecord&);
    bool celsius;
    Readout readout;
    const char* text;
};

// Lets gtest print a failing parameter by its case name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const ReadoutCase& c) { return out << c.name; }

class ReadoutFormat : public ::testing::TestWithParam<ReadoutCase> {};

TEST_P(ReadoutFormat, ShowsTheFieldInItsFormat) {
    const ReadoutCase& c = GetParam();
    RuntimeRecord record;
    c.set(record);
    Readouts readouts;
    // The third argument picks Celsius; the fourth, service mode, is off for every case here.
    FormatReadouts(record, c.celsius, false, readouts);
    EXPECT_EQ(readouts[c.readout], c.text);
}

// Cases show each readout's format: temperatures with two decimals after unit conversion, Uin and
// UextCtrl with one decimal and no conversion, Main and fan values rounded to whole numbers,
// negative effects as "--", and combo 5, 3, 7 as off, cool, heat while 6 is "--"; the last
// argument names each instance after its case name, so names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadoutFormat,
    ::testing::Values(
        ReadoutCase{"T1_25F", [](RuntimeRecord& r) { r.fgTa1 = 25; }, false, Readout::T1, "77.00"},
        ReadoutCase{"T1_0F", [](RuntimeRecord& r) { r.fgTa1 = 0; }, false, Readout::T1, "0.00"},
        ReadoutCase{"T1_Minus40F", [](RuntimeRecord& r) { r.fgTa1 = -40; }, false, Readout::T1, "-40.00"},
        ReadoutCase{"T1_25C", [](RuntimeRecord& r) { r.fgTa1 = 25; }, true, Readout::T1, "25.00"},
        ReadoutCase{"T2F", [](RuntimeRecord& r) { r.fgTa2 = 100; }, false, Readout::T2, "212.00"},
        ReadoutCase{"T3C", [](RuntimeRecord& r) { r.fgTa3 = 21.456f; }, true, Readout::T3, "21.46"},
        ReadoutCase{"T4F", [](RuntimeRecord& r) { r.fgTa4 = 50; }, false, Readout::T4, "122.00"},
        ReadoutCase{"Sp1F", [](RuntimeRecord& r) { r.fgTr = 20; }, false, Readout::Sp1, "68.00"},
        ReadoutCase{"Tr1F", [](RuntimeRecord& r) { r.frTa = 10; }, false, Readout::Tr1, "50.00"},
        ReadoutCase{"UinNotConverted", [](RuntimeRecord& r) { r.g_vin = 24.04f; }, false, Readout::Uin, "24.0"},
        ReadoutCase{"UextNotConverted", [](RuntimeRecord& r) { r.fgTrExt = 4.96f; }, false, Readout::UextCtrl, "5.0"},
        ReadoutCase{"IMain", [](RuntimeRecord& r) { r.g_curr = 1.234f; }, false, Readout::IMain, "1.23"},
        ReadoutCase{"MainRounds", [](RuntimeRecord& r) { r.fgTc = 99.6f; }, false, Readout::Main, "100"},
        ReadoutCase{"MainNegative", [](RuntimeRecord& r) { r.fgTc = -45.2f; }, false, Readout::Main, "-45"},
        ReadoutCase{"Fan1", [](RuntimeRecord& r) { r.fgF1Tc = 11.7f; }, false, Readout::Fan1, "12"},
        ReadoutCase{"Fan2", [](RuntimeRecord& r) { r.fgF2Tc = 6.2f; }, false, Readout::Fan2, "6"},
        ReadoutCase{"EffectAbsent", [](RuntimeRecord& r) { r.g_effect_w = -1; }, false, Readout::EffectW, "--"},
        ReadoutCase{"EffectW", [](RuntimeRecord& r) { r.g_effect_w = 12.4f; }, false, Readout::EffectW, "12"},
        ReadoutCase{"EffectPctAbsent", [](RuntimeRecord& r) { r.g_effect_pct = -0.5f; }, false, Readout::EffectPct,
                    "--"},
        ReadoutCase{"EffectPct", [](RuntimeRecord& r) { r.g_effect_pct = 0; }, false, Readout::EffectPct, "0"},
        ReadoutCase{"ComboInvalid", [](RuntimeRecord& r) { r.g_combo = 6; }, false, Readout::Combo, "--"},
        ReadoutCase{"ComboOff", [](RuntimeRecord& r) { r.g_combo = 5; }, false, Readout::Combo, "off"},
        ReadoutCase{"ComboCool", [](RuntimeRecord& r) { r.g_combo = 3; }, false, Readout::Combo, "cool"},
        ReadoutCase{"ComboHeat", [](RuntimeRecord& r) { r.g_combo = 7; }, false, Readout::Combo, "heat"}),
    [](const ::testing::TestParamInfo<ReadoutCase>& param_info) { return std::string(param_info.param.name); });

// Fan currents are shown with two decimals only when the service flag is true; Ad and Pot stay
// "--" even then.
TEST(Readouts, FanCurrentsOnlyInServiceMode) {
    RuntimeRecord record;
    record.F1_curr = 0.456f;
    record.F2_curr = 1.5f;
    Readouts readouts;
    FormatReadouts(record, false, false, readouts);
    EXPECT_EQ(readouts[Readout::Fan1Curr], "--");
    EXPECT_EQ(readouts[Readout::Fan2Curr], "--");
    FormatReadouts(record, false, true, readouts);
    EXPECT_EQ(readouts[Readout::Fan1Curr], "0.46");
    EXPECT_EQ(readouts[Readout::Fan2Curr], "1.50");
    EXPECT_EQ(readouts[Readout::Ad], "--");
    EXPECT_EQ(readouts[Readout::Pot], "--");
}

// Every readout is first filled with "x", so after ClearReadouts only the 16 controls listed below
// may read "--" and all the others must keep "x".
TEST(Readouts, ClearSetsExactlyTheLiveReadouts) {
    Readouts readouts;
    for (int control : kReadoutControls) {
        readouts[*ReadoutForControl(control)] = "x";
    }
    ClearReadouts(readouts);
    // Control numbers of the live readouts that ClearReadouts resets.
    const std::vector<int> cleared = {1131, 1168, 1169, 1171, 1173, 1170, 1172, 1166,
                                      1164, 1162, 1133, 1136, 1139, 1145, 1151, 1160};
    for (int control : kReadoutControls) {
        const bool expect_cleared = std::find(cleared.begin(), cleared.end(), control) != cleared.end();
        EXPECT_EQ(*readouts.ByControl(control), expect_cleared ? "--" : "x") << control;
    }
}

// Celsius is on, so each distinct value comes back unconverted and identifies which control number
// maps to which record field.
TEST(Readouts, ByControlNumber) {
    RuntimeRecord record;
    record.fgTa1 = 1;
    record.fgTa2 = 2;
    record.fgTa3 = 3;
    record.fgTa4 = 4;
    record.fgTr = 5;
    record.frTa = 6;
    record.g_vin = 7;
    record.fgTrExt = 8;
    record.g_curr = 9;
    record.fgTc = 10;
    record.fgF1Tc = 11;
    record.fgF2Tc = 12;
    Readouts readouts;
    FormatReadouts(record, true, false, readouts);
    const std::vector<std::pair<int, const char*>> expected = {
        {1133, "1.00"}, {1136, "2.00"}, {1139, "3.00"}, {1145, "4.00"}, {1151, "5.00"}, {1160, "6.00"}, {1162, "7.0"},
        {1164, "8.0"},  {1166, "9.00"}, {1168, "10"},   {1170, "11"},   {1172, "12"},   {1131, "--"}};
    for (auto [control, text] : expected) {
        ASSERT_NE(readouts.ByControl(control), nullptr) << control;
        EXPECT_EQ(*readouts.ByControl(control), text) << control;
    }
    // ByControl returns nullptr for a control number that has no readout.
    EXPECT_EQ(readouts.ByControl(1130), nullptr) << "the version text is not a readout";
    EXPECT_EQ(ReadoutControl(Readout::Tr1), 1160);
}

// --- chart ---------------------------------------------------------------------

TEST(ChartScale, MapsRangeToBandAndClamps) {
    struct Case {
        float value, min, max, scaled;
    };
    // Values map linearly from min..max onto -100..100 and are clamped: 25 in 20..30 gives (25 -
    // 20) / 10 * 200 - 100 = 0, and 21 in 30..20 gives (21 - 30) / (20 - 30) * 200 - 100 = 80.
    for (const Case& c : {Case{25, -100, 100, 25}, Case{150, -100, 100, 100}, Case{-150, -100, 100, -100},
                          Case{25, 20, 30, 0}, Case{10, 20, 30, -100}, Case{30, 20, 30, 100}, Case{25, 30, 20, 0},
                          Case{21, 30, 20, 80} /* Max below Min flips the band */}) {
        EXPECT_FLOAT_EQ(ScaleChartValue(c.value, c.min, c.max), c.scaled)
            << c.value << " in " << c.min << ".." << c.max;
    }
}

// With max equal to min the range has no width, so a value above it draws at 100, below at -100
// and on it at 0; NaN draws at 0 in any range, and infinity clamps to 100.
TEST(ChartScale, EqualMaxAndMinDrawAsThreshold_NanOnTheMiddleLine) {
    EXPECT_EQ(ScaleChartValue(25, 10, 10), 100.0f);
    EXPECT_EQ(ScaleChartValue(-5, 10, 10), -100.0f);
    EXPECT_EQ(ScaleChartValue(10, 10, 10), 0.0f);
    EXPECT_EQ(ScaleChartValue(std::nanf(""), 10, 10), 0.0f);
    EXPECT_EQ(ScaleChartValue(std::nanf(""), -100, 100), 0.0f);
    EXPECT_EQ(ScaleChartValue(std::numeric_limits<float>::infinity(), -100, 100), 100.0f);
}

// Channel 0 keeps the value-initialized range and is expected to show 25 unchanged, as in
// -100..100, while channels 5 and 18 use their own ranges.
TEST(ChartScale, RecordScalesEachChannelWithItsOwnRange) {
    RuntimeRecord r;
    r.fgTc = 25;    // channel 0, default range
    r.frTa = 25;    // channel 5 (Tr1), 20 ... 30
    r.F2_curr = 7;  // channel 18, 0 ... 10
    std::array<ChartRange, kChartChannelCount> ranges{};
    ranges[5] = {20, 30};
    ranges[18] = {0, 10};
    const ChartSample sample = ScaleChartRecord(r, ranges);
    EXPECT_DOUBLE_EQ(sample[0], 25.0);
    EXPECT_DOUBLE_EQ(sample[5], 0.0);
    // 7 / 10 * 200 - 100 = 40, computed in float and then widened so it matches the float
    // arithmetic exactly.
    EXPECT_DOUBLE_EQ(sample[18], static_cast<double>(7.0f / 10.0f * 200.0f - 100.0f));
    EXPECT_DOUBLE_EQ(sample[1], 0.0);
}

// Periods run from 125 to 64000 ms: 125 doubled seven times is 16000, halving 125 and doubling
// 64000 stay put, and doubling 40000 caps at 64000.
TEST(ChartPeriod, StepsStayWithinTheirRangeAndLabelsFollow) {
    EXPECT_EQ(HalveChartPeriod(125), 125);
    int period = 125;
    for (int i = 0; i < 7; ++i) {
        period = DoubleChartPeriod(period);
    }
    EXPECT_EQ(period, 16000);
    EXPECT_EQ(DoubleChartPeriod(64000), 64000);
    EXPECT_EQ(DoubleChartPeriod(40000), 64000);
    EXPECT_EQ(HalveChartPeriod(1000), 500);
    EXPECT_EQ(ClampChartPeriod(0), 125);
    EXPECT_EQ(ClampChartPeriod(100000), 64000);

    // Periods under one second show three decimals; whole seconds show none.
    const std::pair<int, const char*> labels[] = {
        {125, "0.125 sec/sample"}, {500, "0.500 sec/sample"}, {1000, "1 sec/sample"},
        {16000, "16 sec/sample"},  {64000, "64 sec/sample"},
    };
    for (const auto& [ms, label] : labels) {
        EXPECT_EQ(ChartPeriodLabel(ms), label) << ms;
    }
}

// The pen width is clamped into 1..10, so zero and negatives become 1.
TEST(ChartPenWidth, ClampsIntoOneToTen) {
    EXPECT_EQ(ClampChartPenWidth(0), 1);
    EXPECT_EQ(ClampChartPenWidth(-3), 1);
    EXPECT_EQ(ClampChartPenWidth(6), 6);
    EXPECT_EQ(ClampChartPenWidth(25), 10);
}

// An empty history reads 0 everywhere; after 130 pushes only the last kChartSampleCount remain, so
// with 100 samples index 0 holds sample 130 - 100 + 1 = 31 and the last index holds 130.
TEST(ChartHistory, KeepsTheLastHundredSamplesOldestFirst) {
    ChartHistory history;
    EXPECT_EQ(history.At(0, 0), 0.0);
    EXPECT_EQ(history.At(18, kChartSampleCount - 1), 0.0);
    for (int n = 1; n <= 130; ++n) {
        ChartSample sample{};
        sample[0] = n;
        sample[18] = -n;
        history.Push(sample);
    }
    for (int i = 0; i < kChartSampleCount; ++i) {
        EXPECT_EQ(history.At(0, i), 31 + i) << i;
        EXPECT_EQ(history.At(18, i), -(31 + i)) << i;
    }
}

TEST(ChartScale, ChannelOrderFollowsTheChart) {
    RuntimeRecord r;
    // Record fields listed in chart channel order; each is set to its index plus one so a swapped
    // channel shows as a mismatch.
    float* const fields[kChartChannelCount] = {
        &r.fgTc, &r.fgTa1,  &r.fgTa2, &r.fgTa3,  &r.fgTa4,  &r.frTa,  &r.fgTr,   &r.fgTrExt, &r.frTp,   &r.frTi,
        &r.frTd, &r.frTLPr, &r.frTe,  &r.fgF1Tc, &r.fgF2Tc, &r.g_vin, &r.g_curr, &r.F1_curr, &r.F2_curr};
    for (int i = 0; i < kChartChannelCount; ++i) {
        *fields[i] = static_cast<float>(i + 1);
    }
    for (int i = 0; i < kChartChannelCount; ++i) {
        EXPECT_EQ(ChartChannelValue(r, i), static_cast<float>(i + 1)) << i;
    }
    // Indexes outside 0..kChartChannelCount - 1 read as 0 rather than any field.
    EXPECT_EQ(ChartChannelValue(r, kChartChannelCount), 0.0f);
    EXPECT_EQ(ChartChannelValue(r, -1), 0.0f);
}

}  // namespace
}  // namespace kb70
