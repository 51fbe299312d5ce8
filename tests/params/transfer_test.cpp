// Parameter transfer against the board simulator. The expected bytes of a
// download and the expected reads of an upload are built here from the
// register table and the record, in the board's documented order, and
// compared with what the simulator received; uploads are checked against the
// simulator's register bank and sent back to it.

#include "params/transfer.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "params/document.h"
#include "params/record.h"
#include "params/registers.h"
#include "params/sensor_model.h"
#include "support/connection_fixture.h"

namespace kb70 {
namespace {

using test::ConnectionFixture;

// --- the wire, as the board documents it ------------------------------------

std::string Format(const char* format, auto... args) {
    // The 80-byte buffer is enough for every command built here; snprintf cuts anything longer and
    // always ends the text with a NUL.
    char buf[80];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// The IEEE form sends the float's bit pattern as eight uppercase hex digits after "$RN", and the
// decimal form sends %G with six significant digits. For example, Decay 0.1f gives
// "$RN12=3DCCCCCD\r" or "$R12=0.1\r", which the download test looks for.
std::string WriteF(int reg, float value, bool ieee) {
    return ieee ? Format("$RN%d=%08X\r", reg, std::bit_cast<uint32_t>(value))
                : Format("$R%d=%G\r", reg, static_cast<double>(value));
}
// Unsigned registers go out in decimal in both number forms, so they never take the "N" prefix.
std::string WriteU(int reg, uint32_t value) { return Format("$R%d=%u\r", reg, value); }
// A read is the write prefix with "?" in place of "=value".
std::string ReadF(int reg, bool ieee) { return Format(ieee ? "$RN%d?\r" : "$R%d?\r", reg); }
std::string ReadU(int reg) { return Format("$R%d?\r", reg); }

// The value the PC ends up with after the board sent `value` in the given form.
float OnTheWire(float value, bool ieee) {
    // The decimal form keeps six significant digits, so the value is passed through %G and strtof
    // again. IEEE values arrive bit for bit.
    return ieee ? value : std::strtof(Format("%G", static_cast<double>(value)).c_str(), nullptr);
}

// One command a line, so that a mismatch shows as a readable diff.
std::string Readable(const std::string& wire) {
    // Each "\r" becomes a visible "\r" followed by a real newline. The gtest diff then shows one
    // command per line.
    std::string text;
    for (const char c : wire) {
        text += c == '\r' ? std::string("\\r\n") : std::string(1, c);
    }
    return text;
}

// Holds a sensor's gain, offset and mode register numbers, plus the first register of its
// six-register calibration block.
struct SensorRegs {
    int gain, offset, mode, base;
};
// Indexed by sensor number minus one. The bases are 59, 62, 65 and 68, three apart, so each
// block's low half follows the previous one directly.
constexpr SensorRegs kSensorRegs[] = {{35, 36, 55, 59}, {37, 38, 56, 62}, {39, 40, 57, 65}, {41, 42, 58, 68}};

// A block is three registers at base and three at base + 20. For sensor 1 that is 59, 60, 61, 79,
// 80, 81.
std::array<int, 6> Block(int base) { return {base, base + 1, base + 2, base + 20, base + 21, base + 22}; }

// The complete download of `r` after the format tag.
std::string ExpectedDownload(const VHFile1& r, int level, bool ieee, bool service) {
    // The float ranges leave out 9, 13 and 35–44, plus 53–54 outside service mode. Registers 35–42
    // and 55–70 go out per sensor in the loop below.
    std::string w;
    auto f = [&](int first, int last) {
        for (int n = first; n <= last; ++n) {
            w += WriteF(n, GetRegisterFloat(r, n), ieee);
        }
    };
    auto u = [&](int n) { w += WriteU(n, GetRegisterUnsigned(r, n)); };

    // Register 13 opens the download with 0x40 added and closes it with the record's own value.
    // Both writes must stay in these places for the board's final flags to equal the record.
    w += WriteU(13, r.RegFlags | 0x40);
    f(0, 8);
    f(10, 12);
    f(14, 15);
    u(16);
    f(17, 22);
    u(23);
    f(24, 34);
    f(45, 52);
    if (service) {
        f(53, 54);
    }
    f(71, 78);
    for (int s = 1; s <= 4; ++s) {
        const SensorRegs& regs = kSensorRegs[s - 1];
        const SensorEntryLong e = SelectedEntryLong(r, s);
        // Only sensor 1's mode gets 0x08 added, the bit the test later checks as kSensorModeSent.
        // Sensors 2–4 send their mode unchanged, even when it already holds 0x08.
        w += WriteU(regs.mode, s == 1 ? e.Mode | 0x08 : e.Mode);
        w += WriteF(regs.gain, e.Gain, ieee);
        w += WriteF(regs.offset, e.Offset, ieee);
        // A mode with neither 0x04 nor 0x10 leaves all six values at zero. 0x04 is tested first,
        // so a mode holding both bits takes the NTC branch.
        std::array<float, 6> values{};
        if (e.Mode & 0x04) {
            // NTC mode: the A, B and C coefficients are computed from the three (T, R) points and
            // go to base..base+2. The resistances follow in high, mid, low order at
            // base+20..base+22.
            const SteinhartAbc abc = SteinhartCoefficients(e.TLow, e.RLow, e.TMid, e.RMid, e.THigh, e.RHigh);
            values = {abc.A, abc.B, abc.C, e.RHigh, e.RMid, e.RLow};
        } else if (e.Mode & 0x10) {
            // PT mode sends TLow and RLow to base and base+1 and TMid to base+20. The other three
            // slots get zeros, whatever the entry holds.
            values = {e.TLow, e.RLow, 0, e.TMid, 0, 0};
        }
        const auto block = Block(regs.base);
        for (std::size_t i = 0; i < block.size(); ++i) {
            w += WriteF(block[i], values[i], ieee);
        }
    }
    u(91);
    u(92);
    u(96);
    // Level 5 adds register 98, and level 6 and up add 97 and 99–105. Levels 4 and −1 send
    // neither, and every level ends with 93, 94 and 95.
    if (level >= 5) {
        f(98, 98);
    }
    if (level >= 6) {
        f(97, 97);
        f(99, 105);
    }
    f(93, 93);
    u(94);
    u(95);
    w += WriteU(13, r.RegFlags);
    return w;
}

// The complete upload after the format tag, for a board whose sensor modes
// are `modes`.
std::string ExpectedUpload(const std::array<uint32_t, 4>& modes, int level, bool ieee) {
    // Unlike the download, the upload has no flag bracketing: it reads 9, 13 and 53–54
    // unconditionally. Each sensor is read as gain, offset, mode, where the download writes mode
    // first. The block reads depend on the board's modes, not the record's.
    std::string w;
    auto f = [&](int first, int last) {
        for (int n = first; n <= last; ++n) {
            w += ReadF(n, ieee);
        }
    };
    f(0, 12);
    w += ReadU(13);
    f(14, 15);
    w += ReadU(16);
    f(17, 22);
    w += ReadU(23);
    f(24, 34);
    f(45, 54);
    f(71, 78);
    for (int s = 1; s <= 4; ++s) {
        const SensorRegs& regs = kSensorRegs[s - 1];
        w += ReadF(regs.gain, ieee) + ReadF(regs.offset, ieee) + ReadU(regs.mode);
        const auto block = Block(regs.base);
        if (modes[s - 1] & 0x04) {
            for (const int n : block) {
                w += ReadF(n, ieee);
            }
        } else if (modes[s - 1] & 0x10) {
            // PT mode reads only the three slots the download fills: base, base+1 and base+20.
            w += ReadF(block[0], ieee) + ReadF(block[1], ieee) + ReadF(block[3], ieee);
        }
    }
    w += ReadU(91) + ReadU(92) + ReadU(96);
    if (level >= 5) {
        f(98, 98);
    }
    if (level >= 6) {
        f(97, 97);
        f(99, 105);
    }
    f(93, 93);
    w += ReadU(94) + ReadU(95);
    return w;
}

class TransferFixture : public ConnectionFixture {
protected:
    // Counting RefreshAllViews lets each test check whether a transfer asked the views to redraw.
    void SetUp() override {
        ConnectionFixture::SetUp();
        QObject::connect(&doc_, &CZO_ZivarerizDoc::RefreshAllViews, [this] { ++view_refreshes_; });
    }

    // The command that restarts streaming after a transfer depends on the number form.
    std::string StreamStart() const { return settings_.ieee ? "$A7\r" : "$A6\r"; }

    CZO_ZivarerizDoc doc_;
    int view_refreshes_ = 0;
};

// --- download -------------------------------------------------------------------

struct DownloadCase {
    // Name is used only for gtest test names.
    const char* name;
    // The format tag the simulator reports; the test asserts that it maps to level.
    const char* tag;
    int level;
    bool ieee;
    // Copied into settings_.supermode before connecting.
    bool service;
    // Edits the record before the download; it runs after the simulator setup and before
    // connecting.
    void (*prepare)(VHFile1&);
};
// Gives gtest the case name instead of a byte dump of the struct.
void PrintTo(const DownloadCase& c, std::ostream* out) { *out << c.name; }

void Defaults(VHFile1&) {}

// Sets the loop-mode bit, so the cases differ in whether the download keeps or clears it.
void LoopModeAndFlags(VHFile1& r) {
    r.RegFlags = kRegLoopMode | kRegAutostart | kRegTcPowerInternal | kRegulatorPID;
    r.SetPoint = -12.5f;
    r.VintOver = 14.5f;
}

// Sensor 1 on its PT preset, sensor 2 in no known mode, sensor 3 in PT mode
// with extra mode bits and values where the PT block sends zeros.
void PtAndUnknownSensors(VHFile1& r) {
    // Sensor 1 selects entry 5, whose mode is expected to take the NTC branch. Sensor 2's mode
    // 0x20 holds neither 0x04 nor 0x10, so its block must go out as six zeros. Sensor 3's mode
    // 0x11 takes the PT branch, and its RMid, THigh and RHigh must not reach the wire.
    r.Sensor1.SelectedEntry = 5;
    r.Sensor2.SelectedEntry = 6;
    SensorEntryShort& unknown = r.Sensor2.Entries[6];
    unknown.Mode = 0x20;
    unknown.TLow = 5;
    unknown.RLow = 6;
    unknown.TMid = 7;
    unknown.RHigh = 8;
    r.Sensor3.SelectedEntry = 2;
    SensorEntryShort& pt = r.Sensor3.Entries[2];
    pt.Mode = 0x11;
    pt.Gain = 1.25f;
    pt.Offset = -0.5f;
    pt.TLow = 0.00385f;
    pt.RLow = -5.775e-07f;
    pt.TMid = 100;
    pt.RMid = 7;
    pt.THigh = 8;
    pt.RHigh = 9;
}

// Sensor 4's mode already carries 0x08 and sensor 1's does not: only 55 gets it added.
void SentBitOnSensor4(VHFile1& r) {
    // 0x0C holds 0x04 as well, so sensor 4 is also sent as NTC.
    r.Sensor4.Selected().Mode = 0x0C;
    r.Fan1Mode = 0x24;
    r.LoopTimeHigh = 1234;
}

class DownloadTest : public TransferFixture, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, SendsEveryRegisterInBoardOrder) {
    const DownloadCase& c = GetParam();
    // Confirms the tag-to-level mapping first, so that the expected register set rests on a
    // checked level.
    ASSERT_EQ(FormatLevel(c.tag), c.level);
    settings_.ieee = c.ieee;
    settings_.supermode = c.service;
    Sim().SetFormatTag(c.tag);
    Sim().SetRegisterFloat(reg::SampleTime, 0.75f);
    c.prepare(doc_.Record());
    doc_.SampleTime = 0.25f;
    ConnectStreaming();

    // Outside service mode the expectation drops the loop-mode bit. The document's record must end
    // up equal to this copy, both on the wire and in memory.
    VHFile1 sent = doc_.Record();
    if (!c.service) {
        sent.RegFlags &= ~kRegLoopMode;
    }

    ASSERT_EQ(DownloadParameters(Link(), doc_), TSerial::kOk);

    // The exchange opens with "$A\r" and "$v\r" before the register writes and ends with the
    // stream restart.
    const std::string expected = "$A\r$v\r" + ExpectedDownload(sent, c.level, c.ieee, c.service) + StreamStart();
    const std::string wire = TakeWire(expected);
    EXPECT_EQ(Readable(wire), Readable(expected));
    // Register 12 (Decay, 0.1) in either form.
    EXPECT_NE(wire.find(c.ieee ? "$RN12=3DCCCCCD\r" : "$R12=0.1\r"), std::string::npos);

    // The loop bit is the one change to the record, and it does not mark it modified.
    EXPECT_EQ(doc_.Record(), sent);
    EXPECT_FALSE(doc_.IsModified());
    EXPECT_EQ(view_refreshes_, 0);

    // The board keeps its own 0.75 because sampling time is never part of the download.
    EXPECT_EQ(Sim().RegisterFloat(reg::SampleTime), 0.75f);  // never written
    EXPECT_EQ(Sim().RegisterBits(reg::RegFlags), sent.RegFlags);
    // After the closing register 13 write, the board holds the record's flags without 0x40.
    EXPECT_EQ(Sim().RegisterBits(reg::Sensor1Mode), SelectedEntryLong(sent, 1).Mode | kSensorModeSent);

    EXPECT_EQ(view_.status_lines,
              (std::vector<std::string>{" Download parameters to regulator", " Write parameter -- done"}));
    // Exactly one begin and one end of the wait cursor, around the whole transfer.
    EXPECT_EQ(view_.cursor_begins, 1);
    EXPECT_EQ(view_.cursor_ends, 1);
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
}

INSTANTIATE_TEST_SUITE_P(
    Records, DownloadTest,
    ::testing::Values(DownloadCase{"Level7IeeeLoopOutsideService", "PRMF_v2.0", 7, true, false, LoopModeAndFlags},
                      DownloadCase{"Level7DecimalLoopInService", "PRMF_v1.7b", 7, false, true, LoopModeAndFlags},
                      DownloadCase{"Level6DecimalDefaults", "PRMF_v1.7a", 6, false, false, Defaults},
                      DownloadCase{"Level5IeeePtAndUnknownSensors", "PRMF_v1.6f", 5, true, false, PtAndUnknownSensors},
                      DownloadCase{"Level4DecimalSentBit", "PRMF_v1.6e", 4, false, true, SentBitOnSensor4},
                      DownloadCase{"LevelMinus1IeeeService", "PRMF_v1.6g", -1, true, true, PtAndUnknownSensors}));

// --- upload -----------------------------------------------------------------------

constexpr std::array<uint32_t, 4> kBoardModes = {0x0C, 0x10, 0x20, 0x04};

struct NtcPoints {
    // Three temperature–resistance pairs: low, mid and high.
    float t_low, r_low, t_mid, r_mid, t_high, r_high;
};
constexpr NtcPoints kSensor1Points = {273.15f, 48976.5f, 298.15f, 15000.0f, 343.15f, 2627.4f};
constexpr NtcPoints kSensor4Points = {253.15f, 29875.8f, 298.15f, 3057.7f, 333.15f, 759.4f};

void LoadNtc(sim::Simulator& sim, int base, const NtcPoints& p) {
    // Loads a block the way an NTC download would write it: coefficients at base..base+2 and
    // resistances high, mid, low at base+20..base+22.
    const SteinhartAbc abc = SteinhartCoefficients(p.t_low, p.r_low, p.t_mid, p.r_mid, p.t_high, p.r_high);
    const float values[6] = {abc.A, abc.B, abc.C, p.r_high, p.r_mid, p.r_low};
    const auto block = Block(base);
    for (std::size_t i = 0; i < block.size(); ++i) {
        sim.SetRegisterFloat(block[i], values[i]);
    }
}

// A board whose every register differs from the defaults (values with at
// most six significant digits, so both number forms carry them exactly), a
// sampling time of 0, and one sensor in each mode.
void LoadBoard(sim::Simulator& sim) {
    // Float registers get 0.25·n − 7.5 (register 12 becomes −4.5) and unsigned ones get 3n + 1
    // (register 16 becomes 49). Quarter steps of this size have few digits, so the decimal form
    // carries them exactly. The sensor, flag and sampling registers are overwritten below.
    for (const RegisterInfo& info : RegisterTable()) {
        if (info.Source != RegisterSource::Field) {
            continue;
        }
        if (info.IsFloat()) {
            sim.SetRegisterFloat(info.Number, 0.25f * static_cast<float>(info.Number) - 7.5f);
        } else {
            sim.SetRegisterBits(info.Number, static_cast<uint32_t>(info.Number) * 3u + 1u);
        }
    }
    sim.SetRegisterFloat(reg::SampleTime, 0.0f);
    // Ends up in the record's RegFlags after the upload.
    sim.SetRegisterBits(reg::RegFlags, kRegAutostart | kRegInvertOutput | kRegulatorPI);

    const float gains[4] = {1.5f, 1.0f, 2.0f, 0.75f};
    const float offsets[4] = {-0.25f, 0.5f, -1.0f, 0.125f};
    for (int s = 0; s < 4; ++s) {
        sim.SetRegisterFloat(kSensorRegs[s].gain, gains[s]);
        sim.SetRegisterFloat(kSensorRegs[s].offset, offsets[s]);
        // Each board mode (0x0C, 0x10, 0x20, 0x04) chooses how many block registers the upload
        // reads for that sensor.
        sim.SetRegisterBits(kSensorRegs[s].mode, kBoardModes[static_cast<std::size_t>(s)]);
    }
    LoadNtc(sim, 59, kSensor1Points);
    const float pt[6] = {0.00385f, -5.775e-07f, 99.0f, 100.0f, 7.0f, 8.0f};  // b+2, b+21, b+22 unused
    const float junk[6] = {1, 2, 3, 4, 5, 6};                                // no known mode: unused
    for (std::size_t i = 0; i < 6; ++i) {
        // Block(62) is sensor 2 in PT mode, and Block(65) is sensor 3 in a mode with no block
        // reads.
        sim.SetRegisterFloat(Block(62)[i], pt[i]);
        sim.SetRegisterFloat(Block(65)[i], junk[i]);
    }
    LoadNtc(sim, 68, kSensor4Points);
}

std::array<uint32_t, 106> BoardImage(sim::Simulator& sim) {
    std::array<uint32_t, 106> image{};
    for (int n = 0; n < 106; ++n) {
        // Registers the simulator holds no value for count as 0.
        image[static_cast<std::size_t>(n)] = sim.RegisterBits(n).value_or(0);
    }
    return image;
}

template <class Entry>
void ExpectNtcEntry(const Entry& e, const std::array<uint32_t, 106>& board, int base, const NtcPoints& p, bool ieee) {
    // Board values are compared as they arrive over the wire, after the decimal form's rounding
    // where it applies.
    auto wire = [&](int n) { return OnTheWire(std::bit_cast<float>(board[static_cast<std::size_t>(n)]), ieee); };
    // Resistances are copied straight from base+20..base+22 into RHigh, RMid and RLow.
    EXPECT_EQ(e.RHigh, wire(base + 20));
    EXPECT_EQ(e.RMid, wire(base + 21));
    EXPECT_EQ(e.RLow, wire(base + 22));
    // Temperatures are expected to be computed from the uploaded coefficients and the entry's
    // resistances. They must also come back within 0.05 of the points the board was loaded from.
    const auto t = SteinhartTemperatures(wire(base), wire(base + 1), wire(base + 2), e.RLow, e.RMid, e.RHigh);
    EXPECT_FLOAT_EQ(e.TLow, t[0]);
    EXPECT_FLOAT_EQ(e.TMid, t[1]);
    EXPECT_FLOAT_EQ(e.THigh, t[2]);
    EXPECT_NEAR(e.TLow, p.t_low, 0.05);
    EXPECT_NEAR(e.TMid, p.t_mid, 0.05);
    EXPECT_NEAR(e.THigh, p.t_high, 0.05);
}

struct UploadCase {
    const char* name;
    const char* tag;
    int level;
    bool ieee;
};
void PrintTo(const UploadCase& c, std::ostream* out) { *out << c.name; }

class UploadTest : public TransferFixture, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadTest, FillsRecordFromBoardAndDownloadSendsItBack) {
    const UploadCase& c = GetParam();
    settings_.ieee = c.ieee;
    Sim().SetFormatTag(c.tag);
    LoadBoard(Sim());
    // The board image is taken before any traffic, so it is the reference for both the upload and
    // the later download.
    const auto board = BoardImage(Sim());
    const VHFile1 before = doc_.Record();
    ConnectStreaming();

    ASSERT_EQ(UploadParameters(Link(), doc_), TSerial::kOk);

    const std::string expected = "$A\r$v\r" + ExpectedUpload(kBoardModes, c.level, c.ieee) + StreamStart();
    EXPECT_EQ(Readable(TakeWire(expected)), Readable(expected));

    const VHFile1& r = doc_.Record();
    // Compares raw bits, which only works because LoadBoard's values survive both number forms
    // exactly. A register beyond the board's level keeps its value from before the upload.
    for (const RegisterInfo& info : RegisterTable()) {
        if (info.Source != RegisterSource::Field) {
            continue;
        }
        const bool read = RegisterExistsAtLevel(info, c.level);
        EXPECT_EQ(GetRegisterBits(r, info.Number),
                  read ? board[static_cast<std::size_t>(info.Number)] : GetRegisterBits(before, info.Number))
            << "register " << info.Number;
    }
    // Comes from the board's register 0 value set in LoadBoard, not the record's default.
    EXPECT_EQ(r.SampleTime, 0.0f);

    // Entry 0 of every sensor holds the board's calibration and is selected.
    EXPECT_EQ(r.Sensor1.SelectedEntry, 0);
    EXPECT_EQ(r.Sensor2.SelectedEntry, 0);
    EXPECT_EQ(r.Sensor3.SelectedEntry, 0);
    EXPECT_EQ(r.Sensor4.SelectedEntry, 0);
    for (int s = 1; s <= 4; ++s) {
        const SensorEntryLong e = SelectedEntryLong(r, s);
        EXPECT_EQ(e.Name.View(), "New upload") << s;
        EXPECT_EQ(e.Mode, kBoardModes[static_cast<std::size_t>(s - 1)]) << s;
        EXPECT_EQ(std::bit_cast<uint32_t>(e.Gain), board[static_cast<std::size_t>(kSensorRegs[s - 1].gain)]) << s;
        EXPECT_EQ(std::bit_cast<uint32_t>(e.Offset), board[static_cast<std::size_t>(kSensorRegs[s - 1].offset)]) << s;
    }
    ExpectNtcEntry(r.Sensor1.Entries[0], board, 59, kSensor1Points, c.ieee);
    ExpectNtcEntry(r.Sensor4.Entries[0], board, 68, kSensor4Points, c.ieee);
    // Sensor 2 was read in PT mode: TLow, RLow and TMid come from base, base+1 and base+20. The
    // other three become 0 rather than keeping their earlier values.
    const SensorEntryShort& pt = r.Sensor2.Entries[0];
    EXPECT_EQ(pt.TLow, 0.00385f);
    EXPECT_EQ(pt.RLow, -5.775e-07f);
    EXPECT_EQ(pt.TMid, 100.0f);
    EXPECT_EQ(pt.RMid, 0.0f);
    EXPECT_EQ(pt.THigh, 0.0f);
    EXPECT_EQ(pt.RHigh, 0.0f);
    // Sensor 3's mode has no block reads, so all six calibration values are zeroed.
    const SensorEntryShort& unknown = r.Sensor3.Entries[0];
    EXPECT_EQ((std::array{unknown.TLow, unknown.RLow, unknown.TMid, unknown.RMid, unknown.THigh, unknown.RHigh}),
              (std::array<float, 6>{}));
    // What the board does not carry stays: Aux words, the other entries.
    EXPECT_EQ(r.Sensor1.Entries[0].Aux1, before.Sensor1.Entries[0].Aux1);
    EXPECT_EQ(r.Sensor1.Entries[0].Aux2, before.Sensor1.Entries[0].Aux2);
    for (int i = 1; i < kSensorEntryCount; ++i) {
        EXPECT_EQ(r.Sensor1.Entries[static_cast<std::size_t>(i)], before.Sensor1.Entries[static_cast<std::size_t>(i)]);
        EXPECT_EQ(r.Sensor4.Entries[static_cast<std::size_t>(i)], before.Sensor4.Entries[static_cast<std::size_t>(i)]);
    }

    // An upload marks the document modified and refreshes the views once, where a download does
    // neither.
    EXPECT_TRUE(doc_.IsModified());
    EXPECT_EQ(view_refreshes_, 1);
    EXPECT_EQ(view_.status_lines,
              (std::vector<std::string>{" Get parameters from regulator", " Reading parameters -- done."}));
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);

    // Sent back, the record gives the board what it held, except what the
    // record cannot carry: unused block registers become 0, and NTC
    // coefficients are recomputed from the temperatures.
    ASSERT_EQ(DownloadParameters(Link(), doc_), TSerial::kOk);
    const auto after = BoardImage(Sim());
    // Everything else must come back identical. Registers beyond the level are neither read nor
    // written, and sensor 1's 0x0C already holds the bit the download adds to register 55.
    auto expected_after = board;
    // These are sensor 2's unused PT slots 64, 83 and 84 and the whole sensor 3 block, 65–67 and
    // 85–87.
    for (const int n : {64, 83, 84, 65, 66, 67, 85, 86, 87}) {
        expected_after[static_cast<std::size_t>(n)] = 0;
    }
    // The recomputed A, B and C need not match bit for bit. They are taken from the board after
    // the download and checked through the temperatures they give, within 0.01.
    for (const int base : {59, 68}) {
        for (const int n : {base, base + 1, base + 2}) {
            expected_after[static_cast<std::size_t>(n)] = after[static_cast<std::size_t>(n)];
        }
        auto value = [](const std::array<uint32_t, 106>& image, int n) {
            return std::bit_cast<float>(image[static_cast<std::size_t>(n)]);
        };
        const auto t_board =
            SteinhartTemperatures(value(board, base), value(board, base + 1), value(board, base + 2),
                                  value(board, base + 22), value(board, base + 21), value(board, base + 20));
        const auto t_after =
            SteinhartTemperatures(value(after, base), value(after, base + 1), value(after, base + 2),
                                  value(after, base + 22), value(after, base + 21), value(after, base + 20));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(t_after[i], t_board[i], 0.01) << "sensor block " << base;
        }
    }
    for (int n = 0; n < 106; ++n) {
        EXPECT_EQ(after[static_cast<std::size_t>(n)], expected_after[static_cast<std::size_t>(n)]) << "register " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, UploadTest,
                         ::testing::Values(UploadCase{"Level6Ieee", "PRMF_v1.7a", 6, true},
                                           UploadCase{"Level5Decimal", "PRMF_v1.6f", 5, false},
                                           UploadCase{"Level4Ieee", "PRMF_v1.6e", 4, true}));

// --- failures -----------------------------------------------------------------------

using TransferTest = TransferFixture;

TEST_F(TransferTest, BoardHangsUpMidDownload_ReportsEchoTimeoutAndKeepsRecord) {
    ConnectStreaming();
    const VHFile1 before = doc_.Record();
    // Makes the simulator drop the connection partway through the download.
    Sim().HangUpAfter(20);

    EXPECT_EQ(DownloadParameters(Link(), doc_), TSerial::kTimeoutEcho);

    // Error 3 is the echo timeout, shown with its text in the status line.
    EXPECT_EQ(Link().StatusLine(), " Error when writing data - error 3 [Timeout - echo msg]");
    EXPECT_EQ(doc_.Record(), before);
    EXPECT_FALSE(doc_.IsModified());
    // The port went with the board: idle, nothing started on it. The pane
    // reads offline once the reader thread's hang-up notice has come in,
    // which may be just after the exchange gave up.
    EXPECT_EQ(Link().ConnectionState(), kStateIdle);
    // Polls for up to five seconds at 1 ms steps, so a late hang-up notice does not fail the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Link().PaneText() != "CONN: Offline" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Link().PaneText(), "CONN: Offline");
    EXPECT_EQ(view_.cursor_begins, 1);
    EXPECT_EQ(view_.cursor_ends, 1);
}

TEST_F(TransferTest, UploadCutShortInsideNtcBlock_LeavesDocumentUntouched) {
    ConnectStreaming();
    doc_.SetModifiedFlag(false);
    const VHFile1 before = doc_.Record();
    // Sensor 2's last NTC coefficient read gets its echo but no reply.
    Sim().AddReplyOverride({"$RN84?", false, {}});

    EXPECT_EQ(UploadParameters(Link(), doc_), TSerial::kTimeoutData);

    EXPECT_EQ(Link().StatusLine(), " Error when reading data - error 4 [Timeout - data msg]");
    EXPECT_EQ(doc_.Record(), before);
    EXPECT_FALSE(doc_.IsModified());
    EXPECT_EQ(view_refreshes_, 0);
    // The reads stop at the failure and the previous state is back: the
    // stream runs again. The default board has four NTC sensors.
    std::string expected = ExpectedUpload({0x0C, 0x04, 0x04, 0x04}, 6, true);
    expected = "$A\r$v\r" + expected.substr(0, expected.find("$RN84?\r") + 7) + "$A7\r";
    EXPECT_EQ(Readable(TakeWire(expected)), Readable(expected));
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
}

struct TagCase {
    const char* name;
    bool upload;
    const char* status;
};
void PrintTo(const TagCase& c, std::ostream* out) { *out << c.name; }

class MissingTagTest : public TransferFixture, public ::testing::WithParamInterface<TagCase> {};

TEST_P(MissingTagTest, FailsWithNoMatchAndResumesStream) {
    const TagCase& c = GetParam();
    ConnectStreaming();
    // An empty format tag matches no known level, so the transfer stops after "$A" and "$v".
    Sim().SetFormatTag("");
    const VHFile1 before = doc_.Record();

    const int32_t code = c.upload ? UploadParameters(Link(), doc_) : DownloadParameters(Link(), doc_);

    EXPECT_EQ(code, TSerial::kNoMatch);
    EXPECT_EQ(Link().StatusLine(), c.status);
    EXPECT_EQ(Readable(TakeWire("$A\r$v\r$A7\r")), Readable("$A\r$v\r$A7\r"));
    EXPECT_EQ(doc_.Record(), before);
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
    // The chart timer must run again after the stream restart.
    EXPECT_TRUE(Link().TimerActive(ConnectionTimer::Chart));
}

INSTANTIATE_TEST_SUITE_P(Directions, MissingTagTest,
                         ::testing::Values(TagCase{"Download", false, " Error when writing data - error 9 [No match]"},
                                           TagCase{"Upload", true, " Error when reading data - error 9 [No match]"}));

TEST_F(TransferTest, PortNotOpen_TransfersDoNothing) {
    // No ConnectStreaming: both calls must fail before sending anything, touching the record or
    // showing status or the wait cursor.
    const VHFile1 before = doc_.Record();

    EXPECT_EQ(DownloadParameters(Link(), doc_), TSerial::kPortInvalid);
    EXPECT_EQ(UploadParameters(Link(), doc_), TSerial::kPortInvalid);

    EXPECT_EQ(doc_.Record(), before);
    EXPECT_TRUE(view_.status_lines.empty());
    EXPECT_EQ(view_.cursor_begins, 0);
    EXPECT_EQ(Link().ConnectionState(), kStateIdle);
}

}  // namespace
}  // namespace kb70
