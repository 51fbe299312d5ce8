#pragma once
// BoardClient: the window's handle on the board. It owns the board thread and
// the BoardWorker on it, posts the window's requests there as queued calls
// and hands back, as its own signals, what the worker reports. The window
// never waits for the board: every request returns at once.
//
// Requests that talk to the board are counted until the worker has finished
// them (Busy, Activity); meanwhile the window disables the board commands,
// except Disconnect. A request posted while none runs first asks the board
// thread to stop waiting, so that a search for a silent board (the
// connection's own timer work) ends at once instead of holding the request
// up; Disconnect and Shutdown ask so in any case, ending whatever waits.
// Requests that do not wait for the board (settings, chart period, log file,
// status line) go out in order without being counted.
//
// The last BoardState the worker reported is kept here (State); records and
// settings cross by value.
//
// An autotune run drives the board for minutes between requests: while it
// goes (AutotuneRunning) every other board request is refused with a status
// line, except Disconnect, which first stops the run (the board restored)
// and then disconnects; a second Disconnect meanwhile ends the waits as
// usual. The run's stop token comes from a stop source the client owns.
//
// User-interface thread only. The destructor shuts the board thread down
// (waits end, the port is closed, the thread is joined).

#include <QObject>
#include <QString>
#include <QThread>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "app/settings.h"
#include "gui/shell/board_state.h"
#include "link/connection.h"
#include "params/record.h"
#include "tuning/autotune_run.h"

namespace kb70 {
class RuntimeSink;
}

namespace kb70::gui {

class BoardStop;
class BoardWorker;
class FirmwareRunner;

class BoardClient final : public QObject {
    Q_OBJECT

public:
    // `sink` receives the runtime record path's requests (it is called on the
    // serial reader thread and the board thread) and must outlive the client.
    BoardClient(const GlobalSettings& settings, RuntimeSink& sink, QObject* parent = nullptr);
    ~BoardClient() override;
    BoardClient(const BoardClient&) = delete;
    BoardClient& operator=(const BoardClient&) = delete;

    const BoardState& State() const { return state_; }
    // A request that talks to the board runs or waits to run.
    bool Busy() const { return !running_.empty(); }
    // What runs ("Connecting", "Writing parameters", "Autotune", ...); empty when nothing does.
    QString Activity() const;
    // An autotune run was started and has not finished.
    bool AutotuneRunning() const { return autotune_active_; }

    // --- requests that talk to the board -----------------------------------------
    void Connect();
    // Ends any wait at once, then disconnects.
    void Disconnect();
    void GetVersion();
    void Stop();
    void Start();
    void RunControl(ControlCommand command);
    void StatusClear();
    void Download(const VHFile1& record);
    void Upload(const VHFile1& record);
    void ApplySetup(const GlobalSettings& chosen);
    void BeginFirmware();
    void EndFirmware();
    // Starts an autotune run; AutotuneProgressed and AutotuneSampled follow it,
    // AutotuneFinished brings its outcome.
    void StartAutotune(const tuning::AutotuneSettings& settings);
    // The run ends at its next sample, the board restored.
    void StopAutotune();
    // Writes a run's gains (AutotuneApplied says how it went).
    void ApplyAutotune(const tuning::TuningResult& result, bool save);

    // --- requests that do not wait for the board ---------------------------------
    void UpdateSettings(const GlobalSettings& settings);
    void ShowStatus(const QString& text);
    // "Port %s at %d, status = %s".
    void ShowPortStatus();
    void SetChartPeriod(int milliseconds);
    void StartLog(std::optional<std::filesystem::path> path);
    void StopLog();

    // Ends any wait, disconnects and joins the board thread; the requests
    // above do nothing afterwards. Called by the destructor too.
    void Shutdown();

signals:
    void StateChanged(const kb70::gui::BoardState& state);
    void BusyChanged(bool busy);
    void StatusLineShown(const QString& line);
    void Redrawn(const kb70::gui::BoardTexts& texts);
    void WarningShown(const QString& text);
    void WaitCursorChanged(bool on);
    void LedFlashed(int lamp, int milliseconds);
    void ConnectFailed(const QString& message);
    void Uploaded(const kb70::VHFile1& record);
    void DownloadEnded(quint32 reg_flags);
    void LogOpenFailed(const QString& path, const QString& reason);
    void FirmwareBegun(kb70::gui::FirmwareRunner* runner);
    void FirmwareEnded(const QString& folder);
    void AutotuneProgressed(kb70::tuning::AutotuneProgress progress);
    void AutotuneSampled(kb70::tuning::TuneSample sample);
    void AutotuneFinished(const kb70::tuning::AutotuneOutcome& outcome);
    void AutotuneApplied(const kb70::gui::AutotuneApplyResult& result);

private:
    // A counted request, refused while an autotune run goes.
    void Request(const QString& activity, std::function<void(BoardWorker&)> work);
    // A counted request: `abort` ends whatever waits, not only a search.
    void Enqueue(const QString& activity, std::function<void(BoardWorker&)> work, bool abort);
    // An uncounted one.
    void Post(std::function<void(BoardWorker&)> work);
    void OnRequestFinished();

    std::shared_ptr<BoardStop> stop_;
    QThread thread_;
    // Lives on thread_ and is destroyed after it has ended.
    std::unique_ptr<BoardWorker> worker_;
    std::deque<QString> running_;
    BoardState state_;
    std::stop_source autotune_stop_;  // the latest run's
    bool autotune_active_ = false;
    int autotune_disconnects_ = 0;  // Disconnect requests during the run
    bool shut_down_ = false;
};

}  // namespace kb70::gui
