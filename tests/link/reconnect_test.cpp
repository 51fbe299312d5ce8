// A serial adapter pulled out while connected, against the board simulator:
// its device disappears (the simulator unplugs its pty and removes the link)
// and comes back under a new device. The connection waits quietly, reopens
// the same device with the same settings and returns to streaming; a log
// file that was recording runs on in the same file. Timer handlers are
// called directly; the only waits are bounded waits for the simulator.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/connection.h"
#include "params/document.h"
#include "params/transfer.h"
#include "runtime/logg_file.h"
#include "support/connection_fixture.h"

namespace kb70 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A log chooser that answers every request with one fixed path, so StartLogging needs no dialog
// and the test knows which file to read back.
class FixedChooser final : public LogFileChooser {
public:
    explicit FixedChooser(fs::path path) : path_(std::move(path)) {}
    std::optional<fs::path> ChooseLogFile(const std::string&) override { return path_; }

private:
    fs::path path_;
};

// Polls done every 2 ms. It returns false only when done is still false after the deadline has
// passed, so each wait is bounded by timeout, 5 s unless given.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The gTsCnt column of every sample line of a log file.
std::vector<long> SampleCounts(const fs::path& file) {
    // A line is taken as a sample when it begins with a digit, which skips header lines. The count
    // is the text before the first tab; when a line has no tab, find returns npos and the whole
    // line is read.
    std::ifstream in(file);
    std::vector<long> counts;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
            counts.push_back(std::stol(line.substr(0, line.find('\t'))));
        }
    }
    return counts;
}

// Runs a connection against the simulator, with the simulator's device link and a private by-id
// folder both inside a fresh temporary folder, so stable names never come from the machine's own
// /dev.
class ReconnectTest : public test::ConnectionFixture {
protected:
    ReconnectTest() {
        char folder[] = "/tmp/kb70-reconnect-XXXXXX";
        // A constructor cannot ASSERT, so a failed mkdtemp leaves root_ empty and SetUp fails the
        // test. root_ must be set before anything calls Options.
        if (mkdtemp(folder) != nullptr) {
            root_ = folder;
            fs::create_directories(root_ / "by-id");
        }
    }
    ~ReconnectTest() override {
        // The error_code overload keeps remove_all from throwing in a destructor, for instance
        // when root_ is empty.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    sim::SimOptions Options() const override {
        sim::SimOptions options = ConnectionFixture::Options();
        options.link_path = (root_ / "kb70").string();
        return options;
    }

    void SetUp() override {
        ASSERT_FALSE(root_.empty());
        ConnectionFixture::SetUp();
        settings_.port = QString::fromStdString((root_ / "kb70").string());
        // Stable names are looked up in the private by-id folder, which starts out empty, so
        // WatchedDevice stays the plain path unless a test adds a link.
        Link().SetSerialByIdRoot((root_ / "by-id").string());
    }

    void Unplug() {
        ASSERT_TRUE(Sim().Unplug());
        // Waits until the reader thread has seen the hang-up and closed the port, so the timer
        // calls that follow always find the port closed.
        ASSERT_TRUE(WaitUntil([this] { return !Serial().IsOpen(); })) << "the reader thread saw no hang-up";
    }

    // A status line is a leading blank, the message text, and then the configured port name, with
    // nothing between the last two.
    std::string Line(std::string_view text) const { return " " + std::string(text) + settings_.port.toStdString(); }

    // While it waits for the device, only the heartbeat timer may run; the refresh and chart
    // timers stay stopped until the port is reopened.
    void ExpectOnlyHeartbeat() {
        EXPECT_TRUE(Link().TimerActive(ConnectionTimer::Heartbeat));
        EXPECT_FALSE(Link().TimerActive(ConnectionTimer::Refresh));
        EXPECT_FALSE(Link().TimerActive(ConnectionTimer::Chart));
    }

    fs::path root_;
};

TEST_F(ReconnectTest, StreamResumesAndTheLogRunsOnInTheSameFile) {
    ConnectStreaming();
    EXPECT_EQ(Link().WatchedDevice(), settings_.port.toStdString()) << "no by-id name: the path as opened";
    FixedChooser chooser(root_ / "run.txt");
    ASSERT_TRUE(Monitor().StartLogging(LogSettings{}, chooser));
    // At least ten records before the pull give the log a run of consecutive samples ahead of the
    // gap.
    const uint64_t started = Monitor().ValidRecordCount();
    ASSERT_TRUE(WaitUntil([&] { return Monitor().ValidRecordCount() >= started + 10; }));

    Unplug();
    // The board's line count at the moment of the pull; the wait below then proves the board went
    // on producing samples while the port was gone.
    const uint64_t board_lines = Sim().StreamedLines();
    Link().OnTimer4();  // the watchdog does not take a dropped port for a silent board
    // The heartbeat tick finds the port closed and, with reconnect on, switches to waiting: the
    // state drops to idle, but logging and the Disconnect button stay.
    Link().OnTimer1();
    EXPECT_TRUE(Link().AwaitingDevice());
    EXPECT_EQ(Link().ConnectionState(), kStateIdle);
    EXPECT_EQ(Link().StatusLine(), Line(kPortGoneWaitingText));
    EXPECT_TRUE(Link().DisconnectEnabled());
    EXPECT_TRUE(Monitor().IsLogging());
    ExpectOnlyHeartbeat();

    // Away: the ticks go by quietly.
    ASSERT_TRUE(Sim().WaitForStreamedLines(board_lines + 5, 5s)) << "the board runs on while unplugged";
    // Three more ticks add no status line, so waiting does not repeat its message on every tick.
    const size_t lines_shown = view_.status_lines.size();
    for (int i = 0; i < 3; ++i) {
        Link().OnTimer1();
    }
    EXPECT_EQ(view_.status_lines.size(), lines_shown);
    EXPECT_TRUE(Link().AwaitingDevice());

    ASSERT_TRUE(Sim().Plug());
    // Clearing the transcript and the command list means TakeWire sees only what the reopen itself
    // sends.
    Sim().ClearTranscript();
    Sim().ClearCommands();
    const uint64_t before = Monitor().ValidRecordCount();
    // A single tick after the plug reopens the same path with the same settings and restores the
    // refresh and chart timers.
    Link().OnTimer1();
    EXPECT_FALSE(Link().AwaitingDevice());
    EXPECT_TRUE(Serial().IsOpen());
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
    EXPECT_EQ(Link().StatusLine(), Line(kPortBackText));
    EXPECT_TRUE(Link().TimerActive(ConnectionTimer::Refresh));
    EXPECT_TRUE(Link().TimerActive(ConnectionTimer::Chart));
    EXPECT_EQ(TakeWire("$A7\r"), "$A7\r") << "the stream is switched on again, nothing else is sent";
    ASSERT_TRUE(WaitUntil([&] { return Monitor().ValidRecordCount() >= before + 20; }));
    Monitor().StopLogging();

    // One file: consecutive samples, one gap, consecutive samples again.
    const std::vector<long> counts = SampleCounts(root_ / "run.txt");
    // Roughly the ten records before the pull and the twenty after it; the counts are read from
    // the one file that the logger kept open.
    ASSERT_GE(counts.size(), 29u);
    int gaps = 0;
    for (size_t i = 1; i < counts.size(); ++i) {
        // Strictly rising counts rule out any sample that the reopen wrote twice or out of order.
        ASSERT_GT(counts[i], counts[i - 1]) << "repeated or reordered sample at line " << i;
        if (counts[i] != counts[i - 1] + 1) {
            ++gaps;
            // The gap is at least 5, because the board streamed at least five lines while its
            // device was away.
            EXPECT_GE(counts[i] - counts[i - 1], 5) << "the samples the board made while it was unplugged";
        }
    }
    // Exactly one jump means the samples before and after the reopen run on in a single sequence
    // with no other break.
    EXPECT_EQ(gaps, 1);
}

TEST_F(ReconnectTest, ByIdNameFindsTheAdapterUnderItsNewDevice) {
    // The adapter is configured by its device path; its by-id link names it for good.
    settings_.port = QString::fromStdString(Sim().DevicePath());
    // The link points at the device path the settings name, so WatchedDevice reports the link
    // rather than the path that was opened.
    const fs::path by_id = root_ / "by-id" / "usb-Varnholt_KB70_Sim_0001-if00-port0";
    fs::create_symlink(Sim().DevicePath(), by_id);
    ConnectStreaming();
    EXPECT_EQ(Link().WatchedDevice(), by_id.string());

    Unplug();
    fs::remove(by_id);  // as the device manager does
    // Once the link is gone, the tick finds neither device nor name and starts waiting.
    Link().OnTimer1();
    ASSERT_TRUE(Link().AwaitingDevice());

    ASSERT_TRUE(Sim().Plug());
    Link().OnTimer1();
    EXPECT_TRUE(Link().AwaitingDevice()) << "the device is back, its stable name not yet";
    fs::create_symlink(Sim().DevicePath(), by_id);
    Sim().ClearTranscript();
    Sim().ClearCommands();
    // The third tick reopens, because the stable name now leads to a device again.
    Link().OnTimer1();
    EXPECT_FALSE(Link().AwaitingDevice());
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
    EXPECT_EQ(TakeWire("$A7\r"), "$A7\r");
    EXPECT_EQ(Link().WatchedDevice(), by_id.string());
}

// With reconnect off, a hang-up ends the connection: no heartbeat, Disconnect disabled, Connect
// enabled, and a plug later on does not reopen the port.
TEST_F(ReconnectTest, WithReconnectOffThePortClosesAndStaysClosed) {
    settings_.reconnect = false;
    ConnectStreaming();
    Unplug();
    Link().OnTimer1();
    EXPECT_FALSE(Link().AwaitingDevice());
    EXPECT_EQ(Link().ConnectionState(), kStateIdle);
    EXPECT_EQ(Link().StatusLine(), Line(kPortGoneText));
    EXPECT_FALSE(Link().TimerActive(ConnectionTimer::Heartbeat));
    EXPECT_FALSE(Link().DisconnectEnabled());
    EXPECT_TRUE(Link().ConnectEnabled());

    ASSERT_TRUE(Sim().Plug());
    Link().OnTimer1();
    EXPECT_FALSE(Serial().IsOpen());
}

TEST_F(ReconnectTest, DisconnectStopsTheWaitAndConnectStartsAfresh) {
    ConnectStreaming();
    Unplug();
    Link().OnTimer1();
    ASSERT_TRUE(Link().AwaitingDevice());
    // Disconnect ends the wait, so the plug and tick that follow leave the port closed.
    Link().Disconnect();
    EXPECT_FALSE(Link().AwaitingDevice());
    EXPECT_EQ(Link().StatusLine(), " " + std::string(kDisconnectedText));
    ASSERT_TRUE(Sim().Plug());
    Link().OnTimer1();
    EXPECT_FALSE(Serial().IsOpen());

    // While waiting, Connect is a new connection of its own.
    ConnectStreaming();
    Unplug();
    Link().OnTimer1();
    ASSERT_TRUE(Link().AwaitingDevice());
    ASSERT_TRUE(Sim().Plug());
    // Connect while waiting opens at once and leaves the waiting state without any timer tick.
    ASSERT_TRUE(Link().Connect());
    EXPECT_FALSE(Link().AwaitingDevice());
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
}

// The port is already back when the first tick comes, so only the closed port tells that it was
// ever gone.
TEST_F(ReconnectTest, PulledAndBackBetweenTwoTicks_IsReopenedAtTheSecondTick) {
    ConnectStreaming();
    Unplug();
    ASSERT_TRUE(Sim().Plug());  // back before the heartbeat noticed anything
    Link().OnTimer1();
    EXPECT_FALSE(Serial().IsOpen()) << "one tick with the port closed may be an operation reopening it";
    Sim().ClearTranscript();
    Sim().ClearCommands();
    Link().OnTimer1();
    EXPECT_TRUE(Serial().IsOpen());
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
    EXPECT_EQ(TakeWire("$A7\r"), "$A7\r");
}

TEST_F(ReconnectTest, PortLostDuringATransfer_EndsWithTheTransferError) {
    ConnectStreaming();
    CZO_ZivarerizDoc document;
    Sim().HangUpAfter(8);  // somewhere among the register writes
    // The hang-up after eight simulator steps makes the download fail, and the status line holds
    // the transfer's error text.
    EXPECT_NE(DownloadParameters(Link(), document), TSerial::kOk);
    const std::string transfer_error = Link().StatusLine();
    EXPECT_NE(transfer_error.find(kDownloadErrorText), std::string::npos) << transfer_error;
    // Two ticks after a failed transfer neither start a wait nor overwrite the error: no device is
    // watched any more.
    Link().OnTimer1();
    Link().OnTimer1();
    EXPECT_FALSE(Link().AwaitingDevice());
    EXPECT_TRUE(Link().WatchedDevice().empty());
    EXPECT_EQ(Link().StatusLine(), transfer_error);
}

}  // namespace
}  // namespace kb70
