#pragma once
// The command set of the board's bootloader: answers while the board is in
// BoardMode::Bootloader and acts on Board::bootloader (BootloaderState).
// Called on the simulator's thread with the board locked, like every
// ModeHandler.
//
// Commands (all but "$B\r\n" end in "\n\r"; the echo is the simulator's):
//   "$B" ended by CR alone ("$B\r\n")  four lines, the third "BL" + version
//   "$B" ended by LF CR, "BBBB"        wake-up texts: echo only
//   "i"                                 the id in hexadecimal, then "U" or "L"
//   "a<hex>"                            sets the address; answers it, 6 digits
//   "p<hex bytes>"                      programs the bytes (text order) at the
//                                       address, advances it, answers the
//                                       address written at; at most 16 bytes
//   "d<hex count>"                      reads flash at the address: count
//                                       lines "AAAAAA:w0 w1 ... w7", each eight
//                                       16-bit words of two bytes in address
//                                       order (the form "p" takes them in),
//                                       and advances the address by 16 a line
//   "g"                                 starts the user program: the board
//                                       restarts in regulator mode
// Anything else is answered with "ERR".

#include <string>
#include <string_view>
#include <vector>

#include "sim/mode_handler.h"

namespace kb70::sim {

class BootloaderCommands final : public ModeHandler {
public:
    std::vector<std::string> Handle(std::string_view command, Board& board) override;
    std::vector<std::string> HandleLine(std::string_view command, LineEnd end, Board& board) override;

    // The four lines that answer "$B\r\n".
    static std::vector<std::string> Banner(const BootloaderState& state);
};

}  // namespace kb70::sim
