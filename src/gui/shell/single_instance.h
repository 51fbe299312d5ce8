#pragma once
// Hands a document named at a second start to the instance that is already
// running, over a local socket named per user and per display and session, so
// a start on another display (or in another login) opens a window of its own
// there. The running instance listens
// (Listen) and reports each path it receives (OpenRequested); a new start
// tries SendToRunning first and ends when the running instance took the
// file. User-interface thread; owns the server and its connections.

#include <QLocalServer>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <sys/types.h>

namespace kb70::gui {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 2000;

    explicit SingleInstance(QString name, QObject* parent = nullptr);

    // The server name of this user's instance on this display and session.
    static QString DefaultName();
    // The name for user `uid` with the environment's DISPLAY (its screen
    // number left out: ":0.1" is display ":0"), WAYLAND_DISPLAY and
    // XDG_SESSION_ID, each where set: "ZO_Zivareriz-1000-d:0-s:2". Characters
    // other than letters, digits and ".:_-" become '_'; a name too long for a
    // socket path gets a hash of the display part instead.
    static QString NameFor(uid_t uid, const QProcessEnvironment& environment);

    // True when an instance listens under `name` and took the absolute `path`.
    static bool SendToRunning(const QString& name, const QString& path);

    // Starts listening (a name left behind by a crashed instance is reused).
    bool Listen();

signals:
    void OpenRequested(const QString& path);

private:
    void OnNewConnection();

    QString name_;
    QLocalServer server_;
};

}  // namespace kb70::gui
