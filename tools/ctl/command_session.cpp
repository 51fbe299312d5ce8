/*
 * Implements the terminal faces of a kb70ctl command's board connection and its record gate. The
 * view turns status lines into terminal progress and warnings into stderr lines tagged with the
 * port, while the sink only notes a log write failure. CommandSession connects and reports open
 * failures, and GateRecords replaces the serial callback so the reader thread feeds the monitor
 * until a count is met.
 */
#include "command_session.h"

#include "terminal.h"

namespace kb70::ctl {

std::string_view StatusTextOf(std::string_view line) {
    // At most one leading blank is removed, so " Connected" becomes "Connected" and a line without
    // one is returned unchanged.
    if (line.starts_with(' ')) {
        line.remove_prefix(1);
    }
    return line;
}

void PrintOpenFailure(Terminal& terminal, const OpenFailure& failure) {
    if (!failure.Failed()) {
        return;
    }
    terminal.Err(failure.reason);
    if (failure.PermissionDenied()) {
        terminal.Err(PermissionHint(failure.device_path, DeviceGroupOf(failure.device_path)));
    }
}

void TerminalConnectionView::ShowStatusLine(std::string_view line) { terminal_.Progress(StatusTextOf(line)); }

void TerminalConnectionView::ShowWarning(std::string_view text) {
    warning_shown_ = true;
    std::string lines(text);
    // Carriage returns become newlines so a warning split by "\r" prints as separate lines on
    // stderr.
    for (char& c : lines) {
        if (c == '\r') {
            c = '\n';
        }
    }
    terminal_.Err(lines + "\n(port " + port_ + ")");
}

void TerminalRuntimeSink::ShowStatus(std::string_view text) {
    // Only the log write error status is noted; every other status text is dropped.
    if (text == kLogWriteErrorStatus) {
        log_write_failed_.store(true);
    }
}

CommandSession::CommandSession(const GlobalSettings& settings, Terminal& terminal)
    : terminal_(terminal),
      port_(settings.port.toStdString()),
      view_(terminal, port_),
      session_(settings, view_, sink_) {}

CommandSession::~CommandSession() {
    // Disconnected here rather than by the board session, so that its status
    // line leaves the terminal with the progress line.
    if (session_.Serial().IsOpen()) {
        session_.Connection().Disconnect();
    }
    terminal_.ClearProgress();
}

bool CommandSession::Connect() {
    if (!Connection().Connect()) {
        terminal_.Err(StatusText());
        PrintOpenFailure(terminal_, Connection().LastOpenFailure());
        return false;
    }
    // Connect can succeed while the device hung up during it, so the port is checked again.
    if (!Serial().IsOpen()) {
        PortLost();
        return false;
    }
    return true;
}

void CommandSession::PortLost() {
    terminal_.Err(ErrorLine("The serial port " + port_ + " was closed", TSerial::kPortInvalid));
}

void CommandSession::GateRecords(std::function<bool(uint64_t passed)> done,
                                 std::function<void(const RuntimeRecord&)> passed) {
    gate_done_ = std::move(done);
    gate_record_ = std::move(passed);
    gate_passed_.store(0);
    gate_invalid_.store(0);
    gate_closed_.store(false);
    // SetCallback publishes the functions to the reader thread (it takes the client's lock).
    Serial().SetCallback([this](int kind, int length, const char* text) {
        if (gate_closed_.load()) {
            return 0;
        }
        // A line counts as a valid record only when the monitor's valid count grew; otherwise it
        // is dropped, and counted as invalid only if it was a runtime record.
        const uint64_t before = Monitor().ValidRecordCount();
        Monitor().OnRuntimeLine(kind, length, text);
        if (Monitor().ValidRecordCount() == before) {
            if (kind == TSerial::kRuntimeRecord) {
                gate_invalid_.fetch_add(1);
            }
            return 0;
        }
        if (gate_record_) {
            gate_record_(Monitor().RecordSnapshot());
        }
        // fetch_add returns the old count, so after the third record `done` gets 3; returning true
        // closes the gate and no later line reaches the monitor.
        if (gate_done_(gate_passed_.fetch_add(1) + 1)) {
            gate_closed_.store(true);
        }
        return 0;
    });
}

std::string CommandSession::StatusText() const { return std::string(StatusTextOf(session_.Connection().StatusLine())); }

}  // namespace kb70::ctl
