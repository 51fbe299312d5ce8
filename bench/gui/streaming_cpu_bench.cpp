// CPU cost of the application while the board streams, with the Runtime page
// and the floating RuntimeData window both shown and drawing.
//
// The simulated board runs as a process of its own (kb70sim, so its work is
// not counted); the main window is built here exactly as the program builds
// it, connects to the simulator's link, shows the Runtime tab with every
// channel on and opens the floating window. After a settling time, the
// process's CPU time (user + system, all threads: user interface and serial
// reader) is divided by the wall time over the measured span.
//
// Also reported, for the question whether the program keeps up:
//  - lines: runtime lines decoded during the span against the lines the
//    board sent at its rate; "behind" is how many more lines the program was
//    behind at the end of the span than at its start (a growing backlog
//    shows as a large positive number);
//  - late: the most a 125 ms timer on the user-interface thread fired late
//    (the readouts are redrawn by such a timer, so a value below 125 ms means
//    the readouts are at most one refresh period behind the newest line);
//  - chart: samples the charts took (one per chart period, 125 ms).
//
// Usage: streaming_cpu_bench [SECONDS [RATE ...]]   (default 30 s at 20 and 200 lines/s)
// Run it under the window system it is meant for (xvfb-run, a desktop);
// with QT_QPA_PLATFORM=offscreen it measures without one.
// Goals: at 20 lines/s at most 1% of one core; at 200 lines/s no growing
// backlog and the readouts at most one refresh period behind.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings_startup.h"
#include "gui/dialogs/log_file_dialog.h"
#include "gui/dialogs/runtime_view.h"
#include "gui/pages/runtime_page.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/shell_dialogs.h"
#include "gui/widgets/colour_tabs.h"
#include "gui/widgets/scope_ctrl.h"
#include "params/document.h"

extern char** environ;

using namespace kb70;
using namespace kb70::gui;

namespace {

constexpr int kSettleMs = 3000;
constexpr int kProbeMs = 125;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// kb70sim on a link of its own for the time of one run.
class SimProcess {
public:
    SimProcess(const std::string& link, double rate) {
        const std::string rate_text = std::to_string(rate);
        std::vector<std::string> argv = {KB70_SIM_PATH, "--demo", "--link", link, "--rate", rate_text};
        std::vector<char*> args;
        for (std::string& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

struct Result {
    double cpu_percent = 0;
    double lines_per_second = 0;
    long behind = 0;
    double late_ms = 0;
    long chart_samples = 0;
    bool ok = false;
};

Result Run(double rate, int seconds) {
    Result result;
    char folder[] = "/tmp/kb70-cpu-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return result;
    }
    const std::string link = std::string(folder) + "/kb70";
    {
        SimProcess sim(link, rate);
        if (!sim.Started() || !QTest::qWaitFor([&] { return std::filesystem::exists(link); }, 5000)) {
            std::fprintf(stderr, "kb70sim did not start\n");
            std::filesystem::remove_all(folder);
            return result;
        }

        CZO_ZivarerizDoc document;
        QtShellDialogs dialogs;
        LogFileDialog log_chooser;
        ViewSettings settings;
        settings.settings.port = QString::fromStdString(link);
        for (int i = 0; i < kChannelCount; ++i) {
            document.Channels()[i].Enabled = true;
        }
        CMainFrame frame(document, settings, ViewServices{dialogs, log_chooser, nullptr, std::nullopt});
        frame.resize(1100, 800);
        frame.show();
        (void)QTest::qWaitForWindowExposed(&frame);
        ZOV_AvadezudiVido& view = frame.View();
        view.Tabs().setCurrentIndex(static_cast<int>(PageIndex::Runtime));
        view.RunCommand([&] { view.OnConnect(); });
        view.RunCommand([&] { view.OnRuntimeView(); });
        CRuntimeViewDlg& page = *view.RuntimePage();
        page.FloatingWindow().resize(800, 500);
        // Valid runtime lines as the board thread last reported them.
        long records = 0;
        QObject::connect(&view.Board(), &BoardClient::Redrawn,
                         [&records](const BoardTexts& texts) { records = static_cast<long>(texts.valid_records); });
        QTest::qWait(kSettleMs);

        // A 125 ms probe timer on the user-interface thread: how late it fires.
        QElapsedTimer since_tick;
        double late_ms = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            late_ms = std::max(late_ms, static_cast<double>(since_tick.nsecsElapsed()) / 1e6 - kProbeMs);
            since_tick.restart();
        });

        const long lines_then = records;
        const long chart_then = page.Chart().SampleCount();
        const double cpu_then = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        since_tick.start();
        probe.start(kProbeMs);
        // The program's own event loop: QTest::qWait would poll every 10 ms
        // and add its own wake-ups to what is measured.
        QEventLoop span;
        QTimer::singleShot(seconds * 1000, &span, &QEventLoop::quit);
        span.exec();
        probe.stop();
        const double wall_s = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        const double cpu_s = CpuSeconds() - cpu_then;
        const long lines = records - lines_then;

        result.cpu_percent = 100.0 * cpu_s / wall_s;
        result.lines_per_second = static_cast<double>(lines) / wall_s;
        result.behind = std::lround(rate * wall_s) - lines;
        result.late_ms = late_ms;
        result.chart_samples = page.Chart().SampleCount() - chart_then;
        result.ok = view.Board().State().connection_state == kStateStreaming && lines > 0;
        view.Shutdown();
    }
    std::filesystem::remove_all(folder);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    std::vector<double> rates;
    for (int i = 2; i < argc; ++i) {
        rates.push_back(std::atof(argv[i]));
    }
    if (rates.empty()) {
        rates = {20, 200};
    }
    std::printf("platform %s, %d s per rate, Runtime page and floating window shown, 19 channels on\n",
                QApplication::platformName().toLocal8Bit().constData(), seconds);
    int status = 0;
    for (const double rate : rates) {
        const Result r = Run(rate, seconds);
        if (!r.ok) {
            std::printf("rate %.0f lines/s: no stream\n", rate);
            status = 1;
            continue;
        }
        std::printf(
            "rate %.0f lines/s: cpu %.2f%% of one core, lines %.1f/s, behind %+ld lines, late %.1f ms, "
            "chart %ld samples\n",
            rate, r.cpu_percent, r.lines_per_second, r.behind, r.late_ms, r.chart_samples);
    }
    return status;
}
