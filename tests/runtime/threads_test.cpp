// The record path under load from a second thread: a source feeds runtime
// lines as fast as it can while the main thread (standing in for the
// user-interface thread) starts and stops log files, switches the unit, ticks
// the timers and reads the texts. Checks that every valid record delivered
// while a file was open is in that file, that the texts are never torn, and
// that the texts end on the newest record. Run under ThreadSanitizer too.
//
// The lines come through RuntimeLineSource; the in-process source below can
// be swapped for one that drives the board simulator over TSerial.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/fixed_text.h"
#include "runtime/runtime_monitor.h"
#include "runtime_test_support.h"

namespace kb70 {
namespace {

using namespace std::chrono_literals;
using test::ReadCrLfLines;

constexpr auto kDeadline = 60s;

// The valid line number n carries this record; n counts valid lines from 1.
RuntimeRecord Numbered(uint32_t n) {
    const float k = static_cast<float>(n % 200);
    RuntimeRecord r;
    r.gTsCnt = n;
    r.fgTc = k;
    r.fgTa1 = k;
    r.fgTa2 = k + 0.5f;
    r.fgTr = k - 10;
    r.g_vin = k;
    r.g_curr = k;
    r.g_error = n % 7 == 0 ? 0x4 : 0;
    return r;
}

// Delivers runtime lines (kind and text, as TSerial's callback does) from a
// thread of its own.
class RuntimeLineSource {
public:
    using Deliver = std::function<void(int kind, std::string_view text)>;
    virtual ~RuntimeLineSource() = default;
    virtual void Start(Deliver deliver) = 0;
    // Returns when no further line will be delivered.
    virtual void Stop() = 0;
    // The number of the last valid line delivered (after Stop).
    virtual uint32_t LastNumber() const = 0;
};

// Numbered lines of both forms, an invalid line now and then, and the odd
// non-runtime kind, as fast as possible.
class InProcessSource : public RuntimeLineSource {
public:
    ~InProcessSource() override { Stop(); }
    void Start(Deliver deliver) override {
        thread_ = std::jthread([this, deliver = std::move(deliver)](std::stop_token stop) {
            uint32_t n = 0;
            while (!stop.stop_requested()) {
                ++n;
                if (n % 97 == 0) {
                    deliver(kRuntimeLineKind, "[7 FFFFFFF0 1 2,3]");
                }
                if (n % 89 == 0) {
                    deliver(3, "$V");
                }
                const RuntimeRecord r = Numbered(n);
                deliver(kRuntimeLineKind, n % 5 == 0 ? test::Form6Line(r) : test::Form7Line(r));
                last_.store(n);
            }
        });
    }
    void Stop() override {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }
    uint32_t LastNumber() const override { return last_.load(); }

private:
    std::atomic<uint32_t> last_{0};  // written by the feeding thread
    std::jthread thread_;
};

class AlwaysChooses : public LogFileChooser {
public:
    explicit AlwaysChooses(std::filesystem::path path) : path_(std::move(path)) {}
    std::optional<std::filesystem::path> ChooseLogFile(const std::string&) override { return path_; }

private:
    std::filesystem::path path_;
};

// Every readout set comes from one record: the unconverted values agree, and
// the temperatures are that record's in one of the two units.
void ExpectConsistent(const Readouts& r) {
    if (r[Readout::Uin] == "--") {
        EXPECT_EQ(r[Readout::T1], "--");
        EXPECT_EQ(r[Readout::Main], "--");
        return;
    }
    const float k = std::stof(r[Readout::Uin]);
    EXPECT_EQ(r[Readout::IMain], FixedText(k, 2));
    EXPECT_EQ(r[Readout::Main], FixedText(k, 0));
    // T2 (k + 0.5) is never 0, so it tells the unit.
    const bool celsius = r[Readout::T2] == FixedText(ToDisplayTemperature(k + 0.5f, true), 2);
    EXPECT_EQ(r[Readout::T1], FixedText(ToDisplayTemperature(k, celsius), 2));
    EXPECT_EQ(r[Readout::T2], FixedText(ToDisplayTemperature(k + 0.5f, celsius), 2));
    EXPECT_EQ(r[Readout::Sp1], FixedText(ToDisplayTemperature(k - 10, celsius), 2));
}

struct Recording {
    std::filesystem::path file;
    int divisor;
    uint64_t start_before, start_after;  // valid records counted around StartLogging
    uint64_t stop_before, stop_after;    // and around StopLogging
};

class RecordPathThreads : public ::testing::Test {
protected:
    // Plays the user-interface thread until `count` more valid records have
    // arrived: timer ticks, text reads, latch clears.
    void RunUntil(uint64_t more) {
        const uint64_t target = monitor.ValidRecordCount() + more;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        for (int i = 0; monitor.ValidRecordCount() < target; ++i) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the source stalled";
            monitor.OnRefreshTick();
            if (i % 8 == 0) {
                monitor.OnHeartbeatTick();
            }
            if (i % 16 == 0) {
                monitor.OnChartTick();
            }
            if (i % 64 == 0) {
                monitor.ClearErrorLatch();
            }
            if (i % 128 == 0) {
                monitor.ClearReadouts();
            }
            ExpectConsistent(monitor.ReadoutsSnapshot());
            std::this_thread::yield();
        }
    }

    test::TempDir dir;
    test::RecordingSink sink;
    RuntimeMonitor monitor{sink};
    InProcessSource source;
};

TEST_F(RecordPathThreads, EveryRecordWhileAFileIsOpenIsLoggedAndTextsStayWhole) {
    source.Start([this](int kind, std::string_view text) { monitor.OnRuntimeLine(kind, text); });
    std::vector<Recording> recordings;
    for (int i = 0; i < 12; ++i) {
        RunUntil(150);
        if (HasFatalFailure()) {
            return;
        }
        Recording rec{dir / ("run" + std::to_string(i) + ".txt"), i % 2 == 0 ? 1 : 2, 0, 0, 0, 0};
        AlwaysChooses chooser(rec.file);
        rec.start_before = monitor.ValidRecordCount();
        ASSERT_TRUE(monitor.StartLogging(LogSettings{i % 2, false}, chooser));
        rec.start_after = monitor.ValidRecordCount();
        monitor.SetCelsius(i % 3 != 0);
        RunUntil(250);
        if (HasFatalFailure()) {
            return;
        }
        monitor.SetVersionText("v" + std::to_string(i));
        rec.stop_before = monitor.ValidRecordCount();
        monitor.StopLogging();
        rec.stop_after = monitor.ValidRecordCount();
        recordings.push_back(rec);
    }
    source.Stop();

    // The record is the newest line's, and after a refresh tick the next
    // line's texts are shown.
    const uint32_t last = source.LastNumber();
    EXPECT_EQ(monitor.RecordSnapshot().gTsCnt, last);
    EXPECT_EQ(monitor.ValidRecordCount(), last);
    monitor.OnRefreshTick();
    monitor.OnRuntimeLine(kRuntimeLineKind, test::Form7Line(Numbered(last + 1)));
    Readouts expected = monitor.ReadoutsSnapshot();
    FormatReadouts(Numbered(last + 1), monitor.Celsius(), false, expected);
    EXPECT_EQ(monitor.ReadoutsSnapshot(), expected);

    uint64_t previous_last = 0;
    for (const Recording& rec : recordings) {
        SCOPED_TRACE(rec.file.filename().string());
        const auto lines = ReadCrLfLines(rec.file);
        ASSERT_GE(lines.size(), 11u);
        EXPECT_EQ(lines[1].rfind("START LOGG - ", 0), 0u);
        EXPECT_EQ(lines[6].rfind("gTsCnt\t", 0), 0u) << "no sample line inside the header";
        EXPECT_EQ(lines[lines.size() - 3].rfind("STOP LOGG - ", 0), 0u) << "the closing block ends the file";
        std::vector<uint64_t> numbers;
        for (std::size_t i = 7; i + 4 < lines.size(); ++i) {
            const uint64_t n = std::stoull(lines[i].substr(0, 8));
            ASSERT_EQ(lines[i] + "\r\n", LogSampleLine(Numbered(static_cast<uint32_t>(n)))) << "line " << i;
            numbers.push_back(n);
        }
        ASSERT_FALSE(numbers.empty());
        // Started at some count c in [start_before, start_after]: the first
        // line is record c + divisor, then every divisor-th record, up to the
        // last one at or before the stop count d in [stop_before, stop_after].
        const uint64_t d = static_cast<uint64_t>(rec.divisor);
        EXPECT_GE(numbers.front(), rec.start_before + d);
        EXPECT_LE(numbers.front(), rec.start_after + d);
        for (std::size_t i = 1; i < numbers.size(); ++i) {
            ASSERT_EQ(numbers[i], numbers[i - 1] + d) << "gap or repeat";
        }
        EXPECT_LE(numbers.back(), rec.stop_after);
        EXPECT_GT(numbers.back() + d, rec.stop_before);
        EXPECT_GT(numbers.front(), previous_last);
        previous_last = numbers.back();
    }

    std::vector<uint32_t> charted;
    for (const auto& e : sink.Events()) {
        if (e.kind == test::RecordingSink::Event::Chart) {
            charted.push_back(e.record.gTsCnt);
        }
    }
    EXPECT_FALSE(charted.empty());
    EXPECT_TRUE(std::is_sorted(charted.begin(), charted.end()));
}

// A sink that reads the monitor from another thread and waits for the answer:
// it would time out if the monitor held its lock while calling the sink.
class ReenteringSink : public RuntimeSink {
public:
    void FlashLed(Lamp, int) override { Check(); }
    void FlashAlarms(uint16_t, uint16_t) override { Check(); }
    void AddChartSample(RuntimeRecord) override { Check(); }
    void ShowStatus(std::string_view) override { Check(); }

    RuntimeMonitor* monitor = nullptr;
    std::atomic<int> answered{0};
    std::atomic<int> timed_out{0};

private:
    void Check() {
        auto answer = std::async(std::launch::async, [this] { return monitor->ReadoutsSnapshot(); });
        if (answer.wait_for(10s) == std::future_status::ready) {
            ++answered;
        } else {
            ++timed_out;
        }
    }
};

TEST(RecordPathLocking, SinkIsCalledWithoutTheLock) {
    test::TempDir dir;
    ReenteringSink sink;
    RuntimeMonitor monitor(sink);
    sink.monitor = &monitor;
    AlwaysChooses chooser(dir / "lock.txt");
    monitor.StartLogging({}, chooser);  // status
    monitor.OnChartTick();
    RuntimeRecord r = Numbered(1);
    r.g_error = 0x2;
    monitor.OnRuntimeLine(kRuntimeLineKind, test::Form7Line(r));  // stream lamp, chart, red lamp, alarms
    monitor.StopLogging();                                        // status
    EXPECT_EQ(sink.timed_out.load(), 0);
    EXPECT_EQ(sink.answered.load(), 6);
}

}  // namespace
}  // namespace kb70
