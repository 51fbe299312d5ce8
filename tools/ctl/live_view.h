#pragma once
// The lines "monitor" shows for one refresh: the readout texts of the main
// form with their labels and units, the status text, and the names of the
// latched alarms. Pure functions; main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/readouts.h"

namespace kb70::ctl {

// The error-word texts of every latched bit ("Uin to high", "Temp1 missing",
// ...) in bit order; the startup delay (bit 0) is a state, not an alarm,
// and bits without a text are left out.
std::vector<std::string> LatchedAlarmNames(uint16_t latch_low, uint16_t latch_high);

// Five or six lines: temperatures; inputs; regulator; outputs (and, in
// service mode, the fan currents); status; alarms.
std::vector<std::string> LiveBlockLines(const Readouts& readouts, bool celsius, bool service_mode,
                                        const std::vector<std::string>& alarms);

}  // namespace kb70::ctl
