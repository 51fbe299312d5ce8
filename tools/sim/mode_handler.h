#pragma once
// One command set of the board. The simulator frames each command line,
// echoes it and hands it to the handler of the board's current mode, which
// acts on the board and returns the reply lines. A handler switches modes by
// setting Board::mode. Called on the simulator's thread with the board locked.

#include <string>
#include <string_view>
#include <vector>

#include "sim/board.h"

namespace kb70::sim {

// How a command line ended: a carriage return alone (a line feed after it
// belongs to the next line, as in "$B\r\n"), or a line feed right before the
// carriage return (the bootloader's "\n\r").
enum class LineEnd {
    Cr,
    LfCr,
};

class ModeHandler {
public:
    virtual ~ModeHandler() = default;

    // command: the line without its terminators. Returns the reply lines
    // without line ends; empty for commands that have none.
    virtual std::vector<std::string> Handle(std::string_view command, Board& board) = 0;

    // What the simulator calls; handlers whose answers depend on the line
    // ending override it.
    virtual std::vector<std::string> HandleLine(std::string_view command, LineEnd /*end*/, Board& board) {
        return Handle(command, board);
    }
};

}  // namespace kb70::sim
