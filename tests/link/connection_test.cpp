// RegulatorConnection against the board simulator: the bytes each command
// puts on the wire, the waits, the texts the operator sees, the connection
// state with its timers, and the silence watchdog. Waits return at once and
// the timer handlers are called directly.

#include "link/connection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "params/record.h"
#include "params/registers.h"
#include "support/connection_fixture.h"

namespace kb70 {
namespace {

using test::ConnectionFixture;

using namespace std::chrono_literals;

// Builds the stream-start command the connection sends for the chosen form: "$A7\r" for IEEE,
// "$A6\r" for decimal, so expected wire traffic follows the settings.
std::string StreamStart(bool ieee) { return ieee ? "$A7\r" : "$A6\r"; }

// Checks the three connection timers in the fixed order heartbeat, refresh, chart; for example
// (true, false, false) is the heartbeat-only pattern of the idle state with the port open.
void ExpectTimers(RegulatorConnection& link, bool heartbeat, bool refresh, bool chart) {
    EXPECT_EQ(link.TimerActive(ConnectionTimer::Heartbeat), heartbeat);
    EXPECT_EQ(link.TimerActive(ConnectionTimer::Refresh), refresh);
    EXPECT_EQ(link.TimerActive(ConnectionTimer::Chart), chart);
}

// --- connect ----------------------------------------------------------------

struct ConnectCase {
    const char* name;
    bool ieee;
    bool tag;  // the long version holds a "PRMF" word
};
// Lets gtest print the case name instead of raw bytes in test names and failure messages.
void PrintTo(const ConnectCase& c, std::ostream* out) { *out << c.name; }

class ConnectTest : public ConnectionFixture, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectTest, StopsOldStreamReadsTagAndStartsStream) {
    const ConnectCase& c = GetParam();
    settings_.ieee = c.ieee;
    // An empty format tag makes the simulated long version lack the word, so the connection
    // exhausts its tag-read retries.
    if (!c.tag) {
        Sim().SetFormatTag("");
    }

    ASSERT_TRUE(Link().Connect());

    // Leaving the stream, the explicit stop, then stop + tag read up to three
    // times until the tag is found.
    std::string expected = "$A\r$A\r$A\r$v\r";
    // Expected sleep durations in call order; each of the two extra stop and tag-read pairs below
    // adds one 150 ms wait.
    std::vector<int> waits = {100, 1000, 200, 150, 150};
    if (!c.tag) {
        // Two more stop and tag-read pairs make three tag reads in all, the most the connection
        // tries.
        expected += "$A\r$v\r$A\r$v\r";
        waits.insert(waits.end(), {150, 150});
    }
    expected += StreamStart(c.ieee);
    EXPECT_EQ(TakeWire(expected), expected);
    EXPECT_EQ(sleeper_.waits, waits);
    // A successful connect shows exactly one status line, and the cursor is begun and ended once
    // around it.
    EXPECT_EQ(view_.status_lines, std::vector<std::string>{" Connected to regulator"});
    EXPECT_EQ(view_.cursor_begins, 1);
    EXPECT_EQ(view_.cursor_ends, 1);
    // The tag is empty when no read found it, not a leftover value.
    EXPECT_EQ(Link().FormatTag(), c.tag ? "PRMF_v1.7a" : "");

    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
    ExpectTimers(Link(), true, true, true);
    // Heartbeat runs at 500 ms; refresh and chart both start at 125 ms.
    EXPECT_EQ(Link().TimerInterval(ConnectionTimer::Heartbeat), 500);
    EXPECT_EQ(Link().TimerInterval(ConnectionTimer::Refresh), 125);
    EXPECT_EQ(Link().TimerInterval(ConnectionTimer::Chart), 125);
    EXPECT_EQ(Link().PaneText(), "CONN: Online");
    EXPECT_TRUE(Link().RegulatorCommandsEnabled());
    // Regulator commands and the connect action are enabled as opposites.
    EXPECT_FALSE(Link().ConnectEnabled());

    // The monitor is the callback: the stream in the chosen form is decoded.
    EXPECT_TRUE(WaitForFirstRefresh());
}

// Three cases: both stream forms with a tag, plus the IEEE form where every tag read fails.
INSTANTIATE_TEST_SUITE_P(Forms, ConnectTest,
                         ::testing::Values(ConnectCase{"Ieee", true, true}, ConnectCase{"Decimal", false, true},
                                           ConnectCase{"NoFormatTag", true, false}));

using ConnectionTest = ConnectionFixture;

TEST_F(ConnectionTest, ConnectToMissingPort_ShowsOpenErrorAndStaysOffline) {
    settings_.port = "/dev/kb70-no-such-port";

    EXPECT_FALSE(Link().Connect());

    // The open failure reaches the operator as one status line carrying error code 6.
    EXPECT_EQ(view_.status_lines,
              std::vector<std::string>{" Error when trying to open the serial port - error 6 [Cmd open error]"});
    // The failure reason joins the port path and the system text for ENOENT.
    EXPECT_EQ(Link().LastOpenFailure().reason, std::string("/dev/kb70-no-such-port: ") + std::strerror(ENOENT));
    // A failed open shows "<error>" as the version, unlike "--" after a disconnect.
    EXPECT_EQ(Monitor().VersionText(), "<error>");
    EXPECT_EQ(Link().PaneText(), "CONN: Offline");
    EXPECT_FALSE(Link().RegulatorCommandsEnabled());
    EXPECT_TRUE(Link().ConnectEnabled());
    EXPECT_EQ(Link().ConnectionState(), kStateIdle);
    // Idle after a failed open runs no timers at all, unlike idle with an open port, which keeps
    // the heartbeat.
    ExpectTimers(Link(), false, false, false);
    // The busy cursor is still ended once, even though Connect returned early.
    EXPECT_EQ(view_.cursor_begins, 1);
    EXPECT_EQ(view_.cursor_ends, 1);
}

TEST_F(ConnectionTest, DeviceHangsUpDuringConnect_LaterExchangesFailAtOnceWithTheirCodes) {
    // After two writes the simulator hangs up, so only the first two stream stops reach it.
    Sim().HangUpAfter(2);           // the two stream stops, then the device is gone
    Serial().SetReplyTimeout(60s);  // far beyond any wait of a test that passes
    const auto start = std::chrono::steady_clock::now();
    // Connect still reports success; it only ends up with an empty format tag.
    ASSERT_TRUE(Link().Connect());
    const auto connecting = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(Sim().HungUp());
    // The hang-up closes the serial port on the host side.
    EXPECT_FALSE(Serial().IsOpen());
    EXPECT_EQ(Link().FormatTag(), "");
    // Every unanswered exchange would wait out its time-out (three tag reads:
    // three minutes); the waits here return at once.
    EXPECT_LT(connecting, 30s);

    // A command sent after the hang-up stays pending, so the next one finds
    // the port busy: its code as before, without the wait.
    std::string version;
    const auto asked = std::chrono::steady_clock::now();
    // A second exchange after the hang-up returns kTimeoutBusy instead of waiting out the 60 s
    // reply time-out.
    EXPECT_EQ(Serial().GetVersion(version), TSerial::kTimeoutBusy);
    EXPECT_EQ(Serial().StopStream(), TSerial::kTimeoutBusy);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s);
}

TEST_F(ConnectionTest, Disconnect_StopsStreamClosesPortAndGoesOffline) {
    ConnectStreaming();

    Link().Disconnect();

    // Disconnect sends a single stream stop followed by one 200 ms wait, then closes the port.
    EXPECT_EQ(TakeWire("$A\r"), "$A\r");
    EXPECT_EQ(sleeper_.waits, std::vector<int>{200});
    EXPECT_EQ(Link().ConnectionState(), kStateIdle);
    ExpectTimers(Link(), false, false, false);
    EXPECT_EQ(Link().PaneText(), "CONN: Offline");
    EXPECT_FALSE(Link().RegulatorCommandsEnabled());
    EXPECT_EQ(Monitor().VersionText(), "--");
    EXPECT_EQ(Link().StatusLine(), " Disconnected from regulator");
}

TEST_F(ConnectionTest, StateChanges_StopAndStartStreamAndTimers) {
    ConnectStreaming();
    ASSERT_TRUE(WaitForFirstRefresh());  // no refresh pending that could rewrite the texts
    // Puts a known readout in place so the clearing on leaving the stream can be seen.
    Monitor().SetStatusText("00000000 [ok]\n");

    // SetConnectionState returns the previous state; leaving streaming sends a stop, clears
    // readouts, redraws once, waits 200 ms and stops all timers.
    EXPECT_EQ(Link().SetConnectionState(kStateTransfer, true), kStateStreaming);
    EXPECT_EQ(TakeWire("$A\r"), "$A\r");
    EXPECT_EQ(Monitor().StatusText(), "--");  // readouts cleared on leaving the stream
    EXPECT_EQ(view_.redraws, 1);
    EXPECT_EQ(sleeper_.waits, std::vector<int>{200});
    ExpectTimers(Link(), false, false, false);

    // Entering the state it is in does nothing at all.
    EXPECT_EQ(Link().SetConnectionState(kStateTransfer, true), kStateTransfer);
    // Transfer to firmware changes no timer and sends nothing.
    EXPECT_EQ(Link().SetConnectionState(kStateFirmware, true), kStateTransfer);
    ExpectTimers(Link(), false, false, false);
    // Entering idle restarts only the heartbeat.
    EXPECT_EQ(Link().SetConnectionState(kStateIdle, true), kStateFirmware);
    ExpectTimers(Link(), true, false, false);
    // Value 7 is answered with the previous state, and the state stays idle.
    EXPECT_EQ(Link().SetConnectionState(7, true), kStateIdle);
    EXPECT_EQ(Link().ConnectionState(), kStateIdle);

    EXPECT_EQ(Link().SetConnectionState(kStateStreaming, true), kStateIdle);
    // Re-entering streaming sends the IEEE start and restarts all three timers; the waits still
    // hold only the earlier 200 ms, so none of these changes waited.
    EXPECT_EQ(TakeWire("$A7\r"), "$A7\r");
    ExpectTimers(Link(), true, true, true);
    EXPECT_EQ(sleeper_.waits, std::vector<int>{200});
}

TEST_F(ConnectionTest, SetChartPeriod_ClampsAndRestartsChartTimerInAnyState) {
    const struct {
        int asked;
        int period;
    } cases[] = {{50, 125}, {125, 125}, {1000, 1000}, {64000, 64000}, {70000, 64000}};
    for (const auto& c : cases) {
        Link().SetChartPeriod(c.asked);
        EXPECT_EQ(Link().ChartPeriod(), c.period) << c.asked;
        // The chart timer runs after every SetChartPeriod call, even with no port open.
        EXPECT_TRUE(Link().TimerActive(ConnectionTimer::Chart)) << c.asked;
        EXPECT_EQ(Link().TimerInterval(ConnectionTimer::Chart), c.period) << c.asked;
    }
    // Streaming runs timer 4 with the period set before.
    Link().SetChartPeriod(1000);
    ConnectStreaming();
    // Connecting keeps the period set earlier instead of resetting it to 125 ms.
    EXPECT_EQ(Link().TimerInterval(ConnectionTimer::Chart), 1000);
}

// --- commands -----------------------------------------------------------------

TEST_F(ConnectionTest, GetVersionWhileStreaming_StopsAndRestartsStream) {
    ConnectStreaming();

    // While streaming, the version request is bracketed by a stream stop and a restart in the
    // current form.
    EXPECT_EQ(Link().GetVersion(), TSerial::kOk);

    EXPECT_EQ(TakeWire("$A\r$V\r$A7\r"), "$A\r$V\r$A7\r");
    EXPECT_EQ(Monitor().VersionText(), "KB70 Regulator v2.15");
    // Two status lines appear: the version text itself, then the "Get version =" line.
    EXPECT_EQ(view_.status_lines,
              (std::vector<std::string>{" KB70 Regulator v2.15", " Get version = KB70 Regulator v2.15"}));
    EXPECT_TRUE(view_.warnings.empty());
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
    // Every busy cursor begun is ended, whatever the command's path.
    EXPECT_EQ(view_.cursor_begins, view_.cursor_ends);
}

TEST_F(ConnectionTest, GetVersionUnanswered_WarnsAndRestoresStream) {
    // Decimal form, so the restart after the failed request is "$A6\r".
    settings_.ieee = false;
    ConnectStreaming();
    Sim().SetSilent(true);
    Serial().SetReplyTimeout(200ms);  // nothing answers: no need to wait 2 to 3 s

    // A silent board yields kTimeoutEcho, yet the stream is still restarted afterwards.
    EXPECT_EQ(Link().GetVersion(), TSerial::kTimeoutEcho);

    EXPECT_EQ(TakeWire("$A\r$V\r$A6\r"), "$A\r$V\r$A6\r");
    // The version readout shows the text "<no respons>" exactly as the code produces it.
    EXPECT_EQ(Monitor().VersionText(), "<no respons>");
    // The operator gets this single warning, with a carriage return between its two sentences.
    EXPECT_EQ(view_.warnings, std::vector<std::string>{"Can not connect to regulator board\rPlease check connection "
                                                       "cable and power, or Firmware version 0.2xx"});
    EXPECT_EQ(view_.status_lines, std::vector<std::string>{" Get version = <no respons>"});
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
}

TEST_F(ConnectionTest, StopThenReboot_ClearsAutostartAndSendsBothCommands) {
    ConnectStreaming();
    VHFile1 record;
    // Other flags are set alongside autostart to show that Stop clears only the autostart bit.
    record.RegFlags = kRegAutostart | kRegLoopMode | kRegulatorPID;

    // A double-click on STOP: the Stop of the first click, then Reboot.
    EXPECT_EQ(Link().Stop(record), TSerial::kOk);
    // Stop while streaming sends "$Q" between a stream stop and a restart.
    EXPECT_EQ(TakeWire("$A\r$Q\r$A7\r"), "$A\r$Q\r$A7\r");
    EXPECT_EQ(record.RegFlags, kRegLoopMode | kRegulatorPID);
    EXPECT_EQ(Link().StatusLine(), " Stop regulator");

    Link().RunControlCommand(ControlCommand::Reboot);
    // Reboot sends the same "$BC" as loading from flash; only the status text differs.
    EXPECT_EQ(TakeWire("$A\r$BC\r$A7\r"), "$A\r$BC\r$A7\r");
    EXPECT_EQ(Link().StatusLine(), " Reboot regulator");
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
}

TEST_F(ConnectionTest, StopWhileIdle_SendsOnlyStopAndStaysIdle) {
    // Idle with the port open: the state the watchdog leaves behind.
    ConnectStreaming();
    ASSERT_TRUE(WaitForFirstRefresh());
    // Without OnTimer2 no record is refreshed, so the fourth chart tick trips the silence watchdog
    // just as a silent board would.
    for (int tick = 0; tick < 4; ++tick) {
        Link().OnTimer4();
    }
    ASSERT_EQ(Link().ConnectionState(), kStateIdle);
    ASSERT_EQ(TakeWire("$A\r"), "$A\r");
    // Clears the waits so that only waits made by Stop are counted.
    sleeper_.waits.clear();
    VHFile1 record;

    EXPECT_EQ(Link().Stop(record), TSerial::kOk);

    // While idle, Stop sends "$Q" alone: no stream stop, no restart, no wait, and the
    // heartbeat-only timers stay.
    EXPECT_EQ(TakeWire("$Q\r"), "$Q\r");
    EXPECT_EQ(Link().StatusLine(), " Stop regulator");
    EXPECT_EQ(Link().ConnectionState(), kStateIdle);
    ExpectTimers(Link(), true, false, false);
    EXPECT_TRUE(sleeper_.waits.empty());
}

TEST_F(ConnectionTest, Start_SetsAutostartAndSendsRunWithoutStateChange) {
    ConnectStreaming();
    VHFile1 record;
    record.RegFlags = kRegulatorPI;

    // Start sets autostart and sends "$W" directly, even while streaming, with no stream bracket,
    // status line or wait.
    Link().Start(record);

    EXPECT_EQ(TakeWire("$W\r"), "$W\r");
    EXPECT_EQ(record.RegFlags, kRegAutostart | kRegulatorPI);
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
    EXPECT_TRUE(view_.status_lines.empty());
    EXPECT_TRUE(sleeper_.waits.empty());
}

struct ControlCase {
    const char* name;
    ControlCommand command;
    // Bytes the command puts on the wire; status is the operator text without its leading blank.
    const char* wire;
    const char* status;
};
void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

class ControlCommandTest : public ConnectionFixture, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlCommandTest, SendsCommandShowsMessageAndResumesStream) {
    const ControlCase& c = GetParam();
    ConnectStreaming();

    Link().RunControlCommand(c.command);

    // Every control command is wrapped in a stream stop and an IEEE restart, since the fixture
    // connects in IEEE form.
    const std::string expected = std::string("$A\r") + c.wire + "$A7\r";
    EXPECT_EQ(TakeWire(expected), expected);
    // The connection prefixes a blank to each status message.
    EXPECT_EQ(view_.status_lines, std::vector<std::string>{std::string(" ") + c.status});
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
}

INSTANTIATE_TEST_SUITE_P(Commands, ControlCommandTest,
                         ::testing::Values(ControlCase{"SaveToFlash", ControlCommand::SaveToFlash, "$RW\r",
                                                       "Save regulator parameters to FLASH"},
                                           ControlCase{"ReadFromFlash", ControlCommand::ReadFromFlash, "$BC\r",
                                                       "Load regulator parameters from FLASH"},
                                           ControlCase{"FlashToDefault", ControlCommand::FlashToDefault, "$RC\r",
                                                       "Set regulator FLASH to default"},
                                           ControlCase{"Reboot", ControlCommand::Reboot, "$BC\r", "Reboot regulator"}));

TEST_F(ConnectionTest, StatusClear_SendsClearingStatusAndEmptiesLatch) {
    ConnectStreaming();
    // Feeds an error word to the monitor so that its latches hold something to clear.
    Monitor().ErrorWordText(0x00080009);
    ASSERT_NE(Monitor().ErrorLatches(), (std::pair<uint16_t, uint16_t>{0, 0}));

    Link().StatusClear();

    // The clear is sent as "$SC" between a stream stop and a restart, and it empties both latches.
    EXPECT_EQ(TakeWire("$A\r$SC\r$A7\r"), "$A\r$SC\r$A7\r");
    EXPECT_EQ(Monitor().ErrorLatches(), (std::pair<uint16_t, uint16_t>{0, 0}));
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
}

TEST_F(ConnectionTest, ReadFormatTag_CutsTagAtBlankAndFailsWithoutIt) {
    // Opens the port directly instead of calling Connect, so no stream runs and the tag read goes
    // straight to the wire.
    ASSERT_EQ(Serial().Open(Sim().DevicePath(), 115200), TSerial::kOk);
    std::string tag = "kept";

    Sim().SetFormatTag("PRMF_v1.6e");
    EXPECT_EQ(Link().ReadFormatTag(tag), TSerial::kOk);
    EXPECT_EQ(tag, "PRMF_v1.6e");

    tag = "kept";
    Sim().SetFormatTag("");
    EXPECT_EQ(Link().ReadFormatTag(tag), TSerial::kNoMatch);
    // On kNoMatch the out parameter keeps its previous value.
    EXPECT_EQ(tag, "kept");

    // The word may sit anywhere in the reply and run to its end.
    Sim().AddReplyOverride({"$v", false, {"KB70 v2.15 xPRMF_v1.7a"}});
    EXPECT_EQ(Link().ReadFormatTag(tag), TSerial::kOk);
    // The tag starts at "PRMF" and runs to the end of the reply.
    EXPECT_EQ(tag, "PRMF_v1.7a");
}

// --- timers -------------------------------------------------------------------

struct WatchdogCase {
    const char* name;
    bool ieee;
    bool silent_search;  // one timer 1 tick while the board is still silent
};
void PrintTo(const WatchdogCase& c, std::ostream* out) { *out << c.name; }

class WatchdogTest : public ConnectionFixture, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(WatchdogTest, SilentStreamDropsToIdleThenTimer1FindsBoardAgain) {
    const WatchdogCase& c = GetParam();
    settings_.ieee = c.ieee;
    ConnectStreaming();
    ASSERT_TRUE(WaitForFirstRefresh());
    Sim().SetSilent(true);

    // Three silent chart ticks keep the stream; the fourth one drops it.
    for (int tick = 1; tick <= 3; ++tick) {
        Link().OnTimer4();
        EXPECT_EQ(Link().ConnectionState(), kStateStreaming) << tick;
    }
    Link().OnTimer4();

    EXPECT_EQ(Link().ConnectionState(), kStateIdle);
    // Dropping to idle shows the no-regulator text, resets the version to "--" and the chart tick
    // count to 0, keeps only the heartbeat and sends one stream stop.
    EXPECT_EQ(Monitor().StatusText(), "error - no regulator found");
    EXPECT_EQ(Monitor().VersionText(), "--");
    EXPECT_EQ(Monitor().chart_ticks(), 0);
    ExpectTimers(Link(), true, false, false);
    EXPECT_EQ(TakeWire("$A\r"), "$A\r");

    if (c.silent_search) {
        Link().OnTimer1();
        // The heartbeat's board search sends a stop, a second stop and a version request, and it
        // stays idle while nothing answers.
        EXPECT_EQ(TakeWire("$A\r$A\r$V\r"), "$A\r$A\r$V\r");
        EXPECT_EQ(Link().ConnectionState(), kStateIdle);
    }

    Sim().SetSilent(false);
    sleeper_.waits.clear();
    view_.leds.clear();
    // Once the board answers, the same search is followed by a restart in the configured form and
    // a 500 ms green lamp flash.
    Link().OnTimer1();

    const std::string expected = "$A\r$A\r$V\r" + StreamStart(c.ieee);
    EXPECT_EQ(TakeWire(expected), expected);
    // The search waits twice for 150 ms, and these are the only waits.
    EXPECT_EQ(sleeper_.waits, (std::vector<int>{150, 150}));
    EXPECT_EQ(view_.leds, (std::vector<std::pair<Lamp, int>>{{Lamp::Green, 500}}));
    EXPECT_EQ(Monitor().VersionText(), "KB70 Regulator v2.15");
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
    ExpectTimers(Link(), true, true, true);
}

// IEEE with one failed search before the board returns, and decimal with the board answering at
// once.
INSTANTIATE_TEST_SUITE_P(Forms, WatchdogTest,
                         ::testing::Values(WatchdogCase{"IeeeAfterSilentSearch", true, true},
                                           WatchdogCase{"Decimal", false, false}));

TEST_F(ConnectionTest, ChartTicksWhileIdle_DoNotDropRestartedStream) {
    ConnectStreaming();
    ASSERT_TRUE(WaitForFirstRefresh());  // no refresh pending: only the timers move the count
    Link().SetConnectionState(kStateIdle, true);
    Link().SetChartPeriod(250);  // timer 4 runs whatever the state
    ASSERT_TRUE(Link().TimerActive(ConnectionTimer::Chart));
    // Four ticks while idle, the number that drops a live stream.
    for (int tick = 0; tick < 4; ++tick) {
        Link().OnTimer4();
    }
    ASSERT_EQ(Link().ConnectionState(), kStateIdle);

    Link().SetConnectionState(kStateStreaming, true);
    // Whatever count the idle ticks left behind, a single tick after restarting the stream must
    // not drop it.
    Link().OnTimer4();

    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
    EXPECT_NE(Monitor().StatusText(), "error - no regulator found");
    ExpectTimers(Link(), true, true, true);
}

TEST_F(ConnectionTest, LiveStream_ChartSamplesKeepWatchdogQuiet) {
    ConnectStreaming();
    // Eight ticks, twice the four that drop the stream, each followed by a refresh that takes the
    // chart sample.
    for (int tick = 0; tick < 8; ++tick) {
        Link().OnTimer4();
        Link().OnTimer2();  // the next record refreshes and takes the chart sample
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // The refresh completes off this thread, so the loop polls every 2 ms for up to 5 s until
        // the tick count returns to zero.
        while (Monitor().chart_ticks() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_EQ(Monitor().chart_ticks(), 0) << tick;
    }
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
}

TEST_F(ConnectionTest, Timer1WhileStreaming_FlashesHeartbeatAndSendsNothing) {
    ConnectStreaming();

    // While streaming, the heartbeat only flashes the green lamp for 500 ms and sends no bytes.
    Link().OnTimer1();

    EXPECT_EQ(view_.leds, (std::vector<std::pair<Lamp, int>>{{Lamp::Green, 500}}));
    EXPECT_TRUE(Sim().Transcript().empty());
}

// --- timers that fire inside an operation -------------------------------------

// Lets the connection's timers tick during every wait, as they do in a face
// whose waits keep the event loop running.
class TickingSleeper final : public Sleeper {
public:
    // Instead of sleeping, fires each timer handler the connection has, with five chart ticks,
    // more than the four that drop a stream, so any tick acted on inside an operation would show
    // up on the wire.
    void Wait(std::chrono::milliseconds) override {
        // Stays inert until SetUp points it at the connection.
        if (link == nullptr) {
            return;
        }
        link->OnTimer1();
        link->OnTimer2();
        for (int tick = 0; tick < 5; ++tick) {
            link->OnTimer4();
        }
    }
    // Not owned; set after the session is rebuilt.
    RegulatorConnection* link = nullptr;
};

class TicksInsideOperationsTest : public ConnectionFixture {
protected:
    void SetUp() override {
        ConnectionFixture::SetUp();
        // Replaces the fixture's session with one built on the ticking sleeper; the link pointer
        // is taken only afterwards, so it refers to the new connection.
        session_.emplace(settings_, view_, sink_, ticking_);
        ticking_.link = &Link();
    }

    TickingSleeper ticking_;
};

TEST_F(TicksInsideOperationsTest, ConnectAndSilentSearch_SendNothingForTheTicks) {
    ASSERT_TRUE(Link().Connect());
    // The same bytes as a plain connect with a tag: the ticks inside the waits add nothing.
    EXPECT_EQ(TakeWire("$A\r$A\r$A\r$v\r$A7\r"), "$A\r$A\r$A\r$v\r$A7\r");
    EXPECT_EQ(Link().ConnectionState(), kStateStreaming);
    EXPECT_FALSE(Link().Busy());

    // Idle with the port open: the board search of timer 1 runs once, the
    // ticks inside its waits (and inside the state change) search nothing.
    Sim().SetSilent(true);
    Link().SetConnectionState(kStateIdle, true);
    Link().OnTimer1();
    // The first "$A" comes from entering idle, then the search sends its stop, stop and version
    // request once.
    EXPECT_EQ(TakeWire("$A\r$A\r$A\r$V\r"), "$A\r$A\r$A\r$V\r");
    EXPECT_EQ(Link().ConnectionState(), kStateIdle);
    // Busy is cleared after both the connect and the search.
    EXPECT_FALSE(Link().Busy());
}

// --- the stoppable waits -------------------------------------------------------

TEST(StoppableSleeperTest, StopFromAnotherThreadEndsTheWaitAndEveryLaterOne) {
    std::stop_source stop;
    StoppableSleeper sleeper;
    sleeper.SetStopToken(stop.get_token());
    // The stop may land before or during the first wait; either way both waits must end early.
    std::thread stopper([&] { stop.request_stop(); });
    const auto start = std::chrono::steady_clock::now();
    sleeper.Wait(60s);  // would outlast the test's time-out
    sleeper.Wait(60s);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

    // A fresh token waits again.
    sleeper.SetStopToken({});
    const auto waited = std::chrono::steady_clock::now();
    sleeper.Wait(20ms);
    EXPECT_GE(std::chrono::steady_clock::now() - waited, 20ms);
}

}  // namespace
}  // namespace kb70
