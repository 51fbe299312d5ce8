#pragma once
// Test helpers for the connection and the parameter transfer against the
// board simulator: a view that records what the operator would see, a sleeper
// that records the waits and returns at once, and ConnectionFixture, which
// starts one simulator per test and builds a board session on it.
// Header-only; everything but the simulator and the serial reader thread runs
// on the test thread, which also owns the QCoreApplication the connection's
// timers need (they are never left to fire: tests call the timer handlers
// themselves).

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "link/board_session.h"
#include "link/connection.h"
#include "link/serial.h"
#include "runtime/runtime_monitor.h"
#include "sim/simulator.h"

namespace kb70::test {

using namespace std::chrono_literals;

// The application object of the test process, made on first use.
inline QCoreApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "kb70_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class RecordingView final : public ConnectionView {
public:
    void ShowStatusLine(std::string_view line) override { status_lines.emplace_back(line); }
    void Redraw() override { ++redraws; }
    void ShowWarning(std::string_view text) override { warnings.emplace_back(text); }
    void BeginWaitCursor() override { ++cursor_begins; }
    void EndWaitCursor() override { ++cursor_ends; }
    void FlashLed(Lamp lamp, int milliseconds) override { leds.emplace_back(lamp, milliseconds); }

    void Clear() { *this = RecordingView(); }

    std::vector<std::string> status_lines;
    std::vector<std::string> warnings;
    std::vector<std::pair<Lamp, int>> leds;
    int redraws = 0;
    int cursor_begins = 0;
    int cursor_ends = 0;
};

class RecordingSleeper final : public Sleeper {
public:
    void Wait(std::chrono::milliseconds duration) override { waits.push_back(static_cast<int>(duration.count())); }
    std::vector<int> waits;
};

class ConnectionFixture : public ::testing::Test {
protected:
    virtual sim::SimOptions Options() const {
        sim::SimOptions options;
        options.lines_per_second = 50;
        options.plant.startup_delay_s = 0;
        return options;
    }

    void SetUp() override {
        TestApplication();
        sim_.emplace(Options());
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        settings_.port = QString::fromStdString(sim_->DevicePath());
        session_.emplace(settings_, view_, sink_, sleeper_);
    }

    void TearDown() override { session_.reset(); }

    sim::Simulator& Sim() { return *sim_; }
    TSerial& Serial() { return session_->Serial(); }
    RegulatorConnection& Link() { return session_->Connection(); }
    RuntimeMonitor& Monitor() { return session_->Monitor(); }

    // The bytes the board received since the last call, once it has carried
    // out `commands` commands; the record is then cleared.
    std::string TakeWire(std::size_t commands) {
        EXPECT_TRUE(sim_->WaitForCommands(commands, 5s)) << "board saw " << sim_->Commands().size() << " commands";
        std::string wire = sim_->Transcript();
        sim_->ClearTranscript();
        sim_->ClearCommands();
        return wire;
    }

    // As TakeWire, counting the carriage returns of the expected bytes.
    std::string TakeWire(std::string_view expected) {
        std::size_t commands = 0;
        for (const char c : expected) {
            commands += c == '\r' ? 1u : 0u;
        }
        return TakeWire(commands);
    }

    // Connects and forgets what the connect sequence sent, waited and showed.
    void ConnectStreaming() {
        ASSERT_TRUE(Link().Connect());
        const std::string stream = settings_.ieee ? "$A7\r" : "$A6\r";
        ASSERT_EQ(TakeWire("$A\r$A\r$A\r$v\r" + stream), "$A\r$A\r$A\r$v\r" + stream);
        ASSERT_EQ(Link().ConnectionState(), kStateStreaming);
        view_.Clear();
        sleeper_.waits.clear();
    }

    // Streamed lines have been decoded, so the monitor is no longer waiting
    // for its first refresh (the watchdog count is then ours to drive).
    bool WaitForFirstRefresh() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (Monitor().refresh_due() || Monitor().ValidRecordCount() == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    std::optional<sim::Simulator> sim_;
    GlobalSettings settings_;
    NullRuntimeSink sink_;
    RecordingView view_;
    RecordingSleeper sleeper_;
    std::optional<BoardSession> session_;  // last: it uses the members above
};

}  // namespace kb70::test
