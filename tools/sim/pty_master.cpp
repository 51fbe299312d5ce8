/*
 * Opens a pseudo-terminal master, puts it in raw mode and records the slave path. UniqueFd owns
 * the descriptor, so each early return in Open closes it. DiscardUnreadOutput opens the slave for
 * a moment to flush bytes the PC never read.
 */
#include "sim/pty_master.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kb70::sim {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // Reset closes the descriptor this object held before taking over the other's. The
        // self-check keeps a self-move from closing its own descriptor.
        Reset(other.Release());
    }
    return *this;
}

int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

namespace {

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::optional<PtyMaster> PtyMaster::Open(std::string* error) {
    auto fail = [error](const char* what) -> std::optional<PtyMaster> {
        if (error) {
            *error = ErrnoText(what);
        }
        return std::nullopt;
    };

    UniqueFd fd(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid()) {
        return fail("posix_openpt");
    }
    if (::grantpt(fd.Get()) != 0) {
        return fail("grantpt");
    }
    if (::unlockpt(fd.Get()) != 0) {
        return fail("unlockpt");
    }
    ::fcntl(fd.Get(), F_SETFD, FD_CLOEXEC);

    char name[256] = {};
    if (::ptsname_r(fd.Get(), name, sizeof name) != 0) {
        return fail("ptsname");
    }

    // Terminal settings on the master apply to the slave; they stay while the
    // master is open, across every open and close of the slave.
    termios tio{};
    if (::tcgetattr(fd.Get(), &tio) != 0) {
        return fail("tcgetattr");
    }
    ::cfmakeraw(&tio);
    // cfmakeraw leaves these two flags alone: CLOCAL ignores the modem lines and CREAD enables
    // receiving.
    tio.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(fd.Get(), TCSANOW, &tio) != 0) {
        return fail("tcsetattr");
    }

    return PtyMaster(std::move(fd), name);
}

void PtyMaster::DiscardUnreadOutput() const {
    if (!IsOpen()) {
        return;
    }
    // The slave's input queue holds what the master wrote, and TCIFLUSH drops it. If the open
    // fails, the flush is simply skipped.
    UniqueFd slave(::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (slave.Valid()) {
        ::tcflush(slave.Get(), TCIFLUSH);
    }
}

}  // namespace kb70::sim
