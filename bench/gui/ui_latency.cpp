// How long the main window's user-interface thread is away while the board
// works, as the user meets it.
//
// Each scenario gets a fresh simulated board (in-process, on a pty, its
// output paced at 115200 baud) and a fresh main window built as the program
// builds it, which is brought to the scenario's starting point (not
// measured). Then, while the scenario's operation runs:
//  - a 10 ms timer on the user-interface thread notes the longest gap
//    between two of its ticks (the longest the window could not repaint or
//    run a timer);
//  - a thread of its own clicks a tab of the page tab bar every 100-200 ms,
//    the way input from the window system arrives whatever the
//    user-interface thread is doing: it posts the press and the release to
//    the tab bar and notes the time; the tab bar's click handler
//    (tabBarClicked) notes when the click arrived. A click whose handler
//    never runs was thrown away: lost. Posted events are not held back by a
//    modal dialog, so during the firmware download the clicks still measure
//    the main window's thread behind the dialog.
// The operation has finished when the window shows it (status line, the
// firmware dialog closed); connecting to a silent board is watched for 15 s.
//
// Scenarios: connecting to a silent board; a parameter download (SEND); an
// upload (RETRIEVE); a 60 KB firmware download at 115200 baud; Get version
// on a silent board; Disconnect while connecting to a silent board (its time
// is how long Disconnect takes to end the connect's waits). The first row is the reference: the window on a
// streaming board with nothing else running, watched for 5 s; on a machine
// busy with other work its gaps show what the machine alone costs (a thread
// that is not scheduled for a while misses ticks whatever it runs).
//
// Usage: ui_latency [--rounds N] [SCENARIO...]   (names as in the table)
// With N > 1 each scenario runs N times and a table of medians follows.
// Run it under the window system it is meant for (xvfb-run -a -s "-screen 0
// 1280x1024x24", a desktop); with QT_QPA_PLATFORM=offscreen it measures
// without one. Goal: longest timer gap <= 50 ms in every scenario.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/settings_startup.h"
#include "firmware/hex_lines.h"
#include "gui/dialogs/firmware_download_dialog.h"
#include "gui/dialogs/log_file_dialog.h"
#include "gui/pages/page.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/shell_dialogs.h"
#include "gui/widgets/colour_tabs.h"
#include "link/connection.h"
#include "params/document.h"
#include "params/transfer.h"
#include "sim/simulator.h"

using namespace kb70;
using namespace kb70::gui;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBaud = 115200;
constexpr int kTickMs = 10;
constexpr int kSetupWaitMs = 10000;
constexpr auto kStreamingWatch = 5s;
constexpr auto kSilentWatch = 15s;
constexpr auto kOperationLimit = 180s;
constexpr int kFirmwareBytes = 60 * 1024;
constexpr int64_t kFirmwareStart = 0x300;
constexpr double kGoalMs = 50;
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();  // no click arrived

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Median of the values that are numbers; NaN when there are none.
double Median(std::vector<double> values) {
    std::erase_if(values, [](double v) { return std::isnan(v); });
    if (values.empty()) {
        return kNone;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- probes ------------------------------------------------------------------------

// The longest gap between two ticks of a 10 ms timer on the user-interface thread.
class TickGapProbe {
public:
    TickGapProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        longest_ = {};
        last_ = Clock::now();
        timer_.start();
    }
    // The span from the last tick to now counts as a gap too.
    void Stop() {
        Tick();
        timer_.stop();
    }
    double LongestMs() const { return Ms(longest_); }

private:
    void Tick() {
        const Clock::time_point now = Clock::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
};

struct ClickFigures {
    int sent = 0;
    int lost = 0;
    double p50_ms = kNone;  // of the clicks that arrived
    double max_ms = kNone;
};

// Clicks tabs of the page tab bar from a thread of its own and notes when
// each click reaches the tab bar's click handler. The events are made on the
// user-interface thread beforehand (an event takes its pointing device's
// state) and handed over when posted; each carries its number as timestamp.
// sent_ and sent_count_ are written by the sender thread only and read after
// it has been joined; the rest belongs to the user-interface thread.
class ClickProbe : public QObject {
public:
    ClickProbe(QTabBar& bar, std::vector<int> tabs) : bar_(bar), tabs_(std::move(tabs)) {
        bar_.installEventFilter(this);
        connect(&bar_, &QTabBar::tabBarClicked, this, [this](int) { Arrived(); });
    }
    ~ClickProbe() override { StopSending(); }
    ClickProbe(const ClickProbe&) = delete;
    ClickProbe& operator=(const ClickProbe&) = delete;

    // Starts clicking; `capacity` bounds the number of clicks.
    void Start(int capacity) {
        presses_.clear();
        releases_.clear();
        for (int i = 0; i < capacity; ++i) {
            const QPointF at = bar_.tabRect(tabs_[static_cast<size_t>(i) % tabs_.size()]).center();
            const QPointF global = bar_.mapToGlobal(at);
            presses_.push_back(std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                             Qt::LeftButton, Qt::NoModifier));
            releases_.push_back(std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                              Qt::NoButton, Qt::NoModifier));
            presses_.back()->setTimestamp(static_cast<quint64>(i) + 1);
        }
        sent_.assign(presses_.size(), {});
        arrived_.assign(presses_.size(), std::nullopt);
        sent_count_ = 0;
        sender_ = std::jthread([this](std::stop_token stop) { Send(stop); });
    }

    // Stops clicking and hands the tab bar the clicks still queued for it.
    void StopSending() {
        if (!sender_.joinable()) {
            return;
        }
        sender_.request_stop();
        sender_.join();
        QCoreApplication::sendPostedEvents(&bar_);
    }

    ClickFigures Figures() const {
        ClickFigures figures;
        figures.sent = sent_count_;
        std::vector<double> latencies;
        for (int i = 0; i < sent_count_; ++i) {
            if (arrived_[static_cast<size_t>(i)]) {
                latencies.push_back(Ms(*arrived_[static_cast<size_t>(i)] - sent_[static_cast<size_t>(i)]));
            }
        }
        figures.lost = sent_count_ - static_cast<int>(latencies.size());
        figures.p50_ms = Median(latencies);
        figures.max_ms = latencies.empty() ? kNone : *std::max_element(latencies.begin(), latencies.end());
        return figures;
    }

protected:
    // Sees a press after the application's filters have let it through.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &bar_ && event->type() == QEvent::MouseButtonPress) {
            pressed_ = static_cast<int>(static_cast<QMouseEvent*>(event)->timestamp()) - 1;
        }
        return false;
    }

private:
    void Arrived() {
        if (pressed_ >= 0 && pressed_ < static_cast<int>(arrived_.size())) {
            arrived_[static_cast<size_t>(pressed_)] = Clock::now();
        }
        pressed_ = -1;
    }

    // Sender thread.
    void Send(std::stop_token stop) {
        std::minstd_rand pace(23);
        std::uniform_int_distribution<int> interval_ms(100, 200);
        std::mutex mutex;
        std::condition_variable_any wake;
        for (size_t i = 0; i < presses_.size(); ++i) {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, stop, std::chrono::milliseconds(interval_ms(pace)), [] { return false; });
            if (stop.stop_requested()) {
                return;
            }
            sent_[i] = Clock::now();
            QCoreApplication::postEvent(&bar_, presses_[i].release());
            QCoreApplication::postEvent(&bar_, releases_[i].release());
            sent_count_ = static_cast<int>(i) + 1;
        }
    }

    QTabBar& bar_;
    const std::vector<int> tabs_;
    std::vector<std::unique_ptr<QMouseEvent>> presses_;
    std::vector<std::unique_ptr<QMouseEvent>> releases_;
    std::vector<Clock::time_point> sent_;
    int sent_count_ = 0;
    std::vector<std::optional<Clock::time_point>> arrived_;
    int pressed_ = -1;  // the click whose press the tab bar is handling
    std::jthread sender_;
};

// ---- the window and its board --------------------------------------------------

// The application's dialogs, answered in place: nothing opens, messages are kept.
class QuietDialogs final : public ShellDialogs {
public:
    SaveAnswer AskSaveChanges(QWidget*, const QString&) override { return SaveAnswer::No; }
    std::optional<QString> ChooseDocumentToOpen(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> ChooseDocumentToSave(QWidget*, const QString&) override { return std::nullopt; }
    void ShowMessage(QWidget*, MessageSeverity, const QString& text) override { messages.push_back(text); }
    bool Confirm(QWidget*, const QString&, const QString&, const QString&) override { return true; }
    bool RunAbout(QWidget*, bool) override { return false; }

    std::vector<QString> messages;
};

// A simulated board and the main window on its port, built as the program
// builds them (settings in memory, nothing written to the profile).
class Rig {
public:
    explicit Rig(const sim::SimOptions& options) : board_(options) {
        std::string error;
        if (!board_.Start(&error)) {
            std::fprintf(stderr, "simulator: %s\n", error.c_str());
            return;
        }
        ViewSettings settings;
        settings.settings.port = QString::fromStdString(board_.DevicePath());
        settings.settings.speed = kBaud;
        settings.settings.boot_speed = kBaud;
        frame_ = std::make_unique<CMainFrame>(document_, settings,
                                              ViewServices{dialogs_, log_chooser_, nullptr, std::nullopt});
        frame_->resize(1100, 800);
        frame_->show();
        started_ = QTest::qWaitForWindowExposed(frame_.get());
        // Every page once before anything is measured: a page's first showing
        // (polish, layout, first paint) is the window's own start-up, not
        // something the board causes.
        ColourTabWidget& tabs = View().Tabs();
        for (int i = 0; i < tabs.count(); ++i) {
            tabs.setCurrentIndex(i);
            QTest::qWait(20);
        }
        tabs.setCurrentIndex(0);
    }
    ~Rig() {
        if (frame_ && Frame().Action(Command::Disconnect)->isEnabled()) {
            Frame().Action(Command::Disconnect)->trigger();
        }
        frame_.reset();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool Started() const { return started_; }
    CMainFrame& Frame() { return *frame_; }
    ZOV_AvadezudiVido& View() { return frame_->View(); }
    sim::Simulator& Board() { return board_; }
    QString StatusLine() { return View().StatusLineLabel().text().trimmed(); }

    // Waits until the command can run (the frame updates the command states
    // on a timer).
    bool Enabled(Command command) {
        QAction* action = Frame().Action(command);
        return QTest::qWaitFor([action] { return action->isEnabled(); }, kSetupWaitMs);
    }
    // Runs a command as its menu item does, without waiting for its end.
    void Trigger(Command command) { Frame().Action(command)->trigger(); }

    // Connects and waits for the first live values.
    bool ConnectStreaming() {
        if (!Enabled(Command::Connect)) {
            return false;
        }
        Trigger(Command::Connect);
        return QTest::qWaitFor([this] { return View().ReadoutLabel(Readout::T1).text() != QStringLiteral("--"); },
                               kSetupWaitMs);
    }

private:
    sim::Simulator board_;
    CZO_ZivarerizDoc document_;
    QuietDialogs dialogs_;
    LogFileDialog log_chooser_{[](const QString&, const QString&) { return std::optional<QString>(); },
                               [](const QString&) { return false; }};
    std::unique_ptr<CMainFrame> frame_;
    bool started_ = false;
};

sim::SimOptions BoardOptions() {
    sim::SimOptions options;
    options.baud = kBaud;
    options.plant.startup_delay_s = 0;
    return options;
}

// ---- scenarios -----------------------------------------------------------------------
//
// Each scenario brings its rig to the starting point (false: it could not)
// and gives the operation to measure: how to start it, how the window shows
// that it has finished, and how to check afterwards that it did its work.

struct Operation {
    std::function<void()> start;
    std::function<bool()> finished;
    std::function<bool()> succeeded;
};

bool StatusIs(Rig& rig, std::string_view text) { return rig.StatusLine() == QString::fromUtf8(text); }
bool StatusStartsWith(Rig& rig, std::string_view text) { return rig.StatusLine().startsWith(QString::fromUtf8(text)); }

// An operation that is watched for a fixed span from its start.
Operation Watched(std::function<void()> start, std::function<bool()> succeeded, Clock::duration span) {
    auto began = std::make_shared<std::optional<Clock::time_point>>();
    return Operation{[start = std::move(start), began] {
                         *began = Clock::now();
                         start();
                     },
                     [began, span] { return *began && Clock::now() - **began >= span; }, std::move(succeeded)};
}

// The reference: the window connected to a streaming board, nothing else
// running. On a machine with time to spare its gaps stay near the 10 ms tick.
std::optional<Operation> Streaming(Rig& rig) {
    if (!rig.ConnectStreaming()) {
        return std::nullopt;
    }
    return Watched([] {}, [&rig] { return StatusIs(rig, kConnectedText); }, kStreamingWatch);
}

// Connecting to a board that does not answer: the window is watched for 15 s.
std::optional<Operation> SilentConnect(Rig& rig) {
    rig.Board().SetSilent(true);
    if (!rig.Enabled(Command::Connect)) {
        return std::nullopt;
    }
    return Watched([&rig] { rig.Trigger(Command::Connect); },
                   [&rig] { return rig.Board().Transcript().find("$V\r") != std::string::npos; }, kSilentWatch);
}

// A parameter transfer run by `command` on a streaming board: finished when
// the status line shows its done or its error line.
std::optional<Operation> Transfer(Rig& rig, Command command, std::string_view done, std::string_view error) {
    if (!rig.ConnectStreaming() || !rig.Enabled(command)) {
        return std::nullopt;
    }
    return Operation{[&rig, command] { rig.Trigger(command); },
                     [&rig, done, error] { return StatusIs(rig, done) || StatusStartsWith(rig, error); },
                     [&rig, done] { return StatusIs(rig, done); }};
}

// SEND: the document's parameters to the board.
std::optional<Operation> Download(Rig& rig) {
    return Transfer(rig, Command::DownloadParameters, kDownloadDoneText, kDownloadErrorText);
}

// RETRIEVE: the board's parameters into the document.
std::optional<Operation> Upload(Rig& rig) {
    return Transfer(rig, Command::GetParameters, kUploadDoneText, kUploadErrorText);
}

// The firmware download dialog as "New firmware" runs it, answered in place:
// the file chooser gives `file`; a message ends the dialog (leaving it when
// asked).
void UseFirmwareDialog(Rig& rig, const QString& file) {
    CFirmwareDownload::Prompts prompts;
    prompts.error = prompts.warning = [&rig](QWidget*, const QString& text) {
        std::fprintf(stderr, "firmware dialog: %s\n", text.toLocal8Bit().constData());
        if (CFirmwareDownload* dialog = rig.View().FirmwareDialog()) {
            QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
        }
    };
    prompts.question = [](QWidget*, const QString&, const QString&, const QString&) { return true; };
    prompts.chooseHexFile = [file](QWidget*, const QString&) { return std::optional<QString>(file); };
    rig.View().SetFirmwarePrompts(prompts);
}

// Watches the dialog of "New firmware": presses Download once its start-up
// is over, and is finished when the dialog has closed (`accepted` tells how).
class FirmwareWatch {
public:
    explicit FirmwareWatch(Rig& rig) : rig_(rig) {}

    bool Finished() {
        CFirmwareDownload* dialog = rig_.View().FirmwareDialog();
        if (dialog == nullptr) {
            return seen_;
        }
        if (!seen_) {
            seen_ = true;
            QObject::connect(dialog, &QDialog::finished,
                             [this](int result) { accepted_ = result == QDialog::Accepted; });
        }
        auto* download = dialog->findChild<QPushButton*>(QStringLiteral("download"));
        if (!pressed_ && !dialog->Running() && download->isEnabled()) {
            pressed_ = true;
            download->click();
        }
        return false;
    }
    bool Accepted() const { return accepted_; }

private:
    Rig& rig_;
    bool seen_ = false;
    bool pressed_ = false;
    bool accepted_ = false;
};

// A 60 KB program through the bootloader at 115200 baud.
std::optional<Operation> Firmware(Rig& rig) {
    auto folder = std::make_shared<QTemporaryDir>();
    std::vector<std::string> lines;
    for (int at = 0; at < kFirmwareBytes; at += 16) {
        lines.push_back(test::PatternData(kFirmwareStart + at, 16));
    }
    lines.push_back(test::kEndRecord);
    const QString file = folder->filePath(QStringLiteral("firmware.hex"));
    if (!folder->isValid() || !test::WriteLines(file, lines) || !rig.ConnectStreaming() ||
        !rig.Enabled(Command::NewFirmware)) {
        return std::nullopt;
    }
    UseFirmwareDialog(rig, file);
    auto watch = std::make_shared<FirmwareWatch>(rig);
    return Operation{
        [&rig] { rig.Trigger(Command::NewFirmware); }, [watch] { return watch->Finished(); },
        [&rig, watch, folder] {
            const std::vector<uint8_t> flash = rig.Board().FlashImage();
            if (!watch->Accepted() || static_cast<int64_t>(flash.size()) != kFirmwareStart + kFirmwareBytes) {
                return false;
            }
            for (int64_t a = kFirmwareStart; a < kFirmwareStart + kFirmwareBytes; ++a) {
                if (flash[static_cast<size_t>(a)] != test::PatternByte(a)) {
                    return false;
                }
            }
            return true;
        }};
}

// Get version while the connected board has fallen silent.
std::optional<Operation> SilentVersion(Rig& rig) {
    if (!rig.ConnectStreaming() || !rig.Enabled(Command::GetVersion)) {
        return std::nullopt;
    }
    rig.Board().SetSilent(true);
    return Operation{
        [&rig] { rig.Trigger(Command::GetVersion); }, [&rig] { return StatusStartsWith(rig, kGetVersionPrefix); },
        [&rig] { return StatusIs(rig, std::string(kGetVersionPrefix) + std::string(kVersionNoResponse)); }};
}

// Disconnect while connecting to a silent board (the connect waits for the
// board's format tag): finished when the port is closed and nothing runs.
std::optional<Operation> SilentDisconnect(Rig& rig) {
    rig.Board().SetSilent(true);
    if (!rig.Enabled(Command::Connect)) {
        return std::nullopt;
    }
    rig.Trigger(Command::Connect);
    if (!QTest::qWaitFor([&rig] { return rig.Board().Transcript().find("$v\r") != std::string::npos; }, kSetupWaitMs)) {
        return std::nullopt;
    }
    const auto done = [&rig] { return !rig.View().Board().Busy() && !rig.View().Board().State().port_open; };
    return Operation{[&rig] { rig.Trigger(Command::Disconnect); }, done,
                     [&rig] { return StatusIs(rig, kDisconnectedText); }};
}

struct Scenario {
    const char* name;
    std::function<std::optional<Operation>(Rig&)> prepare;
};

const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> scenarios = {
        {"streaming", Streaming},
        {"silent-connect", SilentConnect},
        {"download", Download},
        {"upload", Upload},
        {"firmware-60k", Firmware},
        {"silent-version", SilentVersion},
        {"silent-disconnect", SilentDisconnect},
    };
    return scenarios;
}

// ---- measuring ---------------------------------------------------------------------

struct Figures {
    bool ok = false;  // the operation finished and did its work
    double seconds = 0;
    double gap_ms = 0;
    ClickFigures clicks;
};

// Runs the operation from the window's own event loop with both probes on.
Figures Measure(Rig& rig, const Operation& operation) {
    const std::vector<int> tabs = {static_cast<int>(PageIndex::Base), static_cast<int>(PageIndex::Alarm),
                                   static_cast<int>(PageIndex::Fan), static_cast<int>(PageIndex::Sensor),
                                   static_cast<int>(PageIndex::Regulator)};
    ClickProbe clicks(rig.View().Tabs().Bar(), tabs);
    TickGapProbe gaps;
    QEventLoop loop;
    QElapsedTimer elapsed;
    QTimer watch;
    bool finished = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        finished = finished || operation.finished();
        if (finished || elapsed.elapsed() > std::chrono::milliseconds(kOperationLimit).count()) {
            loop.exit();
        }
    });

    elapsed.start();
    gaps.Start();
    clicks.Start(static_cast<int>(std::chrono::milliseconds(kOperationLimit).count() / 100) + 100);
    watch.start(kTickMs);
    QTimer::singleShot(0, &loop, [&] { operation.start(); });
    loop.exec();
    // An operation that runs its own nested waits returns here only when they are over.
    Figures figures;
    figures.seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    watch.stop();
    gaps.Stop();
    clicks.StopSending();
    figures.gap_ms = gaps.LongestMs();
    figures.clicks = clicks.Figures();
    figures.ok = (finished || operation.finished()) && operation.succeeded();
    return figures;
}

Figures RunScenario(const Scenario& scenario) {
    Rig rig(BoardOptions());
    if (!rig.Started()) {
        return {};
    }
    const std::optional<Operation> operation = scenario.prepare(rig);
    if (!operation) {
        std::fprintf(stderr, "%s: the window did not reach the starting point\n", scenario.name);
        return {};
    }
    return Measure(rig, *operation);
}

void PrintHeader() {
    std::printf("%-18s %9s %12s %9s %9s %11s\n", "scenario", "time (s)", "gap max(ms)", "click p50", "click max",
                "lost/sent");
}

// A latency, or "-" when no click arrived.
std::string LatencyText(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return std::isnan(ms) ? "-" : text;
}

void PrintRow(const char* name, const Figures& f, const char* lost) {
    std::printf("%-18s %9.2f %12.1f %9s %9s %11s%s\n", name, f.seconds, f.gap_ms, LatencyText(f.clicks.p50_ms).c_str(),
                LatencyText(f.clicks.max_ms).c_str(), lost, f.ok ? "" : "  (operation failed)");
}

void PrintRow(const char* name, const Figures& f) {
    const std::string lost = std::to_string(f.clicks.lost) + "/" + std::to_string(f.clicks.sent);
    PrintRow(name, f, lost.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int rounds = 1;
    std::vector<const Scenario*> chosen;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        const auto found = std::find_if(Scenarios().begin(), Scenarios().end(),
                                        [&](const Scenario& s) { return std::strcmp(s.name, argv[i]) == 0; });
        if (found == Scenarios().end()) {
            std::fprintf(stderr, "usage: ui_latency [--rounds N] [SCENARIO...]\nscenarios:");
            for (const Scenario& s : Scenarios()) {
                std::fprintf(stderr, " %s", s.name);
            }
            std::fprintf(stderr, "\n");
            return 2;
        }
        chosen.push_back(&*found);
    }
    if (chosen.empty()) {
        for (const Scenario& s : Scenarios()) {
            chosen.push_back(&s);
        }
    }

    std::printf(
        "platform %s; user-interface thread: longest gap between ticks of a %d ms timer, and a click on a "
        "page tab every 100-200 ms (latency to its handler; lost = never handled)\n",
        QApplication::platformName().toLocal8Bit().constData(), kTickMs);
    std::vector<std::vector<Figures>> results(chosen.size());
    for (int round = 0; round < rounds; ++round) {
        if (rounds > 1) {
            std::printf("\nround %d\n", round + 1);
        }
        PrintHeader();
        for (size_t s = 0; s < chosen.size(); ++s) {
            results[s].push_back(RunScenario(*chosen[s]));
            PrintRow(chosen[s]->name, results[s].back());
            std::fflush(stdout);
        }
    }

    int status = 0;
    int missed = 0;
    if (rounds > 1) {
        std::printf("\nmedian of %d rounds\n", rounds);
        PrintHeader();
    }
    for (size_t s = 0; s < chosen.size(); ++s) {
        const auto median = [&](auto field) {
            std::vector<double> values;
            for (const Figures& f : results[s]) {
                values.push_back(field(f));
            }
            return Median(values);
        };
        Figures m;
        m.ok = std::all_of(results[s].begin(), results[s].end(), [](const Figures& f) { return f.ok; });
        m.seconds = median([](const Figures& f) { return f.seconds; });
        m.gap_ms = median([](const Figures& f) { return f.gap_ms; });
        m.clicks.p50_ms = median([](const Figures& f) { return f.clicks.p50_ms; });
        m.clicks.max_ms = median([](const Figures& f) { return f.clicks.max_ms; });
        if (rounds > 1) {
            char lost[32];
            std::snprintf(lost, sizeof lost, "%g/%g", median([](const Figures& f) { return f.clicks.lost; }),
                          median([](const Figures& f) { return f.clicks.sent; }));
            PrintRow(chosen[s]->name, m, lost);
        }
        status = m.ok ? status : 1;
        missed += m.gap_ms > kGoalMs ? 1 : 0;
    }
    std::printf("\ngoal: longest gap <= %.0f ms in every scenario: %s (%d of %zu over)\n", kGoalMs,
                missed == 0 ? "met" : "missed", missed, chosen.size());
    return status;
}
