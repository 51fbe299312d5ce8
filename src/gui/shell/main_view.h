#pragma once
// ZOV_AvadezudiVido, the main view: the form inside the main window and the
// hub of the program. The upper part shows the board (status group with the
// version text, status text, status line and the R/Y/G lamps; START, STOP,
// SEND and RETRIEVE; the Input, Regulator information and Output readouts
// with their unit labels and the hidden service readouts), the lower part
// the tab control with the six parameter pages.
//
// It owns the global settings, the board session (protocol client, runtime
// monitor, connection) and the pages, and is the link between the document's
// record and the pages. It implements the core's ConnectionView (status
// line, redraw, warnings, wait cursor, heartbeat lamp) and the pages'
// PageHost; the runtime record path reaches it through GuiRuntimeSink's
// queued signals. The 125 ms refresh timer of the connection redraws the
// readouts from the monitor's snapshot.
//
// Commands run through RunCommand, which does nothing while a board operation
// is running (BoardActivity) and marks its own board work. User-interface
// thread only; the serial reader thread talks to it only through the sink.

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/settings_startup.h"
#include "firmware/new_firmware_command.h"
#include "gui/pages/page.h"
#include "gui/widgets/readout_field.h"
#include "link/board_session.h"
#include "link/connection.h"
#include "link/serial.h"
#include "params/vh_file.h"
#include "runtime/logg_file.h"
#include "runtime/readouts.h"
#include "runtime/runtime_monitor.h"

class QSettings;

namespace kb70 {
class CZO_ZivarerizDoc;
}

namespace kb70::gui {

class BoardActivity;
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
    BoardActivity& activity;
    // The per-user profile the settings are written back to at Shutdown;
    // null: not written (tests).
    QSettings* profile = nullptr;
    // PORT for this run only: used instead of the profile's, which is what is
    // written back.
    std::optional<QString> port_override;
};

class ZOV_AvadezudiVido : public QWidget, public ConnectionView, public PageHost {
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

    // Runs a command: nothing while a board operation runs; otherwise the
    // handler runs with the board marked busy. Every command goes through it.
    void RunCommand(const std::function<void()>& handler);
    // As RunCommand, but while a board operation runs the command waits for
    // its end instead of being dropped.
    void RunWhenFree(const std::function<void()>& handler);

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

    // --- command states ------------------------------------------------------------
    bool PortOpen() const;
    // Disconnect: while the port is open or an unplugged adapter is awaited.
    bool DisconnectEnabled() const;
    bool Logging() const;
    QString PaneText() const;
    // Enables START, STOP, SEND and RETRIEVE with the regulator commands.
    void UpdateButtons();

    // --- shutting down -----------------------------------------------------------------
    // Disconnects (stream off, port closed) and writes the settings back.
    void Shutdown();

    // --- ConnectionView --------------------------------------------------------------
    void ShowStatusLine(std::string_view line) override;
    void Redraw() override;
    void ShowWarning(std::string_view text) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void FlashLed(Lamp lamp, int milliseconds) override;

    // --- PageHost ----------------------------------------------------------------------
    CZO_ZivarerizDoc& Document() override { return document_; }
    bool Celsius() const override { return settings_.settings.celsius; }
    const GlobalSettings& Settings() const override { return settings_.settings; }
    RegulatorConnection& Connection() override { return session_.Connection(); }

    // --- parts (the frame, the dialogs of other windows, tests) ---------------------------
    GlobalSettings& MutableSettings() { return settings_.settings; }
    UserSensorTable& UserSensors() { return settings_.user_sensors; }
    TSerial& Serial() { return session_.Serial(); }
    RuntimeMonitor& Monitor() { return session_.Monitor(); }
    BoardActivity& Activity() { return services_.activity; }
    ShellDialogs& Dialogs() { return services_.dialogs; }
    CPage* Page(PageIndex index) const { return pages_[static_cast<size_t>(index)]; }
    CRuntimeViewDlg* RuntimePage() const;
    ColourTabWidget& Tabs() { return *tabs_; }
    // The run's printer and page set-up (made at first use).
    CReportPrinter& ReportPrinter();
    // The dialog the "New firmware" command runs; empty: the firmware download dialog.
    void SetFirmwareDialog(NewFirmwareCommand::RunDialog dialog) { firmware_dialog_ = std::move(dialog); }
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
    // A command ran: the frame updates the command states.
    void CommandFinished();

private:
    void BuildForm();
    void BuildPages();
    void ConnectSink();
    void ShowOpenFailure();
    void ShowDocumentStatus(const DocumentStatus& status);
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

    // The sink before the session: the session (closing the port, joining the
    // reader thread) goes first, then the sink that thread called.
    std::unique_ptr<GuiRuntimeSink> sink_;
    BoardSession session_;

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
    int wait_cursors_ = 0;
    CReportPrinter* report_printer_ = nullptr;  // child of this view
    NewFirmwareCommand::RunDialog firmware_dialog_;
};

}  // namespace kb70::gui
