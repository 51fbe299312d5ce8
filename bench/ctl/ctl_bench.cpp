// How long a bench script waits for kb70ctl: the whole run of the program
// (start, profile, port, board, exit) for "get" against "version", on the
// simulated board over its pty, with the board streaming or not. "get"
// must answer within 0.5 s; "version" runs the GUI's Connect with its
// settling waits. Each run is checked: exit status 0 and the board's stream
// as it was before.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "sim/simulator.h"

namespace {

QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "ctl_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs kb70ctl with a profile of its own in a scratch home; the exit status.
int RunCtl(const QTemporaryDir& home, const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KB70CTL_PATH), args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process.exitCode();
}

bool StreamFormBecomes(const kb70::sim::Simulator& sim, int form) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sim.StreamForm() != form) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One kb70ctl run per iteration against a board that streams in `form`
// (0: not streaming) when the run starts.
void RunCommand(benchmark::State& state, const QStringList& command, int form) {
    Application();
    QTemporaryDir home;
    kb70::sim::SimOptions options;
    options.plant.startup_delay_s = 0;
    kb70::sim::Simulator sim(options);
    std::string error;
    if (!home.isValid() || !sim.Start(&error)) {
        state.SkipWithError(("no simulator: " + error).c_str());
        return;
    }
    const QStringList args = QStringList{"--port", QString::fromStdString(sim.DevicePath())} + command;
    for (auto _ : state) {
        state.PauseTiming();
        sim.SetStreamForm(form);
        state.ResumeTiming();
        const int code = RunCtl(home, args);
        state.PauseTiming();
        if (code != 0) {
            state.SkipWithError("kb70ctl failed");
            break;
        }
        // "get" leaves the stream as it found it; the program may have ended
        // before the board read its last command, so the check waits a little.
        if (command.front() == "get" && !StreamFormBecomes(sim, form)) {
            const std::string why =
                "the stream was left in form " + std::to_string(sim.StreamForm()) + ", not " + std::to_string(form);
            state.SkipWithError(why.c_str());
            break;
        }
        state.ResumeTiming();
    }
}

void BM_Version(benchmark::State& state) { RunCommand(state, {"version"}, 0); }
void BM_GetOneRegister(benchmark::State& state) { RunCommand(state, {"get", "SetPoint"}, 0); }
void BM_GetOneRegisterWhileStreaming(benchmark::State& state) { RunCommand(state, {"get", "SetPoint"}, 7); }
// Register 98 needs the board's format level: one more exchange ("$v").
void BM_GetFourRegistersWithLevel(benchmark::State& state) {
    RunCommand(state, {"get", "SetPoint", "RegFlags", "MaxEffect", "ComboF"}, 7);
}
void BM_DiffBoard(benchmark::State& state) {
    // Reads every register a download writes (100 and more exchanges).
    static QTemporaryDir files;
    const QString doc = files.filePath("d.vh");
    RunCtl(files, {"new", "--force", doc});
    RunCommand(state, {"diff", doc, "--board"}, 0);
}

BENCHMARK(BM_Version)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GetOneRegister)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_GetOneRegisterWhileStreaming)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_GetFourRegistersWithLevel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_DiffBoard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
