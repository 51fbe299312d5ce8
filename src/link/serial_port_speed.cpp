/*
 * Sets any positive baud rate by rewriting the termios2 speed fields; a zero or negative rate, or
 * a failure of either ioctl, returns false.
 */
#include "link/serial_port_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kb70::detail {

bool SetArbitrarySpeed(int fd, int32_t baud) {
    if (baud <= 0) {
        return false;
    }
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    // Both the output and the input speed code are cleared and replaced by BOTHER, so the driver
    // takes the numeric rates below.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace kb70::detail
