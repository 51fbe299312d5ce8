#pragma once
// ZOV_AvadezudiVido, the main view: the form inside the main window and the
// hub of the program. The upper part shows the board (status group with the
// version text, status text, status line and the R/Y/G lamps; START, STOP,
// SEND and RETRIEVE; the Input, Regulator information and Output readouts
// with their unit labels and the hidden service readouts), the lower part
// the tab control with the six parameter pages.
//
// It owns the global settings, the pages and the board client, and is the
// link between the document's record and the pages. The board's work runs on
// the client's board thread: the view's commands post requests there and
// return at once; what the board shows (status line, the texts of a redraw,
// warnings, lamp flashes, the state) comes back as the client's signals, the
// runtime record path's requests as GuiRuntimeSink's. Records and settings
// cross by value: a download takes a copy of the document's record, an upload
// hands a new record back, and the settings go over whenever they change.
// Board commands that cannot run while another runs are disabled until it
// has ended (Disconnect never is).
//
// User-interface thread only.

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/settings_startup.h"
#include "gui/dialogs/autotune_dialog.h"
#include "gui/dialogs/firmware_download_dialog.h"
#include "gui/pages/page.h"
#include "gui/shell/board_client.h"
#include "gui/widgets/readout_field.h"
#include "link/connection.h"
#include "params/vh_file.h"
#include "runtime/logg_file.h"
#include "runtime/readouts.h"

class QSettings;

namespace kb70 {
class CZO_ZivarerizDoc;
}

namespace kb70::gui {

class CLed;
class ColourTabWidget;
class GuiRuntimeSink;
class ShellDialogs;
class CAlarmViewDlg;
class CReportPrinter;
class CRuntimeViewDlg;

// A label whose double-click is a command (the status text: status clear).
class DoubleClickLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A push button whose double-click is a command of its own (STOP: reboot);
// the double-click does not click the button a second time.
class DoubleClickButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

signals:
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// What the view needs from the application around it.
struct ViewServices {
    ShellDialogs& dialogs;
    LogFileChooser& log_chooser;
    // The per-user profile the settings are written back to at Shutdown;
    // null: not written (tests).
    QSettings* profile = nullptr;
    // PORT for this run only: used instead of the profile's, which is what is
    // written back.
    std::optional<QString> port_override;
};

class ZOV_AvadezudiVido : public QWidget, public PageHost {
    Q_OBJECT

public:
    ZOV_AvadezudiVido(CZO_ZivarerizDoc& document, ViewSettings settings, ViewServices services,
                      QWidget* parent = nullptr);
    ~ZOV_AvadezudiVido() override;
    ZOV_AvadezudiVido(const ZOV_AvadezudiVido&) = delete;
    ZOV_AvadezudiVido& operator=(const ZOV_AvadezudiVido&) = delete;

    // --- view operations ------------------------------------------------------
    // After a document was created or opened: transfer the values, "Status..."
    // in the status line, the lamps' colours, Base selected.
    void OnInitialUpdate();
    // What a repaint did: title, unit labels, every page loaded again (the
    // service-mode flag copied in first).
    void RefreshView();
    void MarkModified() override;
    void UpdateTitle();
    void UpdateUnitLabels();
    void SetCelsius(bool celsius);
    void SetServiceMode(bool on);
    bool ServiceMode() const { return settings_.settings.supermode; }

    // Runs a command's handler, then updates the command states. Every
    // command goes through it.
    void RunCommand(const std::function<void()>& handler);

    // --- commands ---------------------------------------------------------------
    void OnConnect();
    void OnDisconnect();
    void OnGetVersion();
    void OnStop();
    void OnStart();
    void OnDownloadParameters();
    void OnGetParameters();
    void OnControlCommand(ControlCommand command);
    void OnStatusClear();
    void OnLogStart();
    void OnLogStop();
    void OnLogToggle();
    void OnRevertToDefault();
    void OnEditCopy();
    void OnEditPaste();
    void OnAbout();
    // Commands whose dialogs and windows are built elsewhere (see
    // main_view_hooks.cpp and main_view_print.cpp).
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnFilePrintSetup();
    void OnFileExportPdf();
    void OnGlobalSetup();
    void OnRuntimeView();
    bool RuntimeViewShown() const;
    void OnNewFirmware();
    // The autotune dialog (raised when it is open already).
    void OnAutotune();

    // --- command states ------------------------------------------------------------
    bool PortOpen() const;
    // A board command may be posted now: the port is open and no other one
    // runs, nor an autotune run.
    bool BoardCommandsEnabled() const;
    // Autotune: a board command may be posted and the document's regulator
    // mode is P, PI, PD or PID.
    bool AutotuneEnabled() const;
    bool ConnectEnabled() const;
    // Disconnect: while the port is open, an unplugged adapter is awaited or
    // a board command runs (it ends the command's waits).
    bool DisconnectEnabled() const;
    bool Logging() const;
    QString PaneText() const;
    // "Recording <file>: <n> records" while a log file records; empty otherwise.
    QString RecordingText() const;
    // Enables START and STOP with the regulator commands, SEND and RETRIEVE
    // while no other board command runs.
    void UpdateButtons();

    // --- shutting down -----------------------------------------------------------------
    // Ends the board's work (waits end, stream off, port closed, the board
    // thread joined) and writes the settings back.
    void Shutdown();

    // --- what the board shows ------------------------------------------------------
    void ShowStatusLine(const QString& line);
    // Shows the latest texts of the board (readouts, status text, version) and the status line.
    void Redraw();
    void FlashLed(Lamp lamp, int milliseconds);

    // --- PageHost ----------------------------------------------------------------------
    CZO_ZivarerizDoc& Document() override { return document_; }
    bool Celsius() const override { return settings_.settings.celsius; }
    const GlobalSettings& Settings() const override { return settings_.settings; }
    void SetChartPeriod(int milliseconds) override { board_.SetChartPeriod(milliseconds); }

    // --- parts (the frame, the dialogs of other windows, tests) ---------------------------
    GlobalSettings& MutableSettings() { return settings_.settings; }
    UserSensorTable& UserSensors() { return settings_.user_sensors; }
    BoardClient& Board() { return board_; }
    const BoardClient& Board() const { return board_; }
    ShellDialogs& Dialogs() { return services_.dialogs; }
    CPage* Page(PageIndex index) const { return pages_[static_cast<size_t>(index)]; }
    CRuntimeViewDlg* RuntimePage() const;
    ColourTabWidget& Tabs() { return *tabs_; }
    // The run's printer and page set-up (made at first use).
    CReportPrinter& ReportPrinter();
    // The message boxes and file dialog of the firmware download dialog (tests).
    void SetFirmwarePrompts(CFirmwareDownload::Prompts prompts) { firmware_prompts_ = std::move(prompts); }
    // The firmware download dialog while it is open; null otherwise.
    CFirmwareDownload* FirmwareDialog() const { return firmware_dialog_; }
    // The autotune dialog while it is open; null otherwise.
    CAutotuneDialog* AutotuneDialog() const { return autotune_dialog_; }
    CLed& LampWidget(Lamp lamp);
    // A live value's field; the status text is StatusTextLabel.
    ReadoutField& ReadoutLabel(Readout readout) { return *readouts_[static_cast<size_t>(readout)]; }
    QLabel& VersionLabel() { return *version_; }
    DoubleClickLabel& StatusTextLabel() { return *status_text_; }
    QLabel& StatusLineLabel() { return *status_line_; }
    DoubleClickButton& StopButton() { return *stop_; }
    QPushButton& StartButton() { return *start_; }
    QPushButton& SendButton() { return *send_; }
    QPushButton& RetrieveButton() { return *retrieve_; }
    const std::array<QLabel*, 6>& TemperatureUnitLabels() const { return unit_labels_; }

signals:
    // The window title the view composed.
    void TitleChanged(const QString& title);
    // A command ran or the board's state changed: the frame updates the command states.
    void CommandFinished();

private:
    static GlobalSettings PortOverridden(GlobalSettings settings, const std::optional<QString>& port);
    void BuildForm();
    void BuildPages();
    void ConnectSink();
    void ConnectBoard();
    void ShowDocumentStatus(const DocumentStatus& status);
    // The wait cursor over the board's part of the form while a board command runs.
    void UpdateBoardCursor();
    void SetPagesReadOnly(bool read_only);
    void OnUploaded(const VHFile1& record);
    void OnFirmwareBegun(FirmwareRunner* runner);
    // Applied gains go into the document too, so that the pages show them
    // and a later SEND does not undo them.
    void OnAutotuneApplied(const AutotuneApplyResult& result);
    // Closes a firmware dialog still open and shuts the board thread down.
    void EndBoardWork();
    CAlarmViewDlg* AlarmPage() const;
    // The floating window's showing and hiding reach the View menu's check.
    void WireRuntimePage();
    // PEN_SIZE and the chart colours to the Runtime page.
    void ApplyChartSettings();

    CZO_ZivarerizDoc& document_;
    ViewSettings settings_;
    ViewServices services_;
    QString status_line_text_ = QStringLiteral(" Ready");
    QString profile_port_;  // PORT as the profile has it (see ViewServices::port_override)

    // The sink before the client: the client (closing the port, joining the
    // reader and board threads) goes first, then the sink those threads called.
    std::unique_ptr<GuiRuntimeSink> sink_;
    BoardClient board_;
    BoardTexts texts_;  // the board's latest texts

    // Form controls (children of this widget).
    QLabel* version_ = nullptr;
    DoubleClickLabel* status_text_ = nullptr;
    QLabel* status_line_ = nullptr;
    CLed* red_ = nullptr;
    CLed* yellow_ = nullptr;
    CLed* green_ = nullptr;
    QPushButton* start_ = nullptr;
    DoubleClickButton* stop_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* retrieve_ = nullptr;
    std::array<ReadoutField*, kReadoutCount> readouts_{};  // no field for Readout::Status
    std::array<QLabel*, 6> unit_labels_{};                 // 1134, 1135, 1137, 1142, 1148, 1156
    ColourTabWidget* tabs_ = nullptr;
    std::array<CPage*, kPageCount> pages_{};
    QList<QWidget*> board_widgets_;  // the groups of the upper part (the wait cursor's area)
    int wait_cursors_ = 0;           // the board's wait-cursor requests
    bool uploading_ = false;
    CReportPrinter* report_printer_ = nullptr;  // child of this view
    std::optional<CFirmwareDownload::Prompts> firmware_prompts_;
    CFirmwareDownload* firmware_dialog_ = nullptr;  // child of this view while open
    QPointer<CAutotuneDialog> autotune_dialog_;     // deletes itself on close
};

}  // namespace kb70::gui
