// Regulator > "Autotune..." against the simulated board on a fast stage
// (10 J/K, kTe 0.3 s: an oscillation period of about 0.7 s of board time)
// streamed at twenty times the board's own pace: the run from the dialog to
// its result table, the window's commands while it goes, every way of ending
// it early, Apply and "Apply and save to FLASH", and the command's enable
// rule. The simulator's registers, compared with a snapshot, and its command
// log prove what the board was left with and whether FLASH was written.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "gui/dialogs/autotune_chart.h"
#include "gui/dialogs/autotune_dialog.h"
#include "gui/pages/regulator_page.h"
#include "gui/widgets/scope_ctrl.h"
#include "params/registers.h"
#include "shell_fixture.h"
#include "sim/simulator.h"
#include "support/sim_registers.h"

namespace kb70::gui {
namespace {

using tuning::AutotuneEnd;
using Registers = kb70::test::RegisterImage;

// The flags of a regulator in PID mode that starts by itself; SetUp gives the board these, and
// each test checks that RegFlags ends with exactly this value.
constexpr uint32_t kPidRunning = kRegulatorPID | kRegAutostart;
// Upper bound for each wait on a run, in wall-clock milliseconds; with board time at twenty times
// the wall clock, 30000 ms is about 600 s of board time.
constexpr int kRunMs = 30000;

// Each test gets its own simulator, started before the base fixture's SetUp. Registers are
// compared with snapshots, and the simulator's command log is cleared at chosen points, to prove
// what a step changed.
class AutotuneTest : public test::FrameFixture {
protected:
    void SetUp() override {
        sim::SimOptions options;
        options.lines_per_second = 400;  // ts 0.05 s: board time runs twenty times the wall clock
        options.plant.startup_delay_s = 0;
        options.plant.capacity_j_per_k = 10;
        // The board comes up running PID with autostart, and kTe is stored as the raw bits of the
        // float 0.3.
        options.registers = {{reg::RegFlags, kPidRunning}, {reg::KTe, std::bit_cast<uint32_t>(0.3f)}};
        sim_.emplace(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        // The registers as the board started; the Apply test writes all of them back from here
        // before each case.
        fresh_ = Snapshot();
        // The document gets the board's mode so the Autotune command's P-mode enable rule sees a P
        // mode.
        document_.RegFlags = kPidRunning;
        // Settings() dereferences sim_, so the simulator must be started before the base fixture
        // runs.
        test::FrameFixture::SetUp();
        ShowFrame();
    }

    void TearDown() override {
        test::FrameFixture::TearDown();
        // The frame goes first, then the simulator: the reverse of SetUp.
        sim_.reset();
    }

    GlobalSettings Settings() const override {
        GlobalSettings settings;
        settings.port = QString::fromStdString(sim_->DevicePath());
        return settings;
    }

    // Also used to rebuild the window after a case that closed it.
    void ShowFrame() {
        Frame().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame()));
    }

    // Connects and waits until the regulator holds its set point (when it
    // runs); notes the registers.
    void ConnectSettled(bool running = true) {
        Trigger(Command::Connect);
        ASSERT_TRUE(BoardIdle());
        ASSERT_EQ(Board().connection_state, kStateStreaming);
        // When running is false the wait is skipped. Settled means the Tr1 and Sp1 readouts both
        // parse as numbers less than 0.05 apart; for example, "25.03" against "25.00" gives 0.03
        // and passes.
        ASSERT_TRUE(!running || WaitFor([&] {
            const QString tr1 = View().ReadoutLabel(Readout::Tr1).text();
            const QString sp1 = View().ReadoutLabel(Readout::Sp1).text();
            bool ok_tr = false;
            bool ok_sp = false;
            const double difference = tr1.toDouble(&ok_tr) - sp1.toDouble(&ok_sp);
            return ok_tr && ok_sp && std::abs(difference) < 0.05;
        })) << "the regulator did not settle";
        // The snapshot and the cleared command log are taken after settling, so Changed() and
        // FlashStores() count only what later steps do.
        before_ = Snapshot();
        sim_->ClearCommands();
        Frame().UpdateCommandStates();
    }

    CAutotuneDialog& OpenDialog() {
        Trigger(Command::Autotune);
        CAutotuneDialog* dialog = View().AutotuneDialog();
        // gtest's ASSERT macros only work in functions returning void, so this one reports with
        // EXPECT_NE.
        EXPECT_NE(dialog, nullptr) << "the command did not open the dialog";
        return *dialog;
    }

    static QPushButton& ButtonOf(CAutotuneDialog& dialog, const char* name) {
        // Buttons are found by object name, not by caption.
        auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(button, nullptr) << name;
        return *button;
    }

    static QString TextOf(CAutotuneDialog& dialog, const QString& name) {
        auto* label = dialog.findChild<QLabel*>(name);
        // A missing label yields "<no name>" so that a failed comparison names the label.
        return label != nullptr ? label->text() : QStringLiteral("<no %1>").arg(name);
    }

    // Starts the run and waits until it has measured a full relay cycle.
    void StartAndWaitForRelay(CAutotuneDialog& dialog) {
        ButtonOf(dialog, "start").click();
        ASSERT_TRUE(dialog.Running());
        // Ends once the phase label reads "Relay oscillation" and the cycle count is at least 1.
        // On timeout it prints the phase the run reached.
        ASSERT_TRUE(WaitFor(
            [&] {
                return TextOf(dialog, QStringLiteral("phase")) == QStringLiteral("Relay oscillation") &&
                       TextOf(dialog, QStringLiteral("cycles")).toInt() >= 1;
            },
            kRunMs))
            << TextOf(dialog, QStringLiteral("phase")).toStdString();
    }

    bool WaitForOutcome(CAutotuneDialog& dialog) {
        // A result needs both: the run has stopped and an outcome is set.
        return WaitFor([&] { return !dialog.Running() && dialog.Outcome().has_value(); }, kRunMs);
    }

    Registers Snapshot() const { return kb70::test::RegisterSnapshot(*sim_); }
    // The registers that differ from the snapshot, by number.
    std::vector<int> Changed() const { return kb70::test::ChangedRegisters(before_, Snapshot()); }
    // Counts the "$RW" commands in the simulator's log since the last ClearCommands.
    int FlashStores() const { return kb70::test::CommandCount(*sim_, "$RW"); }

    std::optional<sim::Simulator> sim_;
    Registers fresh_{};
    Registers before_{};
};

TEST_F(AutotuneTest, RunFromTheDialogShowsTheGainsAndLeavesTheBoardAsItWas) {
    ConnectSettled();
    CAutotuneDialog& dialog = OpenDialog();
    // Nothing can be applied before a run has produced gains.
    EXPECT_FALSE(ButtonOf(dialog, "apply").isEnabled());
    StartAndWaitForRelay(dialog);

    // While it runs the board is the run's: only Disconnect stays.
    Frame().UpdateCommandStates();
    EXPECT_EQ(Frame().ActivityPane().text(), QStringLiteral("Autotune"));
    EXPECT_TRUE(Board().autotune_running);
    for (Command command :
         {Command::Autotune, Command::GetVersion, Command::Stop, Command::DownloadParameters, Command::GetParameters,
          Command::SaveToFlash, Command::Reboot, Command::NewFirmware, Command::GlobalSetup}) {
        EXPECT_FALSE(Frame().Action(command)->isEnabled()) << static_cast<int>(command);
    }
    EXPECT_TRUE(Frame().Action(Command::Disconnect)->isEnabled());
    EXPECT_FALSE(View().StartButton().isEnabled());
    EXPECT_FALSE(View().StopButton().isEnabled());
    EXPECT_FALSE(View().SendButton().isEnabled());
    EXPECT_FALSE(ButtonOf(dialog, "start").isEnabled());
    EXPECT_TRUE(ButtonOf(dialog, "stop").isEnabled());

    ASSERT_TRUE(WaitForOutcome(dialog));
    const tuning::AutotuneOutcome& o = *dialog.Outcome();
    ASSERT_EQ(o.end, AutotuneEnd::Done) << o.reason;
    ASSERT_TRUE(o.tuning && o.relay);
    EXPECT_TRUE(o.restored);
    EXPECT_EQ(TextOf(dialog, QStringLiteral("old_kP")), QStringLiteral("20"));
    // The table shows each gain with five significant digits ('g', 5); for example, 12.3456789
    // shows as "12.346".
    EXPECT_EQ(TextOf(dialog, QStringLiteral("new_kP")), QString::number(o.tuning->gains.kp, 'g', 5));
    EXPECT_EQ(TextOf(dialog, QStringLiteral("new_kI")), QString::number(o.tuning->gains.ki, 'g', 5));
    EXPECT_EQ(TextOf(dialog, QStringLiteral("new_kD")), QString::number(o.tuning->gains.kd, 'g', 5));
    EXPECT_TRUE(TextOf(dialog, QStringLiteral("relayFigures")).startsWith(QStringLiteral("Ku ")));
    EXPECT_GT(dialog.Chart().Scope().SampleCount(), 50);
    EXPECT_TRUE(ButtonOf(dialog, "apply").isEnabled());
    EXPECT_TRUE(ButtonOf(dialog, "applySave").isEnabled());
    EXPECT_EQ(ButtonOf(dialog, "discard").text(), QStringLiteral("&Discard"));

    // No changed register proves the run restored the board. No "$RW" means FLASH was not written.
    // An unmodified document means the result was not taken without Apply.
    EXPECT_EQ(Changed(), std::vector<int>{});
    EXPECT_EQ(FlashStores(), 0);
    EXPECT_FALSE(document_.IsModified());
    Frame().UpdateCommandStates();
    EXPECT_TRUE(Frame().ActivityPane().isHidden());
    EXPECT_TRUE(Frame().Action(Command::GetVersion)->isEnabled());
    EXPECT_TRUE(View().StopButton().isEnabled());

    // Discard closes the dialog; the board keeps what it had.
    ButtonOf(dialog, "discard").click();
    EXPECT_TRUE(WaitFor([&] { return View().AutotuneDialog() == nullptr; }));
    EXPECT_EQ(Changed(), std::vector<int>{});
}

// Apply writes kP, kI and kD (and PID in place of another P mode) and checks
// them; only "Apply and save to FLASH" stores them. The document takes them.
TEST_F(AutotuneTest, ApplyWritesTheGainsAndOnlyApplyAndSaveStoresThemInFlash) {
    // changed lists the register numbers expected to differ from before_ after the apply;
    // flash_stores is the expected count of "$RW".
    struct Case {
        const char* name;
        uint32_t mode;
        bool save;
        std::vector<int> changed;
        int flash_stores;
    };
    const Case cases[] = {
        {"Apply in PI", kRegulatorPI, false, {reg::Kp, reg::Ki, reg::Kd, reg::RegFlags}, 0},
        {"Apply and save in PID", kRegulatorPID, true, {reg::Kp, reg::Ki, reg::Kd}, 1},
    };
    ConnectSettled();
    CAutotuneDialog& dialog = OpenDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog is reused across cases, so each case first puts every register back to the
        // board's starting values, then sets its own mode on the board and in the document.
        for (int n = 0; n < static_cast<int>(fresh_.size()); ++n) {
            sim_->SetRegisterBits(n, fresh_[static_cast<std::size_t>(n)]);
        }
        sim_->SetRegisterBits(reg::RegFlags, c.mode | kRegAutostart);
        document_.RegFlags = c.mode | kRegAutostart;
        document_.SetModifiedFlag(false);
        before_ = Snapshot();
        sim_->ClearCommands();

        ButtonOf(dialog, "start").click();
        ASSERT_TRUE(WaitForOutcome(dialog));
        const tuning::AutotuneOutcome o = *dialog.Outcome();
        ASSERT_EQ(o.end, AutotuneEnd::Done) << o.reason;
        ASSERT_FALSE(o.tuning->kte_changed);
        EXPECT_EQ(Changed(), std::vector<int>{}) << "the run restores the board";
        // The apply buttons are enabled only after the outcome, so the test waits before clicking.
        ASSERT_TRUE(WaitFor([&] { return ButtonOf(dialog, "apply").isEnabled(); }));

        ButtonOf(dialog, c.save ? "applySave" : "apply").click();
        EXPECT_TRUE(BoardIdle());
        EXPECT_EQ(Changed(), c.changed);
        EXPECT_EQ(sim_->RegisterFloat(reg::Kp), static_cast<float>(o.tuning->gains.kp));
        EXPECT_EQ(sim_->RegisterFloat(reg::Ki), static_cast<float>(o.tuning->gains.ki));
        EXPECT_EQ(sim_->RegisterFloat(reg::Kd), static_cast<float>(o.tuning->gains.kd));
        // Both cases end in PID with autostart, whatever mode they started in.
        EXPECT_EQ(sim_->RegisterBits(reg::RegFlags), kPidRunning);
        EXPECT_EQ(FlashStores(), c.flash_stores);
        EXPECT_TRUE(TextOf(dialog, QStringLiteral("message"))
                        .startsWith(c.save ? QStringLiteral("New gains applied and saved to FLASH")
                                           : QStringLiteral("New gains applied (not saved to FLASH)")))
            << TextOf(dialog, QStringLiteral("message")).toStdString();
        EXPECT_FALSE(ButtonOf(dialog, "apply").isEnabled());
        // After a plain Apply, "Apply and save to FLASH" stays available; after saving, both
        // buttons are disabled.
        EXPECT_EQ(ButtonOf(dialog, "applySave").isEnabled(), !c.save);

        // The document and the Regulator page follow; a later SEND keeps the gains.
        EXPECT_EQ(document_.Kp, static_cast<float>(o.tuning->gains.kp));
        EXPECT_EQ(document_.Kd, static_cast<float>(o.tuning->gains.kd));
        EXPECT_EQ(document_.RegFlags, kPidRunning);
        EXPECT_TRUE(document_.IsModified());
        auto* regulator = qobject_cast<CRegViewDlg*>(View().Page(PageIndex::Regulator));
        ASSERT_NE(regulator, nullptr);
        // The page shows Ki as formatted text, so it is compared within a relative 1e-4, not
        // exactly.
        EXPECT_NEAR(regulator->Field(reg::Ki)->text().toDouble(), o.tuning->gains.ki, 1e-4 * o.tuning->gains.ki);
    }
}

// Stop, Disconnect and closing the window during the relay all end the run
// with the board's parameter set as it was (never in Algo) and no FLASH store.
TEST_F(AutotuneTest, EveryWayOfEndingTheRunEarlyRestoresTheBoard) {
    enum class Way { StopButton, Disconnect, CloseWindow };
    for (const Way way : {Way::StopButton, Way::Disconnect, Way::CloseWindow}) {
        SCOPED_TRACE(static_cast<int>(way));
        // The CloseWindow case destroys the frame; a later pass builds and shows a new one, and
        // connects again only if the port is closed. After StopButton the connection is reused.
        if (!frame_) {
            frame_ = MakeFrame(Settings());
            ShowFrame();
        }
        if (!Board().port_open) {
            ConnectSettled();
        }
        CAutotuneDialog& dialog = OpenDialog();
        StartAndWaitForRelay(dialog);
        // During the relay the run holds the board in Algo mode, so each ending below starts from
        // a changed board.
        ASSERT_EQ(sim_->RegisterBits(reg::RegFlags).value() & kRegModeMask, kRegulatorAlgo);

        switch (way) {
        case Way::StopButton:
            ButtonOf(dialog, "stop").click();
            ASSERT_TRUE(WaitForOutcome(dialog));
            EXPECT_EQ(dialog.Outcome()->end, AutotuneEnd::Stopped);
            EXPECT_TRUE(dialog.Outcome()->restored);
            EXPECT_EQ(TextOf(dialog, QStringLiteral("message")),
                      QStringLiteral("Autotune stopped: stopped by the user. The board's parameters were restored."));
            EXPECT_FALSE(ButtonOf(dialog, "apply").isEnabled());
            EXPECT_TRUE(WaitFor([&] { return ButtonOf(dialog, "start").isEnabled(); }));
            break;
        case Way::Disconnect:
            Frame().UpdateCommandStates();
            Trigger(Command::Disconnect);
            ASSERT_TRUE(WaitForOutcome(dialog));
            EXPECT_EQ(dialog.Outcome()->end, AutotuneEnd::Stopped);
            EXPECT_TRUE(dialog.Outcome()->restored);
            break;
        case Way::CloseWindow:
            // close() must succeed while a run is going, and it takes the dialog with it.
            EXPECT_TRUE(Frame().close());
            EXPECT_EQ(View().AutotuneDialog(), nullptr);
            break;
        }
        if (way == Way::CloseWindow) {
            frame_.reset();
        } else if (way == Way::Disconnect) {
            ASSERT_TRUE(BoardIdle());
            EXPECT_FALSE(Board().port_open);
        }
        EXPECT_EQ(Changed(), std::vector<int>{});
        EXPECT_EQ(sim_->RegisterBits(reg::RegFlags), kPidRunning);
        EXPECT_EQ(FlashStores(), 0);
    }
}

TEST_F(AutotuneTest, ARefusedRunSaysWhyAndChangesNothing) {
    // Without kRegAutostart the regulator is not running, which the run must refuse.
    sim_->SetRegisterBits(reg::RegFlags, kRegulatorPID);  // not started
    // Nothing will settle, so the settle wait is skipped.
    ConnectSettled(false);
    CAutotuneDialog& dialog = OpenDialog();
    ButtonOf(dialog, "start").click();
    ASSERT_TRUE(WaitForOutcome(dialog));
    EXPECT_EQ(dialog.Outcome()->end, AutotuneEnd::Refused);
    EXPECT_EQ(TextOf(dialog, QStringLiteral("message")),
              QStringLiteral("Autotune refused: the regulator is not running (start it first). Nothing was changed."));
    EXPECT_FALSE(dialog.findChild<QWidget*>(QStringLiteral("result"))->isVisible());
    EXPECT_FALSE(ButtonOf(dialog, "apply").isEnabled());
    EXPECT_EQ(Changed(), std::vector<int>{});
    // The test counts a command holding '=' as a register write; none may appear in the log.
    for (const std::string& command : sim_->Commands()) {
        EXPECT_EQ(command.find('='), std::string::npos) << "a write: " << command;
    }
}

// Enabled with the port open and nothing running, in the document's P modes only.
TEST_F(AutotuneTest, CommandIsEnabledOnlyInPModesWhileConnected) {
    // Indexed by mode value: modes 0 to 2 disable the command, and 3 to 6 enable it.
    const std::array<bool, 7> enabled_in_mode = {false, false, false, true, true, true, true};
    Frame().UpdateCommandStates();
    EXPECT_FALSE(Frame().Action(Command::Autotune)->isEnabled()) << "not connected";
    ConnectSettled();
    for (uint32_t mode = 0; mode < enabled_in_mode.size(); ++mode) {
        // Only the document's mode changes; the rule reads the document, not the board.
        document_.RegFlags = mode | kRegAutostart;
        Frame().UpdateCommandStates();
        EXPECT_EQ(Frame().Action(Command::Autotune)->isEnabled(), enabled_in_mode[mode]) << "mode " << mode;
    }
    // A command is triggered and the states are read at once, while it is still running; the test
    // then waits for the board to go idle.
    Trigger(Command::GetVersion);
    Frame().UpdateCommandStates();
    EXPECT_FALSE(Frame().Action(Command::Autotune)->isEnabled()) << "a command runs";
    EXPECT_TRUE(BoardIdle());
}

}  // namespace
}  // namespace kb70::gui
