/*
 * Turns each dialog request into a queued call on the runner's own thread, where Run performs one
 * FirmwareDownload step and then copies the procedure's state into a FirmwareResult sent with
 * OperationFinished. Queued calls pass through the runner's event loop, so steps do not overlap.
 * While a step runs, the procedure's view calls come out as signals. Only a download receives a
 * stop token, and only a download can report itself as stopped.
 */
#include "gui/shell/firmware_runner.h"

#include <utility>

namespace kb70::gui {

FirmwareRunner::FirmwareRunner(TSerial& serial, bool serviceMode, QString firmwareFolder, QObject* parent)
    : QObject(parent),
      procedure_(serial, *this, serviceMode, std::move(firmwareFolder)) {
    // Registration lets FirmwareResult be carried by value through queued signal connections to
    // the dialog's thread.
    qRegisterMetaType<FirmwareResult>();
}

FirmwareRunner::~FirmwareRunner() = default;

void FirmwareRunner::Post(FirmwareResult::Operation operation) {
    using Op = FirmwareResult::Operation;
    QMetaObject::invokeMethod(
        this,
        [this, operation] {
            // Cancel and Download return the procedure's own outcome; every other step reports
            // StaysOpen.
            Run(operation, [this, operation] {
                switch (operation) {
                case Op::StartUp:
                    procedure_.StartUpBoard();
                    break;
                case Op::BoardId:
                    procedure_.BoardId();
                    break;
                case Op::SearchBoard:
                    procedure_.SearchBoard();
                    break;
                case Op::Go:
                    procedure_.Go();
                    break;
                case Op::Cancel:
                    return procedure_.Cancel();
                case Op::Download:
                    return procedure_.Download();
                case Op::SelectFile:
                    // The plain SelectFile post passes nullopt, the same value PostSelectFile uses
                    // for a cancelled choice.
                    procedure_.SelectFile(std::nullopt);
                    break;
                }
                return FirmwareDownload::Outcome::StaysOpen;
            });
        },
        Qt::QueuedConnection);
}

void FirmwareRunner::PostSelectFile(std::optional<QString> chosen) {
    QMetaObject::invokeMethod(
        this,
        [this, chosen = std::move(chosen)] {
            // Taking the captured path by reference works because Run calls the work at once,
            // inside the lambda that owns the copy.
            Run(FirmwareResult::Operation::SelectFile, [this, &chosen] {
                procedure_.SelectFile(chosen);
                return FirmwareDownload::Outcome::StaysOpen;
            });
        },
        Qt::QueuedConnection);
}

void FirmwareRunner::PostDownload(std::stop_token stop) {
    QMetaObject::invokeMethod(
        this,
        [this, stop = std::move(stop)] {
            // The token goes both to the procedure, which checks it between records, and to Run,
            // which uses it to mark the result as stopped.
            Run(
                FirmwareResult::Operation::Download, [this, &stop] { return procedure_.Download(stop); }, true, stop);
        },
        Qt::QueuedConnection);
}

void FirmwareRunner::Run(FirmwareResult::Operation operation, const std::function<FirmwareDownload::Outcome()>& work,
                         bool stoppable, const std::stop_token& stop) {
    FirmwareResult result;
    result.operation = operation;
    result.outcome = work();
    // A download that ends Ok is never marked stopped: a stop requested after the last record has
    // been written still reports a normal finish.
    result.stopped = stoppable && stop.stop_requested() && result.outcome != FirmwareDownload::Outcome::Ok;
    // These are read after the step, so the dialog sees the state the step left behind.
    result.program_incomplete = procedure_.ProgramIncomplete();
    result.anything_written = procedure_.AnythingWritten();
    result.firmware_folder = procedure_.FirmwareFolder();
    result.progress_text = procedure_.ProgressText();
    emit OperationFinished(result);
}

}  // namespace kb70::gui
