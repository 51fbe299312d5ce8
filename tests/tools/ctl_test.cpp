// kb70ctl end to end: the real binary, its exit status and output, against
// the board simulator over a pty where a board is needed.

#include <gtest/gtest.h>

#include <QFileInfo>

#include <regex>

#include "ctl_fixture.h"
#include "params/channels.h"
#include "params/record.h"
#include "params/vh_file.h"

namespace kb70::test {
namespace {

using namespace std::chrono_literals;

using CtlFiles = CtlFixture;

// This is the expected show output for a fresh document, up to the dated footer. The footer is
// checked separately because it carries the date and time of printing.
constexpr const char* kDefaultReport = R"(default.vh - kb70ctl

Base
  User text.. : Enter user comment here...
  Setpoint... : 20.00
  Sensor type : NTC type A

Alarm
  Voltage In - over .........  : 30.0 V
  Voltage In - under ........  : 10.0 V
  Current Out - over ........  : 15.0 A
  Internal - over ...........  : 13.0 V
  Internal - under ..........  : 7.0 V
  FAN 1 current limit - over   : 2.0 A
  FAN 2 current limit - over   : 2.0 A
  Temperature sensor T1 - high : 80.0 °C
  Temperature sensor T1 - low  : -40.0 °C
  Temperature sensor T4 - high : 60.0 °C

Fan 1
  Mode ......... : Off

Fan 2
  Mode ......... : Off

Sensor 1
  Select : 1
  Type : NTC type A
  Mode : 0x04
  Gain : 1.00
  Offset : 0.00
  low T : 253.15
  low R : 29875.80
  mid T : 298.15
  mid R : 3057.70
  high T : 333.15
  high R : 759.40

Sensor 2
  Select : 1
  Type : NTC type A
  Mode : 0x04
  Gain : 1.00
  Offset : 0.00
  low T : 253.15
  low R : 29875.80
  mid T : 298.15
  mid R : 3057.70
  high T : 333.15
  high R : 759.40

Sensor 3
  Select : 1
  Type : NTC type A
  Mode : 0x04
  Gain : 1.00
  Offset : 0.00
  low T : 253.15
  low R : 29875.80
  mid T : 298.15
  mid R : 3057.70
  high T : 333.15
  high R : 759.40

Sensor 4
  Select : 4
  Type : NTC type D
  Mode : 0x04
  Gain : 1.00
  Offset : 0.00
  low T : 253.15
  low R : 78219.00
  mid T : 273.15
  mid R : 28836.80
  high T : 333.15
  high R : 2965.14

Regulator
  Sample rate (ts) : 0.05
  Mode : off

)";

// new writes a default document and show prints it. The report must match kDefaultReport exactly,
// up to the footer.
TEST_F(CtlFiles, NewThenShow_PrintsTheDefaultReport) {
    const CtlResult made = Run({"new", "default.vh"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const CtlResult shown = Run({"show", "default.vh"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;

    const std::string expected = kDefaultReport;
    ASSERT_TRUE(shown.out.starts_with(expected)) << shown.out;
    // The footer is whatever follows the fixed text. regex_match requires it to be exactly the one
    // generated-and-printed line, ending in a newline.
    const std::string footer = shown.out.substr(expected.size());
    EXPECT_TRUE(std::regex_match(
        footer, std::regex(R"(Generated from \[VA_Zodararer 1\.0\.1\] and printed \d{4}-\d\d-\d\d at \d\d:\d\d\n)")))
        << footer;
    // A successful show writes nothing to stderr.
    EXPECT_TRUE(shown.err.empty()) << shown.err;
}

TEST_F(CtlFiles, NewKeepsAnExistingFileUnlessForced) {
    ASSERT_EQ(Run({"new", "a.vh"}).exit_code, 0);
    // Cutting the file to 10 bytes marks it: a refused new must leave it at exactly that size.
    QFile::resize(Path("a.vh"), 10);
    const CtlResult refused = Run({"new", "a.vh"});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_NE(refused.err.find("exists"), std::string::npos) << refused.err;
    EXPECT_EQ(QFileInfo(Path("a.vh")).size(), 10);
    // With --force the file is written again and show can read it.
    EXPECT_EQ(Run({"new", "--force", "a.vh"}).exit_code, 0);
    EXPECT_EQ(Run({"show", "a.vh"}).exit_code, 0);
}

TEST_F(CtlFiles, Diff_ListsEachDifferenceAndExits1_EqualExits0) {
    // a.vh keeps the defaults. b.vh changes a register, a bitmask, a sensor entry, the comment and
    // a channel limit.
    auto record = std::make_unique<VHFile1>();
    ChannelTable channels;
    ASSERT_TRUE(SaveVhFile(Path("a.vh"), *record, channels).Ok);
    record->SetPoint = 35.5f;
    record->AlarmMask2 = 0x47;
    record->Sensor2.SelectedEntry = 3;
    record->Comment = "bench 2";
    channels[5].Max = 60;
    ASSERT_TRUE(SaveVhFile(Path("b.vh"), *record, channels).Ok);

    // Each difference comes on its own line with the old value before the arrow: registers first,
    // then the sensor entry, the comment and the channel.
    const CtlResult differ = Run({"diff", "a.vh", "b.vh"});
    EXPECT_EQ(differ.exit_code, 1) << differ.err;
    EXPECT_EQ(SplitLines(differ.out), (std::vector<std::string>{
                                          "Register 0 SetPoint: 20 -> 35.5",
                                          "Register 92 AlarmMask2: 67 (0x00000043) -> 71 (0x00000047)",
                                          "Sensor 2 SelectedEntry: 1 -> 3",
                                          "Comment: \"Enter user comment here...\" -> \"bench 2\"",
                                          "Channel 5 Tr1 Max: 100 -> 60",
                                      }));

    // A file compared with itself gives no output and exit 0.
    const CtlResult same = Run({"diff", "b.vh", "b.vh"});
    EXPECT_EQ(same.exit_code, 0) << same.err;
    EXPECT_TRUE(same.out.empty()) << same.out;
}

TEST_F(CtlFiles, DamagedOrMissingDocument_MessageAndExit3) {
    ASSERT_EQ(Run({"new", "good.vh"}).exit_code, 0);
    // cut.vh is the good document cut to 300 bytes; alien.vh holds text that is not a parameter
    // file.
    QFile::copy(Path("good.vh"), Path("cut.vh"));
    QFile::resize(Path("cut.vh"), 300);
    {
        QFile f(Path("alien.vh"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("MZ this is not a parameter file");
    }
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"show", "cut.vh"}, "Error - File \"cut.vh\" is damaged or truncated."},
        {{"show", "alien.vh"}, "Error - Unkown file format."},
        {{"show", "missing.vh"}, "Error - Cannot open file \"missing.vh\""},
        {{"diff", "good.vh", "cut.vh"}, "is damaged or truncated."},
        {{"download", "cut.vh"}, "is damaged or truncated."},
    };
    // Each bad input, whether shown, compared or downloaded, exits 3 with its message on stderr
    // and prints nothing on stdout.
    for (const Case& c : cases) {
        const CtlResult r = Run(c.args);
        EXPECT_EQ(r.exit_code, 3) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST_F(CtlFiles, WrongUsage_Exit2WithAHint) {
    // Each case is a usage mistake: an unknown command or option, a missing or extra argument, or
    // a bad option value.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"--bogus", "ports"},
        {"show"},
        {"show", "a.vh", "b.vh"},
        {"diff", "a.vh"},
        {"monitor", "--count", "many"},
        {"log", "x.txt", "--rate", "4"},
        {"log"},
        {"--speed", "fast", "version"},
        {"--reply-timeout", "5", "version"},
        {"--reply-timeout=soon", "version"},
        {"--port"},
        {"new", "--force=yes", "a.vh"},
        {"stop", "now"},
    };
    for (const auto& args : cases) {
        const CtlResult r = Run(args);
        // The joined arguments serve only to label a failure message.
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        EXPECT_EQ(r.exit_code, 2) << joined << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << joined << r.err;
    }
}

TEST_F(CtlFiles, HelpForTheToolAndEachCommand) {
    const CtlResult tool = Run({"--help"});
    EXPECT_EQ(tool.exit_code, 0);
    // The tool's help must list each command at the start of an indented line. Each command's own
    // --help must exit 0 and begin with its usage line.
    for (const char* command :
         {"ports",      "version",    "new",           "download", "upload",       "show",   "diff",
          "get",        "set",        "monitor",       "log",      "flash",        "stop",   "start",
          "save-flash", "load-flash", "default-flash", "reboot",   "status-clear", "config", "sim"}) {
        EXPECT_NE(tool.out.find(std::string("\n  ") + command), std::string::npos) << command;
        const CtlResult own = Run({command, "--help"});
        EXPECT_EQ(own.exit_code, 0) << command;
        EXPECT_TRUE(own.out.starts_with(std::string("Usage: kb70ctl [options] ") + command)) << own.out;
    }
}

}  // namespace
}  // namespace kb70::test
