#pragma once
// AutotuneRun: one relay tuning run on a connected, streaming board.
//
//  1. Reads the whole parameter set and keeps it; refuses (nothing changed)
//     unless the regulator runs in P, PI, PD or PID, its set point lies inside
//     the enabled T1 alarm limits and no alarm bit is set.
//  2. Measures the noise of Tr1 for a few seconds, then switches the board to
//     Algo around the present set point (dead-band 0, hysteresis 3 sigma, at
//     least 0.1 deg C each way, Max power out cut to the given share) and
//     follows the oscillation until four full cycles agree (RelayTracker).
//  3. Computes the gains (ComputeTuning).
//  4. Optionally steps the set point and back, first with the new gains
//     (mode PID) straight from the relay, then with the old ones. Writes back
//     every register it changed and compares the board's whole parameter set
//     with the one kept (before the old gains' step too); only when asked
//     writes the new kP, kI, kD (mode PID if it was P, PI or PD) and stores
//     them in FLASH.
//  5. At every sample: Tr1 outside the band around Sp1, an alarm bit, the
//     time limit, a lost port, a stalled stream, RequestStop() or the stop
//     token end the run at once with the board restored (waiting for a lost
//     port to return first). A restore that fails says so in the outcome with
//     the values to type in by hand.
//
// Time is the board's: the sample counter times ts (register 9), so a
// simulated board that runs faster than the wall clock is measured right.
// Only the stalled-stream guard and the wait for a lost port use the wall
// clock.
//
// Threads: lives on the thread that owns the board session, whose event loop
// must run; every board exchange is made there and blocks it briefly.
// Samples come from the serial reader thread through the inbox (a copy of each
// record under the inbox's mutex), which the run empties on its own timer.
// RequestStop() may be called from any thread. Owns its inbox (shared with
// the feeder, so a late record from the reader thread is harmless), the kept
// parameter set and its timer; the board must outlive the run.

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "params/record.h"
#include "runtime/runtime_record.h"
#include "tuning/relay_analysis.h"
#include "tuning/step_metrics.h"
#include "tuning/tune_board.h"
#include "tuning/tuning_rules.h"

namespace kb70 {
class BoardSession;
}

namespace kb70::tuning {

struct AutotuneSettings {
    TuningRule rule = TuningRule::NoOvershoot;
    double band = 10.0;                // deg C around the set point
    double power_pct = 50.0;           // share of Max power out for the relay
    double timeout_s = 900.0;          // board time for reading, noise and relay phases
    std::optional<double> check_step;  // deg C; none: no check step
    bool apply = false;
    bool save = false;                           // FLASH, with apply
    double noise_s = 5.0;                        // board time the noise of Tr1 is measured over
    int max_cycles = 20;                         // cycles after which an unsettled oscillation is given up
    std::chrono::milliseconds stall{5000};       // wall time without a sample: the stream stopped
    std::chrono::milliseconds port_wait{30000};  // wall time a lost port is awaited for the restore
};

enum class AutotunePhase { Reading, Noise, Relay, Restoring, CheckOld, CheckNew, Applying, Finished };
std::string_view PhaseName(AutotunePhase phase);

struct AutotuneProgress {
    AutotunePhase phase = AutotunePhase::Reading;
    int cycles = 0;      // full relay cycles measured
    double elapsed = 0;  // board seconds since the first sample
};

enum class AutotuneEnd {
    Done,     // gains found (and applied when asked)
    Refused,  // a precondition failed; nothing was changed
    Aborted,  // a safety limit, a board error or a lost port ended it
    Stopped,  // RequestStop() or the stop token
};

struct CheckFigures {
    StepFigures old_gains;
    StepFigures new_gains;
};

struct AutotuneOutcome {
    AutotuneEnd end = AutotuneEnd::Aborted;
    std::string reason;                     // why it was refused, aborted or stopped
    bool restored = false;                  // the board holds the parameter set it had
    std::vector<std::string> differences;   // what still differs when not restored
    std::vector<std::string> hand_restore;  // values to type in when not restored
    double hysteresis = 0;                  // relay half-width used, deg C
    NoiseFigure noise;
    std::optional<RelayMeasurement> relay;
    std::optional<TuningResult> tuning;
    PidGains before;
    double kte_before = 0;  // kTe as found
    std::optional<CheckFigures> check;
    bool applied = false;
    bool saved = false;
    double relay_time = 0;  // board seconds in the relay phase
    double run_time = 0;    // board seconds from the first sample to the gains
};

// Thread-safe mailbox of runtime records for one run.
class SampleInbox {
public:
    void Push(const RuntimeRecord& record);
    std::deque<RuntimeRecord> Take();
    void Clear();

private:
    std::mutex mutex_;  // guards records_
    std::deque<RuntimeRecord> records_;
};

// Installs a callback on the session's client that hands every runtime line
// to the monitor, as before, and copies each valid record into `inbox`. Call
// on the session's thread after Connect, which registers the monitor alone
// (as a reconnect of an unplugged adapter does again).
void TapRuntimeRecords(BoardSession& session, std::shared_ptr<SampleInbox> inbox);
// Puts the monitor's own callback back, as Connect registers it.
void UntapRuntimeRecords(BoardSession& session);

class AutotuneRun : public QObject {
    Q_OBJECT

public:
    AutotuneRun(TuneBoard& board, AutotuneSettings settings, std::stop_token stop = {}, QObject* parent = nullptr);
    ~AutotuneRun() override;

    // The feeder pushes every valid runtime record here (any thread).
    std::shared_ptr<SampleInbox> Inbox() const { return inbox_; }

    // Begins the run; the outcome comes with Finished. Call once.
    void Start();
    // Ends the run at the next sample or tick; any thread.
    void RequestStop() { stop_requested_.store(true); }
    // Ends the run now, the board restored first, without waiting for a lost
    // port (its values are then in the outcome's hand_restore): for a
    // disconnect or a shutdown. Finished is emitted before it returns. The
    // run's thread only.
    void StopNow();

    bool Running() const { return running_; }
    const AutotuneOutcome& Outcome() const { return outcome_; }

signals:
    void ProgressChanged(kb70::tuning::AutotuneProgress progress);
    // Every sample the run looked at, for a live chart.
    void SampleTaken(kb70::tuning::TuneSample sample);
    void Finished(kb70::tuning::AutotuneOutcome outcome);

private:
    void OnTick();
    void Handle(const TuneSample& sample);
    void SetPhase(AutotunePhase phase);
    std::optional<TuneSample> Convert(const RuntimeRecord& record);
    // Checks that end the run whatever the phase; the reason, or nullopt.
    std::optional<std::string> SafetyStop(const TuneSample& sample) const;

    void StartRelay();
    void FinishRelay();
    void StartCheck(AutotunePhase phase);
    void HandleCheck(const TuneSample& sample);
    void FinishChecks();
    void Apply();

    // kP, kI, kD found (kTe when raised), and mode PID unless it is.
    std::vector<RegisterWrite> NewGainWrites() const;
    // Notes the registers of `writes` as changed on the board.
    void Touch(const std::vector<RegisterWrite>& writes);
    // Writes and notes the registers changed; false (and the run ended) on failure.
    bool Write(const std::vector<RegisterWrite>& writes, std::string_view what);
    // Puts back every changed register and verifies against the board.
    bool Restore();
    // Ends the run; with registers changed and the port gone, first waits
    // for the port (settings_.port_wait) to restore them.
    void End(AutotuneEnd end, std::string reason);
    void Complete(AutotuneEnd end, std::string reason);
    void EmitProgress(bool force);

    TuneBoard& board_;
    const AutotuneSettings settings_;
    std::stop_token stop_;
    std::shared_ptr<SampleInbox> inbox_ = std::make_shared<SampleInbox>();
    std::atomic<bool> stop_requested_{false};  // RequestStop from any thread
    QTimer tick_;

    bool running_ = false;
    AutotunePhase phase_ = AutotunePhase::Reading;
    AutotuneOutcome outcome_;
    VHFile1 kept_;
    std::vector<int> touched_;  // registers changed on the board, in order of first change
    double ts_ = 0.05;

    // Board time.
    bool have_count_ = false;
    uint32_t last_count_ = 0;
    double board_time_ = 0;
    std::chrono::steady_clock::time_point last_sample_wall_;
    // An end waiting for the lost port to return.
    struct PendingEnd {
        AutotuneEnd end;
        std::string reason;
        std::chrono::steady_clock::time_point since;
    };
    std::optional<PendingEnd> pending_;
    bool ending_ = false;
    int shown_cycles_ = -1;
    double shown_second_ = -1;

    double phase_start_ = 0;
    std::vector<TuneSample> noise_samples_;
    RelayTracker tracker_;
    double setpoint_ = 0;

    // Check steps.
    enum class CheckStage { Settling, Up, Down };
    CheckStage check_stage_ = CheckStage::Settling;
    double check_window_ = 0;
    double quiet_since_ = -1;
    std::vector<TuneSample> step_samples_;
    CheckFigures check_;
};

}  // namespace kb70::tuning

Q_DECLARE_METATYPE(kb70::tuning::AutotuneProgress)
Q_DECLARE_METATYPE(kb70::tuning::TuneSample)
Q_DECLARE_METATYPE(kb70::tuning::AutotuneOutcome)
