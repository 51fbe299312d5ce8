#pragma once
// CommandSession: one connection to the board for a kb70ctl command. It holds
// the core BoardSession with the terminal faces of the view and the sink it
// talks to, and the record gate of the commands that stop after a number of
// samples. Connect() is the GUI's Connect (same waits, same commands, stream on
// afterwards); the destructor disconnects (stream off, port closed), also
// after Ctrl+C.
// Main thread only, except the sink and the record gate, which the serial
// reader thread calls too. The board session is declared last, so its reader
// thread is joined before the gate, the sink and the view are destroyed.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "link/board_session.h"
#include "link/connection.h"
#include "link/open_failure.h"
#include "runtime/runtime_sink.h"

namespace kb70::ctl {

class Terminal;

// The connection's view on the terminal: status lines as progress on a
// terminal (stderr), warnings on stderr followed by the port they concern;
// lamps and cursors are not shown.
class TerminalConnectionView final : public ConnectionView {
public:
    TerminalConnectionView(Terminal& terminal, std::string port) : terminal_(terminal), port_(std::move(port)) {}

    void ShowStatusLine(std::string_view line) override;
    void Redraw() override {}
    void ShowWarning(std::string_view text) override;
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void FlashLed(Lamp, int) override {}

    bool WarningShown() const { return warning_shown_; }

private:
    Terminal& terminal_;
    std::string port_;
    bool warning_shown_ = false;
};

// The runtime monitor's sink: keeps the latest status-line text and notes a
// log file write error. Called on the reader thread and the main thread.
class TerminalRuntimeSink final : public RuntimeSink {
public:
    void FlashLed(Lamp, int) override {}
    void FlashAlarms(uint16_t, uint16_t) override {}
    void AddChartSample(RuntimeRecord) override {}
    void ShowStatus(std::string_view text) override;

    bool LogWriteFailed() const { return log_write_failed_.load(); }

private:
    std::atomic<bool> log_write_failed_{false};  // the monitor stopped the log after a failed write
};

class CommandSession {
public:
    CommandSession(const GlobalSettings& settings, Terminal& terminal);
    ~CommandSession();
    CommandSession(const CommandSession&) = delete;
    CommandSession& operator=(const CommandSession&) = delete;

    // Connects; when the port cannot be opened prints the error line and the
    // system's reason (PrintOpenFailure) on stderr and returns false; false
    // too, with PortLost(), when the device hung up while connecting.
    bool Connect();

    // "The serial port PORT was closed - error 1 [Serial port invalid]" on
    // stderr (a cable or USB adapter pulled, a device that hung up).
    void PortLost();
    const std::string& Port() const { return port_; }

    // The status line without the blank the connection puts before it.
    std::string StatusText() const;

    // Puts a gate between the client and the monitor (after Connect, which
    // registers the monitor itself): lines pass to the monitor until `done`,
    // called on the reader thread with the number of valid runtime records
    // passed so far, returns true; from then on nothing reaches the monitor,
    // so a count of records or log lines is met exactly. `passed` (may be
    // empty) is called on the reader thread with each valid record let
    // through. Runtime lines that are not valid records are counted. Both
    // functions, and what they refer to, must outlive the session: the
    // reader thread may call them until the session is destroyed.
    void GateRecords(std::function<bool(uint64_t passed)> done, std::function<void(const RuntimeRecord&)> passed = {});
    bool GateClosed() const { return gate_closed_.load(); }
    uint64_t GatePassed() const { return gate_passed_.load(); }
    uint64_t GateInvalid() const { return gate_invalid_.load(); }

    TSerial& Serial() { return session_.Serial(); }
    RuntimeMonitor& Monitor() { return session_.Monitor(); }
    RegulatorConnection& Connection() { return session_.Connection(); }
    TerminalConnectionView& View() { return view_; }
    TerminalRuntimeSink& Sink() { return sink_; }

private:
    Terminal& terminal_;
    std::string port_;
    // Set before the gate is installed, then read by the reader thread.
    std::function<bool(uint64_t)> gate_done_;
    std::function<void(const RuntimeRecord&)> gate_record_;
    std::atomic<uint64_t> gate_passed_{0};   // valid records the gate let through
    std::atomic<uint64_t> gate_invalid_{0};  // runtime lines that were not valid records
    std::atomic<bool> gate_closed_{false};   // `done` has said so; nothing passes any more
    TerminalConnectionView view_;
    TerminalRuntimeSink sink_;
    BoardSession session_;
};

// The text without the leading blank of a status line.
std::string_view StatusTextOf(std::string_view line);

// The system's reason for a failed open on stderr, and for a refused
// permission how to get it; nothing when there is no reason.
void PrintOpenFailure(Terminal& terminal, const OpenFailure& failure);

}  // namespace kb70::ctl
