#pragma once
// BoardSession: the protocol client, the runtime monitor and the connection
// controller wired together once, for every front end (the main view, kb70ctl,
// the tests and benchmarks).
//
// It owns TSerial, RuntimeMonitor and RegulatorConnection. The monitor takes
// CELSIUS and SUPERMODE from the settings at construction, the client their
// reply time-out, and the monitor asks this session's client whether the port
// is open and connected; the clock hooks of
// BoardSessionOptions replace the system's clocks (tests). The settings, the
// view, the sink and the sleeper are the caller's and must outlive the session.
//
// Threads: constructed, used and destroyed on one thread, which owns the
// connection's timers (the GUI's board thread, the command-line tool's main
// thread). The serial reader thread runs the
// monitor's record path, which calls the sink and the client's IsOpen and
// IsConnected.
//
// Destruction: the destructor disconnects while the port is open (stream off,
// port closed). The members then go in reverse order of declaration: first the
// connection, whose destructor closes the port, joins the reader thread and
// removes the callback; then the monitor that thread fed; last the client that
// the monitor asks. So nothing the reader thread calls is destroyed while it
// can still run.

#include <chrono>
#include <ctime>
#include <functional>

#include "link/connection.h"
#include "link/serial.h"
#include "runtime/runtime_monitor.h"

namespace kb70 {

struct GlobalSettings;

struct BoardSessionOptions {
    // The monitor's clocks (see RuntimeMonitorOptions); empty: the system's.
    std::function<std::tm()> local_time;
    std::function<std::chrono::steady_clock::time_point()> steady_time;
};

class BoardSession {
public:
    BoardSession(const GlobalSettings& settings, ConnectionView& view, RuntimeSink& sink,
                 Sleeper& sleeper = BlockingSleeper::Instance(), BoardSessionOptions options = {});
    ~BoardSession();
    BoardSession(const BoardSession&) = delete;
    BoardSession& operator=(const BoardSession&) = delete;

    TSerial& Serial() { return serial_; }
    const TSerial& Serial() const { return serial_; }
    RuntimeMonitor& Monitor() { return monitor_; }
    const RuntimeMonitor& Monitor() const { return monitor_; }
    RegulatorConnection& Connection() { return connection_; }
    const RegulatorConnection& Connection() const { return connection_; }

private:
    TSerial serial_;
    RuntimeMonitor monitor_;
    RegulatorConnection connection_;
};

}  // namespace kb70
