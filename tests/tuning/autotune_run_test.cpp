// The tuning run against the simulated board over a real pty: a fast stage
// (10 J/K, kTe 0.3 s: an oscillation period of about 0.7 s of board time)
// streamed at twenty times the board's own pace. Every run must end with the
// board holding the parameters it had (the simulator's registers compared
// with a snapshot taken before) and no FLASH store ("$RW") unless asked.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <array>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "params/record.h"
#include "params/registers.h"
#include "support/connection_fixture.h"
#include "support/sim_registers.h"
#include "tuning/autotune_run.h"
#include "tuning/tune_board.h"

namespace kb70::tuning {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Registers = test::RegisterImage;

// The flags word of a board whose regulator runs PID with autostart. The simulator starts with it,
// and the PI test expects it back after the new gains are applied.
constexpr uint32_t kPidRunning = kRegulatorPID | kRegAutostart;

// Simulator registers hold raw 32-bit words, so a float preset stores the float's exact bit
// pattern. For example, 0.3f reaches the board as the same float it would read back.
sim::RegisterPreset Float(int number, float value) { return {number, std::bit_cast<uint32_t>(value)}; }

class AutotuneRunTest : public test::ConnectionFixture {
protected:
    // mkdtemp replaces the trailing X's with a unique name. If it fails, root_ stays empty and
    // SetUp stops the test before anything is written. The by-id folder becomes the link's
    // serial-by-id root.
    AutotuneRunTest() {
        char folder[] = "/tmp/kb70-autotune-XXXXXX";
        if (mkdtemp(folder) != nullptr) {
            root_ = folder;
            fs::create_directories(root_ / "by-id");
        }
    }
    // Uses the error_code overload, so a folder that is missing or already gone never throws from
    // the destructor.
    ~AutotuneRunTest() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Every test's pty link lives inside its own temporary folder, which the destructor removes
    // together with the link.
    sim::SimOptions Options() const override {
        sim::SimOptions options = ConnectionFixture::Options();
        options.lines_per_second = 400;  // ts 0.05 s: board time runs twenty times the wall clock
        options.plant.capacity_j_per_k = 10;
        options.link_path = (root_ / "kb70").string();
        // With PID and autostart set, the regulator is already running when the link connects. kTe
        // is given as float bits.
        options.registers = {{reg::RegFlags, kPidRunning}, Float(reg::KTe, 0.3f)};
        return options;
    }

    // root_ is checked before the fixture connects. board_ is built last because it takes Link(),
    // which exists only after the fixture's SetUp.
    void SetUp() override {
        ASSERT_FALSE(root_.empty());
        ConnectionFixture::SetUp();
        settings_.port = QString::fromStdString((root_ / "kb70").string());
        Link().SetSerialByIdRoot((root_ / "by-id").string());
        board_.emplace(Link());
    }

    // The board wrapper holds Link(), so it is destroyed before the fixture tears the connection
    // down.
    void TearDown() override {
        board_.reset();
        ConnectionFixture::TearDown();
    }

    // Connects, lets the regulator settle at its set point and notes the registers.
    void Connect(AutotuneRun& run) {
        ASSERT_TRUE(Link().Connect());
        ASSERT_EQ(Link().ConnectionState(), kStateStreaming);
        // Records must reach the run's inbox from the first one on, so the tap goes in before the
        // wait for settling.
        TapRuntimeRecords(*session_, run.Inbox());
        // Settled means more than 20 valid records and frTa within 0.05 of fgTr in the latest
        // record.
        ASSERT_TRUE(WaitFor([this] {
            const RuntimeRecord r = Monitor().RecordSnapshot();
            return Monitor().ValidRecordCount() > 20 && std::abs(r.frTa - r.fgTr) < 0.05f;
        })) << "the regulator did not settle";
        // The snapshot is taken after settling, so Changed() compares against the board the run
        // starts from. Clearing the command log makes FlashStores and the write checks see only
        // the run's commands.
        before_ = Snapshot();
        Sim().ClearCommands();
    }

    Registers Snapshot() const { return test::RegisterSnapshot(*sim_); }
    // The registers that differ from the snapshot, by number.
    std::vector<int> Changed() const { return test::ChangedRegisters(before_, Snapshot()); }
    // Counts the "$RW" commands received since the last ClearCommands.
    int FlashStores() const { return test::CommandCount(*sim_, "$RW"); }

    // Runs until Finished; `on_relay_cycle` is called once, at the first full relay cycle.
    void Run(AutotuneRun& run, const std::function<void()>& on_relay_cycle = {}) {
        bool called = false;
        // The called latch makes on_relay_cycle fire on the first Relay progress with at least one
        // cycle and never again.
        QObject::connect(&run, &AutotuneRun::ProgressChanged, [&](AutotuneProgress p) {
            if (!called && on_relay_cycle && p.phase == AutotunePhase::Relay && p.cycles >= 1) {
                called = true;
                on_relay_cycle();
            }
        });
        // The spy exists before Start, so a Finished emitted while the run is going is counted by
        // wait().
        QSignalSpy finished(&run, &AutotuneRun::Finished);
        run.Start();
        // When Start ends the run at once, as a refusal does, Running() is already false and
        // nothing is waited for. Otherwise the wait is up to 60 s of wall clock.
        if (run.Running()) {
            ASSERT_TRUE(finished.wait(60000)) << "the run did not finish";
        }
        EXPECT_FALSE(run.Running());
        if (on_relay_cycle) {
            EXPECT_TRUE(called) << "the relay phase was not reached";
        }
    }

    // Polls done, letting Qt deliver events for up to 5 ms per pass and then sleeping 2 ms, so
    // signals and pty reads arrive while the test waits. Returns false once the deadline (10 s by
    // default) has passed.
    static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // Default settings except for a 1 s noise phase, which keeps each run short.
    static AutotuneSettings Fast() {
        AutotuneSettings s;
        s.noise_s = 1.0;
        return s;
    }

    fs::path root_;
    std::optional<SessionTuneBoard> board_;
    Registers before_{};
};

TEST_F(AutotuneRunTest, FindsGainsAndLeavesTheBoardAsItWas) {
    AutotuneRun run(*board_, Fast());
    QSignalSpy samples(&run, &AutotuneRun::SampleTaken);
    Connect(run);
    Run(run);

    const AutotuneOutcome& o = run.Outcome();
    EXPECT_EQ(o.end, AutotuneEnd::Done) << o.reason;
    EXPECT_TRUE(o.restored);
    ASSERT_TRUE(o.relay && o.tuning);
    // The stage is expected to oscillate with a period of about 0.7 s, so Pu must fall between 0.3
    // and 2.
    EXPECT_GT(o.relay->pu, 0.3);
    EXPECT_LT(o.relay->pu, 2.0);
    EXPECT_GT(o.relay->a, o.relay->h);
    EXPECT_NEAR(o.relay->d, 50.0, 0.5) << "half of Max power out";
    EXPECT_GE(o.relay->h, kMinRelayHysteresis);
    // The default rule gives kP = Ku / 3.2. For example, Ku 100 gives 31.25.
    EXPECT_NEAR(o.tuning->gains.kp, o.relay->ku / 3.2, 1e-6 * o.tuning->gains.kp);
    // These are the gains the run read from the simulated board before changing anything.
    EXPECT_EQ(o.before, (PidGains{20, 2, 5}));
    EXPECT_GE(o.run_time, o.relay_time + 1.0) << "the noise phase comes first";
    EXPECT_GT(samples.count(), 100);
    // No register may differ from the snapshot, and no FLASH store may have happened.
    EXPECT_EQ(Changed(), std::vector<int>{});
    EXPECT_EQ(FlashStores(), 0);
}

TEST_F(AutotuneRunTest, AppliesAndSavesOnlyWhenAskedAfterTheCheckStep) {
    // Starts from PI so that the apply step has to switch the mode to PID.
    Sim().SetRegisterBits(reg::RegFlags, kRegulatorPI | kRegAutostart);
    AutotuneSettings settings = Fast();
    settings.rule = TuningRule::SomeOvershoot;
    settings.check_step = 1.0;
    settings.apply = true;
    settings.save = true;
    AutotuneRun run(*board_, settings);
    Connect(run);
    Run(run);

    const AutotuneOutcome& o = run.Outcome();
    ASSERT_EQ(o.end, AutotuneEnd::Done) << o.reason;
    EXPECT_TRUE(o.restored && o.applied && o.saved);
    ASSERT_TRUE(o.tuning && o.check);
    EXPECT_GT(o.check->old_gains.iae, 0);
    EXPECT_GT(o.check->new_gains.iae, 0);
    EXPECT_TRUE(o.check->new_gains.settling);
    // With apply and save set, only the three gains and the flags may change.
    EXPECT_EQ(Changed(), (std::vector<int>{reg::Kp, reg::Ki, reg::Kd, reg::RegFlags}));
    EXPECT_EQ(Sim().RegisterFloat(reg::Kp), static_cast<float>(o.tuning->gains.kp));
    EXPECT_EQ(Sim().RegisterFloat(reg::Ki), static_cast<float>(o.tuning->gains.ki));
    EXPECT_EQ(Sim().RegisterFloat(reg::Kd), static_cast<float>(o.tuning->gains.kd));
    EXPECT_EQ(Sim().RegisterBits(reg::RegFlags), kPidRunning) << "PI becomes PID";
    EXPECT_EQ(FlashStores(), 1);
    // The FLASH copy of kP must hold the new value after the single store.
    EXPECT_EQ(Sim().FlashBits(reg::Kp), Sim().RegisterBits(reg::Kp));
}

TEST_F(AutotuneRunTest, RefusesWithTheReasonAndChangesNothing) {
    struct Case {
        uint32_t flags;
        uint32_t error_bits;
        float t1_high;  // with the T1 high alarm on
        const char* reason;
    };
    // A T1 high limit of 200 is far above the set point, so that alarm limit plays no part in the
    // refusal.
    constexpr float kNoLimit = 200;
    const Case cases[] = {
        {kRegulatorAlgo | kRegAutostart, 0, kNoLimit, "P, PI, PD or PID"},
        {kPidRunning | kRegLoopMode, 0, kNoLimit, "loop mode"},
        {kRegulatorPID, 0, kNoLimit, "not running"},
        {kPidRunning, sim::kErrVinHigh, kNoLimit, "Uin to high"},  // an alarm in the first records
        {kPidRunning, 0, 15, "not inside the T1 alarm limits"},    // set point 18 above the high limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case reconnects after the registers are changed, so the run's first records already
        // show that case's flags and errors.
        Link().Disconnect();
        Sim().SetRegisterBits(reg::RegFlags, c.flags);
        Sim().InjectErrorBits(c.error_bits);
        // The T1 high alarm is enabled in every case. Only the limit in t1_high differs.
        Sim().SetRegisterBits(reg::AlarmMask2, kAlarmT1High);
        Sim().SetRegisterFloat(reg::T1High, c.t1_high);
        AutotuneRun run(*board_, Fast());
        ASSERT_TRUE(Link().Connect());
        TapRuntimeRecords(*session_, run.Inbox());
        // The snapshot is taken right after connecting, without waiting for settling, because a
        // refusal comes before any change.
        before_ = Snapshot();
        Sim().ClearCommands();
        Run(run);

        EXPECT_EQ(run.Outcome().end, AutotuneEnd::Refused);
        EXPECT_NE(run.Outcome().reason.find(c.reason), std::string::npos) << run.Outcome().reason;
        EXPECT_TRUE(run.Outcome().restored);
        // A refusal must not write anything, and any command containing '=' counts as a write
        // here.
        for (const std::string& command : Sim().Commands()) {
            EXPECT_EQ(command.find('='), std::string::npos) << "a write: " << command;
        }
        EXPECT_EQ(Changed(), std::vector<int>{});
    }
}

// Each way of ending during the relay phase puts the board back.
TEST_F(AutotuneRunTest, EveryAbortDuringTheRelayRestoresTheBoard) {
    struct Case {
        const char* name;
        double band;
        double timeout_s;  // board time; the relay needs several seconds of it here
        std::function<void(AutotuneRun&, sim::Simulator&, std::stop_source&)> at_first_cycle;
        AutotuneEnd end;
        const char* reason;
    };
    // The first three cases act at the first relay cycle. A 0.2 C band is narrower than the swing,
    // and a 1.5 s limit is shorter than the relay phase needs, so those two end without any
    // action.
    const std::vector<Case> cases = {
        {"RequestStop", 10, 900, [](AutotuneRun& run, sim::Simulator&, std::stop_source&) { run.RequestStop(); },
         AutotuneEnd::Stopped, "stopped"},
        {"stop token", 10, 900, [](AutotuneRun&, sim::Simulator&, std::stop_source& stop) { stop.request_stop(); },
         AutotuneEnd::Stopped, "stopped"},
        {"alarm", 10, 900,
         [](AutotuneRun&, sim::Simulator& sim, std::stop_source&) { sim.InjectErrorBits(sim::kErrVinHigh); },
         AutotuneEnd::Aborted, "Uin to high"},
        {"band", 0.2, 900, {}, AutotuneEnd::Aborted, "left the band"},
        {"time limit", 10, 1.5, {}, AutotuneEnd::Aborted, "the time limit of 1.5 s was reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the alarm the "alarm" case injected, so the next case connects to a healthy
        // board.
        Sim().InjectErrorBits(0);
        Link().Disconnect();
        // A stop_source cannot be un-requested, so each case gets a new one.
        std::stop_source stop;
        AutotuneSettings settings = Fast();
        settings.band = c.band;
        settings.timeout_s = c.timeout_s;
        AutotuneRun run(*board_, settings, stop.get_token());
        Connect(run);
        if (c.at_first_cycle) {
            // The lambda refers to c, run and stop, and is called from the progress slot while Run
            // is running.
            Run(run, [&] { c.at_first_cycle(run, Sim(), stop); });
        } else {
            Run(run);
        }
        const AutotuneOutcome& o = run.Outcome();
        EXPECT_EQ(o.end, c.end);
        EXPECT_NE(o.reason.find(c.reason), std::string::npos) << o.reason;
        EXPECT_TRUE(o.restored);
        // No case may leave a tuning result behind.
        EXPECT_FALSE(o.tuning.has_value());
        EXPECT_EQ(Changed(), std::vector<int>{});
        EXPECT_EQ(FlashStores(), 0);
    }
}

TEST_F(AutotuneRunTest, UnpluggedDuringTheRelayRestoresWhenTheAdapterReturns) {
    AutotuneRun run(*board_, Fast());
    Connect(run);
    bool restoring = false;
    // Latches once any Restoring progress has been seen and is never reset.
    QObject::connect(&run, &AutotuneRun::ProgressChanged,
                     [&](AutotuneProgress p) { restoring = restoring || p.phase == AutotunePhase::Restoring; });
    Run(run, [&] {
        ASSERT_TRUE(Sim().Unplug());
        // The run notices the closed port and waits for it; the adapter comes back.
        QTimer::singleShot(0, [&] {
            // The adapter is plugged back only after the run has reported Restoring, so the run is
            // already waiting for the port when it returns.
            ASSERT_TRUE(WaitFor([&] { return restoring; }));
            std::string error;
            ASSERT_TRUE(Sim().Plug(&error)) << error;
        });
    });

    const AutotuneOutcome& o = run.Outcome();
    EXPECT_EQ(o.end, AutotuneEnd::Aborted);
    EXPECT_NE(o.reason.find("serial port closed"), std::string::npos) << o.reason;
    EXPECT_TRUE(o.restored);
    EXPECT_EQ(Changed(), std::vector<int>{});
    EXPECT_EQ(FlashStores(), 0);
}

TEST_F(AutotuneRunTest, ABoardThatHangsUpForGoodGetsTheValuesToRestoreByHand) {
    AutotuneSettings settings = Fast();
    // Limits how long the run waits for the port before giving up.
    settings.port_wait = 300ms;
    AutotuneRun run(*board_, settings);
    Connect(run);
    // At the first relay cycle the simulated board stops answering for good, so the restore cannot
    // happen.
    Run(run, [&] { Sim().HangUpAfter(0); });

    const AutotuneOutcome& o = run.Outcome();
    EXPECT_EQ(o.end, AutotuneEnd::Aborted);
    EXPECT_FALSE(o.restored);
    // The mode bits still show Algo, which means the board was left relaying.
    EXPECT_EQ(Sim().RegisterBits(reg::RegFlags).value() & kRegModeMask, kRegulatorAlgo) << "left relaying";
    const std::vector<std::string> expected = {"AlgoDeadBand (register 14) = 5", "AlgoHysteresis (register 15) = 5",
                                               "MaxPower (register 6) = 100",
                                               "RegFlags (register 13) = 134 (0x00000086)"};
    EXPECT_EQ(o.hand_restore, expected);
}

// What is typed in by hand is what the board held, to the last digit.
TEST(HandRestoreLinesTest, ValuesKeepEveryDigitTheyNeed) {
    // The record starts zeroed, and only the three registers set below hold values.
    VHFile1 record{};
    // These values need many significant digits, so a line printed with too few digits would not
    // parse back to the same float.
    ASSERT_TRUE(SetRegisterFloat(record, 1, 0.123456789f));
    ASSERT_TRUE(SetRegisterFloat(record, 0, -17.34567f));
    ASSERT_TRUE(SetRegisterUnsigned(record, reg::RegFlags, 134));
    const std::array<int, 3> registers = {1, 0, reg::RegFlags};
    const std::vector<std::string> lines = HandRestoreLines(record, registers);
    ASSERT_EQ(lines.size(), registers.size());
    // Only the first two registers are floats. Their printed values must parse back to exactly the
    // stored float.
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string value = lines[i].substr(lines[i].find(" = ") + 3);
        EXPECT_EQ(std::stof(value), GetRegisterFloat(record, registers[i])) << lines[i];
    }
    EXPECT_EQ(lines[1], "SetPoint (register 0) = -17.34567");
    EXPECT_EQ(lines[2], "RegFlags (register 13) = 134 (0x00000086)");
}

}  // namespace
}  // namespace kb70::tuning
