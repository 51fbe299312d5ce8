#pragma once
// The baud rate the PC side last configured on the simulator's pseudo-terminal.
// A pty does not pace bytes by its speed, but its settings are shared by both
// ends, so the master can read what the PC set on the slave. Kept apart from
// the files that include <termios.h>: the kernel's termbits header, needed
// for rates outside the speed constants, defines its own struct termios.

namespace kb70::sim {

// Output speed of the terminal behind fd in baud (any rate, e.g. 14400);
// 0 when it cannot be read.
int ReadLineSpeed(int fd);

}  // namespace kb70::sim
