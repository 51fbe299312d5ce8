#pragma once
// PtyPair: a pseudo-terminal for tests that play the board on the master side.
//
// The code under test opens SlavePath() like a serial device.  The pair keeps
// a slave descriptor of its own (raw, never read) so that the master stays
// usable while the code under test closes and reopens the slave.  Owns both
// descriptors.  Master reads wait on poll with a bounded deadline.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kb70::test {

class PtyPair {
public:
    PtyPair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            Reset();
            throw std::runtime_error("no pseudo-terminal");
        }
        char name[128];
        if (ptsname_r(master_, name, sizeof name) != 0) {
            Reset();
            throw std::runtime_error("no pseudo-terminal name");
        }
        slave_path_ = name;
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios tio{};
        if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) {
            Reset();
            throw std::runtime_error("cannot open the pseudo-terminal slave");
        }
        cfmakeraw(&tio);
        tcsetattr(slave_, TCSANOW, &tio);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() { Reset(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slave_path_; }
    int MasterFd() const { return master_; }

    // Writes all bytes to the master (the device's receive side).
    bool Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<size_t>(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                pollfd pfd{master_, POLLOUT, 0};
                poll(&pfd, 1, 100);
            }
        }
        return true;
    }

    // Reads what the device side wrote until count bytes have arrived or the
    // deadline has passed; returns what it got.
    std::string Read(size_t count, std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (got.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd pfd{master_, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[1024];
            const size_t want = std::min(sizeof buffer, count - got.size());
            const ssize_t n = ::read(master_, buffer, want);
            if (n > 0) {
                got.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                break;
            }
        }
        return got;
    }

    // Hangs up the line as an unplugged device would.
    void CloseMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

private:
    void Reset() {
        CloseMaster();
        if (slave_ >= 0) {
            ::close(slave_);
            slave_ = -1;
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

}  // namespace kb70::test
