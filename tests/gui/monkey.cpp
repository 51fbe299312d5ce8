// gui_monkey: the main window under seeded random input (MonkeyDriver)
// against a board, for as long as asked. scripts/monkey.sh runs it under the
// AddressSanitizer build against the simulated demo board (kb70sim) and
// reports a crash, a sanitizer report or a hang with the seed and the steps.
//
//   gui_monkey --port LINK --work-folder DIR [--seconds S] [--seed N]
//              [--simulator-pid PID] [--hang-seconds H] [--max-steps N] [--log FILE]
//
// The window is put together as the program's start-up does, with its real
// dialogs; its settings come from and go back to DIR/profile.ini, its working
// folder and the files its dialogs are given lie in DIR, and printing goes
// into a PDF file there (no print server is reachable: CUPS_SERVER names a
// socket that does not exist). Offscreen unless QT_QPA_PLATFORM says else.
//
// A hang is the user-interface thread not running its event loop for
// --hang-seconds (20 by default; every wait of the program for the board is
// far shorter): the steps so far are in the log, the thread's stack goes to
// the error output, and the program ends with status 3. A run that cannot
// close its dialogs and window at the end ends with status 4. A clean run
// ends with status 0.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTimer>

#include <execinfo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/settings_startup.h"
#include "base/identity.h"
#include "firmware/hex_lines.h"
#include "gui/dialogs/log_file_dialog.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/shell_dialogs.h"
#include "gui/widgets/qt_text.h"
#include "monkey_driver.h"
#include "params/channels.h"
#include "params/document.h"
#include "params/vh_file.h"

extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

using namespace kb70;
using namespace kb70::gui;
namespace monkey = kb70::gui::test;

namespace {

using Clock = std::chrono::steady_clock;

struct Arguments {
    monkey::MonkeyOptions options;
    int hang_seconds = 20;
    QString log_path;
};

std::optional<Arguments> Parse(const QStringList& args) {
    Arguments a;
    for (int i = 1; i < args.size(); ++i) {
        const QString& name = args[i];
        if (i + 1 >= args.size()) {
            return std::nullopt;
        }
        const QString value = args[++i];
        bool ok = true;
        if (name == QLatin1String("--seconds")) {
            a.options.duration = std::chrono::milliseconds(static_cast<long>(value.toDouble(&ok) * 1000));
        } else if (name == QLatin1String("--seed")) {
            a.options.seed = value.toULongLong(&ok);
        } else if (name == QLatin1String("--port")) {
            a.options.board_port = value;
        } else if (name == QLatin1String("--simulator-pid")) {
            a.options.simulator = static_cast<pid_t>(value.toInt(&ok));
        } else if (name == QLatin1String("--work-folder")) {
            a.options.work_folder = QDir(value).absolutePath();
        } else if (name == QLatin1String("--hang-seconds")) {
            a.hang_seconds = value.toInt(&ok);
        } else if (name == QLatin1String("--max-steps")) {
            a.options.max_steps = value.toLong(&ok);
        } else if (name == QLatin1String("--log")) {
            a.log_path = value;
        } else {
            return std::nullopt;
        }
        if (!ok) {
            return std::nullopt;
        }
    }
    if (a.options.board_port.isEmpty() || a.options.work_folder.isEmpty()) {
        return std::nullopt;
    }
    return a;
}

// The files the open dialogs and the drops choose from: a document, a damaged
// one, a firmware file, a damaged one and a text file.
QStringList MakeFiles(const QDir& folder) {
    VHFile1 record;
    record.SetPoint = 31.5f;
    record.RegFlags = 6;
    record.Comment = "bench from the monkey";
    SaveVhFile(folder.filePath(QStringLiteral("bench.vh")), record, ChannelTable());
    QFile damaged(folder.filePath(QStringLiteral("damaged.vh")));
    if (damaged.open(QIODevice::WriteOnly)) {
        damaged.write("VH\x22\x11garbage");
    }
    std::vector<std::string> firmware;
    for (int i = 0; i < 8; ++i) {
        firmware.push_back(kb70::test::PatternData(0x300 + 16 * i, 16));
    }
    firmware.push_back(kb70::test::kEndRecord);
    kb70::test::WriteLines(folder.filePath(QStringLiteral("firmware.hex")), firmware);
    kb70::test::WriteLines(folder.filePath(QStringLiteral("broken.hex")), {":10030000FFFF", kb70::test::kEndRecord});
    QFile notes(folder.filePath(QStringLiteral("notes.txt")));
    if (notes.open(QIODevice::WriteOnly)) {
        notes.write("some notes\n");
    }
    QStringList files;
    for (const char* name : {"bench.vh", "damaged.vh", "firmware.hex", "broken.hex", "notes.txt"}) {
        files << folder.filePath(QString::fromLatin1(name));
    }
    return files;
}

// The hang watchdog: the user-interface thread beats every 100 ms while its
// event loop runs (nested loops of dialogs and waits included).
std::atomic<int64_t> last_beat_ms{0};
pthread_t ui_thread;
// The watchdog's end: set by the UI thread when the run is over.
std::mutex watch_mutex;
std::condition_variable watch_end;
bool watching = true;  // guarded by watch_mutex
// The stack printer tells the watchdog it is done through this pipe.
int stack_printed[2] = {-1, -1};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

void PrintStack(int) {
    if (__sanitizer_print_stack_trace != nullptr) {
        __sanitizer_print_stack_trace();
    } else {
        void* frames[64];
        backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    }
    const char done = 1;
    (void)!write(stack_printed[1], &done, 1);
}

// Ends the program with status 3 once the UI thread's last beat is more than
// hang_seconds old, after its stack was printed (or ten seconds passed).
void Watch(int hang_seconds, const std::atomic<long>& steps, uint64_t seed) {
    const std::chrono::milliseconds hang = std::chrono::seconds(hang_seconds);
    std::unique_lock lock(watch_mutex);
    while (watching) {
        const Clock::time_point overdue{std::chrono::milliseconds(last_beat_ms.load()) + hang};
        if (watch_end.wait_until(lock, overdue, [] { return !watching; })) {
            break;
        }
        const int64_t quiet = NowMs() - last_beat_ms.load();
        if (quiet > hang.count()) {
            std::fprintf(stderr,
                         "gui_monkey: HANG: the user-interface thread has not run its event loop for %lld s "
                         "(at step %ld, seed %llu); its stack:\n",
                         static_cast<long long>(quiet / 1000), steps.load(), static_cast<unsigned long long>(seed));
            pthread_kill(ui_thread, SIGUSR2);
            pollfd printed{stack_printed[0], POLLIN, 0};
            (void)poll(&printed, 1, 10000);
            std::fflush(stderr);
            _exit(3);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qunsetenv("QT_QPA_PLATFORMTHEME");  // the program's own file dialogs, never a portal's
    QApplication app(argc, argv);
    const std::optional<Arguments> parsed = Parse(QApplication::arguments());
    if (!parsed) {
        std::fprintf(stderr,
                     "usage: gui_monkey --port LINK --work-folder DIR [--seconds S] [--seed N] [--simulator-pid PID]\n"
                     "                  [--hang-seconds H] [--max-steps N] [--log FILE]\n");
        return 2;
    }
    const Arguments& args = *parsed;
    const QDir folder(args.options.work_folder);
    qputenv("CUPS_SERVER", folder.filePath(QStringLiteral("no-print-server")).toLocal8Bit());
    if (!folder.exists() || !QDir::setCurrent(folder.path())) {
        std::fprintf(stderr, "gui_monkey: cannot work in %s\n", folder.path().toLocal8Bit().constData());
        return 2;
    }
    QApplication::setApplicationName(ToQString(kApplicationTitle));
    QApplication::setOrganizationName(ToQString(kOrganisationName));
    QApplication::setQuitOnLastWindowClosed(false);  // a closed window is started again

    std::FILE* log = args.log_path.isEmpty() ? stdout : std::fopen(args.log_path.toLocal8Bit().constData(), "w");
    if (log == nullptr) {
        std::fprintf(stderr, "gui_monkey: cannot write %s\n", args.log_path.toLocal8Bit().constData());
        return 2;
    }

    const QStringList files = MakeFiles(folder);
    QSettings profile(folder.filePath(QStringLiteral("profile.ini")), QSettings::IniFormat);
    CZO_ZivarerizDoc document;
    QtShellDialogs dialogs;
    LogFileDialog log_chooser;
    const QString port = args.options.board_port;
    // Start-up reads the profile once (and makes the folder the working folder);
    // a new start after the window was closed reads what that window wrote back.
    const ViewSettings started = StartUpSettings(profile, "ZO_Zivareriz");
    bool first = true;
    auto make_window = [&]() -> std::unique_ptr<QMainWindow> {
        ViewSettings settings = started;
        if (!first) {
            settings.settings = LoadSettings(profile, folder.path());
        }
        first = false;
        auto frame = std::make_unique<CMainFrame>(document, std::move(settings),
                                                  ViewServices{dialogs, log_chooser, &profile, port});
        log_chooser.SetParent(frame.get());
        frame->show();
        QAction* connect = frame->Action(Command::Connect);
        QMetaObject::invokeMethod(connect, &QAction::trigger, Qt::QueuedConnection);  // as --connect does
        return frame;
    };

    ui_thread = pthread_self();
    if (pipe(stack_printed) != 0) {
        std::perror("gui_monkey: pipe");
        return 2;
    }
    struct sigaction stack_request {};
    stack_request.sa_handler = PrintStack;
    sigaction(SIGUSR2, &stack_request, nullptr);
    last_beat_ms = NowMs();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [] { last_beat_ms = NowMs(); });
    beat.start(100);

    int status = 0;
    {
        monkey::MonkeyDriver driver(args.options, make_window, files, log);
        std::thread watchdog(Watch, args.hang_seconds, std::cref(driver.StepCounter()), args.options.seed);
        driver.Start();
        status = QApplication::exec();
        {
            std::lock_guard lock(watch_mutex);
            watching = false;
        }
        watch_end.notify_all();
        watchdog.join();
        std::fprintf(stderr, "gui_monkey: seed %llu, %ld steps: %s\n",
                     static_cast<unsigned long long>(args.options.seed), driver.Steps(),
                     driver.Failure().isEmpty() ? "no finding" : driver.Failure().toLocal8Bit().constData());
    }
    if (log != stdout) {
        std::fclose(log);
    }
    return status;
}
