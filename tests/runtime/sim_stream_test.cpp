// The record path fed by the board simulator through the real serial link:
// the simulator streams 1000 lines a second over a pty, TSerial's reader
// thread runs the record path, and this thread (standing in for the
// user-interface thread) starts and stops log files and switches the unit.
// Every valid record that arrives while a file is open must be in that file,
// and at the end the readouts must show the newest record. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "link/board_session.h"
#include "link/connection.h"
#include "link/serial.h"
#include "runtime/runtime_monitor.h"
#include "runtime_test_support.h"
#include "sim/simulator.h"

namespace kb70 {
namespace {

using namespace std::chrono_literals;

class FixedChooser : public LogFileChooser {
public:
    explicit FixedChooser(std::filesystem::path path) : path_(std::move(path)) {}
    std::optional<std::filesystem::path> ChooseLogFile(const std::string&) override { return path_; }

private:
    std::filesystem::path path_;
};

struct Recording {
    std::filesystem::path file;
    uint64_t start_before, start_after;  // valid records counted around StartLogging
    uint64_t stop_before, stop_after;    // and around StopLogging
};

// Waits (bounded) until the monitor has counted `count` valid records.
bool WaitForRecords(const RuntimeMonitor& monitor, uint64_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (monitor.ValidRecordCount() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(SimulatedStream, EveryRecordReachesTheOpenLogAndReadoutsEndOnTheNewest) {
    sim::SimOptions options;
    options.lines_per_second = 1000;
    options.form7_values = 28;
    options.plant.startup_delay_s = 0;
    sim::Simulator board(options);
    std::string error;
    ASSERT_TRUE(board.Start(&error)) << error;

    test::TempDir dir;
    test::RecordingSink sink;
    GlobalSettings settings;
    NullConnectionView view;
    BoardSession session(settings, view, sink);
    TSerial& serial = session.Serial();
    RuntimeMonitor& monitor = session.Monitor();

    ASSERT_EQ(serial.Open(board.DevicePath(), 115200), TSerial::kOk);
    serial.SetCallback([&monitor](int kind, int length, const char* text) {
        monitor.OnRuntimeLine(kind, length, text);
        return 0;
    });
    ASSERT_EQ(serial.StartStream(7), TSerial::kOk);
    ASSERT_TRUE(WaitForRecords(monitor, 50, 10s)) << "no stream from the simulator";

    // About three seconds of stream: six recordings of ~250 records each,
    // with the unit switched and the timers ticking meanwhile.
    std::vector<Recording> recordings;
    for (int i = 0; i < 6; ++i) {
        Recording rec{dir / ("sim" + std::to_string(i) + ".txt"), 0, 0, 0, 0};
        FixedChooser chooser(rec.file);
        rec.start_before = monitor.ValidRecordCount();
        ASSERT_TRUE(monitor.StartLogging(LogSettings{0, false}, chooser));
        rec.start_after = monitor.ValidRecordCount();
        for (int k = 0; k < 25; ++k) {
            monitor.SetCelsius(k % 2 == 0);
            monitor.OnRefreshTick();
            if (k % 4 == 0) {
                monitor.OnHeartbeatTick();
            }
            std::this_thread::sleep_for(10ms);
        }
        rec.stop_before = monitor.ValidRecordCount();
        monitor.StopLogging();
        rec.stop_after = monitor.ValidRecordCount();
        recordings.push_back(rec);
        std::this_thread::sleep_for(200ms);
    }

    for (const Recording& rec : recordings) {
        SCOPED_TRACE(rec.file.filename().string());
        const auto lines = test::ReadCrLfLines(rec.file);
        ASSERT_GE(lines.size(), 12u);
        EXPECT_EQ(lines[6].rfind("gTsCnt\t", 0), 0u);
        EXPECT_EQ(lines[lines.size() - 3].rfind("STOP LOGG - ", 0), 0u);
        std::vector<uint64_t> counters;
        for (std::size_t i = 7; i + 4 < lines.size(); ++i) {
            counters.push_back(std::stoull(lines[i].substr(0, 8)));
        }
        // The board numbers its samples consecutively: no gap, no repeat.
        for (std::size_t i = 1; i < counters.size(); ++i) {
            ASSERT_EQ(counters[i], counters[i - 1] + 1) << "line " << i;
        }
        // Every record counted between the start and the stop is in the file.
        EXPECT_GE(counters.size(), rec.stop_before - rec.start_after);
        EXPECT_LE(counters.size(), rec.stop_after - rec.start_before);
        EXPECT_GE(counters.size(), 100u);
    }

    // Slow the stream down, mark the readouts due, let exactly the next
    // record refresh them, and stop the stream before another one comes.
    board.SetLinesPerSecond(2);
    std::this_thread::sleep_for(600ms);
    monitor.OnRefreshTick();
    const uint64_t before = monitor.ValidRecordCount();
    ASSERT_TRUE(WaitForRecords(monitor, before + 1, 5s));
    serial.StopStream();
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(monitor.ValidRecordCount(), before + 1) << "a second record slipped in";

    const RuntimeRecord newest = monitor.RecordSnapshot();
    EXPECT_EQ(newest.gTsCnt, board.StreamedLines());
    Readouts expected = monitor.ReadoutsSnapshot();
    FormatReadouts(newest, monitor.Celsius(), false, expected);
    EXPECT_EQ(monitor.ReadoutsSnapshot(), expected);

    serial.SetCallback(nullptr);
    serial.Close();
}

}  // namespace
}  // namespace kb70
