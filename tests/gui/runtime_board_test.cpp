// The runtime graph, the Global Setup dialog and the unplugged adapter in the
// main window against the board simulator: the charts follow the stream,
// OK in the setup dialog reopens the port and restarts the stream in the new
// number form, and a pulled adapter is waited for and picked up again with
// the stream (and the charts) going on.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "gui/dialogs/global_setup.h"
#include "gui/dialogs/runtime_view.h"
#include "gui/pages/runtime_page.h"
#include "gui/widgets/colour_tabs.h"
#include "gui/widgets/scope_ctrl.h"
#include "gui_test_support.h"
#include "shell_fixture.h"
#include "sim/simulator.h"

namespace kb70::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the main window against the board simulator, reached through a link path in a fresh
// temporary folder. Each test connects, waits until the board is idle and streaming, then changes
// something: it accepts Global Setup with the IEEE box flipped, pulls and replugs the adapter, or
// disconnects during the wait. It then checks the status line, the enabled commands, the
// simulator's transcript and that both charts keep gaining samples. SetUp starts the simulator
// before the frame fixture, Settings points the port at its link with reconnect on, and TearDown
// takes the frame down before the simulator.
constexpr int kWaitMs = 8000;

class RuntimeBoardTest : public test::FrameFixture {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in the array itself, so the name must be a writable array; a
        // null result means no folder was made.
        char folder[] = "/tmp/kb70-gui-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root_ = folder;
        sim::SimOptions options;
        // 50 lines a second and no startup delay make samples arrive well within kWaitMs.
        options.lines_per_second = 50;
        options.plant.startup_delay_s = 0;
        options.link_path = Link();
        sim_.emplace(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        test::FrameFixture::SetUp();
        Frame().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame()));
        View().Tabs().setCurrentIndex(static_cast<int>(PageIndex::Runtime));
    }

    void TearDown() override {
        test::FrameFixture::TearDown();
        // Held in an optional so the simulator is stopped explicitly, after the frame fixture is
        // torn down.
        sim_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string Link() const { return (root_ / "kb70").string(); }

    GlobalSettings Settings() const override {
        GlobalSettings settings;
        settings.port = QString::fromStdString(Link());
        settings.reconnect = true;
        return settings;
    }

    CRuntimeViewDlg& Runtime() { return *View().RuntimePage(); }

    // Both charts take `count` more samples.
    bool ChartsMove(long count = 3) {
        // Both counts are taken before waiting; the page chart and the floating window's chart
        // must each gain count samples.
        const long page = Runtime().Chart().SampleCount();
        const long floating = Runtime().FloatingWindow().Chart().SampleCount();
        return QTest::qWaitFor(
            [&] {
                return Runtime().Chart().SampleCount() >= page + count &&
                       Runtime().FloatingWindow().Chart().SampleCount() >= floating + count;
            },
            kWaitMs);
    }

    QString StatusLine() { return View().StatusLineLabel().text(); }

    fs::path root_;
    std::optional<sim::Simulator> sim_;
};

TEST_F(RuntimeBoardTest, GlobalSetupOk_WhileStreaming_ReopensThePortAndStreamsInTheNewForm) {
    Trigger(Command::Connect);
    ASSERT_TRUE(BoardIdle());
    ASSERT_EQ(Board().connection_state, kStateStreaming);
    EXPECT_TRUE(ChartsMove());
    sim_->ClearTranscript();
    sim_->ClearCommands();

    // Answers the modal Global Setup dialog by flipping its IEEE box and accepting it.
    const test::ModalAnswer<CGlobalSetup> answer([](CGlobalSetup& dialog) {
        dialog.Ieee().setChecked(!dialog.Ieee().isChecked());
        dialog.accept();
    });
    const bool ieee = View().Settings().ieee;
    Trigger(Command::GlobalSetup);
    ASSERT_TRUE(answer.Answered());
    EXPECT_NE(View().Settings().ieee, ieee);
    ASSERT_TRUE(BoardIdle());
    EXPECT_EQ(Board().connection_state, kStateStreaming);
    EXPECT_TRUE(Board().port_open);
    EXPECT_EQ(StatusLine(), QString::fromStdString(" Port " + Link() + " at 115200, status = open"));
    // Two commands must reach the simulator, and the expected transcript depends on which form was
    // in effect before the change.
    EXPECT_TRUE(sim_->WaitForCommands(2, 5s));
    EXPECT_EQ(sim_->Transcript(), ieee ? "$A\r$A6\r" : "$A\r$A7\r") << "stream off, port reopened, stream on";
    EXPECT_TRUE(ChartsMove()) << "the charts go on in the new form";
}

TEST_F(RuntimeBoardTest, UnpluggedAdapter_StatusLineWaitsThenStreamAndChartsGoOn) {
    Trigger(Command::Connect);
    ASSERT_TRUE(BoardIdle());
    ASSERT_EQ(Board().connection_state, kStateStreaming);
    Trigger(Command::RuntimeView);
    EXPECT_TRUE(ChartsMove());

    ASSERT_TRUE(sim_->Unplug());
    EXPECT_TRUE(QTest::qWaitFor([&] { return StatusLine().contains("Serial adapter unplugged, waiting"); }, kWaitMs))
        << StatusLine().toStdString();
    EXPECT_TRUE(StatusLine().endsWith(QString::fromStdString(Link())));
    // Command states are refreshed before reading them, so they reflect the current connection.
    Frame().UpdateCommandStates();
    EXPECT_TRUE(Frame().Action(Command::Disconnect)->isEnabled()) << "the wait can be given up";
    EXPECT_FALSE(Frame().Action(Command::GetVersion)->isEnabled());

    std::string error;
    ASSERT_TRUE(sim_->Plug(&error)) << error;
    EXPECT_TRUE(QTest::qWaitFor([&] { return StatusLine().contains("Serial adapter back"); }, kWaitMs))
        << StatusLine().toStdString();
    EXPECT_TRUE(WaitFor([&] { return Board().connection_state == kStateStreaming; }));
    EXPECT_TRUE(ChartsMove()) << "page and floating window go on";
    Frame().UpdateCommandStates();
    EXPECT_TRUE(Frame().Action(Command::GetVersion)->isEnabled());
    // dialogs_ records every message box the frame showed; it must stay empty here.
    EXPECT_TRUE(dialogs_.messages.empty()) << "no message box for a pulled adapter";
}

TEST_F(RuntimeBoardTest, UnpluggedAdapter_DisconnectGivesUpTheWait) {
    Trigger(Command::Connect);
    ASSERT_TRUE(BoardIdle());
    ASSERT_TRUE(sim_->Unplug());
    // Awaited: Disconnect is enabled with the port closed.
    ASSERT_TRUE(WaitFor([&] { return !Board().port_open && Board().disconnect_enabled; }));
    Frame().UpdateCommandStates();
    Trigger(Command::Disconnect);
    ASSERT_TRUE(BoardIdle());
    EXPECT_FALSE(Board().disconnect_enabled);
    std::string error;
    ASSERT_TRUE(sim_->Plug(&error)) << error;
    // Several heartbeats pass: none reopens the port.
    sim_->ClearTranscript();
    // Three heartbeat periods give any reconnect attempt several chances; the empty transcript
    // shows nothing was sent to the simulator.
    QTest::qWait(3 * RegulatorConnection::kHeartbeatMs);
    EXPECT_FALSE(Board().port_open) << "not reopened after Disconnect";
    EXPECT_EQ(sim_->Transcript(), "");
    Frame().UpdateCommandStates();
    EXPECT_FALSE(Frame().Action(Command::Disconnect)->isEnabled());
    EXPECT_TRUE(Frame().Action(Command::Connect)->isEnabled());
}

}  // namespace
}  // namespace kb70::gui
