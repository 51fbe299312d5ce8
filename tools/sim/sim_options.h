#pragma once
// Settings of one simulator run: identity texts, stream form and rate, wire
// pacing, plant constants, the device link, the fault switches and register
// values the board starts with. The fault switches can also be changed while
// the simulator runs (Simulator setters).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/thermal_model.h"

namespace kb70::sim {

// Replaces the reply lines of one command; the command itself still acts.
struct ReplyOverride {
    std::string command;             // the command line without terminators
    bool prefix = false;             // match every command that starts with it
    std::vector<std::string> lines;  // sent instead of the normal reply lines
};

struct FaultSwitches {
    bool silent = false;               // receive and log, but act on nothing, answer nothing, stream nothing
    bool echo_only = false;            // echo every command, send no reply lines
    int garble_every = 0;              // every Nth runtime line is invalid; 0: none
    std::optional<int> hang_up_after;  // close the master after this many further commands
    std::vector<ReplyOverride> overrides;
    uint32_t injected_error_bits = 0;  // ORed into the error word of every sample
};

// The board's bootloader. Off: "$B" is an unknown command to the regulator
// ("ERR"), as on a board without one.
struct BootloaderOptions {
    bool enabled = true;
    int32_t id = 0x1A5;
    bool locked = false;
    std::string version = "12";  // two characters, shown after "BL"
    std::size_t flash_size = kDefaultFlashSize;
};

// Line speeds the board listens at, in baud; 0: any. A command that arrives
// while the PC has the line at another speed is noise to the board: it is
// logged, not echoed and not acted on.
struct LineSpeeds {
    int application = 0;
    int bootloader = 0;
};

// A register value the board starts with instead of its default image value,
// in RAM and in FLASH, so a reboot ("$BC") keeps it; "$RC" still restores
// the defaults.
struct RegisterPreset {
    int number = 0;     // 0-105; others are ignored
    uint32_t bits = 0;  // a float register as its IEEE bits
    friend bool operator==(const RegisterPreset&, const RegisterPreset&) = default;
};

struct SimOptions {
    BoardIdentity identity;
    int form7_values = 25;           // 25, 27 or 28
    double lines_per_second = 20.0;  // runtime stream rate, 0.1 to 10000
    int baud = 0;                    // > 0: no more than baud/10 bytes a second go out; 0: unpaced
    PlantOptions plant;
    std::string link_path;  // symlink to the slave device, removed on Stop; empty: none
    FaultSwitches faults;
    BootloaderOptions bootloader;
    LineSpeeds speeds;
    std::vector<RegisterPreset> registers;  // applied in order over the default image
};

}  // namespace kb70::sim
