// The record path after a line: stream lamp, log line, readout refresh paced
// by the 125 ms tick, chart samples per chart tick, red lamp, status text and
// alarm hand-over, and the handling of invalid lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_fixture.h"

namespace kb70 {
namespace {

using Event = test::RecordingSink::Event;

// Counts the lamp events of one colour and duration. Each comparison adds 0 or 1.
int CountLamp(const std::vector<Event>& events, Lamp lamp, int milliseconds) {
    int n = 0;
    for (const Event& e : events) {
        n += e.kind == Event::Led && e.lamp == lamp && e.milliseconds == milliseconds;
    }
    return n;
}

using RecordPath = test::MonitorFixture;

// Only the first valid record after a heartbeat tick blinks the yellow lamp for 250 ms. The tick
// clears stream_seen, and the next record sets it and blinks again.
TEST_F(RecordPath, StreamLampBlinksOncePerHeartbeatTick) {
    for (uint32_t n = 1; n <= 3; ++n) {
        Feed(Numbered(n));
    }
    EXPECT_EQ(CountLamp(sink.Events(), Lamp::Yellow, 250), 1);
    monitor->OnHeartbeatTick();
    EXPECT_FALSE(monitor->stream_seen());
    Feed(Numbered(4));
    EXPECT_EQ(CountLamp(sink.Events(), Lamp::Yellow, 250), 2);
    EXPECT_TRUE(monitor->stream_seen());
}

// A fresh monitor has a refresh pending, so the first record sets the texts. Later records update
// the record snapshot and the log but not the texts until OnRefreshTick. The unit switch shows at
// that refresh: 20 °C becomes 68.00. The log holds three samples.
TEST_F(RecordPath, OnlyTheFirstRecordAfterARefreshTickUpdatesTheTexts) {
    StartLog("tick");
    RuntimeRecord first = Numbered(1);
    first.fgTa1 = 10;
    RuntimeRecord second = Numbered(2);
    second.fgTa1 = 20;
    Feed(first);
    Feed(second);
    EXPECT_EQ(monitor->ReadoutsSnapshot()[Readout::T1], "10.00");
    EXPECT_EQ(monitor->RecordSnapshot().fgTa1, 20.0f) << "the record itself is always the newest";
    EXPECT_FALSE(monitor->refresh_due());

    monitor->SetCelsius(false);
    monitor->OnRefreshTick();
    Feed(second);
    EXPECT_EQ(monitor->ReadoutsSnapshot()[Readout::T1], "68.00");
    monitor->StopLogging();
    EXPECT_EQ(test::ReadCrLfLines(dir / "tick.txt").size(), 7u + 3u + 4u) << "every record is logged";
}

// Leaving the stream clears the texts; a line still on its way (the board
// stops a moment later) must not bring them back before the next tick.
TEST_F(RecordPath, ClearedReadoutsStayClearedUntilTheNextRefreshTick) {
    // ClearReadouts also cancels the pending refresh, so the record that follows leaves "--" until
    // a refresh tick re-arms it.
    RuntimeRecord record = Numbered(1);
    record.fgTa1 = 10;
    monitor->ClearReadouts();  // the refresh of a tick that no record has used yet is dropped
    Feed(record);
    EXPECT_EQ(monitor->ReadoutsSnapshot()[Readout::T1], "--");
    monitor->OnRefreshTick();
    Feed(record);
    EXPECT_EQ(monitor->ReadoutsSnapshot()[Readout::T1], "10.00");
}

// Take() empties the sink before each step, so the lamp count covers that step only. The steps
// share one monitor. After 3 and then 2, the bracket still names Download error. In these steps
// the red 500 ms lamp appears exactly when bit value 2 is set in the current word.
TEST_F(RecordPath, StatusTextAndRedLampFollowTheErrorWord) {
    struct Step {
        uint32_t error;
        const char* status;
        bool red;
    };
    // The bracket names the most important latched bit, the number is the current word.
    for (const Step& s : {Step{1, "00000001 [Startup delay]\n", false}, Step{3, "00000003 [Download error]\n", true},
                          Step{2, "00000002 [Download error]\n", true}, Step{0, "00000000 [ok]\n", false}}) {
        RuntimeRecord r = Numbered(1);
        r.g_error = s.error;
        sink.Take();
        monitor->OnRefreshTick();
        Feed(r);
        EXPECT_EQ(monitor->StatusText(), s.status);
        EXPECT_EQ(CountLamp(sink.Events(), Lamp::Red, 500), s.red ? 1 : 0) << s.status;
    }
}

// The latch reaches the alarm page split into 16-bit halves: 0x00080004 gives low 4 and high 8. A
// second record in the same heartbeat period sends nothing. After the tick, the next record sends
// the OR of the words seen, 0x0004 | 0x0100 = 0x0104. ClearErrorLatch zeroes both halves and sends
// one Alarms event at once.
TEST_F(RecordPath, AlarmPageGetsTheLatchesOncePerHeartbeatTick) {
    RuntimeRecord r = Numbered(1);
    r.g_error = 0x00080004;
    Feed(r);
    monitor->OnRefreshTick();
    r.g_error = 0x00000100;
    Feed(r);
    auto events = sink.Take();
    int alarms = 0;
    for (const Event& e : events) {
        if (e.kind != Event::Alarms) {
            continue;
        }
        ++alarms;
        EXPECT_EQ(e.low, 0x0004);
        EXPECT_EQ(e.high, 0x0008);
    }
    EXPECT_EQ(alarms, 1);

    monitor->OnHeartbeatTick();
    monitor->OnRefreshTick();
    Feed(r);
    events = sink.Take();
    ASSERT_EQ(events.back().kind, Event::Alarms);
    EXPECT_EQ(events.back().low, 0x0104) << "latched bits, not just the current word";
    EXPECT_EQ(events.back().high, 0x0008);

    monitor->OnHeartbeatTick();
    monitor->ClearErrorLatch();
    EXPECT_EQ(monitor->ErrorLatches(), (std::pair<uint16_t, uint16_t>{0, 0}));
    events = sink.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Alarms);
    EXPECT_EQ(events[0].low, 0);
    r.g_error = 1;
    monitor->OnRefreshTick();
    Feed(r);
    EXPECT_EQ(monitor->StatusText(), "00000001 [Startup delay]\n");
}

TEST_F(RecordPath, ChartGetsOneSamplePerChartTick) {
    // Chart period 1000 ms, a line every 50 ms, the refresh tick every 125 ms,
    // for three seconds.
    for (int ms = 0, n = 1; ms < 3000; ms += 25) {
        if (ms % 125 == 0) {
            monitor->OnRefreshTick();
        }
        if (ms % 1000 == 0 && ms > 0) {
            EXPECT_EQ(monitor->OnChartTick(), 1);
        }
        if (ms % 50 == 0) {
            Feed(Numbered(static_cast<uint32_t>(n++)));
        }
    }
    std::vector<uint32_t> sampled;
    for (const Event& e : sink.Events()) {
        if (e.kind == Event::Chart) {
            sampled.push_back(e.record.gTsCnt);
        }
    }
    // The first line after each chart tick at 1000 and 2000 ms (lines 21, 41).
    EXPECT_EQ(sampled, (std::vector<uint32_t>{21, 41}));
    EXPECT_EQ(monitor->chart_ticks(), 0);
}

// With no records, each chart tick raises the count and returns it. ResetChartTicks sets the count
// back to 0.
TEST_F(RecordPath, ChartTicksCountSilence) {
    for (int expected = 1; expected <= 4; ++expected) {
        EXPECT_EQ(monitor->OnChartTick(), expected);
    }
    monitor->ResetChartTicks();
    EXPECT_EQ(monitor->chart_ticks(), 0);
}

// "[6 1 2 3," fails at the comma, so g_error has already become 2. The readouts are cleared except
// the fan currents, and the status reports the invalid line. No sink event is produced, and the
// valid count stays 1. After a refresh tick, the same record restores the earlier texts exactly.
TEST_F(RecordPath, InvalidLineClearsReadoutsAndReportsIt) {
    monitor->SetServiceMode(true);
    RuntimeRecord r = Numbered(1);
    r.F1_curr = 0.5f;
    Feed(r);
    sink.Take();
    const Readouts before = monitor->ReadoutsSnapshot();
    ASSERT_EQ(before[Readout::Fan1Curr], "0.50");

    monitor->OnRuntimeLine(kRuntimeLineKind, "[6 1 2 3,");
    const Readouts after = monitor->ReadoutsSnapshot();
    EXPECT_EQ(after[Readout::Status], "error - runtime data invalid");
    EXPECT_EQ(after[Readout::T1], "--");
    EXPECT_EQ(after[Readout::Main], "--");
    EXPECT_EQ(after[Readout::Fan1Curr], "0.50") << "fan currents are not cleared";
    EXPECT_TRUE(sink.Events().empty()) << "no lamp, chart or alarm for an invalid line";
    EXPECT_EQ(monitor->ValidRecordCount(), 1u);
    EXPECT_EQ(monitor->RecordSnapshot().g_error, 2u) << "fields read before the failure are kept";

    monitor->OnRefreshTick();
    Feed(r);
    EXPECT_EQ(monitor->ReadoutsSnapshot(), before);
}

// The monitor is rebuilt so that it is constructed with the new port_open and connected callbacks.
// SetVersionText runs again in each pass, so the "--" must come from the closed port or the lost
// connection at that refresh.
TEST_F(RecordPath, VersionTextBecomesDashesWhenTheLinkIsDown) {
    bool open = true;
    bool connected = true;
    options.port_open = [&] { return open; };
    options.connected = [&] { return connected; };
    monitor = std::make_unique<RuntimeMonitor>(sink, options);
    monitor->SetVersionText("KB70 v0.215");
    Feed(Numbered(1));
    EXPECT_EQ(monitor->VersionText(), "KB70 v0.215");
    for (auto [o, c] : {std::pair{false, true}, std::pair{true, false}}) {
        monitor->SetVersionText("KB70 v0.215");
        open = o;
        connected = c;
        monitor->OnRefreshTick();
        Feed(Numbered(2));
        EXPECT_EQ(monitor->VersionText(), "--");
    }
}

// Lines of other kinds leave the status alone. For the runtime kind, a null text or a negative
// length counts as an invalid line. A valid line followed by extra text is accepted because text
// after "]" is ignored, which makes the valid count 1. None of these calls posts a status message.
TEST_F(RecordPath, OtherKindsAndBadArgumentsAreHarmless) {
    monitor->OnRuntimeLine(0, 16, "MGR::Connected!");
    monitor->OnRuntimeLine(3, 5, "hello");
    EXPECT_EQ(monitor->StatusText(), "--");
    monitor->OnRuntimeLine(kRuntimeLineKind, 10, nullptr);
    monitor->OnRuntimeLine(kRuntimeLineKind, -3, "[6 ");
    EXPECT_EQ(monitor->StatusText(), "error - runtime data invalid");
    const std::string line = test::Form7Line(Numbered(7)) + "garbage after the line";
    monitor->OnRuntimeLine(kRuntimeLineKind, static_cast<int>(line.size()), line.c_str());
    EXPECT_EQ(monitor->ValidRecordCount(), 1u);
    EXPECT_TRUE(sink.Statuses().empty());
}

}  // namespace
}  // namespace kb70
