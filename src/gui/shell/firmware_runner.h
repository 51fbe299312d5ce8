#pragma once
// FirmwareRunner: the firmware download procedure (FirmwareDownload) on the
// board's thread, for the "Download firmware" dialog on the window's thread.
//
// The dialog asks for each operation with a queued call (Post) and learns
// everything back through the signals: the procedure's view calls (texts,
// progress, messages, cursor, buttons) and, after each operation, what it left
// behind (OperationFinished). The runner lives on the thread of the client it
// is given and is used there only; its signals reach the dialog as queued
// calls carrying values. A download is stopped through the token handed with
// it, from any thread, between records.
//
// Holds a reference to the client (the board thread's, which must outlive
// it); owns the procedure.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

#include "firmware/firmware_download.h"
#include "firmware/firmware_view.h"

namespace kb70 {
class TSerial;
}

namespace kb70::gui {

// What an operation left behind, for the dialog.
struct FirmwareResult {
    enum class Operation { StartUp, SelectFile, BoardId, SearchBoard, Go, Download, Cancel };
    Operation operation = Operation::StartUp;
    FirmwareDownload::Outcome outcome = FirmwareDownload::Outcome::StaysOpen;
    bool stopped = false;             // a download ended by its stop token
    bool program_incomplete = false;  // the board holds an incomplete program
    bool anything_written = false;    // the board's program memory was written
    QString firmware_folder;
    QString progress_text;
};

class FirmwareRunner final : public QObject, private FirmwareView {
    Q_OBJECT

public:
    FirmwareRunner(TSerial& serial, bool serviceMode, QString firmwareFolder, QObject* parent = nullptr);
    ~FirmwareRunner() override;

    // From any thread: runs `operation` on the runner's thread.
    void Post(FirmwareResult::Operation operation);
    // Select File with the path the dialog asked for (nullopt: cancelled).
    void PostSelectFile(std::optional<QString> chosen);
    // Download, stopped between records once `stop` is requested.
    void PostDownload(std::stop_token stop);

    // The runner's thread only.
    const FirmwareDownload& Procedure() const { return procedure_; }

signals:
    void BoardTextChanged(const QString& text);
    void FilePathTextChanged(const QString& text);
    void FileInfoTextChanged(const QString& text);
    void ProgressTextChanged(const QString& text);
    void ProgressRangeChanged(int maximum);
    void ProgressPositionChanged(int position);
    void ErrorShown(const QString& text);
    void WarningShown(const QString& text);
    void WaitCursorChanged(bool on);
    void ServiceButtonsShown(bool shown);
    void OperationFinished(const kb70::gui::FirmwareResult& result);

private:
    void Run(FirmwareResult::Operation operation, const std::function<FirmwareDownload::Outcome()>& work,
             bool stoppable = false, const std::stop_token& stop = {});

    // FirmwareView
    void SetBoardText(const QString& text) override { emit BoardTextChanged(text); }
    void SetFilePathText(const QString& text) override { emit FilePathTextChanged(text); }
    void SetFileInfoText(const QString& text) override { emit FileInfoTextChanged(text); }
    void SetProgressText(const QString& text) override { emit ProgressTextChanged(text); }
    void SetProgressRange(int maximum) override { emit ProgressRangeChanged(maximum); }
    void SetProgressPosition(int position) override { emit ProgressPositionChanged(position); }
    void ShowError(const QString& text) override { emit ErrorShown(text); }
    void ShowWarning(const QString& text) override { emit WarningShown(text); }
    void SetWaitCursor(bool on) override { emit WaitCursorChanged(on); }
    void ProcessPendingEvents() override {}
    // The dialog asks for the file itself (PostSelectFile).
    std::optional<QString> ChooseHexFile(const QString&) override { return std::nullopt; }
    // The dialog enables its buttons by the operations it has running.
    void EnableButtons(bool) override {}
    void ShowServiceButtons(bool shown) override { emit ServiceButtonsShown(shown); }

    FirmwareDownload procedure_;
};

}  // namespace kb70::gui

Q_DECLARE_METATYPE(kb70::gui::FirmwareResult)
