#pragma once
// The board's control commands by their kb70ctl names (stop, start,
// save-flash, load-flash, default-flash, reboot, status-clear), carried out
// over a connected RegulatorConnection: the command line's control commands
// and the broker bridge's control requests. Main thread (the connection's).

#include <string>
#include <string_view>

namespace kb70 {
class RegulatorConnection;
}

namespace kb70::ctl {

struct ControlOutcome {
    bool ok = false;
    std::string text;            // the confirmation ("Stop regulator"), or what failed
    bool warning_shown = false;  // the board did not answer: the view has shown its warning
};

// Clears the board's latched status (and so what a reader has latched of it).
inline constexpr std::string_view kStatusClearCommand = "status-clear";

bool IsControlCommand(std::string_view name);
// "stop, start, status-clear, ..." for messages.
std::string ControlCommandList();
// "no control command 'NAME' (stop, start, ...)"
std::string UnknownControlText(std::string_view name);

// Sends the command and tells how it went; an unknown name is refused.
ControlOutcome CarryOutControl(RegulatorConnection& connection, std::string_view name);

}  // namespace kb70::ctl
