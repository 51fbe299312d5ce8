#pragma once
// The document commands of the main window: New, Open, Save, Save As, the
// question before a modified document is replaced or the window closes, and
// opening a named file (command line, recent-file list, dropped file, a
// second start). Whole-record changes reach the pages through the document's
// RefreshAllViews; New and Open also select the Base tab again.
// User-interface thread.

#include <QObject>
#include <QString>

namespace kb70 {
class CZO_ZivarerizDoc;
}

namespace kb70::gui {

class RecentFileList;
class ShellDialogs;
class ZOV_AvadezudiVido;

class DocumentCommands : public QObject {
    Q_OBJECT

public:
    DocumentCommands(CZO_ZivarerizDoc& document, ZOV_AvadezudiVido& view, ShellDialogs& dialogs, RecentFileList& recent,
                     QObject* parent = nullptr);

    // A modified document: "Save changes to <title>?"; Yes saves (false when
    // that is cancelled or fails), No discards, Cancel gives false. An
    // unmodified document gives true at once.
    bool SaveModified();

    void FileNew();
    void FileOpen();
    bool FileSave();
    bool FileSaveAs();

    // Opens `path` as if chosen in the open dialog (the modified document is
    // asked about first). A file that cannot be read shows its message and
    // leaves the document as it was (a recent-file entry is dropped). True
    // when the document now holds the file.
    bool OpenPath(const QString& path);
    // Start-up: the document named on the command line. A file that cannot
    // be read shows its message and leaves a new, empty document.
    void OpenAtStart(const QString& path);

signals:
    void RecentFilesChanged();

private:
    bool SaveTo(const QString& path);
    bool Load(const QString& path);

    CZO_ZivarerizDoc& document_;
    ZOV_AvadezudiVido& view_;
    ShellDialogs& dialogs_;
    RecentFileList& recent_;
};

}  // namespace kb70::gui
