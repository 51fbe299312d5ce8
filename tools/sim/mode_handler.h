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

class ModeHandler {
public:
    virtual ~ModeHandler() = default;

    // command: the line without its terminators. Returns the reply lines
    // without line ends; empty for commands that have none.
    virtual std::vector<std::string> Handle(std::string_view command, Board& board) = 0;
};

}  // namespace kb70::sim
