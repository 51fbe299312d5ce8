#pragma once
// Baud rates outside the termios speed constants (14400, 56000, 128000, ...).
// Kept apart from serial_port.cpp because the kernel's termbits header defines
// its own struct termios, which clashes with <termios.h>.

#include <cstdint>

namespace kb70::detail {

// Sets input and output speed of the open terminal fd to any positive rate
// with TCGETS2/TCSETS2 and BOTHER.  False when the driver refuses it.
bool SetArbitrarySpeed(int fd, int32_t baud);

}  // namespace kb70::detail
