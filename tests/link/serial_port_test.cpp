// TSerialPort over a pseudo-terminal: the test writes the board's bytes into
// the master and reads what the engine sends.

#include "link/serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/port_list.h"
#include "support/pty_pair.h"

namespace kb70 {
namespace {

using namespace std::chrono_literals;
using test::PtyPair;

// The bound on every wait for a notification or for a write to finish, so a missing event fails
// the test instead of hanging it.
constexpr auto kDeadline = 5s;

// Fixture in which the port's reader thread reports every notification into events_ under mutex_
// and wakes changed_, while the test thread waits with WaitFor and WaitWriteDone. port_ is
// destroyed first, which stops its thread before the vector, the mutex and the condition variable
// it uses go away.
class SerialPortTest : public ::testing::Test {
protected:
    struct Event {
        int number;
        std::string line;
    };

    void SetUp() override {
        // The callback is set before any Open, so kConnected is always the first event recorded.
        port_.SetNotify([this](int number) { OnEvent(number); });
    }

    // Opens the pty slave at 115200 baud, parity 0 and 8 data bits; the modem watch is off unless
    // asked for.
    int32_t OpenPty(bool watchModem = false) { return port_.Open(pty_.SlavePath(), 115200, 0, 8, watchModem); }

    void OnEvent(int number) {
        Event event{number, {}};
        if (number == TSerialPort::kLineReceived) {
            // The line is copied at once, while it is still held, because the next line is
            // delivered only after LineConsumed.
            event.line.assign(port_.Line(), static_cast<size_t>(port_.LineLength()));
        }
        // Close is called only after the event has been stored and waiters woken, so a test
        // waiting for the line still sees it.
        const bool close = close_on_line_ && event.line == "bye";
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        changed_.notify_all();
        if (close) {
            port_.Close();
        }
        // With auto_consume_ off, the line stays held so the test can look at Line and LineLength
        // from its own thread.
        if (number == TSerialPort::kLineReceived && auto_consume_) {
            port_.LineConsumed();
        }
    }

    // Waits until `count` notifications `number` have arrived.
    bool WaitFor(int number, size_t count = 1) {
        std::unique_lock lock(mutex_);
        // The predicate is checked again on every wake, and the wait gives false once kDeadline
        // has passed without count events.
        return changed_.wait_for(lock, kDeadline, [&] { return CountLocked(number) >= count; });
    }

    // Waits until the last block handed to Send is out.
    bool WaitWriteDone() {
        std::unique_lock lock(mutex_);
        // IsWriteBusy is read after each wake, so this relies on the kWriteDone notification
        // waking the condition variable.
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
    // The caller must hold mutex_.
    size_t CountLocked(int number) const {
        size_t count = 0;
        for (const Event& event : events_) {
            count += event.number == number ? 1 : 0;
        }
        return count;
    }
};

// The raw bytes written into the master and the lines they must produce, in order.
struct AssemblyCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
};

// Lets gtest print the case's name instead of the raw bytes.
void PrintTo(const AssemblyCase& assembly, std::ostream* out) { *out << assembly.name; }

class LineAssemblyTest : public SerialPortTest, public ::testing::WithParamInterface<AssemblyCase> {};

TEST_P(LineAssemblyTest, ReceivedBytes_GiveExpectedLines) {
    const AssemblyCase& param = GetParam();
    ASSERT_EQ(OpenPty(), 0);
    ASSERT_TRUE(pty_.Write(param.input));
    // The wait is for as many lines as expected, so an extra line arriving later would not be seen
    // here.
    ASSERT_TRUE(WaitFor(TSerialPort::kLineReceived, param.lines.size()));
    EXPECT_EQ(Lines(), param.lines);
}

// The explicit length of 9 keeps the embedded NUL. Bytes below 0x20 and above 0x7F are dropped
// while 0x7F is kept; a line is cut after 1023 characters, so 1500 gives 1023 and 477; a line feed
// is ignored and only a carriage return ends a line, so "\n\r" yields one empty line.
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

// A held line blocks the next line until LineConsumed, but it does not block writing.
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

// A block of 1024 bytes, null data and a zero length are each dropped at once and leave the port
// not busy; 1023 bytes is the largest block accepted.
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
    // Only the two accepted blocks are reported as written.
    EXPECT_EQ(Count(TSerialPort::kWriteDone), 2u);
}

// A block sent while the port is closed waits in the port and is written when it is next opened.
TEST_F(SerialPortTest, SendWhileClosed_StaysPendingAndIsWrittenByNextOpen) {
    port_.Send("first", 5);
    EXPECT_TRUE(port_.IsWriteBusy());
    // While one block is pending, Send drops the next.
    port_.Send("second", 6);  // dropped: the port is busy
    ASSERT_EQ(OpenPty(), 0);
    EXPECT_EQ(pty_.Read(5), "first");
    ASSERT_TRUE(WaitFor(TSerialPort::kWriteDone));
    EXPECT_FALSE(port_.IsWriteBusy());
    port_.Send("third", 5);
    EXPECT_EQ(pty_.Read(5), "third");
    port_.Close();  // every block is reported, the last one at the latest here
    // One kWriteDone for each block: the first after the open, and the last by Close at the
    // latest.
    EXPECT_EQ(Numbers(), (std::vector<int>{TSerialPort::kConnected, TSerialPort::kWriteDone, TSerialPort::kWriteDone,
                                           TSerialPort::kDisconnected}));
}

// A path that does not exist and an empty name fail with different codes, and neither starts the
// reader thread nor reports kConnected.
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
    // The first Open holds the device, so a second TSerialPort on the same path fails until the
    // first one closes.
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
    // DevicePath keeps the long link path as it was given and does not replace it with the link's
    // target.
    EXPECT_EQ(port_.DevicePath(), link.string());
    port_.Close();
    std::filesystem::remove_all(folder);
}

// A descriptor of the test's own, closed at the end of the scope.
struct OwnFd {
    // Owns one descriptor and closes it when the scope ends; it cannot be copied, so the
    // descriptor is never closed twice.
    explicit OwnFd(int descriptor) : fd(descriptor) {}
    ~OwnFd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    OwnFd(const OwnFd&) = delete;
    OwnFd& operator=(const OwnFd&) = delete;
    int fd;
};

// Whether a program that opens `path` without our flock is kept out: the
// kernel refuses it (EBUSY) or, for root, the tty still carries the mark.
bool MarkedExclusive(const std::string& path) {
    // O_NONBLOCK keeps the probe from waiting on the line, and O_NOCTTY keeps the tty from
    // becoming the test's controlling terminal.
    const OwnFd probe(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (probe.fd < 0) {
        // A failed open counts as marked only when it failed with EBUSY; any other errno means the
        // device is not held.
        return errno == EBUSY;
    }
    int exclusive = 0;
    // TIOCGEXCL reads the tty's exclusive flag, which a process running as root can open past.
    return ioctl(probe.fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// What the operator is told when a port cannot be opened: code 8 as ever, and
// the system's reason naming the port, from the step that failed.
enum class Target { Missing, RegularFile, Folder, DevNull, HeldByEngine, MarkedByProgram, NoPermission };

struct OpenFailureCase {
    const char* name;
    Target target;
    std::vector<int> errors;  // the errno kept (a held port: EBUSY at open for a user, EWOULDBLOCK at flock for root)
    const char* after_path;   // the reason after the path; nullptr: ": " and the system's text of the errno
};

void PrintTo(const OpenFailureCase& c, std::ostream* out) { *out << c.name; }

// Each case gets its own temporary folder, made before the test body runs and removed after it.
class OpenFailureTest : public SerialPortTest, public ::testing::WithParamInterface<OpenFailureCase> {
protected:
    void SetUp() override {
        SerialPortTest::SetUp();
        ASSERT_NE(mkdtemp(folder_), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The 32 bytes hold the template and its NUL; mkdtemp writes the folder name into it in place.
    char folder_[32] = "/tmp/kb70-open-XXXXXX";
};

TEST_P(OpenFailureTest, Gives8AndTheSystemsReasonNamingThePort) {
    const OpenFailureCase& c = GetParam();
    const std::string folder = folder_;
    // The slave's mode is saved so that it can be restored after the NoPermission case has cleared
    // it.
    struct stat slave {};
    ASSERT_EQ(stat(pty_.SlavePath().c_str(), &slave), 0);
    std::string path;
    std::optional<OwnFd> marker;  // another program's descriptor with the exclusive mark
    switch (c.target) {
    case Target::Missing:
        path = "/dev/kb70-no-such-port";
        break;
    case Target::RegularFile:
        path = folder + "/plain.txt";
        std::ofstream(path) << "not a port\n";
        break;
    case Target::Folder:
        path = folder;
        break;
    case Target::DevNull:
        path = "/dev/null";
        break;
    case Target::HeldByEngine:
        path = pty_.SlavePath();
        // Here the fixture's own port holds the device while other tries to open it.
        ASSERT_EQ(OpenPty(), TSerialPort::kOpenOk);
        break;
    case Target::MarkedByProgram:
        path = pty_.SlavePath();
        marker.emplace(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_GE(marker->fd, 0) << std::strerror(errno);
        // TIOCEXCL marks the tty exclusive through a plain descriptor, the way another program
        // would, without any flock.
        ASSERT_EQ(ioctl(marker->fd, TIOCEXCL), 0) << std::strerror(errno);
        break;
    case Target::NoPermission:
        if (geteuid() == 0) {
            GTEST_SKIP() << "root may open a device whatever its mode";
        }
        path = pty_.SlavePath();
        // Mode 0 removes every permission, so a user that is not root gets EACCES.
        ASSERT_EQ(chmod(path.c_str(), 0), 0) << std::strerror(errno);
        break;
    }

    TSerialPort other;
    EXPECT_EQ(other.Open(path, 115200, 0, 8, false), TSerialPort::kOpenDeviceFailed);
    EXPECT_FALSE(other.IsRunning());
    const OpenFailure& failure = other.LastOpenFailure();
    EXPECT_TRUE(failure.Failed());
    EXPECT_EQ(failure.device_path, path);
    // Several errno values are allowed because a held port fails at a different step depending on
    // whether the test runs as root.
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), failure.error_number), c.errors.end())
        << std::strerror(failure.error_number);
    // The reason is the path followed by a fixed text or by ": " and strerror of the first listed
    // errno; a missing path gives "/dev/kb70-no-such-port: " and ENOENT's text.
    const std::string expected =
        path + (c.after_path != nullptr ? std::string(c.after_path) : ": " + std::string(std::strerror(c.errors[0])));
    EXPECT_EQ(failure.reason, expected);
    // PermissionDenied is true only for the EACCES case.
    EXPECT_EQ(failure.PermissionDenied(), c.target == Target::NoPermission);

    // The refused Open must leave the holder's exclusive mark in place.
    if (c.target == Target::HeldByEngine || c.target == Target::MarkedByProgram) {
        EXPECT_TRUE(MarkedExclusive(path)) << "the refused Open lifted the holder's exclusive mark";
    }
    if (marker) {
        ioctl(marker->fd, TIOCNXCL);  // the pty's own slave descriptor would keep the mark
    }
    port_.Close();
    // The next Open that succeeds forgets the failure.
    chmod(pty_.SlavePath().c_str(), slave.st_mode & 07777);
    ASSERT_EQ(other.Open(pty_.SlavePath(), 115200, 0, 8, false), TSerialPort::kOpenOk);
    // A successful Open clears the failure, reason included.
    EXPECT_FALSE(other.LastOpenFailure().Failed());
    EXPECT_EQ(other.LastOpenFailure().reason, "");
    other.Close();
}

// A regular file, a folder and /dev/null all fail with ENOTTY and get the same fixed text, while a
// held or marked port gets the in-use text.
INSTANTIATE_TEST_SUITE_P(
    Targets, OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"MissingPath", Target::Missing, {ENOENT}, nullptr},
        OpenFailureCase{"RegularFile", Target::RegularFile, {ENOTTY}, ": not a serial port"},
        OpenFailureCase{"Folder", Target::Folder, {ENOTTY}, ": not a serial port"},
        OpenFailureCase{"DevNull", Target::DevNull, {ENOTTY}, ": not a serial port"},
        OpenFailureCase{
            "HeldByAnotherEngine", Target::HeldByEngine, {EBUSY, EWOULDBLOCK}, " is in use by another program"},
        OpenFailureCase{
            "MarkedExclusiveByAnotherProgram", Target::MarkedByProgram, {EBUSY}, " is in use by another program"},
        OpenFailureCase{"NoPermission", Target::NoPermission, {EACCES}, nullptr}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& param_info) { return std::string(param_info.param.name); });

// An empty name has no errno, so error_number is 0. Parity 3 is refused with EINVAL, and the
// reason repeats the baud, parity and data bits that were asked for.
TEST(SerialPortOpenFailure, NoNameAndBadLineSettings_SayWhy) {
    PtyPair pty;
    TSerialPort port;
    EXPECT_EQ(port.Open("", 115200, 0, 8, false), TSerialPort::kOpenNoName);
    EXPECT_EQ(port.LastOpenFailure().reason, "no serial port name given");
    EXPECT_EQ(port.LastOpenFailure().error_number, 0);

    EXPECT_EQ(port.Open(pty.SlavePath(), 9600, 3, 8, false), TSerialPort::kOpenSettingsFailed);
    EXPECT_EQ(port.LastOpenFailure().error_number, EINVAL);
    EXPECT_EQ(port.LastOpenFailure().reason,
              pty.SlavePath() + ": cannot set 9600 baud, parity 3, 8 data bits: " + std::strerror(EINVAL));
    EXPECT_FALSE(MarkedExclusive(pty.SlavePath())) << "the failed Open left its exclusive mark behind";
}

// The fix for a refused permission names the group that owns the device, only
// where joining that group would help.
TEST(SerialPortOpenFailure, PermissionHint_NamesTheGroupOnlyWhereItHelps) {
    // The usermod hint is chosen only for a group that has a name, is not gid 0 and has read and
    // write access; every other case, including a device that is not found, gets the administrator
    // text.
    const std::string usermod =
        "/dev/ttyUSB0 belongs to the group \"dialout\"; add your user to it:\n"
        "  sudo usermod -aG dialout $USER\n"
        "then log out and in again (a new group counts from the next login).";
    const std::string administrator = "Ask the administrator for read and write access to /dev/ttyUSB0.";
    const struct {
        const char* name;
        std::optional<DeviceGroup> group;
        const std::string& hint;
    } cases[] = {
        {"dialout, read and write", DeviceGroup{20, "dialout", true}, usermod},
        {"dialout, no access for the group", DeviceGroup{20, "dialout", false}, administrator},
        {"root's group", DeviceGroup{0, "root", true}, administrator},
        {"group without a name", DeviceGroup{4321, "", true}, administrator},
        {"device not found", std::nullopt, administrator},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PermissionHint("/dev/ttyUSB0", c.group), c.hint) << c.name;
    }
}

TEST(SerialPortOpenFailure, DeviceGroupOf_ReadsTheOwningGroupAndItsAccess) {
    PtyPair pty;
    const std::string& path = pty.SlavePath();
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    const group* entry = getgrgid(info.st_gid);

    for (const mode_t mode : {0660, 0640, 0600}) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        const std::optional<DeviceGroup> group = DeviceGroupOf(path);
        ASSERT_TRUE(group.has_value());
        EXPECT_EQ(group->gid, info.st_gid);
        EXPECT_EQ(group->name, entry != nullptr ? entry->gr_name : "");
        // The group counts as having access only when it can both read and write: 0660 qualifies,
        // 0640 and 0600 do not.
        EXPECT_EQ(group->may_read_and_write, mode == 0660) << std::oct << mode;
    }
    chmod(path.c_str(), info.st_mode & 07777);
    // A path that does not exist gives no group at all.
    EXPECT_FALSE(DeviceGroupOf("/dev/kb70-no-such-port").has_value());
}

// Bare names are mapped unless the working folder holds an entry of that
// name (a simulator's link, dangling or not, or any other file).
TEST(SerialPortNames, DevicePathFor_MapsBareNamesAndKeepsPathsAndLocalFiles) {
    char folder[] = "/tmp/kb70-names-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The destructor restores the working folder and removes the temporary one even when an
    // assertion ends the test early; before is captured when the object is built, before the chdir
    // below.
    struct WorkingFolder {
        std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::path folder;
        ~WorkingFolder() {
            std::filesystem::current_path(before);
            std::filesystem::remove_all(folder);
        }
    } working{.folder = folder};
    std::filesystem::current_path(folder);
    std::filesystem::create_symlink("/dev/null", "demo.lnk");
    std::filesystem::create_symlink("no-such-pty", "gone.lnk");
    std::ofstream("COM3").put('x');

    // COMn with n of 1 or more maps to /dev/ttyS(n-1), and any other bare name gets /dev/ in
    // front, COM0 and COMX included. Names containing a slash are kept as given, and so is a bare
    // name that exists in the working folder: demo.lnk, the dangling gone.lnk, and the file COM3,
    // which wins over the COM mapping.
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM12", "/dev/ttyS11"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_A12345-if00-port0", "/dev/serial/by-id/usb-FTDI_FT232R_A12345-if00-port0"},
        {"ttyACM0", "/dev/ttyACM0"},
        {"COM0", "/dev/COM0"},
        {"COMX", "/dev/COMX"},
        {"demo.lnk", "demo.lnk"},
        {"gone.lnk", "gone.lnk"},
        {"COM3", "COM3"},
        {"./ttyUSB0", "./ttyUSB0"},
        {"sub/demo.lnk", "sub/demo.lnk"},
        {"other.lnk", "/dev/other.lnk"},
    };
    for (const auto& [name, path] : cases) {
        EXPECT_EQ(TSerialPort::DevicePathFor(name), path) << name;
    }
}

// Every rate in kBaudRates and parities 1 and 2 open. Parity 3, 9 data bits and a baud rate of 0
// each fail with the settings code.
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
    // After the failed Opens the device must be free, which the OpenPty below checks.
    EXPECT_FALSE(port_.IsRunning());
    // A failed Open leaves the device free.
    EXPECT_EQ(OpenPty(), TSerialPort::kOpenOk);
}

// A second Close reports nothing, and the Open after it starts a new reader thread that delivers
// lines as before.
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

// Closing the master side is a hang-up for the slave: the reader thread ends by itself and reports
// kDisconnected.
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
    // Closing from inside the notification ends reading, so "after" is never delivered.
    EXPECT_EQ(Lines(), std::vector<std::string>{"bye"});
}

// A pty has no modem lines, so with the modem watch on, reading goes on and no kRing is reported.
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
