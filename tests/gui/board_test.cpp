// The main window against the board simulator: connecting and disconnecting
// with the command states and the "CONN:" pane, readouts and lamps following
// the stream, the failed port open, and the window that keeps painting while
// an exchange waits on a silent board, with nothing started meanwhile, and
// the firmware download run from the Regulator menu.

#include <gtest/gtest.h>

#include <QPainter>
#include <QProgressBar>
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
#include "params/registers.h"
#include "shell_fixture.h"
#include "sim/simulator.h"

namespace kb70::gui {
namespace {

using namespace std::chrono_literals;
namespace hex = kb70::test;

constexpr int kWaitMs = 8000;

// Counts its paints.
class PaintProbe : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), paints % 2 ? Qt::gray : Qt::darkGray);
    }
};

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
        ASSERT_EQ(View().Connection().ConnectionState(), kStateStreaming);
        ASSERT_TRUE(QTest::qWaitFor([&] { return View().ReadoutLabel(Readout::T1).text() != "--"; }, kWaitMs));
        sim_->ClearTranscript();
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

    // Get version while streaming: stream off, "$V", stream on.
    Trigger(Command::GetVersion);
    EXPECT_TRUE(sim_->WaitForCommands(1, 5s));
    EXPECT_EQ(View().VersionLabel().text().toStdString(), "KB70 Regulator v2.15");
    EXPECT_EQ(View().StatusLineLabel().text(), QStringLiteral(" Get version = KB70 Regulator v2.15"));

    Trigger(Command::Disconnect);
    Frame().UpdateCommandStates();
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
    Trigger(Command::Disconnect);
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
    ASSERT_EQ(document_.SetPoint, 33.5f);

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
    // ended, once landing while the stop still waits for the board.
    for (const bool overlapping : {false, true}) {
        sim_->ClearCommands();
        if (overlapping) {
            QTimer::singleShot(20, &Frame(), [&] { QTest::mouseDClick(&View().StopButton(), Qt::LeftButton); });
            QTest::mouseClick(&View().StopButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(&View().StopButton(), Qt::LeftButton);
            QTest::mouseDClick(&View().StopButton(), Qt::LeftButton);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return sim_->Commands().size() >= 6; }, kWaitMs));
        const std::vector<std::string> commands = sim_->Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "$Q"), 1) << overlapping;
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "$BC"), 1) << overlapping;
        EXPECT_LT(std::find(commands.begin(), commands.end(), "$Q"),
                  std::find(commands.begin(), commands.end(), "$BC"));
        EXPECT_EQ(document_.RegFlags, 3u);
        EXPECT_EQ(View().StatusLineLabel().text(), QStringLiteral(" Reboot regulator"));
        EXPECT_EQ(View().Connection().ConnectionState(), kStateStreaming);
    }

    sim_->ClearCommands();
    QTest::mouseDClick(&View().StatusTextLabel(), Qt::LeftButton);
    EXPECT_TRUE(sim_->WaitForCommands(3, 5s));
    const std::vector<std::string> clear = sim_->Commands();
    EXPECT_NE(std::find(clear.begin(), clear.end(), "$SC"), clear.end());
    EXPECT_EQ(View().Connection().ConnectionState(), kStateStreaming);
}

TEST_F(BoardTest, PortThatCannotOpen_MessageStatusLineAndOfflinePane) {
    View().MutableSettings().port = QStringLiteral("/dev/kb70-no-such-port");
    Trigger(Command::Connect);
    const QString expected = QStringLiteral("Error when trying to open the serial port - error 6 [Cmd open error]");
    ASSERT_FALSE(dialogs_.messages.empty());
    // The message, then on the next line the system's reason naming the port.
    const QStringList lines = dialogs_.messages.back().second.split(u'\n');
    ASSERT_GE(lines.size(), 2) << dialogs_.messages.back().second.toStdString();
    EXPECT_EQ(lines[0], expected);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("/dev/kb70-no-such-port"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("No such file or directory"))) << lines[1].toStdString();
    EXPECT_EQ(View().StatusLineLabel().text(), QStringLiteral(" ") + expected);
    EXPECT_EQ(View().VersionLabel().text(), QStringLiteral("<error>"));
    Frame().UpdateCommandStates();
    EXPECT_EQ(Frame().ConnectionPane().text(), QStringLiteral("CONN: Offline"));
    EXPECT_TRUE(Frame().Action(Command::Connect)->isEnabled());
    EXPECT_FALSE(Frame().Action(Command::DownloadParameters)->isEnabled());
}

// "New firmware" in the Regulator menu: the dialog runs on the open port with
// the stream stopped and the service mode handed in; the folder it chose
// becomes TARGET_PATH and the stream resumes afterwards.
TEST_F(BoardTest, NewFirmware_RunsTheDialogOnTheQuietPortAndKeepsItsFolder) {
    ConnectStreaming();
    View().SetServiceMode(true);
    int runs = 0;
    View().SetFirmwareDialog([&](TSerial& serial, bool serviceMode, QString& folder) {
        ++runs;
        EXPECT_TRUE(serial.IsOpen());
        EXPECT_TRUE(serviceMode);
        EXPECT_EQ(View().Connection().ConnectionState(), kStateFirmware);
        folder = QStringLiteral("/tmp/firmware-images");
    });
    Trigger(Command::NewFirmware);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(View().Settings().target_path, QStringLiteral("/tmp/firmware-images"));
    EXPECT_EQ(View().Connection().ConnectionState(), kStateStreaming);
}

// The firmware dialog run by the window's command: it writes the file into the
// board while the main window keeps painting behind it.
TEST_F(BoardTest, NewFirmware_DialogWritesTheBoardWhileTheWindowPaints) {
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
    auto* probe = new PaintProbe(&Frame());
    probe->setFixedSize(20, 20);
    Frame().statusBar()->addWidget(probe);
    probe->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe->paints > 0; }, kWaitMs));

    std::vector<QString> messages;
    int paintsBefore = -1;
    int paintsAfter = -1;
    int result = -1;
    View().SetFirmwareDialog([&](TSerial& serial, bool serviceMode, QString& folder) {
        CFirmwareDownload* shown = nullptr;
        CFirmwareDownload::Prompts prompts;
        prompts.error = prompts.warning = [&](QWidget*, const QString& text) { messages.push_back(text); };
        prompts.question = [&](QWidget*, const QString& text, const QString&, const QString&) {
            messages.push_back(text);
            return false;
        };
        // Start-up asks for the file; Download once start-up is over.
        prompts.chooseHexFile = [&](QWidget*, const QString&) {
            QTimer::singleShot(0, shown, [&] { shown->findChild<QPushButton*>(QStringLiteral("download"))->click(); });
            return std::optional<QString>(file);
        };
        CFirmwareDownload dialog(serial, serviceMode, folder, &Frame(), prompts);
        shown = &dialog;
        auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progress"));
        // Every record asks the main window for a repaint; the requests must be
        // painted while the download goes on, not after it.
        QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
            if (value == 1) {
                paintsBefore = probe->paints;
            } else if (value == kRecords) {
                paintsAfter = probe->paints;
            }
            probe->update();
        });
        result = dialog.exec();
    });
    Trigger(Command::NewFirmware);

    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? std::string() : messages.front().toStdString());
    // How many requests share one paint depends on the pace of the exchange;
    // most records must have been painted.
    EXPECT_GE(paintsAfter - paintsBefore, kRecords / 2) << "the main window paints during the download";
    const std::vector<uint8_t> flash = sim_->FlashImage();
    ASSERT_EQ(static_cast<int64_t>(flash.size()), kStart + 16 * kRecords);
    for (int64_t a = kStart; a < kStart + 16 * kRecords; ++a) {
        ASSERT_EQ(flash[static_cast<size_t>(a)], hex::PatternByte(a)) << std::hex << a;
    }
}

// The window keeps painting through a 3 s exchange with a silent board, and
// nothing (the connection's timers, a command, a close) starts a second one.
TEST_F(BoardTest, SilentBoard_WindowRepaintsAndNothingStartsASecondExchange) {
    ConnectStreaming();
    auto* probe = new PaintProbe(&Frame());
    probe->setFixedSize(20, 20);
    Frame().statusBar()->addWidget(probe);
    probe->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe->paints > 0; }, kWaitMs));

    // Idle with the port open and the board silent: the search of timer 1
    // waits 2-3 s for "$V".
    sim_->SetSilent(true);
    View().RunCommand([&] { View().Connection().SetConnectionState(kStateIdle, true); });
    sim_->ClearTranscript();

    QTimer repaint;
    repaint.setInterval(50);
    QObject::connect(&repaint, &QTimer::timeout, probe, [probe] { probe->update(); });
    repaint.start();
    int paintsBefore = 0;
    bool busyInside = false;
    QTimer::singleShot(0, &Frame(), [&] { paintsBefore = probe->paints; });
    // Inside the wait: the connection's timers tick (their own QTimers run
    // too), commands are issued and the window is asked to close.
    QTimer::singleShot(700, &Frame(), [&] {
        busyInside = View().Activity().Busy();
        View().Connection().OnTimer1();
        View().Connection().OnTimer4();
        Trigger(Command::GetVersion);
        Trigger(Command::Stop);
        Trigger(Command::FileNew);
        Frame().close();
    });

    const auto start = std::chrono::steady_clock::now();
    View().Connection().OnTimer1();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    repaint.stop();

    EXPECT_GT(elapsed, 2s);
    EXPECT_TRUE(busyInside);
    EXPECT_GE(probe->paints - paintsBefore, 20) << "paints during the exchange";
    EXPECT_EQ(sim_->Transcript(), "$A\r$A\r$V\r");  // one search, nothing else
    EXPECT_TRUE(dialogs_.questions.empty());
    EXPECT_EQ(View().Connection().ConnectionState(), kStateIdle);

    // The close asked for during the wait happens once the board is free.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Frame().isVisible(); }, kWaitMs));
}

}  // namespace
}  // namespace kb70::gui
