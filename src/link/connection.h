#pragma once
// RegulatorConnection: the connection with the board as the operator sees it.
//
// It connects and disconnects, keeps the connection state (0 idle,
// 1 streaming, 2 parameter transfer, 3 command, 4 firmware) with its three
// timers, switches the board's runtime stream on and off, runs the small
// control commands (stop, start, FLASH store / reload / default, reboot,
// status clear, version), reads the board's parameter-format tag and gives the
// "CONN:" pane text and the rule that enables the regulator commands.
//
// Timers: timer 1 (500 ms) flashes the heartbeat lamp and, while idle with the
// port open, looks for the board; timer 2 (125 ms) marks the readouts due;
// timer 4 (the chart period) clocks the chart and is the silence watchdog.
// They are QTimers on the owner's thread; the public slots OnTimer1, OnTimer2
// and OnTimer4 are their handlers and may also be called directly.
//
// A serial adapter that is unplugged while connected (the port closes by
// itself and its device disappears) is watched for under a stable name: its
// /dev/serial/by-id link where it has one, else the path that was opened.
// With the RECONNECT setting on, the connection goes idle quietly, timer 1
// looks for the device on each tick and, when it is back, opens it again
// with the same settings and returns to the state it had (streaming starts
// again; the runtime monitor and its log file are not touched, so a recording
// goes on in the same file).  A port lost during a parameter transfer or a
// firmware download is not reopened: those end with their error.
//
// Threads: every member is called on the owner's thread (the thread that
// created the object: the GUI's board thread, the command-line tool's main
// thread) and blocks it while it talks to the board and while it waits (100,
// 150, 200 and 1000 ms through the Sleeper).  A face whose Sleeper runs the
// event loop during those waits can see a timer fire inside one of the
// connection's own operations: such a tick talks to nothing (see Busy).
// Connect registers the runtime monitor's OnRuntimeLine as TSerial's callback; that
// runs on the serial reader thread and touches only the monitor.
//
// Ownership: the protocol client, the runtime monitor, the settings, the view
// and the sleeper are the owner's and must outlive the connection.  The
// settings are read at each use, so changes made by the setup dialog take
// effect at the next command.  The destructor closes the port (joining the
// reader thread) and removes the callback.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "link/open_failure.h"
#include "runtime/runtime_sink.h"

namespace kb70 {

class TSerial;
class RuntimeMonitor;
class VHFile1;
struct GlobalSettings;

// Connection states.
enum ConnectionState : int {
    kStateIdle = 0,
    kStateStreaming = 1,
    kStateTransfer = 2,
    kStateCommand = 3,
    kStateFirmware = 4,
};

// What the operator sees of the connection.  The GUI implements it with queued
// signals to its window, the command-line tool with terminal output.  Called
// on the connection's thread only.
class ConnectionView {
public:
    virtual ~ConnectionView() = default;
    // The status line of the main form (control 1132) now reads `line`.
    virtual void ShowStatusLine(std::string_view line) = 0;
    // Transfer the view's values (version text, status text, readouts, status
    // line, pane) to the controls.
    virtual void Redraw() = 0;
    // The warning message box; a carriage return in `text` is a line break.
    virtual void ShowWarning(std::string_view text) = 0;
    // Wait cursor on and back to the cursor it replaced; always paired.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // Light `lamp` now and darken it after `milliseconds`.
    virtual void FlashLed(Lamp lamp, int milliseconds) = 0;
};

// Shows nothing; for tools and benchmarks that only want the board work.
class NullConnectionView final : public ConnectionView {
public:
    void ShowStatusLine(std::string_view) override {}
    void Redraw() override {}
    void ShowWarning(std::string_view) override {}
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void FlashLed(Lamp, int) override {}
};

// The waits of the connection and the transfer.  The real one blocks the
// calling thread; tests pass one that returns at once.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void Wait(std::chrono::milliseconds duration) = 0;
};

class BlockingSleeper final : public Sleeper {
public:
    void Wait(std::chrono::milliseconds duration) override;
    // A process-wide instance (stateless).
    static BlockingSleeper& Instance();
};

// Blocks like BlockingSleeper, but a stop request on its token ends the
// running wait and makes every later one return at once.  The token is set
// on the waiting thread between waits; the request may come from any thread.
class StoppableSleeper final : public Sleeper {
public:
    void SetStopToken(std::stop_token token) { token_ = std::move(token); }
    void Wait(std::chrono::milliseconds duration) override;

private:
    std::stop_token token_;
};

// Wait cursor for the lifetime of the guard.
class WaitCursor {
public:
    explicit WaitCursor(ConnectionView& view) : view_(view) { view_.BeginWaitCursor(); }
    ~WaitCursor() { view_.EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    ConnectionView& view_;
};

// The texts the connection shows.
inline constexpr std::string_view kConnectedText = "Connected to regulator";
inline constexpr std::string_view kDisconnectedText = "Disconnected from regulator";
inline constexpr std::string_view kOpenErrorText = "Error when trying to open the serial port";
inline constexpr std::string_view kNoRegulatorText = "error - no regulator found";
inline constexpr std::string_view kVersionOpenError = "<error>";
inline constexpr std::string_view kVersionNoResponse = "<no respons>";
inline constexpr std::string_view kNoVersionWarning =
    "Can not connect to regulator board\rPlease check connection cable and power, or Firmware version 0.2xx";
inline constexpr std::string_view kGetVersionPrefix = "Get version = ";
inline constexpr std::string_view kStopText = "Stop regulator";
inline constexpr std::string_view kStopErrorText = "Stop regulator error";
// The status lines of an unplugged adapter; each is followed by the port name.
inline constexpr std::string_view kPortGoneWaitingText = "Serial adapter unplugged, waiting for it to return: ";
inline constexpr std::string_view kPortGoneText = "Serial adapter unplugged, port closed: ";
inline constexpr std::string_view kPortBackText = "Serial adapter back, connected again: ";

// "<what> - error <code> [<ResultText(code)>]", the form of every failure line.
std::string ErrorLine(std::string_view what, int32_t code);

// The control commands that only send one command and show one message.
enum class ControlCommand {
    SaveToFlash,     // "$RW\r", "Save regulator parameters to FLASH"
    ReadFromFlash,   // "$BC\r", "Load regulator parameters from FLASH"
    FlashToDefault,  // "$RC\r", "Set regulator FLASH to default"
    Reboot,          // "$BC\r", "Reboot regulator" (also the STOP double-click)
};

// The message a control command shows.
std::string_view ControlCommandText(ControlCommand command);

enum class ConnectionTimer { Heartbeat = 1, Refresh = 2, Chart = 4 };

class RegulatorConnection : public QObject {
    Q_OBJECT

public:
    static constexpr int kHeartbeatMs = 500;
    static constexpr int kRefreshMs = 125;
    static constexpr int kMinChartPeriodMs = 125;
    static constexpr int kMaxChartPeriodMs = 64000;
    static constexpr int kSilentChartTicks = 3;  // more chart ticks than this in state 1: board lost
    static constexpr int kStreamFormIeee = 7;
    static constexpr int kStreamFormDecimal = 6;

    RegulatorConnection(TSerial& serial, RuntimeMonitor& monitor, const GlobalSettings& settings, ConnectionView& view,
                        Sleeper& sleeper = BlockingSleeper::Instance(), QObject* parent = nullptr);
    ~RegulatorConnection() override;
    RegulatorConnection(const RegulatorConnection&) = delete;
    RegulatorConnection& operator=(const RegulatorConnection&) = delete;

    // --- state ----------------------------------------------------------------
    // Enters `state` and returns the previous one; nothing happens when it is
    // the current state.  Leaving 1 sends "$A\r", clears the readouts, redraws
    // (if asked), stops timers 2 and 4 and waits 200 ms.  Entering 0 runs timer
    // 1 only; entering 1 restarts the watchdog count, sends "$A7\r" (IEEE on)
    // or "$A6\r" and runs timers 1, 2 and 4; entering 2-4 stops all three.
    // States outside 0-4 are refused (no change, the current state returned).
    int SetConnectionState(int state, bool redraw);
    int ConnectionState() const { return state_; }

    // --- commands ---------------------------------------------------------------
    // Opens PORT at SPEED, registers the monitor's callback, stops a stream left
    // running from an earlier connection, reads the format tag (up to three
    // tries) and starts the stream.  True when the port is open.  A port that
    // cannot be opened shows the error and leaves the state idle with no timer;
    // LastOpenFailure() then says why.
    bool Connect();
    // The system's reason why the latest opening of the port (Connect, or the
    // firmware download's) failed; empty after one that succeeded.
    const OpenFailure& LastOpenFailure() const;
    // Leaves the stream, stops the timers, closes the port; stops waiting for
    // an unplugged adapter.
    void Disconnect();

    // Closes and opens the port as the setup dialog does around new settings
    // (under the command state, which the caller enters and leaves).
    // OpenPort opens PORT at SPEED and watches that device from then on.
    void ClosePort();
    int32_t OpenPort();
    // Reads the version text; a board that does not answer gets the warning.
    int32_t GetVersion();
    // Clears the Autostart bit in `record` and sends "$Q\r".
    int32_t Stop(VHFile1& record);
    // Sets the Autostart bit in `record` and sends "$W\r"; no state change, no message.
    int32_t Start(VHFile1& record);
    // Sends the command and shows its message; the result is returned, not shown.
    int32_t RunControlCommand(ControlCommand command);
    // "$SC\r" and the error latch cleared; the result is returned, not shown.
    int32_t StatusClear();

    // The board's parameter-format tag: the word of the long version that
    // starts with "PRMF", up to the next blank.  9 ("No match") when there is
    // none; `tag` is changed only on success.
    int32_t ReadFormatTag(std::string& tag);
    // The tag read by the latest successful ReadFormatTag; empty before.
    const std::string& FormatTag() const { return format_tag_; }

    // The status line becomes one blank and `text`; the view redraws.
    void ShowStatus(std::string_view text);
    const std::string& StatusLine() const { return status_line_; }

    // Clamps to 125-64000 ms and (re)starts timer 4 with it, in any state.
    void SetChartPeriod(int milliseconds);
    int ChartPeriod() const { return chart_period_; }

    // --- what the view shows ------------------------------------------------------
    // "CONN: Offline", "CONN: On", "CONN: Valid" or "CONN: Online" by
    // (port open) + 2 * (reader thread connected).
    std::string PaneText() const;
    // The regulator commands (disconnect, version, stop, start, FLASH, reboot,
    // transfer) are enabled while the port is open; Connect while it is not.
    bool RegulatorCommandsEnabled() const;
    bool ConnectEnabled() const { return !RegulatorCommandsEnabled(); }

    // Disconnect is enabled while the port is open or an unplugged adapter is awaited.
    bool DisconnectEnabled() const;

    // An unplugged adapter is awaited (RECONNECT on).
    bool AwaitingDevice() const { return awaiting_device_; }
    // The name the open port's device is watched under; empty when none.
    const std::string& WatchedDevice() const { return watched_device_; }
    // Where the stable adapter names live; tests point it elsewhere.
    void SetSerialByIdRoot(std::string root) { serial_by_id_root_ = std::move(root); }

    // True while one of the connection's operations runs (a command, a state
    // change, a timer's board search or watchdog).  A timer tick that arrives
    // meanwhile does only what needs no board: timer 1 flashes the lamp and
    // clears the latches but neither searches for the board nor checks or
    // reopens the port, timer 4 counts but does not drop the stream; timer 2
    // is unaffected.
    bool Busy() const { return operation_depth_ > 0; }

    bool TimerActive(ConnectionTimer timer) const;
    int TimerInterval(ConnectionTimer timer) const;

    // --- collaborators (the transfer and the firmware download use them) ------------
    TSerial& Serial() { return serial_; }
    RuntimeMonitor& Monitor() { return monitor_; }
    const GlobalSettings& Settings() const { return settings_; }
    ConnectionView& View() { return view_; }
    Sleeper& Waits() { return sleeper_; }

public slots:
    void OnTimer1();
    void OnTimer2();
    void OnTimer4();

private:
    // Marks an operation for its lifetime (see Busy); operations nest.
    class Operation {
    public:
        explicit Operation(RegulatorConnection& connection) : depth_(connection.operation_depth_) { ++depth_; }
        ~Operation() { --depth_; }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        int& depth_;
    };

    void Wait(int milliseconds);
    void StopAllTimers();
    // Starts watching the device behind PORT (the port has just been opened).
    void WatchOpenedPort();
    void ForgetPort();
    // The port closed without Disconnect while idle or streaming.
    bool PortDropped() const;
    // Timer 1 (countTick) and timer 4: true when the port was found lost.
    bool CheckPortLost(bool countTick);
    void OnPortLost();
    // Timer 1 while an unplugged adapter is awaited.
    void TryReopen();
    const QTimer& TimerFor(ConnectionTimer timer) const;

    TSerial& serial_;
    RuntimeMonitor& monitor_;
    const GlobalSettings& settings_;
    ConnectionView& view_;
    Sleeper& sleeper_;

    int state_ = kStateIdle;
    int operation_depth_ = 0;  // operations running (nested through event-processing waits)
    int chart_period_ = kMinChartPeriodMs;
    std::string status_line_;
    std::string format_tag_;

    std::string serial_by_id_root_;
    std::string watched_device_;  // the open port's device (stable name); empty: none
    bool awaiting_device_ = false;
    int resume_state_ = kStateIdle;  // the state to return to when it is back
    int closed_ticks_ = 0;           // heartbeat ticks that found the watched port closed
    std::string resume_version_;     // the version text while it was connected

    QTimer timer1_;
    QTimer timer2_;
    QTimer timer4_;
};

}  // namespace kb70
