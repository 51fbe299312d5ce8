/*
 * Applies the global setup dialog's choices to a connection and its settings. An open port is
 * first moved to the command state and closed, then the chosen fields are copied, the monitor and
 * views are updated, and the port is reopened into its earlier state. PortStatusLine formats the
 * status text that ShowPortStatus shows after either button.
 */
#include "link/setup_apply.h"

#include "app/settings.h"
#include "link/connection.h"
#include "link/serial.h"
#include "runtime/runtime_monitor.h"

namespace kb70 {

std::string PortStatusLine(const GlobalSettings& settings, bool open) {
    return "Port " + settings.port.toStdString() + " at " + std::to_string(settings.speed) +
           ", status = " + (open ? "open" : "closed");
}

void TakeSetupChoices(GlobalSettings& settings, const GlobalSettings& chosen) {
    settings.port = chosen.port;
    settings.speed = chosen.speed;
    settings.boot_speed = chosen.boot_speed;
    settings.celsius = chosen.celsius;
    settings.ieee = chosen.ieee;
    settings.pen_size = chosen.pen_size;
    settings.sample_rate = chosen.sample_rate;
    settings.logfile_limit_size = chosen.logfile_limit_size;
    settings.reconnect = chosen.reconnect;
    settings.colours = chosen.colours;
}

void ApplyGlobalSetup(RegulatorConnection& connection, GlobalSettings& settings, const GlobalSettings& chosen,
                      const std::function<void()>& apply_view) {
    const bool was_open = connection.Serial().IsOpen();
    // previous keeps the state to return to; while the port is open it is replaced by the value
    // SetConnectionState returns on entering the command state.
    int previous = connection.ConnectionState();
    if (was_open) {
        previous = connection.SetConnectionState(kStateCommand, true);
        connection.ClosePort();
    } else if (connection.AwaitingDevice() && chosen.port != settings.port) {
        connection.ClosePort();  // no longer the port the operator wants
    }

    TakeSetupChoices(settings, chosen);
    connection.Monitor().SetCelsius(settings.celsius);
    if (apply_view) {
        apply_view();
    }

    if (was_open) {
        // The earlier state is restored only when OpenPort reports kOk and the serial object also
        // reports itself open.
        const bool reopened = connection.OpenPort() == TSerial::kOk && connection.Serial().IsOpen();
        // A stream is not started on a port that did not open.
        connection.SetConnectionState(reopened ? previous : kStateIdle, true);
    }
}

void ShowPortStatus(RegulatorConnection& connection, const GlobalSettings& settings) {
    connection.ShowStatus(PortStatusLine(settings, connection.Serial().IsOpen()));
}

}  // namespace kb70
