/*
 * Asks for the path of a new log file. ChooseLogFile opens the save dialog through choose_, gives
 * the answer the log extension, and when that file already exists asks confirm_, reopening the
 * dialog on a No. The default constructor fills both functions with a real QFileDialog and a
 * warning box; the other constructor takes functions from tests.
 */
#include "gui/dialogs/log_file_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace kb70::gui {

void ConfigureLogFileDialog(QFileDialog& dialog, const QString& folder, const QString& proposed_name) {
    dialog.setWindowTitle(QStringLiteral("Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog would check the typed name, e.g. "run1", while the file written is "run1.txt";
    // ChooseLogFile asks about the final name instead.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilters({QString::fromLatin1(kLogFileFilter), QString::fromLatin1(kLogAllFilesFilter)});
    dialog.setDirectory(folder);
    dialog.selectFile(proposed_name);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 460)));
}

QString ReplaceQuestion(const QString& path) {
    return QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName());
}

LogFileDialog::LogFileDialog(QWidget* parent) : parent_(parent) {
    // The lambdas read parent_ when they run, so SetParent after construction still sets the owner
    // of the dialog and the question.
    choose_ = [this](const QString& folder, const QString& proposed) -> std::optional<QString> {
        QFileDialog dialog(parent_);
        ConfigureLogFileDialog(dialog, folder, proposed);
        // A dialog accepted with no selected file counts as a cancel.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().constFirst();
    };
    confirm_ = [this](const QString& path) {
        return QMessageBox::warning(parent_, QStringLiteral("Save As"), ReplaceQuestion(path),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
}

LogFileDialog::LogFileDialog(ChooseFile choose, ConfirmReplace confirm)
    : choose_(std::move(choose)),
      confirm_(std::move(confirm)) {}

std::optional<std::filesystem::path> LogFileDialog::ChooseLogFile(const std::string& proposed_name) {
    const QString proposed = QString::fromStdString(proposed_name);
    for (;;) {
        // Each round opens again in the working folder with the first proposal, even after a No to
        // replacing.
        const std::optional<QString> chosen = choose_(QDir::currentPath(), proposed);
        if (!chosen) {
            return std::nullopt;
        }
        const std::filesystem::path path =
            WithLogExtension(std::filesystem::path(QFile::encodeName(*chosen).toStdString()));
        // The path as Qt text, for the existence check and the question.
        const QString shown = QFile::decodeName(path.c_str());
        if (QFileInfo::exists(shown) && !confirm_(shown)) {
            continue;
        }
        return path;
    }
}

}  // namespace kb70::gui
