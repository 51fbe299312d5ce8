// Runtime log files, end to end through the record path: header, sample
// lines and their decimation and limit, the closing block, file names and
// proposals, flushing and write errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "monitor_fixture.h"
#include "runtime/logg_file.h"

namespace kb70 {
namespace {

using test::ReadCrLfLines;

// This 50-hyphen line frames the header and the closing block. SampleLines uses it to find where
// the samples end.
const std::string kHyphens(50, '-');
// The tab-separated title row has 21 columns, one per sample column. F1_curr, F2_curr, the aux
// words, the effect fields and combo have no column.
const std::string kColumns =
    "gTsCnt\tg_error\tg_pwm_mode\tfgtFLAG\tfgTc\tfgF1Tc\tfgF2Tc\tfgTa1\tfgTa2\tfgTa3\tfgTa4\tfgTrExt\tfgTr\t"
    "frTa\tfrTe\tfrTp\tfrTi\tfrTd\tfrTLPr\tg_vin\tg_curr";

// Lists the seven header lines in order. The START stamp is the fixture's manual clock at start,
// and the target is the version text, "--" when none was set. The rate line depends on the
// sample-rate setting.
std::vector<std::string> Header(const std::string& target, const std::string& rate_line) {
    return {kHyphens,
            "START LOGG - 10/30/12 : 14:05:09",
            "Software version = [VA_Zodararer 1.0.1]",
            "Target version = [" + target + "]",
            rate_line,
            kHyphens,
            kColumns};
}

// The sample lines of a file (after the 7 header lines, before a STOP block).
std::vector<std::string> SampleLines(const std::vector<std::string>& lines) {
    // Skips the 7 header lines and stops at the first hyphen line. The closing block and the empty
    // string after the final CRLF are therefore excluded.
    std::vector<std::string> samples;
    for (std::size_t i = 7; i < lines.size() && lines[i] != kHyphens; ++i) {
        samples.push_back(lines[i]);
    }
    return samples;
}

using LogFile = test::MonitorFixture;

// In a sample line, the counter has 8 digits, the error word 4 hex digits and the two bytes 2 hex
// digits each. fgTc to fgF2Tc are rounded to one decimal (99.56 gives 99.6, -1.26 gives -1.3).
// fgTa1 to fgTr get three decimals, frTa to frTLPr four, and g_vin and g_curr three. The STOP
// stamp uses the clock at stop time. The final "" shows the file ends with CRLF.
TEST_F(LogFile, WritesHeaderSampleLinesAndStopBlock) {
    monitor->SetVersionText("KB70 v0.215");
    StartLog("run");
    RuntimeRecord r;
    r.gTsCnt = 5;
    r.g_error = 0x10;
    r.g_pwm_mode = 3;
    r.fgtFLAG = 0xAB;
    r.fgTc = 99.56f;
    r.fgF1Tc = -1.26f;
    r.fgF2Tc = 0;
    r.fgTa1 = 25.5f;
    r.fgTa2 = -3.25f;
    r.fgTa3 = 100;
    r.fgTa4 = 45.125f;
    r.fgTrExt = 2.5f;
    r.fgTr = 20;
    r.frTa = 19.875f;
    r.frTe = 0.125f;
    r.frTp = -12.5f;
    r.frTi = 3;
    r.frTd = 0;
    r.frTLPr = 20;
    r.g_vin = 24.04f;
    r.g_curr = 1.5f;
    r.F1_curr = 9;                                       // form 7 extras are not logged
    monitor->OnRuntimeLine(kRuntimeLineKind, "[7 1 2");  // invalid lines leave no trace
    Feed(r);
    monitor->SetCelsius(false);  // the log stays in deg C
    Feed(r);
    clock.local.tm_hour = 15;
    clock.local.tm_min = 0;
    clock.local.tm_sec = 0;
    monitor->StopLogging();

    const std::string sample =
        "00000005\t0010\t03\tAB\t99.6\t-1.3\t0.0\t25.500\t-3.250\t100.000\t45.125\t2.500\t20.000\t"
        "19.8750\t0.1250\t-12.5000\t3.0000\t0.0000\t20.0000\t24.040\t1.500";
    std::vector<std::string> expected = Header("KB70 v0.215", "Sample rate:  20 samples / sec");
    expected.insert(expected.end(), {sample, sample, kHyphens, "STOP LOGG - 10/30/12 : 15:00:00", kHyphens, ""});
    EXPECT_EQ(ReadCrLfLines(dir / "run.txt"), expected);
    EXPECT_EQ(test::ReadFile(dir / "run.txt").back(), '\n');
    EXPECT_EQ(sink.Statuses(), (std::vector<std::string>{"Open logg file...", "Stop log file"}));
    EXPECT_FALSE(monitor->IsLogging());
}

// The counter is printed as a signed decimal padded to 8 characters. 123456789 needs nine digits,
// and 0xFFFFFFFF prints as -1, giving "-0000001". The error word is hex with at least 4 digits, so
// 0x12345 widens to five. Every line ends in CRLF.
TEST(LogSampleLine, IntegerColumns) {
    struct Case {
        uint32_t counter;
        uint32_t error;
        uint8_t pwm;
        const char* start;
    };
    for (const Case& c :
         {Case{5, 0x10, 3, "00000005\t0010\t03\t00\t"}, Case{123456789, 0x12345, 0xFF, "123456789\t12345\tFF\t00\t"},
          Case{0xFFFFFFFF, 0, 0, "-0000001\t0000\t00\t00\t"}}) {
        RuntimeRecord r;
        r.gTsCnt = c.counter;
        r.g_error = c.error;
        r.g_pwm_mode = c.pwm;
        const std::string line = LogSampleLine(r);
        EXPECT_EQ(line.substr(0, std::string(c.start).size()), c.start);
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    }
}

struct RateCase {
    int sample_rate;
    int divisor;
    const char* header_line;
};

std::ostream& operator<<(std::ostream& out, const RateCase& c) { return out << "SAMPLERATE " << c.sample_rate; }

class LogDecimation : public test::MonitorFixture, public ::testing::WithParamInterface<RateCase> {};

// Of 400 records numbered 1 to 400, every divisor-th one is logged, giving exactly 400 / divisor
// samples. For example, rate 3 keeps counters 200 and 400. Rates 7 and -1 fall back to logging
// every record, like rate 0.
TEST_P(LogDecimation, WritesEveryNthValidRecord) {
    const RateCase& c = GetParam();
    StartLog("rate", LogSettings{c.sample_rate, false});
    for (uint32_t n = 1; n <= 400; ++n) {
        Feed(Numbered(n));
    }
    monitor->StopLogging();

    const auto lines = ReadCrLfLines(dir / "rate.txt");
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), Header("--", c.header_line));
    const auto samples = SampleLines(lines);
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(400 / c.divisor));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        char counter[16];
        std::snprintf(counter, sizeof counter, "%08d\t", static_cast<int>((i + 1) * c.divisor));
        EXPECT_EQ(samples[i].substr(0, 9), counter) << "sample " << i;
    }
    // The four lines after the samples are hyphens, STOP, hyphens, and the empty string that
    // follows the final CRLF.
    EXPECT_EQ(lines.size(), 7 + samples.size() + 4) << "closing block follows the last sample";
}

INSTANTIATE_TEST_SUITE_P(Rates, LogDecimation,
                         ::testing::Values(RateCase{0, 1, "Sample rate:  20 samples / sec"},
                                           RateCase{1, 2, "Sample rate:  10 samples / sec"},
                                           RateCase{2, 20, "Sample rate:  1 samples / sec"},
                                           RateCase{3, 200, "Sample rate:  1 samples / 10 sec"},
                                           RateCase{7, 1, "Sample rate:  20 samples / sec"},
                                           RateCase{-1, 1, "Sample rate:  20 samples / sec"}));

// With the limit flag set, 65003 records give 65000 samples, the last one numbered 65000. The file
// stays open, and StopLogging still writes the closing block. The clock has not moved, so the STOP
// stamp equals the START stamp.
TEST_F(LogFile, LimitStopsWritingAt65000Samples) {
    StartLog("limit", LogSettings{0, true});
    for (uint32_t n = 1; n <= 65003; ++n) {
        Feed(Numbered(n));
    }
    EXPECT_TRUE(monitor->IsLogging()) << "reaching the limit does not close the file";
    monitor->StopLogging();

    const auto lines = ReadCrLfLines(dir / "limit.txt");
    const auto samples = SampleLines(lines);
    ASSERT_EQ(samples.size(), 65000u);
    EXPECT_EQ(samples.back().substr(0, 9), "00065000\t");
    ASSERT_EQ(lines.size(), 7u + 65000u + 4u);
    EXPECT_EQ(lines[7 + 65000 + 1], "STOP LOGG - 10/30/12 : 14:05:09");
}

// ".txt" is added only when the final path component has no dot. A dot in a folder name ("a.d")
// doesn't count, and a trailing dot ("run.") counts as an extension.
TEST(LogFileName, TxtAddedOnlyWhenTheNameHasNoDot) {
    for (auto [chosen, used] : {std::pair{"/tmp/run", "/tmp/run.txt"}, std::pair{"/tmp/run.csv", "/tmp/run.csv"},
                                std::pair{"/tmp/run.2", "/tmp/run.2"}, std::pair{"/tmp/run.", "/tmp/run."},
                                std::pair{"/tmp/a.d/run", "/tmp/a.d/run.txt"}, std::pair{"run", "run.txt"}}) {
        EXPECT_EQ(WithLogExtension(chosen), std::filesystem::path(used)) << chosen;
    }
}

// The answers run in order: "a" opens a.txt, nullopt cancels, a path in a folder that doesn't
// exist fails to open, "c.log" opens unchanged, and the fifth call finds no answer. The proposed
// number advances only after a file opens: 001, then 002 three times, then 003. LogFileNumber is
// 2, and neither opened file gets a closing block.
TEST_F(LogFile, ProposalsCountOnlyOpenedFiles) {
    chooser.answers = {dir / "a", std::nullopt, dir / "missing" / "b", dir / "c.log"};
    for (int i = 0; i < 5; ++i) {
        monitor->StartLogging({}, chooser);  // the fifth is cancelled: no answers left
    }

    EXPECT_EQ(chooser.proposals,
              (std::vector<std::string>{"LoggFile001", "LoggFile002", "LoggFile002", "LoggFile002", "LoggFile003"}));
    EXPECT_EQ(monitor->LogFileNumber(), 2);
    EXPECT_EQ(sink.Statuses(), std::vector<std::string>(5, "Open logg file..."));
    EXPECT_FALSE(monitor->IsLogging());
    // Starting again closes the open file without a closing block.
    EXPECT_EQ(ReadCrLfLines(dir / "a.txt"), Header("--", "Sample rate:  20 samples / sec"));
    EXPECT_EQ(ReadCrLfLines(dir / "c.log").size(), 7u);
}

// Destroying the monitor while recording leaves the header and the one sample, 8 lines, with no
// closing block.
TEST_F(LogFile, ExitWhileRecordingLeavesNoStopBlock) {
    StartLog("exit");
    Feed(Numbered(1));
    monitor.reset();
    const auto lines = ReadCrLfLines(dir / "exit.txt");
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines.back().substr(0, 9), "00000001\t");
}

// The file is read from disk, so it shows only flushed lines. The fourth line arrives a full
// second after the start and brings all four to disk. The fifth reaches disk only after two
// heartbeat ticks have spanned a second with no further lines.
TEST_F(LogFile, SampleLinesReachTheDiskWithinASecond) {
    StartLog("flush");
    for (uint32_t n = 1; n <= 3; ++n) {
        Feed(Numbered(n));
    }
    clock.Advance(std::chrono::milliseconds(1000));
    Feed(Numbered(4));
    EXPECT_EQ(SampleLines(ReadCrLfLines(dir / "flush.txt")).size(), 4u) << "flushed by a line after a second";

    Feed(Numbered(5));  // then the stream goes silent
    clock.Advance(std::chrono::milliseconds(500));
    monitor->OnHeartbeatTick();
    clock.Advance(std::chrono::milliseconds(500));
    monitor->OnHeartbeatTick();
    EXPECT_EQ(SampleLines(ReadCrLfLines(dir / "flush.txt")).size(), 5u) << "flushed by the heartbeat tick";
    EXPECT_TRUE(monitor->IsLogging());
}

// On Linux, /dev/full can be opened but every write that reaches the device fails. After the
// failure, recording stops and the status is posted. Later lines and ticks post nothing more. Each
// pass restarts into the same symlink.
TEST_F(LogFile, WriteErrorStopsRecordingAndSaysSo) {
    // A file on a full device: the writes fill the buffer, the flush fails.
    std::filesystem::create_symlink("/dev/full", dir / "full.txt");
    for (const bool by_heartbeat : {false, true}) {
        SCOPED_TRACE(by_heartbeat ? "detected at the heartbeat" : "detected at a sample line");
        StartLog("full.txt");
        Feed(Numbered(1));
        ASSERT_TRUE(monitor->IsLogging());
        clock.Advance(std::chrono::milliseconds(1000));
        if (by_heartbeat) {
            monitor->OnHeartbeatTick();
        } else {
            Feed(Numbered(2));
        }
        EXPECT_FALSE(monitor->IsLogging());
        EXPECT_EQ(sink.Statuses().back(), "Log file write error - logging stopped");
        const auto statuses = sink.Statuses().size();
        for (uint32_t n = 3; n < 10; ++n) {
            Feed(Numbered(n));
        }
        clock.Advance(std::chrono::milliseconds(1000));
        monitor->OnHeartbeatTick();
        EXPECT_EQ(sink.Statuses().size(), statuses) << "reported once";
    }
}

// With no open file, StopLogging posts the stop status and writes nothing.
TEST_F(LogFile, StopWithoutFileOnlyShowsStatus) {
    monitor->StopLogging();
    EXPECT_EQ(sink.Statuses(), std::vector<std::string>{"Stop log file"});
}

// The first toggle opens t.txt through the chooser, and the second closes it with a closing block:
// 7 header lines plus 4 closing lines.
TEST_F(LogFile, ToggleStartsAndStops) {
    chooser.answers = {dir / "t"};
    monitor->ToggleLogging({}, chooser);
    EXPECT_TRUE(monitor->IsLogging());
    monitor->ToggleLogging({}, chooser);
    EXPECT_FALSE(monitor->IsLogging());
    EXPECT_EQ(ReadCrLfLines(dir / "t.txt").size(), 7u + 4u);
}

}  // namespace
}  // namespace kb70
