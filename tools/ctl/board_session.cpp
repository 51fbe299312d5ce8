/*
 * Connects the terminal to a regulator connection for commands that talk to the board once.
 * BoardSession holds the serial port, runtime monitor, terminal view and connection; the monitor
 * asks the serial port whether it is open or connected through lambdas. TerminalConnectionView
 * sends status lines to the progress area and warnings to the error stream, and records that a
 * warning was shown. GateRecords swaps in a serial callback that counts each newly valid record
 * and passes the count to a caller's predicate until it returns true.
 */
#include "board_session.h"

#include "terminal.h"

namespace kb70::ctl {

std::string_view StatusTextOf(std::string_view line) {
    // Only one leading space is dropped, so "  x" becomes " x".
    if (line.starts_with(' ')) {
        line.remove_prefix(1);
    }
    return line;
}

void TerminalConnectionView::ShowStatusLine(std::string_view line) { terminal_.Progress(StatusTextOf(line)); }

void TerminalConnectionView::ShowWarning(std::string_view text) {
    // Set before printing so the session can later tell that the terminal already holds a message.
    warning_shown_ = true;
    std::string lines(text);
    // Carriage returns become newlines so each part of a multi-line warning prints on its own
    // line.
    for (char& c : lines) {
        if (c == '\r') {
            c = '\n';
        }
    }
    terminal_.Err(lines);
}

void TerminalRuntimeSink::ShowStatus(std::string_view text) {
    if (text == kLogWriteErrorStatus) {
        log_write_failed_.store(true);
    }
}

BoardSession::BoardSession(const GlobalSettings& settings, Terminal& terminal)
    : settings_(settings),
      terminal_(terminal),
      view_(terminal),
      monitor_(sink_, RuntimeMonitorOptions{.celsius = settings.celsius,
                                            .service_mode = settings.supermode,
                                            .port_open = [this] { return serial_.IsOpen(); },
                                            .connected = [this] { return serial_.IsConnected(); },
                                            .local_time = {},
                                            .steady_time = {}}),
      connection_(serial_, monitor_, settings_, view_) {}

BoardSession::~BoardSession() {
    // Disconnect only a port that is still open, as after a failed or lost connection there is
    // nothing to close.
    if (serial_.IsOpen()) {
        connection_.Disconnect();
    }
    terminal_.ClearProgress();
}

bool BoardSession::Connect() {
    if (connection_.Connect()) {
        return true;
    }
    terminal_.Err(StatusText());
    return false;
}

void BoardSession::GateRecords(std::function<bool(uint64_t passed)> done) {
    gate_done_ = std::move(done);
    // Count and closed flag are reset before the callback is installed, so a previous gate's state
    // does not carry over.
    gate_passed_.store(0);
    gate_closed_.store(false);
    // SetCallback publishes gate_done_ to the reader thread (it takes the client's lock).
    serial_.SetCallback([this](int kind, int length, const char* text) {
        if (gate_closed_.load()) {
            return 0;
        }
        const uint64_t before = monitor_.ValidRecordCount();
        monitor_.OnRuntimeLine(kind, length, text);
        // Only a line that raised the valid-record count is counted; the count is 1-based, so the
        // first record calls done(1), and true from done closes the gate.
        if (monitor_.ValidRecordCount() != before && gate_done_(gate_passed_.fetch_add(1) + 1)) {
            gate_closed_.store(true);
        }
        return 0;
    });
}

std::string BoardSession::StatusText() const { return std::string(StatusTextOf(connection_.StatusLine())); }

}  // namespace kb70::ctl
