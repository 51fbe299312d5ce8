// TSerialPort over a pseudo-terminal: the test writes the board's bytes into
// the master and reads what the engine sends.

#include "link/serial_port.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "link/port_list.h"
#include "support/pty_pair.h"

namespace kb70 {
namespace {

using namespace std::chrono_literals;
using test::PtyPair;

constexpr auto kDeadline = 5s;

class SerialPortTest : public ::testing::Test {
protected:
    struct Event {
        int number;
        std::string line;
    };

    void SetUp() override {
        port_.SetNotify([this](int number) { OnEvent(number); });
    }

    int32_t OpenPty(bool watchModem = false) { return port_.Open(pty_.SlavePath(), 115200, 0, 8, watchModem); }

    void OnEvent(int number) {
        Event event{number, {}};
        if (number == TSerialPort::kLineReceived) {
            event.line.assign(port_.Line(), static_cast<size_t>(port_.LineLength()));
        }
        const bool close = close_on_line_ && event.line == "bye";
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        changed_.notify_all();
        if (close) {
            port_.Close();
        }
        if (number == TSerialPort::kLineReceived && auto_consume_) {
            port_.LineConsumed();
        }
    }

    // Waits until `count` notifications `number` have arrived.
    bool WaitFor(int number, size_t count = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return CountLocked(number) >= count; });
    }

    // Waits until the last block handed to Send is out.
    bool WaitWriteDone() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return !port_.IsWriteBusy(); });
    }

    size_t Count(int number) {
        std::lock_guard lock(mutex_);
        return CountLocked(number);
    }

    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> lines;
        for (const Event& event : events_) {
            if (event.number == TSerialPort::kLineReceived) {
                lines.push_back(event.line);
            }
        }
        return lines;
    }

    std::vector<int> Numbers() {
        std::lock_guard lock(mutex_);
        std::vector<int> numbers;
        for (const Event& event : events_) {
            numbers.push_back(event.number);
        }
        return numbers;
    }

    PtyPair pty_;
    std::atomic<bool> auto_consume_{true};
    std::atomic<bool> close_on_line_{false};
    std::mutex mutex_;  // guards events_
    std::condition_variable changed_;
    std::vector<Event> events_;
    TSerialPort port_;  // last: its thread reports into the members above

private:
    size_t CountLocked(int number) const {
        size_t count = 0;
        for (const Event& event : events_) {
            count += event.number == number ? 1 : 0;
        }
        return count;
    }
};

struct AssemblyCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
};

void PrintTo(const AssemblyCase& assembly, std::ostream* out) { *out << assembly.name; }

class LineAssemblyTest : public SerialPortTest, public ::testing::WithParamInterface<AssemblyCase> {};

TEST_P(LineAssemblyTest, ReceivedBytes_GiveExpectedLines) {
    const AssemblyCase& param = GetParam();
    ASSERT_EQ(OpenPty(), 0);
    ASSERT_TRUE(pty_.Write(param.input));
    ASSERT_TRUE(WaitFor(TSerialPort::kLineReceived, param.lines.size()));
    EXPECT_EQ(Lines(), param.lines);
}

INSTANTIATE_TEST_SUITE_P(
    SerialPort, LineAssemblyTest,
    ::testing::Values(AssemblyCase{"CrLfSeparated", "ab\r\ncd\r", {"ab", "cd"}},
                      AssemblyCase{"CarriageReturnAlone", "\r", {""}},
                      AssemblyCase{"ControlAndHighBytesDropped",
                                   std::string("a\x00\x09\x1b\x80\xff\x7f"
                                               "b\r",
                                               9),
                                   {"a\x7f"
                                    "b"}},
                      AssemblyCase{"LongLineCutAt1023",
                                   std::string(1500, 'x') + "\r",
                                   {std::string(1023, 'x'), std::string(477, 'x')}},
                      AssemblyCase{"LineFeedsBetweenLines", "\n\nv1\n\r\n\rv2\r", {"v1", "", "v2"}}),
    [](const ::testing::TestParamInfo<AssemblyCase>& param) { return std::string(param.param.name); });

TEST_F(SerialPortTest, HeldLine_StaysUntilLineConsumed) {
    auto_consume_ = false;
    ASSERT_EQ(OpenPty(), 0);
    ASSERT_TRUE(pty_.Write("one\rtwo\r"));
    ASSERT_TRUE(WaitFor(TSerialPort::kLineReceived));
    port_.Send("ping", 4);  // writing goes on while a line is held
    EXPECT_EQ(pty_.Read(4), "ping");
    EXPECT_EQ(Count(TSerialPort::kLineReceived), 1u);
    EXPECT_STREQ(port_.Line(), "one");
    EXPECT_EQ(port_.LineLength(), 3);

    port_.LineConsumed();  // from this thread, not the reader
    ASSERT_TRUE(WaitFor(TSerialPort::kLineReceived, 2));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(SerialPortTest, InvalidSends_AreDroppedAndLongestBlockGoesThrough) {
    ASSERT_EQ(OpenPty(), 0);
    const std::string tooLong(1024, 'A');
    port_.Send(tooLong.data(), 1024);
    port_.Send(nullptr, 5);
    port_.Send("x", 0);
    EXPECT_FALSE(port_.IsWriteBusy());

    port_.Send("ok", 2);
    EXPECT_EQ(pty_.Read(2), "ok");  // the dropped blocks never reached the line
    ASSERT_TRUE(WaitWriteDone());

    const std::string longest(1023, 'L');
    port_.Send(longest.data(), 1023);
    EXPECT_EQ(pty_.Read(1023), longest);
    ASSERT_TRUE(WaitWriteDone());
    port_.Close();
    EXPECT_EQ(Count(TSerialPort::kWriteDone), 2u);
}

TEST_F(SerialPortTest, SendWhileClosed_StaysPendingAndIsWrittenByNextOpen) {
    port_.Send("first", 5);
    EXPECT_TRUE(port_.IsWriteBusy());
    port_.Send("second", 6);  // dropped: the port is busy
    ASSERT_EQ(OpenPty(), 0);
    EXPECT_EQ(pty_.Read(5), "first");
    ASSERT_TRUE(WaitFor(TSerialPort::kWriteDone));
    EXPECT_FALSE(port_.IsWriteBusy());
    port_.Send("third", 5);
    EXPECT_EQ(pty_.Read(5), "third");
    port_.Close();  // every block is reported, the last one at the latest here
    EXPECT_EQ(Numbers(), (std::vector<int>{TSerialPort::kConnected, TSerialPort::kWriteDone, TSerialPort::kWriteDone,
                                           TSerialPort::kDisconnected}));
}

TEST_F(SerialPortTest, OpenMissingDevice_Returns8AndStaysClosed) {
    EXPECT_EQ(port_.Open("/dev/kb70-no-such-port", 115200, 0, 8, false), TSerialPort::kOpenDeviceFailed);
    EXPECT_FALSE(port_.IsRunning());
    EXPECT_EQ(port_.Open("", 115200, 0, 8, false), TSerialPort::kOpenNoName);
    EXPECT_FALSE(port_.IsRunning());
    EXPECT_EQ(Count(TSerialPort::kConnected), 0u);
}

TEST_F(SerialPortTest, SecondOpenOfSamePath_FailsWhileFirstHoldsIt) {
    ASSERT_EQ(OpenPty(), 0);
    TSerialPort other;
    EXPECT_EQ(other.Open(pty_.SlavePath(), 115200, 0, 8, false), TSerialPort::kOpenDeviceFailed);
    EXPECT_FALSE(other.IsRunning());
    EXPECT_TRUE(port_.IsRunning());

    port_.Close();
    EXPECT_EQ(other.Open(pty_.SlavePath(), 115200, 0, 8, false), TSerialPort::kOpenOk);
    other.Close();
}

TEST_F(SerialPortTest, LongDevicePath_Opens) {
    char folder[] = "/tmp/kb70-link-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path byId = std::filesystem::path(folder) / "serial" / "by-id";
    std::filesystem::create_directories(byId);
    const std::filesystem::path link = byId / "usb-Regulator_Board_KB70_USB_Serial_0123456789ABCDEF-if00-port0";
    std::filesystem::create_symlink(pty_.SlavePath(), link);

    EXPECT_EQ(port_.Open(link.string(), 115200, 0, 8, false), TSerialPort::kOpenOk);
    EXPECT_EQ(port_.DevicePath(), link.string());
    port_.Close();
    std::filesystem::remove_all(folder);
}

TEST(SerialPortNames, DevicePathFor_MapsComNamesAndKeepsPaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM12", "/dev/ttyS11"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_A12345-if00-port0", "/dev/serial/by-id/usb-FTDI_FT232R_A12345-if00-port0"},
        {"ttyACM0", "/dev/ttyACM0"},
        {"COM0", "/dev/COM0"},
        {"COMX", "/dev/COMX"},
    };
    for (const auto& [name, path] : cases) {
        EXPECT_EQ(TSerialPort::DevicePathFor(name), path) << name;
    }
}

TEST_F(SerialPortTest, LineSettings_EveryListedBaudAndParityOpensBadSettingsGive4) {
    for (const int32_t baud : kBaudRates) {
        EXPECT_EQ(port_.Open(pty_.SlavePath(), baud, 0, 8, false), TSerialPort::kOpenOk) << baud;
        port_.Close();
    }
    for (const int32_t parity : {1, 2}) {
        EXPECT_EQ(port_.Open(pty_.SlavePath(), 9600, parity, 8, false), TSerialPort::kOpenOk) << parity;
        port_.Close();
    }
    EXPECT_EQ(port_.Open(pty_.SlavePath(), 9600, 3, 8, false), TSerialPort::kOpenSettingsFailed);
    EXPECT_EQ(port_.Open(pty_.SlavePath(), 9600, 0, 9, false), TSerialPort::kOpenSettingsFailed);
    EXPECT_EQ(port_.Open(pty_.SlavePath(), 0, 0, 8, false), TSerialPort::kOpenSettingsFailed);
    EXPECT_FALSE(port_.IsRunning());
    // A failed Open leaves the device free.
    EXPECT_EQ(OpenPty(), TSerialPort::kOpenOk);
}

TEST_F(SerialPortTest, CloseTwiceThenReopen_NewThreadRunsNormally) {
    ASSERT_EQ(OpenPty(), 0);
    EXPECT_TRUE(port_.IsRunning());
    port_.Close();
    EXPECT_FALSE(port_.IsRunning());
    port_.Close();
    EXPECT_EQ(Numbers(), (std::vector<int>{TSerialPort::kConnected, TSerialPort::kDisconnected}));

    ASSERT_EQ(OpenPty(), 0);
    ASSERT_TRUE(pty_.Write("again\r"));
    ASSERT_TRUE(WaitFor(TSerialPort::kLineReceived));
    EXPECT_TRUE(port_.IsRunning());
    EXPECT_EQ(Lines(), std::vector<std::string>{"again"});
}

TEST_F(SerialPortTest, HangUp_EndsThreadWithDisconnected) {
    ASSERT_EQ(OpenPty(), 0);
    pty_.CloseMaster();
    ASSERT_TRUE(WaitFor(TSerialPort::kDisconnected));
    EXPECT_FALSE(port_.IsRunning());
}

TEST_F(SerialPortTest, CloseFromNotification_EndsThread) {
    close_on_line_ = true;
    ASSERT_EQ(OpenPty(), 0);
    ASSERT_TRUE(pty_.Write("bye\rafter\r"));
    ASSERT_TRUE(WaitFor(TSerialPort::kDisconnected));
    EXPECT_FALSE(port_.IsRunning());
    EXPECT_EQ(Lines(), std::vector<std::string>{"bye"});
}

TEST_F(SerialPortTest, ModemWatchOnPseudoTerminal_KeepsReading) {
    ASSERT_EQ(OpenPty(true), 0);
    ASSERT_TRUE(pty_.Write("one\r"));
    ASSERT_TRUE(WaitFor(TSerialPort::kLineReceived));
    ASSERT_TRUE(pty_.Write("two\r"));
    ASSERT_TRUE(WaitFor(TSerialPort::kLineReceived, 2));
    EXPECT_TRUE(port_.IsRunning());
    EXPECT_EQ(Count(TSerialPort::kRing), 0u);
}

}  // namespace
}  // namespace kb70
