// gui_screenshots OUTPUT_FOLDER: pictures of the main window for looking at
// it as a user does (run it under xvfb-run for the real window system and
// fonts). Starts the simulated demo board in-process, connects, and writes
//   main_streaming.png      the window while the board streams
//   base_page.png           the Base tab
//   alarm_page.png          the Alarm tab, service mode off
//   alarm_page_service.png  the Alarm tab in service mode, with a latched alarm
//   runtime_page.png        the Runtime tab while streaming, several channels on
//   runtime_view_large.png  the floating RuntimeData window, large and at its
//   runtime_view_small.png  smallest size
//   runtime_page_frozen.png the Runtime tab with "Freeze" checked
//   base_page_service.png   the Base tab in service mode
//   regulator_mode{0,2,6}.png, regulator_mode{0,2,6}_service.png
//                           the Regulator tab in modes Off, Algo and PID, service
//                           mode off and on (loop mode on)
//   regulator_marked.png    the Regulator tab with St1 out of range (mark, status bar)
//   base_marked.png, base_marked_left.png
//                           the Base tab with "-12,5e3" typed into St1 (stored
//                           as -100, marked), and after leaving it with Enter
//   fan_page.png            the Fan tab (fan 1 Algo, fan 2 Algo heat)
//   sensor_page.png         the Sensor tab
//   temp_setup_ntc.png, temp_setup_pt.png
//                           the calibration dialog in NTC and in PT mode
//   about.png               the About box in service mode
//   log_dialog.png          the log file's save dialog
//   splash.png              the start-up window with a start-up text
//   main_recording.png      the window while a log file records (its status-bar pane)
//   firmware_question.png   the question Regulator > New firmware asks first
//   firmware_download.png   the screen while Regulator > New firmware writes
//                           the board (the dialog over the main window)
//   autotune_running.png    Regulator > Autotune during the relay phase (a second
//                           simulated board in PID mode, fifty times the real pace)
//   autotune_result.png     its result with the check step's figures
// Not a test, but each picture of a tab first selects that tab and checks that
// it is the one shown; a picture that would show another tab is not written,
// and the program then ends with status 1.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "firmware/hex_lines.h"
#include "gui/dialogs/autotune_dialog.h"
#include "gui/dialogs/firmware_download_dialog.h"
#include "gui/dialogs/log_file_dialog.h"
#include "gui/dialogs/runtime_view.h"
#include "gui/dialogs/temp_setup.h"
#include "gui/pages/alarm_page.h"
#include "gui/pages/base_page.h"
#include "gui/pages/regulator_page.h"
#include "gui/pages/runtime_page.h"
#include "gui/resources/artwork.h"
#include "gui/shell/about_dialog.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/shell_dialogs.h"
#include "gui/shell/splash_screen.h"
#include "gui/widgets/colour_tabs.h"
#include "gui_test_support.h"
#include "params/document.h"
#include "params/registers.h"
#include "params/sensor_model.h"
#include "sim/demo_board.h"
#include "sim/simulator.h"

using namespace kb70;
using namespace kb70::gui;

namespace {

void Save(QWidget& widget, const QDir& folder, const char* name) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    widget.grab().save(path);
    std::printf("%s\n", path.toLocal8Bit().constData());
}

void Settle(int ms) { QTest::qWait(ms); }

bool failed = false;

// Selects the tab of `page` and saves the window once that page is the one shown.
void SaveTab(CMainFrame& frame, PageIndex page, const QDir& folder, const char* name, int settle_ms = 300) {
    ZOV_AvadezudiVido& view = frame.View();
    view.Tabs().setCurrentIndex(static_cast<int>(page));
    Settle(settle_ms);
    QWidget* shown = view.Page(page);
    if (view.Tabs().currentWidget() != shown || shown == nullptr || !shown->isVisible()) {
        std::fprintf(stderr, "%s: the tab \"%s\" is not the one shown; not written\n", name,
                     view.Tabs().tabText(static_cast<int>(page)).toLocal8Bit().constData());
        failed = true;
        return;
    }
    Save(frame, folder, name);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath(QStringLiteral("."));

    sim::SimOptions options;
    options.registers = sim::DemoRegisters();
    options.lines_per_second = 20;
    sim::Simulator board(options);
    std::string error;
    if (!board.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }

    CZO_ZivarerizDoc document;
    QtShellDialogs dialogs;
    const QString logFile = folder.filePath(QStringLiteral("LoggFile001.txt"));
    LogFileDialog log_chooser([&](const QString&, const QString&) { return std::optional<QString>(logFile); },
                              [](const QString&) { return true; });
    ViewSettings settings;
    settings.settings.port = QString::fromStdString(board.DevicePath());
    CMainFrame frame(document, settings, ViewServices{dialogs, log_chooser, nullptr, std::nullopt});
    frame.show();
    (void)QTest::qWaitForWindowExposed(&frame);
    frame.View().RunCommand([&] { frame.View().OnConnect(); });
    Settle(4000);
    Save(frame, folder, "main_streaming.png");
    frame.Action(Command::LogStart)->trigger();
    Settle(1500);
    Save(frame, folder, "main_recording.png");
    frame.Action(Command::LogStop)->trigger();
    Settle(300);
    QFile::remove(logFile);

    ZOV_AvadezudiVido& view = frame.View();
    SaveTab(frame, PageIndex::Base, folder, "base_page.png");
    SaveTab(frame, PageIndex::Alarm, folder, "alarm_page.png");

    // The Runtime page with T1, T2 and V+ (on its own range) on as well.
    for (const int channel : {1, 2}) {
        document.Channels()[channel].Enabled = true;
    }
    document.Channels()[15] = {true, 0.0f, 30.0f};
    view.RefreshView();
    SaveTab(frame, PageIndex::Runtime, folder, "runtime_page.png", 8000);
    CRuntimeViewDlg& runtime = *view.RuntimePage();
    view.RunCommand([&] { view.OnRuntimeView(); });
    CRuntimeView& floating = runtime.FloatingWindow();
    (void)QTest::qWaitForWindowExposed(&floating);
    floating.resize(900, 540);
    Settle(1500);
    Save(floating, folder, "runtime_view_large.png");
    floating.resize(CRuntimeView::kMinWidth, CRuntimeView::kMinHeight);
    Settle(1500);
    Save(floating, folder, "runtime_view_small.png");
    floating.hide();
    runtime.FreezeBox().click();
    SaveTab(frame, PageIndex::Runtime, folder, "runtime_page_frozen.png", 2000);
    runtime.FreezeBox().click();

    view.SetServiceMode(true);
    document.AlarmMask1 = 0x3FF;
    document.AlarmMask2 = 0xFF;
    view.RefreshView();
    view.Tabs().setCurrentIndex(static_cast<int>(PageIndex::Alarm));
    board.InjectErrorBits(0x10u | 0x80000u);
    auto* alarm = qobject_cast<CAlarmViewDlg*>(view.Page(PageIndex::Alarm));
    (void)QTest::qWaitFor([&] { return alarm->Lamp(0).LitState() == CLed::kLit; }, 5000);
    SaveTab(frame, PageIndex::Alarm, folder, "alarm_page_service.png", 0);
    SaveTab(frame, PageIndex::Base, folder, "base_page_service.png");

    // The Regulator tab in modes Off, Algo and PID, service mode off and on.
    document.SampleTime = 0.05f;
    document.LoopTimeHigh = 300;
    document.LoopTimeLow = 1200;
    document.SetPoint2 = 35.0f;
    for (const bool service : {false, true}) {
        for (const uint32_t mode : {0u, 2u, 6u}) {
            document.RegFlags =
                (document.RegFlags & ~(kRegModeMask | kRegLoopMode)) | mode | (service ? kRegLoopMode : 0u);
            view.SetServiceMode(service);
            const std::string name = "regulator_mode" + std::to_string(mode) + (service ? "_service" : "") + ".png";
            SaveTab(frame, PageIndex::Regulator, folder, name.c_str());
        }
    }
    auto* regulator = qobject_cast<CRegViewDlg*>(view.Page(PageIndex::Regulator));
    CFloatEdit& st1 = *regulator->Field(reg::SetPoint);
    st1.setFocus();
    st1.selectAll();
    st1.insert(QStringLiteral("250"));
    SaveTab(frame, PageIndex::Regulator, folder, "regulator_marked.png", 200);
    view.RefreshView();
    view.Tabs().setCurrentIndex(static_cast<int>(PageIndex::Base));
    auto* base = qobject_cast<CBaseViewDlg*>(view.Page(PageIndex::Base));
    base->SetPointEdit().setFocus();
    base->SetPointEdit().selectAll();
    QTest::keyClicks(&base->SetPointEdit(), QStringLiteral("-12,5e3"));
    SaveTab(frame, PageIndex::Base, folder, "base_marked.png", 200);
    QTest::keyClick(&base->SetPointEdit(), Qt::Key_Return);  // leaving shows the stored value
    SaveTab(frame, PageIndex::Base, folder, "base_marked_left.png", 200);

    document.Fan1Mode = kFanAlgo;
    document.Fan2Mode = 0x10u | kFanAlgoHeat;
    view.RefreshView();
    SaveTab(frame, PageIndex::Fan, folder, "fan_page.png");
    SaveTab(frame, PageIndex::Sensor, folder, "sensor_page.png");

    for (const auto& [entry, name] : {std::pair{1, "temp_setup_ntc.png"}, std::pair{5, "temp_setup_pt.png"}}) {
        CTempSetup setup(EntryToEditFields(document.Sensor1.Entries[static_cast<size_t>(entry)]), &frame);
        setup.show();
        (void)QTest::qWaitForWindowExposed(&setup);
        Settle(200);
        Save(setup, folder, name);
        setup.close();
    }

    CAboutDlg about(true, &frame);
    about.show();
    (void)QTest::qWaitForWindowExposed(&about);
    Settle(200);
    Save(about, folder, "about.png");
    about.close();

    QFileDialog logDialog(&frame);
    ConfigureLogFileDialog(logDialog, QDir::currentPath(), QStringLiteral("LoggFile001"));
    logDialog.setOption(QFileDialog::DontUseNativeDialog, true);
    logDialog.show();
    (void)QTest::qWaitForWindowExposed(&logDialog);
    Settle(300);
    Save(logDialog, folder, "log_dialog.png");
    logDialog.close();

    auto* splash = new CSplashScreenEx(SplashPicture(), 60000);
    splash->ShowSplash();
    splash->SetText(QStringLiteral("Startup...\nParse commands"));
    (void)QTest::qWaitForWindowExposed(splash);
    Settle(400);
    Save(*splash, folder, "splash.png");
    splash->close();

    // The firmware dialog over the window, half-way through the download.
    std::vector<std::string> records;
    for (int i = 0; i < 60; ++i) {
        records.push_back(kb70::test::PatternData(0x300 + 16 * i, 16));
    }
    records.push_back(kb70::test::kEndRecord);
    const QString hexFile = folder.filePath(QStringLiteral("firmware_demo.hex"));
    kb70::test::WriteLines(hexFile, records);
    CFirmwareDownload::Prompts prompts = CFirmwareDownload::Prompts::Standard();
    prompts.chooseHexFile = [&](QWidget*, const QString&) { return std::optional<QString>(hexFile); };
    view.SetFirmwarePrompts(prompts);
    const kb70::gui::test::ModalAnswer<QMessageBox> question([&](QMessageBox& box) {
        (void)QTest::qWaitForWindowExposed(&box);
        const QString path = folder.filePath(QStringLiteral("firmware_question.png"));
        QGuiApplication::primaryScreen()->grabWindow(0).save(path);
        std::printf("%s\n", path.toLocal8Bit().constData());
        for (QAbstractButton* button : box.buttons()) {
            if (button->text() == QStringLiteral("Continue")) {
                button->click();
            }
        }
    });
    frame.Action(Command::NewFirmware)->trigger();
    if (QTest::qWaitFor([&] { return view.FirmwareDialog() != nullptr; }, 8000)) {
        CFirmwareDownload& dialog = *view.FirmwareDialog();
        auto* download = dialog.findChild<QPushButton*>(QStringLiteral("download"));
        (void)QTest::qWaitFor([&] { return download->isEnabled() && !dialog.Running(); }, 8000);
        QObject::connect(dialog.findChild<QProgressBar*>(QStringLiteral("progress")), &QProgressBar::valueChanged,
                         [&](int value) {
                             if (value == 30) {
                                 const QString path = folder.filePath(QStringLiteral("firmware_download.png"));
                                 QGuiApplication::primaryScreen()->grabWindow(0).save(path);
                                 std::printf("%s\n", path.toLocal8Bit().constData());
                             }
                         });
        download->click();
        (void)QTest::qWaitFor([&] { return view.FirmwareDialog() == nullptr; }, 30000);
    }
    QFile::remove(hexFile);

    view.RunCommand([&] { view.OnDisconnect(); });
    (void)QTest::qWaitFor([&] { return !view.Board().Busy(); }, 8000);

    // The autotune dialog on a board of its own: the default stage in PID,
    // running, at fifty times the board's pace.
    sim::SimOptions tuned;
    tuned.lines_per_second = 1000;
    tuned.registers = {{reg::RegFlags, kRegulatorPID | kRegAutostart}};
    sim::Simulator tuneBoard(tuned);
    if (!tuneBoard.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    view.SetServiceMode(false);
    document.RegFlags = kRegulatorPID | kRegAutostart;
    view.MutableSettings().port = QString::fromStdString(tuneBoard.DevicePath());
    view.Board().UpdateSettings(view.Settings());
    view.RunCommand([&] { view.OnConnect(); });
    (void)QTest::qWaitFor(
        [&] {
            bool tr1_shown = false;
            bool sp1_shown = false;
            const double tr1 = view.ReadoutLabel(Readout::Tr1).text().toDouble(&tr1_shown);
            const double sp1 = view.ReadoutLabel(Readout::Sp1).text().toDouble(&sp1_shown);
            return !view.Board().Busy() && tr1_shown && sp1_shown && std::abs(tr1 - sp1) < 0.05;
        },
        15000);
    frame.UpdateCommandStates();
    frame.Action(Command::Autotune)->trigger();
    if (CAutotuneDialog* tune = view.AutotuneDialog()) {
        (void)QTest::qWaitForWindowExposed(tune);
        tune->findChild<QCheckBox*>(QStringLiteral("checkOn"))->setChecked(true);
        bool shown = false;
        QObject::connect(&view.Board(), &BoardClient::AutotuneProgressed, tune,
                         [&](const tuning::AutotuneProgress& progress) {
                             if (!shown && progress.phase == tuning::AutotunePhase::Relay && progress.cycles >= 3) {
                                 shown = true;
                                 Save(*tune, folder, "autotune_running.png");
                             }
                         });
        tune->findChild<QPushButton*>(QStringLiteral("start"))->click();
        (void)QTest::qWaitFor([&] { return !tune->Running(); }, 60000);
        Settle(300);
        Save(*tune, folder, "autotune_result.png");
        tune->close();
    }
    view.RunCommand([&] { view.OnDisconnect(); });
    (void)QTest::qWaitFor([&] { return !view.Board().Busy(); }, 8000);
    return failed ? 1 : 0;
}
