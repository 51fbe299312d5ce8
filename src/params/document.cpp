/*
 * Runs the document's life cycle on top of LoadVhFile and SaveVhFile. Each operation refills this
 * object and its channel table, then sets path, title and modified flag and broadcasts
 * RefreshAllViews. Open and save return before touching path, title or flag when the load or save
 * fails.
 */
#include "params/document.h"

#include <QFileInfo>
#include <QLoggingCategory>

// With QtWarningMsg as the default level, the qCInfo messages below stay silent unless logging
// rules enable them.
Q_LOGGING_CATEGORY(lcDocument, "kb70.params.document", QtWarningMsg)

namespace kb70 {

CZO_ZivarerizDoc::CZO_ZivarerizDoc(QObject* parent) : QObject(parent) {}

bool CZO_ZivarerizDoc::NewDocument() {
    SetDefaults();
    // SetDefaults leaves the channel table alone, so it is reset separately.
    channels_.ResetChannels();
    SetPath(QString());
    SetModifiedFlag(false);
    UpdateAllViews();
    return true;
}

DocumentStatus CZO_ZivarerizDoc::OpenDocument(const QString& path) {
    DocumentStatus status = LoadVhFile(path, *this, channels_);
    if (!status.Ok) {
        qCInfo(lcDocument) << "open refused:" << status.Text;
        return status;
    }
    SetPath(path);
    SetModifiedFlag(false);
    UpdateAllViews();
    return status;
}

DocumentStatus CZO_ZivarerizDoc::SaveDocument(const QString& path) {
    DocumentStatus status = SaveVhFile(path, *this, channels_);
    if (!status.Ok) {
        qCInfo(lcDocument) << "save failed:" << status.Text;
        return status;
    }
    SetPath(path);
    SetModifiedFlag(false);
    UpdateAllViews();
    return status;
}

DocumentStatus CZO_ZivarerizDoc::RevertToDefault() {
    channels_.ResetChannels();
    SetDefaults();
    DocumentStatus status = DocumentStatus::Success();
    // An untitled document has no file to reread, so the reset content is left marked modified.
    if (path_.isEmpty()) {
        SetModifiedFlag(true);
    } else {
        // The file overlays the defaults; what an older version lacks keeps its default.
        status = LoadVhFile(path_, *this, channels_);
        // Cleared even when the reload fails; the returned status carries that failure.
        SetModifiedFlag(false);
    }
    UpdateAllViews();
    return status;
}

void CZO_ZivarerizDoc::SetModifiedFlag(bool modified) {
    // Early return keeps ModifiedChanged limited to real changes.
    if (modified_ == modified) {
        return;
    }
    modified_ = modified;
    emit ModifiedChanged(modified_);
}

void CZO_ZivarerizDoc::SetPath(const QString& path) {
    // Stored absolute, so a later revert reopens the same file whatever the working directory has
    // become.
    path_ = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    const QString title = path_.isEmpty() ? QString::fromLatin1(kUntitled) : QFileInfo(path_).fileName();
    // Only the file name is compared, so saving under the same name in another folder changes
    // path_ without emitting TitleChanged.
    if (title == title_) {
        return;
    }
    title_ = title;
    emit TitleChanged(title_);
}

}  // namespace kb70
