#include "link/connection.h"

#include <QLoggingCategory>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/settings.h"
#include "link/port_list.h"
#include "link/replies.h"
#include "link/serial.h"
#include "link/serial_port.h"
#include "params/record.h"
#include "params/registers.h"
#include "runtime/runtime_monitor.h"

namespace kb70 {

Q_LOGGING_CATEGORY(lcConnection, "kb70.link.connection", QtWarningMsg)

namespace {

constexpr int kConnectSettleMs = 100;   // after opening the port
constexpr int kConnectStreamMs = 1000;  // lets a stream from an earlier connection show up
constexpr int kStreamStopMs = 200;      // after leaving the stream
constexpr int kStopStreamMs = 150;      // after each explicit "$A"
constexpr int kTagTries = 3;
// Heartbeat ticks a watched port may stay closed while its device is present
// before it counts as lost (an adapter that was pulled and is already back).
constexpr int kLostTicks = 2;

constexpr std::string_view kPaneTexts[] = {"CONN: Offline", "CONN: On", "CONN: Valid", "CONN: Online"};

}  // namespace

void BlockingSleeper::Wait(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

BlockingSleeper& BlockingSleeper::Instance() {
    static BlockingSleeper sleeper;
    return sleeper;
}

void StoppableSleeper::Wait(std::chrono::milliseconds duration) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, token_, duration, [] { return false; });
}

std::string ErrorLine(std::string_view what, int32_t code) {
    std::string line(what);
    line += " - error ";
    line += std::to_string(code);
    line += " [";
    line += TSerial::ResultText(code);
    line += "]";
    return line;
}

std::string_view ControlCommandText(ControlCommand command) {
    switch (command) {
    case ControlCommand::SaveToFlash:
        return "Save regulator parameters to FLASH";
    case ControlCommand::ReadFromFlash:
        return "Load regulator parameters from FLASH";
    case ControlCommand::FlashToDefault:
        return "Set regulator FLASH to default";
    case ControlCommand::Reboot:
        break;
    }
    return "Reboot regulator";
}

RegulatorConnection::RegulatorConnection(TSerial& serial, RuntimeMonitor& monitor, const GlobalSettings& settings,
                                         ConnectionView& view, Sleeper& sleeper, QObject* parent)
    : QObject(parent),
      serial_(serial),
      monitor_(monitor),
      settings_(settings),
      view_(view),
      sleeper_(sleeper),
      serial_by_id_root_(kSerialByIdRoot) {
    connect(&timer1_, &QTimer::timeout, this, &RegulatorConnection::OnTimer1);
    connect(&timer2_, &QTimer::timeout, this, &RegulatorConnection::OnTimer2);
    connect(&timer4_, &QTimer::timeout, this, &RegulatorConnection::OnTimer4);
}

RegulatorConnection::~RegulatorConnection() {
    StopAllTimers();
    // Closing joins the reader thread, so no callback into the monitor is
    // running once the callback is removed.
    serial_.Close();
    serial_.SetCallback({});
}

void RegulatorConnection::Wait(int milliseconds) { sleeper_.Wait(std::chrono::milliseconds(milliseconds)); }

void RegulatorConnection::StopAllTimers() {
    timer1_.stop();
    timer2_.stop();
    timer4_.stop();
}

int RegulatorConnection::SetConnectionState(int state, bool redraw) {
    if (state == state_ || state < kStateIdle || state > kStateFirmware) {
        return state_;
    }
    const Operation operation(*this);
    const int previous = state_;
    state_ = state;
    qCDebug(lcConnection) << "state" << previous << "->" << state;
    if ((previous == kStateTransfer || previous == kStateFirmware) && !serial_.IsOpen()) {
        ForgetPort();  // a transfer or download that lost its port ends with its own error
    }

    if (previous == kStateStreaming) {
        serial_.StopStream();
        monitor_.ClearReadouts();
        if (redraw) {
            view_.Redraw();
        }
        timer2_.stop();
        timer4_.stop();
        Wait(kStreamStopMs);
    }

    if (state == kStateIdle) {
        timer1_.start(kHeartbeatMs);
        timer2_.stop();
        timer4_.stop();
    } else if (state == kStateStreaming) {
        // The watchdog counts from the start of this stream: ticks timer 4 made
        // while the stream was off (it runs in any state once the chart period
        // is set) must not declare the board lost at the first tick.
        monitor_.ResetChartTicks();
        serial_.StartStream(settings_.ieee ? kStreamFormIeee : kStreamFormDecimal);
        timer1_.start(kHeartbeatMs);
        timer2_.start(kRefreshMs);
        timer4_.start(chart_period_);
    } else {
        StopAllTimers();
    }
    return previous;
}

bool RegulatorConnection::Connect() {
    const Operation operation(*this);
    WaitCursor cursor(view_);
    ForgetPort();
    // Marked as streaming without the actions, so that entering the command
    // state below stops a stream the board still sends from an earlier session.
    state_ = kStateStreaming;
    const int32_t code = serial_.Open(settings_.port.toStdString(), settings_.speed);
    Wait(kConnectSettleMs);

    if (code != TSerial::kOk || !serial_.IsOpen()) {
        // Idle with no timer, as after Disconnect: a later state restore must not
        // start the stream and the watchdog on a port that is not open.
        state_ = kStateIdle;
        StopAllTimers();
        monitor_.SetVersionText(std::string(kVersionOpenError));
        ShowStatus(ErrorLine(kOpenErrorText, code));
        view_.Redraw();
        qCInfo(lcConnection) << "open failed, code" << code << ":" << serial_.LastOpenFailure().reason.c_str();
        return false;
    }

    RuntimeMonitor& monitor = monitor_;
    serial_.SetCallback([&monitor](int kind, int length, const char* text) {
        monitor.OnRuntimeLine(kind, length, text);
        return 0;
    });
    WatchOpenedPort();
    ShowStatus(kConnectedText);
    timer1_.start(kHeartbeatMs);
    Wait(kConnectStreamMs);

    const int previous = SetConnectionState(kStateCommand, true);
    serial_.StopStream();
    Wait(kStopStreamMs);
    for (int i = 0; i < kTagTries; ++i) {
        serial_.StopStream();
        Wait(kStopStreamMs);
        std::string tag;
        if (ReadFormatTag(tag) == TSerial::kOk) {
            break;
        }
    }
    // A board that did not answer is caught by the watchdog and then looked
    // for by timer 1.
    SetConnectionState(previous, true);
    return true;
}

const OpenFailure& RegulatorConnection::LastOpenFailure() const { return serial_.LastOpenFailure(); }

void RegulatorConnection::Disconnect() {
    const Operation operation(*this);
    ForgetPort();
    SetConnectionState(kStateIdle, true);
    StopAllTimers();
    serial_.Close();
    monitor_.SetVersionText(kNoValueText);
    ShowStatus(kDisconnectedText);
}

void RegulatorConnection::ClosePort() {
    ForgetPort();
    serial_.Close();
}

int32_t RegulatorConnection::OpenPort() {
    ForgetPort();
    const int32_t code = serial_.Open(settings_.port.toStdString(), settings_.speed);
    if (code == TSerial::kOk && serial_.IsOpen()) {
        WatchOpenedPort();
    }
    return code;
}

void RegulatorConnection::WatchOpenedPort() {
    watched_device_ = StableDeviceName(TSerialPort::DevicePathFor(settings_.port.toStdString()), serial_by_id_root_);
    awaiting_device_ = false;
    closed_ticks_ = 0;
}

void RegulatorConnection::ForgetPort() {
    watched_device_.clear();
    awaiting_device_ = false;
    closed_ticks_ = 0;
}

bool RegulatorConnection::PortDropped() const {
    return !watched_device_.empty() && !awaiting_device_ && !serial_.IsOpen() &&
           (state_ == kStateIdle || state_ == kStateStreaming);
}

bool RegulatorConnection::CheckPortLost(bool countTick) {
    if (!PortDropped()) {
        closed_ticks_ = 0;
        return false;
    }
    // Closed while its device is still there: a running operation may be
    // reopening it, or the adapter was pulled and is back already.
    if (DevicePresent(watched_device_)) {
        if (!countTick || ++closed_ticks_ < kLostTicks) {
            return false;
        }
    }
    OnPortLost();
    return true;
}

void RegulatorConnection::OnPortLost() {
    const int was = state_;
    qCInfo(lcConnection) << "port" << watched_device_.c_str() << "lost in state" << was;
    serial_.Close();  // joins the reader thread, which has ended
    // Leaves the stream without a word to the board: nothing can reach it.
    state_ = kStateIdle;
    timer2_.stop();
    timer4_.stop();
    if (was == kStateStreaming) {
        monitor_.ClearReadouts();
    }
    monitor_.ResetChartTicks();
    resume_version_ = monitor_.VersionText();
    monitor_.SetVersionText(kNoValueText);
    const std::string port = settings_.port.toStdString();
    if (settings_.reconnect) {
        awaiting_device_ = true;
        resume_state_ = was;
        closed_ticks_ = 0;
        timer1_.start(kHeartbeatMs);
        ShowStatus(std::string(kPortGoneWaitingText) + port);
    } else {
        ForgetPort();
        StopAllTimers();
        ShowStatus(std::string(kPortGoneText) + port);
    }
}

void RegulatorConnection::TryReopen() {
    if (!DevicePresent(watched_device_)) {
        return;  // still away: nothing to do, nothing to say
    }
    if (serial_.Open(watched_device_, settings_.speed) != TSerial::kOk || !serial_.IsOpen()) {
        // Present but not ready (its permissions may still be being set up): the next tick tries again.
        serial_.Close();
        return;
    }
    qCInfo(lcConnection) << "port" << watched_device_.c_str() << "back, returning to state" << resume_state_;
    awaiting_device_ = false;
    closed_ticks_ = 0;
    monitor_.SetVersionText(resume_version_);
    ShowStatus(std::string(kPortBackText) + settings_.port.toStdString());
    SetConnectionState(resume_state_, true);
}

int32_t RegulatorConnection::GetVersion() {
    const Operation operation(*this);
    WaitCursor cursor(view_);
    const int previous = SetConnectionState(kStateCommand, true);
    std::string version;
    const int32_t code = serial_.GetVersion(version);
    if (code == TSerial::kOk) {
        monitor_.SetVersionText(version);
        ShowStatus(version);
        view_.Redraw();
    } else {
        monitor_.SetVersionText(std::string(kVersionNoResponse));
        view_.Redraw();
        view_.ShowWarning(kNoVersionWarning);
    }
    SetConnectionState(previous, true);
    ShowStatus(std::string(kGetVersionPrefix) + monitor_.VersionText());
    return code;
}

int32_t RegulatorConnection::Stop(VHFile1& record) {
    const Operation operation(*this);
    record.RegFlags &= ~kRegAutostart;
    const int previous = SetConnectionState(kStateCommand, true);
    const int32_t code = serial_.StopRegulator();
    ShowStatus(code != TSerial::kOk ? ErrorLine(kStopErrorText, code) : std::string(kStopText));
    SetConnectionState(previous, true);
    return code;
}

int32_t RegulatorConnection::Start(VHFile1& record) {
    const Operation operation(*this);
    record.RegFlags |= kRegAutostart;
    return serial_.StartRegulator();
}

int32_t RegulatorConnection::RunControlCommand(ControlCommand command) {
    const Operation operation(*this);
    const int previous = SetConnectionState(kStateCommand, true);
    int32_t code = TSerial::kOk;
    switch (command) {
    case ControlCommand::SaveToFlash:
        code = serial_.SaveToFlash();
        break;
    case ControlCommand::FlashToDefault:
        code = serial_.FlashToDefault();
        break;
    case ControlCommand::ReadFromFlash:
    case ControlCommand::Reboot:
        code = serial_.Reboot();
        break;
    }
    ShowStatus(ControlCommandText(command));
    SetConnectionState(previous, true);
    return code;
}

int32_t RegulatorConnection::StatusClear() {
    const Operation operation(*this);
    const int previous = SetConnectionState(kStateCommand, true);
    int32_t a = 0;
    int32_t b = 0;
    const int32_t code = serial_.GetStatus(true, a, b);
    SetConnectionState(previous, true);
    monitor_.ClearErrorLatch();
    return code;
}

int32_t RegulatorConnection::ReadFormatTag(std::string& tag) {
    const Operation operation(*this);
    std::string reply;
    const int32_t code = serial_.GetLongVersion(reply);
    if (code != TSerial::kOk) {
        return code;
    }
    std::optional<std::string> found = FormatTagOf(reply);
    if (!found) {
        return TSerial::kNoMatch;
    }
    tag = std::move(*found);
    format_tag_ = tag;
    return TSerial::kOk;
}

void RegulatorConnection::ShowStatus(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.push_back(' ');
    line.append(text.data(), text.size());
    status_line_ = std::move(line);
    view_.ShowStatusLine(status_line_);
    view_.Redraw();
}

void RegulatorConnection::SetChartPeriod(int milliseconds) {
    chart_period_ = std::clamp(milliseconds, kMinChartPeriodMs, kMaxChartPeriodMs);
    timer4_.start(chart_period_);
}

std::string RegulatorConnection::PaneText() const {
    const int n = (serial_.IsOpen() ? 1 : 0) + (serial_.IsConnected() ? 2 : 0);
    return std::string(kPaneTexts[n]);
}

bool RegulatorConnection::RegulatorCommandsEnabled() const { return serial_.IsOpen(); }

bool RegulatorConnection::DisconnectEnabled() const { return serial_.IsOpen() || awaiting_device_; }

const QTimer& RegulatorConnection::TimerFor(ConnectionTimer timer) const {
    switch (timer) {
    case ConnectionTimer::Heartbeat:
        return timer1_;
    case ConnectionTimer::Refresh:
        return timer2_;
    case ConnectionTimer::Chart:
        break;
    }
    return timer4_;
}

bool RegulatorConnection::TimerActive(ConnectionTimer timer) const { return TimerFor(timer).isActive(); }

int RegulatorConnection::TimerInterval(ConnectionTimer timer) const { return TimerFor(timer).interval(); }

void RegulatorConnection::OnTimer1() {
    if (state_ == kStateIdle || state_ == kStateStreaming) {
        view_.FlashLed(Lamp::Green, kHeartbeatMs);
    }
    // Inside another operation (a wait that runs the event loop) a tick
    // touches neither the port nor the board.
    if (!Busy()) {
        const Operation operation(*this);
        if (!awaiting_device_) {
            CheckPortLost(true);
        }
        if (awaiting_device_) {
            TryReopen();
        }
    }
    if (state_ == kStateIdle && !Busy() && serial_.IsOpen() && serial_.IsConnected()) {
        const Operation operation(*this);
        serial_.StopStream();
        Wait(kStopStreamMs);
        serial_.StopStream();
        Wait(kStopStreamMs);
        monitor_.SetVersionText(kNoValueText);
        std::string version;
        if (serial_.GetVersion(version) == TSerial::kOk) {
            monitor_.SetVersionText(version);
            view_.Redraw();
            SetConnectionState(kStateStreaming, true);
        }
    }
    monitor_.OnHeartbeatTick();
}

void RegulatorConnection::OnTimer2() {
    monitor_.OnRefreshTick();
    view_.Redraw();
}

void RegulatorConnection::OnTimer4() {
    if (PortDropped()) {
        // No stream to watch on a port that closed by itself: timer 1 sorts it out.
        if (!Busy()) {
            const Operation operation(*this);
            CheckPortLost(false);
        }
        return;
    }
    if (monitor_.OnChartTick() > kSilentChartTicks && state_ == kStateStreaming && !Busy()) {
        const Operation operation(*this);
        monitor_.SetVersionText(kNoValueText);
        SetConnectionState(kStateIdle, true);
        monitor_.SetStatusText(std::string(kNoRegulatorText));
        monitor_.ResetChartTicks();
        // Shown at once rather than with the next transfer of values, which in
        // the idle state may be far away.
        view_.Redraw();
        qCInfo(lcConnection) << "runtime stream silent, looking for the board";
    }
}

}  // namespace kb70
