/*
 * Runs the board's line protocol over a TSerialPort: a command is sent, its echo awaited, then a
 * given number of reply lines are caught into slots, while every other line goes to the registered
 * callback. The engine reports events through the notify function set in the constructor, which
 * hands each received line to OnLine and wakes waiters. Exchange holds exchange_mutex_ so only one
 * command is in flight at a time, and shares state_mutex_ with OnLine for the echo and reply
 * state. The typed operations format a command in the C locale, call Exchange, and on success read
 * ReplyLine slots through the parsers of replies.h.
 */
#include "link/serial.h"

#include <locale.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "link/link_log.h"
#include "link/replies.h"
#include "link/serial_port.h"

namespace kb70 {

namespace {

constexpr char kConnectedNotice[] = "MGR::Connected!";
constexpr char kDisconnectedNotice[] = "MGR::Disonnected!";

// Numbers on the wire always use the C locale ('.' as decimal point), whatever
// locale the application runs in.
locale_t CLocale() {
    static const locale_t locale = [] {
        const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c != static_cast<locale_t>(nullptr) ? c : duplocale(LC_GLOBAL_LOCALE);
    }();
    return locale;
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
    // Output longer than 95 characters is cut; snprintf returns the full length, which min caps at
    // the buffer.
    char text[96];
    const locale_t c = CLocale();
    // uselocale switches only the calling thread to the C locale for the snprintf and restores its
    // locale afterwards, so '.' is the decimal point; with a null locale the current one is used.
    const locale_t previous = c != static_cast<locale_t>(nullptr) ? uselocale(c) : static_cast<locale_t>(nullptr);
    const int length = std::snprintf(text, sizeof text, format, args...);
    if (previous != static_cast<locale_t>(nullptr)) {
        uselocale(previous);
    }
    // An encoding error gives an empty command, which ExchangeText then refuses as kBufferEmpty.
    if (length < 0) {
        return {};
    }
    return std::string(text, std::min<size_t>(static_cast<size_t>(length), sizeof text - 1));
}

}  // namespace

TSerial::TSerial() : port_(std::make_unique<TSerialPort>()) {
    TSerialPort* port = port_.get();
    // The notify function captures this and the engine pointer, so the engine must stop reporting
    // before TSerial goes away; the destructor closes it first.
    port->SetNotify([this, port](int event) {
        switch (event) {
        case TSerialPort::kConnected:
            connected_.store(true, std::memory_order_release);
            // The length passed is the array's size, which counts the terminating NUL as well.
            CallBack(kLinkNotice, sizeof kConnectedNotice, kConnectedNotice);
            // A sender waiting for the port to stop being busy rechecks its predicate, which
            // includes the hang-up state.
            WakeBusyWaiter();
            break;
        case TSerialPort::kDisconnected:
            connected_.store(false, std::memory_order_release);
            CallBack(kLinkNotice, sizeof kDisconnectedNotice, kDisconnectedNotice);
            WakeBusyWaiter();
            // A hung-up device answers nothing more: the waiting exchange ends now.
            wait_cv_.notify_all();
            break;
        case TSerialPort::kWriteDone:
            WakeBusyWaiter();
            break;
        case TSerialPort::kLineReceived:
            // OnLine reads the engine's line buffer in place, so it must be done with the text
            // before LineConsumed is called.
            OnLine(port->Line(), port->LineLength());
            port->LineConsumed();
            break;
        default:
            break;
        }
    });
}

TSerial::~TSerial() {
    if (port_) {
        port_->Close();
    }
}

int32_t TSerial::Open(const std::string& port, int32_t baud) {
    if (!port_) {
        return kPortInvalid;
    }
    // Any failure code maps to kOpenError; the system's reason stays available through
    // LastOpenFailure.
    const int32_t result = port_->Open(port, baud, 0, 8, true);
    if (result != TSerialPort::kOpenOk) {
        qCDebug(lcProtocol) << "open of" << port.c_str() << "failed with" << result << ":"
                            << port_->LastOpenFailure().reason.c_str();
        return kOpenError;
    }
    return kOk;
}

const OpenFailure& TSerial::LastOpenFailure() const {
    // Without an engine a static empty failure is returned, so the reference stays valid.
    static const OpenFailure kNone;
    return port_ ? port_->LastOpenFailure() : kNone;
}

int32_t TSerial::Close() {
    if (!port_) {
        return kPortInvalid;
    }
    port_->Close();
    return kOk;
}

bool TSerial::IsOpen() const { return port_ && port_->IsRunning(); }

bool TSerial::IsConnected() const { return connected_.load(std::memory_order_acquire); }

void TSerial::SetCallback(Callback callback) {
    // The callback is wrapped outside the lock; CallBack takes its own reference, so replacing the
    // callback while a call runs does not destroy the callable in use.
    auto shared = std::make_shared<const Callback>(std::move(callback));
    std::lock_guard lock(callback_mutex_);
    callback_ = std::move(shared);
}

void TSerial::SetStopToken(std::stop_token token) { stop_token_ = std::move(token); }

void TSerial::SetReplyTimeout(std::chrono::milliseconds timeout) {
    reply_timeout_ms_.store(std::max<int64_t>(timeout.count(), 0));
}

void TSerial::CallBack(int kind, int length, const char* text) {
    std::shared_ptr<const Callback> callback;
    {
        std::lock_guard lock(callback_mutex_);
        callback = callback_;
    }
    // The callback runs without callback_mutex_ held, so it may call SetCallback itself; an empty
    // function is skipped.
    if (callback && *callback) {
        (*callback)(kind, length, text);
    }
}

void TSerial::WakeBusyWaiter() {
    // Taking the lock orders the change of the engine's flag before the
    // waiter's next predicate check.
    { std::lock_guard lock(state_mutex_); }
    busy_cv_.notify_all();
}

void TSerial::OnLine(const char* text, int32_t length) {
    // Empty lines are dropped and never reach the callback.
    if (length <= 0) {
        return;
    }
    // Lines starting with '[' are runtime records: they go to the callback and never touch the
    // exchange state, even during an exchange.
    if (text[0] == '[') {
        CallBack(kRuntimeRecord, length, text);
        return;
    }
    const std::string_view line(text, static_cast<size_t>(length));
    bool sorted = false;
    bool wake = false;
    {
        std::lock_guard lock(state_mutex_);
        // Until the echo is seen, any line that contains the command text up to its first control
        // character is the echo; other lines fall through to the callback.
        if (!echo_seen_) {
            if (line.find(echo_pattern_) != std::string_view::npos) {
                echo_seen_ = true;
                sorted = true;
                // The echo alone ends the wait only when no reply was asked for; otherwise the
                // waiter wakes with the last expected reply line.
                wake = !reply_awaited_;
            }
        } else if (!reply_complete_ && received_lines_ < kReplySlots) {
            slots_[static_cast<size_t>(received_lines_)].assign(line.substr(0, TSerialPort::kMaxLineLength));
            ++received_lines_;
            sorted = true;
            if (received_lines_ >= expected_lines_) {
                reply_complete_ = true;
                wake = true;
            }
        }
    }
    if (wake) {
        // Notified after the lock is released, so the woken waiter can take state_mutex_ at once.
        wait_cv_.notify_all();
    }
    if (!sorted) {
        CallBack(kOtherLine, length, text);
    }
}

int32_t TSerial::Exchange(const char* command, bool waitReply, int32_t expectedLines, bool waitEcho) {
    if (!port_) {
        return kPortInvalid;
    }
    // A null C string is refused before a string_view is built from it, since building one reads
    // through the pointer.
    if (command == nullptr) {
        return kInvalidPointer;
    }
    return ExchangeText(std::string_view(command), waitReply, expectedLines, waitEcho);
}

int32_t TSerial::Exchange(std::string_view command, bool waitReply, int32_t expectedLines, bool waitEcho) {
    if (!port_) {
        return kPortInvalid;
    }
    return ExchangeText(command, waitReply, expectedLines, waitEcho);
}

int32_t TSerial::ExchangeText(std::string_view command, bool waitReply, int32_t expectedLines, bool waitEcho) {
    // A command longer than kMaxCommandLength is cut, not refused; only an empty one is refused.
    command = command.substr(0, static_cast<size_t>(kMaxCommandLength));
    if (command.empty()) {
        return kBufferEmpty;
    }
    // The echo pattern is the command up to its first control character: "$R5?\r" is matched by
    // any line that contains "$R5?".
    const size_t control =
        std::find_if(command.begin(), command.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }) -
        command.begin();
    const std::string_view pattern = command.substr(0, control);

    // Held for the whole exchange, so a second caller waits until this command's echo and reply
    // are in; the slots are then this caller's until the next exchange begins.
    std::lock_guard exchangeLock(exchange_mutex_);
    // A stop request wakes the waits below; taking the lock orders it before
    // their next check of the predicate.
    const std::stop_callback wakeOnStop(stop_token_, [this] {
        { std::lock_guard lock(state_mutex_); }
        wait_cv_.notify_all();
        busy_cv_.notify_all();
    });

    // The wait ends when the whole wall-clock seconds since the start exceed the
    // time-out; measured on the steady clock so that a clock change cannot
    // stretch it.
    using namespace std::chrono;
    const auto wallNow = system_clock::now();
    const auto wallStart = floor<seconds>(wallNow);
    // The limit is floor(kTimeoutSeconds) + 1 whole seconds counted from the start of the current
    // second: with a limit of 3 s and a call 0.7 s into a second, the wait is 2.3 s.
    const auto limit = seconds(static_cast<int64_t>(std::floor(kTimeoutSeconds)) + 1);
    const int64_t fixedMs = reply_timeout_ms_.load();
    // A positive value from SetReplyTimeout replaces the whole-second rule with a fixed wait from
    // now; zero, which is also what a negative value is stored as, keeps the rule.
    const auto deadline =
        steady_clock::now() + (fixedMs > 0 ? duration_cast<steady_clock::duration>(milliseconds(fixedMs))
                                           : duration_cast<steady_clock::duration>(wallStart + limit - wallNow));

    // Once the device has hung up nothing will arrive until the port is opened
    // again, so each wait gives its result code at once instead of at the
    // time-out. (A port closed by Close keeps the protocol's waits.)
    const auto hungUp = [this] { return port_->HungUp(); };

    std::unique_lock lock(state_mutex_);
    // The previous write must be done before the state is reset; if the engine is still busy when
    // the wait ends (deadline, stop or hang-up), the command is dropped unsent.
    if (!WaitUntil(busy_cv_, lock, deadline, [&] { return !port_->IsWriteBusy() || hungUp(); }) ||
        port_->IsWriteBusy()) {
        qCDebug(lcProtocol) << "port busy, dropped" << QByteArray(command.data(), static_cast<int>(command.size()));
        return kTimeoutBusy;
    }
    // Reset before Send, because the echo can arrive as soon as the command is written and must be
    // matched against this command and counted into fresh slots.
    echo_pattern_.assign(pattern);
    echo_seen_ = false;
    reply_complete_ = false;
    // The count is clamped to 1..kReplySlots, so 0 or a negative count still waits for one line.
    expected_lines_ = std::clamp<int32_t>(expectedLines, 1, kReplySlots);
    received_lines_ = 0;
    reply_awaited_ = waitEcho && waitReply;
    // Unlocked while sending so the reader can sort incoming lines meanwhile.
    lock.unlock();

    qCDebug(lcProtocol) << "send" << QByteArray(command.data(), static_cast<int>(command.size()));
    port_->Send(command.data(), static_cast<int32_t>(command.size()));
    // Without waitEcho the call returns as soon as the engine has the command; later lines are
    // still sorted against this command's pattern.
    if (!waitEcho) {
        return kOk;
    }
    // One wait for the echo and, if asked, the reply: both share the deadline,
    // and the flags tell afterwards which one is missing.
    lock.lock();
    WaitUntil(wait_cv_, lock, deadline, [&] { return (echo_seen_ && (!waitReply || reply_complete_)) || hungUp(); });
    // After a hang-up or a stop request the wait ends early, and the flags still give a time-out
    // code for whatever is missing.
    if (!echo_seen_) {
        qCDebug(lcProtocol) << "no echo for" << QByteArray(pattern.data(), static_cast<int>(pattern.size()));
        return kTimeoutEcho;
    }
    if (waitReply && !reply_complete_) {
        qCDebug(lcProtocol) << "no reply for" << QByteArray(pattern.data(), static_cast<int>(pattern.size()));
        return kTimeoutData;
    }
    return kOk;
}

bool TSerial::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                        std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
    // A stop request also ends the wait; the result is done() checked once more, so a stop without
    // the condition gives false.
    cv.wait_until(lock, deadline, [&] { return done() || stop_token_.stop_requested(); });
    return done();
}

std::string TSerial::ReplyLine(int slot) const {
    // A slot out of range gives an empty string; slots beyond the lines received keep text from an
    // earlier exchange.
    if (slot < 0 || slot >= kReplySlots) {
        return {};
    }
    std::lock_guard lock(state_mutex_);
    return slots_[static_cast<size_t>(slot)];
}

std::string TSerial::ResultText(int32_t code) {
    switch (code) {
    case kOk:
        return "No error";
    case kPortInvalid:
        return "Serial port invalid";
    case kInvalidPointer:
        return "Invalid pointer";
    case kTimeoutEcho:
        return "Timeout - echo msg";
    case kTimeoutData:
        return "Timeout - data msg";
    case kTimeoutBusy:
        return "Timeout - port busy";
    case kOpenError:
        return "Cmd open error";
    case kBufferEmpty:
        return "Cmd buffer empty";
    case kInvalidCount:
        return "Invalid count";
    case kNoMatch:
        return "No match";
    default:
        return "Unkown error";
    }
}

// ---- control and version --------------------------------------------------

int32_t TSerial::GetVersion(std::string& version) {
    // The placeholder stays in version when the exchange fails.
    version = "-no version-";
    const int32_t result = Exchange("$V\r", true, 1, true);
    if (result == kOk) {
        version = ReplyLine(0);
    }
    return result;
}

int32_t TSerial::GetLongVersion(std::string& version) {
    version = "-no version-";
    const int32_t result = Exchange("$v\r", true, 1, true);
    if (result == kOk) {
        version = ReplyLine(0);
    }
    return result;
}

// Reboot and FlashToDefault wait for one reply line, SaveToFlash only for the echo, and the
// regulator start and stop return right after sending.
int32_t TSerial::Reboot() { return Exchange("$BC\r", true, 1, true); }
int32_t TSerial::StartRegulator() { return Exchange("$W\r", false, 1, false); }
int32_t TSerial::StopRegulator() { return Exchange("$Q\r", false, 1, false); }
int32_t TSerial::SaveToFlash() { return Exchange("$RW\r", false, 1, true); }
int32_t TSerial::FlashToDefault() { return Exchange("$RC\r", true, 1, true); }

int32_t TSerial::GetStatus(bool clear, int32_t& a, int32_t& b) {
    a = 0;
    b = 0;
    // The cleared and plain status requests both answer one line with two numbers; on failure a
    // and b stay 0.
    const int32_t result = Exchange(clear ? "$SC\r" : "$S\r", true, 1, true);
    if (result != kOk) {
        return result;
    }
    const StatusReply status = ParseStatusReply(ReplyLine(0));
    a = status.a;
    b = status.b;
    return kOk;
}

// Mode 3 sends "$A3\r"; StopStream sends "$A" with no number.
int32_t TSerial::StartStream(int32_t mode) { return Exchange(Format("$A%d\r", mode), false, 1, false); }
int32_t TSerial::StopStream() { return Exchange("$A\r", false, 1, false); }

// ---- registers --------------------------------------------------------------

int32_t TSerial::WriteRegisterReal(int32_t reg, float value) {
    // %G prints six significant digits in the C locale: 0.1f gives "0.1", 1234567.0f gives
    // "1.23457E+06"; the IEEE form keeps every bit.
    return Exchange(Format("$R%d=%G\r", reg, static_cast<double>(value)), false, 1, true);
}

int32_t TSerial::WriteRegisterIeee(int32_t reg, float value) {
    // The float's bits go as eight hex digits: 1.0f for register 5 is sent as "$RN5=3F800000\r".
    return Exchange(Format("$RN%d=%08X\r", reg, std::bit_cast<uint32_t>(value)), false, 1, true);
}

int32_t TSerial::WriteRegisterFloat(int32_t reg, float value, bool ieee) {
    return ieee ? WriteRegisterIeee(reg, value) : WriteRegisterReal(reg, value);
}

int32_t TSerial::WriteRegisterUnsigned(int32_t reg, uint32_t value) {
    return Exchange(Format("$R%d=%u\r", reg, value), false, 1, true);
}

int32_t TSerial::WriteRegisterSigned(int32_t reg, int32_t value) {
    return Exchange(Format("$R%d=%d\r", reg, value), false, 1, true);
}

int32_t TSerial::ReadRegisterReal(int32_t reg, float& value) {
    value = 0.0f;
    const int32_t result = Exchange(Format("$R%d?\r", reg), true, 1, true);
    if (result == kOk) {
        value = ParseRealReply(ReplyLine(0));
    }
    return result;
}

int32_t TSerial::ReadRegisterIeee(int32_t reg, float& value) {
    value = 0.0f;
    const int32_t result = Exchange(Format("$RN%d?\r", reg), true, 1, true);
    if (result == kOk) {
        value = ParseIeeeReply(ReplyLine(0));
    }
    return result;
}

int32_t TSerial::ReadRegisterFloat(int32_t reg, float& value, bool ieee) {
    return ieee ? ReadRegisterIeee(reg, value) : ReadRegisterReal(reg, value);
}

int32_t TSerial::ReadRegisterUnsigned(int32_t reg, uint32_t& value) {
    value = 0;
    // Real, unsigned and signed reads send the same command; only the reading of the reply
    // differs, so the caller must know the register's type.
    const int32_t result = Exchange(Format("$R%d?\r", reg), true, 1, true);
    if (result == kOk) {
        value = ParseUnsignedReply(ReplyLine(0));
    }
    return result;
}

int32_t TSerial::ReadRegisterSigned(int32_t reg, int32_t& value) {
    value = 0;
    const int32_t result = Exchange(Format("$R%d?\r", reg), true, 1, true);
    if (result == kOk) {
        value = ParseSignedReply(ReplyLine(0));
    }
    return result;
}

// ---- bootloader -------------------------------------------------------------

int32_t TSerial::EnterBootloader() { return Exchange("$B\r\n", true, 4, true); }
// Bootloader commands end in "\n\r" rather than "\r"; this one waits only for its echo.
int32_t TSerial::RunUserProgram() { return Exchange("g\n\r", false, 1, true); }

int32_t TSerial::GetBoardId(int32_t& id, bool& locked, char version[2]) {
    // Only two lines are awaited; the loader line is read from the third slot as it stands when
    // the exchange ends, and an empty or unmarked one gives '-' for both version characters.
    const int32_t result = Exchange("i\n\r", true, 2, true);
    if (result != kOk) {
        return result;
    }
    const BoardIdReply board = ParseBoardIdReply(ReplyLine(0), ReplyLine(1), ReplyLine(2));
    id = board.id;
    locked = board.locked;
    version[0] = board.version[0];
    version[1] = board.version[1];
    return kOk;
}

int32_t TSerial::SetAddress(int32_t address) {
    // The address goes as six hex digits: 0x1F00 becomes "a001F00\n\r"; a negative address prints
    // its full 32-bit pattern.
    const int32_t result = Exchange(Format("a%06X\n\r", static_cast<uint32_t>(address)), true, 1, true);
    if (result != kOk) {
        return result;
    }
    // The address read back must equal the one sent, else kNoMatch.
    return ParseAddressReply(ReplyLine(0)) == static_cast<uint32_t>(address) ? kOk : kNoMatch;
}

int32_t TSerial::WriteData(const uint8_t* bytes, int32_t count, int32_t& address, bool swap) {
    // At most 16 bytes per command; an odd count pads the last pair with 0xFF, so bytes 12 34 56
    // give "p123456FF", or "p3412FF56" with swap.
    if (count > 16 || count < 0) {
        return kInvalidCount;
    }
    // Null bytes with a count of 0 are accepted and send a bare "p".
    if (bytes == nullptr && count > 0) {
        return kInvalidPointer;
    }
    std::string command = "p";
    for (int32_t i = 0; i < count; i += 2) {
        const uint8_t first = bytes[i];
        const uint8_t second = i + 1 < count ? bytes[i + 1] : uint8_t{0xFF};
        command += swap ? Format("%02X%02X", unsigned{second}, unsigned{first})
                        : Format("%02X%02X", unsigned{first}, unsigned{second});
    }
    command += "\n\r";
    const int32_t result = Exchange(command, true, 1, true);
    if (result != kOk) {
        return result;
    }
    // The reply carries an address, returned through address.
    address = static_cast<int32_t>(ParseAddressReply(ReplyLine(0)));
    return kOk;
}

int32_t TSerial::ReadData(int32_t& address, int32_t values[8]) {
    const int32_t result = Exchange("d01\n\r", true, 1, true);
    if (result != kOk) {
        return result;
    }
    // Values after a difference in the form keep what they held.
    std::array<int32_t, 8> parsed;
    // values must point at eight ints; they are read here as well as written.
    std::copy(values, values + parsed.size(), parsed.begin());
    const bool ok = ParseReadDataReply(ReplyLine(0), address, parsed);
    std::copy(parsed.begin(), parsed.end(), values);
    // A reply of another form gives kNoMatch, with address and the values read before the
    // difference already set.
    return ok ? kOk : kNoMatch;
}

}  // namespace kb70
