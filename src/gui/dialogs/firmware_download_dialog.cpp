#include "gui/dialogs/firmware_download_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "base/identity.h"
#include "gui/widgets/qt_text.h"

namespace kb70::gui {

namespace {

constexpr int kMinimumWidth = 520;

const char* const kStopQuestion =
    "The firmware is being written into the board.\n\n"
    "Stopping now leaves the board with an incomplete program: it stays in firmware mode "
    "until a download completes.\n\nStop the download?";
const char* const kStoppedWarning =
    "The download was stopped. The board holds an incomplete program and stays in firmware mode.\n\n"
    "Download the firmware again before you use the board.";
const char* const kLeaveQuestion =
    "The board holds an incomplete program: the last download did not finish.\n\n"
    "Closing this dialog starts that program anyway. Download the firmware again first "
    "unless you are sure.\n\nClose the dialog?";

// A label for a path: cut in the middle to its width, the whole text as its
// tool tip.
class PathLabel : public QLabel {
public:
    explicit PathLabel(QWidget* parent) : QLabel(parent) {
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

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
    void Elide() { setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, contentsRect().width())); }

    QString path_;
};

QPushButton* ServiceButton(const QString& text, const char* tip, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setToolTip(QString::fromLatin1(tip));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

CFirmwareDownload::Prompts CFirmwareDownload::Prompts::Standard() {
    Prompts prompts;
    const QString title = ToQString(kApplicationTitle);
    prompts.error = [title](QWidget* parent, const QString& text) { QMessageBox::critical(parent, title, text); };
    prompts.warning = [title](QWidget* parent, const QString& text) { QMessageBox::warning(parent, title, text); };
    prompts.question = [title](QWidget* parent, const QString& text, const QString& yes, const QString& no) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
        QPushButton* yesButton = box.addButton(yes, QMessageBox::AcceptRole);
        QPushButton* noButton = box.addButton(no, QMessageBox::RejectRole);
        box.setDefaultButton(noButton);
        box.setEscapeButton(noButton);
        box.exec();
        return box.clickedButton() == yesButton;
    };
    prompts.chooseHexFile = [](QWidget* parent, const QString& folder) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent, QObject::tr("Select firmware file"), folder,
                                                          QString::fromLatin1(kHexFilter));
        if (path.isEmpty()) {
            return std::nullopt;
        }
        return path;
    };
    return prompts;
}

CFirmwareDownload::CFirmwareDownload(TSerial& serial, bool serviceMode, QString firmwareFolder, QWidget* parent,
                                     Prompts prompts)
    : QDialog(parent),
      prompts_(std::move(prompts)),
      procedure_(serial, *this, serviceMode, std::move(firmwareFolder)) {
    setWindowTitle(QString::fromLatin1(kTitle));
    BuildWidgets();
    // The texts as they are before start-up.
    SetBoardText(procedure_.BoardText());
    SetFilePathText(procedure_.SelectedPath());
    SetFileInfoText(procedure_.FileInfoText());
    SetProgressText(procedure_.ProgressText());
    ShowServiceButtons(serviceMode);
}

CFirmwareDownload::~CFirmwareDownload() {
    if (cursor_set_) {
        QApplication::restoreOverrideCursor();
    }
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
    download_->setDefault(true);
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName("cancel");
    cancel_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(download_);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(progress_);
    layout->addWidget(service_row_);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    setMinimumWidth(kMinimumWidth);

    connect(download_, &QPushButton::clicked, this, &CFirmwareDownload::OnDownload);
    connect(cancel_, &QPushButton::clicked, this, &CFirmwareDownload::reject);
    connect(select_file_, &QPushButton::clicked, this, [this] { RunOperation([this] { procedure_.SelectFile(); }); });
    connect(board_id_, &QPushButton::clicked, this, [this] { RunOperation([this] { procedure_.BoardId(); }); });
    connect(search_board_, &QPushButton::clicked, this, [this] { RunOperation([this] { procedure_.SearchBoard(); }); });
    connect(go_, &QPushButton::clicked, this, [this] { RunOperation([this] { procedure_.Go(); }); });
}

// ---- start-up, buttons and closing ----------------------------------------------

void CFirmwareDownload::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!started_) {
        started_ = true;
        // Once the window is on the screen: look for the board, ask for the file.
        QTimer::singleShot(0, this, [this] { RunOperation([this] { procedure_.StartUp(); }); });
    }
}

void CFirmwareDownload::RunOperation(const std::function<void()>& operation) {
    if (busy_) {
        return;
    }
    busy_ = true;
    operation();
    busy_ = false;
}

void CFirmwareDownload::OnDownload() {
    if (busy_) {
        return;
    }
    busy_ = true;
    downloading_ = true;
    stopped_ = false;
    close_requested_ = false;
    const FirmwareDownload::Outcome outcome = procedure_.Download();
    downloading_ = false;
    busy_ = false;
    if (outcome == FirmwareDownload::Outcome::Ok) {
        accept();
    } else if (stopped_) {
        ShowWarning(QString::fromLatin1(kStoppedWarning));
    }
}

void CFirmwareDownload::AskToStop() {
    // The wait cursor would sit over the question.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool stop = prompts_.question(this, QString::fromLatin1(kStopQuestion), tr("Stop download"), tr("Continue"));
    QApplication::restoreOverrideCursor();
    if (stop) {
        stopped_ = true;
        procedure_.RequestStop();
    }
}

void CFirmwareDownload::reject() {
    if (downloading_) {
        close_requested_ = true;  // asked between records, when no exchange waits
        return;
    }
    if (busy_) {
        return;
    }
    if (procedure_.ProgramIncomplete() &&
        !prompts_.question(this, QString::fromLatin1(kLeaveQuestion), tr("Close"), tr("Stay"))) {
        return;
    }
    busy_ = true;
    procedure_.Cancel();
    busy_ = false;
    QDialog::reject();
}

void CFirmwareDownload::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        if (downloading_) {
            close_requested_ = true;
        }
        return;
    }
    QDialog::closeEvent(event);
}

void CFirmwareDownload::KeepPainting() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

NewFirmwareCommand::RunDialog CFirmwareDownload::Runner(QWidget* parent) {
    return [parent](TSerial& serial, bool serviceMode, QString& firmwareFolder) {
        CFirmwareDownload dialog(serial, serviceMode, firmwareFolder, parent);
        dialog.exec();
        firmwareFolder = dialog.FirmwareFolder();
    };
}

// ---- FirmwareView ---------------------------------------------------------------

void CFirmwareDownload::SetBoardText(const QString& text) { board_text_->setText(text); }

void CFirmwareDownload::SetFilePathText(const QString& text) { static_cast<PathLabel*>(file_path_)->SetPath(text); }

void CFirmwareDownload::SetFileInfoText(const QString& text) { file_info_->setText(text); }

void CFirmwareDownload::SetProgressText(const QString& text) { progress_text_->setText(text); }

void CFirmwareDownload::SetProgressRange(int maximum) { progress_->setRange(0, std::max(maximum, 1)); }

void CFirmwareDownload::SetProgressPosition(int position) { progress_->setValue(position); }

void CFirmwareDownload::ShowError(const QString& text) { prompts_.error(this, text); }

void CFirmwareDownload::ShowWarning(const QString& text) { prompts_.warning(this, text); }

void CFirmwareDownload::SetWaitCursor(bool on) {
    if (on && !cursor_set_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursor_set_ = true;
    } else if (!on && cursor_set_) {
        QApplication::restoreOverrideCursor();
        cursor_set_ = false;
    }
}

void CFirmwareDownload::ProcessPendingEvents() {
    KeepPainting();
    if (close_requested_) {
        close_requested_ = false;
        AskToStop();
    }
}

std::optional<QString> CFirmwareDownload::ChooseHexFile(const QString& folder) {
    return prompts_.chooseHexFile(this, folder);
}

void CFirmwareDownload::EnableButtons(bool enabled) {
    for (QPushButton* button : {download_, cancel_, select_file_, go_, board_id_, search_board_}) {
        button->setEnabled(enabled);
    }
}

void CFirmwareDownload::ShowServiceButtons(bool shown) { service_row_->setVisible(shown); }

}  // namespace kb70::gui
