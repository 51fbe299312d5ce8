#pragma once
// BoardWorker: the board's side of the window. It owns the board session
// (protocol client, runtime monitor, connection with its three timers) and
// its own copy of the settings, and carries out the window's requests one
// after the other.
//
// Threads: the worker lives on the board thread, which runs its own event
// loop: it is created on the window's thread, moved there, and makes the
// session in Start and destroys it in Shutdown, both on the board thread, so
// the session's timers and every exchange run there. BoardClient calls the
// request functions as queued calls only. The worker is the session's
// ConnectionView: what the connection shows goes to the window as queued
// signals carrying values (status line, the texts of a redraw, warnings, the
// wait cursor, lamp flashes), as does everything a request hands back (an
// uploaded record, the state after each change). No widget is touched here
// and nothing of the window is read.
//
// Stopping: every wait of the session ends at once when the shared BoardStop
// is asked to stop (Disconnect, Exit, or a request that preempts the board
// search); the request that follows takes a fresh token.
//
// Autotune: StartAutotune makes an AutotuneRun over the session and taps the
// runtime records for it (again after a reconnect, which registers the
// monitor alone); the run goes on between the requests on this thread's
// event loop, its progress, samples and outcome handed on as queued signals.
// Its own stop token ends it at its next sample; Disconnect and Shutdown end
// it at once, with the board restored, before the port closes.

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "app/settings.h"
#include "gui/shell/board_state.h"
#include "link/connection.h"
#include "params/record.h"
#include "runtime/logg_file.h"
#include "tuning/autotune_run.h"

namespace kb70 {
class BoardSession;
class NewFirmwareCommand;
class RuntimeSink;
namespace tuning {
class SessionTuneBoard;
}
}  // namespace kb70

namespace kb70::gui {

class FirmwareRunner;

// The stop request shared by the window's thread, which asks, and the board
// thread, whose waits it ends. A mutex guards the source, which the board
// thread replaces once a stop has been served. Every stop is counted: a
// request queued before a stop stays stopped when its turn comes, so a
// Disconnect is not held up by the requests queued ahead of it.
class BoardStop {
public:
    // Any thread: ends the running wait and every later one until Renew.
    void RequestStop();
    // How many stops were requested so far.
    uint64_t Stops();
    // Board thread, at the start of a request queued when Stops() was
    // `queuedAt`: a fresh token when the current one has been stopped and no
    // stop came after the request was queued; nothing otherwise.
    std::optional<std::stop_token> Renew(uint64_t queuedAt);
    std::stop_token Token();

private:
    std::mutex mutex_;
    std::stop_source source_;
    uint64_t stops_ = 0;
};

class BoardWorker final : public QObject, private ConnectionView {
    Q_OBJECT

public:
    // `sink` is the runtime record path's face; it must outlive the worker.
    BoardWorker(GlobalSettings settings, RuntimeSink& sink, std::shared_ptr<BoardStop> stop);
    ~BoardWorker() override;

    // --- board thread ---------------------------------------------------------
    void Start();
    // Ends every wait, disconnects, destroys the session and ends the thread's loop.
    void Shutdown();

    // Requests that talk to the board; each runs between BeginRequest and
    // FinishRequest.
    void Connect();
    void Disconnect();
    void GetVersion();
    void Stop();
    void StartRegulator();
    void RunControl(ControlCommand command);
    void StatusClear();
    void Download(VHFile1 record);
    void Upload(VHFile1 record);
    void ApplySetup(GlobalSettings chosen);
    void BeginFirmware();
    void EndFirmware();
    // Starts an autotune run stopped by `stop`; its outcome comes with
    // AutotuneFinished, also when it ends at once.
    void StartAutotune(tuning::AutotuneSettings settings, std::stop_token stop);
    // Writes a run's gains and checks them against the board (with `save`
    // also the FLASH store); a failure is undone. AutotuneApplied says how it went.
    void ApplyAutotune(tuning::TuningResult result, bool save);

    // Requests that do not wait for the board.
    void UpdateSettings(GlobalSettings settings);
    void ShowStatus(QString text);
    void ShowPortStatus();
    void SetChartPeriod(int milliseconds);
    void StartLog(std::optional<std::filesystem::path> path);
    void StopLog();

    // Emits StateChanged when the state differs from the one last reported.
    void PublishState();
    // Takes a fresh stop token into the client and the waits when the old one
    // was used, unless a stop came after the request was queued (at `queuedAt`
    // stops, BoardStop::Stops).
    void BeginRequest(uint64_t queuedAt);
    // PublishState, then RequestFinished: the client counts its requests by it.
    void FinishRequest();

signals:
    void StateChanged(const kb70::gui::BoardState& state);
    void StatusLineShown(const QString& line);
    void Redrawn(const kb70::gui::BoardTexts& texts);
    void WarningShown(const QString& text);
    void WaitCursorChanged(bool on);
    void LedFlashed(int lamp, int milliseconds);
    // The port did not open: the status line, the system's reason and, for a
    // refused permission, how to get access.
    void ConnectFailed(const QString& message);
    void Uploaded(const kb70::VHFile1& record);
    // A download ended; RegFlags as it went out (a download clears the loop-mode bit).
    void DownloadEnded(quint32 reg_flags);
    void LogOpenFailed(const QString& path, const QString& reason);
    // The firmware dialog may run on `runner` (null: the port did not open).
    void FirmwareBegun(kb70::gui::FirmwareRunner* runner);
    // The firmware dialog's folder, stored as TARGET_PATH.
    void FirmwareEnded(const QString& folder);
    void AutotuneProgressed(kb70::tuning::AutotuneProgress progress);
    void AutotuneSampled(kb70::tuning::TuneSample sample);
    void AutotuneFinished(const kb70::tuning::AutotuneOutcome& outcome);
    void AutotuneApplied(const kb70::gui::AutotuneApplyResult& result);
    void RequestFinished();

private:
    void TakeToken(std::stop_token token);
    bool AutotuneRunning() const;
    void OnAutotuneFinished(const tuning::AutotuneOutcome& outcome);
    // Ends a running autotune run at once, the board restored.
    void EndAutotune();

    // ConnectionView (board thread)
    void ShowStatusLine(std::string_view line) override;
    void Redraw() override;
    void ShowWarning(std::string_view text) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void FlashLed(Lamp lamp, int milliseconds) override;

    GlobalSettings settings_;
    RuntimeSink& sink_;
    std::shared_ptr<BoardStop> stop_;
    StoppableSleeper sleeper_;
    std::unique_ptr<BoardSession> session_;
    std::unique_ptr<NewFirmwareCommand> firmware_command_;
    std::unique_ptr<FirmwareRunner> firmware_runner_;
    std::unique_ptr<tuning::SessionTuneBoard> tune_board_;
    std::unique_ptr<tuning::AutotuneRun> autotune_;  // the latest run, kept until the next
    QTimer state_timer_;                             // looks for state changes the session makes by itself
    std::optional<BoardState> published_;
};

}  // namespace kb70::gui
