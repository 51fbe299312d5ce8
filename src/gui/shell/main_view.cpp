#include "gui/shell/main_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSettings>
#include <QTimer>

#include "base/identity.h"
#include "gui/pages/alarm_page.h"
#include "gui/shell/board_activity.h"
#include "gui/shell/gui_runtime_sink.h"
#include "gui/shell/shell_dialogs.h"
#include "gui/widgets/colour_tabs.h"
#include "gui/widgets/led.h"
#include "gui/widgets/qt_text.h"
#include "link/open_failure.h"
#include "params/document.h"
#include "params/transfer.h"

namespace kb70::gui {

namespace {

constexpr int kRetryMs = 50;  // RunWhenFree looks again after this long

// Sets a label's text only when it changes, so an unchanged readout is not
// repainted eight times a second.
void SetText(QLabel& label, const QString& text) {
    if (label.text() != text) {
        label.setText(text);
    }
}

// A status line without the blank the connection puts before it.
QString WithoutLeadingBlank(const std::string& line) {
    QString text = ToQString(line);
    if (text.startsWith(u' ')) {
        text.remove(0, 1);
    }
    return text;
}

}  // namespace

void DoubleClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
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

ZOV_AvadezudiVido::ZOV_AvadezudiVido(CZO_ZivarerizDoc& document, ViewSettings settings, ViewServices services,
                                     QWidget* parent)
    : QWidget(parent),
      document_(document),
      settings_(std::move(settings)),
      services_(std::move(services)),
      sink_(std::make_unique<GuiRuntimeSink>()),
      session_(settings_.settings, *this, *sink_, services_.activity.Waits()) {
    profile_port_ = settings_.settings.port;
    if (services_.port_override) {
        settings_.settings.port = *services_.port_override;
    }
    Serial().SetIdleHook(services_.activity.IdleHook());
    BuildForm();
    BuildPages();
    WireRuntimePage();
    ConnectSink();

    connect(start_, &QPushButton::clicked, this, [this] { RunCommand([this] { OnStart(); }); });
    connect(stop_, &QPushButton::clicked, this, [this] { RunCommand([this] { OnStop(); }); });
    // The double-click usually ends while the first click's Stop still waits:
    // the reboot then follows when the board is free.
    services_.activity.AllowMouseDuringWaits(stop_);
    connect(stop_, &DoubleClickButton::DoubleClicked, this,
            [this] { RunWhenFree([this] { OnControlCommand(ControlCommand::Reboot); }); });
    connect(send_, &QPushButton::clicked, this, [this] { RunCommand([this] { OnDownloadParameters(); }); });
    connect(retrieve_, &QPushButton::clicked, this, [this] { RunCommand([this] { OnGetParameters(); }); });
    connect(status_text_, &DoubleClickLabel::DoubleClicked, this, [this] { RunCommand([this] { OnStatusClear(); }); });

    connect(&document_, &CZO_ZivarerizDoc::RefreshAllViews, this, [this] { RefreshView(); });
    connect(&document_, &CZO_ZivarerizDoc::ModifiedChanged, this, [this] { UpdateTitle(); });
    connect(&document_, &CZO_ZivarerizDoc::TitleChanged, this, [this] { UpdateTitle(); });
    UpdateButtons();
}

ZOV_AvadezudiVido::~ZOV_AvadezudiVido() {
    // No lamp or page may hear from the reader thread while the members go.
    sink_->disconnect();
    while (wait_cursors_ > 0) {
        EndWaitCursor();
    }
}

void ZOV_AvadezudiVido::ConnectSink() {
    connect(sink_.get(), &GuiRuntimeSink::LedFlashRequested, this,
            [this](int lamp, int milliseconds) { FlashLed(static_cast<Lamp>(lamp), milliseconds); });
    connect(sink_.get(), &GuiRuntimeSink::AlarmFlashRequested, this, [this](quint16 low, quint16 high) {
        if (CAlarmViewDlg* alarm = AlarmPage()) {
            alarm->FlashAlarms(low, high);
        }
    });
    connect(sink_.get(), &GuiRuntimeSink::ChartSampleArrived, this, [this](const RuntimeRecord& record) {
        if (CPage* runtime = Page(PageIndex::Runtime)) {
            runtime->AddChartSample(record);
        }
    });
    connect(sink_.get(), &GuiRuntimeSink::StatusRequested, this,
            [this](const QString& text) { Connection().ShowStatus(ToStdString(text)); });
}

CAlarmViewDlg* ZOV_AvadezudiVido::AlarmPage() const { return qobject_cast<CAlarmViewDlg*>(Page(PageIndex::Alarm)); }

// --- view operations -------------------------------------------------------------

void ZOV_AvadezudiVido::OnInitialUpdate() {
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
            page->SetServiceMode(ServiceMode());
            page->Load();
        }
    }
}

void ZOV_AvadezudiVido::MarkModified() {
    document_.MarkModified();
    UpdateTitle();
}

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
    settings_.settings.celsius = celsius;
    Monitor().SetCelsius(celsius);
    RefreshView();
}

void ZOV_AvadezudiVido::SetServiceMode(bool on) {
    settings_.settings.supermode = on;
    Monitor().SetServiceMode(on);
    RefreshView();
}

void ZOV_AvadezudiVido::RunCommand(const std::function<void()>& handler) {
    BoardActivity& activity = services_.activity;
    if (activity.Busy()) {
        return;
    }
    {
        const BoardActivity::Operation operation(activity);
        handler();
    }
    UpdateButtons();
    emit CommandFinished();
}

void ZOV_AvadezudiVido::RunWhenFree(const std::function<void()>& handler) {
    if (services_.activity.Busy()) {
        QTimer::singleShot(kRetryMs, this, [this, handler] { RunWhenFree(handler); });
        return;
    }
    RunCommand(handler);
}

// --- ConnectionView ----------------------------------------------------------------

void ZOV_AvadezudiVido::ShowStatusLine(std::string_view line) {
    status_line_text_ = ToQString(line);
    SetText(*status_line_, status_line_text_);
}

void ZOV_AvadezudiVido::Redraw() {
    const Readouts texts = Monitor().ReadoutsSnapshot();
    for (size_t i = 0; i < kReadoutCount; ++i) {
        if (readouts_[i] != nullptr) {
            readouts_[i]->setText(ToQString(texts[static_cast<Readout>(i)]));
        }
    }
    QString status = ToQString(texts[Readout::Status]);
    if (status.endsWith(u'\n')) {
        status.chop(1);  // the status text's line end starts an empty second line
    }
    SetText(*status_text_, status);
    SetText(*version_, ToQString(Monitor().VersionText()));
    SetText(*status_line_, status_line_text_);
}

void ZOV_AvadezudiVido::ShowWarning(std::string_view text) {
    QString shown = ToQString(text);
    shown.replace(u'\r', u'\n');
    services_.dialogs.ShowMessage(window(), MessageSeverity::Warning, shown);
}

void ZOV_AvadezudiVido::BeginWaitCursor() {
    ++wait_cursors_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void ZOV_AvadezudiVido::EndWaitCursor() {
    if (wait_cursors_ == 0) {
        return;
    }
    --wait_cursors_;
    QApplication::restoreOverrideCursor();
}

void ZOV_AvadezudiVido::FlashLed(Lamp lamp, int milliseconds) { LampWidget(lamp).FlashLed(milliseconds); }

CLed& ZOV_AvadezudiVido::LampWidget(Lamp lamp) {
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

void ZOV_AvadezudiVido::OnConnect() {
    if (!Connection().Connect()) {
        ShowOpenFailure();
    }
}

void ZOV_AvadezudiVido::ShowOpenFailure() {
    // The status line's message, then the system's reason and, for a refused
    // permission, how to get access.
    QString text = WithoutLeadingBlank(Connection().StatusLine());
    const OpenFailure& failure = Connection().LastOpenFailure();
    if (failure.Failed()) {
        text += u'\n' + ToQString(failure.reason);
        if (failure.PermissionDenied()) {
            text += u'\n' + ToQString(PermissionHint(failure.device_path, DeviceGroupOf(failure.device_path)));
        }
    }
    services_.dialogs.ShowMessage(window(), MessageSeverity::Warning, text);
}

void ZOV_AvadezudiVido::OnDisconnect() { Connection().Disconnect(); }

void ZOV_AvadezudiVido::OnGetVersion() { Connection().GetVersion(); }

void ZOV_AvadezudiVido::OnStop() { Connection().Stop(document_.Record()); }

void ZOV_AvadezudiVido::OnStart() { Connection().Start(document_.Record()); }

void ZOV_AvadezudiVido::OnDownloadParameters() {
    const WaitCursor cursor(*this);
    DownloadParameters(Connection(), document_);
}

void ZOV_AvadezudiVido::OnGetParameters() {
    const WaitCursor cursor(*this);
    UploadParameters(Connection(), document_);
}

void ZOV_AvadezudiVido::OnControlCommand(ControlCommand command) {
    const WaitCursor cursor(*this);
    Connection().RunControlCommand(command);
}

void ZOV_AvadezudiVido::OnStatusClear() { Connection().StatusClear(); }

void ZOV_AvadezudiVido::OnLogStart() {
    Monitor().StartLogging(LogSettings{settings_.settings.sample_rate, settings_.settings.logfile_limit_size},
                           services_.log_chooser);
}

void ZOV_AvadezudiVido::OnLogStop() { Monitor().StopLogging(); }

void ZOV_AvadezudiVido::OnLogToggle() {
    if (Monitor().IsLogging()) {
        OnLogStop();
    } else {
        OnLogStart();
    }
}

void ZOV_AvadezudiVido::OnRevertToDefault() { ShowDocumentStatus(document_.RevertToDefault()); }

void ZOV_AvadezudiVido::ShowDocumentStatus(const DocumentStatus& status) {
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

void ZOV_AvadezudiVido::OnAbout() { SetServiceMode(services_.dialogs.RunAbout(window(), ServiceMode())); }

// --- command states --------------------------------------------------------------------

bool ZOV_AvadezudiVido::PortOpen() const { return session_.Connection().RegulatorCommandsEnabled(); }

bool ZOV_AvadezudiVido::DisconnectEnabled() const { return session_.Connection().DisconnectEnabled(); }

bool ZOV_AvadezudiVido::Logging() const { return session_.Monitor().IsLogging(); }

QString ZOV_AvadezudiVido::PaneText() const { return ToQString(session_.Connection().PaneText()); }

void ZOV_AvadezudiVido::UpdateButtons() {
    const bool open = PortOpen();
    for (QPushButton* button : {static_cast<QPushButton*>(stop_), send_, start_, retrieve_}) {
        if (button->isEnabled() != open) {
            button->setEnabled(open);
        }
    }
}

// --- shutting down --------------------------------------------------------------------

void ZOV_AvadezudiVido::Shutdown() {
    if (Serial().IsOpen()) {
        Connection().Disconnect();
    }
    if (services_.profile == nullptr) {
        return;
    }
    GlobalSettings saved = settings_.settings;
    if (services_.port_override && saved.port == *services_.port_override) {
        // The port given for this run is not kept; the profile keeps its own.
        saved.port = profile_port_;
    }
    SaveSettings(*services_.profile, saved);
}

}  // namespace kb70::gui
