/*
 * Keeps the File menu's recent documents in memory and mirrors them to the profile after each
 * change. The constructor loads the stored keys in order. Add and Remove edit the list and call
 * Save, which rewrites every key of the section. MenuText only formats a path.
 */
#include "gui/shell/recent_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace kb70::gui {

namespace {

constexpr const char* kSection = "Recent File List";

QString Key(int index) { return QStringLiteral("File%1").arg(index + 1); }

QString Normalised(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

}  // namespace

RecentFileList::RecentFileList(QSettings* profile) : profile_(profile) {
    if (profile_ == nullptr) {
        return;
    }
    profile_->beginGroup(QString::fromLatin1(kSection));
    for (int i = 0; i < kSize; ++i) {
        const QString path = profile_->value(Key(i)).toString();
        // A path stored twice loads once; empty keys are skipped.
        if (!path.isEmpty() && !files_.contains(path)) {
            files_.append(path);
        }
    }
    profile_->endGroup();
}

void RecentFileList::Add(const QString& path) {
    const QString file = Normalised(path);
    files_.removeAll(file);
    files_.prepend(file);
    while (files_.size() > kSize) {
        files_.removeLast();
    }
    Save();
}

void RecentFileList::Remove(const QString& path) {
    files_.removeAll(Normalised(path));
    // Both forms are dropped, since entries loaded from the profile are kept exactly as stored.
    files_.removeAll(path);
    Save();
}

QString RecentFileList::MenuText(int index, const QString& path, int max_chars) {
    QString shown = QDir::toNativeSeparators(path);
    // Example: a 100-character path with max_chars 60 gives keep 57, so 28 leading and 29 trailing
    // characters around "...", 60 in all. A limit of 8 or less leaves the path whole.
    if (shown.size() > max_chars && max_chars > 8) {
        const int keep = max_chars - 3;
        shown = shown.left(keep / 2) + QStringLiteral("...") + shown.right(keep - keep / 2);
    }
    // Ampersands are doubled so the menu shows them instead of reading them as shortcut marks; the
    // leading "&" makes the entry number the shortcut.
    shown.replace(u'&', QStringLiteral("&&"));
    return QStringLiteral("&%1 %2").arg(index + 1).arg(shown);
}

void RecentFileList::Save() {
    if (profile_ == nullptr) {
        return;
    }
    profile_->beginGroup(QString::fromLatin1(kSection));
    // Keys past the list's end are removed, so a dropped entry does not return on the next load.
    for (int i = 0; i < kSize; ++i) {
        if (i < files_.size()) {
            profile_->setValue(Key(i), files_.at(i));
        } else {
            profile_->remove(Key(i));
        }
    }
    profile_->endGroup();
    profile_->sync();
}

}  // namespace kb70::gui
