// TSerial against a scripted board on the master side of a pseudo-terminal.

#include "link/serial.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_pair.h"

namespace kb70 {
namespace {

using namespace std::chrono_literals;
using test::PtyPair;

// Upper bound on every wait for the board or for a notice, so a failing test ends with a wrong
// value instead of hanging; a passing wait returns as soon as its condition holds.
constexpr auto kDeadline = 5s;

// Plays the board: collects the bytes the client sends, splits them into
// commands at carriage returns (line feeds dropped) and writes whatever the
// responder returns for each command.
class Board {
public:
    using Responder = std::function<std::string(const std::string& command)>;

    // The eventfd starts at zero, so poll in Run sees it readable only after the destructor writes
    // to it.
    explicit Board(PtyPair& pty) : pty_(pty), stop_(eventfd(0, EFD_CLOEXEC)), thread_([this] { Run(); }) {}
    // Writing one makes the stop descriptor readable, which wakes poll and ends Run; the join
    // comes before the close so the thread never polls a closed descriptor.
    ~Board() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stop_, &one, sizeof one);
        thread_.join();
        ::close(stop_);
    }

    // Run calls the responder under the same mutex, so a swap never lands in the middle of a call;
    // a command that arrives while no responder is set gets no answer.
    void SetResponder(Responder responder) {
        std::lock_guard lock(mutex_);
        responder_ = std::move(responder);
    }

    // Answers each command with an echo line and the given reply lines.
    void Reply(std::map<std::string, std::vector<std::string>> replies) {
        // For example, Reply({{"$V", {"KB70 v2.01"}}}) answers "$V" with "$V\r\nKB70 v2.01\r\n",
        // and an empty line list gives the echo line alone; an unknown command yields an empty
        // string, so nothing is written back.
        SetResponder([replies = std::move(replies)](const std::string& command) {
            const auto it = replies.find(command);
            if (it == replies.end()) {
                return std::string();
            }
            std::string out = command + "\r\n";
            for (const std::string& line : it->second) {
                out += line + "\r\n";
            }
            return out;
        });
    }

    // Waits until at least `size` bytes have arrived; returns all received bytes.
    std::string WaitRaw(size_t size) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kDeadline, [&] { return raw_.size() >= size; });
        return raw_;
    }

    std::string Raw() {
        std::lock_guard lock(mutex_);
        return raw_;
    }

private:
    // Any event on the stop descriptor ends the loop even when the master is readable too, and a
    // poll error ends it as well.
    void Run() {
        std::string partial;
        for (;;) {
            pollfd fds[2] = {{stop_, POLLIN, 0}, {pty_.MasterFd(), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 || fds[0].revents != 0) {
                return;
            }
            char buffer[2048];
            const ssize_t n = ::read(pty_.MasterFd(), buffer, sizeof buffer);
            // A zero or failed read just goes back to poll.
            if (n <= 0) {
                continue;
            }
            // Replies are collected under the lock but written after it is released, so a blocking
            // pty write never holds up WaitRaw or Raw.
            std::string out;
            {
                std::lock_guard lock(mutex_);
                raw_.append(buffer, static_cast<size_t>(n));
                // `partial` lives across reads, so a command split over two reads is joined.
                // Example: "a000300\n\r" drops the '\n' and passes "a000300" at the '\r'.
                for (ssize_t i = 0; i < n; ++i) {
                    if (buffer[i] == '\r') {
                        if (responder_) {
                            // The responder runs with mutex_ held, so it must not call
                            // SetResponder, WaitRaw or Raw on this Board; std::mutex is not
                            // recursive and the thread would deadlock.
                            out += responder_(partial);
                        }
                        partial.clear();
                    } else if (buffer[i] != '\n') {
                        partial += buffer[i];
                    }
                }
            }
            changed_.notify_all();
            pty_.Write(out);
        }
    }

    PtyPair& pty_;
    int stop_;
    std::mutex mutex_;  // guards responder_ and raw_
    std::condition_variable changed_;
    Responder responder_;
    std::string raw_;
    std::thread thread_;  // last: starts after the members above exist
};

// One report from the TSerial callback; the defaulted == compares kind, length and text, which is
// what WaitNotice searches by.
struct Notice {
    int kind;
    int length;
    std::string text;
    bool operator==(const Notice&) const = default;
};

// Each test starts with serial_ open on the slave and connected. Members are destroyed in reverse
// order, so serial_ goes first, then the board stops its thread, and the pty is torn down last.
class SerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback runs on TSerial's reader thread, so it appends under mutex_; `text` is
        // copied into the Notice's std::string up to its NUL before the callback returns.
        serial_.SetCallback([this](int kind, int length, const char* text) {
            {
                std::lock_guard lock(mutex_);
                notices_.push_back({kind, length, text});
            }
            changed_.notify_all();
            return 0;
        });
        // The callback is installed before Open so that the connect notice is not missed.
        ASSERT_EQ(serial_.Open(pty_.SlavePath(), 115200), TSerial::kOk);
        // The link notice's length is one more than its visible characters: fifteen characters,
        // length 16.
        ASSERT_TRUE(WaitNotice({TSerial::kLinkNotice, 16, "MGR::Connected!"}));
        EXPECT_TRUE(serial_.IsOpen());
        EXPECT_TRUE(serial_.IsConnected());
    }

    // True once an equal Notice has been recorded anywhere in the list, including before this
    // call; false after kDeadline.
    bool WaitNotice(const Notice& notice) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline,
                                 [&] { return std::find(notices_.begin(), notices_.end(), notice) != notices_.end(); });
    }

    std::vector<Notice> Notices(int kind) {
        std::lock_guard lock(mutex_);
        std::vector<Notice> found;
        std::copy_if(notices_.begin(), notices_.end(), std::back_inserter(found),
                     [&](const Notice& notice) { return notice.kind == kind; });
        return found;
    }

    PtyPair pty_;
    Board board_{pty_};
    std::mutex mutex_;  // guards notices_
    std::condition_variable changed_;
    std::vector<Notice> notices_;
    TSerial serial_;  // last: its reader thread reports into the members above
};

// The echo may carry text around the command, integers may have leading spaces and a trailing
// unit, and 4000000000 fits only the unsigned read. None of these lines reaches the callback as
// kOtherLine.
TEST_F(SerialTest, EchoWithTextAround_CountsAndRepliesParse) {
    board_.SetResponder([](const std::string& command) -> std::string {
        if (command == "$R5?") {
            return ">> $R5? <<\r\n1.5\r\n";
        }
        if (command == "$R6?") {
            return "$R6?\r\n  -12 C\r\n";
        }
        if (command == "$R7?") {
            return "$R7?\r\n4000000000\r\n";
        }
        if (command == "$R8?") {
            return "$R8?\r\nnone\r\n";
        }
        return {};
    });
    float real = 0;
    EXPECT_EQ(serial_.ReadRegisterReal(5, real), TSerial::kOk);
    EXPECT_FLOAT_EQ(real, 1.5f);
    int32_t signedValue = 0;
    EXPECT_EQ(serial_.ReadRegisterSigned(6, signedValue), TSerial::kOk);
    EXPECT_EQ(signedValue, -12);
    uint32_t unsignedValue = 0;
    EXPECT_EQ(serial_.ReadRegisterUnsigned(7, unsignedValue), TSerial::kOk);
    EXPECT_EQ(unsignedValue, 4000000000u);
    real = 7;
    EXPECT_EQ(serial_.ReadRegisterReal(8, real), TSerial::kOk);  // no number: 0 and success
    EXPECT_EQ(real, 0.0f);
    EXPECT_TRUE(Notices(TSerial::kOtherLine).empty());
}

// The extra line between echo and reply is reported as a runtime record with length 6, and the
// line after it still counts as the reply.
TEST_F(SerialTest, RuntimeLineBetweenEchoAndReply_GoesToCallbackAsKind1) {
    board_.SetResponder(
        [](const std::string& command) -> std::string { return command == "$R7?" ? "$R7?\r\n[12 34\r\n42\r\n" : ""; });
    uint32_t value = 0;
    EXPECT_EQ(serial_.ReadRegisterUnsigned(7, value), TSerial::kOk);
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(Notices(TSerial::kRuntimeRecord), (std::vector<Notice>{{TSerial::kRuntimeRecord, 6, "[12 34"}}));
}

// A line written while no exchange runs is reported as kOtherLine with length 7, equal to its
// characters. The close notice has 17 characters and length 18.
TEST_F(SerialTest, LinesOutsideAnExchange_GoToCallbackAsKind3AndCloseIsNoticed) {
    board_.Reply({{"$V", {"KB70 v2.01"}}});
    std::string version;
    ASSERT_EQ(serial_.GetVersion(version), TSerial::kOk);
    EXPECT_EQ(version, "KB70 v2.01");

    ASSERT_TRUE(pty_.Write("ALARM 3\r"));
    EXPECT_TRUE(WaitNotice({TSerial::kOtherLine, 7, "ALARM 3"}));

    EXPECT_EQ(serial_.Close(), TSerial::kOk);
    EXPECT_TRUE(WaitNotice({TSerial::kLinkNotice, 18, "MGR::Disonnected!"}));
    EXPECT_FALSE(serial_.IsOpen());
    EXPECT_FALSE(serial_.IsConnected());
}

// A fresh TSerial with no exchange behind it: of the three lines, "first" is taken as the echo,
// "second" fills reply slot 0, and only "third" is passed to the callback.
TEST(SerialFresh, EmptyPatternAfterConstruction_TakesFirstLineAsEchoAndNextAsReply) {
    PtyPair pty;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> others;
    TSerial serial;
    serial.SetCallback([&](int kind, int length, const char* text) {
        if (kind == TSerial::kOtherLine) {
            std::lock_guard lock(mutex);
            others.emplace_back(text, static_cast<size_t>(length));
            changed.notify_all();
        }
        return 0;
    });
    ASSERT_EQ(serial.Open(pty.SlavePath(), 9600), TSerial::kOk);
    ASSERT_TRUE(pty.Write("first\rsecond\rthird\r"));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kDeadline, [&] { return !others.empty(); }));
    EXPECT_EQ(others, std::vector<std::string>{"third"});
    EXPECT_EQ(serial.ReplyLine(0), "second");
    // The lock is released before Close, so a late kOtherLine callback on the reader thread is not
    // blocked by this thread while Close runs.
    lock.unlock();
    serial.Close();
}

// The protocol's time-out (two to three seconds), or the reply time-out set
// for the run: never shorter than asked, and a set one well before the
// protocol's.
TEST_F(SerialTest, SilentBoard_GetVersionGives3AtTheTimeOut) {
    // A set time-out of 0 means the protocol's own, checked as at least 2 s and below 4 s; 150 ms
    // must end at or after 150 ms and below 2 s. On a time-out the version is overwritten with
    // "-no version-".
    const struct {
        std::chrono::milliseconds set;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    } cases[] = {
        {0ms, 2000ms, 4000ms},
        {150ms, 150ms, 2000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set.count());
        serial_.SetReplyTimeout(c.set);
        std::string version = "old";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(serial_.GetVersion(version), TSerial::kTimeoutEcho);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(version, "-no version-");
        EXPECT_GE(elapsed, c.atLeast);
        EXPECT_LT(elapsed, c.below);
    }
}

TEST_F(SerialTest, StopToken_EndsTheWaitAtOnceButStillSendsTheCommand) {
    // The stop comes from another thread (the board's) as soon as the
    // command has arrived, while the exchange waits for an echo that never
    // comes.
    std::stop_source stop;
    // Once set, the token is consulted by the waits of every later exchange until it is replaced.
    serial_.SetStopToken(stop.get_token());
    serial_.SetReplyTimeout(60s);  // far beyond any wait of a test that passes
    // This runs on the board thread with the board's lock held; request_stop touches no Board
    // member, so it cannot deadlock. The empty return means no echo ever comes.
    board_.SetResponder([&](const std::string&) {
        stop.request_stop();
        return std::string();
    });
    std::string version;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(serial_.GetVersion(version), TSerial::kTimeoutEcho);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // not the time-out

    // Once stopped, every exchange still goes out but waits for nothing;
    // a command that awaits no echo succeeds as before.
    uint32_t value = 0;
    EXPECT_EQ(serial_.ReadRegisterUnsigned(7, value), TSerial::kTimeoutEcho);
    EXPECT_EQ(serial_.StopStream(), TSerial::kOk);
    // 11 bytes are "$V\r" (3), "$R7?\r" (5) and "$A\r" (3), in call order: stopped exchanges still
    // send.
    EXPECT_EQ(board_.WaitRaw(11), "$V\r$R7?\r$A\r");

    // A fresh token: the board's answer is awaited again.
    serial_.SetStopToken({});
    board_.Reply({{"$V", {"KB70 v2.01"}}});
    EXPECT_EQ(serial_.GetVersion(version), TSerial::kOk);
    EXPECT_EQ(version, "KB70 v2.01");
}

// The write succeeds on the echo alone; the read gets the echo but no reply line, gives
// kTimeoutData after 1 s and sets the value to 0.
TEST_F(SerialTest, EchoWithoutReply_ReadGives4AndWriteGives0) {
    serial_.SetReplyTimeout(1s);  // the read waits for the missing reply until then
    board_.SetResponder([](const std::string& command) { return command + "\r\n"; });
    EXPECT_EQ(serial_.WriteRegisterUnsigned(3, 17), TSerial::kOk);
    float value = 9;
    EXPECT_EQ(serial_.ReadRegisterReal(3, value), TSerial::kTimeoutData);
    EXPECT_EQ(value, 0.0f);
}

// While the port is closed, StartStream returns kOk but nothing reaches the board; the next
// exchange cannot get the port and gives kTimeoutBusy.
TEST_F(SerialTest, ClosedPort_CommandStaysPendingAndNextExchangeGives5) {
    serial_.Close();
    EXPECT_EQ(serial_.StartStream(7), TSerial::kOk);  // handed over, not awaited
    std::string version;
    serial_.SetReplyTimeout(200ms);  // nothing can free the closed port: no need to wait longer
    EXPECT_EQ(serial_.GetVersion(version), TSerial::kTimeoutBusy);
    EXPECT_EQ(board_.Raw(), "");
    // Back to the protocol's own time-out for the exchanges after reopening.
    serial_.SetReplyTimeout(0ms);

    ASSERT_EQ(serial_.Open(pty_.SlavePath(), 115200), TSerial::kOk);
    // The pending command goes out once the port is open again, before any new exchange.
    EXPECT_EQ(board_.WaitRaw(4), "$A7\r");
    board_.Reply({{"$V", {"v1"}}});
    EXPECT_EQ(serial_.GetVersion(version), TSerial::kOk);
    EXPECT_EQ(version, "v1");
}

// A second TSerial cannot open a slave that serial_ already holds.
TEST_F(SerialTest, OpenMissingPort_Gives6) {
    TSerial other;
    EXPECT_EQ(other.Open("/dev/kb70-no-such-port", 115200), TSerial::kOpenError);
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(other.Open(pty_.SlavePath(), 115200), TSerial::kOpenError);  // held by serial_
}

// LastOpenFailure keeps the errno and a text with the path in front until an Open succeeds, which
// clears it.
TEST_F(SerialTest, FailedOpen_HandsOnTheEnginesReasonUntilAnOpenSucceeds) {
    TSerial other;
    EXPECT_FALSE(other.LastOpenFailure().Failed());
    EXPECT_EQ(other.Open("/dev/kb70-no-such-port", 115200), TSerial::kOpenError);
    EXPECT_EQ(other.LastOpenFailure().error_number, ENOENT);
    EXPECT_EQ(other.LastOpenFailure().reason, std::string("/dev/kb70-no-such-port: ") + std::strerror(ENOENT));
    EXPECT_EQ(other.Open(pty_.SlavePath(), 115200), TSerial::kOpenError);
    EXPECT_EQ(other.LastOpenFailure().reason, pty_.SlavePath() + " is in use by another program");

    serial_.Close();
    ASSERT_EQ(other.Open(pty_.SlavePath(), 115200), TSerial::kOk);
    EXPECT_FALSE(other.LastOpenFailure().Failed());
    other.Close();
}

// Empty input gives kBufferEmpty and a null pointer gives kInvalidPointer. The 1500 characters are
// cut to 1023 and sent without waiting for an echo. Having no '\r', they join "$A" into a single
// command at the board, which no responder answers.
TEST_F(SerialTest, ExchangeArguments_EmptyNullAndOverlongCommands) {
    EXPECT_EQ(serial_.Exchange("", true, 1, true), TSerial::kBufferEmpty);
    EXPECT_EQ(serial_.Exchange(static_cast<const char*>(nullptr), true, 1, true), TSerial::kInvalidPointer);
    const std::string overlong(1500, 'x');
    EXPECT_EQ(serial_.Exchange(overlong, false, 1, false), TSerial::kOk);
    EXPECT_EQ(serial_.StopStream(), TSerial::kOk);
    EXPECT_EQ(board_.WaitRaw(1023 + 3), std::string(1023, 'x') + "$A\r");
}

// Expected text matches %G: at most six significant digits (123456.7 gives "123457"), no trailing
// zeros, and an uppercase exponent with a sign and two digits. Each write waits for the echo, so
// the sent bytes come in call order.
TEST_F(SerialTest, WriteRegisterReal_FormatsLikePrintfG) {
    board_.SetResponder([](const std::string& command) { return command + "\r\n"; });
    const std::pair<float, const char*> cases[] = {
        {1.5f, "1.5"},   {20.0f, "20"},         {0.05f, "0.05"},       {1e-05f, "1E-05"},
        {1e6f, "1E+06"}, {-273.15f, "-273.15"}, {123456.7f, "123457"}, {0.0f, "0"},
    };
    std::string expected;
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(serial_.WriteRegisterReal(12, value), TSerial::kOk) << text;
        expected += std::string("$R12=") + text + "\r";
    }
    EXPECT_EQ(board_.Raw(), expected);
}

// The old locale is kept and restored before the check. If the setlocale call fails, the locale is
// unchanged and the test is skipped.
TEST_F(SerialTest, RealNumbers_UseDecimalPointUnderCommaLocale) {
    const std::string previous = setlocale(LC_NUMERIC, nullptr);
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale here";
    }
    // The replies match only text with a '.', so a comma-formatted write or read would get no
    // answer and time out.
    board_.Reply({{"$R12=1.5", {}}, {"$R13?", {"2.25"}}});
    EXPECT_EQ(serial_.WriteRegisterReal(12, 1.5f), TSerial::kOk);
    float value = 0;
    EXPECT_EQ(serial_.ReadRegisterReal(13, value), TSerial::kOk);
    setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(value, 2.25f);
}

// The write sends the value's bits as eight uppercase hex digits after "$RN5=", and the read turns
// such digits back into a float; the trailing " x" after the digits is ignored.
TEST_F(SerialTest, IeeeRegisters_SendAndDecodeSinglePrecisionBits) {
    board_.Reply({{"$RN5=3FC00000", {}}, {"$RN5?", {"3FC00000"}}, {"$RN6?", {"C0200000 x"}}});
    EXPECT_EQ(serial_.WriteRegisterFloat(5, 1.5f, true), TSerial::kOk);
    float value = 0;
    EXPECT_EQ(serial_.ReadRegisterFloat(5, value, true), TSerial::kOk);
    EXPECT_EQ(value, 1.5f);
    EXPECT_EQ(serial_.ReadRegisterIeee(6, value), TSerial::kOk);
    EXPECT_EQ(value, -2.5f);
}

// The two numbers may be split by ',' or ';' with spaces around them. A missing second number
// gives 0, text with no number gives 0 and 0, and every case returns kOk.
TEST_F(SerialTest, GetStatus_ReadsTwoNumbersAroundOneSeparator) {
    struct Case {
        const char* reply;
        int32_t a;
        int32_t b;
    };
    const Case cases[] = {{"12,34", 12, 34}, {"12, 34", 12, 34}, {"-5;7", -5, 7}, {"12", 12, 0}, {"x", 0, 0}};
    for (const Case& c : cases) {
        board_.Reply({{"$SC", {c.reply}}});
        int32_t a = -1;
        int32_t b = -1;
        EXPECT_EQ(serial_.GetStatus(true, a, b), TSerial::kOk) << c.reply;
        EXPECT_EQ(a, c.a) << c.reply;
        EXPECT_EQ(b, c.b) << c.reply;
    }
}

// The board drops the '\n', so the command it matches is "a000300". An answer naming another
// address gives kNoMatch.
TEST_F(SerialTest, SetAddress_SendsSixDigitsAndChecksTheAnswer) {
    board_.Reply({{"a000300", {"000200"}}});
    EXPECT_EQ(serial_.SetAddress(0x300), TSerial::kNoMatch);
    EXPECT_EQ(board_.Raw(), "a000300\n\r");
    board_.Reply({{"a000300", {"000300"}}});
    EXPECT_EQ(serial_.SetAddress(0x300), TSerial::kOk);
}

// Each byte becomes two uppercase hex digits, and swap exchanges the bytes of each 16-bit word. An
// odd count is padded with FF, which with swap lands before the last byte: 12 34 56 becomes 34 12
// FF 56. The address comes from the reply "00A0", which is 0xA0.
TEST_F(SerialTest, WriteData_BuildsWordsPadsOddCountAndRefusesMoreThan16) {
    board_.SetResponder([](const std::string& command) { return command + "\r\n" + "00A0\r\n"; });
    struct Case {
        std::vector<uint8_t> bytes;
        bool swap;
        std::string sent;
    };
    std::vector<uint8_t> sixteen(16);
    for (size_t i = 0; i < sixteen.size(); ++i) {
        // i * 17 gives 0x00, 0x11, and so on up to 0xFF for i = 15.
        sixteen[i] = static_cast<uint8_t>(i * 17);
    }
    const Case cases[] = {
        {{0x12, 0x34, 0x56, 0x78}, false, "p12345678\n\r"},
        {{0x12, 0x34, 0x56, 0x78}, true, "p34127856\n\r"},
        {{0x12, 0x34, 0x56}, false, "p123456FF\n\r"},
        {{0x12, 0x34, 0x56}, true, "p3412FF56\n\r"},
        {sixteen, false, "p00112233445566778899AABBCCDDEEFF\n\r"},
    };
    std::string expected;
    for (const Case& c : cases) {
        int32_t address = 0;
        EXPECT_EQ(serial_.WriteData(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), address, c.swap),
                  TSerial::kOk);
        EXPECT_EQ(address, 0xA0);
        expected += c.sent;
        EXPECT_EQ(board_.WaitRaw(expected.size()), expected);
    }

    const std::vector<uint8_t> seventeen(17, 0x55);
    int32_t address = -1;
    // Seventeen bytes are refused before anything is sent: the address stays -1, and the board
    // next sees only "$A\r".
    EXPECT_EQ(serial_.WriteData(seventeen.data(), 17, address, false), TSerial::kInvalidCount);
    EXPECT_EQ(address, -1);
    EXPECT_EQ(serial_.StopStream(), TSerial::kOk);
    EXPECT_EQ(board_.WaitRaw(expected.size() + 3), expected + "$A\r");
}

// The bootloader reply fills slots 0 to 3, and GetBoardId takes the two characters after "BL" in
// slot 2. Its own two-line reply leaves slot 3 as it was. The id is read as hex, and "U" and "L"
// set locked to false and true.
TEST_F(SerialTest, GetBoardId_TakesVersionFromBootloaderLineKeptInSlot2) {
    board_.Reply({{"$B", {"KB70 boot", "ready", "BL23", "ok"}}, {"i", {"1A2B", "U"}}});
    ASSERT_EQ(serial_.EnterBootloader(), TSerial::kOk);
    int32_t id = 0;
    bool locked = true;
    // Two characters with no terminator; they are compared as exactly two bytes.
    char version[2] = {0, 0};
    ASSERT_EQ(serial_.GetBoardId(id, locked, version), TSerial::kOk);
    EXPECT_EQ(id, 0x1A2B);
    EXPECT_FALSE(locked);
    EXPECT_EQ(std::string(version, 2), "23");
    EXPECT_EQ(serial_.ReplyLine(3), "ok");

    board_.Reply({{"$B", {"KB70 boot", "ready", "BL", "ok"}}, {"i", {"77", "L"}}});
    ASSERT_EQ(serial_.EnterBootloader(), TSerial::kOk);
    ASSERT_EQ(serial_.GetBoardId(id, locked, version), TSerial::kOk);
    EXPECT_TRUE(locked);
    EXPECT_EQ(std::string(version, 2), "--");  // nothing behind "BL"
}

// The address is parsed even when the rest fails: a missing colon, a comma between values, or
// fewer than eight values each give kNoMatch. The values are hex, so "FFFF" reads as 0xFFFF.
TEST_F(SerialTest, ReadData_ParsesAddressAndEightValuesOrGives9) {
    struct Case {
        const char* reply;
        int32_t result;
    };
    const Case cases[] = {
        {"000100:01 02 03 04 05 06 07 FFFF", TSerial::kOk},
        {"000100 01 02 03 04 05 06 07 08", TSerial::kNoMatch},
        {"000100:01 02 03 04 05 06,07 08", TSerial::kNoMatch},
        {"000100:01 02 03", TSerial::kNoMatch},
    };
    for (const Case& c : cases) {
        board_.Reply({{"d01", {c.reply}}});
        int32_t address = 0;
        int32_t values[8] = {};
        EXPECT_EQ(serial_.ReadData(address, values), c.result) << c.reply;
        EXPECT_EQ(address, 0x100) << c.reply;
        if (c.result == TSerial::kOk) {
            EXPECT_EQ(values[0], 1);
            EXPECT_EQ(values[6], 7);
            EXPECT_EQ(values[7], 0xFFFF);
        }
    }
}

// A 316-character reply to the lowercase "$v" comes back whole.
TEST_F(SerialTest, LongVersionReply_IsKeptWhole) {
    const std::string longVersion = "KB70 PRMF_v1.7a " + std::string(300, 'v');
    board_.Reply({{"$v", {longVersion}}});
    std::string version;
    EXPECT_EQ(serial_.GetLongVersion(version), TSerial::kOk);
    EXPECT_EQ(version, longVersion);
}

// Twelve expected lines but ten slots: slots 0 to 9 hold r0 to r9, slot 10 reads empty, and r10
// and r11 go to the callback in an order the waits do not depend on.
TEST_F(SerialTest, MoreExpectedLinesThanSlots_FillsTenSlotsAndPassesTheRestOn) {
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) {
        lines.push_back("r" + std::to_string(i));
    }
    board_.Reply({{"$X", lines}});
    EXPECT_EQ(serial_.Exchange("$X\r", true, 12, true), TSerial::kOk);
    EXPECT_EQ(serial_.ReplyLine(0), "r0");
    EXPECT_EQ(serial_.ReplyLine(9), "r9");
    EXPECT_EQ(serial_.ReplyLine(10), "");
    EXPECT_TRUE(WaitNotice({TSerial::kOtherLine, 3, "r11"}));
    EXPECT_TRUE(WaitNotice({TSerial::kOtherLine, 3, "r10"}));
}

// Codes 0 to 9 map in order to the texts below, and any other code, above or below that range,
// gets one fallback text.
TEST(SerialResultText, EveryCodeHasItsText) {
    const char* const texts[] = {"No error",           "Serial port invalid",
                                 "Invalid pointer",    "Timeout - echo msg",
                                 "Timeout - data msg", "Timeout - port busy",
                                 "Cmd open error",     "Cmd buffer empty",
                                 "Invalid count",      "No match"};
    for (int32_t code = 0; code < 10; ++code) {
        EXPECT_EQ(TSerial::ResultText(code), texts[code]);
    }
    EXPECT_EQ(TSerial::ResultText(12), "Unkown error");
    EXPECT_EQ(TSerial::ResultText(-1), "Unkown error");
}

}  // namespace
}  // namespace kb70
