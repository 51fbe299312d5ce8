#pragma once
// CFirmwareDownload: the "Download firmware" dialog over the download
// procedure, which runs on the board's thread (FirmwareRunner). Shows the
// board, the chosen HEX file and its summary, the progress text and bar, the
// service-mode buttons (Select File, Go, Board id, Search board) and
// Download / Cancel; at start-up it looks for the board and then asks for the
// file by itself.
//
// Every button posts its operation to the runner and returns; the buttons
// stay disabled until the operation has ended. While the file is written the
// window goes on as usual and Cancel gives way to Stop, which ends the
// download between two records (as does the window's close button, after
// asking). A stopped download leaves the board in firmware mode with an
// incomplete program: the dialog says so once, and Cancel then asks before
// it starts that program.
//
// User-interface thread only. The runner must outlive the dialog; the dialog
// owns its widgets and the stop request of the running download.

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

#include "firmware/firmware_download.h"
#include "gui/shell/firmware_runner.h"

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;

namespace kb70::gui {

class CFirmwareDownload : public QDialog {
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

    CFirmwareDownload(FirmwareRunner& runner, bool serviceMode, QString firmwareFolder, QWidget* parent = nullptr,
                      Prompts prompts = Prompts::Standard());
    ~CFirmwareDownload() override;

    // The folder of the last chosen file.
    const QString& FirmwareFolder() const { return firmware_folder_; }
    // An operation runs on the board's thread.
    bool Running() const { return running_; }
    bool Downloading() const { return downloading_; }
    // The board holds an incomplete program (a download was stopped or failed).
    bool ProgramIncomplete() const { return program_incomplete_; }

public slots:
    // Cancel, Esc and the close button: starts the board's program and closes
    // (asking first when the board's program is incomplete); during a
    // download, asks whether to stop it.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWidgets();
    void ConnectRunner();
    // Posts `operation`; ignored while another one runs.
    void Run(FirmwareResult::Operation operation);
    // Runs `ask`, one of the prompts, and returns its answer.
    template <class Ask>
    auto Prompted(Ask ask);
    void AskForFile();
    void OnDownload();
    void OnStop();
    void AskToStop();
    void OnFinished(const FirmwareResult& result);
    void UpdateButtons();
    void SetWaitCursor(bool on);

    FirmwareRunner& runner_;
    Prompts prompts_;
    QString firmware_folder_;

    QLabel* board_text_ = nullptr;
    QLabel* file_path_ = nullptr;
    QLabel* file_info_ = nullptr;
    QLabel* progress_text_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* select_file_ = nullptr;
    QPushButton* go_ = nullptr;
    QPushButton* board_id_ = nullptr;
    QPushButton* search_board_ = nullptr;
    QWidget* service_row_ = nullptr;

    bool started_ = false;                    // start-up has run (first show)
    bool running_ = false;                    // an operation runs on the board's thread
    bool downloading_ = false;                // the record loop runs
    bool closing_ = false;                    // Cancel was posted: close when it has run
    bool program_incomplete_ = false;         // as the latest operation left the board
    std::stop_source download_stop_;          // the running download's
    int prompting_ = 0;                       // prompts open (nested)
    std::optional<FirmwareResult> deferred_;  // arrived while a prompt was open
};

}  // namespace kb70::gui
