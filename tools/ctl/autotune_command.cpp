// autotune: the relay tuning run of the core on the command line. Connects as
// the GUI does (stream on), feeds every valid runtime record to the run, shows
// its progress on a terminal and prints the result, or with --json one object.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stop_token>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>

#include "args.h"
#include "base/json_output.h"
#include "cli.h"
#include "command_session.h"
#include "interrupt.h"
#include "terminal.h"
#include "tuning/autotune_run.h"

namespace kb70::ctl {

using tuning::AutotuneEnd;
using tuning::AutotuneOutcome;
using tuning::AutotuneSettings;

// The one-line usage shown for the autotune command.
constinit const std::string_view kAutotuneSynopsis =
    "autotune [--rule no-overshoot|some-overshoot|ziegler-nichols] [--band C] [--power PCT] [--timeout S] "
    "[--check STEP] [--apply] [--save]";

// The long help text. Its ranges and defaults must match the option checks and AutotuneSettings
// below.
constinit const std::string_view kAutotuneDetails =
    "Finds the PID gains from the board's own response. Reads and keeps the whole\n"
    "parameter set, measures the noise of Tr1, lets the board oscillate in Algo mode\n"
    "(dead-band 0, a small hysteresis) around its set point with part of its Max power\n"
    "out, measures period Pu, amplitude a and output d over four steady cycles, computes\n"
    "the gains, and puts every register it changed back (compared against the board\n"
    "afterwards). The regulator must run in P, PI, PD or PID with no alarm set.\n"
    "It stops at once, restoring the board, when Tr1 leaves the band, an alarm appears,\n"
    "the time limit passes, the port goes away, or on Ctrl+C (exit status 130).\n"
    "  --rule R      no-overshoot (default), some-overshoot or ziegler-nichols\n"
    "  --band C      allowed distance of Tr1 from the set point, degrees C (default 10)\n"
    "  --power PCT   relay output as a share of Max power out, % (default 50)\n"
    "  --timeout S   time limit of the measurement, seconds of board time (default 900)\n"
    "  --check STEP  afterwards step the set point by STEP degrees C and back, with the\n"
    "                new and then the old gains: overshoot, settling time (+-0.2 C), IAE\n"
    "  --apply       write the new kP, kI, kD (and mode PID when it was P, PI or PD)\n"
    "  --save        --apply, then store the parameters in FLASH\n"
    "Exit status 0 with the result, 1 when refused or aborted (the reason is given,\n"
    "and whether the board was restored), 130 on Ctrl+C.\n";

namespace {

// The upper bound for --timeout, in seconds.
constexpr double kMaxTimeout = 86400.0;

// The option as a real number in [low, high]; nullopt when absent, *bad set
// when present but not such a number.
std::optional<double> RealOption(const CommandArgs& args, std::string_view name, double low, double high, bool& bad) {
    // An absent option returns nullopt and leaves bad untouched, so the caller's default stays in
    // place.
    const std::optional<std::string> text = args.Value(name);
    if (!text) {
        return std::nullopt;
    }
    double value = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // The condition is written as a negated range test because comparisons with NaN are false. A
    // "nan" that from_chars accepts is rejected this way too.
    if (text->empty() || ec != std::errc() || ptr != end || !(value >= low && value <= high)) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", low, high);
        UsageError("autotune: " + std::string(name) + " takes a number from " + range + ", not '" + *text + "'",
                   FindCommand("autotune"));
        // Parsing does not stop here, so each bad option gets its own error before the caller
        // returns.
        bad = true;
        return std::nullopt;
    }
    return value;
}

// Formats with the given number of significant digits using %g. For example, Fixed(0.123456) gives
// "0.1235" and Fixed(12345.6) gives "1.235e+04".
std::string Fixed(double value, int digits = 4) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

std::string SettlingText(const std::optional<double>& settling) {
    return settling ? Fixed(*settling) + " s" : "not settled";
}

std::string EndName(AutotuneEnd end) {
    switch (end) {
    case AutotuneEnd::Done:
        return "done";
    case AutotuneEnd::Refused:
        return "refused";
    case AutotuneEnd::Aborted:
        return "aborted";
    case AutotuneEnd::Stopped:
        return "stopped";
    }
    // Reached only for a value outside the four named ends.
    return "aborted";
}

// The value is narrowed to float before JsonFloat, so the JSON carries float precision, as the
// board's registers do.
QJsonValue Number(double value) { return JsonFloat(static_cast<float>(value)); }

QJsonArray Strings(const std::vector<std::string>& lines) {
    QJsonArray list;
    for (const std::string& line : lines) {
        list.append(QString::fromStdString(line));
    }
    return list;
}

QJsonObject GainsJson(const tuning::PidGains& g) {
    return {{"kP", Number(g.kp)}, {"kI", Number(g.ki)}, {"kD", Number(g.kd)}};
}

QJsonObject StepJson(const tuning::StepFigures& f) {
    return {{"overshoot_pct", Number(f.overshoot_pct)},
            {"settling_s", f.settling ? Number(*f.settling) : QJsonValue()},
            {"iae", Number(f.iae)}};
}

// result, rule, restored, applied, saved and before are always present. Every other key appears
// only when its part of the outcome exists.
QJsonObject OutcomeJson(const AutotuneOutcome& o, const AutotuneSettings& s) {
    QJsonObject object{
        {"result", QString::fromStdString(EndName(o.end))},
        {"rule", QString::fromStdString(std::string(tuning::RuleName(s.rule)))},
        {"restored", o.restored},
        {"applied", o.applied},
        {"saved", o.saved},
        {"before", GainsJson(o.before)},
    };
    if (!o.reason.empty()) {
        object.insert("reason", QString::fromStdString(o.reason));
    }
    // A board that was not restored gets the differences found and the lines to type by hand.
    if (!o.restored) {
        object.insert("differences", Strings(o.differences));
        object.insert("restore_by_hand", Strings(o.hand_restore));
    }
    if (o.relay) {
        object.insert("noise_sigma", Number(o.noise.sigma));
        object.insert("hysteresis", Number(o.hysteresis));
        object.insert("relay", QJsonObject{{"Pu", Number(o.relay->pu)},
                                           {"a", Number(o.relay->a)},
                                           {"d", Number(o.relay->d)},
                                           {"h", Number(o.relay->h)},
                                           {"Ku", Number(o.relay->ku)},
                                           {"cycles", o.relay->cycles}});
        object.insert("relay_time_s", Number(o.relay_time));
        object.insert("run_time_s", Number(o.run_time));
    }
    if (o.tuning) {
        object.insert("after", GainsJson(o.tuning->gains));
        object.insert("Kc", Number(o.tuning->pid.kc));
        object.insert("Ti", Number(o.tuning->pid.ti));
        object.insert("Td", Number(o.tuning->pid.td));
        object.insert("kTe", Number(o.tuning->kte));
        object.insert("notes", Strings(o.tuning->notes));
    }
    if (o.check) {
        // s.check_step is dereferenced here, so a check outcome is expected only when a check step
        // was set.
        object.insert("check", QJsonObject{{"step", Number(*s.check_step)},
                                           {"old", StepJson(o.check->old_gains)},
                                           {"new", StepJson(o.check->new_gains)}});
    }
    return object;
}

void PrintOutcome(Terminal& t, const AutotuneOutcome& o, const AutotuneSettings& s) {
    if (o.relay) {
        const tuning::RelayMeasurement& m = *o.relay;
        t.Out("Relay: Pu " + Fixed(m.pu) + " s, a " + Fixed(m.a) + " °C, d " + Fixed(m.d) + " %, h " + Fixed(m.h) +
              " °C, Ku " + Fixed(m.ku) + " %/°C (" + std::to_string(m.cycles) + " cycles; noise " +
              Fixed(o.noise.sigma, 2) + " °C; relay " + Fixed(o.relay_time) + " s, run " + Fixed(o.run_time) + " s)");
    }
    if (o.tuning) {
        const tuning::TuningResult& r = *o.tuning;
        t.Out("Rule " + std::string(tuning::RuleName(r.rule)) + ": Kc " + Fixed(r.pid.kc) + " %/°C, Ti " +
              Fixed(r.pid.ti) + " s, Td " + Fixed(r.pid.td) + " s");
        t.Out("        kP          kI          kD");
        char line[96];
        // The before and after rows pad to 11 characters, so the columns line up under the
        // kP/kI/kD header.
        std::snprintf(line, sizeof line, "before  %-11.5g %-11.5g %.5g", o.before.kp, o.before.ki, o.before.kd);
        t.Out(line);
        std::snprintf(line, sizeof line, "after   %-11.5g %-11.5g %.5g", r.gains.kp, r.gains.ki, r.gains.kd);
        t.Out(line);
        for (const std::string& note : r.notes) {
            t.Out("Note: " + note);
        }
    }
    if (o.check) {
        auto figures = [](const tuning::StepFigures& f) {
            return "overshoot " + Fixed(f.overshoot_pct, 3) + " %, settling " + SettlingText(f.settling) + ", IAE " +
                   Fixed(f.iae) + " °C s";
        };
        t.Out("Check step " + Fixed(*s.check_step) + " °C, old gains: " + figures(o.check->old_gains));
        t.Out("Check step " + Fixed(*s.check_step) + " °C, new gains: " + figures(o.check->new_gains));
    }
    // Nothing is printed here when the run did not finish with Done.
    if (o.applied) {
        t.Out(o.saved ? "New gains applied and saved to FLASH." : "New gains applied (not saved to FLASH).");
    } else if (o.restored && o.end == AutotuneEnd::Done) {
        t.Out("Board restored; the new gains were not applied.");
    }
}

// Goes to the error stream and is printed in both text and JSON mode.
void PrintEnd(Terminal& t, const AutotuneOutcome& o) {
    if (o.end != AutotuneEnd::Done) {
        t.Err("Error - autotune " + EndName(o.end) + ": " + o.reason);
    }
    // A refusal is left out of the warning, even when restored is false.
    if (!o.restored && o.end != AutotuneEnd::Refused) {
        t.Err("*** WARNING - the board could NOT be restored to the parameters it had! ***");
        for (const std::string& line : o.differences) {
            t.Err("  " + line);
        }
        t.Err("Set these registers by hand (kb70ctl set NAME=VALUE):");
        for (const std::string& line : o.hand_restore) {
            t.Err("  " + line);
        }
    } else if (o.end != AutotuneEnd::Done && o.end != AutotuneEnd::Refused) {
        t.Err("The board's parameters were restored.");
    }
}

}  // namespace

int RunAutotune(Context& context) {
    // Unknown options and missing values are reported inside the constructor. Their exit is
    // handled by ShouldStop below.
    CommandArgs args(
        *FindCommand(context.command), context.args,
        ArgSpec().Flags({"--apply", "--save"}).Options({"--rule", "--band", "--power", "--timeout", "--check"}));
    AutotuneSettings settings;
    bool bad = false;
    // An unknown rule name ends the command at once with the usage status.
    if (const std::optional<std::string> rule = args.Value("--rule")) {
        const std::optional<tuning::TuningRule> found = tuning::RuleFromName(*rule);
        if (!found) {
            return UsageError(
                "autotune: --rule takes no-overshoot, some-overshoot or ziegler-nichols, not '" + *rule + "'",
                FindCommand(context.command));
        }
        settings.rule = *found;
    }
    // value_or keeps the AutotuneSettings default when the option is absent or bad. bad decides
    // the exit.
    settings.band = RealOption(args, "--band", 0.5, 100, bad).value_or(settings.band);
    settings.power_pct = RealOption(args, "--power", 5, 100, bad).value_or(settings.power_pct);
    settings.timeout_s = RealOption(args, "--timeout", 10, kMaxTimeout, bad).value_or(settings.timeout_s);
    // check_step stays optional because no check step is made without --check.
    settings.check_step = RealOption(args, "--check", -20, 20, bad);
    // For example, --check 0.05 is refused. The 0.05 lies inside RealOption's range of -20 to 20
    // but is below 0.1 in size.
    if (!bad && settings.check_step && std::abs(*settings.check_step) < 0.1) {
        UsageError("autotune: --check takes a step of at least 0.1 degrees C", FindCommand(context.command));
        bad = true;
    }
    // The step must fit inside the band. For example, --band 10 with --check 10 or --check -10 is
    // refused.
    if (!bad && settings.check_step && std::abs(*settings.check_step) >= settings.band) {
        UsageError("autotune: the --check step must be smaller than the --band", FindCommand(context.command));
        bad = true;
    }
    settings.save = args.Has("--save");
    // --save implies --apply.
    settings.apply = args.Has("--apply") || settings.save;
    // This is checked before ShouldStop, so a bad value gives the usage status even when --help
    // was also given.
    if (bad) {
        return kExitUsage;
    }
    if (args.ShouldStop()) {
        return args.EarlyExit();
    }

    std::stop_source stop;
    CommandSession session(context.settings, context.terminal);
    if (!session.Connect()) {
        return kExitBoard;
    }
    // The connection must also answer the version query before the run is built.
    if (session.Connection().GetVersion() != TSerial::kOk) {
        return kExitBoard;
    }
    context.terminal.ClearProgress();

    tuning::SessionTuneBoard board(session.Connection());
    tuning::AutotuneRun run(board, settings, stop.get_token());
    // The second callback pushes each record into the run's inbox. The inbox handle is captured by
    // value.
    session.GateRecords([](uint64_t) { return false; },
                        [inbox = run.Inbox()](const RuntimeRecord& record) { inbox->Push(record); });

    QEventLoop loop;
    bool interrupted = false;
    // Ctrl+C asks the run to stop through the stop token. interrupted tells this stop apart from
    // any other when the exit status is chosen.
    QObject::connect(&context.interrupt, &InterruptWatcher::Interrupted, &loop, [&] {
        interrupted = true;
        stop.request_stop();
    });
    QObject::connect(&run, &tuning::AutotuneRun::ProgressChanged, &loop, [&](tuning::AutotuneProgress p) {
        std::string text = "Autotune: " + std::string(tuning::PhaseName(p.phase));
        if (p.phase == tuning::AutotunePhase::Relay) {
            text += ", " + std::to_string(p.cycles) + (p.cycles == 1 ? " cycle" : " cycles");
        }
        // Elapsed time is shown in whole seconds, with up to six significant digits.
        text += ", " + Fixed(std::floor(p.elapsed), 6) + " s";
        context.terminal.Progress(text);
    });
    QObject::connect(&run, &tuning::AutotuneRun::Finished, &loop, &QEventLoop::quit);
    // A Ctrl+C that arrived before this point ends the command with status 130, before the run
    // changes anything.
    if (context.interrupt.Requested()) {
        return kExitInterrupted;
    }
    run.Start();
    // Start can end the run at once, as a refusal does. The loop is entered only while the run is
    // still going, so it never waits for a Finished that was already emitted.
    if (run.Running()) {
        loop.exec();
    }
    context.terminal.ClearProgress();

    const AutotuneOutcome& outcome = run.Outcome();
    if (context.json) {
        context.terminal.Out(JsonLine(OutcomeJson(outcome, settings)));
    } else {
        PrintOutcome(context.terminal, outcome, settings);
    }
    PrintEnd(context.terminal, outcome);
    // The status is 0 only when the run finished with Done and the board was restored.
    if (outcome.end == AutotuneEnd::Done && outcome.restored) {
        return kExitOk;
    }
    // A stop ends with the Ctrl+C status only when Ctrl+C caused it. Every other end returns
    // kExitBoard.
    if (outcome.end == AutotuneEnd::Stopped && interrupted) {
        return kExitInterrupted;
    }
    return kExitBoard;
}

}  // namespace kb70::ctl
