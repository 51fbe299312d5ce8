// kb70ctl autotune end to end against a fast simulated stage (10 J/K, kTe
// 0.3 s, streamed at twenty times the board's pace): the JSON result, Ctrl+C
// during the relay (exit 130, board restored), and wrong usage.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <bit>
#include <csignal>

#include "ctl_fixture.h"
#include "params/registers.h"

namespace kb70::test {
namespace {

using namespace std::chrono_literals;

// The RegFlags value of a board whose regulator runs PID and starts on its own; each test seeds
// the board with it and expects to find it again at the end.
constexpr uint32_t kPidRunning = kRegulatorPID | kRegAutostart;

// Each test gets its own simulator. At 400 lines a second the tuning finishes in test time, and
// the small 10 J/K capacity with a 0.3 s kTe keeps the plant quick to answer the relay.
class CtlAutotune : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        sim::SimOptions options = FastOptions();
        options.lines_per_second = 400;
        options.plant.capacity_j_per_k = 10;
        // Registers hold raw 32-bit words, so the float kTe is handed over as its bit pattern.
        options.registers = {{reg::RegFlags, kPidRunning}, {reg::KTe, std::bit_cast<uint32_t>(0.3f)}};
        StartSimulator(options);
    }
};

TEST_F(CtlAutotune, Json_OneObjectWithTheGainsAndTheBoardRestored) {
    const CtlResult r = RunOnSim({"--json", "autotune", "--rule", "ziegler-nichols", "--power", "40"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_EQ(o["result"].toString(), "done");
    EXPECT_EQ(o["rule"].toString(), "ziegler-nichols");
    EXPECT_TRUE(o["restored"].toBool());
    EXPECT_FALSE(o["applied"].toBool());
    const QJsonObject relay = o["relay"].toObject();
    EXPECT_NEAR(relay["d"].toDouble(), 40.0, 0.5) << "40 % of Max power out";
    // Ziegler-Nichols gives kP = 0.6 Ku, checked within 0.1 % of Ku; for Ku 50 the expected kP is
    // 30 ± 0.05.
    EXPECT_NEAR(o["after"].toObject()["kP"].toDouble(), 0.6 * relay["Ku"].toDouble(), 1e-3 * relay["Ku"].toDouble());
    EXPECT_EQ(o["before"].toObject()["kP"].toDouble(), 20.0);
    // Restored means RegFlags is back at PID running and MaxPower reads 100 again after the relay.
    EXPECT_EQ(Sim().RegisterBits(reg::RegFlags), kPidRunning);
    EXPECT_EQ(Sim().RegisterFloat(reg::MaxPower), 100.0f);
    // "$RW" is the save-to-FLASH command, so the run must never make its changes permanent.
    for (const std::string& command : Sim().Commands()) {
        EXPECT_NE(command, "$RW");
    }
}

TEST_F(CtlAutotune, CtrlC_DuringTheRelayExit130WithTheBoardRestored) {
    QProcess process;
    Start(process, {"--port", SimPort(), "autotune"});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The switch to Algo: RegFlags written as PID running less the mode, plus mode 2.
    const std::string to_algo = "$R13=" + std::to_string((kPidRunning & ~kRegModeMask) | kRegulatorAlgo);
    // Waiting for that exact write proves the relay is under way before the signal is sent.
    ASSERT_TRUE(Sim().WaitForCommand(to_algo, 30s)) << "the relay phase did not start";
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(30000));
    // 130 is 128 plus SIGINT's number 2, the usual exit code of a program stopped by Ctrl+C.
    EXPECT_EQ(process.exitCode(), 130);
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_NE(err.find("stopped by the user"), std::string::npos) << err;
    EXPECT_NE(err.find("restored"), std::string::npos) << err;
    EXPECT_EQ(Sim().RegisterBits(reg::RegFlags), kPidRunning);
    // The restore reaches the Algo registers too: the hysteresis reads 5 after the stop.
    EXPECT_EQ(Sim().RegisterFloat(reg::AlgoHysteresis), 5.0f);
}

TEST_F(CtlAutotune, WrongUsage_Exit2AndTheBoardIsNotAsked) {
    const std::vector<std::vector<std::string>> cases = {
        {"autotune", "--rule", "pessen"}, {"autotune", "--power", "0"},   {"autotune", "--band", "ten"},
        {"autotune", "--check", "0.01"},  {"autotune", "--timeout", "5"},
    };
    for (const std::vector<std::string>& args : cases) {
        const CtlResult r = RunOnSim(args);
        // args[1] is the option under test and names the failing case.
        EXPECT_EQ(r.exit_code, 2) << args[1];
        EXPECT_NE(r.err.find("autotune"), std::string::npos) << r.err;
    }
    // Checked after every case has run: no bad option may lead to any command on the wire.
    EXPECT_TRUE(Sim().Commands().empty());
}

}  // namespace
}  // namespace kb70::test
