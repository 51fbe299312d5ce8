/*
 * Implements the runtime record path. OnRuntimeLine decodes each line under the lock, counts it
 * and writes the log line. When a refresh tick has left refresh_due set, it also updates the
 * chart, the status and the readouts. Side effects are collected in an Effects value, and Deliver
 * hands them to the sink only after the lock is released. StartLogging and StopLogging take the
 * file out of the recorder under the lock, then do the dialog, header, closing block and close
 * without it.
 */
#include "runtime/runtime_monitor.h"

namespace kb70 {

RuntimeMonitor::RuntimeMonitor(RuntimeSink& sink, RuntimeMonitorOptions options)
    : sink_(sink),
      options_(std::move(options)),
      celsius_(options_.celsius),
      service_mode_(options_.service_mode) {}

// A null text or a negative length becomes an empty view, so nothing is read from a null pointer.
void RuntimeMonitor::OnRuntimeLine(int kind, int length, const char* text) {
    if (text == nullptr || length < 0) {
        length = 0;
    }
    OnRuntimeLine(kind, std::string_view(text == nullptr ? "" : text, static_cast<std::size_t>(length)));
}

void RuntimeMonitor::OnRuntimeLine(int kind, std::string_view text) {
    if (kind != kRuntimeLineKind) {
        return;
    }
    // The link state and both clocks are read before the lock is taken, so the port functions are
    // never called with it held.
    const bool link_up = LinkUp();
    const auto now = SteadyNow();
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        // An invalid line clears the texts and sets the invalid status, but does not touch the
        // valid count, the log or the stream lamp. It returns before Deliver because no effects
        // have been collected yet.
        if (!DecodeRuntimeLine(text, record_)) {
            kb70::ClearReadouts(readouts_);
            readouts_[Readout::Status] = kRuntimeInvalidStatus;
            return;
        }
        ++valid_records_;
        // exchange returns the old value, so only the first valid line after a heartbeat tick
        // flashes the yellow lamp.
        effects.flash_stream_lamp = !stream_seen_.exchange(true);
        // A failed sample write ends the recording at once; Deliver closes the file and shows the
        // error outside the lock.
        if (recorder_.WriteLogLine(record_, now) == LogRecorder::WriteResult::Failed) {
            StopFailedLogLocked(effects);
        }
        RefreshReadouts(link_up, effects);
    }
    Deliver(effects);
}

void RuntimeMonitor::RefreshReadouts(bool link_up, Effects& effects) {
    // Clearing the flag here allows at most one refresh per 125 ms tick, however many lines
    // arrive.
    if (!refresh_due_.exchange(false)) {
        return;
    }
    // All pending chart ticks are consumed together, so two ticks without a refresh still yield a
    // single chart sample, a copy of the current record.
    if (chart_ticks_.exchange(0) > 0) {
        effects.chart_sample = true;
        effects.chart_record = record_;
    }
    // Bit 0 is masked out for the red lamp: an error word of 0x00000001 leaves it dark, while
    // 0x00000003 flashes it.
    effects.flash_error_lamp = (record_.g_error & ~1u) != 0;
    readouts_[Readout::Status] = ErrorWordTextLocked(record_.g_error, effects) + "\n";
    FormatReadouts(record_, celsius_, service_mode_, readouts_);
    if (!link_up) {
        version_text_ = kNoValueText;
    }
}

std::string RuntimeMonitor::ErrorWordTextLocked(uint32_t word, Effects& effects) {
    std::string text = latch_.ErrorWordText(word);
    // The latched halves go to the alarm page at most once per heartbeat interval, however often
    // this is called.
    if (!alarm_notified_.exchange(true)) {
        effects.flash_alarms = true;
        effects.alarm_low = latch_.error_latch_low();
        effects.alarm_high = latch_.error_latch_high();
    }
    return text;
}

void RuntimeMonitor::StopFailedLogLocked(Effects& effects) {
    effects.log_failed = true;
    // End hands back the still-open file; Deliver closes it without a closing block.
    effects.failed_log = recorder_.End();
}

void RuntimeMonitor::Deliver(Effects& effects) {
    if (effects.flash_stream_lamp) {
        sink_.FlashLed(Lamp::Yellow, kStreamLampMs);
    }
    if (effects.log_failed) {
        effects.failed_log.Close();
        sink_.ShowStatus(kLogWriteErrorStatus);
    }
    if (effects.chart_sample) {
        sink_.AddChartSample(effects.chart_record);
    }
    if (effects.flash_error_lamp) {
        sink_.FlashLed(Lamp::Red, kErrorLampMs);
    }
    if (effects.flash_alarms) {
        sink_.FlashAlarms(effects.alarm_low, effects.alarm_high);
    }
}

void RuntimeMonitor::OnHeartbeatTick() {
    // Clearing both flags lets the next valid line flash the stream lamp and the next error-word
    // text notify the alarm page again.
    stream_seen_.store(false);
    alarm_notified_.store(false);
    const auto now = SteadyNow();
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        // A flush error stops the recording in the same way as a failed sample line.
        if (!recorder_.FlushIfDue(now)) {
            StopFailedLogLocked(effects);
        }
    }
    Deliver(effects);
}

void RuntimeMonitor::OnRefreshTick() { refresh_due_.store(true); }

// fetch_add returns the old count, so the first tick after a reset returns 1.
int RuntimeMonitor::OnChartTick() { return chart_ticks_.fetch_add(1) + 1; }

void RuntimeMonitor::ResetChartTicks() { chart_ticks_.store(0); }

void RuntimeMonitor::ClearReadouts() {
    std::lock_guard lock(mutex_);
    kb70::ClearReadouts(readouts_);
    // A line that arrives after the stream was left must not fill them again
    // with the refresh a tick asked for before.
    refresh_due_.store(false);
}

Readouts RuntimeMonitor::ReadoutsSnapshot() const {
    std::lock_guard lock(mutex_);
    return readouts_;
}

std::string RuntimeMonitor::VersionText() const {
    std::lock_guard lock(mutex_);
    return version_text_;
}

void RuntimeMonitor::SetVersionText(std::string text) {
    std::lock_guard lock(mutex_);
    version_text_ = std::move(text);
}

std::string RuntimeMonitor::StatusText() const {
    std::lock_guard lock(mutex_);
    return readouts_[Readout::Status];
}

void RuntimeMonitor::SetStatusText(std::string text) {
    std::lock_guard lock(mutex_);
    readouts_[Readout::Status] = std::move(text);
}

std::string RuntimeMonitor::ErrorWordText(uint32_t word) {
    Effects effects;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        text = ErrorWordTextLocked(word, effects);
    }
    Deliver(effects);
    return text;
}

void RuntimeMonitor::ClearErrorLatch() { (void)ErrorWordText(0); }

std::pair<uint16_t, uint16_t> RuntimeMonitor::ErrorLatches() const {
    std::lock_guard lock(mutex_);
    return {latch_.error_latch_low(), latch_.error_latch_high()};
}

void RuntimeMonitor::SetCelsius(bool celsius) {
    std::lock_guard lock(mutex_);
    celsius_ = celsius;
}

bool RuntimeMonitor::Celsius() const {
    std::lock_guard lock(mutex_);
    return celsius_;
}

void RuntimeMonitor::SetServiceMode(bool service_mode) {
    std::lock_guard lock(mutex_);
    service_mode_ = service_mode;
}

bool RuntimeMonitor::ServiceMode() const {
    std::lock_guard lock(mutex_);
    return service_mode_;
}

RuntimeRecord RuntimeMonitor::RecordSnapshot() const {
    std::lock_guard lock(mutex_);
    return record_;
}

uint64_t RuntimeMonitor::ValidRecordCount() const {
    std::lock_guard lock(mutex_);
    return valid_records_;
}

bool RuntimeMonitor::StartLogging(const LogSettings& settings, LogFileChooser& chooser) {
    const std::tm start = LocalNow();
    CLoggFile previous;
    {
        std::lock_guard lock(mutex_);
        // The recorder is emptied before the chooser runs, so sample lines stop while the dialog
        // is open. The replaced file is closed outside the lock.
        previous = recorder_.End();
    }
    previous.Close();  // no closing block for a file replaced this way

    CLoggFile file = CLoggFile::OpenWithDialog(chooser, log_file_number_);
    // A file that was never opened, as after a cancel, has an empty OpenError, so only a real
    // creation failure is recorded.
    log_open_failure_.reset();
    if (!file.IsOpen() && !file.OpenError().empty()) {
        log_open_failure_ = LogOpenFailure{file.Path(), file.OpenError()};
    }
    bool started = false;
    bool write_error = false;
    if (file.IsOpen()) {
        // The header is complete before the file is handed to the reader
        // thread, so no sample line can land inside it.
        if (file.Write(LogHeaderText(start, VersionText(), LogRateFor(settings.sample_rate)))) {
            // VersionText takes mutex_ itself, so the header is built before this lock is taken.
            std::lock_guard lock(mutex_);
            recorder_.Begin(std::move(file), settings, SteadyNow());
            started = true;
        } else {
            file.Close();
            write_error = true;
        }
    }
    sink_.ShowStatus(write_error ? kLogWriteErrorStatus : kOpenLogStatus);
    return started;
}

void RuntimeMonitor::StopLogging() {
    const std::tm stop = LocalNow();
    CLoggFile file;
    {
        std::lock_guard lock(mutex_);
        file = recorder_.End();
    }
    bool ok = true;
    if (file.IsOpen()) {
        // The write result is not checked here; a failed write marks the file failed, and Close
        // then returns false.
        file.Write(LogStopText(stop));
        ok = file.Close();
    }
    sink_.ShowStatus(ok ? kStopLogStatus : kLogWriteErrorStatus);
}

void RuntimeMonitor::ToggleLogging(const LogSettings& settings, LogFileChooser& chooser) {
    if (IsLogging()) {
        StopLogging();
    } else {
        StartLogging(settings, chooser);
    }
}

bool RuntimeMonitor::IsLogging() const {
    std::lock_guard lock(mutex_);
    return recorder_.IsOpen();
}

std::filesystem::path RuntimeMonitor::LogPath() const {
    std::lock_guard lock(mutex_);
    return recorder_.IsOpen() ? recorder_.path() : std::filesystem::path();
}

int RuntimeMonitor::LogSamplesWritten() const {
    std::lock_guard lock(mutex_);
    return recorder_.IsOpen() ? recorder_.samples_written() : 0;
}

bool RuntimeMonitor::LinkUp() const {
    // An unset option function counts as true, so a monitor built without them treats the link as
    // up.
    const bool open = !options_.port_open || options_.port_open();
    const bool connected = !options_.connected || options_.connected();
    return open && connected;
}

std::tm RuntimeMonitor::LocalNow() const {
    if (options_.local_time) {
        return options_.local_time();
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::chrono::steady_clock::time_point RuntimeMonitor::SteadyNow() const {
    // An injected clock replaces steady_clock for the log recorder's flush timing.
    return options_.steady_time ? options_.steady_time() : std::chrono::steady_clock::now();
}

}  // namespace kb70
