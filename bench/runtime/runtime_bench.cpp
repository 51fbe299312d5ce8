// Throughput of the runtime stream: decoding alone for both line forms, and
// the whole record path per line with a log file open.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/runtime_monitor.h"
#include "runtime/runtime_record.h"
#include "runtime/runtime_sink.h"

namespace {

// A typical line of each form as the board sends it.
constexpr std::string_view kForm6Line =
    "[6 0001A2B3 00000001 03 00 55.5 7.25 7.25 25.31 24.88 23.5 41.06 2.48 25 24.97 0.03 1.52 12.875 0.014 "
    "25 24.04 3.215 0.61]";
constexpr std::string_view kForm7Line =
    "[7 0001A2B3 00000001 03 00 425E0000 40E80000 40E80000 41CA7AE1 41C70A3D 41BC0000 42243D71 401EB852 "
    "41C80000 41C7C28F 3CF5C28F 3FC28F5C 414E0000 3C656042 41C80000 41C051EC 404DC28F 3F1C28F6 3F1EB852 "
    "00000000 00000000 42A00000 42200000 07]";

void DecodeLines(benchmark::State& state, std::string_view line) {
    kb70::RuntimeRecord record;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kb70::DecodeRuntimeLine(line, record));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodeForm6(benchmark::State& state) { DecodeLines(state, kForm6Line); }
void BM_DecodeForm7(benchmark::State& state) { DecodeLines(state, kForm7Line); }
BENCHMARK(BM_DecodeForm6);
BENCHMARK(BM_DecodeForm7);

class TempFileChooser : public kb70::LogFileChooser {
public:
    std::optional<std::filesystem::path> ChooseLogFile(const std::string&) override { return path; }
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kb70_runtime_bench_" + std::to_string(::getpid()) + ".txt");
};

// Decode, log line (divisor 1) and, when `refresh_every_line`, the readout
// refresh with status text for every line (the worst case: the 125 ms tick
// normally lets one line in about three through).
void RecordPath(benchmark::State& state, bool refresh_every_line) {
    kb70::NullRuntimeSink sink;
    TempFileChooser chooser;
    {
        kb70::RuntimeMonitor monitor(sink);
        if (!monitor.StartLogging(kb70::LogSettings{}, chooser)) {
            state.SkipWithError("cannot create the log file");
            return;
        }
        for (auto _ : state) {
            if (refresh_every_line) {
                monitor.OnRefreshTick();
            }
            monitor.OnRuntimeLine(kb70::kRuntimeLineKind, kForm7Line);
        }
        monitor.StopLogging();
    }
    std::error_code ignored;
    std::filesystem::remove(chooser.path, ignored);
    state.SetItemsProcessed(state.iterations());
}

void BM_RecordPathLogged(benchmark::State& state) { RecordPath(state, false); }
void BM_RecordPathLoggedAndRefreshed(benchmark::State& state) { RecordPath(state, true); }
BENCHMARK(BM_RecordPathLogged);
BENCHMARK(BM_RecordPathLoggedAndRefreshed);

}  // namespace

BENCHMARK_MAIN();
