#pragma once
// Frames the bytes the PC sends into the board's command lines: a line ends
// at CR, line feeds are dropped, and a line feed right before the CR marks the
// bootloader's "\n\r" ending. Empty lines are no commands; longer lines than
// kMaxCommandLength are cut. Plain object owned by the simulator's thread
// (and by the fuzz target that feeds it directly).

#include <cstddef>
#include <optional>
#include <string>

#include "sim/mode_handler.h"

namespace kb70::sim {

struct FramedCommand {
    std::string text;  // without its terminators
    LineEnd end;
};

class CommandFramer {
public:
    static constexpr std::size_t kMaxCommandLength = 1024;

    // Takes one byte; the command when this byte completed one.
    std::optional<FramedCommand> Take(char c);
    // Forgets a half-received line (the PC closed the port).
    void Reset();

private:
    std::string line_;      // command being framed
    bool lf_last_ = false;  // the latest byte was a line feed
};

}  // namespace kb70::sim
