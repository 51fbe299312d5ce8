/*
 * Shows the main window's modal questions and file dialogs with QMessageBox and QFileDialog, the
 * message boxes titled with the application name. Each method blocks until the user answers. It
 * turns the answer into a plain value: a SaveAnswer, an optional path, or a bool, where an empty
 * optional stands for a cancelled dialog.
 */
#include "gui/shell/shell_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "gui/shell/about_dialog.h"

namespace kb70::gui {

QString SaveChangesQuestion(const QString& title) { return QStringLiteral("Save changes to %1?").arg(title); }

SaveAnswer QtShellDialogs::AskSaveChanges(QWidget* parent, const QString& title) {
    const auto answer =
        QMessageBox::question(parent, QApplication::applicationName(), SaveChangesQuestion(title),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    // Yes is also the default button; any answer other than Yes or No comes back as Cancel.
    if (answer == QMessageBox::Yes) {
        return SaveAnswer::Yes;
    }
    return answer == QMessageBox::No ? SaveAnswer::No : SaveAnswer::Cancel;
}

std::optional<QString> QtShellDialogs::ChooseDocumentToOpen(QWidget* parent, const QString& folder) {
    QFileDialog dialog(parent, QStringLiteral("Open"), folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QString::fromLatin1(kDocumentFilter), QString::fromLatin1(kAllFilesFilter)});
    // The dialog opens at its size hint, enlarged to at least 760 by 460 pixels.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 460)));
    // Accepted with no file selected counts as cancelled; otherwise the first selected path is
    // returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtShellDialogs::ChooseDocumentToSave(QWidget* parent, const QString& proposed) {
    QFileDialog dialog(parent, QStringLiteral("Save As"), proposed);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the user type a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QString::fromLatin1(kDocumentFilter), QString::fromLatin1(kAllFilesFilter)});
    dialog.setDefaultSuffix(QStringLiteral("vh"));
    dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 460)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

void QtShellDialogs::ShowMessage(QWidget* parent, MessageSeverity severity, const QString& text) {
    // Every severity other than Error is shown as a warning box.
    if (severity == MessageSeverity::Error) {
        QMessageBox::critical(parent, QApplication::applicationName(), text);
    } else {
        QMessageBox::warning(parent, QApplication::applicationName(), text);
    }
}

bool QtShellDialogs::Confirm(QWidget* parent, const QString& text, const QString& proceed, const QString& cancel) {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), text, QMessageBox::NoButton, parent);
    QPushButton* proceedButton = box.addButton(proceed, QMessageBox::AcceptRole);
    QPushButton* cancelButton = box.addButton(cancel, QMessageBox::RejectRole);
    box.setDefaultButton(cancelButton);
    box.setEscapeButton(cancelButton);
    box.exec();
    // Closing the box in any way other than clicking the proceed button yields false.
    return box.clickedButton() == proceedButton;
}

bool QtShellDialogs::RunAbout(QWidget* parent, bool service_mode) {
    CAboutDlg about(service_mode, parent);
    about.exec();
    return about.ServiceMode();
}

}  // namespace kb70::gui
