#pragma once
// The modal questions and dialogs of the main window (message boxes, the
// document file dialogs, the About box), behind one interface so that the
// window's logic can be tested with scripted answers. QtShellDialogs shows
// the real ones. User-interface thread.

#include <QString>
#include <QWidget>

#include <optional>

#include "params/vh_file.h"

namespace kb70::gui {

enum class SaveAnswer { Yes, No, Cancel };

class ShellDialogs {
public:
    virtual ~ShellDialogs() = default;

    // "Save changes to <title>?" with Yes, No and Cancel.
    virtual SaveAnswer AskSaveChanges(QWidget* parent, const QString& title) = 0;
    // The open dialog ("ZO_Zivareriz Files (*.vh)"), starting in `folder`.
    virtual std::optional<QString> ChooseDocumentToOpen(QWidget* parent, const QString& folder) = 0;
    // The save dialog, proposing `proposed` (a path); ".vh" is added to a
    // name without an extension and replacing a file is asked first.
    virtual std::optional<QString> ChooseDocumentToSave(QWidget* parent, const QString& proposed) = 0;
    // A message box: an error or a warning with the exact text.
    virtual void ShowMessage(QWidget* parent, MessageSeverity severity, const QString& text) = 0;
    // A warning that asks before something is done: true for the `proceed`
    // button, false for `cancel` (also the default and the Esc button).
    virtual bool Confirm(QWidget* parent, const QString& text, const QString& proceed, const QString& cancel) = 0;
    // The About box, opened with the view's service-mode flag; gives the
    // flag the box ends with.
    virtual bool RunAbout(QWidget* parent, bool service_mode) = 0;
};

class QtShellDialogs final : public ShellDialogs {
public:
    SaveAnswer AskSaveChanges(QWidget* parent, const QString& title) override;
    std::optional<QString> ChooseDocumentToOpen(QWidget* parent, const QString& folder) override;
    std::optional<QString> ChooseDocumentToSave(QWidget* parent, const QString& proposed) override;
    void ShowMessage(QWidget* parent, MessageSeverity severity, const QString& text) override;
    bool Confirm(QWidget* parent, const QString& text, const QString& proceed, const QString& cancel) override;
    bool RunAbout(QWidget* parent, bool service_mode) override;
};

// The document filter of the file dialogs.
inline constexpr const char* kDocumentFilter = "ZO_Zivareriz Files (*.vh)";
inline constexpr const char* kAllFilesFilter = "All Files (*)";

// "Save changes to <title>?"
QString SaveChangesQuestion(const QString& title);

}  // namespace kb70::gui
