#pragma once
// CFirmwareDownload: the "Download firmware" dialog over the core's download
// procedure (FirmwareDownload). Shows the board, the chosen HEX file and its
// summary, the progress text and bar, the service-mode buttons (Select File,
// Go, Board id, Search board) and Download / Cancel; at start-up it looks for
// the board and asks for the file by itself.
//
// The window keeps painting while the board is written: between records the
// procedure lets pending events through (KeepPainting: paint and timer events,
// no user input), and KeepPainting is also the idle function for the waits
// inside the board exchanges. Closing the window while it writes asks first;
// stopping leaves the board in firmware mode with an incomplete program and
// says so, and leaving the dialog with an incomplete program asks again.
//
// User-interface thread only. Holds a reference to the protocol client (the
// caller's, which must outlive the dialog); owns the procedure and its widgets.

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

#include "firmware/firmware_download.h"
#include "firmware/firmware_view.h"
#include "firmware/new_firmware_command.h"

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;

namespace kb70 {
class TSerial;
}

namespace kb70::gui {

class CFirmwareDownload : public QDialog, private FirmwareView {
    Q_OBJECT

public:
    // The dialog's message boxes and file dialog; tests answer them.
    struct Prompts {
        std::function<void(QWidget* parent, const QString& text)> error;
        std::function<void(QWidget* parent, const QString& text)> warning;
        // A yes/no question; true for yes. `yes` and `no` are the buttons' texts.
        std::function<bool(QWidget* parent, const QString& text, const QString& yes, const QString& no)> question;
        // The file-open dialog: the chosen file's full path, or nullopt.
        std::function<std::optional<QString>(QWidget* parent, const QString& folder)> chooseHexFile;

        static Prompts Standard();
    };

    static constexpr const char* kTitle = "Download firmware";
    static constexpr const char* kHexFilter = "Intelhex File (*.hex);;All Files (*)";

    CFirmwareDownload(TSerial& serial, bool serviceMode, QString firmwareFolder, QWidget* parent = nullptr,
                      Prompts prompts = Prompts::Standard());
    ~CFirmwareDownload() override;

    // The folder of the last chosen file (the view stores it as TARGET_PATH).
    const QString& FirmwareFolder() const { return procedure_.FirmwareFolder(); }
    const FirmwareDownload& Procedure() const { return procedure_; }
    bool Downloading() const { return downloading_; }

    // Lets the window repaint and its timers run, without user input. A close
    // request that arrives during a download is answered between records.
    void KeepPainting();

    // The "New firmware" command's dialog: runs this dialog modally over
    // parent and hands the firmware folder back.
    static NewFirmwareCommand::RunDialog Runner(QWidget* parent);

public slots:
    // Cancel, Esc and the close button: starts the board's program and closes
    // (asking first when the board's program is incomplete); during a
    // download, asks whether to stop it.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // FirmwareView
    void SetBoardText(const QString& text) override;
    void SetFilePathText(const QString& text) override;
    void SetFileInfoText(const QString& text) override;
    void SetProgressText(const QString& text) override;
    void SetProgressRange(int maximum) override;
    void SetProgressPosition(int position) override;
    void ShowError(const QString& text) override;
    void ShowWarning(const QString& text) override;
    void SetWaitCursor(bool on) override;
    void ProcessPendingEvents() override;
    std::optional<QString> ChooseHexFile(const QString& folder) override;
    void EnableButtons(bool enabled) override;
    void ShowServiceButtons(bool shown) override;

    void BuildWidgets();
    // Runs one board operation; ignored while another one runs.
    void RunOperation(const std::function<void()>& operation);
    void OnDownload();
    void AskToStop();

    Prompts prompts_;
    FirmwareDownload procedure_;

    QLabel* board_text_ = nullptr;
    QLabel* file_path_ = nullptr;
    QLabel* file_info_ = nullptr;
    QLabel* progress_text_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* select_file_ = nullptr;
    QPushButton* go_ = nullptr;
    QPushButton* board_id_ = nullptr;
    QPushButton* search_board_ = nullptr;
    QWidget* service_row_ = nullptr;

    bool started_ = false;          // start-up has run (first show)
    bool busy_ = false;             // a board operation runs
    bool downloading_ = false;      // the record loop runs
    bool close_requested_ = false;  // closed during the download, not yet asked
    bool stopped_ = false;          // the operator stopped the running download
    bool cursor_set_ = false;       // our wait cursor is on the override stack
};

}  // namespace kb70::gui
