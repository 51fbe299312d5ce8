#pragma once
// The simulator's command line, shared by kb70sim and "kb70ctl sim" so both
// take the same options with the same words and print the same help. Parses
// a list of arguments into SimOptions plus what only a running program does
// with them (bootloader fault switches, the flash dump on exit); "--demo"
// becomes register presets (sim/demo_board.h). Prints nothing and never
// exits: wrong usage comes back as a message that each program shows in its
// own style. Pure functions apart from WriteFlashDump; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_options.h"

namespace kb70::sim {

class Simulator;

struct SimArgs {
    SimOptions options;
    bool help = false;                            // --help / -h: show the help, run nothing
    bool bootloader_silent = false;               // --bootloader-silent
    std::optional<int> wrong_address_after;       // --wrong-address-after N
    std::optional<int> wrong_data_address_after;  // --wrong-data-address-after N
    std::optional<uint32_t> bad_flash_cell;       // --bad-flash-cell HEX
    std::string flash_dump;                       // --flash-dump PATH; empty: none
};

// Parses the arguments after the program (or command) name. Options take
// their value as the next argument or after '=' ("--rate=200"); the last of
// a repeated option counts; "--" ends the options. Stops at --help. Returns
// nullopt with *error set on wrong usage, e.g. "--rate needs a value".
std::optional<SimArgs> ParseSimArgs(const std::vector<std::string>& args, std::string* error);

// One or two lines per option, each starting with two blanks; no usage line
// and no --help line (each program has its own).
std::string_view SimOptionsHelp();

// Hands the switches that are not SimOptions to a simulator made from
// args.options. Call before Start().
void ApplySimArgs(const SimArgs& args, Simulator& simulator);

// After Stop(): writes the flash image to args.flash_dump when one was asked
// for, through a temporary file so a failed write leaves an existing file as
// it was. False with *error ("cannot write the flash image to PATH: ...").
bool WriteFlashDump(const SimArgs& args, const Simulator& simulator, std::string* error);

}  // namespace kb70::sim
