#pragma once
// RegisterSession: a short connection for the commands that only read or
// write registers (get, set, show --board, diff --board). It does not run the
// GUI's Connect with its settling waits: it opens the port, listens briefly
// for a runtime stream the board may be sending (noting its form), stops it,
// lets the command work, and on destruction starts the stream again in the
// form it found and closes the port. So the board streams afterwards exactly
// when it streamed before.
// Main thread only; the stream watch runs on the serial reader thread. The
// board session is declared last, so its reader thread has ended before the
// members it reports into are destroyed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "command_session.h"
#include "link/board_session.h"
#include "link/connection.h"

namespace kb70::ctl {

class Terminal;

// The transfer's waits, without blocking (the connection leaves no stream to settle here).
class NoWaitSleeper final : public Sleeper {
public:
    void Wait(std::chrono::milliseconds) override {}
};

class RegisterSession {
public:
    // How long the board is listened to for a running stream: a little more
    // than two record periods of the board's 20 lines a second.
    static constexpr std::chrono::milliseconds kStreamListen{120};

    RegisterSession(const GlobalSettings& settings, Terminal& terminal);
    ~RegisterSession();
    RegisterSession(const RegisterSession&) = delete;
    RegisterSession& operator=(const RegisterSession&) = delete;

    // Opens PORT at SPEED, notes and stops a running stream. On failure
    // prints the open error with the system's reason and returns false.
    bool Open();

    // The board's parameter-format level from its long version. nullopt when
    // the board gave none; *why then says so ("... - error 3 [Timeout - echo
    // msg]", or that the long version holds no tag).
    std::optional<int> FormatLevel(std::string* why);

    // The stream form found at Open: 6 or 7, 0 when the board was not streaming.
    int StreamFound() const { return stream_form_.load(); }

    TSerial& Serial() { return session_.Serial(); }
    RegulatorConnection& Connection() { return session_.Connection(); }
    const std::string& Port() const { return port_; }

private:
    Terminal& terminal_;
    std::string port_;
    std::mutex mutex_;  // guards nothing but the wait for the first runtime line
    std::condition_variable stream_seen_;
    std::atomic<int> stream_form_{0};
    std::optional<int> level_;
    NoWaitSleeper sleeper_;
    TerminalConnectionView view_;
    NullRuntimeSink sink_;
    BoardSession session_;
};

}  // namespace kb70::ctl
