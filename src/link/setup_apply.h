#pragma once
// Taking the choices of the global setup dialog: the settings it edits are
// stored, and an open port is closed and opened again around them so that a
// new port, speed or runtime number form takes effect at once; then the
// "Port %s at %d, status = %s" line.
//
// The connection's thread (it talks to the board through the connection).
// Holds nothing: the connection and the settings are the caller's.

#include <functional>
#include <string>

namespace kb70 {

class RegulatorConnection;
struct GlobalSettings;

// Stores the dialog's settings from `chosen` into `settings`: port, speeds,
// unit, number form, pen width, log rate and limit, colours, reconnect; the
// service mode and the folders stay.
void TakeSetupChoices(GlobalSettings& settings, const GlobalSettings& chosen);

// "Port %s at %d, status = %s" with PORT, SPEED and "open" or "closed".
std::string PortStatusLine(const GlobalSettings& settings, bool open);

// After OK: if the port is open, enters the command state (the stream stops)
// and closes it; stores the dialog's settings (TakeSetupChoices); gives the
// unit to the runtime monitor;
// calls `apply_view` (the charts' pen width and colours, the pages' unit);
// then, if the port was open, opens it with the new PORT and SPEED and
// returns to the state it found -- a stream starts again in the new number
// form.  A port that cannot be opened again leaves the connection idle.  An
// unplugged adapter awaited under the old port name is given up when the
// port name changes.
void ApplyGlobalSetup(RegulatorConnection& connection, GlobalSettings& settings, const GlobalSettings& chosen,
                      const std::function<void()>& apply_view);

// After OK or Cancel alike: the status line PortStatusLine.
void ShowPortStatus(RegulatorConnection& connection, const GlobalSettings& settings);

}  // namespace kb70
