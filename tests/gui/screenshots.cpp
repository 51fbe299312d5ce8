// gui_screenshots OUTPUT_FOLDER: pictures of the main window for looking at
// it as a user does (run it under xvfb-run for the real window system and
// fonts). Starts the simulated demo board in-process, connects, and writes
//   main_streaming.png      the window while the board streams
//   base_page.png           the Base tab
//   alarm_page.png          the Alarm tab, service mode off
//   alarm_page_service.png  the Alarm tab in service mode, with a latched alarm
//   base_page_service.png   the Base tab in service mode
//   about.png               the About box in service mode
//   log_dialog.png          the log file's save dialog
//   splash.png              the start-up window with a start-up text
// Not a test: nothing is checked.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <optional>

#include "gui/dialogs/log_file_dialog.h"
#include "gui/pages/alarm_page.h"
#include "gui/resources/artwork.h"
#include "gui/shell/about_dialog.h"
#include "gui/shell/board_activity.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/shell_dialogs.h"
#include "gui/shell/splash_screen.h"
#include "gui/widgets/colour_tabs.h"
#include "params/document.h"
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
    LogFileDialog log_chooser;
    BoardActivity activity;
    ViewSettings settings;
    settings.settings.port = QString::fromStdString(board.DevicePath());
    CMainFrame frame(document, settings, ViewServices{dialogs, log_chooser, activity, nullptr, std::nullopt});
    frame.show();
    (void)QTest::qWaitForWindowExposed(&frame);
    frame.View().RunCommand([&] { frame.View().OnConnect(); });
    Settle(4000);
    Save(frame, folder, "main_streaming.png");

    ZOV_AvadezudiVido& view = frame.View();
    view.Tabs().setCurrentIndex(static_cast<int>(PageIndex::Base));
    Settle(300);
    Save(frame, folder, "base_page.png");
    view.Tabs().setCurrentIndex(static_cast<int>(PageIndex::Alarm));
    Settle(300);
    Save(frame, folder, "alarm_page.png");

    view.SetServiceMode(true);
    document.AlarmMask1 = 0x3FF;
    document.AlarmMask2 = 0xFF;
    view.RefreshView();
    board.InjectErrorBits(0x10u | 0x80000u);
    auto* alarm = qobject_cast<CAlarmViewDlg*>(view.Page(PageIndex::Alarm));
    (void)QTest::qWaitFor([&] { return alarm->Lamp(0).LitState() == CLed::kLit; }, 5000);
    Save(frame, folder, "alarm_page_service.png");
    view.Tabs().setCurrentIndex(static_cast<int>(PageIndex::Base));
    Settle(300);
    Save(frame, folder, "base_page_service.png");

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

    view.RunCommand([&] { view.OnDisconnect(); });
    return 0;
}
