#pragma once
// Test helpers around the board simulator: SimPort talks to the simulator's
// slave device with plain POSIX calls as the PC would (raw, non-blocking,
// every wait bounded by a deadline), and SimFixture starts one simulator per
// test. Header-only; used on the test thread only (the simulator runs its own).

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>

#include "sim/simulator.h"

namespace kb70::test {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kSimTimeout = 3000ms;

// The PC end of the simulator's pty. Lines arrive ending "\r\n" and are
// returned without their line end.
class SimPort {
public:
    SimPort() = default;
    explicit SimPort(const std::string& path) { Open(path); }
    ~SimPort() { Close(); }
    SimPort(const SimPort&) = delete;
    SimPort& operator=(const SimPort&) = delete;

    bool Open(const std::string& path) {
        Close();
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            return false;
        }
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
        hung_up_ = false;
        pending_.clear();
        return true;
    }

    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

    bool IsOpen() const { return fd_ >= 0; }
    // The simulator closed its end (read gave end of file or an error).
    bool HungUp() const { return hung_up_; }

    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                if (::poll(&p, 1, static_cast<int>(kSimTimeout.count())) <= 0) {
                    return false;
                }
                continue;
            }
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The next line, or nullopt when none completes before the timeout or the
    // simulator hung up.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = kSimTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto lf = pending_.find('\n');
            if (lf != std::string::npos) {
                std::string line = pending_.substr(0, lf);
                pending_.erase(0, lf + 1);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return line;
            }
            if (fd_ < 0 || hung_up_) {
                return std::nullopt;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) {
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                pending_.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                hung_up_ = true;
            }
        }
    }

    // The next line that is not a runtime line ("[...").
    std::optional<std::string> ReadNonStreamLine(std::chrono::milliseconds timeout = kSimTimeout) {
        for (;;) {
            auto line = ReadLine(timeout);
            if (!line || !line->starts_with("[")) {
                return line;
            }
        }
    }

    // The next runtime line.
    std::optional<std::string> ReadStreamLine(std::chrono::milliseconds timeout = kSimTimeout) {
        for (;;) {
            auto line = ReadLine(timeout);
            if (!line || line->starts_with("[")) {
                return line;
            }
        }
    }

    // Sends command + "\r", expects its echo, and returns `replies` further
    // lines, runtime lines skipped. Missing lines come back as "<none>".
    std::vector<std::string> Command(const std::string& command, int replies = 0) {
        std::vector<std::string> lines;
        if (!Send(command + "\r")) {
            return {"<send failed>"};
        }
        for (int i = 0; i <= replies; ++i) {
            lines.push_back(ReadNonStreamLine().value_or("<none>"));
        }
        return lines;
    }

private:
    int fd_ = -1;
    bool hung_up_ = false;
    std::string pending_;
};

// One simulator per test, started in SetUp with Options(), and a port on it.
class SimFixture : public ::testing::Test {
protected:
    virtual sim::SimOptions Options() const {
        sim::SimOptions options;
        options.lines_per_second = 200;
        options.plant.startup_delay_s = 0;
        return options;
    }

    void SetUp() override {
        simulator_.emplace(Options());
        std::string error;
        ASSERT_TRUE(simulator_->Start(&error)) << error;
        ASSERT_TRUE(port_.Open(simulator_->DevicePath()));
    }

    sim::Simulator& Sim() { return *simulator_; }
    SimPort& Port() { return port_; }

private:
    std::optional<sim::Simulator> simulator_;
    SimPort port_;
};

}  // namespace kb70::test
