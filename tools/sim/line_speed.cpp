/*
 * Reads the baud rate through TCGETS2, whose c_ospeed holds any rate, not only the B-constants.
 */
#include "sim/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kb70::sim {

int ReadLineSpeed(int fd) {
    struct termios2 tio {};
    if (fd < 0 || ::ioctl(fd, TCGETS2, &tio) != 0) {
        return 0;
    }
    return static_cast<int>(tio.c_ospeed);
}

}  // namespace kb70::sim
