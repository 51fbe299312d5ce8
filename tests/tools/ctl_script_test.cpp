// kb70ctl as a bench script uses it, against the simulated board and its
// fault switches: exit statuses that never report a failure as success,
// bounded waits, single registers, the board compared with a document,
// JSON output and verified firmware.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ctl_fixture.h"
#include "firmware/hex_lines.h"
#include "params/channels.h"
#include "params/record.h"
#include "params/registers.h"
#include "params/vh_file.h"
#include "support/sim_fixture.h"

namespace kb70::test {
namespace {

using namespace std::chrono_literals;

// Formats into a 128-byte buffer, so snprintf cuts off a longer result instead of overflowing. The
// only caller builds a verify message that holds a two-digit hex byte.
std::string Printf(const char* format, auto... values) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// An Intel HEX record line with its checksum, without a line end.
std::string Record(int address, int type, const std::vector<uint8_t>& data) {
    // HexRecordLine takes the record type before the address. This wrapper puts the address first,
    // as it comes first in the record itself.
    return HexRecordLine(type, address, data);
}

// Each byte depends only on its absolute address, (address * 7) % 251. A range built in pieces
// therefore equals the same range built at once, and a test can recompute any flashed byte: 0x300
// (768) gives 5376 % 251 = 105, 0x69. Taking the value modulo 251 keeps every byte below 256.
std::vector<uint8_t> Bytes(int from, int count) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>((from + i) * 7 % 251));
    }
    return bytes;
}

// The parse is checked with EXPECT, not ASSERT. A bad line records a failure and yields an empty
// object, whose lookups give undefined values, so the expectations that follow fail instead of the
// test stopping. object() is also empty when the document holds something other than an object.
QJsonObject Json(const std::string& line) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    return document.object();
}

// Every test here starts with a simulated board, started in SetUp from Options(). The derived
// fixtures below override Options() to add faults or change the record rate. Tests that need a
// different board call StartSimulator again.
class CtlScript : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        // Options() is virtual and is called here, after construction, so a derived fixture's
        // override is the one used.
        StartSimulator(Options());
    }
    virtual sim::SimOptions Options() const {
        sim::SimOptions options = FastOptions();
        // 50 runtime lines per second is the base rate; CtlMonitorRate replaces it with its test
        // parameter.
        options.lines_per_second = 50;
        return options;
    }

    void WriteFile(const char* name, const std::string& text) {
        QFile f(Path(name));
        // A failed open aborts only this helper, because ASSERT returns from the void function it
        // sits in. The calling test goes on with no file written.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }

    // The board leaves its regulator for its bootloader, as after an
    // interrupted "flash".
    void PutBoardIntoBootloader() {
        const std::string path = SimPort();
        // The port object is destroyed when this helper returns, so the tool run afterwards can
        // open the same port.
        test::SimPort port(path);
        ASSERT_EQ(port.Command("$B\n"), std::vector<std::string>{"$B"});
        ASSERT_EQ(Sim().Mode(), sim::BoardMode::Bootloader);
        // Clearing the transcript leaves later wire checks holding only the traffic of the tool
        // under test.
        Sim().ClearTranscript();
    }
};

// ---- get and set ---------------------------------------------------------------

TEST_F(CtlScript, Get_ByNumberOrNameInTheValueFormSet) {
    // The value 0x84 is printed back as "132 (0x00000084)" in the first case.
    Sim().SetRegisterFloat(reg::SetPoint, 12.5f);
    Sim().SetRegisterBits(reg::RegFlags, 0x84);
    // Names match whatever their case ("regflags", "SETPOINT"). With the IEEE form on, float
    // registers are read with "$RN" and the bits register 13 with plain "$R". With --no-ieee,
    // floats are read with "$R" too.
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string wire;
    } cases[] = {
        {{"get", "0", "regflags", "Decay"},
         "Register 0 SetPoint: 12.5\nRegister 13 RegFlags: 132 (0x00000084)\nRegister 12 Decay: 0.1\n",
         "$RN0?\r$R13?\r$RN12?\r"},
        {{"--no-ieee", "get", "SETPOINT", "12"},
         "Register 0 SetPoint: 12.5\nRegister 12 Decay: 0.1\n",
         "$R0?\r$R12?\r"},
        // Register 98 needs the board's format level: the tag is read first.
        {{"get", "MaxEffect"}, "Register 98 MaxEffect: 750\n", "$v\r$RN98?\r"},
    };
    // The transcript is cleared for each case, so each expected wire string covers exactly one
    // run.
    for (const auto& c : cases) {
        Sim().ClearTranscript();
        const CtlResult r = RunOnSim(c.args);
        EXPECT_EQ(r.exit_code, 0) << c.args[1] << r.err;
        EXPECT_EQ(r.out, c.out);
        // A board that was not streaming is not started.
        EXPECT_EQ(Sim().Transcript(), c.wire);
    }
    // After all three runs the stream form is still 0: no get started a stream.
    EXPECT_TRUE(StreamFormBecomes(0));
}

TEST_F(CtlScript, GetOnAStreamingBoard_StopsTheStreamAndStartsItAgainInItsForm) {
    // Each form is restored by its own number. The expected wire is "$A" to stop the stream, the
    // read, then "$A6" or "$A7".
    for (const int form : {6, 7}) {
        Sim().SetStreamForm(form);
        Sim().ClearTranscript();
        const CtlResult r = RunOnSim({"get", "SetPoint"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "Register 0 SetPoint: 20\n");
        ASSERT_TRUE(StreamFormBecomes(form));
        EXPECT_EQ(Sim().Transcript(), "$A\r$RN0?\r$A" + std::to_string(form) + "\r");
    }
}

TEST_F(CtlScript, GetRefusals_NothingSentForWrongUsageTheBoardsLevelAsked) {
    Sim().SetFormatTag("PRMF_v1.6e");  // level 4: no register 98, 97, 99-105
    // Usage mistakes exit 2 before any byte reaches the board. A register missing at the board's
    // format level is only known after the tag is asked for with "$v", so that refusal exits 1
    // with "$v\r" on the wire.
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
        std::string wire;
    } cases[] = {
        {{"get", "Foo"}, 2, "get: no register 'Foo'", ""},
        {{"get", "43"}, 2, "get: no register '43'", ""},
        {{"get", "0", "VintOver"}, 2, "Register 53 VintOver is a service-mode register (add --service)", ""},
        {{"get", "ComboA"}, 1, "the board has no Register 100 ComboA (its parameter format is level 4", "$v\r"},
        {{"get"}, 2, "get: missing argument", ""},
    };
    for (const auto& c : cases) {
        Sim().ClearTranscript();
        const CtlResult r = RunOnSim(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back() << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(Sim().Transcript(), c.wire);
    }
    // The same register 53 that was refused without --service is read when --service is given.
    const CtlResult service = RunOnSim({"--service", "get", "53"});
    EXPECT_EQ(service.exit_code, 0) << service.err;
    EXPECT_EQ(service.out, "Register 53 VintOver: 13\n");
}

TEST_F(CtlScript, GetFromABoardThatDoesNotAnswerAValue_Exit1) {
    // In the bootloader the board answers the register query with "ERR". get reports this as a
    // failure with exit 1 and prints nothing on stdout.
    PutBoardIntoBootloader();
    const CtlResult r = RunOnSim({"get", "SetPoint"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Register 0 SetPoint: the board answered \"ERR\", not a value"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());

    // A new simulator with the silent fault answers nothing at all, so this failure comes from the
    // reply time-out instead.
    sim::SimOptions silent = FastOptions();
    silent.faults.silent = true;
    StartSimulator(silent);
    const CtlResult none = RunOnSim({"--reply-timeout", "100", "get", "SetPoint"});  // no need to wait 2 to 3 s
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.err.find("Error when reading Register 0 SetPoint - error 3 [Timeout - echo msg]"), std::string::npos)
        << none.err;
}

TEST_F(CtlScript, Set_WritesInTheValueFormAndReadsBack) {
    // In IEEE form a float goes out as its single-precision bits: 25.5 as 41CC0000 and 8 as
    // 41000000. A bits register goes out in decimal: 0x21 as 33 and 0x104 as 260. Each write is
    // followed by a query of the same register for the read-back.
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string wire;
    } cases[] = {
        {{"set", "SetPoint=25.5", "fan1mode=0x21"},
         "Register 0 SetPoint: 25.5\nRegister 16 Fan1Mode: 33 (0x00000021)\n",
         "$RN0=41CC0000\r$RN0?\r$R16=33\r$R16?\r"},
        {{"--no-ieee", "set", "12=0.25"}, "Register 12 Decay: 0.25\n", "$R12=0.25\r$R12?\r"},
        {{"--service", "set", "RegFlags=0x104", "VintUnder=8"},
         "Register 13 RegFlags: 260 (0x00000104)\nRegister 54 VintUnder: 8\n",
         "$R13=260\r$R13?\r$RN54=41000000\r$RN54?\r"},
    };
    for (const auto& c : cases) {
        Sim().ClearTranscript();
        const CtlResult r = RunOnSim(c.args);
        EXPECT_EQ(r.exit_code, 0) << c.args.back() << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(Sim().Transcript(), c.wire);
    }
    // The transcript is cleared between cases but the board is not, so the values written by every
    // case are still held here.
    EXPECT_EQ(Sim().RegisterFloat(reg::SetPoint), 25.5f);
    EXPECT_EQ(Sim().RegisterBits(reg::Fan1Mode), 0x21u);
    EXPECT_EQ(Sim().RegisterFloat(reg::Decay), 0.25f);
}

TEST_F(CtlScript, SetRefusals_EveryValueCheckedBeforeAnythingIsSent) {
    // Each case must exit 2. The first case pairs a valid SetPoint with a bad Kp, so an empty
    // transcript shows that the valid value was not sent ahead of the check. 4294967296 is one
    // above the largest 32-bit value.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"set", "SetPoint=25", "Kp=fast"}, "Register 1 Kp takes a number, not 'fast'"},
        {{"set", "SetPoint=250"}, "Register 0 SetPoint takes a value from -100 to 200 °C, not '250'"},
        {{"set", "IoutOver=-1"}, "Register 47 IoutOver takes a value from 0 to 30 A, not '-1'"},
        {{"set", "Fan1Mode=1.5"}, "Register 16 Fan1Mode takes a whole number"},
        {{"set", "AlarmMask1=4294967296"}, "takes a value from 0 to 4294967295"},
        {{"set", "SetPoint=nan"}, "Register 0 SetPoint takes a number, not 'nan'"},
        {{"set", "SampleTime=0.1"}, "Register 9 SampleTime is read from the board, never written"},
        {{"set", "RegFlags=0x104"}, "the loop-mode bit 0x100 of Register 13 RegFlags is a service-mode setting"},
        {{"set", "VintOver=12"}, "Register 53 VintOver is a service-mode register"},
        {{"set", "SetPoint"}, "'SetPoint' is not REG=VALUE"},
        {{"set", "Bogus=1"}, "no register 'Bogus'"},
    };
    for (const auto& c : cases) {
        const CtlResult r = RunOnSim(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.args.back() << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The transcript is not cleared inside the loop, so this one check covers all eleven runs.
    EXPECT_TRUE(Sim().Transcript().empty()) << Sim().Transcript();
}

TEST_F(CtlScript, SetThatTheBoardDoesNotKeep_Exit1WithBothValues) {
    // 41A00000 is 20.0 as a single-precision float, so the read-back after writing 25 disagrees.
    // set then exits 1 and names both values.
    Sim().AddReplyOverride({"$RN0?", false, {"41A00000"}});  // the board still says 20
    const CtlResult r = RunOnSim({"set", "SetPoint=25"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Register 0 SetPoint holds 20 after writing 25"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

// ---- the board against a document ------------------------------------------------

class CtlBoardDiff : public CtlScript, public ::testing::WithParamInterface<bool> {};

TEST_P(CtlBoardDiff, DownloadedOrUploadedDocument_BoardHoldsIt_ThenAChangeShows) {
    // Every run in this test uses the form chosen by the parameter, so download, upload and diff
    // are each checked in both number forms.
    const std::string form = GetParam() ? "--ieee" : "--no-ieee";
    auto record = std::make_unique<VHFile1>();
    record->SetPoint = 31.5f;
    record->Sensor2.SelectedEntry = 3;
    record->Sensor3.SelectedEntry = 4;  // "NTC type D": its C is almost 0
    // The document is saved directly through SaveVhFile, and the tool's download then writes it to
    // the board.
    ASSERT_TRUE(SaveVhFile(Path("bench.vh"), *record, ChannelTable()).Ok);
    ASSERT_EQ(RunOnSim({form, "download", "bench.vh"}).exit_code, 0);

    // diff with --board reads the board, prints nothing and exits 0 when every value matches.
    const CtlResult same = RunOnSim({form, "diff", "bench.vh", "--board"});
    EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
    EXPECT_TRUE(same.out.empty()) << same.out;

    // An upload renames the entries and takes the mode with the board's bit;
    // its coefficients come back through temperatures: none of that differs.
    ASSERT_EQ(RunOnSim({form, "upload", "board.vh"}).exit_code, 0);
    const CtlResult uploaded = RunOnSim({form, "diff", "board.vh", "--board"});
    EXPECT_EQ(uploaded.exit_code, 0) << uploaded.out << uploaded.err;
    EXPECT_TRUE(uploaded.out.empty()) << uploaded.out;

    // Three registers are changed behind the tool's back. The output lists them in register order,
    // 0, 65 and 92, not in the order they were set.
    Sim().SetRegisterFloat(reg::SetPoint, 25);
    Sim().SetRegisterBits(reg::AlarmMask2, 0x47);
    Sim().SetRegisterFloat(reg::Sensor3CoefA, 0.0012f);
    const CtlResult changed = RunOnSim({form, "diff", "bench.vh", "--board"});
    EXPECT_EQ(changed.exit_code, 1) << changed.err;
    const std::vector<std::string> lines = SplitLines(changed.out);
    ASSERT_EQ(lines.size(), 3u) << changed.out;
    EXPECT_EQ(lines[0], "Register 0 SetPoint: 31.5 -> 25");
    // Only the board's side of Sensor3CoefA is pinned down; the document's value before the arrow
    // is not compared.
    EXPECT_TRUE(lines[1].starts_with("Register 65 Sensor3CoefA: ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" -> 0.0012")) << lines[1];
    // The document's AlarmMask2 of 0x43 (67) is shown against the board's 0x47 (71).
    EXPECT_EQ(lines[2], "Register 92 AlarmMask2: 67 (0x00000043) -> 71 (0x00000047)");
}

// The name generator turns the parameters true and false into the suffixes Ieee and Decimal.
INSTANTIATE_TEST_SUITE_P(Forms, CtlBoardDiff, ::testing::Values(true, false),
                         [](const auto& param_info) { return std::string(param_info.param ? "Ieee" : "Decimal"); });

TEST_F(CtlScript, ShowBoard_TheReportOfWhatTheBoardHolds) {
    Sim().SetRegisterFloat(reg::SetPoint, 12.5f);
    const CtlResult r = RunOnSim({"show", "--board"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The report header names the port where a file report would name the file.
    EXPECT_TRUE(r.out.starts_with("Board on " + SimPort() + " - kb70ctl\n")) << r.out;
    EXPECT_NE(r.out.find("  Setpoint... : 12.50\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Type : New upload\n"), std::string::npos) << r.out;
    // show --board only prints: the home directory holds no file afterwards.
    EXPECT_EQ(QDir(Home()).entryList(QDir::Files), QStringList()) << "nothing saved";

    // --board cannot be combined with a file to show, nor with two files to compare; both exit 2.
    EXPECT_EQ(RunOnSim({"show", "--board", "x.vh"}).exit_code, 2);
    EXPECT_EQ(RunOnSim({"diff", "a.vh", "b.vh", "--board"}).exit_code, 2);
}

// ---- JSON ------------------------------------------------------------------------

TEST_F(CtlScript, Json_OneDocumentForResultsOneObjectALineForStreams) {
    // This document is made without a board and is compared with the board further down.
    ASSERT_EQ(Run({"new", "a.vh"}).exit_code, 0);

    // version with --json prints one object holding the version, the format tag and its level.
    const QJsonObject version = Json(RunOnSim({"--json", "version"}).out);
    EXPECT_EQ(version["version"].toString(), "KB70 Regulator v2.15");
    EXPECT_EQ(version["format_tag"].toString(), "PRMF_v1.7a");
    EXPECT_EQ(version["format_level"].toInt(), 6);

    // --json is accepted after the command as well as before it. Bits registers carry a type and a
    // hex string; floats carry a value and a unit.
    const QJsonObject get = Json(RunOnSim({"get", "--json", "SetPoint", "RegFlags"}).out);
    const QJsonArray registers = get["registers"].toArray();
    ASSERT_EQ(registers.size(), 2);
    EXPECT_EQ(registers[0].toObject()["value"].toDouble(), 20.0);
    EXPECT_EQ(registers[0].toObject()["unit"].toString(), "°C");
    EXPECT_EQ(registers[1].toObject()["type"].toString(), "bits");
    EXPECT_EQ(registers[1].toObject()["hex"].toString(), "0x00000000");

    const QJsonObject show = Json(Run({"--json", "show", "a.vh"}).out);
    EXPECT_EQ(show["sections"].toArray()[0].toObject()["heading"].toString(), "Base");

    // Only Decay is changed on the board, so it is the first listed difference from the new
    // document's default of 0.1.
    Sim().SetRegisterFloat(reg::Decay, 0.3f);
    const CtlResult diff = RunOnSim({"--json", "diff", "a.vh", "--board"});
    EXPECT_EQ(diff.exit_code, 1);
    const QJsonObject differences = Json(diff.out);
    EXPECT_FALSE(differences["equal"].toBool());
    const QJsonObject decay = differences["differences"].toArray()[0].toObject();
    EXPECT_EQ(decay["name"].toString(), "Decay");
    EXPECT_EQ(decay["file"].toDouble(), 0.1);  // the float's own digits, not 0.10000000149
    EXPECT_EQ(decay["board"].toDouble(), 0.3);

    // A stream prints one JSON object per line rather than a single document. The readout counter
    // starts at 1, and T1 stays near 22.
    const CtlResult monitor = RunOnSim({"--json", "monitor", "--count", "5"});
    ASSERT_EQ(monitor.exit_code, 0) << monitor.err;
    const std::vector<std::string> lines = SplitLines(monitor.out);
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QJsonObject readout = Json(lines[i]);
        EXPECT_EQ(readout["readout"].toInt(), static_cast<int>(i + 1));
        EXPECT_NEAR(readout["T1"].toDouble(), 22.0, 0.5);
        EXPECT_FALSE(readout["time"].toString().isEmpty());
    }

    // config needs no board; the --port and --no-ieee given here come back in its object.
    const CtlResult config = Run({"--json", "--port", "/dev/ttyUSB3", "--no-ieee", "config"});
    const QJsonObject settings = Json(config.out);
    EXPECT_EQ(settings["port"].toString(), "/dev/ttyUSB3");
    EXPECT_FALSE(settings["ieee"].toBool());

    // ports combined with --json exits 2.
    EXPECT_EQ(Run({"--json", "ports"}).exit_code, 2);
}

TEST_F(CtlScript, JsonLog_ProgressObjectsThenTheResult) {
    // Every line, progress and final alike, carries the target of 20 samples. The last line
    // reports the result, the sample count and 0 invalid lines.
    const CtlResult r = RunOnSim({"--json", "log", "run.txt", "--samples", "20"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out);
    ASSERT_GE(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_EQ(Json(line)["target"].toInt(), 20);
    }
    const QJsonObject last = Json(lines.back());
    EXPECT_EQ(last["result"].toString(), "done");
    EXPECT_EQ(last["samples"].toInt(), 20);
    EXPECT_EQ(last["invalid"].toInt(), 0);
}

// ---- failures are failures ---------------------------------------------------

TEST_F(CtlScript, Version_BoardInItsBootloaderOrWithoutTag_PrintsWhatItGotAndExits1) {
    // The board in its bootloader answers both version queries with "ERR". version prints each
    // answer as it comes, then fails for the missing tag.
    PutBoardIntoBootloader();
    const CtlResult boot = RunOnSim({"version"});
    EXPECT_EQ(boot.exit_code, 1);
    EXPECT_EQ(boot.out, "ERR\nERR\n");
    EXPECT_NE(boot.err.find("Error - the long version holds no parameter-format tag: expected a word starting with "
                            "\"PRMF\" (such as PRMF_v1.7a)"),
              std::string::npos)
        << boot.err;

    {
        // The port is opened in its own scope so that it is closed again before the next tool run.
        const std::string path = SimPort();
        test::SimPort port(path);
        port.Command("g\n");  // the regulator again
    }
    // With an empty tag the regulator answers normally and both version lines are printed. The
    // exit is still 1, because no parameter-format tag is found.
    Sim().SetFormatTag("");
    const CtlResult untagged = RunOnSim({"version"});
    EXPECT_EQ(untagged.exit_code, 1);
    EXPECT_EQ(untagged.out, "KB70 Regulator v2.15\nKB70 v2.15 build 2026\n");
}

TEST_F(CtlScript, StartAndStatusClear_ConfirmLikeTheOtherControlCommands) {
    // Both control commands print a confirmation line when they succeed.
    EXPECT_EQ(RunOnSim({"start"}).out, "Start regulator\n");
    EXPECT_EQ(RunOnSim({"status-clear"}).out, "Clear regulator status\n");
}

// Streams that never give a valid record: stopped after --timeout.
class CtlInvalidStream : public CtlScript {
protected:
    sim::SimOptions Options() const override {
        sim::SimOptions options = CtlScript::Options();
        // With garble_every at 1 every streamed line is garbled, so only --timeout can end the
        // command.
        options.faults.garble_every = 1;
        return options;
    }
};

TEST_F(CtlInvalidStream, CountedMonitorAndLog_StopAfterTheTimeoutWithExit1) {
    // The run gets 30 s, far more than the 1 s --timeout, so the test sees the tool stop itself.
    const CtlResult monitor = RunOnSim({"monitor", "--count", "5", "--timeout", "1"}, 30s);
    EXPECT_EQ(monitor.exit_code, 1) << monitor.err;
    EXPECT_NE(monitor.err.find("Error - no valid runtime record from the board on " + SimPort() + " for 1 s ("),
              std::string::npos)
        << monitor.err;
    EXPECT_NE(monitor.err.find(" invalid runtime lines dropped)"), std::string::npos) << monitor.err;
    // The last thing sent is "$A", which stops the stream before the tool exits.
    EXPECT_TRUE(Sim().Transcript().ends_with("$A\r"));

    const CtlResult log = RunOnSim({"log", "run.txt", "--samples", "5", "--timeout", "1"}, 30s);
    EXPECT_EQ(log.exit_code, 1) << log.err;
    EXPECT_TRUE(log.out.starts_with("0 samples written to run.txt, ")) << log.out;
    EXPECT_TRUE(log.out.ends_with(" invalid runtime lines dropped\n")) << log.out;
    // ", 0 invalid" must be absent, because the dropped count is above zero.
    EXPECT_EQ(log.out.find(", 0 invalid"), std::string::npos) << log.out;
    const std::vector<std::string> lines = SplitLines(ReadFile(Path("run.txt")));
    // The log holds 7 header lines, a 4-line STOP block and no sample. lines[8] is therefore the
    // second line of that block.
    ASSERT_EQ(lines.size(), 7u + 4u) << "header and STOP block, no sample";
    EXPECT_TRUE(lines[8].starts_with("STOP LOGG - ")) << lines[8];
    // Both commands leave the board with stream form 0.
    EXPECT_TRUE(StreamFormBecomes(0));
}

TEST_F(CtlScript, CountedMonitorOnABoardInItsBootloader_StopsAfterTheTimeout) {
    // No runtime lines arrive from the bootloader, so none are dropped and the time-out alone ends
    // the monitor.
    PutBoardIntoBootloader();
    const CtlResult r = RunOnSim({"monitor", "--count", "3", "--timeout", "1"}, 30s);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("for 1 s (0 invalid runtime lines dropped)"), std::string::npos) << r.err;
}

// monitor --count N gives N readouts, one for each record, at any record rate.
class CtlMonitorRate : public CtlScript, public ::testing::WithParamInterface<double> {
protected:
    sim::SimOptions Options() const override {
        sim::SimOptions options = CtlScript::Options();
        // The test parameter sets the simulated rate of runtime lines, 8 or 400 per second.
        options.lines_per_second = GetParam();
        return options;
    }
};

TEST_P(CtlMonitorRate, CountedMonitor_PrintsExactlyNReadouts) {
    // There must be exactly 12 readout lines, each beginning "T1 ", at both the slow and the fast
    // rate.
    const CtlResult r = RunOnSim({"monitor", "--count", "12"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out);
    EXPECT_EQ(lines.size(), 12u) << r.out;
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.starts_with("T1 ")) << line;
    }
}

// Names come out as 8PerSecond and 400PerSecond.
INSTANTIATE_TEST_SUITE_P(Rates, CtlMonitorRate, ::testing::Values(8.0, 400.0), [](const auto& param_info) {
    return std::to_string(static_cast<int>(param_info.param)) + "PerSecond";
});

// Ctrl+C before the count: exit 130; the log still gets its STOP block.
TEST_F(CtlScript, CtrlCBeforeTheCount_Exit130) {
    // Counts of a million keep both commands running until the interrupt. The same steps run first
    // for monitor and then for log.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"monitor", "--count", "1000000"},
                                                 std::vector<std::string>{"log", "long.txt", "--samples", "1000000"}}) {
        // The simulator's command list is cleared for each run, so the wait for 7 commands below
        // counts from this run's start.
        Sim().ClearCommands();
        QProcess process;
        std::vector<std::string> full = {"--port", SimPort()};
        full.insert(full.end(), args.begin(), args.end());
        Start(process, full);
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(Sim().WaitForCommands(7, 20s));  // the stream is on again after the version
        const uint64_t streamed = Sim().StreamedLines();
        // Waiting for ten more streamed lines makes sure the command is already reading the stream
        // when SIGINT arrives.
        ASSERT_TRUE(Sim().WaitForStreamedLines(streamed + 10, 20s));
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        // 130 is 128 plus SIGINT's number 2, the usual status for a program ended by Ctrl+C.
        EXPECT_EQ(process.exitCode(), 130) << args[0] << process.readAllStandardError().toStdString();
        EXPECT_TRUE(StreamFormBecomes(0)) << args[0];
    }
    // Only the log run wrote long.txt. With 7 header lines and the 4-line STOP block it holds at
    // least 11 lines. The STOP LOGG line is third from the end whatever the sample count.
    const std::vector<std::string> lines = SplitLines(ReadFile(Path("long.txt")));
    ASSERT_GE(lines.size(), 11u);
    EXPECT_TRUE(lines[lines.size() - 3].starts_with("STOP LOGG - "));
}

// A USB adapter pulled during a stream command is a failure with or without a
// count (only Ctrl+C is a normal end); the log keeps its lines and its STOP block.
TEST_F(CtlScript, AdapterPulledDuringAStream_Exit1NamingThePort) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"monitor"}, std::vector<std::string>{"log", "pulled.txt", "--samples", "1000000"}}) {
        // The first pass leaves the adapter unplugged, so the second pass plugs it back in before
        // starting.
        if (Sim().Unplugged()) {
            std::string error;
            ASSERT_TRUE(Sim().Plug(&error)) << error;
        }
        Sim().ClearCommands();
        // The port path is read after any replug, so the expected message names the path the tool
        // was given.
        const std::string port = SimPort();
        QProcess process;
        std::vector<std::string> full = {"--port", port};
        full.insert(full.end(), args.begin(), args.end());
        Start(process, full);
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(Sim().WaitForCommands(7, 20s));  // the stream is on again after the version
        const uint64_t streamed = Sim().StreamedLines();
        ASSERT_TRUE(Sim().WaitForStreamedLines(streamed + 10, 20s));
        // Unplugging mid-stream must end the tool on its own with exit 1, unlike Ctrl+C.
        ASSERT_TRUE(Sim().Unplug());
        ASSERT_TRUE(process.waitForFinished(20000));
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), 1) << args[0] << err;
        EXPECT_NE(err.find("The serial port " + port + " was closed - error 1 [Serial port invalid]"),
                  std::string::npos)
            << err;
    }
    // The log run's file keeps its lines and ends with the STOP block, its STOP LOGG line third
    // from the end.
    const std::vector<std::string> lines = SplitLines(ReadFile(Path("pulled.txt")));
    ASSERT_GE(lines.size(), 11u);
    EXPECT_TRUE(lines[lines.size() - 3].starts_with("STOP LOGG - "));
}

TEST_F(CtlScript, LogOntoAnExistingFile_RefusedUnlessForced) {
    WriteFile("run.txt", "an earlier measurement\n");
    // The name "run" is given without an extension; the refusal names "run.txt", the file the log
    // would write.
    const CtlResult refused = RunOnSim({"log", "run", "--samples", "3"});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_NE(refused.err.find("Error - File \"run.txt\" exists; it was not replaced (use --force to replace it)."),
              std::string::npos)
        << refused.err;
    // Exit 3 leaves the earlier content untouched and sends nothing to the board.
    EXPECT_EQ(ReadFile(Path("run.txt")), "an earlier measurement\n");
    EXPECT_TRUE(Sim().Transcript().empty());

    // With --force the same command replaces the file and logs the three samples.
    const CtlResult forced = RunOnSim({"log", "run", "--samples", "3", "--force"});
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(forced.out, "3 samples written to run.txt, 0 invalid runtime lines dropped\n");
}

TEST_F(CtlScript, DeviceHangsUpWhileConnecting_FailsWithinSecondsNamingThePort) {
    Sim().HangUpAfter(2);
    // Every exchange used to wait out its time-out: 22 to 28 s.
    const CtlResult r = RunOnSim({"version"}, 12s);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("The serial port " + SimPort() + " was closed - error 1 [Serial port invalid]"),
              std::string::npos)
        << r.err;
}

// stdout that cannot take the output: a full disk, a pipe without reader.
TEST_F(CtlScript, OutputThatCannotBeWritten_Exit1WithTheReason) {
    // The document is made first so that show has something to print.
    ASSERT_EQ(Run({"new", "a.vh"}).exit_code, 0);
    int pipe_fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. Only the copy that dup2 places on stdout
    // survives exec, because dup2 clears the close-on-exec flag on its target.
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    ::close(pipe_fds[0]);  // nobody will read
    // write_end is captured by value into the child modifier, which runs in the child between fork
    // and exec.
    const int write_end = pipe_fds[1];

    // Cases with closed_pipe false write into /dev/full. The others write into a pipe whose reader
    // is closed, so their writes fail with "Broken pipe". The monitor is the only case expected to
    // exit 0 with no reason.
    const struct {
        std::vector<std::string> args;
        bool closed_pipe;  // else /dev/full
        int exit_code;
        const char* reason;
    } cases[] = {
        {{"show", "a.vh"}, false, 1, "No space left on device"},
        {{"--version"}, false, 1, "No space left on device"},
        {{"show", "a.vh"}, true, 1, "Broken pipe"},
        {{"--port", SimPort(), "get", "SetPoint"}, true, 1, "Broken pipe"},
        // A reader that goes away ends a monitor as it always has.
        {{"--port", SimPort(), "monitor"}, true, 0, nullptr},
    };
    for (const auto& c : cases) {
        QProcess process;
        if (c.closed_pipe) {
            process.setChildProcessModifier([write_end] { ::dup2(write_end, STDOUT_FILENO); });
        } else {
            // Every write to /dev/full fails with "No space left on device".
            process.setStandardOutputFile(QStringLiteral("/dev/full"));
        }
        Start(process, c.args);
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(process.waitForFinished(30000));
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), c.exit_code) << c.args.back() << err;
        if (c.reason != nullptr) {
            EXPECT_NE(err.find(std::string("kb70ctl: cannot write the output: ") + c.reason), std::string::npos) << err;
        }
    }
    ::close(write_end);
    // The monitor case must still have switched the board's stream off when its reader went away.
    EXPECT_TRUE(StreamFormBecomes(0));
}

// ---- firmware ------------------------------------------------------------------

class CtlFlashScript : public CtlScript {
protected:
    // Records from `first` in 16-byte pieces up to `end`, with an extension
    // record when the upper address changes.
    static std::string Program(const std::vector<std::pair<int, int>>& ranges) {
        // upper starts at 0, so no extension record is written for data below 0x10000. A type-4
        // record carries the upper 16 bits big-endian: at 0x1FFFF0 it holds 00 1F, and the data
        // record that follows gets address 0xFFF0.
        std::string hex;
        int upper = 0;
        for (const auto& [first, end] : ranges) {
            for (int at = first; at < end; at += 16) {
                if ((at >> 16) != upper) {
                    upper = at >> 16;
                    hex += Record(0, 4, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)}) + "\n";
                }
                // The last piece of a range is shorter when the range length is not a multiple of
                // 16: min(16, end - at).
                hex += Record(at & 0xFFFF, 0, Bytes(at, std::min(16, end - at))) + "\n";
            }
        }
        // Type 1 is the end-of-file record and carries no data.
        return hex + Record(0, 1, {}) + "\n";
    }
};

TEST_F(CtlFlashScript, TwoRecordsOnOneLine_RefusedNamingTheLineBeforeTheBoardIsTouched) {
    WriteFile("fw.hex", Record(0x300, 0, Bytes(0x300, 16)) + "\n" + Record(0x310, 0, Bytes(0x310, 16)) +
                            Record(0x320, 0, Bytes(0x320, 16)) + "\n" + Record(0, 1, {}) + "\n");
    const CtlResult r = RunOnSim({"flash", "fw.hex"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err,
              "File error - The file is not a Intelhex file we support\n"
              "Line 2: syntax error (characters after the checksum)\n");
    EXPECT_TRUE(Sim().Transcript().empty());
}

TEST_F(CtlFlashScript, Summary_SaysWhatLiesOutsideTheWritableWindow) {
    // 0x2F0-0x2FF lies below 0x300, and 0x200000-0x20000F lies past the window, 16 bytes each. The
    // rest, 0x300-0x31F and 0x1FFFF0-0x1FFFFF, is written.
    WriteFile("fw.hex", Program({{0x2F0, 0x320}, {0x1FFFF0, 0x200010}}));
    const CtlResult r = RunOnSim({"flash", "fw.hex"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("16 bytes below 0x300 (the bootloader's own area) and 16 bytes from 0x200000 on lie outside "
                         "the writable window and are not written\n"),
              std::string::npos)
        << r.out;
    const std::vector<uint8_t> flash = Sim().FlashImage();
    // The image spans 0x200000 bytes, so 0x200000 is the first address past its end.
    ASSERT_EQ(flash.size(), 0x200000u);
    // 0x2FF stays 0xFF, unwritten, while 0x300 holds the pattern byte from the file.
    EXPECT_EQ(flash[0x2FF], 0xFF);
    EXPECT_EQ(flash[0x300], Bytes(0x300, 1)[0]);
}

TEST_F(CtlFlashScript, Verify_CleanStartsTheProgram_ADifferenceIsExit1WithItsAddress) {
    // 0x300 to 0x340 is 64 bytes, four 16-byte data records.
    WriteFile("fw.hex", Program({{0x300, 0x340}}));
    const CtlResult clean = RunOnSim({"flash", "--verify", "fw.hex"});
    ASSERT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_TRUE(clean.out.ends_with("Firmware written and verified; the board runs its new program.\n")) << clean.out;
    // "g" awaits no answer: the board may read it a moment after the tool has ended.
    ASSERT_TRUE(Sim().WaitForCommand("g", 10s));
    EXPECT_EQ(Sim().Mode(), sim::BoardMode::Regulator);
    // The transcript must contain this exact sequence, ending with the start command "g".
    EXPECT_NE(Sim().Transcript().find("a000330\n\rd01\n\rg\n\r"), std::string::npos);

    Sim().ClearTranscript();
    // The first program wrote 0x313 as (0x313 * 7) % 251 = 5509 % 251 = 238, 0xEE. kept therefore
    // differs from the 0x5A that the second file asks for.
    Sim().SetBadFlashCell(0x313);  // keeps the first program's byte
    const uint8_t kept = Sim().FlashImage()[0x313];
    // A single 16-byte record of 0x5A covers 0x310 to 0x31F.
    WriteFile("fw2.hex", Record(0x310, 0, std::vector<uint8_t>(16, 0x5A)) + "\n" + Record(0, 1, {}) + "\n");
    const CtlResult bad = RunOnSim({"flash", "--verify", "fw2.hex"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find(Printf("Verify error at 0x000313: the board holds 0x%02X where the file has 0x5A; the "
                                  "program was not started.",
                                  kept)),
              std::string::npos)
        << bad.err;
    // After a verify error the start command is not the last thing sent, and the board stays in
    // its bootloader.
    EXPECT_FALSE(Sim().Transcript().ends_with("g\n\r"));
    EXPECT_EQ(Sim().Mode(), sim::BoardMode::Bootloader);
}

// ---- tool and settings -------------------------------------------------------

TEST_F(CtlFixture, VersionOptionAndConfig_ShowTheProgramAndTheEffectiveSettings) {
    // This test uses the plain fixture, so no simulator is started.
    const CtlResult version = Run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "kb70ctl (ZO_Zivareriz) VA_Zodararer 1.0.1\n");
    // --version takes no command after it; adding ports exits 2.
    EXPECT_EQ(Run({"--version", "ports"}).exit_code, 2);

    // The profile supplies the port and the log sample rate, and the command line supplies speed,
    // service mode and unit. config reports the merged result.
    SetProfile(QStringLiteral("Global/PORT"), QStringLiteral("/dev/ttyS4"));
    SetProfile(QStringLiteral("Global/SAMPLERATE"), 2);
    const CtlResult config = Run({"--speed", "9600", "--service", "--fahrenheit", "config"});
    EXPECT_EQ(config.exit_code, 0) << config.err;
    // The IEEE form is reported as the number form although neither --ieee nor --no-ieee was
    // given. The boot speed stays at 115200 even with --speed set.
    EXPECT_EQ(config.out,
              "Port:            /dev/ttyS4\n"
              "Speed:           9600 baud\n"
              "Boot speed:      115200 baud\n"
              "Number form:     IEEE754 hexadecimal (--ieee)\n"
              "Service mode:    on\n"
              "Unit:            °F\n"
              "Log sample rate: 2 (1 samples / sec)\n"
              "Log limit:       none\n"
              "Profile:         " +
                  Path(QStringLiteral("config/Varnholt/ZO_Zivareriz.conf")).toStdString() + "\n");
}

}  // namespace
}  // namespace kb70::test
