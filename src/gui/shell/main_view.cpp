/*
 * Runs the main view: builds the form and pages, then ties the board client's and runtime sink's
 * signals to the lamps, readouts, pages and dialogs, and the document's signals to the title and a
 * reload of every page. Each command handler only posts work to the board client or changes the
 * document, then RunCommand (or a client state signal) refreshes the buttons and emits
 * CommandFinished so the frame updates its command states. An upload disables the pages until the
 * client reports the new record or stops being busy. Shutdown ends the board's work before the
 * settings are written back to the profile.
 */
#include "gui/shell/main_view.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QSettings>

#include <algorithm>

#include "base/identity.h"
#include "gui/pages/alarm_page.h"
#include "gui/shell/gui_runtime_sink.h"
#include "gui/shell/shell_dialogs.h"
#include "gui/widgets/colour_tabs.h"
#include "gui/widgets/led.h"
#include "gui/widgets/qt_text.h"
#include "params/document.h"
#include "params/record.h"
#include "params/registers.h"
#include "runtime/logg_file.h"

namespace kb70::gui {

namespace {

// Sets a label's text only when it changes, so an unchanged readout is not
// repainted eight times a second.
void SetText(QLabel& label, const QString& text) {
    if (label.text() != text) {
        label.setText(text);
    }
}

}  // namespace

void DoubleClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only a left double-click becomes the command; any other button keeps QLabel's handling.
    if (event->button() == Qt::LeftButton) {
        emit DoubleClicked();
        event->accept();
        return;
    }
    QLabel::mouseDoubleClickEvent(event);
}

void DoubleClickButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first click of the pair has clicked the button; the second press
    // is the double-click command, and its release must not click again.
    if (event->button() == Qt::LeftButton) {
        setDown(false);
        event->accept();
        emit DoubleClicked();
        return;
    }
    QPushButton::mouseDoubleClickEvent(event);
}

// The member initializers run before the body, so the client gets the overridden port through
// PortOverridden; settings_ still holds the profile's port at that point.
ZOV_AvadezudiVido::ZOV_AvadezudiVido(CZO_ZivarerizDoc& document, ViewSettings settings, ViewServices services,
                                     QWidget* parent)
    : QWidget(parent),
      document_(document),
      settings_(std::move(settings)),
      services_(std::move(services)),
      sink_(std::make_unique<GuiRuntimeSink>()),
      board_(PortOverridden(settings_.settings, services_.port_override), *sink_) {
    // Kept so that Shutdown can write the profile's own port back instead of the one given for
    // this run.
    profile_port_ = settings_.settings.port;
    if (services_.port_override) {
        settings_.settings.port = *services_.port_override;
    }
    // The version text stays at the no-value text until the board's first redraw replaces texts_.
    texts_.version = QString::fromLatin1(kNoValueText);
    BuildForm();
    BuildPages();
    WireRuntimePage();
    ConnectSink();
    ConnectBoard();

    // The buttons' handlers go through RunCommand, so the button and command states are refreshed
    // right after each press.
    connect(start_, &QPushButton::clicked, this, [this] { RunCommand([this] { OnStart(); }); });
    connect(stop_, &QPushButton::clicked, this, [this] { RunCommand([this] { OnStop(); }); });
    // The double-click's first click has asked for the stop; the reboot goes
    // out after it.
    connect(stop_, &DoubleClickButton::DoubleClicked, this,
            [this] { RunCommand([this] { OnControlCommand(ControlCommand::Reboot); }); });
    connect(send_, &QPushButton::clicked, this, [this] { RunCommand([this] { OnDownloadParameters(); }); });
    connect(retrieve_, &QPushButton::clicked, this, [this] { RunCommand([this] { OnGetParameters(); }); });
    // Before a connection the double-click does nothing.
    connect(status_text_, &DoubleClickLabel::DoubleClicked, this, [this] {
        if (PortOpen()) {
            RunCommand([this] { OnStatusClear(); });
        }
    });

    connect(&document_, &CZO_ZivarerizDoc::RefreshAllViews, this, [this] { RefreshView(); });
    connect(&document_, &CZO_ZivarerizDoc::ModifiedChanged, this, [this] { UpdateTitle(); });
    connect(&document_, &CZO_ZivarerizDoc::TitleChanged, this, [this] { UpdateTitle(); });
    // Sets the buttons from the client's initial state; the later ones follow StateChanged and
    // BusyChanged.
    UpdateButtons();
}

ZOV_AvadezudiVido::~ZOV_AvadezudiVido() {
    // No lamp or page may hear from the reader or board thread while the members go.
    sink_->disconnect();
    board_.disconnect(this);
    // Runs only after both disconnects, so no signal sent while the board thread is stopping
    // reaches this half-destroyed view.
    EndBoardWork();
}

// Works on its own copy: with an override the returned port is the override, otherwise the
// settings come back unchanged.
GlobalSettings ZOV_AvadezudiVido::PortOverridden(GlobalSettings settings, const std::optional<QString>& port) {
    if (port) {
        settings.port = *port;
    }
    return settings;
}

void ZOV_AvadezudiVido::ConnectSink() {
    // The lamp arrives as an int; LampWidget shows any value other than Red or Yellow on the green
    // lamp.
    connect(sink_.get(), &GuiRuntimeSink::LedFlashRequested, this,
            [this](int lamp, int milliseconds) { FlashLed(static_cast<Lamp>(lamp), milliseconds); });
    connect(sink_.get(), &GuiRuntimeSink::AlarmFlashRequested, this, [this](quint16 low, quint16 high) {
        // The Alarm page may be missing or of another type (qobject_cast gives null), and then the
        // flash is dropped.
        if (CAlarmViewDlg* alarm = AlarmPage()) {
            alarm->FlashAlarms(low, high);
        }
    });
    connect(sink_.get(), &GuiRuntimeSink::ChartSampleArrived, this, [this](const RuntimeRecord& record) {
        if (CPage* runtime = Page(PageIndex::Runtime)) {
            runtime->AddChartSample(record);
        }
    });
    // The runtime path's status text goes through the client, not straight to the status line
    // label.
    connect(sink_.get(), &GuiRuntimeSink::StatusRequested, this,
            [this](const QString& text) { board_.ShowStatus(text); });
}

void ZOV_AvadezudiVido::ConnectBoard() {
    connect(&board_, &BoardClient::StatusLineShown, this, &ZOV_AvadezudiVido::ShowStatusLine);
    // The whole set of texts is replaced before Redraw, so the readouts always show one redraw's
    // texts together.
    connect(&board_, &BoardClient::Redrawn, this, [this](const BoardTexts& texts) {
        texts_ = texts;
        Redraw();
    });
    connect(&board_, &BoardClient::WarningShown, this,
            [this](const QString& text) { services_.dialogs.ShowMessage(window(), MessageSeverity::Warning, text); });
    connect(&board_, &BoardClient::WaitCursorChanged, this, [this](bool on) {
        // Counts nested requests: on, on, off leaves 1 and the wait cursor stays; an extra off is
        // clamped at 0 instead of going negative.
        wait_cursors_ = std::max(0, wait_cursors_ + (on ? 1 : -1));
        UpdateBoardCursor();
    });
    connect(&board_, &BoardClient::LedFlashed, this,
            [this](int lamp, int milliseconds) { FlashLed(static_cast<Lamp>(lamp), milliseconds); });
    connect(&board_, &BoardClient::ConnectFailed, this, [this](const QString& message) {
        services_.dialogs.ShowMessage(window(), MessageSeverity::Warning, message);
    });
    connect(&board_, &BoardClient::Uploaded, this, &ZOV_AvadezudiVido::OnUploaded);
    connect(&board_, &BoardClient::DownloadEnded, this, [this](quint32 reg_flags) {
        // A download clears the loop-mode bit outside service mode; the
        // document follows without being marked modified.
        document_.RegFlags = (document_.RegFlags & ~kRegLoopMode) | (reg_flags & kRegLoopMode);
    });
    connect(&board_, &BoardClient::LogOpenFailed, this, [this](const QString& path, const QString& reason) {
        services_.dialogs.ShowMessage(window(), MessageSeverity::Error,
                                      QStringLiteral("The log file cannot be created:\n%1\n%2").arg(path, reason));
    });
    connect(&board_, &BoardClient::FirmwareBegun, this, &ZOV_AvadezudiVido::OnFirmwareBegun);
    connect(&board_, &BoardClient::AutotuneApplied, this, &ZOV_AvadezudiVido::OnAutotuneApplied);
    // The folder of the last firmware download is remembered in the settings and written back at
    // Shutdown.
    connect(&board_, &BoardClient::FirmwareEnded, this,
            [this](const QString& folder) { settings_.settings.target_path = folder; });
    connect(&board_, &BoardClient::StateChanged, this, [this] {
        UpdateButtons();
        emit CommandFinished();
    });
    connect(&board_, &BoardClient::BusyChanged, this, [this](bool busy) {
        // Covers an upload that ends without Uploaded: the pages are enabled again once the client
        // is no longer busy.
        if (!busy && uploading_) {
            uploading_ = false;  // an upload that failed leaves the document as it was
            SetPagesReadOnly(false);
        }
        UpdateBoardCursor();
        UpdateButtons();
        emit CommandFinished();
    });
}

CAlarmViewDlg* ZOV_AvadezudiVido::AlarmPage() const { return qobject_cast<CAlarmViewDlg*>(Page(PageIndex::Alarm)); }

// --- view operations -------------------------------------------------------------

void ZOV_AvadezudiVido::OnInitialUpdate() {
    // Texts first, then the lamps' dark colours, the Base tab and the chart settings, and last the
    // pages are loaded from the document.
    Redraw();
    status_line_->setText(QStringLiteral("Status..."));
    green_->SetLed(CLed::kGreen, CLed::kDark, CLed::kRound);
    yellow_->SetLed(CLed::kYellow, CLed::kDark, CLed::kRound);
    tabs_->setCurrentIndex(static_cast<int>(PageIndex::Base));
    ApplyChartSettings();
    RefreshView();
}

void ZOV_AvadezudiVido::RefreshView() {
    UpdateTitle();
    UpdateUnitLabels();
    tabs_->update();
    for (CPage* page : pages_) {
        if (page != nullptr) {
            // The service-mode flag goes in before Load, so each page loads with the current mode.
            page->SetServiceMode(ServiceMode());
            page->Load();
        }
    }
}

void ZOV_AvadezudiVido::MarkModified() {
    document_.MarkModified();
    UpdateTitle();
}

// Builds "<title> - <version>", then " SERVICE MODE" and " *" when they apply, e.g. "doc -
// <version> SERVICE MODE *".
void ZOV_AvadezudiVido::UpdateTitle() {
    QString title = document_.Title();
    title += QStringLiteral(" - ");
    title += ToQString(kVersionText);
    if (ServiceMode()) {
        title += QStringLiteral(" SERVICE MODE");
    }
    if (document_.IsModified()) {
        title += QStringLiteral(" *");
    }
    emit TitleChanged(title);
}

void ZOV_AvadezudiVido::UpdateUnitLabels() {
    const QString unit = TemperatureUnitText(Celsius());
    for (QLabel* label : unit_labels_) {
        SetText(*label, unit);
    }
    Redraw();
}

void ZOV_AvadezudiVido::SetCelsius(bool celsius) {
    // The view's settings change first; the client gets a copy, since settings cross to the board
    // thread by value.
    settings_.settings.celsius = celsius;
    board_.UpdateSettings(settings_.settings);
    RefreshView();
}

void ZOV_AvadezudiVido::SetServiceMode(bool on) {
    settings_.settings.supermode = on;
    board_.UpdateSettings(settings_.settings);
    RefreshView();
}

void ZOV_AvadezudiVido::RunCommand(const std::function<void()>& handler) {
    // The handler only posts or changes state, so the buttons are updated at once and again when
    // the client signals a state change.
    handler();
    UpdateButtons();
    emit CommandFinished();
}

// --- what the board shows ---------------------------------------------------------

void ZOV_AvadezudiVido::ShowStatusLine(const QString& line) {
    // Stored so that Redraw, which rewrites the status line, shows the latest line rather than an
    // older one.
    status_line_text_ = line;
    SetText(*status_line_, status_line_text_);
}

void ZOV_AvadezudiVido::Redraw() {
    const Readouts& texts = texts_.readouts;
    for (size_t i = 0; i < kReadoutCount; ++i) {
        // Slots without a field (Readout::Status) stay null and are skipped; the status text goes
        // to its own label below.
        if (readouts_[i] != nullptr) {
            readouts_[i]->setText(ToQString(texts[static_cast<Readout>(i)]));
        }
    }
    QString status = ToQString(texts[Readout::Status]);
    if (status.endsWith(u'\n')) {
        status.chop(1);  // the status text's line end starts an empty second line
    }
    SetText(*status_text_, status);
    SetText(*version_, texts_.version);
    SetText(*status_line_, status_line_text_);
}

void ZOV_AvadezudiVido::UpdateBoardCursor() {
    // A wait cursor shows while any request is counted or a command is running.
    const bool wait = wait_cursors_ > 0 || board_.Busy();
    for (QWidget* widget : board_widgets_) {
        if (wait) {
            widget->setCursor(Qt::WaitCursor);
        } else {
            widget->unsetCursor();
        }
    }
}

void ZOV_AvadezudiVido::FlashLed(Lamp lamp, int milliseconds) { LampWidget(lamp).FlashLed(milliseconds); }

CLed& ZOV_AvadezudiVido::LampWidget(Lamp lamp) {
    // Green and any value outside the enum end on the green lamp.
    switch (lamp) {
    case Lamp::Red:
        return *red_;
    case Lamp::Yellow:
        return *yellow_;
    case Lamp::Green:
        break;
    }
    return *green_;
}

// --- commands ----------------------------------------------------------------------

void ZOV_AvadezudiVido::OnConnect() { board_.Connect(); }

void ZOV_AvadezudiVido::OnDisconnect() { board_.Disconnect(); }

void ZOV_AvadezudiVido::OnGetVersion() { board_.GetVersion(); }

void ZOV_AvadezudiVido::OnStop() {
    // The autostart bit follows STOP and START in the document's record without marking the
    // document modified.
    document_.RegFlags &= ~kRegAutostart;
    board_.Stop();
}

void ZOV_AvadezudiVido::OnStart() {
    document_.RegFlags |= kRegAutostart;
    board_.Start();
}

// The client gets a copy of the record, so later edits do not change a download that is already on
// its way.
void ZOV_AvadezudiVido::OnDownloadParameters() { board_.Download(document_.Record()); }

void ZOV_AvadezudiVido::OnGetParameters() {
    // The board's values replace the record: no edit may land meanwhile.
    uploading_ = true;
    SetPagesReadOnly(true);
    board_.Upload(document_.Record());
}

void ZOV_AvadezudiVido::OnUploaded(const VHFile1& record) {
    uploading_ = false;
    SetPagesReadOnly(false);
    // The board's record replaces the document's, every view reloads, and the document counts as
    // modified since it no longer matches its file.
    document_.Record() = record;
    document_.UpdateAllViews();
    document_.MarkModified();
}

void ZOV_AvadezudiVido::SetPagesReadOnly(bool read_only) {
    for (CPage* page : pages_) {
        if (page != nullptr) {
            page->setEnabled(!read_only);
        }
    }
}

void ZOV_AvadezudiVido::OnControlCommand(ControlCommand command) { board_.RunControl(command); }

void ZOV_AvadezudiVido::OnStatusClear() { board_.StatusClear(); }

void ZOV_AvadezudiVido::OnLogStart() {
    // Proposes the next number: with log_file_number 4 the chooser is offered the name for 5. The
    // chooser's result, empty or not, is passed to StartLog.
    const std::optional<std::filesystem::path> path =
        services_.log_chooser.ChooseLogFile(ProposedLogName(board_.State().log_file_number + 1));
    board_.StartLog(path);
}

void ZOV_AvadezudiVido::OnLogStop() { board_.StopLog(); }

void ZOV_AvadezudiVido::OnLogToggle() {
    if (Logging()) {
        OnLogStop();
    } else {
        OnLogStart();
    }
}

void ZOV_AvadezudiVido::OnRevertToDefault() { ShowDocumentStatus(document_.RevertToDefault()); }

void ZOV_AvadezudiVido::ShowDocumentStatus(const DocumentStatus& status) {
    // Only a failed status shows a message, with the severity the document set.
    if (!status.Ok) {
        services_.dialogs.ShowMessage(window(), status.Severity, status.Text);
    }
}

void ZOV_AvadezudiVido::OnEditCopy() {
    if (CPage* sensor = Page(PageIndex::Sensor)) {
        sensor->EditCopy();
    }
}

void ZOV_AvadezudiVido::OnEditPaste() {
    if (CPage* sensor = Page(PageIndex::Sensor)) {
        sensor->EditPaste();
    }
}

// The About dialog returns the new service-mode flag; SetServiceMode stores it and reloads the
// view even when it is unchanged.
void ZOV_AvadezudiVido::OnAbout() { SetServiceMode(services_.dialogs.RunAbout(window(), ServiceMode())); }

// --- command states --------------------------------------------------------------------

bool ZOV_AvadezudiVido::PortOpen() const { return board_.State().port_open; }

bool ZOV_AvadezudiVido::BoardCommandsEnabled() const {
    return PortOpen() && !board_.Busy() && !board_.AutotuneRunning();
}

bool ZOV_AvadezudiVido::ConnectEnabled() const { return !PortOpen() && !board_.Busy() && !board_.AutotuneRunning(); }

// Disconnect stays enabled while the client is busy, so it can end a running command's waits.
bool ZOV_AvadezudiVido::DisconnectEnabled() const { return board_.State().disconnect_enabled || board_.Busy(); }

bool ZOV_AvadezudiVido::Logging() const { return board_.State().logging; }

QString ZOV_AvadezudiVido::PaneText() const { return board_.State().pane_text; }

QString ZOV_AvadezudiVido::RecordingText() const {
    const BoardState& state = board_.State();
    if (!state.logging) {
        return {};
    }
    // Only the file name shows: log path "/x/run.log" with 12 records gives "Recording run.log: 12
    // records".
    const QString name = QFileInfo(state.log_path).fileName();
    return QStringLiteral("Recording %1: %2 records").arg(name).arg(texts_.log_records);
}

void ZOV_AvadezudiVido::UpdateButtons() {
    const bool open = PortOpen();
    const bool free = BoardCommandsEnabled();
    const auto enable = [](QPushButton* button, bool enabled) {
        // setEnabled is called only on a change, as the state is recomputed after every command
        // and state signal.
        if (button->isEnabled() != enabled) {
            button->setEnabled(enabled);
        }
    };
    // START and STOP queue behind a running command (the STOP double-click
    // needs its second press while the first click's stop runs), but not
    // behind an autotune run, which drives the regulator itself.
    const bool tuning = board_.AutotuneRunning();
    enable(start_, open && !tuning);
    enable(stop_, open && !tuning);
    // SEND and RETRIEVE follow BoardCommandsEnabled: port open, not busy, no autotune run.
    enable(send_, free);
    enable(retrieve_, free);
}

// --- shutting down --------------------------------------------------------------------

void ZOV_AvadezudiVido::EndBoardWork() {
    // The autotune dialog goes first; the client's shutdown stops a run
    // (the board restored) before the port closes.
    delete autotune_dialog_.data();
    if (firmware_dialog_ != nullptr) {
        // The dialog's runner goes with the board thread: the dialog goes first.
        firmware_dialog_->disconnect(this);
        delete firmware_dialog_;
        firmware_dialog_ = nullptr;
    }
    // Runs last, once no dialog that uses the board thread is left.
    board_.Shutdown();
}

void ZOV_AvadezudiVido::Shutdown() {
    EndBoardWork();
    // Without a profile (tests) the board's work still ends, but nothing is written.
    if (services_.profile == nullptr) {
        return;
    }
    GlobalSettings saved = settings_.settings;
    if (services_.port_override && saved.port == *services_.port_override) {
        // The port given for this run is not kept; the profile keeps its own.
        saved.port = profile_port_;
    }
    // A port chosen during the run that differs from the override is kept, e.g. override A,
    // profile B, still A at the end: B is written.
    SaveSettings(*services_.profile, saved);
}

}  // namespace kb70::gui
