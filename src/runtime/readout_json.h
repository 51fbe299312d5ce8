#pragma once
// One runtime record as JSON, the object "kb70ctl monitor --json" prints and
// the broker bridge publishes: the readouts' values as numbers (temperatures
// in the display unit), the board's sample counter, the error word with its
// status text, and the names of the latched alarms. Pure functions; callable
// from any thread.

#include <cstdint>
#include <string>
#include <vector>

#include <QJsonObject>

#include "runtime/runtime_record.h"

namespace kb70 {

// The error-word texts of every latched bit ("Uin to high", "Temp1 missing",
// ...) in bit order; the startup delay (bit 0) is a state, not an alarm,
// and bits without a text are left out.
std::vector<std::string> LatchedAlarmNames(uint16_t latch_low, uint16_t latch_high);

// {"time": now, "readout": number, "counter": gTsCnt, "unit": "°C", "T1": ...,
//  "error": "0x00000001", "status": status, "alarms": [...]}; with
// `service_mode` also the fan currents "F1_curr" and "F2_curr".
QJsonObject ReadoutJson(const RuntimeRecord& record, const std::string& status, const std::vector<std::string>& alarms,
                        bool celsius, bool service_mode, uint64_t number);

}  // namespace kb70
