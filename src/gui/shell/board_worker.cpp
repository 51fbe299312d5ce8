/*
 * Carries out the window's board requests on the board thread and turns what the session shows
 * into queued signals carrying values. Start builds the session, then the tune board over its
 * connection, then starts the state poll, and gives the current stop token to the sleeper and the
 * serial port. Shutdown ends the autotune run and destroys the objects that use the session before
 * the session itself, then quits the thread's loop. PublishState compares a fresh BoardState with
 * the last one sent, so the timer and the many explicit calls emit StateChanged only on a real
 * change.
 */
#include "gui/shell/board_worker.h"

#include <QThread>

#include <utility>

#include "firmware/new_firmware_command.h"
#include "gui/shell/firmware_runner.h"
#include "gui/widgets/qt_text.h"
#include "link/board_session.h"
#include "link/open_failure.h"
#include "link/serial.h"
#include "link/setup_apply.h"
#include "params/registers.h"
#include "params/transfer.h"
#include "runtime/runtime_monitor.h"
#include "tuning/tune_board.h"

namespace kb70::gui {

namespace {

// Period of state_timer_'s poll, in milliseconds; a change the session makes on its own reaches
// the window at most about this long after it happens.
constexpr int kStatePollMs = 100;

// The log file is the one the window's save dialog chose.
class ChosenLogFile final : public LogFileChooser {
public:
    // Holds the dialog's answer as given; an empty optional is passed back unchanged, and the name
    // the monitor proposes is ignored.
    explicit ChosenLogFile(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
    std::optional<std::filesystem::path> ChooseLogFile(const std::string&) override { return path_; }

private:
    std::optional<std::filesystem::path> path_;
};

// Removes at most one leading space, so "  text" becomes " text"; the result opens the
// connect-failure message.
QString WithoutLeadingBlank(const std::string& line) {
    QString text = ToQString(line);
    if (text.startsWith(u' ')) {
        text.remove(0, 1);
    }
    return text;
}

}  // namespace

// The count goes up under the same lock as the stop request, so Renew never sees a stopped source
// without the count that belongs to it.
void BoardStop::RequestStop() {
    std::lock_guard lock(mutex_);
    ++stops_;
    source_.request_stop();
}

uint64_t BoardStop::Stops() {
    std::lock_guard lock(mutex_);
    return stops_;
}

// Example: a request queued at 3 stops, running after a fourth stop, finds stops_ 4 > 3 and keeps
// the stopped token, so its waits end at once. Queued at 4 with the source stopped, it replaces
// the source and gets a live token. A source that was never stopped is kept.
std::optional<std::stop_token> BoardStop::Renew(uint64_t queuedAt) {
    std::lock_guard lock(mutex_);
    if (!source_.stop_requested() || stops_ > queuedAt) {
        return std::nullopt;
    }
    source_ = std::stop_source();
    return source_.get_token();
}

std::stop_token BoardStop::Token() {
    std::lock_guard lock(mutex_);
    return source_.get_token();
}

// Registers the value types the queued signals carry so they can cross to the window's thread; the
// timer has the worker as parent, so it moves with the worker to the board thread.
BoardWorker::BoardWorker(GlobalSettings settings, RuntimeSink& sink, std::shared_ptr<BoardStop> stop)
    : settings_(std::move(settings)),
      sink_(sink),
      stop_(std::move(stop)),
      state_timer_(this) {
    qRegisterMetaType<BoardState>();
    qRegisterMetaType<BoardTexts>();
    qRegisterMetaType<VHFile1>();
    qRegisterMetaType<AutotuneApplyResult>();
    qRegisterMetaType<tuning::AutotuneProgress>();
    qRegisterMetaType<tuning::TuneSample>();
    qRegisterMetaType<tuning::AutotuneOutcome>();
    connect(&state_timer_, &QTimer::timeout, this, &BoardWorker::PublishState);
}

BoardWorker::~BoardWorker() = default;

// Must run on the board thread after the move, so the session's timers belong to that thread. The
// tune board needs the session's connection, so it comes second. The closing PublishState sends
// the first state at once instead of after the first poll tick.
void BoardWorker::Start() {
    ConnectionView& view = *this;
    session_ = std::make_unique<BoardSession>(settings_, view, sink_, sleeper_);
    TakeToken(stop_->Token());
    tune_board_ = std::make_unique<tuning::SessionTuneBoard>(session_->Connection());
    state_timer_.start(kStatePollMs);
    PublishState();
}

// Renewing with the current count takes a fresh token if a stop has already been served, so the
// disconnect done by destroying the session can still wait for its exchanges. The thread's loop is
// quit even when Start never ran.
void BoardWorker::Shutdown() {
    if (session_) {
        BeginRequest(stop_->Stops());  // the disconnect's own exchanges wait as usual
        EndAutotune();
        autotune_.reset();
        tune_board_.reset();
        firmware_runner_.reset();
        firmware_command_.reset();
        state_timer_.stop();
        session_.reset();  // disconnects (stream off, port closed, reader joined)
    }
    QThread::currentThread()->quit();
}

// Without a new token the stopped one stays in the sleeper and the port, and every wait of this
// request ends at once.
void BoardWorker::BeginRequest(uint64_t queuedAt) {
    if (const std::optional<std::stop_token> token = stop_->Renew(queuedAt)) {
        TakeToken(*token);
    }
}

// The sleeper and the serial port share one token, so a single stop ends both kinds of wait; needs
// session_ to exist.
void BoardWorker::TakeToken(std::stop_token token) {
    sleeper_.SetStopToken(token);
    session_->Serial().SetStopToken(std::move(token));
}

void BoardWorker::FinishRequest() {
    PublishState();
    emit RequestFinished();
}

// Returns early before Start and after Shutdown, when there is no session.
void BoardWorker::PublishState() {
    if (!session_) {
        return;
    }
    const RegulatorConnection& connection = session_->Connection();
    const RuntimeMonitor& monitor = session_->Monitor();
    BoardState state;
    state.connection_state = connection.ConnectionState();
    state.port_open = connection.RegulatorCommandsEnabled();
    state.disconnect_enabled = connection.DisconnectEnabled();
    state.pane_text = ToQString(connection.PaneText());
    state.logging = monitor.IsLogging();
    state.log_path = QString::fromStdString(monitor.LogPath().string());
    state.log_file_number = monitor.LogFileNumber();
    state.autotune_running = AutotuneRunning();
    // Taps again only when the port goes from closed in the last published state to open while a
    // run is on. A previous state is needed, so the very first publish never taps.
    if (state.autotune_running && state.port_open && published_ && !published_->port_open) {
        // A reconnected adapter: Connect has registered the monitor alone.
        tuning::TapRuntimeRecords(*session_, autotune_->Inbox());
    }
    // Uses the defaulted field-by-field ==; while published_ is still empty, the first call always
    // emits.
    if (published_ != state) {
        published_ = state;
        emit StateChanged(state);
    }
}

// --- requests that talk to the board ---------------------------------------------

void BoardWorker::Connect() {
    // A true result ends the request with no message. On failure the message is the status line,
    // then the open failure's reason, then, for a refused permission, a hint built from the device
    // path and its group.
    RegulatorConnection& connection = session_->Connection();
    if (connection.Connect()) {
        return;
    }
    QString text = WithoutLeadingBlank(connection.StatusLine());
    const OpenFailure& failure = connection.LastOpenFailure();
    if (failure.Failed()) {
        text += u'\n' + ToQString(failure.reason);
        if (failure.PermissionDenied()) {
            text += u'\n' + ToQString(PermissionHint(failure.device_path, DeviceGroupOf(failure.device_path)));
        }
    }
    emit ConnectFailed(text);
}

// The run stops before the connection closes, so it can restore the board over a port that is
// still open.
void BoardWorker::Disconnect() {
    EndAutotune();
    session_->Connection().Disconnect();
}

void BoardWorker::GetVersion() { session_->Connection().GetVersion(); }

void BoardWorker::Stop() {
    VHFile1 scratch;  // the window has changed the document's autostart bit already
    session_->Connection().Stop(scratch);
}

void BoardWorker::StartRegulator() {
    VHFile1 scratch;
    session_->Connection().Start(scratch);
}

void BoardWorker::RunControl(ControlCommand command) {
    WaitCursor cursor(*this);
    session_->Connection().RunControlCommand(command);
}

void BoardWorker::StatusClear() { session_->Connection().StatusClear(); }

// The record is the worker's own copy; DownloadEnded reports its RegFlags after DownloadParameters
// has had it.
void BoardWorker::Download(VHFile1 record) {
    DownloadParameters(session_->Connection(), record);
    emit DownloadEnded(record.RegFlags);
}

// Uploaded is emitted only for kOk; any other code emits nothing here.
void BoardWorker::Upload(VHFile1 record) {
    if (UploadParameters(session_->Connection(), record) == TSerial::kOk) {
        emit Uploaded(record);
    }
}

// The port status is shown from settings_ after the apply.
void BoardWorker::ApplySetup(GlobalSettings chosen) {
    ApplyGlobalSetup(session_->Connection(), settings_, chosen, {});
    kb70::ShowPortStatus(session_->Connection(), settings_);
}

// A runner left from an earlier command is dropped first. If Begin fails, the command is dropped
// and FirmwareBegun carries null. Otherwise the runner over the session's serial port goes to the
// window as a raw pointer; the worker keeps owning it until EndFirmware.
void BoardWorker::BeginFirmware() {
    firmware_runner_.reset();
    firmware_command_ =
        std::make_unique<NewFirmwareCommand>(session_->Connection(), settings_, NewFirmwareCommand::RunDialog());
    if (!firmware_command_->Begin()) {
        firmware_command_.reset();
        emit FirmwareBegun(nullptr);
        return;
    }
    firmware_runner_ = std::make_unique<FirmwareRunner>(session_->Serial(), settings_.supermode, settings_.target_path);
    emit FirmwareBegun(firmware_runner_.get());
}

void BoardWorker::EndFirmware() {
    if (!firmware_command_) {
        return;
    }
    QString folder = settings_.target_path;
    bool written = false;
    if (firmware_runner_) {
        folder = firmware_runner_->Procedure().FirmwareFolder();
        written = firmware_runner_->Procedure().AnythingWritten();
    }
    firmware_runner_.reset();
    firmware_command_->Finish(folder, written);
    firmware_command_.reset();
    emit FirmwareEnded(settings_.target_path);
}

// --- autotune ------------------------------------------------------------------------

bool BoardWorker::AutotuneRunning() const { return autotune_ && autotune_->Running(); }

// The run gets the caller's stop token, not the BoardStop one. Its signals are chained straight to
// the worker's own, so they reach the window as queued signals. Records are tapped before Start so
// the run sees the first ones. Making a new run destroys the previous, finished run object.
void BoardWorker::StartAutotune(tuning::AutotuneSettings settings, std::stop_token stop) {
    if (AutotuneRunning()) {
        return;  // the client starts one run at a time
    }
    autotune_ = std::make_unique<tuning::AutotuneRun>(*tune_board_, std::move(settings), std::move(stop));
    tuning::AutotuneRun* run = autotune_.get();
    connect(run, &tuning::AutotuneRun::ProgressChanged, this, &BoardWorker::AutotuneProgressed);
    connect(run, &tuning::AutotuneRun::SampleTaken, this, &BoardWorker::AutotuneSampled);
    connect(run, &tuning::AutotuneRun::Finished, this, &BoardWorker::OnAutotuneFinished);
    tuning::TapRuntimeRecords(*session_, run->Inbox());
    run->Start();
    PublishState();
}

// Untapping first stops records flowing to the finished run before anyone hears it ended.
void BoardWorker::OnAutotuneFinished(const tuning::AutotuneOutcome& outcome) {
    tuning::UntapRuntimeRecords(*session_);
    // The outcome first: the state change that follows finds the client's run ended.
    emit AutotuneFinished(outcome);
    PublishState();
}

void BoardWorker::EndAutotune() {
    if (AutotuneRunning()) {
        autotune_->StopNow();
    }
}

// Reads the board's parameters fresh instead of relying on what the run saw. The mode is derived
// even when the read failed, but it is only tested after a kOk. On a failed apply, each register
// in the write list is restored from the values just read; registers that could not be restored
// are listed in hand_restore for the user.
void BoardWorker::ApplyAutotune(tuning::TuningResult result, bool save) {
    AutotuneApplyResult applied;
    VHFile1 current;
    const int32_t code = tune_board_->ReadParameters(current);
    // mode is the RegFlags bits under kRegModeMask, checked by IsGainMode.
    const uint32_t flags = GetRegisterUnsigned(current, reg::RegFlags);
    const uint32_t mode = flags & kRegModeMask;
    if (code != TSerial::kOk) {
        applied.gains.error = ErrorLine(kUploadErrorText, code);
    } else if (!IsGainMode(mode)) {
        // Changed since the run: a regulator switched off must not come back as PID.
        applied.gains.error =
            "the regulator is no longer in a P, PI, PD or PID mode (mode " + std::to_string(mode) + ")";
    } else {
        // The writes are derived from the result and the current RegFlags and kept in the result
        // as written.
        applied.writes = tuning::GainWrites(result, flags);
        applied.gains = tuning::ApplyGains(*tune_board_, current, applied.writes, save);
        if (!applied.gains.applied) {
            std::vector<int> numbers;
            for (const RegisterWrite& write : applied.writes) {
                numbers.push_back(write.number);
            }
            tuning::RestoreResult undone = tuning::RestoreRegisters(*tune_board_, current, numbers);
            applied.restored = undone.restored;
            applied.hand_restore = std::move(undone.hand_restore);
        }
    }
    emit AutotuneApplied(applied);
}

// --- requests that do not wait for the board ---------------------------------------

void BoardWorker::UpdateSettings(GlobalSettings settings) {
    // Apart from replacing settings_, only the monitor's Celsius and service-mode switches are
    // pushed into the session here.
    settings_ = std::move(settings);
    session_->Monitor().SetCelsius(settings_.celsius);
    session_->Monitor().SetServiceMode(settings_.supermode);
}

void BoardWorker::ShowStatus(QString text) { session_->Connection().ShowStatus(ToStdString(text)); }

void BoardWorker::ShowPortStatus() { kb70::ShowPortStatus(session_->Connection(), settings_); }

void BoardWorker::SetChartPeriod(int milliseconds) { session_->Connection().SetChartPeriod(milliseconds); }

void BoardWorker::StartLog(std::optional<std::filesystem::path> path) {
    RuntimeMonitor& monitor = session_->Monitor();
    ChosenLogFile chosen(std::move(path));
    // LogOpenFailed is emitted only when StartLogging fails and a failure record exists; a failure
    // without a record emits nothing.
    if (!monitor.StartLogging(LogSettings{settings_.sample_rate, settings_.logfile_limit_size}, chosen)) {
        if (const std::optional<LogOpenFailure>& failure = monitor.LastLogOpenFailure()) {
            emit LogOpenFailed(QString::fromStdString(failure->path.string()), ToQString(failure->reason));
        }
    }
}

void BoardWorker::StopLog() { session_->Monitor().StopLogging(); }

// --- ConnectionView ---------------------------------------------------------------

void BoardWorker::ShowStatusLine(std::string_view line) {
    // A status line follows a change: the state goes first, so the window's
    // command states agree with what the line says.
    PublishState();
    emit StatusLineShown(ToQString(line));
}

void BoardWorker::Redraw() {
    if (!session_) {
        return;  // the session's own construction
    }
    const RuntimeMonitor& monitor = session_->Monitor();
    // The texts are copied out of the monitor into a value, so the window never reads the monitor.
    emit Redrawn(BoardTexts{monitor.ReadoutsSnapshot(), ToQString(monitor.VersionText()), monitor.LogSamplesWritten(),
                            monitor.ValidRecordCount()});
}

void BoardWorker::ShowWarning(std::string_view text) {
    QString shown = ToQString(text);
    // Each carriage return becomes a newline, so a CRLF pair turns into two line breaks.
    shown.replace(u'\r', u'\n');
    emit WarningShown(shown);
}

void BoardWorker::BeginWaitCursor() { emit WaitCursorChanged(true); }

void BoardWorker::EndWaitCursor() { emit WaitCursorChanged(false); }

// The lamp goes out as its int value, so the signal needs no meta type for Lamp.
void BoardWorker::FlashLed(Lamp lamp, int milliseconds) { emit LedFlashed(static_cast<int>(lamp), milliseconds); }

}  // namespace kb70::gui
