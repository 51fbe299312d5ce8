#include "gui/shell/application.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "app/settings.h"
#include "app/settings_startup.h"
#include "base/identity.h"
#include "gui/dialogs/log_file_dialog.h"
#include "gui/print/print_request.h"
#include "gui/resources/artwork.h"
#include "gui/shell/command_line.h"
#include "gui/shell/document_commands.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/quit_signals.h"
#include "gui/shell/shell_dialogs.h"
#include "gui/shell/single_instance.h"
#include "gui/shell/splash_screen.h"
#include "gui/shell/startup_probe.h"
#include "gui/widgets/qt_text.h"
#include "params/document.h"

namespace kb70::gui {

namespace {

void PrintOut(const QString& text) { std::fputs(text.toLocal8Bit().constData(), stdout); }
void PrintErr(const QString& text) { std::fputs(text.toLocal8Bit().constData(), stderr); }

}  // namespace

int CZO_ZivarerizApp::Run(int argc, char** argv) {
    const StartupClock started;
    // --print and --export-pdf run without a window, before any application object.
    if (const std::optional<int> printed = RunPrintRequest(argc, argv)) {
        return *printed;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(ToQString(kApplicationTitle));
    QApplication::setOrganizationName(ToQString(kOrganisationName));
    QApplication::setApplicationVersion(ToQString(kVersionText));

    const CommandLine line = ParseCommandLine(QApplication::arguments());
    if (!line.error.isEmpty()) {
        PrintErr(QStringLiteral("zo_zivareriz: %1\n\n%2").arg(line.error, UsageText()));
        return 2;
    }
    if (line.help) {
        PrintOut(UsageText());
        return 0;
    }
    if (line.version) {
        PrintOut(ToQString(kVersionText) + u'\n');
        return 0;
    }
    // Relative to the folder the program was started in, before start-up
    // makes the user folder the working folder.
    const QString document_path = line.document.isEmpty() ? QString() : QFileInfo(line.document).absoluteFilePath();
    if (!document_path.isEmpty() && !line.startup_probe &&
        SingleInstance::SendToRunning(SingleInstance::DefaultName(), document_path)) {
        return 0;
    }

    // 1-2: the splash window.
    auto* splash = new CSplashScreenEx(SplashPicture());
    splash->SetTextArea(CSplashScreenEx::DefaultTextArea());
    splash->ShowSplash();
    splash->SetText(QStringLiteral("Startup..."));

    // 3-4: the profile (company key, recent files).
    splash->SetText(QStringLiteral("Startup...\nLoad settings"));
    const std::unique_ptr<QSettings> profile = OpenUserProfile();

    // 5-6: document and window classes.
    splash->SetText(QStringLiteral("Startup...\nCreate view"));
    CZO_ZivarerizDoc document;
    QtShellDialogs dialogs;
    LogFileDialog log_chooser;
    splash->SetText(QStringLiteral("Startup...\nAdd template"));

    // 7: open requests from a second start.
    splash->SetText(QStringLiteral("Startup...\nEnable parts"));
    SingleInstance instance(SingleInstance::DefaultName());
    if (!line.startup_probe) {
        instance.Listen();
    }

    // 8: the document type is registered with the desktop by the installed
    // desktop files, not at every start.
    splash->SetText(QStringLiteral("Startup...\nRegistry parts"));

    // 9: the command line: settings, the window with its view and pages, the document.
    splash->SetText(QStringLiteral("Startup...\nParse commands"));
    ViewSettings settings = StartUpSettings(*profile, ProgramNameOf(QApplication::applicationFilePath()));
    CMainFrame frame(document, std::move(settings), ViewServices{dialogs, log_chooser, profile.get(), line.port});
    log_chooser.SetParent(&frame);
    const QuitSignals quit_signals(frame);
    QObject::connect(&instance, &SingleInstance::OpenRequested, &frame, &CMainFrame::OpenRequested);

    // 10: the window.
    splash->SetText(QStringLiteral("Startup...\nInit view"));
    frame.show();
    splash->raise();
    if (!document_path.isEmpty()) {
        frame.View().RunCommand([&] { frame.Documents().OpenAtStart(document_path); });
    }

    // 11: the event loop; the splash closes on its timer.
    splash->SetText(QStringLiteral("Startup..."));
    if (line.startup_probe) {
        ReportWhenShown(frame, started);
    }
    if (line.connect) {
        QTimer::singleShot(0, &frame, [&frame] { frame.View().RunCommand([&frame] { frame.View().OnConnect(); }); });
    }
    return QApplication::exec();
}

}  // namespace kb70::gui
