/*
 * Looks through the lamp folder for entries whose names end in a lock's suffix and reads each
 * lamp's brightness. The first lit lamp settles that lock.
 */
#include "gui/shell/lock_keys.h"

#include <QDir>
#include <QFile>

namespace kb70::gui {

namespace {

bool Lit(const QString& lamp) {
    QFile file(lamp + QStringLiteral("/brightness"));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The brightness file holds a decimal number; "1" counts as lit, while "0", an unreadable file
    // or text that is not a number reads as off.
    return file.readLine(16).trimmed().toInt() > 0;
}

}  // namespace

LockKeyStates ReadLockKeys(const QString& folder) {
    LockKeyStates states;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        bool* state = nullptr;
        if (name.endsWith(QStringLiteral("::capslock"))) {
            state = &states.caps;
        } else if (name.endsWith(QStringLiteral("::numlock"))) {
            state = &states.num;
        } else if (name.endsWith(QStringLiteral("::scrolllock"))) {
            state = &states.scroll;
        }
        // Once a lock reads on, later lamps for it are skipped, so one lit keyboard among several
        // is enough.
        if (state != nullptr && !*state) {
            *state = Lit(dir.filePath(name));
        }
    }
    return states;
}

}  // namespace kb70::gui
