#pragma once
// The most recently used documents of the File menu: up to six absolute
// paths, newest first, kept in the profile section "Recent File List" as
// "File1" ... "File6". User-interface thread.

#include <QString>
#include <QStringList>

class QSettings;

namespace kb70::gui {

class RecentFileList {
public:
    static constexpr int kSize = 6;

    // Reads the list from `profile` (may be null: an empty list that is not saved).
    explicit RecentFileList(QSettings* profile);

    const QStringList& Files() const { return files_; }
    // Puts `path` first (removing it further down) and saves the list.
    void Add(const QString& path);
    // Drops `path` (a file that could not be opened) and saves the list.
    void Remove(const QString& path);

    // The menu text of entry `index` (0-based): "&1 " and the path, shortened
    // in the middle to at most `max_chars` characters.
    static QString MenuText(int index, const QString& path, int max_chars = 60);

private:
    void Save();

    QSettings* profile_;
    QStringList files_;
};

}  // namespace kb70::gui
