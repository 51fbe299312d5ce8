/*
 * Forwards the window's board requests to a BoardWorker on a dedicated thread as queued lambdas,
 * so every call returns at once on the user-interface thread. Counted requests push their activity
 * name onto running_, and each RequestFinished pops one; BusyChanged fires on the first push and
 * the last pop. Uncounted posts run their work and then PublishState. A shared BoardStop lets this
 * thread cut the worker's waits short, and a separate stop_source ends an autotune run. Shutdown
 * uses one or the other, queues the worker's Shutdown and joins the thread.
 */
#include "gui/shell/board_client.h"

#include <utility>

#include "gui/shell/board_worker.h"
#include "gui/shell/firmware_runner.h"

namespace kb70::gui {

// stop_ is declared before worker_, so it exists when the worker receives its shared copy.
BoardClient::BoardClient(const GlobalSettings& settings, RuntimeSink& sink, QObject* parent)
    : QObject(parent),
      stop_(std::make_shared<BoardStop>()),
      worker_(std::make_unique<BoardWorker>(settings, sink, stop_)) {
    thread_.setObjectName(QStringLiteral("board"));
    // The worker moves before the thread starts. Its signals therefore reach the lambdas and
    // forwards below as queued calls on this object's thread.
    worker_->moveToThread(&thread_);

    BoardWorker* worker = worker_.get();
    connect(worker, &BoardWorker::StateChanged, this, [this](const BoardState& state) {
        // The state is stored before it is re-emitted, so handlers that call State() already see
        // the new one.
        state_ = state;
        emit StateChanged(state);
    });
    connect(worker, &BoardWorker::RequestFinished, this, &BoardClient::OnRequestFinished);
    connect(worker, &BoardWorker::StatusLineShown, this, &BoardClient::StatusLineShown);
    connect(worker, &BoardWorker::Redrawn, this, &BoardClient::Redrawn);
    connect(worker, &BoardWorker::WarningShown, this, &BoardClient::WarningShown);
    connect(worker, &BoardWorker::WaitCursorChanged, this, &BoardClient::WaitCursorChanged);
    connect(worker, &BoardWorker::LedFlashed, this, &BoardClient::LedFlashed);
    connect(worker, &BoardWorker::ConnectFailed, this, &BoardClient::ConnectFailed);
    connect(worker, &BoardWorker::Uploaded, this, &BoardClient::Uploaded);
    connect(worker, &BoardWorker::DownloadEnded, this, &BoardClient::DownloadEnded);
    connect(worker, &BoardWorker::LogOpenFailed, this, &BoardClient::LogOpenFailed);
    connect(worker, &BoardWorker::FirmwareBegun, this, &BoardClient::FirmwareBegun);
    connect(worker, &BoardWorker::FirmwareEnded, this, &BoardClient::FirmwareEnded);
    connect(worker, &BoardWorker::AutotuneProgressed, this, &BoardClient::AutotuneProgressed);
    connect(worker, &BoardWorker::AutotuneSampled, this, &BoardClient::AutotuneSampled);
    connect(worker, &BoardWorker::AutotuneFinished, this, [this](const tuning::AutotuneOutcome& outcome) {
        // Cleared before the emit, so a handler can start another run or send requests at once.
        autotune_active_ = false;
        emit AutotuneFinished(outcome);
    });
    connect(worker, &BoardWorker::AutotuneApplied, this, &BoardClient::AutotuneApplied);

    thread_.start();
    // Queued, so Start runs on the board thread once its event loop is going.
    QMetaObject::invokeMethod(worker, &BoardWorker::Start, Qt::QueuedConnection);
}

BoardClient::~BoardClient() { Shutdown(); }

void BoardClient::Shutdown() {
    // Idempotent: an explicit Shutdown followed by the destructor runs the body once.
    if (shut_down_) {
        return;
    }
    shut_down_ = true;
    // During a run only the autotune stop is signalled, not the BoardStop, so the run's restoring
    // exchanges complete.
    if (autotune_active_) {
        // The run ends first and restores the board; its exchanges must not be cut short.
        autotune_stop_.request_stop();
    } else {
        stop_->RequestStop();
    }
    // Queued calls to the worker run in order, so already posted work runs before the worker's
    // Shutdown; thread_.wait() then blocks this thread until the board thread has ended.
    QMetaObject::invokeMethod(worker_.get(), &BoardWorker::Shutdown, Qt::QueuedConnection);
    thread_.wait();
    // The remaining names are dropped, and a single BusyChanged(false) leaves the window not busy.
    if (!running_.empty()) {
        running_.clear();
        emit BusyChanged(false);
    }
}

QString BoardClient::Activity() const {
    if (!running_.empty()) {
        // The front is the oldest request: the one running or next to run.
        return running_.front();
    }
    return autotune_active_ ? QStringLiteral("Autotune") : QString();
}

void BoardClient::Request(const QString& activity, std::function<void(BoardWorker&)> work) {
    if (autotune_active_) {
        // The refusal is itself an uncounted post, e.g. "Connecting: not done while the autotune
        // runs".
        ShowStatus(QStringLiteral("%1: not done while the autotune runs").arg(activity));
        return;
    }
    Enqueue(activity, std::move(work), false);
}

void BoardClient::Enqueue(const QString& activity, std::function<void(BoardWorker&)> work, bool abort) {
    if (shut_down_) {
        return;
    }
    // Nothing of ours runs: whatever waits is the connection's own search,
    // which the next timer tick starts again.
    if (abort || (running_.empty() && !autotune_active_)) {
        // With abort false and a request already counted, the running request keeps its waits;
        // e.g. a second Upload queues behind the first without stopping it.
        stop_->RequestStop();
    }
    running_.push_back(activity);
    if (running_.size() == 1) {
        emit BusyChanged(true);
    }
    BoardWorker* worker = worker_.get();
    QMetaObject::invokeMethod(
        worker,
        [worker, work = std::move(work), queuedAt = stop_->Stops()] {
            worker->BeginRequest(queuedAt);
            work(*worker);
            worker->FinishRequest();
        },
        Qt::QueuedConnection);
}

// Adds nothing to running_ and requests no stop, so these calls never affect Busy.
void BoardClient::Post(std::function<void(BoardWorker&)> work) {
    if (shut_down_) {
        return;
    }
    BoardWorker* worker = worker_.get();
    QMetaObject::invokeMethod(
        worker,
        [worker, work = std::move(work)] {
            work(*worker);
            worker->PublishState();
        },
        Qt::QueuedConnection);
}

void BoardClient::OnRequestFinished() {
    // Guards against a finish that arrives with nothing recorded, such as after Shutdown cleared
    // the list.
    if (running_.empty()) {
        return;
    }
    running_.pop_front();
    if (running_.empty()) {
        emit BusyChanged(false);
    }
}

void BoardClient::Connect() {
    Request(QStringLiteral("Connecting"), [](BoardWorker& worker) { worker.Connect(); });
}

void BoardClient::Disconnect() {
    // During an autotune run the first Disconnect lets the run restore the
    // board; a second one ends every wait at once.
    const bool abort = !autotune_active_ || autotune_disconnects_++ > 0;
    if (autotune_active_) {
        autotune_stop_.request_stop();
    }
    Enqueue(
        QStringLiteral("Disconnecting"), [](BoardWorker& worker) { worker.Disconnect(); }, abort);
}

void BoardClient::GetVersion() {
    Request(QStringLiteral("Reading the version"), [](BoardWorker& worker) { worker.GetVersion(); });
}

void BoardClient::Stop() {
    Request(QStringLiteral("Stopping the regulator"), [](BoardWorker& worker) { worker.Stop(); });
}

void BoardClient::Start() {
    Request(QStringLiteral("Starting the regulator"), [](BoardWorker& worker) { worker.StartRegulator(); });
}

void BoardClient::RunControl(ControlCommand command) {
    // The command's text becomes both the activity name and the status label, converted as Latin-1
    // with its explicit length.
    Request(QString::fromLatin1(ControlCommandText(command).data(),
                                static_cast<qsizetype>(ControlCommandText(command).size())),
            [command](BoardWorker& worker) { worker.RunControl(command); });
}

void BoardClient::StatusClear() {
    Request(QStringLiteral("Clearing the status"), [](BoardWorker& worker) { worker.StatusClear(); });
}

void BoardClient::Download(const VHFile1& record) {
    // The record is copied into the lambda, so later edits in the window do not reach the queued
    // request.
    Request(QStringLiteral("Writing parameters"), [record](BoardWorker& worker) { worker.Download(record); });
}

void BoardClient::Upload(const VHFile1& record) {
    Request(QStringLiteral("Reading parameters"), [record](BoardWorker& worker) { worker.Upload(record); });
}

void BoardClient::ApplySetup(const GlobalSettings& chosen) {
    Request(QStringLiteral("Reopening the port"), [chosen](BoardWorker& worker) { worker.ApplySetup(chosen); });
}

void BoardClient::BeginFirmware() {
    Request(QStringLiteral("Firmware download"), [](BoardWorker& worker) { worker.BeginFirmware(); });
}

void BoardClient::EndFirmware() {
    Request(QStringLiteral("Firmware download"), [](BoardWorker& worker) { worker.EndFirmware(); });
}

void BoardClient::StartAutotune(const tuning::AutotuneSettings& settings) {
    // A second start, or one after Shutdown, is ignored without any message.
    if (autotune_active_ || shut_down_) {
        return;
    }
    // A fresh source for each run means a stop requested for an earlier run does not carry over to
    // this one.
    autotune_stop_ = std::stop_source();
    Request(QStringLiteral("Autotune"), [settings, stop = autotune_stop_.get_token()](BoardWorker& worker) {
        worker.StartAutotune(settings, stop);
    });
    // Set only after Request, because Request refuses every request while this flag is true.
    autotune_active_ = true;
    autotune_disconnects_ = 0;
}

// With no run active, this marks only the latest source; the next StartAutotune replaces that
// source.
void BoardClient::StopAutotune() { autotune_stop_.request_stop(); }

void BoardClient::ApplyAutotune(const tuning::TuningResult& result, bool save) {
    // This goes through Request, so it is refused while a run is still active.
    Request(save ? QStringLiteral("Applying and saving the new gains") : QStringLiteral("Applying the new gains"),
            [result, save](BoardWorker& worker) { worker.ApplyAutotune(result, save); });
}

void BoardClient::UpdateSettings(const GlobalSettings& settings) {
    // An uncounted post, so it goes out even while an autotune run is active.
    Post([settings](BoardWorker& worker) { worker.UpdateSettings(settings); });
}

void BoardClient::ShowStatus(const QString& text) {
    Post([text](BoardWorker& worker) { worker.ShowStatus(text); });
}

void BoardClient::ShowPortStatus() {
    Post([](BoardWorker& worker) { worker.ShowPortStatus(); });
}

void BoardClient::SetChartPeriod(int milliseconds) {
    Post([milliseconds](BoardWorker& worker) { worker.SetChartPeriod(milliseconds); });
}

void BoardClient::StartLog(std::optional<std::filesystem::path> path) {
    // A nullopt path is passed on unchanged to the worker's StartLog.
    Post([path = std::move(path)](BoardWorker& worker) { worker.StartLog(path); });
}

void BoardClient::StopLog() {
    Post([](BoardWorker& worker) { worker.StopLog(); });
}

}  // namespace kb70::gui
