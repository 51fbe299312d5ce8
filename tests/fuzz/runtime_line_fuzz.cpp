// Fuzz target: the runtime record path. The input's first byte holds the
// settings (bit 0 Fahrenheit, bit 1 service mode, bits 2-3 log sample rate,
// bit 4 log size limit); the rest are lines (split at CR or LF, cut at the
// serial engine's 1023 characters), each handed to RuntimeMonitor as the
// serial reader thread would, with the readouts due and a chart tick passed
// before every line, so decoding, error word, readouts, chart sample and log
// line all run. A log file is open throughout and started anew every few
// hundred inputs.
//
// Checks: a line counts as a valid record exactly when the decoder accepts
// it; an invalid line shows the invalid-data status; a valid one gives the
// error word's status text, a chart sample and a log line of 21 fields.

#include <unistd.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "runtime/logg_file.h"
#include "runtime/runtime_monitor.h"

namespace kb70 {
namespace {

using fuzz::FuzzCheck;

constexpr std::size_t kMaxLine = 1023;       // the serial engine cuts lines here
constexpr uint64_t kInputsPerLogFile = 256;  // keeps the log file small

class CountingSink final : public RuntimeSink {
public:
    void FlashLed(Lamp, int) override {}
    void FlashAlarms(uint16_t, uint16_t) override {}
    void AddChartSample(RuntimeRecord) override { ++chart_samples; }
    void ShowStatus(std::string_view) override {}

    uint64_t chart_samples = 0;
};

// A private folder for the log file, removed at exit.
class LogFolder final : public LogFileChooser {
public:
    LogFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kb70-fuzz-log-XXXXXX").string();
        FuzzCheck(::mkdtemp(pattern.data()) != nullptr, "cannot make a folder for the log file");
        folder_ = pattern;
    }
    ~LogFolder() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::optional<std::filesystem::path> ChooseLogFile(const std::string&) override { return folder_ / "log.txt"; }

private:
    std::filesystem::path folder_;
};

struct Harness {
    Harness()
        : monitor(sink, RuntimeMonitorOptions{
                            .celsius = true,
                            .service_mode = false,
                            .port_open = [] { return true; },
                            .connected = [] { return true; },
                            .local_time = [] { return std::tm{}; },
                            .steady_time = [this] { return now; },
                        }) {}

    CountingSink sink;
    LogFolder folder;
    std::chrono::steady_clock::time_point now{};
    RuntimeMonitor monitor;
    uint64_t inputs = 0;
};

Harness& State() {
    static Harness harness;
    return harness;
}

std::size_t Count(std::string_view text, char c) {
    std::size_t n = 0;
    for (char x : text) {
        n += x == c ? 1 : 0;
    }
    return n;
}

}  // namespace
}  // namespace kb70

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kb70;
    if (size == 0) {
        return 0;
    }
    Harness& h = State();
    const uint8_t settings = data[0];
    h.monitor.SetCelsius((settings & 0x01) == 0);
    h.monitor.SetServiceMode((settings & 0x02) != 0);
    if (h.inputs++ % kInputsPerLogFile == 0) {
        const LogSettings log{.sample_rate = (settings >> 2) & 0x03, .limit_size = (settings & 0x10) != 0};
        FuzzCheck(h.monitor.StartLogging(log, h.folder), "the log file does not open");
    }

    for (std::string_view line : fuzz::SplitLines(fuzz::AsText(data + 1, size - 1), "\r\n")) {
        line = line.substr(0, kMaxLine);
        RuntimeRecord expected = h.monitor.RecordSnapshot();
        const bool valid = DecodeRuntimeLine(line, expected);
        const uint64_t records = h.monitor.ValidRecordCount();
        const uint64_t samples = h.sink.chart_samples;

        h.now += std::chrono::milliseconds(50);  // the board's 20 lines a second
        h.monitor.OnRefreshTick();
        h.monitor.OnChartTick();
        h.monitor.OnRuntimeLine(kRuntimeLineKind, static_cast<int>(line.size()), line.data());

        FuzzCheck(h.monitor.ValidRecordCount() == records + (valid ? 1 : 0), "valid record count");
        const std::string status = h.monitor.StatusText();
        if (!valid) {
            FuzzCheck(status == kRuntimeInvalidStatus, "status after an invalid line");
            continue;
        }
        FuzzCheck(status.size() >= 12 && status.ends_with("]\n"), "status text after a valid line");
        FuzzCheck(h.sink.chart_samples == samples + 1, "chart sample after a valid line");
        const std::string log_line = LogSampleLine(h.monitor.RecordSnapshot());
        FuzzCheck(Count(log_line, '\t') == 20 && log_line.ends_with("\r\n"), "log line of 21 fields");
        for (const std::string* text : {&status, &log_line}) {
            FuzzCheck(fuzz::IsUtf8(*text), "texts are UTF-8");
        }
        const Readouts readouts = h.monitor.ReadoutsSnapshot();
        for (int control : kReadoutControls) {
            const std::string* text = readouts.ByControl(control);
            FuzzCheck(text != nullptr && text->size() < 64 && fuzz::IsUtf8(*text), "readout text");
        }
    }
    h.monitor.OnHeartbeatTick();
    return 0;
}
