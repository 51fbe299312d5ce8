#pragma once
// RuntimeMonitor is the runtime record path: it takes the board's streamed
// lines, decodes them into the one RuntimeRecord, and after each valid line
// blinks the stream lamp, writes the log line and, when the 125 ms timer has
// marked them due, gives the chart its sample, turns the error word into the
// status text and the alarm lamps and formats the readout texts.
//
// It owns the record, the error latches, the readout texts (status text
// included), the version text, the log recorder with its file, the unit and
// service-mode switches, and the four flags it shares with the connection's
// timers (refresh_due, chart_ticks, stream_seen, alarm_notified).
//
// Threads. OnRuntimeLine is registered as TSerial's callback and runs on the
// serial reader thread. Everything else is called on the owner's thread (the
// connection's: timers, commands), except that the getters and setters may be
// called from any thread. StartLogging, StopLogging and ToggleLogging must
// come from one thread at a time (the owner's): they keep the file number and
// call the chooser.
//
// One mutex guards the state; it is held only while the state is read or
// changed (decoding a line, formatting the texts, writing a line into the log
// file's buffer and, at most once a second, flushing it). It is never held
// while calling the sink, the chooser or the link-state functions, so the sink
// may call back into the monitor and the reader thread never waits for a
// dialog or for another thread's event loop. The four flags are
// atomics: the timers change them without the lock. Snapshots (readouts,
// record) are copies taken under the lock, so a reader never sees a half
// rewritten set of texts.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/error_word.h"
#include "runtime/logg_file.h"
#include "runtime/readouts.h"
#include "runtime/runtime_record.h"
#include "runtime/runtime_sink.h"

namespace kb70 {

// The status text after an invalid runtime line.
inline constexpr std::string_view kRuntimeInvalidStatus = "error - runtime data invalid";
// The callback kind of a runtime record line.
inline constexpr int kRuntimeLineKind = 1;
inline constexpr int kStreamLampMs = 250;
inline constexpr int kErrorLampMs = 500;

// A log file that could not be created: its path and the system's reason.
struct LogOpenFailure {
    std::filesystem::path path;
    std::string reason;
};

struct RuntimeMonitorOptions {
    bool celsius = true;        // CELSIUS
    bool service_mode = false;  // SUPERMODE
    // TSerial's IsOpen and IsConnected, called on the reader thread without
    // the lock; must not block. An empty function counts as true.
    std::function<bool()> port_open;
    std::function<bool()> connected;
    // Local time for the log file's date and time texts; empty: the system's.
    std::function<std::tm()> local_time;
    // Clock of the log file's flushing; empty: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> steady_time;
};

class RuntimeMonitor {
public:
    // `sink` must outlive the monitor.
    explicit RuntimeMonitor(RuntimeSink& sink, RuntimeMonitorOptions options = {});
    // An open log file is closed without its closing block.
    ~RuntimeMonitor() = default;
    RuntimeMonitor(const RuntimeMonitor&) = delete;
    RuntimeMonitor& operator=(const RuntimeMonitor&) = delete;

    // --- serial reader thread -------------------------------------------
    // TSerial's application callback; acts on kind 1 only. `text` holds
    // `length` characters and no line end; it is not read beyond them.
    void OnRuntimeLine(int kind, int length, const char* text);
    void OnRuntimeLine(int kind, std::string_view text);

    // --- the connection's timers ------------------------------------------
    // 500 ms: clears stream_seen and alarm_notified; flushes log data that is
    // older than a second (so a silent stream leaves nothing in the buffer).
    void OnHeartbeatTick();
    // 125 ms: marks the readouts due for refresh.
    void OnRefreshTick();
    // Chart period: one more chart tick; returns the new count (the
    // connection's silence watchdog acts above 3).
    int OnChartTick();
    void ResetChartTicks();

    bool refresh_due() const { return refresh_due_.load(); }
    int chart_ticks() const { return chart_ticks_.load(); }
    bool stream_seen() const { return stream_seen_.load(); }
    bool alarm_notified() const { return alarm_notified_.load(); }

    // --- texts ----------------------------------------------------------------
    // "--" in the status text and the live readouts (leaving the stream);
    // they stay so until the next refresh tick.
    void ClearReadouts();
    Readouts ReadoutsSnapshot() const;
    std::string VersionText() const;
    void SetVersionText(std::string text);
    std::string StatusText() const;
    void SetStatusText(std::string text);

    // Latches `word`, returns its text and hands the latched bits to the
    // alarm page if it has not had them since the last heartbeat tick.
    std::string ErrorWordText(uint32_t word);
    // Status clear: ErrorWordText(0), text unused.
    void ClearErrorLatch();
    // (error_latch_low, error_latch_high)
    std::pair<uint16_t, uint16_t> ErrorLatches() const;

    void SetCelsius(bool celsius);
    bool Celsius() const;
    void SetServiceMode(bool service_mode);
    bool ServiceMode() const;

    RuntimeRecord RecordSnapshot() const;
    // Valid runtime lines since construction.
    uint64_t ValidRecordCount() const;

    // --- log file (the owner's thread) -----------------------------------
    // Closes any open file without its closing block, asks `chooser` for a
    // file ("LoggFile%03d" proposal), writes the header and starts recording.
    // Shows "Open logg file..." whether or not a file was chosen. True when
    // recording started; when the chosen file could not be created,
    // LastLogOpenFailure() says which and why.
    bool StartLogging(const LogSettings& settings, LogFileChooser& chooser);
    // Set by a StartLogging whose file could not be created; cleared by the next one.
    const std::optional<LogOpenFailure>& LastLogOpenFailure() const { return log_open_failure_; }
    // Writes the closing block, closes the file, shows "Stop log file".
    void StopLogging();
    // Stops when a file is open, starts otherwise.
    void ToggleLogging(const LogSettings& settings, LogFileChooser& chooser);
    bool IsLogging() const;
    // The recording's file and its sample lines written; empty and 0 when none runs.
    std::filesystem::path LogPath() const;
    int LogSamplesWritten() const;
    // Files opened in this run; the next proposal is this number + 1.
    int LogFileNumber() const { return log_file_number_; }

private:
    // What to hand to the sink once the lock is released, in this order.
    struct Effects {
        bool flash_stream_lamp = false;
        bool log_failed = false;
        CLoggFile failed_log;  // closed before the status is shown
        bool chart_sample = false;
        RuntimeRecord chart_record;
        bool flash_error_lamp = false;
        bool flash_alarms = false;
        uint16_t alarm_low = 0;
        uint16_t alarm_high = 0;
    };

    bool LinkUp() const;
    std::tm LocalNow() const;
    std::chrono::steady_clock::time_point SteadyNow() const;
    // The following run with mutex_ held.
    void RefreshReadouts(bool link_up, Effects& effects);
    std::string ErrorWordTextLocked(uint32_t word, Effects& effects);
    void StopFailedLogLocked(Effects& effects);
    // Without the lock.
    void Deliver(Effects& effects);

    RuntimeSink& sink_;
    const RuntimeMonitorOptions options_;

    mutable std::mutex mutex_;  // guards every member below up to the atomics
    RuntimeRecord record_;
    ErrorLatch latch_;
    Readouts readouts_;
    std::string version_text_ = "--";
    LogRecorder recorder_;
    bool celsius_;
    bool service_mode_;
    uint64_t valid_records_ = 0;

    std::atomic<bool> refresh_due_{true};      // set by the 125 ms tick, consumed by a refresh
    std::atomic<int> chart_ticks_{0};          // chart ticks since the last chart sample
    std::atomic<bool> stream_seen_{false};     // stream lamp flashed since the last heartbeat tick
    std::atomic<bool> alarm_notified_{false};  // alarm page told since the last heartbeat tick

    int log_file_number_ = 0;                         // StartLogging's thread only
    std::optional<LogOpenFailure> log_open_failure_;  // StartLogging's thread only
};

}  // namespace kb70
