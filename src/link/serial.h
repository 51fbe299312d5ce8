#pragma once
// TSerial: the regulator board's command protocol over one TSerialPort.
//
// Every command goes through Exchange: it sends one command line, waits for
// the board to echo it and for the expected number of reply lines, and returns
// a result code (ResultCode below; ResultText gives its text).  The typed
// operations build the command texts and read the replies with the pure
// functions of link/replies.h.
//
// Threads: Exchange and the typed operations are called from the owner's
// thread and block it for at most about three seconds; calls from several
// threads are serialised (a second exchange waits until the first has ended,
// they never interleave).  Never call them from
// the callback: the callback runs on the engine's reader thread, which is the
// thread that delivers the echo.  The reader thread sorts every received line:
//   - a line starting with '[' (runtime record) goes to the callback as kind 1;
//   - the first line containing the echo pattern (the command up to its first
//     control character; an empty pattern matches any line) is the echo;
//   - after the echo, lines fill the reply slots until the expected count;
//   - anything else goes to the callback as kind 3.
// Link notices reach the callback as kind 0: "MGR::Connected!" (length 16) and
// "MGR::Disonnected!" (length 18), lengths counting the terminating zero.
//
// Time-out: the start is read from the wall clock in whole seconds, and a wait
// fails once the elapsed whole seconds exceed 2.0, so a silent board fails
// after two to three seconds.  One start reading bounds the whole exchange.
// SetReplyTimeout replaces this rule with a fixed time from the exchange's
// start (kb70ctl --reply-timeout).
// The waits sleep on a condition variable and wake as soon as the reader
// thread has sorted the awaited line.
//
// Stopping: a stop token (SetStopToken) lets another thread end a wait at
// once.  After a stop request every wait ends as at its time-out and the
// exchange returns the same code (3, 4 or 5); a command whose port is free is
// still sent, so the bytes on the wire stay those of the operation, only the
// waits between them are cut short.
//
// Owns the engine; the destructor closes the port and joins its thread.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "link/open_failure.h"

namespace kb70 {

class TSerialPort;

class TSerial {
public:
    enum ResultCode : int32_t {
        kOk = 0,
        kPortInvalid = 1,     // "Serial port invalid"
        kInvalidPointer = 2,  // "Invalid pointer"
        kTimeoutEcho = 3,     // "Timeout - echo msg"
        kTimeoutData = 4,     // "Timeout - data msg"
        kTimeoutBusy = 5,     // "Timeout - port busy"
        kOpenError = 6,       // "Cmd open error"
        kBufferEmpty = 7,     // "Cmd buffer empty"
        kInvalidCount = 8,    // "Invalid count"
        kNoMatch = 9,         // "No match"
    };

    enum CallbackKind : int {
        kLinkNotice = 0,
        kRuntimeRecord = 1,
        kOtherLine = 3,
    };

    // kind, length, text; the text is valid during the call only.  Runs on the
    // reader thread; the result is ignored.
    using Callback = std::function<int(int kind, int length, const char* text)>;

    static constexpr int kReplySlots = 10;
    static constexpr int32_t kMaxCommandLength = 1023;  // longer commands are cut
    static constexpr double kTimeoutSeconds = 2.0;

    TSerial();
    ~TSerial();
    TSerial(const TSerial&) = delete;
    TSerial& operator=(const TSerial&) = delete;

    // Opens the port with no parity, 8 data bits, ring watched; 6 on failure.
    // Port names: see TSerialPort (paths as given, COMn -> /dev/ttyS(n-1)).
    int32_t Open(const std::string& port, int32_t baud);
    // The system's reason why the latest Open failed (the code says only 6);
    // empty after one that succeeded.  Owner's thread only.
    const OpenFailure& LastOpenFailure() const;
    int32_t Close();
    bool IsOpen() const;       // the reader thread runs
    bool IsConnected() const;  // between the connected and disconnected notices

    // Replaces the callback.  A call already running on the reader thread
    // finishes with the old one.
    void SetCallback(Callback callback);

    // The token whose stop request ends the waits of the running and of
    // every later exchange (see the top of this file).  Set it on the owner's
    // thread while no exchange runs; the default token never stops.
    void SetStopToken(std::stop_token token);

    // The longest wait of one exchange, from its start; zero (the default)
    // keeps the protocol's whole-second rule above.  Any thread; an exchange
    // that runs already keeps its deadline.
    void SetReplyTimeout(std::chrono::milliseconds timeout);

    // Sends command (cut to kMaxCommandLength characters) and waits as asked.
    // expectedLines is kept within 1..kReplySlots.  A command sent while the
    // port is closed stays pending and is written by the next Open.
    int32_t Exchange(const char* command, bool waitReply, int32_t expectedLines, bool waitEcho);
    int32_t Exchange(std::string_view command, bool waitReply, int32_t expectedLines, bool waitEcho);

    // Reply line slot+1 of the latest exchange that collected that many lines;
    // slots keep their text between exchanges.  Empty outside 0..9.
    std::string ReplyLine(int slot) const;

    // "No error" ... "No match"; "Unkown error" for any other code.
    static std::string ResultText(int32_t code);

    // Control and version.  The version texts are kept whole, whatever their length.
    int32_t GetVersion(std::string& version);               // "$V\r"; "-no version-" on failure
    int32_t GetLongVersion(std::string& version);           // "$v\r"
    int32_t Reboot();                                       // "$BC\r"
    int32_t StartRegulator();                               // "$W\r", no echo awaited
    int32_t StopRegulator();                                // "$Q\r", no echo awaited
    int32_t SaveToFlash();                                  // "$RW\r"
    int32_t FlashToDefault();                               // "$RC\r"
    int32_t GetStatus(bool clear, int32_t& a, int32_t& b);  // "$SC\r" / "$S\r", reply "a,b"
    int32_t StartStream(int32_t mode);                      // "$A<mode>\r", no echo awaited
    int32_t StopStream();                                   // "$A\r", no echo awaited

    // Registers.  Real values travel as printf "%G" in the C locale, IEEE values
    // as the 8 hexadecimal digits of the single-precision bits.
    int32_t WriteRegisterReal(int32_t reg, float value);
    int32_t WriteRegisterIeee(int32_t reg, float value);
    int32_t WriteRegisterFloat(int32_t reg, float value, bool ieee);
    int32_t WriteRegisterUnsigned(int32_t reg, uint32_t value);
    int32_t WriteRegisterSigned(int32_t reg, int32_t value);
    int32_t ReadRegisterReal(int32_t reg, float& value);
    int32_t ReadRegisterIeee(int32_t reg, float& value);
    int32_t ReadRegisterFloat(int32_t reg, float& value, bool ieee);
    int32_t ReadRegisterUnsigned(int32_t reg, uint32_t& value);
    int32_t ReadRegisterSigned(int32_t reg, int32_t& value);

    // Bootloader.
    int32_t EnterBootloader();  // "$B\r\n", four reply lines kept in slots 0-3
    int32_t RunUserProgram();   // "g\n\r"
    // "i\n\r": id from line 1, locked unless line 2 starts with 'U', version
    // from characters 3 and 4 of slot 2 when it starts with "BL" (left there by
    // EnterBootloader), '-' for any character that is missing.
    int32_t GetBoardId(int32_t& id, bool& locked, char version[2]);
    int32_t SetAddress(int32_t address);  // "a%06X\n\r"; 9 unless the board echoes the address
    // "p" + one "%02X%02X" word per byte pair + "\n\r"; swap exchanges the two
    // bytes of each word.  An odd count pads the last word with 0xFF (the value
    // of erased flash) so that no byte is dropped.  More than 16 bytes or a
    // negative count: 8 and nothing sent.
    int32_t WriteData(const uint8_t* bytes, int32_t count, int32_t& address, bool swap);
    // "d01\n\r": "address:v0 v1 ... v7" in hexadecimal; 9 when the form differs.
    int32_t ReadData(int32_t& address, int32_t values[8]);

private:
    void OnPortEvent(int event);
    void OnLine(const char* text, int32_t length);
    void CallBack(int kind, int length, const char* text);
    void WakeBusyWaiter();
    int32_t ExchangeText(std::string_view command, bool waitReply, int32_t expectedLines, bool waitEcho);
    // Waits on `cv` until `done` holds, the deadline passes or a stop is
    // requested; `lock` holds state_mutex_.  The result is done().
    bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done);

    std::atomic<bool> connected_{false};  // follows the connected/disconnected notices

    std::mutex callback_mutex_;  // guards callback_ (swapped here, copied by the reader thread)
    std::shared_ptr<const Callback> callback_;

    std::mutex exchange_mutex_;                 // one exchange at a time
    std::stop_token stop_token_;                // owner's thread; read by the exchanging thread
    std::atomic<int64_t> reply_timeout_ms_{0};  // SetReplyTimeout; 0: the protocol's rule

    // Guards the exchange state shared with the reader thread: the pattern, the
    // flags, the counts and the slots.  wait_cv_ wakes the waiting exchange.
    mutable std::mutex state_mutex_;
    std::condition_variable wait_cv_;  // echo seen, reply complete
    std::condition_variable busy_cv_;  // the engine's write busy may have cleared
    std::string echo_pattern_;         // empty at construction: matches any line
    bool echo_seen_ = false;
    bool reply_complete_ = false;
    bool reply_awaited_ = false;  // the exchange waits for echo and reply: no wake-up at the echo
    int32_t expected_lines_ = 0;
    int32_t received_lines_ = 0;
    std::array<std::string, kReplySlots> slots_;

    // Declared last so that it is destroyed first: its thread calls into the members above.
    std::unique_ptr<TSerialPort> port_;
};

}  // namespace kb70
