// The main window against the board simulator: connecting and disconnecting
// with the command states and the "CONN:" pane, readouts and lamps following
// the stream, the failed port open, a silent board that neither holds the
// window up nor keeps Disconnect waiting, the log file's pane and failure, and
// the firmware download run from the Regulator menu.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>

#include "firmware/hex_lines.h"
#include "gui/dialogs/firmware_download_dialog.h"
#include "gui/pages/alarm_page.h"
#include "gui/pages/base_page.h"
#include "gui/pages/fan_page.h"
#include "gui/pages/regulator_page.h"
#include "gui/pages/sensor_page.h"
#include "gui/widgets/colour_tabs.h"
#include "gui/widgets/led.h"
#include "gui/widgets/qt_text.h"
#include "params/registers.h"
#include "shell_fixture.h"
#include "sim/simulator.h"

namespace kb70::gui {
namespace {

using namespace std::chrono_literals;
namespace hex = kb70::test;

constexpr int kWaitMs = 8000;

class BoardTest : public test::FrameFixture {
protected:
    void SetUp() override {
        sim::SimOptions options;
        options.lines_per_second = 50;
        options.plant.startup_delay_s = 0;
        sim_.emplace(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        test::FrameFixture::SetUp();
        Frame().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame()));
    }

    void TearDown() override {
        test::FrameFixture::TearDown();
        sim_.reset();
    }

    GlobalSettings Settings() const override {
        GlobalSettings settings;
        settings.port = QString::fromStdString(sim_->DevicePath());
        return settings;
    }

    void ConnectStreaming() {
        Trigger(Command::Connect);
        ASSERT_TRUE(BoardIdle());
        ASSERT_EQ(Board().connection_state, kStateStreaming);
        ASSERT_TRUE(QTest::qWaitFor([&] { return View().ReadoutLabel(Readout::T1).text() != "--"; }, kWaitMs));
        sim_->ClearTranscript();
    }

    // The firmware dialog's answers: `file` is chosen, every message and
    // question is noted in `messages` (questions answered "no").
    static CFirmwareDownload::Prompts FirmwarePrompts(const QString& file, std::vector<QString>& messages) {
        CFirmwareDownload::Prompts prompts;
        prompts.error = prompts.warning = [&messages](QWidget*, const QString& text) { messages.push_back(text); };
        prompts.question = [&messages](QWidget*, const QString& text, const QString&, const QString&) {
            messages.push_back(text);
            return false;
        };
        prompts.chooseHexFile = [file](QWidget*, const QString&) { return std::optional<QString>(file); };
        return prompts;
    }

    // Runs a board command and waits for its end.
    void RunToEnd(Command command) {
        Trigger(command);
        EXPECT_TRUE(BoardIdle());
        Frame().UpdateCommandStates();
    }

    std::optional<sim::Simulator> sim_;
};

TEST_F(BoardTest, ConnectAndDisconnect_CommandStatesAndConnectionPane) {
    Frame().UpdateCommandStates();
    EXPECT_EQ(Frame().ConnectionPane().text(), QStringLiteral("CONN: Offline"));
    EXPECT_FALSE(Frame().Action(Command::GetVersion)->isEnabled());

    ConnectStreaming();
    Frame().UpdateCommandStates();
    EXPECT_EQ(Frame().ConnectionPane().text(), QStringLiteral("CONN: Online"));
    EXPECT_EQ(View().StatusLineLabel().text(), QStringLiteral(" Connected to regulator"));
    EXPECT_FALSE(Frame().Action(Command::Connect)->isEnabled());
    EXPECT_FALSE(Frame().Action(Command::ConnectTool)->isEnabled());
    for (Command command : {Command::Disconnect, Command::GetVersion, Command::Stop, Command::DownloadParameters,
                            Command::GetParameters, Command::SaveToFlash, Command::Reboot, Command::SendButton}) {
        EXPECT_TRUE(Frame().Action(command)->isEnabled()) << static_cast<int>(command);
    }
    EXPECT_TRUE(View().StopButton().isEnabled());
    EXPECT_TRUE(View().SendButton().isEnabled());

    // Get version while streaming: stream off, "$V", stream on. While it
    // runs the board commands wait, Disconnect does not.
    Trigger(Command::GetVersion);
    Frame().UpdateCommandStates();
    EXPECT_FALSE(Frame().Action(Command::GetVersion)->isEnabled());
    EXPECT_FALSE(View().SendButton().isEnabled());
    EXPECT_TRUE(Frame().Action(Command::Disconnect)->isEnabled());
    EXPECT_EQ(Frame().ActivityPane().text(), QStringLiteral("Reading the version"));
    EXPECT_TRUE(BoardIdle());
    // "$A7" awaits no echo: the board may read it a moment after the command has ended.
    EXPECT_TRUE(WaitFor([&] { return sim_->Transcript() == "$A\r$V\r$A7\r"; })) << sim_->Transcript();
    EXPECT_EQ(View().VersionLabel().text().toStdString(), "KB70 Regulator v2.15");
    EXPECT_EQ(View().StatusLineLabel().text(), QStringLiteral(" Get version = KB70 Regulator v2.15"));
    Frame().UpdateCommandStates();
    EXPECT_TRUE(Frame().Action(Command::GetVersion)->isEnabled());
    EXPECT_TRUE(Frame().ActivityPane().isHidden());

    RunToEnd(Command::Disconnect);
    EXPECT_EQ(Frame().ConnectionPane().text(), QStringLiteral("CONN: Offline"));
    EXPECT_EQ(View().StatusLineLabel().text(), QStringLiteral(" Disconnected from regulator"));
    EXPECT_EQ(View().VersionLabel().text(), QStringLiteral("--"));
    EXPECT_TRUE(Frame().Action(Command::Connect)->isEnabled());
    EXPECT_FALSE(Frame().Action(Command::Stop)->isEnabled());
    EXPECT_FALSE(View().RetrieveButton().isEnabled());
}

TEST_F(BoardTest, Stream_ReadoutsStatusTextAndLampsFollowIt) {
    ConnectStreaming();
    EXPECT_TRUE(QTest::qWaitFor([&] { return View().LampWidget(Lamp::Yellow).LitState() == CLed::kLit; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return View().LampWidget(Lamp::Green).LitState() == CLed::kLit; }, kWaitMs));
    // Readouts and the status text follow at the next refresh tick.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return View().ReadoutLabel(Readout::Uin).text() != QStringLiteral("--"); }, kWaitMs));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return View().StatusTextLabel().text().endsWith(QStringLiteral("[ok]")); }, kWaitMs))
        << View().StatusTextLabel().text().toStdString();

    // Vin over (bit 4) and T1 missing (bit 19): the red lamp and the alarm lamps.
    View().Tabs().setCurrentIndex(static_cast<int>(PageIndex::Alarm));
    auto* alarm = qobject_cast<CAlarmViewDlg*>(View().Page(PageIndex::Alarm));
    ASSERT_NE(alarm, nullptr);
    sim_->InjectErrorBits(0x10u | 0x80000u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return View().LampWidget(Lamp::Red).LitState() == CLed::kLit; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return alarm->Lamp(0).LitState() == CLed::kLit; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return alarm->Lamp(10).LitState() == CLed::kLit && alarm->Lamp(11).LitState() == CLed::kLit; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return View().StatusTextLabel().text().contains(QStringLiteral("[Uin to high]")); }, kWaitMs));

    // Leaving the stream clears the readouts.
    RunToEnd(Command::Disconnect);
    EXPECT_EQ(View().ReadoutLabel(Readout::T1).text(), QStringLiteral("--"));
    EXPECT_EQ(View().StatusTextLabel().text(), QStringLiteral("--"));
}

TEST_F(BoardTest, Upload_RefreshesEveryPage) {
    sim_->SetRegisterFloat(reg::SetPoint, 33.5f);
    sim_->SetRegisterBits(reg::RegFlags, 6);
    sim_->SetRegisterFloat(reg::Kp, 7.25f);
    sim_->SetRegisterFloat(reg::Fan2SetPoint, 41.0f);
    sim_->SetRegisterBits(reg::Fan2Mode, kFanAlgoHeat);
    sim_->SetRegisterFloat(reg::Sensor3Gain, 1.5f);
    ConnectStreaming();
    View().Tabs().setCurrentIndex(static_cast<int>(PageIndex::Regulator));

    View().RetrieveButton().click();
    // The board's values are on their way: no edit may land under them.
    EXPECT_FALSE(View().Page(PageIndex::Regulator)->isEnabled());
    ASSERT_TRUE(BoardIdle());
    ASSERT_EQ(document_.SetPoint, 33.5f);
    EXPECT_TRUE(View().Page(PageIndex::Regulator)->isEnabled());
    EXPECT_TRUE(document_.IsModified());

    auto* base = qobject_cast<CBaseViewDlg*>(View().Page(PageIndex::Base));
    auto* regulator = qobject_cast<CRegViewDlg*>(View().Page(PageIndex::Regulator));
    auto* fan = qobject_cast<CFanViewDlg*>(View().Page(PageIndex::Fan));
    auto* sensor = qobject_cast<CSensorViewDlg*>(View().Page(PageIndex::Sensor));
    ASSERT_TRUE(base && regulator && fan && sensor);
    EXPECT_EQ(base->SetPointEdit().text(), QStringLiteral("33.5"));
    EXPECT_EQ(regulator->ModeSelector().currentIndex(), 6);
    EXPECT_EQ(regulator->Field(reg::Kp)->text(), QStringLiteral("7.25"));
    EXPECT_EQ(regulator->Field(reg::SetPoint)->text(), QStringLiteral("33.5"));
    EXPECT_EQ(fan->ModeSelector(2).currentIndex(), static_cast<int>(kFanAlgoHeat));
    EXPECT_EQ(fan->Field(reg::Fan2SetPoint)->text(), QStringLiteral("41"));
    EXPECT_TRUE(sensor->Summary(3).text().contains(QStringLiteral("Gain\t1.5\n")))
        << sensor->Summary(3).text().toStdString();
}

TEST_F(BoardTest, DoubleClicks_StopThenRebootAndStatusClear) {
    ConnectStreaming();
    document_.RegFlags = 0x80 | 3;
    // The first click stops (autostart cleared), the double-click (its second
    // press, as QTest::mouseDClick sends it) reboots: once after the stop has
    // ended, once landing while the stop is still on its way.
    for (const bool overlapping : {false, true}) {
        sim_->ClearCommands();
        QTest::mouseClick(&View().StopButton(), Qt::LeftButton);
        if (!overlapping) {
            ASSERT_TRUE(BoardIdle());
        }
        QTest::mouseDClick(&View().StopButton(), Qt::LeftButton);
        ASSERT_TRUE(BoardIdle());
        EXPECT_TRUE(QTest::qWaitFor([&] { return sim_->Commands().size() >= 6; }, kWaitMs));
        const std::vector<std::string> commands = sim_->Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "$Q"), 1) << overlapping;
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "$BC"), 1) << overlapping;
        EXPECT_LT(std::find(commands.begin(), commands.end(), "$Q"),
                  std::find(commands.begin(), commands.end(), "$BC"));
        EXPECT_EQ(document_.RegFlags, 3u);
        EXPECT_EQ(View().StatusLineLabel().text(), QStringLiteral(" Reboot regulator"));
        EXPECT_EQ(Board().connection_state, kStateStreaming);
    }

    sim_->ClearCommands();
    QTest::mouseDClick(&View().StatusTextLabel(), Qt::LeftButton);
    EXPECT_TRUE(sim_->WaitForCommands(3, 5s));
    ASSERT_TRUE(BoardIdle());
    const std::vector<std::string> clear = sim_->Commands();
    EXPECT_NE(std::find(clear.begin(), clear.end(), "$SC"), clear.end());
    EXPECT_EQ(Board().connection_state, kStateStreaming);
}

TEST_F(BoardTest, PortThatCannotOpen_MessageStatusLineAndOfflinePane) {
    View().MutableSettings().port = QStringLiteral("/dev/kb70-no-such-port");
    View().Board().UpdateSettings(View().Settings());
    RunToEnd(Command::Connect);
    const QString expected = QStringLiteral("Error when trying to open the serial port - error 6 [Cmd open error]");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.messages.empty(); }, kWaitMs));
    // The message, then on the next line the system's reason naming the port.
    const QStringList lines = dialogs_.messages.back().second.split(u'\n');
    ASSERT_GE(lines.size(), 2) << dialogs_.messages.back().second.toStdString();
    EXPECT_EQ(lines[0], expected);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("/dev/kb70-no-such-port"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("No such file or directory"))) << lines[1].toStdString();
    EXPECT_EQ(View().StatusLineLabel().text(), QStringLiteral(" ") + expected);
    EXPECT_EQ(View().VersionLabel().text(), QStringLiteral("<error>"));
    EXPECT_EQ(Frame().ConnectionPane().text(), QStringLiteral("CONN: Offline"));
    EXPECT_TRUE(Frame().Action(Command::Connect)->isEnabled());
    EXPECT_FALSE(Frame().Action(Command::DownloadParameters)->isEnabled());
}

// Against a silent board every exchange would wait as long as a reply may
// take at most (60 s), far longer than any wait of these tests: a request
// that ends at all was ended by a stop.
class SilentBoardTest : public BoardTest {
protected:
    GlobalSettings Settings() const override {
        GlobalSettings settings = BoardTest::Settings();
        settings.reply_timeout_ms = 60000;
        return settings;
    }
};

// A silent board: the search of the connection's timer (an exchange that
// waits for "$V") holds up neither the window nor a command, and Disconnect
// ends it, the requests queued before it, and the waits of a connect.
TEST_F(SilentBoardTest, NeitherTheWindowNorDisconnectWaitsForIt) {
    ConnectStreaming();
    sim_->SetSilent(true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return View().StatusTextLabel().text() == ToQString(kNoRegulatorText); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->Transcript().find("$V\r") != std::string::npos; }, kWaitMs));

    // A click lands at once, and no board command is held back by the search.
    QTabBar& tabs = View().Tabs().Bar();
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(static_cast<int>(PageIndex::Alarm)).center());
    EXPECT_EQ(View().Tabs().currentIndex(), static_cast<int>(PageIndex::Alarm));
    Frame().UpdateCommandStates();
    EXPECT_TRUE(Frame().Action(Command::GetVersion)->isEnabled());

    // One request runs and waits for the board, two more wait their turn.
    Trigger(Command::GetVersion);
    View().Board().GetVersion();
    View().Board().Upload(document_.Record());
    Trigger(Command::Disconnect);
    ASSERT_TRUE(BoardIdle());
    EXPECT_FALSE(Board().port_open);
    EXPECT_EQ(View().StatusLineLabel().text(), QStringLiteral(" Disconnected from regulator"));

    // Connecting to it: Disconnect ends the connect's waits for the format tag.
    sim_->ClearTranscript();
    Trigger(Command::Connect);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->Transcript().find("$v\r") != std::string::npos; }, kWaitMs));
    Frame().UpdateCommandStates();
    EXPECT_TRUE(Frame().Action(Command::Disconnect)->isEnabled());
    Trigger(Command::Disconnect);
    ASSERT_TRUE(BoardIdle());
    EXPECT_FALSE(Board().port_open);
    EXPECT_EQ(View().StatusLineLabel().text(), QStringLiteral(" Disconnected from regulator"));
}

// A recording shows its file and count in a pane of its own; a file that
// cannot be created says which and why, and nothing records.
TEST_F(BoardTest, LogFile_PaneWhileRecordingAndAClearMessageWhenItCannotBeCreated) {
    QTemporaryDir dir;
    ConnectStreaming();
    log_choice_ = dir.filePath(QStringLiteral("missing/run"));
    Trigger(Command::LogStart);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.messages.empty(); }, kWaitMs));
    const QString message = dialogs_.messages.back().second;
    EXPECT_TRUE(message.contains(dir.filePath(QStringLiteral("missing/run.txt")))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("No such file or directory"))) << message.toStdString();
    Frame().UpdateCommandStates();
    EXPECT_FALSE(Board().logging);
    EXPECT_TRUE(Frame().Action(Command::LogStart)->isEnabled());
    EXPECT_FALSE(Frame().Action(Command::LogStop)->isEnabled());
    EXPECT_TRUE(Frame().RecordingPane().isHidden());

    log_choice_ = dir.filePath(QStringLiteral("run"));
    Trigger(Command::LogStart);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Frame().RecordingPane().text().startsWith(QStringLiteral("Recording run.txt: ")); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame().RecordingPane().text().endsWith(QStringLiteral(": 0 records")); },
                                kWaitMs));
    EXPECT_TRUE(Frame().RecordingPane().isVisible());
    Trigger(Command::LogStop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Board().logging; }, kWaitMs));
    Frame().UpdateCommandStates();
    EXPECT_TRUE(Frame().RecordingPane().isHidden());
}

// "New firmware" asks first: Cancel sends nothing. After Continue the dialog
// runs on the quiet port with the service mode handed in; closing it without
// a download leaves the firmware as it was and says so, the folder it chose
// becomes TARGET_PATH and the stream resumes.
TEST_F(BoardTest, NewFirmware_AsksFirstThenRunsTheDialogOnTheQuietPort) {
    ConnectStreaming();
    View().SetServiceMode(true);
    dialogs_.confirm_answers = {false};
    Trigger(Command::NewFirmware);
    ASSERT_EQ(dialogs_.confirmations.size(), 1u);
    EXPECT_TRUE(dialogs_.confirmations[0].startsWith(QStringLiteral("Updating the firmware restarts the regulator.")));
    EXPECT_FALSE(View().Board().Busy()) << "nothing was asked of the board";
    EXPECT_EQ(View().FirmwareDialog(), nullptr);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fw.hex"));
    ASSERT_TRUE(hex::WriteLines(file, {hex::PatternData(0x300, 16), hex::kEndRecord}));
    std::vector<QString> messages;
    View().SetFirmwarePrompts(FirmwarePrompts(file, messages));
    dialogs_.confirm_answers = {true};
    Trigger(Command::NewFirmware);
    ASSERT_TRUE(QTest::qWaitFor([&] { return View().FirmwareDialog() != nullptr; }, kWaitMs));
    CFirmwareDownload& dialog = *View().FirmwareDialog();
    EXPECT_EQ(Board().connection_state, kStateFirmware);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !dialog.findChild<QLabel*>(QStringLiteral("fileInfo"))->text().isEmpty(); }, kWaitMs));
    EXPECT_TRUE(dialog.findChild<QWidget*>(QStringLiteral("selectFile"))->isVisibleTo(&dialog)) << "service mode";
    Frame().UpdateCommandStates();
    EXPECT_FALSE(Frame().Action(Command::NewFirmware)->isEnabled());

    dialog.findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return View().FirmwareDialog() == nullptr; }, kWaitMs));
    ASSERT_TRUE(BoardIdle());
    EXPECT_EQ(View().StatusLineLabel().text(), QStringLiteral(" Firmware not changed"));
    EXPECT_EQ(View().Settings().target_path, dir.path());
    EXPECT_EQ(Board().connection_state, kStateStreaming);
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? std::string() : messages.front().toStdString());
}

// The firmware dialog run by the window's command writes the file into the
// board; Stop stands in for Cancel while it writes.
TEST_F(BoardTest, NewFirmware_DialogWritesTheBoardWithStopInPlaceOfCancel) {
    constexpr int kRecords = 30;
    constexpr int64_t kStart = 0x300;
    QTemporaryDir dir;
    std::vector<std::string> lines;
    for (int i = 0; i < kRecords; ++i) {
        lines.push_back(hex::PatternData(kStart + 16 * i, 16));
    }
    lines.push_back(hex::kEndRecord);
    const QString file = dir.filePath(QStringLiteral("fw.hex"));
    ASSERT_TRUE(hex::WriteLines(file, lines));
    ConnectStreaming();

    std::vector<QString> messages;
    View().SetFirmwarePrompts(FirmwarePrompts(file, messages));
    dialogs_.confirm_answers = {true};
    Trigger(Command::NewFirmware);
    ASSERT_TRUE(QTest::qWaitFor([&] { return View().FirmwareDialog() != nullptr; }, kWaitMs));
    QPointer<CFirmwareDownload> dialog = View().FirmwareDialog();
    auto* download = dialog->findChild<QPushButton*>(QStringLiteral("download"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return download->isEnabled(); }, kWaitMs));
    bool stopShown = false;
    bool cancelShown = true;
    QObject::connect(dialog->findChild<QProgressBar*>(QStringLiteral("progress")), &QProgressBar::valueChanged,
                     [&](int value) {
                         if (value == kRecords / 2) {
                             stopShown = dialog->findChild<QPushButton*>(QStringLiteral("stop"))->isVisible();
                             cancelShown = dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->isVisible();
                         }
                     });
    download->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, kWaitMs));
    ASSERT_TRUE(BoardIdle());

    EXPECT_TRUE(stopShown);
    EXPECT_FALSE(cancelShown);
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? std::string() : messages.front().toStdString());
    EXPECT_EQ(View().StatusLineLabel().text(), QStringLiteral(" Restart new firmware"));
    const std::vector<uint8_t> flash = sim_->FlashImage();
    ASSERT_EQ(static_cast<int64_t>(flash.size()), kStart + 16 * kRecords);
    for (int64_t a = kStart; a < kStart + 16 * kRecords; ++a) {
        ASSERT_EQ(flash[static_cast<size_t>(a)], hex::PatternByte(a)) << std::hex << a;
    }
}

}  // namespace
}  // namespace kb70::gui
