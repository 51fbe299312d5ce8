// The commands that follow the runtime stream: monitor and log. Both connect
// as the GUI does (stream on), run the Qt event loop so the connection's
// timers (refresh, silence watchdog, search) work, and leave at N records or
// samples, at Ctrl+C, or when the port goes away; the session then switches
// the stream off and closes the port.

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include "args.h"
#include "cli.h"
#include "command_session.h"
#include "interrupt.h"
#include "live_view.h"
#include "runtime/logg_file.h"
#include "terminal.h"

namespace kb70::ctl {

namespace {

constexpr int kPollMs = 50;

// The log file is the one named on the command line.
class GivenPathChooser final : public LogFileChooser {
public:
    explicit GivenPathChooser(std::filesystem::path path) : path_(std::move(path)) {}
    std::optional<std::filesystem::path> ChooseLogFile(const std::string&) override { return path_; }

private:
    std::filesystem::path path_;
};

// Runs the event loop, calling `tick` every `interval_ms` until it returns
// false, Ctrl+C comes or stdout's reader has gone.
void RunLoop(Context& context, int interval_ms, const std::function<bool()>& tick) {
    auto stop = [&] { return context.interrupt.Requested() || context.terminal.OutputClosed() || !tick(); };
    if (stop()) {
        return;
    }
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (stop()) {
            loop.quit();
        }
    });
    QObject::connect(&context.interrupt, &InterruptWatcher::Interrupted, &loop, &QEventLoop::quit);
    timer.start(interval_ms);
    loop.exec();
}

// The port closed under us (a cable or USB adapter pulled).
int PortLost(Context& context) {
    context.terminal.Err(ErrorLine("The serial port was closed", TSerial::kPortInvalid));
    return kExitBoard;
}

}  // namespace

int RunMonitor(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Options({"--count"}));
    const auto count = args.Number("--count", 1, 1'000'000'000);
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }

    CommandSession session(context.settings, context.terminal);
    if (!session.Connect()) {
        return kExitBoard;
    }
    // A board that does not answer now is reported, not watched for ever.
    if (session.Connection().GetVersion() != TSerial::kOk) {
        return kExitBoard;
    }
    context.terminal.ClearProgress();

    RuntimeMonitor& monitor = session.Monitor();
    if (count) {
        session.GateRecords([n = static_cast<uint64_t>(*count)](uint64_t passed) { return passed >= n; });
    }

    const bool celsius = context.settings.celsius;
    const bool service = context.settings.supermode;
    std::optional<Readouts> shown;
    uint64_t shown_records = 0;
    bool lost = false;
    auto draw = [&] {
        const Readouts readouts = monitor.ReadoutsSnapshot();
        const uint64_t records = monitor.ValidRecordCount();
        // One block per refresh: new records, or a text changed (watchdog, invalid line).
        if (shown ? (*shown == readouts && records == shown_records) : readouts == Readouts()) {
            return;
        }
        const auto [low, high] = monitor.ErrorLatches();
        context.terminal.ShowBlock(LiveBlockLines(readouts, celsius, service, LatchedAlarmNames(low, high)));
        shown = readouts;
        shown_records = records;
    };
    // Drawn at the readouts' own refresh period: one block (or line) a refresh.
    RunLoop(context, RegulatorConnection::kRefreshMs, [&] {
        if (!session.Serial().IsOpen()) {
            lost = true;
            return false;
        }
        draw();
        return !session.GateClosed();
    });
    if (session.GateClosed()) {
        draw();
    }
    return lost ? PortLost(context) : kExitOk;
}

int RunLog(Context& context) {
    const Command& command = *FindCommand(context.command);
    CommandArgs args(command, context.args,
                     ArgSpec().Flags({"--limit"}).Options({"--samples", "--rate"}).Positional(1, 1));
    const auto samples = args.Number("--samples", 1, 1'000'000'000);
    const auto rate = args.Number("--rate", 0, 3);
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }

    LogSettings log;
    log.sample_rate = rate ? static_cast<int>(*rate) : context.settings.sample_rate;
    log.limit_size = args.Has("--limit") || context.settings.logfile_limit_size;
    const std::filesystem::path path = WithLogExtension(args.Positional()[0]);

    // A folder that cannot take the file is found before the board is asked.
    const QFileInfo folder(QFileInfo(QString::fromStdString(path.string())).absolutePath());
    if (!folder.isDir() || !folder.isWritable()) {
        context.terminal.Err("Error - Cannot write log file \"" + path.string() +
                             "\" (the folder does not exist or is not writable).");
        return kExitFile;
    }

    CommandSession session(context.settings, context.terminal);
    if (!session.Connect()) {
        return kExitBoard;
    }
    RegulatorConnection& connection = session.Connection();
    RuntimeMonitor& monitor = session.Monitor();

    // The board's version for the header, and the start of the recording,
    // with the stream off: the first record the recorder sees is then the
    // first one the gate counts, so the file gets exactly N sample lines.
    const int previous = connection.SetConnectionState(kStateCommand, true);
    std::string version;
    if (session.Serial().GetVersion(version) != TSerial::kOk) {
        session.View().ShowWarning(kNoVersionWarning);
        return kExitBoard;
    }
    monitor.SetVersionText(version);
    GivenPathChooser chooser(path);
    if (!monitor.StartLogging(log, chooser)) {
        connection.SetConnectionState(previous, true);
        context.terminal.Err("Error - Cannot write log file \"" + path.string() + "\".");
        return kExitFile;
    }
    const auto divisor = static_cast<uint64_t>(LogRateFor(log.sample_rate).divisor);
    const uint64_t limit = log.limit_size ? static_cast<uint64_t>(kLogSampleLimit) : 0;
    auto written = [divisor, limit](uint64_t records) {
        const uint64_t lines = records / divisor;
        return limit != 0 ? std::min(lines, limit) : lines;
    };
    if (samples) {
        session.GateRecords(
            [written, n = static_cast<uint64_t>(*samples)](uint64_t passed) { return written(passed) >= n; });
    } else {
        session.GateRecords([](uint64_t) { return false; });
    }
    connection.SetConnectionState(previous, true);

    bool lost = false;
    RunLoop(context, kPollMs, [&] {
        if (!session.Serial().IsOpen()) {
            lost = true;
            return false;
        }
        const uint64_t lines = written(session.GatePassed());
        context.terminal.Progress("Logging to " + path.string() + ": " + std::to_string(lines) +
                                  (samples ? " of " + std::to_string(*samples) : std::string()) + " samples" +
                                  (samples ? "" : " (Ctrl+C stops)"));
        return !session.GateClosed() && !session.Sink().LogWriteFailed();
    });
    monitor.StopLogging();
    context.terminal.ClearProgress();

    if (session.Sink().LogWriteFailed()) {
        context.terminal.Err(std::string(kLogWriteErrorStatus) + ": " + path.string());
        return kExitFile;
    }
    if (lost) {
        return PortLost(context);
    }
    context.terminal.Out(std::to_string(written(session.GatePassed())) + " samples written to " + path.string());
    return kExitOk;
}

}  // namespace kb70::ctl
