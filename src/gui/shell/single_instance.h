#pragma once
// Hands a document named at a second start to the instance that is already
// running, over a local socket named per user. The running instance listens
// (Listen) and reports each path it receives (OpenRequested); a new start
// tries SendToRunning first and ends when the running instance took the
// file. User-interface thread; owns the server and its connections.

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace kb70::gui {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 2000;

    explicit SingleInstance(QString name, QObject* parent = nullptr);

    // The server name of this user's instance.
    static QString DefaultName();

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
