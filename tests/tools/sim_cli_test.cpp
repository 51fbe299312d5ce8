// The simulator's shared command line: the parser on its own, the demo board
// in the plant model and on a running simulator, and kb70sim and
// "kb70ctl sim" started as programs with the same options.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include "params/registers.h"
#include "sim/demo_board.h"
#include "sim/register_bank.h"
#include "sim/sim_args.h"
#include "sim/simulator.h"
#include "sim/thermal_model.h"
#include "support/sim_fixture.h"

namespace kb70::test {
namespace {

using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

// Each argument is quoted and followed by a space, so an empty argument shows as '' in failure
// traces.
std::string Joined(const Args& args) {
    std::string text;
    for (const std::string& a : args) {
        text += "'" + a + "' ";
    }
    return text;
}

// ---- the parser ------------------------------------------------------------

struct Accepted {
    // The command line to parse; check then runs its expectations on the parsed result.
    Args args;
    std::function<void(const sim::SimArgs&)> check;
};

TEST(SimArgsParse, AcceptedLists_SetOptionsAndProgramSwitches) {
    // Each list is parsed on its own. Both the "--opt=value" and the "--opt value" forms appear,
    // and for a repeated option the last value counts.
    const Accepted cases[] = {
        {{},
         [](const sim::SimArgs& a) {
             EXPECT_TRUE(a.options.bootloader.enabled);  // a board has a bootloader
             EXPECT_TRUE(a.options.registers.empty());
             EXPECT_FALSE(a.help);
             EXPECT_TRUE(a.flash_dump.empty());
             EXPECT_FALSE(a.bootloader_silent);
         }},
        {{"--no-bootloader"}, [](const sim::SimArgs& a) { EXPECT_FALSE(a.options.bootloader.enabled); }},
        // --bootloader is a no-op for old scripts: it does not undo --no-bootloader.
        {{"--bootloader", "--no-bootloader", "--bootloader"},
         [](const sim::SimArgs& a) { EXPECT_FALSE(a.options.bootloader.enabled); }},
        {{"--demo"},
         [](const sim::SimArgs& a) {
             // --demo replaces the register presets with the demo list and leaves the default line
             // rate alone.
             EXPECT_EQ(a.options.registers, sim::DemoRegisters());
             EXPECT_EQ(a.options.lines_per_second, sim::SimOptions().lines_per_second);
         }},
        {{"--rate=200", "--ambient", "-5.5", "--form7-values", "27", "--board-id", "0x1a6", "--link", "/tmp/l",
          "--garble=3", "--hang-up-after", "0", "--baud", "9600", "--startup-delay", "0"},
         [](const sim::SimArgs& a) {
             EXPECT_EQ(a.options.lines_per_second, 200.0);
             EXPECT_EQ(a.options.plant.ambient_c, -5.5);
             EXPECT_EQ(a.options.form7_values, 27);
             // The board id "0x1a6" is read as hexadecimal with its prefix and in lower case.
             EXPECT_EQ(a.options.bootloader.id, 0x1A6);
             EXPECT_EQ(a.options.link_path, "/tmp/l");
             EXPECT_EQ(a.options.faults.garble_every, 3);
             EXPECT_EQ(a.options.faults.hang_up_after, 0);
             EXPECT_EQ(a.options.baud, 9600);
             EXPECT_EQ(a.options.plant.startup_delay_s, 0.0);
         }},
        {{"--flash-dump", "f.bin", "--bootloader-silent", "--wrong-address-after", "3", "--wrong-data-address-after=4",
          "--locked", "--app-baud", "9600", "--boot-baud", "115200", "--silent", "--echo-only", "--bad-flash-cell",
          "0x310"},
         [](const sim::SimArgs& a) {
             EXPECT_EQ(a.flash_dump, "f.bin");
             EXPECT_EQ(a.bad_flash_cell, 0x310u);
             EXPECT_TRUE(a.bootloader_silent);
             EXPECT_EQ(a.wrong_address_after, 3);
             EXPECT_EQ(a.wrong_data_address_after, 4);
             EXPECT_TRUE(a.options.bootloader.locked);
             EXPECT_EQ(a.options.speeds.application, 9600);
             EXPECT_EQ(a.options.speeds.bootloader, 115200);
             EXPECT_TRUE(a.options.faults.silent);
             EXPECT_TRUE(a.options.faults.echo_only);
         }},
        {{"--tag", "PRMF_v1.6a", "--no-tag", "--version", "KB70 test", "--rate", "10", "--rate", "30"},
         [](const sim::SimArgs& a) {
             // --no-tag after --tag leaves the format tag empty.
             EXPECT_EQ(a.options.identity.format_tag, "");
             EXPECT_EQ(a.options.identity.version, "KB70 test");
             EXPECT_EQ(a.options.lines_per_second, 30.0);  // the last one counts
         }},
        {{"--help", "--no-such-option"}, [](const sim::SimArgs& a) { EXPECT_TRUE(a.help); }},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        std::string error;
        // ParseSimArgs gives an empty result on failure and writes the reason into error; every
        // list here must succeed.
        const auto parsed = sim::ParseSimArgs(c.args, &error);
        ASSERT_TRUE(parsed) << error;
        c.check(*parsed);
    }
}

TEST(SimArgsParse, WrongUsage_ReturnsWhatIsWrong) {
    // Each list must fail with exactly this text. After "--" every argument counts as positional.
    // --bad-flash-cell reads 1000000 as hexadecimal, 0x1000000, which is not below the limit. A
    // bootloader conflict is reported whichever option comes first.
    const struct {
        Args args;
        std::string message;
    } cases[] = {
        {{"--rate"}, "--rate needs a value"},
        {{"--rate", "fast"}, "--rate takes a number from 0.1 to 10000, not 'fast'"},
        {{"--rate", "nan"}, "--rate takes a number from 0.1 to 10000, not 'nan'"},
        {{"--ambient=-61"}, "--ambient takes a number from -60 to 100, not '-61'"},
        {{"--form7-values", "26"}, "--form7-values takes 25, 27 or 28, not '26'"},
        {{"--garble", "2.5"}, "--garble takes a whole number from 0 to 1000000000, not '2.5'"},
        {{"--hang-up-after", "-1"}, "--hang-up-after takes a whole number from 0 to 1000000000, not '-1'"},
        {{"--board-id", "123456789"}, "--board-id takes a hexadecimal id of 1 to 8 digits, not '123456789'"},
        {{"--board-id", "-1"}, "--board-id takes a hexadecimal id of 1 to 8 digits, not '-1'"},
        {{"--silent=yes"}, "--silent takes no value"},
        {{"--port", "/dev/ttyS0"}, "unknown option --port"},
        {{"demo"}, "unexpected argument 'demo'"},
        {{"--", "--demo"}, "unexpected argument '--demo'"},
        {{"--link", ""}, "--link needs a path"},
        {{"--no-bootloader", "--flash-dump", "f.bin"},
         "--flash-dump needs the bootloader, which --no-bootloader switches off"},
        {{"--wrong-address-after", "2", "--no-bootloader"},
         "--wrong-address-after needs the bootloader, which --no-bootloader switches off"},
        {{"--bad-flash-cell", "1000000"},
         "--bad-flash-cell takes a hexadecimal address below 0x1000000, not '1000000'"},
        {{"--no-bootloader", "--bad-flash-cell=300"},
         "--bad-flash-cell needs the bootloader, which --no-bootloader switches off"},
        {{"--no-bootloader", "--bootloader-silent"},
         "--bootloader-silent needs the bootloader, which --no-bootloader switches off"},
    };
    for (const auto& c : cases) {
        std::string error;
        // The message is compared in full, so a changed wording in the parser fails here.
        EXPECT_FALSE(sim::ParseSimArgs(c.args, &error)) << Joined(c.args);
        EXPECT_EQ(error, c.message) << Joined(c.args);
    }
}

// ---- the demo board --------------------------------------------------------

// Every time the loop switches set points the plate has settled close to the
// one it leaves; the output both heats and cools, fan 1 goes through off,
// low and high, and no alarm comes up.
TEST(DemoBoard, PlateSettlesOnEachSetPointBeforeTheLoopSwitches) {
    sim::RegisterBank bank;
    // The bank starts from the board's defaults, and each demo preset then overwrites its
    // register's raw bits.
    for (const sim::RegisterPreset& p : sim::DemoRegisters()) {
        bank.SetBits(p.number, p.bits);
    }
    const double ts = bank.Float(reg::SampleTime);
    for (int loop_time : {reg::LoopTimeHigh, reg::LoopTimeLow}) {
        // Loop times count samples, so multiplying by ts gives seconds; both phases must last 20
        // to 30 s.
        const double seconds = bank.Bits(loop_time) * ts;
        EXPECT_TRUE(seconds > 19.99 && seconds < 30.01) << loop_time << ": " << seconds << " s";
    }

    sim::ThermalModel model(sim::PlantOptions{});
    // Three full loops, each one high phase and one low phase.
    const uint64_t samples = 3ull * (bank.Bits(reg::LoopTimeHigh) + bank.Bits(reg::LoopTimeLow));
    std::set<float> fan_voltages;
    bool heated = false, cooled = false;
    int switches = 0;
    // The first sample is taken before the loop so that each later sample has one to compare with.
    sim::RuntimeSample previous = model.Step(bank);
    for (uint64_t i = 1; i < samples; ++i) {
        const sim::RuntimeSample s = model.Step(bank);
        // Bit 0 of the flag word must be set on every sample after the first.
        ASSERT_EQ(s.fgtFLAG & 1, 1) << "regulator not running at sample " << i;
        // A change of the set point marks a switch, and the previous sample's plate temperature
        // must be within 1 degree of the set point being left.
        if (s.fgTr != previous.fgTr) {
            ++switches;
            EXPECT_NEAR(previous.fgTa1, previous.fgTr, 1.0) << "switch " << switches << " at sample " << i;
        }
        // Only the startup-delay bit is masked out; any other error bit fails the sample.
        EXPECT_EQ(s.g_error & ~sim::kErrStartupDelay, 0u) << "sample " << i;
        // The set keeps distinct fan 1 voltages only, so off, low and high make exactly three.
        fan_voltages.insert(s.fgF1Tc);
        heated |= s.fgTc > 0;
        cooled |= s.fgTc < 0;
        previous = s;
    }
    // Two switches per loop times three loops gives 6.
    EXPECT_EQ(switches, 6);  // three loops, the last switch on the last sample
    EXPECT_TRUE(heated);
    EXPECT_TRUE(cooled);
    EXPECT_EQ(fan_voltages.size(), 3u);
}

TEST(DemoBoard, RunningSimulator_StartsWithTheDemoRegistersAndKeepsThemOverReboot) {
    std::string error;
    const auto args = sim::ParseSimArgs({"--demo"}, &error);
    ASSERT_TRUE(args) << error;
    // The simulator takes the parsed --demo options; both live registers and FLASH must then hold
    // the demo bits.
    sim::Simulator simulator(args->options);
    ASSERT_TRUE(simulator.Start(&error)) << error;
    for (const sim::RegisterPreset& p : sim::DemoRegisters()) {
        EXPECT_EQ(simulator.RegisterBits(p.number), p.bits) << p.number;
        EXPECT_EQ(simulator.FlashBits(p.number), p.bits) << p.number;
    }

    // Command sends a line and returns its echo followed by the given number of reply lines;
    // register 13 replies in decimal.
    SimPort port(simulator.DevicePath());
    const std::string flags = std::to_string(kRegulatorPID | kRegAutostart | kRegLoopMode);
    EXPECT_EQ(port.Command("$R13?", 1), (Lines{"$R13?", flags}));
    EXPECT_EQ(port.Command("$BC", 1).size(), 2u);
    // Register 13 is read again after $BC and must still show the demo flags.
    EXPECT_EQ(port.Command("$R13?", 1), (Lines{"$R13?", flags}));

    // "$RC" sets the FLASH to the board's own defaults, not to the demo.
    EXPECT_EQ(port.Command("$RC", 1).size(), 2u);
    EXPECT_EQ(port.Command("$BC", 1).size(), 2u);
    // Compared with the RegFlags of a freshly built bank, the board's default.
    EXPECT_EQ(port.Command("$R13?", 1), (Lines{"$R13?", std::to_string(sim::RegisterBank().Bits(reg::RegFlags))}));
}

// ---- kb70sim and "kb70ctl sim" ----------------------------------------------

struct Program {
    std::string label;
    // Executable to start; before holds arguments that come ahead of the simulator's own.
    QString path;
    QStringList before;  // arguments ahead of the simulator's
};

// Only programs whose path macro was defined at build time are listed, so the list can be empty.
std::vector<Program> Programs() {
    std::vector<Program> list;
#ifdef KB70SIM_PATH
    list.push_back({"kb70sim", QStringLiteral(KB70SIM_PATH), {}});
#endif
#ifdef KB70CTL_PATH
    list.push_back({"kb70ctl sim", QStringLiteral(KB70CTL_PATH), {QStringLiteral("sim")}});
#endif
    return list;
}

class SimPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        // QCoreApplication needs argc and argv to stay valid while it lives, so they are static.
        // The static app is built on the first SetUp and serves every later test.
        static int argc = 1;
        static char name[] = "sim_cli_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        ASSERT_TRUE(home_.isValid());
        if (Programs().empty()) {
            // With neither program built, each test of this fixture is skipped rather than failed.
            GTEST_SKIP() << "neither program was built";
        }
    }

    // kb70ctl reads the profile in HOME: give it an empty one of its own.
    void Start(QProcess& process, const Program& program, const Args& args) {
        // The system environment is copied, with HOME and XDG_CONFIG_HOME moved into this
        // fixture's temporary directory.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(env);
        // program.before comes first, so "sim" precedes the options for kb70ctl; start does not
        // wait for the process.
        QStringList list = program.before;
        for (const std::string& a : args) {
            list << QString::fromStdString(a);
        }
        process.start(program.path, list);
    }

    struct Finished {
        int exit_code = -1;  // -1: crashed or still running at the deadline
        std::string out;
        std::string err;
    };
    // Waits up to 30 s. On timeout it kills the process, waits up to 5 s more and returns -1 with
    // empty output. A crash also leaves -1, because only a normal exit copies the code.
    Finished Run(const Program& program, const Args& args) {
        QProcess process;
        Start(process, program, args);
        Finished result;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(5000);
            return result;
        }
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        if (process.exitStatus() == QProcess::NormalExit) {
            result.exit_code = process.exitCode();
        }
        return result;
    }

private:
    // A fresh temporary directory per fixture; QTemporaryDir removes it when the fixture is
    // destroyed.
    QTemporaryDir home_;
};

TEST_F(SimPrograms, BothTakeDemoAndNoBootloader) {
    const struct {
        Args args;
        Lines after_dollar_b;  // "$B\n" then "i\n": echoes and replies
    } cases[] = {
        {{"--demo", "--no-bootloader"}, {"$B", "ERR", "i", "ERR"}},
        {{"--demo", "--board-id", "2B6"}, {"$B", "i", "2B6", "U"}},
    };
    const std::string flags = std::to_string(kRegulatorPID | kRegAutostart | kRegLoopMode);
    for (const Program& program : Programs()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(program.label + " " + Joined(c.args));
            QProcess process;
            Start(process, program, c.args);
            ASSERT_TRUE(process.waitForStarted(10000));
            // The program's first stdout line is its device path, so the test waits for output
            // before opening the port.
            ASSERT_TRUE(process.waitForReadyRead(30000)) << process.readAllStandardError().toStdString();
            const std::string device = process.readLine().trimmed().toStdString();
            {
                // The port lives in this block, so it is closed before the process is terminated.
                SimPort port(device);
                ASSERT_TRUE(port.IsOpen()) << device;
                EXPECT_EQ(port.Command("$R13?", 1), (Lines{"$R13?", flags}));
                ASSERT_TRUE(port.Send("$B\n\r") && port.Send("i\n\r"));
                Lines lines;
                for (std::size_t i = 0; i < c.after_dollar_b.size(); ++i) {
                    lines.push_back(port.ReadNonStreamLine().value_or("<none>"));
                }
                EXPECT_EQ(lines, c.after_dollar_b);
            }
            // terminate asks the process to stop, and the simulator must then exit normally with
            // code 0.
            process.terminate();
            ASSERT_TRUE(process.waitForFinished(10000));
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        }
    }
}

#ifdef KB70SIM_PATH
TEST_F(SimPrograms, Sigusr1PullsTheCableAndPlugsItInAgain) {
    QTemporaryDir folder;
    const std::string link = folder.filePath(QStringLiteral("kb70")).toStdString();
    QProcess process;
    // --link gives the device a fixed path, so the port can be reopened there after the device
    // comes back.
    Start(process, {"kb70sim", QStringLiteral(KB70SIM_PATH), {}}, {"--link", link});
    ASSERT_TRUE(process.waitForReadyRead(30000)) << process.readAllStandardError().toStdString();
    const std::string first = process.readLine().trimmed().toStdString();
    SimPort port(link);
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Command("$V", 1), (Lines{"$V", "KB70 Regulator v2.15"}));

    ::kill(static_cast<pid_t>(process.processId()), SIGUSR1);
    for (int i = 0; i < 100 && port.ReadLine(std::chrono::milliseconds(100)); ++i) {
    }
    EXPECT_TRUE(port.HungUp());
    EXPECT_FALSE(std::filesystem::exists(link)) << "the link goes with the device";

    ::kill(static_cast<pid_t>(process.processId()), SIGUSR1);
    ASSERT_TRUE(process.waitForReadyRead(10000));
    const std::string second = process.readLine().trimmed().toStdString();
    EXPECT_FALSE(second.empty());
    ASSERT_TRUE(port.Open(link)) << second << " (was " << first << ")";
    EXPECT_EQ(port.Command("$V", 1), (Lines{"$V", "KB70 Regulator v2.15"}));

    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
}
#endif

TEST_F(SimPrograms, WrongUsageAndHelp_UseTheSharedTexts) {
    std::string message;
    // The parser's own message for a wrong value is taken as the reference text that both programs
    // must print.
    ASSERT_FALSE(sim::ParseSimArgs({"--form7-values", "26"}, &message));
    for (const Program& program : Programs()) {
        SCOPED_TRACE(program.label);
        const Finished wrong = Run(program, {"--form7-values", "26"});
        EXPECT_EQ(wrong.exit_code, 2);
        // Each program prefixes stderr with its own name, exits with 2 and points to --help.
        const std::string prefix = program.label.starts_with("kb70ctl") ? "kb70ctl: " : "kb70sim: ";
        EXPECT_TRUE(wrong.err.starts_with(prefix + message)) << wrong.err;
        EXPECT_NE(wrong.err.find("--help"), std::string::npos) << wrong.err;

        // --help exits with 0 and prints the shared option help within its output.
        const Finished help = Run(program, {"--help"});
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_NE(help.out.find(sim::SimOptionsHelp()), std::string::npos) << help.out;
    }
}

}  // namespace
}  // namespace kb70::test
