/*
 * Runs a relay autotune as a state machine driven by a 20 ms Qt timer. Start reads and checks the
 * parameters; each tick then drains the records that TapRuntimeRecords pushed from the serial
 * thread into a SampleInbox, turns them into board-time samples and passes them to Handle. Handle
 * steps through Noise, Relay, the optional CheckNew and CheckOld, Restoring and Applying. Each
 * register written is recorded in touched_ so that any ending can put it back from kept_, and
 * Complete is the single exit that emits Finished.
 */
#include "tuning/autotune_run.h"

#include <cmath>

#include "link/board_session.h"
#include "link/connection.h"
#include "params/registers.h"
#include "runtime/error_word.h"
#include "tuning/apply_gains.h"

namespace kb70::tuning {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTickMs = 20;
// Error word bits that are states, not alarms: the startup delay.
constexpr uint32_t kStatusBits = 1u << 0;
// Relay cycles the check step waits at most for Tr1 to settle before stepping.
constexpr double kCheckSettleLimitPu = 10.0;
// The check step moves the set point once Tr1 has stayed within kSettleBand this many pu.
constexpr double kCheckQuietPu = 2.0;
// Each up and down window of the check step lasts this many pu; with pu 30 that is 360 board
// seconds.
constexpr double kCheckWindowPu = 12.0;

uint32_t ModeOf(uint32_t flags) { return flags & kRegModeMask; }

}  // namespace

std::string_view PhaseName(AutotunePhase phase) {
    switch (phase) {
    case AutotunePhase::Reading:
        return "reading the parameters";
    case AutotunePhase::Noise:
        return "measuring the noise";
    case AutotunePhase::Relay:
        return "relay oscillation";
    case AutotunePhase::Restoring:
        return "restoring the parameters";
    case AutotunePhase::CheckOld:
        return "check step, old gains";
    case AutotunePhase::CheckNew:
        return "check step, new gains";
    case AutotunePhase::Applying:
        return "applying the new gains";
    case AutotunePhase::Finished:
        return "finished";
    }
    return "";
}

void SampleInbox::Push(const RuntimeRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

// Swapping the whole deque out under the lock lets the tick process the records without holding
// the lock.
std::deque<RuntimeRecord> SampleInbox::Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(records_, {});
}

void SampleInbox::Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void UntapRuntimeRecords(BoardSession& session) {
    RuntimeMonitor& monitor = session.Monitor();
    session.Serial().SetCallback([&monitor](int kind, int length, const char* text) {
        monitor.OnRuntimeLine(kind, length, text);
        return 0;
    });
}

// Pushes a snapshot only when the monitor's valid-record count rose, so lines that fail to decode
// reach only the monitor. The callback holds the monitor by reference, so the session must outlive
// it.
void TapRuntimeRecords(BoardSession& session, std::shared_ptr<SampleInbox> inbox) {
    RuntimeMonitor& monitor = session.Monitor();
    session.Serial().SetCallback([&monitor, inbox = std::move(inbox)](int kind, int length, const char* text) {
        const uint64_t before = monitor.ValidRecordCount();
        monitor.OnRuntimeLine(kind, length, text);
        if (monitor.ValidRecordCount() != before) {
            inbox->Push(monitor.RecordSnapshot());
        }
        return 0;
    });
}

AutotuneRun::AutotuneRun(TuneBoard& board, AutotuneSettings settings, std::stop_token stop, QObject* parent)
    : QObject(parent),
      board_(board),
      settings_(std::move(settings)),
      stop_(std::move(stop)) {
    // The registrations let these types travel through queued signal connections.
    qRegisterMetaType<AutotuneProgress>();
    qRegisterMetaType<TuneSample>();
    qRegisterMetaType<AutotuneOutcome>();
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, &AutotuneRun::OnTick);
}

AutotuneRun::~AutotuneRun() = default;

void AutotuneRun::Start() {
    // running_ is set first because Complete ignores calls made while it is false.
    running_ = true;
    SetPhase(AutotunePhase::Reading);
    if (!board_.PortOpen()) {
        Complete(AutotuneEnd::Refused, "the serial port is not open");
        return;
    }
    const int32_t code = board_.ReadParameters(kept_);
    if (code != 0) {
        Complete(AutotuneEnd::Refused, ErrorLine(kUploadErrorText, code));
        return;
    }
    if (stop_requested_.load() || stop_.stop_requested()) {
        Complete(AutotuneEnd::Stopped, "stopped by the user");
        return;
    }
    outcome_.before = {GetRegisterFloat(kept_, reg::Kp), GetRegisterFloat(kept_, reg::Ki),
                       GetRegisterFloat(kept_, reg::Kd)};
    outcome_.kte_before = GetRegisterFloat(kept_, reg::KTe);
    const uint32_t flags = GetRegisterUnsigned(kept_, reg::RegFlags);
    const uint32_t mode = ModeOf(flags);
    setpoint_ = GetRegisterFloat(kept_, reg::SetPoint);
    ts_ = GetRegisterFloat(kept_, reg::SampleTime);
    const uint32_t alarms = GetRegisterUnsigned(kept_, reg::AlarmMask2);
    if (!IsGainMode(mode)) {
        Complete(AutotuneEnd::Refused,
                 "the regulator is not in a P, PI, PD or PID mode (mode " + std::to_string(mode) + ")");
    } else if ((flags & kRegLoopMode) != 0) {
        Complete(AutotuneEnd::Refused, "the regulator alternates between two set points (loop mode)");
    } else if ((flags & kRegAutostart) == 0) {
        Complete(AutotuneEnd::Refused, "the regulator is not running (start it first)");
    } else if (!(ts_ > 0.0 && ts_ <= 100.0)) {
        Complete(AutotuneEnd::Refused, "the board's sampling time " + NumberText(ts_) + " s is not usable");
    } else if (((alarms & 1u) && !(setpoint_ < GetRegisterFloat(kept_, reg::T1High))) ||
               ((alarms & 2u) && !(setpoint_ > GetRegisterFloat(kept_, reg::T1Low)))) {
        Complete(AutotuneEnd::Refused,
                 "the set point " + NumberText(setpoint_) + " °C is not inside the T1 alarm limits");
    }
    // Each refusal above has already completed the run; this check is how Start learns of it.
    if (!running_) {
        return;
    }
    inbox_->Clear();
    last_sample_wall_ = Clock::now();
    // -1 makes the noise phase take its start from the first sample's board time.
    phase_start_ = -1;
    SetPhase(AutotunePhase::Noise);
    tick_.start();
}

void AutotuneRun::SetPhase(AutotunePhase phase) {
    phase_ = phase;
    EmitProgress(true);
}

void AutotuneRun::EmitProgress(bool force) {
    const int cycles = tracker_.Cycles();
    const double second = std::floor(board_time_);
    // Without force, only a change in the cycle count or in the whole board second is reported:
    // board times 12.3 and 12.9 fall in the same second, so the second one emits nothing.
    if (!force && cycles == shown_cycles_ && second == shown_second_) {
        return;
    }
    shown_cycles_ = cycles;
    shown_second_ = second;
    emit ProgressChanged({phase_, cycles, board_time_});
}

void AutotuneRun::OnTick() {
    const auto now = Clock::now();
    // While an end is pending, incoming records are discarded. The run completes when the port
    // reopens, when port_wait has passed, or on a stop.
    if (pending_) {
        inbox_->Clear();
        const bool gave_up =
            now - pending_->since >= settings_.port_wait || stop_requested_.load() || stop_.stop_requested();
        if (board_.PortOpen() || gave_up) {
            PendingEnd end = std::move(*pending_);
            pending_.reset();
            Complete(end.end, std::move(end.reason));
        }
        return;
    }
    if (stop_requested_.load() || stop_.stop_requested()) {
        End(AutotuneEnd::Stopped, "stopped by the user");
        return;
    }
    if (!board_.PortOpen()) {
        End(AutotuneEnd::Aborted, "the serial port closed during the run");
        return;
    }
    for (const RuntimeRecord& record : inbox_->Take()) {
        if (const std::optional<TuneSample> sample = Convert(record)) {
            last_sample_wall_ = now;
            Handle(*sample);
        }
        // Handle may have ended the run, or deferred its end, part way through a batch; the rest
        // of the batch is dropped.
        if (!running_ || pending_) {
            return;
        }
    }
    // The stall is measured in wall time since the last converted sample, so it catches a stream
    // that has stopped.
    if (now - last_sample_wall_ >= settings_.stall) {
        End(AutotuneEnd::Aborted,
            "no runtime data from the board for " + std::to_string(settings_.stall.count() / 1000) + " s");
    }
}

std::optional<TuneSample> AutotuneRun::Convert(const RuntimeRecord& record) {
    if (!have_count_) {
        have_count_ = true;
        board_time_ = 0;
    } else {
        // The counter runs on while the stream pauses; its difference is board time (wraps included).
        board_time_ += static_cast<double>(record.gTsCnt - last_count_) * ts_;
    }
    last_count_ = record.gTsCnt;
    return TuneSample{board_time_, record.frTa, record.fgTr, record.fgTc, record.g_error};
}

std::optional<std::string> AutotuneRun::SafetyStop(const TuneSample& s) const {
    // The startup-delay bit is masked out; the remaining alarm bits are split into their low and
    // high 16 bits for the text.
    const uint32_t alarms = s.error & ~kStatusBits;
    if (alarms != 0) {
        return "the board reports an alarm: " +
               FormatErrorWord(s.error, static_cast<uint16_t>(alarms & 0xFFFF), static_cast<uint16_t>(alarms >> 16));
    }
    // Written in negated form so that a NaN Tr1 or set point also stops the run.
    if (!(std::abs(s.tr1 - s.sp1) <= settings_.band)) {
        return "Tr1 " + NumberText(s.tr1) + " °C left the band of ±" + NumberText(settings_.band) + " °C around " +
               NumberText(s.sp1) + " °C";
    }
    const bool measuring = phase_ == AutotunePhase::Noise || phase_ == AutotunePhase::Relay;
    // s.t counts from the first sample, so the limit covers the noise and relay phases together.
    if (measuring && s.t > settings_.timeout_s) {
        return "the time limit of " + NumberText(settings_.timeout_s) + " s was reached";
    }
    return std::nullopt;
}

void AutotuneRun::Handle(const TuneSample& sample) {
    emit SampleTaken(sample);
    if (stop_requested_.load() || stop_.stop_requested()) {
        End(AutotuneEnd::Stopped, "stopped by the user");
        return;
    }
    if (const std::optional<std::string> why = SafetyStop(sample)) {
        // Before the relay nothing has been changed: the board is refused.
        End(phase_ == AutotunePhase::Noise ? AutotuneEnd::Refused : AutotuneEnd::Aborted, *why);
        return;
    }
    switch (phase_) {
    case AutotunePhase::Noise:
        if (phase_start_ < 0) {
            phase_start_ = sample.t;
        }
        noise_samples_.push_back(sample);
        // Both are needed: noise_s of board time and at least 4 samples.
        if (sample.t - phase_start_ >= settings_.noise_s && noise_samples_.size() >= 4) {
            StartRelay();
        }
        break;
    case AutotunePhase::Relay:
        tracker_.Add(sample);
        if (tracker_.Settled()) {
            FinishRelay();
        } else if (tracker_.Cycles() >= settings_.max_cycles) {
            End(AutotuneEnd::Aborted,
                "the oscillation did not settle within " + std::to_string(settings_.max_cycles) + " cycles");
        }
        break;
    case AutotunePhase::CheckOld:
    case AutotunePhase::CheckNew:
        HandleCheck(sample);
        break;
    default:
        break;
    }
    if (running_) {
        EmitProgress(false);
    }
}

void AutotuneRun::StartRelay() {
    outcome_.noise = MeasureNoise(noise_samples_);
    outcome_.hysteresis = RelayHysteresis(outcome_.noise);
    const uint32_t flags = GetRegisterUnsigned(kept_, reg::RegFlags);
    // For example, MaxPower 80 with power_pct 50 gives a limit of 40.
    const double max_power = GetRegisterFloat(kept_, reg::MaxPower) * settings_.power_pct / 100.0;
    // Writes in this order: the relay's settings first, the mode last.
    if (!Write(
            {FloatWrite(reg::AlgoDeadBand, 0.0), FloatWrite(reg::AlgoHysteresis, 2.0 * outcome_.hysteresis),
             FloatWrite(reg::MaxPower, max_power), BitsWrite(reg::RegFlags, (flags & ~kRegModeMask) | kRegulatorAlgo)},
            "Error when switching to the relay")) {
        return;
    }
    // The relay's duration is measured from this board time.
    phase_start_ = board_time_;
    SetPhase(AutotunePhase::Relay);
}

void AutotuneRun::FinishRelay() {
    std::string why;
    const std::optional<RelayMeasurement> m = tracker_.Measure(&why);
    if (!m) {
        End(AutotuneEnd::Aborted, why);
        return;
    }
    outcome_.relay = m;
    outcome_.relay_time = board_time_ - phase_start_;
    outcome_.run_time = board_time_;
    // ComputeTuning receives the relay measurement, the noise figure, the sampling time and the
    // KTe found on the board.
    outcome_.tuning = ComputeTuning({*m, outcome_.noise, ts_, GetRegisterFloat(kept_, reg::KTe)}, settings_.rule);
    if (settings_.check_step) {
        // The new gains first, straight from the relay (whose mode holds no
        // integral); the old ones then start from the steady state they leave.
        StartCheck(AutotunePhase::CheckNew);
        return;
    }
    SetPhase(AutotunePhase::Restoring);
    if (!Restore()) {
        End(AutotuneEnd::Aborted, "the board's parameters could not be restored");
        return;
    }
    if (settings_.apply) {
        Apply();
    } else {
        End(AutotuneEnd::Done, {});
    }
}

void AutotuneRun::StartCheck(AutotunePhase phase) {
    // Out of the relay (or the other check) into the parameters as found.
    SetPhase(AutotunePhase::Restoring);
    if (!Restore()) {
        End(AutotuneEnd::Aborted, "the board's parameters could not be restored");
        return;
    }
    // Restore has just cleared touched_; Write records the gain registers again, so the next
    // Restore takes them back out.
    if (phase == AutotunePhase::CheckNew && !Write(NewGainWrites(), "Error when writing the new gains")) {
        return;
    }
    check_stage_ = CheckStage::Settling;
    // Both the settle clock and the window count in board time from here on.
    quiet_since_ = -1;
    phase_start_ = board_time_;
    check_window_ = kCheckWindowPu * outcome_.relay->pu;
    SetPhase(phase);
}

void AutotuneRun::HandleCheck(const TuneSample& s) {
    const double pu = outcome_.relay->pu;
    const double step = *settings_.check_step;
    switch (check_stage_) {
    case CheckStage::Settling: {
        // Leaving the band resets the quiet clock. After kCheckSettleLimitPu the step is made even
        // if Tr1 never settled.
        if (std::abs(s.tr1 - s.sp1) <= kSettleBand) {
            if (quiet_since_ < 0) {
                quiet_since_ = s.t;
            }
        } else {
            quiet_since_ = -1;
        }
        const bool quiet = quiet_since_ >= 0 && s.t - quiet_since_ >= kCheckQuietPu * pu;
        if (quiet || s.t - phase_start_ >= kCheckSettleLimitPu * pu) {
            if (!Write({FloatWrite(reg::SetPoint, setpoint_ + step)}, "Error when stepping the set point")) {
                return;
            }
            step_samples_.clear();
            phase_start_ = board_time_;
            check_stage_ = CheckStage::Up;
        }
        break;
    }
    case CheckStage::Up:
        step_samples_.push_back(s);
        if (s.t - phase_start_ >= check_window_) {
            const StepFigures figures = MeasureStep(step_samples_, setpoint_, setpoint_ + step);
            (phase_ == AutotunePhase::CheckOld ? check_.old_gains : check_.new_gains) = figures;
            // The set point returns to its kept value. The down window is waited out but not
            // measured, and it lets the loop settle before the next check or the restore.
            if (!Write({FloatWrite(reg::SetPoint, setpoint_)}, "Error when stepping the set point back")) {
                return;
            }
            phase_start_ = board_time_;
            check_stage_ = CheckStage::Down;
        }
        break;
    case CheckStage::Down:
        if (s.t - phase_start_ >= check_window_) {
            if (phase_ == AutotunePhase::CheckNew) {
                // StartCheck restores the kept gains, so the old-gain check starts from where the
                // new gains left the loop.
                StartCheck(AutotunePhase::CheckOld);
            } else {
                FinishChecks();
            }
        }
        break;
    }
}

void AutotuneRun::FinishChecks() {
    outcome_.check = check_;
    SetPhase(AutotunePhase::Restoring);
    if (!Restore()) {
        End(AutotuneEnd::Aborted, "the board's parameters could not be restored after the check step");
        return;
    }
    if (settings_.apply) {
        Apply();
    } else {
        End(AutotuneEnd::Done, {});
    }
}

void AutotuneRun::Apply() {
    SetPhase(AutotunePhase::Applying);
    const std::vector<RegisterWrite> writes = NewGainWrites();
    // Recording the writes first means that, if the apply fails, Complete restores them from
    // kept_.
    Touch(writes);  // a failure puts them back
    const GainsApplied applied = ApplyGains(board_, kept_, writes, settings_.save);
    inbox_->Clear();
    if (!applied.applied) {
        End(AutotuneEnd::Aborted, applied.error);
        return;
    }
    // Clearing touched_ stops Complete from undoing the gains that were just applied.
    touched_.clear();  // the new gains stay
    outcome_.applied = true;
    outcome_.saved = applied.saved;
    // The gains are on the board but not in FLASH, so the run ends as Aborted with the save error.
    if (settings_.save && !applied.saved) {
        Complete(AutotuneEnd::Aborted, applied.error);
        return;
    }
    End(AutotuneEnd::Done, {});
}

std::vector<RegisterWrite> AutotuneRun::NewGainWrites() const {
    return GainWrites(*outcome_.tuning, GetRegisterUnsigned(kept_, reg::RegFlags));
}

void AutotuneRun::Touch(const std::vector<RegisterWrite>& writes) {
    for (const RegisterWrite& w : writes) {
        if (std::find(touched_.begin(), touched_.end(), w.number) == touched_.end()) {
            touched_.push_back(w.number);
        }
    }
}

bool AutotuneRun::Write(const std::vector<RegisterWrite>& writes, std::string_view what) {
    Touch(writes);
    const int32_t code = board_.WriteRegisters(writes);
    // Records queued before the change are dropped, even after a failed write, so no phase
    // measures data from the old settings.
    inbox_->Clear();  // records from before the change
    if (code != 0) {
        End(AutotuneEnd::Aborted, ErrorLine(what, code));
        return false;
    }
    return true;
}

bool AutotuneRun::Restore() {
    // Nothing was touched, so there is nothing to put back and no board exchange is made.
    if (touched_.empty()) {
        outcome_.restored = true;
        return true;
    }
    RestoreResult result = RestoreRegisters(board_, kept_, touched_);
    inbox_->Clear();
    outcome_.restored = result.restored;
    outcome_.differences = std::move(result.differences);
    outcome_.hand_restore = std::move(result.hand_restore);
    if (outcome_.restored) {
        // On failure touched_ is kept, so Complete tries the restore again or lists lines for a
        // restore by hand.
        touched_.clear();
    }
    return outcome_.restored;
}

void AutotuneRun::StopNow() {
    if (!running_ || ending_) {
        return;
    }
    stop_requested_.store(true);
    // A deferred end completes at once with its own reason, without waiting for the port.
    if (pending_) {
        PendingEnd end = std::move(*pending_);
        pending_.reset();
        Complete(end.end, std::move(end.reason));
        return;
    }
    Complete(AutotuneEnd::Stopped, "stopped by the user");
}

void AutotuneRun::End(AutotuneEnd end, std::string reason) {
    if (!running_ || ending_ || pending_) {
        return;
    }
    // With registers changed and the port closed, completion waits in OnTick for the port to
    // reopen, so the restore can still be made.
    if (!touched_.empty() && !board_.PortOpen()) {
        pending_ = PendingEnd{end, std::move(reason), Clock::now()};
        SetPhase(AutotunePhase::Restoring);
        return;
    }
    Complete(end, std::move(reason));
}

void AutotuneRun::Complete(AutotuneEnd end, std::string reason) {
    if (!running_ || ending_) {
        return;
    }
    // ending_ blocks any re-entry while the restore runs and the signals emitted from here are
    // handled.
    ending_ = true;
    tick_.stop();
    if (!touched_.empty()) {
        SetPhase(AutotunePhase::Restoring);
        if (board_.PortOpen()) {
            Restore();
        } else {
            outcome_.restored = false;
            outcome_.differences = {"the serial port is closed"};
            outcome_.hand_restore = HandRestoreLines(kept_, touched_);
        }
    } else if (outcome_.differences.empty() && outcome_.hand_restore.empty()) {
        outcome_.restored = true;  // nothing was changed, or it was put back
    }
    outcome_.end = end;
    outcome_.reason = std::move(reason);
    // running_ is cleared before Finished is emitted, so a handler sees the run already over.
    running_ = false;
    SetPhase(AutotunePhase::Finished);
    ending_ = false;
    emit Finished(outcome_);
}

}  // namespace kb70::tuning
