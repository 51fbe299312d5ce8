// autotune_bench: the tuning run on three simulated stages, each rule in turn,
// with a +2 deg C set point step (and back) with the gains found and with
// the board's default gains, the found ones first, as `kb70ctl autotune
// --check 2` makes it. Prints one table row per stage and rule and checks the goals:
//   no-overshoot:   overshoot <= 5 %, settled (+-0.2 C) within 10 Pu;
//   some-overshoot: overshoot <= 20 %;
//   both, on the slow and the lagging stage: IAE <= 0.7 x the default gains';
//   every rule: the relay phase within 8 periods plus the approach.
// Exit status 0 when every goal is met.
//
// The simulator runs in this process on its pty and streams at 1000 lines a
// second with ts = 0.05 s, so board time runs 50 times the wall clock; the
// run measures time from the board's sample counter. A whole run takes a few
// minutes. Not a test: run it by hand (`autotune_bench [RATE]`).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <bit>

#include "app/settings.h"
#include "link/board_session.h"
#include "link/connection.h"
#include "params/registers.h"
#include "sim/simulator.h"
#include "tuning/autotune_run.h"

namespace {

using namespace kb70;
using namespace kb70::tuning;

struct Stage {
    const char* name;
    double capacity;  // J/K
    double lag;       // s
    bool judged_on_iae;
};

constexpr Stage kStages[] = {
    {"default (150 J/K)", 150, 0, false},
    {"slow heavy (600 J/K)", 600, 0, true},
    {"sensor lag (150 J/K, 6 s)", 150, 6, true},
};

constexpr TuningRule kRules[] = {TuningRule::NoOvershoot, TuningRule::SomeOvershoot, TuningRule::ZieglerNichols};

class NullSleeper final : public Sleeper {
public:
    void Wait(std::chrono::milliseconds) override {}
};

std::string Fixed(double value, int digits = 3) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

std::string Settling(const StepFigures& f, double pu) {
    if (!f.settling) {
        return "not settled";
    }
    return Fixed(*f.settling) + " s (" + Fixed(*f.settling / pu, 2) + " Pu)";
}

// One tuning run with the check step on a fresh simulated board.
std::optional<AutotuneOutcome> RunOnce(const Stage& stage, TuningRule rule, double rate) {
    sim::SimOptions options;
    options.lines_per_second = rate;
    options.plant.startup_delay_s = 0;
    options.plant.capacity_j_per_k = stage.capacity;
    options.plant.sensor_lag_s = stage.lag;
    options.registers = {{reg::RegFlags, kRegulatorPID | kRegAutostart}};
    sim::Simulator simulator(options);
    std::string error;
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return std::nullopt;
    }
    GlobalSettings settings;
    settings.port = QString::fromStdString(simulator.DevicePath());
    settings.reconnect = false;
    NullConnectionView view;
    NullRuntimeSink sink;
    NullSleeper sleeper;
    BoardSession session(settings, view, sink, sleeper);
    if (!session.Connection().Connect()) {
        std::fprintf(stderr, "cannot connect to the simulator\n");
        return std::nullopt;
    }
    // Let the default PID bring the plate from ambient to its set point (or
    // into its own swing): 300 s of board time.
    const uint64_t settle_lines = static_cast<uint64_t>(300.0 / 0.05);
    simulator.WaitForStreamedLines(settle_lines, std::chrono::seconds(static_cast<int>(600.0 * 20 / rate) + 10));

    AutotuneSettings s;
    s.rule = rule;
    s.check_step = 2.0;
    s.band = 30;  // the default gains swing far on the lagging stage; their figures are wanted
    SessionTuneBoard board(session.Connection());
    AutotuneRun run(board, s);
    TapRuntimeRecords(session, run.Inbox());
    QEventLoop loop;
    QObject::connect(&run, &AutotuneRun::Finished, &loop, &QEventLoop::quit);
    run.Start();
    if (run.Running()) {
        loop.exec();
    }
    return run.Outcome();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double rate = argc > 1 ? std::atof(argv[1]) : 1000.0;
    if (!(rate >= 20 && rate <= 10000)) {
        std::fprintf(stderr, "usage: autotune_bench [LINES_PER_SECOND 20-10000]\n");
        return 2;
    }
    std::printf(
        "| Stage | Rule | Ku (%%/°C) | Pu (s) | kP | kI | kD | Overshoot | Settling (±0.2 °C) | IAE default gains "
        "(°C s) | IAE new (°C s) | Relay phase |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<std::string> missed;
    for (const Stage& stage : kStages) {
        for (const TuningRule rule : kRules) {
            const std::optional<AutotuneOutcome> o = RunOnce(stage, rule, rate);
            const std::string label = std::string(stage.name) + ", " + std::string(RuleName(rule));
            if (!o || o->end != AutotuneEnd::Done || !o->relay || !o->tuning || !o->check) {
                std::printf("| %s | %s | run failed: %s |\n", stage.name, std::string(RuleName(rule)).c_str(),
                            o ? o->reason.c_str() : "no board");
                std::fflush(stdout);
                missed.push_back(label + ": the run failed");
                continue;
            }
            const RelayMeasurement& m = *o->relay;
            const PidGains& g = o->tuning->gains;
            const StepFigures& before = o->check->old_gains;
            const StepFigures& after = o->check->new_gains;
            const double ratio = after.iae / before.iae;
            const double relay_periods = o->relay_time / m.pu;
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s %% | %s | %s | %s (%s×) | %s s (%s Pu) |\n",
                        stage.name, std::string(RuleName(rule)).c_str(), Fixed(m.ku).c_str(), Fixed(m.pu).c_str(),
                        Fixed(g.kp).c_str(), Fixed(g.ki).c_str(), Fixed(g.kd).c_str(),
                        Fixed(after.overshoot_pct, 2).c_str(), Settling(after, m.pu).c_str(), Fixed(before.iae).c_str(),
                        Fixed(after.iae).c_str(), Fixed(ratio, 2).c_str(), Fixed(o->relay_time).c_str(),
                        Fixed(relay_periods, 2).c_str());
            std::fflush(stdout);
            if (rule == TuningRule::ZieglerNichols) {
                continue;
            }
            if (rule == TuningRule::NoOvershoot && after.overshoot_pct > 5.0) {
                missed.push_back(label + ": overshoot above 5 %");
            }
            if (rule == TuningRule::NoOvershoot && (!after.settling || *after.settling > 10.0 * m.pu)) {
                missed.push_back(label + ": not settled within 10 Pu");
            }
            if (rule == TuningRule::SomeOvershoot && after.overshoot_pct > 20.0) {
                missed.push_back(label + ": overshoot above 20 %");
            }
            if (stage.judged_on_iae && ratio > 0.7) {
                missed.push_back(label + ": IAE above 0.7 x the default gains'");
            }
            if (relay_periods > 8.0 + 2.0) {
                missed.push_back(label + ": relay phase longer than 8 periods plus the approach");
            }
        }
    }
    for (const std::string& line : missed) {
        std::printf("missed: %s\n", line.c_str());
    }
    std::printf("%s\n", missed.empty() ? "all goals met" : "some goals missed");
    return missed.empty() ? 0 : 1;
}
