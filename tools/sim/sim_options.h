#pragma once
// Settings of one simulator run: identity texts, stream form and rate, wire
// pacing, plant constants, the device link and the fault switches. The fault
// switches can also be changed while the simulator runs (Simulator setters).

#include <optional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/thermal_model.h"

namespace kb70::sim {

// Replaces the reply lines of one command; the command itself still acts.
struct ReplyOverride {
    std::string command;              // the command line without terminators
    bool prefix = false;              // match every command that starts with it
    std::vector<std::string> lines;   // sent instead of the normal reply lines
};

struct FaultSwitches {
    bool silent = false;              // receive and log, but act on nothing, answer nothing, stream nothing
    bool echo_only = false;           // echo every command, send no reply lines
    int garble_every = 0;             // every Nth runtime line is invalid; 0: none
    std::optional<int> hang_up_after; // close the master after this many further commands
    std::vector<ReplyOverride> overrides;
    uint32_t injected_error_bits = 0; // ORed into the error word of every sample
};

struct SimOptions {
    BoardIdentity identity;
    int form7_values = 25;            // 25, 27 or 28
    double lines_per_second = 20.0;   // runtime stream rate, 0.1 to 10000
    int baud = 0;                     // > 0: no more than baud/10 bytes a second go out; 0: unpaced
    PlantOptions plant;
    std::string link_path;            // symlink to the slave device, removed on Stop; empty: none
    FaultSwitches faults;
};

}  // namespace kb70::sim
