// The firmware download against the simulated board's bootloader, over the
// real protocol client: what reaches the flash, what the operator sees, and
// the board's faults. Also the simulator's bootloader mode on its own.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "firmware/firmware_download.h"
#include "firmware/hex_lines.h"
#include "firmware/recording_view.h"
#include "link/serial.h"
#include "sim/simulator.h"
#include "support/sim_fixture.h"

namespace kb70 {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using test::RecordingFirmwareView;
using Outcome = FirmwareDownload::Outcome;

// This is the speed the client opens the simulated port at. `BootSpeedTest` also uses it as the
// regulator's speed.
constexpr int kBaud = 115200;

// Gives an address as six zero-padded uppercase hex digits, the form the "a" command and the
// board's replies use. For example, 0x300 gives "000300".
std::string Hex6(int64_t address) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06llX", static_cast<unsigned long long>(address));
    return buf;
}

// The two commands that write one piece of at most 16 pattern bytes.
void AddWrite(Lines& commands, int64_t address, int count) {
    std::string data = "p";
    char buf[4];
    for (int i = 0; i < count; i += 2) {
        std::snprintf(buf, sizeof buf, "%02X", test::PatternByte(address + i));
        data += buf;
        std::snprintf(buf, sizeof buf, "%02X", i + 1 < count ? test::PatternByte(address + i + 1) : 0xFF);
        data += buf;
    }
    commands.push_back("a" + Hex6(address));
    commands.push_back(data);
}

// This board starts in the regulator with the bootloader available, and the simulated plant starts
// without delay.
sim::SimOptions BootloaderBoard() {
    sim::SimOptions options;
    options.bootloader.enabled = true;
    options.plant.startup_delay_s = 0;
    return options;
}

// ---- the simulator's bootloader mode, driven byte by byte --------------------

class SimBootloaderTest : public test::SimFixture {
protected:
    // The fixture builds its simulator from these options.
    sim::SimOptions Options() const override { return BootloaderBoard(); }

    // Sends text + "\r" (so "i\n" goes out as "i\n\r") and reads the echo and
    // `replies` lines.
    Lines Send(const std::string& text, int replies) { return Port().Command(text, replies); }
};

// Each step expects the echo plus `lines.size() - 1` reply lines. A "p" reply is the address the
// write started at, and the next write continues after it: "p0102A0B0" at 0x300 is followed by
// 0x304. A "d" count gives that many 16-byte rows from the current address. A zero or non-numeric
// count, a write of 17 bytes or an odd number of digits gets "ERR". "$B" with "\r" first gives the
// full banner. "g" returns the board to the regulator.
TEST_F(SimBootloaderTest, CommandsEchoAsTheClientExpectsAndProgramTheFlash) {
    const struct {
        std::string sent;  // "\r" follows
        Lines lines;       // echo and replies
    } script[] = {
        {"$B\n", {"$B"}},  // wake-up "$B\n\r": echo only
        {"BBBB\n", {"BBBB"}},
        {"i\n", {"i", "1A5", "U"}},
        {"a000300\n", {"a000300", "000300"}},
        {"p0102A0B0\n", {"p0102A0B0", "000300"}},
        {"p0C0D\n", {"p0C0D", "000304"}},  // continues where the last one ended
        {"a2FFFFE\n", {"a2FFFFE", "2FFFFE"}},
        {"p11223344\n", {"p11223344", "2FFFFE"}},
        {"a000300\n", {"a000300", "000300"}},
        // Reads give the bytes back as the words "p" takes them in and move on.
        {"d02\n",
         {"d02", "000300:0102 A0B0 0C0D FFFF FFFF FFFF FFFF FFFF", "000310:FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF"}},
        {"d01\n", {"d01", "000320:FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF"}},
        {"d00\n", {"d00", "ERR"}},
        {"dx\n", {"dx", "ERR"}},
        {"a2FFFFE\n", {"a2FFFFE", "2FFFFE"}},
        {"p" + std::string(34, '0') + "\n", {"p" + std::string(34, '0'), "ERR"}},  // 17 bytes
        {"p123\n", {"p123", "ERR"}},
        {"x\n", {"x", "ERR"}},
        {"$B", {"$B", "KB70 bootloader", "ready", "BL12", "OK"}},  // "$B\r" (then "\n")
        {"\ng\n", {"g"}},
        {"$V", {"$V", "KB70 Regulator v2.15"}},  // the regulator again
    };
    for (const auto& step : script) {
        SCOPED_TRACE(step.sent);
        // The first line of each expected list is the echo, so one fewer reply line is read.
        EXPECT_EQ(Send(step.sent, static_cast<int>(step.lines.size()) - 1), step.lines);
    }
    EXPECT_EQ(Sim().Mode(), sim::BoardMode::Regulator);
    const std::vector<uint8_t> flash = Sim().FlashImage();
    // Flash grows to the highest byte written: 0x2FFFFE plus four bytes is 0x300002. The rejected
    // 17-byte write left nothing past that.
    ASSERT_EQ(flash.size(), 0x300002u);
    // Bytes never written read as FF.
    EXPECT_EQ(flash[0x2FF], 0xFF);
    EXPECT_EQ((std::vector<uint8_t>(flash.begin() + 0x300, flash.begin() + 0x306)),
              (std::vector<uint8_t>{0x01, 0x02, 0xA0, 0xB0, 0x0C, 0x0D}));
    EXPECT_EQ((std::vector<uint8_t>(flash.end() - 4, flash.end())), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
}

// With `AnswerWrongAddressAfter(1)` the first address reply is still right and later ones are
// wrong. The data reply is wrong from the start. In this trace each wrong answer is 0x10 above the
// real address.
TEST_F(SimBootloaderTest, FaultSwitches_WrongAddressesAndSilence) {
    ASSERT_EQ(Send("$B\n", 0), Lines{"$B"});
    Sim().AnswerWrongAddressAfter(1);
    Sim().AnswerWrongDataAddressAfter(0);
    EXPECT_EQ(Send("a000300\n", 1), (Lines{"a000300", "000300"}));
    EXPECT_EQ(Send("p0102\n", 1), (Lines{"p0102", "000310"}));
    EXPECT_EQ(Send("a000400\n", 1), (Lines{"a000400", "000410"}));
    EXPECT_EQ(Sim().FlashImage().at(0x300), 0x01) << "the command still acts";

    // A silent bootloader still logs the command but sends nothing back.
    Sim().SetBootloaderSilent(true);
    const size_t before = Sim().Commands().size();
    ASSERT_TRUE(Port().Send("i\n\r"));
    // Waiting until the command is logged shows the simulator received it, so the empty read that
    // follows is silence and not a late arrival.
    ASSERT_TRUE(Sim().WaitForCommands(before + 1, test::kSimTimeout));
    EXPECT_EQ(Port().ReadLine(200ms), std::nullopt);
}

// With the bootloader off, "$B" is echoed and refused like any unknown command, and the board
// stays in the regulator.
TEST(SimBootloaderOff, DollarBIsAnUnknownRegulatorCommand) {
    sim::SimOptions options;
    options.bootloader.enabled = false;
    sim::Simulator simulator(options);
    ASSERT_TRUE(simulator.Start());
    test::SimPort port(simulator.DevicePath());
    EXPECT_EQ(port.Command("$B\n"), Lines{"$B"});
    EXPECT_EQ(port.ReadLine(), "ERR");
    EXPECT_EQ(simulator.Mode(), sim::BoardMode::Regulator);
}

#ifdef KB70SIM_PATH
// Runs the simulator program on its own. Its first line on stdout is the device path to connect
// to.
TEST(SimBootloaderProgram, FlashDumpOption_WritesTheProgrammedImageOnExit) {
    QTemporaryDir dir;
    const QString dump = dir.filePath("flash.bin");
    QProcess sim;
    sim.start(KB70SIM_PATH, {"--flash-dump", dump});
    ASSERT_TRUE(sim.waitForStarted(5000));
    ASSERT_TRUE(sim.waitForReadyRead(5000));
    const std::string device = QString::fromLocal8Bit(sim.readLine()).trimmed().toStdString();
    {
        test::SimPort port(device);
        EXPECT_EQ(port.Command("$B\n"), Lines{"$B"});
        EXPECT_EQ(port.Command("a000300\n", 1), (Lines{"a000300", "000300"}));
        EXPECT_EQ(port.Command("p0102\n", 1), (Lines{"p0102", "000300"}));
    }
    // The dump is expected to exist after `terminate`, with exit code 0. Any stderr output is
    // shown if the exit code is not 0.
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 0) << sim.readAllStandardError().toStdString();
    QFile file(dump);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The dump is 0x302 bytes: flash up to the last byte written, with unwritten bytes at FF.
    QByteArray expected(0x302, '\xFF');
    expected[0x300] = 0x01;
    expected[0x301] = 0x02;
    EXPECT_EQ(file.readAll(), expected);
}
#endif

// ---- the download over TSerial -----------------------------------------------

class DownloadTest : public ::testing::Test {
protected:
    // Subclasses override this to start a differently set up board.
    virtual sim::SimOptions Options() const { return BootloaderBoard(); }

    // The simulator must run before the client can open its device path.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        sim_.emplace(Options());
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        // Every timed text in these tests comes from `now_ms_`, which moves only in the `onEvents`
        // hook. For example, three passes give 4500 ms, shown as "time 4 s".
        ASSERT_EQ(serial_.Open(sim_->DevicePath(), kBaud), TSerial::kOk);
        // Each record lets pending events through once: 1.5 s of board time.
        view_.onEvents = [this] { now_ms_ += 1500; };
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    FirmwareDownload& Dialog(bool service = false) {
        // The dialog reads time only through this clock, so elapsed times follow `now_ms_`.
        dialog_.emplace(serial_, view_, service, dir_.path(), [this] { return now_ms_; });
        return *dialog_;
    }

    // Start-up with the given file chosen.
    FirmwareDownload& StartWith(const QString& file, bool service = false) {
        // `StartUp` asks for the file, so the answer has to be set before the dialog starts.
        view_.choice = file;
        FirmwareDownload& dialog = Dialog(service);
        dialog.StartUp();
        return dialog;
    }

    // Removes the start-up exchange ("$B" then "i") from the simulator's log. If that exchange is
    // missing, a failure is recorded and the whole log is returned so the following comparison
    // shows it.
    Lines CommandsAfterStartUp() const {
        Lines commands = sim_->Commands();
        const Lines startUp{"$B", "i"};
        if (commands.size() < startUp.size() || !std::equal(startUp.begin(), startUp.end(), commands.begin())) {
            ADD_FAILURE() << "start-up sent no \"$B\", \"i\"";
            return commands;
        }
        commands.erase(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(startUp.size()));
        return commands;
    }

    // Waits until the simulator's log holds `count` commands. (A command
    // whose echo the client has seen is logged already; this covers the
    // ones sent without waiting.)
    void SettleCommands(size_t count) { ASSERT_TRUE(sim_->WaitForCommands(count, test::kSimTimeout)); }

    QTemporaryDir dir_;
    std::optional<sim::Simulator> sim_;
    TSerial serial_;
    RecordingFirmwareView view_;
    // The clock starts far from zero. Texts such as "time 4 s" therefore show that the dialog
    // reports time since the download began.
    int64_t now_ms_ = 7000000;
    std::optional<FirmwareDownload> dialog_;
};

// Program image: data from 0 to 0x1000 and from 0x10000 to 0x10100, a gap
// between; 20 bytes of configuration data at 0x300000.
constexpr int64_t kLowEnd = 0x1000;
// `kImageEnd` is one past the last program byte.
constexpr int64_t kHighStart = 0x10000;
constexpr int64_t kImageEnd = 0x10100;

// True for the two program ranges, [0, 0x1000) and [0x10000, 0x10100).
bool InProgram(int64_t a) { return a < kLowEnd || (a >= kHighStart && a < kImageEnd); }

// One way of producing the HEX file. `name` is also the test's name.
struct ToolFile {
    const char* name;
    int blockSize;  // srec_cat's record size
    bool viaObjcopy;
    bool startAddress = false;  // the tool writes a start address record (type 05 / 03)
};

class ToolFileDownloadTest : public DownloadTest, public ::testing::WithParamInterface<ToolFile> {
protected:
    // Makes the HEX file; empty with *skip set when a tool is missing.
    QString MakeFile(QString* skip) {
        // The gap is zero-filled here, but `-exclude` keeps it out of the HEX file, so only the
        // pattern bytes are written.
        QByteArray image(kImageEnd, '\0');
        for (int64_t a = 0; a < kImageEnd; ++a) {
            if (InProgram(a)) {
                image[static_cast<qsizetype>(a)] = static_cast<char>(test::PatternByte(a));
            }
        }
        QByteArray config;
        // 20 configuration bytes, 0x40 to 0x53, placed at 0x300000 by `-offset`.
        for (int i = 0; i < 20; ++i) {
            config += static_cast<char>(0x40 + i);
        }
        for (const auto& [name, bytes] : {std::pair{"image.bin", image}, std::pair{"config.bin", config}}) {
            QFile file(Path(name));
            // If a binary cannot be written, the function returns empty without setting `*skip`.
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                return {};
            }
        }
        const ToolFile& tool = GetParam();
        const QString srec = QString("srec%1.hex").arg(tool.blockSize);
        QStringList srecArgs = {"image.bin",
                                "-binary",
                                "-exclude",
                                Hex(kLowEnd),
                                Hex(kHighStart),
                                "config.bin",
                                "-binary",
                                "-offset",
                                "0x300000",
                                "-o",
                                srec,
                                "-intel",
                                "-Output_Block_Size",
                                QString::number(tool.blockSize)};
        // srec_cat writes the start address only when its output is used directly. The objcopy
        // path gets one from `--set-start` instead.
        if (tool.startAddress && !tool.viaObjcopy) {
            srecArgs << "-execution-start-address"
                     << "0x300";
        }
        if (!test::RunTool("srec_cat", srecArgs, dir_.path(), skip)) {
            return {};
        }
        if (!tool.viaObjcopy) {
            return Path(srec);
        }
        // objcopy writes 16-byte records and a type 02 (segment) record for
        // the data above 64 KiB.
        QStringList objcopyArgs = {"-I", "ihex", "-O", "ihex", srec, "objcopy.hex"};
        if (tool.startAddress) {
            objcopyArgs << "--set-start"
                        << "0x300";
        }
        if (!test::RunTool("objcopy", objcopyArgs, dir_.path(), skip)) {
            return {};
        }
        return Path("objcopy.hex");
    }

    static QString Hex(int64_t value) { return "0x" + QString::number(value, 16); }

    // Counts newline characters, each one a record line. Returns -1 if the file cannot be opened.
    static int LineCount(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count('\n')) : -1;
    }
};

TEST_P(ToolFileDownloadTest, WritesExactlyTheProgramInsideTheWindowInSixteenByteChunks) {
    QString skip;
    const QString file = MakeFile(&skip);
    if (file.isEmpty()) {
        GTEST_SKIP() << skip.toStdString();
    }
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray content = text.readAll();
    // Checks that the file really contains the record kind the variant is meant to exercise,
    // before any download.
    if (GetParam().viaObjcopy) {
        ASSERT_TRUE(content.contains(":020000021000EC")) << "objcopy wrote no segment record";
    }
    if (GetParam().startAddress) {
        ASSERT_TRUE(content.contains(GetParam().viaObjcopy ? ":0400000300000300" : ":0400000500000300"))
            << "the tool wrote no start address record";
    }

    FirmwareDownload& dialog = StartWith(file);
    ASSERT_TRUE(dialog.BoardValid()) << view_.BoardText().toStdString();
    ASSERT_TRUE(dialog.FileValid());
    // The summary's end, 0x10100, is one past the last program byte. Config data is reported as
    // present even though it is never written.
    EXPECT_EQ(view_.fileInfo, QString("Program Data 0x0000 - 0x10100,  with config data") +
                                  (GetParam().startAddress ? ",  start address ignored" : ""));
    EXPECT_EQ(dialog.Download(), Outcome::Ok);

    Lines expected;
    // Pieces start at the window start and advance in 16-byte steps inside the program ranges.
    // 32-byte records from srec_cat must therefore still arrive as 16-byte writes. Nothing below
    // the window and none of the config data at 0x300000 is expected.
    for (int64_t a = FirmwareDownload::kWindowStart; a < kImageEnd; a += 16) {
        if (InProgram(a)) {
            AddWrite(expected, a, 16);
        }
    }
    expected.push_back("g");
    // The 2 counts the start-up "$B" and "i" ahead of the expected commands.
    SettleCommands(2 + expected.size());
    EXPECT_EQ(CommandsAfterStartUp(), expected);

    const std::vector<uint8_t> flash = sim_->FlashImage();
    // The flash size shows that no byte above the program, config included, was written.
    ASSERT_EQ(static_cast<int64_t>(flash.size()), kImageEnd) << "nothing written beyond the program";
    for (int64_t a = 0; a < kImageEnd; ++a) {
        const uint8_t want = a >= FirmwareDownload::kWindowStart && InProgram(a) ? test::PatternByte(a) : 0xFF;
        ASSERT_EQ(flash[static_cast<size_t>(a)], want) << std::hex << a;
    }
    EXPECT_EQ(sim_->Mode(), sim::BoardMode::Regulator);

    // At this file size the bar's range is the plain record count, far below 65535.
    const int records = LineCount(file);
    EXPECT_EQ(view_.ranges.back(), records);
    // The last non-zero position equals the range, so the bar was filled by the end record before
    // it was reset.
    EXPECT_EQ(view_.lastNonZeroPosition, records) << "the bar reaches the end record";
    EXPECT_EQ(view_.Position(), 0);
    // Buttons are disabled for the download and enabled once it ends.
    EXPECT_EQ(view_.buttons, (std::vector<bool>{false, true}));
    EXPECT_TRUE(view_.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolFileDownloadTest,
                         ::testing::Values(ToolFile{"srec_cat16", 16, false}, ToolFile{"srec_cat32", 32, false},
                                           ToolFile{"objcopy", 16, true},
                                           ToolFile{"srec_cat_start_address", 32, false, true},
                                           ToolFile{"objcopy_start_address", 16, true, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The 16 bytes at 0x2F8 are clipped to the 8 from 0x300. The 5 bytes at 0x310 go out padded. The
// segment base 0x1000 puts the four bytes at 0x10400. The linear base 0x1F0000 puts the last data
// record at 0x1FFFF8, and only its 8 bytes below 0x200000 are sent. The config data is not sent at
// all.
TEST_F(DownloadTest, HandMadeRecords_ClipToTheWindowPadOddCountsAndFollowBothExtensions) {
    const QString file = Path("edges.hex");
    ASSERT_TRUE(test::WriteLines(file, {
                                           test::PatternData(0x2F8, 16),     // straddles the window start
                                           test::PatternData(0x310, 5),      // odd count
                                           test::Extension(0x1000, 0x02),    // segment base 0x10000
                                           test::PatternData(0x10400, 4),    // not at 0x0400
                                           test::Extension(0x001F),          // linear base 0x1F0000
                                           test::PatternData(0x1FFFF8, 16),  // straddles the window end
                                           test::Extension(0x0030),          // configuration
                                           test::PatternData(0x300000, 14),
                                           test::kEndRecord,
                                       }));
    FirmwareDownload& dialog = StartWith(file);
    // The summary covers the whole file's program data, clipped or not: 0x02F8 up to 0x1FFFF8 + 16
    // = 0x200008.
    EXPECT_EQ(view_.fileInfo, "Program Data 0x02F8 - 0x200008,  with config data");
    ASSERT_EQ(dialog.Download(), Outcome::Ok);

    Lines expected;
    AddWrite(expected, 0x300, 8);
    AddWrite(expected, 0x310, 5);
    AddWrite(expected, 0x10400, 4);
    AddWrite(expected, 0x1FFFF8, 8);
    expected.push_back("g");
    SettleCommands(2 + expected.size());
    EXPECT_EQ(CommandsAfterStartUp(), expected);

    const std::vector<uint8_t> flash = sim_->FlashImage();
    // The highest byte written is 0x1FFFFF, so the flash size stops at 0x200000.
    ASSERT_EQ(flash.size(), 0x200000u);
    EXPECT_EQ(flash[0x2FF], 0xFF);
    EXPECT_EQ(flash[0x300], test::PatternByte(0x300));
    EXPECT_EQ(flash[0x314], test::PatternByte(0x314));
    EXPECT_EQ(flash[0x315], 0xFF) << "the odd count's pad";
    EXPECT_EQ(flash[0x10403], test::PatternByte(0x10403));
    EXPECT_EQ(flash[0x0400], 0xFF) << "segment data landed below 64 KiB";
    EXPECT_EQ(flash[0x1FFFFF], test::PatternByte(0x1FFFFF));
}

struct BoardFault {
    const char* name;
    // The board answers the address command wrongly when this is true, else the data command.
    bool address;  // the address command is answered wrongly, else the data command
    const char* text;
};

class BoardFaultTest : public DownloadTest, public ::testing::WithParamInterface<BoardFault> {};

TEST_P(BoardFaultTest, WrongAddressAnswer_StopsAtThatPieceWithItsText) {
    const QString file = Path("four.hex");
    ASSERT_TRUE(test::WriteLines(file, {test::PatternData(0x300, 16), test::PatternData(0x310, 16),
                                        test::PatternData(0x320, 16), test::PatternData(0x330, 16), test::kEndRecord}));
    // The fault is switched on after start-up, so the board-id exchange is answered normally.
    FirmwareDownload& dialog = StartWith(file);
    if (GetParam().address) {
        // Two right answers, then the third record's reply is wrong.
        sim_->AnswerWrongAddressAfter(2);
    } else {
        sim_->AnswerWrongDataAddressAfter(2);
    }

    EXPECT_EQ(dialog.Download(), Outcome::StaysOpen);
    // The third record, read after three event passes of 1.5 s.
    EXPECT_EQ(view_.progressTexts.end()[-2], " Writing at 000320, time 4 s");
    EXPECT_EQ(view_.ProgressText(), GetParam().text);
    EXPECT_EQ(dialog.ProgressText(), GetParam().text);
    EXPECT_EQ(view_.buttons, (std::vector<bool>{false, true})) << "buttons enabled again";

    // Two records written, then the third one's address command (and its
    // data command when that is the one answered wrongly).
    SettleCommands(GetParam().address ? 7 : 8);
    const Lines commands = CommandsAfterStartUp();
    ASSERT_EQ(commands.size(), GetParam().address ? 5u : 6u);
    EXPECT_EQ(commands.back().substr(0, 1), GetParam().address ? "a" : "p");
    // No "g" was sent after the error, so the board stays in the bootloader.
    EXPECT_EQ(sim_->Mode(), sim::BoardMode::Bootloader);

    EXPECT_TRUE(dialog.ProgramIncomplete());

    // The operator gives up: Cancel starts the board's program.
    EXPECT_EQ(dialog.Cancel(), Outcome::Cancel);
    SettleCommands(GetParam().address ? 8 : 9);
    EXPECT_EQ(sim_->Commands().back(), "g");
    EXPECT_EQ(sim_->Mode(), sim::BoardMode::Regulator);
}

INSTANTIATE_TEST_SUITE_P(Board, BoardFaultTest,
                         ::testing::Values(BoardFault{"AddressCommand", true,
                                                      "Error to set base adress at 000320, time 4 s"},
                                           BoardFault{"DataCommand", false, "Error to write data at 000320, time 4 s"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DownloadTest, StopRequest_EndsBeforeTheNextRecordAndLeavesTheProgramIncomplete) {
    const QString file = Path("four.hex");
    ASSERT_TRUE(test::WriteLines(file, {test::PatternData(0x300, 16), test::PatternData(0x310, 16),
                                        test::PatternData(0x320, 16), test::PatternData(0x330, 16), test::kEndRecord}));
    FirmwareDownload& dialog = StartWith(file);
    EXPECT_FALSE(dialog.ProgramIncomplete());
    // The log then holds only what the download sends.
    sim_->ClearCommands();
    // The operator closes the window while the third record's events pass.
    view_.onEvents = [this] {
        now_ms_ += 1500;
        if (view_.eventPasses == 3) {
            dialog_->RequestStop();
        }
    };
    EXPECT_EQ(dialog.Download(), Outcome::StaysOpen);
    // Three passes of 1.5 s give 4500 ms, shown as 4 s.
    EXPECT_EQ(view_.ProgressText(), "Download stopped at 000310, time 4 s");
    EXPECT_TRUE(dialog.ProgramIncomplete());
    EXPECT_EQ(view_.buttons, (std::vector<bool>{false, true}));
    Lines twoRecords;
    AddWrite(twoRecords, 0x300, 16);
    AddWrite(twoRecords, 0x310, 16);
    EXPECT_EQ(sim_->Commands(), twoRecords) << "nothing after the stop, no \"g\"";

    // A stop applies to one download only: the next one runs through.
    view_.onEvents = {};
    EXPECT_EQ(dialog.Download(), Outcome::Ok);
    EXPECT_FALSE(dialog.ProgramIncomplete());
}

// ---- verify ---------------------------------------------------------------

TEST_F(DownloadTest, Verify_ReadsEachPieceBackBeforeStartingTheProgram) {
    const QString file = Path("fw.hex");
    // Half below the window (never written, so never read), then an odd count.
    ASSERT_TRUE(test::WriteLines(file, {test::PatternData(0x2F8, 16), test::PatternData(0x308, 5), test::kEndRecord}));
    FirmwareDownload& dialog = StartWith(file);
    dialog.SetVerify(true);

    EXPECT_EQ(dialog.Download(), Outcome::Ok);
    EXPECT_FALSE(dialog.Mismatch());
    // The counts are start-up 2, two pieces at 2 commands each, two address-and-read pairs, then
    // "g".
    SettleCommands(2 + 4 + 4 + 1);
    const Lines commands = CommandsAfterStartUp();
    ASSERT_EQ(commands.size(), 9u);
    // Each verified piece gets its own "a" and a one-row "d01", and "g" only follows after both
    // matched.
    EXPECT_EQ((Lines(commands.begin() + 4, commands.end())), (Lines{"a000300", "d01", "a000308", "d01", "g"}));
    EXPECT_EQ(view_.ProgressText(), " Verifying at 000308, time 3 s");
}

TEST_F(DownloadTest, VerifyFindsAByteThatDidNotTake_NamesItAndStartsNothing) {
    const QString file = Path("fw.hex");
    ASSERT_TRUE(test::WriteLines(file, {test::PatternData(0x300, 16), test::PatternData(0x310, 16), test::kEndRecord}));
    // This flash byte keeps FF whatever is written to it.
    sim_->SetBadFlashCell(0x313);
    FirmwareDownload& dialog = StartWith(file);
    dialog.SetVerify(true);

    EXPECT_EQ(dialog.Download(), Outcome::StaysOpen);
    ASSERT_TRUE(dialog.Mismatch());
    // The first byte that differs is reported, with the pattern byte expected and the erased value
    // found.
    EXPECT_EQ(dialog.Mismatch()->address, 0x313);
    EXPECT_EQ(dialog.Mismatch()->expected, test::PatternByte(0x313));
    EXPECT_EQ(dialog.Mismatch()->found, 0xFF);
    EXPECT_TRUE(view_.ProgressText().startsWith("Verify error at 000313, time ")) << view_.ProgressText().toStdString();
    // The counts are start-up 2, two written pieces at 2 each, and two verify pairs. The last
    // command is a read, and no "g" follows.
    SettleCommands(2 + 4 + 4);
    EXPECT_EQ(sim_->Commands().back(), "d01");
    EXPECT_EQ(sim_->Mode(), sim::BoardMode::Bootloader) << "the program is not started";
}

// Drives the client directly, with no dialog, to check how a read reply is split into words.
TEST_F(DownloadTest, ReadData_ParsesWhatTheBootloaderReads) {
    ASSERT_EQ(serial_.Exchange("$B\n\r", false, 1, true), TSerial::kOk);
    int32_t echoed = 0;
    const uint8_t bytes[] = {0x12, 0x34, 0x56};
    ASSERT_EQ(serial_.SetAddress(0x400), TSerial::kOk);
    // Three bytes are written, so the third word has to be padded.
    ASSERT_EQ(serial_.WriteData(bytes, 3, echoed, false), TSerial::kOk);
    ASSERT_EQ(serial_.SetAddress(0x400), TSerial::kOk);
    int32_t address = 0;
    int32_t words[8] = {};
    // One row of 8 words is read from the current address.
    ASSERT_EQ(serial_.ReadData(address, words), TSerial::kOk);
    EXPECT_EQ(address, 0x400);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0x56FF);  // the odd count was padded with erased flash
    EXPECT_EQ(words[7], 0xFFFF);
}

TEST_F(DownloadTest, FileChangedAfterChoosing_StopsWithItsTextAndStartsNothing) {
    const QString file = Path("fw.hex");
    const std::string first = test::PatternData(0x300, 16);
    const std::string second = test::PatternData(0x310, 16);
    const struct {
        const char* what;
        std::vector<std::string> lines;
        const char* text;
        // The record count is used to expect two commands per write.
        size_t writes;  // records written before the stop
    } cases[] = {
        {"bad checksum",
         {first, second, ":10032000000102030405060708090A0B0C0D0E0F00", test::kEndRecord},
         "Read file error at 000310, time 4 s",
         2},
        {"record type 06",
         {first, second, test::HexRecordLine(6, 0, {0, 0, 1, 2}), test::kEndRecord},
         "Error - unsupported record type at 000310, time 4 s",
         2},
        {"end record gone", {first, second, first, first}, "Read file error at 000300, time 6 s", 4},
        {"emptied", {}, "Read file error at 000000, time 1 s", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The valid file is restored each round so the choice at start-up passes.
        ASSERT_TRUE(test::WriteLines(file, {first, second, first, test::kEndRecord}));
        // Replacing the view also drops its hook, so the clock hook is set again.
        view_ = RecordingFirmwareView();
        view_.onEvents = [this] { now_ms_ += 1500; };
        FirmwareDownload& dialog = StartWith(file);
        ASSERT_TRUE(dialog.FileValid());
        // Rewritten in place: the dialog still holds the file open.
        ASSERT_TRUE(test::WriteLines(file, c.lines));
        sim_->ClearCommands();
        EXPECT_EQ(dialog.Download(), Outcome::StaysOpen);
        EXPECT_EQ(view_.ProgressText(), c.text);
        // Its writes and nothing after them: no "g".
        const Lines commands = sim_->Commands();
        // Each record written before the stop costs an "a" and a "p".
        EXPECT_EQ(commands.size(), 2 * c.writes);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "g"), 0);
    }
}

TEST_F(DownloadTest, MoreThan65535Records_ProgressBarScaledToItsRange) {
    // 70000 one-byte records below the window (skipped, so no exchanges) and
    // one record inside it.
    const QString file = Path("many.hex");
    std::vector<std::string> lines;
    lines.reserve(70002);
    for (int i = 0; i < 70000; ++i) {
        // `i % 0x300` keeps each one-byte record below the window.
        lines.push_back(test::PatternData(i % 0x300, 1));
    }
    lines.push_back(test::PatternData(0x300, 2));
    lines.push_back(test::kEndRecord);
    ASSERT_TRUE(test::WriteLines(file, lines));

    FirmwareDownload& dialog = StartWith(file);
    int lastPosition = 0;
    bool monotonic = true;
    // This hook replaces the clock hook. Time stays fixed and each pass checks that the bar never
    // moves back.
    view_.onEvents = [&] {
        monotonic = monotonic && view_.Position() >= lastPosition;
        lastPosition = view_.Position();
    };
    ASSERT_EQ(dialog.Download(), Outcome::Ok);
    // 70002 records exceed 65535, so the range is held at 65535 and positions are scaled into it.
    EXPECT_EQ(view_.ranges.back(), 65535);
    EXPECT_EQ(view_.lastNonZeroPosition, 65535);
    EXPECT_TRUE(monotonic);
    // One pass per record: 70000 skipped ones, the one written, and the end record.
    EXPECT_EQ(view_.eventPasses, 70002);
    Lines expected;
    AddWrite(expected, 0x300, 2);
    expected.push_back("g");
    SettleCommands(2 + expected.size());
    EXPECT_EQ(CommandsAfterStartUp(), expected);
}

TEST_F(DownloadTest, BoardIdText_VersionComesFromTheEnterBootloaderReply) {
    // Without "$B\r\n" before, the client has no bootloader line: "--".
    Dialog().BoardId();
    // The board id comes from "i", here 1A5 and unlocked. The version is taken from the client's
    // last enter-bootloader reply, which does not exist yet.
    EXPECT_EQ(view_.boardTexts, (std::vector<QString>{"Get board id...", "BL-- with id 1A5 is Unlocked"}));

    ASSERT_EQ(serial_.EnterBootloader(), TSerial::kOk);
    view_.boardTexts.clear();
    // A new dialog picks up the "BL12" line that `EnterBootloader` just received.
    Dialog().BoardId();
    EXPECT_EQ(view_.BoardText(), "BL12 with id 1A5 is Unlocked");
    EXPECT_TRUE(dialog_->BoardValid());
}

class LockedBoardTest : public DownloadTest {
protected:
    // The same board, but locked and with its own id and version, to show they reach the board
    // text.
    sim::SimOptions Options() const override {
        sim::SimOptions options = BootloaderBoard();
        options.bootloader.locked = true;
        options.bootloader.id = 0xBEEF;
        options.bootloader.version = "7Z";
        return options;
    }
};

TEST_F(LockedBoardTest, BoardIdText_SaysLockedAndDownloadStillRuns) {
    ASSERT_EQ(serial_.EnterBootloader(), TSerial::kOk);
    const QString file = Path("fw.hex");
    ASSERT_TRUE(test::WriteLines(file, {test::PatternData(0x300, 16), test::kEndRecord}));
    FirmwareDownload& dialog = StartWith(file);
    EXPECT_EQ(view_.BoardText(), "BL7Z with id BEEF is Locked");
    // A locked board is reported as such but does not block the download.
    EXPECT_EQ(dialog.Download(), Outcome::Ok);
}

TEST_F(DownloadTest, StartUp_SetsUpTheDialogThenAsksForTheFile) {
    view_.choice.reset();
    // Service mode. No file will be chosen.
    FirmwareDownload& dialog = Dialog(true);
    // This text is set when the dialog is built, before `StartUp`.
    EXPECT_EQ(dialog.ProgressText(), "...");
    dialog.StartUp();
    EXPECT_EQ(view_.serviceButtons, true);
    // `StartUp` sets one range of 100 and one empty progress text before any file is known.
    EXPECT_EQ(view_.ranges, std::vector<int>{100});
    EXPECT_EQ(view_.progressTexts, std::vector<QString>{""});
    // "..." is the first board text, before the board id is fetched.
    EXPECT_EQ(view_.boardTexts, (std::vector<QString>{"...", "Get board id...", "BL-- with id 1A5 is Unlocked"}));
    EXPECT_EQ(view_.cursor, (std::vector<bool>{true, false})) << "one wait cursor around the board id";
    EXPECT_EQ(view_.dialogFolders, std::vector<QString>{dir_.path()});
    EXPECT_EQ(view_.filePath, "<not selected>");
}

TEST_F(DownloadTest, CancelRightAfterStartUp_SendsGAndTheBoardRunsItsProgram) {
    view_.choice.reset();
    // No file was chosen, but Cancel still has to start the board's program.
    FirmwareDownload& dialog = Dialog();
    dialog.StartUp();
    ASSERT_EQ(sim_->Mode(), sim::BoardMode::Bootloader);
    EXPECT_EQ(dialog.Cancel(), Outcome::Cancel);
    SettleCommands(3);
    EXPECT_EQ(sim_->Commands(), (Lines{"$B", "i", "g"}));
    // Each command goes out followed by "\n\r".
    EXPECT_EQ(sim_->Transcript(), "$B\n\ri\n\rg\n\r");
    EXPECT_EQ(sim_->Mode(), sim::BoardMode::Regulator);
}

TEST_F(DownloadTest, InvalidFile_ShownAndDownloadRefused) {
    const QString file = Path("bad.hex");
    // A file with no end record is invalid at choice time.
    ASSERT_TRUE(test::WriteLines(file, {test::PatternData(0x300, 16)}));  // no end record
    FirmwareDownload& dialog = StartWith(file);
    EXPECT_TRUE(dialog.BoardValid());
    EXPECT_EQ(view_.fileInfo, "<not a valid intelhex file>");
    EXPECT_EQ(dialog.Download(), Outcome::StaysOpen);
    // The first message comes from choosing the file, the second from the refused download.
    EXPECT_EQ(view_.messages, (std::vector<RecordingFirmwareView::Message>{
                                  {true, "File error - The file is not a Intelhex file we support\nNo end record"},
                                  {true, "Error - File not valid"}}));
    // Only start-up reached the board.
    EXPECT_EQ(sim_->Commands(), (Lines{"$B", "i"}));
}

TEST_F(DownloadTest, SearchBoard_SendsTheWakeUpTextsBackToBack) {
    view_.choice.reset();
    FirmwareDownload& dialog = Dialog(true);
    dialog.SearchBoard();
    EXPECT_EQ(view_.boardTexts,
              (std::vector<QString>{"Search for the regulator board...", "BL-- with id 1A5 is Unlocked"}));
    EXPECT_TRUE(dialog.BoardValid());
    // The board text shows the search succeeded. The extra "\n\r" after the last "$B" is not
    // logged as a command, so the log holds 101 "BBBB", 102 "$B" and the final "i": 204 entries.
    SettleCommands(2 * 101 + 2);
    const Lines commands = sim_->Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "BBBB"), 101);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "$B"), 102);
    EXPECT_EQ(commands.back(), "i");
    std::string sent;
    for (int i = 0; i < 101; ++i) {
        sent += "$B\n\rBBBB\n\r";
    }
    // The 101 wake-up pairs go out with nothing between them, then a last "$B" and a blank line
    // before "i".
    EXPECT_EQ(sim_->Transcript(), sent + "$B\n\r\n\ri\n\r");
}

TEST_F(DownloadTest, Go_ShowsItsTextAndStartsTheProgram) {
    FirmwareDownload& dialog = Dialog(true);
    // `Go` is called after the board id has been read, so the log holds "$B", "i" and "g".
    dialog.BoardId();
    dialog.Go();
    EXPECT_EQ(view_.BoardText(), "Run user program, in regulator.....");
    SettleCommands(3);
    EXPECT_EQ(sim_->Commands().back(), "g");
    EXPECT_EQ(sim_->Mode(), sim::BoardMode::Regulator);
}

class NoBoardTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        // The board is switched to silence after the simulator has started but before any dialog
        // talks to it.
        sim_->SetBootloaderSilent(true);
        // Nothing answers: each exchange may give up after 200 ms instead
        // of the protocol's 2 to 3 s.
        serial_.SetReplyTimeout(200ms);
    }
};

TEST_F(NoBoardTest, SilentBootloader_NoBoardDetectedAndDownloadRefused) {
    const QString file = Path("fw.hex");
    ASSERT_TRUE(test::WriteLines(file, {test::PatternData(0x300, 16), test::kEndRecord}));
    FirmwareDownload& dialog = StartWith(file);
    EXPECT_FALSE(dialog.BoardValid());
    EXPECT_EQ(view_.BoardText(), "<no board detected>");
    EXPECT_TRUE(dialog.FileValid());
    EXPECT_EQ(dialog.Download(), Outcome::StaysOpen);
    EXPECT_EQ(view_.messages, (std::vector<RecordingFirmwareView::Message>{{true, "Error - Board ID not valid"}}));
    // The flash image is empty, so nothing was written.
    EXPECT_TRUE(sim_->FlashImage().empty());
}

// ---- line speeds ----------------------------------------------------------------

class BootSpeedTest : public DownloadTest {
protected:
    sim::SimOptions Options() const override {
        sim::SimOptions options = BootloaderBoard();
        // The regulator listens at the client's speed and the bootloader at 38400.
        options.speeds.application = kBaud;
        options.speeds.bootloader = 38400;
        return options;
    }
};

TEST_F(BootSpeedTest, BootloaderAnswersOnlyAtItsOwnSpeed) {
    ASSERT_EQ(serial_.EnterBootloader(), TSerial::kOk) << "the regulator hears $B at its speed";
    // "$B" was received at 115200, where the regulator listens.
    EXPECT_EQ(sim_->LastCommandSpeed(), kBaud);
    EXPECT_EQ(serial_.ReplyLine(2), "BL12");
    int32_t id = 0;
    bool locked = true;
    char version[2] = {};
    serial_.SetReplyTimeout(200ms);  // nothing answers at this speed: no need to wait 2 to 3 s
    // At 115200 the bootloader does not even echo, so the exchange times out on the echo.
    EXPECT_EQ(serial_.GetBoardId(id, locked, version), TSerial::kTimeoutEcho) << "bootloader at 38400 only";
    serial_.SetReplyTimeout(0ms);

    serial_.Close();
    // After reopening at the bootloader's speed, the same request is answered.
    ASSERT_EQ(serial_.Open(sim_->DevicePath(), 38400), TSerial::kOk);
    EXPECT_EQ(serial_.GetBoardId(id, locked, version), TSerial::kOk);
    EXPECT_EQ(id, 0x1A5);
    EXPECT_EQ(sim_->LastCommandSpeed(), 38400);
}

}  // namespace
}  // namespace kb70
