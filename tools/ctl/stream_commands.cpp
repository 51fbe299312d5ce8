// The commands that follow the runtime stream: monitor and log. Both connect
// as the GUI does (stream on), run the Qt event loop so the connection's
// timers (refresh, silence watchdog, search) work, and leave at N records or
// samples, at Ctrl+C, when the port goes away, or after a time without a
// valid runtime record; the session then switches the stream off and closes
// the port.

#include <chrono>
#include <deque>
#include <mutex>

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include "args.h"
#include "base/json_output.h"
#include "cli.h"
#include "command_session.h"
#include "interrupt.h"
#include "live_view.h"
#include "runtime/error_word.h"
#include "runtime/logg_file.h"
#include "runtime/readout_json.h"
#include "terminal.h"

namespace kb70::ctl {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 50;
constexpr int64_t kDefaultTimeoutSeconds = 10;
constexpr int64_t kMaxTimeoutSeconds = 86400;
constexpr auto kJsonProgressPeriod = std::chrono::seconds(1);

// The log file is the one named on the command line.
class GivenPathChooser final : public LogFileChooser {
public:
    explicit GivenPathChooser(std::filesystem::path path) : path_(std::move(path)) {}
    std::optional<std::filesystem::path> ChooseLogFile(const std::string&) override { return path_; }

private:
    std::filesystem::path path_;
};

// How a stream command ended.
enum class End { Done, Interrupted, OutputClosed, TimedOut, PortLost };

// Runs the event loop, calling `tick` every `interval_ms` until it returns
// false, Ctrl+C comes or stdout's reader has gone.
End RunLoop(Context& context, int interval_ms, const std::function<std::optional<End>()>& tick) {
    std::optional<End> end;
    auto check = [&] {
        if (context.interrupt.Requested()) {
            end = End::Interrupted;
        } else if (context.terminal.OutputClosed()) {
            end = End::OutputClosed;
        } else {
            end = tick();
        }
        return end.has_value();
    };
    if (check()) {
        return *end;
    }
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (check()) {
            loop.quit();
        }
    });
    QObject::connect(&context.interrupt, &InterruptWatcher::Interrupted, &loop, [&] {
        end = End::Interrupted;
        loop.quit();
    });
    timer.start(interval_ms);
    loop.exec();
    return end.value_or(End::Interrupted);
}

// Watches the count of valid records: after `limit` without a new one the
// stream is given up.
class Silence {
public:
    explicit Silence(std::optional<std::chrono::seconds> limit) : limit_(limit), since_(Clock::now()) {}

    bool Expired(uint64_t records) {
        const auto now = Clock::now();
        if (records != records_) {
            records_ = records;
            since_ = now;
        }
        return limit_ && now - since_ >= *limit_;
    }

private:
    std::optional<std::chrono::seconds> limit_;
    uint64_t records_ = 0;
    Clock::time_point since_;
};

// --timeout S, by default kDefaultTimeoutSeconds when a count is given and
// none otherwise.
std::optional<std::chrono::seconds> TimeoutOf(CommandArgs& args, bool counted) {
    const auto seconds = args.Number("--timeout", 1, kMaxTimeoutSeconds);
    if (seconds) {
        return std::chrono::seconds(*seconds);
    }
    if (counted) {
        return std::chrono::seconds(kDefaultTimeoutSeconds);
    }
    return std::nullopt;
}

std::string InvalidText(uint64_t invalid) {
    return std::to_string(invalid) + (invalid == 1 ? " invalid runtime line" : " invalid runtime lines");
}

void ReportSilence(Context& context, const CommandSession& session, std::chrono::seconds limit, uint64_t invalid) {
    context.terminal.Err("Error - no valid runtime record from the board on " + session.Port() + " for " +
                         std::to_string(limit.count()) + " s (" + InvalidText(invalid) + " dropped)");
}

std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The records a counted monitor shows, one readout each: taken on the
// reader thread as the gate lets them through, shown on the main thread.
class RecordQueue {
public:
    struct Entry {
        RuntimeRecord record;
        std::string status;  // the error word's text under the latch at this record
        uint16_t latch_low = 0;
        uint16_t latch_high = 0;
    };

    void Push(const RuntimeRecord& record) {
        std::lock_guard lock(mutex_);
        Entry entry{record, latch_.ErrorWordText(record.g_error), latch_.error_latch_low(), latch_.error_latch_high()};
        entries_.push_back(std::move(entry));
    }
    std::deque<Entry> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(entries_, {});
    }

private:
    std::mutex mutex_;  // guards latch_ and entries_
    ErrorLatch latch_;  // every record's error bits, as the status texts latch them
    std::deque<Entry> entries_;
};

}  // namespace

int RunMonitor(Context& context) {
    CommandArgs args(*FindCommand(context.command), context.args, ArgSpec().Options({"--count", "--timeout"}));
    const auto count = args.Number("--count", 1, 1'000'000'000);
    const std::optional<std::chrono::seconds> timeout = TimeoutOf(args, count.has_value());
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }

    // The reader thread pushes into the queue until the session has ended:
    // the queue is declared first so that it outlives the session.
    RecordQueue queue;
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
    const bool celsius = context.settings.celsius;
    const bool service = context.settings.supermode;
    uint64_t shown_count = 0;

    // With a count: one readout for each record the gate lets through.
    auto show_queued = [&] {
        for (const RecordQueue::Entry& entry : queue.Take()) {
            ++shown_count;
            const std::vector<std::string> alarms = LatchedAlarmNames(entry.latch_low, entry.latch_high);
            if (context.json) {
                context.terminal.Out(
                    JsonLine(ReadoutJson(entry.record, entry.status, alarms, celsius, service, shown_count)));
                continue;
            }
            Readouts readouts;
            FormatReadouts(entry.record, celsius, service, readouts);
            readouts[Readout::Status] = entry.status;
            context.terminal.ShowBlock(LiveBlockLines(readouts, celsius, service, alarms));
        }
    };

    // Without: the readouts at the monitor's refresh, when they changed.
    std::optional<Readouts> shown;
    uint64_t shown_records = 0;
    auto draw = [&] {
        const Readouts readouts = monitor.ReadoutsSnapshot();
        const uint64_t records = monitor.ValidRecordCount();
        // One block per refresh: new records, or a text changed (watchdog, invalid line).
        if (shown ? (*shown == readouts && records == shown_records) : readouts == Readouts()) {
            return;
        }
        const auto [low, high] = monitor.ErrorLatches();
        const std::vector<std::string> alarms = LatchedAlarmNames(low, high);
        shown = readouts;
        if (context.json) {
            const std::string status = WithoutLineEnd(readouts[Readout::Status]);
            if (records != shown_records) {
                context.terminal.Out(
                    JsonLine(ReadoutJson(monitor.RecordSnapshot(), status, alarms, celsius, service, ++shown_count)));
            } else {
                // No new record: the status tells why ("error - runtime data invalid", ...).
                context.terminal.Out(JsonLine(QJsonObject{
                    {"time", JsonTimestamp()}, {"valid", false}, {"status", QString::fromStdString(status)}}));
            }
        } else {
            context.terminal.ShowBlock(LiveBlockLines(readouts, celsius, service, alarms));
        }
        shown_records = records;
    };

    if (count) {
        session.GateRecords([n = static_cast<uint64_t>(*count)](uint64_t passed) { return passed >= n; },
                            [&queue](const RuntimeRecord& record) { queue.Push(record); });
    } else {
        session.GateRecords([](uint64_t) { return false; });
    }
    Silence silence(timeout);
    const End end = RunLoop(context, count ? kPollMs : RegulatorConnection::kRefreshMs, [&]() -> std::optional<End> {
        if (!session.Serial().IsOpen()) {
            return End::PortLost;
        }
        if (count) {
            show_queued();
            if (shown_count >= static_cast<uint64_t>(*count)) {
                return End::Done;
            }
        } else {
            draw();
        }
        if (silence.Expired(session.GatePassed())) {
            return End::TimedOut;
        }
        return std::nullopt;
    });
    if (count) {
        show_queued();  // what came with the last tick
    }

    switch (end) {
    case End::Done:
    case End::OutputClosed:  // a reader that went away ("| head") ends a monitor as Ctrl+C does
        return kExitOk;
    case End::Interrupted:
        return count && shown_count < static_cast<uint64_t>(*count) ? kExitInterrupted : kExitOk;
    case End::TimedOut:
        ReportSilence(context, session, *timeout, session.GateInvalid());
        return kExitBoard;
    case End::PortLost:
        session.PortLost();
        return kExitBoard;
    }
    return kExitOk;
}

int RunLog(Context& context) {
    const Command& command = *FindCommand(context.command);
    CommandArgs args(
        command, context.args,
        ArgSpec().Flags({"--limit", "--force"}).Options({"--samples", "--rate", "--timeout"}).Positional(1, 1));
    const auto samples = args.Number("--samples", 1, 1'000'000'000);
    const auto rate = args.Number("--rate", 0, 3);
    const std::optional<std::chrono::seconds> timeout = TimeoutOf(args, samples.has_value());
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }

    LogSettings log;
    log.sample_rate = rate ? static_cast<int>(*rate) : context.settings.sample_rate;
    log.limit_size = args.Has("--limit") || context.settings.logfile_limit_size;
    const std::filesystem::path path = WithLogExtension(args.Positional()[0]);
    const QString qpath = QString::fromStdString(path.string());

    // A measurement already on disk is not replaced by a re-run.
    if (!args.Has("--force") && QFileInfo::exists(qpath)) {
        context.terminal.Err("Error - File \"" + path.string() +
                             "\" exists; it was not replaced (use --force to replace it).");
        return kExitFile;
    }
    // A folder that cannot take the file is found before the board is asked.
    const QFileInfo folder(QFileInfo(qpath).absolutePath());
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

    auto progress_json = [&](const char* result) {
        QJsonObject object{{"time", JsonTimestamp()},
                           {"file", qpath},
                           {"samples", static_cast<qint64>(written(session.GatePassed()))},
                           {"invalid", static_cast<qint64>(session.GateInvalid())}};
        object.insert("target", samples ? QJsonValue(static_cast<qint64>(*samples)) : QJsonValue());
        if (result != nullptr) {
            object.insert("result", result);
        }
        return JsonLine(object);
    };

    Silence silence(timeout);
    Clock::time_point next_progress = Clock::now();
    const End end = RunLoop(context, kPollMs, [&]() -> std::optional<End> {
        if (!session.Serial().IsOpen()) {
            return End::PortLost;
        }
        const uint64_t lines = written(session.GatePassed());
        if (context.json) {
            if (Clock::now() >= next_progress) {
                context.terminal.Out(progress_json(nullptr));
                next_progress += kJsonProgressPeriod;
            }
        } else {
            context.terminal.Progress("Logging to " + path.string() + ": " + std::to_string(lines) +
                                      (samples ? " of " + std::to_string(*samples) : std::string()) + " samples" +
                                      (samples ? "" : " (Ctrl+C stops)"));
        }
        if (session.GateClosed() || session.Sink().LogWriteFailed()) {
            return End::Done;
        }
        if (silence.Expired(session.GatePassed())) {
            return End::TimedOut;
        }
        return std::nullopt;
    });
    // The STOP block in every case, so the file ends as a stopped recording does.
    monitor.StopLogging();
    context.terminal.ClearProgress();

    const uint64_t lines = written(session.GatePassed());
    const uint64_t invalid = session.GateInvalid();
    if (session.Sink().LogWriteFailed()) {
        context.terminal.Err(std::string(kLogWriteErrorStatus) + ": " + path.string());
        return kExitFile;
    }
    const char* result = "done";
    int code = kExitOk;
    switch (end) {
    case End::Done:
    case End::OutputClosed:
        break;
    case End::Interrupted:
        if (samples && lines < static_cast<uint64_t>(*samples)) {
            result = "interrupted";
            code = kExitInterrupted;
        }
        break;
    case End::TimedOut:
        result = "timeout";
        code = kExitBoard;
        ReportSilence(context, session, *timeout, invalid);
        break;
    case End::PortLost:
        result = "port lost";
        code = kExitBoard;
        session.PortLost();
        break;
    }
    if (context.json) {
        context.terminal.Out(progress_json(result));
    } else {
        context.terminal.Out(std::to_string(lines) + " samples written to " + path.string() + ", " +
                             InvalidText(invalid) + " dropped");
    }
    return code;
}

}  // namespace kb70::ctl
