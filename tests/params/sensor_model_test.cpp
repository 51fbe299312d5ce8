/*
 * Tests the sensor-entry model. It covers Steinhart coefficients computed from three temperature
 * and resistance points and the temperatures they give back, the text summary for each mode, and
 * conversion between the short and long entry layouts. It also covers filling the edit fields and
 * writing them back, the six-value coefficient block and its reverse, the register numbers of each
 * sensor, access to the selected entry in a VHFile1, and CSensorClass archive reading and writing.
 * The presets come from LongPresetTable and ShortPresetTable, indexed by position.
 */
#include "params/sensor_model.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "params/archive.h"
#include "params/registers.h"

namespace kb70 {
namespace {

// The coefficients are computed from the three points of preset 1. Feeding them back recovers
// 253.15, 298.15 and 333.15 within 0.01.
TEST(Steinhart, NtcTypeAGivesKnownCoefficientsAndRoundTrips) {
    const SensorEntryLong& e = LongPresetTable()[1];
    const SteinhartAbc c = SteinhartCoefficients(e.TLow, e.RLow, e.TMid, e.RMid, e.THigh, e.RHigh);
    EXPECT_NEAR(c.A, 1.3969e-03, 0.0001e-03);
    EXPECT_NEAR(c.B, 2.3783e-04, 0.0001e-04);
    EXPECT_NEAR(c.C, 9.373e-08, 0.001e-08);
    const auto t = SteinhartTemperatures(c.A, c.B, c.C, e.RLow, e.RMid, e.RHigh);
    EXPECT_NEAR(t[0], 253.15f, 0.01f);
    EXPECT_NEAR(t[1], 298.15f, 0.01f);
    EXPECT_NEAR(t[2], 333.15f, 0.01f);
}

// Preset 4 gives a C below 1e-10 in magnitude that is still finite, and the block carries it
// unchanged instead of zeroing it.
TEST(Steinhart, NtcTypeDGivesATinyButFiniteC) {
    const SensorEntryLong& e = LongPresetTable()[4];
    const SteinhartAbc c = EntryCoefficients(e);
    EXPECT_TRUE(std::isfinite(c.C));
    EXPECT_LT(std::fabs(c.C), 1e-10f);
    EXPECT_NEAR(c.A, 6.8435e-04, 0.0001e-04);
    EXPECT_NEAR(c.B, 2.8985e-04, 0.0001e-04);
    // Sent as computed: the block carries the same tiny C.
    EXPECT_EQ(SensorCoefficientBlock(e)[2], c.C);
}

// Each case breaks the solve, through equal resistances, a non-positive resistance or an all-zero
// entry, and must give exact zeros for A, B and C.
TEST(Steinhart, DegeneratePointsGiveZeros) {
    struct Case {
        const char* What;
        float T1, R1, T2, R2, T3, R3;
    };
    const Case cases[] = {
        {"RLow equals RMid", 253.15f, 3000.0f, 298.15f, 3000.0f, 333.15f, 759.4f},
        {"all resistances equal", 253.15f, 1000.0f, 298.15f, 1000.0f, 333.15f, 1000.0f},
        {"zero resistance", 253.15f, 0.0f, 298.15f, 3057.7f, 333.15f, 759.4f},
        {"negative resistance", 253.15f, -5.0f, 298.15f, 3057.7f, 333.15f, 759.4f},
        {"all zero (an unset entry)", 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const SteinhartAbc abc = SteinhartCoefficients(c.T1, c.R1, c.T2, c.R2, c.T3, c.R3);
        EXPECT_EQ(abc.A, 0.0f) << c.What;
        EXPECT_EQ(abc.B, 0.0f) << c.What;
        EXPECT_EQ(abc.C, 0.0f) << c.What;
    }
}

TEST(Steinhart, TemperatureThatIsNotFiniteBecomesZero) {
    // With A, B and C all zero the first result is 1/0. Each non-finite temperature must come back
    // as 0.
    const auto t = SteinhartTemperatures(0, 0, 0, 1000.0f, 0.0f, -1.0f);
    EXPECT_EQ(t[0], 0.0f);  // 1/0
    EXPECT_EQ(t[1], 0.0f);  // ln 0
    EXPECT_EQ(t[2], 0.0f);  // ln of a negative
}

// The summary layout is "[index] name", then Gain and Offset, then a mode line with the
// coefficients. A name over 14 characters is cut to 14 plus "..", and a name of exactly 14 is kept
// whole.
TEST(EntrySummary, FormatsEachMode) {
    struct Case {
        int Index;
        SensorEntryLong Entry;
        std::string Text;
    };
    SensorEntryLong longName = LongPresetTable()[7];
    longName.Name.Set("ABCDEFGHIJKLMNO");  // 15 characters
    longName.Gain = 1.5f;
    longName.Offset = -0.25f;
    SensorEntryLong fourteen = LongPresetTable()[7];
    fourteen.Name.Set("ABCDEFGHIJKLMN");
    SensorEntryLong accented = LongPresetTable()[7];
    // These fifteen characters take more bytes than characters, so the cut at 14 must count
    // characters and must not split a byte sequence.
    accented.Name.Set(
        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");  // 15 x é
    const Case cases[] = {
        {1, LongPresetTable()[1],
         "[1] NTC type A\n\nGain\t1\nOffset\t0\n\nNTC steinhart mode\nCoff:\n"
         "A 1.39691809e-03\nB 2.37825807e-04\nC 9.37265341e-08"},
        {5, LongPresetTable()[5],
         "[5] PT1000\n\nGain\t1\nOffset\t0\n\nPT mode\nCoff:\n"
         "A  3.90799996e-03\nB  -5.77499975e-07\nRo 1.00000000e+03"},
        {7, LongPresetTable()[7], "[7] Unkown 8\n\nGain\t1\nOffset\t0\n\nUnknown mode"},
        {9, longName, "[9] ABCDEFGHIJKLMN..\n\nGain\t1.5\nOffset\t-0.25\n\nUnknown mode"},
        {9, fourteen, "[9] ABCDEFGHIJKLMN\n\nGain\t1\nOffset\t0\n\nUnknown mode"},
        {2, accented,
         "[2] \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9..\n\nGain\t1\nOffset\t0\n\nUnknown mode"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EntrySummary(c.Index, c.Entry), c.Text);
    }
}

// Setting RMid equal to RLow makes the points degenerate, and the NTC summary then prints the zero
// coefficients instead of failing.
TEST(EntrySummary, DegenerateNtcShowsZeroCoefficients) {
    SensorEntryShort e = ShortPresetTable()[1];
    e.RMid = e.RLow;
    const std::string s = EntrySummary(0, e);
    EXPECT_NE(s.find("A 0.00000000e+00\nB 0.00000000e+00\nC 0.00000000e+00"), std::string::npos) << s;
}

// The GUI runs under the user's LC_NUMERIC, which may use a decimal comma.
TEST(EntrySummary, NumbersKeepTheDecimalPointUnderACommaLocale) {
    // Saves the current LC_NUMERIC and restores it when the test ends, including on a skip, so
    // later tests run under the locale they started with.
    struct RestoreNumeric {
        std::string previous = std::setlocale(LC_NUMERIC, nullptr);
        ~RestoreNumeric() { std::setlocale(LC_NUMERIC, previous.c_str()); }
    } restore;
    // When the locale is not installed the test is skipped, because the comma case cannot be
    // checked.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale here";
    }
    SensorEntryLong e = LongPresetTable()[5];
    e.Gain = 1.5f;
    EXPECT_EQ(EntrySummary(5, e),
              "[5] PT1000\n\nGain\t1.5\nOffset\t0\n\nPT mode\nCoff:\n"
              "A  3.90799996e-03\nB  -5.77499975e-07\nRo 1.00000000e+03");
}

// ToLongEntry sets Aux1 to 10 and Aux2 to 128 and copies everything else, and ToShortEntry undoes
// it exactly.
TEST(EntryLayouts, LongGetsAux10And128AndShortDropsThem) {
    SensorEntryShort s = ShortPresetTable()[3];
    s.Name.Set("copied");
    s.Mode = 0x14;
    s.Offset = 0.5f;
    const SensorEntryLong l = ToLongEntry(s);
    EXPECT_EQ(l.Aux1, 10);
    EXPECT_EQ(l.Aux2, 128);
    EXPECT_EQ(l.Name.View(), "copied");
    EXPECT_EQ(l.Mode, 0x14u);
    EXPECT_EQ(l.Offset, 0.5f);
    EXPECT_EQ(l.RMid, s.RMid);
    EXPECT_EQ(ToShortEntry(l), s);

    SensorEntryLong pt = LongPresetTable()[5];
    // An Aux1 of 3 is lost on the way to the short layout, and converting back gives 10 again.
    pt.Aux1 = 3;
    const SensorEntryShort back = ToShortEntry(pt);
    // A PT preset keeps its A in TLow and its Ro in TMid.
    EXPECT_EQ(back.TLow, 0.003908f);
    EXPECT_EQ(back.TMid, 1000.0f);
    EXPECT_EQ(ToLongEntry(back).Aux1, 10);
}

// An NTC entry gives selection 0 and also fills A, B and Ro with the PT values 0.003908,
// -5.775e-07 and 100. A PT entry gives selection 1 with its NTC fields zero. An entry in no mode
// gives selection 0 and zeros everywhere except Gain.
TEST(EditFields, FilledFromEachMode) {
    const SensorEditFields ntc = EntryToEditFields(LongPresetTable()[2]);
    EXPECT_EQ(ntc.Name, "NTC type B");
    EXPECT_EQ(ntc.ModeSelection, 0);
    EXPECT_EQ(ntc.TLow, 273.15f);
    EXPECT_EQ(ntc.RMid, 15000.0f);
    EXPECT_EQ(ntc.RHigh, 2627.4f);
    EXPECT_DOUBLE_EQ(ntc.A, 0.003908);
    EXPECT_DOUBLE_EQ(ntc.B, -5.775e-07);
    EXPECT_EQ(ntc.Ro, 100.0);  // 100, not the preset's 1000

    const SensorEditFields pt = EntryToEditFields(LongPresetTable()[5]);
    EXPECT_EQ(pt.ModeSelection, 1);
    EXPECT_EQ(pt.A, 0.003908f);
    EXPECT_EQ(pt.B, -5.775e-07f);
    EXPECT_EQ(pt.Ro, 1000.0);
    EXPECT_EQ(pt.TLow, 0.0);
    EXPECT_EQ(pt.RHigh, 0.0);

    SensorEntryLong unknown = LongPresetTable()[9];
    unknown.TLow = 5;  // values of an entry in no mode are not shown
    unknown.Gain = 2;
    const SensorEditFields none = EntryToEditFields(unknown);
    EXPECT_EQ(none.ModeSelection, 0);
    EXPECT_EQ(none.Gain, 2.0);
    for (double v : {none.TLow, none.RLow, none.TMid, none.RMid, none.THigh, none.RHigh, none.A, none.B, none.Ro}) {
        EXPECT_EQ(v, 0.0);
    }
}

TEST(EditFields, SwitchingNtcToPtStoresModeOnlyAndClearsTheRest) {
    SensorEntryLong e = LongPresetTable()[1];
    // The extra bits 0x100 and kSensorModeSent must not survive, so the stored mode ends up
    // exactly kSensorModePt.
    e.Mode = kSensorModeNtc | 0x100 | kSensorModeSent;
    SensorEditFields f = EntryToEditFields(e);
    f.ModeSelection = 1;
    f.Name = "mine";
    EditFieldsToEntry(f, e);
    // PT write-back puts A in TLow, B in RLow and Ro in TMid, the Ro of 100 coming from the NTC
    // fill, and zeroes the other three.
    EXPECT_EQ(e.Mode, kSensorModePt);
    EXPECT_EQ(e.TLow, 0.003908f);
    EXPECT_EQ(e.RLow, -5.775e-07f);
    EXPECT_EQ(e.TMid, 100.0f);
    EXPECT_EQ(e.RMid, 0.0f);
    EXPECT_EQ(e.THigh, 0.0f);
    EXPECT_EQ(e.RHigh, 0.0f);
    EXPECT_EQ(e.Aux1, 10);  // untouched
    EXPECT_EQ(e.Aux2, 128);
    EXPECT_EQ(e.Name.View(), "mine");
}

// Fields taken from the NTC preset 3 turn the PT preset into an NTC entry, with the edited Gain
// and RLow and THigh as in those fields.
TEST(EditFields, WritingBackNtcAndUnknownSelections) {
    SensorEntryLong e = LongPresetTable()[5];
    SensorEditFields f = EntryToEditFields(LongPresetTable()[3]);
    f.Gain = 1.25;
    f.RLow = 470000;
    EditFieldsToEntry(f, e);
    EXPECT_EQ(e.Mode, kSensorModeNtc);
    EXPECT_EQ(e.Gain, 1.25f);
    EXPECT_EQ(e.RLow, 470000.0f);
    EXPECT_EQ(e.THigh, 333.15f);

    // A selection that matches no mode stores mode 0 and clears the values, and a 400-character
    // name is cut to 255.
    f.ModeSelection = 7;
    f.Name = std::string(400, 'n');
    EditFieldsToEntry(f, e);
    EXPECT_EQ(e.Mode, 0u);
    EXPECT_EQ(e.TLow, 0.0f);
    EXPECT_EQ(e.RHigh, 0.0f);
    EXPECT_EQ(e.Name.View(), std::string(255, 'n'));
}

// An NTC block holds the computed A, B and C followed by the entry's three resistances.
TEST(CoefficientBlock, FollowsTheSelectedEntrysMode) {
    const SensorEntryLong& ntc = LongPresetTable()[1];
    const SteinhartAbc c = EntryCoefficients(ntc);
    EXPECT_EQ(SensorCoefficientBlock(ntc), (CoefficientBlock{c.A, c.B, c.C, 759.4f, 3057.7f, 29875.8f}));

    EXPECT_EQ(SensorCoefficientBlock(LongPresetTable()[5]),
              (CoefficientBlock{0.003908f, -5.775e-07f, 0.0f, 1000.0f, 0.0f, 0.0f}));
    // Short preset 5 yields an all-zero block.
    EXPECT_EQ(SensorCoefficientBlock(ShortPresetTable()[5]), CoefficientBlock{});

    SensorEntryShort both = ShortPresetTable()[1];
    both.Mode = kSensorModeNtc | kSensorModePt;  // NTC is tested first
    // With both mode bits set, the block takes the NTC layout, which shows as a resistance in slot
    // 3.
    EXPECT_EQ(SensorCoefficientBlock(both)[3], 759.4f);
}

// Applying an NTC block copies the resistances exactly and recomputes the temperatures from A, B
// and C to within 0.01.
TEST(CoefficientBlock, ApplyingABlockRebuildsTheEntry) {
    const SensorEntryShort source = ShortPresetTable()[2];
    SensorEntryShort ntc;
    ntc.Mode = kSensorModeNtc;
    ApplyCoefficientBlock(ntc, SensorCoefficientBlock(source));
    EXPECT_EQ(ntc.RLow, source.RLow);
    EXPECT_EQ(ntc.RMid, source.RMid);
    EXPECT_EQ(ntc.RHigh, source.RHigh);
    EXPECT_NEAR(ntc.TLow, source.TLow, 0.01f);
    EXPECT_NEAR(ntc.TMid, source.TMid, 0.01f);
    EXPECT_NEAR(ntc.THigh, source.THigh, 0.01f);

    SensorEntryLong pt = LongPresetTable()[1];
    pt.Mode = kSensorModePt;
    // In PT mode only A, B and Ro are taken, into TLow, RLow and TMid. The 9s in the other slots
    // are ignored and those fields end up zero.
    ApplyCoefficientBlock(pt, {0.1f, 0.2f, 9.0f, 100.0f, 9.0f, 9.0f});
    EXPECT_EQ(pt.TLow, 0.1f);
    EXPECT_EQ(pt.RLow, 0.2f);
    EXPECT_EQ(pt.TMid, 100.0f);
    EXPECT_EQ(pt.RMid, 0.0f);
    EXPECT_EQ(pt.THigh, 0.0f);
    EXPECT_EQ(pt.RHigh, 0.0f);

    SensorEntryLong none = LongPresetTable()[1];
    none.Mode = 0;
    // With no mode bit set, the whole entry is cleared whatever the block holds.
    ApplyCoefficientBlock(none, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(none.TLow, 0.0f);
    EXPECT_EQ(none.RHigh, 0.0f);
}

TEST(SensorRegisters, NumbersOfEachSensor) {
    struct Case {
        int Sensor, Gain, Offset, Mode, Base;
    };
    // Gain and offset step by 2 from 35, mode is 54 plus the sensor number, and the coefficient
    // base steps by 3 from 59.
    const Case cases[] = {{1, 35, 36, 55, 59}, {2, 37, 38, 56, 62}, {3, 39, 40, 57, 65}, {4, 41, 42, 58, 68}};
    for (const Case& c : cases) {
        const SensorRegisterSet s = SensorRegisters(c.Sensor);
        EXPECT_EQ(s.Gain, c.Gain);
        EXPECT_EQ(s.Offset, c.Offset);
        EXPECT_EQ(s.Mode, c.Mode);
        EXPECT_EQ(s.CoefBase, c.Base);
        for (int r : s.Block()) {
            ASSERT_NE(FindRegister(r), nullptr);
            EXPECT_EQ(FindRegister(r)->Sensor, c.Sensor) << r;
        }
    }
    // A block is the three registers from CoefBase followed by three registers from the 79 run,
    // shown here for sensor 1.
    EXPECT_EQ(SensorRegisters(1).Block(), (std::array<int, 6>{59, 60, 61, 79, 80, 81}));
}

TEST(SelectedEntry, ReachesEachSensorInTheLongLayout) {
    VHFile1 r;
    // These reads show what a default record selects: sensor 4 selects the entry named NTC type D,
    // and sensor 2 selects one in the long layout with Aux1 10.
    EXPECT_EQ(SelectedEntryLong(r, 4).Name.View(), "NTC type D");
    EXPECT_EQ(SelectedEntryLong(r, 2).Aux1, 10);
    SensorEntryLong pt = LongPresetTable()[5];
    // SelectedEntryOf returns a reference, so assigning to it changes which entry is selected.
    SelectedEntryOf(r, 3) = 6;
    SetSelectedEntryLong(r, 3, pt);
    // The long entry is stored in its short form at index 6 of sensor 3 only, and entry 6 of
    // sensor 2 keeps its own name.
    EXPECT_EQ(r.Sensor3.Entries[6], ToShortEntry(pt));
    EXPECT_EQ(r.Sensor2.Entries[6].Name.View(), "Unkown 7");
    EXPECT_EQ(SelectedEntryOf(static_cast<const VHFile1&>(r), 3), 6);
}

class SensorClassArchive : public ::testing::Test {
protected:
    // Builds a record whose fields all differ from the defaults, with Data set to 0.5 times each
    // index.
    static CSensorClass Changed() {
        CSensorClass s;
        s.Name = "probe \xE2\x82\xAC";
        s.SensorMode = 4;
        s.PotGain = -3;
        s.PotOffset = 17;
        for (int i = 0; i < CSensorClass::kDataCount; ++i) {
            s.Data[static_cast<std::size_t>(i)] = 0.5f * float(i);
        }
        return s;
    }
    static CSensorClass Read(const std::vector<uint8_t>& bytes, bool* ok, std::size_t* end = nullptr) {
        // Starting from a changed object instead of a default one lets a failed read be seen
        // resetting every field to its default.
        CSensorClass s = Changed();  // a read always starts from the defaults
        ArchiveReader in(bytes);
        *ok = s.ReadArchive(in);
        if (end) {
            *end = in.Position();
        }
        return s;
    }
};

TEST_F(SensorClassArchive, RoundTrips) {
    ArchiveWriter out;
    Changed().WriteArchive(out);
    bool ok = false;
    EXPECT_EQ(Read(out.Bytes(), &ok), Changed());
    EXPECT_TRUE(ok);
}

// A signature of 0x1123 where 0x1122 is expected gives a result equal to the defaults, whose name
// is "empty".
TEST_F(SensorClassArchive, WrongSignatureLeavesDefaults) {
    ArchiveWriter out;
    out.I32(0x1123);
    out.String("ignored");
    bool ok = false;
    EXPECT_EQ(Read(out.Bytes(), &ok), CSensorClass{});
    EXPECT_EQ(CSensorClass{}.Name, "empty");
}

// The stream is laid out as the signature, the name, three ints, a count and then that many
// floats. A count of 12 is read to the end, one past the eleven kept.
TEST_F(SensorClassArchive, CountOf12ReadsAllAndKeepsTheFirstEleven) {
    ArchiveWriter out;
    out.I32(0x1122);
    out.String("n");
    out.I32(1);
    out.I32(2);
    out.I32(3);
    out.I32(12);
    for (int i = 0; i < 12; ++i) {
        out.Float(float(i + 1));
    }
    out.I32(0x55);  // what follows the record
    bool ok = false;
    std::size_t end = 0;
    const CSensorClass s = Read(out.Bytes(), &ok, &end);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.Data[0], 1.0f);
    EXPECT_EQ(s.Data[10], 11.0f);
    // The reader must stop just before the trailing 4-byte int, which proves all twelve floats
    // were consumed.
    EXPECT_EQ(end, out.Bytes().size() - 4);
}

TEST_F(SensorClassArchive, DamagedStreamLeavesDefaults) {
    ArchiveWriter full;
    Changed().WriteArchive(full);
    // Streams cut at 0, 3 and 6 bytes and one byte short of complete must each fail and leave the
    // defaults.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{6}, full.Bytes().size() - 1}) {
        std::vector<uint8_t> bytes(full.Bytes().begin(), full.Bytes().begin() + static_cast<long>(cut));
        bool ok = true;
        EXPECT_EQ(Read(bytes, &ok), CSensorClass{}) << cut;
        EXPECT_FALSE(ok) << cut;
    }
    ArchiveWriter huge;
    huge.I32(0x1122);
    huge.String("n");
    // Three zero ints followed by a count of 0x7FFFFFFF, with no floats after it, must fail and
    // leave the defaults.
    for (int v : {0, 0, 0, 0x7FFFFFFF}) {
        huge.I32(v);  // announces 2^31 floats
    }
    bool ok = true;
    EXPECT_EQ(Read(huge.Bytes(), &ok), CSensorClass{});
    EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace kb70
