/*
 * Carries out the document commands by calling the document to create, open and save, the dialogs
 * for questions and file choices, and the recent-file list for the File menu. SaveModified runs
 * before New and before every open except OpenAtStart, and Yes there goes through FileSave. Load
 * and SaveTo are the only places that change the recent list, and each change is followed by
 * RecentFilesChanged so the frame can rebuild its menu. A failed open or save shows the status the
 * document returned and gives false.
 */
#include "gui/shell/document_commands.h"

#include <QDir>
#include <QFileInfo>

#include "gui/shell/main_view.h"
#include "gui/shell/recent_files.h"
#include "gui/shell/shell_dialogs.h"
#include "params/document.h"

namespace kb70::gui {

DocumentCommands::DocumentCommands(CZO_ZivarerizDoc& document, ZOV_AvadezudiVido& view, ShellDialogs& dialogs,
                                   RecentFileList& recent, QObject* parent)
    : QObject(parent),
      document_(document),
      view_(view),
      dialogs_(dialogs),
      recent_(recent) {}

bool DocumentCommands::SaveModified() {
    if (!document_.IsModified()) {
        return true;
    }
    // Yes goes through FileSave, so an untitled document gets the Save As dialog, and cancelling
    // that dialog returns false, which stops the caller from replacing or closing the document.
    switch (dialogs_.AskSaveChanges(view_.window(), document_.Title())) {
    case SaveAnswer::Yes:
        return FileSave();
    case SaveAnswer::No:
        return true;
    case SaveAnswer::Cancel:
        break;
    }
    return false;
}

void DocumentCommands::FileNew() {
    if (!SaveModified()) {
        return;
    }
    document_.NewDocument();
    view_.OnInitialUpdate();
}

void DocumentCommands::FileOpen() {
    // The open dialog starts in the folder of the current file, or in the process's current folder
    // while the document has no path yet.
    const QString folder =
        document_.FilePath().isEmpty() ? QDir::currentPath() : QFileInfo(document_.FilePath()).absolutePath();
    const std::optional<QString> path = dialogs_.ChooseDocumentToOpen(view_.window(), folder);
    if (path) {
        OpenPath(*path);
    }
}

bool DocumentCommands::OpenPath(const QString& path) {
    if (!SaveModified()) {
        return false;
    }
    return Load(path);
}

// No SaveModified question is asked here; if the named file cannot be loaded, the document is
// reset to a new one and the view is updated for it.
void DocumentCommands::OpenAtStart(const QString& path) {
    if (!Load(path)) {
        document_.NewDocument();
        view_.OnInitialUpdate();
    }
}

bool DocumentCommands::Load(const QString& path) {
    const DocumentStatus status = document_.OpenDocument(path);
    if (!status.Ok) {
        dialogs_.ShowMessage(view_.window(), status.Severity, status.Text);
        // The list is searched by absolute path, and the removal and signal happen only when the
        // entry is present, so failing on a file that is not in the list leaves the menu alone.
        if (recent_.Files().contains(QFileInfo(path).absoluteFilePath())) {
            recent_.Remove(path);
            emit RecentFilesChanged();
        }
        return false;
    }
    // The path is read back from the document rather than taken from the argument, so the list
    // stores the form the document recorded.
    recent_.Add(document_.FilePath());
    emit RecentFilesChanged();
    view_.OnInitialUpdate();
    return true;
}

bool DocumentCommands::FileSave() {
    if (document_.FilePath().isEmpty()) {
        return FileSaveAs();
    }
    return SaveTo(document_.FilePath());
}

bool DocumentCommands::FileSaveAs() {
    // An untitled document proposes its title plus ".vh" in the current folder; a title "Tank1"
    // gives "<current folder>/Tank1.vh".
    const QString proposed = document_.FilePath().isEmpty()
                                 ? QDir::current().filePath(document_.Title() + QStringLiteral(".vh"))
                                 : document_.FilePath();
    const std::optional<QString> path = dialogs_.ChooseDocumentToSave(view_.window(), proposed);
    if (!path) {
        return false;
    }
    QString chosen = *path;
    // Only a file name with no dot at all gets the extension: "pump" becomes "pump.vh", while
    // "pump.bak" is saved as typed.
    if (!QFileInfo(chosen).fileName().contains(u'.')) {
        chosen += QStringLiteral(".vh");
    }
    return SaveTo(chosen);
}

bool DocumentCommands::SaveTo(const QString& path) {
    const DocumentStatus status = document_.SaveDocument(path);
    if (!status.Ok) {
        dialogs_.ShowMessage(view_.window(), status.Severity, status.Text);
        return false;
    }
    recent_.Add(document_.FilePath());
    emit RecentFilesChanged();
    return true;
}

}  // namespace kb70::gui
