#pragma once
// CZO_ZivarerizDoc: the application's one parameter document. It is the
// parameter set record (it derives from VHFile1) plus what makes it a
// document: file path, title, modified flag and the runtime graph's channel
// table, which it owns and the chart widgets draw from.
// New, Open, Save and Revert refill this same object; whole-record changes end
// with RefreshAllViews(), which every page and chart subscribes to.
// Lives on and is used from the user-interface thread only.

#include <QObject>
#include <QString>

#include "params/channels.h"
#include "params/record.h"
#include "params/vh_file.h"

namespace kb70 {

class CZO_ZivarerizDoc : public QObject, public VHFile1 {
    Q_OBJECT

public:
    static constexpr const char* kUntitled = "Untitled";

    // Starts as a new document: defaults, untitled, not modified.
    explicit CZO_ZivarerizDoc(QObject* parent = nullptr);

    // Defaults, default channels, untitled, not modified; refreshes all views.
    bool NewDocument();

    // Loads the file. On success the document takes the file's content and
    // path, is not modified, and all views are refreshed; on failure nothing
    // changes (content, path, title, modified flag).
    DocumentStatus OpenDocument(const QString& path);

    // Writes the file. On success the document takes the path, is not
    // modified, and all views are refreshed; on failure it stays as it was
    // (modified stays modified) and an existing file at path is untouched.
    DocumentStatus SaveDocument(const QString& path);

    // Default channels; then an untitled document gets the defaults and is
    // marked modified, a document with a file gets the defaults overlaid by
    // its file read again and is not modified. If that read fails the document
    // holds the plain defaults, not modified, keeps its path, and the failure
    // is returned. Refreshes all views either way.
    DocumentStatus RevertToDefault();

    void MarkModified() { SetModifiedFlag(true); }
    void SetModifiedFlag(bool modified);
    bool IsModified() const { return modified_; }

    // Absolute path of the document's file; empty when never saved or loaded.
    const QString& FilePath() const { return path_; }
    // The file's name, or "Untitled".
    const QString& Title() const { return title_; }

    ChannelTable& Channels() { return channels_; }
    const ChannelTable& Channels() const { return channels_; }

    VHFile1& Record() { return *this; }
    const VHFile1& Record() const { return *this; }

    // Tells every view to show the record again (after upload and the like).
    void UpdateAllViews() { emit RefreshAllViews(); }

signals:
    void RefreshAllViews();
    void ModifiedChanged(bool modified);
    void TitleChanged(const QString& title);

private:
    void SetPath(const QString& path);

    ChannelTable channels_;
    QString path_;
    QString title_ = QString::fromLatin1(kUntitled);
    bool modified_ = false;
};

}  // namespace kb70
