#pragma once
// The lines "monitor" shows for one refresh: the readout texts of the main
// form with their labels and units, the status text, and the names of the
// latched alarms (runtime/readout_json.h names them). Pure functions; main
// thread.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/readouts.h"

namespace kb70::ctl {

// Five or six lines: temperatures; inputs; regulator; outputs (and, in
// service mode, the fan currents); status; alarms.
std::vector<std::string> LiveBlockLines(const Readouts& readouts, bool celsius, bool service_mode,
                                        const std::vector<std::string>& alarms);

}  // namespace kb70::ctl
