/*
 * Runs a short register connection. Open installs a callback that watches runtime lines on the
 * reader thread for stream form 6 or 7, opens the port, waits up to kStreamListen for such a line
 * and stops any stream it found. FormatLevel reads the board's format tag and caches the level.
 * The destructor restarts the stream in the form found and then closes the port.
 */
#include "register_session.h"

#include "app/settings.h"
#include "link/serial.h"
#include "params/record.h"
#include "terminal.h"

namespace kb70::ctl {

RegisterSession::RegisterSession(const GlobalSettings& settings, Terminal& terminal)
    : terminal_(terminal),
      port_(settings.port.toStdString()),
      view_(terminal, port_),
      session_(settings, view_, sink_, sleeper_) {}

RegisterSession::~RegisterSession() {
    TSerial& serial = session_.Serial();
    if (serial.IsOpen()) {
        // Form 0 means no runtime line was seen, so a board that was quiet stays quiet.
        if (const int form = stream_form_.load(); form != 0) {
            serial.StartStream(form);
        }
        serial.Close();
    }
    terminal_.ClearProgress();
}

bool RegisterSession::Open() {
    TSerial& serial = session_.Serial();
    // Runtime lines tell whether (and in which form) the board streams.
    serial.SetCallback([this](int kind, int length, const char* text) {
        // The second character of a runtime record carries the form: '6' or '7' becomes 6 or 7.
        if (kind == TSerial::kRuntimeRecord && length >= 2 && (text[1] == '6' || text[1] == '7')) {
            int none = 0;
            // Exchanging from 0 keeps only the first form seen; later lines neither change it nor
            // notify again.
            if (stream_form_.compare_exchange_strong(none, text[1] - '0')) {
                {
                    // Taking the mutex before notifying keeps the notify from falling between the
                    // waiter's predicate check and its sleep.
                    std::lock_guard lock(mutex_);
                }
                stream_seen_.notify_all();
            }
        }
        return 0;
    });
    const int32_t code = serial.Open(port_, session_.Connection().Settings().speed);
    if (code != TSerial::kOk) {
        terminal_.Err(ErrorLine(kOpenErrorText, code));
        PrintOpenFailure(terminal_, serial.LastOpenFailure());
        return false;
    }
    {
        std::unique_lock lock(mutex_);
        // The predicate returns at once when a line arrived before the wait began; otherwise the
        // wait ends after 120 ms.
        stream_seen_.wait_for(lock, kStreamListen, [this] { return stream_form_.load() != 0; });
    }
    if (stream_form_.load() != 0) {
        serial.StopStream();  // lines still on their way go to the callback, not into replies
    }
    return true;
}

std::optional<int> RegisterSession::FormatLevel(std::string* why) {
    // Only a successful read is cached; after a failure the next call asks the board again.
    if (level_) {
        return level_;
    }
    std::string tag;
    const int32_t code = session_.Connection().ReadFormatTag(tag);
    if (code == TSerial::kOk) {
        level_ = kb70::FormatLevel(tag);
        return level_;
    }
    if (why != nullptr) {
        // kNoMatch means the reply came but held no tag, so the reply line itself is quoted.
        if (code == TSerial::kNoMatch) {
            *why = "the board's long version \"" + session_.Serial().ReplyLine(0) +
                   "\" holds no parameter-format tag (a word starting with \"PRMF\")";
        } else {
            *why = ErrorLine("Read parameter-format tag", code);
        }
    }
    return std::nullopt;
}

}  // namespace kb70::ctl
