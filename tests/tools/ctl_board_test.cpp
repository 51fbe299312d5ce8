// kb70ctl against the simulated board: the bytes on the wire, the files it
// writes, and how it fails when the port or the board is missing.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <QFile>
#include <QThread>

#include "ctl_fixture.h"
#include "firmware/hex_lines.h"
#include "link/serial.h"
#include "params/channels.h"
#include "params/record.h"
#include "params/registers.h"
#include "params/sensor_model.h"
#include "params/vh_file.h"
#include "runtime/logg_file.h"
#include "runtime/runtime_record.h"
#include "sim/register_bank.h"
#include "sim/runtime_lines.h"
#include "sim/thermal_model.h"

namespace kb70::test {
namespace {

using namespace std::chrono_literals;

// What Connect sends to a board that answers: the command state stops any
// stream ("$A"), two more stream stops around the tag read, then the stream
// on again in the IEEE form.
constexpr std::string_view kConnect = "$A\r$A\r$A\r$v\r$A7\r";
// Disconnect leaves the stream.
constexpr std::string_view kDisconnect = "$A\r";

// The text goes through a 64-byte buffer that snprintf truncates, so this only suits short wire
// commands like those built here.
std::string Printf(const char* format, auto... values) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// The writes of a complete download at format level 6 or above, IEEE on,
// outside service mode, written out step by step from the transfer's order.
std::string ExpectedDownload(const VHFile1& r) {
    std::string out;
    // f sends register n from the record in IEEE form, the float's bits as eight hex digits;
    // 20.0f, for example, gives "$RN0=41A00000\r".
    auto f = [&](int n) { out += Printf("$RN%d=%08X\r", n, std::bit_cast<uint32_t>(GetRegisterFloat(r, n))); };
    auto fv = [&](int n, float v) { out += Printf("$RN%d=%08X\r", n, std::bit_cast<uint32_t>(v)); };
    // u sends an unsigned register in decimal form, "$R<n>=<value>\r".
    auto u = [&](int n, uint32_t v) { out += Printf("$R%d=%u\r", n, v); };
    auto range = [&](int first, int last) {
        for (int n = first; n <= last; ++n) {
            f(n);
        }
    };
    // RegFlags goes out first with 0x40 added and is written again unchanged at the end, so these
    // two writes bracket the whole transfer.
    u(13, r.RegFlags | 0x40);
    // The download skips registers 9, 35 to 44 and 53 to 70 in these ranges; 53 and 54 appear only
    // with --service, and 55 to 70 are written per sensor below.
    range(0, 8);
    range(10, 12);
    range(14, 15);
    u(16, r.Fan1Mode);
    range(17, 22);
    u(23, r.Fan2Mode);
    range(24, 34);
    range(45, 52);
    range(71, 78);
    // Each sensor sends its selected entry: mode (sensor 1 with 0x08 added), gain, offset, then
    // the six coefficients in the register order of regs.Block().
    for (int sensor = 1; sensor <= 4; ++sensor) {
        const SensorEntryLong e = SelectedEntryLong(r, sensor);
        const SensorRegisterSet regs = SensorRegisters(sensor);
        u(regs.Mode, sensor == 1 ? e.Mode | 0x08 : e.Mode);
        fv(regs.Gain, e.Gain);
        fv(regs.Offset, e.Offset);
        const CoefficientBlock block = SensorCoefficientBlock(e);
        const auto numbers = regs.Block();
        for (std::size_t i = 0; i < 6; ++i) {
            fv(numbers[i], block[i]);
        }
    }
    u(91, r.AlarmMask1);
    u(92, r.AlarmMask2);
    u(96, r.Spare96);
    // 98 comes before 97 and 93 after 105; the comparison is byte exact, so this order must match
    // the transfer's.
    f(98);
    f(97);
    range(99, 105);
    f(93);
    u(94, r.LoopTimeHigh);
    u(95, r.LoopTimeLow);
    u(13, r.RegFlags);
    return out;
}

// The reads of a complete upload from a board at level 6 or above whose
// sensors are all in NTC mode, IEEE on.
std::string ExpectedUpload() {
    std::string out;
    auto f = [&](int n) { out += Printf("$RN%d?\r", n); };
    auto u = [&](int n) { out += Printf("$R%d?\r", n); };
    auto range = [&](int first, int last) {
        for (int n = first; n <= last; ++n) {
            f(n);
        }
    };
    // The upload reads 9, 53 and 54 as well, which the download leaves out.
    range(0, 12);
    u(13);
    range(14, 15);
    u(16);
    range(17, 22);
    u(23);
    range(24, 34);
    range(45, 54);
    range(71, 78);
    // Per sensor the read order is gain, offset, mode, then the block, unlike the download, which
    // writes the mode first.
    for (int sensor = 1; sensor <= 4; ++sensor) {
        const SensorRegisterSet regs = SensorRegisters(sensor);
        f(regs.Gain);
        f(regs.Offset);
        u(regs.Mode);
        for (const int n : regs.Block()) {
            f(n);
        }
    }
    u(91);
    u(92);
    u(96);
    f(98);
    f(97);
    range(99, 105);
    f(93);
    u(94);
    u(95);
    return out;
}

// SetUp calls the virtual Options(), so subclasses pick their own simulator settings; the call is
// made after construction, so the override is the one used.
class CtlBoard : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        StartSimulator(Options());
    }
    virtual sim::SimOptions Options() const { return FastOptions(); }
};

TEST_F(CtlBoard, Download_SendsTheDocumentByteExact) {
    auto record = std::make_unique<VHFile1>();
    record->SetPoint = 31.5f;
    // 0x100 | 0x80 | 4 is 0x184; once 0x100 is dropped the board holds 0x84.
    record->RegFlags = 0x100 | 0x80 | 4;  // loop mode is dropped outside service mode
    record->Fan2Mode = 0x15;
    // A non-zero selected entry checks that the download sends the selected entry, not entry 0.
    record->Sensor2.SelectedEntry = 3;
    record->Sensor4.Entries[4].Mode = kSensorModePt;  // a PT entry sends A, B, 0, Ro, 0, 0
    record->Sensor4.Entries[4].TLow = 0.0039f;
    record->Sensor4.Entries[4].RLow = -5.8e-7f;
    record->Sensor4.Entries[4].TMid = 100;
    record->ComboE = -2.25f;
    // The tool reads the file, so the record has to survive SaveVhFile for the comparison to hold.
    ASSERT_TRUE(SaveVhFile(Path("bench.vh"), *record, ChannelTable()).Ok);

    const CtlResult r = RunOnSim({"download", "bench.vh"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Write parameter -- done\n");

    // The expected stream is built from the record as the board should receive it, with 0x100
    // cleared.
    record->RegFlags &= ~0x100u;
    const std::string expected =
        std::string(kConnect) + "$A\r$v\r" + ExpectedDownload(*record) + "$A7\r" + std::string(kDisconnect);
    EXPECT_EQ(Sim().Transcript(), expected);
    EXPECT_EQ(Sim().RegisterFloat(reg::SetPoint), 31.5f);
    EXPECT_EQ(Sim().RegisterBits(reg::RegFlags), 0x84u);
    // Register 68 shows the PT entry's first coefficient arrived as given.
    EXPECT_EQ(Sim().RegisterFloat(68), 0.0039f);  // sensor 4's coefficient A
}

// A link in the working folder named without a '/' is that file, not /dev/demo.lnk.
TEST_F(CtlBoard, RelativePortName_OpensTheFileInTheWorkingFolder) {
    // Run, not RunOnSim: the only port given is the bare relative name, which must resolve in the
    // tool's working folder.
    ASSERT_TRUE(QFile::link(QString::fromStdString(SimPort()), Path("demo.lnk")));
    const CtlResult r = Run({"--port", "demo.lnk", "get", "SetPoint"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Register 0 SetPoint: 20\n");
}

TEST_F(CtlBoard, ProfileAndOptions_ChooseTheFormsAndServiceRules) {
    // "new" writes a default document without a board, so the download has a file to send.
    ASSERT_EQ(Run({"new", "d.vh"}).exit_code, 0);
    // The profile says decimal form; --service comes from the command line.
    SetProfile(QStringLiteral("Global/IEEE"), 0);
    const CtlResult r = RunOnSim({"--service", "download", "d.vh"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string wire = Sim().Transcript();
    EXPECT_NE(wire.find("$R0=20\r"), std::string::npos);
    EXPECT_NE(wire.find("$R12=0.1\r"), std::string::npos);
    EXPECT_NE(wire.find("$R53=13\r$R54=7\r"), std::string::npos);  // service mode only
    EXPECT_EQ(wire.find("$RN"), std::string::npos);
    // The stream comes back in the decimal form, $A6 rather than $A7, then the disconnect's $A.
    EXPECT_TRUE(wire.ends_with("$A6\r$A\r")) << wire.substr(wire.size() - 20);

    // --ieee overrides the profile again.
    Sim().ClearTranscript();
    ASSERT_EQ(RunOnSim({"--ieee", "download", "d.vh"}).exit_code, 0);
    // Without --service, 53 and 54 are not written, and the form switches to IEEE: SetPoint 20.0
    // as 41A00000.
    EXPECT_EQ(Sim().Transcript().find("$R53="), std::string::npos);
    EXPECT_NE(Sim().Transcript().find("$RN0=41A00000\r"), std::string::npos);
}

TEST_F(CtlBoard, Upload_ReadsEveryRegisterAndSavesVersion9) {
    // One float, a second float far down the map and a bit mask, so both read forms must reach the
    // saved file.
    Sim().SetRegisterFloat(reg::SetPoint, 12.5f);
    Sim().SetRegisterFloat(reg::ComboF, 7.75f);
    Sim().SetRegisterBits(reg::AlarmMask2, 0xC3);

    const CtlResult r = RunOnSim({"upload", "board.vh"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Reading parameters -- done.\n");
    EXPECT_EQ(Sim().Transcript(),
              std::string(kConnect) + "$A\r$v\r" + ExpectedUpload() + "$A7\r" + std::string(kDisconnect));

    const std::string bytes = ReadFile(Path("board.vh"));
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(bytes.substr(0, 2), "VH");
    // Bytes 4 and 5 are read as a little-endian 16-bit version, which must be 9.
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8, 9);
    auto record = std::make_unique<VHFile1>();
    ChannelTable channels;
    ASSERT_TRUE(LoadVhFile(Path("board.vh"), *record, channels).Ok);
    EXPECT_EQ(record->SetPoint, 12.5f);
    EXPECT_EQ(record->ComboF, 7.75f);
    EXPECT_EQ(record->AlarmMask2, 0xC3u);
    // The uploaded sensor lands in entry 0, named "New upload".
    EXPECT_EQ(record->Sensor3.SelectedEntry, 0);
    EXPECT_EQ(record->Sensor3.Entries[0].Name.View(), "New upload");
}

TEST_F(CtlBoard, FileIntoAMissingFolder_RefusedBeforeTheBoardIsAsked) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"upload", "no/such/folder/board.vh"}, "Nothing was uploaded."},
        {{"log", "no/such/folder/run.txt", "--samples", "5"}, "Error - Cannot write log file"},
    };
    // Exit 3 and an empty transcript: the missing folder is found before anything reaches the
    // board.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CtlResult r = RunOnSim(c.args);
        EXPECT_EQ(r.exit_code, 3);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(Sim().Transcript().empty());
    }
}

TEST_F(CtlBoard, ControlCommands_SendTheirCommandInTheCommandState) {
    struct Case {
        const char* command;
        // The connection's own commands come from kConnect and kDisconnect.
        const char* wire;  // between the connection's own commands
        const char* output;
    };
    const Case cases[] = {
        {"stop", "$A\r$Q\r$A7\r", "Stop regulator\n"},
        {"start", "$W\r", "Start regulator\n"},
        {"save-flash", "$A\r$RW\r$A7\r", "Save regulator parameters to FLASH\n"},
        {"load-flash", "$A\r$BC\r$A7\r", "Load regulator parameters from FLASH\n"},
        {"default-flash", "$A\r$RC\r$A7\r", "Set regulator FLASH to default\n"},
        {"reboot", "$A\r$BC\r$A7\r", "Reboot regulator\n"},
        {"status-clear", "$A\r$SC\r$A7\r", "Clear regulator status\n"},
    };
    for (const Case& c : cases) {
        // The simulator lives across the loop, so each case starts from an empty transcript.
        Sim().ClearTranscript();
        const CtlResult r = RunOnSim({c.command});
        EXPECT_EQ(r.exit_code, 0) << c.command << ": " << r.err;
        EXPECT_EQ(r.out, c.output) << c.command;
        EXPECT_EQ(Sim().Transcript(), std::string(kConnect) + c.wire + std::string(kDisconnect)) << c.command;
    }
}

TEST_F(CtlBoard, Version_PrintsBothVersionsAndTheFormatLevel) {
    // The tag set here must come back in both the firmware line and the format line.
    Sim().SetFormatTag("PRMF_v1.6e");
    const CtlResult r = RunOnSim({"version"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "KB70 Regulator v2.15\n"
              "KB70 v2.15 PRMF_v1.6e build 2026\n"
              "Format tag: PRMF_v1.6e, level 4\n");
}

TEST_F(CtlBoard, Monitor_ShowsNRecordsThenSwitchesTheStreamOff) {
    // 1 << 4 is 0x10 and 1 << 19 is 0x80000, which together make the Status field 00080010.
    Sim().InjectErrorBits(1u << 4 | 1u << 19);  // Uin to high, Temp1 missing
    const CtlResult r = RunOnSim({"--fahrenheit", "monitor", "--count", "10"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out);
    ASSERT_FALSE(lines.empty());
    // Not a terminal: one line a refresh, no escape sequences.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    const std::string& last = lines.back();
    // 22 °C × 9/5 + 32 = 71.6 °F, shown because of --fahrenheit.
    EXPECT_NE(last.find("T1 71.60 °F"), std::string::npos) << last;  // 22 degrees C ambient
    EXPECT_NE(last.find("Uin 24.0 V"), std::string::npos) << last;
    EXPECT_NE(last.find("Status 00080010 [Uin to high]"), std::string::npos) << last;
    EXPECT_NE(last.find("Alarms Uin to high, Temp1 missing"), std::string::npos) << last;
    // After the last record the tool leaves the stream on ($A7), then disconnects ($A).
    EXPECT_TRUE(Sim().Transcript().ends_with("$A7\r$A\r")) << Sim().Transcript();
}

// The log's sample lines are the simulator's stream: the model is replayed
// from power-on and each logged line must be the line of the same sample
// counter, decoded and formatted as the recorder does.
class CtlLog : public CtlBoard {
protected:
    sim::SimOptions Options() const override {
        sim::SimOptions options = FastOptions();
        // 100 lines a second fills fifty samples quickly while still leaving time between them.
        options.lines_per_second = 100;
        return options;
    }
};

TEST_F(CtlLog, FiftySamples_HeaderSampleLinesAndStopBlock) {
    // "run" gets the ".txt" ending added, as the output line shows.
    const CtlResult r = RunOnSim({"log", "run", "--samples", "50"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "50 samples written to run.txt, 0 invalid runtime lines dropped\n");

    const std::vector<std::string> lines = SplitLines(ReadFile(Path("run.txt")));
    ASSERT_EQ(lines.size(), 7u + 50u + 4u);
    const std::string hyphens(50, '-');
    EXPECT_EQ(lines[0], hyphens);
    EXPECT_TRUE(lines[1].starts_with("START LOGG - ")) << lines[1];
    EXPECT_EQ(lines[2], "Software version = [VA_Zodararer 1.0.1]");
    EXPECT_EQ(lines[3], "Target version = [KB70 Regulator v2.15]");
    // The header reports 20 samples a second, although this simulator streams 100 lines a second.
    EXPECT_EQ(lines[4], "Sample rate:  20 samples / sec");
    EXPECT_EQ(lines[5], hyphens);
    EXPECT_TRUE(lines[6].starts_with("gTsCnt\tg_error\t")) << lines[6];
    EXPECT_EQ(lines[57], hyphens);
    EXPECT_TRUE(lines[58].starts_with("STOP LOGG - ")) << lines[58];
    EXPECT_EQ(lines[59], hyphens);
    EXPECT_EQ(lines[60], "");
    EXPECT_TRUE(ReadFile(Path("run.txt")).ends_with("\r\n\r\n"));

    // A fresh model with the same plant and a default bank replays the stream from power-on; each
    // step is one sample.
    sim::ThermalModel model(FastOptions().plant);
    const sim::RegisterBank bank;
    RuntimeRecord record;
    uint32_t previous = 0;
    for (std::size_t i = 7; i < 57; ++i) {
        // The first eight characters are the sample counter in decimal.
        const uint32_t counter = static_cast<uint32_t>(std::stoul(lines[i].substr(0, 8)));
        // Counters must rise; gaps are allowed, so the replay below steps past skipped samples.
        EXPECT_GT(counter, previous) << lines[i];
        previous = counter;
        std::string expected;
        // The guard bounds the search; if no sample carries the counter, expected stays empty and
        // the comparison fails.
        for (int guard = 0; guard < 100000; ++guard) {
            const sim::RuntimeSample sample = model.Step(bank);
            if (sample.gTsCnt == counter) {
                // The sample is turned into a stream line and decoded back, as the recorder does,
                // before formatting.
                EXPECT_TRUE(DecodeRuntimeLine(sim::FormatForm7(sample, 25), record));
                expected = LogSampleLine(record);
                break;
            }
        }
        // SplitLines strips the "\r\n", so it is added back to compare with LogSampleLine's full
        // line.
        EXPECT_EQ(lines[i] + "\r\n", expected) << "line " << i;
    }
}

TEST_F(CtlLog, CtrlC_StopsWithTheStopBlockAndTheStreamOff) {
    QProcess process;
    // Without --samples the log runs until it is stopped.
    Start(process, {"--port", SimPort(), "log", "endless.txt"});
    ASSERT_TRUE(process.waitForStarted(10000));
    // Recording runs once the stream has been switched on a second time (after the version).
    ASSERT_TRUE(Sim().WaitForCommands(8, 20s));
    const uint64_t streamed = Sim().StreamedLines();
    // Twenty more streamed lines make sure samples were written before the signal.
    ASSERT_TRUE(Sim().WaitForStreamedLines(streamed + 20, 20s));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20000));
    // Unlike autotune, a stopped log counts as success: a normal exit with code 0.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const std::vector<std::string> lines = SplitLines(ReadFile(Path("endless.txt")));
    // At least 7 header lines and 4 stop lines; the STOP line is third from the end, before the
    // hyphens and the empty line.
    ASSERT_GE(lines.size(), 11u);
    EXPECT_TRUE(lines[lines.size() - 3].starts_with("STOP LOGG - "));
    // The tool can exit before the board reads its last command, so the stream-off form is
    // awaited, not read at once.
    EXPECT_TRUE(StreamFormBecomes(0));
    EXPECT_TRUE(Sim().Transcript().ends_with("$A\r"));
}

class CtlFlash : public CtlBoard {
protected:
    sim::SimOptions Options() const override {
        sim::SimOptions options = FastOptions();
        // With the bootloader enabled the simulated board can take a flash transfer.
        options.bootloader.enabled = true;
        return options;
    }
};

// An Intel HEX record line with its checksum and a line end.
std::string HexRecord(int address, int type, const std::vector<uint8_t>& data) {
    // HexRecordLine takes the type first; this helper puts the address first.
    return HexRecordLine(type, address, data) + "\n";
}

TEST_F(CtlFlash, SmallHexFile_FlashHoldsItsBytes) {
    std::vector<uint8_t> program(200);
    for (std::size_t i = 0; i < program.size(); ++i) {
        // i * 7 + 3 wraps at 256, so neighbouring bytes differ and a shifted image would not
        // match.
        program[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    std::string records;
    // 200 bytes make twelve 16-byte records and one of 8; the data spans 0x300 to 0x3C8, as the
    // summary shows.
    for (std::size_t i = 0; i < program.size(); i += 16) {
        const std::size_t n = std::min<std::size_t>(16, program.size() - i);
        records += HexRecord(
            0x300 + static_cast<int>(i), 0,
            std::vector<uint8_t>(program.begin() + static_cast<long>(i), program.begin() + static_cast<long>(i + n)));
    }
    // A start address record (as objcopy writes it) holds nothing to write.
    const struct {
        std::string beforeEnd;
        const char* summary;
    } cases[] = {
        {"", "Program Data 0x0300 - 0x03C8,  no config data\n"},
        {HexRecord(0, 3, {0, 0, 3, 0}), "Program Data 0x0300 - 0x03C8,  no config data,  start address ignored\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        // The end-of-file record (type 1) closes each file, after the optional start address
        // record.
        const std::string hex = records + c.beforeEnd + HexRecord(0, 1, {});
        {
            QFile f(Path("fw.hex"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(hex.data(), static_cast<qint64>(hex.size()));
        }

        const CtlResult r = RunOnSim({"flash", "fw.hex"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("with id 1A5 is Unlocked"), std::string::npos) << r.out;

        const std::vector<uint8_t> flash = Sim().FlashImage();
        // The image runs from address 0 to the last byte written, so its size is 0x300 + 200.
        ASSERT_EQ(flash.size(), 0x300 + program.size());
        EXPECT_TRUE(std::equal(program.begin(), program.end(), flash.begin() + 0x300));
        EXPECT_TRUE(Sim().Transcript().ends_with("g\n\r"));
        // After flashing, the board must be back in regulator mode, not left in the bootloader.
        EXPECT_EQ(Sim().Mode(), sim::BoardMode::Regulator);
    }
}

TEST_F(CtlFlash, NotAHexFile_Exit3AndTheBoardIsNotTouched) {
    {
        QFile f(Path("fw.hex"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // "ZZ" is not hex, so parsing must fail before any flash step.
        f.write(":10030000ZZ\n");
    }
    const CtlResult r = RunOnSim({"flash", "fw.hex"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("File error - The file is not a Intelhex file we support"), std::string::npos) << r.err;
    EXPECT_TRUE(Sim().Transcript().empty());
}

// ---- a port or a board that is not there ----------------------------------

using CtlNoBoard = CtlFixture;

TEST_F(CtlNoBoard, MissingPort_Exit1WithTheOpenError) {
    // The document exists, so a download fails on the port and not on the file.
    ASSERT_EQ(Run({"new", "d.vh"}).exit_code, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"version"}, {"download", "d.vh"}, {"upload", "u.vh"}, {"monitor"}, {"log", "x.txt"}, {"reboot"},
    };
    for (std::vector<std::string> args : commands) {
        // With --port in front, args[2] names the subcommand in failure messages.
        args.insert(args.begin(), {"--port", StdPath("no-such-tty")});
        const CtlResult r = Run(args);
        EXPECT_EQ(r.exit_code, 1) << args[2] << ": " << r.err;
        EXPECT_NE(r.err.find("Error when trying to open the serial port - error 6 [Cmd open error]"), std::string::npos)
            << args[2] << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Failing to open the port must not leave behind the files the upload or log would write.
    EXPECT_FALSE(QFile::exists(Path("u.vh")));
    EXPECT_FALSE(QFile::exists(Path("x.txt")));
}

// The open error line stays as it is; the system's reason follows on a line
// of its own.
constexpr std::string_view kOpenErrorLine = "Error when trying to open the serial port - error 6 [Cmd open error]\n";

TEST_F(CtlNoBoard, MissingPort_PrintsTheSystemsReasonUnderTheOpenError) {
    // The test needs a path that does not exist, and skips where it does.
    if (access("/dev/ttyS31", F_OK) == 0) {
        GTEST_SKIP() << "this machine has a /dev/ttyS31";
    }
    const CtlResult r = Run({"--port", "/dev/ttyS31", "version"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string(kOpenErrorLine) + "/dev/ttyS31: " + std::strerror(ENOENT) + "\n");
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST_F(CtlNoBoard, NotASerialPortOrInUse_PrintsWhichUnderTheOpenError) {
    {
        QFile f(Path(QStringLiteral("plain.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    StartSimulator();
    // The holder opens the board's port first, so the tool finds it busy.
    TSerial holder;  // another program on the board's port
    ASSERT_EQ(holder.Open(SimPort(), 115200), TSerial::kOk);

    // A plain file, a folder and /dev/null are not serial ports; the held pty is in use.
    const std::pair<std::string, std::string> cases[] = {
        {StdPath("plain.txt"), StdPath("plain.txt") + ": not a serial port"},
        {Home().toStdString(), Home().toStdString() + ": not a serial port"},
        {"/dev/null", "/dev/null: not a serial port"},
        {SimPort(), SimPort() + " is in use by another program"},
    };
    for (const auto& [port, reason] : cases) {
        const CtlResult r = Run({"--port", port, "version"});
        EXPECT_EQ(r.exit_code, 1) << port;
        EXPECT_EQ(r.err, std::string(kOpenErrorLine) + reason + "\n");
    }
    holder.Close();
    // The busy check must refuse before any byte is written to the held port.
    EXPECT_TRUE(Sim().Transcript().empty()) << "nothing may reach a port that is in use";
}

TEST_F(CtlNoBoard, PermissionDenied_PrintsTheReasonAndHowToGetAccess) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may open a device whatever its mode";
    }
    StartSimulator();
    const std::string port = SimPort();
    struct stat original {};
    ASSERT_EQ(stat(port.c_str(), &original), 0);
    // Mode 0 denies everyone; the original permission bits (masked to 07777) are put back before
    // any assertion, so a failure leaves the pty usable.
    ASSERT_EQ(chmod(port.c_str(), 0), 0);
    const CtlResult r = Run({"--port", port, "version"});
    chmod(port.c_str(), original.st_mode & 07777);

    EXPECT_EQ(r.exit_code, 1);
    // A mode that gives the group nothing: joining the group would not help.
    EXPECT_EQ(r.err, std::string(kOpenErrorLine) + port + ": " + std::strerror(EACCES) + "\n" +
                         "Ask the administrator for read and write access to " + port + ".\n");
}

TEST_F(CtlNoBoard, PortFromTheProfile) {
    // No --port: the tool must take the port from the profile, here a path that does not exist.
    SetProfile(QStringLiteral("Global/PORT"), Path(QStringLiteral("profile-tty")));
    const CtlResult r = Run({"version"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("error 6 [Cmd open error]"), std::string::npos) << r.err;
}

TEST_F(CtlNoBoard, SilentBoard_Exit1WithTheMessage) {
    sim::SimOptions options = FastOptions();
    options.faults.silent = true;
    StartSimulator(options);
    ASSERT_EQ(Run({"new", "d.vh"}).exit_code, 0);

    // Each exchange gives up after 100 ms instead of the protocol's 2 to 3 s:
    // the outcome is the same, the wait is not what is tested here.
    const auto runQuick = [this](std::vector<std::string> args) {
        // --reply-timeout goes in front, and RunOnSim then puts --port before it.
        args.insert(args.begin(), {"--reply-timeout", "100"});
        return RunOnSim(args);
    };
    const CtlResult version = runQuick({"version"});
    EXPECT_EQ(version.exit_code, 1);
    EXPECT_NE(version.err.find("Can not connect to regulator board\n"
                               "Please check connection cable and power, or Firmware version 0.2xx"),
              std::string::npos)
        << version.err;
    EXPECT_TRUE(version.out.empty()) << version.out;

    const CtlResult download = runQuick({"download", "d.vh"});
    EXPECT_EQ(download.exit_code, 1);
    // A download fails on its first write, which is reported as the missing echo.
    EXPECT_NE(download.err.find("Error when writing data - error 3 [Timeout - echo msg]"), std::string::npos)
        << download.err;

    // "$Q" awaits no echo: it is sent all the same, but no board answered.
    Sim().ClearTranscript();
    const CtlResult stop = runQuick({"stop"});
    EXPECT_EQ(stop.exit_code, 1);
    EXPECT_NE(stop.err.find("Can not connect to regulator board"), std::string::npos) << stop.err;
    EXPECT_TRUE(stop.out.empty()) << stop.out;
    EXPECT_NE(Sim().Transcript().find("$Q\r"), std::string::npos) << Sim().Transcript();
}

}  // namespace
}  // namespace kb70::test
