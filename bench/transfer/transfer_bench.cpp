// A complete parameter download and upload through RegulatorConnection and
// TSerial against the board simulator. Each iteration's time is set by hand
// (UseManualTime) from the transfer call alone; the counters compare it with
// the wire time of the bytes it moved: command, echo and reply bytes of every
// exchange at 10 bits a byte and 115200 baud, one exchange after another.
// "ratio" is the measured time over that limit (goal: at most 1.10 when the
// simulator paces its output at 115200 baud).

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <string>
#include <thread>

#include "app/settings.h"
#include "link/board_session.h"
#include "link/connection.h"
#include "link/serial.h"
#include "params/document.h"
#include "params/transfer.h"
#include "runtime/runtime_monitor.h"
#include "sim/simulator.h"

namespace {

using namespace std::chrono_literals;

constexpr double kWireBaud = 115200.0;
constexpr double kBitsPerByte = 10.0;

class NoWaits final : public kb70::Sleeper {
public:
    void Wait(std::chrono::milliseconds) override {}
};

kb70::sim::SimOptions Options(int baud) {
    kb70::sim::SimOptions options;
    options.baud = baud;
    options.plant.startup_delay_s = 0;
    return options;
}

// Simulator and board session with the port open and the board not
// streaming, so that only the transfer's own bytes move.
struct Rig {
    explicit Rig(int baud) : sim(Options(baud)) {
        std::string error;
        started = sim.Start(&error) && session.Serial().Open(sim.DevicePath(), 115200) == kb70::TSerial::kOk;
        settings.port = QString::fromStdString(sim.DevicePath());
    }

    kb70::sim::Simulator sim;
    kb70::GlobalSettings settings;
    kb70::NullRuntimeSink sink;
    kb70::NullConnectionView view;
    NoWaits sleeper;
    kb70::BoardSession session{settings, view, sink, sleeper};
    kb70::RegulatorConnection& link = session.Connection();
    kb70::CZO_ZivarerizDoc doc;
    bool started = false;
};

void BM_Transfer(benchmark::State& state, bool upload, int baud) {
    Rig rig(baud);
    if (!rig.started) {
        state.SkipWithError("simulator or port did not start");
        return;
    }
    double elapsed_total = 0;
    double limit_total = 0;
    double board_limit_total = 0;
    double exchanges = 0;
    for (auto _ : state) {
        rig.sim.ClearTranscript();
        rig.sim.ClearCommands();
        const uint64_t sent_before = rig.sim.SentBytes();

        const auto start = std::chrono::steady_clock::now();
        const int32_t code =
            upload ? kb70::UploadParameters(rig.link, rig.doc) : kb70::DownloadParameters(rig.link, rig.doc);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (code != kb70::TSerial::kOk) {
            state.SkipWithError("transfer failed");
            break;
        }
        state.SetIterationTime(elapsed.count());

        // The simulator counts a write just after it; let the last one land.
        std::this_thread::sleep_for(2ms);
        const double board_bytes = static_cast<double>(rig.sim.SentBytes() - sent_before);
        const double bytes = static_cast<double>(rig.sim.Transcript().size()) + board_bytes;
        elapsed_total += elapsed.count();
        limit_total += bytes * kBitsPerByte / kWireBaud;
        board_limit_total += board_bytes * kBitsPerByte / kWireBaud;
        exchanges += static_cast<double>(rig.sim.Commands().size());
    }
    if (limit_total > 0) {
        const double iterations = static_cast<double>(state.iterations());
        state.counters["wire_limit_ms"] = limit_total / iterations * 1e3;
        state.counters["ratio"] = elapsed_total / limit_total;
        // The pty delivers the PC's bytes at once; only the board's side is
        // paced. Against the time of the paced bytes alone, the ratio shows
        // what the link adds on top of the wire it actually waits for.
        state.counters["board_wire_ms"] = board_limit_total / iterations * 1e3;
        state.counters["ratio_to_board_bytes"] = elapsed_total / board_limit_total;
        state.counters["exchanges"] = exchanges / iterations;
    }
}

BENCHMARK_CAPTURE(BM_Transfer, download_paced_115200, false, 115200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Transfer, upload_paced_115200, true, 115200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Transfer, download_unpaced, false, 0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Transfer, upload_unpaced, true, 0)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the connection's timers need one
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
