/*
 * Runs the "Download firmware" dialog as a front end to a FirmwareRunner: each button posts one
 * operation to the runner and the runner's signals carry texts, progress, messages and the
 * finished result back. running_ and downloading_ gate the buttons and closing; OnFinished clears
 * them and picks the next step from the finished operation (StartUp leads to the file question, a
 * good Download closes the dialog, Cancel closes it when closing_ was set). Every message box goes
 * through Prompted, which holds back any result that arrives while a box is open and replays it
 * once the last box is answered. Stopping a download goes through a std::stop_source whose token
 * the runner receives.
 */
#include "gui/dialogs/firmware_download_dialog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "base/identity.h"
#include "gui/shell/shell_dialogs.h"
#include "gui/widgets/qt_text.h"

namespace kb70::gui {

namespace {

// Also the floor the elided path label cannot push the dialog below, since that label asks for no
// width of its own.
constexpr int kMinimumWidth = 520;

// What a stopped or failed download leaves, said the same way wherever it is said.
const char* const kStopQuestion =
    "The firmware is being written into the board.\n\n"
    "Stopping now leaves the board with an incomplete program: it stays in firmware mode "
    "until a download completes.\n\nStop the download?";
// Shown once, from OnFinished, when a Download ends with result.stopped set and an outcome other
// than Ok.
const char* const kStoppedWarning =
    "The download was stopped. The board holds an incomplete program and stays in firmware mode.\n\n"
    "Download the firmware again to complete it. Cancel would start the incomplete program.";
// Asked by reject while program_incomplete_ is set; answering "Stay" leaves the dialog open and
// posts nothing.
const char* const kLeaveQuestion =
    "The board holds an incomplete program: the last download did not finish, and the board is "
    "still in firmware mode.\n\nCancel starts this incomplete program. Download the firmware again "
    "first unless you are sure.\n\nStart the incomplete program and close the dialog?";

// A label for a path: cut in the middle to its width, the whole text as its
// tool tip.
class PathLabel : public QLabel {
public:
    // A minimum width of 1 and an Ignored horizontal policy keep a long path from widening the
    // dialog; the text is elided to whatever width the layout gives.
    explicit PathLabel(QWidget* parent) : QLabel(parent) {
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    // The full path is kept in path_ so each resize can elide again from the whole text rather
    // than from an already shortened one.
    void SetPath(const QString& path) {
        path_ = path;
        setToolTip(path);
        Elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Elide();
    }

private:
    // For example, a path wider than contentsRect() keeps its start and end with an ellipsis
    // between them, and the tool tip still shows all of it.
    void Elide() { setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, contentsRect().width())); }

    QString path_;
};

// Auto-default is off so that Enter in the dialog keeps going to Download, the only default
// button.
QPushButton* ServiceButton(const QString& text, const char* tip, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setToolTip(QString::fromLatin1(tip));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// ---- prompts ----------------------------------------------------------------------

// A prompt is a modal box with an event loop of its own, in which the runner's
// results go on arriving. A result that arrives meanwhile is handled once the
// prompt has been answered: closing the dialog under its own message box
// would delete the box's parent while the box still runs.
template <class Ask>
auto CFirmwareDownload::Prompted(Ask ask) {
    // The counter nests: a prompt opened from inside another prompt's event loop raises it to 2,
    // and only the outermost one that closes replays the held result.
    ++prompting_;
    const auto answered = qScopeGuard([this] {
        // deferred_ holds only the latest result, since OnFinished overwrites it each time. It is
        // queued, not called, so that OnFinished runs after the code that opened the prompt has
        // returned, not in the middle of it.
        if (--prompting_ == 0 && deferred_) {
            QMetaObject::invokeMethod(
                this, [this, result = *std::exchange(deferred_, std::nullopt)] { OnFinished(result); },
                Qt::QueuedConnection);
        }
    });
    return ask();
}

CFirmwareDownload::Prompts CFirmwareDownload::Prompts::Standard() {
    Prompts prompts;
    const QString title = ToQString(kApplicationTitle);
    // The question prompt returns true for the `yes` button, as Prompts::question promises.
    prompts.error = [title](QWidget* parent, const QString& text) { QMessageBox::critical(parent, title, text); };
    prompts.warning = [title](QWidget* parent, const QString& text) { QMessageBox::warning(parent, title, text); };
    prompts.question = [](QWidget* parent, const QString& text, const QString& yes, const QString& no) {
        return QtShellDialogs().Confirm(parent, text, yes, no);
    };
    prompts.chooseHexFile = [](QWidget* parent, const QString& folder) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent, QObject::tr("Select firmware file"), folder,
                                                          QString::fromLatin1(kHexFilter));
        // An empty path from the file dialog means it was cancelled, which becomes nullopt for
        // PostSelectFile.
        if (path.isEmpty()) {
            return std::nullopt;
        }
        return path;
    };
    return prompts;
}

CFirmwareDownload::CFirmwareDownload(FirmwareRunner& runner, bool serviceMode, QString firmwareFolder, QWidget* parent,
                                     Prompts prompts)
    : QDialog(parent),
      runner_(runner),
      prompts_(std::move(prompts)),
      firmware_folder_(std::move(firmwareFolder)) {
    // BuildWidgets has to run before ConnectRunner, because the connections target the labels, bar
    // and service row it creates.
    setWindowTitle(QString::fromLatin1(kTitle));
    BuildWidgets();
    ConnectRunner();
    // The texts as they are before start-up.
    board_text_->setText(QStringLiteral("..."));
    // file_path_ is declared as a QLabel but BuildWidgets creates it as a PathLabel, so this cast
    // holds.
    static_cast<PathLabel*>(file_path_)->SetPath(QStringLiteral("<not selected>"));
    progress_text_->setText(QStringLiteral("..."));
    // The runner can show or hide this row later through ServiceButtonsShown.
    service_row_->setVisible(serviceMode);
    UpdateButtons();
}

// The runner holds only the token; requesting a stop here lets a download still in progress see it
// at its next record after the dialog is gone.
CFirmwareDownload::~CFirmwareDownload() {
    // A download still running when the dialog goes is stopped between records.
    download_stop_.request_stop();
}

void CFirmwareDownload::BuildWidgets() {
    board_text_ = new QLabel(this);
    board_text_->setObjectName("boardText");
    file_path_ = new PathLabel(this);
    file_path_->setObjectName("filePath");
    file_info_ = new QLabel(this);
    file_info_->setObjectName("fileInfo");
    progress_text_ = new QLabel(this);
    progress_text_->setObjectName("progressText");
    progress_ = new QProgressBar(this);
    progress_->setObjectName("progress");
    // A range from 0 to 100 until the runner sends ProgressRangeChanged.
    progress_->setRange(0, 100);
    progress_->setValue(0);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(tr("Board:"), board_text_);
    form->addRow(tr("File:"), file_path_);
    form->addRow(QString(), file_info_);
    form->addRow(tr("Progress:"), progress_text_);

    service_row_ = new QWidget(this);
    auto* service = new QHBoxLayout(service_row_);
    service->setContentsMargins(0, 0, 0, 0);
    select_file_ = ServiceButton(tr("Select File"), FirmwareDownload::kSelectTip, service_row_);
    select_file_->setObjectName("selectFile");
    board_id_ = ServiceButton(tr("Board id"), FirmwareDownload::kBoardIdTip, service_row_);
    board_id_->setObjectName("boardId");
    search_board_ = ServiceButton(tr("Search board"), FirmwareDownload::kSearchTip, service_row_);
    search_board_->setObjectName("searchBoard");
    go_ = ServiceButton(tr("Go"), FirmwareDownload::kGoTip, service_row_);
    go_->setObjectName("go");
    service->addWidget(select_file_);
    service->addWidget(board_id_);
    service->addWidget(search_board_);
    service->addWidget(go_);
    service->addStretch();

    download_ = new QPushButton(tr("Download"), this);
    download_->setObjectName("download");
    // Download is the only default button; every other button turns auto-default off, so Enter
    // always means Download.
    download_->setDefault(true);
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName("cancel");
    cancel_->setAutoDefault(false);
    stop_ = new QPushButton(tr("Stop"), this);
    stop_->setObjectName("stop");
    stop_->setAutoDefault(false);
    stop_->setToolTip(tr("Stop writing after the current record (the board keeps an incomplete program)"));
    // Hidden until a download starts; UpdateButtons swaps it with Cancel.
    stop_->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(download_);
    buttons->addWidget(cancel_);
    buttons->addWidget(stop_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(progress_);
    layout->addWidget(service_row_);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    setMinimumWidth(kMinimumWidth);

    using Op = FirmwareResult::Operation;
    connect(download_, &QPushButton::clicked, this, &CFirmwareDownload::OnDownload);
    connect(cancel_, &QPushButton::clicked, this, &CFirmwareDownload::reject);
    connect(stop_, &QPushButton::clicked, this, &CFirmwareDownload::OnStop);
    // AskForFile does not check running_ itself, so this guard keeps Select File from posting
    // during another operation.
    connect(select_file_, &QPushButton::clicked, this, [this] {
        if (!running_) {
            AskForFile();
        }
    });
    connect(board_id_, &QPushButton::clicked, this, [this] { Run(Op::BoardId); });
    connect(search_board_, &QPushButton::clicked, this, [this] { Run(Op::SearchBoard); });
    connect(go_, &QPushButton::clicked, this, [this] { Run(Op::Go); });
}

void CFirmwareDownload::ConnectRunner() {
    FirmwareRunner* runner = &runner_;
    connect(runner, &FirmwareRunner::BoardTextChanged, board_text_, &QLabel::setText);
    connect(runner, &FirmwareRunner::FilePathTextChanged, this,
            [this](const QString& text) { static_cast<PathLabel*>(file_path_)->SetPath(text); });
    connect(runner, &FirmwareRunner::FileInfoTextChanged, file_info_, &QLabel::setText);
    connect(runner, &FirmwareRunner::ProgressTextChanged, progress_text_, &QLabel::setText);
    connect(runner, &FirmwareRunner::ProgressRangeChanged, this,
            [this](int maximum) { progress_->setRange(0, std::max(maximum, 1)); });
    connect(runner, &FirmwareRunner::ProgressPositionChanged, progress_, &QProgressBar::setValue);
    // Messages go through Prompted so that an OperationFinished arriving while the box is open is
    // held back, not handled under the box.
    connect(runner, &FirmwareRunner::ErrorShown, this,
            [this](const QString& text) { Prompted([&] { prompts_.error(this, text); }); });
    connect(runner, &FirmwareRunner::WarningShown, this,
            [this](const QString& text) { Prompted([&] { prompts_.warning(this, text); }); });
    connect(runner, &FirmwareRunner::WaitCursorChanged, this, &CFirmwareDownload::SetWaitCursor);
    connect(runner, &FirmwareRunner::ServiceButtonsShown, service_row_, &QWidget::setVisible);
    connect(runner, &FirmwareRunner::OperationFinished, this, &CFirmwareDownload::OnFinished);
}

// ---- start-up, buttons and closing ----------------------------------------------

void CFirmwareDownload::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // showEvent runs on every show; started_ limits start-up to the first one.
    if (!started_) {
        started_ = true;
        // Once the window is on the screen: look for the board, then ask for the file.
        Run(FirmwareResult::Operation::StartUp);
    }
}

void CFirmwareDownload::Run(FirmwareResult::Operation operation) {
    if (running_) {
        return;
    }
    // running_ is set before posting so the buttons are disabled before the runner can reply.
    running_ = true;
    UpdateButtons();
    runner_.Post(operation);
}

void CFirmwareDownload::AskForFile() {
    // The file question comes first; the choice, or nullopt when it is cancelled, is posted as a
    // SelectFile operation, which keeps running_ set until it ends.
    const std::optional<QString> chosen = Prompted([this] { return prompts_.chooseHexFile(this, firmware_folder_); });
    running_ = true;
    UpdateButtons();
    runner_.PostSelectFile(chosen);
}

void CFirmwareDownload::OnDownload() {
    if (running_) {
        return;
    }
    running_ = true;
    downloading_ = true;
    // Each download gets a fresh stop_source, so a stop requested for an earlier download does not
    // carry into this one.
    download_stop_ = std::stop_source();
    UpdateButtons();
    runner_.PostDownload(download_stop_.get_token());
}

void CFirmwareDownload::OnStop() {
    if (downloading_) {
        download_stop_.request_stop();
        // Disabled at once so the stop is requested only once; UpdateButtons keeps it disabled
        // through stop_requested().
        stop_->setEnabled(false);
    }
}

void CFirmwareDownload::AskToStop() {
    const bool stop = Prompted([this] {
        return prompts_.question(this, QString::fromLatin1(kStopQuestion), tr("Stop download"), tr("Continue"));
    });
    // When the answer comes after the download has ended, downloading_ is false and OnStop does
    // nothing.
    if (stop) {
        OnStop();
    }
}

void CFirmwareDownload::OnFinished(const FirmwareResult& result) {
    using Op = FirmwareResult::Operation;
    // A result that arrives under an open prompt is stored and handled later by Prompted's guard,
    // with no state changed now.
    if (prompting_ > 0) {
        deferred_ = result;
        return;
    }
    running_ = false;
    downloading_ = false;
    // Taken from every result, so a later successful operation can clear the incomplete-program
    // state.
    program_incomplete_ = result.program_incomplete;
    firmware_folder_ = result.firmware_folder;
    UpdateButtons();
    switch (result.operation) {
    case Op::StartUp:
        // Start-up has ended, so running_ is already false and the file question can open.
        AskForFile();
        break;
    case Op::Download:
        if (result.outcome == FirmwareDownload::Outcome::Ok) {
            // Only an Ok download closes the dialog with accept; any other failure stays open,
            // with the runner's own error shown through ErrorShown.
            accept();
        } else if (result.stopped) {
            Prompted([this] { prompts_.warning(this, QString::fromLatin1(kStoppedWarning)); });
        }
        break;
    case Op::Cancel:
        // A Cancel that reject posted closes the dialog. QDialog::reject is called directly so
        // that this class's reject does not post Cancel again.
        if (closing_) {
            closing_ = false;
            QDialog::reject();
        }
        break;
    case Op::SelectFile:
    case Op::BoardId:
    case Op::SearchBoard:
    case Op::Go:
        break;
    }
}

void CFirmwareDownload::reject() {
    // During a download Cancel/Esc only ask about stopping; the dialog stays open either way.
    if (downloading_) {
        AskToStop();
        return;
    }
    // Other operations cannot be interrupted; the request is dropped.
    if (running_) {
        return;
    }
    if (program_incomplete_ && !Prompted([this] {
            return prompts_.question(this, QString::fromLatin1(kLeaveQuestion), tr("Start and close"), tr("Stay"));
        })) {
        return;
    }
    // The dialog is not closed here; it closes when the runner reports that Cancel has finished
    // (OnFinished).
    closing_ = true;
    Run(FirmwareResult::Operation::Cancel);
}

void CFirmwareDownload::closeEvent(QCloseEvent* event) {
    if (running_) {
        // The close event is always ignored, so the window closes only through QDialog::reject in
        // OnFinished.
        event->ignore();
        if (downloading_) {
            AskToStop();
        }
        return;
    }
    // The close button is Cancel: it starts the board's program first.
    event->ignore();
    reject();
}

void CFirmwareDownload::UpdateButtons() {
    // Every action button is disabled together while any operation runs; Stop is handled apart
    // below.
    for (QPushButton* button : {download_, cancel_, select_file_, go_, board_id_, search_board_}) {
        button->setEnabled(!running_);
    }
    // While the file is written, Stop takes Cancel's place.
    cancel_->setVisible(!downloading_);
    stop_->setVisible(downloading_);
    // Stop is usable once per download: after a request it stays visible but disabled until the
    // download reports its end.
    stop_->setEnabled(downloading_ && !download_stop_.stop_requested());
}

void CFirmwareDownload::SetWaitCursor(bool on) {
    if (on) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
}

}  // namespace kb70::gui
